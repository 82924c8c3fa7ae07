// The track model converted with its cell passes replaying the distance pass's walk and with them
// walking every time, the distance pass discovering breadth first or walking depth first only:
// the bytes, or the failure, must be the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/loaded_model.h"
#include "model/model_scratch.h"
#include "model/section_tree.h"
#include "support/fixtures/archive_builder.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

constexpr std::int32_t lap = 1000000;

struct Outcome {
    std::string error;  // empty: converted
    Image bytes;
    bool replayed = false;
    bool discovered = false;    // the distance pass went breadth first
    bool rediscovered = false;  // the cells were discovered again before the cell passes
};

Outcome convert(const Image& file, bool replay) {
    Image image = file;
    ModelScratch scratch;
    scratch.replay.enabled = replay;
    scratch.walk.breadth_first = replay;
    Outcome out;
    try {
        out.bytes = convert_track_model(image.data(), static_cast<std::int32_t>(image.size()), lap, scratch);
        out.replayed = scratch.replay.usable;
        out.discovered = scratch.walk.discovered;
        out.rediscovered = scratch.replay.rediscovered;
    } catch (const FatalError& e) {
        out.error = e.message;
    }
    return out;
}

// Both ways; returns whether the replay served the cell passes (and with `discovered`, whether the
// distance pass went breadth first; with `rediscovered`, whether the cells were discovered again).
bool expect_same_both_ways(const Image& file, bool* discovered = nullptr, bool* rediscovered = nullptr) {
    const Outcome replayed = convert(file, true);
    const Outcome walked = convert(file, false);
    EXPECT_EQ(replayed.error, walked.error);
    EXPECT_TRUE(replayed.bytes == walked.bytes);
    EXPECT_FALSE(walked.replayed);
    if (discovered != nullptr) *discovered = replayed.discovered;
    if (rediscovered != nullptr) *rediscovered = replayed.rediscovered;
    return replayed.replayed;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

Image read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Image(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<Plane>& planes = four_planes;

// A track tree of a 4-part, a 2-part and a 1-part section, its part children holding sub-trees of
// cells and distance lists shared among themselves. The cells lie in rows of three (side 1 and
// side 3 lead along the row); their side-0, side-2 and onward links lead to any cell, so that the
// repair of onward links follows them.
struct GeneratedTrack {
    PrimitiveData prims;
    TrackTree tree;
    std::vector<std::int32_t> cells;
    std::vector<std::int32_t> primitives;  // some primitives' offsets, cells among them
};

GeneratedTrack generated_track(std::uint32_t seed) {
    GeneratedTrack g;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<std::int32_t> cells;
    const std::int32_t leaf = g.prims.leaf();
    const std::int32_t top = shared_lattice(g.prims, 4, 6, 3, [&](int i) {
        if (i % 2 == 0) {
            cells.push_back(g.prims.cell(cell_naming(i, {leaf, -1})));
            return cells.back();
        }
        return g.prims.distances(1, {{1000.0f * static_cast<float>(i), leaf}, {0.0f, leaf}});
    });
    g.tree = add_track_tree(g.prims, {{{4, {0, 100000, 150000, 200000}, cell_naming(1)},
                                       {2, {300000, 350000, 350000, 350000}, cell_naming(2)},
                                       {1, {600000, 0, 0, 0}, cell_naming(3)}},
                                      5,
                                      {1, 2, 3, 4, 5, 6, 7, 8}});
    for (std::int32_t section : g.tree.sections) g.prims.set_word(section + prim::word_at(6), top);
    cells.insert(cells.end(), g.tree.cells.begin(), g.tree.cells.end());
    auto any_cell = [&] { return next() % 4 == 0 ? -1 : cells[next() % cells.size()]; };
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::int32_t cell = cells[i];
        const bool first = i % 3 == 0, last = i % 3 == 2 || i + 1 == cells.size();
        g.prims.set_word(cell + prim::cell_link(0), any_cell());
        g.prims.set_word(cell + prim::cell_link(1), first ? -1 : cells[i - 1]);
        g.prims.set_word(cell + prim::cell_link(2), any_cell());
        g.prims.set_word(cell + prim::cell_link(3), last ? -1 : cells[i + 1]);
        g.prims.set_word(cell + 36, any_cell());
    }
    g.cells = cells;
    g.primitives = cells;
    for (const auto* more : {&g.tree.sections, &g.tree.records})
        g.primitives.insert(g.primitives.end(), more->begin(), more->end());
    g.primitives.insert(g.primitives.end(), {leaf, top, g.tree.lookup, g.tree.group, g.tree.cell_list});
    return g;
}

}  // namespace

