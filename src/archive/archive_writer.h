#pragma once
// The new archive's directory: where each member's data goes, and the bytes that describe it.

#include <cstdint>
#include <vector>

#include "archive/archive_entry.h"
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

}  // namespace trackrev
