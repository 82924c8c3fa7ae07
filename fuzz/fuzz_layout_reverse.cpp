// Layout reversal in place: the header and whatever follows the section block never change, the
// reversed layout is itself a layout that converts, and the streamed reversal gives the same
// bytes, or the same refusal before any byte.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "run/stream_output.h"
#include "support/chunk_writer.h"

using namespace trackrev;

namespace {

bool append(void* context, const std::uint8_t* data, std::size_t size) {
    auto* out = static_cast<Image*>(context);
    out->insert(out->end(), data, data + size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    // Into memory, as a fall-back makes it, and streamed through a small buffer.
    Image image(size);
    auto into_memory = [](const std::uint8_t* source, size_t n, Image& out) {
        stream_into_memory(stream_reversed_layout, source, static_cast<std::int32_t>(n), out.data());
    };
    bool done = run_guarded(fixed_messages::layout_set(), [&] { into_memory(data, size, image); });
    Image streamed;
    std::uint8_t buffer[16 * lateral_entry_size];
    ChunkWriter writer(buffer, sizeof buffer, append, &streamed);
    bool streamed_done = run_guarded(fixed_messages::layout_set(), [&] {
        stream_reversed_layout(data, static_cast<std::int32_t>(size), writer);
    });
    writer.finish();
    FUZZ_CHECK(done == streamed_done, "streaming and reversing into memory disagree on refusing");
    if (!done) {
        FUZZ_CHECK(streamed.empty(), "a refused layout was partly streamed");
        return 0;
    }
    FUZZ_CHECK(streamed == image, "the streamed layout differs from the one reversed into memory");
    FUZZ_CHECK(size >= 28 && std::memcmp(image.data(), data, 28) == 0, "layout header changed");
    Image again(size);
    FUZZ_CHECK(run_guarded(fixed_messages::layout_set(), [&] { into_memory(image.data(), size, again); }),
               "a reversed layout was refused");
    return 0;
}
