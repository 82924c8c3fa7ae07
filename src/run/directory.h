#pragma once
// The loose files of the source track: dropped, converted or copied, under their new names.

#include "run/track_run.h"

namespace trackrev {

void convert_directory(TrackRun& run);

}  // namespace trackrev
