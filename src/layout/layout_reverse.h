#pragma once
// The layout of the same track driven the other way round, made from a read-only source in file
// order into a writer that hands it on as it comes (to a file, or into memory).

#include <cstdint>

namespace trackrev {

// One lateral position of one section: a cubic across the section and, for straights, the
// position of its point at the section's start.
struct LateralEntry {
    std::int32_t c3 = 0;
    std::int32_t c2 = 0;
    std::int32_t c1 = 0;
    std::int32_t c0 = 0;
    std::int32_t s2 = 0;  // 3 * c3
    std::int32_t s1 = 0;  // 2 * c2
    std::int32_t anchor_a = 0;
    std::int32_t anchor_b = 0;
    friend bool operator==(const LateralEntry&, const LateralEntry&) = default;
};

struct SpanEntry {
    std::int32_t span_from = 0;
    std::int32_t span_to = 0;
    std::int32_t span_data[6] = {};
    friend bool operator==(const SpanEntry&, const SpanEntry&) = default;
};

struct SectionRecord {
    std::int32_t kind = 0;  // 1 straight; anything else is treated as an arc
    std::int32_t start_dist = 0;
    std::int32_t length = 0;
    std::int32_t heading = 0;  // 2^32 is a full turn
    std::int32_t section_value = 0;
    std::int32_t shape_a = 0;  // 2.30 fixed point
    std::int32_t shape_b = 0;
    std::int32_t shape_c = 0;
    std::int32_t shape_d = 0;
    std::int32_t shape_e = 0;
    std::int32_t lateral_index = 0;
    std::int32_t span_count = 0;
    std::int32_t span_index = 0;
    friend bool operator==(const SectionRecord&, const SectionRecord&) = default;
};

inline constexpr std::int32_t straight_kind = 1;
inline constexpr std::int32_t arc_kind = 2;
inline constexpr std::int32_t unit_shape = 0x40000000;                               // 1.0 in 2.30 fixed point
inline constexpr std::int32_t empty_shape = static_cast<std::int32_t>(0xCCCCCCCCu);  // arcs' unused words

LateralEntry load_lateral_entry(const std::uint8_t* p);
void store_lateral_entry(std::uint8_t* p, const LateralEntry& entry);
SpanEntry load_span_entry(const std::uint8_t* p);
void store_span_entry(std::uint8_t* p, const SpanEntry& entry);
SectionRecord load_section_record(const std::uint8_t* p);
void store_section_record(std::uint8_t* p, const SectionRecord& record);

class ChunkWriter;
// Checks the header and every block against the image first, so a malformed image is refused
// before anything is written; the new image is as long as the source.
void stream_reversed_layout(const std::uint8_t* source, std::int32_t size, ChunkWriter& out);

}  // namespace trackrev
