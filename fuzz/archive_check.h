#pragma once
// Checks a converted archive against its source and the track's plan: the same members in the
// same order under the plan's new names, data laid out right after the directory without gaps,
// sizes kept by every member the plan does not convert before the directory, and the members it
// copies copied byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "support/bytes.h"
#include "run/track_plan.h"
#include "support/names.h"

using namespace trackrev;

inline std::string_view member_name(const std::string& archive, size_t entry) {
    // Entries of 27 bytes follow the two-byte count, with the name at byte 10 of each. A name that
    // fills all 13 bytes has no terminator. The view points into archive, which must outlive it.
    std::string_view field(archive.data() + 2 + entry * 27 + 10, 13);
    size_t end = field.find('\0');
    return end == std::string_view::npos ? field : field.substr(0, end);
}

inline void check_converted_archive(const std::string& source, const std::string& out, const TrackPlan& plan) {
    auto u8 = [](const std::string& s, size_t at) { return reinterpret_cast<const std::uint8_t*>(s.data() + at); };
    FUZZ_CHECK(source.size() >= 2 && out.size() >= 2, "archive shorter than its count");
    std::int16_t count = load_i16(u8(source, 0));
    FUZZ_CHECK(load_i16(u8(out, 0)) == count, "member count changed");
    FUZZ_CHECK(count >= 0, "a negative member count was accepted");
    FUZZ_CHECK(plan.members.size() == static_cast<size_t>(count), "the plan lists other members than the archive");
    const std::int64_t head = 2 + 27 * std::int64_t{count};
    FUZZ_CHECK(static_cast<std::int64_t>(out.size()) >= head, "new archive shorter than its directory");
    std::int64_t next = head;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const size_t e = 2 + i * 27;
        std::int32_t size = load_i32(u8(out, e + 2));
        std::int32_t offset = load_i32(u8(out, e + 23));
        FUZZ_CHECK(size >= 0, "negative member size written");
        FUZZ_CHECK(offset == next, "member data not right after the previous member");
        next += size;
        FUZZ_CHECK(next <= static_cast<std::int64_t>(out.size()), "member runs past the new archive");
        FUZZ_CHECK(member_name(out, i) == plan.members[i].new_name, "a member's new name is not the plan's");
        const bool resized = plan.members[i].archive_pass == 1;
        const bool in_place = plan.members[i].archive_pass == 2;
        std::int32_t old_size = load_i32(u8(source, e + 2));
        std::int32_t old_offset = load_i32(u8(source, e + 23));
        if (!resized) FUZZ_CHECK(size == old_size, "an in-place or copied member changed size");
        if (!resized && !in_place)
            FUZZ_CHECK(out.compare(static_cast<size_t>(offset), static_cast<size_t>(size), source,
                                   static_cast<size_t>(old_offset), static_cast<size_t>(old_size)) == 0,
                       "a copied member changed");
    }
    FUZZ_CHECK(next == static_cast<std::int64_t>(out.size()), "bytes after the last member");
}
