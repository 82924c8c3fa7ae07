// The speed paths for the platforms that have none of them (all but Linux and the browser, which
// have their own): each does nothing, and the callers take the plain way. Nameless new files are
// Linux's too: elsewhere every new file has a temporary name until it is whole.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/files.h"
#include "support/platform/platform.h"

namespace trackrev {

namespace platform {

std::int64_t copy_in_kernel(int, int, std::int64_t) { return 0; }
std::int64_t write_from_mapping(int, std::int64_t, int, std::int64_t) { return 0; }
bool maps_pages() { return false; }
int create_nameless(const std::string&) {
    errno = ENOSYS;
    return -1;
}
int link_nameless(int, const std::string&) {
    errno = ENOSYS;
    return -1;
}
void* map_pages(std::size_t) { return nullptr; }
void unmap_pages(void*, std::size_t) noexcept {}

}  // namespace platform

void reserve_file_space(int, std::int64_t) {}
bool write_zeros(int, std::int64_t) { return false; }
bool convert_copy_streamed(const std::string&, const std::string&, StreamConverter, OutputFile&) { return false; }
bool convert_streamed_range(int, std::int64_t, int, std::int64_t, std::int32_t, StreamConverter) { return false; }

}  // namespace trackrev
