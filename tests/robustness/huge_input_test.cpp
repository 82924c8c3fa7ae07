// Deep and huge inputs: nothing recurses per primitive, no count is trusted with memory before
// the data is there to back it, and a settings file of a million lines is rewritten whole.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "model/primitive_walk.h"
#include "model/section_tree.h"
#include "robustness/fixed_messages.h"
#include "robustness/outcome.h"
#include "robustness/sample_files.h"
#include "settings/settings_rewriter.h"
#include "sidefiles/cameras.h"
#include "sidefiles/page_bitmap.h"
#include "sidefiles/racing_line.h"
#include "support/bytes.h"
#include "support/fixtures/layout_builder.h"
#include "support/track_params.h"

using namespace trackrev;

namespace {

constexpr std::int32_t two_billion = 2000000000;
constexpr const char* end_of_buffer = "Unexpected end of file buffer\n";

std::int32_t size_of(const Image& image) { return static_cast<std::int32_t>(image.size()); }

// A million primitives in one chain, hung below a section's first part: every walk of the track
// model conversion (distance pass, plane marking, cell re-winding) goes down it.
TEST(HugeInput, MillionPrimitiveChainInTheTrackModel) {
    samples::TrackModelParts parts = samples::track_model_parts();
    constexpr std::int32_t links = 1000000;
    const std::int32_t first = parts.prims.end();
    for (std::int32_t k = 0; k < links; ++k) {
        std::int32_t here = first + 8 * k;
        parts.prims.add({5, k + 1 < links ? here + 8 : -1});  // type 5: one child, at byte 4
    }
    // The section's first part child is a leaf; a list of one child in its place leads into the chain.
    const std::int32_t list = parts.prims.list({first});
    const std::int32_t section = parts.tree.sections[0];
    parts.prims.set_word(section + 8, list);
    Image image = samples::track_model_from(parts);
    Image out;
    ASSERT_EQ(outcome_of([&] { out = convert_track_model(image.data(), size_of(image), 1000000); }), std::nullopt);
    // The chain itself is carried unchanged into the new model.
    const Image prims = parse_model(out).data("MIRP");
    EXPECT_EQ(load_i32(prims.data() + first + 8 * (links - 1)), 5);
    EXPECT_EQ(load_i32(prims.data() + first + 8 * (links - 1) + 4), -1);
}

long peak_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void put(Image& image, size_t at, std::int32_t value) { store_i32(image.data() + at, value); }

size_t data_of(const Image& model, const std::string& tag) {
    for (const ParsedModelSection& s : parse_model(model).sections)
        if (s.tag == tag) return s.fill_offset - s.data.size();
    throw std::runtime_error("no section " + tag);
}

// A count of two billion in a small file is refused without reserving memory for it: the peak
// memory of the process does not grow by anything like the count.
TEST(HugeInput, TwoBillionCountsAreRefusedWithoutTheirMemory) {
    const samples::TrackModelParts parts = samples::track_model_parts();
    const size_t prims = data_of(samples::track_model(), "MIRP");
    auto prim = [&](std::int32_t offset, std::int32_t field) { return prims + static_cast<size_t>(offset + field); };
    struct Row {
        const char* name;
        Image (*sample)();
        std::function<void(Image&)> change;
        std::function<void(Image&)> convert;
    };
    auto layout = [](Image& i) { reverse_layout_in_memory(i.data(), size_of(i)); };
    auto track = [](Image& i) { convert_track_model(i.data(), size_of(i), 1000000); };
    auto default_layout = [] { return samples::layout(); };
    const std::vector<Row> rows{
        {"racing line points", samples::racing_line, [](Image& i) { put(i, 4, two_billion); },
         [](Image& i) { reverse_racing_line(i.data(), size_of(i)); }},
        {"cameras", samples::cameras, [](Image& i) { put(i, 12, two_billion); },
         [](Image& i) { reverse_cameras(i.data(), size_of(i), 1000.0); }},
        {"layout sections", default_layout, [](Image& i) { put(i, 16, two_billion); }, layout},
        {"layout span block", default_layout, [](Image& i) { put(i, 20, two_billion); }, layout},
        {"layout section block", default_layout, [](Image& i) { put(i, 24, two_billion); }, layout},
        {"bitmap pixels", samples::page_bitmap, [](Image& i) { put(i, 48, two_billion); },
         [](Image& i) { flip_page_bitmap(i.data(), size_of(i)); }},
        {"bitmap rows", samples::page_bitmap,
         [](Image& i) {
             put(i, 29, two_billion);
             put(i, 33, 1);
             put(i, 25, 0);
         },
         [](Image& i) { flip_page_bitmap(i.data(), size_of(i)); }},
        {"model section", samples::track_model, [&](Image& i) { put(i, prims - 4, two_billion); }, track},
        // The walk reads children past the list's end from what follows it, until one is bad.
        {"list children", samples::track_model,
         [&](Image& i) { put(i, prim(parts.tree.section_list, 4), two_billion); }, track},
        {"group values", samples::track_model,
         [&](Image& i) { put(i, prim(parts.tree.group, 4), two_billion); }, track},
        {"distance list entries", samples::track_model,
         [&](Image& i) { put(i, prim(parts.distance_list, 16), two_billion); }, track},
    };
    const long before = peak_kilobytes();
    for (const Row& row : rows) {
        Image image = row.sample();
        row.change(image);
        std::optional<std::string> result = outcome_of([&] { row.convert(image); });
        if (std::string(row.name) == "list children")
            EXPECT_TRUE(result && fixed_messages::in_set(fixed_messages::track_model_set(), *result)) << row.name;
        else
            EXPECT_EQ(result.value_or("(converts)"), end_of_buffer) << row.name;
    }
    EXPECT_LT(peak_kilobytes() - before, 256 * 1024) << "a refused count took its memory first";
}

// A million lines: checkpoints numbered from the other end, stalls and other lines rewritten,
// every line out with CR LF.
TEST(HugeInput, MillionLineSettingsFile) {
    const TrackParams params{"oval", "lavo", 78740157, length_in_metres(78740157), 1, {}};  // 4000 m
    SettingsStats stats;
    constexpr int checkpoints = 999990;
    std::string text = "[track]\ntrack_name = Oval\n[configuration_0]\n";
    for (int n = 0; n < checkpoints; ++n) text += "checkpoint_" + std::to_string(n) + " = 100 1 2\n";
    text += "[pit_lane_0]\nstall_0 = 1000 1\nstall_19 = 3000 -1\n[ai_track]\nstart_of_pit_stalls = 0\n";
    text += "; track length is <4000\nlast";
    const Image input = image_of(text);
    const Image out = rewrite_settings(input.data(), size_of(input), params, stats);
    const std::string result(out.begin(), out.end());

    size_t lines = 0;
    for (size_t at = result.find("\r\n"); at != std::string::npos; at = result.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(checkpoints) + 10);
    EXPECT_NE(result.find("track_name = Lavo\r\n"), std::string::npos);
    EXPECT_NE(result.find("\r\ncheckpoint_999989 = 3900.00 -2.00 -1.00 \r\n"), std::string::npos);
    EXPECT_NE(result.find("\r\ncheckpoint_0 = 3900.00 -2.00 -1.00 \r\n[pit_lane_0]"), std::string::npos);
    EXPECT_NE(result.find("stall_19 = 3000.00 -1.00\r\nstall_0 = 1000.00 1.00\r\n"), std::string::npos);
    EXPECT_NE(result.find("start_of_pit_stalls = 1000.00\r\n"), std::string::npos);
    EXPECT_EQ(result.substr(result.size() - 6), "last\r\n");
}

// Numbers in keys beyond 32 bits saturate instead of overflowing.
TEST(HugeInput, KeyNumbersPastThirtyTwoBits) {
    const TrackParams params{"oval", "lavo", 78740157, length_in_metres(78740157), 1, {}};
    SettingsStats stats;
    const Image input = image_of(
        "[configuration_0]\ncheckpoint_99999999999 = 1 2 3\ncheckpoint_0 = 1 2 3\n"
        "[pit_lane_0]\nstall_99999999999 = 1 2\n");
    const Image out = rewrite_settings(input.data(), size_of(input), params, stats);
    const std::string result(out.begin(), out.end());
    EXPECT_NE(result.find("checkpoint_0 = 3999.00 -3.00 -2.00 \r\ncheckpoint_2147483647 = "), std::string::npos)
        << result;
    EXPECT_NE(result.find("stall_-2147483628 = "), std::string::npos) << result;
}

}  // namespace
