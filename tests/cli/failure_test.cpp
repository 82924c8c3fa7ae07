// Whole-program failures, run through the built binary. After every run, failed or not, the
// source directory is unchanged byte for byte and nothing has appeared outside the destination.
// A failure prints its one message and leaves in the destination only files that were announced
// before the failing one, each complete: the file being converted when the run stopped is absent.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "layout/layout_reverse.h"
#include "robustness/sample_files.h"
#include "support/bytes.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, Image>;

Files good_track() {
    return {{"abcd.trk", samples::layout()},      {"track.ini", samples::settings()},
            {"abcd.3do", samples::track_model()}, {"other.3do", samples::other_model()},
            {"minrace.lp", samples::racing_line()}, {"abcd.cam", samples::cameras()},
            {"page0.pbf", samples::page_bitmap()}, {"readme.txt", image_of("hello\n")},
            {"abcd.dat", samples::archive()}};
}

Image with_word(Image image, size_t at, std::int32_t value) {
    store_i32(image.data() + at, value);
    return image;
}

std::vector<std::string> new_paths(const std::map<std::string, std::string>& before,
                                   const std::map<std::string, std::string>& after) {
    std::vector<std::string> added;
    for (const auto& [path, content] : after)
        if (before.count(path) == 0) added.push_back(path);
    return added;
}

struct Outcome {
    RunResult run;
    std::map<std::string, std::string> source_before, source_after, root_before, root_after;
};

// Runs trackrev over work/src/abcd (with `dest` as the second argument when given).
Outcome run_over(const TempDir& work, const Files& files, const std::string& dest = "") {
    for (const auto& [name, bytes] : files) write_file(work.path / "src" / "abcd" / name, bytes);
    Outcome o;
    o.source_before = snapshot_tree(work.path / "src" / "abcd");
    o.root_before = snapshot_tree(work.path);
    std::vector<std::string> args{"src/abcd"};
    if (!dest.empty()) args.push_back(dest);
    o.run = run_program(work.path, args);
    o.source_after = snapshot_tree(work.path / "src" / "abcd");
    o.root_after = snapshot_tree(work.path);
    return o;
}

// What the destination may hold after a failure: only files announced by the progress output,
// and not the file whose block is the last one (the one that failed), the archive included.
void expect_only_announced_files(const Outcome& o, const std::string& label) {
    const std::string& out = o.run.out;
    const size_t last_block = out.rfind("\n\n");
    for (const std::string& path : new_paths(o.root_before, o.root_after)) {
        if (path.back() == '/') continue;
        const size_t announced = out.find(path);
        EXPECT_NE(announced, std::string::npos) << label << ": " << path << " written unannounced";
        if (announced != std::string::npos && last_block != std::string::npos && announced > last_block)
            ADD_FAILURE() << label << ": the failing file " << path << " was written";
    }
}

struct FailureCase {
    const char* label;
    std::function<void(Files&)> damage;
    std::string err;
    bool dest_created;  // the failure comes after the destination directory was made
};

}  // namespace

TEST(WholeRunFailure, SourceUnchangedAndOnlyEarlierFilesLeft) {
    const std::vector<FailureCase> cases{
        {"layout without its tag", [](Files& f) { f["abcd.trk"][0] = 'X'; }, "abcd.trk: TRAK bad file format\n",
         false},
        {"layout cut short", [](Files& f) { f["abcd.trk"].resize(100); }, "Unexpected end of file buffer\n", false},
        {"no layout anywhere",
         [](Files& f) {
             f.erase("abcd.trk");
             f["abcd.dat"] = samples::archive(false);
         },
         "Can't read file abcd.trk from directory src/abcd or from src/abcd/abcd.dat\n", false},
        {"archive directory cut short", [](Files& f) { f["abcd.dat"].resize(100); },
         "Error reading 27 bytes from file src/abcd/abcd.dat\n", false},
        {"archive settings member past the end",
         [](Files& f) { f["abcd.dat"] = with_word(f["abcd.dat"], 2 + 27 + 2, 2000000000); },
         "Error reading 2000000000 bytes from file src/abcd/abcd.dat\n", true},
        {"archive camera member malformed",
         [](Files& f) {
             Image& a = f["abcd.dat"];
             a[static_cast<size_t>(load_i32(a.data() + 2 + 27 * 5 + 23))] = 'X';
         },
         "Expected MACT from file, got XACT\n", true},
        {"loose racing line with two billion points",
         [](Files& f) { f["minrace.lp"] = with_word(f["minrace.lp"], 4, 2000000000); },
         "Unexpected end of file buffer\n", true},
        {"loose track model of the wrong shape", [](Files& f) { f["abcd.3do"] = samples::other_model(); },
         "Unrecognised track 3do file format\n", true},
        {"loose bitmap of another type", [](Files& f) { f["page0.pbf"][24] = 4; },
         "Only type 3 bitmaps supported in .pbf files\n", true},
    };
    for (const FailureCase& c : cases) {
        TempDir work;
        Files files = good_track();
        c.damage(files);
        Outcome o = run_over(work, files);
        const fs::path dest = work.path / "src" / "dcba";
        EXPECT_EQ(o.run.exit_status, 1) << c.label;
        EXPECT_EQ(o.run.err, c.err) << c.label;
        EXPECT_EQ(o.source_after, o.source_before) << c.label << ": the source changed";
        for (const std::string& path : new_paths(o.root_before, o.root_after))
            EXPECT_EQ(path.rfind("src/dcba/", 0), 0u) << c.label << ": written outside the destination: " << path;
        EXPECT_EQ(fs::exists(dest), c.dest_created) << c.label;
        expect_only_announced_files(o, c.label);
    }
}

