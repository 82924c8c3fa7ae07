// Reading and writing the tagged model container.

#include <gtest/gtest.h>

#include "model/model_container.h"
#include "support/bytes.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

// Builds container images in memory, reads them into a record and checks the record, the bytes
// written back from it, or the message of the failure. The record holds pointers into the image
// that was read, so each test keeps its image alive and unmoved until the writer has run on the
// record. Reading is tolerant in some respects, such as section order, repeated kinds and
// incomplete last entries, and writing then gives one fixed form. Malformed input ends in a fatal
// error with an exact text instead.
ModelSections read(Image& image) {
    ModelSections model;
    read_model_sections(image.data(), static_cast<std::int32_t>(image.size()), model);
    return model;
}

Image bytes_of(std::initializer_list<int> values) {
    Image out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace

// The last case needs a 64-bit result: 2147483647 rounds up to 2147483648, one more than a 32-bit
// signed integer can hold.
TEST(ModelContainer, RoundUpToFour) {
    const std::int64_t cases[][2] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {40, 40}, {INT32_MAX, 2147483648}};
    for (const auto& c : cases) EXPECT_EQ(round_up_4(c[0]), c[1]) << c[0];
}

// The bytes can come back unchanged only because the input already has the writer's form: SZYX,
// NALP, NRTS, MIRP, DNAH in this order, with spaces as fill.
TEST(ModelContainer, WellFormedFileRoundTripsByteForByte) {
    Image dnah = words_data({77, 4, 78, 4});
    Image image = build_model({0x5a5a,
                               {{"SZYX", 1, image_of("abcdef")},  // two spaces of fill
                                {"NALP", 2, plane_data({{1, 2, 3, 4}, {5, 6, 7, 8}})},
                                {"NRTS", 3, image_of("strings")},
                                {"MIRP", 4, words_data({4, 3, 0})},
                                {"DNAH", 5, dnah}}});
    // Copied before reading, so that the last comparison would also notice a change made to the
    // image itself.
    Image original = image;
    ModelSections model = read(image);
    EXPECT_EQ(model.header_word, 0x5a5a);
    EXPECT_EQ(model.szyx_size, 6);
    EXPECT_EQ(model.nrts_size, 7);
    EXPECT_EQ(model.plane_count, 2);
    EXPECT_EQ(model.prim_size, 12);
    // The first word of the primitive data is the root offset, and it counts towards the 12 bytes
    // of the size.
    EXPECT_EQ(model.root_offset, 4);
    EXPECT_EQ(model.dnah_count, 2);
    // The record points into the image rather than copying it.
    EXPECT_EQ(model.prim_data, image.data() + 12 + 20 + 12 + 32 + 20 + 12);
    EXPECT_EQ(write_model_sections(model), original);
}

TEST(ModelContainer, WriterFixesOrderFillAndSizes) {
    // "MIRP", "NALP" (40 bytes: the half plane is dropped), "DNAH" (12 bytes: the half entry is
    // dropped), an empty "SZYX", with zero fill bytes and bytes behind the body.
    Image prims = words_data({0, 3, 9});
    prims.push_back(0xEE);  // 13 bytes
    Image planes = plane_data({{1, 2, 3, 4}, {5, 6, 7, 8}});
    // Two planes take 32 bytes, so 40 leaves 8 bytes of 0xAB that make no whole 16-byte plane.
    planes.resize(40, 0xAB);
    Image image = build_model({7,
                               {{"MIRP", 11, prims, {}, 0x00},
                                {"NALP", 12, planes},
                                {"DNAH", 13, words_data({1, 2, 3})},
                                {"SZYX", 14, {}}},
                               {},
                               image_of("junk behind the body")});
    ModelSections model = read(image);
    EXPECT_EQ(model.plane_count, 2);
    EXPECT_EQ(model.dnah_count, 1);
    // An empty section still gets a non-null pointer and an absent one stays null. That is how the
    // output can contain an empty SZYX but no NRTS.
    EXPECT_NE(model.szyx_data, nullptr);
    EXPECT_EQ(model.nrts_data, nullptr);

    // Each section keeps its own word (14, 12, 11, 13) when it moves. The size of MIRP stays 13,
    // as fill is not counted in it.
    Image expected = build_model({7,
                                  {{"SZYX", 14, {}},
                                   {"NALP", 12, plane_data({{1, 2, 3, 4}, {5, 6, 7, 8}})},
                                   {"MIRP", 11, prims},  // fill now three spaces
                                   {"DNAH", 13, words_data({1, 2})}}});
    EXPECT_EQ(write_model_sections(model), expected);
}

