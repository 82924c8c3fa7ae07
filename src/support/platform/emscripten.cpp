// The browser (Emscripten): the files live in the module's in-memory file system, reached through
// its C library's plain calls (the ones shared with other POSIX systems are in posix_common.cpp).
// Its two speed paths reach that file system's arrays in script: each byte that goes through the C
// library is copied by script between those arrays and the module's memory, so a copy from file to
// file that never enters the module's memory costs half, and a file whose room is there before it
// is written is never copied into a larger array as it grows. Mappings and huge pages would only
// copy the same memory again; nameless files it has none.

#include <cerrno>
#include <cstdint>
#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/files.h"
#include "support/platform/platform.h"
#include "support/platform_console.h"

namespace {

// Up to `count` bytes from `in_fd`'s position to `out_fd`'s, both moving on, one array to the
// other; 0 when either is not a regular file of that file system.
EM_JS(double, memfs_copy, (int in_fd, int out_fd, double count), {
    var input = FS.getStream(in_fd);
    var output = FS.getStream(out_fd);
    if (!input || !output || !FS.isFile(input.node.mode) || !FS.isFile(output.node.mode)) return 0;
    var node = input.node;
    if (node.mount.type !== MEMFS || output.node.mount.type !== MEMFS || !node.contents) return 0;
    var length = Math.min(count, node.usedBytes - input.position);
    if (!(length > 0)) return 0;
    var written = FS.write(output, node.contents, input.position, length);
    input.position += written;
    return written;
});

// Room for `size` bytes kept for the empty file `fd`, its length left as it is. The file system
// takes a first write at the start as its array, a copy of just that piece, so the room is taken
// only when the file grows past it: the growth of a file with room kept goes to that room at once.
EM_JS(void, memfs_reserve, (int fd, double size), {
    var stream = FS.getStream(fd);
    if (!stream || !FS.isFile(stream.node.mode) || stream.node.mount.type !== MEMFS || stream.node.usedBytes !== 0) return;
    if (!MEMFS.growsToRoom) {
        var grow = MEMFS.expandFileStorage;
        MEMFS.expandFileStorage = function(node, capacity) { grow(node, Math.max(capacity, node.room || 0)); };
        MEMFS.growsToRoom = true;
    }
    stream.node.room = size;
});

}  // namespace

namespace trackrev {

namespace platform {

// No disk behind it, so emptying a file costs nothing whatever it held.
int create_empty(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666); }

int close(int fd) { return ::close(fd); }

// A page has no signals to end it by.
void on_interrupt(void (*)()) {}
void end_interruptions() {}

// The browser places its workers itself.
bool start_off_this_processor(std::thread&) { return false; }
void run_on_any_processor() {}

std::int64_t copy_in_kernel(int in_fd, int out_fd, std::int64_t count) {
    return count > 0 ? static_cast<std::int64_t>(memfs_copy(in_fd, out_fd, static_cast<double>(count))) : 0;
}
std::int64_t write_from_mapping(int, std::int64_t, int, std::int64_t) { return 0; }
bool maps_pages() { return false; }
void* map_pages(std::size_t) { return nullptr; }
void unmap_pages(void*, std::size_t) noexcept {}
int create_nameless(const std::string&) {
    errno = ENOSYS;
    return -1;
}
int link_nameless(int, const std::string&) {
    errno = ENOSYS;
    return -1;
}

}  // namespace platform

void reserve_file_space(int fd, std::int64_t size) {
    if (size > 0) memfs_reserve(fd, static_cast<double>(size));
}
// The browser's run has no second thread, so nothing waits to be filled ahead.
bool write_zeros(int, std::int64_t) { return false; }
// The converters read the module's memory: a source is read into it whole either way.
bool convert_copy_streamed(const std::string&, const std::string&, StreamConverter, OutputFile&) { return false; }
bool convert_streamed_range(int, std::int64_t, int, std::int64_t, std::int32_t, StreamConverter) { return false; }

}  // namespace trackrev
