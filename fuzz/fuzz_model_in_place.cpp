// Every model but the track's own: the distance pass in place. The image keeps its size and its
// container header.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "model/model_scratch.h"
#include "model/primitive_walk.h"

using namespace trackrev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Image image(data, data + size);
    const bool converted = run_guarded(fixed_messages::model_set(), [&] {
        convert_model_in_place(image.data(), static_cast<std::int32_t>(size), 1000000);
    });
    if (converted)
        FUZZ_CHECK(size < 12 || std::memcmp(image.data(), data, 12) == 0, "model header changed");
    // The breadth-first discovery must give what the depth-first walk alone gives.
    Image walked(data, data + size);
    ModelScratch walking;
    walking.walk.breadth_first = false;
    const bool walked_ok = run_guarded(fixed_messages::model_set(), [&] {
        convert_model_in_place(walked.data(), static_cast<std::int32_t>(size), 1000000, walking);
    });
    FUZZ_CHECK(converted == walked_ok && walked == image, "the discovery changed the outcome");
    return 0;
}
