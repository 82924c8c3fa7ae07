// Writes a seed corpus for every fuzz target:
//   seed_writer OUT_DIR [TRACKS_DIR...]
// Small well-formed files of every kind come from the test builders; every track directory found
// below a TRACKS_DIR (a directory D holding D.trk or D.dat, such as generated or sample tracks)
// adds its files by kind and itself, packed, as a whole-run seed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "robustness/sample_files.h"
#include "robustness/track_pack.h"
#include "support/names.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

// Set by main before any seed is written, since seed builds every path on it.
fs::path out_root;
int written = 0;

std::string text_of(const Image& image) { return std::string(image.begin(), image.end()); }

// Each target has its own subdirectory of out_root. A name used twice for one target overwrites
// the earlier seed, yet written goes up both times, so it counts writes rather than distinct
// files.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::path dir = out_root / target;
    fs::create_directories(dir);
    write_bytes(dir / name, bytes);
    ++written;
}

// Puts one length byte before each of the two names and leaves the value to run to the end. For
// "oval", "lavo" and "Oval Speedway" that is 4, oval, 4, lavo and the 13 characters of the value,
// 23 bytes in all. A length must fit one byte, so names have to stay below 256 characters.
std::string display_seed(const std::string& track, const std::string& reversed, const std::string& value) {
    std::string out;
    out.push_back(static_cast<char>(track.size()));
    out += track;
    out.push_back(static_cast<char>(reversed.size()));
    out += reversed;
    return out + value;
}

void builder_seeds() {
    const std::string layout = text_of(samples::layout());
    const std::string track_model = text_of(samples::track_model());
    const std::string other_model = text_of(samples::other_model());
    const std::string racing_line = text_of(samples::racing_line());
    const std::string cameras = text_of(samples::cameras());
    const std::string bitmap = text_of(samples::page_bitmap());
    const std::string settings = samples::settings_text();
    for (const char* target : {"layout_header", "layout_reverse"}) {
        seed(target, "built-laterals", layout);
        seed(target, "built-flat", text_of(samples::layout(0)));
    }
    seed("track_model", "built-track", track_model);
    // The same model bytes seed both model targets, as track_seeds also does for each 3do file it
    // finds.
    seed("model_in_place", "built-track", track_model);
    seed("model_in_place", "built-other", other_model);
    seed("racing_line", "built", racing_line);
    // Camera seeds carry one byte ahead of the file's own content; the camera seeds in track_seeds
    // need the same prefix.
    seed("cameras", "built", std::string(1, '\0') + cameras);
    seed("page_bitmap", "built", bitmap);
    seed("settings", "built", settings);
    seed("display_name", "plain", display_seed("oval", "lavo", "Oval Speedway"));
    // The bytes above 127 and the trailing blanks and tab give the corpus a value that is not
    // plain trimmed ASCII.
    seed("display_name", "loose", display_seed("lake", "ekal", "La\xe9k\xe9 Circuit  \t"));
    seed("display_name", "fallback", display_seed("ab", "NEWTRACK", "a b ab"));
    // The literal is split because a hex escape takes every hex digit that follows, and a, b, c
    // and d are all hex digits. The seed starts with the byte 4 and the four letters, then the
    // archive.
    seed("archive", "built", std::string("\x04" "abcd") + text_of(samples::archive(true)));
    seed("archive", "built-no-layout", std::string("\x04" "abcd") + text_of(samples::archive(false)));

    track_pack::Track loose;
    // One track with a file for each kind handled here, plus names in upper case, files of no
    // special kind and a layout inside a subdirectory.
    loose.files = {{"abcd.trk", layout},        {"track.ini", settings},    {"abcd.3do", track_model},
                   {"other.3do", other_model},   {"minrace.lp", racing_line}, {"PASS1.LP", racing_line},
                   {"abcd.cam", cameras},        {"page0.pbf", bitmap},       {"record.ini", "x"},
                   {"readme.txt", "hello"},      {"sub/x.trk", layout}};
    seed("run", "built-loose", track_pack::pack(loose));
    // Same files, packed again with only this flag changed, so the two seeds differ just in the
    // kind of run they ask for.
    loose.check_only = true;
    seed("run", "built-loose-check", track_pack::pack(loose));
    track_pack::Track packed;
    packed.named_destination = true;
    // The settings file sits beside the archive under a capitalised name, so this seed has both an
    // archive and a loose file.
    packed.files = {{"abcd.dat", text_of(samples::archive(true))}, {"Track.ini", settings}};
    seed("run", "built-archive", track_pack::pack(packed));
}

std::string file_text(const fs::path& path) { return read_bytes(path); }

// Every track directory below `root`: its files by kind, and the whole track packed.
void track_seeds(const fs::path& root) {
    std::error_code error;
    // An error in the walk ends it without a message; the seeds written up to then stay.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_directory()) continue;
        const fs::path dir = it->path();
        const std::string name = dir.filename().string();
        // The file has to carry the directory's own name: oval counts when it holds oval.trk or
        // oval.dat. Other directories give no seeds themselves, but the walk still goes down into
        // them.
        if (!fs::is_regular_file(dir / (name + ".trk")) && !fs::is_regular_file(dir / (name + ".dat"))) continue;
        // Takes the directory two levels up as a prefix, so that tracks of the same name from
        // different sets stay apart: a/tracks/oval gives "a-oval".
        const std::string tag = dir.parent_path().parent_path().filename().string() + "-" + name;
        track_pack::Track track;
        track.name = name;
        // Takes only the regular files directly in the track directory; what lies in its
        // subdirectories is not packed with it.
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string file = entry.path().filename().string();
            const std::string bytes = file_text(entry.path());
            // Added before the kind is looked at, so files that match no branch below still travel
            // in the packed track.
            track.files.push_back({file, bytes});
            NameParts parts = split_name_ext(file);
            const std::string label = tag + "-" + file;
            if (names_equal(parts.ext, "trk")) {
                seed("layout_header", label, bytes);
                seed("layout_reverse", label, bytes);
            } else if (names_equal(parts.ext, "3do")) {
                seed("model_in_place", label, bytes);
                seed("track_model", label, bytes);
            } else if (names_equal(parts.ext, "lp")) {
                seed("racing_line", label, bytes);
            } else if (names_equal(parts.ext, "cam")) {
                seed("cameras", label, std::string(1, '\0') + bytes);
            } else if (names_equal(file, "page0.pbf")) {
                // Matched by its whole name, as track.ini is below; a bitmap under another name
                // goes only into the packed track.
                seed("page_bitmap", label, bytes);
            } else if (names_equal(file, "track.ini")) {
                seed("settings", label, bytes);
            } else if (names_equal(parts.ext, "dat") && names_equal(parts.base, name)) {
                // Same shape as the built archive seeds, with the track's name before the data:
                // for oval, the byte 4, the four letters, then the archive.
                seed("archive", label, std::string(1, static_cast<char>(name.size() % 16)) + name + bytes);
            }
        }
        // Written after the loop, once the track holds all its files.
        seed("run", tag, track_pack::pack(track));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [TRACKS_DIR...]\n", argv[0]);
        return 2;
    }
    out_root = argv[1];
    builder_seeds();
    for (int i = 2; i < argc; ++i) track_seeds(argv[i]);
    std::printf("%d seeds written to %s\n", written, out_root.c_str());
    return 0;
}
