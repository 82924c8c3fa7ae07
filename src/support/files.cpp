#include "support/files.h"

#include "support/chunk_writer.h"
#include "support/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>
#if defined(__linux__)
#include <csetjmp>
#include <csignal>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#endif
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace trackrev {

namespace {

#if defined(_WIN32)
// The CRT counts transfers in unsigned int and seeks in long (32 bits) unless asked for 64.
using transfer_count = unsigned;
constexpr int new_file_mode = _S_IREAD | _S_IWRITE;  // what 0666 means there; other bits are refused
std::int64_t seek_raw(int fd, std::int64_t position, int whence) { return ::_lseeki64(fd, position, whence); }
int truncate_to_empty(int fd) {
    errno = ::_chsize_s(fd, 0);
    return errno == 0 ? 0 : -1;
}
// Attributes through the byte API, so names are the code-page bytes on disk. Unlike the CRT's stat
// it accepts a directory path with a trailing slash, as POSIX does.
DWORD attributes_of(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }
#else
using transfer_count = size_t;
constexpr mode_t new_file_mode = 0666;
std::int64_t seek_raw(int fd, std::int64_t position, int whence) {
    return ::lseek(fd, static_cast<off_t>(position), whence);
}
// A file that is empty already is left alone: ext4 takes a truncation to zero as a file being
// replaced and starts writing it back to disk at close, which costs more than the copy itself.
int truncate_to_empty(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size == 0) return 0;
    return ::ftruncate(fd, 0);
}
#endif

// One transfer may move less than asked; keep going until done, an error or end of file.
std::int64_t read_fully(int fd, void* buffer, std::int64_t count) {
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done > (1 << 30) ? (1 << 30) : count - done;
        ssize_t n = ::read(fd, p + done, static_cast<transfer_count>(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t write_fully(int fd, const void* buffer, std::int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done > (1 << 30) ? (1 << 30) : count - done;
        ssize_t n = ::write(fd, p + done, static_cast<transfer_count>(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

#if defined(__linux__)
// Older headers lack this; a kernel without it refuses the advice, and the callers fall back.
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

// Below this, writing straight from a mapping of the source saves less than setting it up costs.
constexpr std::int64_t mapped_write_minimum = 256 * 1024;

struct Mapping {
    void* base = MAP_FAILED;
    size_t length = 0;
    std::uint8_t* data = nullptr;
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { release(); }
    void release() {
        if (base != MAP_FAILED) ::munmap(base, length);
        base = MAP_FAILED;
    }
};

// Maps `count` bytes at `offset` for reading, every page present: a page that cannot be had (past
// the end of the file) is an error of the advice here rather than a signal later.
bool map_range(Mapping& mapping, int fd, std::int64_t offset, std::int64_t count) {
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    if (count <= 0 || offset < 0 || page <= 0) return false;
    const std::int64_t start = offset / page * page;
    mapping.length = static_cast<size_t>(offset - start + count);
    mapping.base = ::mmap(nullptr, mapping.length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (mapping.base == MAP_FAILED) return false;
    if (::madvise(mapping.base, mapping.length, MADV_POPULATE_READ) != 0) {
        mapping.release();
        return false;
    }
    mapping.data = static_cast<std::uint8_t*>(mapping.base) + (offset - start);
    return true;
}

// A mapped page can still vanish while it is read (the file cut short by someone else): that ends
// in SIGBUS, which is caught here and reported as `work` not done. `work` must own nothing that
// needs its destructor run, as the jump out of it skips them; an exception from it passes on.
sigjmp_buf* bus_target = nullptr;
extern "C" void on_bus_error(int) { siglongjmp(*bus_target, 1); }

template <class Work>
bool guard_bus_errors(Work&& work) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = on_bus_error;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous) != 0) return false;
    sigjmp_buf target;
    bus_target = &target;
    volatile bool done = false;
    try {
        if (sigsetjmp(target, 1) == 0) {
            work();
            done = true;
        }
    } catch (...) {
        ::sigaction(SIGBUS, &previous, nullptr);
        bus_target = nullptr;
        throw;
    }
    ::sigaction(SIGBUS, &previous, nullptr);
    bus_target = nullptr;
    return done;
}

#endif

}  // namespace

void make_directory(const std::string& path) {
#if defined(_WIN32)
    int rc = ::_mkdir(path.c_str());
#else
    int rc = ::mkdir(path.c_str(), 0777);
#endif
    if (rc != 0) fatal(messages::make_dir, errno, path.c_str());
}

std::int64_t seek_to(int fd, std::int64_t position, const std::string& path) {
    std::int64_t result = seek_raw(fd, position, SEEK_SET);
    if (result < 0) fatal(messages::seek, static_cast<long>(position), path.c_str());
    return result;
}

void read_exact(int fd, void* buffer, std::int64_t count, const std::string& path) {
    if (count < 0 || read_fully(fd, buffer, count) != count)
        fatal(messages::short_read, static_cast<int>(count), path.c_str());
}

void write_exact(int fd, const void* buffer, std::int64_t count, const std::string& path) {
    if (count < 0 || write_fully(fd, buffer, count) != count)
        fatal(messages::short_write, static_cast<int>(count), path.c_str());
}

bool write_all(int fd, const void* buffer, std::int64_t count) { return count >= 0 && write_fully(fd, buffer, count) == count; }

int open_for_read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        fatal(messages::cannot_open, path.c_str(), errno);
    }
    return fd;
}

namespace {

// Open without O_TRUNC, then cut: creation and emptying are two steps that share one message.
int create_empty(const std::string& path, int access) {
    int fd = ::open(path.c_str(), access | O_CREAT | O_BINARY, new_file_mode);
    if (fd < 0) fatal(messages::cannot_create, path.c_str(), errno);
    if (truncate_to_empty(fd) != 0) {
        int err = errno;
        ::close(fd);
        fatal(messages::cannot_create, path.c_str(), err);
    }
    return fd;
}

}  // namespace

int create_for_write(const std::string& path) { return create_empty(path, O_WRONLY); }

void close_file(int fd) {
    if (fd >= 0) ::close(fd);
}

std::int32_t file_length(int fd, const std::string& path) {
    std::int64_t length = seek_raw(fd, 0, SEEK_END);
    if (length < 0) fatal(messages::no_length, path.c_str(), errno);
    // Sizes are signed 32-bit everywhere; refuse rather than cut a larger file short.
    if (length > INT32_MAX) fatal(messages::no_length, path.c_str(), EFBIG);
    return static_cast<std::int32_t>(length);
}

namespace {

// The whole file into a block from `allocate`; absent when the file does not exist.
template <class Allocate>
auto load_whole(const std::string& path, Allocate allocate) -> std::optional<decltype(allocate(0))> {
    int fd = open_for_read(path);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::int32_t size = file_length(fd, path);
    auto block = allocate(size);
    read_exact_at(fd, 0, block.data(), size, path);
    return block;
}

}  // namespace

std::optional<ImageBlock> load_file_block(const std::string& path) {
    return load_whole(path, [](std::int32_t size) { return alloc_block_or_fail(size); });
}

std::optional<Image> load_file(const std::string& path) {
    return load_whole(path, [](std::int32_t size) { return alloc_or_fail(size); });
}

void save_file(const std::string& path, const std::uint8_t* data, std::int64_t size) {
    int fd = create_for_write(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    reserve_file_space(fd, size);
    write_exact(fd, data, size, path);
}

void read_exact_at(int fd, std::int64_t offset, void* buffer, std::int64_t count, const std::string& path) {
    seek_to(fd, offset, path);
    read_exact(fd, buffer, count, path);
}

bool read_all_at(int fd, std::int64_t offset, void* buffer, std::int64_t count) {
    return count >= 0 && seek_raw(fd, offset, SEEK_SET) == offset && read_fully(fd, buffer, count) == count;
}

CopyOutcome copy_range(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t count) {
#if defined(__linux__)
    // Written from a mapping of the source: the kernel copies from its own pages (cheaper than
    // copy_file_range, whose pieces are single pages). A page that vanished is a failed write
    // here, told apart from one that really failed by the buffered copy below.
    if (count >= mapped_write_minimum) {
        Mapping mapping;
        if (map_range(mapping, in_fd, in_offset, count)) {
            const std::int64_t written = write_fully(out_fd, mapping.data, count);
            if (written > 0) {
                in_offset += written;
                count -= written;
            }
        }
    }
#endif
    // Whatever is left goes through a buffer, so that a short source tells itself apart from a
    // failed write.
    if (count == 0) return CopyOutcome::copied;
    const std::int64_t chunk_size = count < (1 << 20) ? count : (1 << 20);
    Image chunk = alloc_or_fail(chunk_size);
    while (count > 0) {
        const std::int64_t want = count < chunk_size ? count : chunk_size;
        if (!read_all_at(in_fd, in_offset, chunk.data(), want)) return CopyOutcome::read_short;
        if (!write_all(out_fd, chunk.data(), want)) return CopyOutcome::write_failed;
        in_offset += want;
        count -= want;
    }
    return CopyOutcome::copied;
}

void reserve_file_space(int fd, std::int64_t size) {
#if defined(__linux__)
    // Only on ext4: there blocks allocated up front are cheaper to write than delayed ones, while
    // file systems that clone on copy would allocate for nothing. The size stays as it is; blocks
    // of a refused request that were taken anyway are given back.
    constexpr long ext4_magic = 0xEF53;
    struct statfs fs;
    if (size <= 0 || ::fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != ext4_magic) return;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            int cut = ::ftruncate(fd, st.st_size);
            (void)cut;
        }
    }
#else
    (void)fd;
    (void)size;
#endif
}

#if defined(__linux__)
namespace {

// Where streamed output gathers before each write: small enough to stay in the caches, large enough
// that the page cache takes each write in large pieces (measured: 256 KiB writes cost a fifth more
// than 1 MiB ones, and from 1 MiB on all cost the same). One huge page, asked for as a block, so
// that it is set up with one fault and handed on to the next file's block afterwards.
constexpr std::int64_t stream_chunk_size = std::int64_t{2} << 20;

struct StreamTarget {
    int fd;
    std::int64_t written;
};

bool write_to_target(void* context, const std::uint8_t* data, std::size_t size) {
    auto* target = static_cast<StreamTarget*>(context);
    if (!write_all(target->fd, data, static_cast<std::int64_t>(size))) return false;
    target->written += static_cast<std::int64_t>(size);
    return true;
}

// Converts `count` bytes at `in_offset` of `in_fd`, read through a mapping, to the current
// position of `out_fd`; whatever the system refuses, or a converter that fails, is taken back by
// `undo`.
template <class Undo>
bool stream_mapped(int in_fd, std::int64_t in_offset, int out_fd, std::int32_t count, StreamConverter convert,
                   Undo undo) {
    Mapping mapping;
    if (count <= 0 || !map_range(mapping, in_fd, in_offset, count)) {
        mapping.release();
        undo();
        return false;
    }
    StreamTarget target{out_fd, 0};
    // Without memory for it the usual way gives the usual message.
    ImageBlock chunk;
    try {
        // No larger than the output, but room for the largest piece a converter claims at once.
        chunk = alloc_block_or_fail(std::max<std::int64_t>(std::min<std::int64_t>(stream_chunk_size, count), 4096));
    } catch (const FatalError&) {
        mapping.release();
        undo();
        return false;
    }
    ChunkWriter writer(chunk.data(), static_cast<std::size_t>(chunk.size()), write_to_target, &target);
    bool written = false;
    bool finished = false;
    try {
        finished = guard_bus_errors([&] {
            convert(mapping.data, count, writer);
            written = writer.finish();
        });
    } catch (...) {
        mapping.release();
        undo();
        throw;
    }
    mapping.release();
    if (!finished || !written || target.written != count) {
        undo();
        return false;
    }
    return true;
}

}  // namespace
#endif

bool convert_copy_streamed(const std::string& source, const std::string& dest, StreamConverter convert) {
#if defined(__linux__)
    int in = ::open(source.c_str(), O_RDONLY);
    if (in < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } in_closer{in};
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > INT32_MAX) return false;
    const auto size = static_cast<std::int32_t>(st.st_size);
    // Never over an existing file: a name clash keeps the usual order of converting before creating.
    int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL, new_file_mode);
    if (out < 0) return false;
    reserve_file_space(out, size);
    auto discard = [&] {
        ::close(out);
        ::unlink(dest.c_str());
    };
    if (!stream_mapped(in, 0, out, size, convert, discard)) return false;
    ::close(out);
    return true;
