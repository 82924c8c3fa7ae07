// Every model but the track's own: the distance pass in place. The image keeps its size and its
// container header.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "model/primitive_walk.h"

using namespace trackrev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Image image(data, data + size);
    if (run_guarded(fixed_messages::model_set(),
                    [&] { convert_model_in_place(image.data(), static_cast<std::int32_t>(size), 1000000); }))
        FUZZ_CHECK(size < 12 || std::memcmp(image.data(), data, 12) == 0, "model header changed");
    return 0;
}
