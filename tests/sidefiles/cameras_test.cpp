// Cameras: distances from the other end of the lap, take-over points handed to the neighbour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <vector>

#include "layout/layout_header.h"
#include "sidefiles/cameras.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/sidefile_builders.h"
#include "support/track_params.h"

using namespace trackrev;

namespace {

// Checks the reversal of camera lists: the order turns round, each distance becomes lap minus
// distance, and each take-over offset is worked out afresh from the take-over point of the next
// camera in the source, the last one using the first. Cases are short lists of distance and offset
// pairs, which are expanded to full records, written into an image, converted in place and read
// back as pairs. Further tests follow the other record fields, the second list and the bytes after
// it, the lap length taken from the layout, and the images that are refused.
struct Cam {
    float dist;
    float switch_offset;
};

std::vector<CameraRecord> cameras_of(const std::vector<Cam>& list) {
    std::vector<CameraRecord> records;
    for (const Cam& c : list) records.push_back(camera(c.dist, c.switch_offset));
    return records;
}

// Distance and take-over offset of every camera of a list, in order.
std::vector<Cam> placed(const std::vector<CameraRecord>& records) {
    std::vector<Cam> list;
    for (const CameraRecord& r : records) list.push_back({r.cam_dist, r.cam_switch});
    return list;
}

// Exact comparison is intended, as several cases turn on the last bit of a single-precision value.
// The operators stand in the same namespace as Cam so that argument-dependent lookup finds them
// when GoogleTest compares and prints vectors of it.
bool operator==(const Cam& a, const Cam& b) { return a.dist == b.dist && a.switch_offset == b.switch_offset; }
std::ostream& operator<<(std::ostream& out, const Cam& c) {
    // Nine significant digits tell any two floats apart; the default six would print 499.99997 and
    // 500 alike.
    return out << std::setprecision(9) << c.dist << " / " << c.switch_offset;
}

CameraContents converted(const CameraContents& source, double lap_metres) {
    Image image = build_cameras(source);
    reverse_cameras(image.data(), static_cast<std::int32_t>(image.size()), lap_metres);
    return read_cameras(image);
}

struct ListCase {
    const char* label;
    std::vector<Cam> source;
    std::vector<Cam> expected;
};

}  // namespace

TEST(Cameras, ListsOnALapOf1000Metres) {
    const float just_below_100 = 99.99999237060546875f;  // 100 - 2^-17, exact in single precision
    // In the worked example the source take-over points are 100 - 20 = 80, 350 and 700. The camera
    // at 800 moves to 200 and gets 800 - 80 = 720, which is above half a lap and so drops by 1000
    // to -280; the one at 400 gets 400 - 700 = -300. An offset below minus half a lap is not
    // raised.
    const ListCase cases[] = {
        {"worked example", {{100, -20}, {400, -50}, {800, -100}}, {{200, -280}, {600, -300}, {900, -250}}},
        {"a negative take-over sum is brought into the lap",
         {{10, -30}, {400, -50}, {800, -100}},
         {{200, -180}, {600, -300}, {990, -340}}},
        {"single camera: its own take-over point", {{300, -40}}, {{700, 40}}},
        {"single camera: more than half a lap is pulled back", {{900, -600}}, {{100, -400}}},
        {"single camera: less than minus half a lap is left", {{10, -30}}, {{990, -970}}},
        {"a take-over sum of exactly 0 is not wrapped", {{20, -20}, {300, -10}}, {{700, 300}, {980, -270}}},
        {"an offset of exactly half a lap is kept", {{100, -10}, {590, -10}}, {{410, 500}, {900, -480}}},
        // 600 - (100 - 2^-17) is just above 500 but stores as 500.0f, which is not above half a lap.
        {"the stored offset meets the half-lap test", {{just_below_100, 0}, {600, -10}}, {{400, 500}, {900, -490}}},
        // 1 + 2^-30 keeps only 1.0f as a take-over point, so the first camera's offset is exactly 0.
        {"take-over points are single precision", {{1, 0}, {1, 0x1p-30f}}, {{999, 0}, {999, 0}}},
        // The sum -1 + 2^-15 + 2^-30 is stored as -1 + 2^-15, and 1000 plus that lies exactly between two
        // floats: the tie goes to 999, where the unrounded sum would have reached 999 + 2^-14.
        {"a wrapped take-over point adds the lap to the stored sum",
         {{0x1p-15f + 0x1p-30f, -1}},
         {{999.99993896484375f, -998.99993896484375f}}},
        {"no cameras", {}, {}},
    };
    for (const ListCase& c : cases) {
        CameraContents source;
        source.first = cameras_of(c.source);
        EXPECT_EQ(placed(converted(source, 1000.0).first), c.expected) << c.label;

        // The list on its own, at the first record.
        Image image = build_cameras(source);
        reverse_camera_list(image.data() + camera_header_size + 4, static_cast<std::int32_t>(c.source.size()), 1000.0);
        EXPECT_EQ(placed(read_cameras(image).first), c.expected) << c.label;
    }
}

