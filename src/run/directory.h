#pragma once
// The loose files of the source track: dropped, converted or copied, under their new names.

#include "run/track_run.h"
#include "run/work_ahead.h"

namespace trackrev {

// `ahead` may have converted or written some of them already.
void convert_directory(TrackRun& run, WorkAhead* ahead = nullptr);

}  // namespace trackrev
