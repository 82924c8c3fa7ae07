// Windows (MinGW-w64): the C runtime's descriptors for the files' bytes, the system's own calls for
// file attributes, directory listings and the console. No speed paths (no_fast_paths.cpp): files go
// the plain way.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "support/files.h"
#include "support/platform/platform.h"
#include "support/platform_console.h"

namespace trackrev {

namespace {

constexpr int new_file_mode = _S_IREAD | _S_IWRITE;  // what 0666 means there; other bits are refused

// Attributes through the byte API, so names are the code-page bytes on disk. Unlike the CRT's stat
// it accepts a directory path with a trailing slash, as POSIX does.
DWORD attributes_of(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

// The C runtime's number for a system error, as far as the messages need one.
int errno_of_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        default: return EINVAL;
    }
}

}  // namespace

namespace platform {

// The CRT counts transfers in unsigned int and seeks in long (32 bits) unless asked for 64.
std::int64_t read_some(int fd, void* buffer, std::int64_t count) {
    return ::read(fd, buffer, static_cast<unsigned>(count));
}

std::int64_t write_some(int fd, const void* buffer, std::int64_t count) {
    return ::write(fd, buffer, static_cast<unsigned>(count));
}

std::int64_t seek(int fd, std::int64_t position, int whence) { return ::_lseeki64(fd, position, whence); }

// Named pipes and devices are not opened by a name of the file system here, but a directory or a
// device name ("NUL", "CON") can be: anything but a regular file is missing, as on POSIX.
int open_existing(const std::string& path, std::int64_t* size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
    if (fd < 0) return -1;
    struct _stati64 st;
    const bool status_read = ::_fstati64(fd, &st) == 0;
    if (!status_read || (st.st_mode & _S_IFMT) != _S_IFREG) {
        const int err = status_read ? ENOENT : errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
    return fd;
}

int create_empty(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_BINARY, new_file_mode);
    if (fd < 0) return -1;
    const int err = ::_chsize_s(fd, 0);
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int create_new(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, new_file_mode);
}

int close(int fd) { return ::close(fd); }

int rename_file(const std::string& from, const std::string& to) {
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return 0;
    errno = errno_of_error(::GetLastError());
    return -1;
}

int rename_new_name(const std::string& from, const std::string& to) {
    if (::MoveFileExA(from.c_str(), to.c_str(), 0) != 0) return 0;
    errno = errno_of_error(::GetLastError());
    return -1;
}

int remove_file(const std::string& path) { return ::_unlink(path.c_str()); }

// Windows removes no file that is open: closed first. Its number can then be given to another
// thread's next file, but the caller lets no file be made or committed from then on.
void remove_file_in_use(int fd, const std::string& path) {
    if (fd >= 0) ::close(fd);
    ::_unlink(path.c_str());
}

int remove_directory(const std::string& path) { return ::_rmdir(path.c_str()); }

std::int64_t file_size(const std::string& path) {
    struct _stati64 st;
    return ::_stati64(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

namespace {

// The interruptions are the process's, not a run's: what they do, and the gate that lets either an
// interruption or the end of main() go first, never both.
void (*interrupt_cleanup)() = nullptr;
std::mutex& interruption_gate() {
    static std::mutex* const gate = new std::mutex;  // never destroyed: held to the very end
    return *gate;
}

// The system runs it on a thread of its own while the run goes on, never inside another thread's
// work: the cleanup may lock and allocate there.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            interruption_gate().lock();  // never given back: the process ends next
            if (interrupt_cleanup != nullptr) interrupt_cleanup();
            // The status Windows gives a program ended by Ctrl+C.
            ::ExitProcess(STATUS_CONTROL_C_EXIT);
        default: return FALSE;
    }
}

}  // namespace

void on_interrupt(void (*cleanup)()) {
    interrupt_cleanup = cleanup;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Nothing done: the wait behind a busy parent was measured on Linux only.
bool start_off_this_processor(std::thread&) { return false; }
void run_on_any_processor() {}

// An interruption under way holds the gate, and ends the process while this waits for it. One
// after it finds nothing to remove and still ends the process (the window of a drop waits for
// Enter after main() has returned).
void end_interruptions() {
    if (interrupt_cleanup == nullptr) return;
    interruption_gate().lock();
    interruption_gate().unlock();
}

bool free_room(const std::string& path, std::int64_t& bytes, std::int64_t& files) {
    // Free to this user, quotas counted; NTFS sets no separate limit of files.
    // Every field asked for: some implementations fill the optional ones without looking.
    ULARGE_INTEGER available, total, free;
    if (!::GetDiskFreeSpaceExA(path.c_str(), &available, &total, &free)) return false;
    bytes = available.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX
                                                                   : static_cast<std::int64_t>(available.QuadPart);
    files = INT64_MAX;
    return true;
}

int make_directory(const std::string& path) { return ::_mkdir(path.c_str()); }

bool resolved_path(const std::string& path, std::string& out) {
    char* full = ::_fullpath(nullptr, path.c_str(), 0);
    if (full == nullptr) return false;
    out = full;
    std::free(full);
    std::replace(out.begin(), out.end(), '\\', '/');
    return true;
}

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

bool process_running(long id) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

bool current_directory(std::string& out) {
    size_t size = 256;
    for (;;) {
        std::string buffer(size, '\0');
        if (::_getcwd(buffer.data(), static_cast<int>(size)) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            // The system answers with backslashes; every path of the run uses "/".
            for (char& c : buffer)
                if (c == '\\') c = '/';
            out = std::move(buffer);
            return true;
        }
        if (errno != ERANGE) return false;
        size += 256;
    }
}

}  // namespace platform

bool path_exists(const std::string& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

bool is_directory(const std::string& path) {
    DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_regular_file(const std::string& path) {
    DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

FileStatus file_status(const std::string& path) {
    FileStatus status;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        status.error = errno_of_error(::GetLastError());
        status.type = status.error == ENOENT ? FileStatus::Type::missing : FileStatus::Type::unreadable;
        return status;
    }
    const DWORD attributes = data.dwFileAttributes;
    status.type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileStatus::Type::directory
                  : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? FileStatus::Type::other
                                                               : FileStatus::Type::regular;
    if (status.type == FileStatus::Type::regular)
        status.size = static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
    return status;
}

namespace {

// The byte API speaks the ANSI code page (this program never switches it to the OEM one).
std::wstring to_wide(const std::string& text) {
    int size = static_cast<int>(text.size());
    int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

// False when the code page cannot spell the name: converting back must give the same name.
bool to_code_page(const std::wstring& wide, std::string& text) {
    int size = static_cast<int>(wide.size());
    int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    text.assign(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return to_wide(text) == wide;
}


}  // namespace

// Listed in UTF-16 and turned into code-page bytes here, the same bytes the byte API gives, but
// strictly: the byte API would hand back a name that the code page cannot spell with "?" or a
// look-alike letter in it, and that file would then be skipped as missing or another one read in
// its place. Such a name fails the whole listing with EILSEQ before any entry is visited, so no file
// of the track is lost without a word.
bool list_directory(const std::string& path, const std::function<void(const std::string&)>& visit) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(to_wide(path + "/*").c_str(), &found);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // Only a drive's root can be empty: every other directory lists "." and "..".
        if (error == ERROR_FILE_NOT_FOUND && is_directory(path)) return true;
        errno = errno_of_error(error);
        return false;
    }
    bool spelled = true;
    do {
        std::string name;
        spelled = to_code_page(found.cFileName, name);
        names.push_back(std::move(name));
    } while (spelled && ::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    if (!spelled) {
        errno = EILSEQ;
        return false;
    }
    for (const std::string& name : names) visit(name);
    return true;
}

namespace {

bool under_wine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Our console alone, with a window and a keyboard behind standard input. Anything else (a shell's
// console, redirected input, no console at all) means someone else will keep the output.
bool console_is_ours() {
    DWORD ids[2];
    if (::GetConsoleProcessList(ids, 2) != 1) return false;
    HWND window = ::GetConsoleWindow();
    if (window == nullptr) return false;
    // Wine gives a program started from a Unix terminal a console of its own as well, behind a window
    // that is never shown: the terminal keeps the output. (Windows' own hidden console windows, such
    // as a terminal program's, are not looked at: their visibility says nothing there.)
    if (under_wine() && ::IsWindowVisible(window) == 0) return false;
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode) != 0;
}

// Set once, before anything else runs.
bool console_of_our_own = false;

// Runs at exit, after main has returned its status, so the status is kept.
void wait_for_enter() {
    std::fflush(stdout);
    // On standard error, so that standard output holds the same text as on any other system.
    std::fputs("\nPress Enter to close this window.\n", stderr);
    std::fflush(stderr);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace

void set_up_console() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    console_of_our_own = console_is_ours();
    if (console_of_our_own) std::atexit(wait_for_enter);
}

bool started_by_drop() { return console_of_our_own; }

bool standard_error_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

unsigned processor_cores() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace trackrev
