// Batch mode at the edges: nothing written into a track being read, a --log that exists, threads
// the system refuses, folders that cannot be read, and what a failed line names. The suites whose
// names end in "Posix" need the test build's hooks or links, and do not run under Wine.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch_blocks.h"
#include "cli/cli_harness.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/track_dir.h"
#include "trackgen/trackgen.h"

namespace fs = std::filesystem;

namespace {

void generate(const fs::path& dir, const std::string& name, std::uint64_t seed, std::int64_t scale, Packing packing) {
    write_track(generate_track({name, seed, scale, packing}), dir / name);
}

// The test build of the program, with its hooks set from `env`.
RunResult run_pausing(const fs::path& cwd, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::vector<std::string>& args) {
    std::vector<std::string> words;
    for (const auto& [name, value] : env) words.push_back(name + "=" + value);
    words.push_back(TRACKREV_PAUSING_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    return run_program(cwd, words, "/usr/bin/env", "env");
}

struct Refusal {
    std::vector<std::string> args;
    const char* err;
};

// Each is refused before anything is written, with a message that names both paths.
void expect_refused(const fs::path& work, const std::vector<Refusal>& cases) {
    const auto before = snapshot_tree(work);
    for (const Refusal& c : cases) {
        const RunResult run = run_program(work, c.args);
        std::string context;
        for (const std::string& arg : c.args) context += arg + " ";
        EXPECT_EQ(run.exit_status, 1) << context;
        EXPECT_EQ(run.out, "") << context;
        EXPECT_EQ(run.err, c.err) << context;
        EXPECT_EQ(snapshot_tree(work), before) << context;
    }
}

}  // namespace

TEST(BatchRefusals, NothingIsWrittenIntoATrackBeingRead) {
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::archive);
    generate(work.path / "tracks", "lane", 2, 20000, Packing::loose);
    write_file(work.path / "tracks" / "readme.txt", std::string("tracks\n"));
    expect_refused(
        work.path,
        {
            {{"tracks/road", "tracks/road/inner"}, "tracks/road/inner: inside the source track tracks/road\n"},
            {{"tracks/road", "tracks/lane/../road/./a/b"}, "tracks/lane/../road/./a/b: inside the source track tracks/road\n"},
            {{"--check", "tracks/road", "tracks/road/x/../new"}, "tracks/road/x/../new: inside the source track tracks/road\n"},
            // Past a folder that does not exist yet, ".." is taken as Windows takes it, by the name.
            {{"tracks/road", "tracks/lane/none/../../road/new"},
             "tracks/lane/none/../../road/new: inside the source track tracks/road\n"},
            {{"--batch", "--into", "tracks/lane/out", "tracks"}, "tracks/lane/out: inside the source track tracks/lane\n"},
            {{"--batch", "--check", "--into", "tracks/road", "tracks"}, "tracks/road: inside the source track tracks/road\n"},
            {{"--batch", "--log", "tracks/road/run.log", "tracks"}, "tracks/road/run.log: inside the source track tracks/road\n"},
            // A file of the track is refused as being inside it, not as being there already.
            {{"--batch", "--log", "tracks/lane/lane.trk", "tracks/lane", "tracks/road"},
             "tracks/lane/lane.trk: inside the source track tracks/lane\n"},
            // A log that exists is refused as an existing destination is.
            {{"--batch", "--log", "tracks/readme.txt", "tracks"}, "tracks/readme.txt: already exists\n"},
        });
    // Beside the tracks, or in a track of the same folder that the batch does not read, is no
    // track's inside.
    const RunResult beside = run_program(work.path, {"--batch", "--into", "tracks/lane/out", "--log", "tracks/lane/x.log",
                                                     "tracks/road"});
    EXPECT_EQ(beside.exit_status, 0) << beside.out << beside.err;
    EXPECT_TRUE(fs::is_directory(work.path / "tracks" / "lane" / "out" / "daor"));
    EXPECT_NE(read_text_file(work.path / "tracks" / "lane" / "x.log").find("== reversed  tracks/road"), std::string::npos);
}

TEST(BatchRefusalsPosix, LinksLeadNoWriteIntoATrack) {
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::archive);
    fs::create_directory_symlink("tracks/road", work.path / "link");
    expect_refused(work.path, {
                                  {{"link", "tracks/road/new"}, "tracks/road/new: inside the source track link\n"},
                                  {{"tracks/road", "link/new"}, "link/new: inside the source track tracks/road\n"},
                                  {{"--batch", "--into", "link/out", "tracks"}, "link/out: inside the source track tracks/road\n"},
                                  {{"--batch", "--log", "link/run.log", "tracks"}, "link/run.log: inside the source track tracks/road\n"},
                              });
}

