// What the page asks of the module besides a run (its main): a track folder's map, read and drawn
// as the trackmap tool does it, and what a run would do with each of the folder's files and of its
// archive's members.

#include <emscripten.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "archive/archive_reader.h"
#include "run/track_plan.h"
#include "run/paths.h"
#include "run/run.h"
#include "run/run_paths.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/names.h"
#include "map/track_map.h"
#include "run/map_input.h"

using namespace trackrev;

namespace {

std::string reply;

// The message goes where a run's would, to standard error.
void report(const FatalError& error) {
    std::fflush(stdout);
    std::fwrite(error.message.data(), 1, error.message.size(), stderr);
    std::fflush(stderr);
}

RunPaths source_paths(const char* track_dir) {
    RunPaths paths;
    paths.source_dir = source_directory(track_dir);
    paths.track_name = std::string(last_component(paths.source_dir));
    return paths;
}

}  // namespace

extern "C" {

// The SVG picture, or "" when the layout cannot be drawn (its message then went to standard error).
EMSCRIPTEN_KEEPALIVE const char* trackrev_map_svg(const char* track_dir) {
    reply.clear();
    try {
        const RunPaths paths = source_paths(track_dir);
        check_track_directory(paths.source_dir, paths.track_name);
        TrackInput track = load_track_input(paths);
        reply = track_map_svg(track, MapOptions{});
    } catch (const FatalError& error) {
        reply.clear();
        report(error);
    }
    return reply.c_str();
}

// What the run would do with each of the folder's files and its archive's members: the lines of
// the track's plan (plan_lines), or "" when the track is refused (its message then went to
// standard error).
EMSCRIPTEN_KEEPALIVE const char* trackrev_file_plan(const char* track_dir, const char* new_name) {
    reply.clear();
    try {
        RunPaths paths = source_paths(track_dir);
        paths.reversed_name = new_name;
        // The run's own plan: the list cannot say other than what the run does.
        TrackArchive archive;
        const TrackPlan plan = plan_track(paths, false, archive);
        close_archive(archive);
        reply = plan_lines(plan);
    } catch (const FatalError& error) {
        report(error);
    }
    return reply.c_str();
}

}  // extern "C"
