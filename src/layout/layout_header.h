#pragma once
// The layout header, read once per run: the lap length and the end/start section number.

#include <cstdint>
#include <optional>
#include <string>

#include "support/byte_cursor.h"
#include "support/fatal.h"

namespace trackrev {

inline constexpr std::int32_t layout_header_size = 28;
inline constexpr std::int32_t lateral_offsets_size = 64;
inline constexpr std::int32_t lateral_entry_size = 32;
inline constexpr std::int32_t span_entry_size = 32;
inline constexpr std::int32_t section_record_size = 52;
inline constexpr std::int32_t max_lateral_count = 16;

struct LayoutHeader {
    std::int32_t first_word = 0;
    std::int32_t track_length = 0;
    std::int32_t lateral_count = 0;
    std::int32_t section_count = 0;
    std::int32_t span_block_size = 0;
    std::int32_t section_block_size = 0;
};

// Where each block of a layout image starts, as byte offsets from the image's start.
struct LayoutBlocks {
    LayoutHeader header;
    std::int32_t lateral_offsets = 0;
    std::int32_t section_words = 0;
    std::int32_t lateral_entries = 0;
    std::int32_t span_block = 0;
    std::int32_t section_block = 0;
};

// Reads the header and checks that every block lies inside the image (fatal otherwise). Only the
// header's bytes are read.
LayoutBlocks locate_layout_blocks(const std::uint8_t* image, std::int32_t size);

// The 1-based end/start section number from the section records of a located layout.
std::int32_t find_end_start_section(const std::uint8_t* image, const LayoutBlocks& blocks);
// The same from the `count` records themselves.
std::int32_t end_start_from_records(const std::uint8_t* records, std::int32_t count);
// The same from the first `available` of the `count` records; none when the rule would look
// further than those.
std::optional<std::int32_t> end_start_from_prefix(const std::uint8_t* records, std::int32_t available,
                                                  std::int32_t count);

// What a run needs of its layout.
struct LayoutValues {
    std::int32_t track_length = 0;
    std::int32_t end_start_section = 1;
};

// The values of a whole layout image; `file_name` names it in the message for a wrong tag.
LayoutValues read_layout_values(const std::uint8_t* image, std::int32_t size, const std::string& file_name);

}  // namespace trackrev
