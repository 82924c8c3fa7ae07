#include "settings/settings_rewriter.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "settings/setting_rules.h"
#include "settings/settings_line.h"
#include "support/messages.h"
#include "support/names.h"
#include "support/text_buffer.h"

namespace trackrev {

namespace {

const char* skip_blanks(const char* p) {
    while (is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

bool is_number_char(char c) { return is_digit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-'; }

std::optional<std::string_view> section_view(const std::optional<std::string>& section) {
    if (!section) return std::nullopt;
    return std::string_view(*section);
}

Image rewrite_both_passes(const std::uint8_t* image, std::int32_t size, std::int64_t block_size,
                          const TrackParams& params, SettingsStats& stats) {
    TextBuffer out = make_text_buffer(INT32_MAX);
    out.text.reserve(static_cast<size_t>(block_size));

    const std::int32_t highest_checkpoint = stats.highest_checkpoint;
    const double track_length_override = stats.track_length_override;
    stats = SettingsStats{};
    stats.highest_checkpoint = highest_checkpoint;
    stats.track_length_override = track_length_override;
    SettingsRun run{params, stats, {}};

    // One reader for both passes: its line block, grown in pass 1, serves pass 2 as it is.
    SettingsReader reader = make_settings_reader(image, size);
    SettingsLine parsed;
    for (int pass = 1; pass <= 2; ++pass) {
        if (pass == 2) restart_settings_reader(reader, image, size);
        while (next_settings_line(reader, parsed)) {
            if (pass == 1) {
                if (parsed.key_line) gather_setting(run, section_view(reader.section), parsed.key, parsed.value);
                if (const char* comment = length_comment_text(parsed)) scan_length_comment(comment, stats);
                continue;
            }
            if (parsed.key_line &&
                rewrite_setting(run, out, section_view(reader.section), parsed.key, parsed.value, parsed.comment))
                continue;
            // The line holds no NUL (read_line cuts there), so this is the line as read.
            text_append_raw(out, parsed.text);
            text_append_raw(out, "\r\n");
        }
    }
    return Image(out.text.begin(), out.text.end());
}

}  // namespace

double effective_track_length(const SettingsStats& stats, const TrackParams& params) {
    return stats.track_length_override != 0.0 ? stats.track_length_override : params.track_length_metres;
}

namespace {

// The plain decimals that files hold ("-12.5", "3", "0.75") read exactly as strtod reads them
// (both round correctly), without its locale and format machinery. Anything else, an exponent, a
// hexadecimal or signed "+" number, "inf" or other spaces, is left to strtod.
bool read_plain_decimal(const char* pos, double& value) {
    const char* p = pos;
    if (*p == '-') ++p;
    const char* digits = p;
    while (is_digit(static_cast<unsigned char>(*p))) ++p;
    bool whole = p > digits;
    if (*p == '.') {
        ++p;
        const char* fraction = p;
        while (is_digit(static_cast<unsigned char>(*p))) ++p;
        if (!whole && p == fraction) return false;
    } else if (!whole) {
        return false;
    }
    if (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return false;
#if defined(__cpp_lib_to_chars)
    auto [end, error] = std::from_chars(pos, p, value, std::chars_format::fixed);
    return error == std::errc() && end == p;
#else
    // A C++ library without floating-point from_chars (the browser build's): strtod, which also
    // rounds correctly, reads it.
    (void)value;
    return false;
#endif
}

}  // namespace

double scan_number(const char*& pos) {
    pos = skip_blanks(pos);
    double value = 0.0;
    if (!read_plain_decimal(pos, value)) value = std::strtod(pos, nullptr);
    // Only the plain number characters are stepped over: an exponent letter ends the run, so
    // "1.5e3" reads as 1500 and leaves the position on the "e".
    while (is_number_char(*pos)) ++pos;
    return value;
}

void scan_length_comment(const char* text, SettingsStats& stats) {
    if (text == nullptr) return;
    const char* p = skip_blanks(text);
    for (const char* word : {"track", "length", "is"}) {
        size_t n = std::strlen(word);
        if (std::strncmp(p, word, n) != 0 || !is_blank(static_cast<unsigned char>(p[n]))) return;
        p = skip_blanks(p + n + 1);
    }
    if (*p != '<') return;
    stats.track_length_override = std::strtod(p + 1, nullptr);
}

Image rewrite_settings(const std::uint8_t* image, std::int32_t size, const TrackParams& params, SettingsStats& stats) {
    // The output grows as needed instead of living in a fixed block of twice the input size: bare
    // line feeds gaining a CR, or short lines rewritten with long numbers, can outgrow that, and a
    // valid settings file must never be refused for room. Only a text too long for a 32-bit size
    // is refused, with the buffer's own message. Twice the input is still reserved up front; memory
    // running out, then or while growing, stops the run with the allocation message for that block.
    const std::int64_t block_size = std::clamp<std::int64_t>(2 * static_cast<std::int64_t>(size), 0, INT32_MAX);
    try {
        return rewrite_both_passes(image, size, block_size, params, stats);
    } catch (const std::bad_alloc&) {
        fatal(messages::allocation, static_cast<int>(block_size));
    }
}

}  // namespace trackrev
