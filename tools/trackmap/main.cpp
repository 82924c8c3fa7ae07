// trackmap: draws a track's layout as an SVG picture, reading the track the way trackrev does.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/paths.h"
#include "cli/version.h"
#include "run/run.h"
#include "run/run_paths.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/names.h"
#include "support/platform_console.h"
#include "map/track_map.h"
#include "run/map_input.h"

using namespace trackrev;

namespace {

// Turns the command line into one map: options and operands are parsed first, then the track
// directory and output name are settled, and only then is the layout loaded, drawn into a string
// and saved. Any step may end the work by throwing a FatalError, which passes through run_trackmap
// to main, where its message is printed and the exit status becomes 1.
constexpr const char* usage = "Usage: %s [--numbers] [--force] [ track directory [ output file ]]\n";

void print_help(const char* program) {
    // The program name fills both %s places. The option list also stands in the usage constant and
    // in the unknown-option message, so a new option has to be added to all three.
    std::printf(
        "%s: draws a track's layout as an SVG picture.\n"
        "\n"
        "Usage: %s [--numbers] [--force] [ track directory [ output file ]]\n"
        "\n"
        "The track directory NAME holds NAME.trk or NAME.dat (default: the current\n"
        "directory); the layout is read from NAME.trk, else from the archive NAME.dat.\n"
        "The picture shows the centre line, the start/finish line (red), arrows in the\n"
        "direction of travel, and from the track's track.ini its checkpoints (each with\n"
        "the number trackrev gives it in the reversed track), pit stalls and pit lane;\n"
        "a legend, a scale bar, and the track's name, lap length and direction as a\n"
        "caption. It goes to the output file, by default NAME-map.svg in the current\n"
        "directory, which must not exist.\n"
        "\n"
        "Options:\n"
        "  --numbers    write each section's number (from 1) beside it, clear of the\n"
        "               line, the marks and the other numbers: thinned to every k-th\n"
        "               section where they would overlap, a number left out where a\n"
        "               mark takes every place beside its section\n"
        "  --force      replace the output file if it exists\n"
        "  -v           print the version\n"
        "  -h, --help   print this help\n",
        program, program);
    std::fflush(stdout);
}

// Works on its own copy, so the caller's string is unchanged: tracks\oval becomes tracks/oval.
std::string with_slashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Help and version act only after the whole command line is parsed, so an unknown option is
// reported even beside --help. If both are given, help wins.
int run_trackmap(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "trackmap";
    bool numbers = false, force = false, help = false, version = false, options_done = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Only the first "--" ends the options; a later one is an operand, as is a lone "-", which
        // the length test below lets through.
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--numbers")
                numbers = true;
            else if (arg == "--force")
                force = true;
            else if (arg == "--help" || arg == "-h")
                help = true;
            else if (arg == "-v")
                version = true;
            else
                fatal("%s: unknown option\nUsage: %s [--numbers] [--force] [ track directory [ output file ]]\n",
                      argv[i], program);
        } else {
            operands.push_back(with_slashes(std::string(arg)));
        }
    }
    if (help) {
        print_help(program);
        return 0;
    }
    if (version) {
        std::printf("%s: version %s\n", program, trackrev_version);
        std::fflush(stdout);
        return 0;
    }
    // Counted after help and version, which therefore work with any number of operands.
    if (operands.size() > 2) fatal(usage, program);

    // The source is settled as trackrev settles it, with the same messages.
    RunPaths paths;
    paths.source_dir = operands.empty() ? current_directory() : source_directory(operands[0]);
    paths.track_name = std::string(last_component(paths.source_dir));
    check_track_directory(paths.source_dir, paths.track_name);

    // The default is a relative name, so track oval gives oval-map.svg in the current directory,
    // not in the track's.
    std::string output = operands.size() == 2 ? operands[1] : paths.track_name + "-map.svg";
    // Tested before the layout is read, so a name already taken costs no loading.
    if (!force && path_exists(output)) fatal("%s: already exists (use --force to replace it)\n", output.c_str());

    TrackInput track = load_track_input(paths);
    // The picture is complete in memory before save_file is called, so a refused layout leaves an
    // existing output file untouched even with --force.
    std::string svg = track_map_svg(track, MapOptions{numbers});
    save_file(output, reinterpret_cast<const std::uint8_t*>(svg.data()), static_cast<std::int64_t>(svg.size()));
    std::printf("Map of %s written to %s\n", paths.track_name.c_str(), output.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    set_up_console();
    try {
        return run_trackmap(argc, argv);
    } catch (const FatalError& error) {
        // Flushed first so that earlier output comes before the message when both streams share a
        // terminal.
        std::fflush(stdout);
        // Written by length, not as a format, so a percent sign in a file name prints as it is.
        std::fwrite(error.message.data(), 1, error.message.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
}
