#pragma once
// The camera file (.cam) of the same track driven the other way round, in place.

#include <cstdint>

namespace trackrev {

inline constexpr std::int32_t camera_header_size = 12;  // "MACT" and two words kept as they are
inline constexpr std::int32_t camera_record_size = 56;
// Offsets inside a record; the word at 8 and the 40 bytes from 16 travel with their record.
inline constexpr std::int32_t cam_dist_offset = 0;
inline constexpr std::int32_t cam_lateral_offset = 4;
inline constexpr std::int32_t cam_switch_offset = 12;

// Both camera lists, each measured from the other end of a lap of `lap_metres`.
// Fatal on a wrong tag or a list that runs past the image.
void reverse_cameras(std::uint8_t* image, std::int32_t size, double lap_metres);

// One list of camera_count records at `records`, with a lap of `lap_metres`.
void reverse_camera_list(std::uint8_t* records, std::int32_t camera_count, double lap_metres);

}  // namespace trackrev
