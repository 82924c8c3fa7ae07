#include "map/map_settings.h"

#include <cstdint>
#include <cstdlib>

#include "settings/settings_rewriter.h"
#include "support/names.h"

namespace trackrev {

namespace {

size_t skip_blanks(std::string_view s, size_t i) {
    while (i < s.size() && is_blank(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// A key "T<digit>...", as the rules number checkpoints and stalls.
bool numbered(std::string_view key, std::string_view stem) {
    return key.size() > stem.size() && key.substr(0, stem.size()) == stem && key[stem.size()] >= '0' &&
           key[stem.size()] <= '9';
}

// The "track length is <N" comment, with the rewriter's blanks and its last-one-wins rule.
void length_comment(std::string_view text, double& length) {
    size_t i = skip_blanks(text, 0);
    for (std::string_view word : {"track", "length", "is"}) {
        if (text.substr(i, word.size()) != word || i + word.size() >= text.size() ||
            !is_blank(static_cast<unsigned char>(text[i + word.size()])))
            return;
        i = skip_blanks(text, i + word.size() + 1);
    }
    if (i >= text.size() || text[i] != '<') return;
    std::string number(text.substr(i + 1));
    length = std::strtod(number.c_str(), nullptr);
}

struct Numbers {
    double a = 0, b = 0;
};

Numbers two_numbers(std::string_view value) {
    std::string text(value);
    const char* pos = text.c_str();
    Numbers n;
    n.a = scan_number(pos);
    n.b = scan_number(pos);
    return n;
}

void read_line(std::string_view line, std::string& section, MapSettings& out) {
    size_t i = skip_blanks(line, 0);
    if (i == line.size()) return;
    if (line[i] == ';') return length_comment(line.substr(i + 1), out.length_override);
    if (line[i] == '[') {
        size_t from = skip_blanks(line, i + 1), to = from;
        while (to < line.size() && line[to] != ']' && !is_blank(static_cast<unsigned char>(line[to]))) ++to;
        section = line.substr(from, to - from);
        return;
    }
    size_t key_end = i;
    while (key_end < line.size() && line[key_end] != '=' && !is_blank(static_cast<unsigned char>(line[key_end]))) ++key_end;
    std::string_view key = line.substr(i, key_end - i);
    size_t eq = skip_blanks(line, key_end);
    if (eq >= line.size() || line[eq] != '=') {
        size_t semicolon = line.find(';', key_end);
        if (semicolon != std::string_view::npos) length_comment(line.substr(semicolon + 1), out.length_override);
        return;
    }
    std::string_view value = line.substr(skip_blanks(line, eq + 1));
    size_t semicolon = value.find(';');
    if (semicolon != std::string_view::npos) {
        length_comment(value.substr(semicolon + 1), out.length_override);
        value = value.substr(0, semicolon);
    }
    if (section == "configuration_0" && numbered(key, "checkpoint_")) {
        out.checkpoints.push_back(two_numbers(value).a);
    } else if (section == "pit_lane_0" && numbered(key, "stall_")) {
        Numbers n = two_numbers(value);
        out.stalls.push_back({n.a, n.b});
    } else if (section == "pit_lane_0" && key == "lane_bounds_dlong") {
        Numbers n = two_numbers(value);
        out.pit_lane_from = n.a;
        out.pit_lane_to = n.b;
    }
}

}  // namespace

MapSettings read_map_settings(std::string_view text) {
    MapSettings out;
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        read_line(text.substr(start, end - start), section, out);
        // CR LF is one break; a lone CR or LF is one too.
        start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    return out;
}

}  // namespace trackrev
