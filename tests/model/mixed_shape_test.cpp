// The model converters' speed paths (the breadth-first discovery of the distance pass, the replay of
// the cells, both with the lists a stored -2 cuts short) against the walk that visits every
// primitive once per path, on models holding every legal form: the golden mixed track's models
// and small ones that move a -2 or write where no walk reaches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "layout/layout_header.h"
#include "model/loaded_model.h"
#include "model/model_scratch.h"
#include "model/plane_mirror.h"
#include "model/section_tree.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

namespace fs = std::filesystem;

Image read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Image(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The track model converted as the conversion's steps read, one visit per path and no cache:
// the distance pass, the tree, the planes marked and copied, the cells re-wound.
Image per_path_track_model(Image image, std::int32_t lap) {
    ModelSections model;
    read_model_sections(image.data(), static_cast<std::int32_t>(image.size()), model);
    OffsetSet visited;
    visited.reset(model.prim_size);
    per_path_walk([&](std::int32_t at, ModelSections& m, const PrimitiveType& row) {
        apply_primitive_operations(at, m, row, visited, lap);
    }, model);
    reverse_section_tree(model, lap);
    model.plane_map.assign(static_cast<size_t>(model.plane_count), -1);
    per_path_walk(mark_cell_planes, model);
    std::vector<std::uint8_t> planes(model.planes, model.planes + std::int64_t{model.plane_count} * plane_record_size);
    for (std::int32_t j = 0, old = model.plane_count; j < old; ++j) {
        if (model.plane_map[static_cast<size_t>(j)] == -1) continue;
        model.plane_map[static_cast<size_t>(j)] = static_cast<std::int32_t>(planes.size() / plane_record_size);
        for (int v = 0; v < 4; ++v) {
            std::uint8_t value[4];
            std::memcpy(value, model.planes + std::int64_t{j} * plane_record_size + 4 * v, 4);
            negate_f32(value);
            planes.insert(planes.end(), value, value + 4);
        }
    }
    model.planes = planes.data();
    model.plane_count = static_cast<std::int32_t>(planes.size() / plane_record_size);
    visited.reset(model.prim_size);
    per_path_walk([&](std::int32_t at, ModelSections& m, const PrimitiveType& row) { rewind_cell(at, m, row, visited); },
                  model);
    return write_model_sections(model);
}

Image per_path_object_model(Image image, std::int32_t lap) {
    LoadedModel loaded(std::move(image));
    OffsetSet visited;
    visited.reset(loaded.model.prim_size);
    per_path_walk([&](std::int32_t at, ModelSections& m, const PrimitiveType& row) {
        apply_primitive_operations(at, m, row, visited, lap);
    }, loaded.model);
    return loaded.image;
}

struct Ways {
    bool breadth_first;
    bool replay;
};
constexpr Ways every_way[] = {{true, true}, {true, false}, {false, true}, {false, false}};

struct Converted {
    std::string error;  // empty: converted
    Image bytes;
    bool discovered = false, replayed = false, rediscovered = false;
};

Converted convert(const Image& file, std::int32_t lap, Ways ways) {
    Image image = file;
    ModelScratch scratch;
    scratch.walk.breadth_first = ways.breadth_first;
    scratch.replay.enabled = ways.replay;
    Converted out;
    try {
        out.bytes = convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap, scratch);
    } catch (const FatalError& e) {
        out.error = e.message;
    }
    out.discovered = scratch.walk.discovered;
    out.replayed = scratch.replay.usable;
    out.rediscovered = scratch.replay.rediscovered;
    return out;
}

const fs::path golden_case = fs::path(TRACKREV_SOURCE_DIR) / "tests" / "golden" / "06-mixed";

std::int32_t golden_lap() {
    const Image layout = read_file(golden_case / "source" / "knot" / "knot.trk");
    return read_layout_values(layout.data(), static_cast<std::int32_t>(layout.size()), "knot.trk").track_length;
}

const ParsedMember& member(const std::vector<ParsedMember>& members, const std::string& name) {
    for (const ParsedMember& m : members)
        if (m.name == name) return m;
    throw std::runtime_error("no member " + name);
}

}  // namespace

