// The display name made to name the reversed track.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "settings/display_name.h"
#include "support/names.h"

using namespace trackrev;

namespace {

// The names that the calls below pass.
struct Names {
    std::string track_name;
    std::string reversed_name;
} names;

// Sets the shared names that reversed() and reference_reverse() both read, so it has to run before
// either of them. Names stay in force until the next call.
void set_names(const std::string& track_name, const std::string& reversed_name) {
    names = Names{track_name, reversed_name};
}

std::string reversed(std::string_view value) { return reverse_display_name(value, names.track_name, names.reversed_name); }

struct NameCase {
    const char* track_name;
    const char* reversed_name;
    std::string value;
    std::string expected;
};

// The search the slow, obvious way: a greedy walk from every start position, the shortest span kept,
// the first among equals. Quadratic, so only for small inputs.
std::string reference_reverse(std::string value) {
    const std::string& name = names.track_name;
    while (!value.empty() && is_blank(static_cast<unsigned char>(value.back()))) value.pop_back();
    // Reverses the text and sets its capitals anew: the first character written and each one after
    // a blank go upper case, the rest lower, so "Speedway Park" gives "Krap Yawdeeps". Bytes
    // outside ASCII, such as \xE9, keep their case.
    auto backwards = [](const std::string& text) {
        std::string out;
        bool upper = true;
        for (size_t i = text.size(); i-- > 0;) {
            int c = static_cast<unsigned char>(text[i]);
            out += static_cast<char>(upper ? ascii_upper(c) : ascii_lower(c));
            upper = is_blank(c);
        }
        return out;
    };
    // Half-open: from the first matched character to one past the last.
    std::optional<std::pair<size_t, size_t>> kept;
    for (size_t s = 0; s < value.size(); ++s) {
        size_t j = 0;
        size_t first = 0;
        size_t i = s;
        for (; i < value.size() && j < name.size(); ++i) {
            if (chars_match_loose(static_cast<unsigned char>(value[i]), static_cast<unsigned char>(name[j]))) {
                // The span begins at the first character that matches, not at s, so the walk from
                // 0 over "The Oval" gives 4 to 8 and leaves "The " alone.
                if (j == 0) first = i;
                ++j;
            }
        }
        // An empty track name would match at once with an empty span. It counts as no match
        // instead, so the whole value is reversed: "Ab" gives "Ba".
        if (name.empty() || j < name.size()) continue;
        // Strictly shorter, so the earlier of two equal spans stays: for "ab", the value "ab ab"
        // changes at 0. In "a b ab" the span at 4 has length 2 and replaces the one at 0, which
        // has length 3.
        if (!kept || i - first < kept->second - kept->first) kept = std::make_pair(first, i);
    }
    if (!kept) return backwards(value);
    std::string span = value.substr(kept->first, kept->second - kept->first);
    std::string replacement;
    // Only a span that is the track name itself takes the chosen reversed name, with one capital
    // at its front. A span with other characters in it, such as "O-Val", is turned round as it
    // stands, into "Lav-o".
    if (names_equal(span, name)) {
        for (size_t i = 0; i < names.reversed_name.size(); ++i) {
            int c = static_cast<unsigned char>(names.reversed_name[i]);
            replacement += static_cast<char>(i == 0 ? ascii_upper(c) : ascii_lower(c));
        }
    } else {
        replacement = backwards(span);
    }
    return value.substr(0, kept->first) + replacement + value.substr(kept->second);
}

}  // namespace

