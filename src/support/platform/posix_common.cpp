// The POSIX calls that every POSIX-like platform makes the same way (posix.cpp, emscripten.cpp):
// plain reads and writes, opening, renaming, file status, listing, the current directory.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include "support/files.h"
#include "support/limits.h"
#include "support/platform/platform.h"
#include "support/platform_console.h"

namespace trackrev {

namespace platform {

std::int64_t read_some(int fd, void* buffer, std::int64_t count) {
    return ::read(fd, buffer, static_cast<size_t>(count));
}

std::int64_t write_some(int fd, const void* buffer, std::int64_t count) {
    return ::write(fd, buffer, static_cast<size_t>(count));
}

std::int64_t seek(int fd, std::int64_t position, int whence) {
    return ::lseek(fd, static_cast<off_t>(position), whence);
}

int open_existing(const std::string& path, std::int64_t* size) {
    // Without O_NONBLOCK a FIFO's open waits for a writer that never comes. It stays on: a regular
    // file's reads, mappings and in-kernel copies are the same with it, and taking it off would
    // cost two calls a file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    const bool status_read = ::fstat(fd, &st) == 0;
    if (!status_read || !S_ISREG(st.st_mode)) {
        const int err = status_read ? ENOENT : errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
    return fd;
}

int create_new(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666); }

int rename_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int rename_new_name(const std::string& from, const std::string& to) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // A file system without it says EINVAL: the look and the rename below.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

int remove_file(const std::string& path) { return ::unlink(path.c_str()); }

// The descriptor stays open until the process ends, so that no other thread's next file can be
// given its number while a write through it is still under way.
void remove_file_in_use(int, const std::string& path) { ::unlink(path.c_str()); }

int remove_directory(const std::string& path) { return ::rmdir(path.c_str()); }

std::int64_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool free_room(const std::string& path, std::int64_t& bytes, std::int64_t& files) {
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) != 0) return false;
    const auto cap = [](unsigned long long value) {
        return value > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
    };
    bytes = fs.f_frsize != 0 && fs.f_bavail > static_cast<unsigned long long>(INT64_MAX) / fs.f_frsize
                ? INT64_MAX
                : cap(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize);
    files = cap(fs.f_favail);
    return true;
}

int make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777); }

bool resolved_path(const std::string& path, std::string& out) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (resolved == nullptr) return false;
    out = resolved.get();
    return true;
}

long process_id() { return static_cast<long>(::getpid()); }

bool process_running(long id) {
#if defined(__EMSCRIPTEN__)
    return id == process_id();
#else
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
#endif
}

bool current_directory(std::string& out) {
    size_t size = 256;
    for (;;) {
        std::string buffer(size, '\0');
        if (::getcwd(buffer.data(), size) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            out = std::move(buffer);
            return true;
        }
        if (errno != ERANGE) return false;
        size += 256;
    }
}

}  // namespace platform

bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileStatus file_status(const std::string& path) {
    struct stat st;
    FileStatus status;
    if (::stat(path.c_str(), &st) != 0) {
        status.type = errno == ENOENT ? FileStatus::Type::missing : FileStatus::Type::unreadable;
        status.error = errno;
        return status;
    }
    status.type = S_ISREG(st.st_mode)   ? FileStatus::Type::regular
                  : S_ISDIR(st.st_mode) ? FileStatus::Type::directory
                                        : FileStatus::Type::other;
    if (status.type == FileStatus::Type::regular) status.size = static_cast<std::int64_t>(st.st_size);
    return status;
}

bool list_directory(const std::string& path, const std::function<void(const std::string&)>& visit) {
    if (listing_refused(path)) {
        errno = EACCES;
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (dir == nullptr) return false;
    while (struct dirent* entry = ::readdir(dir.get())) visit(entry->d_name);
    return true;
}

// Standard output and error carry bytes as they are, and nothing starts a run by a drop.
void set_up_console() {}
bool started_by_drop() { return false; }

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

unsigned processor_cores() {
#if defined(__linux__)
    // Under `taskset` or a container's CPU set, fewer than the machine has: more threads than
    // cores only make the tracks wait for each other.
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace trackrev
