#include "support/limits.h"

#include <system_error>

#if defined(TRACKREV_PAUSE_POINTS)
#include <atomic>
#include <cerrno>
#include <cstdlib>
#endif

namespace trackrev {

namespace {

#if defined(TRACKREV_PAUSE_POINTS)
// The test build's hooks (the program reads no environment): TRACKREV_THREADS_AT_MOST=N refuses
// every thread after the Nth, as a system out of threads or memory does; TRACKREV_UNLISTABLE=PATH:...
// are folders that cannot be listed, as one without permission for a user who is not root.
void refuse_past_limit() {
    static const long limit = [] {
        const char* text = std::getenv("TRACKREV_THREADS_AT_MOST");
        return text != nullptr ? std::atol(text) : -1L;
    }();
    static std::atomic<long> started{0};
    if (limit >= 0 && started.fetch_add(1) >= limit)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
bool refused_listing(const std::string& path) {
    const char* refused = std::getenv("TRACKREV_UNLISTABLE");
    if (refused == nullptr) return false;
    const std::string list = std::string(":") + refused + ":";
    return list.find(":" + path + ":") != std::string::npos;
}
#else
inline void refuse_past_limit() {}
inline bool refused_listing(const std::string&) { return false; }
#endif

}  // namespace

bool listing_refused(const std::string& path) { return refused_listing(path); }

std::thread start_thread(std::function<void()> body) {
    refuse_past_limit();
    return std::thread(std::move(body));
}

}  // namespace trackrev
