#pragma once
// The system-facing layer: files, file status, directories and the current directory; failures
// are fatal with the fixed messages. What differs by platform is in support/platform/.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/fatal.h"
#include "support/file_handle.h"
#include "support/image_block.h"

namespace trackrev {

class OutputFile;

void make_directory(const std::string& path);
// The same, and a directory there already (made by another process meanwhile, say) is no failure.
void make_directory_if_missing(const std::string& path);
std::int64_t seek_to(int fd, std::int64_t position, const std::string& path);
inline std::int64_t seek_to_start(int fd, const std::string& path) { return seek_to(fd, 0, path); }
// Moving `count` bytes whatever size the system's transfers take, one name for each way a failure
// is told: `_exact` stops the run with the read or write message, `_all` returns false, `_prefix`
// returns how much was moved before it.
void read_exact(int fd, void* buffer, std::int64_t count, const std::string& path);
void write_exact(int fd, const void* buffer, std::int64_t count, const std::string& path);
bool write_all(int fd, const void* buffer, std::int64_t count);
// `count` when all of it was written.
std::int64_t write_prefix(int fd, const void* buffer, std::int64_t count);

// -1 when the file does not exist. `size`, when given, gets its length (from the status that the
// open reads anyway).
int open_for_read(const std::string& path, std::int64_t* size = nullptr);
int create_for_write(const std::string& path);
// The same for a file that must not exist yet: one that does is refused with the message of an
// existing destination, and left as it is.
int create_new_for_write(const std::string& path);
void close_file(int fd);

// Length of an open file, with the length message on failure or when it does not fit in 32 bits.
std::int32_t file_length(int fd, const std::string& path);

// Absent when the file does not exist.
std::optional<Image> load_file(const std::string& path);
// The same into an ImageBlock.
std::optional<ImageBlock> load_file_block(const std::string& path);
// Written under a temporary name and put under its own when whole (support/output_file.h).
void save_file(const std::string& path, const std::uint8_t* data, std::int64_t size);
inline void save_file(const std::string& path, const Image& image) {
    save_file(path, image.data(), static_cast<std::int64_t>(image.size()));
}

// Fatal with the read message for `size` bytes unless the open file `fd` is still `size` bytes
// long: called once a source has been converted or copied.
void check_length_unchanged(int fd, std::int64_t size, const std::string& path);

// Copies `source` to `dest` byte for byte; the same messages as load_file followed by save_file.
// Returns false (having written nothing) when the source does not exist.
bool copy_file_exact(const std::string& source, const std::string& dest);
// The same, the new file left in `out` under its temporary name for the caller to commit.
bool copy_file_exact(const std::string& source, const std::string& dest, OutputFile& out);

// Copies `count` bytes from the current position of `in_fd` (which is not kept) to the current
// position of `out_fd`, with the read and write messages.
void copy_bytes(int in_fd, const std::string& in_path, int out_fd, const std::string& out_path, std::int32_t count);

// `count` bytes at `offset` of `fd` into `buffer`, with the seek and read messages. (A plain read:
// into blocks whose pages are in place it is the cheapest way, and into fresh ones no dearer than
// copying from a mapping.)
void read_exact_at(int fd, std::int64_t offset, void* buffer, std::int64_t count, const std::string& path);

// The same without the messages: false when not all of it could be read.
bool read_all_at(int fd, std::int64_t offset, void* buffer, std::int64_t count);

// `count` bytes at `in_offset` of `in_fd` (whose position is not kept) to the current position of
// `out_fd`; which side failed, when one did.
enum class CopyOutcome { copied, read_short, write_failed };
CopyOutcome copy_range(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t count);

// Tells the file system that the new, empty file `fd` is about to receive `size` bytes, where that
// makes writing them cheaper (ext4, whose delayed allocation costs a quarter of a copy); nothing
// changes that a reader could see, and a refusal is no error.
void reserve_file_space(int fd, std::int64_t size);

// Writes `count` zero bytes at the position of the new file `fd`, where writing the real bytes over
// them later is cheaper than writing them afresh (Linux: the file's pages are set up now, and the
// real bytes only overwrite them). For a run that would otherwise wait. False where the system has
// no such advantage, or when the write fails; what was written before it stays.
bool write_zeros(int fd, std::int64_t count);

class ChunkWriter;
using StreamConverter = void (*)(const std::uint8_t* source, std::int32_t size, ChunkWriter& out);

// Converts the regular file `source` into the new file `dest` as it reads it: `convert` reads a
// mapping of the source and its output is written as it comes, so neither image passes through a
// whole-file buffer of this program. False, with nothing left behind, when the system cannot do
// that, `dest` already exists or any step fails: the caller then loads, converts and saves as
// usual, which gives every failure its usual message. `dest` is removed again when `convert`
// fails. The output must be as long as the source.
bool convert_copy_streamed(const std::string& source, const std::string& dest, StreamConverter convert);
// The same, the new file left in `out` under its temporary name for the caller to commit.
bool convert_copy_streamed(const std::string& source, const std::string& dest, StreamConverter convert,
                           OutputFile& out);

// The same for `count` bytes at `in_offset` of `in_fd`, written at the current position of
// `out_fd`, `out_offset`, which is also the file's length. When false is returned, or `convert`
// fails, the output is cut back to `out_offset` and positioned there.
bool convert_streamed_range(int in_fd, std::int64_t in_offset, int out_fd, std::int64_t out_offset, std::int32_t count,
                            StreamConverter convert);

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);
// What one status call tells of `path`: the listing of a track reads each entry's once.
struct FileStatus {
    enum class Type { regular, directory, other, missing, unreadable };
    Type type = Type::missing;
    std::int64_t size = -1;  // regular files only
    int error = 0;           // unreadable: why (errno)
};
FileStatus file_status(const std::string& path);

// Takes away a directory that this program made and wrote only files into: those files, then the
// directory itself. Anything else in it (a sub-directory someone made meanwhile) is left, and the
// directory with it. No message either way.
void remove_new_directory(const std::string& path);

// True when the file system holding the directory `path` tells that `bytes` more and `files` more
// new files fit on it; false when they do not, or it does not tell.
bool has_room_for(const std::string& path, std::int64_t bytes, std::int64_t files);

// The absolute current directory, "/" as separator.
std::string current_directory();

// The absolute path of `path` with its links, "." and ".." resolved as far as it exists, and the
// rest, which does not exist yet, as written with "." and ".." taken away; empty when it cannot be
// had (no part of it can be read).
std::string resolved_path(const std::string& path);
// Whether `inner` is `outer` or lies inside it, both resolved (resolved_path); false when either
// cannot be resolved.
bool path_inside(const std::string& inner, const std::string& outer);

// Calls `visit` with each entry name in the system's order; false when the directory cannot be
// opened (errno tells why).
bool list_directory(const std::string& path, const std::function<void(const std::string&)>& visit);

}  // namespace trackrev
