/*
 * Pins down how names are compared, split and joined, using tables of cases where one rule repeats
 * over many inputs. Comparison has a strict form, which folds ASCII case only, and a loose one for
 * single characters that also accepts some accented letters.
 */
#include <gtest/gtest.h>

#include "support/names.h"

using namespace trackrev;

TEST(Names, CompareNamesIgnoresAsciiCaseOnly) {
    EXPECT_EQ(compare_names("TRACK.INI", "track.ini"), 0);
    EXPECT_NE(compare_names("track", "track.ini"), 0);
    EXPECT_NE(compare_names("track.ini", "track"), 0);
    EXPECT_EQ(compare_names("", ""), 0);
    EXPECT_NE(compare_names("a", ""), 0);
    EXPECT_NE(compare_names("", "a"), 0);
    EXPECT_NE(compare_names("\xFC", "u"), 0);
    EXPECT_NE(compare_names("\xC9", "\xE9"), 0);  // accented capitals have no case here
}

TEST(Names, LooseMatchingAllowsThreeAccentedLetters) {
    struct Case {
        int a, b;
        bool strict, loose;
    };
    // Loose matching pairs 0xFC with u, 0xF3 with o and 0xE9 with e, whichever side the accent is
    // on and whatever the plain letter's case. The capital 0xDC matches neither u nor its own
    // small form 0xFC.
    const Case cases[] = {
        {0xFC, 'u', false, true}, {'u', 0xFC, false, true}, {0xFC, 'U', false, true},
        {0xF3, 'o', false, true}, {0xE9, 'E', false, true}, {0xDC, 'u', false, false},
        {0xDC, 0xFC, false, false}, {'a', 'A', true, true}, {'a', 'b', false, false},
        {0xFF, 0xFF, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chars_match(c.a, c.b), c.strict) << c.a << " " << c.b;
        EXPECT_EQ(chars_match_loose(c.a, c.b), c.loose) << c.a << " " << c.b;
    }
    EXPECT_EQ(ascii_lower(0xC9), 0xC9);
    EXPECT_EQ(ascii_upper('z'), 'Z');
    EXPECT_EQ(ascii_upper(0xE9), 0xE9);
}

TEST(Names, SplitNameExtAtFirstDot) {
    struct Case {
        const char *name, *base, *ext;
    };
    // "README" and "x." both give an empty extension, so the parts alone cannot tell whether there
    // was a dot.
    const Case cases[] = {
        {"track.ini", "track", "ini"}, {"README", "README", ""}, {".hidden", "", "hidden"},
        {"abcd.old.trk", "abcd", "old.trk"}, {"x.", "x", ""},
    };
    for (const Case& c : cases) {
        NameParts parts = split_name_ext(c.name);
        EXPECT_EQ(parts.base, c.base) << c.name;
        EXPECT_EQ(parts.ext, c.ext) << c.name;
    }
}

TEST(Names, JoinsAddExactlyOneSeparator) {
    // The separator is added even when the directory already ends in one.
    EXPECT_EQ(join_path("/", "abcd"), "//abcd");
    EXPECT_EQ(join_path("dir", "name"), "dir/name");
    // The dot stays even with an empty extension.
    EXPECT_EQ(join_path_ext("d", "b", ""), "d/b.");
    EXPECT_EQ(join_name_ext("dcba", "TRK"), "dcba.TRK");
}
