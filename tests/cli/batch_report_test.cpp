// The pieces of batch mode that need no run: naming the file a run stopped at, the progress line,
// and which drops on the Windows program are batches.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/batch.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

namespace fs = std::filesystem;

TEST(BatchReport, FileInProgressIsTheLastOneNamed) {
    struct Case {
        const char* progress;
        const char* file;
    };
    const Case cases[] = {
        {"", ""},
        {"\nConverting t/hill/kerbs.3do\nto         t/llih/kerbs.3do ...\n", "kerbs.3do"},
        {"\nCopying t/my hill/a b.txt\nto      t/llih ym/a b.txt ...\n", "a b.txt"},
        {"\nChecking t/hill/hill.trk\nto       t/llih/llih.trk ...\n", "hill.trk"},
        // The archive: its own block, then a member of each pass.
        {"\nConverting t/hill/hill.dat\nto         t/llih/llih.dat ...\n", "hill.dat"},
        {"\nConverting t/hill/hill.dat\nto         t/llih/llih.dat ...\n  Converting track.ini ...\n", "track.ini"},
        {"\nConverting t/hill/hill.dat\nto         t/llih/llih.dat ...\n  Converting track.ini ...\n"
         "  track.ini -> track.ini\n  hill.trk -> llih.trk\n",
         "hill.trk"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_in_progress(c.progress), c.file) << c.progress;
}

TEST(BatchReport, ProgressLineInWholeMegabytes) {
    EXPECT_EQ(progress_line(7, 40, 310'400'000, 1'420'000'000), "7/40 tracks, 310/1,420 MB");
    EXPECT_EQ(progress_line(0, 1, 0, 499'999), "0/1 tracks, 0.0/0.5 MB");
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
    EXPECT_TRUE(drop_is_batch({t}));
    EXPECT_TRUE(drop_is_batch({t + "\\"}));  // as Explorer may hand over a folder
    EXPECT_FALSE(drop_is_batch({a}));        // one track: the single run, as ever
    EXPECT_FALSE(drop_is_batch({(work.path / "empty").string()}));
    EXPECT_FALSE(drop_is_batch({}));
    EXPECT_FALSE(drop_is_batch({"-v", a}));
}
