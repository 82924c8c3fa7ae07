// The display-name reversal. Input: one byte n, n bytes of track name, one byte m, m bytes of new
// track name, then the display name. Nothing here may fail, and the result is the trimmed name
// with at most one stretch replaced.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/display_name.h"

using namespace trackrev;

namespace {

std::string take(const std::uint8_t*& data, size_t& size, size_t limit) {
    if (size == 0) return {};
    size_t n = data[0] % limit;
    ++data;
    --size;
    if (n > size) n = size;
    std::string text(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string track_name = take(data, size, 16);
    const std::string reversed_name = take(data, size, 16);
    const std::string value(reinterpret_cast<const char*>(data), size);
    std::string_view trimmed(value);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    std::string result;
    run_guarded({}, [&] { result = reverse_display_name(value, track_name, reversed_name); });
    FUZZ_CHECK(result.size() <= trimmed.size() + reversed_name.size(), "new display name too long");
    FUZZ_CHECK(!trimmed.empty() || result.empty(), "an empty name gave a non-empty one");
    return 0;
}
