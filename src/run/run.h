#pragma once
// The whole run: command line, setup checks, archive, layout header, loose files.
// Returns the exit status on success; every failure is a FatalError.

#include <string>

namespace trackrev {

int run_trackrev(int argc, char** argv);

// Returns when the directory holds track_name.trk or track_name.dat as a regular file; fatal otherwise.
void check_track_directory(const std::string& source_dir, const std::string& track_name);

inline constexpr const char* trackrev_version = "1.2";

}  // namespace trackrev
