#pragma once
// The whole map of a track from its files' bytes, for the command and for anything else that
// holds a track in memory.

#include <optional>
#include <string>

#include "run/run_paths.h"
#include "support/fatal.h"

namespace trackrev {

struct TrackInput {
    std::string track_name;               // bytes as the file system gives them
    Image layout;                         // the layout file, NAME.trk
    std::optional<std::string> settings;  // track.ini, when the track has one
};

struct MapOptions {
    bool section_numbers = false;
};

// A track directory's layout and settings read as a run reads them: the loose layout first, then
// the archive's member, refused with the run's messages (in a run's order) when the reverser would
// refuse it. `paths` needs its source directory and track name only.
TrackInput load_track_input(const RunPaths& paths);

// The SVG document; the same input always gives the same bytes. A layout the reverser's checks
// refuse is fatal with their message; the settings never are.
std::string track_map_svg(const TrackInput& track, const MapOptions& options);

}  // namespace trackrev
