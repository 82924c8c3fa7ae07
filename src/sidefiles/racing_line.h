#pragma once
// Racing lines (.lp) of the same track driven the other way round, in place.

#include <cstdint>

namespace trackrev {

inline constexpr std::int32_t racing_line_header_size = 8;  // a word kept as it is, then point_count
inline constexpr std::int32_t racing_line_point_size = 20;
// Offsets inside a point; the head word, lp_value and the tail word are copied untouched.
inline constexpr std::int32_t lp_side_a_offset = 8;
inline constexpr std::int32_t lp_side_b_offset = 12;

// Points in the opposite order, both side values mirrored; the header word and whatever
// follows the points are kept. Fatal when the point list runs past the image.
void reverse_racing_line(std::uint8_t* image, std::int32_t size);

}  // namespace trackrev
