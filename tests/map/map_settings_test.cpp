// The map's reading of a track's settings: the lines the map uses, read as the conversion reads them.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "map/map_settings.h"
#include "map/track_map.h"
#include "settings/settings_rewriter.h"
#include "support/fixtures/layout_builder.h"
#include "support/track_params.h"

using namespace trackrev;

namespace {

// One straight of 30.48 m: every distance along the lap is a place on the line.
Image straight_layout() {
    LayoutContents layout;
    append_section(layout, straight_section(600000));
    layout.track_length = lap_length(layout);
    return build_layout(layout);
}

std::string map_of(const std::string& settings) {
    return track_map_svg(TrackInput{"abcd", straight_layout(), settings}, {});
}

// The first number of the converted checkpoint_0 line: the lap length the conversion used, less 10.
std::string converted_checkpoint(const std::string& settings) {
    TrackParams params{"abcd", "dcba", 600000, length_in_metres(600000), 0, {}};
    SettingsStats stats;
    Image out = rewrite_settings(reinterpret_cast<const std::uint8_t*>(settings.data()),
                                 static_cast<std::int32_t>(settings.size()), params, stats);
    const std::string text(out.begin(), out.end());
    const size_t at = text.find("checkpoint_0 = ");
    if (at == std::string::npos) return "";
    return text.substr(at + 15, text.find(' ', at + 15) - at - 15);
}

// The numbers the conversion writes on the checkpoint lines, in order; `stats` is the run's record,
// handed from one rewrite to the next.
std::vector<std::int32_t> written_checkpoints(const std::string& settings, SettingsStats& stats) {
    TrackParams params{"abcd", "dcba", 600000, length_in_metres(600000), 0, {}};
    Image out = rewrite_settings(reinterpret_cast<const std::uint8_t*>(settings.data()),
                                 static_cast<std::int32_t>(settings.size()), params, stats);
    std::vector<std::int32_t> numbers;
    std::string text(out.begin(), out.end());
    bool in_configuration = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (!line.empty() && line[0] == '[') in_configuration = line == "[configuration_0]";
        static const std::regex key(R"(^checkpoint_(-?[0-9]+) = )");
        std::smatch m;
        if (in_configuration && std::regex_search(line, m, key)) numbers.push_back(static_cast<std::int32_t>(std::stol(m[1])));
    }
    return numbers;
}

std::vector<std::int32_t> drawn_checkpoints(const MapSettings& settings) {
    std::vector<std::int32_t> out;
    for (const MapCheckpoint& checkpoint : settings.checkpoints) out.push_back(checkpoint.new_number);
    return out;
}

}  // namespace

TEST(MapSettings, ReadLikeTheRewriterReadsThem) {
    MapSettings read = read_map_settings(
        "; track length is <1000\r\n"
        "checkpoint_0 = 1 2 3\r\n"             // before any section: not read
        "[configuration_0]\n"
        "checkpoint_0 = 120 3 -3 x\r"
        "  checkpoint_1\t=\t1.5e2 1 1 ; note\n"
        "checkpoint_x = 5 5 5\n"                // no number: not a checkpoint
        "checkpoint_2 abc\n"                    // no "=": skipped
        "checkpoint_3 =\n"                      // no value: at 0
        "[ pit_lane_0 ]\n"
        "stall_0 = 300 -1.25\n"
        "stall_1 = oops\n"
        "Stall_2 = 1 1\n"
        "lane_bounds_dlong = 900 50\n"
        "[starting_grid_0]\n"
        "stall_0 = 10 2\n"
        "[Track]\n"
        "checkpoint_9 = 1 1 1\n");
    std::vector<double> at;
    for (const MapCheckpoint& c : read.checkpoints) at.push_back(c.dlong);
    EXPECT_EQ(at, (std::vector<double>{120, 150, 0}));
    ASSERT_EQ(read.stalls.size(), 2u);
    EXPECT_EQ(read.stalls[0].dlong, 300);
    EXPECT_EQ(read.stalls[0].dlat, -1.25);
    EXPECT_EQ(read.stalls[1].dlong, 0);
    EXPECT_EQ(read.pit_lane_from, 900);
    EXPECT_EQ(read.pit_lane_to, 50);
    EXPECT_EQ(read.length_override, 1000);

    MapSettings none = read_map_settings("[track]\ntrack_name = x\n\x01\x02[\n=\n");
    EXPECT_TRUE(none.checkpoints.empty() && none.stalls.empty() && !none.pit_lane_from);

    // No settings, or settings without those keys: the picture as the layout alone draws it.
    const std::string bare = track_map_svg(TrackInput{"abcd", straight_layout(), std::nullopt}, {});
    EXPECT_EQ(bare, map_of("[weather]\nwind = 3\n"));
    EXPECT_EQ(bare.find("checkpoint"), std::string::npos);
}

