#pragma once
// One 27-byte entry of the track archive's directory: what it holds, where, and under which name.

#include <cstdint>
#include <string_view>

namespace trackrev {

inline constexpr int archive_entry_size = 27;
inline constexpr int archive_name_size = 13;

struct ArchiveEntry {
    std::uint16_t head_word = 0;
    std::int32_t data_size = 0;
    std::int32_t second_size = 0;
    char name[archive_name_size] = {};
    std::int32_t data_offset = 0;
};

// The entry's name: up to its NUL, never past the 13 bytes of the field.
std::string_view entry_name(const ArchiveEntry& entry);

ArchiveEntry decode_entry(const std::uint8_t* bytes);
void encode_entry(const ArchiveEntry& entry, std::uint8_t* bytes);

// A new name in place of the old one: at most 12 characters, the rest of the field cleared (all 13
// bytes when the name fills 12, so that it stays terminated).
void replace_entry_name(ArchiveEntry& entry, std::string_view name);
// A name no longer than the old one, written with one terminating NUL; the bytes after it stay.
void overwrite_entry_name(ArchiveEntry& entry, std::string_view name);

}  // namespace trackrev
