#include "support/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "support/fatal.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/platform/platform.h"
#include "support/limits.h"

#if defined(TRACKREV_PAUSE_POINTS)
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#endif

namespace trackrev {

namespace {

// The temporary names on disk that no run has committed or removed yet, each with the descriptor
// that writes it (-1 once closed). This is the one state of the output files kept outside a run,
// and it has to be: an interruption ends every run of the process at once, on a thread that knows
// none of them. Whatever makes, renames or removes a listed name, or closes its descriptor, holds
// the lock, so that no name is ever on disk unlisted; the interruption takes the lock for good,
// so that nothing is made, committed or closed after it. Nameless files are never listed, but are
// linked in under the lock too.
struct PendingFiles {
    struct Entry {
        std::int64_t id;
        int fd;
        std::string name;
    };
    std::mutex mutex;
    std::int64_t next_id = 0;
    std::vector<Entry> entries;
    // The OutputDirectory folders under their temporary names, removed after the files.
    std::vector<Entry> directories;
    std::int64_t next_directory = 0;

    std::int64_t add(int fd, const std::string& name) {
        entries.push_back({next_id, fd, name});
        return next_id++;
    }
    Entry* find(std::int64_t id) {
        for (Entry& entry : entries)
            if (entry.id == id) return &entry;
        return nullptr;
    }
    void drop(std::int64_t id) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                      entries.end());
    }
};

// Never destroyed: the interruption's thread may reach it while the process exits.
PendingFiles& pending_files() {
    static PendingFiles* const files = new PendingFiles;
    return *files;
}

void remove_partial_files() {
    PendingFiles& files = pending_files();
    files.mutex.lock();  // never given back: the process ends holding it
    for (const PendingFiles::Entry& entry : files.entries) platform::remove_file_in_use(entry.fd, entry.name);
    for (const PendingFiles::Entry& entry : files.directories) remove_new_directory(entry.name);
}

#if defined(TRACKREV_PAUSE_POINTS)
// The test build's hooks (never in the program itself, which reads no environment):
// TRACKREV_PAUSE_AT=N stops the process at the Nth step of any output file (made, whole, put under
// its name) and, once it is continued, holds that thread there for good, so that a test can send
// a signal at a known step (with TRACKREV_PAUSE_THEN_GO the thread goes on instead, so that a test
// can change the disk under a run at that step); TRACKREV_NAMED_TEMPORARIES makes every file under a
// temporary name, as on a file system without nameless files. An OutputDirectory's steps (made,
// put under its name) count too.
void pause_point() {
    static const long pause_at = [] {
        const char* text = std::getenv("TRACKREV_PAUSE_AT");
        return text != nullptr ? std::atol(text) : 0L;
    }();
    static std::atomic<long> reached{0};
    if (pause_at <= 0 || reached.fetch_add(1) + 1 != pause_at) return;
    ::raise(SIGSTOP);
    if (std::getenv("TRACKREV_PAUSE_THEN_GO") != nullptr) return;
    for (;;) ::sleep(1000);
}
bool named_by_test() { return std::getenv("TRACKREV_NAMED_TEMPORARIES") != nullptr; }
#else
inline void pause_point() {}
inline bool named_by_test() { return false; }
#endif

std::string directory_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A short name of its own, so that it never runs past the system's limit where the final name does
// not, and one that differs by the final name, so that it is free at the first try: the new track's
// directory holds only this run's files, each under a name of its own, except where two files take
// one new name (and those move on).
std::string temporary_name(const std::string& path, int attempt) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    char name[48];
    if (attempt == 0)
        std::snprintf(name, sizeof name, "trackrev-%016llx.part", static_cast<unsigned long long>(hash));
    else
        std::snprintf(name, sizeof name, "trackrev-%016llx-%d.part", static_cast<unsigned long long>(hash), attempt);
    return directory_part(path) + name;
}

constexpr int most_attempts = 1000;

}  // namespace

bool OutputFile::open(const std::string& path, Making making) {
    discard();
    path_ = path;
    if (creating_refused(path)) {
        errno = ENOSPC;
        return false;
    }
    if (making == Making::nameless_where_possible && !named_by_test()) {
        const std::string directory = directory_part(path);
        fd_ = platform::create_nameless(directory.empty() ? "." : directory);
        if (fd_ >= 0) {
            nameless_ = true;
            pause_point();
            return true;
        }
        // No nameless files there: the named way, which gives a refusal its own errno.
    }
    {
        PendingFiles& files = pending_files();
        std::lock_guard<std::mutex> lock(files.mutex);
        for (int attempt = 0;; ++attempt) {
            temporary_ = temporary_name(path, attempt);
            fd_ = platform::create_new(temporary_);
            if (fd_ >= 0) break;
            if (errno != EEXIST || attempt + 1 == most_attempts) {
                temporary_.clear();
                return false;
            }
        }
        pending_ = files.add(fd_, temporary_);
    }
    pause_point();
    return true;
}

