/*
 * Closes the descriptor held, if any, before taking the new one.
 */
#include "support/file_handle.h"

#include "support/platform/platform.h"

namespace trackrev {

void FileHandle::reset(int fd) noexcept {
    if (fd_ >= 0) platform::close(fd_);
    fd_ = fd;
}

}  // namespace trackrev
