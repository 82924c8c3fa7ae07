/*
 * Builds small layouts in memory, reverses their bytes and compares the parsed result with values
 * worked out by hand. A LayoutContents is filled through append_section, serialised by
 * build_layout, reversed by reversed_image and parsed again by read_layout, so fields set directly
 * on a section after append_section reach the image as stale or odd input. The reversal runs twice
 * on the way, into memory and through a small buffer, and both results must agree. Malformed input
 * takes another path: it goes straight to stream_reversed_layout, which must stop with a given
 * message and hand on no bytes.
 */
#include "layout/layout_reverse.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "layout/layout_header.h"
#include "run/stream_output.h"
#include "support/chunk_writer.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/layout_builder.h"

using namespace trackrev;

namespace {

// This is 2^30, so twice it no longer fits a signed 32-bit word and wraps to INT_MIN. The wrapping
// cases below rely on that.
constexpr std::int32_t one = 0x40000000;   // 1.0 in 2.30
constexpr std::int32_t half = 0x20000000;  // 0.5
// Expected in shape_d and shape_e of a reversed arc, whatever the source held there.
constexpr std::int32_t cc = static_cast<std::int32_t>(0xCCCCCCCCu);

// The streamed reversal, through a buffer no larger than the largest piece it claims (16 lateral
// entries), so that every block crosses a hand-on.
Image streamed_image(const Image& image) {
    Image out;
    std::uint8_t buffer[16 * lateral_entry_size];
    // Captures nothing and reaches the image through the context pointer, so out has to outlive
    // the writer; declaring it first ensures that.
    auto append = [](void* context, const std::uint8_t* data, std::size_t size) {
        static_cast<Image*>(context)->insert(static_cast<Image*>(context)->end(), data, data + size);
        return true;
    };
    ChunkWriter writer(buffer, sizeof buffer, append, &out);
    stream_reversed_layout(image.data(), static_cast<std::int32_t>(image.size()), writer);
    // Comes before out is used, since the last bytes may still sit in the buffer until the writer
    // is finished.
    EXPECT_TRUE(writer.finish());
    return out;
}

// Reversed into memory, as a fall-back makes it; every case also checks that streaming through a
// small buffer gives the same bytes.
Image reversed_image(const Image& image) {
    // Reversal keeps the image's size, and stream_into_memory is given a pointer without a length,
    // so the whole room must exist before the call.
    Image out(image.size());
    stream_into_memory(stream_reversed_layout, image.data(), static_cast<std::int32_t>(image.size()), out.data());
    // A mismatch is recorded without stopping, so the calling test still gets the in-memory result
    // and can report its own differences.
    EXPECT_EQ(streamed_image(image), out);
    return out;
}

LayoutContents reversed(const LayoutContents& layout) { return read_layout(reversed_image(build_layout(layout))); }

// Default entries for tests where just their number matters. The count passed has to equal the
// layout's lateral_count, as a section owns that many entries.
std::vector<LateralEntry> arc_entries(std::int32_t count) {
    return std::vector<LateralEntry>(static_cast<size_t>(count));
}

}  // namespace

// For at^3 + bt^2 + ct + d, putting 1 - t for t gives -a, 3a + b, -(3a + 2b + c) and a + b + c +
// d. The two derivative words are then made from the new coefficients, as three times the first
// and twice the second: -2 and 1 give -6 and 2.
TEST(LayoutReverse, CubicIsRewrittenForTheOtherDirection) {
    struct Case {
        LateralEntry in;
        LateralEntry out;
    };
    // In the wrapping case a is 2^30. 3a is 0xC0000000, which reads as -2^30, so the second word
    // equals -one and its negation, the third, equals one. Twice the new second word is -2^31,
    // hence INT_MIN.
    const Case cases[] = {
        // t^3 becomes (1 - t)^3 = -t^3 + 3t^2 - 3t + 1
        {{1, 0, 0, 0, 3, 0, 0, 0}, {-1, 3, -3, 1, -3, 6, 0, 0}},
        // 2t^3 - 5t^2 + 7t + 11 becomes -2t^3 + t^2 - 3t + 15; stale s2/s1 are not read
        {{2, -5, 7, 11, 999, -999, 0, 0}, {-2, 1, -3, 15, -6, 2, 0, 0}},
        // coefficients wrap modulo 2^32
        {{one, 0, 0, 0, 0, 0, 0, 0}, {-one, -one, one, one, one, INT_MIN, 0, 0}},
    };
    for (const Case& c : cases) {
        LayoutContents layout;
        layout.lateral_count = 1;
        // Both anchors are zero in these cases, so the arc's mirroring leaves them at zero and the
        // comparison turns on the polynomial alone.
        append_section(layout, arc_section(100, 0, 0), {c.in});
        EXPECT_EQ(reversed(layout).lateral_entries.at(0), c.out);
    }
}

