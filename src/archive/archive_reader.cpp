/*
 * Reads an archive's directory into memory once, then fetches member data by position on demand.
 * open_archive records the file size and the entries that the later calls rely on; find_member
 * searches those entries and read_member loads the bytes one of them describes. Bounds are checked
 * before member data is allocated or read.
 */
#include "archive/archive_reader.h"

#include "support/bytes.h"
#include "support/files.h"
#include "support/names.h"
#include "support/messages.h"

namespace trackrev {

TrackArchive open_archive(const std::string& path) {
    TrackArchive archive;
    archive.path = path;
    archive.file.reset(open_for_read(archive.path));
    // Without a file the record stays empty, with a count of 0, and find_member answers null for
    // it instead of failing.
    if (!archive.file) return archive;
    const int fd = archive.file.get();
    archive.file_size = file_length(fd, archive.path);
    seek_to_start(fd, archive.path);
    std::uint8_t count[2];
    read_exact(fd, count, 2, archive.path);
    archive.member_count = load_i16(count);
    // A negative count cannot describe a directory; it is refused as the read it would ask for.
    if (archive.member_count < 0)
        fatal(messages::short_read, archive.member_count * archive_entry_size, archive.path.c_str());
    Image directory = alloc_or_fail(static_cast<std::int64_t>(archive.member_count) * archive_entry_size);
    archive.entries.reserve(static_cast<size_t>(archive.member_count));
    for (int i = 0; i < archive.member_count; ++i) {
        std::uint8_t* bytes = directory.data() + i * archive_entry_size;
        read_exact(fd, bytes, archive_entry_size, archive.path);
        archive.entries.push_back(decode_entry(bytes));
    }
    return archive;
}

void close_archive(TrackArchive& archive) { archive.file.reset(); }

void check_member_bounds(const TrackArchive& archive, const ArchiveEntry& entry) {
    if (entry.data_offset < 0)
        fatal(messages::seek, static_cast<long>(entry.data_offset), archive.path.c_str());
    // The sum is taken in 64 bits, as two large 32-bit values would overflow. In a 100-byte
    // archive, offset 90 with size 10 passes and size 11 is refused.
    if (entry.data_size < 0 || static_cast<std::int64_t>(entry.data_offset) + entry.data_size > archive.file_size)
        fatal(messages::short_read, entry.data_size, archive.path.c_str());
}

// The pointer leads into archive.entries, so it holds only while that vector is left unchanged. A
// first match with bad bounds is fatal; later duplicates are not tried.
const ArchiveEntry* find_member(const TrackArchive& archive, std::string_view name) {
    if (!archive.file) return nullptr;
    for (const ArchiveEntry& entry : archive.entries) {
        if (!names_equal(entry_name(entry), name)) continue;
        check_member_bounds(archive, entry);
        return &entry;
    }
    return nullptr;
}

ImageBlock read_member(const TrackArchive& archive, const ArchiveEntry& entry) {
    check_member_bounds(archive, entry);
    ImageBlock block = alloc_block_or_fail(entry.data_size);
    read_exact_at(archive.file.get(), entry.data_offset, block.data(), entry.data_size, archive.path);
    return block;
}

std::optional<ImageBlock> read_member(const TrackArchive& archive, std::string_view name) {
    const ArchiveEntry* entry = find_member(archive, name);
    if (entry == nullptr) return std::nullopt;
    return read_member(archive, *entry);
}

}  // namespace trackrev
