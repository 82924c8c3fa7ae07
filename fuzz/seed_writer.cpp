// Writes a seed corpus for every fuzz target:
//   seed_writer OUT_DIR [TRACKS_DIR...]
// Small well-formed files of every kind come from the test builders; every track directory found
// below a TRACKS_DIR (a directory D holding D.trk or D.dat, such as generated or sample tracks)
// adds its files by kind and itself, packed, as a whole-run seed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "robustness/track_pack.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/model_builder.h"
#include "support/fixtures/sidefile_builders.h"
#include "support/names.h"

namespace fs = std::filesystem;

namespace {

fs::path out_root;
int written = 0;

std::string text_of(const Image& image) { return std::string(image.begin(), image.end()); }

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::path dir = out_root / target;
    fs::create_directories(dir);
    write_bytes(dir / name, bytes);
    ++written;
}

Image sample_layout(std::int32_t lateral_count) {
    LayoutContents layout;
    layout.lateral_count = lateral_count;
    for (std::int32_t k = 0; k < lateral_count; ++k) layout.lateral_offsets[static_cast<size_t>(k)] = 1000 * (k - 1);
    auto entries = [&](std::int32_t base) {
        std::vector<LateralEntry> list;
        for (std::int32_t k = 0; k < lateral_count; ++k) list.push_back(lateral_entry(base + k, 2, -3, 4, 100 * k, -50 * k));
        return list;
    };
    append_section(layout, straight_section(4000000, 0, unit_shape, 0), entries(1), {span_entry(-10, 10, {1, 2, 3, 4, 5, 6})});
    append_section(layout, arc_section(9000000, 0, 0x10000000), entries(2), {span_entry(-20, 5), span_entry(5, 30, {7, 8, 9, 10, 11, 12})});
    append_section(layout, straight_section(3000000, static_cast<std::int32_t>(0x20000000u), 0, unit_shape), entries(3));
    append_section(layout, arc_section(8000000, 0x30000000, -0x8000000), entries(4), {span_entry(-1, 1)});
    layout.track_length = lap_length(layout);
    layout.tail = image_of("tail");
    return build_layout(layout);
}

Image sample_racing_line() {
    RacingLineContents line;
    line.first_word = 7;
    for (int i = 0; i < 3; ++i)
        line.points.push_back({i, 10.0f * static_cast<float>(i), 1.5f, -2.0f, 100 + i});
    line.tail = image_of("xy");
    return build_racing_line(line);
}

Image sample_cameras() {
    CameraContents cams;
    cams.first = {camera(100, -20, 3), camera(400, -50), camera(800, -100, -1)};
    cams.second = {camera(10, -30)};
    cams.tail = image_of("end");
    return build_cameras(cams);
}

Image sample_bitmap() {
    Image pixels;
    for (int i = 0; i < 2 * 8; ++i) pixels.push_back(static_cast<std::uint8_t>(i));
    return build_page_bitmap(page_bitmap(3, 2, 8, pixels));
}

Image sample_track_model() {
    PrimitiveData prims;
    TrackTreeSpec spec;
    spec.sections = {{4, {0, 10, 20, 30}, {}}, {2, {100000, 150000, 0, 0}, {}}, {1, {400000, 0, 0, 0}, {}}};
    for (size_t i = 0; i < spec.sections.size(); ++i) spec.sections[i].cell.planes = {0, 1, -1, 2};
    spec.lookup_count = 5;
    spec.group_values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    TrackTree tree = add_track_tree(prims, spec);
    // Link the cells into a ring through side 0 and the onward link, as a track's cells are.
    for (size_t i = 0; i < tree.cells.size(); ++i) {
        std::int32_t next = tree.cells[(i + 1) % tree.cells.size()];
        prims.set_word(tree.cells[i] + prim::cell_link(0), next);
        prims.set_word(tree.cells[i] + prim::cell_onward, next);
    }
    std::int32_t leaf = prims.leaf();
    std::int32_t list = prims.distances(1, {{300.0f, leaf}, {200.0f, -1}, {0.0f, leaf}});
    std::int32_t extra = prims.list({list, -1});
    return model_file(prims, {{1, 0, 0, 5}, {0, 1, 0, -5}, {0, 0, 1, 2}}, {{9, extra}});
}

Image sample_other_model() {
    PrimitiveData prims;
    std::int32_t a = prims.leaf();
    std::int32_t b = prims.leaf(14);
    std::int32_t list = prims.distances(1, {{10.0f, a}, {20.0f, b}, {0.0f, a}, {5.0f, -1}});
    std::int32_t off = prims.distances(0, {{10.0f, a}});
    std::int32_t root = prims.list({list, off, -1});
    prims.set_root(root);
    return model_file(prims, {{1, 2, 3, 4}}, {{0, list}});
}

const char* sample_settings =
    "; track length is <2000\r\n"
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

std::string display_seed(const std::string& track, const std::string& reversed, const std::string& value) {
    std::string out;
    out.push_back(static_cast<char>(track.size()));
    out += track;
    out.push_back(static_cast<char>(reversed.size()));
    out += reversed;
    return out + value;
}

