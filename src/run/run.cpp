#include "run/run.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/archive_conversion.h"
#include "run/batch.h"
#include "run/command_line.h"
#include "run/directory.h"
#include "run/early_files.h"
#include "run/files_ahead.h"
#include "run/layout_source.h"
#include "run/paths.h"
#include "run/track_run.h"
#include "support/files.h"
#include "support/names.h"
#include "support/platform_console.h"
#include "support/messages.h"

namespace trackrev {

bool holds_track_file(const std::string& source_dir, const std::string& track_name) {
    return is_regular_file(join_path_ext(source_dir, track_name, "trk")) ||
           is_regular_file(join_path_ext(source_dir, track_name, "dat"));
}

void check_track_directory(const std::string& source_dir, const std::string& track_name) {
    if (holds_track_file(source_dir, track_name)) return;
    fatal(messages::not_a_track, source_dir.c_str(), track_name.c_str(),
          track_name.c_str());
}

RunSummary run_track(const RunOptions& options, const Progress& progress) {
    TrackRun run;
    run.check = options.check;
    run.summary.check = options.check;
    run.progress = progress;
    RunPaths& paths = run.paths;
    if (options.destination) {
        if (path_exists(*options.destination)) fatal(messages::dest_exists, options.destination->c_str());
        paths.dest_dir = *options.destination;
    }
    paths.source_dir = options.source ? source_directory(*options.source) : current_directory();
    paths.track_name = std::string(last_component(paths.source_dir));
    if (options.destination) {
        paths.reversed_name = std::string(last_component(paths.dest_dir));
    } else {
        // An empty track name (a path ending in "/", or the root) can never name a track; saying so
        // beats reporting that the directory itself "already exists" as its own destination.
        if (paths.track_name.empty()) check_track_directory(paths.source_dir, paths.track_name);
        paths.reversed_name = reverse_string(paths.track_name);
        paths.dest_dir = join_path(parent_directory(paths.source_dir), paths.reversed_name);
        if (path_exists(paths.dest_dir)) fatal(messages::default_dest_exists, paths.dest_dir.c_str());
    }

    check_track_directory(paths.source_dir, paths.track_name);
    open_track_archive(run);
    run.params = read_track_params(paths, run.archive);
    std::optional<EarlyFiles> early;
    std::optional<FilesAhead> converted;
    std::optional<ImageArenaScope> in_arena;
    WorkAhead ahead;
    std::vector<LooseFile> files;
    if (options.work_ahead) {
        files = list_loose_files(paths);
        ahead.listed = &files;
        converted.emplace(run, files, options.least_work_ahead);
        if (converted->running()) {
            in_arena.emplace(converted->arena());
            early.emplace(run, files);
            ahead.converted = &*converted;
            ahead.early = &*early;
        }
    }
    if (!run.check) make_directory(paths.dest_dir);
    convert_archive(run, ahead);
    convert_directory(run, ahead);
    close_archive(run.archive);

    report(run.progress, "\nDone\n");
    return std::move(run.summary);
}

int run_trackrev(int argc, char** argv, std::vector<RunSummary>* summaries) {
    const char* program = argc > 0 ? argv[0] : "trackrev";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Explorer hands every folder dropped on the program over as one argument: several of them, or
    // one folder of tracks, are a batch.
    if (started_by_drop() && drop_is_batch(args)) args.insert(args.begin(), "--batch");
    const CommandLine command = parse_command_line(program, args);
    switch (command.action) {
        case CommandAction::version:
            std::printf("%s: version %s\n", program, trackrev_version);
            std::fflush(stdout);
            return 0;
        case CommandAction::help: {
            const std::string text = help_text(program);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return 0;
        }
        case CommandAction::failure:
            throw FatalError(command.message);
        case CommandAction::batch_run:
            return run_batch(command);
        case CommandAction::single_run:
            break;
    }
    RunOptions options;
    options.check = command.check;
    // Without even the program's name (argc 0) the source is an empty path, refused as ever.
    if (argc == 0) options.source = std::string();
    if (!command.paths.empty()) options.source = command.paths[0];
    if (command.paths.size() >= 2) {
        // A destination ending in "/" would name the new track with its empty last component.
        options.destination = without_trailing_slashes(command.paths[1]);
    }
    RunSummary summary = run_track(options, Progress{stdout, nullptr});
    if (summaries != nullptr) summaries->push_back(std::move(summary));
    return 0;
}

}  // namespace trackrev
