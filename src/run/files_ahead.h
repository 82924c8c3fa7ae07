#pragma once
// The files that are converted in memory (the archive's track model, then the loose track model,
// object models, racing lines, cameras and page bitmap), converted on a second thread while the
// run is busy with the files before them. The run still takes every file in its own turn and
// prints and writes it as it would alone; the second thread writes nothing. A file it has not begun
// when the run comes to it the run converts itself, and one it failed on the run converts again
// itself, so that which failure comes first, and what it says, are the one-at-a-time run's.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/model_scratch.h"
#include "run/converted_file.h"
#include "run/track_run.h"
#include "run/work_ahead.h"
#include "support/image_block.h"

namespace trackrev {

class FilesAhead {
public:
    // Starts on the archive and the loose `files` of `run`, whose paths, check flag, archive and
    // track parameters are settled and stay as they are while this lives. Where no second thread
    // can be had, or there are fewer than `least_work` bytes to convert, it does nothing.
    FilesAhead(const TrackRun& run, const std::vector<LooseFile>& files, std::int64_t least_work = 0);

    // False when it does nothing.
    bool running() const { return thread_.joinable(); }
    ~FilesAhead();
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;

    // The run has come to the archive's member `member`, or to the loose file `name`: its
    // conversion when the second thread made it, else none, and the run converts it itself. While
    // the second thread is still at it, `meanwhile` is called for as long as it returns true (the
    // run's own work that may go ahead), then the run waits. Files before it that were not taken
    // are let go. What is returned must be let go before this object.
    std::optional<ConvertedFile> take_member(size_t member, const std::function<bool()>& meanwhile = {});
    std::optional<ConvertedFile> take(const std::string& name, const std::function<bool()>& meanwhile = {});

    // Where the second thread's blocks come from; the run's own come from it too while it lives,
    // so that a block let go on one thread is set up already for the next on either.
    ImageArena& arena() { return arena_; }

private:
    enum class State { waiting, converting, done, failed, taken };
    struct Slot {
        static constexpr size_t loose = static_cast<size_t>(-1);
        size_t member;  // the archive member, or `loose`
        std::string name;
        const FileKind* kind;
        std::int64_t size;  // the memory its conversion waits in: whole huge pages where blocks are mapped
        State state = State::waiting;
        bool passed_over = false;  // the run went past it while it was converted
        std::optional<ConvertedFile> result;
    };

    // Whether its result counts against the budget: the track models, converted first, may wait
    // beyond it (they are one or two, and a run that converts them in turn holds each as long).
    static bool counts(const Slot& slot);
    void work();
    ConvertedFile convert(const Slot& slot);
    std::optional<ConvertedFile> take_slot(size_t member, const std::string& name,
                                           const std::function<bool()>& meanwhile);

    // Declared first, so that it outlives every block made in it.
    ImageArena arena_;
    const TrackRun& run_;
    std::vector<Slot> slots_;  // in the order the run comes to them
    std::vector<size_t> order_;  // of the slots, in the order the second thread takes them
    std::int64_t budget_ = 0;  // bytes of finished conversions that may wait for the run at once
    std::int64_t waiting_bytes_ = 0;
    size_t next_to_take_ = 0;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    ModelScratch scratch_;
    std::thread thread_;
};

}  // namespace trackrev