// The golden mixed track's model holds every form its speed paths must take in their stride: each
// kind of distance list, counted lists of each type ended early by -2, -1 children, primitives
// reached from both the root and "DNAH" entries, and bytes between reachable primitives that no
// walk reaches.
TEST(MixedShape, GoldenTrackModelHoldsEveryForm) {
    LoadedModel loaded(read_file(golden_case / "source" / "knot" / "knot.3do"));
    ModelSections& model = loaded.model;
    std::set<std::string> forms;
    std::set<std::int32_t> from_root, from_handles;
    std::set<std::int32_t>* reached = &from_root;
    auto note = [&](std::int32_t at, ModelSections&, const PrimitiveType& row) {
        reached->insert(at);
        const std::uint8_t* p = model.prim_data + at;
        const ChildFields& fields = row.children;
        if (fields.counted) {
            const std::int32_t count = load_i32(p + fields.at[0]);
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t child = load_i32(p + fields.at[1] + fields.at[2] * i);
                if (child == -1) forms.insert("-1 child");
                if (child == -2) forms.insert("-2 in type " + std::to_string(row.type_id));
                if (child == -2) break;
            }
        }
        if (row.type_id != prim::distances) return;
        const std::int32_t n = load_i32(p + 16);
        auto d = [&](std::int32_t i) { return prim_float(loaded.prims(), at + prim::distance_at(i)); };
        if (load_i32(p + 4) != 1) return void(forms.insert("17: mode 0"));
        if (n <= 1) return void(forms.insert("17: n " + std::to_string(n)));
        std::int32_t k = 0;
        while (k < n - 1 && d(k) > 0.0f) ++k;
        if (std::isnan(d(k))) forms.insert("17: NaN");
        else if (d(k) < 0.0f) forms.insert("17: negative");
        else if (d(k) != 0.0f) forms.insert("17: no 0.0");
        else if (k < n - 1) forms.insert("17: 0.0 before the end");
        for (std::int32_t i = 0; i < n; ++i)
            if (load_i32(p + prim::distance_child(i)) == -2) forms.insert(i <= k ? "17: -2 turned" : "17: -2 behind");
    };
    per_path_visit(note, model, model.root_offset);
    reached = &from_handles;
    for (std::int32_t i = 0; i < model.dnah_count; ++i)
        per_path_visit(note, model, load_i32(model.dnah_entries + 8 * i + 4));
    for (const char* form : {"-1 child", "-2 in type 4", "-2 in type 15", "-2 in type 17", "17: mode 0", "17: n 0",
                             "17: n 1", "17: NaN", "17: negative", "17: no 0.0", "17: 0.0 before the end",
                             "17: -2 turned", "17: -2 behind"})
        EXPECT_EQ(forms.count(form), 1u) << form;
    std::vector<std::int32_t> both;
    std::set_intersection(from_root.begin(), from_root.end(), from_handles.begin(), from_handles.end(),
                          std::back_inserter(both));
    EXPECT_GT(both.size(), 100u);
    EXPECT_GT(model.dnah_count, 10);
    // A word no walk reaches lies before the last reachable primitive.
    std::set<std::int32_t> all(from_root);
    all.insert(from_handles.begin(), from_handles.end());
    const std::set<std::int32_t> unknown_types{1, 2, 12, 18, 20, 999};
    std::int32_t unreached_before_last = 0;
    for (std::int32_t at = 4; at < *all.rbegin(); at += 4)
        if (all.count(at) == 0 && unknown_types.count(load_i32(model.prim_data + at)) != 0) ++unreached_before_last;
    EXPECT_GT(unreached_before_last, 0);
}

