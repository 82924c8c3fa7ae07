/*
 * Follows an output file from creation to its final name, checking the directory's contents as
 * well as the file's. Data goes through the descriptor into a temporary file in the same
 * directory; commit then moves it to the final path, replacing what was there. Finish may come
 * first, closing the descriptor and leaving only the move for commit. An object destroyed without
 * a commit removes its temporary file, which is why the tests put it in an inner scope and list
 * the directory afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/files.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/track_dir.h"
#include "support/output_file.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so sorting lets callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
    TempDir dir;
    const std::string path = (dir.path / "tex006.mip").string();
    {
        OutputFile out(path);
        write_exact(out.fd(), "half", 4, path);
        // Written under another name; nothing is under the final one yet.
        EXPECT_FALSE(path_exists(path));
        // The single entry is the temporary file; only the count is checked, as its name is not
        // part of the promise.
        EXPECT_EQ(names_in(dir.path).size(), 1u);
    }
    // Not committed: gone without a trace.
    EXPECT_TRUE(names_in(dir.path).empty());

    write_file(dir.path / "tex006.mip", std::string("old content"));
    {
        OutputFile out(path);
        write_exact(out.fd(), "new", 3, path);
        // Until the commit, a reader of the final path still gets the complete old file.
        EXPECT_EQ(read_file(path), image_of("old content"));
        out.commit();
    }
    EXPECT_EQ(read_file(path), image_of("new"));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"tex006.mip"});
}

TEST(OutputFile, TemporaryNameMovesOnPastAFileOfTheTrack) {
    TempDir dir;
    // Occupies a name of the temporary pattern, which the output must neither overwrite nor rename
    // away.
    write_file(dir.path / "trackrev-0.part", std::string("a file of the track"));
    const std::string path = (dir.path / "a.bin").string();
    OutputFile out(path);
    write_exact(out.fd(), "x", 1, path);
    out.commit();
    EXPECT_EQ(read_file(dir.path / "trackrev-0.part"), image_of("a file of the track"));
    EXPECT_EQ(read_file(path), image_of("x"));
}

TEST(OutputFile, FailuresNameTheFinalPathAndLeaveNothing) {
    TempDir dir;
    const std::string missing = (dir.path / "no" / "such.bin").string();
    // Creation already fails here, as the temporary file needs the same missing directory. Error 2
    // is ENOENT, and the message gives the path the caller asked for.
    EXPECT_FATAL(OutputFile{missing}, "Can't create file " + missing + " (error 2)\n");

    // A close that fails is a failed write of the whole file.
    const std::string path = (dir.path / "closed.bin").string();
    {
        OutputFile out(path);
        write_exact(out.fd(), "12345", 5, path);
        ::close(out.fd());
        EXPECT_FATAL(out.commit(), "Error writing 5 bytes to file " + path + "\n");
    }
    // The rename onto a directory is refused: the create message.
    fs::create_directory(dir.path / "taken");
    const std::string taken = (dir.path / "taken").string();
    {
        OutputFile out(taken);
        // Error 21 is EISDIR on Linux: a file cannot be renamed over a directory.
        EXPECT_FATAL(out.commit(), "Can't create file " + taken + " (error 21)\n");
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"taken"});
}

TEST(OutputFile, FinishedFileWaitsUnderItsTemporaryNameWithoutADescriptor) {
    TempDir dir;
    const std::string path = (dir.path / "tex007.mip").string();
    {
        OutputFile out(path);
        write_exact(out.fd(), "early", 5, path);
        out.finish();
        // With the descriptor given up, finished files can wait for their commit without using up
        // the process's limit on open files.
        EXPECT_EQ(out.fd(), -1);
        EXPECT_FALSE(path_exists(path));
        EXPECT_EQ(names_in(dir.path).size(), 1u);
        out.commit();
    }
    EXPECT_EQ(read_file(path), image_of("early"));

    // Never committed: removed like any file in progress.
    const std::string other = (dir.path / "tex008.mip").string();
    {
        OutputFile out(other);
        write_exact(out.fd(), "x", 1, other);
        out.finish();
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"tex007.mip"});

    // A close that fails there is the same failed write, and leaves nothing.
    {
        OutputFile out(other);
        write_exact(out.fd(), "123", 3, other);
        ::close(out.fd());
        EXPECT_FATAL(out.finish(), "Error writing 3 bytes to file " + other + "\n");
    }
    // The earlier committed file is still there, and the failed one has left no temporary file
    // beside it.
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"tex007.mip"});
}
