#include "settings/setting_rules.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "layout/layout_header.h"
#include "settings/display_name.h"
#include "settings/settings_rewriter.h"
#include "support/names.h"

namespace {

bool in_section(std::optional<std::string_view> section, std::string_view name) {
    return section && *section == name;
}

bool has_prefix(std::string_view key, std::string_view prefix) { return key.substr(0, prefix.size()) == prefix; }

// A key `prefix` followed by a digit; `n` is the number that starts there.
bool numbered(std::string_view key, std::string_view prefix, std::int32_t& n) {
    if (!has_prefix(key, prefix) || key.size() == prefix.size() ||
        !is_digit(static_cast<unsigned char>(key[prefix.size()])))
        return false;
    // Digits beyond the 32-bit range saturate at INT32_MAX, so that H - n and 19 - n, with H and
    // n never negative, cannot overflow.
    std::int64_t value = 0;
    for (size_t i = prefix.size(); i < key.size() && is_digit(static_cast<unsigned char>(key[i])); ++i) {
        value = value * 10 + (key[i] - '0');
        if (value > INT32_MAX) value = INT32_MAX;
    }
    n = static_cast<std::int32_t>(value);
    return true;
}

int key_length(std::string_view key) { return static_cast<int>(key.size()); }

void end_line(TextBuffer& buffer, const char* comment) {
    if (comment != nullptr) text_append(buffer, " ;%s", comment);
    text_append_raw(buffer, "\r\n");
}

void write_numbers(TextBuffer& buffer, std::string_view key, double a) {
    text_append(buffer, "%.*s = %s", key_length(key), key.data(), format_fixed2(a).text);
}

void write_numbers(TextBuffer& buffer, std::string_view key, double a, double b) {
    text_append(buffer, "%.*s = %s %s", key_length(key), key.data(), format_fixed2(a).text, format_fixed2(b).text);
}

void write_flag(TextBuffer& buffer, std::string_view key, int flag) {
    text_append(buffer, "%.*s = %d", key_length(key), key.data(), flag);
}

// "on the right" flags are inverted; anything but 0.0, text read as 0.0 included, counts as set.
int inverted_flag(const char* value) {
    const char* pos = value;
    return scan_number(pos) == 0.0 ? 1 : 0;
}

bool rewrite_track(TextBuffer& buffer, std::string_view key, const char* value) {
    if (!has_prefix(key, "track_name")) return false;
    std::string name = reverse_display_name(value);
    text_append(buffer, "%.*s = %s", key_length(key), key.data(), name.c_str());
    return true;
}

bool rewrite_configuration(TextBuffer& buffer, std::string_view key, const char* value) {
    std::int32_t n = 0;
    if (!numbered(key, "checkpoint_", n)) return false;
    const char* pos = value;
    double a = scan_number(pos);
    double b = scan_number(pos);
    double c = scan_number(pos);
    text_append(buffer, "%.11s%d = %s %s %s %s", key.data(), settings_stats().highest_checkpoint - n,
                format_fixed2(complement_dlong(a)).text, format_fixed2(-c).text, format_fixed2(-b).text, pos);
    return true;
}

bool rewrite_pit_lane(TextBuffer& buffer, std::string_view key, const char* value) {
    const char* pos = value;
    std::int32_t n = 0;
    if (numbered(key, "stall_", n)) {
        double a = scan_number(pos);
        double b = scan_number(pos);
        // Stalls are numbered from the other end of a fixed 20, whatever the file holds.
        text_append(buffer, "stall_%d = %s %s", 19 - n, format_fixed2(complement_dlong(a)).text,
                    format_fixed2(-b).text);
        return true;
    }
    if (key == "lane_bounds_dlong") {
        double a = scan_number(pos);
        double b = scan_number(pos);
        write_numbers(buffer, key, complement_dlong(b), complement_dlong(a));
        return true;
    }
    if (key == "lane_bounds_dlat") {
        double a = scan_number(pos);
        double b = scan_number(pos);
        write_numbers(buffer, key, -b, -a);
        return true;
    }
    if (key == "lane_on_right") {
        write_flag(buffer, key, inverted_flag(value));
        return true;
    }
    return false;
}

bool rewrite_starting_grid(TextBuffer& buffer, std::string_view key, const char* value) {
    std::int32_t n = 0;
    if (!numbered(key, "stall_", n)) return false;
    const char* pos = value;
    double a = scan_number(pos);
    double b = scan_number(pos);
    write_numbers(buffer, key, a, -b);
    return true;
}

bool rewrite_ai_track(TextBuffer& buffer, std::string_view key, const char* value) {
    const SettingsStats& stats = settings_stats();
    if (key == "start_of_pit_stalls") {
        write_numbers(buffer, key, complement_dlong(stats.max_stall_dlong));
    } else if (key == "pit_at_end_of_track") {
        write_flag(buffer, key, stats.stall_in_first_half ? 1 : 0);
    } else if (key == "pit_lane_start_dlong") {
        double length = effective_track_length();
        double s = length - stats.lane_bounds_second - 100.0;
        if (s < 0) s = s + length;
        write_numbers(buffer, key, s);
    } else if (key == "pit_lane_end_dlong") {
        double length = effective_track_length();
        double e = length - stats.min_stall_dlong + 10.0;
        if (e > length) e = e - length;
        write_numbers(buffer, key, e);
    } else if (key == "merge_from_pit_line_dlong") {
        double length = effective_track_length();
        double m = length - stats.lane_bounds_first + 10.0;
        if (m > length) m = m - length;
        write_numbers(buffer, key, m);
    } else if (key == "pit_lane_on_right") {
        write_flag(buffer, key, inverted_flag(value));
    } else if (key == "pit_lane_width_left") {
        write_numbers(buffer, key, stats.width_right);
    } else if (key == "pit_lane_width_right") {
        write_numbers(buffer, key, stats.width_left);
    } else if (key == "end_start_behavior_section") {
        write_flag(buffer, key, end_start_section());
    } else {
        return false;
    }
    return true;
}

}  // namespace

