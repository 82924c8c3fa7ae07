#pragma once
// What the map shows from a track's settings file: checkpoints, pit stalls and the pit lane's
// stretch. Read leniently: a line the map cannot use is passed over, nothing here is fatal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trackrev {

struct PitStall {
    double dlong = 0;  // metres along the lap from the start line
    double dlat = 0;   // metres to the left of the direction of travel
};

struct MapCheckpoint {
    double dlong = 0;             // metres along the lap from the start line
    std::int32_t new_number = 0;  // the number the conversion gives it
};

struct MapSettings {
    std::vector<MapCheckpoint> checkpoints;  // in file order
    std::vector<PitStall> stalls;         // in file order
    std::optional<double> pit_lane_from;  // "lane_bounds_dlong": entry, then exit, along the lap
    std::optional<double> pit_lane_to;
    double length_override = 0;           // metres from a "track length is <N" comment; 0: none
};

// Every line, its section, key and comments, as the rewriter reads it (settings_line); numbers
// with its scan_number. `earlier` is the settings file a run rewrites before this one (the
// archive's, when `text` is the loose file): its highest checkpoint number and track-length
// comment carry over into this file's rewrite, and so into the map's numbers and places.
MapSettings read_map_settings(std::string_view text, std::optional<std::string_view> earlier = std::nullopt);

}  // namespace trackrev
