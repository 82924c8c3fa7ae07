#pragma once
// The lines of a settings file as every reader of it takes them: line breaks, section headers,
// key lines and their comments. The rewriter and the map read through this alone, so that a line
// means the same to both.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "support/byte_cursor.h"
#include "support/names.h"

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

// A pass over a settings text (restart_settings_reader begins the next). `section` is the name of
// the last header read, none before the first; the views of a line last until the next is read.
struct SettingsReader {
    ByteCursor cursor;
    std::optional<std::string> section;
    std::string work;  // the line being parsed, its block reused from line to line
};

inline SettingsReader make_settings_reader(const std::uint8_t* text, std::int32_t size) {
    return SettingsReader{make_cursor(text, size), std::nullopt, {}};
}

// Back to the start of the text, with no section; the line block is kept.
inline void restart_settings_reader(SettingsReader& reader, const std::uint8_t* text, std::int32_t size) {
    reader.cursor = make_cursor(text, size);
    reader.section.reset();
}

namespace settings_line_detail {

inline char* skip_blanks(char* p, const char* end) {
    while (p < end && is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Parses `work` into `parsed` (`work` changed: the value is cut at its ";"). A section header
// replaces `section`.
inline void parse_line(std::string& work, std::optional<std::string>& section, SettingsLine& parsed) {
    char* p = work.data();
    char* const end = p + work.size();
    p = skip_blanks(p, end);
    parsed.stop = p;
    if (p == end || *p == ';') return;
    if (*p == '[') {
        p = skip_blanks(p + 1, end);
        char* name = p;
        while (p < end && *p != ']' && !is_blank(static_cast<unsigned char>(*p))) ++p;
        if (section)
            section->assign(name, p);  // keeps the block: no allocation per header
        else
            section.emplace(name, p);
        parsed.stop = name;
        return;
    }
    char* key = p;
    while (p < end && *p != '=' && !is_blank(static_cast<unsigned char>(*p))) ++p;
    parsed.key = std::string_view(key, static_cast<size_t>(p - key));
    if (p < end && *p != '=') p = skip_blanks(p, end);
    parsed.stop = p;
    if (p == end || *p != '=') return;
    p = skip_blanks(p + 1, end);
    parsed.value = p;
    if (auto* semi = static_cast<char*>(std::memchr(p, ';', static_cast<size_t>(end - p)))) {
        *semi = '\0';
        parsed.comment = semi + 1;
    }
    parsed.key_line = true;
}

}  // namespace settings_line_detail

// The next line, parsed into `line`; false at the end of the text. A section header replaces the
// section. Inline: the rewriter reads every line of a file twice through it.
inline bool next_settings_line(SettingsReader& reader, SettingsLine& line) {
    std::optional<std::string_view> text = read_line(reader.cursor);
    if (!text) return false;
    reader.work.assign(*text);
    line = SettingsLine{};
    line.text = *text;
    settings_line_detail::parse_line(reader.work, reader.section, line);
    return true;
}

// The text that may be a track-length comment: a key line's comment, or what follows the ";" that
// the parse of any other line stopped on; nullptr when the line has neither.
inline const char* length_comment_text(const SettingsLine& line) {
    if (line.key_line) return line.comment;
    return *line.stop == ';' ? line.stop + 1 : nullptr;
}

}  // namespace trackrev
