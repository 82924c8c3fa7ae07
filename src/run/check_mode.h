#pragma once
// `trackrev --check`: the whole run, every file read and converted, nothing created or written.

#include <cstdint>
#include <string>

namespace trackrev {

// Reads `count` bytes from the current position of `fd` and drops them: what copy_bytes reads when
// there is nothing to write to. A short read fails with copy_bytes' message, naming the whole count.
void read_through(int fd, const std::string& path, std::int32_t count);

// The reads of copy_file_exact, with its messages, and no destination; false (having read nothing)
// when the file does not exist.
bool read_file_through(const std::string& path);

}  // namespace trackrev
