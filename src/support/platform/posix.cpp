// POSIX systems: what they do differently from the browser (posix_common.cpp holds what both do
// alike). The speed paths (mappings, in-kernel copies, huge pages, space reserved up front) are
// Linux's; other systems build no_fast_paths.cpp beside this file.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <csetjmp>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#endif

#include "support/chunk_writer.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/image_block.h"
#include "support/output_file.h"
#include "support/platform/platform.h"
#include "support/platform_console.h"

namespace trackrev {

namespace {

constexpr mode_t new_file_mode = 0666;

}  // namespace

namespace platform {

int create_empty(const std::string& path) {
    // Opened without O_TRUNC, then cut: a file that is empty already is left alone, as ext4 takes
    // a truncation to zero as a file being replaced and starts writing it back to disk at close,
    // which costs more than the copy itself.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, new_file_mode);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size == 0) return fd;
    if (::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// POSIX leaves the descriptor's state unspecified after EINTR; on Linux it is closed already, so
// the close is not repeated (that could close a descriptor opened since), and the interruption
// is no failure of the file's data.
int close(int fd) { return ::close(fd) != 0 && errno != EINTR ? -1 : 0; }

namespace {

// The interruptions are the process's, not a run's: what they do, and the gate that lets either
// an interruption or the end of main() go first, never both. Set before any other thread starts.
void (*interrupt_cleanup)() = nullptr;
sigset_t interruptions;
std::mutex& interruption_gate() {
    static std::mutex* const gate = new std::mutex;  // never destroyed: held to the very end
    return *gate;
}

// With the gate held for good: the cleanup, then the end by the signal itself, so that the caller
// sees the interruption as such.
[[noreturn]] void end_by(int signal_number) {
    interrupt_cleanup();
    ::signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);  // not reached: the default action ends the process
}

// Takes the next interruption, with the gate held. On Linux it is taken from the pending ones only
// once the gate is held, so that end_interruptions() sees every one that came before it.
int take_interruption() {
#if defined(__linux__)
    const int pending = ::signalfd(-1, &interruptions, SFD_NONBLOCK | SFD_CLOEXEC);
    if (pending >= 0) {
        for (;;) {
            pollfd ready{pending, POLLIN, 0};
            if (::poll(&ready, 1, -1) <= 0) continue;
            interruption_gate().lock();
            signalfd_siginfo info;
            if (::read(pending, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                return static_cast<int>(info.ssi_signo);
            interruption_gate().unlock();
        }
    }
#endif
    int signal_number = 0;
    while (::sigwait(&interruptions, &signal_number) != 0) {
    }
    interruption_gate().lock();
    return signal_number;
}

}  // namespace

void on_interrupt(void (*cleanup)()) {
    interrupt_cleanup = cleanup;
    sigemptyset(&interruptions);
    bool any = false;
    for (int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction previous {};
        // A signal that was ignored when the program started (nohup, a shell's background job)
        // stays ignored.
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaddset(&interruptions, signal_number);
        any = true;
    }
    if (!any) return;
    // Blocked here, before any other thread starts, so that every thread inherits it and the
    // signals reach no one but the thread below: nothing runs inside a signal handler, in the
    // middle of another thread's allocation or write.
    ::pthread_sigmask(SIG_BLOCK, &interruptions, nullptr);
    try {
        std::thread([] { end_by(take_interruption()); }).detach();
    } catch (const std::system_error&) {
        // No thread to take them: they end the process at once, as if nothing had been set up (a
        // nameless file leaves nothing even so).
        ::pthread_sigmask(SIG_UNBLOCK, &interruptions, nullptr);
    }
}

void end_interruptions() {
    if (interrupt_cleanup == nullptr) return;
    interruption_gate().lock();  // never given back: the process ends next
    // One that came before, not yet taken, still ends the process.
    sigset_t pending;
    if (::sigpending(&pending) != 0) return;
    for (int signal_number : {SIGINT, SIGTERM}) {
        if (sigismember(&interruptions, signal_number) != 1 || sigismember(&pending, signal_number) != 1) continue;
        int taken = 0;
        while (::sigwait(&interruptions, &taken) != 0) {
        }
        end_by(taken);
    }
}

#if defined(__linux__)
bool start_off_this_processor(std::thread& thread) {
    cpu_set_t allowed;
    const int here = ::sched_getcpu();
    if (here < 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
        !CPU_ISSET(here, &allowed))
        return false;
    CPU_CLR(here, &allowed);
    return ::pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed) == 0;
}

void run_on_any_processor() {
    // The first thread's are the process's: no thread of this program ever narrows its own.
    cpu_set_t allowed;
    if (::sched_getaffinity(::getpid(), sizeof allowed, &allowed) == 0) ::sched_setaffinity(0, sizeof allowed, &allowed);
}
#else
bool start_off_this_processor(std::thread&) { return false; }
void run_on_any_processor() {}
#endif

}  // namespace platform


#if defined(__linux__)

namespace {

// Older headers lack this; a kernel without it refuses the advice, and the callers fall back.
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

// Below this a file is written by one call, and its room is not reserved first.
constexpr std::int64_t reserve_minimum = 1 << 20;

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

// Maps `count` bytes at `offset` for reading. With `populate`, every page is made present here, and
// a page that cannot be had (past the end of the file) is an error of the advice rather than a
// signal later; without, each is faulted in where it is first read.
bool map_range(Mapping& mapping, int fd, std::int64_t offset, std::int64_t count, bool populate) {
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    if (count <= 0 || offset < 0 || page <= 0) return false;
    const std::int64_t start = offset / page * page;
    mapping.length = static_cast<size_t>(offset - start + count);
    mapping.base = ::mmap(nullptr, mapping.length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (mapping.base == MAP_FAILED) return false;
    if (populate && ::madvise(mapping.base, mapping.length, MADV_POPULATE_READ) != 0) {
        mapping.release();
        return false;
    }
    mapping.data = static_cast<std::uint8_t*>(mapping.base) + (offset - start);
    return true;
}

// A mapped page can still vanish while it is read (the file cut short by someone else): that ends
// in SIGBUS, which is caught here and reported as `work` not done. `work` must own nothing that
// needs its destructor run, as the jump out of it skips them; an exception from it passes on.
// The handler is the process's and is installed once, for good: runs on several threads at a time
// would otherwise restore each other's handlers under one another's feet. The jump target is per
// thread, as the signal goes to the thread that touched the page; a SIGBUS with no target takes
// the default action, as if no handler were there.
thread_local sigjmp_buf* bus_target = nullptr;
extern "C" void on_bus_error(int) {
    if (bus_target != nullptr) siglongjmp(*bus_target, 1);
    ::signal(SIGBUS, SIG_DFL);  // the faulting access runs again, and ends the process
}

bool bus_handler_installed() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = on_bus_error;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    return installed;
}

template <class Work>
bool guard_bus_errors(Work&& work) {
    if (!bus_handler_installed()) return false;
    sigjmp_buf target;
    bus_target = &target;
    volatile bool done = false;
    try {
        if (sigsetjmp(target, 1) == 0) {
            work();
            done = true;
        }
    } catch (...) {
        bus_target = nullptr;
        throw;
    }
    bus_target = nullptr;
    return done;
}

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
    // Not populated: making a large source's pages present at once took 3 to 4 ms in one call,
    // during which the work ahead's page faults and mappings waited (the track model's read beside
    // it took 5 to 8 ms instead of 3); faulted in as the converter reads, they cost it no more.
    // A page lost on the way is met by the guard below, as a page cut off while read always was.
    Mapping mapping;
    if (count <= 0 || !map_range(mapping, in_fd, in_offset, count, false)) {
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

namespace platform {

int create_nameless(const std::string& directory) {
    return ::open(directory.c_str(), O_TMPFILE | O_RDWR, new_file_mode);
}

int link_nameless(int fd, const std::string& path) {
    // By its name under /proc, which any user may link; without /proc, by the descriptor itself,
    // which takes a privilege.
    char by_proc[40];
    std::snprintf(by_proc, sizeof by_proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, by_proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return -1;
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
}

std::int64_t copy_in_kernel(int in_fd, int out_fd, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        ssize_t n =
            ::syscall(SYS_copy_file_range, in_fd, nullptr, out_fd, nullptr, static_cast<size_t>(count - done), 0u);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// The kernel copies from its own pages: cheaper than copy_file_range, whose pieces are single pages.
std::int64_t write_from_mapping(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t count) {
    if (count < mapped_write_minimum) return 0;
    // Populated: the write copies from the pages inside the kernel, where faulting them in one by
    // one cost more (the classic whole track 1.13 to 1.15 x `cp -r` against 1.00 to 1.05).
    Mapping mapping;
    if (!map_range(mapping, in_fd, in_offset, count, true)) return 0;
    // What a failed write leaves written is counted: the output has moved on by that much.
    return write_prefix(out_fd, mapping.data, count);
}

bool maps_pages() { return true; }

void* map_pages(std::size_t length) {
    // One huge page more than needed, then the ends cut off: what is left is aligned and exactly
    // `length` long, so that releasing it needs nothing but that length.
    void* base = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (address + huge_page - 1) & ~static_cast<std::uintptr_t>(huge_page - 1);
    if (aligned > address) ::munmap(base, aligned - address);
    ::munmap(reinterpret_cast<void*>(aligned + length), address + huge_page - aligned);
    auto* memory = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages the memory works the same.
    ::madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

void unmap_pages(void* memory, std::size_t length) noexcept { ::munmap(memory, length); }

}  // namespace platform

void reserve_file_space(int fd, std::int64_t size) {
    // Only on ext4: there blocks allocated up front are cheaper to write than delayed ones, while
    // file systems that clone on copy would allocate for nothing. The size stays as it is; blocks
    // of a refused request that were taken anyway are given back. Not below a megabyte, which one
    // write or one in-kernel copy makes: there it would be two more calls for each file.
    constexpr long ext4_magic = 0xEF53;
    struct statfs fs;
    if (size < reserve_minimum || ::fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != ext4_magic) return;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            int cut = ::ftruncate(fd, st.st_size);
            (void)cut;
        }
    }
}

bool write_zeros(int fd, std::int64_t count) {
    // Read, never written: its pages are the system's one page of zeros, not memory of this run.
    static const std::uint8_t zeros[std::size_t{1} << 20] = {};
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t part = std::min<std::int64_t>(count - done, sizeof zeros);
        if (!write_all(fd, zeros, part)) return false;
        done += part;
    }
    return true;
}

bool convert_copy_streamed(const std::string& source, const std::string& dest, StreamConverter convert,
                           OutputFile& out) {
    std::int64_t length = 0;
    FileHandle in(platform::open_existing(source, &length));
    if (!in || length <= 0 || length > INT32_MAX) return false;
    const auto size = static_cast<std::int32_t>(length);
    // Put under its name only when whole, so a file already at `dest` (a name clash) stays until
    // the new one replaces it.
    if (!out.open(dest)) return false;
    reserve_file_space(out.fd(), size);
    if (!stream_mapped(in.get(), 0, out.fd(), size, convert, [&] { out.discard(); })) return false;
    check_length_unchanged(in.get(), size, source);
    return true;
}

bool convert_streamed_range(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t out_offset, std::int32_t count,
                            StreamConverter convert) {
    auto cut_back = [&] {
        // Cutting back a file that this run created and has just written does not fail; the
        // position goes back either way.
        int cut = ::ftruncate(out_fd, static_cast<off_t>(out_offset));
        (void)cut;
        platform::seek(out_fd, out_offset, SEEK_SET);
    };
    return stream_mapped(in_fd, in_offset, out_fd, count, convert, cut_back);
}

#endif

}  // namespace trackrev
