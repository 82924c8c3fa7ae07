#pragma once
// The four run-wide names, settled before any file is read and only read afterwards.

#include <string>

namespace trackrev {

struct RunPaths {
    std::string source_dir;     // source track directory
    std::string track_name;     // last component of source_dir
    std::string dest_dir;       // the directory this run creates, as progress and messages name it
    std::string reversed_name;  // the new track's name
    // Where its files are written, when not in dest_dir: for a track that appears whole, the
    // temporary folder that becomes dest_dir at the end (support/output_file.h).
    std::string work_dir{};
};

// Where the new file `name` is written.
inline std::string written_path(const RunPaths& paths, const std::string& name) {
    return (paths.work_dir.empty() ? paths.dest_dir : paths.work_dir) + "/" + name;
}

}  // namespace trackrev
