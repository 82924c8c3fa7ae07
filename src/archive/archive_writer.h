#pragma once
// The new archive's directory: where each member's data goes, and the bytes that describe it.

#include <cstdint>
#include <vector>

#include "archive/archive_entry.h"
#include "support/fatal.h"

namespace trackrev {

// The directory's size: the 16-bit member count and one entry per member.
std::int64_t directory_size(std::size_t member_count);

// Each member's data right after the directory and the member before it, whatever the source
// said (offsets wrap as 32-bit words do).
void lay_out_members(std::vector<ArchiveEntry>& entries);

// The count and the entries as the file holds them.
Image encode_directory(const std::vector<ArchiveEntry>& entries);

}  // namespace trackrev
