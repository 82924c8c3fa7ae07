#pragma once
// The four run-wide names, settled before any file is read and only read afterwards.

#include <string>

namespace trackrev {

struct RunPaths {
    std::string source_dir;     // source track directory
    std::string track_name;     // last component of source_dir
    std::string dest_dir;       // the directory this run creates
    std::string reversed_name;  // the new track's name
};

}  // namespace trackrev
