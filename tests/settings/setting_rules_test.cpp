// The rules per section and key, with L = 1000 m unless a case says otherwise.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "settings/setting_rules.h"
#include "settings/settings_rewriter.h"
#include "support/fixtures/settings_builder.h"

using namespace trackrev;

namespace {

// One input file and the whole file expected from it. expect_cases() turns the line ends of
// `expected` into CR LF before comparing, so every line written must end that way, whatever the
// input used.
struct RuleCase {
    const char* label;
    std::string input;     // "\n" line ends
    std::string expected;  // "\n" standing for CR LF
};

// Fixture for rules that depend on the run's settings state. That state is shared and outlives a
// rewrite, so each test starts from a new run, and tests that rewrite several unrelated texts
// clear it in between.
class SettingRules : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument is the section number that end_start_behavior_section is expected to
        // receive, whatever the file held: 9 becomes 3 in the cases below.
        start_settings_run("oval", "lavo", 500000, 3);
        pin_track_length(1000);
    }
    void expect_cases(const RuleCase* begin, const RuleCase* end) {
        for (const RuleCase* c = begin; c != end; ++c) {
            // The clearing comes first because it also drops the pinned length. Without it, stalls
            // and the highest checkpoint gathered from one case would carry over into the next.
            clear_settings_stats();
            pin_track_length(1000);
            EXPECT_EQ(rewrite_text(c->input), crlf(c->expected)) << c->label;
        }
    }
};

}  // namespace

