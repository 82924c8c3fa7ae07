#pragma once
// The page bitmap (page0.pbf) turned by half a turn, in place.

#include <cstdint>

namespace trackrev {

inline constexpr std::int32_t bitmap_header_length = 14;  // what the header length word must read
inline constexpr std::int8_t bitmap_type_two_byte = 3;    // the one supported pixel type
inline constexpr std::int32_t bitmap_pixels_offset = 52;  // first pixel byte of a well-formed file

// Rows in the opposite order and the two-byte pixels of every row in the opposite order; the
// bytes after a row's last pixel keep their column. Fatal on a wrong tag, an unsupported header
// or type, or pixel data that does not fit the image or the stated rows.
void flip_page_bitmap(std::uint8_t* image, std::int32_t size);

}  // namespace trackrev
