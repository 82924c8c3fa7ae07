// Single-field corruptions of well-formed files: negative, zero and huge counts and sizes,
// offsets past the end, cycles and link loops in models, archive entries that point outside the
// file. Each row names the outcome: the file converts, or the run stops with exactly this message.
// Together the rows pin down how every converter treats what its format leaves open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "model/primitive_walk.h"
#include "model/section_tree.h"
#include "robustness/fixed_messages.h"
#include "robustness/outcome.h"
#include "robustness/sample_files.h"
#include "run/run_paths.h"
#include "settings/settings_rewriter.h"
#include "sidefiles/cameras.h"
#include "sidefiles/page_bitmap.h"
#include "sidefiles/racing_line.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/fixtures/layout_builder.h"
#include "support/fixtures/track_dir.h"
#include "support/track_params.h"

using namespace trackrev;

namespace {

// An empty optional stands for a run that ends with no message. expect_rows turns it into
// "(converts)" on both sides, so a failure reads the same whether the message was missing or
// unexpected.
const std::optional<std::string> converts;
constexpr const char* end_of_buffer = "Unexpected end of file buffer\n";
constexpr const char* unrecognised = "Unrecognised track 3do file format\n";
constexpr std::int32_t huge = 2000000000;

// Overwrites four bytes and leaves the rest of the image and its size as they were, so a row
// changes one field and nothing moves. There is no bounds check here: the offset must lie at least
// four bytes before the end. It need not be a multiple of four; the bitmap rows write at 25, 29
// and 33.
void put(Image& image, size_t at, std::int32_t value) { store_i32(image.data() + at, value); }

// One row of a table: change edits a fresh copy of the sample, and name only labels a failure.
struct Corruption {
    const char* name;
    std::function<void(Image&)> change;
    std::optional<std::string> expected;  // converts, the exact message, or any_message
};

// Where the message depends on what the bytes beyond a field happen to hold.
const std::string any_message = "(a message of the converter's set)";

// The converters take the buffer length as a signed 32-bit value, so the cast is kept in one
// place.
std::int32_t size_of(const Image& image) { return static_cast<std::int32_t>(image.size()); }
Image default_layout() { return samples::layout(); }

// Builds the sample anew for each row, so no corruption carries over into the next. An any_message
// row passes only if the run stopped, and with a message from the fixed set; every other row
// compares the exact text, or "(converts)" when there is none. The checks are EXPECT, so one bad
// row does not hide those after it.
void expect_rows(const char* kind, Image (*sample)(), const std::function<void(Image&)>& convert,
                 const std::vector<Corruption>& rows) {
    for (const Corruption& row : rows) {
        Image image = sample();
        row.change(image);
        std::optional<std::string> result = outcome_of([&] { convert(image); });
        if (row.expected == any_message)
            EXPECT_TRUE(result && fixed_messages::in_set(fixed_messages::all_set(), *result))
                << kind << ": " << row.name << ": " << result.value_or("(converts)");
        else
            EXPECT_EQ(result.value_or("(converts)"), row.expected.value_or("(converts)")) << kind << ": " << row.name;
    }
}

class Corrupted : public testing::Test {
};

// The layout sample: lateral_count 2, four sections, four span entries, a 4-byte tail.
namespace lay {
// Byte offsets into the sample. Eight lateral entries (4 sections times 2) of 32 bytes start at
// 108 and end at 364; four span entries of 32 bytes then end at 492, where the section records
// start. A change to the sample's counts moves these blocks, and the constants have to follow.
constexpr size_t lateral_count = 12, section_count = 16, span_block_size = 20, section_block_size = 24;
constexpr size_t lateral_entries = 108, section_block = 492;  // the span block lies between, at 364
// Section records are 52 bytes each, so record(1) is 544 and record(4), one past the last, is 700.
constexpr size_t record(size_t i) { return section_block + 52 * i; }
// Field offsets inside a section record, to be added to record(i).
constexpr size_t kind = 0, span_count = 44, span_index = 48;
}  // namespace lay

TEST_F(Corrupted, LayoutHeaderAndReversal) {
    // 700 bytes up to the end of the records plus the 4-byte tail makes 704. If the sample has
    // another size, the offsets above no longer hit the fields they name, so the test stops here
    // instead of running rows that mean nothing.
    ASSERT_EQ(samples::layout().size(), lay::record(4) + 4);
    // These rows go through two entry points and must give the same outcome in both. The limits
    // are tight: four records need 4 * 52 = 208 bytes, so a section block of 207 is refused. A
    // section_count of 0x08000000 with 2 laterals needs 2^27 * 2 * 32 = 2^33 bytes, which would
    // wrap to 0 in 32 bits and look as if it fitted; the sizes have to be worked out in a wider
    // type.
    const std::vector<Corruption> header_rows{
        {"lateral_count -1", [](Image& i) { put(i, lay::lateral_count, -1); }, end_of_buffer},
        {"lateral_count 17, past the 16 offsets", [](Image& i) { put(i, lay::lateral_count, 17); }, end_of_buffer},
        {"lateral_count huge", [](Image& i) { put(i, lay::lateral_count, huge); }, end_of_buffer},
        {"section_count -1", [](Image& i) { put(i, lay::section_count, -1); }, end_of_buffer},
        {"section_count huge", [](Image& i) { put(i, lay::section_count, huge); }, end_of_buffer},
        {"block sizes past 32 bits", [](Image& i) { put(i, lay::section_count, 0x08000000); }, end_of_buffer},
        {"span_block_size -32", [](Image& i) { put(i, lay::span_block_size, -32); }, end_of_buffer},
        {"span_block_size huge", [](Image& i) { put(i, lay::span_block_size, huge); }, end_of_buffer},
        {"section_block_size -52", [](Image& i) { put(i, lay::section_block_size, -52); }, end_of_buffer},
        {"section_block_size a byte short of its records", [](Image& i) { put(i, lay::section_block_size, 207); },
         end_of_buffer},
        {"section_block_size huge", [](Image& i) { put(i, lay::section_block_size, huge); }, end_of_buffer},
        {"tag KARX", [](Image& i) { i[3] = 'X'; }, "Expected KART from file, got KARX\n"},
        {"track_length the most negative", [](Image& i) { put(i, 8, INT32_MIN); }, converts},
        {"kinds all arcs", [](Image& i) { for (size_t s = 0; s < 4; ++s) put(i, lay::record(s) + lay::kind, 2); },
         converts},
    };
    // The first entry point only locates the blocks and then searches the sections, without
    // reversing anything.
    expect_rows("header", default_layout,
                [](Image& i) { find_end_start_section(i.data(), locate_layout_blocks(i.data(), size_of(i))); },
                header_rows);
    expect_rows("reversal", default_layout, [](Image& i) { reverse_layout_in_memory(i.data(), size_of(i)); }, header_rows);

    // Span counts and indices are expected to be checked by the reversal, so these rows run
    // through it alone. The four entries have indices 0 to 3, which makes 4 the first index
    // outside, and a block of 96 bytes holds 3 entries where the counts ask for 4.
    const std::vector<Corruption> span_rows{
        {"a span_count huge", [](Image& i) { put(i, lay::record(1) + lay::span_count, huge); }, end_of_buffer},
        {"a span_count -1", [](Image& i) { put(i, lay::record(1) + lay::span_count, -1); }, end_of_buffer},
        {"a span_index past the block", [](Image& i) { put(i, lay::record(3) + lay::span_index, 4); }, end_of_buffer},
        {"a span_index -1", [](Image& i) { put(i, lay::record(0) + lay::span_index, -1); }, end_of_buffer},
        {"span_block_size short of the counts", [](Image& i) { put(i, lay::span_block_size, 96); }, end_of_buffer},
        {"section_count 0 beside a span block", [](Image& i) { put(i, lay::section_count, 0); }, end_of_buffer},
        {"overlapping span ranges that add up", [](Image& i) {
             // Only the starts move; the counts stay, so their sum still matches the block and
             // each range stays inside it. Sharing entries between sections is no reason to refuse
             // the file.
             put(i, lay::record(1) + lay::span_index, 0);
             put(i, lay::record(3) + lay::span_index, 0);
         }, converts},
        {"a kind that is neither straight nor arc", [](Image& i) { put(i, lay::record(2) + lay::kind, 7); }, converts},
    };
    expect_rows("reversal", default_layout, [](Image& i) { reverse_layout_in_memory(i.data(), size_of(i)); }, span_rows);
}

// A straight's anchor moved past the 32-bit range keeps the low 32 bits of the exact sum.
TEST_F(Corrupted, LayoutAnchorPastThirtyTwoBitsWraps) {
    // Works on one image directly instead of through expect_rows, because the result to check is a
    // stored value and not a message.
    Image image = samples::layout();
    // Section 0 is a straight of length 4000000 along x (shape_a 1.0); its entries become those
    // of the new last section, lateral order reversed.
    put(image, lay::lateral_entries + 24, INT32_MAX);
    reverse_layout_in_memory(image.data(), size_of(image));
    // Section 0 of 4 becomes section 3 and lateral 0 of 2 becomes lateral 1, so the entry has
    // index 3 * 2 + 1 = 7. Its anchor field is at 108 + 7 * 32 + 24 = 356.
    const size_t moved = lay::lateral_entries + (3 * 2 + 1) * 32 + 24;
    // The sum is done in unsigned arithmetic because signed overflow is undefined. 2147483647 +
    // 4000000 = 2151483647, which reads as -2143483649 once cast to 32 signed bits.
    EXPECT_EQ(load_i32(image.data() + moved), static_cast<std::int32_t>(0x7fffffffu + 4000000u));
}

TEST_F(Corrupted, RacingLineCameraAndBitmapCounts) {
    auto racing = [](Image& i) { reverse_racing_line(i.data(), size_of(i)); };
    // The count is at offset 4 and the sample has three points, so 4 is the smallest count that
    // runs past the data. Zero is a valid count, and a negative one is refused rather than taken
    // as empty.
    expect_rows("racing line", samples::racing_line, racing,
                {
                    {"point_count -1", [](Image& i) { put(i, 4, -1); }, end_of_buffer},
                    {"point_count the most negative", [](Image& i) { put(i, 4, INT32_MIN); }, end_of_buffer},
                    {"point_count huge", [](Image& i) { put(i, 4, huge); }, end_of_buffer},
                    {"point_count one past the points", [](Image& i) { put(i, 4, 4); }, end_of_buffer},
                    {"point_count 0", [](Image& i) { put(i, 4, 0); }, converts},
                });

    auto cams = [](Image& i) { reverse_cameras(i.data(), size_of(i), 1000.0); };
    // The first count is at 12 and its three records of 56 bytes start at 16, so the second count
    // follows them at 184. Its position depends on the first count, which is why changing the
    // first also changes what is read as the second.
    const size_t second = 16 + 3 * 56;
    // With a first count of 0 the second is read at offset 16, where the bits of 100.0f give
    // 1120403456, far more records than the file can hold. A second count of 0 is read from its
    // proper place and converts.
    expect_rows("cameras", samples::cameras, cams,
                {
                    {"first count -1", [](Image& i) { put(i, 12, -1); }, end_of_buffer},
                    {"first count huge", [](Image& i) { put(i, 12, huge); }, end_of_buffer},
                    {"second count -1", [=](Image& i) { put(i, second, -1); }, end_of_buffer},
                    {"second count huge", [=](Image& i) { put(i, second, huge); }, end_of_buffer},
                    {"second count 0", [=](Image& i) { put(i, second, 0); }, converts},
                    // The second count is then read from the first camera's distance (100.0f).
                    {"first count 0", [](Image& i) { put(i, 12, 0); }, end_of_buffer},
                    {"tag XACT", [](Image& i) { i[0] = 'X'; }, "Expected MACT from file, got XACT\n"},
                });

    auto bitmap = [](Image& i) { flip_page_bitmap(i.data(), size_of(i)); };
    // The type is a single byte at 24, so the width, height and row_bytes after it sit at the odd
    // offsets 25, 29 and 33. The sizes have to agree with each other as well as fit the file: the
    // sample has 16 pixel bytes, so 15 is refused, and so is height 0 while pixel data remains.
    // Width 0 contradicts nothing, since each row may be all padding.
    expect_rows("page bitmap", samples::page_bitmap, bitmap,
                {
                    {"header length 16", [](Image& i) { put(i, 20, 16); }, "Unsupported BMHD segment length 16\n"},
                    {"header length -1", [](Image& i) { put(i, 20, -1); }, "Unsupported BMHD segment length -1\n"},
                    {"bitmap type 4", [](Image& i) { i[24] = 4; }, "Only type 3 bitmaps supported in .pbf files\n"},
                    {"width -1", [](Image& i) { put(i, 25, -1); }, end_of_buffer},
                    {"height -1", [](Image& i) { put(i, 29, -1); }, end_of_buffer},
                    {"row_bytes -8", [](Image& i) { put(i, 33, -8); }, end_of_buffer},
                    {"row_bytes shorter than the pixels", [](Image& i) { put(i, 33, 5); }, end_of_buffer},
                    {"width past row_bytes", [](Image& i) { put(i, 25, 5); }, end_of_buffer},
                    {"height 0 with pixel data", [](Image& i) { put(i, 29, 0); }, end_of_buffer},
                    {"pixel_bytes one short", [](Image& i) { put(i, 48, 15); }, end_of_buffer},
                    {"pixel_bytes -1", [](Image& i) { put(i, 48, -1); }, end_of_buffer},
                    {"pixel_bytes huge", [](Image& i) { put(i, 48, huge); }, end_of_buffer},
                    {"width 0: rows of padding only", [](Image& i) { put(i, 25, 0); }, converts},
                    {"tag ATAX", [](Image& i) { i[43] = 'X'; }, "Expected ATAD from file, got ATAX\n"},
                });
}

// Where a model section's data starts, from the well-formed image.
size_t data_of(const Image& model, const std::string& tag) {
    // fill_offset lies just past the section's data, so subtracting the data size gives its start.
    // The section header ends there too: callers reach the size field at minus 4 and the tag at
    // minus 12. Pass an image that still parses, and take the offset before any row changes it.
    // With repeated tags the first section wins.
    for (const ParsedModelSection& s : parse_model(model).sections)
        if (s.tag == tag) return s.fill_offset - s.data.size();
    // Throwing makes a missing section fail the test at once, where a default offset would send
    // later writes to an unrelated place.
    throw std::runtime_error("no section " + tag);
}

// Primitive offsets count from the start of the MIRP data, whose first four bytes hold the root's
// offset; hence prims + root for the root itself. There the type is at 0, the child count at 4 and
// the children from 8 on, so writing at 16 replaces the third child.
TEST_F(Corrupted, ModelContainerAndWalk) {
    const Image sample = samples::other_model();
    const size_t prims = data_of(sample, "MIRP");
    const size_t planes = data_of(sample, "NALP");
    // A primitive needs 8 bytes for its type and count, so prim_size - 8 is the last offset in
    // range and prim_size - 7 the first one refused. The size is taken from the sample to keep
    // that row on the boundary if the sample grows.
    const auto prim_size = static_cast<std::int32_t>(parse_model(sample).data("MIRP").size());
    const std::int32_t root = load_i32(sample.data() + prims);
    const size_t dnah = data_of(sample, "DNAH");
    // Negative values do not all end alike: a body size of -1 gives an empty model and a child
    // count of -3 converts, while a section size of -16 is refused. The cycle row also needs the
    // walk to come to an end when a child leads back to the root.
    const std::vector<Corruption> rows{
        {"body size -1: an empty model", [](Image& i) { put(i, 8, -1); }, converts},
        {"body size huge", [](Image& i) { put(i, 8, huge); }, "3do data too short\n"},
        {"plane section size -16", [=](Image& i) { put(i, planes - 4, -16); }, end_of_buffer},
        {"primitive section size huge", [=](Image& i) { put(i, prims - 4, huge); }, end_of_buffer},
        {"primitive section too short for its root", [=](Image& i) {
             // Two bytes cannot hold the four-byte root offset, so the section has to be refused
             // before that offset is read.
             put(i, prims - 4, 2);
         }, end_of_buffer},
        {"tag PRIM", [=](Image& i) { std::memcpy(i.data() + prims - 12, "PRIM", 4); },
         "Unsupported section type PRIM in 3do file\n"},
        {"root offset 7 bytes before the end", [=](Image& i) { put(i, prims, prim_size - 7); },
         format_text("Primitive offset %d in 3do file out of range\n", prim_size - 7)},
        {"root offset -5", [=](Image& i) { put(i, prims, -5); }, "Primitive offset -5 in 3do file out of range\n"},
        {"root offset 0: no tree", [=](Image& i) { put(i, prims, 0); }, converts},
        {"root type 1", [=](Image& i) { put(i, prims + root, 1); }, "Unsupported primitive type 1 in 3do file\n"},
        {"root child count huge", [=](Image& i) { put(i, prims + root + 4, huge); }, end_of_buffer},
        {"root child count -3", [=](Image& i) { put(i, prims + root + 4, -3); }, converts},
        {"root lists itself: a cycle", [=](Image& i) { put(i, prims + root + 16, root); }, converts},
        {"DNAH entry past the data", [=](Image& i) { put(i, dnah + 4, huge); },
         "Primitive offset 2000000000 in 3do file out of range\n"},
    };
    expect_rows("model", samples::other_model, [](Image& i) { convert_model_in_place(i.data(), size_of(i), 1000000); }, rows);
}

TEST_F(Corrupted, TrackModelShapeCellsAndLinks) {
    // The parts give the offsets of the sample's primitives within the MIRP data, so the rows can
    // name a cell or a record instead of a raw position.
    const samples::TrackModelParts parts = samples::track_model_parts();
    const TrackTree& t = parts.tree;
    const size_t p = data_of(samples::track_model(), "MIRP");
    // Turns a primitive's offset and a field within it into a position in the whole image. List
    // children start at field 8, so the fourth is at 8 + 4 * 3 = 20.
    auto at = [p](std::int32_t offset, std::int32_t field) { return p + static_cast<size_t>(offset + field); };
    // The rows separate three kinds of refusal: a tree of the wrong shape is unrecognised, a plane
    // index outside 0 to 2 is named in the message, and a table count too large for the data runs
    // off the buffer. In a cell the plane index is at 4, and the links for sides 0, 1 and 3 are at
    // 8, 16 and 32.
    const std::vector<Corruption> rows{
        {"body size -1: no sections", [](Image& i) { put(i, 8, -1); }, "Track 3do with no primitives or no planes\n"},
        {"planes stored as an opaque section", [](Image& i) { std::memcpy(i.data() + 12, "NRTS", 4); },
         "Track 3do with no primitives or no planes\n"},
        {"root offset 0", [=](Image& i) { put(i, p, 0); }, unrecognised},
        {"root with no children", [=](Image& i) { put(i, at(t.root, 4), -1); }, unrecognised},
        {"section list of 2", [=](Image& i) { put(i, at(t.section_list, 4), 2); }, unrecognised},
        {"cell list not closed by -1", [=](Image& i) { put(i, at(t.cell_list, 8 + 4 * 3), t.cells[0]); },
         unrecognised},
        {"a section of 7 children", [=](Image& i) { put(i, at(t.sections[1], 4), 7); }, unrecognised},
        {"a distance record of 5 values", [=](Image& i) { put(i, at(t.records[0], 4), 5); }, unrecognised},
        {"a section list child that is the root: a cycle", [=](Image& i) { put(i, at(t.section_list, 12), t.root); },
         unrecognised},
        {"plane index = plane count", [=](Image& i) { put(i, at(t.cells[0], 4), 3); },
         "Error in track 3do - plane 3 out of range\n"},
        {"plane index -2", [=](Image& i) { put(i, at(t.cells[2], 12), -2); },
         "Error in track 3do - plane -2 out of range\n"},
        // The walk takes the entries' children from whatever follows the cell, until one is bad.
        {"cell entry count huge", [=](Image& i) { put(i, at(t.cells[1], 60), huge); }, any_message},
        {"side-1 link to itself: a row that loops", [=](Image& i) { put(i, at(t.cells[0], 16), t.cells[0]); },
         unrecognised},
        {"side-3 links in a ring of two", [=](Image& i) {
             // Both links are needed to close the ring. Neither cell points to itself, so
             // comparing a link with its own cell would not notice the loop; the search along side
             // 3 has to stop some other way.
             put(i, at(t.cells[1], 32), t.cells[2]);
             put(i, at(t.cells[2], 32), t.cells[1]);
         }, unrecognised},
        {"onward link past the data", [=](Image& i) { put(i, at(t.cells[0], 36), huge); }, unrecognised},
        {"side-0 link past the data", [=](Image& i) { put(i, at(t.cells[0], 8), huge); }, unrecognised},
        {"group table count huge", [=](Image& i) { put(i, at(t.group, 4), huge); }, end_of_buffer},
        {"lookup table count -1", [=](Image& i) { put(i, at(t.lookup, 4), -1); }, converts},
        {"distances at the ends of the range", [=](Image& i) {
             // The two ends of the 32-bit range are legal distances, so no check may treat them as
             // malformed and the arithmetic on them must not stop the run.
             put(i, at(t.records[0], 8), INT32_MIN);
             put(i, at(t.records[0], 20), INT32_MAX);
         }, converts},
        {"distance list count huge", [=](Image& i) { put(i, at(parts.distance_list, 16), huge); }, end_of_buffer},
    };
    expect_rows("track model", samples::track_model,
                [](Image& i) { convert_track_model(i.data(), size_of(i), 1000000); }, rows);
}

// Archive entries are bounded by the file before anything is allocated or read for them.
TEST(CorruptedArchive, EntriesOutsideTheFileAndBadMembers) {
    TempDir temp;
    // The archive carries the name of its directory, and the messages quote its full path, so the
    // expected texts below are built from the same path.
    const std::filesystem::path source = temp.path / "src" / "abcd";
    std::filesystem::create_directories(source);
    const std::string archive = (source / "abcd.dat").string();
    const Image sample = samples::archive();
    // A two-byte member count comes first, then entries of 27 bytes: the size at 2, a 13-byte name
    // at 10 and the data offset at 23.
    const auto entry = [](size_t i) { return 2 + 27 * i; };  // 0 ABCD.TRK, 1 track.ini, 3 minrace.lp, 9 readme.txt
    // Reads the offset from the untouched sample, so a row gets the right place even after it has
    // edited its own copy.
    const auto data_at = [&](size_t i) { return static_cast<size_t>(load_i32(sample.data() + entry(i) + 23)); };
    const auto file_size = static_cast<std::int32_t>(sample.size());
    // A separate row type, because these runs work on files in a directory and not on a buffer;
    // here an empty string marks success.
    struct Row {
        const char* name;
        std::function<void(Image&)> change;
        std::string expected;  // empty: converts
    };
    // The source directory appears twice: once as the place for a loose file and once as the start
    // of the archive's path.
    const std::string no_layout = "Can't read file abcd.trk from directory " + source.string() + " or from " +
                                  source.string() + "/abcd.dat\n";
    // A negative offset fails at the seek, while one at or past the end fails at the read, with
    // the member's size in the message. A count of -1 is reported as 27 * -1 = -27 bytes, but
    // 0x7fff as one 27-byte entry that is not there. For the largest offset, 2147483647 + 72 no
    // longer fits 32 bits, so the bounds test must not add them in that width. "readme123.txt" has
    // exactly 13 characters and leaves no room for a terminator, so the name must be read by
    // length.
    const std::vector<Row> rows{
        {"member_count -1", [](Image& i) { i[0] = 0xff, i[1] = 0xff; },
         "Error reading -27 bytes from file " + archive + "\n"},
        {"member_count past the directory", [](Image& i) { i[0] = 0xff, i[1] = 0x7f; },
         "Error reading 27 bytes from file " + archive + "\n"},
        {"member_count 0", [](Image& i) { i[0] = 0, i[1] = 0; }, no_layout},
        {"layout member at offset -100", [&](Image& i) { put(i, entry(0) + 23, -100); },
         "Error seeking to position -100 in file " + archive + "\n"},
        {"a copied member at offset -1", [&](Image& i) { put(i, entry(9) + 23, -1); },
         "Error seeking to position -1 in file " + archive + "\n"},
        {"a copied member at the end of the file", [&](Image& i) { put(i, entry(9) + 23, file_size); },
         "Error reading 4 bytes from file " + archive + "\n"},
        {"a copied member of size -1", [&](Image& i) { put(i, entry(9) + 2, -1); },
         "Error reading -1 bytes from file " + archive + "\n"},
        {"a copied member of size huge", [&](Image& i) { put(i, entry(9) + 2, huge); },
         "Error reading 2000000000 bytes from file " + archive + "\n"},
        {"a converted member at the largest offset", [&](Image& i) { put(i, entry(3) + 23, INT32_MAX); },
         "Error reading 72 bytes from file " + archive + "\n"},
        {"the settings member of size huge", [&](Image& i) { put(i, entry(1) + 2, huge); },
         "Error reading 2000000000 bytes from file " + archive + "\n"},
        {"a member malformed for its converter", [&](Image& i) { i[data_at(5)] = 'X'; },
         "Expected MACT from file, got XACT\n"},
        {"two members over the same data",
         [&](Image& i) { put(i, entry(4) + 23, static_cast<std::int32_t>(data_at(3))); }, ""},
        {"a name that fills all 13 bytes",
         [&](Image& i) { std::memcpy(i.data() + entry(9) + 10, "readme123.txt", 13); }, ""},
    };
    RunPaths paths;
    QuietStdout quiet;
    int n = 0;
    for (const Row& row : rows) {
        Image image = sample;
        // The archive is written over the previous row's, starting from the clean sample, so the
        // rows stay independent in the shared source directory.
        row.change(image);
        write_file(source / "abcd.dat", image);
        // Each row gets its own numbered output directory, so a file left by an earlier row cannot
        // pass for this row's result.
        paths = RunPaths{source.string(), "abcd", (temp.path / ("out" + std::to_string(n++))).string(), "dcba"};
        std::optional<std::string> result = archive_steps_outcome(paths);
        EXPECT_EQ(result.value_or(""), row.expected) << row.name;
        if (row.expected.empty()) {
            // Ending without a message is not enough: the archive that was written must parse
            // again.
            EXPECT_NO_THROW(parse_archive(read_file(paths.dest_dir + "/dcba.dat"))) << row.name;
        }
    }
}

}  // namespace

namespace {

// A cell whose fields run past the primitive data (only its first 8 bytes are inside) is refused
// by every walk before any of its fields is read.
TEST(CorruptedCell, CellInTheLastEightBytes) {
    PrimitiveData prims;
    // The list's type, count and single child take 4 + 4 + 4 = 12 bytes, so the cell will land 12
    // bytes past the current end. This has to be computed before the list is added, because the
    // list stores the offset of a cell that does not exist yet.
    const std::int32_t cell = prims.end() + 12;  // after the list below
    prims.set_root(prims.list({cell}));
    // Two values make 8 bytes, the last in the data. That is just enough to pass the offset range
    // check, so the refusal has to come from the check on the cell's remaining fields.
    prims.add({15, -1});
    Image model = model_file(prims, {{1, 2, 3, 4}});
    // The first converter works in place and may have changed its buffer by the time it stops, so
    // the second gets its own copy.
    Image copy = model;
    EXPECT_EQ(outcome_of([&] { convert_model_in_place(model.data(), size_of(model), 1000000); }), end_of_buffer);
    EXPECT_EQ(outcome_of([&] { convert_track_model(copy.data(), size_of(copy), 1000000); }), end_of_buffer);
}

}  // namespace
