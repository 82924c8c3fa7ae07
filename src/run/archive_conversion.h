#pragma once
// The track's archive in a run (opened by the track's plan), rebuilt member by member.

#include "run/track_run.h"
#include "run/work_ahead.h"

namespace trackrev {

// Writes the new archive (a check makes it and writes nothing); nothing when there is no archive.
// `ahead` may have converted its track model already.
void convert_archive(TrackRun& run, WorkAhead* ahead = nullptr);

}  // namespace trackrev
