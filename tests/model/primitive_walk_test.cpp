// The primitive table, the walk over the primitive graph and the distance pass.

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <cmath>
#include <limits>

#include "model/loaded_model.h"
#include "model/model_scratch.h"
#include "model/primitive_walk.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/fatal_matchers.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

constexpr std::int32_t trap_type = 1;  // unsupported: a walk that reaches it fails

std::vector<std::int32_t> walk_order(LoadedModel& loaded) {
    VisitLog log;
    walk_primitives(log.visitor(), loaded.model);
    return log.offsets;
}

// A type-17 primitive's distances and children, read back.
struct DistanceList {
    std::vector<float> distances;
    std::vector<std::int32_t> children;
};

DistanceList distance_list(const Image& prims, std::int32_t at) {
    DistanceList list;
    std::int32_t n = prim_word(prims, at + 16);
    for (std::int32_t i = 0; i < n; ++i) {
        list.distances.push_back(prim_float(prims, at + prim::distance_at(i)));
        list.children.push_back(prim_word(prims, at + prim::distance_child(i)));
    }
    return list;
}

// The distance pass one way or the other: its failure, if any, and whether the discovery served.
std::pair<std::string, bool> distance_pass(LoadedModel& loaded, std::int32_t lap, bool breadth_first) {
    ModelScratch scratch;
    scratch.walk.breadth_first = breadth_first;
    std::string error;
    try {
        apply_distance_pass(loaded.model, lap, scratch.walk, scratch.visited, &scratch.replay);
    } catch (const FatalError& e) {
        error = e.message;
    }
    return {error, scratch.walk.discovered};
}

}  // namespace

TEST(PrimitiveTable, HasTwentyNineTypesClosedByMinusOne) {
    EXPECT_EQ(std::size(primitive_types), 30u);
    EXPECT_EQ(primitive_types[29].type_id, -1);
    EXPECT_EQ(find_primitive_type(17)->operation, &reverse_distance_list);
    for (std::int32_t id : {1, 2, 12, 18, 20, 2074, 2083, -1}) EXPECT_EQ(find_primitive_type(id), nullptr) << id;
}

// Each type's children are found exactly where the table says: every other word of the primitive
// names a primitive of an unsupported type, so a misplaced read fails the walk.
TEST(PrimitiveWalk, EveryTypeFindsItsChildrenAndNothingElse) {
    struct Case {
        std::int32_t type_id;
        std::vector<std::int32_t> child_fields;  // byte offsets of the children, in enumeration order
        std::int32_t count_field;                // -1: fixed children
    };
    const Case cases[] = {
        {3, {}, -1},         {4, {8, 12, 16}, 4},   {5, {4}, -1},      {6, {8}, -1},      {7, {8, 12}, -1},
        {8, {8, 12, 16, 20}, -1}, {9, {8, 12, 16}, -1}, {10, {8, 12, 16}, -1}, {11, {8, 12}, -1},
        {13, {32}, -1},      {14, {}, -1},          {15, {76, 92}, 60}, {16, {}, -1},      {17, {24, 32, 40}, 16},
        {19, {32}, -1},      {25, {36}, -1},        {31, {}, -1},      {32, {}, -1},      {33, {}, -1},
        {2563, {}, -1},      {2069, {}, -1},        {2075, {}, -1},    {2076, {}, -1},    {2077, {}, -1},
        {2078, {}, -1},      {2079, {}, -1},        {2080, {}, -1},    {2081, {}, -1},    {2082, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type_id);
        PrimitiveData prims;
        std::int32_t trap = prims.leaf(trap_type);
        std::vector<std::int32_t> words(30, trap);
        words[0] = c.type_id;
        std::vector<std::int32_t> leaves;
        for (std::int32_t field : c.child_fields) {
            leaves.push_back(prims.leaf());
            words[static_cast<size_t>(field / 4)] = leaves.back();
        }
        if (c.count_field >= 0) words[static_cast<size_t>(c.count_field / 4)] = static_cast<std::int32_t>(leaves.size());
        std::int32_t at = prims.add(words);
        prims.set_root(at);
        LoadedModel loaded(model_file(prims));
        std::vector<std::int32_t> expected = leaves;
        expected.push_back(at);
        EXPECT_EQ(walk_order(loaded), expected);
    }
}

