// One process converting several tracks in turn: each run owns everything it reads and changes,
// and its progress goes where it is told.
#include "run/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

const fs::path golden = TRACKREV_GOLDEN_DIR;

// Converts a golden case's source track within `work` into out/<new_name>, as its expected output
// names it; returns the progress it reported.
std::string convert(const std::string& case_name, const std::string& track, const std::string& new_name,
                    const fs::path& work) {
    fs::create_directories(work / "source");
    fs::create_directories(work / "out");
    fs::copy(golden / case_name / "source" / track, work / "source" / track, fs::copy_options::recursive);
    std::string progress;
    RunOptions options;
    options.source = (work / "source" / track).string();
    options.destination = (work / "out" / new_name).string();
    run_track(options, Progress{nullptr, &progress});
    return progress;
}

auto expected_tree(const std::string& case_name, const std::string& new_name) {
    return snapshot_tree(golden / case_name / "expected" / "out" / new_name);
}

}  // namespace

TEST(RunTrack, TracksConvertOneAfterTheOtherAsEachAlone) {
    // Both tracks keep their settings in the archive: what one run gathers from them must not reach
    // the other.
    TempDir first, second, third;
    testing::internal::CaptureStdout();
    convert("04-named", "hills", "Reverse", first.path);
    convert("02-archive", "Ring", "gniR", second.path);
    const std::string progress = convert("04-named", "hills", "Reverse", third.path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // all of it went to the strings

    EXPECT_EQ(snapshot_tree(first.path / "out" / "Reverse"), expected_tree("04-named", "Reverse"));
    EXPECT_EQ(snapshot_tree(second.path / "out" / "gniR"), expected_tree("02-archive", "gniR"));
    EXPECT_EQ(snapshot_tree(third.path / "out" / "Reverse"), expected_tree("04-named", "Reverse"));
    const std::string source = (third.path / "source" / "hills").string();
    EXPECT_EQ(progress.substr(0, 12 + source.size() + 10), "\nConverting " + source + "/hills.dat");
    EXPECT_EQ(progress.substr(progress.size() - 6), "\nDone\n");
}

TEST(RunTrack, SummaryCountsWhatBecameOfEachFile) {
    TempDir loose, archive;
    fs::create_directories(loose.path / "source");
    fs::copy(golden / "01-loose" / "source" / "oval", loose.path / "source" / "oval", fs::copy_options::recursive);
    std::string progress;
    RunOptions options;
    options.source = (loose.path / "source" / "oval").string();
    const RunSummary summary = run_track(options, Progress{nullptr, &progress});
    EXPECT_FALSE(summary.check);
    EXPECT_EQ(summary.converted, 19);
    EXPECT_EQ(summary.copied, 9);
    EXPECT_EQ(summary.archive_name, "");
    std::set<std::pair<std::string, LeftOut::What>> left_out;
    for (const LeftOut& entry : summary.left_out) left_out.insert({entry.name, entry.what});
    const std::set<std::pair<std::string, LeftOut::What>> expected{
        {"backup.dat", LeftOut::What::file}, {"record.ini", LeftOut::What::file}, {"hd", LeftOut::What::folder}};
    EXPECT_EQ(left_out, expected);

    // The archive is one converted file, not an "other .dat" left out; its members are counted apart.
    convert("02-archive", "Ring", "gniR", archive.path);
    options.source = (archive.path / "source" / "Ring").string();
    options.destination = (archive.path / "out" / "again").string();
    options.check = true;
    const RunSummary archived = run_track(options, Progress{nullptr, &progress});
    EXPECT_TRUE(archived.check);
    EXPECT_EQ(archived.archive_name, "Ring.dat");
    EXPECT_EQ(archived.members_converted, 5);  // pass2.lp, Ring.3do, track.ini, page0.pbf, minrace.lp
    EXPECT_EQ(archived.members_copied, 2);     // tex000.mip, and record.ini: members are never left out
    for (const LeftOut& entry : archived.left_out) EXPECT_NE(entry.name, "Ring.dat");
}
