#pragma once
// The tagged container of a .3do file: a header, then "SZYX", "NALP", "NRTS", "MIRP" and "DNAH"
// sections. The reader only records where each section's data lies inside the loaded image;
// converters change primitive data in place there.

#include <cstdint>
#include <functional>
#include <vector>

#include "support/fatal.h"
#include "support/image_block.h"

namespace trackrev {

inline constexpr std::int32_t model_header_size = 12;
inline constexpr std::int32_t section_header_size = 12;
inline constexpr std::int32_t plane_record_size = 16;
inline constexpr std::int32_t dnah_entry_size = 8;
inline constexpr std::uint8_t model_fill_byte = 0x20;

struct ModelSections {
    std::int32_t header_word = 0;
    std::int32_t szyx_word = 0;
    std::uint8_t* szyx_data = nullptr;
    std::int32_t szyx_size = 0;
    std::int32_t nrts_word = 0;
    std::uint8_t* nrts_data = nullptr;
    std::int32_t nrts_size = 0;
    std::int32_t prim_word = 0;
    std::uint8_t* prim_data = nullptr;  // base of every primitive offset
    std::int32_t prim_size = 0;
    std::int32_t plane_word = 0;
    std::uint8_t* planes = nullptr;  // plane_count records of 16 bytes, inside the image
    std::int32_t plane_count = 0;
    std::int32_t dnah_word = 0;
    std::uint8_t* dnah_entries = nullptr;  // dnah_count entries of 8 bytes
    std::int32_t dnah_count = 0;
    std::int32_t root_offset = 0;
    // One entry per input plane, only while the planes are mirrored.
    LargeVector<std::int32_t> plane_map;
    // The records that mirroring adds behind the `plane_count` ones, written after them: the
    // records before stay where they are, so only the new ones take fresh memory.
    ImageBlock added_planes;
    std::int32_t added_plane_count = 0;
};

// Plane `index` of the written array (below plane_count + added_plane_count).
inline const std::uint8_t* plane_record(const ModelSections& model, std::int32_t index) {
    return index < model.plane_count ? model.planes + std::int64_t{plane_record_size} * index
                                     : model.added_planes.data() +
                                           std::int64_t{plane_record_size} * (index - model.plane_count);
}

// The next multiple of 4 at or above n (n is a size: never negative once read).
inline std::int64_t round_up_4(std::int64_t n) { return (n + 3) / 4 * 4; }

// Fills `model` from a whole file image; every fault is fatal. The record points into `image`,
// which must outlive it.
void read_model_sections(std::uint8_t* image, std::int32_t size, ModelSections& model);

// The written file: the sections in the writer's fixed order, spaces as fill bytes. The file is
// handed to `emit` as runs of bytes in order, the sections' data straight from the record (so a
// caller that writes it out needs no second copy of the model); its size is known beforehand.
using ModelRunSink = std::function<void(const std::uint8_t* data, std::int64_t size)>;
std::int64_t written_model_size(const ModelSections& model);
void emit_model_sections(const ModelSections& model, const ModelRunSink& emit);

// A new image: the runs joined.
Image write_model_sections(const ModelSections& model);

}  // namespace trackrev
