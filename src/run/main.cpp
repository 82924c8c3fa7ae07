/*
 * Runs the program and turns its outcome into an exit status: the run's own, or 1 after a
 * FatalError, whose message goes to stderr. Summaries are collected only for a console window of
 * its own.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/fatal.h"
#include "support/platform_console.h"

using namespace trackrev;

int main(int argc, char** argv) {
    // A window of its own shows only its last lines: the summary goes beside "Press Enter".
    const bool window_of_its_own = set_up_console();
    try {
        std::vector<RunSummary> summaries;
        const int status = run_trackrev(argc, argv, window_of_its_own ? &summaries : nullptr);
        std::fflush(stdout);
        for (const RunSummary& summary : summaries) {
            const std::string text = summary_text(summary);
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
        std::fflush(stderr);
        return status;
    } catch (const FatalError& error) {
        // Buffered progress goes out first, so that the message follows it where both streams
        // share a console.
        std::fflush(stdout);
        std::fwrite(error.message.data(), 1, error.message.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
}
