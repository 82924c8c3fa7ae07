/*
 * Walks both directories in step, entry by entry, carrying the offset at which the next member of
 * the new archive has to start. The member's name then decides how strictly its size and bytes are
 * compared with the source. Entries of the source are read without bounds checks, so the check is
 * meant for archives whose conversion finished.
 */
#pragma once
// Checks a converted archive against its source: the same members in the same order, data laid
// out right after the directory without gaps, sizes kept by every in-place converter, and
// unconverted members copied byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "support/bytes.h"
#include "support/names.h"

using namespace trackrev;

inline std::string_view member_name(const std::string& archive, size_t entry) {
    // Entries of 27 bytes follow the two-byte count, with the name at byte 10 of each. A name that
    // fills all 13 bytes has no terminator. The view points into archive, which must outlive it.
    std::string_view field(archive.data() + 2 + entry * 27 + 10, 13);
    size_t end = field.find('\0');
    return end == std::string_view::npos ? field : field.substr(0, end);
}

inline void check_converted_archive(const std::string& source, const std::string& out, std::string_view track_name) {
    auto u8 = [](const std::string& s, size_t at) { return reinterpret_cast<const std::uint8_t*>(s.data() + at); };
    FUZZ_CHECK(source.size() >= 2 && out.size() >= 2, "archive shorter than its count");
    std::int16_t count = load_i16(u8(source, 0));
    FUZZ_CHECK(load_i16(u8(out, 0)) == count, "member count changed");
    FUZZ_CHECK(count >= 0, "a negative member count was accepted");
    // For three members this is 2 + 81 = 83, the offset the first member must have.
    const std::int64_t head = 2 + 27 * std::int64_t{count};
    FUZZ_CHECK(static_cast<std::int64_t>(out.size()) >= head, "new archive shorter than its directory");
    std::int64_t next = head;
    std::string model = join_name_ext(track_name, "3do");
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const size_t e = 2 + i * 27;
        std::int32_t size = load_i32(u8(out, e + 2));
        std::int32_t offset = load_i32(u8(out, e + 23));
        FUZZ_CHECK(size >= 0, "negative member size written");
        FUZZ_CHECK(offset == next, "member data not right after the previous member");
        // The sum is 64 bits wide, so large sizes cannot overflow it before the test against the
        // archive's end.
        next += size;
        FUZZ_CHECK(next <= static_cast<std::int64_t>(out.size()), "member runs past the new archive");
        std::string_view old_name = member_name(source, i);
        std::string_view new_name = member_name(out, i);
        NameParts parts = split_name_ext(new_name);
        // The old name decides here, as a member may be renamed in the new archive. These two
        // members are rewritten and may change length.
        bool resized = names_equal(old_name, "track.ini") || names_equal(old_name, model);
        bool in_place = names_equal(parts.ext, "trk") || names_equal(parts.ext, "3do") ||
                        names_equal(parts.ext, "lp") || names_equal(parts.ext, "cam") ||
                        names_equal(old_name, "page0.pbf");
        std::int32_t old_size = load_i32(u8(source, e + 2));
        std::int32_t old_offset = load_i32(u8(source, e + 23));
        if (!resized) FUZZ_CHECK(size == old_size, "an in-place or copied member changed size");
        if (!resized && !in_place)
            FUZZ_CHECK(out.compare(static_cast<size_t>(offset), static_cast<size_t>(size), source,
                                   static_cast<size_t>(old_offset), static_cast<size_t>(old_size)) == 0,
                       "a copied member changed");
    }
    // With no members this requires an archive of exactly two bytes.
    FUZZ_CHECK(next == static_cast<std::int64_t>(out.size()), "bytes after the last member");
}
