#include "sidefiles/cameras.h"

#include <algorithm>
#include <vector>

#include "support/byte_cursor.h"
#include "support/bytes.h"

namespace trackrev {

void reverse_camera_list(std::uint8_t* records, std::int32_t camera_count, double lap_metres) {
    if (camera_count <= 0) return;
    const auto n = static_cast<size_t>(camera_count);
    auto record = [records](size_t i) { return records + i * camera_record_size; };

    // Take-over points of the source cameras, kept in single precision like the fields.
    std::vector<float> takeover(n);
    for (size_t i = 0; i < n; ++i) {
        const double sum =
            double{load_f32(record(i) + cam_dist_offset)} + double{load_f32(record(i) + cam_switch_offset)};
        takeover[i] = static_cast<float>(sum);
        if (takeover[i] < 0.0f) takeover[i] = static_cast<float>(lap_metres + double{takeover[i]});
    }

    // Each camera now takes over where the next one of the list used to; the half-lap rule keeps
    // the offset behind the camera, and only offsets above half a lap are pulled back.
    for (size_t i = 0; i < n; ++i) {
        std::uint8_t* r = record(i);
        const double dist = load_f32(r + cam_dist_offset);
        const float next = takeover[i + 1 < n ? i + 1 : 0];
        float offset = static_cast<float>(dist - double{next});
        if (double{offset} > lap_metres * 0.5) offset = static_cast<float>(double{offset} - lap_metres);
        store_f32(r + cam_switch_offset, offset);
        store_f32(r + cam_dist_offset, static_cast<float>(lap_metres - dist));
        negate_f32(r + cam_lateral_offset);
    }

    for (size_t i = 0; i < n / 2; ++i) std::swap_ranges(record(i), record(i + 1), record(n - 1 - i));
}

void reverse_cameras(std::uint8_t* image, std::int32_t size, double lap_metres) {
    ByteCursor cursor = make_cursor(image, size);
    expect_tag(cursor, "MACT");
    read_word(cursor);
    read_word(cursor);
    for (int list = 0; list < 2; ++list) {
        const std::int32_t camera_count = read_word(cursor);
        // A negative camera_count describes no list: need_bytes refuses it with the end-of-buffer
        // message before anything of the list is touched.
        const std::int64_t list_bytes = std::int64_t{camera_count} * camera_record_size;
        need_bytes(cursor, list_bytes);
        reverse_camera_list(image + cursor_offset(cursor), camera_count, lap_metres);
        skip_bytes(cursor, list_bytes);
    }
}

}  // namespace trackrev
