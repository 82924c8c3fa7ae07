// trackgen: writes a generated track directory, for tests, benchmarks and examples.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "trackgen.h"

namespace {

// Turns the command line into a TrackgenOptions and a target directory, generates the track from
// the options, then writes it to that directory. Arguments are read left to right, and the first
// bad one ends the run through fail, before anything is generated or written. Exceptions from
// generating or writing meet in one handler at the end. The exit code is 0 after success or help
// and 1 otherwise.
const char* const usage =
    "Usage: trackgen OUTDIR/NAME [--seed N] [--scale S] [--model classic|dense|mixed]\n"
    "                [--loose | --archive | --archive-only]\n"
    "  Writes a complete track called NAME into the new directory OUTDIR/NAME.\n"
    "  --seed N        any unsigned 64-bit number (default 1); the same seed gives the same bytes\n"
    "  --scale S       size, about 10 MB per unit: 1, 10, 0.05 ... (default 1, at most 100)\n"
    "  --model K       the track model: classic (default, mostly vertex data) or dense (mostly\n"
    "                  primitives, shared sub-trees; with --archive a half-size second one in it)\n"
    "                  or mixed (dense, with every legal form of the model format mixed in, in\n"
    "                  the object models too)\n"
    "  --loose         every file loose, no archive\n"
    "  --archive       some files in the archive NAME.dat, the rest loose (default)\n"
    "  --archive-only  every converted file in the archive, only the copied files loose\n";

// Returns the exit code, so that main can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "trackgen: %s\n%s", message.c_str(), usage);
    return 1;
}

// Takes decimal digits only, so a sign, a space or a 0x prefix is refused. `seed` changes only on
// success. 20 characters are the length of the largest 64-bit number.
bool parse_seed(const std::string& text, std::uint64_t& seed) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 still passes and gives UINT64_MAX, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    seed = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    TrackgenOptions options;
    std::string directory;
    // A repeated option overrides the earlier one: `--loose --archive` packs as archive.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model") {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            const std::string value = argv[++i];
            if (value == "classic") {
                options.model = ModelKind::classic;
            } else if (value == "dense") {
                options.model = ModelKind::dense;
            } else if (value == "mixed") {
                options.model = ModelKind::mixed;
            } else {
                return fail("bad model '" + value + "'");
            }
        } else if (arg == "--seed" || arg == "--scale") {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            // The next argument is the value whatever it looks like: `--seed --loose` fails as bad
            // seed '--loose'.
            const std::string value = argv[++i];
            if (arg == "--seed") {
                if (!parse_seed(value, options.seed)) return fail("bad seed '" + value + "'");
            } else {
                auto scale = parse_scale(value);
                if (!scale) return fail("bad scale '" + value + "'");
                options.scale_millionths = *scale;
            }
        } else if (arg == "--loose") {
            options.packing = Packing::loose;
        } else if (arg == "--archive") {
            options.packing = Packing::archive;
        } else if (arg == "--archive-only") {
            options.packing = Packing::archive_only;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else if (directory.empty()) {
            directory = arg;
        } else {
            return fail("one track directory only");
        }
    }
    if (directory.empty()) return fail("no track directory given");
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // Needs the trailing slashes gone: the filename of "out/oval/" is empty, that of "out/oval" is
    // "oval".
    options.name = std::filesystem::path(directory).filename().string();

    try {
        const auto begin = std::chrono::steady_clock::now();
        const GeneratedTrack track = generate_track(options);
        write_track(track, directory);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Layout units are 1/500 inch, so a lap of 1000000 units prints as 50.8 m. The time covers
        // both generating and writing.
        std::printf("%s: %zu files, %lld bytes, lap %.1f m, in %.2f s\n", directory.c_str(), track.files.size(),
                    static_cast<long long>(track.total_bytes()), track.track_length * 0.0254 / 500.0, seconds);
    } catch (const std::exception& e) {
        // No usage text here, as the command line itself was accepted.
        std::fprintf(stderr, "trackgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
