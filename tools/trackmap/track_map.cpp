#include "track_map.h"

#include "centre_line.h"
#include "layout/layout_header.h"
#include "map_settings.h"
#include "svg_map.h"

namespace trackrev {

std::string track_map_svg(const TrackInput& track, const MapOptions& options) {
    const auto size = static_cast<std::int32_t>(track.layout.size());
    LayoutBlocks blocks = locate_layout_blocks(track.layout.data(), size);
    CentreLine line = trace_centre_line(track.layout.data(), size);
    MapSettings settings = track.settings ? read_map_settings(*track.settings) : MapSettings{};
    MapCaption caption{track.track_name, static_cast<double>(blocks.header.track_length) * 0.0254 / 500.0};
    return render_map_svg(line, caption, settings, options.section_numbers);
}

}  // namespace trackrev
