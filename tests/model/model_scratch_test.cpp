// The model converters keep nothing between calls but what is in the scratch that the caller hands
// them: two threads with a scratch each convert models at the same time and get what one thread
// gets alone.

#include <gtest/gtest.h>

#include <thread>

#include "model/loaded_model.h"
#include "model/model_scratch.h"
#include "model/section_tree.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

constexpr std::int32_t lap = 1000000;

// A track tree whose sections share a lattice of cells and distance lists.
Image track_model(int width) {
    PrimitiveData prims;
    const std::int32_t leaf = prims.leaf();
    const std::int32_t top = shared_lattice(prims, 5, width, 3, [&](int i) {
        if (i % 2 == 0) {
            CellSpec cell;
            cell.planes = {0, -1, 1, -1};
            cell.children = {leaf};
            return prims.cell(cell);
        }
        return prims.distances(1, {{100.0f * static_cast<float>(i), leaf}, {0.0f, leaf}});
    });
    TrackTree tree = add_track_tree(prims, {{{1, {0, 0, 0, 0}, {}}, {1, {500000, 0, 0, 0}, {}}}, 4, {1, 2, 3, 4}});
    for (std::int32_t section : tree.sections) prims.set_word(section + prim::word_at(6), top);
    return model_file(prims, {{1, 0, 0, 5}, {0, 1, 0, 6}});
}

Image converted_track(const Image& input, ModelScratch& scratch) {
    Image image = input;
    return convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap, scratch);
}

Image converted_in_place(const Image& input, ModelScratch& scratch) {
    Image image = input;
    convert_model_in_place(image.data(), static_cast<std::int32_t>(image.size()), lap, scratch);
    return image;
}

}  // namespace

TEST(ModelScratch, TwoThreadsConvertAsOneDoes) {
    const Image small = track_model(6), large = track_model(40);
    ModelScratch alone;
    const Image expected[] = {converted_track(small, alone), converted_in_place(small, alone),
                              converted_track(large, alone), converted_in_place(large, alone)};
    ASSERT_NE(expected[0], expected[2]);

    // Each thread alternates between the models, so that its scratch is reused at other sizes.
    int mismatches[2] = {0, 0};
    auto convert_many = [&](int thread) {
        ModelScratch scratch;
        for (int round = 0; round < 40; ++round) {
            const bool big = (round + thread) % 2 == 0;
            const Image& input = big ? large : small;
            mismatches[thread] += converted_track(input, scratch) != expected[big ? 2 : 0];
            mismatches[thread] += converted_in_place(input, scratch) != expected[big ? 3 : 1];
        }
    };
    std::thread first(convert_many, 0), second(convert_many, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}
