#pragma once
// Character tests, name comparison and the small string builders used for paths and file names.

#include <string>
#include <string_view>

namespace trackrev {

int ascii_lower(int c);
int ascii_upper(int c);
// Inline: the settings reader asks them for every character it reads.
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Accented lower-case letters (Windows-1252) and the plain letters they may stand for, ended by 0xFF.
extern const unsigned char letter_equivalents[7];

bool chars_match(int a, int b);
bool chars_match_loose(int a, int b);

// 0 when both names have the same length and match under chars_match; non-zero otherwise.
int compare_names(std::string_view a, std::string_view b);
inline bool names_equal(std::string_view a, std::string_view b) { return compare_names(a, b) == 0; }

std::string join_path(std::string_view dir, std::string_view name);
std::string join_path_ext(std::string_view dir, std::string_view base, std::string_view ext);
std::string join_name_ext(std::string_view base, std::string_view ext);

struct NameParts {
    std::string base;  // before the first dot
    std::string ext;   // after the first dot, further dots included; empty when there is no dot
};
NameParts split_name_ext(std::string_view name);

}  // namespace trackrev
