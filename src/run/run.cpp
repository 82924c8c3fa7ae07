#include "run/run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "run/archive_conversion.h"
#include "run/directory.h"
#include "run/layout_source.h"
#include "run/paths.h"
#include "run/track_run.h"
#include "support/files.h"
#include "support/names.h"
#include "support/messages.h"

namespace trackrev {

void check_track_directory(const std::string& source_dir, const std::string& track_name) {
    if (is_regular_file(join_path_ext(source_dir, track_name, "trk"))) return;
    if (is_regular_file(join_path_ext(source_dir, track_name, "dat"))) return;
    fatal(messages::not_a_track, source_dir.c_str(), track_name.c_str(),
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

void run_track(const RunOptions& options, const Progress& progress) {
    TrackRun run;
    run.check = options.check;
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
    if (!run.check) make_directory(paths.dest_dir);
    convert_archive(run);
    convert_directory(run);
    close_archive(run.archive);

    report(run.progress, "\nDone\n");
}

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
    RunOptions options;
    options.check = argc >= 2 && std::strcmp(argv[1], "--check") == 0;
    const int first = options.check ? 2 : 1;
    const int operands = argc - first;
    if (operands > 2) fatal(messages::usage, program);
    auto with_slashes = [](std::string arg) {
        for (char& c : arg)
            if (c == '\\') c = '/';
        return arg;
    };
    // Without even the program's name (argc 0) the source is an empty path, refused as ever.
    if (argc != first) options.source = operands >= 1 ? with_slashes(argv[first]) : std::string();
    if (operands >= 2) {
        std::string destination = with_slashes(argv[first + 1]);
        // A destination ending in "/" would name the new track with its empty last component.
        while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
        options.destination = std::move(destination);
    }
    run_track(options, Progress{stdout, nullptr});
    return 0;
}

}  // namespace trackrev
