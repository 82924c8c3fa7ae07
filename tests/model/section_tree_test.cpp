// Reversal of the track model's section tree, and the whole track-model conversion.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "model/loaded_model.h"
#include "model/section_tree.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

// The four values differ by one so that a test can tell which of them was read. With a part count
// of 1 only the first counts: one_part(400) gives way to a record with the same new start in all
// four places, and 401 to 403 leave no trace.
TrackSectionSpec one_part(std::int32_t start) { return {1, {start, start + 1, start + 2, start + 3}, {}}; }

// Reads `count` consecutive 32-bit words, the first of them `first` bytes after `at`. Both are
// byte offsets, hence the step of 4.
std::vector<std::int32_t> words(const Image& prims, std::int32_t at, std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < count; ++i) out.push_back(prim_word(prims, at + first + 4 * i));
    return out;
}
// Takes the length from the count word at +4 and the values from +8 on, so a pass that changed a
// list's count would show up as a vector of another length.
std::vector<std::int32_t> children(const Image& prims, std::int32_t list) {
    return words(prims, list, 8, prim_word(prims, list + 4));
}
// Reads four values whatever the record's count word says. The count itself is not checked here.
std::vector<std::int32_t> record(const Image& prims, std::int32_t at) { return words(prims, at, 8, 4); }

// Each plane has its own axis and its own distance, so a wrong index or a missed negation cannot
// produce an equal plane by chance. With three planes, the negated copy of plane i is found at i +
// 3.
const std::vector<Plane> planes = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}};

// An index or link of -1 means none. The defaults give a cell that is joined to nothing and has no
// children, so each test names only the links it is about.
CellSpec cell_spec(std::array<std::int32_t, 4> plane_indexes, std::array<std::int32_t, 4> links = {-1, -1, -1, -1},
                   std::int32_t onward = -1, std::vector<std::int32_t> children = {}) {
    CellSpec shape;
    shape.planes = plane_indexes;
    shape.links = links;
    shape.onward = onward;
    shape.children = std::move(children);
    return shape;
}

// Overwrites the primitive data at `at` with a cell laid out from `shape`.
void put_cell(PrimitiveData& prims, std::int32_t at, const CellSpec& shape) {
    // The cell is laid out in a scratch buffer first, so its field layout comes from the same
    // builder as the input's. `from` is where the builder placed it, since a cell does not start
    // at offset 0 of the buffer.
    PrimitiveData scratch;
    std::int32_t from = scratch.cell(shape);
    // Copies everything from the cell to the end of the scratch data, children included. `shape`
    // must therefore have as many children as the cell it replaces, or the words after that cell
    // would be overwritten or stale children left behind.
    for (std::int32_t i = from; i < scratch.end(); i += 4) prims.set_word(at + i - from, scratch.word(i));
}

}  // namespace

