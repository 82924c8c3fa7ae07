#pragma once
// The loose files of the source track: dropped, converted or copied, under their new names.

#include <string>
#include <string_view>

namespace trackrev {

// True when rule 1 applies: the base is the track's name and ext one of 3do, cam, dat, trk.
bool is_track_named(std::string_view base, std::string_view ext);

// The name that a file or archive member gets in the new track.
std::string new_file_name(std::string_view name, std::string_view base, std::string_view ext);

// The racing-line name swap; empty when the name is none of the four.
std::string_view swapped_racing_line_name(std::string_view name);

// What becomes of a loose regular file of the source track.
enum class LooseFate { left_out, converted, copied };
LooseFate loose_file_fate(std::string_view name);

void convert_directory();

}  // namespace trackrev