// The models of the golden tracks, loose or in the archive: the breadth-first discovery and the
// replay serve them all.
TEST(CellReplay, GoldenTrackModelsConvertAlikeBothWays) {
    const std::filesystem::path golden = std::filesystem::path(TRACKREV_SOURCE_DIR) / "tests" / "golden";
    int models = 0;
    for (const auto& track : std::filesystem::directory_iterator(golden)) {
        if (!track.is_directory()) continue;
        for (const auto& source : std::filesystem::directory_iterator(track.path() / "source")) {
            const std::string name = source.path().filename().string();
            Image model;
            for (const auto& file : std::filesystem::directory_iterator(source.path())) {
                const std::string file_name = lower(file.path().filename().string());
                if (file_name == lower(name + ".3do")) model = read_file(file.path());
                if (model.empty() && file_name == lower(name + ".dat"))
                    for (const ParsedMember& member : parse_archive(read_file(file.path())))
                        if (lower(member.name) == lower(name + ".3do")) model = member.data;
            }
            SCOPED_TRACE(name);
            ASSERT_FALSE(model.empty());
            bool discovered = false;
            EXPECT_TRUE(expect_same_both_ways(model, &discovered));
            EXPECT_TRUE(discovered);
            ++models;
        }
    }
    EXPECT_GE(models, 4);
}

// Generated models with shared sub-trees, as built and with words overwritten at random by
// offsets, -1, -2 and types: whichever way the passes go, the outcome is the same, and both ways
// occur.
TEST(CellReplay, GeneratedModelsConvertAlikeBothWays) {
    int replayed = 0, walked = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        GeneratedTrack g = generated_track(seed);
        std::uint32_t state = seed * 7919u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        const int changes = seed <= 20 ? 0 : static_cast<int>(next() % 4) + 1;
        const std::int32_t words = g.prims.end() / 4;
        for (int k = 0; k < changes; ++k) {
            const std::int32_t at = 4 * (1 + static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(words - 1)));
            const std::int32_t choices[] = {-1, -2, 4, 15, 16, 17, g.cells[next() % g.cells.size()],
                                            g.primitives[next() % g.primitives.size()]};
            g.prims.set_word(at, choices[next() % std::size(choices)]);
        }
        const bool served = expect_same_both_ways(model_file(g.prims, planes, {{0, g.cells.front()}}));
        (served ? replayed : walked) += 1;
        if (seed <= 20) {
            EXPECT_TRUE(served);
        }
    }
    EXPECT_GT(replayed, 20);
    EXPECT_GT(walked, 20);
}

// A stored -2 ends a list's children; the tree's exchange of a section's parts (4 parts: 0 with 3)
// and the reversal of a distance list move it, so that a later walk no longer reaches a cell that
// the distance pass reached, or reaches one that it did not. The cells are discovered again then.
TEST(CellReplay, ListEndedEarlyIsDiscoveredAgain) {
    struct Case {
        const char* label;
        bool in_distance_list;
    };
    for (const Case c : {Case{"section parts", false}, Case{"distance list", true}}) {
        SCOPED_TRACE(c.label);
        PrimitiveData prims;
        const std::int32_t hidden = prims.cell(cell_naming(2));
        TrackTree tree = add_track_tree(prims, {{{4, {0, 100000, 150000, 200000}, cell_naming(1)},
                                                 {1, {600000, 0, 0, 0}, cell_naming(3)}},
                                                4,
                                                {}});
        const std::int32_t section = tree.sections[0];
        if (c.in_distance_list) {
            // Children hidden, -2, leaf before the 0.0 entry: reversed, the walk reaches the leaf only.
            const std::int32_t list = prims.distances(1, {{10.0f, -1}, {20.0f, -2}, {0.0f, prims.leaf()}});
            prims.set_word(list + prim::distance_child(0), hidden);
            prims.set_word(section + prim::word_at(6), list);
        } else {
            // Parts: the record, the hidden cell, a leaf, then -2: exchanged, the -2 comes first.
            prims.set_word(section + prim::word_at(0), tree.records[0]);
            prims.set_word(section + prim::word_at(1), hidden);
            prims.set_word(section + prim::word_at(3), -2);
        }
        bool rediscovered = false;
        EXPECT_TRUE(expect_same_both_ways(model_file(prims, planes), nullptr, &rediscovered));
        EXPECT_TRUE(rediscovered);
    }
}
