#pragma once
// The one table of the kinds of file a track holds: for a loose file's or an archive member's name,
// how it is converted, whether it is renamed, and in which pass of the archive it is converted.
// A name that no row matches is copied unchanged under its own name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/files.h"
#include "support/track_params.h"

namespace trackrev {

enum class Handling {
    dropped,      // a loose file that the new track does not get; as an archive member, copied
    in_place,     // `convert` changes the image in place
    streamed,     // `stream` writes the new image from the source, in file order
    settings,     // rewritten as a new text, with the run's settings statistics
    track_model,  // the track's own model, reversed and written from its source
};

enum class Rename {
    none,
    track_name,   // a base that is the track's name becomes the new track's name
    racing_line,  // the racing lines of the two ends trade names
};

enum class NameMatch {
    name,       // the whole name is `text`
    extension,  // the extension (all after the first dot) is `text`
    track_file,  // the whole name is the track's name, a dot and `text`
    end_line,    // one of the racing lines of the two ends (swapped_racing_line_name); `text` unused
};

struct ModelScratch;
using InPlaceConverter = void (*)(std::uint8_t* image, std::int32_t size, const TrackParams& params,
                                  ModelScratch& scratch);

struct FileKind {
    NameMatch match;
    std::string_view text;
    Handling handling;
    Rename rename;
    // 1: converted before the new archive's directory is written (its size changes);
    // 2: converted as its member is written; 0: copied.
    int archive_pass;
    InPlaceConverter convert;  // in_place only
    StreamConverter stream;    // streamed only
    std::string_view fuzz_target;  // the fuzz target that covers the converter; empty for none
};

// Every row, first match first.
std::span<const FileKind> file_kinds();

// The first row matching `name` for a track named `track_name`; null when none does.
const FileKind* find_file_kind(std::string_view name, std::string_view track_name);

// True when `kind` converts what it matches: not a name that no row matches, nor a dropped file.
bool converts(const FileKind* kind);

// True when `name`, of `kind`, is renamed after the new track.
bool takes_track_name(std::string_view name, const FileKind* kind, std::string_view track_name);

// The name a file or member of `kind` gets in the new track.
std::string new_file_name(std::string_view name, const FileKind* kind, std::string_view track_name,
                          std::string_view reversed_name);

// The racing-line name swap; empty when the name is none of the four.
std::string_view swapped_racing_line_name(std::string_view name);

}  // namespace trackrev
