#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include "support/files.h"

#include "support/chunk_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/track_dir.h"

using namespace trackrev;

TEST(Files, LoadAndSave) {
    TempDir dir;
    std::string missing = (dir.path / "missing").string();
    EXPECT_FALSE(load_file(missing).has_value());

    std::string empty = (dir.path / "empty").string();
    save_file(empty, Image{});
    auto loaded = load_file(empty);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->empty());

    std::string path = (dir.path / "data").string();
    save_file(path, Image(100, 7));
    save_file(path, Image{1, 2, 3});
    EXPECT_EQ(read_file(path), (Image{1, 2, 3}));

    std::string copy = (dir.path / "copy").string();
    EXPECT_TRUE(copy_file_exact(path, copy));
    EXPECT_EQ(read_file(copy), (Image{1, 2, 3}));
    EXPECT_FALSE(copy_file_exact(missing, copy));
}

TEST(Files, FailuresCarryTheirMessages) {
    TempDir dir;
    std::string sub = (dir.path / "sub").string();
    make_directory(sub);
    EXPECT_FATAL(make_directory(sub), "Error 17 creating directory " + sub + "\n");
    std::string inside = sub + "/nope/file";
    EXPECT_FATAL(save_file(inside, Image{}), "Can't create file " + inside + " (error 2)\n");
    EXPECT_TRUE(is_directory(sub));
    EXPECT_FALSE(is_regular_file(sub));
    EXPECT_TRUE(path_exists(sub));
}

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST(Files, FileHandleClosesWhatItOwnsOnce) {
    TempDir dir;
    std::string path = (dir.path / "handled").string();
    int fd = -1;
    {
        FileHandle first(create_for_write(path));
        fd = first.get();
        FileHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), fd);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));

    FileHandle kept(open_for_read(path));
    const int released = kept.release();
    EXPECT_FALSE(kept);
    kept.reset(open_for_read(path));
    EXPECT_TRUE(is_open(released));
    close_file(released);
    FileHandle other;
    const int held = kept.get();
    other = std::move(kept);
    EXPECT_EQ(other.get(), held);
    other.reset();
    EXPECT_FALSE(is_open(held));
}

// Room asked for ahead of the writes is never part of the file, whether the system grants it or not.
TEST(Files, ReservedSpaceIsNotContent) {
    TempDir dir;
    for (std::int64_t size : {std::int64_t{1} << 20, std::int64_t{1} << 62}) {
        SCOPED_TRACE(size);
        std::string path = (dir.path / "reserved").string();
        int fd = create_for_write(path);
        reserve_file_space(fd, size);
        write_exact(fd, "abc", 3, path);
        close_file(fd);
        EXPECT_EQ(read_file(path), (Image{'a', 'b', 'c'}));
    }
}

// Streaming needs a mapping of the source, which only the Linux build makes.
#if defined(__linux__)
namespace {

// Every byte plus one, claimed in pieces of three so that the tail is put on its own.
void add_one(const std::uint8_t* source, std::int32_t size, ChunkWriter& out) {
    std::int32_t at = 0;
    for (; at + 3 <= size; at += 3) {
        std::uint8_t* to = out.claim(3);
        for (int k = 0; k < 3; ++k) to[k] = static_cast<std::uint8_t>(source[at + k] + 1);
    }
    for (; at < size; ++at) {
        const std::uint8_t b = static_cast<std::uint8_t>(source[at] + 1);
        out.put(&b, 1);
    }
}

// Cuts its own source short while reading it, as another program might.
std::string* source_to_cut = nullptr;
void cut_source_while_reading(const std::uint8_t* source, std::int32_t size, ChunkWriter& out) {
    out.put(source, 4096);
    if (::truncate(source_to_cut->c_str(), 0) != 0) return;
    out.put(source + size - 1, 1);
}

// Cuts the source inside its last page, whose bytes past the new end then read as zeros.
void cut_last_bytes_while_reading(const std::uint8_t* source, std::int32_t size, ChunkWriter& out) {
    if (::truncate(source_to_cut->c_str(), size - 4) != 0) return;
    out.put(source, static_cast<std::size_t>(size));
}

void refuse_after_writing(const std::uint8_t* source, std::int32_t size, ChunkWriter& out) {
    out.put(source, static_cast<std::size_t>(size));
    fatal("Unexpected end of file buffer\n");
}

}  // namespace

