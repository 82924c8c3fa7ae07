#include "run/archive_conversion.h"

#include <optional>
#include <vector>

#include "archive/archive_writer.h"
#include "model/model_container.h"
#include "model/section_tree.h"
#include "run/check_mode.h"
#include "run/converted_file.h"
#include "run/work_ahead.h"
#include "run/file_kinds.h"
#include "run/paths.h"
#include "run/stream_output.h"
#include "model/track_model_file.h"
#include "settings/settings_rewriter.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/names.h"
#include "support/output_file.h"
#include "support/messages.h"

namespace trackrev {

namespace {

// What the first pass converted: the settings text, or the track model reversed in its source
// image and written out from there.
struct Converted {
    Image image;
    bool model = false;
    ConvertedFile model_file;
};

// A member whose size changes: converted before the new directory is made, its new size in
// `entry`.
void convert_in_first_pass(TrackRun& run, WorkAhead* ahead, size_t member, const FileKind* kind,
                           ArchiveEntry& entry, std::optional<Converted>& slot) {
    const TrackArchive& archive = run.archive;
    const ArchiveEntry& source_entry = archive.entries[member];
    std::string_view name = entry_name(source_entry);
    run.current_member = std::string(name);
    report(run.progress, "  Converting %.*s ...\n", static_cast<int>(name.size()), name.data());
    Converted& result = slot.emplace();
    if (kind->handling == Handling::settings) {
        ImageBlock source = read_member(archive, source_entry);
        result.image = rewrite_settings(source.data(), source.size(), run.params,
                                        run.settings);
        entry.data_size = static_cast<std::int32_t>(result.image.size());
    } else {
        std::optional<ConvertedFile> converted;
        if (ahead != nullptr) converted = ahead->take_member(member);
        if (!converted)
            converted = convert_model_member(archive, source_entry, FileHandle(), run.params, run.check, run.model_scratch);
        result.model_file = std::move(*converted);
        result.model = true;
        entry.data_size = reversed_model_size(result.model_file.sections);
    }
    entry.second_size = entry.data_size;
}

}  // namespace

void convert_archive(TrackRun& run, WorkAhead* ahead) {
    const TrackArchive& archive = run.archive;
    if (!archive.file) return;
    const int in = archive.file.get();
    const RunPaths& paths = run.paths;
    const bool check = run.check;
    const TrackPlan& plan = run.plan;
    const std::string out_path = written_path(paths, new_archive_name(paths));
    const std::string shown_path = join_path(paths.dest_dir, new_archive_name(paths));
    run.current_file = archive.path;
    run.current_member.clear();
    if (check)
        report(run.progress, "\nChecking %s\nto       %s ...\n", archive.path.c_str(), shown_path.c_str());
    else
        report(run.progress, "\nConverting %s\nto         %s ...\n", archive.path.c_str(), shown_path.c_str());

    // Pass 1: the members whose size changes, converted before the new directory is made. The
    // plan's entries are renamed already; their sizes and places are set here.
    std::vector<ArchiveEntry> out_entries = plan.new_entries;
    std::vector<std::optional<Converted>> converted(out_entries.size());
    for (size_t i = 0; i < out_entries.size(); ++i) {
        run.current_member = plan.members[i].name;
        if (plan.members[i].archive_pass == 1)
            convert_in_first_pass(run, ahead, i, plan.members[i].kind, out_entries[i], converted[i]);
        // Offsets are signed 32-bit: past 2 GiB they would turn negative. Seen entry by entry, so
        // that it is reported before a later member is converted.
        if (place_member(out_entries, i) > INT32_MAX) fatal(messages::archive_too_large, out_path.c_str());
    }

    run.current_member.clear();
    // A check builds everything that a run writes, and writes none of it.
    OutputFile out_file;
    if (!check) out_file.create(out_path);
    const int out = out_file.fd();
    std::int64_t out_at = 0;  // where the next write goes
    if (!check) {
        // No room is asked for what cannot be written (the run stops at a member outside the source).
        std::vector<bool> copied(out_entries.size());
        for (size_t i = 0; i < out_entries.size(); ++i) copied[i] = !converted[i];
        if (std::optional<std::int64_t> total = new_archive_length(archive, out_entries, copied))
            reserve_file_space(out, *total);
    }
    auto write_out = [&](const void* data, std::int64_t count) {
        if (!check) write_exact(out, data, count, out_path);
        out_at += count;
    };
    write_directory(out_entries, write_out);

    // Pass 2: every member in order, converted as it is written.
    for (size_t i = 0; i < out_entries.size(); ++i) {
        const ArchiveEntry& source = archive.entries[i];
        const ArchiveEntry& entry = out_entries[i];
        std::string_view source_name = entry_name(source);
        std::string_view new_name = entry_name(entry);
        report(run.progress, "  %.*s -> %.*s\n", static_cast<int>(source_name.size()), source_name.data(),
               static_cast<int>(new_name.size()), new_name.data());
        run.current_member = std::string(source_name);
        if (converted[i]) {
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
        const FileKind* kind = plan.members[i].kind;
        check_member_bounds(archive, source);
        if (plan.members[i].archive_pass != 2) {
            // Unchanged members go from file to file without passing through memory.
            seek_to(in, source.data_offset, archive.path);
            if (check)
                read_through(in, archive.path, source.data_size);
            else
                copy_bytes(in, archive.path, out, out_path, source.data_size);
            out_at += source.data_size;
            continue;
        }
        if (kind->handling == Handling::streamed) {
            if (!check && convert_streamed_range(in, source.data_offset, out, out_at, source.data_size,
                                                 kind->stream)) {
                out_at += source.data_size;
                continue;
            }
            ImageBlock image = read_member(archive, source);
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
        ImageBlock image = read_member(archive, source);
        kind->convert(image.data(), image.size(), run.params, run.model_scratch);
        write_out(image.data(), entry.data_size);
    }
    run.current_member.clear();
    if (check) return;
    check_length_unchanged(in, archive.file_size, archive.path);
    out_file.commit();
}

}  // namespace trackrev
