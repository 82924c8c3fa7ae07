#pragma once
// The whole map of a track from its files' bytes: a function of the bytes alone, for the map tool,
// the page and anything else that holds a track in memory (run/map_input reads them from a folder).

#include <optional>
#include <string>

#include "support/fatal.h"

namespace trackrev {

struct TrackInput {
    std::string track_name;               // bytes as the file system gives them
    Image layout;                         // the layout file, NAME.trk
    std::optional<std::string> settings;  // track.ini, when the track has one
    // The track.ini a run rewrites before `settings`, when there is one: the archive's member when
    // `settings` is the loose file. The run numbers the second file's checkpoints on from the first.
    std::optional<std::string> earlier_settings = std::nullopt;
};

struct MapOptions {
    bool section_numbers = false;
};

// The SVG document; the same input always gives the same bytes. A layout the reverser's checks
// refuse is fatal with their message; the settings never are.
std::string track_map_svg(const TrackInput& track, const MapOptions& options);

}  // namespace trackrev
