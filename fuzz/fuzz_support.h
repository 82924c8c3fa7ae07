#pragma once
// What every target shares: a fatal stop is an expected outcome only when its message belongs to
// the converter's fixed set; anything else (another message, another exception, a broken
// invariant) is reported and aborts, so that libFuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "robustness/fixed_messages.h"
#include "support/fatal.h"

using namespace trackrev;

[[noreturn]] inline void finding(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** finding: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "*** detail: ");
        for (char c : detail) {
            auto u = static_cast<unsigned char>(c);
            if (u >= 32 && u < 127)
                std::fputc(c, stderr);
            else
                std::fprintf(stderr, "\\x%02x", u);
        }
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    std::abort();
}

// Runs `body`; returns true when it finished, false when it stopped with an allowed message.
template <class Body>
bool run_guarded(const fixed_messages::Set& allowed, Body&& body) {
    try {
        body();
        return true;
    } catch (const FatalError& error) {
        if (!fixed_messages::in_set(allowed, error.message)) finding("message outside the fixed set", error.message);
        // For triage: TRACKREV_FUZZ_TRACE=1 shows every refusal.
        static const bool trace = std::getenv("TRACKREV_FUZZ_TRACE") != nullptr;
        if (trace) std::fprintf(stderr, "fatal: %s", error.message.c_str());
        return false;
    } catch (const std::exception& error) {
        finding("unexpected exception", error.what());
    } catch (...) {
        finding("unexpected exception of unknown type");
    }
}

#define FUZZ_CHECK(condition, what) \
    do {                            \
        if (!(condition)) finding(what, #condition); \
    } while (0)

// Standard output would only slow the targets down: the progress text is not checked here.
inline void silence_stdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// A private scratch directory for this process, removed at exit.
const std::filesystem::path& scratch_root();
void clear_directory(const std::filesystem::path& dir);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);
// Relative path -> content for files, relative path + "/" -> "" for directories.
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);
