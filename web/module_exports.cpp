// What the page asks of the module besides a run (its main): a track folder's map, read and drawn
// as the trackmap tool does it, and what a run would do with each of the folder's files and of its
// archive's members.

#include <emscripten.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "archive/archive_reader.h"
#include "run/file_kinds.h"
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

}  // extern "C"

namespace {

void add_plan_line(std::string& out, std::string_view fate, std::string_view name, std::string_view renamed,
                   std::string_view archive) {
    out += fate;
    out += '\t';
    out += name;
    out += '\t';
    if (fate != "left out") out += renamed;
    out += '\t';
    out += archive;
    out += '\n';
}

}  // namespace

extern "C" {

// One line per entry of the folder, in the order a run takes them, and after them one per member
// of the track's archive: fate, tab, name, tab, new name, tab, the archive's name for a member (""
// for a folder entry). The fate is "converted", "copied" or "left out" (which also covers folders).
EMSCRIPTEN_KEEPALIVE const char* trackrev_file_plan(const char* track_dir, const char* new_name) {
    reply.clear();
    try {
        const RunPaths paths = source_paths(track_dir);
        std::string archive_name;
        list_directory(paths.source_dir, [&](const std::string& name) {
            if (name == "." || name == "..") return;
            NameParts parts = split_name_ext(name);
            const bool regular = is_regular_file(join_path(paths.source_dir, name));
            const FileKind* kind = find_file_kind(name, paths.track_name);
            std::string_view fate = !regular || (kind != nullptr && kind->handling == Handling::dropped) ? "left out"
                                    : converts(kind)                                                    ? "converted"
                                                                                                        : "copied";
            // The track's own archive is rebuilt whole, under its new name.
            if (regular && names_equal(parts.base, paths.track_name) && names_equal(parts.ext, "dat")) {
                fate = "converted";
                archive_name = name;
            }
            add_plan_line(reply, fate, name, new_file_name(name, kind, paths.track_name, new_name), "");
        });
        // A member is converted in either pass of the archive, or copied; an archive that cannot
        // be read lists no members, and the run then stops on it with its message.
        if (!archive_name.empty()) {
            TrackArchive archive = open_archive(join_path(paths.source_dir, archive_name));
            for (const ArchiveEntry& entry : archive.entries) {
                std::string_view name = entry_name(entry);
                const FileKind* kind = find_file_kind(name, paths.track_name);
                add_plan_line(reply, kind != nullptr && kind->archive_pass != 0 ? "converted" : "copied", name,
                              new_file_name(name, kind, paths.track_name, new_name), archive_name);
            }
            close_archive(archive);
        }
    } catch (const FatalError& error) {
        report(error);
    }
    return reply.c_str();
}

}  // extern "C"
