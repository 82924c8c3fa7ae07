#pragma once
// The source track's archive: its directory read once, its members read on demand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_entry.h"
#include "support/fatal.h"
#include "support/file_handle.h"
#include "support/image_block.h"

namespace trackrev {

struct TrackArchive {
    FileHandle file;  // holds none when the track has no archive
    std::string path;
    std::int16_t member_count = 0;
    std::vector<ArchiveEntry> entries;
    std::int64_t file_size = 0;  // bounds every member before it is read
};

// The archive at `path` with its directory read; no file when there is none at `path`.
TrackArchive open_archive(const std::string& path);
// Closes it before the record goes, where a run is done with it.
void close_archive(TrackArchive& archive);

// A member's data must lie inside the archive before anything is allocated for it: a bad offset
// gets the seek message, data running past the end the read message.
void check_member_bounds(const TrackArchive& archive, const ArchiveEntry& entry);

// The first member named `name` (names compared as the game compares them), its bounds checked;
// null when there is none.
const ArchiveEntry* find_member(const TrackArchive& archive, std::string_view name);

// A member's data, its bounds checked first.
ImageBlock read_member(const TrackArchive& archive, const ArchiveEntry& entry);
// The data of the first member named `name`, none when there is none.
std::optional<ImageBlock> read_member(const TrackArchive& archive, std::string_view name);

}  // namespace trackrev
