/*
 * Converts directory entries between their 27 bytes in the archive and ArchiveEntry, and changes
 * the name inside a decoded entry. Decoding and encoding use the same offsets: 0, 2, 6, 10 for the
 * 13-byte name and 23, the last field ending at 27. The name field is copied whole, so bytes after
 * its NUL survive a round trip.
 */
#include "archive/archive_entry.h"

#include <cstring>

#include "support/bytes.h"

namespace trackrev {

std::string_view entry_name(const ArchiveEntry& entry) {
    size_t n = 0;
    while (n < archive_name_size && entry.name[n] != 0) ++n;
    return std::string_view(entry.name, n);
}

ArchiveEntry decode_entry(const std::uint8_t* bytes) {
    ArchiveEntry entry;
    entry.head_word = static_cast<std::uint16_t>(load_i16(bytes));
    entry.data_size = load_i32(bytes + 2);
    entry.second_size = load_i32(bytes + 6);
    std::memcpy(entry.name, bytes + 10, archive_name_size);
    entry.data_offset = load_i32(bytes + 23);
    return entry;
}

void encode_entry(const ArchiveEntry& entry, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(entry.head_word);
    bytes[1] = static_cast<std::uint8_t>(entry.head_word >> 8);
    store_i32(bytes + 2, entry.data_size);
    store_i32(bytes + 6, entry.second_size);
    std::memcpy(bytes + 10, entry.name, archive_name_size);
    store_i32(bytes + 23, entry.data_offset);
}

void replace_entry_name(ArchiveEntry& entry, std::string_view name) {
    const size_t n = name.size() < 12 ? name.size() : 12;
    // A name of 8 clears bytes 8 to 11 and leaves byte 12 as it was; a name of 12 or more is cut
    // to 12 and byte 12 becomes its NUL.
    const size_t field_bytes = name.size() >= 12 ? 13 : 12;
    std::memcpy(entry.name, name.data(), n);
    for (size_t i = n; i < field_bytes; ++i) entry.name[i] = 0;
}

void overwrite_entry_name(ArchiveEntry& entry, std::string_view name) {
    // Nothing is cut here: the name must have at most 12 characters, or the NUL lands outside the
    // field.
    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = 0;
}

}  // namespace trackrev
