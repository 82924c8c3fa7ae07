#include "support/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/messages.h"
#include "support/names.h"
#include "support/output_file.h"
#include "support/limits.h"
#include "support/platform/platform.h"

namespace trackrev {

namespace {

// One transfer may move less than asked; keep going until done, an error or end of file.
std::int64_t read_prefix(int fd, void* buffer, std::int64_t count) {
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done > (1 << 30) ? (1 << 30) : count - done;
        std::int64_t n = platform::read_some(fd, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// The whole file into a block from `allocate`; absent when the file does not exist.
template <class Allocate>
auto load_whole(const std::string& path, Allocate allocate) -> std::optional<decltype(allocate(0))> {
    FileHandle file(open_for_read(path));
    if (!file) return std::nullopt;
    std::int32_t size = file_length(file.get(), path);
    auto block = allocate(size);
    read_exact_at(file.get(), 0, block.data(), size, path);
    check_length_unchanged(file.get(), size, path);
    return block;
}

}  // namespace

std::int64_t write_prefix(int fd, const void* buffer, std::int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done > (1 << 30) ? (1 << 30) : count - done;
        std::int64_t n = platform::write_some(fd, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

void make_directory(const std::string& path) {
    if (platform::make_directory(path) != 0) fatal(messages::make_dir, errno, path.c_str());
}

void make_directory_if_missing(const std::string& path) {
    if (platform::make_directory(path) == 0) return;
    const int err = errno;
    if (err != EEXIST || !is_directory(path)) fatal(messages::make_dir, err, path.c_str());
}

std::int64_t seek_to(int fd, std::int64_t position, const std::string& path) {
    std::int64_t result = platform::seek(fd, position, SEEK_SET);
    if (result < 0) fatal(messages::seek, static_cast<long>(position), path.c_str());
    return result;
}

void read_exact(int fd, void* buffer, std::int64_t count, const std::string& path) {
    if (count < 0 || read_prefix(fd, buffer, count) != count)
        fatal(messages::short_read, static_cast<int>(count), path.c_str());
}

void write_exact(int fd, const void* buffer, std::int64_t count, const std::string& path) {
    if (count < 0 || write_prefix(fd, buffer, count) != count)
        fatal(messages::short_write, static_cast<int>(count), path.c_str());
}

bool write_all(int fd, const void* buffer, std::int64_t count) { return count >= 0 && write_prefix(fd, buffer, count) == count; }

int open_for_read(const std::string& path, std::int64_t* size) {
    int fd = platform::open_existing(path, size);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        fatal(messages::cannot_open, path.c_str(), errno);
    }
    return fd;
}

// Creation and emptying are two steps that share one message.
int create_for_write(const std::string& path) {
    int fd = platform::create_empty(path);
    if (fd < 0) fatal(messages::cannot_create, path.c_str(), errno);
    return fd;
}

int create_new_for_write(const std::string& path) {
    int fd = platform::create_new(path);
    if (fd < 0 && errno == EEXIST) fatal(messages::dest_exists, path.c_str());
    if (fd < 0) fatal(messages::cannot_create, path.c_str(), errno);
    return fd;
}

void close_file(int fd) {
    if (fd >= 0) platform::close(fd);
}

std::int32_t file_length(int fd, const std::string& path) {
    std::int64_t length = platform::seek(fd, 0, SEEK_END);
    if (length < 0) fatal(messages::no_length, path.c_str(), errno);
    // Sizes are signed 32-bit everywhere; refuse rather than cut a larger file short.
    if (length > INT32_MAX) fatal(messages::no_length, path.c_str(), EFBIG);
    return static_cast<std::int32_t>(length);
}

std::optional<ImageBlock> load_file_block(const std::string& path) {
    return load_whole(path, [](std::int32_t size) { return alloc_block_or_fail(size); });
}

std::optional<Image> load_file(const std::string& path) {
    return load_whole(path, [](std::int32_t size) { return alloc_or_fail(size); });
}

void save_file(const std::string& path, const std::uint8_t* data, std::int64_t size) {
    OutputFile file(path);
    reserve_file_space(file.fd(), size);
    write_exact(file.fd(), data, size, path);
    file.commit();
}

void check_length_unchanged(int fd, std::int64_t size, const std::string& path) {
    // Pages of a mapping past a new end of the file read as zeros rather than fail: a source cut
    // short while it was read shows only in its length.
    if (platform::seek(fd, 0, SEEK_END) != size) fatal(messages::short_read, static_cast<int>(size), path.c_str());
}

void read_exact_at(int fd, std::int64_t offset, void* buffer, std::int64_t count, const std::string& path) {
    seek_to(fd, offset, path);
    read_exact(fd, buffer, count, path);
}

bool read_all_at(int fd, std::int64_t offset, void* buffer, std::int64_t count) {
    return count >= 0 && platform::seek(fd, offset, SEEK_SET) == offset && read_prefix(fd, buffer, count) == count;
}

CopyOutcome copy_range(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t count) {
    // A page of the mapping that vanished is a failed write there, told apart from one that
    // really failed by the buffered copy below.
    const std::int64_t mapped = platform::write_from_mapping(in_fd, in_offset, out_fd, count);
    if (mapped > 0) {
        in_offset += mapped;
        count -= mapped;
    }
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

void copy_bytes(int in_fd, const std::string& in_path, int out_fd, const std::string& out_path, std::int32_t count) {
    // Inside the kernel where it can; anything it refuses (across file systems) goes the way of
    // copy_range, from a mapping of the source or through a buffer.
    const std::int64_t left = count - platform::copy_in_kernel(in_fd, out_fd, count);
    if (left == 0) return;
    const std::int64_t at = platform::seek(in_fd, 0, SEEK_CUR);
    const CopyOutcome outcome = at < 0 ? CopyOutcome::read_short : copy_range(in_fd, at, out_fd, left);
    if (outcome == CopyOutcome::read_short) fatal(messages::short_read, static_cast<int>(count), in_path.c_str());
    if (outcome == CopyOutcome::write_failed) fatal(messages::short_write, static_cast<int>(count), out_path.c_str());
}

bool copy_file_exact(const std::string& source, const std::string& dest) {
    OutputFile out;
    if (!copy_file_exact(source, dest, out)) return false;
    out.commit();
    return true;
}

bool copy_file_exact(const std::string& source, const std::string& dest, OutputFile& out) {
    std::int64_t length = 0;
    FileHandle in(open_for_read(source, &length));
    if (!in) return false;
    copied_source_opened(source);
    // Sizes are signed 32-bit everywhere, as in file_length().
    if (length > INT32_MAX) fatal(messages::no_length, source.c_str(), EFBIG);
    const auto size = static_cast<std::int32_t>(length);
    out.create(dest);
    reserve_file_space(out.fd(), size);
    copy_bytes(in.get(), source, out.fd(), dest, size);
    check_length_unchanged(in.get(), size, source);
    return true;
}

bool convert_copy_streamed(const std::string& source, const std::string& dest, StreamConverter convert) {
    OutputFile out;
    if (!convert_copy_streamed(source, dest, convert, out)) return false;
    out.commit();
    return true;
}

bool has_room_for(const std::string& path, std::int64_t bytes, std::int64_t files) {
    std::int64_t free_bytes = 0;
    std::int64_t free_files = 0;
    return platform::free_room(path, free_bytes, free_files) && free_bytes >= bytes && free_files >= files;
}

void remove_new_directory(const std::string& path) {
    std::vector<std::string> names;
    list_directory(path, [&](const std::string& name) {
        if (name != "." && name != "..") names.push_back(name);
    });
    for (const std::string& name : names) {
        const std::string entry = join_path(path, name);
        if (!is_directory(entry)) platform::remove_file(entry);
    }
    platform::remove_directory(path);
}

std::string resolved_path(const std::string& path) {
    // The longest start of the path that exists is the system's to resolve; what follows it cannot
    // hold a link, since none of it exists.
    const std::string whole = path.empty() ? std::string(1, '.') : path;
    size_t end = whole.size();  // the part tried is whole[0, end), or "." once nothing of it is left
    std::vector<std::string> tail;
    std::string resolved;
    while (!platform::resolved_path(end == 0 ? std::string(1, '.') : whole.substr(0, end), resolved)) {
        if (end == 0 || (errno != ENOENT && errno != ENOTDIR)) return "";
        const size_t slash = whole.find_last_of('/', end - 1);
        if (slash == std::string::npos) {
            tail.push_back(whole.substr(0, end));
            end = 0;
        } else if (slash == 0) {
            if (end == 1) return "";  // not even the root
            tail.push_back(whole.substr(1, end - 1));
            end = 1;
        } else {
            tail.push_back(whole.substr(slash + 1, end - slash - 1));
            end = slash;
        }
    }
    for (auto part = tail.rbegin(); part != tail.rend(); ++part) {
        if (part->empty() || *part == ".") continue;
        if (*part == "..") {
            const size_t slash = resolved.find_last_of('/');
            if (slash != std::string::npos && slash + 1 < resolved.size())
                resolved.resize(slash == 0 || (slash == 2 && resolved[1] == ':') ? slash + 1 : slash);
            continue;
        }
        if (resolved.empty() || resolved.back() != '/') resolved += '/';
        resolved += *part;
    }
    return resolved;
}

bool path_inside(const std::string& inner, const std::string& outer) {
    const std::string in = resolved_path(inner), out = resolved_path(outer);
    if (in.empty() || out.empty() || in.size() < out.size() || in.compare(0, out.size(), out) != 0) return false;
    return in.size() == out.size() || out.back() == '/' || in[out.size()] == '/';
}

std::string current_directory() {
    std::string path;
    if (!platform::current_directory(path)) fatal(messages::no_current_dir, errno);
    return path;
}

}  // namespace trackrev
