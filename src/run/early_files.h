#pragma once
// Loose files that are only copied, or streamed (converted as they are read and written), written
// by the run ahead of their turn while it would otherwise wait for the second thread
// (files_ahead.h). Each is left under its temporary name and put under its own only in its turn,
// so that a run that stops before then leaves none of them behind. Only where the new track's file
// system tells that it has room for the whole track twice over: a file written early can then
// never take the room that one before it needs. A file that fails early is written again in its
// turn, where it fails as it would have.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/file_kinds.h"
#include "run/track_run.h"
#include "run/work_ahead.h"
#include "support/output_file.h"

namespace trackrev {

class EarlyFiles {
public:
    // The loose `files` of `run`, whose paths stay as they are while this lives; nothing is written
    // before the first write_next, by when the new track's directory is made.
    EarlyFiles(const TrackRun& run, const std::vector<LooseFile>& files);

    // Writes the next file that may go early; false when none is left.
    bool write_next();

    // The run has come to `name`, a file to copy or stream: true when its early file has now been
    // put under its name (fatal as its commit would be in its turn), false when the run is to
    // write it itself.
    bool commit(const std::string& name);

private:
    enum class State { waiting, written, passed };
    struct Item {
        std::string name;
        const FileKind* kind;  // null for a copy
        State state = State::waiting;
        std::unique_ptr<OutputFile> out;
    };

    bool has_room();

    const TrackRun& run_;
    std::vector<Item> items_;  // in the order the run comes to them
    std::int64_t track_bytes_ = 0;
    std::int64_t track_files_ = 0;
    int room_ = -1;  // whether the file system has the room: unknown (-1), no (0), yes (1)
    size_t reached_ = 0;  // items before it are behind the run
    int uncommitted_ = 0;
};

}  // namespace trackrev
