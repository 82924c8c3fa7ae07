#include "layout/layout_reverse.h"

#include <cstring>
#include <limits>

#include "layout/layout_header.h"
#include "support/bytes.h"
#include "support/chunk_writer.h"
#include "support/fatal.h"
#include "support/messages.h"

namespace trackrev {

namespace {

constexpr std::int32_t half_turn = std::numeric_limits<std::int32_t>::min();  // 0x80000000

const std::uint8_t* section_at(const std::uint8_t* sections, std::int32_t i) {
    return sections + static_cast<std::int64_t>(i) * section_record_size;
}

// old + length * shape / 2^30, summed exactly and truncated toward zero. The 64-bit sum cannot
// overflow (|old| * 2^30 <= 2^61, |length * shape| <= 2^62); a result that does not fit 32 bits
// keeps its low 32 bits, like every other word of the file.
std::int32_t move_anchor(std::int32_t old, std::int32_t length, std::int32_t shape) {
    std::int64_t sum =
        static_cast<std::int64_t>(old) * (std::int64_t{1} << 30) + static_cast<std::int64_t>(length) * shape;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum / (std::int64_t{1} << 30))));
}

// Each section's span range must lie inside the span block, and the counts must add up to the
// block exactly, so nothing outside it is read and no scratch byte is left unwritten. Negative
// counts or indices, ranges past the block and a size that is not 32 x the total are refused like
// a block that runs short. Overlapping ranges are harmless (the entries are read twice) and pass.
void check_span_ranges(const std::uint8_t* sections, std::int32_t span_block_size, std::int32_t section_count) {
    const std::int64_t block_entries = span_block_size / span_entry_size;
    std::int64_t total = 0;
    for (std::int32_t s = 0; s < section_count; ++s) {
        SectionRecord record = load_section_record(section_at(sections, s));
        if (record.span_count < 0 || record.span_index < 0 ||
            static_cast<std::int64_t>(record.span_index) + record.span_count > block_entries)
            fatal(messages::end_of_buffer);
        total += record.span_count;
    }
    if (total * span_entry_size != span_block_size) fatal(messages::end_of_buffer);
}

}  // namespace

LateralEntry load_lateral_entry(const std::uint8_t* p) {
    return LateralEntry{load_i32(p),      load_i32(p + 4),  load_i32(p + 8),  load_i32(p + 12),
                        load_i32(p + 16), load_i32(p + 20), load_i32(p + 24), load_i32(p + 28)};
}

void store_lateral_entry(std::uint8_t* p, const LateralEntry& e) {
    const std::int32_t words[8] = {e.c3, e.c2, e.c1, e.c0, e.s2, e.s1, e.anchor_a, e.anchor_b};
    for (int k = 0; k < 8; ++k) store_i32(p + 4 * k, words[k]);
}

SpanEntry load_span_entry(const std::uint8_t* p) {
    SpanEntry e;
    e.span_from = load_i32(p);
    e.span_to = load_i32(p + 4);
    for (int k = 0; k < 6; ++k) e.span_data[k] = load_i32(p + 8 + 4 * k);
    return e;
}

void store_span_entry(std::uint8_t* p, const SpanEntry& e) {
    store_i32(p, e.span_from);
    store_i32(p + 4, e.span_to);
    for (int k = 0; k < 6; ++k) store_i32(p + 8 + 4 * k, e.span_data[k]);
}

SectionRecord load_section_record(const std::uint8_t* p) {
    SectionRecord r;
    std::int32_t* fields[13] = {&r.kind,          &r.start_dist, &r.length,    &r.heading, &r.section_value,
                                &r.shape_a,       &r.shape_b,    &r.shape_c,   &r.shape_d, &r.shape_e,
                                &r.lateral_index, &r.span_count, &r.span_index};
    for (int k = 0; k < 13; ++k) *fields[k] = load_i32(p + 4 * k);
    return r;
}

void store_section_record(std::uint8_t* p, const SectionRecord& r) {
    const std::int32_t words[13] = {r.kind,          r.start_dist, r.length,    r.heading, r.section_value,
                                    r.shape_a,       r.shape_b,    r.shape_c,   r.shape_d, r.shape_e,
                                    r.lateral_index, r.span_count, r.span_index};
    for (int k = 0; k < 13; ++k) store_i32(p + 4 * k, words[k]);
}

