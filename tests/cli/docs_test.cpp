// What the README and the pages beside it state about the project, checked against the project
// itself: the example's sizes, where the build puts the programs, and the README's commands that
// CI runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "support/fixtures/track_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path source_dir = TRACKREV_SOURCE_DIR;

// "326,276 bytes in 26 files", as the docs write a tree's size.
std::string size_of_tree(const fs::path& root) {
    std::uintmax_t bytes = 0, files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
            ++files;
        }
    std::string digits = std::to_string(bytes), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped + " bytes in " + std::to_string(files) + " files";
}

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.push_back(it->str());
    return out;
}

}  // namespace

TEST(Docs, TheExampleSizesAreTheExamplesOwn) {
    TempDir work;
    RunResult run = run_program(work.path, {(source_dir / "examples" / "oval").string(), (work.path / "lavo").string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> sizes = {size_of_tree(source_dir / "examples" / "oval"), size_of_tree(work.path / "lavo")};
    static const std::regex stated(R"([0-9][0-9,]* bytes in [0-9]+ files)");
    // Each page states the track's size, then the new track's.
    for (const char* page : {"README.md", "docs/example-run.md"})
        EXPECT_EQ(matches(read_text_file(source_dir / page), stated), sizes) << page;
}

TEST(Docs, ProgramPathsAreWhereTheBuildPutsThem) {
    const fs::path build = TRACKREV_BUILD_DIR;
    struct Program {
        std::string name;
        fs::path binary;
    };
    const Program programs[] = {{"trackrev", TRACKREV_BINARY}, {"trackmap", TRACKMAP_BINARY}, {"trackgen", TRACKGEN_BINARY}};
    // A program named under a build folder ("build/...", "build-mingw/...", ".exe" or not; not the
    // page, "trackrev.html").
    static const std::regex named(R"(\bbuild(?:-[a-z]+)?/((?:[a-z]+/)*)(trackrev|trackmap|trackgen)(?:\.exe)?(?![/\w]|\.[a-z]))");
    std::vector<fs::path> pages = {source_dir / "README.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(source_dir / "docs"))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    size_t seen = 0;
    for (const fs::path& page : pages) {
        const std::string text = read_text_file(page);
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
            for (const Program& p : programs) {
                if ((*it)[2] != p.name) continue;
                EXPECT_EQ(fs::path((*it)[1].str() + p.name), p.binary.lexically_relative(build).replace_extension())
                    << page.filename().string() << ": " << it->str();
            }
            ++seen;
        }
    }
    EXPECT_GT(seen, 5u);
}

TEST(Docs, TheReadmesCommandsGiveAJobCountAndCiRunsItsTestCommand) {
    const std::string readme = read_text_file(source_dir / "README.md");
    // Every build in the README's commands says how many jobs: "-j" alone starts as many as make likes.
    static const std::regex bare_jobs(R"(cmake --build \S+ -j(?![0-9$]))");
    EXPECT_EQ(matches(readme, bare_jobs), std::vector<std::string>{});
    // The two quick-start commands, each a single line set up from a fresh clone.
    static const std::regex quick_start(R"(\n    (cmake -S \. -B build && cmake --build build -j8 && [^\n]*)\n)");
    std::vector<std::string> commands;
    for (std::sregex_iterator it(readme.begin(), readme.end(), quick_start), end; it != end; ++it) commands.push_back((*it)[1]);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_NE(commands[0].find("./build/trackrev examples/oval build/lavo"), std::string::npos) << commands[0];
    EXPECT_NE(commands[1].find("ctest --test-dir build"), std::string::npos) << commands[1];
    // CI runs the test command itself, and again in a fresh clone.
    const std::string ci = read_text_file(source_dir / ".ci" / "run");
    size_t copies = 0;
    for (size_t at = ci.find(commands[1]); at != std::string::npos; at = ci.find(commands[1], at + 1)) ++copies;
    EXPECT_EQ(copies, 2u) << commands[1];
}
