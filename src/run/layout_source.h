#pragma once
// The source track's layout as a run finds it: the loose file first, then the archive member.

#include <string>

#include "archive/archive_reader.h"
#include "layout/layout_header.h"
#include "run/run_paths.h"
#include "support/fatal.h"
#include "support/track_params.h"

namespace trackrev {

// The whole layout image; fatal when neither the file nor the member exists. Only the source
// directory and the track name of `paths` are read. `loose_name` is the loose layout's name as
// the folder spells it (the track's plan finds it); empty: the track's name and ".trk".
ImageBlock load_layout_image(const RunPaths& paths, const TrackArchive& archive, const std::string& loose_name = {});

// The lap length and the end/start section, with the messages of loading the whole image and
// reading its header (only the header and the records needed are read when all is well).
LayoutValues read_track_layout(const RunPaths& paths, const TrackArchive& archive, const std::string& loose_name = {});

// The run's values: its names, and the layout's, read once.
TrackParams read_track_params(const RunPaths& paths, const TrackArchive& archive, const std::string& loose_name = {});

}  // namespace trackrev
