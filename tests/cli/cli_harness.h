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
RunResult run_program(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                      const std::string& program = TRACKREV_BINARY, const std::string& argv0 = "trackrev");