// Entry j of section i lands in section 1 - i at place 2 - j. With three entries to a section,
// source entry 1 of section 0 is found at index 1 * 3 + 1 = 4.
TEST(LayoutReverse, LateralEntriesChangeSectionAndSide) {
    LayoutContents layout;
    layout.lateral_count = 3;
    // The constants and anchors encode i and j, so an entry that lands in the wrong place shows
    // where it came from. A constant polynomial reads the same from both ends and must come
    // through unchanged.
    for (std::int32_t i = 0; i < 2; ++i) {
        std::vector<LateralEntry> entries;
        for (std::int32_t j = 0; j < 3; ++j)
            entries.push_back(lateral_entry(0, 0, 0, 10 * i + j, 100 * i + j, 1000 + j));
        append_section(layout, arc_section(100, 0, 0x1000), entries);
    }
    LayoutContents out = reversed(layout);
    for (std::int32_t i = 0; i < 2; ++i)
        for (std::int32_t j = 0; j < 3; ++j) {
            // In an arc the entry's point is mirrored across the track.
            const LateralEntry& e = out.lateral_entries.at(static_cast<size_t>((1 - i) * 3 + (2 - j)));
            EXPECT_EQ(e, lateral_entry(0, 0, 0, 10 * i + j, -(100 * i + j), 1000 + j)) << "source " << i << "," << j;
        }
}

// A straight's new anchor is the old one plus length times shape over 2^30, with the fraction
// dropped at the very end. For 5 with length 3 and shape -0.5 that is 5 - 1.5 = 3.5, so 3;
// truncating the step first would give 4. For -5 + 1.5 = -3.5 the result is -3, where rounding
// down would give -4.
TEST(LayoutReverse, StraightAnchorsMoveToTheFarEndTruncatingTowardZero) {
    struct Case {
        std::int32_t length, shape_a, shape_b, anchor_a, anchor_b, new_a, new_b;
    };
    // In the last case length times shape is 2^62, and over 2^30 that is 2^32. Adding the anchor
    // INT_MIN leaves 2^31, whose low 32 bits read as INT_MIN; adding 0 leaves 2^32, whose low 32
    // bits are 0. The product needs 64-bit arithmetic.
    const Case cases[] = {
        {1000, one, 0, 0, 7, 1000, 7},
        {1000, -one, 0, 5, 0, -995, 0},
        {3, half, 0, 0, 0, 1, 0},    // 1.5
        {3, -half, 0, 0, 0, -1, 0},  // -1.5, not -2
        // The sum is truncated, not the step: 5 - 1.5 and -5 + 1.5.
        {3, -half, half, 5, -5, 3, -3},
        // Results beyond 32 bits keep their low 32 bits.
        {INT_MAX, one, 0, INT_MAX, 0, -2, 0},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, INT_MIN, 0},  // 2^31 and 2^32
    };
    for (const Case& c : cases) {
        LayoutContents layout;
        layout.lateral_count = 1;
        append_section(layout, straight_section(c.length, 0, c.shape_a, c.shape_b),
                       {lateral_entry(0, 0, 0, 0, c.anchor_a, c.anchor_b)});
        const LateralEntry e = reversed(layout).lateral_entries.at(0);
        EXPECT_EQ(e.anchor_a, c.new_a) << "length " << c.length << " shape_a " << c.shape_a << " anchor " << c.anchor_a;
        EXPECT_EQ(e.anchor_b, c.new_b) << "length " << c.length << " shape_b " << c.shape_b << " anchor " << c.anchor_b;
    }
}