TEST(SectionTree, OneSectionIsNotReordered) {
    const std::int32_t lap = 1000;
    PrimitiveData prims;
    // The arguments after the sections are the number of lookup values, here 3, and the values of
    // the group table.
    TrackTree tree = add_track_tree(prims, {{{4, {200, 210, 220, 230}, {}}}, 3, {1, 2, 3, 4}});
    LoadedModel loaded(model_file(prims, planes));
    reverse_section_tree(loaded.model, lap);
    Image out = loaded.prims();
    // Only the entries between the first and the last child are sections. The lookup table stays
    // in front and the cell list stays at the end, whatever happens to the order between them.
    EXPECT_EQ(children(out, tree.section_list),
              (std::vector<std::int32_t>{tree.lookup, tree.sections[0], tree.cell_list}));
    EXPECT_EQ(children(out, tree.cell_list), (std::vector<std::int32_t>{tree.cells[0], -1}));
    // The section keeps the start it is given, 0, and the inner boundaries are mirrored from the
    // far end: 1000 - 230 = 770, 1000 - 220 = 780 and 1000 - 210 = 790. The old first value, 200,
    // is not in the record; it would only set the start of a following section.
    EXPECT_EQ(record(out, tree.records[0]), (std::vector<std::int32_t>{0, 770, 780, 790}));
    EXPECT_EQ(children(out, tree.lookup), (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(children(out, tree.group), (std::vector<std::int32_t>{3, 4, 1, 2}));
}

TEST(SectionTree, SectionsAndCellsComeInTheOtherOrderWithNewStarts) {
    const std::int32_t lap = 1000;
    PrimitiveData prims;
    TrackTree tree = add_track_tree(prims, {{one_part(0), one_part(100), one_part(400), one_part(700)}, 4, {}});
    LoadedModel loaded(model_file(prims, planes));
    reverse_section_tree(loaded.model, lap);
    Image out = loaded.prims();
    const auto& s = tree.sections;
    const auto& c = tree.cells;
    EXPECT_EQ(children(out, tree.section_list), (std::vector<std::int32_t>{tree.lookup, s[3], s[2], s[1], s[0], tree.cell_list}));
    // The closing -1 is not part of the reversal and has to stay last. Cells must turn round
    // together with the sections, because section i is paired with cell i by position.
    EXPECT_EQ(children(out, tree.cell_list), (std::vector<std::int32_t>{c[3], c[2], c[1], c[0], -1}));
    // Each section in the new order starts where the one before it (in the new order) used to end.
    const std::int32_t new_starts[] = {900, 600, 300, 0};  // of the old sections 0 to 3
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(record(out, tree.records[i]), std::vector<std::int32_t>(4, new_starts[i])) << i;
}

// Calls fix_section directly with a start of 700, so the handling of one section is checked apart
// from the running start that the whole tree passes along.
TEST(SectionTree, PartCountsDecideExchangesAndDistances) {
    const std::int32_t lap = 1000;
    struct Case {
        int parts;
        std::vector<std::int32_t> expected_record;
        std::vector<int> moved_children;  // new child i is old child moved_children[i]
    };
    const Case cases[] = {
        {4, {700, 750, 800, 850}, {3, 2, 1, 0, 5, 4, 6}},
        {2, {700, 850, 850, 850}, {1, 0, 2, 3, 4, 5, 6}},
        {1, {700, 700, 700, 700}, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        PrimitiveData prims;
        TrackTree tree = add_track_tree(prims, {{{c.parts, {100, 150, 200, 250}, {}}}, 1, {}});
        LoadedModel loaded(model_file(prims, planes));
        // The next section starts where this one used to end: L - d0.
        EXPECT_EQ(fix_section(loaded.model, tree.sections[0], tree.cells[0], 700, lap), 900);
        Image out = loaded.prims();
        // With four parts the record is the new start followed by L - d3, L - d2 and L - d1: 1000
        // - 250 = 750, then 800, then 850. With two parts the single inner boundary, 1000 - 150 =
        // 850, fills the last three places. With one part there is no inner boundary and the start
        // is repeated.
        EXPECT_EQ(record(out, tree.records[0]), c.expected_record);
        std::vector<std::int32_t> expected;
        // The first children are reversed over the part count, so two parts exchange only children
        // 0 and 1. Children 4 and 5 change places only when there are four parts, and child 6
        // never moves in these cases.
        for (int from : c.moved_children) expected.push_back(tree.part_children[0][size_t(from)]);
        // The distance record is the eighth child and keeps its place. Its contents change, not
        // its offset.
        expected.push_back(tree.records[0]);
        EXPECT_EQ(children(out, tree.sections[0]), expected);
    }
}

// Bucket i gets the last section whose start is not beyond i * 262144. A start of exactly 262144
// already owns bucket 1, while 262145 leaves that bucket to section 0. Bucket 2 begins at 524288,
// before 600000, so it still belongs to section 1. A table shorter than the track is filled as far
// as it goes.
TEST(SectionTree, LookupNamesTheSectionOfEachBucket) {
    struct Case {
        std::vector<std::int32_t> starts;
        std::int32_t values;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {{0, 262144, 600000}, 5, {0, 1, 1, 2, 2}},
        {{0, 262145, 600000}, 5, {0, 0, 1, 2, 2}},
        {{0, 262144, 600000}, 1, {0}},
        {{0}, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PrimitiveData prims;
        // The table is filled with -7, which is no section number, so an entry that was not
        // written cannot pass for a result.
        std::int32_t table = prims.values(std::vector<std::int32_t>(size_t(c.values), -7));
        LoadedModel loaded(model_file(prims));
        fill_section_lookup(loaded.model, table, c.starts, static_cast<std::int32_t>(c.starts.size()));
        EXPECT_EQ(children(loaded.prims(), table), c.expected) << c.starts.size() << " " << c.values;
    }
}

// Groups hold four values. For eight values, reversing the groups gives 5 6 7 8 1 2 3 4, and
// exchanging the halves inside each gives 7 8 5 6 3 4 1 2. Values left over after the last full
// group stay put, such as 5 and 6 of six, and a table with fewer than four values is unchanged.
TEST(SectionTree, GroupTableGroupsReversedAndHalvesExchanged) {
    struct Case {
        std::vector<std::int32_t> values, expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, {7, 8, 5, 6, 3, 4, 1, 2}},
        {{1, 2, 3, 4, 5, 6}, {3, 4, 1, 2, 5, 6}},
        {{1, 2, 3}, {1, 2, 3}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        PrimitiveData prims;
        std::int32_t table = prims.values(c.values);
        LoadedModel loaded(model_file(prims));
        reorder_group_table(loaded.model, table);
        EXPECT_EQ(children(loaded.prims(), table), c.expected) << c.values.size();
    }
}

// One cell p whose onward link is c; t is c's side-0 link.
TEST(SectionTree, CellLinkRepair) {
    struct Case {
        const char* label;
        bool onward;              // p names c
        bool c_side0, c_side1, c_side3;
        bool a_side0_is_t;        // the side link's own side-0 link is t (else another cell)
        bool t_side1, t_side3;
        std::int32_t steps;
        const char* expected;     // "c", "t" or "u" (t's side link)
    };
    // The link moves from c to t, c's side-0 link, and stays at c if there is none. It goes one
    // cell further, to u, only if c has exactly one of its side-1 and side-3 links, that
    // neighbour's side-0 link is also t, and t has a link on the opposite side: side 3 for a
    // neighbour on side 1, side 1 for one on side 3. Cases with a single condition missing end at
    // t.
    const Case cases[] = {
        {"no onward link", false, true, false, false, false, false, false, 1, "-"},
        {"target without side 0", true, false, true, true, false, false, false, 1, "c"},
        {"no steps", true, true, true, true, false, false, false, 0, "c"},
        {"both side links", true, true, true, true, true, true, true, 1, "t"},
        {"neither side link", true, true, false, false, false, true, true, 1, "t"},
        {"side 1 with the same side 0, t has side 3", true, true, true, false, true, false, true, 1, "u"},
        {"side 1 with the same side 0, t has no side 3", true, true, true, false, true, true, false, 1, "t"},
        {"side 1 with another side 0", true, true, true, false, false, false, true, 1, "t"},
        {"side 3 with the same side 0, t has side 1", true, true, false, true, true, true, false, 1, "u"},
        {"side 3 with another side 0", true, true, false, true, false, true, false, 1, "t"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        PrimitiveData prims;
        std::int32_t other = prims.cell({});
        std::int32_t u = prims.cell({});
        CellSpec t_spec;
        // Both sides of t lead to the same u. In the case where t has only side 1 but side 3 is
        // asked for, reading the wrong side would give u instead of the expected t.
        t_spec.links = {other, k.t_side1 ? u : -1, -1, k.t_side3 ? u : -1};
        std::int32_t t = prims.cell(t_spec);
        CellSpec a_spec;
        a_spec.links[0] = k.a_side0_is_t ? t : other;
        std::int32_t a = prims.cell(a_spec);
        CellSpec c_spec;
        c_spec.links = {k.c_side0 ? t : -1, k.c_side1 ? a : -1, -1, k.c_side3 ? a : -1};
        std::int32_t c = prims.cell(c_spec);
        CellSpec p_spec;
        p_spec.onward = k.onward ? c : -1;
        std::int32_t p = prims.cell(p_spec);
        LoadedModel loaded(model_file(prims));
        repair_cell_link(loaded.model, p, k.steps);
        std::string e = k.expected;
        // The dash stands for an onward link that was absent and must remain -1.
        std::int32_t expected = e == "-" ? -1 : e == "c" ? c : e == "t" ? t : u;
        EXPECT_EQ(prim_word(loaded.prims(), p + prim::cell_onward), expected);
    }
}

TEST(SectionTree, CellLinkRepairTakesUpToItsStepsUntilACellWithoutSideZero) {
    PrimitiveData prims;
    std::int32_t end = prims.cell({});  // no side-0 link: the repair stops here
    CellSpec mid_spec;
    mid_spec.links[0] = end;
    std::int32_t mid = prims.cell(mid_spec);
    CellSpec c_spec;
    c_spec.links[0] = mid;
    std::int32_t c = prims.cell(c_spec);
    CellSpec p_spec;
    p_spec.onward = c;
    std::int32_t p = prims.cell(p_spec);
    // The chain is p to c, then mid, then end by side-0 links. One step stops at mid and two reach
    // end. Five also give end, because running out of side-0 links stops the repair without an
    // error.
    for (std::int32_t steps : {1, 2, 5}) {
        // The model is loaded anew for each step count, since the repair writes into it and the
        // next count has to begin at c again.
        LoadedModel loaded(model_file(prims));
        repair_cell_link(loaded.model, p, steps);
        EXPECT_EQ(prim_word(loaded.prims(), p + prim::cell_onward), steps == 1 ? mid : end) << steps;
    }
}

// A row: cells joined by side-1 links (towards one end) and side-3 links (towards the other).
TEST(SectionTree, RowRepairCoversTheWholeRowFromAnyCell) {
    PrimitiveData prims;
    std::int32_t t = prims.cell({});
    CellSpec target_spec;
    target_spec.links[0] = t;
    std::int32_t target = prims.cell(target_spec);  // repairing a cell that names it gives t
    std::vector<std::int32_t> row;
    for (int i = 0; i < 3; ++i) {
        CellSpec shape;
        shape.onward = target;
        row.push_back(prims.cell(shape));
    }
    // This cell has the same onward link as the row but no side link to it. It would be repaired
    // too if the pass went by onward target or by position in the data rather than along the
    // links.
    std::int32_t outside = prims.cell([&] {
        CellSpec shape;
        shape.onward = target;
        return shape;
    }());
    for (int i = 0; i < 3; ++i) {
        // The links are written after all the cells exist, because a side-3 link needs the offset
        // of a cell that is laid out later.
        if (i > 0) prims.set_word(row[size_t(i)] + prim::cell_link(1), row[size_t(i) - 1]);
        if (i < 2) prims.set_word(row[size_t(i)] + prim::cell_link(3), row[size_t(i) + 1]);
    }
    // Starting at the middle cell requires a walk both ways; starting at either end requires one
    // that copes with the other direction being empty.
    for (std::int32_t start : row) {
        LoadedModel loaded(model_file(prims));
        repair_row_links(loaded.model, start, 1);
        Image out = loaded.prims();
        for (std::int32_t cell : row) EXPECT_EQ(prim_word(out, cell + prim::cell_onward), t) << start << " " << cell;
        EXPECT_EQ(prim_word(out, outside + prim::cell_onward), target);
    }
    LoadedModel none(model_file(prims));
    // A start of -1 is an empty row: nothing is repaired and no error is raised, so the data must
    // come back byte for byte.
    repair_row_links(none.model, -1, 1);
    EXPECT_EQ(none.prims(), prims.bytes());
}

TEST(SectionTree, BadLinksAreRefused) {
    struct Case {
        const char* label;
        std::function<void(PrimitiveData&, std::int32_t a, std::int32_t b)> link;
    };
    // The loops need a walk that gives up with an error instead of going round for ever. An offset
    // of end - 20 lies inside the data but leaves too little room for a cell, so testing only the
    // start of a cell would not be enough. A link of -8 is neither none nor an offset; only -1
    // stands for an absent link.
    const Case cases[] = {
        {"side-1 loop", [](PrimitiveData& p, std::int32_t a, std::int32_t b) {
             p.set_word(a + prim::cell_link(1), b);
             p.set_word(b + prim::cell_link(1), a);
         }},
        {"side-3 loop", [](PrimitiveData& p, std::int32_t a, std::int32_t b) {
             p.set_word(a + prim::cell_link(3), b);
             p.set_word(b + prim::cell_link(3), a);
         }},
        {"side link past the data", [](PrimitiveData& p, std::int32_t a, std::int32_t) {
             p.set_word(a + prim::cell_link(1), p.end() - 20);
         }},
        {"onward link past the data", [](PrimitiveData& p, std::int32_t a, std::int32_t) {
             p.set_word(a + prim::cell_onward, 1 << 30);
         }},
        {"negative side-0 link of the onward target", [](PrimitiveData& p, std::int32_t a, std::int32_t b) {
             p.set_word(a + prim::cell_onward, b);
             p.set_word(b + prim::cell_link(0), -8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrimitiveData prims;
        std::int32_t a = prims.cell({});
        std::int32_t b = prims.cell({});
        c.link(prims, a, b);
        LoadedModel loaded(model_file(prims));
        EXPECT_FATAL(repair_row_links(loaded.model, a, 1), "Unrecognised track 3do file format\n");
    }
}

TEST(SectionTree, ModelsOfAnotherShapeAreRefused) {
    const std::int32_t lap = 1000;
    struct Case {
        const char* label;
        std::function<void(PrimitiveData&, const TrackTree&)> spoil;
        const char* message;
    };
    const char* unrecognised = "Unrecognised track 3do file format\n";
    const Case cases[] = {
        {"root offset 0", [](PrimitiveData& p, const TrackTree&) { p.set_root(0); }, unrecognised},
        {"root offset -1", [](PrimitiveData& p, const TrackTree&) { p.set_root(-1); }, unrecognised},
        {"root of another type", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.root, 7); }, unrecognised},
        {"root with one child", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.root + 4, 1); }, unrecognised},
        {"section list with two children",
         [](PrimitiveData& p, const TrackTree& t) {
             // Builds a section list that has just the lookup table and a cell list with nothing
             // but its closing -1, so the shape is consistent but there is no section in it.
             p.set_root(p.list({p.list({t.lookup, p.list({-1})}), t.group}));
         },
         unrecognised},
        {"cell list not closed by -1",
         [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.cell_list + prim::word_at(2), t.cells[0]); },
         unrecognised},
        {"cell list one short", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.cell_list + 4, 2); }, unrecognised},
        {"section with seven children", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.sections[1] + 4, 7); },
         unrecognised},
        {"cell of another type", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.cells[0], 4); }, unrecognised},
        {"missing cell",
         [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.cell_list + prim::word_at(1), -1); },
         unrecognised},
        {"distance record with three values",
         [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.records[0] + 4, 3); }, unrecognised},
        {"missing distance record",
         [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.sections[0] + prim::word_at(7), -1); },
         unrecognised},
        {"lookup table of another type", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.lookup, 3); },
         unrecognised},
        {"group table of another type", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.group, 3); },
         unrecognised},
        {"group values past the data",
         [](PrimitiveData& p, const TrackTree& t) {
             // The new group table is the last thing in the data, so a count of 100 is certain to
             // run past the end. Raising the count of the original table could have reached into
             // the primitives after it instead. This case ends in the buffer's own message, not
             // the format one.
             std::int32_t group = p.values({1, 2, 3, 4});
             p.set_word(t.root + prim::word_at(1), group);
             p.set_word(group + 4, 100);
         },
         "Unexpected end of file buffer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrimitiveData prims;
        // Two sections are the fewest that let a case spoil the second one while the first stays
        // valid.
        TrackTree tree = add_track_tree(prims, {{one_part(0), one_part(300)}, 2, {1, 2, 3, 4}});
        c.spoil(prims, tree);
        Image image = model_file(prims, planes);
        EXPECT_FATAL(convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap), c.message);
    }
}

