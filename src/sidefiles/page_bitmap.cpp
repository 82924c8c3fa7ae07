#include "sidefiles/page_bitmap.h"

#include <cstring>

#include "support/byte_cursor.h"
#include "support/fatal.h"

void flip_page_bitmap(std::uint8_t* image, std::int32_t size) {
    ByteCursor cursor = make_cursor(image, size);
    expect_tag(cursor, "PAMB");
    read_word(cursor);
    read_word(cursor);
    expect_tag(cursor, "DHMB");
    read_word(cursor);
    const std::int32_t header_length = read_word(cursor);
    if (header_length != bitmap_header_length) fatal("Unsupported BMHD segment length %d\n", header_length);
    need_bytes(cursor, 1);
    const auto bitmap_type = static_cast<std::int8_t>(*cursor.pos);
    if (bitmap_type != bitmap_type_two_byte) fatal("Only type 3 bitmaps supported in .pbf files\n");
    skip_bytes(cursor, 1);
    // The three words sit at odd offsets; read_word assembles them byte by byte.
    const std::int64_t width = read_word(cursor);
    const std::int64_t height = read_word(cursor);
    const std::int64_t row_bytes = read_word(cursor);
    skip_bytes(cursor, 3);
    expect_tag(cursor, "ATAD");
    read_word(cursor);
    const std::int32_t pixel_bytes = read_word(cursor);
    need_bytes(cursor, pixel_bytes);

    // Only a picture whose rows tile the pixel data exactly can be turned without reading or
    // writing past it or leaving scratch bytes unset. Negative sizes, rows too short for their
    // pixels and pixel data of another length than height x row_bytes all mean the stated rows
    // and the data disagree about where the pixels end, so they stop the run with the
    // end-of-buffer message.
    if (width < 0 || height < 0 || row_bytes < 0 || row_bytes < 2 * width || height * row_bytes != pixel_bytes)
        fatal("Unexpected end of file buffer\n");
    if (pixel_bytes == 0) return;  // also covers any number of empty rows

    std::uint8_t* pixels = image + (cursor.pos - image);
    Image scratch = alloc_or_fail(pixel_bytes);
    const auto pixel_row_bytes = static_cast<size_t>(2 * width);
    const auto row = static_cast<size_t>(row_bytes);
    for (std::int64_t i = 0; i < height; ++i) {
        const std::uint8_t* source = pixels + static_cast<size_t>(i) * row;
        std::uint8_t* target = scratch.data() + static_cast<size_t>(height - 1 - i) * row;
        for (size_t p = 0; 2 * p < pixel_row_bytes; ++p) {
            // The pixel moves to the mirrored place; its two bytes keep their order.
            const size_t to = pixel_row_bytes - 2 - 2 * p;
            target[to] = source[2 * p];
            target[to + 1] = source[2 * p + 1];
        }
        if (row > pixel_row_bytes)
            std::memcpy(target + pixel_row_bytes, source + pixel_row_bytes, row - pixel_row_bytes);
    }
    std::memcpy(pixels, scratch.data(), static_cast<size_t>(pixel_bytes));
}
