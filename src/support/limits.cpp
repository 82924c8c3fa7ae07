#include "support/limits.h"

#include <atomic>
#include <memory>
#include <system_error>

#include "support/platform/platform.h"

#if defined(TRACKREV_PAUSE_POINTS)
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#endif

namespace trackrev {

namespace {

#if defined(TRACKREV_PAUSE_POINTS)
// The test build's hooks (the program reads no environment): TRACKREV_THREADS_AT_MOST=N refuses
// every thread after the Nth, as a system out of threads or memory does; TRACKREV_UNLISTABLE=PATH:...
// are folders that cannot be listed, as one without permission for a user who is not root;
// TRACKREV_FAIL_CREATE=NAME: no new file of that name can be made (a full disk);
// TRACKREV_FAIL_CREATE_ONCE=NAME: only the first try; TRACKREV_GROW_SOURCE=NAME: a copied source of
// that name grows by a byte as soon as it is open; TRACKREV_HOLD_AHEAD=MS: the first track model
// converted ahead begins MS milliseconds late.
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
// Whether `path` names the file `name` (its last component).
bool names_file(const std::string& path, const char* name) {
    if (name == nullptr || *name == 0) return false;
    const std::string wanted(name);
    return path.size() >= wanted.size() && path.compare(path.size() - wanted.size(), wanted.size(), wanted) == 0 &&
           (path.size() == wanted.size() || path[path.size() - wanted.size() - 1] == '/');
}
bool refused_creating(const std::string& path) {
    if (names_file(path, std::getenv("TRACKREV_FAIL_CREATE"))) return true;
    if (!names_file(path, std::getenv("TRACKREV_FAIL_CREATE_ONCE"))) return false;
    static std::mutex mutex;
    static std::set<std::string> failed;
    std::lock_guard<std::mutex> lock(mutex);
    return failed.insert(path).second;
}
void grow_source(const std::string& path) {
    if (!names_file(path, std::getenv("TRACKREV_GROW_SOURCE"))) return;
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fputc('!', file);
        std::fclose(file);
    }
}
void hold_ahead() {
    static const long hold = [] {
        const char* text = std::getenv("TRACKREV_HOLD_AHEAD");
        return text != nullptr ? std::atol(text) : 0L;
    }();
    static std::atomic<bool> held{false};
    if (hold > 0 && !held.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(hold));
}
#else
inline void hold_ahead() {}
inline void refuse_past_limit() {}
inline bool refused_listing(const std::string&) { return false; }
inline bool refused_creating(const std::string&) { return false; }
inline void grow_source(const std::string&) {}
#endif

}  // namespace

bool listing_refused(const std::string& path) { return refused_listing(path); }
bool creating_refused(const std::string& path) { return refused_creating(path); }
void copied_source_opened(const std::string& path) { grow_source(path); }
void conversion_ahead_begins() { hold_ahead(); }

std::thread start_thread(std::function<void()> body) {
    refuse_past_limit();
    // The new thread lifts the restriction only once it is in place, or it might keep it for good.
    enum : int { placing, kept_off, left_alone };
    auto placed = std::make_shared<std::atomic<int>>(placing);
    std::thread thread([placed, body = std::move(body)] {
        int state;
        while ((state = placed->load(std::memory_order_acquire)) == placing) std::this_thread::yield();
        if (state == kept_off) platform::run_on_any_processor();
        body();
    });
    placed->store(platform::start_off_this_processor(thread) ? kept_off : left_alone, std::memory_order_release);
    return thread;
}

}  // namespace trackrev
