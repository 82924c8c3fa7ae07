#pragma once
// The rules per section and key of "track.ini": what pass 1 gathers and what pass 2 writes.

#include <optional>
#include <string_view>

#include "support/text_buffer.h"

namespace trackrev {

struct SettingsRun;

// Pass 1. `section` is none before the first header; `value` is NUL-terminated.
void gather_setting(SettingsRun& run, std::optional<std::string_view> section, std::string_view key,
                    const char* value);

// Pass 2. Writes the converted line (comment and CR LF included) and returns true when a rule
// matches; writes nothing and returns false otherwise. `comment` is nullptr when the line has none.
bool rewrite_setting(SettingsRun& run, TextBuffer& buffer, std::optional<std::string_view> section,
                     std::string_view key, const char* value, const char* comment);

// A distance along the lap measured from the other end: L - x.
double complement_dlong(const SettingsRun& run, double x);

// "%.2f", except that a value whose two-decimal form is all zeros gets no minus sign.
struct Fixed2 {
    char text[400];  // the widest double, 309 digits with sign and decimals, fits
};
Fixed2 format_fixed2(double value);

}  // namespace trackrev
