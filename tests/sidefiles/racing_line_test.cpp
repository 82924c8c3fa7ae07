// Racing lines: point order, mirrored sides, and what the conversion leaves alone.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "sidefiles/racing_line.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/sidefile_builders.h"

using namespace trackrev;

namespace {

// Checks that the points of a racing line come out in the opposite order with their two side
// values negated, while the word before the count, the other fields of a point and the bytes after
// the list stay as they are. Contents are built into an image, converted in place and compared
// byte by byte with an image built from the expected contents, so sign bits and NaN payloads count
// too. Refused images must remain unchanged.
const float quiet_nan = std::bit_cast<float>(0x7fc01234u);
// The same NaN with only the sign bit added; the low bits 0x1234 show whether the payload
// survives.
const float negated_nan = std::bit_cast<float>(0xffc01234u);

Image reversed(Image image) {
    reverse_racing_line(image.data(), static_cast<std::int32_t>(image.size()));
    return image;
}

struct LineCase {
    const char* label;
    RacingLineContents source;
    RacingLineContents expected;
};

}  // namespace

TEST(RacingLine, ReversesPointsAndMirrorsSides) {
    const Image tail = image_of("tail\x01\x02");
    const LineCase cases[] = {
        {"no points", {7, {}, tail, {}}, {7, {}, tail, {}}},
        {"one point", {7, {{1, 2.5f, 3, -4, 5}}, tail, {}}, {7, {{1, 2.5f, -3, 4, 5}}, tail, {}}},
        {"odd count: the middle point stays, mirrored",
         {-1, {{1, 10, 0.5f, 1.5f, 11}, {2, 20, -2, 0.0f, 21}, {3, 30, 7, -8, 31}}, tail, {}},
         {-1, {{3, 30, -7, 8, 31}, {2, 20, 2, -0.0f, 21}, {1, 10, -0.5f, -1.5f, 11}}, tail, {}}},
        {"even count, no tail",
         {0x12345678, {{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}}, {}, {}},
         {0x12345678, {{2, 2, -2, -2, 2}, {1, 1, -1, -1, 1}}, {}, {}}},
        {"sign bits flip: -0.0 and NaN payloads",
         {0, {{0, quiet_nan, -0.0f, quiet_nan, 0}}, {}, {}},
         {0, {{0, quiet_nan, 0.0f, negated_nan, 0}}, {}, {}}},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(reversed(build_racing_line(c.source)), build_racing_line(c.expected)) << c.label;
}

TEST(RacingLine, ConvertingTwiceGivesTheImageBack) {
    // These values are awkward for arithmetic: 1e-40f is subnormal and would be lost where such
    // numbers are flushed to zero, and a NaN does not equal itself, so only its bits can be
    // compared.
    RacingLineContents line{-5, {{1, 0.25f, -0.0f, quiet_nan, 2}, {3, 1e30f, 0.0f, -7, 4}, {5, -1, 1e-40f, 9, 6}},
                            image_of("trailing bytes"), {}};
    const Image source = build_racing_line(line);
    EXPECT_EQ(reversed(reversed(source)), source);
}

TEST(RacingLine, ShortOrImpossiblePointListsAreRefusedUntouched) {
    const RacingLinePoint point{1, 2, 3, 4, 5};
    struct Refused {
        const char* label;
        Image image;
    };
    // The last initialiser, where given, replaces the stored count. 0x40000000 is 2^30, and times
    // a point size divisible by four it makes a multiple of 2^32, which is 0 in 32 bits and would
    // seem to fit.
    const Refused cases[] = {
        {"no header", {}},
        {"count word cut", ByteWriter().i32(0).u8(1).bytes},
        {"last point one byte short",
         [&] {
             Image image = build_racing_line({0, {point, point}, {}, {}});
             image.pop_back();
             return image;
         }()},
        {"count beyond the image", build_racing_line({0, {point}, {}, 2})},
        {"count whose byte size wraps in 32 bits", build_racing_line({0, {point}, {}, 0x40000000})},
        {"negative count", build_racing_line({0, {point, point}, {}, -1})},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        Image image = c.image;
        EXPECT_FATAL(reverse_racing_line(image.data(), static_cast<std::int32_t>(image.size())),
                     "Unexpected end of file buffer\n");
        EXPECT_EQ(image, c.image);
    }
}
