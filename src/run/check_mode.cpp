/*
 * Reads a file from its start to its measured length in pieces and throws the bytes away, so that
 * a check meets the read failures of a real copy.
 */
#include "run/check_mode.h"

#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"

namespace trackrev {

void read_through(int fd, const std::string& path, std::int32_t count) {
    // Bounded pieces, so a check never needs more memory than a copy would.
    const std::int64_t piece = count < (1 << 20) ? count : (1 << 20);
    Image buffer = alloc_or_fail(piece);
    for (std::int64_t left = count; left > 0;) {
        std::int64_t want = left < piece ? left : piece;
        try {
            read_exact(fd, buffer.data(), want, path);
        } catch (const FatalError&) {
            // The failed read knows only its own piece: a 2.5 MiB file breaking off in its last
            // half MiB is still reported with its full size.
            fatal(messages::short_read, count, path.c_str());
        }
        left -= want;
    }
}

bool read_file_through(const std::string& path) {
    FileHandle file(open_for_read(path));
    if (!file) return false;
    const int fd = file.get();
    std::int32_t size = file_length(fd, path);
    seek_to_start(fd, path);
    read_through(fd, path, size);
    return true;
}

}  // namespace trackrev