// The tree asks ahead for the sections and cells to come: a long tree's far records are judged as
// a short one's, and an offset past the data is never followed ahead of its turn.
TEST(SectionTree, FarSectionsOfALongTreeAreRefusedAsNearOnes) {
    const std::int32_t lap = 100000;
    // Index 3 of 24 comes up after indexes 23 down to 4, which makes it the 21st.
    const int far = 3;  // the 21st to be fixed: the tree is fixed in the new order
    struct Case {
        const char* label;
        std::function<void(PrimitiveData&, const TrackTree&)> spoil;
    };
    const Case cases[] = {
        {"side link past the data",
         [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.cells[far] + prim::cell_link(1), p.end() - 20); }},
        {"onward link past the data",
         [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.cells[far] + prim::cell_onward, 1 << 30); }},
        {"onward link to a cell whose side link runs past the data",
         [](PrimitiveData& p, const TrackTree& t) {
             // The link itself is good and names a real cell. The fault is one link further on, in
             // that cell's side-0 link, which is followed only while the onward link is being
             // repaired.
             p.set_word(t.cells[far] + prim::cell_onward, t.cells[far + 1]);
             p.set_word(t.cells[far + 1] + prim::cell_link(0), p.end() - 8);
         }},
        {"distance record of another type",
         [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.records[far], 3); }},
        {"cell of another type", [](PrimitiveData& p, const TrackTree& t) { p.set_word(t.cells[far], 4); }},
    };
    std::vector<TrackSectionSpec> sections;
    // The starts rise by 4000 and the last value is 95000, below the lap length of 100000, so the
    // distances are in order and only the spoiled word can be the cause of the refusal.
    for (int i = 0; i < 24; ++i) sections.push_back({4, {4000 * i, 4000 * i + 1000, 4000 * i + 2000, 4000 * i + 3000}, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrimitiveData prims;
        TrackTree tree = add_track_tree(prims, {sections, 4, {1, 2, 3, 4}});
        c.spoil(prims, tree);
        Image image = model_file(prims, planes);
        EXPECT_FATAL(convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap),
                     "Unrecognised track 3do file format\n");
    }
    // The tree alone, without the walk before it that would have refused the offset.
    PrimitiveData prims;
    TrackTree tree = add_track_tree(prims, {sections, 4, {1, 2, 3, 4}});
    // The lookup table is child 0 of the section list, so section `far` is child 1 + far. Its
    // offset is moved to 12 bytes before the end, where a section with eight children cannot fit.
    prims.set_word(tree.section_list + prim::word_at(1 + far), prims.end() - 12);
    LoadedModel loaded(model_file(prims, planes));
    EXPECT_FATAL(reverse_section_tree(loaded.model, lap), "Unrecognised track 3do file format\n");
}

