/*
 * Matches characters and names without regard to ASCII case, and joins or splits the pieces of
 * paths. Both character tests share one matcher, and name comparison uses its strict form, so
 * accented and plain letters stay different there.
 */
#include "support/names.h"

namespace trackrev {

const unsigned char letter_equivalents[7] = {0xFC, 0x75, 0xF3, 0x6F, 0xE9, 0x65, 0xFF};

int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
int ascii_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

namespace {

// Masking lets a sign-extended char meet the table's unsigned bytes: -4 becomes 0xFC.
bool match_chars(int a, int b, bool loose) {
    a &= 0xFF;
    b &= 0xFF;
    if (a == b) return true;
    a = ascii_lower(a);
    b = ascii_lower(b);
    if (a == b) return true;
    if (!loose) return false;
    // Entries go in pairs, tried in both directions; the lone 0xFF stops the loop before pair[1]
    // would pass the end.
    for (const unsigned char* pair = letter_equivalents; pair[0] != 0xFF; pair += 2) {
        if ((a == pair[0] && b == pair[1]) || (a == pair[1] && b == pair[0])) return true;
    }
    return false;
}

}  // namespace

bool chars_match(int a, int b) { return match_chars(a, b, false); }
bool chars_match_loose(int a, int b) { return match_chars(a, b, true); }

int compare_names(std::string_view a, std::string_view b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        int ca = static_cast<signed char>(a[i]);
        int cb = i < b.size() ? static_cast<signed char>(b[i]) : 0;
        // The end of b counts as 0, so "ab" against "a" gives 0 - 98 = -98. The difference uses
        // unfolded values, so its sign is no case-blind order.
        if (!chars_match(ca, cb)) return cb - ca != 0 ? cb - ca : 1;
    }
    if (i == b.size()) return 0;
    int cb = static_cast<signed char>(b[i]);
    return cb != 0 ? cb : 1;
}

// The slash is added even when dir is empty or already ends in one.
std::string join_path(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + name.size() + 1);
    out.append(dir).append(1, '/').append(name);
    return out;
}

std::string join_path_ext(std::string_view dir, std::string_view base, std::string_view ext) {
    std::string out;
    out.reserve(dir.size() + base.size() + ext.size() + 2);
    out.append(dir).append(1, '/').append(base).append(1, '.').append(ext);
    return out;
}

std::string join_name_ext(std::string_view base, std::string_view ext) {
    std::string out;
    out.reserve(base.size() + ext.size() + 1);
    out.append(base).append(1, '.').append(ext);
    return out;
}

// "a.b.c" gives "a" and "b.c"; "a." and "a" give the same parts.
NameParts split_name_ext(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {std::string(name), std::string()};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace trackrev
