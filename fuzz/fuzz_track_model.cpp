// The track's own model: the whole reversal into a new image, which must itself be a well-formed
// container whose body size matches its length.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "model/model_scratch.h"
#include "model/section_tree.h"
#include "support/bytes.h"

using namespace trackrev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Image image(data, data + size);
    Image out;
    const bool converted = run_guarded(fixed_messages::track_model_set(), [&] {
        out = convert_track_model(image.data(), static_cast<std::int32_t>(size), 1000000);
    });
    // The cell passes replay the distance pass's walk where it allows; walking always must agree.
    Image walked_image(data, data + size);
    Image walked;
    ModelScratch walking;
    walking.replay.enabled = false;
    const bool walked_ok = run_guarded(fixed_messages::track_model_set(), [&] {
        walked = convert_track_model(walked_image.data(), static_cast<std::int32_t>(size), 1000000, walking);
    });
    FUZZ_CHECK(converted == walked_ok && walked == out, "replaying the cells changed the outcome");
    if (!converted) return 0;
    FUZZ_CHECK(out.size() >= 12 && std::memcmp(out.data(), "4OD3", 4) == 0, "new model lacks its magic");
    FUZZ_CHECK(static_cast<size_t>(load_i32(out.data() + 8)) + 12 == out.size(), "new model's body size is wrong");
    return 0;
}
