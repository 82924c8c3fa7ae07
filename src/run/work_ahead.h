#pragma once
// Work done before the run comes to it, and nothing of it shows: the output, the progress text and
// every failure are those of the one-file-at-a-time run. Its items come from the track's plan, in
// the run's order (the archive's members, then the loose files), and each goes ahead in one of two
// ways (goes_ahead):
// - converted in memory on a second thread (and a third, on four cores or more, outside a batch),
//   which writes nothing: the archive's track model first, then the loose one, then the rest in the
//   run's order; finished conversions, and those under way, wait for their turn within a budget of
//   memory (the track models outside it);
// - written early by the run itself, while it would otherwise wait for the second thread: copies and
//   the streamed layout, each closed under its temporary name and put under its own only in its turn,
//   so that a run that stops before then leaves none of them. Only where the new track's file system
//   has room for the track twice over (an early file can then never take the room an earlier one
//   needs), never in a check, and not when a loose name starts with "trackrev-" (a copy could land on
//   a temporary name still waiting).
// In its turn the run takes each item: finished, it writes it; under way, it waits (writing early
// files meanwhile, and then making the new file of a loose track model and filling it with zeros,
// since writing over pages that are set up costs a fraction of making them); not begun, or failed
// ahead, it does the work itself, so that every failure is met where the plain order meets it, with
// its own message.
// The second thread's blocks come from the run's arena, as the run's own do, so that a block let go
// on one thread is set up already for the next on either.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/model_scratch.h"
#include "run/converted_file.h"
#include "run/track_run.h"
#include "support/image_block.h"
#include "support/output_file.h"

namespace trackrev {

struct PlannedFile;

// How a loose file of the plan may go ahead of its turn. Anything else waits for its turn: what is
// left out, the track's archive, the settings (whose statistics carry over from the archive's), and a
// file whose status could not be had.
enum class AheadWork { none, convert, write_early };
AheadWork goes_ahead(const PlannedFile& file);

class WorkAhead {
public:
    // Starts on `run`'s plan, whose paths, check flag, archive and parameters stay as they are while
    // this lives. Where no second thread can be had, or there are fewer than `least_work` bytes to
    // convert, it does nothing and every call below says so. Nothing is written before the run's
    // first take, by when the new track's directory is made.
    WorkAhead(const TrackRun& run, std::int64_t least_work, int threads = 1);
    ~WorkAhead();
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    bool running() const { return thread_.joinable(); }

    // The run has come to the archive's member `member`, or to the loose file at `index` of the
    // plan: its conversion when the second thread made it, else none, and the run converts it
    // itself. Items before it that were not taken are let go. What is returned must be let go
    // before this object. While the second thread is at it, or may still begin it, `meanwhile` is
    // called for as long as it returns true (none: the early files are written), then the run waits;
    // and while it waits for the conversion under way, `while_waiting`, when given, is called for as
    // long as it returns true and the conversion is still under way.
    std::optional<ConvertedFile> take_member(size_t member, const std::function<bool()>& meanwhile = {});
    std::optional<ConvertedFile> take_loose(size_t index, const std::function<bool()>& meanwhile = {},
                                            const std::function<bool()>& while_waiting = {});

    // The run has come to the loose file at `index`, one to copy or stream: true when its early
    // file has now been put under its name (fatal as its commit would be in its turn), false when
    // the run is to write it itself.
    bool commit(size_t index);

    // Writes the next file that may go early; false when none is left. The run calls it while it
    // waits for the second thread.
    bool write_next();

private:
    enum class State { waiting, converting, done, failed, taken };
    static constexpr size_t loose = static_cast<size_t>(-1);
    struct Slot {  // a conversion on the second thread
        size_t member;  // the archive member, or `loose`
        size_t index;   // the loose file's place in the plan
        const FileKind* kind;
        std::int64_t size;  // the memory its conversion waits in: whole huge pages where blocks are mapped
        bool track_model;   // outside the budget, and converted first
        State state = State::waiting;
        bool passed_over = false;  // the run went past it while it was converted
        std::optional<ConvertedFile> result;
    };
    enum class Early { waiting, written, passed };
    struct Item {  // a file written early
        size_t index;
        Early state = Early::waiting;
        std::unique_ptr<OutputFile> out;
    };

    void plan_early();
    bool has_room();
    void work(ModelScratch& scratch);
    ConvertedFile convert(const Slot& slot, ModelScratch& scratch);
    std::optional<ConvertedFile> take_slot(size_t member, size_t index, const std::function<bool()>& meanwhile,
                                           const std::function<bool()>& while_waiting);

    const TrackRun& run_;

    std::vector<Slot> slots_;    // in the order the run comes to them
    std::vector<size_t> order_;  // of the slots, in the order the second thread takes them
    std::int64_t budget_ = 0;    // bytes of finished conversions that may wait for the run at once
    std::int64_t waiting_bytes_ = 0;
    std::int64_t converting_bytes_ = 0;  // within the budget too, where two threads convert
    size_t next_to_take_ = 0;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    ModelScratch scratch_, other_scratch_;

    std::vector<Item> items_;  // in the order the run comes to them
    std::int64_t track_bytes_ = 0;
    std::int64_t track_files_ = 0;
    int room_ = -1;        // whether the file system has the room: unknown (-1), no (0), yes (1)
    size_t reached_ = 0;   // items before it are behind the run
    int uncommitted_ = 0;

    std::thread thread_;        // last: they start once everything above is set up
    std::thread other_thread_;  // where the cores allow: the track model on one, the rest on both
};

}  // namespace trackrev