TEST(MapSettings, CheckpointsMoveByTheLengthCommentExactlyWhenTheConversionTakesIt) {
    const std::string base = "[configuration_0]\r\ncheckpoint_0 = 10 1 -1\r\n";
    const std::string plain = map_of(base);
    const std::string overridden = map_of(base + "; track length is <1000\r\n");
    ASSERT_NE(plain, overridden);
    struct Case {
        const char* line;
        bool taken;
    };
    const Case cases[] = {
        {"foo bar ; track length is <1000", false},  // neither a key line nor a comment
        {"lap ; track length is <1000", true},       // a key without "=", then the comment
        {"a;b ; track length is <1000", true},       // the key keeps its ";"
        {"; track length is <1000", true},
        {" \t;track length is <1000", true},
        {"x = 5 ; track length is <1000", true},
        {"x=5;track length is <1000", true},
        {"x = 5 ; note ; track length is <1000", false},  // the comment is all after the first ";"
        {"[track] ; track length is <1000", false},       // after a header's name
        {"[ ; track length is <1000", true},              // the header's name is where the parse stops
        {"track length is <1000", false},
        {"; track length is<1000", false},
    };
    for (const Case& c : cases) {
        const std::string settings = base + c.line + "\r\n";
        EXPECT_EQ(converted_checkpoint(settings), c.taken ? "990.00" : "20.48") << c.line;
        EXPECT_EQ(map_of(settings), c.taken ? overridden : plain) << c.line;
    }
}

TEST(MapSettings, CheckpointsNumberedAsTheConversionWritesThem) {
    struct Case {
        const char* label;
        std::string settings;
        std::vector<std::int32_t> numbers;
    };
    const Case cases[] = {
        {"in order", "[configuration_0]\ncheckpoint_0 = 1\ncheckpoint_1 = 2\ncheckpoint_2 = 3\n", {2, 1, 0}},
        {"the highest further down, gaps, leading zeros",
         "[configuration_0]\ncheckpoint_1 = 1\ncheckpoint_003 = 2\ncheckpoint_7x = 3\n", {6, 4, 0}},
        {"only key lines count, in their section",
         "checkpoint_50 = 1\n[configuration_0]\ncheckpoint_2 = 1\ncheckpoint_40 oops\n[Configuration_0]\n"
         "checkpoint_30 = 1\n[configuration_0]\ncheckpoint_5 = 1\n",
         {3, 0}},
        {"past the 32-bit range", "[configuration_0]\ncheckpoint_99999999999 = 1\ncheckpoint_4 = 2\n", {0, 2147483643}},
    };
    for (const Case& c : cases) {
        SettingsStats stats;
        EXPECT_EQ(written_checkpoints(c.settings, stats), c.numbers) << c.label;
        EXPECT_EQ(drawn_checkpoints(read_map_settings(c.settings)), c.numbers) << c.label;
    }
}

TEST(MapSettings, TheLooseFileReadOnFromTheArchivesAsTheRunRewritesIt) {
    const std::string archive = "; track length is <1000\n[configuration_0]\ncheckpoint_0 = 1\ncheckpoint_9 = 2\n";
    const std::string loose = "[configuration_0]\ncheckpoint_0 = 10 1 1\ncheckpoint_3 = 20 1 1\n";
    const std::string loose_with_length = loose + "; track length is <2000\n";
    for (const std::string& second : {loose, loose_with_length}) {
        // A run rewrites the archive's file first and hands its record on to the loose file's.
        SettingsStats stats;
        written_checkpoints(archive, stats);
        const std::vector<std::int32_t> numbers = written_checkpoints(second, stats);
        EXPECT_EQ(numbers, (std::vector<std::int32_t>{9, 6}));
        MapSettings read = read_map_settings(second, archive);
        EXPECT_EQ(drawn_checkpoints(read), numbers);
        EXPECT_EQ(read.length_override, stats.track_length_override);
        EXPECT_EQ(read.checkpoints[0].dlong, 10);
    }
    // Alone, the loose file counts from its own highest number.
    EXPECT_EQ(drawn_checkpoints(read_map_settings(loose)), (std::vector<std::int32_t>{3, 0}));

    // The whole map takes the earlier file from the track's input.
    const std::string on = track_map_svg(TrackInput{"abcd", straight_layout(), loose, archive}, {});
    const std::string alone = track_map_svg(TrackInput{"abcd", straight_layout(), loose}, {});
    EXPECT_NE(on.find("\">9</text>"), std::string::npos);
    EXPECT_EQ(alone.find("\">9</text>"), std::string::npos);
    EXPECT_NE(alone.find("\">3</text>"), std::string::npos);
}
