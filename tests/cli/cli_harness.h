#pragma once
// Runs the built trackrev binary as a user would and captures everything it says.

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Runs `program` (default: the built trackrev) with `args` in working directory `cwd`.
//
// Another build of the same program can stand in for the default one, for instance the Windows
// .exe under Wine, configured from the environment:
//   TRACKREV_TEST_RUNNER        the command to run instead, as words split at blanks
//                               (e.g. "wine64 /abs/build-mingw/trackrev.exe"); the args follow it.
//   TRACKREV_TEST_RUNNER_ARGV0  what that program prints as its own name (Wine hands it its full
//                               Windows path whatever it is called); replaced by `argv0` in the
//                               output, since the name cannot be chosen there.
//   TRACKREV_TEST_RUNNER_ROOT   how it prints the file-system root in an absolute path ("Z:/" for
//                               Wine's drive of "/"); replaced by "/".
// Only runs of the default program are redirected; the output is otherwise compared as it comes.
RunResult run_program(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                      const std::string& program = TRACKREV_BINARY, const std::string& argv0 = "trackrev");

// The program's full path from PATH, or "" when it is not there.
std::string find_in_path(const std::string& program);

// A whole file as text ("" when it cannot be read).
std::string read_text_file(const std::filesystem::path& path);

// A reference case's command line: one argument per line, blank lines and CRs ignored.
std::vector<std::string> read_case_args(const std::filesystem::path& path);
