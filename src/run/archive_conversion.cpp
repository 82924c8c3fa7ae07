#include "run/archive_conversion.h"

#include <optional>
#include <vector>

#include "archive/archive_writer.h"
#include "model/model_container.h"
#include "model/section_tree.h"
#include "run/check_mode.h"
#include "run/converted_file.h"
#include "run/files_ahead.h"
#include "run/file_kinds.h"
#include "run/paths.h"
#include "run/stream_output.h"
#include "run/track_model_file.h"
#include "settings/settings_rewriter.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/names.h"
#include "support/output_file.h"
#include "support/messages.h"

namespace trackrev {

void open_track_archive(TrackRun& run) {
    const RunPaths& paths = run.paths;
    run.archive = open_archive(join_path_ext(paths.source_dir, paths.track_name, "dat"));
    // The name field holds 12 characters: a member named after the track whose new name would be
    // cut could no longer be found by the game, so such a name is refused before anything is made.
    for (const ArchiveEntry& entry : run.archive.entries) {
        std::string_view name = entry_name(entry);
        const FileKind* kind = find_file_kind(name, paths.track_name);
        if (takes_track_name(name, kind, paths.track_name) &&
            new_file_name(name, kind, paths.track_name, paths.reversed_name).size() > 12)
            fatal(messages::name_too_long,
                  paths.reversed_name.c_str());
    }
}

namespace {

// What the first pass converted: the settings text, or the track model reversed in its source
// image and written out from there.
struct Converted {
    Image image;
    bool model = false;
    ConvertedFile model_file;
};

void rename_entry(ArchiveEntry& entry, const FileKind* kind, const TrackRun& run) {
    std::string_view old_name = entry_name(entry);
    if (takes_track_name(old_name, kind, run.paths.track_name))
        replace_entry_name(entry, new_file_name(old_name, kind, run.paths.track_name, run.paths.reversed_name));
    else if (kind != nullptr && kind->rename == Rename::racing_line)
        overwrite_entry_name(entry, swapped_racing_line_name(old_name));
}

// A member whose size changes: converted before the new directory is made, its new size in
// `entry`.
void convert_in_first_pass(TrackRun& run, const WorkAhead& ahead, size_t member, const FileKind* kind,
                           ArchiveEntry& entry, std::optional<Converted>& slot) {
    const TrackArchive& archive = run.archive;
    std::string_view name = entry_name(entry);
    report(run.progress, "  Converting %.*s ...\n", static_cast<int>(name.size()), name.data());
    Converted& result = slot.emplace();
    if (kind->handling == Handling::settings) {
        Image source = read_member(archive, entry);
        result.image = rewrite_settings(source.data(), static_cast<std::int32_t>(source.size()), run.params,
                                        run.settings);
        entry.data_size = static_cast<std::int32_t>(result.image.size());
    } else {
        std::optional<ConvertedFile> converted;
        if (ahead.converted != nullptr) converted = ahead.converted->take_member(member, ahead.meanwhile());
        if (!converted)
            converted = convert_model_member(archive, entry, FileHandle(), run.params, run.check, run.model_scratch);
        result.model_file = std::move(*converted);
        result.model = true;
        entry.data_size = reversed_model_size(result.model_file.sections);
    }
    entry.second_size = entry.data_size;
}

}  // namespace

void convert_archive(TrackRun& run, const WorkAhead& ahead) {
    const TrackArchive& archive = run.archive;
    if (!archive.file) return;
    const int in = archive.file.get();
    const RunPaths& paths = run.paths;
    const bool check = run.check;
    RunSummary& summary = run.summary;
    ++summary.converted;
    summary.archive_name = std::string(last_component(archive.path));
    std::string out_path = join_path_ext(paths.dest_dir, paths.reversed_name, "dat");
    if (check)
        report(run.progress, "\nChecking %s\nto       %s ...\n", archive.path.c_str(), out_path.c_str());
    else
        report(run.progress, "\nConverting %s\nto         %s ...\n", archive.path.c_str(), out_path.c_str());

    // The source name picks the converter in both passes: a new name cut to 12 characters may
    // have lost its extension, and its member must still be converted like any other of its kind.
    std::vector<const FileKind*> kinds;
    kinds.reserve(archive.entries.size());
    for (const ArchiveEntry& entry : archive.entries) kinds.push_back(find_file_kind(entry_name(entry), paths.track_name));

    // Pass 1: the members whose size changes, converted before the new directory is made.
    std::vector<ArchiveEntry> out_entries = archive.entries;
    std::vector<std::optional<Converted>> converted(out_entries.size());
    for (size_t i = 0; i < out_entries.size(); ++i) {
        const FileKind* kind = kinds[i];
        if (kind != nullptr && kind->archive_pass == 1)
            convert_in_first_pass(run, ahead, i, kind, out_entries[i], converted[i]);
        // Offsets are signed 32-bit: past 2 GiB they would turn negative. Seen entry by entry, so
        // that it is reported before a later member is converted.
        if (place_member(out_entries, i) > INT32_MAX) fatal(messages::archive_too_large, out_path.c_str());
    }
    for (size_t i = 0; i < out_entries.size(); ++i) rename_entry(out_entries[i], kinds[i], run);

    // A check builds everything that a run writes, and writes none of it.
    OutputFile out_file;
    if (!check) out_file.create(out_path);
    const int out = out_file.fd();
    std::int64_t out_at = 0;  // where the next write goes
    if (!check) {
        // The new archive's length is known now, unless a member to be copied lies outside the
        // source (the run then stops at it): no room is asked for what cannot be written.
        std::int64_t total = directory_size(out_entries.size());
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
    Image head = encode_directory(out_entries);
    auto write_out = [&](const void* data, std::int64_t count) {
        if (!check) write_exact(out, data, count, out_path);
        out_at += count;
    };
    // One write per entry, as the directory is laid out; a short write names the 27 bytes.
    write_out(head.data(), 2);
    for (size_t i = 0; i < out_entries.size(); ++i)
        write_out(head.data() + 2 + i * archive_entry_size, archive_entry_size);

    // Pass 2: every member in order, converted as it is written.
    for (size_t i = 0; i < out_entries.size(); ++i) {
        const ArchiveEntry& source = archive.entries[i];
        const ArchiveEntry& entry = out_entries[i];
        std::string_view source_name = entry_name(source);
        std::string_view new_name = entry_name(entry);
        report(run.progress, "  %.*s -> %.*s\n", static_cast<int>(source_name.size()), source_name.data(),
               static_cast<int>(new_name.size()), new_name.data());
        if (converted[i]) {
            ++summary.members_converted;
            if (!converted[i]->model) {
                write_out(converted[i]->image.data(), entry.data_size);
            } else {
                const ConvertedFile& model = converted[i]->model_file;
                if (!check) write_track_model(out, model.sections, model.model_image, out_path);
                out_at += entry.data_size;
            }
            converted[i].reset();
            continue;
        }
        const FileKind* kind = kinds[i];
        check_member_bounds(archive, source);
        if (kind == nullptr || kind->archive_pass != 2) {
            ++summary.members_copied;
            // Unchanged members go from file to file without passing through memory.
            seek_to(in, source.data_offset, archive.path);
            if (check)
                read_through(in, archive.path, source.data_size);
            else
                copy_bytes(in, archive.path, out, out_path, source.data_size);
            out_at += source.data_size;
            continue;
        }
        ++summary.members_converted;
        if (kind->handling == Handling::streamed) {
            if (!check && convert_streamed_range(in, source.data_offset, out, out_at, source.data_size,
                                                 kind->stream)) {
                out_at += source.data_size;
                continue;
            }
            ImageBlock image = read_member_block(archive, source);
            if (check) {
                stream_and_drop(kind->stream, image.data(), image.size());
                out_at += entry.data_size;
                continue;
            }
            ImageBlock reversed = alloc_block_or_fail(image.size());
            stream_into_memory(kind->stream, image.data(), image.size(), reversed.data());
            write_out(reversed.data(), entry.data_size);
            continue;
        }
        ImageBlock image = read_member_block(archive, source);
        kind->convert(image.data(), image.size(), run.params, run.model_scratch);
        write_out(image.data(), entry.data_size);
    }
    if (check) return;
    check_length_unchanged(in, archive.file_size, archive.path);
    out_file.commit();
}

}  // namespace trackrev
