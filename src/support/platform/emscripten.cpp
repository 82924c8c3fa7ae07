// The browser (Emscripten): the files live in the module's in-memory file system, reached through
// its C library's plain calls (the ones shared with other POSIX systems are in posix_common.cpp).
// Nothing there is worth a speed path: a mapping or a kernel copy would only copy the same memory
// again (no_fast_paths.cpp).

#include <fcntl.h>
#include <unistd.h>

#include "support/platform/platform.h"
#include "support/platform_console.h"

namespace trackrev {

namespace platform {

// No disk behind it, so emptying a file costs nothing whatever it held.
int create_empty(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666); }

int close(int fd) { return ::close(fd); }

// A page has no signals to end it by.
void on_interrupt(void (*)()) {}
void end_interruptions() {}

}  // namespace platform


}  // namespace trackrev
