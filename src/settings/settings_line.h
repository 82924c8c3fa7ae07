#pragma once
// The lines of a settings file as every reader of it takes them: line breaks, section headers,
// key lines and their comments. The rewriter and the map read through this alone, so that a line
// means the same to both.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/byte_cursor.h"

namespace trackrev {

struct SettingsLine {
    std::string_view text;          // the line as read, for writing back unchanged
    bool key_line = false;
    std::string_view key;
    const char* value = nullptr;    // NUL-terminated where the comment's ";" stood
    const char* comment = nullptr;  // a key line's text after its ";"; nullptr when it has none
    // Where the parse of a line that is not a key line stopped: a ";" there opens a comment.
    const char* stop = nullptr;
};

// One pass over a settings text. `section` is the name of the last header read, none before the
// first; the views of a line last until the next one is read.
struct SettingsReader {
    ByteCursor cursor;
    std::optional<std::string> section;
    std::string work;  // the line being parsed, its block reused from line to line
};

inline SettingsReader make_settings_reader(const std::uint8_t* text, std::int32_t size) {
    return SettingsReader{make_cursor(text, size), std::nullopt, {}};
}

// The next line, parsed; none at the end of the text. A section header replaces the section.
std::optional<SettingsLine> next_settings_line(SettingsReader& reader);

// The text that may be a track-length comment: a key line's comment, or what follows the ";" that
// the parse of any other line stopped on; nullptr when the line has neither.
inline const char* length_comment_text(const SettingsLine& line) {
    if (line.key_line) return line.comment;
    return *line.stop == ';' ? line.stop + 1 : nullptr;
}

}  // namespace trackrev