// Headings are 32-bit fractions of a full turn, so facing the other way adds 0x80000000 and wraps:
// 0x10000000 becomes 0x90000000, and -0x40000000 becomes 0x40000000. The section_value travels
// with its section.
TEST(LayoutReverse, SectionsComeInReverseOrderWithRunningTotals) {
    LayoutContents layout;
    layout.lateral_count = 2;
    SectionRecord first = straight_section(1000, 0x10000000, one, 0);
    first.section_value = 41;
    first.shape_c = 5;
    first.shape_d = 6;
    // Not carried over: the expected record for this section keeps the shape_e that
    // straight_section gives it, while shape_c and shape_d arrive negated.
    first.shape_e = 77;
    SectionRecord middle = arc_section(500, 0, 0x10000000, 11, 12);
    middle.section_value = 42;
    middle.shape_d = 1;
    middle.shape_e = 2;
    SectionRecord last = straight_section(250, -0x40000000, 0, -one);
    last.section_value = 43;
    append_section(layout, first, arc_entries(2), {span_entry(1, 2), span_entry(3, 4)});
    append_section(layout, middle, arc_entries(2));
    append_section(layout, last, arc_entries(2), {span_entry(5, 6)});
    // Stale running fields in the source are not read.
    for (SectionRecord& r : layout.sections) r.start_dist = r.lateral_index = 12345;

    SectionRecord new_first = straight_section(250, 0x40000000, 0, one);
    new_first.section_value = 43;
    new_first.span_count = 1;
    SectionRecord new_middle = arc_section(500, static_cast<std::int32_t>(0xA0000000u), -0x10000000, 11, 12);
    new_middle.section_value = 42;
    // Running totals are rebuilt in the new order: start_dist goes 0, 250, 250 + 500 = 750, and
    // lateral_index goes up by lateral_count, 0, 2, 4.
    new_middle.start_dist = 250;
    new_middle.lateral_index = 2;
    // The section now in front owns one span, so counting goes on from 1. This section has none,
    // which is why the next one also starts at 1.
    new_middle.span_index = 1;
    SectionRecord new_last = straight_section(1000, static_cast<std::int32_t>(0x90000000u), -one, 0);
    new_last.section_value = 41;
    new_last.shape_c = -5;
    new_last.shape_d = -6;
    new_last.start_dist = 750;
    new_last.lateral_index = 4;
    new_last.span_count = 2;
    new_last.span_index = 1;
    EXPECT_EQ(reversed(layout).sections, (std::vector<SectionRecord>{new_first, new_middle, new_last}));
}

TEST(LayoutReverse, ArcHeadingTurnsByTwiceShapeCAndEveryOtherKindIsAnArc) {
    for (std::int32_t kind : {2, 0, 3, -1}) {
        LayoutContents layout;
        layout.lateral_count = 1;
        SectionRecord r = arc_section(100, 0, 0x10000000, 7, 8);
        // Overwrites just the kind, so the other fields are the same in each round and a
        // difference must come from how the kind is handled.
        r.kind = kind;
        append_section(layout, r, {lateral_entry(0, 0, 0, 0, 9, 10)});
        LayoutContents out = reversed(layout);
        const SectionRecord& s = out.sections.at(0);
        // An arc starts from its old far end, so the heading is old heading + 2 * shape_c + half a
        // turn: 0 + 0x20000000 + 0x80000000 = 0xA0000000. Negating shape_c lets a second reversal
        // undo the turn.
        EXPECT_EQ(s.heading, static_cast<std::int32_t>(0xA0000000u)) << "kind " << kind;
        EXPECT_EQ(s.shape_c, -0x10000000) << "kind " << kind;
        EXPECT_EQ(s.shape_a, 7);
        EXPECT_EQ(s.shape_b, 8);
        EXPECT_EQ(s.shape_d, cc);
        EXPECT_EQ(s.shape_e, cc);
        // For an arc anchor_a changes sign and anchor_b stays, independent of length; the
        // length-based shift applies to straights.
        EXPECT_EQ(out.lateral_entries.at(0).anchor_a, -9);
        EXPECT_EQ(out.lateral_entries.at(0).anchor_b, 10);
    }
}

