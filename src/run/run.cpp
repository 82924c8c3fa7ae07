#include "run/run.h"

#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/archive_conversion.h"
#include "run/directory.h"
#include "run/work_ahead.h"
#include "run/layout_source.h"
#include "run/paths.h"
#include "run/track_run.h"
#include "support/allocation.h"
#include "support/files.h"
#include "support/output_file.h"
#include "support/names.h"
#include "support/messages.h"

namespace trackrev {

bool holds_track_file(const std::string& source_dir, const std::string& track_name) {
    return !find_track_file(source_dir, join_name_ext(track_name, "trk")).empty() ||
           !find_track_file(source_dir, join_name_ext(track_name, "dat")).empty();
}

void check_track_directory(const std::string& source_dir, const std::string& track_name) {
    if (holds_track_file(source_dir, track_name)) return;
    fatal(messages::not_a_track, source_dir.c_str(), track_name.c_str(),
          track_name.c_str());
}

namespace {

// The four names, with the refusals a run makes before it reads the track.
RunPaths settle_paths(const RunOptions& options) {
    RunPaths paths;
    if (options.destination) {
        if (path_exists(*options.destination)) fatal(messages::dest_exists, options.destination->c_str());
        paths.dest_dir = *options.destination;
    }
    paths.source_dir = options.source ? source_directory(*options.source) : current_directory();
    paths.track_name = std::string(last_component(paths.source_dir));
    if (options.destination) {
        paths.reversed_name = std::string(last_component(paths.dest_dir));
    } else {
        // An empty track name (the root) can never name a track; saying so beats reporting that
        // the directory itself "already exists" as its own destination.
        if (paths.track_name.empty()) check_track_directory(paths.source_dir, paths.track_name);
        paths.reversed_name = reverse_string(paths.track_name);
        paths.dest_dir = join_path(parent_directory(paths.source_dir), paths.reversed_name);
        if (path_exists(paths.dest_dir)) fatal(messages::default_dest_exists, paths.dest_dir.c_str());
    }
    // The source is only ever read: no new track inside it, however the paths reach it. (A source
    // without a name, the root, is no track, as the track check says.)
    if (!paths.track_name.empty() && path_inside(paths.dest_dir, paths.source_dir))
        fatal(messages::inside_source, paths.dest_dir.c_str(), paths.source_dir.c_str());
    return paths;
}

// A message of the run names the new track's files where they are to be, as the progress does,
// not in the temporary folder that they are written to meanwhile.
void name_files_where_they_go(std::string& message, const RunPaths& paths) {
    if (paths.work_dir.empty()) return;
    for (size_t at = 0; (at = message.find(paths.work_dir, at)) != std::string::npos; at += paths.dest_dir.size())
        message.replace(at, paths.work_dir.size(), paths.dest_dir);
}

void convert_track(TrackRun& run, const RunOptions& options, OutputDirectory& whole) {
    RunPaths& paths = run.paths;
    plan_run(run);
    // A layout whose header cannot be read is named like a file that cannot be converted.
    if (!run.plan.layout_name.empty()) {
        run.current_file = join_path(paths.source_dir, run.plan.layout_name);
    } else if (find_member(run.archive, join_name_ext(paths.track_name, "trk")) != nullptr) {
        run.current_file = run.archive.path;
        run.current_member = join_name_ext(paths.track_name, "trk");
    }
    run.params = read_track_params(paths, run.archive, run.plan.layout_name);
    run.current_file.clear();
    run.current_member.clear();
    run.params.title = options.title;
    if (!run.check && options.whole_or_nothing) {
        whole.create(paths.dest_dir);
        paths.work_dir = whole.temporary();
    } else if (!run.check) {
        make_directory(paths.dest_dir);
    }
    std::optional<WorkAhead> ahead;
    if (options.work_ahead) {
        ahead.emplace(run, options.least_work_ahead, options.threads_ahead);
        if (!ahead->running()) ahead.reset();
    }
    WorkAhead* const work_ahead = ahead ? &*ahead : nullptr;
    convert_archive(run, work_ahead);
    convert_directory(run, work_ahead);
    close_archive(run.archive);
}

}  // namespace

TrackPlan plan_of_track(const RunOptions& options, RunPaths& paths) {
    paths = settle_paths(options);
    TrackArchive archive;
    TrackPlan plan = plan_track(paths, true, archive);
    close_archive(archive);
    return plan;
}

RunSummary run_track(const RunOptions& options, const Progress& progress) {
    TrackRun run;
    run.check = options.check;
    run.progress = progress;
    run.paths = settle_paths(options);
    if (options.arena != nullptr) run.arena = options.arena;
    const ImageArenaScope in_arena(*run.arena);
    OutputDirectory whole;
    try {
        try {
            convert_track(run, options, whole);
        } catch (const std::bad_alloc&) {
            // Told where it was met, as any failure of the run is.
            throw FatalError(format_text(messages::allocation, static_cast<int>(refused_allocation_size())));
        }
        run.current_file.clear();
        run.current_member.clear();
        whole.commit();
    } catch (FatalError& error) {
        // The message stays as it is; where it was met goes beside it, for a person to read.
        name_files_where_they_go(error.message, run.paths);
        if (error.file.empty()) {
            error.file = run.current_file;
            error.member = run.current_member;
        }
        throw;
    }
    report(run.progress, "\nDone\n");
    return summarize_plan(run.plan);
}

}  // namespace trackrev
