#pragma once
// One run of one track: setup checks, archive, layout header, loose files.

#include <cstdint>
#include <optional>
#include <string>

#include "run/progress.h"
#include "run/run_summary.h"
#include "support/image_block.h"
#include "run/run_paths.h"
#include "run/track_plan.h"

namespace trackrev {

// What the command line asks of one track's conversion.
struct RunOptions {
    bool check = false;
    std::optional<std::string> source;       // the source directory as typed; none: the current one
    std::optional<std::string> destination;  // none: beside the source, the name spelled backwards
    // Files converted on a second thread, and written early while the run waits for it
    // (work_ahead.h).
    bool work_ahead = true;
    // Less to convert than this is done sooner without: starting and ending a thread, and the
    // memory it holds, cost about a millisecond (docs/performance.md).
    std::int64_t least_work_ahead = std::int64_t{8} << 20;
    // Threads that convert ahead at most, where the cores allow: a batch that runs tracks side by
    // side takes one each.
    int threads_ahead = 2;
    std::string title;  // the new track's display name; empty: the reversed one
    // Where the run's blocks come from when the caller keeps one for its runs; none: the run's own.
    ImageArena* arena = nullptr;
    // The new track appears whole or not at all (a batch's): written in a temporary folder beside
    // its destination and renamed into place at the end; a run that stops leaves nothing. Else the
    // files written before a failure stay.
    bool whole_or_nothing = false;
};

// Converts one track and tells what it did with its files; every failure is a FatalError.
// Progress goes to `progress`.
RunSummary run_track(const RunOptions& options, const Progress& progress);

// The plan of the track that `options` name, its paths settled and refused as a run's would be
// (into `paths`); nothing is converted or written.
TrackPlan plan_of_track(const RunOptions& options, RunPaths& paths);

// Whether the directory holds track_name.trk or track_name.dat as a regular file.
bool holds_track_file(const std::string& source_dir, const std::string& track_name);
// Returns when it does; fatal otherwise.
void check_track_directory(const std::string& source_dir, const std::string& track_name);

}  // namespace trackrev
