#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "support/allocation.h"
#include "support/image_block.h"

using namespace trackrev;

namespace {

// Refusals on demand for one test, and none after it.
struct RefusingFrom {
    explicit RefusingFrom(std::size_t threshold) { refuse_allocations_from(threshold); }
    ~RefusingFrom() { refuse_allocations_from(0); }
};

}  // namespace

TEST(Allocation, ARefusalKeepsTheSizeAskedFor) {
    // The walk's arrays: large memory straight from the system.
    {
        RefusingFrom refusing(1 << 20);
        LargeVector<std::int32_t> walk;
        EXPECT_THROW(walk.reserve(3 << 20), std::bad_alloc);
        EXPECT_EQ(refused_allocation_size(), std::size_t{12} << 20);
    }
    if (!operator_new_notes_refusals()) GTEST_SKIP() << "operator new is the sanitizers' own here";
    // A standard container, through operator new.
    {
        RefusingFrom refusing(5000);
        std::vector<char> text;
        EXPECT_THROW(text.resize(5001), std::bad_alloc);
        EXPECT_EQ(refused_allocation_size(), 5001u);
        EXPECT_THROW((void)std::string(6000, 'x'), std::bad_alloc);
        EXPECT_EQ(refused_allocation_size(), 6001u);
        // Below the threshold all is as usual.
        EXPECT_EQ(std::vector<char>(4000).size(), 4000u);
    }
    // A real refusal, too large for any system.
    std::vector<char> huge;
    EXPECT_THROW(huge.reserve(std::size_t{1} << 62), std::bad_alloc);
    EXPECT_EQ(refused_allocation_size(), std::size_t{1} << 62);
}
