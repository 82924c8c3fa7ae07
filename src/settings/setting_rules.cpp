#include "settings/setting_rules.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/display_name.h"
#include "settings/settings_rewriter.h"
#include "support/names.h"

namespace trackrev {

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

bool rewrite_track(SettingsRun& run, TextBuffer& buffer, std::string_view key, const char* value) {
    if (!has_prefix(key, "track_name")) return false;
    // A chosen name replaces the display name itself; the keys after it keep the reversed one.
    std::string name = key == "track_name" && !run.params.title.empty()
                           ? run.params.title
                           : reverse_display_name(value, run.params.track_name, run.params.reversed_name);
    text_append(buffer, "%.*s = %s", key_length(key), key.data(), name.c_str());
    return true;
}

bool rewrite_configuration(SettingsRun& run, TextBuffer& buffer, std::optional<std::string_view> section,
                           std::string_view key, const char* value) {
    std::int32_t n = 0;
    if (!checkpoint_line(section, key, n)) return false;
    const char* pos = value;
    double a = scan_number(pos);
    double b = scan_number(pos);
    double c = scan_number(pos);
    // "%.11s%d = %s %s %s %s", put together by hand: one of these per checkpoint, and a track can
    // have very many.
    char number[16];
    auto [number_end, number_error] = std::to_chars(number, number + sizeof number, reversed_checkpoint_number(run.stats, n));
    (void)number_error;  // an int always fits
    const Fixed2 first = format_fixed2(complement_dlong(run, a));
    const Fixed2 second = format_fixed2(-c);
    const Fixed2 third = format_fixed2(-b);
    // Put together first: the buffer takes a line whole or not at all.
    std::string& line = run.line;
    line.assign(key.data(), 11);
    line.append(number, number_end).append(" = ").append(first.text).append(" ").append(second.text);
    line.append(" ").append(third.text).append(" ").append(pos);
    text_append_raw(buffer, line);
    return true;
}

bool rewrite_pit_lane(const SettingsRun& run, TextBuffer& buffer, std::string_view key, const char* value) {
    const char* pos = value;
    std::int32_t n = 0;
    if (numbered(key, "stall_", n)) {
        double a = scan_number(pos);
        double b = scan_number(pos);
        // Stalls are numbered from the other end of a fixed 20, whatever the file holds.
        text_append(buffer, "stall_%d = %s %s", 19 - n, format_fixed2(complement_dlong(run, a)).text,
                    format_fixed2(-b).text);
        return true;
    }
    if (key == "lane_bounds_dlong") {
        double a = scan_number(pos);
        double b = scan_number(pos);
        write_numbers(buffer, key, complement_dlong(run, b), complement_dlong(run, a));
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

bool rewrite_ai_track(const SettingsRun& run, TextBuffer& buffer, std::string_view key, const char* value) {
    const SettingsStats& stats = run.stats;
    if (key == "start_of_pit_stalls") {
        write_numbers(buffer, key, complement_dlong(run, stats.max_stall_dlong));
    } else if (key == "pit_at_end_of_track") {
        write_flag(buffer, key, stats.stall_in_first_half ? 1 : 0);
    } else if (key == "pit_lane_start_dlong") {
        double length = effective_track_length(stats, run.params);
        double s = length - stats.lane_bounds_second - 100.0;
        if (s < 0) s = s + length;
        write_numbers(buffer, key, s);
    } else if (key == "pit_lane_end_dlong") {
        double length = effective_track_length(stats, run.params);
        double e = length - stats.min_stall_dlong + 10.0;
        if (e > length) e = e - length;
        write_numbers(buffer, key, e);
    } else if (key == "merge_from_pit_line_dlong") {
        double length = effective_track_length(stats, run.params);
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
        write_flag(buffer, key, run.params.end_start_section);
    } else {
        return false;
    }
    return true;
}

}  // namespace

namespace {

// "%.2f" of a value below 2^56 in magnitude, exactly as printf writes it (and without the minus
// sign of an all-zero result, as format_fixed2 wants it): the value is m * 2^e
// with a 53-bit m, and 100 * m * 2^e is rounded to an integer, half to even, in 64-bit integer
// arithmetic (no product of doubles, so no rounding of its own). False for other values.
bool fixed2_exact(double value, char* out, size_t room) {
    if (!std::isfinite(value)) return false;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1), or 0
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int e = exponent - 53;
    std::uint64_t hundredths = 0;
    if (e >= 0) {
        if (e > 3) return false;  // 100 * m * 2^e must stay below 2^63
        hundredths = (m << e) * 100;
    } else if (-e < 64) {
        const int shift = -e;
        const std::uint64_t scaled = m * 100;  // below 2^60
        hundredths = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
    }  // else below 2^-11: rounds to 0.00
    char* p = out;
    char* const end = out + room - 1;
    if (std::signbit(value) && hundredths != 0) *p++ = '-';  // no minus sign on an all-zero value
    auto [digits_end, error] = std::to_chars(p, end, hundredths / 100);
    if (error != std::errc() || end - digits_end < 3) return false;
    p = digits_end;
    *p++ = '.';
    *p++ = static_cast<char>('0' + hundredths % 100 / 10);
    *p++ = static_cast<char>('0' + hundredths % 10);
    *p = '\0';
    return true;
}

}  // namespace

Fixed2 format_fixed2(double value) {
    Fixed2 out;
    // Most values are written without printf, which costs far more than the rest of a line; the
    // others (huge values, infinities, NaNs) keep its spelling.
    if (fixed2_exact(value, out.text, sizeof out.text)) return out;
    std::snprintf(out.text, sizeof out.text, "%.2f", value);
    if (out.text[0] == '-' && std::strspn(out.text + 1, "0.") == std::strlen(out.text + 1))
        std::memmove(out.text, out.text + 1, std::strlen(out.text));
    return out;
}

bool checkpoint_line(std::optional<std::string_view> section, std::string_view key, std::int32_t& n) {
    return in_section(section, "configuration_0") && numbered(key, "checkpoint_", n);
}

void gather_checkpoint(SettingsStats& stats, std::int32_t n) {
    if (n > stats.highest_checkpoint) stats.highest_checkpoint = n;
}

std::int32_t reversed_checkpoint_number(const SettingsStats& stats, std::int32_t n) { return stats.highest_checkpoint - n; }

double complement_dlong(const SettingsRun& run, double x) { return effective_track_length(run.stats, run.params) - x; }

void gather_setting(SettingsRun& run, std::optional<std::string_view> section, std::string_view key,
                    const char* value) {
    SettingsStats& stats = run.stats;
    const char* pos = value;
    std::int32_t n = 0;
    if (in_section(section, "pit_lane_0")) {
        if (numbered(key, "stall_", n)) {
            double x = scan_number(pos);
            if (x > stats.max_stall_dlong) stats.max_stall_dlong = x;
            if (stats.min_stall_dlong == -1.0 || x < stats.min_stall_dlong) stats.min_stall_dlong = x;
            // L as it stands now: a track-length comment further down has not been read yet.
            if (x < effective_track_length(stats, run.params) * 0.5) stats.stall_in_first_half = true;
        } else if (key == "lane_bounds_dlong") {
            stats.lane_bounds_first = scan_number(pos);
            stats.lane_bounds_second = scan_number(pos);
        }
    } else if (checkpoint_line(section, key, n)) {
        gather_checkpoint(stats, n);
    } else if (in_section(section, "ai_track")) {
        if (key == "pit_lane_width_left")
            stats.width_left = scan_number(pos);
        else if (key == "pit_lane_width_right")
            stats.width_right = scan_number(pos);
    }
}

bool rewrite_setting(SettingsRun& run, TextBuffer& buffer, std::optional<std::string_view> section,
                     std::string_view key, const char* value, const char* comment) {
    bool wrote = false;
    if (in_section(section, "track"))
        wrote = rewrite_track(run, buffer, key, value);
    else if (in_section(section, "configuration_0"))
        wrote = rewrite_configuration(run, buffer, section, key, value);
    else if (in_section(section, "pit_lane_0"))
        wrote = rewrite_pit_lane(run, buffer, key, value);
    else if (in_section(section, "starting_grid_0"))
        wrote = rewrite_starting_grid(buffer, key, value);
    else if (in_section(section, "ai_track"))
        wrote = rewrite_ai_track(run, buffer, key, value);
    if (wrote) end_line(buffer, comment);
    return wrote;
}

}  // namespace trackrev
