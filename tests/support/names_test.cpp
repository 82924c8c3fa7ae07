#include <gtest/gtest.h>

#include "support/names.h"

TEST(Names, CompareNamesIgnoresAsciiCaseOnly) {
    EXPECT_EQ(compare_names("TRACK.INI", "track.ini"), 0);
    EXPECT_NE(compare_names("track", "track.ini"), 0);
    EXPECT_NE(compare_names("track.ini", "track"), 0);
    EXPECT_EQ(compare_names("", ""), 0);
    EXPECT_NE(compare_names("a", ""), 0);
    EXPECT_NE(compare_names("", "a"), 0);
    EXPECT_NE(compare_names("\xFC", "u"), 0);
}
