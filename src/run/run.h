#pragma once
// The whole run: command line, setup checks, archive, layout header, loose files.
// Returns the exit status on success; every failure is a FatalError.

int run_trackrev(int argc, char** argv);

inline constexpr const char* trackrev_version = "1.2";
