#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "support/fixtures/fatal_matchers.h"
#include "support/image_block.h"

using namespace trackrev;

// The spare of an arena serves the next large block of that arena only, and only one that fits.
TEST(ImageArena, AReleasedLargeBlockServesTheNextOneOfItsArena) {
    constexpr std::int64_t large = std::int64_t{3} << 20;
    ImageArena arena;
    ImageArena other;
    const std::uint8_t* first = nullptr;
    {
        ImageBlock block = alloc_block_or_fail(large, arena);
        first = block.data();
        block.data()[large - 1] = 1;
    }
    ImageBlock elsewhere = alloc_block_or_fail(large, other);
    EXPECT_NE(elsewhere.data(), first);
    ImageBlock again = alloc_block_or_fail(large / 2, arena);
    EXPECT_EQ(again.size(), large / 2);
#if defined(__linux__)
    EXPECT_EQ(again.data(), first);
#endif
    // The spare is taken: the next one is fresh memory.
    ImageBlock fresh = alloc_block_or_fail(large / 2, arena);
    EXPECT_NE(fresh.data(), first);
}

// Blocks that name no arena use their thread's: a run on another thread never gets this one's spare.
TEST(ImageArena, EachThreadHasItsOwnSpare) {
    constexpr std::int64_t large = std::int64_t{3} << 20;
    const std::uint8_t* released = nullptr;
    { released = alloc_block_or_fail(large).data(); }
    const std::uint8_t* on_other_thread = nullptr;
    std::thread([&] { on_other_thread = alloc_block_or_fail(large).data(); }).join();
    EXPECT_NE(on_other_thread, released);
#if defined(__linux__)
    EXPECT_EQ(alloc_block_or_fail(large).data(), released);
#endif
}

TEST(ImageArena, SizesOutsideSigned32BitsAreRefused) {
    ImageArena arena;
    EXPECT_FATAL(alloc_block_or_fail(-1, arena), "Error allocating -1 bytes of memory\n");
    EXPECT_FATAL(alloc_block_or_fail(std::int64_t{INT32_MAX} + 1, arena), "Error allocating -2147483648 bytes of memory\n");
    EXPECT_FATAL(alloc_or_fail(-5), "Error allocating -5 bytes of memory\n");
    EXPECT_EQ(alloc_block_or_fail(0, arena).size(), 0);
}
