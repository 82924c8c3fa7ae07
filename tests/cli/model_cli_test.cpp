// Model files through the whole program: the track's own model loose and in the archive, whose
// new size moves the members after it, and another model beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_harness.h"
#include "layout/layout_header.h"
#include "model/primitive_walk.h"
#include "model/section_tree.h"
#include "support/bytes.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/model_builder.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t lap = 1000000;

// A layout of `lap` units with no sections: the header and the lateral offsets.
Image empty_layout() {
    Image layout(28 + 64, 0);
    std::copy_n("KART", 4, layout.begin());
    store_i32(layout.data() + 8, lap);
    return layout;
}

Image track_model() {
    PrimitiveData prims;
    std::int32_t leaf = prims.leaf();
    std::int32_t list = prims.distances(1, {{250000, leaf}, {0, -1}});
    CellSpec cell;
    cell.planes = {0, -1, 1, -1};
    cell.children = {list, leaf};
    add_track_tree(prims, {{{4, {0, 100000, 200000, 300000}, cell},
                            {2, {400000, 500000, 600000, 700000}, {}},
                            {1, {800000, 0, 0, 0}, cell}},
                           8,
                           {1, 2, 3, 4}});
    return model_file(prims, {{1, 0, 0, 2}, {0, 1, 0, 3}});
}

Image other_model() {
    PrimitiveData prims;
    std::int32_t leaf = prims.leaf();
    prims.set_root(prims.distances(1, {{100000, leaf}, {300000, -1}, {0, leaf}}));
    return model_file(prims);
}

// What the converters make of the models, computed here in the same way as the run does.
Image converted_track_model() {
    Image image = track_model();
    return convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap);
}

Image converted_other_model() {
    Image image = other_model();
    convert_model_in_place(image.data(), static_cast<std::int32_t>(image.size()), lap);
    return image;
}

}  // namespace

TEST(ModelRun, TrackModelLooseAndInTheArchive) {
    TempDir work;
    const fs::path source = work.path / "abcd";
    const Image readme(10, 'r');
    write_file(source / "abcd.trk", empty_layout());
    write_file(source / "abcd.3do", track_model());
    write_file(source / "other.3do", other_model());
    write_file(source / "abcd.dat",
               build_archive({{"abcd.3do", track_model()}, {"other.3do", other_model()}, {"readme.txt", readme}}));

    RunResult result = run_program(work.path, {"abcd"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const Image track = converted_track_model();
    const Image other = converted_other_model();
    ASSERT_NE(track.size(), track_model().size());
    EXPECT_EQ(read_file(work.path / "dcba" / "dcba.3do"), track);
    EXPECT_EQ(read_file(work.path / "dcba" / "other.3do"), other);

    std::vector<ParsedMember> members = parse_archive(read_file(work.path / "dcba" / "dcba.dat"));
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "dcba.3do");
    EXPECT_EQ(members[0].data, track);
    EXPECT_EQ(members[0].data_size, static_cast<std::int32_t>(track.size()));
    EXPECT_EQ(members[0].second_size, static_cast<std::int32_t>(track.size()));
    EXPECT_EQ(members[1].data, other);
    EXPECT_EQ(members[2].data, readme);
    // The members after the track model start where its new size puts them.
    const std::int32_t first = 2 + 3 * 27;
    EXPECT_EQ(members[0].data_offset, first);
    EXPECT_EQ(members[1].data_offset, first + static_cast<std::int32_t>(track.size()));
    EXPECT_EQ(members[2].data_offset, members[1].data_offset + static_cast<std::int32_t>(other.size()));
}
