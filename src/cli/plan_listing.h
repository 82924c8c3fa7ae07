#pragma once
// What the command line tells a person of a track's plan: the whole plan for --list, the line of
// what a finished run left out, and where a failed run stopped.

#include <string>

#include "run/run_paths.h"
#include "run/run_summary.h"
#include "run/track_plan.h"
#include "support/fatal.h"

namespace trackrev {

// In the run's order: the archive with its members below it, then the folder's entries. A line
// each: what becomes of it, its name and its new name, or why it is left out.
std::string plan_listing(const TrackPlan& plan, const RunPaths& paths);

// "Left out: hd/ (folder), record.ini (kept in the archive only)\n"; "" when nothing is.
std::string left_out_line(const RunSummary& summary);

// "Stopped at PATH, member NAME\n" for a failure met while converting a file; "" otherwise.
std::string stopped_at_line(const FatalError& error);

}  // namespace trackrev