Fixed2 format_fixed2(double value) {
    Fixed2 out;
    std::snprintf(out.text, sizeof out.text, "%.2f", value);
    if (out.text[0] == '-' && std::strspn(out.text + 1, "0.") == std::strlen(out.text + 1))
        std::memmove(out.text, out.text + 1, std::strlen(out.text));
    return out;
}

double complement_dlong(double x) { return effective_track_length() - x; }

void gather_setting(std::optional<std::string_view> section, std::string_view key, const char* value) {
    SettingsStats& stats = settings_stats();
    const char* pos = value;
    std::int32_t n = 0;
    if (in_section(section, "pit_lane_0")) {
        if (numbered(key, "stall_", n)) {
            double x = scan_number(pos);
            if (x > stats.max_stall_dlong) stats.max_stall_dlong = x;
            if (stats.min_stall_dlong == -1.0 || x < stats.min_stall_dlong) stats.min_stall_dlong = x;
            // L as it stands now: a track-length comment further down has not been read yet.
            if (x < effective_track_length() * 0.5) stats.stall_in_first_half = true;
        } else if (key == "lane_bounds_dlong") {
            stats.lane_bounds_first = scan_number(pos);
            stats.lane_bounds_second = scan_number(pos);
        }
    } else if (in_section(section, "configuration_0")) {
        if (numbered(key, "checkpoint_", n) && n > stats.highest_checkpoint) stats.highest_checkpoint = n;
    } else if (in_section(section, "ai_track")) {
        if (key == "pit_lane_width_left")
            stats.width_left = scan_number(pos);
        else if (key == "pit_lane_width_right")
            stats.width_right = scan_number(pos);
    }
}

bool rewrite_setting(TextBuffer& buffer, std::optional<std::string_view> section, std::string_view key,
                     const char* value, const char* comment) {
    bool wrote = false;
    if (in_section(section, "track"))
        wrote = rewrite_track(buffer, key, value);
    else if (in_section(section, "configuration_0"))
        wrote = rewrite_configuration(buffer, key, value);
    else if (in_section(section, "pit_lane_0"))
        wrote = rewrite_pit_lane(buffer, key, value);
    else if (in_section(section, "starting_grid_0"))
        wrote = rewrite_starting_grid(buffer, key, value);
    else if (in_section(section, "ai_track"))
        wrote = rewrite_ai_track(buffer, key, value);
    if (wrote) end_line(buffer, comment);
    return wrote;
}