// An entry's bounds and its data words part company. Bounds are mirrored and taken in reverse
// order, while the data comes from the entry before it in the source section, the first entry
// taking the last one's. A section with a single entry therefore keeps its own data.
TEST(LayoutReverse, SpanEntriesReverseWithinSectionsAndPassTheirDataAlong) {
    const SpanEntry e0 = span_entry(1, 2, {10, 11, 12, 13, 14, 15});
    const SpanEntry e1 = span_entry(3, 4, {20, 21, 22, 23, 24, 25});
    const SpanEntry e2 = span_entry(5, 6, {30, 31, 32, 33, 34, 35});
    const SpanEntry f0 = span_entry(-7, 8, {40, 41, 42, 43, 44, 45});
    LayoutContents layout;
    append_section(layout, straight_section(10), {}, {e0, e1, e2});
    append_section(layout, straight_section(10));  // no spans: contributes nothing
    append_section(layout, straight_section(10), {}, {f0});
    LayoutContents out = reversed(layout);

    // Starts from the data entry and overwrites both bounds. Negating swaps their roles, so from
    // -7 to 8 becomes from -8 to 7 and from stays the smaller.
    auto made_from = [](const SpanEntry& bounds, const SpanEntry& data) {
        SpanEntry e = data;
        e.span_from = -bounds.span_to;
        e.span_to = -bounds.span_from;
        return e;
    };
    EXPECT_EQ(out.span_entries,
              (std::vector<SpanEntry>{made_from(f0, f0), made_from(e2, e1), made_from(e1, e0), made_from(e0, e2)}));
    // Stops the test here on a wrong count, because the indexing below has no bounds check.
    ASSERT_EQ(out.sections.size(), 3u);
    EXPECT_EQ(out.sections[0].span_index, 0);
    EXPECT_EQ(out.sections[0].span_count, 1);
    EXPECT_EQ(out.sections[1].span_index, 1);
    EXPECT_EQ(out.sections[1].span_count, 0);
    EXPECT_EQ(out.sections[2].span_index, 1);
    EXPECT_EQ(out.sections[2].span_count, 3);
}

// With lateral_count n, position k takes the negated value of position n - 1 - k: 10, INT_MIN, -5
// becomes 5, INT_MIN, -10.
TEST(LayoutReverse, LateralOffsetsMirrorOnlyTheUsedPositions) {
    LayoutContents layout;
    layout.lateral_count = 3;
    // Gives the unused positions distinct values, 93 to 105 for 3 to 15, so a mirror that ran over
    // all sixteen would show.
    for (size_t k = 0; k < 16; ++k) layout.lateral_offsets[k] = static_cast<std::int32_t>(90 + k);
    layout.lateral_offsets[0] = 10;
    layout.lateral_offsets[1] = INT_MIN;
    layout.lateral_offsets[2] = -5;
    append_section(layout, arc_section(1, 0, 0), arc_entries(3));
    std::array<std::int32_t, 16> expected = layout.lateral_offsets;
    expected[0] = 5;
    expected[1] = INT_MIN;  // wraps onto itself
    expected[2] = -10;
    EXPECT_EQ(reversed(layout).lateral_offsets, expected);
}

