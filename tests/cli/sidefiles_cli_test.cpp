// Racing lines through a whole run: converted, and min/max and pass1/pass2 under each other's names.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "cli/cli_harness.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/sidefile_builders.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// A line told apart from the others by `id` in its first word and every head word.
RacingLineContents source_line(std::int32_t id) { return {id, {{id, 1, 2, -3, 0}, {id, 4, -5, 6, 1}}, {}, {}}; }
RacingLineContents reversed_line(std::int32_t id) { return {id, {{id, 4, 5, -6, 1}, {id, 1, -2, 3, 0}}, {}, {}}; }

}  // namespace

TEST(SideFilesRun, RacingLinesAreConvertedUnderTheirSwappedNames) {
    struct LineFile {
        const char* source_name;
        const char* new_name;
    };
    const LineFile files[] = {
        {"minrace.lp", "maxrace.lp"}, {"maxrace.lp", "minrace.lp"}, {"pass1.lp", "pass2.lp"},
        {"pass2.lp", "pass1.lp"},     {"safety.lp", "safety.lp"},
    };
    TempDir work;
    const fs::path track = work.path / "oval";
    // The smallest layout a run accepts: header and lateral offsets, no sections.
    write_file(track / "oval.trk", ByteWriter().tag("KART").i32s({0, 500000, 0, 0, 0, 0}).fill(64, 0).bytes);
    std::int32_t id = 1;
    for (const LineFile& f : files) write_file(track / f.source_name, build_racing_line(source_line(id++)));

    RunResult result = run_program(work.path, {"oval"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::map<std::string, std::string> lines;
    for (const auto& [path, content] : snapshot_tree(work.path / "lavo"))
        if (fs::path(path).extension() == ".lp") lines[path] = content;
    std::map<std::string, std::string> expected;
    id = 1;
    for (const LineFile& f : files) {
        Image image = build_racing_line(reversed_line(id++));
        expected[f.new_name] = std::string(image.begin(), image.end());
    }
    EXPECT_EQ(lines, expected);
}
