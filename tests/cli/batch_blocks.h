#pragma once
// What the batch tests read off a batch's report and trees.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "support/fatal.h"

// "(N files, X MB)" of a source track, as a report line gives it: its regular files and their bytes.
inline std::string counted(const std::filesystem::path& track) {
    std::int64_t files = 0, bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(track)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        bytes += static_cast<std::int64_t>(entry.file_size());
    }
    return trackrev::format_text("(%lld files, %.1f MB)", static_cast<long long>(files),
                                 static_cast<double>(bytes) / 1e6);
}

// The files of `tree` below `prefix`, named from there.
inline std::map<std::string, std::string> subtree(const std::map<std::string, std::string>& tree,
                                                  const std::string& prefix) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : tree)
        if (path.rfind(prefix, 0) == 0) out[path.substr(prefix.size())] = content;
    return out;
}
