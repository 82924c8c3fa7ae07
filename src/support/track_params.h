#pragma once
// The values of one run that converters read: settled once, before the first file is converted,
// and handed to each converter that needs them. Nothing here changes during a run.

#include <cstdint>
#include <string>

namespace trackrev {

struct TrackParams {
    std::string track_name;            // the source track's name (its directory's last component)
    std::string reversed_name;         // the new track's name
    std::int32_t track_length = 0;     // layout units
    double track_length_metres = 0.0;  // track_length * 0.0254 / 500
    std::int32_t end_start_section = 0;
    std::string title;  // the new display name when the user chose one; empty: the reversed name
};

inline double length_in_metres(std::int32_t track_length) {
    return static_cast<double>(track_length) * 0.0254 / 500.0;
}

}  // namespace trackrev
