#include "track_map.h"

#include "archive/archive_reader.h"
#include "centre_line.h"
#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "run/layout_source.h"
#include "run/stream_output.h"
#include "support/names.h"
#include "support/track_params.h"
#include "map_settings.h"
#include "svg_map.h"

namespace trackrev {

TrackInput load_track_input(const RunPaths& paths) {
    TrackArchive archive = open_archive(join_path_ext(paths.source_dir, paths.track_name, "dat"));
    read_track_layout(paths, archive);  // for its refusals, in the order a run makes them
    Image layout = load_layout_image(paths, archive);
    close_archive(archive);
    // The picture is drawn from the layout as it stands, but only from one the reverser takes.
    stream_and_drop(stream_reversed_layout, layout.data(), static_cast<std::int32_t>(layout.size()));
    return TrackInput{paths.track_name, std::move(layout), load_track_settings(paths.source_dir, paths.track_name)};
}

std::string track_map_svg(const TrackInput& track, const MapOptions& options) {
    const auto size = static_cast<std::int32_t>(track.layout.size());
    LayoutBlocks blocks = locate_layout_blocks(track.layout.data(), size);
    CentreLine line = trace_centre_line(track.layout.data(), size);
    MapSettings settings = track.settings ? read_map_settings(*track.settings) : MapSettings{};
    MapCaption caption{track.track_name, length_in_metres(blocks.header.track_length)};
    return render_map_svg(line, caption, settings, options.section_numbers);
}

}  // namespace trackrev
