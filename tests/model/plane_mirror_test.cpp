// Negated plane copies and the re-winding of cells.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "model/cell_replay.h"
#include "model/loaded_model.h"
#include "model/model_scratch.h"
#include "model/plane_mirror.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

// Five planes of 16 bytes fill 80 bytes, the range that the tests copy from the old array. Planes
// 0, 1 and 3 each hold a zero, so their negated copies hold -0.0 and the sign check has something
// to tell apart.
const std::vector<Plane> five_planes = {
    {0, 1, 2, 3}, {1.5f, -2.5f, 0, 4}, {5, 6, 7, 8}, {-9, 10, 11, 0}, {13, 14, 15, 16}};

// Unary minus also turns 0.0 into -0.0, which subtracting from zero would not do.
Plane negated(const Plane& p) { return {-p[0], -p[1], -p[2], -p[3]}; }

// Looks the record up through plane_record, so an index from plane_count upward reads an added
// copy in the same way as an original.
Plane plane_of(const ModelSections& model, std::int32_t index) {
    const std::uint8_t* record = plane_record(model, index);
    return plane_at(Image(record, record + 16), 0);
}

// Originals plus added copies; the tests tell from this sum whether any copy was made.
std::int32_t planes_written(const ModelSections& model) { return model.plane_count + model.added_plane_count; }

// Equal values and equal signs (0.0 and -0.0 differ here).
void expect_same_plane(const Plane& actual, const Plane& expected) {
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(actual[v], expected[v]) << v;
        // EXPECT_EQ alone takes 0.0 and -0.0 as equal, so the sign bit is compared separately.
        EXPECT_EQ(std::signbit(actual[v]), std::signbit(expected[v])) << v;
    }
}

// A cell takes 64 fixed bytes and then 16 for each child entry, so three entries give 112 bytes.
// The caller passes the entry count; it is not read from the cell.
Image cell_bytes(const Image& prims, std::int32_t at, size_t entries) {
    return Image(prims.begin() + at, prims.begin() + at + 64 + 16 * static_cast<std::ptrdiff_t>(entries));
}

// Builds the expected cell alone in fresh primitive data. Its children are plain offsets into the
// tested model's data, so nothing needs to exist at them here.
Image cell_image(const CellSpec& shape) {
    PrimitiveData p;
    std::int32_t at = p.cell(shape);
    return cell_bytes(p.bytes(), at, shape.children.size());
}

}  // namespace

TEST(MirrorPlanes, NamedPlanesGetOneNegatedCopyEachAndCellsAreRewound) {
    PrimitiveData prims;
    std::int32_t a = prims.leaf(), b = prims.leaf(), c = prims.leaf();
    CellSpec first;
    first.planes = {3, -1, 1, -1};
    first.links = {100, 101, 102, 103};
    first.onward = 104;
    first.spare = {1, 2, 3, 4, 5};
    first.children = {a, b, c};
    CellSpec second;
    second.planes = {-1, 3, -1, 3};
    std::int32_t cell1 = prims.cell(first);
    std::int32_t cell2 = prims.cell(second);
    prims.set_root(prims.list({cell1, cell2}));
    LoadedModel loaded(model_file(prims, five_planes));
    // Taken before the call, so that the later check reads the array inside the image whatever
    // model.planes points at by then.
    const std::uint8_t* old_planes = loaded.model.planes;
    mirror_planes(loaded.model);

    // Five originals and two copies: plane 3 is named three times across the two cells but copied
    // once, and plane 1 is named once.
    ASSERT_EQ(planes_written(loaded.model), 7);
    for (std::int32_t j = 0; j < 5; ++j) expect_same_plane(plane_of(loaded.model, j), five_planes[size_t(j)]);
    // Copies are numbered in the order of their originals, not of first mention: the first cell
    // names 3 before 1, yet 1 becomes 5 and 3 becomes 6.
    expect_same_plane(plane_of(loaded.model, 5), negated(five_planes[1]));
    expect_same_plane(plane_of(loaded.model, 6), negated(five_planes[3]));
    // The array inside the image is left as it was.
    EXPECT_EQ(plane_at(Image(old_planes, old_planes + 80), 3), five_planes[3]);

    // Renumbered to the copies; sides 0 and 2, 1 and 3 exchanged with their links; children reversed
    // in the same entries; onward link and spare bytes unchanged.
    CellSpec first_after = first;
    // Exchanging the sides turns {3, -1, 1, -1} into {1, -1, 3, -1}, and renumbering turns that
    // into {5, -1, 6, -1}.
    first_after.planes = {5, -1, 6, -1};
    first_after.links = {102, 103, 100, 101};
    first_after.children = {c, b, a};
    CellSpec second_after = second;
    // Sides 1 and 3 name the same plane, so the exchange doesn't show here and only the
    // renumbering from 3 to 6 does.
    second_after.planes = {-1, 6, -1, 6};
    Image out = loaded.prims();
    EXPECT_EQ(cell_bytes(out, cell1, 3), cell_image(first_after));
    EXPECT_EQ(cell_bytes(out, cell2, 0), cell_image(second_after));
}