TEST(LayoutReverse, HeaderSectionWordsPaddingAndTailStayAsTheyAre) {
    LayoutContents layout;
    layout.first_word = 0x1234;
    layout.track_length = 777;  // not recomputed, though the lengths add up to 30
    layout.lateral_count = 1;
    append_section(layout, straight_section(10), arc_entries(1), {}, 501);
    append_section(layout, arc_section(20, 0, 0), arc_entries(1), {}, 502);
    layout.section_padding = image_of("pad!");
    layout.tail = image_of("tail bytes");
    LayoutContents out = reversed(layout);
    EXPECT_EQ(out.first_word, 0x1234);
    EXPECT_EQ(out.track_length, 777);
    // These words stay in file order and do not follow their sections: 501 is still first although
    // the arc, appended with 502, is now the first section.
    EXPECT_EQ(out.section_words, (std::vector<std::int32_t>{501, 502}));
    EXPECT_EQ(out.section_padding, image_of("pad!"));
    EXPECT_EQ(out.tail, image_of("tail bytes"));
    EXPECT_EQ(out.sections.at(0).kind, arc_kind);
}

TEST(LayoutReverse, LateralCountZeroStillReversesSectionsAndSpans) {
    LayoutContents layout;
    // No offset is zero, so negating or moving one would show; with a lateral_count of 0 none may
    // change.
    for (size_t k = 0; k < 16; ++k) layout.lateral_offsets[k] = static_cast<std::int32_t>(k + 1);
    append_section(layout, straight_section(10), {}, {span_entry(1, 2)});
    append_section(layout, arc_section(20, 0, 0), {}, {span_entry(3, 4)});
    // A stale index that must not leak through: the new one is a running total of lateral_count,
    // which is 0 for both sections.
    for (SectionRecord& r : layout.sections) r.lateral_index = 99;
    Image source = build_layout(layout);
    LayoutContents out = read_layout(reversed_image(source));
    EXPECT_EQ(out.lateral_offsets, layout.lateral_offsets);
    EXPECT_TRUE(out.lateral_entries.empty());
    ASSERT_EQ(out.sections.size(), 2u);
    EXPECT_EQ(out.sections[0].length, 20);
    EXPECT_EQ(out.sections[1].length, 10);
    EXPECT_EQ(out.sections[0].lateral_index, 0);
    EXPECT_EQ(out.sections[1].lateral_index, 0);
    EXPECT_EQ(out.span_entries.at(0).span_from, -4);
    EXPECT_EQ(out.span_entries.at(1).span_from, -2);
    EXPECT_EQ(reversed_image(source).size(), source.size());
}

TEST(LayoutReverse, OneSectionKeepsItsPlaceAndTurnsRound) {
    LayoutContents layout;
    layout.lateral_count = 2;
    append_section(layout, straight_section(100, 0x12345678, one, 0),
                   {lateral_entry(0, 0, 0, 1, 0, 0), lateral_entry(0, 0, 0, 2, 0, 0)}, {span_entry(-3, 4)});
    layout.sections[0].start_dist = 555;
    layout.sections[0].span_index = 0;
    LayoutContents out = reversed(layout);
    // The heading gains half a turn, 0x12345678 + 0x80000000. With no section before it,
    // start_dist comes out at 0 rather than the 555 put in the source.
    SectionRecord expected = straight_section(100, static_cast<std::int32_t>(0x92345678u), -one, 0);
    expected.span_count = 1;
    EXPECT_EQ(out.sections, std::vector<SectionRecord>{expected});
    EXPECT_EQ(out.lateral_entries,
              (std::vector<LateralEntry>{lateral_entry(0, 0, 0, 2, 100, 0), lateral_entry(0, 0, 0, 1, 100, 0)}));
    EXPECT_EQ(out.span_entries, std::vector<SpanEntry>{span_entry(-4, 3)});
}

