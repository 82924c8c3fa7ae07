// Racing lines: the conversion is its own inverse, bit for bit.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "sidefiles/racing_line.h"

using namespace trackrev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Image image(data, data + size);
    auto n = static_cast<std::int32_t>(size);
    // Refusing the raw input with a message of this set is an expected end; whatever gets past
    // this line has been converted once and must convert again.
    if (!run_guarded(fixed_messages::racing_line_set(), [&] { reverse_racing_line(image.data(), n); })) return 0;
    bool again = run_guarded(fixed_messages::racing_line_set(), [&] { reverse_racing_line(image.data(), n); });
    FUZZ_CHECK(again, "a converted racing line was refused");
    // Comparing size bytes covers the whole image, as the conversion gets a pointer and a length
    // and cannot resize it.
    FUZZ_CHECK(std::memcmp(image.data(), data, size) == 0, "converting twice did not give the source back");
    return 0;
}