// The golden mixed track's two track models (loose, and half the size in the archive): what the
// run wrote is what the per-path walk gives, and each way of the speed paths gives it too. Both
// speed paths serve the whole model, its lists cut short by -2 and its moved -2 included.
TEST(MixedShape, GoldenTrackModelsAreThoseOfThePerPathWalkEveryWay) {
    const std::int32_t lap = golden_lap();
    const fs::path source = golden_case / "source" / "knot", expected = golden_case / "expected" / "out" / "tonk";
    const std::pair<Image, Image> models[] = {
        {read_file(source / "knot.3do"), read_file(expected / "tonk.3do")},
        {member(parse_archive(read_file(source / "knot.dat")), "knot.3do").data,
         member(parse_archive(read_file(expected / "tonk.dat")), "tonk.3do").data},
    };
    for (const auto& [input, written] : models) {
        ASSERT_TRUE(per_path_track_model(input, lap) == written);
        for (const Ways ways : every_way) {
            SCOPED_TRACE(ways.breadth_first);
            SCOPED_TRACE(ways.replay);
            const Converted out = convert(input, lap, ways);
            EXPECT_EQ(out.error, "");
            EXPECT_TRUE(out.bytes == written);
            EXPECT_EQ(out.discovered, ways.breadth_first);
            EXPECT_EQ(out.replayed, ways.replay);
            EXPECT_FALSE(out.rediscovered);
        }
    }
}

// Its object models, stored in no order, hold the same forms; the distance pass gives the bytes
// the run wrote, which are the per-path walk's.
TEST(MixedShape, GoldenObjectModelsAreThoseOfThePerPathWalk) {
    const std::int32_t lap = golden_lap();
    int models = 0;
    for (const auto& file : fs::directory_iterator(golden_case / "source" / "knot")) {
        const std::string name = file.path().filename().string();
        const std::string extension = file.path().extension().string();
        if ((extension != ".3do" && extension != ".3DO") || name == "knot.3do") continue;
        SCOPED_TRACE(name);
        const Image input = read_file(file.path());
        const Image written = read_file(golden_case / "expected" / "out" / "tonk" / name);
        EXPECT_TRUE(per_path_object_model(input, lap) == written);
        Image image = input;
        ModelScratch scratch;
        convert_model_in_place(image.data(), static_cast<std::int32_t>(image.size()), lap, scratch);
        EXPECT_TRUE(image == written);
        ++models;
    }
    EXPECT_EQ(models, 6);
}

namespace {

const std::vector<Plane>& planes = four_planes;

// A 4-part section followed by a 1-part one, whose second child (-1 in a 1-part section) holds a
// leaf shared with the first; the model is handed to `shape`, then converted every way.
struct Small {
    PrimitiveData prims;
    TrackTree tree;
    Small() {
        tree = add_track_tree(prims, {{{4, {0, 100000, 150000, 200000}, cell_naming(1)},
                                       {1, {600000, 0, 0, 0}, cell_naming(3)}},
                                      4,
                                      {1, 2, 3, 4}});
    }
};

// Every way gives the per-path walk's bytes, or its failure; returns the outcome of the fastest.
Converted expect_every_way_alike(const Image& file) {
    const std::int32_t lap = 1000000;
    Converted reference;
    try {
        reference.bytes = per_path_track_model(file, lap);
    } catch (const FatalError& e) {
        reference.error = e.message;
    }
    Converted fastest;
    for (const Ways ways : every_way) {
        SCOPED_TRACE(ways.breadth_first);
        SCOPED_TRACE(ways.replay);
        Converted out = convert(file, lap, ways);
        EXPECT_EQ(out.error, reference.error);
        EXPECT_TRUE(out.bytes == reference.bytes);
        if (ways.breadth_first && ways.replay) fastest = out;
        // The depth-first recording walk serves the replay alike.
        if (!ways.breadth_first && ways.replay) {
            EXPECT_EQ(out.replayed, fastest.replayed);
        }
    }
    return fastest;
}

}  // namespace

