#include "settings/display_name.h"

#include <vector>

#include "support/names.h"

namespace trackrev {

namespace {

unsigned char byte_at(std::string_view text, size_t i) { return static_cast<unsigned char>(text[i]); }

// The shortest stretch, first among equals, over all start positions. The greedy span from a start
// depends only on the first place that matches the track name's first character, and the shortest
// span from a given first place is the greedy one; so the overall shortest span is the shortest
// window [p, e] with text[p] matching the first character and the track name a loose subsequence
// of text[p..e] ending at e. One left-to-right sweep keeps, for each prefix of the track name, the
// latest start p from which that prefix is matched within the text read so far; that costs the
// text's length times the track name's length at most, where trying every start would be
// quadratic in the text.
std::optional<NameSpan> shortest_name_span(std::string_view text, std::string_view name) {
    const size_t m = name.size();
    if (m == 0) return std::nullopt;
    // For every byte value, the positions of the track name that it matches, last first, so that
    // each prefix is extended from the state before the current character.
    std::vector<std::vector<size_t>> matches(256);
    for (int c = 0; c < 256; ++c)
        for (size_t j = m; j-- > 0;)
            if (chars_match_loose(c, static_cast<unsigned char>(name[j]))) matches[static_cast<size_t>(c)].push_back(j);

    constexpr size_t none = static_cast<size_t>(-1);
    std::vector<size_t> latest_start(m, none);
    std::optional<NameSpan> best;
    for (size_t i = 0; i < text.size(); ++i) {
        for (size_t j : matches[byte_at(text, i)]) {
            size_t start = none;
            if (j == 0)
                start = i;
            else if (latest_start[j - 1] != none)
                start = latest_start[j - 1];
            if (start == none) continue;
            // Starts only grow as the sweep moves on, so the newest is the latest.
            latest_start[j] = start;
            if (j == m - 1) {
                NameSpan span{start, i + 1};
                // Equal lengths mean later starts as the sweep moves on: only a strictly shorter
                // span replaces the kept one.
                if (!best || span.end - span.start < best->end - best->start) best = span;
            }
        }
    }
    return best;
}

// `text` spelled backwards, upper case at the first character and after every blank, lower case
// elsewhere; bytes outside A-Z and a-z stay as they are.
void append_reversed(std::string& out, std::string_view text) {
    bool upper = true;
    for (size_t i = text.size(); i-- > 0;) {
        int c = byte_at(text, i);
        out.push_back(static_cast<char>(upper ? ascii_upper(c) : ascii_lower(c)));
        upper = is_blank(c);
    }
}

}  // namespace

std::optional<NameSpan> find_name_span(std::string_view text, size_t start, std::string_view track_name) {
    std::string_view name = track_name;
    if (name.empty()) return std::nullopt;
    size_t j = 0;
    size_t first = 0;
    size_t i = start;
    for (; i < text.size() && j < name.size(); ++i) {
        if (chars_match_loose(byte_at(text, i), static_cast<unsigned char>(name[j]))) {
            if (j == 0) first = i;
            ++j;
        }
    }
    if (j < name.size()) return std::nullopt;
    return NameSpan{first, i};
}

std::string reverse_display_name(std::string_view value, std::string_view track_name, std::string_view reversed_name) {
    while (!value.empty() && is_blank(byte_at(value, value.size() - 1))) value.remove_suffix(1);
    std::string out;
    out.reserve(value.size() + reversed_name.size());
    std::optional<NameSpan> span = shortest_name_span(value, track_name);
    if (!span) {
        append_reversed(out, value);
        return out;
    }
    std::string_view found = value.substr(span->start, span->end - span->start);
    out.append(value.substr(0, span->start));
    if (names_equal(found, track_name)) {
        for (size_t i = 0; i < reversed_name.size(); ++i) {
            int c = static_cast<unsigned char>(reversed_name[i]);
            out.push_back(static_cast<char>(i == 0 ? ascii_upper(c) : ascii_lower(c)));
        }
    } else {
        append_reversed(out, found);
    }
    out.append(value.substr(span->end));
    return out;
}

}  // namespace trackrev
