#pragma once
// The closed set of failure messages, as printf formats, and a matcher that tells whether a
// message came from one of them. Shared by the robustness tests and the fuzz targets: any
// message outside its converter's set is a finding.

#include <initializer_list>
#include <string_view>
#include <vector>

namespace fixed_messages {

// Command line and run setup.
inline constexpr const char* usage = "Usage: %s [ source file/directory [ destination directory ]]\n";
inline constexpr const char* dest_exists = "%s: already exists\n";
inline constexpr const char* not_a_directory = "%s: not a directory\n";
inline constexpr const char* default_dest_exists = "Directory %s: already exists\n";
inline constexpr const char* not_a_track = "%s: not a valid track directory\n(%s.trk or %s.dat must exist)\n";
inline constexpr const char* no_current_dir = "Can't get current directory name (error %d)\n";
// Directory conversion.
inline constexpr const char* cannot_list = "Can't read directory %s (error %d)\n";
inline constexpr const char* listed_file_gone = "Can't open file %s (error %d)\n";
// Files and memory.
inline constexpr const char* allocation = "Error allocating %d bytes of memory\n";
inline constexpr const char* make_dir = "Error %d creating directory %s\n";
inline constexpr const char* seek = "Error seeking to position %ld in file %s\n";
inline constexpr const char* short_read = "Error reading %d bytes from file %s\n";
inline constexpr const char* short_write = "Error writing %d bytes to file %s\n";
inline constexpr const char* cannot_open = "Can't open %s (error %d)\n";
inline constexpr const char* cannot_create = "Can't create file %s (error %d)\n";
inline constexpr const char* no_length = "Can't get length of file %s (error %d)\n";
// Byte cursor and text buffer.
inline constexpr const char* end_of_buffer = "Unexpected end of file buffer\n";
inline constexpr const char* expected_tag = "Expected %.4s from file, got %.4s\n";
inline constexpr const char* buffer_overflow = "Buffer overflow!\n";
// Layout header.
inline constexpr const char* no_layout = "Can't read file %s from directory %s or from %s/%s.dat\n";
inline constexpr const char* bad_layout = "%s: TRAK bad file format\n";
// Models.
inline constexpr const char* model_too_short = "3do data too short\n";
inline constexpr const char* model_section = "Unsupported section type %.4s in 3do file\n";
inline constexpr const char* primitive_offset = "Primitive offset %d in 3do file out of range\n";
inline constexpr const char* primitive_type = "Unsupported primitive type %d in 3do file\n";
inline constexpr const char* plane_range = "Error in track 3do - plane %d out of range\n";
inline constexpr const char* no_prims_or_planes = "Track 3do with no primitives or no planes\n";
inline constexpr const char* track_model_shape = "Unrecognised track 3do file format\n";
// Page bitmap.
inline constexpr const char* bmhd_length = "Unsupported BMHD segment length %d\n";
inline constexpr const char* bitmap_type = "Only type 3 bitmaps supported in .pbf files\n";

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
                                 {usage, dest_exists, not_a_directory, default_dest_exists, not_a_track,
                                  no_current_dir, no_layout, bad_layout}});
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
