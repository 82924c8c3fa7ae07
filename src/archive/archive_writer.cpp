/*
 * Lays out the new archive: place_member sets the offsets, encode_directory turns the entries into
 * bytes and new_archive_length adds up the total. Member sizes must be final first, since offsets
 * and total both derive from them. The directory's own size depends only on the number of entries.
 */
#include "archive/archive_writer.h"

#include "support/bytes.h"

namespace trackrev {

std::int64_t directory_size(std::size_t member_count) {
    return 2 + std::int64_t{archive_entry_size} * static_cast<std::int64_t>(member_count);
}

// Call in ascending order of i. Offset 2147483000 with size 1000 returns 2147484000, past the
// 32-bit range.
std::int64_t place_member(std::vector<ArchiveEntry>& entries, std::size_t i) {
    entries[i].data_offset = i == 0 ? static_cast<std::int32_t>(directory_size(entries.size()))
                                    : wrap_add(entries[i - 1].data_offset, entries[i - 1].data_size);
    return std::int64_t{entries[i].data_offset} + entries[i].data_size;
}

Image encode_directory(const std::vector<ArchiveEntry>& entries) {
    Image head = alloc_or_fail(directory_size(entries.size()));
    const auto count = static_cast<std::uint16_t>(entries.size());
    // Low byte first: 300 members give 0x2C, then 0x01.
    head[0] = static_cast<std::uint8_t>(count);
    head[1] = static_cast<std::uint8_t>(count >> 8);
    for (size_t i = 0; i < entries.size(); ++i) encode_entry(entries[i], head.data() + 2 + i * archive_entry_size);
    return head;
}

void write_directory(const std::vector<ArchiveEntry>& entries,
                     const std::function<void(const void* data, std::int64_t count)>& write) {
    const Image head = encode_directory(entries);
    write(head.data(), 2);
    for (size_t i = 0; i < entries.size(); ++i) write(head.data() + 2 + i * archive_entry_size, archive_entry_size);
}

// All three lists share one index. Bounds are tested on the source's entry, as `entries` describes
// the new archive. Three members of 100, 200 and 50 bytes give 83 + 350 = 433.
std::optional<std::int64_t> new_archive_length(const TrackArchive& source, const std::vector<ArchiveEntry>& entries,
                                               const std::vector<bool>& copied) {
    std::int64_t total = directory_size(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ArchiveEntry& from = source.entries[i];
        if (copied[i] && (from.data_offset < 0 || from.data_size < 0 ||
                          std::int64_t{from.data_offset} + from.data_size > source.file_size))
            return std::nullopt;
        total += entries[i].data_size;
    }
    return total;
}

}  // namespace trackrev
