#include "cli/run_trackrev.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/command_line.h"
#include "cli/plan_listing.h"
#include "cli/version.h"
#include "run/paths.h"
#include "run/progress.h"
#include "run/run.h"
#include "support/fatal.h"
#include "support/messages.h"
#include "support/platform_console.h"

namespace trackrev {

int run_trackrev(int argc, char** argv, std::vector<RunSummary>* summaries) {
    const char* program = argc > 0 ? argv[0] : "trackrev";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Explorer hands every folder dropped on the program over as one argument: several of them, or
    // one folder of tracks, are a batch.
    if (started_by_drop() && drop_is_batch(args)) args.insert(args.begin(), "--batch");
    const CommandLine command = parse_command_line(program, args);
    switch (command.action) {
        case CommandAction::version:
            std::printf("%s: version %s\n", program, trackrev_version);
            std::fflush(stdout);
            return 0;
        case CommandAction::help: {
            const std::string text = help_text(program);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return 0;
        }
        case CommandAction::failure:
            throw FatalError(command.message);
        case CommandAction::batch_run:
            return run_batch(command);
        case CommandAction::single_run:
            break;
    }
    RunOptions options;
    options.check = command.check;
    options.work_ahead = command.work_ahead;
    if (command.title) options.title = *command.title;
    // Without even the program's name (argc 0) the source is an empty path, refused as ever.
    if (argc == 0) options.source = std::string();
    if (!command.paths.empty()) options.source = command.paths[0];
    if (command.paths.size() >= 2) {
        // A destination ending in "/" would name the new track with its empty last component.
        options.destination = without_trailing_slashes(command.paths[1]);
    }
    if (command.list) {
        RunPaths paths;
        const TrackPlan plan = plan_of_track(options, paths);
        if (plan.list_error != 0) fatal(messages::cannot_list, paths.source_dir.c_str(), plan.list_error);
        const std::string text = plan_listing(plan, paths);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    RunSummary summary = run_track(options, Progress{command.quiet ? nullptr : stdout, nullptr});
    // A person at the terminal learns what the new track lacks; scripts see what they always saw.
    // A window of its own shows the whole summary instead.
    if (summaries == nullptr && standard_error_is_terminal()) {
        std::fflush(stdout);
        const std::string line = left_out_line(summary);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    if (summaries != nullptr) summaries->push_back(std::move(summary));
    return 0;
}

}  // namespace trackrev