namespace {

// One lateral entry, p(t) -> p(1 - t), with the anchors moved for its section.
LateralEntry turned_entry(const LateralEntry& old, const SectionRecord& section) {
    LateralEntry e;
    e.c3 = wrap_neg(old.c3);
    e.c2 = wrap_add(wrap_mul(3, old.c3), old.c2);
    e.c1 = wrap_sub(wrap_sub(wrap_neg(old.c1), wrap_mul(2, old.c2)), wrap_mul(3, old.c3));
    e.c0 = wrap_add(wrap_add(old.c3, old.c2), wrap_add(old.c1, old.c0));
    e.s2 = wrap_mul(3, e.c3);
    e.s1 = wrap_mul(2, e.c2);
    if (section.kind == straight_kind) {
        e.anchor_a = move_anchor(old.anchor_a, section.length, section.shape_a);
        e.anchor_b = move_anchor(old.anchor_b, section.length, section.shape_b);
    } else {
        e.anchor_a = wrap_neg(old.anchor_a);
        e.anchor_b = old.anchor_b;
    }
    return e;
}

SectionRecord turned_section(const SectionRecord& old, std::int32_t index, std::int32_t lateral_count,
                             std::int32_t start_dist, std::int32_t span_index) {
    SectionRecord r;
    r.kind = old.kind;
    r.length = old.length;
    r.section_value = old.section_value;
    r.span_count = old.span_count;
    r.lateral_index = wrap_mul(index, lateral_count);
    r.start_dist = start_dist;
    r.span_index = span_index;
    if (old.kind == straight_kind) {
        r.heading = wrap_add(old.heading, half_turn);
        r.shape_a = wrap_neg(old.shape_a);
        r.shape_b = wrap_neg(old.shape_b);
        r.shape_c = wrap_neg(old.shape_c);
        r.shape_d = wrap_neg(old.shape_d);
        r.shape_e = unit_shape;
    } else {
        // shape_c is half the arc's change of heading: the new start is the old end, turned round.
        r.heading = wrap_add(wrap_add(old.heading, wrap_mul(2, old.shape_c)), half_turn);
        r.shape_a = old.shape_a;
        r.shape_b = old.shape_b;
        r.shape_c = wrap_neg(old.shape_c);
        r.shape_d = empty_shape;
        r.shape_e = empty_shape;
    }
    return r;
}

}  // namespace

void stream_reversed_layout(const std::uint8_t* source, std::int32_t size, ChunkWriter& out) {
    // Every refusal before anything is written; then every block in file order, each byte
    // computed from the source (the blocks are disjoint, and only the source's section records
    // say how each is turned).
    LayoutBlocks blocks = locate_layout_blocks(source, size);
    const LayoutHeader& h = blocks.header;
    const std::uint8_t* sections = source + blocks.section_block;
    check_span_ranges(sections, h.span_block_size, h.section_count);

    out.put(source, static_cast<std::size_t>(blocks.lateral_offsets));
    const std::uint8_t* offsets = source + blocks.lateral_offsets;
    for (std::int32_t k = 0; k < h.lateral_count; ++k)
        store_i32(out.claim(4), wrap_neg(load_i32(offsets + 4 * (h.lateral_count - 1 - k))));
    out.put(offsets + 4 * h.lateral_count,
            static_cast<std::size_t>(blocks.lateral_entries - blocks.lateral_offsets - 4 * h.lateral_count));

    // New entry k is old entry count - 1 - k, turned for the old entry's own section: the sections
    // last to first, each one's entries last to first.
    const std::uint8_t* entries = source + blocks.lateral_entries;
    const std::size_t section_entries_size = static_cast<std::size_t>(h.lateral_count) * lateral_entry_size;
    for (std::int32_t s = h.section_count - 1; s >= 0 && h.lateral_count > 0; --s) {
        const SectionRecord owner = load_section_record(section_at(sections, s));
        const std::uint8_t* first = entries + static_cast<std::int64_t>(s) * h.lateral_count * lateral_entry_size;
        std::uint8_t* to = out.claim(section_entries_size);
        for (std::int32_t e = h.lateral_count - 1; e >= 0; --e, to += lateral_entry_size)
            store_lateral_entry(to, turned_entry(load_lateral_entry(first + e * lateral_entry_size), owner));
    }

    // Sections last to first, each one's entries last to first, each with the data of the entry
    // before it in its section (the first with that of the last).
    const std::uint8_t* spans = source + blocks.span_block;
    for (std::int32_t s = h.section_count - 1; s >= 0; --s) {
        const SectionRecord owner = load_section_record(section_at(sections, s));
        const std::uint8_t* first = spans + static_cast<std::int64_t>(owner.span_index) * span_entry_size;
        const std::int32_t n = owner.span_count;
        for (std::int32_t e = n - 1; e >= 0; --e) {
            const std::uint8_t* from = first + static_cast<std::int64_t>(e) * span_entry_size;
            const std::uint8_t* data_from = first + static_cast<std::int64_t>(e == 0 ? n - 1 : e - 1) * span_entry_size;
            std::uint8_t* to = out.claim(span_entry_size);
            store_i32(to, wrap_neg(load_i32(from + 4)));
            store_i32(to + 4, wrap_neg(load_i32(from)));
            std::memcpy(to + 8, data_from + 8, span_entry_size - 8);
        }
    }

    // New record i is old record count - 1 - i, started by the old records after that one.
    std::int32_t after_length = 0, after_spans = 0;
    for (std::int32_t i = 0; i < h.section_count; ++i) {
        const SectionRecord old = load_section_record(section_at(sections, h.section_count - 1 - i));
        store_section_record(out.claim(section_record_size),
                             turned_section(old, i, h.lateral_count, after_length, after_spans));
        after_length = wrap_add(after_length, old.length);
        after_spans = wrap_add(after_spans, old.span_count);
    }
    const std::int64_t records_end = blocks.section_block + std::int64_t{h.section_count} * section_record_size;
    out.put(source + records_end, static_cast<std::size_t>(size - records_end));
}

}  // namespace trackrev
