#pragma once
// The new archive: where each member's data goes, the bytes that describe it, and its length.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/archive_reader.h"
#include "support/fatal.h"

namespace trackrev {

// The directory's size: the 16-bit member count and one entry per member.
std::int64_t directory_size(std::size_t member_count);

// Places member i's data right after the directory or the member before it (already placed),
// whatever the source said; returns where its data ends, counted in 64 bits so that an archive
// past what 32-bit offsets can reach is seen.
std::int64_t place_member(std::vector<ArchiveEntry>& entries, std::size_t i);

// The count and the entries as the file holds them.
Image encode_directory(const std::vector<ArchiveEntry>& entries);

// The directory handed to `write` as the reader takes it: the count, then one piece per entry, so
// that a short write names the 27 bytes of the entry it stopped in.
void write_directory(const std::vector<ArchiveEntry>& entries,
                     const std::function<void(const void* data, std::int64_t count)>& write);

// The new archive's whole length with the directory `entries` (sizes set), when it can be written
// whole: none when a member to be copied (`copied`) lies outside `source`.
std::optional<std::int64_t> new_archive_length(const TrackArchive& source, const std::vector<ArchiveEntry>& entries,
                                               const std::vector<bool>& copied);

}  // namespace trackrev