// Going round twice adds two half turns to a heading, which wrap to nothing, and undoes the
// negations and the span data shift. Byte equality holds when derived fields are already
// consistent and a straight's length times shape is a whole number, as here with shapes of 1, 0
// and -1.
TEST(LayoutReverse, ReversingTwiceGivesBackANormalisedLayout) {
    LayoutContents layout;
    layout.first_word = 3;
    layout.lateral_count = 2;
    layout.lateral_offsets = {-40, 40, 7, 8};
    append_section(layout, straight_section(3000, 0x01000000, one, 0),
                   {lateral_entry(1, 2, 3, 4, 10, 20), lateral_entry(5, 6, 7, 8, 30, 40)},
                   {span_entry(-1, 1, {1, 2, 3, 4, 5, 6}), span_entry(2, 5, {7, 8, 9, 10, 11, 12})});
    append_section(layout, arc_section(2000, 0x01000000, 0x08000000, 3, 4),
                   {lateral_entry(-1, 0, 0, 9, 50, 60), lateral_entry(0, 0, 0, 0, 0, 0)});
    // The heading follows from the arc before it: 0x01000000 + 2 * 0x08000000 = 0x11000000.
    append_section(layout, straight_section(1000, 0x11000000, 0, -one),
                   {lateral_entry(0, 1, 0, 0, 70, 80), lateral_entry(2, 0, 0, 0, 90, 1)},
                   {span_entry(0, 9, {13, 14, 15, 16, 17, 18}), span_entry(-9, 0, {19, 20, 21, 22, 23, 24}),
                    span_entry(4, 4, {25, 26, 27, 28, 29, 30})});
    // Needs the sections in place, so it follows the last append_section.
    layout.track_length = lap_length(layout);
    layout.tail = image_of("end");
    const Image normalised = build_layout(layout);
    EXPECT_EQ(reversed_image(reversed_image(normalised)), normalised);

    // What the text lets change: unused shape words, derivative words, running totals, and a
    // straight's anchor that moved by a fraction.
    LayoutContents messy = layout;
    messy.sections[0].shape_e = 5;
    messy.sections[1].shape_d = 6;
    messy.sections[1].shape_e = 7;
    messy.sections[2].start_dist = messy.sections[2].lateral_index = -1;
    messy.lateral_entries[0].s2 = messy.lateral_entries[0].s1 = 0;
    // Half of a length of 3 moves anchors by 1.5, so each pass drops a fraction and an anchor need
    // not return to its old value.
    messy.sections[0].shape_a = half;
    messy.sections[0].length = 3;
    messy.lateral_entries[1].anchor_a = 1;  // 1 + 1.5 -> 2, then 2 - 1.5 -> 0
    LayoutContents expected = messy;
    expected.sections[0].shape_e = one;
    expected.sections[1].shape_d = expected.sections[1].shape_e = cc;
    expected.sections[1].start_dist = 3;
    // Takes back the record from before the stale running fields were set. start_dist then follows
    // the shortened first section: 3 + 2000 = 2003.
    expected.sections[2] = layout.sections[2];
    expected.sections[2].start_dist = 2003;
    expected.lateral_entries[0] = lateral_entry(1, 2, 3, 4, 9, 20);  // 10 + 1.5 -> 11, then 11 - 1.5 -> 9
    expected.lateral_entries[1].anchor_a = 0;
    EXPECT_EQ(read_layout(reversed_image(reversed_image(build_layout(messy)))), expected);
}

TEST(LayoutReverse, OverlappingSpanRangesAreReadWhereTheyPoint) {
    // Ranges that overlap stay inside the block and fill it exactly, so they are accepted.
    LayoutContents layout;
    append_section(layout, straight_section(10), {}, {span_entry(1, 2)});
    append_section(layout, straight_section(10), {}, {span_entry(3, 4), span_entry(5, 6)});
    // Points the first section at entry (3, 4), which the second section also owns. The counts
    // still add up to the three entries in the block, entry (1, 2) is read by no section, and (3,
    // 4) is written twice.
    layout.sections[0].span_index = 1;
    LayoutContents out = reversed(layout);
    EXPECT_EQ(out.span_entries, (std::vector<SpanEntry>{span_entry(-6, -5), span_entry(-4, -3), span_entry(-4, -3)}));
}