// A distance list whose -2 the reversal moves (10, 20, 30, 0 with children A, -2, B, C become
// C, B, -2, A): the walk after it no longer reaches A and reaches B and C. Where A holds no cell
// and B and C were reached already, the cells are the same and the replay serves as it is;
// where A holds a cell, or B was reached by no walk before, the cells are discovered again; where
// B is junk, the next walk fails on it and so do the passes.
TEST(MixedShape, MovedMinusTwoCostsOnlyItsList) {
    enum class B { reached_before, new_cell, junk };
    struct Case {
        const char* label;
        bool a_holds_cell;
        B b;
        bool replayed, rediscovered;
    };
    for (const Case c : {Case{"the same cells", false, B::reached_before, true, false},
                         Case{"a cell dropped", true, B::reached_before, true, true},
                         Case{"a primitive no walk reached", false, B::new_cell, true, true},
                         Case{"junk", false, B::junk, false, true}}) {
        SCOPED_TRACE(c.label);
        Small s;
        const std::int32_t shared = s.prims.leaf();
        const std::int32_t a = s.prims.list({shared, c.a_holds_cell ? s.prims.cell(cell_naming(2)) : s.prims.leaf()});
        const std::int32_t b = c.b == B::reached_before ? shared
                               : c.b == B::new_cell     ? s.prims.cell(cell_naming(0))
                                                        : 0x40000000;
        const std::int32_t list = s.prims.distances(1, {{10.0f, a}, {20.0f, -2}, {30.0f, b}, {0.0f, shared}});
        s.prims.set_word(s.tree.sections[0] + prim::word_at(6), list);
        s.prims.set_word(s.tree.sections[1] + prim::word_at(6), s.prims.list({shared, -1}));
        const Converted out = expect_every_way_alike(model_file(s.prims, planes));
        EXPECT_TRUE(out.discovered);
        EXPECT_EQ(out.replayed, c.replayed);
        EXPECT_EQ(out.rediscovered, c.rediscovered);
    }
}

// The tree rewrites primitives that no walk reaches: a distance record behind a -2 among the
// section's children, and the onward link of a cell that only a side link leads to. Outside every
// claim that changes nothing a walk reads, and the replay serves. A hidden cell whose onward link
// is the child of a primitive the walk reached (its bytes shared with it) changes what the next
// walk reaches: the passes walk then.
TEST(MixedShape, WritesWhereNoWalkReaches) {
    for (const bool overlapping : {false, true}) {
        SCOPED_TRACE(overlapping);
        Small s;
        const std::int32_t section = s.tree.sections[0];
        s.prims.set_word(section + prim::word_at(6), -2);
        // c leads on to t: the repair of the hidden cell's onward link replaces c by t.
        const std::int32_t t = s.prims.cell(cell_naming(2));
        CellSpec c_shape = cell_naming(3);
        c_shape.links = {t, -1, -1, -1};
        const std::int32_t c = s.prims.cell(c_shape);
        std::int32_t hidden;
        if (overlapping) {
            // Type 13 (one child, at 32) four bytes into the hidden cell: its child is the onward link.
            hidden = s.prims.add({15, 13, -1, -1, -1, -1, -1, -1, -1, c});
            s.prims.set_word(section + prim::word_at(5), hidden + 4);
        } else {
            hidden = s.prims.add({15, -1, -1, -1, -1, -1, -1, -1, -1, c});
            s.prims.set_word(section + prim::word_at(5), s.prims.list({c, -1}));
        }
        s.prims.set_word(s.tree.cells[0] + prim::cell_link(3), hidden);
        const Converted out = expect_every_way_alike(model_file(s.prims, planes));
        EXPECT_TRUE(out.discovered);
        EXPECT_EQ(out.replayed, !overlapping);
        EXPECT_FALSE(out.rediscovered);
    }
}

// A list cut short by -2 still owns its whole size: the reversal of a distance list writes its
// entries behind the -2 too. A primitive lying there is changed by it (here its type word, to
// 990.0 as a float, a type that does not exist), so the distance pass must take it in the walk's
// order: the walk reaches it after the list is turned, and fails.
TEST(MixedShape, ListCutShortClaimsItsWholeSize) {
    PrimitiveData prims;
    const std::int32_t list = prims.distances(1, {{10.0f, prims.leaf()}, {20.0f, -2}, {30.0f, -1}, {0.0f, -1}});
    // A leaf over the third entry: its type word is the entry's distance (3, as a float a tiny one).
    prims.place_at(list + prim::distance_at(2), {prim::leaf, 0});
    const std::int32_t inside = list + prim::distance_at(2);
    prims.set_root(prims.list({list, inside}));
    const Image file = model_file(prims);
    for (const bool breadth_first : {true, false}) {
        SCOPED_TRACE(breadth_first);
        LoadedModel loaded(file);
        ModelScratch scratch;
        scratch.walk.breadth_first = breadth_first;
        EXPECT_FATAL(apply_distance_pass(loaded.model, 1000, scratch.walk, scratch.visited, &scratch.replay),
                     "Unsupported primitive type 1148682240 in 3do file\n");
        EXPECT_FALSE(scratch.walk.discovered);
    }
}

