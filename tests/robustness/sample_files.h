#pragma once
// Small well-formed files of every kind, each touching every field its converter reads, for the
// truncation and corruption sweeps and as fuzz seeds. Every sample ends with a few bytes that no
// converter reads (`tail`), so a sweep knows where the data that matters ends.

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/model_builder.h"
#include "support/fixtures/sidefile_builders.h"

using namespace trackrev;

namespace samples {

inline constexpr std::int32_t sample_tail_size = 4;

// Four sections, straights and arcs, with lateral entries and spans (one section has none).
inline Image layout(std::int32_t lateral_count = 2) {
    LayoutContents layout;
    layout.lateral_count = lateral_count;
    for (std::int32_t k = 0; k < lateral_count; ++k) layout.lateral_offsets[static_cast<size_t>(k)] = 1000 * (k - 1);
    auto entries = [&](std::int32_t base) {
        std::vector<LateralEntry> list;
        for (std::int32_t k = 0; k < lateral_count; ++k)
            list.push_back(lateral_entry(base + k, 2, -3, 4, 100 * k, -50 * k));
        return list;
    };
    append_section(layout, straight_section(4000000, 0, unit_shape, 0), entries(1),
                   {span_entry(-10, 10, {1, 2, 3, 4, 5, 6})});
    append_section(layout, arc_section(9000000, 0, 0x10000000), entries(2),
                   {span_entry(-20, 5), span_entry(5, 30, {7, 8, 9, 10, 11, 12})});
    append_section(layout, straight_section(3000000, 0x20000000, 0, unit_shape), entries(3));
    append_section(layout, arc_section(8000000, 0x30000000, -0x8000000), entries(4), {span_entry(-1, 1)});
    layout.track_length = lap_length(layout);
    layout.tail = image_of("tail");
    return build_layout(layout);
}

inline Image racing_line() {
    RacingLineContents line;
    line.first_word = 7;
    for (int i = 0; i < 3; ++i) line.points.push_back({i, 10.0f * static_cast<float>(i), 1.5f, -2.0f, 100 + i});
    line.tail = image_of("tail");
    return build_racing_line(line);
}

inline Image cameras() {
    CameraContents cams;
    cams.first = {camera(100, -20, 3), camera(400, -50), camera(800, -100, -1)};
    cams.second = {camera(10, -30)};
    cams.tail = image_of("tail");
    return build_cameras(cams);
}

inline Image page_bitmap() {
    Image pixels;
    for (int i = 0; i < 2 * 8; ++i) pixels.push_back(static_cast<std::uint8_t>(i));
    PageBitmapContents bitmap = ::page_bitmap(3, 2, 8, pixels);
    bitmap.tail = image_of("tail");
    return build_page_bitmap(bitmap);
}

// A track model with a four-part, a two-part and a one-part section whose cells form a ring
// through side 0 and their onward links, cells that name planes, a distance list and a "DNAH"
// entry. Models have no tail: the body size covers every byte.
struct TrackModelParts {
    PrimitiveData prims;
    TrackTree tree;
    std::int32_t distance_list = 0;
};

inline TrackModelParts track_model_parts() {
    TrackModelParts parts;
    TrackTreeSpec shape;
    shape.sections = {{4, {0, 10, 20, 30}, {}}, {2, {100000, 150000, 0, 0}, {}}, {1, {400000, 0, 0, 0}, {}}};
    for (TrackSectionSpec& section : shape.sections) section.cell.planes = {0, 1, -1, 2};
    shape.lookup_count = 5;
    shape.group_values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    parts.tree = add_track_tree(parts.prims, shape);
    for (size_t i = 0; i < parts.tree.cells.size(); ++i) {
        std::int32_t next = parts.tree.cells[(i + 1) % parts.tree.cells.size()];
        parts.prims.set_word(parts.tree.cells[i] + prim::cell_link(0), next);
        parts.prims.set_word(parts.tree.cells[i] + prim::cell_onward, next);
    }
    std::int32_t leaf = parts.prims.leaf();
    parts.distance_list = parts.prims.distances(1, {{300.0f, leaf}, {200.0f, -1}, {0.0f, leaf}});
    return parts;
}

inline Image track_model_from(const TrackModelParts& parts) {
    ModelFileSpec shape;
    shape.sections.push_back({"NALP", 0, plane_data({{1, 0, 0, 5}, {0, 1, 0, -5}, {0, 0, 1, 2}}), {}, 0x20, {}});
    shape.sections.push_back({"MIRP", 0, parts.prims.bytes(), {}, 0x20, {}});
    ByteWriter dnah;
    dnah.i32(9).i32(parts.distance_list);
    shape.sections.push_back({"DNAH", 0, dnah.bytes, {}, 0x20, {}});
    return build_model(shape);
}

inline Image track_model() { return track_model_from(track_model_parts()); }

// Any other model: shared children, a list reached twice, an unchanged mode-0 list.
inline Image other_model() {
    PrimitiveData prims;
    std::int32_t a = prims.leaf();
    std::int32_t b = prims.leaf(14);
    std::int32_t list = prims.distances(1, {{10.0f, a}, {20.0f, b}, {0.0f, a}, {5.0f, -1}});
    std::int32_t off = prims.distances(0, {{10.0f, a}});
    prims.set_root(prims.list({list, off, -1}));
    return model_file(prims, {{1, 2, 3, 4}}, {{0, list}});
}

inline const char* settings_text() {
    return "; track length is <2000\r\n"
           "[track]\r\n"
           "track_name = Oval Speedway   \r\n"
           "[configuration_0]\r\n"
           "checkpoint_0 = 100 1 -1 rest\r\n"
           "checkpoint_1 = 900 2.5 -2.5 ; two\r\n"
           "[pit_lane_0]\r\n"
           "stall_0 = 300 1.25\r\n"
           "stall_19 = 1200 -1\r\n"
           "lane_bounds_dlong = 100 1950\r\n"
           "lane_bounds_dlat = 1.5 -2\r\n"
           "lane_on_right = 1\r\n"
           "[starting_grid_0]\r\n"
           "stall_2 = 300 1.25\r\n"
           "[ai_track]\r\n"
           "start_of_pit_stalls = 0\r\n"
           "pit_at_end_of_track = 0\r\n"
           "pit_lane_start_dlong = 0\r\n"
           "pit_lane_end_dlong = 0\r\n"
           "merge_from_pit_line_dlong = 0\r\n"
           "pit_lane_on_right = 0\r\n"
           "pit_lane_width_left = 3\r\n"
           "pit_lane_width_right = 4\r\n"
           "end_start_behavior_section = 2\r\n"
           "other key\n\rlast";
}

inline Image settings() { return image_of(settings_text()); }

// An archive of the track "abcd" holding a member of every kind; the last member's data is the
// tail that nothing reads.
inline std::vector<ArchiveMember> archive_members(bool with_layout = true) {
    std::vector<ArchiveMember> members;
    if (with_layout) members.emplace_back("ABCD.TRK", layout());
    members.emplace_back("track.ini", settings());
    members.emplace_back("abcd.3do", track_model());
    members.emplace_back("minrace.lp", racing_line());
    members.emplace_back("pass2.lp", racing_line());
    members.emplace_back("abcd.cam", cameras());
    members.emplace_back("page0.pbf", page_bitmap());
    members.emplace_back("other.3do", other_model());
    members.emplace_back("record.ini", image_of("kept"));
    members.emplace_back("readme.txt", image_of("tail"));
    return members;
}

inline Image archive(bool with_layout = true) { return build_archive(archive_members(with_layout)); }

}  // namespace samples
