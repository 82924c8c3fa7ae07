#include "layout/layout_header.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "run/archive.h"
#include "run/run_paths.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/names.h"

namespace trackrev {

namespace {

std::int32_t run_track_length = 0;
std::int32_t run_end_start_section = 1;

}  // namespace

LayoutBlocks locate_layout_blocks(const std::uint8_t* image, std::int32_t size) {
    ByteCursor cursor = make_cursor(image, size);
    LayoutBlocks blocks;
    LayoutHeader& h = blocks.header;
    expect_tag(cursor, "KART");
    h.first_word = read_word(cursor);
    h.track_length = read_word(cursor);
    h.lateral_count = read_word(cursor);
    h.section_count = read_word(cursor);
    h.span_block_size = read_word(cursor);
    h.section_block_size = read_word(cursor);

    // The rest is arithmetic on offsets: nothing past the header is read here, so a caller that
    // only has the header bytes in hand may pass just those with the whole image's size.
    std::int64_t at = layout_header_size;
    const std::int64_t end = size;
    auto skip = [&](std::int64_t n) {
        if (n < 0 || n > end - at) fatal("Unexpected end of file buffer\n");
        at += n;
    };
    // Block sizes are products of file fields: taken in 64 bits, and a negative count or size can
    // describe no data, so it meets the end-of-buffer check like a block that runs past the end.
    // More than 16 lateral positions would not fit the 16 lateral offsets.
    if (h.lateral_count > max_lateral_count) fatal("Unexpected end of file buffer\n");
    std::int64_t sections = h.section_count;
    std::int64_t laterals = h.lateral_count;
    if (sections < 0 || laterals < 0) fatal("Unexpected end of file buffer\n");
    blocks.lateral_offsets = static_cast<std::int32_t>(at);
    skip(lateral_offsets_size);
    blocks.section_words = static_cast<std::int32_t>(at);
    skip(sections * 4);
    blocks.lateral_entries = static_cast<std::int32_t>(at);
    skip(sections * laterals * lateral_entry_size);
    blocks.span_block = static_cast<std::int32_t>(at);
    skip(h.span_block_size);
    blocks.section_block = static_cast<std::int32_t>(at);
    if (h.section_block_size < 0 || h.section_block_size > end - at) fatal("Unexpected end of file buffer\n");
    // A section block too small for its records would send the record reads past it.
    if (h.section_block_size < sections * section_record_size) fatal("Unexpected end of file buffer\n");
    return blocks;
}

std::int32_t find_end_start_section(const std::uint8_t* image, const LayoutBlocks& blocks) {
    return end_start_from_records(image + blocks.section_block, blocks.header.section_count);
}

namespace {

// The rule below, on the first `available` of `count` records; none when it would look further.
std::optional<std::int32_t> end_start_from_prefix(const std::uint8_t* records, std::int32_t available,
                                                  std::int32_t count) {
    auto kind = [&](std::int32_t i) { return load_i32(records + static_cast<std::int64_t>(i) * section_record_size); };
    auto start = [&](std::int32_t i) {
        return load_i32(records + static_cast<std::int64_t>(i) * section_record_size + 4);
    };
    std::int32_t i = 0;
    while (i < count && i < available && kind(i) == 2) ++i;
    if (i >= count) return 1;
    if (i >= available) return std::nullopt;
    std::int32_t a = i + 1;
    while (a < count && a < available && kind(a) != 2) ++a;
    if (a >= count) return 1;
    if (a >= available) return std::nullopt;
    if (start(a) <= 7000000) return 1;
    std::int32_t threshold = start(a) - 7000000;
    std::int32_t walk = a;  // only back from a: every record it reads is available
    while (walk != 0 && start(walk) > threshold) --walk;
    return walk + 1;
}

}  // namespace

std::int32_t end_start_from_records(const std::uint8_t* records, std::int32_t count) {
    return *end_start_from_prefix(records, count, count);
}

Image load_layout_image() {
    const RunPaths& paths = run_paths();
    std::string member = join_name_ext(paths.track_name, "trk");
    std::optional<Image> image = load_file(join_path(paths.source_dir, member));
    if (!image) image = fetch_member(member);
    if (!image)
        fatal("Can't read file %s from directory %s or from %s/%s.dat\n", member.c_str(), paths.source_dir.c_str(),
              paths.source_dir.c_str(), paths.track_name.c_str());
    return std::move(*image);
}

namespace {

// The header and the section records are all that the run needs of the layout here, so only those
// parts are read, from the loose file or from the archive member. False when the file is absent
// from both, or when anything is wrong with it: the whole image is then loaded after all, which
// reports every fault exactly as it always has.
bool read_layout_parts(std::int32_t& length, std::int32_t& end_start) {
    const RunPaths& paths = run_paths();
    std::string member = join_name_ext(paths.track_name, "trk");
    std::string path = join_path(paths.source_dir, member);
    int fd = -1;
    std::int64_t offset = 0;
    std::int32_t size = 0;
    bool own_fd = false;
    struct Closer {
        int& fd;
        bool& own;
        ~Closer() {
            if (own) close_file(fd);
        }
    } closer{fd, own_fd};
    try {
        fd = open_for_read(path);
        if (fd >= 0) {
            own_fd = true;
            size = file_length(fd, path);
        } else {
            const ArchiveEntry* entry = find_member(member);
            if (entry == nullptr) return false;
            fd = track_archive().fd;
            path = track_archive().path;
            offset = entry->data_offset;
            size = entry->data_size;
        }
        std::uint8_t head[layout_header_size];
        const std::int32_t head_size = size < layout_header_size ? size : layout_header_size;
        read_exact_at(fd, offset, head, head_size, path);
        if (head_size < 4 || std::memcmp(head, "KART", 4) != 0) return false;
        LayoutBlocks blocks = locate_layout_blocks(head, size);
        // The rule reads the records from the first up to the second arc: usually a few, so
        // they are read in growing runs until the rule has what it needs, into one block for all
        // of them (the header has placed them inside the file), so that no run moves or clears
        // what was read before it.
        const std::int32_t count = blocks.header.section_count;
        ImageBlock records = alloc_block_or_fail(std::int64_t{count} * section_record_size);
        std::int64_t have = 0;
        for (std::int32_t available = std::min(count, 256);; available = std::min(count, 2 * available)) {
            const std::int64_t wanted = std::int64_t{available} * section_record_size;
            read_exact_at(fd, offset + blocks.section_block + have, records.data() + have, wanted - have, path);
            have = wanted;
            if (std::optional<std::int32_t> found = end_start_from_prefix(records.data(), available, count)) {
                end_start = *found;
                break;
            }
        }
        length = blocks.header.track_length;
        return true;
    } catch (const FatalError&) {
        return false;
    }
}

}  // namespace

void read_layout_header() {
    std::int32_t length = 0, end_start = 1;
    if (read_layout_parts(length, end_start)) {
        run_track_length = length;
        run_end_start_section = end_start;
        return;
    }
    Image image = load_layout_image();
    if (image.size() < 4 || std::memcmp(image.data(), "KART", 4) != 0)
        fatal("%s: TRAK bad file format\n", join_name_ext(run_paths().track_name, "trk").c_str());
    auto size = static_cast<std::int32_t>(image.size());
    LayoutBlocks blocks = locate_layout_blocks(image.data(), size);
    run_track_length = blocks.header.track_length;
    run_end_start_section = find_end_start_section(image.data(), blocks);
}

std::int32_t track_length() { return run_track_length; }
double track_length_metres() { return static_cast<double>(run_track_length) * 0.0254 / 500.0; }
std::int32_t end_start_section() { return run_end_start_section; }

void set_layout_values(std::int32_t length, std::int32_t end_start) {
    run_track_length = length;
    run_end_start_section = end_start;
}

}  // namespace trackrev