TEST(MirrorPlanes, CellsNamingNoPlaneKeepThePlanes) {
    PrimitiveData prims;
    CellSpec shape;
    shape.links = {-1, 7, -1, 9};
    std::int32_t cell = prims.cell(shape);
    prims.set_root(cell);
    LoadedModel loaded(model_file(prims, five_planes));
    const std::uint8_t* old_planes = loaded.model.planes;
    mirror_planes(loaded.model);
    ASSERT_EQ(planes_written(loaded.model), 5);
    for (std::int32_t j = 0; j < 5; ++j) expect_same_plane(plane_of(loaded.model, j), five_planes[size_t(j)]);
    EXPECT_EQ(plane_at(Image(old_planes, old_planes + 80), 4), five_planes[4]);
    CellSpec after = shape;
    after.links = {-1, 9, -1, 7};  // the -1 planes still move with their links
    EXPECT_EQ(cell_bytes(loaded.prims(), cell, 0), cell_image(after));
}

TEST(MirrorPlanes, SharedCellIsRewoundOnce) {
    PrimitiveData prims;
    std::int32_t a = prims.leaf(), b = prims.leaf();
    CellSpec shape;
    shape.planes = {0, 1, 2, 4};
    shape.children = {a, b};
    std::int32_t cell = prims.cell(shape);
    // With the root list and the handle below, the cell is reached by six paths: two through each
    // of two mentions of this list, one directly and one from the handle. An even number of
    // exchanges would cancel out, so repeated re-winding would show.
    std::int32_t list = prims.list({cell, cell});
    prims.set_root(prims.list({list, cell, list}));
    LoadedModel loaded(model_file(prims, five_planes, {{0, cell}}));
    mirror_planes(loaded.model);
    EXPECT_EQ(planes_written(loaded.model), 9);
    CellSpec after = shape;
    // Planes 0, 1, 2 and 4 get copies 5, 6, 7 and 8; plane 3 is not named and gets none. After the
    // exchange the sides name 2, 4, 0, 1, hence {7, 8, 5, 6}.
    after.planes = {7, 8, 5, 6};
    after.children = {b, a};
    EXPECT_EQ(cell_bytes(loaded.prims(), cell, 2), cell_image(after));
}

