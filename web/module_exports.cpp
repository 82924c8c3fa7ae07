// What the page asks of the module besides a run (its main): a track folder's map, read and drawn
// as the trackmap tool does it, and what a run would do with each of the folder's files. Each is called
// in a module instance of its own, so the run-wide values they set touch no run.

#include <emscripten.h>

#include <cstdio>
#include <string>
#include <string_view>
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
        report(error);
    }
    return reply.c_str();
}

namespace {

void add_plan_line(std::string& out, LooseFate fate, std::string_view name, std::string_view renamed,
                   std::string_view archive) {
    out += fate == LooseFate::converted ? "converted" : fate == LooseFate::copied ? "copied" : "left out";
    out += '\t';
    out += name;
    out += '\t';
    if (fate != LooseFate::left_out) out += renamed;
    out += '\t';
    out += archive;
    out += '\n';
}

}  // namespace

// One line per entry of the folder, in the order a run takes them, and after the track's archive
// one per member: fate, tab, name, tab, new name, tab, the archive's name for a member ("" for a
// folder entry). The fate is "converted", "copied" or "left out" (which also covers folders).
// Members are named as the run names them where the run succeeds: the new name fits the archive.
EMSCRIPTEN_KEEPALIVE const char* trackrev_file_plan(const char* track_dir, const char* new_name) {
    reply.clear();
    try {
        settle_source(track_dir);
        RunPaths& paths = run_paths();
        paths.reversed_name = new_name;
        std::string archive_name;
        list_directory(paths.source_dir, [&](const std::string& name) {
            if (name == "." || name == "..") return;
            NameParts parts = split_name_ext(name);
            const bool regular = is_regular_file(join_path(paths.source_dir, name));
            LooseFate fate = regular ? loose_file_fate(name) : LooseFate::left_out;
            // The track's own archive is rebuilt whole, under its new name.
            if (regular && names_equal(parts.base, paths.track_name) && names_equal(parts.ext, "dat")) {
                fate = LooseFate::converted;
                archive_name = name;
            }
            add_plan_line(reply, fate, name, new_file_name(name, parts.base, parts.ext), "");
        });
        // An archive that cannot be read leaves its members out: the run then stops on it, with
        // its message.
        if (!archive_name.empty()) {
            open_archive();
            const std::string model_name = join_name_ext(paths.track_name, "3do");
            for (const ArchiveEntry& entry : track_archive().entries) {
                std::string_view name = entry_name(entry);
                NameParts parts = split_name_ext(name);
                const bool converted = names_equal(name, "track.ini") || names_equal(name, model_name);
                add_plan_line(reply, converted ? LooseFate::converted : LooseFate::copied, name,
                              new_file_name(name, parts.base, parts.ext), archive_name);
            }
            close_archive();
        }
    } catch (const FatalError& error) {
        close_archive();
        report(error);
    }
    return reply.c_str();
}

}  // extern "C"
