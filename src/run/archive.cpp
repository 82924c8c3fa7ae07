#include "run/archive.h"

#include <cstdio>
#include <cstring>

#include "layout/layout_reverse.h"
#include "model/model_container.h"
#include "model/primitive_walk.h"
#include "model/section_tree.h"
#include "run/check_mode.h"
#include "run/directory.h"
#include "run/run_paths.h"
#include "run/track_model_file.h"
#include "settings/settings_rewriter.h"
#include "sidefiles/cameras.h"
#include "sidefiles/page_bitmap.h"
#include "sidefiles/racing_line.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/names.h"
#include "support/output_file.h"

namespace trackrev {

namespace {

TrackArchive archive;

void write_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A member's data must lie inside the archive before anything is allocated for it: a bad offset
// gets the seek message, data running past the end the read message.
void check_member_bounds(const ArchiveEntry& entry) {
    if (entry.data_offset < 0)
        fatal("Error seeking to position %ld in file %s\n", static_cast<long>(entry.data_offset), archive.path.c_str());
    if (entry.data_size < 0 ||
        static_cast<std::int64_t>(entry.data_offset) + entry.data_size > archive.file_size)
        fatal("Error reading %d bytes from file %s\n", entry.data_size, archive.path.c_str());
}

Image read_member(const ArchiveEntry& entry) {
    check_member_bounds(entry);
    Image image = alloc_or_fail(entry.data_size);
    read_exact_at(archive.fd, entry.data_offset, image.data(), entry.data_size, archive.path);
    return image;
}

ImageBlock read_member_block(const ArchiveEntry& entry) {
    check_member_bounds(entry);
    ImageBlock block = alloc_block_or_fail(entry.data_size);
    read_exact_at(archive.fd, entry.data_offset, block.data(), entry.data_size, archive.path);
    return block;
}

// Writes at most 12 characters; the bytes after them up to `field_bytes` are cleared.
void set_entry_name(ArchiveEntry& entry, std::string_view name, size_t field_bytes) {
    size_t n = name.size() < 12 ? name.size() : 12;
    std::memcpy(entry.name, name.data(), n);
    for (size_t i = n; i < field_bytes; ++i) entry.name[i] = 0;
}

}  // namespace

const TrackArchive& track_archive() { return archive; }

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
    write_u16(bytes, entry.head_word);
    store_i32(bytes + 2, entry.data_size);
    store_i32(bytes + 6, entry.second_size);
    std::memcpy(bytes + 10, entry.name, archive_name_size);
    store_i32(bytes + 23, entry.data_offset);
}

void open_archive() {
    const RunPaths& paths = run_paths();
    close_archive();
    archive = TrackArchive{};
    archive.path = join_path_ext(paths.source_dir, paths.track_name, "dat");
    archive.fd = open_for_read(archive.path);
    if (archive.fd < 0) return;
    archive.file_size = file_length(archive.fd, archive.path);
    seek_to_start(archive.fd, archive.path);
    std::uint8_t count[2];
    read_exact(archive.fd, count, 2, archive.path);
    archive.member_count = load_i16(count);
    // A negative count cannot describe a directory; it is refused as the read it would ask for.
    if (archive.member_count < 0)
        fatal("Error reading %d bytes from file %s\n", archive.member_count * archive_entry_size, archive.path.c_str());
    Image directory = alloc_or_fail(static_cast<std::int64_t>(archive.member_count) * archive_entry_size);
    archive.entries.reserve(static_cast<size_t>(archive.member_count));
    for (int i = 0; i < archive.member_count; ++i) {
        std::uint8_t* bytes = directory.data() + i * archive_entry_size;
        read_exact(archive.fd, bytes, archive_entry_size, archive.path);
        archive.entries.push_back(decode_entry(bytes));
    }
    // The name field holds 12 characters: a member named after the track whose new name would be
    // cut could no longer be found by the game, so such a name is refused before anything is made.
    for (const ArchiveEntry& entry : archive.entries) {
        NameParts parts = split_name_ext(entry_name(entry));
        if (is_track_named(parts.base, parts.ext) && join_name_ext(paths.reversed_name, parts.ext).size() > 12)
            fatal("%s: new track name too long for the archive (at most 8 characters)\n",
                  paths.reversed_name.c_str());
    }
}