// Every index is vetted before anything changes; the first bad one met by the walk (post-order,
// after the walk's own checks of the cell's children) is the one reported.
TEST(MirrorPlanes, PlaneIndexOutOfRange) {
    auto cell = [](PrimitiveData& prims, std::array<std::int32_t, 4> planes, std::vector<std::int32_t> children = {}) {
        CellSpec shape;
        shape.planes = planes;
        shape.children = std::move(children);
        return prims.cell(shape);
    };
    struct Case {
        const char* label;
        std::function<std::int32_t(PrimitiveData&)> root;
        std::string message;
    };
    // The model has five planes, so a side may name 0 to 4, or -1 for none.
    const Case cases[] = {
        {"index equal to the count", [&](PrimitiveData& p) { return cell(p, {0, 5, -1, -1}); },
         "Error in track 3do - plane 5 out of range\n"},
        {"negative index other than -1", [&](PrimitiveData& p) { return cell(p, {-2, -1, -1, -1}); },
         "Error in track 3do - plane -2 out of range\n"},
        {"first in walk order wins",
         [&](PrimitiveData& p) { return p.list({cell(p, {-1, -1, 0, 9}), cell(p, {6, -1, -1, -1})}); },
         "Error in track 3do - plane 9 out of range\n"},
        {"a cell below comes before its parent",
         [&](PrimitiveData& p) { return cell(p, {8, -1, -1, -1}, {cell(p, {-1, 7, -1, -1})}); },
         "Error in track 3do - plane 7 out of range\n"},
        {"a bad child comes before the cell's planes", [&](PrimitiveData& p) { return cell(p, {5, -1, -1, -1}, {99999}); },
         "Primitive offset 99999 in 3do file out of range\n"},
    };
    // Walking, and replaying the cells that the distance pass recorded (which then walks too).
    for (bool replayed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(replayed);
            PrimitiveData prims;
            prims.set_root(c.root(prims));
            LoadedModel loaded(model_file(prims, five_planes));
            Image before = loaded.image;
            ModelScratch scratch;
            if (replayed) {
                try {
                    // These graphs hold no distance lists, so the pass leaves the image equal to
                    // the copy taken above and only records the cells.
                    apply_distance_pass(loaded.model, 1000, scratch.walk, scratch.visited, &scratch.replay);
                } catch (const FatalError&) {
                    continue;  // the walk's own failure, not the marking's
                }
                // Without a usable recording, the second round would not test the replay.
                EXPECT_TRUE(scratch.replay.usable);
            }
            // The null pointer selects the plain walk. Both ways must report the same message.
            EXPECT_FATAL(mirror_planes(loaded.model, scratch, replayed ? &scratch.replay : nullptr), c.message);
            EXPECT_EQ(loaded.image, before);
            EXPECT_EQ(planes_written(loaded.model), 5);
        }
    }
}

// On a heavily shared graph, marking reports the same first bad cell as the per-path walk, and
// re-winding gives the same bytes.
TEST(MirrorPlanes, MatchesThePerPathWalkOnSharedSubTrees) {
    auto build = [](bool with_bad_planes) {
        PrimitiveData prims;
        std::int32_t leaf = prims.leaf();
        std::int32_t top = shared_lattice(prims, 5, 6, 3, [&](int i) {
            CellSpec shape;
            // In the bad build, each odd cell names its own invalid plane, 100 + i, so the error
            // message tells which cell was met first.
            shape.planes = {i % 5, -1, (i + 2) % 5, with_bad_planes && i % 2 == 1 ? 100 + i : -1};
            shape.links = {i, i + 1, i + 2, i + 3};
            shape.children = {leaf, -1, prims.leaf()};
            return prims.cell(shape);
        });
        prims.set_root(top);
        return model_file(prims, five_planes);
    };
    auto first_error = [](const std::function<void(const PrimitiveVisitor&, ModelSections&)>& walk, const Image& file) {
        LoadedModel loaded(file);
        // The visitor is called here without mirror_planes, so the map, one entry per plane, has
        // to be set up by hand.
        loaded.model.plane_map.assign(5, -1);
        try {
            walk(mark_cell_planes, loaded.model);
        } catch (const FatalError& e) {
            return e.message;
        }
        return std::string("no error");
    };
    Image bad = build(true);
    std::string expected = first_error(per_path_walk, bad);
    // Guards against a lattice in which no bad cell is reached, where both walks would agree on
    // "no error".
    EXPECT_NE(expected, "no error");
    EXPECT_EQ(first_error(walk_primitives, bad), expected);

    Image good = build(false);
    LoadedModel fast(good), slow(good);
    // Made-up copy numbers stand in for the marking step: sides {0, -1, 2, -1} become {12, -1, 10,
    // -1}.
    for (ModelSections* m : {&fast.model, &slow.model}) m->plane_map = {10, 11, 12, 13, 14};
    for (LoadedModel* loaded : {&fast, &slow}) {
        // Each model needs its own set: the per-path walk comes to a shared cell many times, and
        // marks left from the other model would make its cells look done.
        OffsetSet visited;
        visited.reset(loaded->model.prim_size);
        const PrimitiveVisitor rewind = [&](std::int32_t at, ModelSections& m, const PrimitiveType& row) {
            rewind_cell(at, m, row, visited);
        };
        if (loaded == &fast)
            walk_primitives(rewind, loaded->model);
        else
            per_path_walk(rewind, loaded->model);
    }
    EXPECT_EQ(fast.prims(), slow.prims());
    // Equal results would prove nothing if neither walk had changed a cell.
    EXPECT_NE(fast.prims(), LoadedModel(good).prims());
}