TEST(Cameras, BothListsAreConvertedIndependently) {
    struct BothCase {
        const char* label;
        std::vector<Cam> first, second;
        std::vector<Cam> expected_first, expected_second;
    };
    // The second list has take-over points 260 and 510, so its offsets are 500 - 260 = 240 and 300
    // - 510 = -210, with nothing taken from the first list. A camera alone in its list refers to
    // itself: 300 - 260 = 40.
    const BothCase cases[] = {
        {"two lists", {{100, -20}, {400, -50}, {800, -100}}, {{300, -40}, {500, 10}},
         {{200, -280}, {600, -300}, {900, -250}}, {{500, 240}, {700, -210}}},
        {"empty first list: the second count follows its count word", {}, {{300, -40}}, {}, {{700, 40}}},
        {"empty second list", {{300, -40}}, {}, {{700, 40}}, {}},
    };
    for (const BothCase& c : cases) {
        CameraContents source;
        source.first = cameras_of(c.first);
        source.second = cameras_of(c.second);
        source.tail = image_of("after");
        CameraContents result = converted(source, 1000.0);
        EXPECT_EQ(placed(result.first), c.expected_first) << c.label;
        EXPECT_EQ(placed(result.second), c.expected_second) << c.label;
        EXPECT_EQ(result.tail, source.tail) << c.label;
    }
}

TEST(Cameras, UntouchedFieldsTravelWithTheirRecord) {
    CameraContents source;
    source.word_4 = 0x11223344;
    source.word_8 = -9;
    for (std::uint8_t k = 0; k < 3; ++k) {
        CameraRecord r = camera(100.0f + 300.0f * k, -10);
        // The side values are 2.5, 0 and 0.5; the zero in the middle is there for the sign check
        // below.
        r.cam_lateral = k == 1 ? 0.0f : 2.5f - k;
        r.word_8 = 0xA0u + k;
        r.extra.fill(static_cast<std::uint8_t>(0xB0 + k));
        r.extra[39] = k;
        source.first.push_back(r);
    }
    source.tail = image_of("tail bytes");
    CameraContents result = converted(source, 1000.0);

    EXPECT_EQ(result.word_4, source.word_4);
    EXPECT_EQ(result.word_8, source.word_8);
    EXPECT_EQ(result.tail, source.tail);
    ASSERT_EQ(result.first.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        // Result k comes from source 2 - k. The middle record keeps its place but has to be
        // mirrored like the others.
        const CameraRecord& from = source.first[2 - k];
        const CameraRecord& to = result.first[k];
        EXPECT_EQ(to.word_8, from.word_8) << k;
        EXPECT_EQ(to.extra, from.extra) << k;
        // 0.0 and -0.0 compare equal, so this line alone would not notice a zero whose sign was
        // left alone.
        EXPECT_EQ(to.cam_lateral, -from.cam_lateral) << k;
        EXPECT_EQ(std::signbit(to.cam_lateral), !std::signbit(from.cam_lateral)) << k;  // 0.0 turns into -0.0
    }
}

TEST(Cameras, TheLapComesFromTheLayout) {
    CameraContents source;
    source.first = cameras_of({{5, -1}});
    Image image = build_cameras(source);
    // 500000 layout units are 25.4 metres, so the camera moves to 25.4 - 5 = 20.4. Its own
    // take-over point, 5 - 1 = 4, gives the offset 5 - 4 = 1.
    reverse_cameras(image.data(), static_cast<std::int32_t>(image.size()), length_in_metres(500000));
    EXPECT_EQ(placed(read_cameras(image).first), (std::vector<Cam>{{20.4f, 1}}));
}

TEST(Cameras, MalformedFilesAreRefused) {
    const CameraRecord cam = camera(100, -10);
    CameraContents two_lists;
    two_lists.first = {cam, cam};
    two_lists.second = {cam};
    const Image whole = build_cameras(two_lists);
    // Takes bytes off the end, where the image holds one record, before it the four-byte second
    // count, and before that the first list. Dropping a record and 5 bytes therefore takes one
    // byte from the first list, and a record and 2 bytes splits the count.
    auto cut = [&](size_t drop) { return Image(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(drop)); };
    Image wrong_tag = build_cameras({});
    std::copy_n("MACX", 4, wrong_tag.begin());
    CameraContents negative = two_lists;
    // Only the count word changes and the records stay in place, so it is the sign that gets
    // refused and not a lack of data.
    negative.first_count_override = -1;
    CameraContents negative_second = two_lists;
    negative_second.second_count_override = -2;

    struct Refused {
        const char* label;
        Image image;
        const char* message;
    };
    const Refused cases[] = {
        {"wrong tag", wrong_tag, "Expected MACT from file, got MACX\n"},
        {"header cut", ByteWriter().tag("MACT").i32(0).bytes, "Unexpected end of file buffer\n"},
        {"first list one byte short", cut(camera_record_size + 5), "Unexpected end of file buffer\n"},
        {"second count missing", cut(camera_record_size + 2), "Unexpected end of file buffer\n"},
        {"second list one byte short", cut(1), "Unexpected end of file buffer\n"},
        {"negative first count", build_cameras(negative), "Unexpected end of file buffer\n"},
        {"negative second count", build_cameras(negative_second), "Unexpected end of file buffer\n"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        Image image = c.image;
        EXPECT_FATAL(reverse_cameras(image.data(), static_cast<std::int32_t>(image.size()), 1000.0), c.message);
    }
}