TEST(BatchPosix, AThreadThatCannotStartIsAMessageOrFewerThreads) {
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::archive);
    generate(work.path / "tracks", "lane", 2, 20000, Packing::loose);
    // Large enough for the work ahead, which a batch of fewer tracks than cores does too.
    generate(work.path / "big", "wide", 3, 1000000, Packing::archive);
    const RunResult reference = run_program(work.path, {"--batch", "-j", "2", "--into", "cut", "tracks"});
    ASSERT_EQ(reference.exit_status, 0) << reference.out;
    const auto reference_tree = snapshot_tree(work.path / "cut");
    fs::create_directories(work.path / "single");
    const RunResult one_at_a_time = run_program(work.path, {"--no-work-ahead", "big/wide", "single/ediw"});
    ASSERT_EQ(one_at_a_time.exit_status, 0) << one_at_a_time.err;
    const auto single_tree = snapshot_tree(work.path / "single");
    ASSERT_FALSE(single_tree.empty());

    // None at all: said, before any track is begun.
    fs::remove_all(work.path / "cut");
    const RunResult none = run_pausing(work.path, {{"TRACKREV_THREADS_AT_MOST", "0"}}, {"--batch", "--into", "cut", "tracks"});
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "Can't start a thread: Resource temporarily unavailable (error 11)\n");
    for (const auto& [name, bytes] : snapshot_tree(work.path / "cut")) ADD_FAILURE() << name << " written";

    // Fewer than asked: the batch goes on with those it has, to the same end.
    const RunResult fewer = run_pausing(work.path, {{"TRACKREV_THREADS_AT_MOST", "1"}},
                                        {"--batch", "-j", "2", "--into", "cut", "tracks"});
    EXPECT_EQ(fewer.exit_status, 0) << fewer.err;
    EXPECT_EQ(fewer.out, reference.out);
    EXPECT_EQ(snapshot_tree(work.path / "cut"), reference_tree);

    // The work ahead's thread, in a batch and in a single run: done without it, to the same bytes;
    // and with it, as a batch of one track does, to the same bytes too.
    struct Case {
        const char* threads;
        std::vector<std::string> args;
        const char* dest;
    };
    const Case cases[] = {
        {"1", {"--batch", "-j", "1", "--into", "out", "big"}, "out/ediw/"},
        {"0", {"big/wide", "out/ediw"}, "out/ediw/"},
        {"", {"--batch", "--into", "out", "big/wide"}, "out/ediw/"},
    };
    for (const Case& c : cases) {
        fs::remove_all(work.path / "out");
        fs::create_directories(work.path / "out");
        const RunResult run = *c.threads != '\0' ? run_pausing(work.path, {{"TRACKREV_THREADS_AT_MOST", c.threads}}, c.args)
                                                 : run_program(work.path, c.args);
        EXPECT_EQ(run.exit_status, 0) << c.args[0] << " " << c.threads << ": " << run.err;
        EXPECT_EQ(subtree(snapshot_tree(work.path), c.dest), subtree(snapshot_tree(work.path), "single/ediw/"))
            << c.args[0] << " " << c.threads;
    }
}

TEST(BatchPosix, EachTrackHasItsOwnOutcome) {
    TempDir work;
    const fs::path tracks = work.path / "tracks";
    generate(tracks, "lane", 2, 20000, Packing::loose);
    generate(tracks, "road", 1, 20000, Packing::archive);
    // A member of the archive that cannot be converted.
    generate(tracks, "hill", 3, 20000, Packing::archive_only);
    std::vector<ArchiveMember> members;
    for (const ParsedMember& member : parse_archive(read_file(tracks / "hill" / "hill.dat")))
        members.emplace_back(member.name, member.name == "kerbs.3do" ? Image{'x', 'y'} : member.data, member.head_word);
    write_file(tracks / "hill" / "hill.dat", build_archive(members));
    // What cannot be read, as root too: a link to itself, and folders whose listing the test
    // build refuses (as the system refuses a folder without permission to a user who is not
    // root): one that may hold a track, a track whose own files cannot be listed, and a PATH.
    fs::create_directory_symlink("loop", tracks / "loop");
    write_file(tracks / "shut" / "notes.txt", std::string("no telling\n"));
    fs::create_directories(work.path / "locked");
    // Another batch's track on its way (its process, 1, runs), even one that looks like a track.
    write_file(tracks / "x.trackrev-1-0.part" / "x.trackrev-1-0.part.trk", std::string("layout"));
    fs::create_directories(work.path / "none");

    const RunResult run = run_pausing(work.path, {{"TRACKREV_UNLISTABLE", "tracks/shut:tracks/road:locked"}},
                                      {"--batch", "--into", "out", "tracks", "locked", "nowhere", "none"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "failed    tracks/hill: hill.dat, member kerbs.3do: Unexpected end of file buffer\n"
                       "reversed  tracks/lane -> out/enal " + counted(tracks / "lane") + "\n"
                           "failed    tracks/loop: Can't read directory tracks/loop (error 40)\n"
                           "failed    tracks/road: Can't read directory tracks/road (error 13)\n"
                           "failed    tracks/shut: Can't read directory tracks/shut (error 13)\n"
                           "failed    locked: Can't read directory locked (error 13)\n"
                           "failed    nowhere: does not exist\n"
                           "failed    none: no track directory in it\n"
                           "8 tracks: 1 reversed, 0 skipped, 7 failed\n");
    // The failed tracks left nothing.
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(work.path / "out")) made.push_back(entry.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{"enal"});
}

TEST(BatchPosix, AMessageNamesTheFileWhereItGoes) {
    // Not in the folder it is written in meanwhile, which is longer by its ".trackrev-PID-N.part":
    // here long enough to pass the system's limit on a path where the track's own would not.
    TempDir work;
    generate(work.path / "tracks", "road", 1, 20000, Packing::loose);
    const std::string name(60, 'n');
    write_file(work.path / "tracks" / "road" / name, std::string("long\n"));
    std::string into = "out";
    while (into.size() + 201 <= 4020) into += "/" + std::string(200, 'd');
    into += "/" + std::string(4020 - into.size() - 1, 'e');
    const RunResult run = run_program(work.path, {"--batch", "--into", into, "tracks/road"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "failed    tracks/road: " + name + ": Can't create file " + into + "/daor/" + name +
                           " (error 36)\n1 track: 0 reversed, 0 skipped, 1 failed\n");
    EXPECT_TRUE(fs::is_empty(work.path / into));
}