// The later MIRP replaces word, data and size together; nothing of the first is merged in or
// written out.
TEST(ModelContainer, LaterSectionOfAKindReplacesTheEarlier) {
    Image image = build_model({0,
                               {{"MIRP", 1, words_data({0, 1})},
                                {"MIRP", 2, words_data({0, 2, 2})},
                                {"NALP", 3, {}}}});
    ModelSections model = read(image);
    EXPECT_EQ(model.prim_word, 2);
    EXPECT_EQ(model.prim_size, 12);
    ParsedModel out = parse_model(write_model_sections(model));
    ASSERT_EQ(out.sections.size(), 2u);
    EXPECT_EQ(out.sections[1].tag, "MIRP");
    EXPECT_EQ(out.sections[1].data, words_data({0, 2, 2}));
}

TEST(ModelContainer, EmptyOrNegativeBodyGivesAnEmptyRecord) {
    for (std::int32_t body : {0, -5}) {
        Image image = image_of("4OD3");
        Image words = words_data({3, body});
        image.insert(image.end(), words.begin(), words.end());
        // A lone byte is too short for a section header, so a reader that went past the empty body
        // would fail here.
        image.push_back('M');
        ModelSections model = read(image);
        EXPECT_EQ(model.header_word, 3) << body;
        EXPECT_EQ(model.prim_data, nullptr) << body;
        EXPECT_EQ(model.planes, nullptr) << body;
        EXPECT_EQ(model.root_offset, 0) << body;
        // Always written: an empty "NALP" and an empty "MIRP".
        ParsedModel out = parse_model(write_model_sections(model));
        ASSERT_EQ(out.sections.size(), 2u);
        EXPECT_EQ(out.sections[0].tag, "NALP");
        EXPECT_EQ(out.sections[1].tag, "MIRP");
        EXPECT_TRUE(out.sections[1].data.empty());
    }
}

TEST(ModelContainer, MalformedFilesAreRefused) {
    struct Case {
        const char* label;
        Image image;
        const char* message;
    };
    const Image mirp = words_data({0, 0});
    // Sizes count from different places. One MIRP with 8 data bytes makes a body of 12 + 8 = 20
    // bytes after the 12-byte file header, so a stated 25 is too long although the file has 32.
    // With four more bytes a stated 24 fits, but the second section header is then cut after its
    // tag.
    const Case cases[] = {
        {"wrong magic", image_of(std::string("KART\0\0\0\0\0\0\0\0", 12)), "Expected 4OD3 from file, got KART\n"},
        {"header cut", image_of(std::string("4OD3\0\0\0\0", 8)), "Unexpected end of file buffer\n"},
        {"body longer than the file", build_model({0, {{"MIRP", 0, mirp}}, 25}), "3do data too short\n"},
        {"cut fill bytes", build_model({0, {{"SZYX", 0, image_of("12345"), {}, 0x20, 0}}}),
         "Unexpected end of file buffer\n"},
        {"cut section header", build_model({0, {{"MIRP", 0, mirp}}, 24, image_of("MIRP")}),
         "Unexpected end of file buffer\n"},
        {"data past the body", build_model({0, {{"MIRP", 0, mirp, 12}}}), "Unexpected end of file buffer\n"},
        {"unknown tag", build_model({0, {{"TEXT", 0, {}}}}), "Unsupported section type TEXT in 3do file\n"},
        {"known tags reversed", build_model({0, {{"PRIM", 0, mirp}}}), "Unsupported section type PRIM in 3do file\n"},
        {"planes tag reversed", build_model({0, {{"PLAN", 0, {}}}}), "Unsupported section type PLAN in 3do file\n"},
        {"negative data size", build_model({0, {{"NRTS", 0, Image(8, 0), -4}}}), "Unexpected end of file buffer\n"},
        {"primitive data without a root word", build_model({0, {{"MIRP", 0, bytes_of({1, 0, 0})}}}),
         "Unexpected end of file buffer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases are const while reading takes a mutable image, so each gets its own copy.
        Image image = c.image;
        EXPECT_FATAL(read(image), c.message);
    }
}