TEST_F(SettingRules, LinesConvertedFromTheirOwnValues) {
    // Worked through for the checkpoints: the highest number is 4, so checkpoint_0 becomes 4 - 0 =
    // 4. Its distance 120 becomes 1000 - 120 = 880, and the two lateral values trade places and
    // change sign. Pit stalls count down from 19, so stall_2 becomes stall_17, and stall_25 runs
    // below zero to stall_-6. For lane_on_right any non-zero number gives 0, while an empty or
    // non-numeric value reads as zero and gives 1.
    const RuleCase cases[] = {
        {"display name", "[track]\ntrack_name = Oval Speedway\n", "[track]\ntrack_name = Lavo Speedway\n"},
        {"every key beginning with track_name, comment kept", "[track]\ntrack_name_short=The oval Raceway ; c\n",
         "[track]\ntrack_name_short = The Lavo Raceway ; c\n"},
        {"display name in another section", "[Track]\ntrack_name = Oval\n[ai_track]\ntrack_name = Oval\n",
         "[Track]\ntrack_name = Oval\n[ai_track]\ntrack_name = Oval\n"},
        {"checkpoints renumbered against the highest, rest of the value kept",
         "[configuration_0]\ncheckpoint_0 = 120 3 -3 x\ncheckpoint_4 = 1 2 3;c\ncheckpoint_2=5 6 7   flag \t ; n\n",
         "[configuration_0]\ncheckpoint_4 = 880.00 3.00 -3.00  x\ncheckpoint_0 = 999.00 -3.00 -2.00  ;c\n"
         "checkpoint_2 = 995.00 -7.00 -6.00    flag \t  ; n\n"},
        {"keys that are not numbered checkpoints", "[configuration_0]\ncheckpoints = 8\ncheckpoint_x = 1 2 3\n",
         "[configuration_0]\ncheckpoints = 8\ncheckpoint_x = 1 2 3\n"},
        {"pit stalls numbered from 19 down, extras dropped",
         "[pit_lane_0]\nstall_2 = 300 1.25\nstall_0=933.23 -5.62 extra\nstall_3b = 1 2\nstall_25 = 1 1\n",
         "[pit_lane_0]\nstall_17 = 700.00 -1.25\nstall_19 = 66.77 5.62\nstall_16 = 999.00 -2.00\n"
         "stall_-6 = 999.00 -1.00\n"},
        {"keys that are not numbered stalls", "[pit_lane_0]\nStall_1 = 1 2\nstall_x = 1 2\nstall_ = 1 2\n",
         "[pit_lane_0]\nStall_1 = 1 2\nstall_x = 1 2\nstall_ = 1 2\n"},
        {"lane bounds complemented and swapped",
         "[pit_lane_0]\nlane_bounds_dlong = 100 200 9\nlane_bounds_dlat = 1.5 -2\n",
         "[pit_lane_0]\nlane_bounds_dlong = 800.00 900.00\nlane_bounds_dlat = 2.00 -1.50\n"},
        {"lane_on_right inverted",
         "[pit_lane_0]\nlane_on_right = 1\nlane_on_right = 0.0\nlane_on_right =\nlane_on_right = no\n"
         "lane_on_right = -2\n",
         "[pit_lane_0]\nlane_on_right = 0\nlane_on_right = 1\nlane_on_right = 1\nlane_on_right = 1\n"
         "lane_on_right = 0\n"},
        {"grid stalls keep key and distance",
         "[starting_grid_0]\nstall_2 = 300 1.25\nstall_7=2.764e+03 4.07\nstall_5x = 2093 -2.477e+00\n",
         "[starting_grid_0]\nstall_2 = 300.00 -1.25\nstall_7 = 2764.00 0.00\nstall_5x = 2093.00 2.48\n"},
        {"no minus before zero", "[starting_grid_0]\nstall_0 = -0.001 0\nstall_1 = 0.001 -0.001\nstall_2 = 1 0.005\n",
         "[starting_grid_0]\nstall_0 = 0.00 0.00\nstall_1 = 0.00 0.00\nstall_2 = 1.00 -0.01\n"},
        {"text values read as 0.0",
         "[pit_lane_0]\nlane_bounds_dlat = abc\nstall_1 = abc\n[configuration_0]\ncheckpoint_0 = x y z\n",
         "[pit_lane_0]\nlane_bounds_dlat = 0.00 0.00\nstall_18 = 1000.00 0.00\n[configuration_0]\n"
         "checkpoint_0 = 1000.00 0.00 0.00 x y z\n"},
        {"pit_lane_on_right inverted", "[ai_track]\npit_lane_on_right = 1\npit_lane_on_right = 0\n",
         "[ai_track]\npit_lane_on_right = 0\npit_lane_on_right = 1\n"},
        {"end/start section from the layout", "[ai_track]\nend_start_behavior_section = 9 ; was 9\n",
         "[ai_track]\nend_start_behavior_section = 3 ; was 9\n"},
        {"unknown keys and sections", "[ai_track]\nai_strength = 0.85\n[ai_track_2]\nstart_of_pit_stalls = 1\n",
         "[ai_track]\nai_strength = 0.85\n[ai_track_2]\nstart_of_pit_stalls = 1\n"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// The old values of the computed lines do not matter; the results come from what the whole file
// holds, so it must be gathered before the first line is written. The two widths trade places, and
// one whose partner is absent becomes 0.00.
TEST_F(SettingRules, PitLaneValuesComputedFromTheWholeFile) {
    // The computed lines stand before the lines they are computed from.
    const std::string ai_track =
        "[ai_track]\nstart_of_pit_stalls = 5\npit_at_end_of_track = 7\npit_lane_start_dlong = 1\n"
        "pit_lane_end_dlong = 1\nmerge_from_pit_line_dlong = 1\npit_lane_width_left = 3\npit_lane_width_right = 4\n";
    // In the first case the stall at 600 gives the start of the stalls, 1000 - 600 = 400, and the
    // one at 300 gives the lane's end, 700 + 10 = 710. The bounds 100 and 200 become 900 and 800,
    // from which the merge point is 900 + 10 = 910 and the lane's start 800 - 100 = 700. In the
    // second case the sums leave the lap and one length brings them back: 50 - 100 + 1000 = 950
    // and 995 + 10 - 1000 = 5.
    const RuleCase cases[] = {
        {"stalls, bounds and widths",
         ai_track + "[pit_lane_0]\nstall_0 = 300 1\nstall_1 = 600 2\nlane_bounds_dlong = 100 200\n",
         "[ai_track]\nstart_of_pit_stalls = 400.00\npit_at_end_of_track = 1\npit_lane_start_dlong = 700.00\n"
         "pit_lane_end_dlong = 710.00\nmerge_from_pit_line_dlong = 910.00\npit_lane_width_left = 4.00\n"
         "pit_lane_width_right = 3.00\n[pit_lane_0]\nstall_19 = 700.00 -1.00\nstall_18 = 400.00 -2.00\n"
         "lane_bounds_dlong = 800.00 900.00\n"},
        {"each value corrected once",
         ai_track + "[pit_lane_0]\nstall_0 = 5 0\nlane_bounds_dlong = 995 950\n",
         "[ai_track]\nstart_of_pit_stalls = 995.00\npit_at_end_of_track = 1\npit_lane_start_dlong = 950.00\n"
         "pit_lane_end_dlong = 5.00\nmerge_from_pit_line_dlong = 15.00\npit_lane_width_left = 4.00\n"
         "pit_lane_width_right = 3.00\n[pit_lane_0]\nstall_19 = 995.00 0.00\nlane_bounds_dlong = 50.00 5.00\n"},
        {"no stalls and no bounds", "[ai_track]\nstart_of_pit_stalls = 5\npit_at_end_of_track = 1\n"
         "pit_lane_start_dlong = 1\npit_lane_end_dlong = 1\nmerge_from_pit_line_dlong = 1\n",
         "[ai_track]\nstart_of_pit_stalls = 1000.00\npit_at_end_of_track = 0\npit_lane_start_dlong = 900.00\n"
         "pit_lane_end_dlong = 11.00\nmerge_from_pit_line_dlong = 10.00\n"},
        {"a stall at exactly half the length is not in the first half",
         "[pit_lane_0]\nstall_0 = 500 0\n[ai_track]\npit_at_end_of_track = 1\n",
         "[pit_lane_0]\nstall_19 = 500.00 0.00\n[ai_track]\npit_at_end_of_track = 0\n"},
        {"just below half is", "[pit_lane_0]\nstall_0 = 499.99 0\n[ai_track]\npit_at_end_of_track = 0\n",
         "[pit_lane_0]\nstall_19 = 500.01 0.00\n[ai_track]\npit_at_end_of_track = 1\n"},
        {"grid stalls gather nothing", "[starting_grid_0]\nstall_0 = 100 0\n[ai_track]\nstart_of_pit_stalls = 1\n",
         "[starting_grid_0]\nstall_0 = 100.00 0.00\n[ai_track]\nstart_of_pit_stalls = 1000.00\n"},
        {"only one width line", "[ai_track]\npit_lane_width_left = 3\n", "[ai_track]\npit_lane_width_left = 0.00\n"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST_F(SettingRules, PitLaneStartWrapsOnAShortTrack) {
    clear_settings_stats();
    pin_track_length(60);
    // With no bounds in the file the sum is 60 - 0 - 100 = -40, and adding one length gives 20.
    EXPECT_EQ(rewrite_text("[ai_track]\npit_lane_start_dlong = 1\n"), crlf("[ai_track]\npit_lane_start_dlong = 20.00\n"));
}

// The distance and the half-length flag can rest on different lengths. The stall is written as
// 2000 - 600 = 1400 in both texts, but the flag is settled while the stall is being gathered,
// against half of 1000 in the first text and half of 2000 in the second. A length comment in the
// file replaces the pinned one.
TEST_F(SettingRules, HalfLengthTestUsesTheLengthKnownWhenTheStallIsRead) {
    // L is 1000 until the comment is read and 2000 after it: 600 lies in the first half only then.
    EXPECT_EQ(rewrite_text("[pit_lane_0]\nstall_0 = 600 0\n; track length is <2000\n[ai_track]\npit_at_end_of_track = 1\n"
                           "start_of_pit_stalls = 1\n"),
              crlf("[pit_lane_0]\nstall_19 = 1400.00 0.00\n; track length is <2000\n[ai_track]\n"
                   "pit_at_end_of_track = 0\nstart_of_pit_stalls = 1400.00\n"));
    // Drops the 2000 and the stall left by the first text, so that the second again starts from
    // 1000.
    clear_settings_stats();
    pin_track_length(1000);
    EXPECT_EQ(rewrite_text("; track length is <2000\n[pit_lane_0]\nstall_0 = 600 0\n[ai_track]\npit_at_end_of_track = 0\n"),
              crlf("; track length is <2000\n[pit_lane_0]\nstall_19 = 1400.00 0.00\n[ai_track]\n"
                   "pit_at_end_of_track = 1\n"));
}

TEST_F(SettingRules, HighestCheckpointIsTheLargestNumberAnywhereInTheSection) {
    rewrite_text("[configuration_0]\ncheckpoint_3 = 0\ncheckpoint_12 = 0\ncheckpoint_7 = 0\n"
                 "[configuration_1]\ncheckpoint_40 = 0\n");
    // The 40 in [configuration_1] does not count, and neither the order of the lines nor their
    // values matter.
    EXPECT_EQ(settings_stats().highest_checkpoint, 12);
    // A number past the 32-bit range counts as the largest one.
    rewrite_text("[configuration_0]\ncheckpoint_99999999999 = 0\n");
    // The stats were not cleared, so this number also has to beat the 12 already held. It is held
    // at the 32-bit maximum instead of wrapping round.
    EXPECT_EQ(settings_stats().highest_checkpoint, INT32_MAX);
}

TEST(FormatFixed2, TwoDecimalsWithoutMinusBeforeZero) {
    struct FormatCase {
        double value;
        const char* text;
    };
    // The minus goes only when every digit written is zero: -0.004999 gives "0.00", but -0.006
    // rounds to "-0.01". 2.675 is stored as a double slightly below that value, so it rounds down.
    // 1e20 is too large for a 64-bit integer and must still come out with all its digits.
    const FormatCase cases[] = {
        {0.0, "0.00"},       {-0.0, "0.00"},   {-0.001, "0.00"},    {-0.004999, "0.00"},
        {-0.006, "-0.01"},   {2.675, "2.67"},  {-1234.5678, "-1234.57"}, {1e20, "100000000000000000000.00"},
        {-HUGE_VAL, "-inf"},
    };
    for (const FormatCase& c : cases) EXPECT_STREQ(format_fixed2(c.value).text, c.text) << c.value;
}

TEST_F(SettingRules, ComplementDlong) {
    // Built once and used on both sides of the clearing: the second result shows that the
    // complement follows the shared stats as they are at the time of the call.
    SettingsRun run{settings_params(), settings_stats(), {}};
    EXPECT_DOUBLE_EQ(complement_dlong(run, 120), 880.0);
    clear_settings_stats();
    // With the pinned length gone, 25.0 + 0.4 means a layout length of 25.4 m.
    EXPECT_DOUBLE_EQ(complement_dlong(run, 0.4), 25.0);  // layout length when no comment is known
}
