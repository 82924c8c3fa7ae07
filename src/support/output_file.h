#pragma once
// A new file of the track, put under its name only when it is whole: whatever stops a run (a
// failure, an interruption) never leaves a file cut short under a name that a user would take for
// finished.
//
// On Linux the file is made without a name (O_TMPFILE) and linked in when whole, so nothing of an
// unfinished one is ever left, not even after SIGKILL or a power cut. Where the file system cannot
// do that, and on the other platforms, it is written under a temporary name beside its own and
// renamed; an interruption removes those names (remove_partial_files_on_interrupt).

#include <cstdint>
#include <string>

namespace trackrev {

class OutputFile {
public:
    // How the new file is made: nameless where the system can, or always under a temporary name
    // (what a file system without nameless files gets; tests ask for it directly).
    enum class Making { nameless_where_possible, named };

    OutputFile() = default;
    // create(path).
    explicit OutputFile(const std::string& path) { create(path); }
    // Neither copied nor moved: an interruption finds the temporary name through this object.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Unless committed, the file is removed.
    ~OutputFile() { discard(); }

    // Starts the file that is to be called `path`; false with errno when the system refuses.
    bool open(const std::string& path, Making making = Making::nameless_where_possible);
    // The same, and a refusal is fatal with the create message naming `path`.
    void create(const std::string& path, Making making = Making::nameless_where_possible);

    // Where the bytes go; -1 when no file is being written (none opened, or finished).
    int fd() const { return finished_ ? -1 : fd_; }
    // The name the file will have: every message names the file by it.
    const std::string& path() const { return path_; }
    // Whether the file has no name on disk until commit().
    bool nameless() const { return nameless_; }

    // Puts the file under its name, replacing a file there, and closes it. A failed close is a
    // failed write of the file (the write message with its length); a refused rename or link the
    // create message.
    void commit();
    // No more is written: the file waits for a commit() later. A file with a temporary name is
    // closed now (a failed close is the failed write of commit()) and holds no descriptor
    // meanwhile; a nameless one keeps its descriptor, which is all there is of it.
    void finish();
    // Closes and removes the file, without a message.
    void discard() noexcept;

private:
    // Gives the nameless file a temporary name (or, where it cannot be linked, a named copy of it)
    // and renames that over `path_`: what commit() does when `path_` is taken.
    void commit_through_temporary();
    void close_or_fail();

    int fd_ = -1;
    bool nameless_ = false;
    bool finished_ = false;
    std::int64_t pending_ = -1;  // its entry among the names an interruption removes; -1: none
    std::string path_;
    std::string temporary_;
};

// A new track's folder that appears whole or not at all (the tracks of a batch): it is made under a
// temporary name beside its own, written there, and renamed into place when every file in it is
// whole. Until then it is removed by discard(), by an interruption, or, after a SIGKILL or a power
// cut, by the next batch that has a track for that name (remove_abandoned_directories).
//
// The temporary name is "NAME.trackrev-PID-N.part": NAME the folder's own, PID the process's number
// and N a count within the process. No two running processes share a PID, so two batches never
// meet on one; and a folder of that name is never taken for a track, which would need a file
// "NAME.trackrev-PID-N.part.trk" that no run writes (a batch passes over such names whatever they
// hold).
class OutputDirectory {
public:
    OutputDirectory() = default;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    // Unless committed, the folder and the files in it are removed.
    ~OutputDirectory() { discard(); }

    // Makes the folder that is to be called `path`; fatal with the make-directory message naming
    // `path`.
    void create(const std::string& path);
    // Where its files go until commit().
    const std::string& temporary() const { return temporary_; }
    // Puts the folder under its name; fatal with the message of a destination that exists when
    // something took that name meanwhile, which stays as it is (the folder is removed).
    void commit();
    // Removes the files in the folder and the folder, without a message.
    void discard() noexcept;

private:
    std::int64_t pending_ = -1;
    std::string path_;
    std::string temporary_;
};

// Whether `name` is an OutputDirectory's temporary name, and of which folder name (into `of`).
bool is_temporary_directory_name(const std::string& name, std::string* of = nullptr);

// Removes the temporary folders of the folder `path` that processes which have ended left behind,
// with the files in them; those of running processes stay. No message either way.
void remove_abandoned_directories(const std::string& path);

// From now on SIGINT and SIGTERM (the console's interruptions on Windows) are taken on a thread of
// their own, which removes the temporary names of the files being written and ends the process by
// the signal. main() holds one for its whole length, made first: before any other thread starts
// and anything is written. At its end an interruption that came before still ends the process (by
// its signal, not the status main() returns); one after it is not taken.
struct PartialFilesRemovedOnInterrupt {
    PartialFilesRemovedOnInterrupt();
    ~PartialFilesRemovedOnInterrupt();
    PartialFilesRemovedOnInterrupt(const PartialFilesRemovedOnInterrupt&) = delete;
    PartialFilesRemovedOnInterrupt& operator=(const PartialFilesRemovedOnInterrupt&) = delete;
};

}  // namespace trackrev
