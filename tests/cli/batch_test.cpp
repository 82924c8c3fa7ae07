// Batch mode through the built program: the report, the trees it writes, and that each track's
// conversion is a single run's.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli/batch_blocks.h"
#include "cli/cli_harness.h"
#include "support/fixtures/track_dir.h"
#include "trackgen/trackgen.h"

namespace fs = std::filesystem;

namespace {

void generate(const fs::path& dir, const std::string& name, std::uint64_t seed, Packing packing) {
    write_track(generate_track({name, seed, 20000, packing}), dir / name);
}

// A folder of tracks with everything a batch meets: good tracks with and without an archive, a
// damaged one, a track and its reversal, a palindromic name, a folder that is no track and a
// plain file.
void make_folder(const fs::path& root) {
    const fs::path tracks = root / "tracks";
    generate(tracks, "road", 1, Packing::archive);
    generate(tracks, "lane", 2, Packing::loose);
    generate(tracks, "hill", 3, Packing::loose);
    write_file(tracks / "hill" / "broken.lp", std::string("xy"));  // shorter than its header
    generate(tracks, "abcd", 4, Packing::archive);
    generate(tracks, "dcba", 5, Packing::archive);
    generate(tracks, "otto", 6, Packing::archive);
    write_file(tracks / "stuff" / "notes.txt", std::string("no track here\n"));
    write_file(tracks / "readme.txt", std::string("tracks\n"));
}

const char* const hill_failure = "broken.lp: Unexpected end of file buffer";

}  // namespace

TEST(Batch, ReportTreesAndLogAreTheSingleRunsWhateverTheJobs) {
    TempDir four, one, single;
    for (const TempDir* work : {&four, &one, &single}) make_folder(work->path);
    const fs::path tracks = four.path / "tracks";

    RunResult a = run_program(four.path, {"--batch", "-j", "4", "--log", "log.txt", "tracks", "tracks/readme.txt",
                                          "tracks/stuff/"});
    RunResult b = run_program(one.path, {"--batch", "tracks/", "-j", "1", "--log", "log.txt", "tracks/readme.txt",
                                         "tracks/stuff"});
    const std::string report = "skipped   tracks/abcd: tracks/dcba exists\n"
                               "skipped   tracks/dcba: tracks/abcd exists\n"
                               "failed    tracks/hill: " + std::string(hill_failure) + "\n"
                               "reversed  tracks/lane -> tracks/enal " + counted(tracks / "lane") + "\n"
                               "skipped   tracks/otto: its name reads the same backwards (use --into)\n"
                               "reversed  tracks/road -> tracks/daor " + counted(tracks / "road") + "\n"
                               "failed    tracks/readme.txt: not a directory\n"
                               "failed    tracks/stuff: no track directory in it\n"
                               "8 tracks: 2 reversed, 3 skipped, 3 failed\n";
    EXPECT_EQ(a.exit_status, 1);
    EXPECT_EQ(a.out, report);
    EXPECT_EQ(a.err, "");  // no progress line: standard error is no terminal here
    EXPECT_EQ(b.exit_status, 1);
    EXPECT_EQ(b.out, report);
    const auto tree = snapshot_tree(four.path);
    EXPECT_EQ(tree, snapshot_tree(one.path));
    // The failed track left nothing behind.
    EXPECT_FALSE(fs::exists(tracks / "llih"));

    // Each converted tree, and each track's logged progress, is what a single run gives; the log
    // holds every track in the report's order, each under its status line.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(report.substr(at, end + 1 - at));
    lines.pop_back();  // the summary
    const char* const names[] = {"abcd", "dcba", "hill", "lane", "otto", "road", "readme.txt", "stuff"};
    std::string expected_log;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string name = names[i];
        expected_log += "== " + lines[i];
        if (name != "hill" && name != "lane" && name != "road") continue;
        RunResult run = run_program(single.path, {"tracks/" + name});
        expected_log += run.out + run.err;
        if (name == "hill") {
            EXPECT_EQ(run.err, "Unexpected end of file buffer\n");
            continue;
        }
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string reversed = name == "lane" ? "tracks/enal/" : "tracks/daor/";
        EXPECT_FALSE(subtree(tree, reversed).empty()) << name;
        EXPECT_EQ(subtree(tree, reversed), subtree(snapshot_tree(single.path), reversed)) << name;
    }
    EXPECT_EQ(read_text_file(four.path / "log.txt"), expected_log);
    EXPECT_EQ(read_text_file(one.path / "log.txt"), expected_log);
}

