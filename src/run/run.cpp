#include "run/run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layout/layout_header.h"
#include "run/archive.h"
#include "run/check_mode.h"
#include "run/directory.h"
#include "run/paths.h"
#include "run/run_paths.h"
#include "support/files.h"
#include "support/names.h"

namespace trackrev {

RunPaths& run_paths() {
    static RunPaths paths;
    return paths;
}

void check_track_directory(const std::string& source_dir, const std::string& track_name) {
    if (is_regular_file(join_path_ext(source_dir, track_name, "trk"))) return;
    if (is_regular_file(join_path_ext(source_dir, track_name, "dat"))) return;
    fatal("%s: not a valid track directory\n(%s.trk or %s.dat must exist)\n", source_dir.c_str(), track_name.c_str(),
          track_name.c_str());
}

namespace {

void print_help(const char* program) {
    std::printf(
        "%s: writes a track as the same circuit driven the other way round.\n"
        "\n"
        "Usage: %s [ source file/directory [ destination directory ]]\n"
        "       %s --check [ source file/directory [ destination directory ]]\n"
        "\n"
        "The source is a track directory NAME holding NAME.trk or NAME.dat (default: the\n"
        "current directory). The new track goes into a new directory beside the source,\n"
        "named by the track's name spelled backwards (tracks/abcd gives tracks/dcba), or\n"
        "into the destination directory when one is given. It must not exist yet.\n"
        "\n"
        "Options:\n"
        "  --check      run every step and read every file, but write nothing; exit\n"
        "               status 0 when the track would convert, else the run's message\n"
        "  -v           print the version (given alone)\n"
        "  -h, --help   print this help (given alone)\n",
        program, program, program);
    std::fflush(stdout);
}

}  // namespace

int run_trackrev(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "trackrev";
    if (argc == 2 && std::strcmp(argv[1], "-v") == 0) {
        std::printf("%s: version %s\n", program, trackrev_version);
        std::fflush(stdout);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_help(program);
        return 0;
    }
    // "--check" only in first place; what follows it is read as the command line of a real run.
    std::vector<char*> args(argv, argv + argc);
    check_only() = argc >= 2 && std::strcmp(argv[1], "--check") == 0;
    if (check_only()) args.erase(args.begin() + 1);
    argc = static_cast<int>(args.size());
    argv = args.data();

    std::string first, second;
    if (argc >= 2) first = argv[1];
    if (argc >= 3) second = argv[2];
    for (std::string* arg : {&first, &second})
        for (char& c : *arg)
            if (c == '\\') c = '/';
    // A destination ending in "/" would name the new track with its empty last component.
    while (second.size() > 1 && second.back() == '/') second.pop_back();

    RunPaths& paths = run_paths();
    paths = RunPaths{};
    if (argc > 3) fatal("Usage: %s [ source file/directory [ destination directory ]]\n", program);
    if (argc == 1) {
        paths.source_dir = current_directory();
    } else {
        if (argc == 3) {
            if (path_exists(second)) fatal("%s: already exists\n", second.c_str());
            paths.dest_dir = second;
        }
        paths.source_dir = source_directory(first);
    }
    paths.track_name = std::string(last_component(paths.source_dir));
    if (!paths.dest_dir.empty() || argc == 3) {
        paths.reversed_name = std::string(last_component(paths.dest_dir));
    } else {
        // An empty track name (a path ending in "/", or the root) can never name a track; saying so
        // beats reporting that the directory itself "already exists" as its own destination.
        if (paths.track_name.empty()) check_track_directory(paths.source_dir, paths.track_name);
        paths.reversed_name = reverse_string(paths.track_name);
        paths.dest_dir = join_path(parent_directory(paths.source_dir), paths.reversed_name);
        if (path_exists(paths.dest_dir)) fatal("Directory %s: already exists\n", paths.dest_dir.c_str());
    }

    check_track_directory(paths.source_dir, paths.track_name);
    open_archive();
    read_layout_header();
    if (!check_only()) make_directory(paths.dest_dir);
    convert_archive();
    convert_directory();
    close_archive();

    std::fputs("\nDone\n", stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace trackrev
