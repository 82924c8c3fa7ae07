#include "run/directory.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "run/check_mode.h"
#include "run/file_kinds.h"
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

void convert_one(TrackRun& run, WorkAhead* ahead, size_t index) {
    const PlannedFile& file = run.plan.loose[index];
    const RunPaths& paths = run.paths;
    const std::string& name = file.name;
    std::string source_path = join_path(paths.source_dir, name);
    // Its status failed for another reason than its being gone: no file is left out without a word.
    if (file.status_error != 0) fatal(messages::listed_file_gone, source_path.c_str(), file.status_error);
    if (file.fate == Fate::left_out || file.is_archive) return;
    run.current_file = source_path;
    run.current_member.clear();
    const FileKind* kind = file.kind;
    const std::string new_path = written_path(paths, file.new_name);
    const bool converting = file.fate == Fate::converted;
    // A check names every file with the one word, "to" padded to match.
    const char* label = progress_label(run.plan, file);
    report(run.progress, "\n%s %s\n%-*s %s ...\n", label, source_path.c_str(), static_cast<int>(std::strlen(label)),
           "to", join_path(paths.dest_dir, file.new_name).c_str());

    if (ahead != nullptr && goes_ahead(file) == AheadWork::write_early && ahead->commit(index)) return;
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
        PrefilledFile prefilled;
        if (ahead != nullptr) {
            // A track model's new file is set up while the run would only wait for its conversion.
            const bool prefills = kind->handling == Handling::track_model && !run.check;
            converted = ahead->take_loose(index, {}, [&] {
                return prefills && prefill_converted_file(prefilled, new_path, file.size);
            });
        }
        if (!converted) converted = convert_loose_file(*kind, source_path, run.params, run.check, run.model_scratch);
        write_converted_file(*converted, source_path, new_path, run.check, &prefilled);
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

void convert_directory(TrackRun& run, WorkAhead* ahead) {
    // The archive is done: a failure from here on is none of its members'.
    run.current_file.clear();
    run.current_member.clear();
    if (run.plan.list_error != 0) fatal(messages::cannot_list, run.paths.source_dir.c_str(), run.plan.list_error);
    for (size_t i = 0; i < run.plan.loose.size(); ++i) convert_one(run, ahead, i);
}

}  // namespace trackrev