TEST(LayoutReverse, MalformedLayoutsAreRefusedUntouched) {
    const std::string short_buffer = "Unexpected end of file buffer\n";
    // Each case changes one thing, either in the contents before they are serialised or in the
    // finished bytes. Wrong sizes and counts need the first, a cut or overwritten image the
    // second.
    struct Case {
        const char* what;
        std::function<void(LayoutContents&)> edit_layout;
        std::function<void(Image&)> edit_image;
        std::string message;
    };
    auto none = [](LayoutContents&) {};
    auto keep = [](Image&) {};
    const Case cases[] = {
        {"wrong tag", none, [](Image& i) { std::memcpy(i.data(), "TRAK", 4); }, "Expected KART from file, got TRAK\n"},
        {"empty image", none, [](Image& i) { i.clear(); }, short_buffer},
        {"header cut short", none, [](Image& i) { i.resize(24); }, short_buffer},
        {"section block cut short", none, [](Image& i) { i.pop_back(); }, short_buffer},
        {"lateral_count 17", [](LayoutContents& l) { l.lateral_count = 17; }, keep, short_buffer},
        {"negative lateral_count", [](LayoutContents& l) { l.lateral_count = -1; }, keep, short_buffer},
        {"negative section_count", [](LayoutContents& l) { l.section_count_override = -1; }, keep, short_buffer},
        {"negative span_block_size", [](LayoutContents& l) { l.span_block_size_override = -32; }, keep, short_buffer},
        {"negative section_block_size", [](LayoutContents& l) { l.section_block_size_override = -1; }, keep,
         short_buffer},
        {"section block smaller than its records", [](LayoutContents& l) { l.section_block_size_override = 103; }, keep,
         short_buffer},
        {"negative span_count", [](LayoutContents& l) { l.sections[0].span_count = -1; }, keep, short_buffer},
        {"negative span_index", [](LayoutContents& l) { l.sections[1].span_index = -1; }, keep, short_buffer},
        {"spans past the block", [](LayoutContents& l) { l.sections[1].span_index = 2; }, keep, short_buffer},
        {"span_index at the 32-bit limit", [](LayoutContents& l) { l.sections[1].span_index = INT_MAX; }, keep,
         short_buffer},
        {"counts exceed the block", [](LayoutContents& l) { l.sections[0].span_count = 2; }, keep, short_buffer},
        {"an entry no section owns", [](LayoutContents& l) { l.span_entries.push_back(span_entry(0, 0)); }, keep,
         short_buffer},
        {"span block not whole entries", [](LayoutContents& l) { l.span_padding = image_of("four"); }, keep,
         short_buffer},
    };
    for (const Case& c : cases) {
        LayoutContents layout;
        layout.lateral_count = 1;
        append_section(layout, straight_section(10), arc_entries(1), {span_entry(1, 2)});
        // The valid base has three spans: one at index 0 and two at index 1. Index 2 with two
        // spans would end at 4, past the block. A first count of 2 stays inside the block but
        // makes the counts total 4, so the sum has to be checked as well as the ranges.
        append_section(layout, arc_section(10, 0, 1), arc_entries(1), {span_entry(3, 4), span_entry(5, 6)});
        c.edit_layout(layout);
        Image image = build_layout(layout);
        c.edit_image(image);
        // The checks below print no case name of their own, so the trace tells which case failed.
        SCOPED_TRACE(c.what);
        // Refused before the first byte is handed on.
        Image written;
        std::uint8_t buffer[16 * lateral_entry_size];
        // Adds one byte per call whatever the size, so written shows whether anything was handed
        // on at all.
        auto append = [](void* context, const std::uint8_t*, std::size_t) {
            static_cast<Image*>(context)->push_back(1);
            return true;
        };
        ChunkWriter writer(buffer, sizeof buffer, append, &written);
        EXPECT_FATAL(stream_reversed_layout(image.data(), static_cast<std::int32_t>(image.size()), writer), c.message);
        // Finishing after the refusal brings out anything left in the buffer, so an empty written
        // also rules out output that was merely held back.
        EXPECT_TRUE(writer.finish());
        EXPECT_TRUE(written.empty());
    }
}