TEST(TrackModel, NeedsPrimitivesAndPlanes) {
    PrimitiveData prims;
    add_track_tree(prims, {{one_part(0)}, 1, {}});
    const Image without_planes = build_model({0, {{"MIRP", 0, prims.bytes()}}});
    const Image without_primitives = build_model({0, {{"NALP", 0, plane_data(planes)}}});
    // The loop takes each image by value because the conversion is handed a writable buffer.
    for (Image image : {without_planes, without_primitives})
        EXPECT_FATAL(convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), 1000),
                     "Track 3do with no primitives or no planes\n");
}

// A whole track model: every change the conversion makes, and nothing else, in a file whose
// sections come in another order.
TEST(TrackModel, WholeModelIsConverted) {
    const std::int32_t lap = 1000000;
    PrimitiveData prims;
    // Cells q, r, t below the last section's cell: the second cell's onward link names q, whose
    // onward link names r, whose side-0 link is t.
    std::int32_t t = prims.cell({});
    // The side-0 link to t is what the repair of q reads. Rewinding r moves that link to side 2,
    // so the two steps give a different result in the other order.
    std::int32_t r = prims.cell(cell_spec({-1, -1, -1, -1}, {t, -1, -1, -1}));
    std::int32_t q = prims.cell(cell_spec({-1, -1, -1, -1}, {-1, -1, -1, -1}, r));
    std::int32_t x = prims.leaf(), y = prims.leaf();
    // Sides 0 and 2 are filled with different planes and links, and c1 uses one plane on two
    // sides, so both an exchange of sides and a plane named twice are covered.
    const CellSpec c0 = cell_spec({0, -1, 2, -1}, {t, -1, q, -1}, -1, {x, y});
    const CellSpec c1 = cell_spec({1, -1, -1, 1}, {-1, -1, -1, -1}, q);
    const CellSpec c2 = cell_spec({-1, -1, -1, -1}, {-1, -1, -1, -1}, -1, {q, r, t});
    TrackTree tree = add_track_tree(prims, {{{4, {0, 50000, 100000, 150000}, c0},
                                             {2, {200000, 250000, 300000, 350000}, c1},
                                             {1, {600000, 0, 0, 0}, c2}},
                                            6,
                                            {1, 2, 3, 4, 5, 6, 7, 8}});
    const std::int32_t cell2 = tree.cells[2];
    // A distance list under the first section.
    std::int32_t la = prims.leaf(), lb = prims.leaf();
    std::int32_t distances = prims.distances(1, {{100000, la}, {0, lb}});
    // The list takes the place of child 6, which keeps its position in a section of four parts. It
    // has to be found through the section and converted where it lies.
    prims.set_word(tree.sections[0] + prim::word_at(6), distances);

    const Image szyx = image_of("opaque");
    // One of these words is the offset of a cell. It is expected back unchanged, which holds
    // because primitives are edited in place and keep their offsets even when their order in the
    // lists changes.
    const Image dnah = words_data({42, cell2});
    Image image = build_model({0x77, {{"SZYX", 1, szyx}, {"MIRP", 2, prims.bytes()}, {"DNAH", 3, dnah},
                                      {"NALP", 4, plane_data(planes)}}});

    PrimitiveData expected = prims;
    const auto& sec = tree.sections;
    // Writes values after the type and count words of a primitive, leaving those two alone.
    auto put = [&](std::int32_t at, std::vector<std::int32_t> values) { expected.place_at(at + 8, values); };
    put(tree.section_list, {tree.lookup, sec[2], sec[1], sec[0], tree.cell_list});
    put(tree.cell_list, {cell2, tree.cells[1], tree.cells[0], -1});
    const auto& parts = tree.part_children;
    // New order: section 2 starts at 0, section 1 at L - 600000, section 0 at L - 200000.
    put(tree.records[2], {0, 0, 0, 0});
    put(tree.records[1], {400000, 750000, 750000, 750000});
    put(sec[1], {parts[1][1], parts[1][0]});
    put(tree.records[0], {800000, 850000, 900000, 950000});
    put(sec[0], {parts[0][3], parts[0][2], parts[0][1], parts[0][0], parts[0][5], parts[0][4]});
    // The new starts are 0, 400000 and 800000. Buckets at 0 and 262144 fall in the first section,
    // those at 524288 and 786432 in the second, and the remaining two in the third. The numbers
    // refer to the new order, not the old one.
    put(tree.lookup, {0, 0, 1, 1, 2, 2});
    put(tree.group, {7, 8, 5, 6, 3, 4, 1, 2});
    // The boundary becomes 1000000 - 100000 = 900000 and the two children change places, while the
    // closing 0 stays. The distance is a float and `put` takes integers, so plane_data is used to
    // get its bit pattern as a word.
    put(distances + 12, {prim_word(plane_data({{900000, 0, 0, 0}}), 0), lb, 0, la});
    // Planes 0, 1 and 2 are named: their copies are 3, 4 and 5.
    put_cell(expected, tree.cells[0], cell_spec({5, -1, 3, -1}, {q, -1, t, -1}, -1, {y, x}));
    // Side 0 changes with side 2 and side 1 with side 3, so planes {1, -1, -1, 1} become {-1, 1,
    // 1, -1} and then name copy 4. The onward link stays at q because q has no side-0 link to move
    // it along.
    put_cell(expected, tree.cells[1], cell_spec({-1, 4, 4, -1}, {-1, -1, -1, -1}, q));
    put_cell(expected, cell2, cell_spec({-1, -1, -1, -1}, {-1, -1, -1, -1}, -1, {t, r, q}));
    // q's onward link was repaired from r's side-0 link as the input has it, before r was rewound.
    put_cell(expected, q, cell_spec({-1, -1, -1, -1}, {-1, -1, -1, -1}, t));
    put_cell(expected, r, cell_spec({-1, -1, -1, -1}, {-1, -1, t, -1}));

    std::vector<Plane> expected_planes = planes;
    // All four numbers are negated, the distance as well as the normal, which gives the same plane
    // facing the other way. The originals stay in front, so their indexes remain valid.
    for (const Plane& p : planes) expected_planes.push_back({-p[0], -p[1], -p[2], -p[3]});
    // The planes are expected ahead of the primitives although the input has them last. Each block
    // keeps the number it came with, and the blocks that are not converted keep their bytes.
    Image expected_image = build_model({0x77, {{"SZYX", 1, szyx}, {"NALP", 4, plane_data(expected_planes)},
                                               {"MIRP", 2, expected.bytes()}, {"DNAH", 3, dnah}}});

    Image input = image;
    Image out = convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap);
    // Compared before the whole image so that a failure in the primitives is reported apart from
    // one in the block order or the planes.
    EXPECT_EQ(parse_model(out).data("MIRP"), expected.bytes());
    EXPECT_EQ(out, expected_image);
    // The three added planes of four 4-byte numbers are the only growth.
    EXPECT_EQ(out.size(), input.size() + 3 * 16);
}

