#pragma once
// The rules per section and key of "track.ini": what pass 1 gathers and what pass 2 writes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/text_buffer.h"

namespace trackrev {

struct SettingsRun;
struct SettingsStats;

// Pass 1. `section` is none before the first header; `value` is NUL-terminated.
void gather_setting(SettingsRun& run, std::optional<std::string_view> section, std::string_view key,
                    const char* value);

// Pass 2. Writes the converted line (comment and CR LF included) and returns true when a rule
// matches; writes nothing and returns false otherwise. `comment` is nullptr when the line has none.
bool rewrite_setting(SettingsRun& run, TextBuffer& buffer, std::optional<std::string_view> section,
                     std::string_view key, const char* value, const char* comment);

// A checkpoint's line: "checkpoint_" and a digit in section "configuration_0"; `n` is its number.
bool checkpoint_line(std::optional<std::string_view> section, std::string_view key, std::int32_t& n);

// Pass 1 keeps the highest checkpoint number.
void gather_checkpoint(SettingsStats& stats, std::int32_t n);

// The number checkpoint `n` takes in the new track once pass 1 has seen every line (and the run's
// earlier settings file, if any): counted from the other end, H - n.
std::int32_t reversed_checkpoint_number(const SettingsStats& stats, std::int32_t n);

// A distance along the lap measured from the other end: L - x.
double complement_dlong(const SettingsRun& run, double x);

// "%.2f", except that a value whose two-decimal form is all zeros gets no minus sign.
struct Fixed2 {
    char text[400];  // the widest double, 309 digits with sign and decimals, fits
};
Fixed2 format_fixed2(double value);

}  // namespace trackrev
