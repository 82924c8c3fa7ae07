// What the page asks of the module besides a run (its main): a track folder's map, read and drawn
// as the trackmap tool does it, and what a run would do with each of the folder's files. Each is called
// in a module instance of its own, so the run-wide values they set touch no run.

#include <emscripten.h>

#include <cstdio>
#include <string>
#include <utility>

#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "run/archive.h"
#include "run/directory.h"
#include "run/paths.h"
#include "run/run.h"
#include "run/run_paths.h"
#include "support/fatal.h"
#include "support/files.h"
#include "map_settings.h"
#include "support/names.h"
#include "track_map.h"

using namespace trackrev;

namespace {

std::string reply;

// The message goes where a run's would, to standard error.
void report(const FatalError& error) {
    std::fflush(stdout);
    std::fwrite(error.message.data(), 1, error.message.size(), stderr);
    std::fflush(stderr);
}

void settle_source(const char* track_dir) {
    RunPaths& paths = run_paths();
    paths = RunPaths{};
    paths.source_dir = source_directory(track_dir);
    paths.track_name = std::string(last_component(paths.source_dir));
}

}  // namespace

extern "C" {

// The SVG picture, or "" when the layout cannot be drawn (its message then went to standard error).
EMSCRIPTEN_KEEPALIVE const char* trackrev_map_svg(const char* track_dir) {
    reply.clear();
    try {
        settle_source(track_dir);
        const RunPaths& paths = run_paths();
        check_track_directory(paths.source_dir, paths.track_name);
        open_archive();
        read_layout_header();
        Image layout = load_layout_image();
        close_archive();
        // Only a layout that a run would take is drawn.
        Image scratch = layout;
        reverse_layout(scratch.data(), static_cast<std::int32_t>(scratch.size()));
        TrackInput track{paths.track_name, std::move(layout), load_track_settings(paths.source_dir, paths.track_name)};
        reply = track_map_svg(track, MapOptions{});
    } catch (const FatalError& error) {
        close_archive();
        reply.clear();
        report(error);
    }
    return reply.c_str();
}

// One line per entry of the folder, in the order a run takes them: fate, tab, name, tab, new
// name, where the fate is "converted", "copied" or "left out" (which also covers folders).
EMSCRIPTEN_KEEPALIVE const char* trackrev_file_plan(const char* track_dir, const char* new_name) {
    reply.clear();
    try {
        settle_source(track_dir);
        RunPaths& paths = run_paths();
        paths.reversed_name = new_name;
        std::string& out = reply;
        list_directory(paths.source_dir, [&](const std::string& name) {
            if (name == "." || name == "..") return;
            NameParts parts = split_name_ext(name);
            const bool regular = is_regular_file(join_path(paths.source_dir, name));
            LooseFate fate = regular ? loose_file_fate(name) : LooseFate::left_out;
            std::string renamed = new_file_name(name, parts.base, parts.ext);
            // The track's own archive is rebuilt whole, under its new name.
            if (regular && names_equal(parts.base, paths.track_name) && names_equal(parts.ext, "dat"))
                fate = LooseFate::converted;
            if (fate == LooseFate::left_out) renamed.clear();
            out += fate == LooseFate::converted ? "converted" : fate == LooseFate::copied ? "copied" : "left out";
            out += '\t';
            out += name;
            out += '\t';
            out += renamed;
            out += '\n';
        });
    } catch (const FatalError& error) {
        reply.clear();
        report(error);
    }
    return reply.c_str();
}

}  // extern "C"