// Cells and distance lists below shared sub-trees of a section: every pass is linear, and each
// cell is rewound once however many paths reach it.
TEST(TrackModel, SharedSubTreesConvertInLinearTime) {
    const std::int32_t lap = 1000000;
    PrimitiveData prims;
    TrackTree tree = add_track_tree(prims, {{one_part(0), one_part(500000)}, 4, {}});
    std::int32_t leaf = prims.leaf();
    std::vector<std::int32_t> bottoms;
    // Bottoms alternate between distance lists at even indexes and cells at odd ones, so both
    // conversions meet sub-trees with several parents. The checks below depend on this parity.
    std::int32_t top = shared_lattice(prims, 50, 300, 4, [&](int i) {
        if (i % 2 == 0)
            bottoms.push_back(prims.distances(1, {{1000, leaf}, {0, -1}}));
        else
            bottoms.push_back(prims.cell(cell_spec({0, 1, -1, 2}, {-1, -1, -1, -1}, -1, {leaf, -1})));
        return bottoms.back();
    });
    prims.set_word(tree.sections[1] + prim::word_at(6), top);
    Image image = model_file(prims, planes);
    // Kept to tell a bottom that was reached from one that was not, since the lattice need not
    // lead to every bottom.
    const Image before = prims.bytes();

    auto started = std::chrono::steady_clock::now();
    Image out = convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The bound is loose for a pass that visits each primitive once, but not for one that visits
    // it again for each path.
    EXPECT_LT(seconds, 1.0);

    const Image data = parse_model(out).data("MIRP");
    PrimitiveData once;  // a bottom cell rewound exactly once
    // Planes {0, 1, -1, 2} become {-1, 2, 0, 1} when opposite sides are exchanged, then {-1, 5, 3,
    // 4} as indexes of the copies. The children {leaf, -1} are reversed, the empty one included.
    once.cell(cell_spec({-1, 5, 3, 4}, {-1, -1, -1, -1}, -1, {-1, leaf}));
    // Drops the 4 bytes in front of the first primitive, leaving just the cell to compare.
    const Image cell_once(once.bytes().begin() + 4, once.bytes().end());
    size_t cells = 0, lists = 0;
    for (size_t i = 0; i < bottoms.size(); ++i) {
        std::int32_t at = bottoms[i];
        if (i % 2 == 1) {
            // A cell with two children takes 96 bytes, which is the size of every cell made above.
            Image cell(data.begin() + at, data.begin() + at + 96);
            // Reached by many paths or by none: rewound once, or not at all.
            if (cell != Image(before.begin() + at, before.begin() + at + 96)) {
                EXPECT_EQ(cell, cell_once) << i;
                ++cells;
            }
        } else if (prim_float(data, at + prim::distance_at(0)) != 1000.0f) {
            EXPECT_EQ(prim_float(data, at + prim::distance_at(0)), 999000.0f) << i;
            ++lists;
        }
    }
    // Without these counts the loop would also pass if no bottom had been touched. Half of the
    // bottoms are cells and half are lists, so more than a quarter of the total means that over
    // half of each kind was converted.
    EXPECT_GT(cells, bottoms.size() / 4);
    EXPECT_GT(lists, bottoms.size() / 4);
}