TEST(PrimitiveWalk, PostOrderFromTheRootThenTheHandles) {
    PrimitiveData prims;
    std::int32_t b = prims.leaf(), c = prims.leaf(), d = prims.leaf(), e = prims.leaf();
    std::int32_t a = prims.add({7, 0, b, c});
    std::int32_t root = prims.list({a, -1, d});  // -1 is a missing child, skipped
    struct Case {
        const char* label;
        std::int32_t root;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {"root and handles", root, {b, c, a, d, root, e}},  // a, reached again from a handle, is not walked again
        {"no root: only the handles", -1, {e, b, c, a}},
        {"root offset 0: nothing at all", 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        prims.set_root(k.root);
        LoadedModel loaded(model_file(prims, {}, {{5, e}, {6, a}}));
        EXPECT_EQ(walk_order(loaded), k.expected);
    }
}

TEST(PrimitiveWalk, ChildListsEndAtMinusTwo) {
    PrimitiveData prims;
    std::int32_t trap = prims.leaf(trap_type);
    std::int32_t a = prims.leaf();
    std::int32_t list = prims.list({a, -2, trap});
    std::int32_t fixed = prims.add({8, 0, -2, trap, trap, trap});
    std::int32_t root = prims.list({list, fixed});
    prims.set_root(root);
    LoadedModel loaded(model_file(prims));
    EXPECT_EQ(walk_order(loaded), (std::vector<std::int32_t>{a, list, fixed, root}));
}

TEST(PrimitiveWalk, OffsetsAndTypesAreCheckedWhenReached) {
    struct Case {
        const char* label;
        std::int32_t type_at_end;  // type of an 8-byte primitive closing the data
        std::int32_t shift;        // root = its offset + shift
        const char* message;       // null: the walk succeeds
    };
    const Case cases[] = {
        {"offset prim_size - 8", 3, 0, nullptr},
        {"offset prim_size - 7", 3, 1, "Primitive offset %d in 3do file out of range\n"},
        {"type 1", 1, 0, "Unsupported primitive type 1 in 3do file\n"},
        {"type 2", 2, 0, "Unsupported primitive type 2 in 3do file\n"},
        {"type 12", 12, 0, "Unsupported primitive type 12 in 3do file\n"},
        {"type 18", 18, 0, "Unsupported primitive type 18 in 3do file\n"},
        {"type 20", 20, 0, "Unsupported primitive type 20 in 3do file\n"},
        {"the closing row's -1", -1, 0, "Unsupported primitive type -1 in 3do file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrimitiveData prims;
        std::int32_t list = prims.list({0});
        prims.leaf(trap_type);  // never reached: never looked at
        std::int32_t last = prims.add({c.type_at_end, 0});
        std::int32_t root = last + c.shift;
        prims.set_word(list + prim::word_at(0), root);
        prims.set_root(list);
        LoadedModel loaded(model_file(prims));
        if (c.message == nullptr) {
            EXPECT_EQ(walk_order(loaded), (std::vector<std::int32_t>{root, list}));
        } else {
            EXPECT_FATAL(walk_order(loaded), format_text(c.message, root));
        }
    }
    PrimitiveData prims;
    prims.set_root(-5);
    LoadedModel negative(model_file(prims));
    EXPECT_FATAL(walk_order(negative), "Primitive offset -5 in 3do file out of range\n");
}

// Counts, child offsets and entries beyond the first 8 bytes are checked before they are read.
TEST(PrimitiveWalk, FieldsPastTheDataAreRefused) {
    struct Case {
        const char* label;
        std::vector<std::int32_t> words;  // the last primitive of the data
    };
    const Case cases[] = {
        {"list whose count runs past the data", {4, 3, -1}},
        {"child field past the data", {6, 0}},
        {"cell without its entry count", {15, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"distance list whose entries run past the data", {17, 0, 0, 0, 2, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrimitiveData prims;
        prims.set_root(prims.add(c.words));
        LoadedModel loaded(model_file(prims));
        EXPECT_FATAL(walk_order(loaded), "Unexpected end of file buffer\n");
    }
}

// A cyclic file never ends under the per-path walk; here every primitive is handled once.
TEST(PrimitiveWalk, CyclesAreWalkedOnce) {
    PrimitiveData prims;
    std::int32_t a = prims.list({-1, -1});
    std::int32_t b = prims.list({a, -1});
    prims.set_word(a + 8, b);  // a -> b -> a
    prims.set_word(a + 12, a);  // and a -> a
    prims.set_root(a);
    LoadedModel loaded(model_file(prims, {}, {{0, b}}));
    EXPECT_EQ(walk_order(loaded), (std::vector<std::int32_t>{b, a}));
}

// The linear walk calls its visitor exactly at the first visit of each primitive by the per-path
// walk, so every visitor that acts once per primitive gives the same bytes; primitives off the
// 4-byte grid (shift 1 to 3) are tracked as well as those on it.
TEST(PrimitiveWalk, MatchesThePerPathWalkOnSharedSubTrees) {
    for (std::int32_t shift : {0, 1, 2, 3}) {
        SCOPED_TRACE(shift);
        const std::int32_t lap = 1000;
        PrimitiveData prims;
        prims.pad_to(4 + shift);
        std::int32_t leaf = prims.leaf();
        std::int32_t top = shared_lattice(prims, 6, 5, 3, [&](int i) {
            return prims.distances(1, {{10.0f * static_cast<float>(i + 1), leaf}, {25.5f, -1}, {0.0f, leaf}});
        });
        prims.set_root(top);
        std::int32_t middle = prims.word(top + prim::word_at(2));
        Image file = model_file(prims, {}, {{0, middle}, {0, leaf}});

        LoadedModel fast(file), slow(file);
        VisitLog fast_log, slow_log;
        walk_primitives(fast_log.visitor(), fast.model);
        per_path_walk(slow_log.visitor(), slow.model);
        EXPECT_GT(slow_log.offsets.size(), 10 * fast_log.offsets.size());
        EXPECT_EQ(fast_log.offsets, slow_log.firsts());

        for (LoadedModel* loaded : {&fast, &slow}) {
            OffsetSet visited;
            visited.reset(loaded->model.prim_size);
            const PrimitiveVisitor distance = [&](std::int32_t at, ModelSections& m, const PrimitiveType& row) {
                apply_primitive_operations(at, m, row, visited, lap);
            };
            if (loaded == &fast)
                walk_primitives(distance, loaded->model);
            else
                per_path_walk(distance, loaded->model);
        }
        EXPECT_EQ(fast.prims(), slow.prims());
        EXPECT_NE(fast.prims(), LoadedModel(file).prims());
    }
}

TEST(DistanceList, ReversedAndComplementedUpToTheZeroEntry) {
    const std::int32_t lap = 100;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* label;
        std::int32_t mode;
        std::vector<float> distances;
        std::vector<float> expected;        // empty: unchanged
        std::vector<int> expected_children;  // indexes of the original children
    };
    const Case cases[] = {
        {"the example", 1, {10, 20, 30, 0}, {70, 80, 90, 0}, {3, 2, 1, 0}},
        {"entries after the zero stay", 1, {5, 0, 7, 0}, {95, 0, 7, 0}, {1, 0, 2, 3}},
        {"zero first", 1, {0, 40}, {0, 40}, {0, 1}},
        {"negative zero counts as zero", 1, {30, -0.0f}, {70, -0.0f}, {1, 0}},
        {"rounded to single precision", 1, {0.1f, 0}, {static_cast<float>(100.0 - double{0.1f}), 0}, {1, 0}},
        {"mode 0", 0, {10, 0}, {}, {}},
        {"mode 2", 2, {10, 0}, {}, {}},
        {"one entry", 1, {0}, {}, {}},
        {"no entry", 1, {}, {}, {}},
        {"first non-positive is negative", 1, {10, -1, 0}, {}, {}},
        {"first non-positive is NaN", 1, {10, nan, 0}, {}, {}},
        {"all positive", 1, {10, 20, 30}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrimitiveData prims;
        std::vector<std::pair<float, std::int32_t>> entries;
        for (size_t i = 0; i < c.distances.size(); ++i)
            entries.push_back({c.distances[i], 100 + static_cast<std::int32_t>(i)});
        std::int32_t at = prims.distances(c.mode, entries);
        Image data = prims.bytes();
        reverse_distance_list(data.data() + at, static_cast<std::int64_t>(data.size()) - at, lap);
        if (c.expected.empty()) {
            EXPECT_EQ(data, prims.bytes());
            continue;
        }
        DistanceList out = distance_list(data, at);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out.distances[i], c.expected[i]) << i;
            EXPECT_EQ(std::signbit(out.distances[i]), std::signbit(c.expected[i])) << i;
            EXPECT_EQ(out.children[i], 100 + c.expected_children[i]) << i;
        }
        EXPECT_EQ(Image(data.begin(), data.begin() + at + 20), Image(prims.bytes().begin(), prims.bytes().begin() + at + 20));
    }
}

TEST(ConvertModelInPlace, ReversesEachListOnceAndChangesNothingElse) {
    const std::int32_t lap = 100;
    // Built twice the same way, so that both have the same offsets.
    auto build = [](float first, bool reversed) {
        PrimitiveData prims;
        std::int32_t a = prims.leaf(), b = prims.leaf();
        std::int32_t list = reversed ? prims.distances(1, {{first, b}, {0, a}}) : prims.distances(1, {{first, a}, {0, b}});
        prims.set_root(prims.list({list, list}));  // reached twice from the root, once more from a handle
        ModelFileSpec shape;
        shape.header_word = 9;
        shape.sections = {{"SZYX", 1, image_of("xyz")}, {"MIRP", 2, prims.bytes()},
                         {"NALP", 3, plane_data({{1, 2, 3, 4}})}, {"DNAH", 4, words_data({0, list})}};
        shape.trailing = image_of("tail");
        return build_model(shape);
    };
    Image image = build(10, false);
    convert_model_in_place(image.data(), static_cast<std::int32_t>(image.size()), lap);
    // Sections, their order, fill bytes and trailing bytes stay as they were.
    EXPECT_EQ(image, build(90, true));
}

TEST(ConvertModelInPlace, NoRootLeavesTheModelUnchanged) {
    const std::int32_t lap = 100;
    PrimitiveData prims;
    std::int32_t list = prims.distances(1, {{10, -1}, {0, -1}});
    Image image = model_file(prims, {}, {{0, list}});  // root offset 0
    Image converted = image;
    convert_model_in_place(converted.data(), static_cast<std::int32_t>(converted.size()), lap);
    EXPECT_EQ(converted, image);
}

// The per-path walk would take astronomically long here (4^60 paths); this one is linear.
TEST(ConvertModelInPlace, SharedSubTreesConvertInLinearTime) {
    const std::int32_t lap = 1000;
    PrimitiveData prims;
    std::int32_t leaf = prims.leaf();
    std::vector<std::int32_t> bottoms;
    std::int32_t top = shared_lattice(prims, 60, 400, 4, [&](int i) {
        bottoms.push_back(prims.distances(1, {{static_cast<float>(i + 1), leaf}, {0, -1}}));
        return bottoms.back();
    });
    prims.set_root(top);
    Image image = model_file(prims);
    auto started = std::chrono::steady_clock::now();
    convert_model_in_place(image.data(), static_cast<std::int32_t>(image.size()), lap);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 1.0);
    Image out = parse_model(image).data("MIRP");
    size_t reached = 0;
    for (size_t i = 0; i < bottoms.size(); ++i) {
        DistanceList list = distance_list(out, bottoms[i]);
        // Reached by many paths (or by none), but reversed at most once: 1000 - (i + 1) or unchanged.
        float d = list.distances[0];
        EXPECT_TRUE(d == 1000.0f - static_cast<float>(i + 1) || d == static_cast<float>(i + 1)) << i;
        EXPECT_EQ(list.children[0] == -1, d != static_cast<float>(i + 1)) << i;
        reached += list.children[0] == -1;
    }
    EXPECT_GT(reached, bottoms.size() / 2);
}

TEST(ConvertModelInPlace, MillionPrimitiveChainDoesNotExhaustTheStack) {
    const std::int32_t lap = 1000;
    const std::int32_t length = 1000000;
    PrimitiveData prims;
    // Type 5 keeps its one child at byte 4: primitive i at 4 + 8i names primitive i + 1.
    std::vector<std::int32_t> words;
    for (std::int32_t i = 0; i < length; ++i) words.insert(words.end(), {5, 4 + 8 * (i + 1)});
    prims.add(words);
    std::int32_t end = prims.distances(1, {{250, -1}, {0, -1}});
    ASSERT_EQ(end, 4 + 8 * length);
    prims.set_root(4);
    Image image = model_file(prims);
    convert_model_in_place(image.data(), static_cast<std::int32_t>(image.size()), lap);
    EXPECT_EQ(distance_list(parse_model(image).data("MIRP"), end).distances[0], 750.0f);
}

// The track model's distance pass discovers the graph breadth first and applies the operations in
// address order when nothing can fail and no two primitives share a word; otherwise it walks depth
// first. Shared lattices on and off the 4-byte grid, as built and with words overwritten by
// offsets, -1, -2 and types: the bytes or the failure are those of the depth-first walk alone, and
// both ways occur.
TEST(DistancePass, BreadthFirstDiscoveryMatchesTheDepthFirstWalk) {
    const std::int32_t lap = 1000;
    int discovered = 0, walked = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        PrimitiveData prims;
        prims.pad_to(4 + static_cast<std::int32_t>(seed % 8 == 0 ? seed / 8 % 3 + 1 : 0));
        std::vector<std::int32_t> made;
        const std::int32_t leaf = prims.leaf();
        const std::int32_t top = shared_lattice(prims, 3, 6, 3, [&](int i) {
            made.push_back(prims.distances(1, {{10.0f * static_cast<float>(i + 1), leaf}, {5.0f, -1}, {0.0f, leaf}}));
            return made.back();
        });
        prims.set_root(top);
        std::uint32_t state = seed * 7919u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        const int changes = seed <= 20 ? 0 : static_cast<int>(next() % 3) + 1;
        const std::int32_t words = prims.end() / 4;
        for (int k = 0; k < changes; ++k) {
            const std::int32_t at = 4 * (1 + static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(words - 1)));
            const std::int32_t choices[] = {-1, -2, 3, 4, 17, 99, leaf, made[next() % made.size()]};
            prims.set_word(at, choices[next() % std::size(choices)]);
        }
        const Image file = model_file(prims, {}, {{0, made.front()}});
        LoadedModel fast(file), slow(file);
        const auto [fast_error, served] = distance_pass(fast, lap, true);
        EXPECT_EQ(fast_error, distance_pass(slow, lap, false).first);
        EXPECT_EQ(fast.image, slow.image);
        if (seed <= 20 && seed % 8 != 0) {
            EXPECT_TRUE(served);
            EXPECT_NE(fast.image, file);
        }
        (served ? discovered : walked) += 1;
    }
    EXPECT_GT(discovered, 40);
    EXPECT_GT(walked, 40);
}