struct Kinds {
    std::string layout, track_model, other_model, racing_line, cameras, bitmap, settings;
};

Image sample_archive(const Kinds& k, bool with_layout) {
    auto image = [](const std::string& s) { return Image(s.begin(), s.end()); };
    std::vector<ArchiveMember> members;
    if (with_layout) members.emplace_back("ABCD.TRK", image(k.layout));
    members.emplace_back("track.ini", image(k.settings));
    members.emplace_back("abcd.3do", image(k.track_model));
    members.emplace_back("minrace.lp", image(k.racing_line));
    members.emplace_back("pass2.lp", image(k.racing_line));
    members.emplace_back("abcd.cam", image(k.cameras));
    members.emplace_back("page0.pbf", image(k.bitmap));
    members.emplace_back("other.3do", image(k.other_model));
    members.emplace_back("record.ini", image("kept"));
    members.emplace_back("readme.txt", image("a readme"));
    return build_archive(members);
}

void builder_seeds() {
    Kinds k{text_of(sample_layout(2)),   text_of(sample_track_model()), text_of(sample_other_model()),
            text_of(sample_racing_line()), text_of(sample_cameras()),    text_of(sample_bitmap()),
            sample_settings};
    std::string flat_layout = text_of(sample_layout(0));
    for (const char* target : {"layout_header", "layout_reverse"}) {
        seed(target, "built-laterals", k.layout);
        seed(target, "built-flat", flat_layout);
    }
    seed("track_model", "built-track", k.track_model);
    seed("model_in_place", "built-track", k.track_model);
    seed("model_in_place", "built-other", k.other_model);
    seed("racing_line", "built", k.racing_line);
    seed("cameras", "built", std::string(1, '\0') + k.cameras);
    seed("page_bitmap", "built", k.bitmap);
    seed("settings", "built", k.settings);
    seed("display_name", "plain", display_seed("oval", "lavo", "Oval Speedway"));
    seed("display_name", "loose", display_seed("lake", "ekal", "La\xe9k\xe9 Circuit  \t"));
    seed("display_name", "fallback", display_seed("ab", "NEWTRACK", "a b ab"));
    seed("archive", "built", std::string("\x04" "abcd") + text_of(sample_archive(k, true)));
    seed("archive", "built-no-layout", std::string("\x04" "abcd") + text_of(sample_archive(k, false)));

    track_pack::Track loose;
    loose.files = {{"abcd.trk", k.layout},      {"track.ini", k.settings},   {"abcd.3do", k.track_model},
                   {"other.3do", k.other_model}, {"minrace.lp", k.racing_line}, {"PASS1.LP", k.racing_line},
                   {"abcd.cam", k.cameras},      {"page0.pbf", k.bitmap},     {"record.ini", "x"},
                   {"readme.txt", "hello"},      {"sub/x.trk", k.layout}};
    seed("run", "built-loose", track_pack::pack(loose));
    track_pack::Track packed;
    packed.named_destination = true;
    packed.files = {{"abcd.dat", text_of(sample_archive(k, true))}, {"Track.ini", k.settings}};
    seed("run", "built-archive", track_pack::pack(packed));
}

std::string file_text(const fs::path& path) { return read_bytes(path); }

// Every track directory below `root`: its files by kind, and the whole track packed.
void track_seeds(const fs::path& root) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_directory()) continue;
        const fs::path dir = it->path();
        const std::string name = dir.filename().string();
        if (!fs::is_regular_file(dir / (name + ".trk")) && !fs::is_regular_file(dir / (name + ".dat"))) continue;
        const std::string tag = dir.parent_path().parent_path().filename().string() + "-" + name;
        track_pack::Track track;
        track.name = name;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string file = entry.path().filename().string();
            const std::string bytes = file_text(entry.path());
            track.files.push_back({file, bytes});
            NameParts parts = split_name_ext(file);
            const std::string label = tag + "-" + file;
            if (names_equal(parts.ext, "trk")) {
                seed("layout_header", label, bytes);
                seed("layout_reverse", label, bytes);
            } else if (names_equal(parts.ext, "3do")) {
                seed("model_in_place", label, bytes);
                seed("track_model", label, bytes);
            } else if (names_equal(parts.ext, "lp")) {
                seed("racing_line", label, bytes);
            } else if (names_equal(parts.ext, "cam")) {
                seed("cameras", label, std::string(1, '\0') + bytes);
            } else if (names_equal(file, "page0.pbf")) {
                seed("page_bitmap", label, bytes);
            } else if (names_equal(file, "track.ini")) {
                seed("settings", label, bytes);
            } else if (names_equal(parts.ext, "dat") && names_equal(parts.base, name)) {
                seed("archive", label, std::string(1, static_cast<char>(name.size() % 16)) + name + bytes);
            }
        }
        seed("run", tag, track_pack::pack(track));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [TRACKS_DIR...]\n", argv[0]);
        return 2;
    }
    out_root = argv[1];
    builder_seeds();
    for (int i = 2; i < argc; ++i) track_seeds(argv[i]);
    std::printf("%d seeds written to %s\n", written, out_root.c_str());
    return 0;
}
