// The layout header reader: block location and the end/start section search.
#include <cstdint>

#include "fuzz_support.h"
#include "layout/layout_header.h"

using namespace trackrev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // The reader takes a 32-bit signed size, so larger inputs are skipped.
    if (size > INT32_MAX) return 0;
    Image image(data, data + size);
    run_guarded(fixed_messages::layout_set(), [&] {
        LayoutBlocks blocks = locate_layout_blocks(image.data(), static_cast<std::int32_t>(size));
        std::int32_t section = find_end_start_section(image.data(), blocks);
        FUZZ_CHECK(section >= 1, "end/start section below 1");
        // Sections count from 1, so with five of them 1 to 5 pass. A count of zero or less gives
        // no upper bound to test.
        FUZZ_CHECK(blocks.header.section_count <= 0 || section <= blocks.header.section_count,
                   "end/start section past the last section");
    });
    return 0;
}