// Files written before a failure are the same as those a good run writes.
TEST(WholeRunFailure, FilesLeftBehindAreComplete) {
    TempDir good_work, bad_work;
    Files files = good_track();
    Outcome good = run_over(good_work, files);
    ASSERT_EQ(good.run.exit_status, 0) << good.run.err;
    files["minrace.lp"] = with_word(files["minrace.lp"], 4, -1);
    Outcome bad = run_over(bad_work, files);
    ASSERT_EQ(bad.run.exit_status, 1);
    ASSERT_EQ(bad.run.err, "Unexpected end of file buffer\n");
    const auto left = snapshot_tree(bad_work.path / "src" / "dcba");
    EXPECT_EQ(left.count("maxrace.lp"), 0u);
    EXPECT_GE(left.size(), 1u);  // the archive at least: it is converted before any loose file
    const auto reference = snapshot_tree(good_work.path / "src" / "dcba");
    for (const auto& [name, content] : left) {
        ASSERT_EQ(reference.count(name), 1u) << name;
        EXPECT_EQ(content, reference.at(name)) << name << " differs from a good run's";
    }
}

// Refusals before anything is written: nothing changes anywhere.
TEST(WholeRunFailure, SetupRefusalsWriteNothing) {
    TempDir work;
    write_file(work.path / "taken" / "x", std::string("x"));
    struct Case {
        const char* label;
        std::string dest;
        std::string err;
    };
    const std::vector<Case> cases{
        {"destination exists", "taken", "taken: already exists\n"},
        {"destination's parent missing", "missing/new", "Error 2 creating directory missing/new\n"},
    };
    for (const Case& c : cases) {
        Outcome o = run_over(work, good_track(), c.dest);
        EXPECT_EQ(o.run.exit_status, 1) << c.label;
        EXPECT_EQ(o.run.err, c.err) << c.label;
        EXPECT_EQ(o.root_after, o.root_before) << c.label << ": something was written";
    }
}

// A successful run changes nothing but its own new directory.
TEST(WholeRunSuccess, SourceUnchangedAndNothingOutsideTheDestination) {
    TempDir work;
    Outcome o = run_over(work, good_track());
    ASSERT_EQ(o.run.exit_status, 0) << o.run.err;
    EXPECT_EQ(o.run.err, "");
    EXPECT_EQ(o.source_after, o.source_before);
    const std::vector<std::string> added = new_paths(o.root_before, o.root_after);
    ASSERT_FALSE(added.empty());
    for (const std::string& path : added) EXPECT_EQ(path.rfind("src/dcba/", 0), 0u) << path;
    // Every loose file but the archive arrives under its new name, and the archive beside them.
    for (const char* name : {"dcba.trk", "track.ini", "dcba.3do", "other.3do", "maxrace.lp", "dcba.cam", "page0.pbf",
                             "readme.txt", "dcba.dat"})
        EXPECT_EQ(o.root_after.count(std::string("src/dcba/") + name), 1u) << name;
}

// Files are counted in signed 32 bits: one of 3 GiB (sparse, so it costs no disk) is refused
// when it is loaded, whether it would be converted or copied, and is not written.
TEST(WholeRunFailure, FilesPastTwoGibibytesAreRefused) {
    for (const char* name : {"huge.lp", "huge.bin"}) {
        TempDir work;
        Files files = good_track();
        files.erase("abcd.dat");
        for (const auto& [file, bytes] : files) write_file(work.path / "src" / "abcd" / file, bytes);
        const fs::path huge = work.path / "src" / "abcd" / name;
        write_file(huge, std::string());
        fs::resize_file(huge, std::uintmax_t{3} << 30);
        RunResult run = run_program(work.path, {"src/abcd"});
        EXPECT_EQ(run.exit_status, 1) << name;
        EXPECT_EQ(run.err, std::string("Can't get length of file src/abcd/") + name + " (error 27)\n");
        EXPECT_FALSE(fs::exists(work.path / "src" / "dcba" / name)) << name;
    }
}

// Two source files with one new name: both are converted in listing order and the later one is
// what stays. Which one that is depends on the listing, so the progress output tells.
TEST(WholeRunSuccess, NameClashKeepsTheFileHandledLast) {
    TempDir work;
    Files files = good_track();
    files.erase("abcd.dat");
    files["dcba.trk"] = samples::layout(0);
    Outcome o = run_over(work, files);
    ASSERT_EQ(o.run.exit_status, 0) << o.run.err;
    const bool own_last = o.run.out.rfind("src/abcd/abcd.trk") > o.run.out.rfind("src/abcd/dcba.trk");
    Image expected = own_last ? samples::layout() : samples::layout(0);
    reverse_layout_in_memory(expected.data(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(read_file(work.path / "src" / "dcba" / "dcba.trk"), expected);
}
