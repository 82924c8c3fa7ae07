#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/plan_listing.h"
#include "cli/run_trackrev.h"
#include "support/allocation.h"
#include "support/fatal.h"
#include "support/messages.h"
#include "support/output_file.h"
#include "support/platform_console.h"

using namespace trackrev;

namespace {

int fail_with(const char* message, std::size_t length) {
    std::fflush(stdout);
    std::fwrite(message, 1, length, stderr);
    std::fflush(stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A window of its own shows only its last lines: the summary goes beside "Press Enter".
    set_up_console();
    const bool window_of_its_own = started_by_drop();
    // Before any thread starts; at every return below, an interruption that came first wins.
    const PartialFilesRemovedOnInterrupt interruptions;
    int status = 0;
    try {
        std::vector<RunSummary> summaries;
        status = run_trackrev(argc, argv, window_of_its_own ? &summaries : nullptr);
        std::fflush(stdout);
        for (const RunSummary& summary : summaries) {
            const std::string text = summary_text(summary);
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
        std::fflush(stderr);
    } catch (const FatalError& error) {
        const int failed = fail_with(error.message.data(), error.message.size());
        // Scripts send the progress, which names the file, elsewhere; a person reads it here.
        if (standard_error_is_terminal()) {
            const std::string line = stopped_at_line(error);
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
        return failed;
    } catch (const std::bad_alloc&) {
        // Thrown by a container or operator new anywhere in the run; the size was noted on the way.
        // Formatted on the stack: memory is short.
        char message[64];
        std::snprintf(message, sizeof message, messages::allocation, static_cast<int>(refused_allocation_size()));
        return fail_with(message, std::strlen(message));
    } catch (const std::system_error& error) {
        // A limit of the system (no thread to be had, say): said, never an abort.
        const std::string message = format_text(messages::system_failure, error.what(), error.code().value());
        return fail_with(message.data(), message.size());
    }
    // Progress that could not be written is a run that did not do all it was asked to.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return 1;
    return status;
}
