#pragma once
// "track.ini" rewritten line by line in two passes: pass 1 gathers what other lines need, pass 2
// writes every line again, converted where a setting rule knows its section and key.

#include <cstdint>

#include <string>

#include "support/fatal.h"
#include "support/track_params.h"

namespace trackrev {

struct SettingsStats {
    double max_stall_dlong = 0.0;
    double min_stall_dlong = -1.0;  // -1.0: no pit stall seen
    double lane_bounds_first = 0.0;
    double lane_bounds_second = 0.0;
    double width_left = 0.0;
    double width_right = 0.0;
    bool stall_in_first_half = false;
    // These two carry over from one settings file to the next within a run (archive member, then
    // loose file): the run owns the record and hands the same one to each rewrite.
    std::int32_t highest_checkpoint = 0;
    double track_length_override = 0.0;  // metres; 0.0: none
};

// What the rules of one rewrite read and gather.
struct SettingsRun {
    const TrackParams& params;
    SettingsStats& stats;
    std::string line;  // a line put together before it goes into the buffer, its block reused
};

// Returns the rewritten text, exactly its length; the input image is only read. `stats` is the
// run's: its carried fields are read and updated, the others start afresh.
Image rewrite_settings(const std::uint8_t* image, std::int32_t size, const TrackParams& params, SettingsStats& stats);

// Reads one number at `pos` (a NUL-terminated value text) and moves `pos` past it; 0.0 and no
// move where no number stands.
double scan_number(const char*& pos);

// Sets the track-length override when `text` (or nullptr) is "track length is <N".
void scan_length_comment(const char* text, SettingsStats& stats);

// The track length L in metres that every setting rule uses.
double effective_track_length(const SettingsStats& stats, const TrackParams& params);

}  // namespace trackrev
