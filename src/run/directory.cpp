#include "run/directory.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "run/check_mode.h"
#include "run/file_kinds.h"
#include "run/early_files.h"
#include "run/files_ahead.h"
#include "run/converted_file.h"
#include "run/stream_output.h"
#include "settings/settings_rewriter.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/names.h"
#include "support/messages.h"
#include "support/output_file.h"

namespace trackrev {

namespace {

void convert_one(TrackRun& run, const WorkAhead& ahead, const std::string& name, const LooseFile* listed) {
    const RunPaths& paths = run.paths;
    std::string source_path = join_path(paths.source_dir, name);
    std::vector<LeftOut>& left_out = run.summary.left_out;
    const bool regular = listed != nullptr
                             ? is_regular_file_or_gone(source_path, FileStatus{listed->regular, listed->size, listed->error})
                             : is_regular_file_or_gone(source_path);
    if (!regular) {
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

    const bool written_early = !run.check && ahead.early != nullptr &&
                               (!converting || kind->handling == Handling::streamed) && ahead.early->commit(name);
    if (written_early) return;
    if (!converting) {
        // Copied files never need to pass through memory.
        if (!(run.check ? read_file_through(source_path) : copy_file_exact(source_path, new_path)))
            listed_file_gone(source_path);
        return;
    }
    // Written as it is converted where the system allows: it then never needs a block of memory
    // of its size.
    if (kind->handling == Handling::streamed && !run.check &&
        convert_copy_streamed(source_path, new_path, kind->stream))
        return;
    if (converts_in_memory(*kind)) {
        std::optional<ConvertedFile> converted;
        if (ahead.converted != nullptr) converted = ahead.converted->take(name, ahead.meanwhile());
        if (!converted) converted = convert_loose_file(*kind, source_path, run.params, run.check, run.model_scratch);
        write_converted_file(*converted, source_path, new_path, run.check);
        return;
    }

    std::optional<ImageBlock> loaded = load_file_block(source_path);
    if (!loaded) listed_file_gone(source_path);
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
        case Handling::dropped:
        case Handling::track_model:
            return;
    }
}

}  // namespace

void convert_directory(TrackRun& run, const WorkAhead& ahead) {
    // Names are gathered first so that no directory stream stays open while files are written.
    std::vector<std::string> names;
    if (!list_directory(run.paths.source_dir, [&](const std::string& name) { names.push_back(name); }))
        fatal(messages::cannot_list, run.paths.source_dir.c_str(), errno);
    // Each file's status as the first listing had it, where that listing saw the same names.
    const std::vector<LooseFile>* listed = ahead.listed;
    for (size_t i = 0; i < names.size(); ++i) {
        const bool known = listed != nullptr && i < listed->size() && (*listed)[i].name == names[i];
        convert_one(run, ahead, names[i], known ? &(*listed)[i] : nullptr);
    }
}

}  // namespace trackrev
