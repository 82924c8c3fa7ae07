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

TEST(OutputDirectory, AppearsWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = (dir.path / "daor").string();
    {
        OutputDirectory out;
        out.create(path);
        // Beside its own name, under a name that says whose it is.
        std::string of;
        const std::string temporary = fs::path(out.temporary()).filename().string();
        EXPECT_TRUE(is_temporary_directory_name(temporary, &of)) << temporary;
        EXPECT_EQ(of, "daor");
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{temporary});
        save_file(out.temporary() + "/daor.trk", Image{1, 2, 3});
        out.commit();
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"daor"});
    EXPECT_EQ(read_file(dir.path / "daor" / "daor.trk"), (Image{1, 2, 3}));

    // Not committed: gone, files and all.
    {
        OutputDirectory out;
        out.create((dir.path / "enal").string());
        save_file(out.temporary() + "/enal.trk", Image{4});
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"daor"});

    // Its name taken meanwhile, even by an empty folder: that stays, and this goes.
    {
        OutputDirectory out;
        out.create((dir.path / "llih").string());
        save_file(out.temporary() + "/llih.trk", Image{5});
        fs::create_directory(dir.path / "llih");
        const std::string taken = (dir.path / "llih").string();
        EXPECT_FATAL(out.commit(), taken + ": already exists\n");
    }
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"daor", "llih"}));
    EXPECT_TRUE(fs::is_empty(dir.path / "llih"));
}

TEST(OutputDirectory, TemporaryNamesAndTheFoldersLeftBehind) {
    struct Case {
        const char* name;
        const char* of;  // nullptr: no temporary name
    };
    const Case cases[] = {
        {"daor.trackrev-12-0.part", "daor"},
        {"a.trackrev-b.trackrev-1-22.part", "a.trackrev-b"},
        {"daor", nullptr},
        {".trackrev-12-0.part", nullptr},
        {"daor.trackrev-12-0", nullptr},
        {"daor.trackrev-12.part", nullptr},
        {"daor.trackrev-x-0.part", nullptr},
        {"daor.trackrev--0.part", nullptr},
        {"trackrev-0123456789abcdef.part", nullptr},
    };
    for (const Case& c : cases) {
        std::string of;
        EXPECT_EQ(is_temporary_directory_name(c.name, &of), c.of != nullptr) << c.name;
        EXPECT_EQ(of, c.of != nullptr ? c.of : "") << c.name;
    }

    // Only the folders of that name whose process has ended (this one's number included: it made
    // none of them) go; those of a running process (1), of another name and anything else stay.
    TempDir dir;
    const std::string own = std::to_string(::getpid());
    for (const std::string& name : {"daor.trackrev-" + own + "-0.part", std::string("daor.trackrev-1-0.part"),
                                    "enal.trackrev-" + own + "-0.part", std::string("daor.trackrev-x-0.part")})
        write_file(dir.path / name / "daor.trk", std::string("layout"));
    remove_abandoned_directories((dir.path / "daor").string());
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"daor.trackrev-1-0.part", "daor.trackrev-x-0.part",
                                                            "enal.trackrev-" + own + "-0.part"}));
}
