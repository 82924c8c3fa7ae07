#pragma once
// The track's display name made to name the reversed track.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trackrev {

// A stretch of the display name: [start, end).
struct NameSpan {
    size_t start = 0;
    size_t end = 0;
};

// Greedy loose match of `track_name` in `text` from `start` on: each of its characters taken at
// its earliest place. None when not all of them are found (or the track name is empty).
std::optional<NameSpan> find_name_span(std::string_view text, size_t start, std::string_view track_name);

// The new display name: the shortest (then first) stretch holding `track_name` replaced by
// `reversed_name` or by itself spelled backwards, else the whole name spelled backwards. Trailing
// blanks of `value` are dropped first.
std::string reverse_display_name(std::string_view value, std::string_view track_name, std::string_view reversed_name);

}  // namespace trackrev
