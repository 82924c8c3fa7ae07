// The settings reader: lines, key lines, sections, comments, the track-length comment, numbers.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "settings/settings_rewriter.h"
#include "support/fixtures/settings_builder.h"

using namespace trackrev;

namespace {

// Feeds short settings texts to the rewriter and compares the text it gives back, or the values it
// collected on the way. The rewriter turns the lap round: distances become lap length minus
// distance, checkpoints and stalls are numbered from the other end, and lines it does not
// recognise stay as they stand. The highest checkpoint and the track length are kept in statistics
// that survive from one rewrite_text call to the next, so tests whose cases depend on them clear
// them in between. SetUp starts a new run for each fixture test.
struct TextCase {
    const char* label;
    std::string input;
    std::string expected;
};

class SettingsRewriter : public ::testing::Test {
protected:
    void SetUp() override { start_settings_run(); }
};

}  // namespace

TEST_F(SettingsRewriter, EveryLineEndBecomesCrLf) {
    // There is no section header in these inputs, so no key is rewritten. A last line gets its
    // break even if the input has none, while an empty input gives no line at all. The NUL case
    // passes its length of 8 because a plain literal would end at the NUL; the reader drops "cd"
    // but goes on with the next line.
    const TextCase cases[] = {
        {"empty file", "", ""},
        {"LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR", "a\rb\r", "a\r\nb\r\n"},
        {"CR LF is one break", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"last line without a break", "a\nb", "a\r\nb\r\n"},
        {"blank and odd lines kept as they stand", " \t \n# x = y\n", " \t \r\n# x = y\r\n"},
        {"line cut at an embedded NUL", std::string("ab\0cd\nef", 8), "ab\r\nef\r\n"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(rewrite_text(c.input), c.expected) << c.label;
}

TEST_F(SettingsRewriter, BareLineFeedsAreNotRefused) {
    // Twice the input size would leave no room for the final NUL.
    std::string input(1000, '\n');
    std::string out = rewrite_text(input);
    EXPECT_EQ(out.size(), 2000u);
    EXPECT_EQ(out, crlf(input));
}

TEST_F(SettingsRewriter, ShortLinesMayGrowBeyondTwiceTheirSize) {
    // With the lap at 1000 the complement is 1000 - 1e300, which in double precision is just
    // -1e300, written out in full without an exponent.
    pin_track_length(1000);
    // strtod reads the whole "1e300", so the complement has some three hundred digits.
    std::string input = "[pit_lane_0]\nstall_0=1e300\n";
    std::string out = rewrite_text(input);
    EXPECT_GT(out.size(), 2 * input.size());
    // rfind from position 0 can only match at the start, so this is a prefix test. Only the
    // leading digits are compared, since those further on are not all zeros in the double nearest
    // to 1e300.
    EXPECT_EQ(out.rfind("[pit_lane_0]\r\nstall_19 = -1000000", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 10), ".00 0.00\r\n");
}

TEST_F(SettingsRewriter, KeyLinesAndOtherLines) {
    // lane_on_right is rewritten (1 becomes 0) exactly when the line parses as that key with value 1.
    const TextCase cases[] = {
        {"key=value", "lane_on_right=1", "lane_on_right = 0"},
        {"key = value", "lane_on_right = 1", "lane_on_right = 0"},
        {"key =value", "lane_on_right =1", "lane_on_right = 0"},
        {"blanks and tabs around =", "  lane_on_right\t=\t1", "lane_on_right = 0"},
        {"trailing blanks in the value", "lane_on_right = 1 \t", "lane_on_right = 0"},
        {"key value without =", "lane_on_right 1", "lane_on_right 1"},
        {"key alone", "lane_on_right", "lane_on_right"},
        {"key alone with blanks", "  lane_on_right  ", "  lane_on_right  "},
        {"unknown key keeps its leading blanks", "  lanes = 1", "  lanes = 1"},
        {"comment after the value", "lane_on_right = 1 ; note", "lane_on_right = 0 ; note"},
        {"comment right after the value", "lane_on_right = 1;note", "lane_on_right = 0 ;note"},
        {"empty comment", "lane_on_right = 1;", "lane_on_right = 0 ;"},
        {"a ; in the key is part of the key", "lane;on_right = 1", "lane;on_right = 1"},
        {"comment line", "  ; lane_on_right = 1", "  ; lane_on_right = 1"},
        {"empty key", "= 1", "= 1"},
    };
    // Every line goes under a pit_lane_0 header, because the key is not rewritten outside that
    // section. A rewritten line gets the form "key = value" and loses its leading blanks; the
    // others keep theirs.
    for (const TextCase& c : cases)
        EXPECT_EQ(rewrite_text("[pit_lane_0]\n" + c.input + "\n"), crlf("[pit_lane_0]\n" + c.expected + "\n"))
            << c.label;
}

TEST_F(SettingsRewriter, SectionHeaders) {
    struct HeaderCase {
        const char* header;
        bool is_pit_lane;
    };
    // The section name ends at a blank or at the closing bracket, so "[pit_lane_0 extra]" still
    // names pit_lane_0 and the ] may even be absent. The name is compared whole and with its case,
    // which makes pit_lane_00 and Pit_lane_0 other sections.
    const HeaderCase cases[] = {
        {"[pit_lane_0]", true},        {"[ pit_lane_0 ]", true},     {"[pit_lane_0", true},
        {"  [\tpit_lane_0] x = 1", true}, {"[pit_lane_0 extra]", true}, {"[pit lane]", false},
        {"[Pit_lane_0]", false},       {"[]", false},                {"[pit_lane_00]", false},
    };
    for (const HeaderCase& c : cases) {
        std::string header = c.header;
        std::string out = rewrite_text(header + "\nlane_on_right = 1\n");
        // The header itself is written back as it stands.
        EXPECT_EQ(out, crlf(header + (c.is_pit_lane ? "\nlane_on_right = 0\n" : "\nlane_on_right = 1\n"))) << header;
    }
    // A later header replaces the section.
    EXPECT_EQ(rewrite_text("[pit_lane_0]\n[other]\nlane_on_right = 1\n"),
              crlf("[pit_lane_0]\n[other]\nlane_on_right = 1\n"));
}

TEST_F(SettingsRewriter, KeyLinesBeforeTheFirstSectionAreLeftAlone) {
    pin_track_length(1000);
    // The stray checkpoint_9 neither is rewritten nor raises the highest checkpoint.
    std::string input =
        "checkpoint_9 = 1 2 3\nlane_on_right = 1\ntrack_name = Oval\n[configuration_0]\ncheckpoint_1 = 10 0 0\n";
    EXPECT_EQ(rewrite_text(input), crlf("checkpoint_9 = 1 2 3\nlane_on_right = 1\ntrack_name = Oval\n"
                                        "[configuration_0]\ncheckpoint_0 = 990.00 0.00 0.00 \n"));
    // checkpoint_1 is the highest one inside the section and so becomes 1 - 1 = 0. Had the stray 9
    // counted, it would have been written as checkpoint_8.
    EXPECT_EQ(settings_stats().highest_checkpoint, 1);
}

TEST_F(SettingsRewriter, TrackLengthComment) {
    struct LengthCase {
        const char* label;
        const char* lines;
        double length;
    };
    const double layout = 25.4;  // 500000 layout units
    const LengthCase cases[] = {
        {"comment line", "; track length is <3000\n", 3000},
        {"comment of a key line", "x = 1 ; track length is <3000\n", 3000},
        {"after a key with no =", "lap ; track length is <3000\n", 3000},
        {"blanks and tabs between the words", "\t;track  length\tis  < 3185.5\n", 3185.5},
        {"section header's comment", "[track] ; track length is <3000\n", layout},
        {"header whose name starts with ;", "[; track length is <3000\n", 3000},
        {"no blank before <", "; track length is<3000\n", layout},
        {"words are case-sensitive", "; Track length is <3000\n", layout},
        {"without a ;", "track length is <3000\n", layout},
        {"the last one wins", "; track length is <3000\n; track length is <2000\n", 2000},
        {"no number sets it back to none", "; track length is <3000\n; track length is <abc\n", layout},
        {"zero sets it back to none", "; track length is <3000\n; track length is <0\n", layout},
    };
    for (const LengthCase& c : cases) {
        // A length found by one case would still be there for the next: the section header case
        // follows one that ends at 3185.5 and expects the layout's 25.4.
        clear_settings_stats();
        rewrite_text(c.lines);
        EXPECT_DOUBLE_EQ(effective_track_length(settings_stats(), settings_params()), c.length) << c.label;
    }
}

TEST_F(SettingsRewriter, LengthCommentFurtherDownCountsForEveryRewrittenLine) {
    // The bounds change places as they are complemented, 1000 - 200 and 1000 - 100, so the smaller
    // still comes first. The length stands on the last line and must be collected before the first
    // one is written; with the layout's 25.4 the result would be -174.60 -74.60.
    EXPECT_EQ(rewrite_text("[pit_lane_0]\nlane_bounds_dlong = 100 200\n; track length is <1000\n"),
              crlf("[pit_lane_0]\nlane_bounds_dlong = 800.00 900.00\n; track length is <1000\n"));
}

TEST(ScanNumber, ReadsOneNumberAndStepsOverPlainNumberCharacters) {
    struct ScanCase {
        const char* text;
        double value;
        size_t stop;  // where the position is left
    };
    // Value and stop are found separately: the value is what strtod converts, while the position
    // moves only over blanks and then digits, signs and points. So 0x1p3 gives 1 * 2^3 = 8, yet
    // the position stops at the x.
    const ScanCase cases[] = {
        {"1.5e3 7", 1500.0, 3},  // the exponent letter ends the step
        {" \t-2.25 x", -2.25, 7},
        {"+.5", 0.5, 3},
        {"abc", 0.0, 0},
        {"", 0.0, 0},
        {"  ", 0.0, 2},
        {"1-2 3", 1.0, 3},  // the run of number characters goes past what was converted
        {"0x1p3", 8.0, 1},
    };
    for (const ScanCase& c : cases) {
        const char* pos = c.text;
        EXPECT_DOUBLE_EQ(scan_number(pos), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(pos - c.text), c.stop) << c.text;
    }
    const char* pos = "1.5e3 7";
    EXPECT_DOUBLE_EQ(scan_number(pos), 1500.0);
    EXPECT_DOUBLE_EQ(scan_number(pos), 0.0);
    EXPECT_STREQ(pos, "e3 7");
}

TEST_F(SettingsRewriter, SecondFileOfARunCarriesCheckpointAndLength) {
    std::string first = rewrite_text(
        "; track length is <1000\n[configuration_0]\ncheckpoint_9 = 100 0 0\n[pit_lane_0]\nstall_0 = 300 0\n");
    EXPECT_EQ(first, crlf("; track length is <1000\n[configuration_0]\ncheckpoint_0 = 900.00 0.00 0.00 \n"
                          "[pit_lane_0]\nstall_19 = 700.00 0.00\n"));
    // No length comment and no stalls of its own: L and H come from the first file, the pit
    // statistics do not.
    std::string second = rewrite_text(
        "[configuration_0]\ncheckpoint_0 = 100 1 2\ncheckpoint_1 = 200 3 4\n[ai_track]\nstart_of_pit_stalls = 1\n");
    // The highest checkpoint stays 9 although this file only reaches 1, so 0 and 1 become 9 and 8.
    // The two side values are negated and change places: 1 2 gives -2 -1. start_of_pit_stalls
    // becomes the full lap, not 1000 - 1, as this file has no stalls.
    EXPECT_EQ(second, crlf("[configuration_0]\ncheckpoint_9 = 900.00 -2.00 -1.00 \ncheckpoint_8 = 800.00 -4.00 -3.00 \n"
                           "[ai_track]\nstart_of_pit_stalls = 1000.00\n"));
}

TEST_F(SettingsRewriter, LargeFilesTakeLinearTime) {
    std::string many = "[configuration_0]\n";
    for (int i = 0; i < 200000; ++i) many += "checkpoint_" + std::to_string(i) + " = 1 2 3 x ; c\n";
    std::string long_line = "[configuration_0]\ncheckpoint_0 = 1 2 3 " + std::string(1 << 20, 'x') + ";" +
                            std::string(1 << 20, ' ') + "\n";
    // The last index, 199999, is the highest and so becomes 0. The blank before the ; is kept and
    // another is added, which is why there are two here and only one in the long line, whose input
    // has none.
    const std::string many_tail = "checkpoint_0 = 999.00 -3.00 -2.00  x  ; c\r\n";
    const std::string long_expected = "[configuration_0]\r\ncheckpoint_0 = 999.00 -3.00 -2.00  " +
                                      std::string(1 << 20, 'x') + " ;" + std::string(1 << 20, ' ') + "\r\n";
    for (const std::string* input : {&many, &long_line}) {
        // The first input leaves a highest checkpoint of 199999; without this the second input's
        // checkpoint_0 would be written as checkpoint_199999.
        clear_settings_stats();
        pin_track_length(1000);
        auto start = std::chrono::steady_clock::now();
        std::string out = rewrite_text(*input);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Plenty for a linear pass, but rescanning the rest of a megabyte line from each of its
        // characters would take some 10^12 steps.
        EXPECT_LT(seconds, 5.0);
        if (input == &many)
            EXPECT_EQ(out.substr(out.size() - many_tail.size()), many_tail);
        else
            EXPECT_TRUE(out == long_expected);  // a megabyte: not worth printing
    }
}
