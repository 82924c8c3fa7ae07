#include "layout/layout_header.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "support/bytes.h"
#include "support/messages.h"

namespace trackrev {

LayoutBlocks locate_layout_blocks(const std::uint8_t* image, std::int32_t size) {
    ByteCursor cursor = make_cursor(image, size);
    LayoutBlocks blocks;
    LayoutHeader& h = blocks.header;
    expect_tag(cursor, "KART");
    h.first_word = read_word(cursor);
    h.track_length = read_word(cursor);
    h.lateral_count = read_word(cursor);
    h.section_count = read_word(cursor);
    h.span_block_size = read_word(cursor);
    h.section_block_size = read_word(cursor);

    // The rest is arithmetic on offsets: nothing past the header is read here, so a caller that
    // only has the header bytes in hand may pass just those with the whole image's size.
    std::int64_t at = layout_header_size;
    const std::int64_t end = size;
    auto skip = [&](std::int64_t n) {
        if (n < 0 || n > end - at) fatal(messages::end_of_buffer);
        at += n;
    };
    // Block sizes are products of file fields: taken in 64 bits, and a negative count or size can
    // describe no data, so it meets the end-of-buffer check like a block that runs past the end.
    // More than 16 lateral positions would not fit the 16 lateral offsets.
    if (h.lateral_count > max_lateral_count) fatal(messages::end_of_buffer);
    std::int64_t sections = h.section_count;
    std::int64_t laterals = h.lateral_count;
    if (sections < 0 || laterals < 0) fatal(messages::end_of_buffer);
    blocks.lateral_offsets = static_cast<std::int32_t>(at);
    skip(lateral_offsets_size);
    blocks.section_words = static_cast<std::int32_t>(at);
    skip(sections * 4);
    blocks.lateral_entries = static_cast<std::int32_t>(at);
    skip(sections * laterals * lateral_entry_size);
    blocks.span_block = static_cast<std::int32_t>(at);
    skip(h.span_block_size);
    blocks.section_block = static_cast<std::int32_t>(at);
    if (h.section_block_size < 0 || h.section_block_size > end - at) fatal(messages::end_of_buffer);
    // A section block too small for its records would send the record reads past it.
    if (h.section_block_size < sections * section_record_size) fatal(messages::end_of_buffer);
    return blocks;
}

std::int32_t find_end_start_section(const std::uint8_t* image, const LayoutBlocks& blocks) {
    return end_start_from_records(image + blocks.section_block, blocks.header.section_count);
}

std::optional<std::int32_t> end_start_from_prefix(const std::uint8_t* records, std::int32_t available,
                                                  std::int32_t count) {
    auto kind = [&](std::int32_t i) { return load_i32(records + static_cast<std::int64_t>(i) * section_record_size); };
    auto start = [&](std::int32_t i) {
        return load_i32(records + static_cast<std::int64_t>(i) * section_record_size + 4);
    };
    std::int32_t i = 0;
    while (i < count && i < available && kind(i) == 2) ++i;
    if (i >= count) return 1;
    if (i >= available) return std::nullopt;
    std::int32_t a = i + 1;
    while (a < count && a < available && kind(a) != 2) ++a;
    if (a >= count) return 1;
    if (a >= available) return std::nullopt;
    if (start(a) <= 7000000) return 1;
    std::int32_t threshold = start(a) - 7000000;
    std::int32_t walk = a;  // only back from a: every record it reads is available
    while (walk != 0 && start(walk) > threshold) --walk;
    return walk + 1;
}

std::int32_t end_start_from_records(const std::uint8_t* records, std::int32_t count) {
    return *end_start_from_prefix(records, count, count);
}

LayoutValues read_layout_values(const std::uint8_t* image, std::int32_t size, const std::string& file_name) {
    if (size < 4 || std::memcmp(image, "KART", 4) != 0) fatal(messages::bad_layout, file_name.c_str());
    LayoutBlocks blocks = locate_layout_blocks(image, size);
    return LayoutValues{blocks.header.track_length, find_end_start_section(image, blocks)};
}

}  // namespace trackrev
