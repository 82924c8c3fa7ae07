#pragma once
// The track's packed archive: read once at the start, rebuilt member by member.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fatal.h"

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

struct TrackArchive {
    int fd = -1;
    std::string path;
    std::int16_t member_count = 0;
    std::vector<ArchiveEntry> entries;
    std::int64_t file_size = 0;  // bounds every member before it is read
};

const TrackArchive& track_archive();

// The entry's name: up to its NUL, never past the 13 bytes of the field.
std::string_view entry_name(const ArchiveEntry& entry);

ArchiveEntry decode_entry(const std::uint8_t* bytes);
void encode_entry(const ArchiveEntry& entry, std::uint8_t* bytes);

void open_archive();
std::optional<Image> fetch_member(std::string_view name);
// The member that fetch_member would read, its data checked to lie inside the archive (with the
// seek and read messages otherwise); null when there is none.
const ArchiveEntry* find_member(std::string_view name);
void convert_archive();
void close_archive();

}  // namespace trackrev
