#include <gtest/gtest.h>

#include "support/files.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/track_dir.h"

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
