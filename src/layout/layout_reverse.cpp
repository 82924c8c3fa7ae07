#include "layout/layout_reverse.h"

#include <cstring>
#include <limits>

#include "layout/layout_header.h"
#include "support/bytes.h"
#include "support/fatal.h"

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
            fatal("Unexpected end of file buffer\n");
        total += record.span_count;
    }
    if (total * span_entry_size != span_block_size) fatal("Unexpected end of file buffer\n");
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

void reverse_lateral_offsets(std::uint8_t* offsets, std::int32_t lateral_count) {
    // Only the first lateral_count words are positions; the rest of the 16 stay as they are.
    Image scratch = alloc_or_fail(static_cast<std::int64_t>(lateral_count) * 4);
    for (std::int32_t k = 0; k < lateral_count; ++k)
        store_i32(scratch.data() + 4 * k, wrap_neg(load_i32(offsets + 4 * (lateral_count - 1 - k))));
    if (!scratch.empty()) std::memcpy(offsets, scratch.data(), scratch.size());
}

void reverse_lateral_entries(std::uint8_t* entries, const std::uint8_t* sections, std::int32_t lateral_count,
                             std::int32_t section_count) {
    const std::int64_t count = static_cast<std::int64_t>(section_count) * lateral_count;
    Image scratch = alloc_or_fail(count * lateral_entry_size);
    for (std::int32_t i = 0; i < section_count; ++i) {
        SectionRecord section = load_section_record(section_at(sections, i));
        for (std::int32_t j = 0; j < lateral_count; ++j) {
            std::int64_t from = static_cast<std::int64_t>(i) * lateral_count + j;
            std::int64_t to =
                static_cast<std::int64_t>(section_count - 1 - i) * lateral_count + (lateral_count - 1 - j);
            LateralEntry old = load_lateral_entry(entries + from * lateral_entry_size);
            LateralEntry e;
            // p(t) -> p(1 - t)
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
            store_lateral_entry(scratch.data() + to * lateral_entry_size, e);
        }
    }
    if (!scratch.empty()) std::memcpy(entries, scratch.data(), scratch.size());
}

void reverse_span_entries(std::uint8_t* spans, const std::uint8_t* sections, std::int32_t span_block_size,
                          std::int32_t section_count) {
    check_span_ranges(sections, span_block_size, section_count);
    Image scratch = alloc_or_fail(span_block_size);
    std::uint8_t* out = scratch.data();
    for (std::int32_t s = section_count - 1; s >= 0; --s) {
        SectionRecord section = load_section_record(section_at(sections, s));
        const std::uint8_t* first = spans + static_cast<std::int64_t>(section.span_index) * span_entry_size;
        const std::int32_t n = section.span_count;
        for (std::int32_t e = n - 1; e >= 0; --e) {
            SpanEntry old = load_span_entry(first + static_cast<std::int64_t>(e) * span_entry_size);
            SpanEntry previous =
                load_span_entry(first + static_cast<std::int64_t>(e == 0 ? n - 1 : e - 1) * span_entry_size);
            SpanEntry entry;
            entry.span_from = wrap_neg(old.span_to);
            entry.span_to = wrap_neg(old.span_from);
            std::memcpy(entry.span_data, previous.span_data, sizeof entry.span_data);
            store_span_entry(out, entry);
            out += span_entry_size;
        }
    }
    if (!scratch.empty()) std::memcpy(spans, scratch.data(), scratch.size());
}

// Bytes of a section block larger than its records are not records: they stay as they are.
void reverse_sections(std::uint8_t* sections, std::int32_t section_count, std::int32_t lateral_count) {
    Image scratch = alloc_or_fail(static_cast<std::int64_t>(section_count) * section_record_size);
    SectionRecord previous;
    for (std::int32_t i = 0; i < section_count; ++i) {
        SectionRecord old = load_section_record(section_at(sections, section_count - 1 - i));
        SectionRecord r;
        r.kind = old.kind;
        r.length = old.length;
        r.section_value = old.section_value;
        r.span_count = old.span_count;
        r.lateral_index = wrap_mul(i, lateral_count);
        if (i > 0) {
            r.start_dist = wrap_add(previous.start_dist, previous.length);
            r.span_index = wrap_add(previous.span_index, previous.span_count);
        }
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
        store_section_record(scratch.data() + static_cast<std::int64_t>(i) * section_record_size, r);
        previous = r;
    }
    if (!scratch.empty()) std::memcpy(sections, scratch.data(), scratch.size());
}

void reverse_layout(std::uint8_t* image, std::int32_t size) {
    LayoutBlocks blocks = locate_layout_blocks(image, size);
    const LayoutHeader& h = blocks.header;
    // The span ranges are the one thing the header checks cannot see; refuse them before any
    // block is rewritten.
    check_span_ranges(image + blocks.section_block, h.span_block_size, h.section_count);
    reverse_lateral_offsets(image + blocks.lateral_offsets, h.lateral_count);
    reverse_lateral_entries(image + blocks.lateral_entries, image + blocks.section_block, h.lateral_count,
                            h.section_count);
    reverse_span_entries(image + blocks.span_block, image + blocks.section_block, h.span_block_size, h.section_count);
    reverse_sections(image + blocks.section_block, h.section_count, h.lateral_count);
}
