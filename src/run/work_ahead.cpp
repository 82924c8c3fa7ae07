#include "run/work_ahead.h"

#include "run/early_files.h"
#include "run/file_kinds.h"
#include "run/run_paths.h"
#include "support/files.h"
#include "support/names.h"

namespace trackrev {

std::function<bool()> WorkAhead::meanwhile() const {
    if (early == nullptr) return {};
    EarlyFiles* files = early;
    return [files] { return files->write_next(); };
}

std::vector<LooseFile> list_loose_files(const RunPaths& paths) {
    std::vector<LooseFile> files;
    list_directory(paths.source_dir, [&](const std::string& name) {
        const FileStatus status = file_status(join_path(paths.source_dir, name));
        files.push_back({name, find_file_kind(name, paths.track_name), status.size, status.regular, status.error});
    });
    return files;
}

}  // namespace trackrev
