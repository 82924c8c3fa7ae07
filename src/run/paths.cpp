/*
 * Splits and tidies "/"-separated paths, and settles the source directory argument into a form
 * whose last component can serve as the track's name.
 */
#include "run/paths.h"

#include <algorithm>

#include "support/files.h"
#include "support/messages.h"

namespace trackrev {

std::string parent_directory(std::string_view path) {
    size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string_view::npos) return current_directory();
    // For "/spa" the slash is at 0, and the cut below would give an empty path instead of the
    // root.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string_view last_component(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string reverse_string(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

std::string source_directory(const std::string& argument) {
    if (!is_directory(argument)) fatal(messages::not_a_directory, argument.c_str());
    // "tracks/spa/", as the shell completes it, names the track spa.
    const std::string path = without_trailing_slashes(argument);
    // "." and ".." would otherwise pass as track names, so they are resolved to the directories
    // they stand for.
    if (path == ".") return current_directory();
    if (path == "..") return parent_directory(current_directory());
    return path;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace trackrev
