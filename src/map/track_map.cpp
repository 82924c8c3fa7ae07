/*
 * Draws a track's map from bytes in memory: the layout gives both the centre line and the header's
 * lap length, and the renderer joins these with the settings.
 */
#include "map/track_map.h"

#include "layout/layout_header.h"
#include "map/centre_line.h"
#include "map/map_settings.h"
#include "map/svg_map.h"
#include "support/track_params.h"

namespace trackrev {

std::string track_map_svg(const TrackInput& track, const MapOptions& options) {
    const auto size = static_cast<std::int32_t>(track.layout.size());
    LayoutBlocks blocks = locate_layout_blocks(track.layout.data(), size);
    CentreLine line = trace_centre_line(track.layout.data(), size);
    std::optional<std::string_view> earlier;
    if (track.earlier_settings) earlier = *track.earlier_settings;
    // Earlier settings count only beside `settings`; alone they are ignored.
    MapSettings settings = track.settings ? read_map_settings(*track.settings, earlier) : MapSettings{};
    // The caption holds a view of the name, so `track` must outlive it.
    MapCaption caption{track.track_name, length_in_metres(blocks.header.track_length)};
    return render_map_svg(line, caption, settings, options.section_numbers);
}

}  // namespace trackrev
