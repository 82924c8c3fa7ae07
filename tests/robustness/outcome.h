#pragma once
// What a converter did with an image: finished (none) or stopped with a message. Any other
// exception escapes and fails the test.

#include <optional>
#include <string>

#include "run/archive_conversion.h"
#include "run/layout_source.h"
#include "run/run_paths.h"
#include "run/track_run.h"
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

// The archive steps of a run over `paths` (open the archive, read the layout header, make the
// destination, convert), the archive closed again whatever happened.
inline std::optional<std::string> archive_steps_outcome(const RunPaths& paths) {
    TrackRun run;
    run.paths = paths;
    std::optional<std::string> result = outcome_of([&] {
        plan_run(run);
        run.params = read_track_params(run.paths, run.archive);
        make_directory(run.paths.dest_dir);
        convert_archive(run);
    });
    close_archive(run.archive);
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
