// trackrev --check: the whole run, read and converted, with nothing written.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/cli_harness.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// What a check prints where a run printed the given text: every block that names a file to be
// written starts with "Checking", its "to" padded to match; the indented archive lines stay.
std::string as_check(const std::string& run_out) {
    std::istringstream in(run_out);
    std::string out, line;
    bool block_head = false;
    while (std::getline(in, line)) {
        for (const char* label : {"Converting ", "Copying "}) {
            if (line.rfind(label, 0) == 0) {
                line = "Checking " + line.substr(std::string(label).size());
                block_head = true;
                break;
            }
        }
        if (line.rfind("to ", 0) == 0 && block_head) {
            line = "to       " + line.substr(line.find_first_not_of(' ', 2));
            block_head = false;
        }
        out += line + "\n";
    }
    return out;
}

Image small_layout() {
    LayoutContents layout;
    append_section(layout, straight_section(1000));
    append_section(layout, arc_section(500, 0, 0x10000000));
    layout.track_length = lap_length(layout);
    return build_layout(layout);
}

// The tag and two of the six header words.
Image short_header() {
    Image image(12, 0);
    std::memcpy(image.data(), "KART", 4);
    image[8] = 1;
    return image;
}

// A layout whose header reads well but whose one section claims a span entry the block lacks:
// only the layout conversion sees it.
Image bad_span_layout() {
    LayoutContents layout;
    append_section(layout, straight_section(1000), {}, {span_entry(0, 1)});
    layout.span_entries.clear();
    return build_layout(layout);
}

// Runs the check, then the real run, in `work`: the check must leave the tree as it was and end as
// the run ends, with the same message and the same progress in its own words.
void expect_check_matches_run(const fs::path& work, const std::vector<std::string>& args, const std::string& label) {
    auto before = snapshot_tree(work);
    std::vector<std::string> check_args{"--check"};
    check_args.insert(check_args.end(), args.begin(), args.end());
    RunResult check = run_program(work, check_args);
    EXPECT_EQ(snapshot_tree(work), before) << label;
    RunResult run = run_program(work, args);
    EXPECT_EQ(check.exit_status, run.exit_status) << label;
    EXPECT_EQ(check.err, run.err) << label;
    EXPECT_EQ(check.out, as_check(run.out)) << label;
    if (!run.out.empty()) {
        EXPECT_NE(check.out, run.out) << label;
    }
}

}  // namespace

TEST(CheckMode, ReferenceTracksCheckAsTheyConvert) {
    for (const auto& entry : fs::directory_iterator(TRACKREV_REFERENCE_DIR)) {
        TempDir work;
        fs::create_directory_symlink(fs::absolute(entry.path() / "source"), work.path / "source");
        fs::create_directory(work.path / "out");
        std::vector<std::string> args = read_case_args(entry.path() / "args");
        expect_check_matches_run(work.path, args, entry.path().filename().string());
        // Without the destination argument the default one, beside the source, is not made either.
        RunResult beside = run_program(work.path, {"--check", args[0]});
        EXPECT_EQ(beside.exit_status, 0) << entry.path() << beside.err;
    }
}

TEST(CheckMode, FailsWhereTheRunFailsWithTheSameMessage) {
    const Image readme = image_of("hello\n");
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, Image>> files;  // under the track directory "abcd"
        std::string expected_err;
    };
    const Case cases[] = {
        {"header runs short", {{"abcd.trk", short_header()}},
         "Unexpected end of file buffer\n"},
        {"copied archive member past the end",
         {{"abcd.trk", small_layout()},
          {"abcd.dat", build_archive({ArchiveMember("readme.txt", readme, 0, std::nullopt, std::nullopt, 5000)})}},
         "Error reading 5000 bytes from file abcd/abcd.dat\n"},
        {"archive layout member malformed",
         {{"abcd.trk", small_layout()},
          {"abcd.dat", build_archive({ArchiveMember("readme.txt", readme), ArchiveMember("abcd.trk", bad_span_layout())})}},
         "Unexpected end of file buffer\n"},
        {"loose layout malformed", {{"abcd.trk", small_layout()}, {"other.trk", bad_span_layout()}},
         "Unexpected end of file buffer\n"},
    };
    for (const Case& c : cases) {
        TempDir work;
        for (const auto& [name, bytes] : c.files) write_file(work.path / "abcd" / name, bytes);
        write_file(work.path / "abcd" / "readme.txt", readme);
        expect_check_matches_run(work.path, {"abcd"}, c.label);
        RunResult again = run_program(work.path, {"--check", "abcd", "fresh"});
        EXPECT_EQ(again.exit_status, 1) << c.label;
        EXPECT_EQ(again.err, c.expected_err) << c.label;
    }
}

TEST(CheckMode, CommandLineForms) {
    TempDir work;
    write_file(work.path / "abcd" / "abcd.trk", small_layout());
    fs::create_directory(work.path / "taken");
    auto before = snapshot_tree(work.path);

    RunResult here = run_program(work.path / "abcd", {"--check"});
    EXPECT_EQ(here.exit_status, 0) << here.err;
    std::string track = (work.path / "abcd").string();
    EXPECT_EQ(here.out, "\nChecking " + track + "/abcd.trk\nto       " + (work.path / "dcba").string() +
                            "/dcba.trk ...\n\nDone\n");

    struct Form {
        std::vector<std::string> args;
        int exit_status;
        std::string out;
        std::string err;
    };
    const Form forms[] = {
        {{"--check", "abcd", "out\\new"}, 0, "\nChecking abcd/abcd.trk\nto       out/new/new.trk ...\n\nDone\n", ""},
        {{"--check", "abcd", "taken"}, 1, "", "taken: already exists\n"},
        {{"--check", "-v"}, 1, "", "-v: not a directory\n"},
        {{"--check", "a", "b", "c"}, 1, "", "Usage: trackrev [ source file/directory [ destination directory ]]\n"},
    };
    for (const Form& f : forms) {
        RunResult result = run_program(work.path, f.args);
        EXPECT_EQ(result.exit_status, f.exit_status) << f.args[1];
        EXPECT_EQ(result.out, f.out) << f.args[1];
        EXPECT_EQ(result.err, f.err) << f.args[1];
    }
    EXPECT_EQ(snapshot_tree(work.path), before);
}
