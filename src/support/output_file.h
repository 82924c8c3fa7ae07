#pragma once
// A new file of the track, written under a temporary name beside its own and put under its name
// only when it is whole: whatever stops a run (a failure, an interruption) never leaves a file cut
// short under a name that a user would take for finished.

#include <string>

namespace trackrev {

class OutputFile {
public:
    OutputFile() = default;
    // create(path).
    explicit OutputFile(const std::string& path) { create(path); }
    // Neither copied nor moved: an interruption finds the temporary name through this object.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Unless committed, the temporary file is removed.
    ~OutputFile() { discard(); }

    // Starts the file that is to be called `path`; false with errno when the system refuses.
    bool open(const std::string& path);
    // The same, and a refusal is fatal with the create message naming `path`.
    void create(const std::string& path);

    // -1 when no file is being written.
    int fd() const { return fd_; }
    // The name the file will have: every message names the file by it.
    const std::string& path() const { return path_; }

    // Closes the file and puts it under its name, replacing a file there. A failed close is a failed
    // write of the file (the write message with its length); a refused rename the create message.
    void commit();
    // The closing of commit() alone, with its message: the file stays under its temporary name for a
    // commit() later, holding no descriptor meanwhile.
    void finish();
    // Closes and removes the temporary file, without a message.
    void discard() noexcept;

private:
    int fd_ = -1;
    int slot_ = -1;  // where an interruption finds it; -1 when not registered
    std::string path_;
    std::string temporary_;
};

// From now on SIGINT and SIGTERM (the console's interruptions on Windows) remove the temporary files
// being written and end the process. main() calls it once, before anything is written.
void remove_partial_files_on_interrupt();

}  // namespace trackrev