TEST(Files, StreamedConversionWritesANewFileOrNothing) {
    TempDir dir;
    const std::string source = (dir.path / "source").string();
    const std::string dest = (dir.path / "dest").string();
    // Larger than the buffer that gathers the output.
    Image data(600 * 1024 + 5);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    save_file(source, data);

    ASSERT_TRUE(convert_copy_streamed(source, dest, add_one));
    Image expected = data;
    for (std::uint8_t& b : expected) ++b;
    EXPECT_EQ(read_file(dest), expected);

    // A file already there is replaced only by a whole new one: a converter that fails leaves it,
    // and a missing or empty source is left to the caller.
    EXPECT_FATAL(convert_copy_streamed(source, dest, refuse_after_writing), "Unexpected end of file buffer\n");
    EXPECT_EQ(read_file(dest), expected);
    EXPECT_FALSE(convert_copy_streamed((dir.path / "missing").string(), (dir.path / "other").string(), add_one));
    save_file((dir.path / "empty").string(), Image{});
    EXPECT_FALSE(convert_copy_streamed((dir.path / "empty").string(), (dir.path / "other").string(), add_one));
    EXPECT_FALSE(path_exists((dir.path / "other").string()));

    // A converter that fails takes its partial file with it.
    const std::string failed = (dir.path / "failed").string();
    EXPECT_FATAL(convert_copy_streamed(source, failed, refuse_after_writing), "Unexpected end of file buffer\n");
    EXPECT_FALSE(path_exists(failed));

    // A source that shrinks under the mapping is a failed attempt, not a crash.
    std::string cut = source;
    source_to_cut = &cut;
    EXPECT_FALSE(convert_copy_streamed(source, failed, cut_source_while_reading));
    EXPECT_FALSE(path_exists(failed));

    // A cut that leaves the last page in place reads as zeros: only the length tells.
    save_file(source, data);
    EXPECT_FATAL(convert_copy_streamed(source, failed, cut_last_bytes_while_reading),
                 "Error reading 614405 bytes from file " + source + "\n");
    source_to_cut = nullptr;
    EXPECT_FALSE(path_exists(failed));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_NE(entry.path().extension(), ".part") << "temporary file left: " << entry.path();
}

TEST(Files, StreamedRangeAppendsOrCutsBack) {
    TempDir dir;
    const std::string source = (dir.path / "source").string();
    Image data(300 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    save_file(source, data);
    const std::string out_path = (dir.path / "out").string();
    int in = open_for_read(source);
    int out = create_for_write(out_path);
    write_exact(out, "head", 4, out_path);

    ASSERT_TRUE(convert_streamed_range(in, 10, out, 4, 1000, add_one));
    EXPECT_FATAL(convert_streamed_range(in, 0, out, 1004, 300 * 1024, refuse_after_writing),
                 "Unexpected end of file buffer\n");
    // Past the end of the source: the page is not there, so the caller's own read reports it.
    EXPECT_FALSE(convert_streamed_range(in, 300 * 1024 - 10, out, 1004, 20, add_one));
    write_exact(out, "tail", 4, out_path);
    close_file(out);
    close_file(in);

    Image expected{'h', 'e', 'a', 'd'};
    for (size_t i = 10; i < 1010; ++i) expected.push_back(static_cast<std::uint8_t>(data[i] + 1));
    for (char c : std::string("tail")) expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(read_file(out_path), expected);
}
#endif

TEST(Files, PathInsideAnotherOnceResolved) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "tracks" / "road");
    std::filesystem::create_directories(dir.path / "tracks" / "roadside");
    std::filesystem::create_directory_symlink("tracks/road", dir.path / "link");
    const std::string d = dir.path.string();
    struct Case {
        std::string inner, outer;
        bool inside;
    };
    const Case cases[] = {
        {d + "/tracks/road", d + "/tracks/road", true},
        {d + "/tracks/road/new", d + "/tracks/road", true},
        {d + "/tracks/road/a/b/c", d + "/tracks/road", true},
        {d + "/tracks/./road//new/", d + "/tracks/road", true},
        {d + "/tracks/roadside/x/../new", d + "/tracks/road/..", true},
        {d + "/link/new", d + "/tracks/road", true},
        {d + "/tracks/road/new", d + "/link", true},
        {d + "/tracks/road/none/../../roadside", d + "/tracks/road", false},
        {d + "/tracks/roadside", d + "/tracks/road", false},
        {d + "/tracks/roadside/new", d + "/tracks/road", false},
        {d + "/tracks", d + "/tracks/road", false},
        {d + "/elsewhere", d + "/tracks/road", false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_inside(c.inner, c.outer), c.inside) << c.inner << " in " << c.outer;
    // A relative path from the current directory: the same folders.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    EXPECT_TRUE(path_inside("tracks/road/x", d + "/link"));
    EXPECT_TRUE(path_inside("new", "."));
    EXPECT_FALSE(path_inside("../new", "."));
    std::filesystem::current_path(cwd);
}

TEST(Files, ADirectoryMadeMeanwhileIsNoFailure) {
    TempDir dir;
    const std::string path = (dir.path / "out").string();
    make_directory_if_missing(path);
    make_directory_if_missing(path);
    EXPECT_TRUE(is_directory(path));
    EXPECT_FATAL(make_directory(path), "Error 17 creating directory " + path + "\n");
    write_file(dir.path / "file", std::string("x"));
    const std::string file = (dir.path / "file").string();
    EXPECT_FATAL(make_directory_if_missing(file), "Error 17 creating directory " + file + "\n");
}
