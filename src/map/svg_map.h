#pragma once
// The map picture: the centre line, the start line, arrows in the direction of travel, the
// settings' checkpoints, pit stalls and pit lane, optional section numbers, a legend, a scale bar
// and a caption, as an SVG document.

#include <string>
#include <string_view>

#include "map/centre_line.h"
#include "map/map_settings.h"

namespace trackrev {

struct MapCaption {
    std::string_view track_name;  // bytes as the file system gives them
    double lap_metres = 0;
};

// The same line and caption always give the same bytes: fixed-point numbers with "." and two
// decimals, no time stamps, no locale.
// The settings' distances are placed at their share of the lap (the settings' own track length
// when a comment gives one), so that a track and its reversal put them in the same places.
std::string render_map_svg(const CentreLine& line, const MapCaption& caption, const MapSettings& settings,
                           bool section_numbers);

// Text made safe for XML character data and attribute values: markup characters escaped, valid
// UTF-8 kept, any other byte read as Latin-1, control characters replaced by "?".
std::string xml_text(std::string_view bytes);

}  // namespace trackrev