void OutputFile::create(const std::string& path, Making making) {
    if (!open(path, making)) fatal(messages::cannot_create, path.c_str(), errno);
}

void OutputFile::close_or_fail() {
    const int fd = fd_;
    fd_ = -1;
    PendingFiles& files = pending_files();
    {
        // An interruption from here on has only the name to remove.
        std::lock_guard<std::mutex> lock(files.mutex);
        if (PendingFiles::Entry* entry = files.find(pending_)) entry->fd = -1;
    }
    if (platform::close(fd) == 0) return;
    const std::int64_t length = platform::file_size(temporary_);
    {
        std::lock_guard<std::mutex> lock(files.mutex);
        platform::remove_file(temporary_);
        files.drop(pending_);
    }
    pending_ = -1;
    temporary_.clear();
    fatal(messages::short_write, static_cast<int>(length > 0 ? length : 0), path_.c_str());
}

void OutputFile::finish() {
    if (fd_ < 0 || finished_) return;
    pause_point();
    if (nameless_) {
        finished_ = true;
        return;
    }
    close_or_fail();
}

void OutputFile::commit_through_temporary() {
    PendingFiles& files = pending_files();
    int copy = -1;
    {
        std::lock_guard<std::mutex> lock(files.mutex);
        for (int attempt = 0;; ++attempt) {
            temporary_ = temporary_name(path_, attempt);
            if (platform::link_nameless(fd_, temporary_) == 0) break;
            // Where it cannot be linked at all (no /proc, say), a named copy of it.
            if (errno != EEXIST) copy = platform::create_new(temporary_);
            if (copy >= 0) break;
            if (errno != EEXIST || attempt + 1 == most_attempts) {
                const int err = errno;
                temporary_.clear();
                fatal(messages::cannot_create, path_.c_str(), err);
            }
        }
        pending_ = files.add(copy >= 0 ? copy : fd_, temporary_);
    }
    nameless_ = false;
    finished_ = false;
    if (copy < 0) return;
    const int nameless = fd_;
    fd_ = copy;
    const std::int64_t length = platform::seek(nameless, 0, SEEK_END);
    const bool copied = length >= 0 && copy_range(nameless, 0, copy, length) == CopyOutcome::copied;
    platform::close(nameless);
    if (!copied) {
        discard();
        fatal(messages::short_write, static_cast<int>(length > 0 ? length : 0), path_.c_str());
    }
}

void OutputFile::commit() {
    if (fd_ < 0 && temporary_.empty()) return;
    pause_point();
    if (nameless_) {
        bool linked = false;
        {
            // Under the lock, so that nothing is put under its name once an interruption is taken.
            std::lock_guard<std::mutex> lock(pending_files().mutex);
            linked = platform::link_nameless(fd_, path_) == 0;
        }
        if (linked) {
            const int fd = fd_;
            fd_ = -1;
            nameless_ = false;
            finished_ = false;
            if (platform::close(fd) != 0) {
                const std::int64_t length = platform::file_size(path_);
                platform::remove_file(path_);
                fatal(messages::short_write, static_cast<int>(length > 0 ? length : 0), path_.c_str());
            }
            pause_point();
            return;
        }
        // A file of that name is there already (two files of the track that take one new name): it
        // is replaced in one step, as a rename does, which a link cannot.
        commit_through_temporary();
    }
    if (fd_ >= 0) close_or_fail();
    PendingFiles& files = pending_files();
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(files.mutex);
        if (platform::rename_file(temporary_, path_) != 0) {
            err = errno;
            platform::remove_file(temporary_);
        }
        files.drop(pending_);
    }
    pending_ = -1;
    temporary_.clear();
    if (err != 0) fatal(messages::cannot_create, path_.c_str(), err);
    pause_point();
}

