#include "sidefiles/page_bitmap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/byte_cursor.h"
#include "support/fatal.h"
#include "support/messages.h"

namespace trackrev {

void flip_page_bitmap(std::uint8_t* image, std::int32_t size) {
    ByteCursor cursor = make_cursor(image, size);
    expect_tag(cursor, "PAMB");
    read_word(cursor);
    read_word(cursor);
    expect_tag(cursor, "DHMB");
    read_word(cursor);
    const std::int32_t header_length = read_word(cursor);
    if (header_length != bitmap_header_length) fatal(messages::bmhd_length, header_length);
    need_bytes(cursor, 1);
    const auto bitmap_type = static_cast<std::int8_t>(*cursor.pos);
    if (bitmap_type != bitmap_type_two_byte) fatal(messages::bitmap_type);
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
        fatal(messages::end_of_buffer);
    if (pixel_bytes == 0) return;  // also covers any number of empty rows

    // Half a turn: row i changes places with row height - 1 - i, and pixel p of one with pixel
    // width - 1 - p of the other (each pixel's two bytes keep their order). Bytes after a row's
    // pixels stay at the end of that row's data.
    std::uint8_t* pixels = image + cursor_offset(cursor);
    const auto w = static_cast<size_t>(width);
    const auto row = static_cast<size_t>(row_bytes);
    const auto pixel_row_bytes = 2 * w;
    for (std::int64_t i = 0, j = height - 1; i <= j; ++i, --j) {
        std::uint8_t* top = pixels + static_cast<size_t>(i) * row;
        std::uint8_t* bottom = pixels + static_cast<size_t>(j) * row;
        if (i == j) {
            for (size_t p = 0; p < w / 2; ++p) {
                const size_t q = w - 1 - p;
                std::swap(top[2 * p], top[2 * q]);
                std::swap(top[2 * p + 1], top[2 * q + 1]);
            }
            break;
        }
        for (size_t p = 0; p < w; ++p) {
            const size_t q = w - 1 - p;
            std::swap(top[2 * p], bottom[2 * q]);
            std::swap(top[2 * p + 1], bottom[2 * q + 1]);
        }
        std::swap_ranges(top + pixel_row_bytes, top + row, bottom + pixel_row_bytes);
    }
}

}  // namespace trackrev