TEST(Batch, IntoAFolderOfItsOwn) {
    TempDir work, single;
    make_folder(work.path);
    make_folder(single.path);
    write_file(work.path / "out" / "enal" / "kept.txt", std::string("mine\n"));
    RunResult result = run_program(work.path, {"--batch", "--into", "out", "tracks", "tracks/road/"});
    const fs::path tracks = work.path / "tracks";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "reversed  tracks/abcd -> out/dcba " + counted(tracks / "abcd") + "\n"
                          "reversed  tracks/dcba -> out/abcd " + counted(tracks / "dcba") + "\n"
                          "failed    tracks/hill: " + std::string(hill_failure) + "\n"
                          "skipped   tracks/lane: out/enal exists\n"
                          "reversed  tracks/otto -> out/otto " + counted(tracks / "otto") + "\n"
                          "reversed  tracks/road -> out/daor " + counted(tracks / "road") + "\n"
                          "skipped   tracks/road: out/daor is the destination of tracks/road too\n"
                          "7 tracks: 4 reversed, 2 skipped, 1 failed\n");
    EXPECT_FALSE(fs::exists(work.path / "out" / "llih"));
    EXPECT_EQ(read_text_file(work.path / "out" / "enal" / "kept.txt"), "mine\n");
    // Each as `trackrev TRACK DIR/NEWNAME` writes it.
    const auto tree = snapshot_tree(work.path);
    fs::create_directory(single.path / "out");
    for (const char* name : {"abcd", "otto", "road"}) {
        const std::string track = name;
        const std::string reversed(track.rbegin(), track.rend());
        RunResult run = run_program(single.path, {"tracks/" + track, "out/" + reversed});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string prefix = "out/" + reversed + "/";
        EXPECT_EQ(subtree(tree, prefix), subtree(snapshot_tree(single.path), prefix)) << name;
    }
    // A destination folder that is missing, parents and all, is made.
    RunResult deep = run_program(work.path, {"--batch", "--into", "new/deeper", "tracks/lane"});
    EXPECT_EQ(deep.exit_status, 0) << deep.err;
    EXPECT_TRUE(fs::is_directory(work.path / "new" / "deeper" / "enal"));
}

TEST(Batch, CheckWritesNothing) {
    TempDir work;
    make_folder(work.path);
    const fs::path tracks = work.path / "tracks";
    const auto before = snapshot_tree(work.path);
    RunResult all = run_program(work.path, {"--check", "--batch", "tracks", "nowhere"});
    EXPECT_EQ(all.exit_status, 1);
    EXPECT_EQ(all.out, "skipped   tracks/abcd: tracks/dcba exists\n"
                       "skipped   tracks/dcba: tracks/abcd exists\n"
                       "would fail tracks/hill: " + std::string(hill_failure) + "\n"
                       "ok        tracks/lane -> tracks/enal " + counted(tracks / "lane") + "\n"
                       "skipped   tracks/otto: its name reads the same backwards (use --into)\n"
                       "ok        tracks/road -> tracks/daor " + counted(tracks / "road") + "\n"
                       "would fail nowhere: does not exist\n"
                       "7 tracks: 2 ok, 3 skipped, 2 would fail\n");
    RunResult good = run_program(work.path, {"--batch", "--check", "--into", "out", "tracks/road", "tracks/otto"});
    EXPECT_EQ(good.exit_status, 0) << good.out;
    EXPECT_EQ(good.out, "ok        tracks/road -> out/daor " + counted(tracks / "road") + "\n"
                        "ok        tracks/otto -> out/otto " + counted(tracks / "otto") + "\n"
                        "2 tracks: 2 ok, 0 skipped, 0 would fail\n");
    EXPECT_EQ(snapshot_tree(work.path), before);
}

// A log that cannot be written stops the batch before any track is touched.
TEST(Batch, UnwritableLogStopsBeforeAnyTrack) {
    TempDir work;
    make_folder(work.path);
    const auto before = snapshot_tree(work.path);
    RunResult result = run_program(work.path, {"--batch", "--log", "nowhere/log.txt", "tracks"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Can't create file nowhere/log.txt (error 2)\n");
    EXPECT_EQ(snapshot_tree(work.path), before);
}

// The progress line goes to standard error only while it is a terminal (above, a pipe: nothing);
// here a terminal of `script`'s, with standard output sent elsewhere.
TEST(Batch, ProgressLineOnATerminal) {
    const std::string script = find_in_path("script");
    if (script.empty()) GTEST_SKIP() << "no script(1) to give the run a terminal";
    TempDir work;
    make_folder(work.path);
    RunResult result = run_program(
        work.path, {"-qec", std::string(TRACKREV_BINARY) + " --batch tracks > report.txt", "/dev/null"}, script, "script");
    EXPECT_EQ(result.exit_status, 1) << result.err;
    // Drawn at least once in place, and blanked out before the report's lines and at the end.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("(\\r[0-9]/6 tracks, [0-9.]+/[0-9.]+ MB *|\\r *\\r)*\\r *\\r")))
        << result.out;
    EXPECT_NE(result.out.find("/6 tracks, "), std::string::npos) << result.out;
    EXPECT_EQ(read_text_file(work.path / "report.txt").substr(0, 8), "skipped ");
}
