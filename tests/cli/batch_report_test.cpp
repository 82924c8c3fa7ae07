// The pieces of batch mode that need no run: the failed line and its names, the progress line,
// and which drops on the Windows program are batches.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/batch.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

// Each row fills a failed TrackResult and compares the whole status line. The track's own folder
// is cut from the file name, so t/hill/kerbs.3do shows as kerbs.3do, and an archive member follows
// its file after a comma.
TEST(BatchReport, AFailedLineNamesWhereTheRunStoppedOnOneLine) {
    struct Case {
        const char* source;
        const char* file;
        const char* member;
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {"t/hill", "", "", "t/llih: already exists\n", "failed    t/hill: t/llih: already exists\n"},
        {"t/hill", "t/hill/kerbs.3do", "", "3do data too short\n", "failed    t/hill: kerbs.3do: 3do data too short\n"},
        {"t/hill", "t/hill/hill.dat", "", "Error writing 9 bytes to file t/llih/llih.dat\n",
         "failed    t/hill: hill.dat: Error writing 9 bytes to file t/llih/llih.dat\n"},
        {"t/hill", "t/hill/hill.dat", "kerbs.3do", "3do data too short\n",
         "failed    t/hill: hill.dat, member kerbs.3do: 3do data too short\n"},
        // A message of two lines is one; control characters in names are written out.
        {"t/hill", "t/hill/hill.trk", "", "Can't read file x\n(or y)\n", "failed    t/hill: hill.trk: Can't read file x (or y)\n"},
        {"t/a\nb", "t/a\nb/x\tz.lp", "", "Unexpected end of file buffer\n",
         "failed    t/a\\x0ab: x\\x09z.lp: Unexpected end of file buffer\n"},
        {"t/\x1b[2J\x7f", "", "", "Error 13 creating directory t/\r\n",
         "failed    t/\\x1b[2J\\x7f: Error 13 creating directory t/\n"},
    };
    for (const Case& c : cases) {
        BatchTrack track;
        track.source = c.source;
        TrackResult result;
        result.outcome = TrackOutcome::failed;
        result.file = c.file;
        result.member = c.member;
        result.message = c.message;
        // The line break that closes a message, CR LF included, gives way to the single one ending
        // the status line, and a break inside it becomes a blank, so a report keeps one line per
        // track.
        EXPECT_EQ(status_line(track, result, false), c.line) << c.source << " " << c.file;
    }
    BatchTrack odd;
    odd.source = "t/new\nline";
    odd.destination = "out/enil\nwen";
    TrackResult done;
    done.outcome = TrackOutcome::converted;
    // Names on both sides of the arrow are written out, and the counts are those of a TrackResult
    // nobody filled in.
    EXPECT_EQ(status_line(odd, done, false), "reversed  t/new\\x0aline -> out/enil\\x0awen (0 files, 0.0 MB)\n");
}

TEST(BatchReport, ProgressLineInWholeMegabytes) {
    // A megabyte is 1,000,000 bytes here, and the total picks the form of both figures: from
    // 10,000,000 bytes up they are whole, below that they have one decimal.
    EXPECT_EQ(progress_line(7, 40, 310'400'000, 1'420'000'000), "7/40 tracks, 310/1,420 MB");
    EXPECT_EQ(progress_line(0, 1, 0, 499'999), "0/1 tracks, 0.0/0.5 MB");
    // 4,960,000 bytes round to 5.0 here and to 5 in the next case, where the total is one byte
    // larger.
    EXPECT_EQ(progress_line(1, 2, 4'960'000, 9'999'999), "1/2 tracks, 5.0/10.0 MB");
    EXPECT_EQ(progress_line(1, 2, 4'960'000, 10'000'000), "1/2 tracks, 5/10 MB");
    EXPECT_EQ(progress_line(3, 3, 1'234'567'890'123, 1'234'567'890'123), "3/3 tracks, 1,234,568/1,234,568 MB");
}

TEST(BatchDrop, SeveralFoldersOrAFolderOfTracks) {
    TempDir work;
    const fs::path tracks = work.path / "tracks";
    write_file(tracks / "abcd" / "abcd.trk", std::string("layout"));
    write_file(tracks / "efgh" / "efgh.dat", std::string("archive"));
    fs::create_directories(work.path / "empty");
    const std::string t = tracks.string(), a = (tracks / "abcd").string();
    EXPECT_TRUE(drop_is_batch({a, (tracks / "efgh").string()}));
    // A single folder counts as a batch when it holds tracks, not when it is a track itself or
    // holds none.
    EXPECT_TRUE(drop_is_batch({t}));
    EXPECT_TRUE(drop_is_batch({t + "\\"}));  // as Explorer may hand over a folder
    EXPECT_FALSE(drop_is_batch({a}));        // one track: the single run, as ever
    EXPECT_FALSE(drop_is_batch({(work.path / "empty").string()}));
    EXPECT_FALSE(drop_is_batch({}));
    // Two arguments are not enough: -v is no track folder, so the drop is no batch although the
    // other one is.
    EXPECT_FALSE(drop_is_batch({"-v", a}));
}
