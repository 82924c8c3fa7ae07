#pragma once
// The failure messages each converter may give (sets drawn from the program's message catalogue),
// and a matcher that tells whether a message came from one of them. Shared by the robustness tests
// and the fuzz targets: any message outside its converter's set is a finding.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/messages.h"

namespace fixed_messages {

// The formats themselves are the program's own catalogue.
using namespace trackrev::messages;

using Set = std::vector<const char*>;

inline Set join(std::initializer_list<Set> parts) {
    Set all;
    for (const Set& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What each converter may say about a malformed image. Allocation is allowed everywhere: every
// block comes from alloc_or_fail.
inline const Set& cursor_set() {
    static const Set set{end_of_buffer, expected_tag, allocation};
    return set;
}
inline const Set& layout_set() { return cursor_set(); }
inline const Set& racing_line_set() {
    static const Set set{end_of_buffer, allocation};
    return set;
}
inline const Set& cameras_set() { return cursor_set(); }
inline const Set& bitmap_set() {
    static const Set set = join({cursor_set(), {bmhd_length, bitmap_type}});
    return set;
}
inline const Set& model_set() {
    static const Set set = join({cursor_set(), {model_too_short, model_section, primitive_offset, primitive_type}});
    return set;
}
inline const Set& track_model_set() {
    static const Set set = join({model_set(), {plane_range, no_prims_or_planes, track_model_shape}});
    return set;
}
inline const Set& settings_set() {
    static const Set set{buffer_overflow, allocation};
    return set;
}
inline const Set& file_set() {
    static const Set set{allocation,  make_dir,      seek,      short_read, short_write,
                         cannot_open, cannot_create, no_length, cannot_list, listed_file_gone};
    return set;
}
// Everything a whole run may end with.
inline const Set& all_set() {
    static const Set set = join({track_model_set(), bitmap_set(), settings_set(), file_set(),
                                 {usage, dest_exists, not_a_directory, default_dest_exists, not_a_track, name_too_long,
                                  archive_too_large, no_current_dir, no_layout, bad_layout}});
    return set;
}

namespace detail {

inline bool match_from(std::string_view format, std::string_view text) {
    while (!format.empty()) {
        if (format[0] != '%') {
            if (text.empty() || text[0] != format[0]) return false;
            format.remove_prefix(1);
            text.remove_prefix(1);
            continue;
        }
        if (format.substr(0, 2) == "%s") {
            format.remove_prefix(2);
            for (size_t take = 0; take <= text.size(); ++take)
                if (match_from(format, text.substr(take))) return true;
            return false;
        }
        if (format.substr(0, 4) == "%.4s") {
            format.remove_prefix(4);
            for (size_t take = 0; take <= 4 && take <= text.size(); ++take) {
                if (text.substr(0, take).find('\0') != std::string_view::npos) break;
                if (match_from(format, text.substr(take))) return true;
            }
            return false;
        }
        if (format.substr(0, 2) == "%d" || format.substr(0, 3) == "%ld") {
            format.remove_prefix(format[1] == 'l' ? 3 : 2);
            size_t n = 0;
            if (n < text.size() && text[n] == '-') ++n;
            size_t digits = n;
            while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
            if (n == digits) return false;
            text.remove_prefix(n);
            continue;
        }
        return false;  // no other conversion occurs in the set
    }
    return text.empty();
}

}  // namespace detail

// True when `message` is what `format` gives for some arguments.
inline bool matches_format(std::string_view format, std::string_view message) {
    return detail::match_from(format, message);
}

inline bool in_set(const Set& set, std::string_view message) {
    for (const char* format : set)
        if (matches_format(format, message)) return true;
    return false;
}

}  // namespace fixed_messages
