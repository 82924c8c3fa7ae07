#include "run/directory.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "model/model_container.h"
#include "model/section_tree.h"
#include "run/check_mode.h"
#include "run/file_kinds.h"
#include "run/stream_output.h"
#include "run/track_model_file.h"
#include "settings/settings_rewriter.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/names.h"
#include "support/messages.h"
#include "support/output_file.h"

namespace trackrev {

namespace {

[[noreturn]] void cannot_open(const std::string& path) { fatal(messages::listed_file_gone, path.c_str(), errno); }

// Written from the reversed image itself, without joining it into a second one.
void convert_track_model_file(TrackRun& run, const std::string& source_path, const std::string& new_path) {
    FileHandle in(open_for_read(source_path));
    if (!in) cannot_open(source_path);
    const std::int32_t source_size = file_length(in.get(), source_path);
    TrackModelImage source = read_track_model(in.get(), source_path, 0, source_size, run.check);
    ModelSections model;
    reverse_track_model(source.block.data(), source.block.size(), run.params.track_length, model, run.model_scratch);
    const std::int64_t size = reversed_model_size(model);
    if (run.check) return;
    OutputFile out(new_path);
    reserve_file_space(out.fd(), size);
    write_track_model(out.fd(), model, source, new_path);
    check_length_unchanged(in.get(), source_size, source_path);
    out.commit();
}

void convert_one(TrackRun& run, const std::string& name) {
    const RunPaths& paths = run.paths;
    std::string source_path = join_path(paths.source_dir, name);
    std::vector<LeftOut>& left_out = run.summary.left_out;
    if (!is_regular_file_or_gone(source_path)) {
        if (name != "." && name != "..")
            left_out.push_back({name, is_directory(source_path) ? LeftOut::What::folder : LeftOut::What::other});
        return;
    }
    const FileKind* kind = find_file_kind(name, paths.track_name);
    if (kind != nullptr && kind->handling == Handling::dropped) {
        // The track's own archive has been converted already, and is counted there.
        if (!(run.archive.file && source_path == run.archive.path)) left_out.push_back({name, LeftOut::What::file});
        return;
    }

    std::string new_path = join_path(paths.dest_dir, new_file_name(name, kind, paths.track_name, paths.reversed_name));
    const bool converting = converts(kind);
    ++(converting ? run.summary.converted : run.summary.copied);
    // A check names every file with the one word, "to" padded to match.
    const char* label = run.check ? "Checking" : converting ? "Converting" : "Copying";
    report(run.progress, "\n%s %s\n%-*s %s ...\n", label, source_path.c_str(), static_cast<int>(std::strlen(label)),
           "to", new_path.c_str());

    if (!converting) {
        // Copied files never need to pass through memory.
        if (!(run.check ? read_file_through(source_path) : copy_file_exact(source_path, new_path)))
            cannot_open(source_path);
        return;
    }
    // Written as it is converted where the system allows: it then never needs a block of memory
    // of its size.
    if (kind->handling == Handling::streamed && !run.check &&
        convert_copy_streamed(source_path, new_path, kind->stream))
        return;
    if (kind->handling == Handling::track_model) {
        convert_track_model_file(run, source_path, new_path);
        return;
    }

    std::optional<ImageBlock> loaded = load_file_block(source_path);
    if (!loaded) cannot_open(source_path);
    std::uint8_t* image = loaded->data();
    const std::int32_t size = loaded->size();
    switch (kind->handling) {
        case Handling::settings: {
            Image text = rewrite_settings(image, size, run.params, run.settings);
            if (!run.check) save_file(new_path, text);
            return;
        }
        case Handling::streamed: {
            if (run.check) {
                stream_and_drop(kind->stream, image, size);
                return;
            }
            ImageBlock out = alloc_block_or_fail(size);
            stream_into_memory(kind->stream, image, size, out.data());
            save_file(new_path, out.data(), size);
            return;
        }
        case Handling::in_place:
            kind->convert(image, size, run.params, run.model_scratch);
            if (!run.check) save_file(new_path, image, size);
            return;
        case Handling::dropped:
        case Handling::track_model:
            return;
    }
}

}  // namespace

void convert_directory(TrackRun& run) {
    // Names are gathered first so that no directory stream stays open while files are written.
    std::vector<std::string> names;
    if (!list_directory(run.paths.source_dir, [&](const std::string& name) { names.push_back(name); }))
        fatal(messages::cannot_list, run.paths.source_dir.c_str(), errno);
    for (const std::string& name : names) convert_one(run, name);
}

}  // namespace trackrev
