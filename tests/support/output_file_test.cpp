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
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Both ways of making a file: nameless where the system can (Linux), and under a temporary name.
const OutputFile::Making makings[] = {OutputFile::Making::nameless_where_possible, OutputFile::Making::named};

// What is on disk of a file being written: nothing where it is nameless, its temporary name else.
size_t entries_while_written(const OutputFile& out) { return out.nameless() ? 0u : 1u; }

TEST(OutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
    for (const OutputFile::Making making : makings) {
        SCOPED_TRACE(static_cast<int>(making));
        TempDir dir;
        const std::string path = (dir.path / "tex006.mip").string();
        {
            OutputFile out;
            out.create(path, making);
#if defined(__linux__)
            EXPECT_EQ(out.nameless(), making == OutputFile::Making::nameless_where_possible);
#endif
            write_exact(out.fd(), "half", 4, path);
            // Nothing is under the final name yet.
            EXPECT_FALSE(path_exists(path));
            EXPECT_EQ(names_in(dir.path).size(), entries_while_written(out));
        }
        // Not committed: gone without a trace.
        EXPECT_TRUE(names_in(dir.path).empty());

        // A file at the final name (two files of the track that take one new name) stays until
        // the new one replaces it.
        write_file(dir.path / "tex006.mip", std::string("old content"));
        {
            OutputFile out;
            out.create(path, making);
            write_exact(out.fd(), "new", 3, path);
            EXPECT_EQ(read_file(path), image_of("old content"));
            out.commit();
        }
        EXPECT_EQ(read_file(path), image_of("new"));
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"tex006.mip"});
    }
}

TEST(OutputFile, TemporaryNameMovesOnPastAFileOfTheTrack) {
    TempDir dir;
    const std::string path = (dir.path / "a.bin").string();
    std::string temporary;
    {
        OutputFile out;
        out.create(path, OutputFile::Making::named);
        ASSERT_EQ(names_in(dir.path).size(), 1u);
        temporary = names_in(dir.path).front();
    }
    // A file of the track that happens to have the name the first try would take.
    write_file(dir.path / temporary, std::string("a file of the track"));
    OutputFile out;
    out.create(path, OutputFile::Making::named);
    write_exact(out.fd(), "x", 1, path);
    out.commit();
    EXPECT_EQ(read_file(dir.path / temporary), image_of("a file of the track"));
    EXPECT_EQ(read_file(path), image_of("x"));
}

TEST(OutputFile, FailuresNameTheFinalPathAndLeaveNothing) {
    for (const OutputFile::Making making : makings) {
        SCOPED_TRACE(static_cast<int>(making));
        TempDir dir;
        const std::string missing = (dir.path / "no" / "such.bin").string();
        EXPECT_FATAL(OutputFile{}.create(missing, making), "Can't create file " + missing + " (error 2)\n");

        // Put onto a directory: refused with the create message, as a rename is.
        fs::create_directory(dir.path / "taken");
        const std::string taken = (dir.path / "taken").string();
        {
            OutputFile out;
            out.create(taken, making);
            EXPECT_FATAL(out.commit(), "Can't create file " + taken + " (error 21)\n");
        }
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"taken"});
    }
    // A close that fails is a failed write of the whole file. (A nameless file is closed only
    // once it has its name.)
    TempDir dir;
    const std::string path = (dir.path / "closed.bin").string();
    {
        OutputFile out;
        out.create(path, OutputFile::Making::named);
        write_exact(out.fd(), "12345", 5, path);
        ::close(out.fd());
        EXPECT_FATAL(out.commit(), "Error writing 5 bytes to file " + path + "\n");
    }
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(OutputFile, FinishedFileWaitsForItsCommit) {
    for (const OutputFile::Making making : makings) {
        SCOPED_TRACE(static_cast<int>(making));
        TempDir dir;
        const std::string path = (dir.path / "tex007.mip").string();
        {
            OutputFile out;
            out.create(path, making);
            write_exact(out.fd(), "early", 5, path);
            out.finish();
            EXPECT_EQ(out.fd(), -1);
            EXPECT_FALSE(path_exists(path));
            EXPECT_EQ(names_in(dir.path).size(), entries_while_written(out));
            out.commit();
        }
        EXPECT_EQ(read_file(path), image_of("early"));

        // Never committed: removed like any file in progress.
        const std::string other = (dir.path / "tex008.mip").string();
        {
            OutputFile out;
            out.create(other, making);
            write_exact(out.fd(), "x", 1, other);
            out.finish();
        }
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"tex007.mip"});
    }
    // A close that fails there is the same failed write, and leaves nothing.
    TempDir dir;
    const std::string other = (dir.path / "tex008.mip").string();
    {
        OutputFile out;
        out.create(other, OutputFile::Making::named);
        write_exact(out.fd(), "123", 3, other);
        ::close(out.fd());
        EXPECT_FATAL(out.finish(), "Error writing 3 bytes to file " + other + "\n");
    }
    EXPECT_TRUE(names_in(dir.path).empty());
}
