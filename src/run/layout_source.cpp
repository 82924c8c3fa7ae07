#include "run/layout_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "support/file_handle.h"
#include "support/files.h"
#include "support/image_block.h"
#include "support/names.h"
#include "support/messages.h"

namespace trackrev {

namespace {

std::string loose_layout_path(const RunPaths& paths, const std::string& loose_name) {
    return join_path(paths.source_dir, loose_name.empty() ? join_name_ext(paths.track_name, "trk") : loose_name);
}

}  // namespace

ImageBlock load_layout_image(const RunPaths& paths, const TrackArchive& archive, const std::string& loose_name) {
    std::string member = join_name_ext(paths.track_name, "trk");
    std::optional<ImageBlock> image = load_file_block(loose_layout_path(paths, loose_name));
    if (!image) image = read_member(archive, member);
    if (!image)
        fatal(messages::no_layout, member.c_str(), paths.source_dir.c_str(),
              paths.source_dir.c_str(), paths.track_name.c_str());
    return std::move(*image);
}

namespace {

// The header and the section records are all that the run needs of the layout here, so only those
// parts are read, from the loose file or from the archive member. None when the file is absent
// from both, or when anything is wrong with it: the whole image is then loaded after all, which
// reports every fault exactly as it always has.
std::optional<LayoutValues> read_layout_parts(const RunPaths& paths, const TrackArchive& archive,
                                             const std::string& loose_name) {
    std::string member = join_name_ext(paths.track_name, "trk");
    std::string path = loose_layout_path(paths, loose_name);
    FileHandle loose;
    int fd = -1;
    std::int64_t offset = 0;
    std::int32_t size = 0;
    try {
        loose.reset(open_for_read(path));
        if (loose) {
            fd = loose.get();
            size = file_length(fd, path);
        } else {
            const ArchiveEntry* entry = find_member(archive, member);
            if (entry == nullptr) return std::nullopt;
            fd = archive.file.get();
            path = archive.path;
            offset = entry->data_offset;
            size = entry->data_size;
        }
        std::uint8_t head[layout_header_size];
        const std::int32_t head_size = size < layout_header_size ? size : layout_header_size;
        read_exact_at(fd, offset, head, head_size, path);
        if (head_size < 4 || std::memcmp(head, "KART", 4) != 0) return std::nullopt;
        LayoutBlocks blocks = locate_layout_blocks(head, size);
        // The rule reads the records from the first up to the second arc: usually a few, so
        // they are read in growing runs until the rule has what it needs (the header has placed
        // them inside the file), each run into a block that holds those before it too. A block
        // for every record would be set up whole where few are read: in huge pages, it cleared
        // 2 MB for the 425 KB that a large track's rule reads.
        const std::int32_t count = blocks.header.section_count;
        ImageBlock records;
        std::int64_t have = 0;
        for (std::int32_t available = std::min(count, 256);; available = std::min(count, 2 * available)) {
            const std::int64_t wanted = std::int64_t{available} * section_record_size;
            ImageBlock grown = alloc_block_or_fail(wanted);
            if (have > 0) std::memcpy(grown.data(), records.data(), static_cast<size_t>(have));
            records = std::move(grown);
            read_exact_at(fd, offset + blocks.section_block + have, records.data() + have, wanted - have, path);
            have = wanted;
            if (std::optional<std::int32_t> found = end_start_from_prefix(records.data(), available, count))
                return LayoutValues{blocks.header.track_length, *found};
        }
    } catch (const FatalError&) {
        return std::nullopt;
    }
}

}  // namespace

LayoutValues read_track_layout(const RunPaths& paths, const TrackArchive& archive, const std::string& loose_name) {
    if (std::optional<LayoutValues> values = read_layout_parts(paths, archive, loose_name)) return *values;
    ImageBlock image = load_layout_image(paths, archive, loose_name);
    return read_layout_values(image.data(), image.size(),
                              join_name_ext(paths.track_name, "trk"));
}

TrackParams read_track_params(const RunPaths& paths, const TrackArchive& archive, const std::string& loose_name) {
    const LayoutValues layout = read_track_layout(paths, archive, loose_name);
    return TrackParams{paths.track_name, paths.reversed_name, layout.track_length,
                       length_in_metres(layout.track_length), layout.end_start_section, {}};
}

}  // namespace trackrev