// The distance record behind a -2 shares its words with a primitive the walk reached (type 13,
// whose child lies at 32: the record's first value). The tree writes the section's new start, 0,
// there, and the next walk reaches offset 0, which holds no type: it fails, every way.
TEST(MixedShape, HiddenRecordInsideAReachedPrimitive) {
    Small s;
    const std::int32_t section = s.tree.sections[1];  // one part; first in the new order, starting at 0
    const std::int32_t at = s.prims.end();
    s.prims.place_at(at, {13, 0, 0, 0, 0, 0, prim::values, 4, -1, -1, -1, -1});
    s.prims.set_word(section + prim::word_at(0), at);
    s.prims.set_word(section + prim::word_at(6), -2);
    s.prims.set_word(section + prim::word_at(7), at + 24);
    const Image file = model_file(s.prims, planes);
    const std::int32_t lap = 1000000;
    const std::string message = "Unsupported primitive type " + std::to_string(s.tree.root) + " in 3do file\n";
    EXPECT_FATAL(per_path_track_model(file, lap), message);
    for (const Ways ways : every_way) {
        SCOPED_TRACE(ways.breadth_first);
        SCOPED_TRACE(ways.replay);
        EXPECT_EQ(convert(file, lap, ways).error, message);
    }
}

namespace {

// A root that reaches `list` along two paths: from two lists of the root, from the root and a
// "DNAH" entry, or through a list that both name (two lists down: `list` itself is named once).
enum class Parents { two_lists, root_and_handle, shared_above };
constexpr Parents every_parents[] = {Parents::two_lists, Parents::root_and_handle, Parents::shared_above};
const char* label(Parents parents) {
    return parents == Parents::two_lists ? "two lists" : parents == Parents::root_and_handle ? "root and handle" : "shared above";
}

struct Shared {
    std::int32_t root;
    std::vector<std::pair<std::int32_t, std::int32_t>> handles;
};

Shared share(PrimitiveData& prims, std::int32_t list, Parents parents) {
    if (parents == Parents::two_lists) return {prims.list({prims.list({list}), prims.list({list})}), {}};
    if (parents == Parents::root_and_handle) return {prims.list({list}), {{7, list}}};
    const std::int32_t above = prims.list({prims.list({list})});
    return {prims.list({above}), {{7, above}}};
}

// Distance lists whose turn moves their -2 (distances 10, 20, 0 or 10, 0: every child up to the
// 0.0 entry changes places). `first` and `second` are the children named before and after the
// turn; each is a distance list of its own, which only a walk that reaches it changes.
struct MovedCase {
    const char* label;
    int shape;  // 0: (first, -2, second) becomes (second, -2, first); 1: (-2, second) becomes
                // (second, -2); 2: (first, -2) becomes (-2, first)
    bool junk_exposed;  // the child exposed is no primitive at all
};
constexpr MovedCase moved_cases[] = {
    {"hides one child and exposes another", 0, false},
    {"exposes a child", 1, false},
    {"hides a child", 2, false},
    {"exposes junk", 1, true},
};

std::int32_t moved_list(PrimitiveData& prims, const MovedCase& c) {
    const std::int32_t first = prims.distances(1, {{30.0f, prims.leaf()}, {0.0f, -1}});
    const std::int32_t second = c.junk_exposed ? 0x40000000 : prims.distances(1, {{40.0f, prims.leaf()}, {0.0f, -1}});
    switch (c.shape) {
        case 0: return prims.distances(1, {{10.0f, first}, {20.0f, -2}, {0.0f, second}});
        case 1: return prims.distances(1, {{10.0f, -2}, {0.0f, second}});
        default: return prims.distances(1, {{10.0f, first}, {0.0f, -2}});
    }
}

}  // namespace

