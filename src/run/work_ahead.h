#pragma once
// What a run does ahead of its turn: files converted on a second thread (files_ahead.h), and files
// written early while the run waits for it (early_files.h). Either may be absent; the run then does
// that work in its turn.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trackrev {

class FilesAhead;
class EarlyFiles;
struct FileKind;
struct RunPaths;

struct LooseFile;

struct WorkAhead {
    FilesAhead* converted = nullptr;
    EarlyFiles* early = nullptr;
    // The loose files as listed before the run began, in the system's order: what the run knows of
    // each file's status already, so that it does not ask again in its turn. Null when not listed.
    const std::vector<LooseFile>* listed = nullptr;

    // What the run does while it waits for the second thread: the next early file, while there is one.
    std::function<bool()> meanwhile() const;
};

// A loose file as the work ahead sees it, listed once before the run comes to the loose files (which
// it lists again then, in its turn: that listing, and its failure, are the run's).
struct LooseFile {
    std::string name;
    const FileKind* kind;  // null when no row matches
    std::int64_t size;     // -1 when its status cannot be had
    bool regular;
    int error;  // why its status cannot be had (the system's number), 0 when it can
};

// In the system's order; empty when the directory cannot be listed. Never fatal.
std::vector<LooseFile> list_loose_files(const RunPaths& paths);

}  // namespace trackrev