#else
    (void)source;
    (void)dest;
    (void)convert;
    return false;
#endif
}

bool convert_streamed_range(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t out_offset, std::int32_t count,
                            StreamConverter convert) {
#if defined(__linux__)
    auto cut_back = [&] {
        // Cutting back a file that this run created and has just written does not fail; the
        // position goes back either way.
        int cut = ::ftruncate(out_fd, static_cast<off_t>(out_offset));
        (void)cut;
        seek_raw(out_fd, out_offset, SEEK_SET);
    };
    return stream_mapped(in_fd, in_offset, out_fd, count, convert, cut_back);
#else
    (void)in_fd;
    (void)in_offset;
    (void)out_fd;
    (void)out_offset;
    (void)count;
    (void)convert;
    return false;
#endif
}

void copy_bytes(int in_fd, const std::string& in_path, int out_fd, const std::string& out_path, std::int32_t count) {
    std::int64_t left = count;
#if defined(__linux__)
    // Inside the kernel where it can; anything it refuses (across file systems) goes the way of
    // copy_range, from a mapping of the source or through a buffer.
    while (left > 0) {
        ssize_t n = ::syscall(SYS_copy_file_range, in_fd, nullptr, out_fd, nullptr, static_cast<size_t>(left), 0u);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left -= n;
    }
#endif
    if (left == 0) return;
    const std::int64_t at = seek_raw(in_fd, 0, SEEK_CUR);
    const CopyOutcome outcome = at < 0 ? CopyOutcome::read_short : copy_range(in_fd, at, out_fd, left);
    if (outcome == CopyOutcome::read_short)
        fatal(messages::short_read, static_cast<int>(count), in_path.c_str());
    if (outcome == CopyOutcome::write_failed)
        fatal(messages::short_write, static_cast<int>(count), out_path.c_str());
}