// Whether the claims of primitives share a word is told from where each claim starts and ends:
// claims that touch, share a last word, hold another primitive, or cross the 256 bytes of one
// group of marks into the next. The discovery serves exactly where no two claims share a word,
// and the bytes are the depth-first walk's either way.
TEST(DistancePass, BreadthFirstDiscoveryGivesUpExactlyOnSharedWords) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> placed;  // offset, words
        bool discovered;
    };
    const std::int32_t leaf = prim::leaf;
    auto table = [](std::int32_t count) {
        std::vector<std::int32_t> words{prim::values, count};
        words.resize(static_cast<size_t>(2 + count), 7);
        return words;
    };
    const Case cases[] = {
        {"leaves one word apart", {{200, {leaf}}, {204, {leaf}}}, true},
        {"a table up to the next primitive", {{100, table(2)}, {116, {leaf}}}, true},
        {"a table over the next primitive's type word", {{100, table(3)}, {116, {leaf}}}, false},
        {"a table up to the next primitive across groups", {{240, table(6)}, {272, {leaf}}}, true},
        {"a table into the next group's first primitive", {{240, table(7)}, {272, {leaf}}}, false},
        {"a table over several groups holding a primitive", {{8, table(300)}, {600, {leaf}}}, false},
        {"a table over several groups, then a primitive", {{8, table(300)}, {1216, {leaf}}}, true},
        {"two claims ending on one word", {{100, table(3)}, {108, table(1)}}, false},
        {"a list ended early by -1 children, apart", {{100, {prim::list, 1, -1}}, {112, {leaf}}}, true},
    };
    const std::int32_t lap = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimitiveData prims;
        std::vector<std::int32_t> children;
        for (const auto& [at, words] : c.placed) {
            prims.place_at(at, words);
            children.push_back(at);
        }
        prims.pad_to(1400);
        const std::int32_t end_leaf = prims.leaf();
        children.push_back(prims.distances(1, {{10.0f, end_leaf}, {5.0f, -1}, {0.0f, -1}}));
        prims.set_root(prims.list(children));
        const Image file = model_file(prims, {}, {{0, children.back()}});
        LoadedModel fast(file), slow(file);
        const auto [fast_error, served] = distance_pass(fast, lap, true);
        EXPECT_EQ(fast_error, "");
        EXPECT_EQ(distance_pass(slow, lap, false).first, "");
        EXPECT_EQ(fast.image, slow.image);
        EXPECT_NE(fast.image, file);
        EXPECT_EQ(served, c.discovered);
    }
}
