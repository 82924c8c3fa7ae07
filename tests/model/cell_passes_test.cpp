// The passes over the track model's cells visit the cells that the distance pass reached instead
// of walking again, but only where nothing that the passes between them write can change what a
// walk would reach: otherwise they walk, and fail, exactly as a walk does.

#include <gtest/gtest.h>

#include "model/section_tree.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

const std::vector<Plane> planes = {{1, 0, 0, 5}, {0, 1, 0, 6}};

CellSpec cell_with(std::array<std::int32_t, 4> links, std::int32_t onward, std::vector<std::int32_t> children = {}) {
    CellSpec shape;
    shape.planes = {0, -1, 1, -1};
    shape.links = links;
    shape.onward = onward;
    shape.children = std::move(children);
    return shape;
}

}  // namespace

// A cell's side link leads the repair of onward links to a primitive that is no cell, whose
// "onward link" is the second child of the list behind it. The repair rewrites that child to an
// offset no walk has reached, which holds no known type: the marking walk must meet it there.
TEST(CellPasses, RepairWritingOutsideTheCellsIsWalkedAgain) {
    const std::int32_t lap = 1000000;
    PrimitiveData prims;
    // Somewhere a repaired link may lead: an unknown type, with room for a cell's links after it.
    const std::int32_t unknown = prims.add({999, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    // A leaf whose "side-0 link" (the word after it) names the unknown primitive.
    const std::int32_t leaf = prims.add({3, 0, unknown, 0, -1, -1, -1, -1, -1, -1, -1, -1});
    // Type 9 (three children, 20 bytes), then a list whose second child lies 36 bytes into it.
    const std::int32_t other = prims.add({9, 0, -1, -1, -1, 0});
    const std::int32_t list = prims.add({4, 2, -1, leaf});
    ASSERT_EQ(list + 12, other + 36);
    const std::int32_t q = prims.cell(cell_with({-1, -1, -1, other}, -1));
    const CellSpec c0 = cell_with({-1, -1, -1, -1}, -1, {other, list});
    const CellSpec c1 = cell_with({-1, -1, -1, -1}, q);
    const CellSpec c2 = cell_with({-1, -1, -1, -1}, -1, {q});
    add_track_tree(prims, {{{1, {0, 0, 0, 0}, c0}, {2, {200000, 250000, 300000, 350000}, c1}, {1, {600000, 0, 0, 0}, c2}},
                           4,
                           {1, 2, 3, 4}});
    Image image = model_file(prims, planes);
    EXPECT_FATAL(convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap),
                 "Unsupported primitive type 999 in 3do file\n");
}

// Without such links the same model converts, its cells renumbered to the new planes, also with
// every primitive off the 4-byte grid (shift 1 to 3), where the passes walk rather than replay.
TEST(CellPasses, SameModelWithoutTheStrayLinkConverts) {
    for (std::int32_t shift : {0, 1, 2, 3}) {
        SCOPED_TRACE(shift);
        const std::int32_t lap = 1000000;
        PrimitiveData prims;
        prims.pad_to(4 + shift);
        const std::int32_t q = prims.cell(cell_with({-1, -1, -1, -1}, -1));
        const CellSpec c1 = cell_with({-1, -1, -1, -1}, q);
        const CellSpec c2 = cell_with({-1, -1, -1, -1}, -1, {q});
        TrackTree tree = add_track_tree(prims, {{{1, {0, 0, 0, 0}, cell_with({-1, -1, -1, -1}, -1)},
                                                 {2, {200000, 250000, 300000, 350000}, c1},
                                                 {1, {600000, 0, 0, 0}, c2}},
                                                4,
                                                {1, 2, 3, 4}});
        Image image = model_file(prims, planes);
        Image out = convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap);
        const ParsedModel parsed = parse_model(out);
        const Image& converted = parsed.data("MIRP");
        // Planes 0 and 1 get copies 2 and 3; sides 0 and 2 change places.
        for (std::int32_t cell : {q, tree.cells[0], tree.cells[1], tree.cells[2]}) {
            EXPECT_EQ(prim_word(converted, cell + prim::cell_plane(0)), 3) << cell;
            EXPECT_EQ(prim_word(converted, cell + prim::cell_plane(2)), 2) << cell;
        }
    }
}
