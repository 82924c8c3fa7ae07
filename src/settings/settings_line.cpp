/*
 * Copies each line into the reader's work string and cuts it up there, so key, value, comment and
 * stop point into that copy, while the section name carries over to later lines.
 */
#include "settings/settings_line.h"

#include <cstring>

#include "support/names.h"

namespace trackrev {

namespace {

char* skip_blanks(char* p, const char* end) {
    while (p < end && is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Parses `work` (changed: the value is cut at its ";"). A section header replaces `section`.
SettingsLine parse_line(std::string& work, std::optional<std::string>& section) {
    SettingsLine parsed;
    char* p = work.data();
    char* const end = p + work.size();
    p = skip_blanks(p, end);
    // At the end of the line this is the string's own NUL, so stop can still be dereferenced.
    parsed.stop = p;
    if (p == end || *p == ';') return parsed;
    if (*p == '[') {
        p = skip_blanks(p + 1, end);
        // The name ends at a blank, a "]" or the line's end, so "[pit lane]" gives "pit".
        char* name = p;
        while (p < end && *p != ']' && !is_blank(static_cast<unsigned char>(*p))) ++p;
        if (section)
            section->assign(name, p);  // keeps the block: no allocation per header
        else
            section.emplace(name, p);
        parsed.stop = name;
        return parsed;
    }
    char* key = p;
    while (p < end && *p != '=' && !is_blank(static_cast<unsigned char>(*p))) ++p;
    parsed.key = std::string_view(key, static_cast<size_t>(p - key));
    // For "a b = 1" the key is "a" and the parse stops on "b", so it is no key line.
    if (p < end && *p != '=') p = skip_blanks(p, end);
    parsed.stop = p;
    if (p == end || *p != '=') return parsed;
    p = skip_blanks(p + 1, end);
    parsed.value = p;
    // Blanks before the ";" stay in the value: "x = 5 ;m" gives "5 " and "m".
    if (auto* semi = static_cast<char*>(std::memchr(p, ';', static_cast<size_t>(end - p)))) {
        *semi = '\0';
        parsed.comment = semi + 1;
    }
    parsed.key_line = true;
    return parsed;
}

}  // namespace

std::optional<SettingsLine> next_settings_line(SettingsReader& reader) {
    std::optional<std::string_view> line = read_line(reader.cursor);
    if (!line) return std::nullopt;
    reader.work.assign(*line);
    SettingsLine parsed = parse_line(reader.work, reader.section);
    parsed.text = *line;
    return parsed;
}

}  // namespace trackrev
