#pragma once
// Faults that the test build of the program (tests/CMakeLists.txt, `trackrev_pausing`) can be told
// to meet, for the error paths that no condition a test can make reaches (the tests run as root,
// whom no permission stops). In the program itself each is a constant and nothing is read from the
// environment.

#include <string>
#include <string_view>

#if defined(TRACKREV_TEST_SEAMS)
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#endif

namespace trackrev::test_seams {

#if defined(TRACKREV_TEST_SEAMS)

namespace detail {
inline std::string_view setting(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::string_view(text) : std::string_view();
}
// Whether `path` names the file `name` (its last component).
inline bool names(const std::string& path, std::string_view name) {
    return !name.empty() && path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
           (path.size() == name.size() || path[path.size() - name.size() - 1] == '/');
}
}  // namespace detail

// TRACKREV_FAIL_LISTING: every listing of a folder fails (EIO).
static inline bool listing_fails() { return !detail::setting("TRACKREV_FAIL_LISTING").empty(); }

// TRACKREV_FAIL_CREATE=NAME: no new file of that name can be made (ENOSPC);
// TRACKREV_FAIL_CREATE_ONCE=NAME: only the first try fails.
static inline bool creating_fails(const std::string& path) {
    if (detail::names(path, detail::setting("TRACKREV_FAIL_CREATE"))) return true;
    if (!detail::names(path, detail::setting("TRACKREV_FAIL_CREATE_ONCE"))) return false;
    static std::mutex mutex;
    static std::set<std::string> failed;
    std::lock_guard<std::mutex> lock(mutex);
    return failed.insert(path).second;
}

// TRACKREV_GROW_SOURCE=NAME: a copied source of that name grows by a byte as soon as it is open.
static inline void source_opened(const std::string& path) {
    if (!detail::names(path, detail::setting("TRACKREV_GROW_SOURCE"))) return;
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fputc('!', file);
        std::fclose(file);
    }
}

#else

static inline bool listing_fails() { return false; }
static inline bool creating_fails(const std::string&) { return false; }
static inline void source_opened(const std::string&) {}

#endif

}  // namespace trackrev::test_seams
