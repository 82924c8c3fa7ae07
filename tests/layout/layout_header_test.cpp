/*
 * Builds layout images in memory and checks what the layout code makes of them: where each block
 * begins, which section is picked as the end/start section, and how a whole read behaves. The
 * first two tests work on images directly and touch no disk. The others go through HeaderRun,
 * which keeps a temporary source directory, and write abcd.trk or abcd.dat there before calling
 * read(). Because read() can be repeated on one HeaderRun, a test can change the files between
 * calls and compare the results.
 */
#include "layout/layout_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "run/layout_source.h"
#include "run/run_paths.h"
#include "support/names.h"
#include "support/track_params.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace {

// Only kind and start_dist matter to the end/start search.
Image layout_of(const std::vector<std::int32_t>& kinds, const std::vector<std::int32_t>& starts) {
    LayoutContents layout;
    // The loop is bounded by kinds, so starts must hold at least as many values.
    for (size_t i = 0; i < kinds.size(); ++i) {
        SectionRecord r;
        r.kind = kinds[i];
        r.start_dist = starts[i];
        // Pushed straight into the list so that start_dist stays as given; append_section is used
        // where starts should follow from the lengths.
        layout.sections.push_back(r);
    }
    return build_layout(layout);
}

std::int32_t end_start_of(const Image& image) {
    LayoutBlocks blocks = locate_layout_blocks(image.data(), static_cast<std::int32_t>(image.size()));
    return find_end_start_section(image.data(), blocks);
}

// A source track directory "abcd", read as a run reads its layout.
struct HeaderRun {
    // Must stay declared before source, whose initialiser reads work.path.
    TempDir work;
    std::string source;
    RunPaths paths;
    TrackArchive archive;
    LayoutValues values;
    HeaderRun() : source((work.path / "abcd").string()) {
        std::filesystem::create_directories(source);
        paths = RunPaths{source, "abcd", (work.path / "dcba").string(), "dcba"};
    }
    // The body runs before the members are destroyed, so the archive is closed while the directory
    // object still exists.
    ~HeaderRun() { close_archive(archive); }
    void read() {
        // On the first call this gets a default-built archive, so close_archive has to accept one.
        close_archive(archive);
        archive = open_archive(join_path_ext(source, "abcd", "dat"));
        values = read_track_layout(paths, archive);
    }
};

Image header_only(std::int32_t track_length) {
    LayoutContents layout;
    layout.track_length = track_length;
    return build_layout(layout);
}

}  // namespace

TEST(LayoutHeader, EndStartSection) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> kinds, starts;
        std::int32_t expected;
    };
    // Results count records from 1. The arc meant is the first one after the first straight, and
    // the answer is the last record starting at or before that arc's start minus 7000000. With
    // starts 0, 3000000, 8000000 and an arc at 12000000 the limit is 5000000, giving record 2.
    // Without such an arc the answer is 1.
    const Case cases[] = {
        {"no sections", {}, {}, 1},
        {"all arcs", {2, 2, 2}, {0, 8000000, 16000000}, 1},
        {"no arc after the first straight", {2, 1, 1}, {0, 8000000, 16000000}, 1},
        {"arc at exactly 7000000", {1, 1, 2}, {0, 1, 7000000}, 1},
        {"arc at 7000001", {1, 1, 2}, {0, 1, 7000001}, 2},
        {"walk stops at record 1", {1, 1, 1, 2}, {0, 3000000, 6000000, 9000000}, 1},
        {"walk stops at record 2", {1, 1, 1, 2}, {0, 3000000, 8000000, 12000000}, 2},
        {"leading arcs are skipped", {2, 2, 1, 2}, {0, 4000000, 8000000, 16000000}, 3},
        {"only kind 2 is an arc here", {1, 3, 2}, {0, 1, 9000000}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(end_start_of(layout_of(c.kinds, c.starts)), c.expected) << c.what;
}

TEST(LayoutHeader, BlocksFollowOneAnother) {
    LayoutContents layout;
    layout.lateral_count = 2;
    append_section(layout, straight_section(1), {LateralEntry{}, LateralEntry{}}, {span_entry(0, 1)});
    append_section(layout, straight_section(1), {LateralEntry{}, LateralEntry{}}, {span_entry(0, 1)});
    append_section(layout, straight_section(1), {LateralEntry{}, LateralEntry{}});
    layout.tail = image_of("xyz");
    Image image = build_layout(layout);
    LayoutBlocks blocks = locate_layout_blocks(image.data(), static_cast<std::int32_t>(image.size()));
    EXPECT_EQ(blocks.lateral_offsets, 28);
    EXPECT_EQ(blocks.section_words, 92);
    EXPECT_EQ(blocks.lateral_entries, 104);
    // Three sections with two lateral entries each make six entries of 32 bytes.
    EXPECT_EQ(blocks.span_block, 104 + 6 * 32);
    // The third section adds no span entry, so two entries of 32 bytes lie between 296 and 360.
    EXPECT_EQ(blocks.section_block, 296 + 2 * 32);
    // The round trip must be byte for byte, including the trailing xyz that belongs to no block.
    EXPECT_EQ(build_layout(read_layout(image)), image);
}

TEST(LayoutHeader, ReadsLengthAndEndStartFromTheLooseFile) {
    HeaderRun run;
    LayoutContents layout;
    // Deliberately unlike the 16000000 that the section lengths add up to, so a summed length
    // would fail the test.
    layout.track_length = 500000;
    for (std::int32_t kind : {1, 1, 1, 2}) {
        SectionRecord r;
        r.kind = kind;
        r.length = 4000000;
        append_section(layout, r);
    }
    write_file(run.source + "/abcd.trk", build_layout(layout));
    run.read();
    EXPECT_EQ(run.values.track_length, 500000);
    EXPECT_DOUBLE_EQ(length_in_metres(run.values.track_length), 25.4);
    EXPECT_EQ(run.values.end_start_section, 2);  // the arc starts at 12000000; record 2 starts at 4000000 <= 5000000
}

TEST(LayoutHeader, LooseFileWinsOverTheArchiveMember) {
    HeaderRun run;
    // The member name is upper case, yet the lookup for abcd.trk has to find it.
    write_file(run.source + "/abcd.dat", build_archive({{"ABCD.TRK", header_only(222)}}));
    run.read();
    EXPECT_EQ(run.values.track_length, 222);
    write_file(run.source + "/abcd.trk", header_only(111));
    run.read();
    EXPECT_EQ(run.values.track_length, 111);
}

TEST(LayoutHeader, RefusesMissingAndForeignFiles) {
    HeaderRun run;
    const std::string s = run.source;
    // Neither abcd.trk nor abcd.dat has been written at this point.
    EXPECT_FATAL(run.read(), "Can't read file abcd.trk from directory " + s + " or from " + s + "/abcd.dat\n");
    write_file(s + "/abcd.trk", image_of("KAR"));
    EXPECT_FATAL(run.read(), "abcd.trk: TRAK bad file format\n");
    // Starting with the letters TRAK is not enough to be accepted.
    write_file(s + "/abcd.trk", image_of("TRAK and more"));
    EXPECT_FATAL(run.read(), "abcd.trk: TRAK bad file format\n");
    Image cut = header_only(5);
    // One byte short at the end: the format check passes and the read fails later, with a
    // different message.
    cut.pop_back();
    write_file(s + "/abcd.trk", cut);
    EXPECT_FATAL(run.read(), "Unexpected end of file buffer\n");
}