bool copy_file_exact(const std::string& source, const std::string& dest) {
    int in = open_for_read(source);
    if (in < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } in_closer{in};
    std::int32_t size = file_length(in, source);
    seek_to_start(in, source);
    int out = create_for_write(dest);
    Closer out_closer{out};
    reserve_file_space(out, size);
    copy_bytes(in, source, out, dest, size);
    return true;
}

#if defined(_WIN32)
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

std::string current_directory() {
    size_t size = 256;
    for (;;) {
        std::string buffer(size, '\0');
        if (::_getcwd(buffer.data(), static_cast<int>(size)) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            // The system answers with backslashes; every path of the run uses "/".
            for (char& c : buffer)
                if (c == '\\') c = '/';
            return buffer;
        }
        if (errno != ERANGE) fatal(messages::no_current_dir, errno);
        size += 256;
    }
}
#else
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

std::string current_directory() {
    size_t size = 256;
    for (;;) {
        std::string buffer(size, '\0');
        if (::getcwd(buffer.data(), size) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) fatal(messages::no_current_dir, errno);
        size += 256;
    }
}
#endif

#if defined(_WIN32)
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

int errno_of_listing(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
        default: return EINVAL;
    }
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
        errno = errno_of_listing(error);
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
#else
bool list_directory(const std::string& path, const std::function<void(const std::string&)>& visit) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    while (struct dirent* entry = ::readdir(dir)) visit(entry->d_name);
    return true;
}
#endif

}  // namespace trackrev