void close_archive() {
    if (archive.fd >= 0) close_file(archive.fd);
    archive.fd = -1;
}

std::optional<Image> fetch_member(std::string_view name) {
    if (archive.fd < 0) return std::nullopt;
    for (const ArchiveEntry& entry : archive.entries)
        if (names_equal(entry_name(entry), name)) return read_member(entry);
    return std::nullopt;
}

const ArchiveEntry* find_member(std::string_view name) {
    if (archive.fd < 0) return nullptr;
    for (const ArchiveEntry& entry : archive.entries) {
        if (!names_equal(entry_name(entry), name)) continue;
        check_member_bounds(entry);
        return &entry;
    }
    return nullptr;
}

void convert_archive() {
    if (archive.fd < 0) return;
    const RunPaths& paths = run_paths();
    std::string out_path = join_path_ext(paths.dest_dir, paths.reversed_name, "dat");
    if (check_only())
        std::printf("\nChecking %s\nto       %s ...\n", archive.path.c_str(), out_path.c_str());
    else
        std::printf("\nConverting %s\nto         %s ...\n", archive.path.c_str(), out_path.c_str());
    std::fflush(stdout);

    std::vector<ArchiveEntry> out_entries = archive.entries;
    std::string model_name = join_name_ext(paths.track_name, "3do");
    // What the first pass converted: the settings text, or the track model reversed in its
    // source image and written out from there.
    struct Converted {
        Image image;
        bool model = false;
        TrackModelImage model_image;
        ModelSections sections;
    };
    std::vector<std::optional<Converted>> converted(out_entries.size());

    for (size_t i = 0; i < out_entries.size(); ++i) {
        ArchiveEntry& entry = out_entries[i];
        std::string_view name = entry_name(entry);
        bool settings = names_equal(name, "track.ini");
        bool model = !settings && names_equal(name, model_name);
        if (settings || model) {
            std::printf("  Converting %.*s ...\n", static_cast<int>(name.size()), name.data());
            std::fflush(stdout);
            Converted& result = converted[i].emplace();
            if (settings) {
                Image source = read_member(entry);
                result.image = rewrite_settings(source.data(), static_cast<std::int32_t>(source.size()));
                entry.data_size = static_cast<std::int32_t>(result.image.size());
            } else {
                check_member_bounds(entry);
                result.model_image = read_track_model(archive.fd, archive.path, entry.data_offset, entry.data_size,
                                                      check_only());
                result.model = true;
                reverse_track_model(result.model_image.block.data(), result.model_image.block.size(),
                                    result.sections);
                entry.data_size = reversed_model_size(result.sections);
            }
            entry.second_size = entry.data_size;
        }
        // The data is written right after the new directory, whatever the source said.
        if (i == 0)
            entry.data_offset = 2 + archive_entry_size * archive.member_count;
        else
            entry.data_offset = wrap_add(out_entries[i - 1].data_offset, out_entries[i - 1].data_size);
        // Offsets are signed 32-bit: past 2 GiB they would turn negative.
        if (std::int64_t{entry.data_offset} + entry.data_size > INT32_MAX)
            fatal(messages::archive_too_large, out_path.c_str());

        NameParts parts = split_name_ext(entry_name(entry));
        if (is_track_named(parts.base, parts.ext)) {
            std::string renamed = join_name_ext(paths.reversed_name, parts.ext);
            // A name of 12 or more characters also clears the 13th byte, so it stays terminated.
            set_entry_name(entry, renamed, renamed.size() >= 12 ? 13 : 12);
        }
        std::string_view current = entry_name(entry);
        std::string_view swapped = swapped_racing_line_name(current);
        if (!swapped.empty()) {
            std::memcpy(entry.name, swapped.data(), swapped.size());
            entry.name[swapped.size()] = 0;
        }
    }

    // A check builds everything that a run writes, and writes none of it.
    const bool check = check_only();
    OutputFile out_file;
    if (!check) out_file.create(out_path);
    const int out = out_file.fd();
    std::int64_t out_at = 0;  // where the next write goes
    if (!check) {
        // The new archive's length is known now, unless a member to be copied lies outside the
        // source (the run then stops at it): no room is asked for what cannot be written.
        std::int64_t total = 2 + std::int64_t{archive_entry_size} * archive.member_count;
        bool known = true;
        for (size_t i = 0; i < out_entries.size(); ++i) {
            const ArchiveEntry& source = archive.entries[i];
            if (!converted[i] && (source.data_offset < 0 || source.data_size < 0 ||
                                  std::int64_t{source.data_offset} + source.data_size > archive.file_size))
                known = false;
            total += out_entries[i].data_size;
        }
        if (known) reserve_file_space(out, total);
    }
    Image head = alloc_or_fail(2 + static_cast<std::int64_t>(archive_entry_size) * archive.member_count);
    write_u16(head.data(), static_cast<std::uint16_t>(archive.member_count));
    for (size_t i = 0; i < out_entries.size(); ++i)
        encode_entry(out_entries[i], head.data() + 2 + i * archive_entry_size);
    auto write_out = [&](const void* data, std::int64_t count) {
        if (!check) write_exact(out, data, count, out_path);
        out_at += count;
    };
    // One write per entry, as the directory is specified; a short write names the 27 bytes.
    write_out(head.data(), 2);
    for (size_t i = 0; i < out_entries.size(); ++i)
        write_out(head.data() + 2 + i * archive_entry_size, archive_entry_size);

    for (size_t i = 0; i < out_entries.size(); ++i) {
        const ArchiveEntry& source = archive.entries[i];
        const ArchiveEntry& entry = out_entries[i];
        std::string_view source_name = entry_name(source);
        std::string_view new_name = entry_name(entry);
        std::printf("  %.*s -> %.*s\n", static_cast<int>(source_name.size()), source_name.data(),
                    static_cast<int>(new_name.size()), new_name.data());
        std::fflush(stdout);
        if (converted[i]) {
            if (!converted[i]->model) {
                write_out(converted[i]->image.data(), entry.data_size);
            } else {
                if (!check) write_track_model(out, converted[i]->sections, converted[i]->model_image, out_path);
                out_at += entry.data_size;
            }
            converted[i].reset();
            continue;
        }
        // The source name picks the converter: a new name cut to 12 characters may have lost its
        // extension, and its member must still be converted like any other of its kind.
        NameParts parts = split_name_ext(source_name);
        bool layout = names_equal(parts.ext, "trk");
        bool other_model = names_equal(parts.ext, "3do");
        bool racing_line = names_equal(parts.ext, "lp");
        bool cameras = names_equal(parts.ext, "cam");
        bool bitmap = names_equal(source_name, "page0.pbf");
        if (!layout && !other_model && !racing_line && !cameras && !bitmap) {
            // Unchanged members go from file to file without passing through memory.
            check_member_bounds(source);
            seek_to(archive.fd, source.data_offset, archive.path);
            if (check)
                read_through(archive.fd, archive.path, source.data_size);
            else
                copy_bytes(archive.fd, archive.path, out, out_path, source.data_size);
            out_at += source.data_size;
            continue;
        }
        check_member_bounds(source);
        // The layout is written as it is converted; the rest need their whole image in memory.
        if (layout && !check &&
            convert_streamed_range(archive.fd, source.data_offset, out, out_at, source.data_size,
                                   stream_reversed_layout)) {
            out_at += source.data_size;
            continue;
        }
        ImageBlock image = read_member_block(source);
        auto size = image.size();
        if (layout)
            reverse_layout(image.data(), size);
        else if (other_model)
            convert_model_in_place(image.data(), size);
        else if (racing_line)
            reverse_racing_line(image.data(), size);
        else if (cameras)
            reverse_cameras(image.data(), size);
        else
            flip_page_bitmap(image.data(), size);
        write_out(image.data(), entry.data_size);
    }
    if (check) return;
    check_length_unchanged(archive.fd, archive.file_size, archive.path);
    out_file.commit();
}

}  // namespace trackrev
