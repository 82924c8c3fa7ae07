// The page bitmap turned by half a turn, and the files it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "sidefiles/page_bitmap.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/sidefile_builders.h"

using namespace trackrev;

namespace {

// A bitmap with every field the conversion must leave alone set to something recognisable.
PageBitmapContents dressed(std::int32_t width, std::int32_t height, std::int32_t row_bytes, const std::string& rows) {
    PageBitmapContents bitmap = page_bitmap(width, height, row_bytes, image_of(rows));
    bitmap.pamb_words = {0x0102, -3};
    bitmap.dhmb_word = 0x7f7f;
    bitmap.header_rest = {0xE1, 0xE2, 0xE3};
    bitmap.atad_word = 42;
    // The tail follows the pixels, so a flip that ran past its data would change it.
    bitmap.tail = image_of("tail");
    return bitmap;
}

// Takes the image by value and flips that copy, so a caller can still compare with the original.
Image flipped(Image image) {
    flip_page_bitmap(image.data(), static_cast<std::int32_t>(image.size()));
    return image;
}

}  // namespace

TEST(PageBitmap, TurnsThePictureByHalfATurn) {
    // Each pixel is an upper-case byte and its lower-case partner, so a swapped pair would show.
    struct FlipCase {
        const char* label;
        std::int32_t width, height, row_bytes;
        std::string rows, expected;
    };
    // A pixel is two bytes that keep their order. Bytes after the pixels stay at the end of their
    // row but move with it: AaBbx, CcDdy becomes DdCcy, BbAax. A row length may be odd, so a row
    // is not always a whole number of pixels.
    const FlipCase cases[] = {
        {"three by two", 3, 2, 6, "AaBbCc" "DdEeFf", "FfEeDd" "CcBbAa"},
        {"bytes after the pixels keep their column", 2, 1, 6, "AaBbXx", "BbAaXx"},
        {"height 1", 4, 1, 8, "AaBbCcDd", "DdCcBbAa"},
        {"width 1: only the rows change places", 1, 3, 2, "AaBbCc", "CcBbAa"},
        {"odd padding on every row", 2, 2, 5, "AaBbx" "CcDdy", "DdCcy" "BbAax"},
        {"no pixels in a row, padding only", 0, 2, 2, "xxyy", "yyxx"},
        {"no rows", 5, 0, 10, "", ""},
    };
    // Whole images are compared, so the header words and the tail are checked along with the
    // pixels.
    for (const FlipCase& c : cases)
        EXPECT_EQ(flipped(build_page_bitmap(dressed(c.width, c.height, c.row_bytes, c.rows))),
                  build_page_bitmap(dressed(c.width, c.height, c.row_bytes, c.expected)))
            << c.label;
}

TEST(PageBitmap, ConvertingTwiceGivesTheImageBack) {
    std::string rows;
    // 37 is odd, so these 132 values are all different modulo 256 and a misplaced byte cannot hide
    // behind an equal one.
    for (int k = 0; k < 3 * 44; ++k) rows.push_back(static_cast<char>(k * 37 + 11));
    // A row has 19 * 2 = 38 pixel bytes and 6 more after them. The odd width and height leave a
    // middle pixel and a middle row with no partner to change places with.
    const Image source = build_page_bitmap(dressed(19, 3, 44, rows));
    EXPECT_EQ(flipped(flipped(source)), source);
}

TEST(PageBitmap, RefusedFilesAreLeftAlone) {
    // The starting point agrees with itself: 2 pixels of 2 bytes fill a row of 4, and 2 rows make
    // the 8 pixel bytes. Each case then departs from it.
    const PageBitmapContents good = dressed(2, 2, 4, "AaBbCcDd");
    auto with = [&](auto change) {
        PageBitmapContents bitmap = good;
        change(bitmap);
        return build_page_bitmap(bitmap);
    };
    auto retagged = [&](size_t offset, const char* tag) {
        Image image = build_page_bitmap(good);
        std::copy(tag, tag + 4, image.begin() + static_cast<std::ptrdiff_t>(offset));
        return image;
    };
    // keep counts from the start of the image, so a cut can be placed inside a chosen field.
    auto cut = [&](size_t keep) {
        Image image = build_page_bitmap(good);
        image.resize(keep);
        return image;
    };
    const std::string short_data = "Unexpected end of file buffer\n";
    struct Refused {
        const char* label;
        Image image;
        std::string message;
    };
    // The type byte -125 is 0x83, whose low bits alone would read as 3, so the whole byte has to
    // match.
    const Refused cases[] = {
        {"header length 16", with([](auto& b) { b.header_length = 16; }), "Unsupported BMHD segment length 16\n"},
        {"header length -1", with([](auto& b) { b.header_length = -1; }), "Unsupported BMHD segment length -1\n"},
        {"type 4", with([](auto& b) { b.bitmap_type = 4; }), "Only type 3 bitmaps supported in .pbf files\n"},
        {"type byte 0x83", with([](auto& b) { b.bitmap_type = -125; }), "Only type 3 bitmaps supported in .pbf files\n"},
        {"first tag", retagged(0, "PAMX"), "Expected PAMB from file, got PAMX\n"},
        {"second tag", retagged(12, "BMHD"), "Expected DHMB from file, got BMHD\n"},
        {"third tag", retagged(40, "DATA"), "Expected ATAD from file, got DATA\n"},
        {"ends before the type byte", cut(24), short_data},
        {"ends inside the width", cut(27), short_data},
        {"ends inside the pixel length", cut(50), short_data},
        {"last pixel byte missing", cut(bitmap_pixels_offset + 7), short_data},
        {"pixel length beyond the image", with([](auto& b) { b.pixel_bytes_override = 16; }), short_data},
        {"negative pixel length", with([](auto& b) { b.pixel_bytes_override = -8; }), short_data},
        {"negative width", with([](auto& b) { b.width = -1; }), short_data},
        // Each product and the row check still agree here; only the signs give them away.
        {"negative height and row length", with([](auto& b) { b.width = -2; b.height = -2; b.row_bytes = -4; }),
         short_data},
        {"rows too short for their pixels", with([](auto& b) { b.row_bytes = 3; b.width = 2; b.height = 2;
                                                               // Six bytes agree with 2 rows of 3, which leaves one
                                                               // thing wrong: 2 pixels need 4 bytes.
                                                               b.pixels.resize(6); }), short_data},
        {"pixel data longer than the rows", with([](auto& b) { b.height = 1; }), short_data},
        {"pixel data shorter than the rows", with([](auto& b) { b.row_bytes = 6; }), short_data},
        // 65536 rows of 65536 bytes make 2^32, which reads as 0 in 32 bits.
        {"row size that wraps in 32 bits", with([](auto& b) { b.width = 0; b.height = 65536; b.row_bytes = 65536;
                                                              b.pixels.clear(); }), short_data},
        {"width whose pixels wrap in 32 bits", with([](auto& b) { b.width = 0x40000000; b.height = 1; b.row_bytes = 0;
                                                                  // 2^30 pixels of 2 bytes make 2^31, which is
                                                                  // negative as a signed 32-bit number and would seem
                                                                  // to fit a row of 0 bytes.
                                                                  b.pixels.clear(); }), short_data},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        Image image = c.image;
        EXPECT_FATAL(flip_page_bitmap(image.data(), static_cast<std::int32_t>(image.size())), c.message);
        // A refusal must leave every byte as it was, so all checks have to come before the first
        // swap.
        EXPECT_EQ(image, c.image);
    }
}
