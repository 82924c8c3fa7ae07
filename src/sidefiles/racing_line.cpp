#include "sidefiles/racing_line.h"

#include <cstring>

#include "support/byte_cursor.h"
#include "support/bytes.h"
#include "support/fatal.h"

namespace trackrev {

void reverse_racing_line(std::uint8_t* image, std::int32_t size) {
    ByteCursor cursor = make_cursor(image, size);
    read_word(cursor);
    const std::int32_t point_count = read_word(cursor);
    // A negative point_count describes no list at all: need_bytes refuses it with the
    // end-of-buffer message, so nothing is read or written for it.
    const std::int64_t list_bytes = std::int64_t{point_count} * racing_line_point_size;
    need_bytes(cursor, list_bytes);

    // Points from both ends change places, each with its sides mirrored (sign-bit flips, so 0.0
    // turns into -0.0 and NaN payloads survive); the middle one of an odd count stays put.
    std::uint8_t* points = image + racing_line_header_size;
    auto point_at = [&](std::int64_t k) { return points + k * racing_line_point_size; };
    auto mirror = [](std::uint8_t* point) {
        negate_f32(point + lp_side_a_offset);
        negate_f32(point + lp_side_b_offset);
    };
    for (std::int64_t k = 0, m = std::int64_t{point_count} - 1; k <= m; ++k, --m) {
        if (k != m) {
            std::uint8_t held[racing_line_point_size];
            std::memcpy(held, point_at(k), racing_line_point_size);
            std::memcpy(point_at(k), point_at(m), racing_line_point_size);
            std::memcpy(point_at(m), held, racing_line_point_size);
            mirror(point_at(m));
        }
        mirror(point_at(k));
    }
}

}  // namespace trackrev
