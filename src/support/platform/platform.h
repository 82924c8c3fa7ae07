#pragma once
// What the system-facing code needs of the platform, one implementation file per platform
// (posix.cpp, windows.cpp, emscripten.cpp; CMake picks one, and adds posix_common.cpp, the calls the
// POSIX-like two share). Such a file also implements the public
// functions that are nothing but the platform's: the file status and listing calls and the speed
// paths of support/files.h, and set_up_console(). Failures come back as the system gives them (-1
// or false, errno set); the messages are given by the platform-neutral code.
//
// A new platform is one file here that defines everything declared below and those public
// functions, and one branch where the top-level CMakeLists.txt sets TRACKREV_PLATFORM. Its speed
// paths are its own (Linux's in posix.cpp, the browser's in emscripten.cpp) or none: every other
// platform builds no_fast_paths.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace trackrev::platform {

// One transfer of at most 1 GiB, as the system's read and write: bytes moved, 0 at the end of
// the file, -1 with errno.
std::int64_t read_some(int fd, void* buffer, std::int64_t count);
std::int64_t write_some(int fd, const void* buffer, std::int64_t count);
// As lseek, in 64 bits everywhere.
std::int64_t seek(int fd, std::int64_t position, int whence);

// For reading only, and only a regular file: the open never waits (a FIFO would block it for
// ever), and anything else that was opened is closed again and reported as missing (ENOENT).
// -1 with errno. `size`, when given, gets the file's length from the same status.
int open_existing(const std::string& path, std::int64_t* size = nullptr);
// For writing only, made or emptied; -1 with errno.
int create_empty(const std::string& path);
// For writing only, made here and never an existing file; -1 with errno (EEXIST when it exists).
int create_new(const std::string& path);
// A new file without a name in the directory `directory`, for reading and writing: nothing of it
// is left on disk unless link_nameless() gives it one, whatever ends the process. -1 with errno
// where the system or the file system has no such files (Linux's alone, on most local file
// systems).
int create_nameless(const std::string& directory);
// Gives the nameless file `fd` the name `path`, never replacing a file there (EEXIST); 0, or -1
// with errno.
int link_nameless(int fd, const std::string& path);
// 0, or -1 with errno: a failed close of a written file can be a failed write.
int close(int fd);
// Puts `from` in place of `to`, replacing a file there; 0, or -1 with errno.
int rename_file(const std::string& from, const std::string& to);
// Puts `from` (a directory, say) under the name `to`, never replacing anything there (EEXIST);
// 0, or -1 with errno. Where the system has no such rename, a name that turns up between its look
// and the rename can still be replaced, but only by an empty directory.
int rename_new_name(const std::string& from, const std::string& to);
// 0, or -1 with errno.
int remove_file(const std::string& path);
// Removes the file at `path` that another thread may still write through `fd` (-1: none). Only for
// an interruption, which ends the process next: on Windows, which removes no open file, the
// descriptor is closed first (so no file may be created or committed after it), elsewhere it is
// left to the end of the process.
void remove_file_in_use(int fd, const std::string& path);
// An empty directory; 0, or -1 with errno.
int remove_directory(const std::string& path);
// The length of the file at `path`; -1 with errno.
std::int64_t file_size(const std::string& path);
// From now on an interruption (SIGINT or SIGTERM; Ctrl+C, Ctrl+Break or the console closing on
// Windows) is taken on a thread of its own, which runs `cleanup` and then ends the process as the
// interruption would have (the default action, so a shell sees 130 or 143). `cleanup` runs as any
// thread does, never in a signal handler: it may lock and allocate, while the other threads go on
// until the process ends. Called before any other thread starts, as on
// POSIX the signals are blocked in the calling thread and every thread started from it after.
void on_interrupt(void (*cleanup)());
// The end of main(): an interruption that came before, or is being taken, is finished first (the
// process then ends by it, and this does not return). On POSIX one that comes after is not taken,
// and the process ends as main() says; on Windows it still ends the process. Nothing when
// on_interrupt() was not called.
void end_interruptions();
// What can still be written on the file system that holds `path`, as the system tells it: bytes
// and new files (no limit: INT64_MAX); false when it tells nothing.
bool free_room(const std::string& path, std::int64_t& bytes, std::int64_t& files);
// 0, or -1 with errno.
int make_directory(const std::string& path);
// A thread the caller has just started is kept off the caller's processor until it lifts that
// itself (run_on_any_processor): Linux queues a new thread behind its parent on the parent's
// processor, where it waited 1 to 4 ms for a busy parent, against 0.1 to 0.5 ms started elsewhere.
// False where nothing was done (one processor allowed, or no such system call).
bool start_off_this_processor(std::thread& thread);
// Called by such a thread once it runs: the processors of the process again.
void run_on_any_processor();
// The absolute current directory with "/" as separator; false with errno.
bool current_directory(std::string& out);
// The absolute path of the existing `path`, "/" as separator, its links and "." and ".." resolved
// (on Windows, "." and ".." only); false with errno.
bool resolved_path(const std::string& path, std::string& out);
// This process's number, and whether a process of that number is running now (true when the
// system cannot tell).
long process_id();
bool process_running(long id);

// Speed paths: each may do less than asked, or nothing, and the caller does the rest the plain way.
// Copies from the current position of `in_fd` to that of `out_fd` inside the kernel, both
// positions moving on; the bytes copied before the first refusal.
std::int64_t copy_in_kernel(int in_fd, int out_fd, std::int64_t count);
// Writes `count` bytes at `in_offset` of `in_fd` to the current position of `out_fd` straight
// from a mapping of the source; the bytes written.
std::int64_t write_from_mapping(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t count);

// Large memory straight from the system in huge pages: `length` is a multiple of huge_page and
// the mapping is aligned to one. Null when refused, or where the system has no such mappings
// (maps_pages() is then false, and all large memory comes from the usual allocator).
inline constexpr std::size_t huge_page = std::size_t{2} << 20;
bool maps_pages();
void* map_pages(std::size_t length);
void unmap_pages(void* memory, std::size_t length) noexcept;

}  // namespace trackrev::platform
