#pragma once
// The track's archive in a run: opened once at the start, rebuilt member by member.

#include "run/track_run.h"
#include "run/work_ahead.h"

namespace trackrev {

// Opens the source track's archive, if it has one, into `run.archive`, and refuses a new track
// name that a renamed member could not hold.
void open_track_archive(TrackRun& run);

// Writes the new archive (a check makes it and writes nothing); nothing when there is no archive.
// `ahead` may have converted its track model already.
void convert_archive(TrackRun& run, const WorkAhead& ahead = {});

}  // namespace trackrev
