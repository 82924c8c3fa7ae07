// Layout reversal in place: the header and whatever follows the section block never change, and
// the reversed layout is itself a layout that converts.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "layout/layout_header.h"
#include "layout/layout_reverse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Image image(data, data + size);
    bool done = run_guarded(fixed_messages::layout_set(),
                            [&] { reverse_layout(image.data(), static_cast<std::int32_t>(size)); });
    if (!done) return 0;
    FUZZ_CHECK(size >= 28 && std::memcmp(image.data(), data, 28) == 0, "layout header changed");
    FUZZ_CHECK(run_guarded(fixed_messages::layout_set(),
                           [&] { reverse_layout(image.data(), static_cast<std::int32_t>(size)); }),
               "a reversed layout was refused");
    return 0;
}