TEST(DisplayName, Examples) {
    const NameCase cases[] = {
        {"oval", "lavo", "Oval Speedway", "Lavo Speedway"},
        {"oval", "lavo", "The Oval   ", "The Lavo"},
        {"oval", "lavo", "O-Val Raceway", "Lav-o Raceway"},
        {"oval", "lavo", "Speedway Park", "Krap Yawdeeps"},
        {"oval", "NEWTRACK", "Oval Speedway", "Newtrack Speedway"},
        {"ab", "ba", "a b ab", "a b Ba"},
        {"ab", "ba", "ab ab", "Ba ab"},
        {"lake", "ekal", "Lak\xE9 Circuit", "\xE9kal Circuit"},
        {"oval", "lavo", "", ""},
        {"oval", "lavo", " \t \t", ""},
        {"oval", "lavo", "  Park\t", "Krap  "},
        {"oval", "lavo", "a\tbc", "Cb\tA"},
        {"oval", "lavo", "Ring OVAL", "Ring Lavo"},
        {"oval", "lavo", "Ova Track", "Kcart Avo"},
        {"oval", "lavo", "O.v.a.l Park", "L.a.v.o Park"},
        {"oval", "lavo", "ovxoval", "ovxLavo"},
        {"oval", "lavo", "\xDC" "ber \xC9t\xE9", "\xE9t\xC9 Reb\xDC"},
        {"lake", "\xC9KAL", "Big LAKE", "Big \xC9kal"},
        {"lake", "ekal", "L\xC4KE", "Ek\xC4l"},  // no match; the two-dot A keeps its case
        {"", "x", "Ab", "Ba"},
    };
    for (const NameCase& c : cases) {
        set_names(c.track_name, c.reversed_name);
        EXPECT_EQ(reversed(c.value), c.expected) << c.value;
    }
}

// The walk takes the first character that fits, even when a shorter span lies further on:
// "ovxoval" from 0 gives 0 to 7, and only a start past the first "o" finds 3 to 7. Choosing the
// shortest is left to the caller.
TEST(DisplayName, FindNameSpanIsGreedyFromItsStart) {
    set_names("oval", "lavo");
    struct SpanCase {
        std::string text;
        size_t start;
        std::optional<std::pair<size_t, size_t>> span;
    };
    const SpanCase cases[] = {
        {"xO-Val", 0, std::make_pair(size_t{1}, size_t{6})},
        {"xO-Val", 2, std::nullopt},
        {"ovxoval", 0, std::make_pair(size_t{0}, size_t{7})},
        {"ovxoval", 1, std::make_pair(size_t{3}, size_t{7})},
        {"ova", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const SpanCase& c : cases) {
        std::optional<NameSpan> found = find_name_span(c.text, c.start, names.track_name);
        // An assertion, because c.span is dereferenced below and must hold a value whenever a span
        // was found.
        ASSERT_EQ(found.has_value(), c.span.has_value()) << c.text << " from " << c.start;
        if (found) {
            EXPECT_EQ(found->start, c.span->first) << c.text;
            EXPECT_EQ(found->end, c.span->second) << c.text;
        }
    }
}

TEST(DisplayName, AgreesWithTheSearchFromEveryStartOnRandomInputs) {
    // Letters that match loosely and by case, blanks, and a stranger.
    const std::string alphabet = "aAbBeE\xE9\xC9uU\xFC \tx";
    // The fixed seed brings a failing round back when the same build runs again.
    std::mt19937 random(12345);
    auto pick = [&](size_t max_length) {
        // Lengths run from 0 to max_length, so empty names and empty values come up too.
        std::string text(random() % (max_length + 1), ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        set_names(pick(3), pick(4));
        std::string value = pick(14);
        ASSERT_EQ(reversed(value), reference_reverse(value))
            << "track name '" << names.track_name << "', value '" << value << "'";
    }
}

TEST(DisplayName, MegabyteValueIsFast) {
    set_names("oval", "lavo");
    // Every "o" starts a span that runs to the very end: trying each start in turn would read the
    // value once per "o".
    std::string value;
    for (int i = 0; i < 250000; ++i) value += "ova ";
    value += "l";
    auto start = std::chrono::steady_clock::now();
    std::string result = reversed(value);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    // The last "ova l" is the shortest span, at 5 characters. It is not the name itself, so it is
    // reversed in place, with a capital after the blank. EXPECT_TRUE keeps a failure from printing
    // a megabyte of text.
    EXPECT_TRUE(result == value.substr(0, value.size() - 5) + "L Avo");
}
