#pragma once
// What a converter did with an image: finished (none) or stopped with a message. Any other
// exception escapes and fails the test.

#include <optional>
#include <string>

#include "layout/layout_header.h"
#include "run/archive.h"
#include "run/run_paths.h"
#include "settings/settings_rewriter.h"
#include "support/fatal.h"
#include "support/files.h"

using namespace trackrev;

template <class Body>
std::optional<std::string> outcome_of(Body&& body) {
    try {
        body();
        return std::nullopt;
    } catch (const FatalError& error) {
        return error.message;
    }
}

// The archive steps of a run for the current `run_paths()` (fresh settings state, open the archive,
// read the layout header, make the destination, convert), the archive closed again whatever
// happened.
inline std::optional<std::string> archive_steps_outcome() {
    reset_settings_run_state();
    std::optional<std::string> result = outcome_of([] {
        open_archive();
        read_layout_header();
        make_directory(run_paths().dest_dir);
        convert_archive();
    });
    close_archive();
    return result;
}

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Standard output sent to /dev/null while in scope: sweeps run a converter thousands of times,
// and its progress lines are not what they check.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, 1);
            ::close(null_fd);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};