// An object model: the list reached the second time, after its turn, names other children, and
// those are changed (or refused) as a walk of every path changes them.
TEST(MovedMinusTwo, ObjectModelSharedListIsWalkedAgain) {
    for (const MovedCase& c : moved_cases) {
        for (const Parents parents : every_parents) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(label(parents));
            PrimitiveData prims;
            const Shared shared = share(prims, moved_list(prims, c), parents);
            prims.set_root(shared.root);
            const Image file = model_file(prims, {}, shared.handles);
            std::string expected_error;
            Image expected;
            try {
                expected = per_path_object_model(file, 1000);
            } catch (const FatalError& e) {
                expected_error = e.message;
            }
            EXPECT_EQ(expected_error.empty(), !c.junk_exposed);
            Image image = file;
            std::string error;
            try {
                convert_model_in_place(image.data(), static_cast<std::int32_t>(image.size()), 1000);
            } catch (const FatalError& e) {
                error = e.message;
            }
            EXPECT_EQ(error, expected_error);
            if (expected_error.empty()) {
                EXPECT_TRUE(image == expected);
            }
        }
    }
}

// The same lists in the track model, named by both sections, by one and a "DNAH" entry, or two
// lists down from a list that both sections name.
TEST(MovedMinusTwo, TrackModelSharedListIsWalkedAgain) {
    for (const MovedCase& c : moved_cases) {
        for (const Parents parents : every_parents) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(label(parents));
            Small s;
            std::int32_t list = moved_list(s.prims, c);
            std::vector<std::pair<std::int32_t, std::int32_t>> handles;
            if (parents == Parents::shared_above) list = s.prims.list({s.prims.list({list})});
            s.prims.set_word(s.tree.sections[0] + prim::word_at(6), list);
            if (parents == Parents::root_and_handle)
                handles.push_back({7, list});
            else
                s.prims.set_word(s.tree.sections[1] + prim::word_at(6), list);
            expect_every_way_alike(model_file(s.prims, planes, handles));
        }
    }
}

// A cell named by both sections whose re-winding moves its -2: reached again, it names other
// children, and a cell reached only then is re-wound too (or junk reached only then refused).
TEST(MovedMinusTwo, SharedCellIsWalkedAgainAfterItsRewinding) {
    for (const MovedCase& c : moved_cases) {
        SCOPED_TRACE(c.label);
        Small s;
        const std::int32_t first = s.prims.cell(cell_naming(2, {s.prims.leaf()}));
        const std::int32_t second = c.junk_exposed ? 0x40000000 : s.prims.cell(cell_naming(0, {s.prims.leaf()}));
        std::vector<std::int32_t> children = c.shape == 0   ? std::vector<std::int32_t>{first, -2, second}
                                             : c.shape == 1 ? std::vector<std::int32_t>{-2, second}
                                                            : std::vector<std::int32_t>{first, -2};
        const std::int32_t cell = s.prims.cell(cell_naming(1, children));
        for (const bool above : {false, true}) {
            SCOPED_TRACE(above ? "shared above" : "two sections");
            PrimitiveData prims = s.prims;
            const std::int32_t named = above ? prims.list({prims.list({cell})}) : cell;
            prims.set_word(s.tree.sections[0] + prim::word_at(6), named);
            prims.set_word(s.tree.sections[1] + prim::word_at(6), named);
            const Converted out = expect_every_way_alike(model_file(prims, planes));
            EXPECT_EQ(out.error.empty(), !c.junk_exposed);
        }
    }
}

// A list named along one path (P to L, L exposing Y once turned) gains a second path where a
// shared list, once turned, names P: its second visit walks P again, L again, and reaches Y.
TEST(MovedMinusTwo, TurnedListOpensASecondPathAbove) {
    Small s;
    const std::int32_t y = s.prims.distances(1, {{40.0f, s.prims.leaf()}, {0.0f, -1}});
    const std::int32_t p = s.prims.list({s.prims.distances(1, {{10.0f, -2}, {0.0f, y}})});
    const std::int32_t shared = s.prims.distances(1, {{10.0f, s.prims.leaf()}, {20.0f, -2}, {0.0f, p}});
    s.prims.set_word(s.tree.sections[0] + prim::word_at(6), s.prims.list({s.prims.list({p}), shared}));
    s.prims.set_word(s.tree.sections[1] + prim::word_at(6), shared);
    const Converted out = expect_every_way_alike(model_file(s.prims, planes));
    EXPECT_FALSE(out.discovered);
}
