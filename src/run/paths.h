#pragma once
// Path operations of the run setup; every path uses "/" as separator.

#include <string>
#include <string_view>

namespace trackrev {

std::string parent_directory(std::string_view path);
std::string_view last_component(std::string_view path);
std::string reverse_string(std::string_view s);
// The path without its trailing "/" characters, unless it is "/" alone.
std::string without_trailing_slashes(std::string path);

// The source directory named by a command-line argument, without trailing "/": "." and ".."
// become absolute paths, anything else stays as typed; fatal unless it is a directory.
std::string source_directory(const std::string& argument);

}  // namespace trackrev
