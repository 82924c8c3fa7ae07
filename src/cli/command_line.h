#pragma once
// What the command line asks for, decided before anything is read: a pure function of the
// arguments, so that every form and refusal can be tested without a run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trackrev {

enum class CommandAction { help, version, single_run, batch_run, failure };

struct CommandLine {
    CommandAction action = CommandAction::failure;
    bool check = false;               // --check: read and convert everything, write nothing
    bool work_ahead = true;           // --no-work-ahead: every file in its turn, none ahead of it
    bool list = false;                // --list: the track's plan printed, nothing converted
    bool quiet = false;               // --quiet: no progress text
    std::optional<std::string> title; // --title TEXT: the new track's display name
    // Single run: zero to two paths (source, destination). Batch: one or more tracks or folders of
    // tracks. Backslashes are already "/".
    std::vector<std::string> paths;
    int jobs = 0;                     // batch -j N; 0 when not given (the run picks the default)
    std::string into;                 // batch --into DIR; empty when not given
    std::string log;                  // batch --log FILE; empty when not given
    std::string message;              // failure: exactly what goes to standard error
};

// `program` is the name as invoked (argv[0]); `args` are the arguments after it.
CommandLine parse_command_line(std::string_view program, const std::vector<std::string>& args);

// The --help text, the program's name filled in.
std::string help_text(std::string_view program);

}  // namespace trackrev