void OutputFile::discard() noexcept {
    if (nameless_) {
        // Nothing of it is on disk.
        if (fd_ >= 0) platform::close(fd_);
    } else if (pending_ >= 0) {
        PendingFiles& files = pending_files();
        std::lock_guard<std::mutex> lock(files.mutex);
        if (fd_ >= 0) platform::close(fd_);
        platform::remove_file(temporary_);
        files.drop(pending_);
    } else if (fd_ >= 0) {
        platform::close(fd_);
    }
    fd_ = -1;
    nameless_ = false;
    finished_ = false;
    pending_ = -1;
    temporary_.clear();
}

namespace {

constexpr const char directory_mark[] = ".trackrev-";
constexpr const char directory_end[] = ".part";

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process number in a temporary folder's name; -1 when `name` is none.
long temporary_directory_owner(const std::string& name, std::string* of) {
    const size_t end_size = sizeof directory_end - 1;
    if (name.size() <= end_size || name.compare(name.size() - end_size, end_size, directory_end) != 0) return -1;
    const size_t mark = name.rfind(directory_mark);
    if (mark == std::string::npos || mark == 0) return -1;
    const std::string numbers = name.substr(mark + sizeof directory_mark - 1,
                                            name.size() - end_size - mark - (sizeof directory_mark - 1));
    const size_t dash = numbers.find('-');
    if (dash == std::string::npos || !all_digits(numbers.substr(0, dash)) || !all_digits(numbers.substr(dash + 1)))
        return -1;
    if (of != nullptr) *of = name.substr(0, mark);
    return std::atol(numbers.substr(0, dash).c_str());
}

}  // namespace

void OutputDirectory::create(const std::string& path) {
    discard();
    PendingFiles& files = pending_files();
    {
        std::lock_guard<std::mutex> lock(files.mutex);
        for (int attempt = 0;; ++attempt) {
            temporary_ = path + format_text("%s%ld-%lld%s", directory_mark, platform::process_id(),
                                            static_cast<long long>(files.next_directory++), directory_end);
            if (platform::make_directory(temporary_) == 0) break;
            // Left by a process that had this number before (and by one removed since the plan).
            if (errno != EEXIST || attempt + 1 == most_attempts) {
                const int err = errno;
                temporary_.clear();
                fatal(messages::make_dir, err, path.c_str());
            }
        }
        pending_ = files.next_id++;
        files.directories.push_back({pending_, -1, temporary_});
    }
    path_ = path;
    pause_point();
}

void OutputDirectory::commit() {
    if (pending_ < 0) return;
    pause_point();
    PendingFiles& files = pending_files();
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(files.mutex);
        if (platform::rename_new_name(temporary_, path_) == 0) {
            files.directories.erase(std::remove_if(files.directories.begin(), files.directories.end(),
                                                   [this](const PendingFiles::Entry& e) { return e.id == pending_; }),
                                    files.directories.end());
            pending_ = -1;
            temporary_.clear();
        } else {
            err = errno;
        }
    }
    if (err == 0) {
        pause_point();
        return;
    }
    discard();
    // Something of that name came since the run began (a batch beside this one, say), or the
    // name cannot be had.
    if (err == EEXIST || err == ENOTEMPTY) fatal(messages::dest_exists, path_.c_str());
    fatal(messages::make_dir, err, path_.c_str());
}

void OutputDirectory::discard() noexcept {
    if (pending_ < 0) return;
    PendingFiles& files = pending_files();
    std::lock_guard<std::mutex> lock(files.mutex);
    remove_new_directory(temporary_);
    files.directories.erase(std::remove_if(files.directories.begin(), files.directories.end(),
                                           [this](const PendingFiles::Entry& e) { return e.id == pending_; }),
                            files.directories.end());
    pending_ = -1;
    temporary_.clear();
}

bool is_temporary_directory_name(const std::string& name, std::string* of) {
    return temporary_directory_owner(name, of) >= 0;
}

void remove_abandoned_directories(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string own = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> abandoned;
    list_directory(parent, [&](const std::string& name) {
        std::string of;
        const long owner = temporary_directory_owner(name, &of);
        // This process has made none yet when it looks; a folder with its number is an earlier one's.
        if (owner >= 0 && of == own && (owner == platform::process_id() || !platform::process_running(owner)))
            abandoned.push_back(name);
    });
    for (const std::string& name : abandoned)
        remove_new_directory(slash == std::string::npos ? name : parent == "/" ? "/" + name : parent + "/" + name);
}

PartialFilesRemovedOnInterrupt::PartialFilesRemovedOnInterrupt() { platform::on_interrupt(remove_partial_files); }
PartialFilesRemovedOnInterrupt::~PartialFilesRemovedOnInterrupt() { platform::end_interruptions(); }

}  // namespace trackrev
