// The page bitmap: half a turn twice gives the source back.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "sidefiles/page_bitmap.h"

using namespace trackrev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // Keeps the cast to a signed 32-bit length from changing the value.
    if (size > INT32_MAX) return 0;
    // The flip works in place and the input is const, so it runs on a copy; the untouched input
    // stays as the reference for the final memcmp.
    Image image(data, data + size);
    auto n = static_cast<std::int32_t>(size);
    if (!run_guarded(fixed_messages::bitmap_set(), [&] { flip_page_bitmap(image.data(), n); })) return 0;
    bool again = run_guarded(fixed_messages::bitmap_set(), [&] { flip_page_bitmap(image.data(), n); });
    FUZZ_CHECK(again, "a converted bitmap was refused");
    FUZZ_CHECK(std::memcmp(image.data(), data, size) == 0, "turning twice did not give the source back");
    return 0;
}
