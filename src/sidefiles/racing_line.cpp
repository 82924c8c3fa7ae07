#include "sidefiles/racing_line.h"

#include <cstring>

#include "support/byte_cursor.h"
#include "support/bytes.h"
#include "support/fatal.h"

void reverse_racing_line(std::uint8_t* image, std::int32_t size) {
    ByteCursor cursor = make_cursor(image, size);
    read_word(cursor);
    const std::int32_t point_count = read_word(cursor);
    // A negative point_count describes no list at all: need_bytes refuses it with the
    // end-of-buffer message, so nothing is read or written for it.
    const std::int64_t list_bytes = std::int64_t{point_count} * racing_line_point_size;
    need_bytes(cursor, list_bytes);

    std::uint8_t* points = image + racing_line_header_size;
    Image scratch = alloc_or_fail(list_bytes);
    for (std::int64_t k = 0; k < point_count; ++k) {
        std::uint8_t* target = scratch.data() + (point_count - 1 - k) * racing_line_point_size;
        std::memcpy(target, points + k * racing_line_point_size, racing_line_point_size);
        // Sign-bit flips, so 0.0 turns into -0.0 and NaN payloads survive.
        negate_f32(target + lp_side_a_offset);
        negate_f32(target + lp_side_b_offset);
    }
    if (list_bytes > 0) std::memcpy(points, scratch.data(), static_cast<size_t>(list_bytes));
}
