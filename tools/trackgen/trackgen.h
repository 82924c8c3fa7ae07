#pragma once
// Generated tracks: a complete, internally consistent track directory from a seed and a scale,
// for tests, benchmarks and examples. The same options always give the same bytes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fatal.h"

using namespace trackrev;

enum class Packing {
    loose,         // every file loose; no archive
    archive,       // the archive holds some members, the rest is loose
    archive_only,  // the archive holds every file that the reverser converts; copied files are loose
};

// What the track's own model is made of.
enum class ModelKind {
    classic,  // mostly vertex data; parts and cells below each section
    dense,    // mostly primitives: sub-trees shared by every section, rows of linked cells, and
              // with an archive a second such model of half the size in it
    mixed,    // the dense kind, and the object models too, with every legal form mixed in: -1 and
              // -2 children in counted lists (-2 before the count runs out), distance lists of
              // every kind, bytes no walk reaches between primitives, primitives in no order,
              // sub-trees named by "DNAH" entries too
};

struct TrackgenOptions {
    std::string name;                      // the track's name: its directory's and its own files' base name
    std::uint64_t seed = 1;
    std::int64_t scale_millionths = 1000000;  // 1.0 gives about 10 MB; sizes grow linearly with it
    Packing packing = Packing::archive;
    ModelKind model = ModelKind::classic;
};

struct GeneratedFile {
    std::string path;  // relative to the track directory, "/" between components
    Image data;
};

struct GeneratedTrack {
    std::string name;
    std::vector<GeneratedFile> files;          // everything on disk, the archive (if any) among them
    std::vector<std::string> archive_members;  // the archive's member names, in directory order
    std::int32_t track_length = 0;             // layout units
    std::int32_t end_start_section = 0;        // as the layout's header gives it
    double closure_gap = 0;                    // layout units between the lap's end and its start

    const GeneratedFile* find(std::string_view path) const;
    std::int64_t total_bytes() const;
};

// Refuses (std::invalid_argument, with a message for the user) an empty name, a name with "/" or
// "\", a scale outside (0, 100], and, when an archive is made, a name longer than 8 characters:
// the archive's name field holds 12 characters, and the track's own members are NAME.ext.
GeneratedTrack generate_track(const TrackgenOptions& options);

// Creates `directory` (which must not exist yet; its parents are made as needed) and writes every
// file into it. std::runtime_error on any failure.
void write_track(const GeneratedTrack& track, const std::filesystem::path& directory);

// "1", "0.05", "2.5": a decimal with at most six places, read exactly into millionths.
std::optional<std::int64_t> parse_scale(std::string_view text);
