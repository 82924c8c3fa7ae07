#pragma once
// The track model's replay cache: the cells that the distance pass's walk reached, so that the two
// passes over the cells (marking planes, re-winding) can visit them without walking the graph again.
//
// What it assumes, in one place. A walk's result depends only on the bytes it reads: types, counts
// and child fields. The recording walk (or the breadth-first discovery, which claims the same)
// gives each primitive it reaches a claim on the bytes it may be read or written at: what its
// enumerator read (its type word at least), and for a counted type the whole of its nominal
// size (a list's or table's words, a distance list's entries, a cell's entries), which the
// operation, the tree reversal and the re-winding may write. The cache serves when:
//  1. no two claims share a 4-byte word, and every claim starts and ends on a word boundary;
//  2. every write between the walks (distance lists, the tree's lists and tables, onward links)
//     lies inside the claim of a primitive the walk reached, the primitive it belongs to, or
//     outside every claim; an onward link is rewritten inside a claim only in a cell;
//  3. every counted list that the walk found ended early by a stored -2 and that may be permuted
//     before the cell passes (`cut_lists`: distance lists their operation turns, the tree's
//     lists) names the same children, up to its -2, before the cell passes as the walk found; or,
//     where one does not, each child it names now was reached, and no sub-tree it names no more
//     holds a cell. (No other list is written between the walks, by 2.)
// Then every write between the walks only permutes child fields of lists without a -2 in the
// permuted part, or changes values or words that no enumerator reads, so a later walk reaches the
// same primitives (condition 3: or, where a -2 moved, the same cells, and nothing it could fail
// on), each once. Where condition 3 fails, the cells are discovered again breadth first on the
// bytes as the cell passes will find them (the cost of that list is one more discovery, not a
// walk); where 1 or 2 fail, or that discovery gives up, the passes walk, and fail, exactly as
// without the cache.
//  4. (the re-winding only) every cell the walk found cut short by a -2 whose re-winding would
//     make it name other children names, once re-wound, only primitives the walk reached; or the
//     cells came from a discovery and each cell that does not is reached along one path only
//     (renamed_lists_reached_once, with the children that cut lists name anew as further names):
//     the walk of the re-winding reaches such a cell again, after it is re-wound, only along a
//     second path. Otherwise the re-winding walks (and walks a cell again where that changed
//     its children, primitive_walk.h) while the marking may still replay.
// Re-winding changes only its own cell's bytes (within its claim), so the order of the cells
// cannot matter to it; marking fails on the first plane index out of range in walk order, so a
// replay that meets such an index forgets its marks and walks instead (otherwise nothing can fail
// and the order of setting marks is moot).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/model_container.h"
#include "model/primitive_walk.h"
#include "support/bytes.h"
#include "support/image_block.h"

namespace trackrev {

struct CellReplay {
    // False: the cell passes always walk; the tests compare the two ways.
    bool enabled = true;
    LargeVector<std::int32_t> cells;     // the cells reached: in the order the walk finished them, or
                                         // in address order after a breadth-first discovery
    LargeVector<std::uint64_t> claimed;  // one bit per 4-byte word claimed by a finished primitive
                                         // (the depth-first recording walk's)
    const OffsetSet* finished = nullptr;  // the primitives reached: `recorded`, or the discovery's
    OffsetSet recorded;  // the primitives the recording walk has finished (some it walks twice)
    const WalkState* discovery = nullptr;  // after a breadth-first discovery: the claims are its
    // The counted lists that a stored -2 ends and that may be permuted before the cell passes
    // (distance lists that their operation turns, the tree's lists), one after another: offset,
    // the number of children before the -2 as the walk found them, those children.
    std::vector<std::int32_t> cut_lists;
    bool usable = true;
    bool rediscovered = false;  // condition 3 failed and a second discovery served
    // The cells the walk reached that name other children once re-wound (condition 4): offset,
    // where the discovery listed it (or -1), the number n of those children, the n children, one
    // cell after another (as renamed_lists_reached_once takes them); and whether such a
    // cell's entries run past the data.
    std::vector<std::int32_t> rewound_children;
    std::vector<std::int32_t> named_anew;  // children that cut lists name now and did not then
    std::int32_t noting_index = -1;        // where the discovery listed the list being noted
    bool rewinding_renames = false;
};

// Before the recording walk over `model`.
void replay_begin(CellReplay& replay, const ModelSections& model);

// Bytes from the start of a primitive of `row`'s type that a walk, its operation, the tree
// reversal or the re-winding may read or write: what `read_extent` says at least, and a counted
// type's nominal size. Not limited to the data; `primitive` has at least 8 bytes.
inline std::int64_t claim_extent(const PrimitiveType& row, const std::uint8_t* primitive, std::int64_t room,
                                 std::int64_t read_extent) {
    std::int64_t extent = read_extent > 4 ? read_extent : 4;
    if (!row.children.counted && row.type_id != 16) return extent;
    const std::int64_t count_at = row.children.counted ? row.children.at[0] : 4;
    if (count_at + 4 > room) return extent;
    const std::int64_t count = std::max(load_i32(primitive + count_at), 0);
    // Type 4 and 16: words from 8; 15: entries of 16 bytes from 64; 17: of 8 bytes from 20.
    const std::int64_t nominal = row.type_id == 15   ? 64 + 16 * count
                                 : row.type_id == 17 ? 20 + 8 * count
                                                     : 8 + 4 * count;
    return std::max(extent, nominal);
}

// Whether a claim covers the word at `at` (any offset inside the primitive data).
bool replay_word_claimed(const CellReplay& replay, std::int64_t at);

// The recording walk, or the discovery, found the counted list of `row`'s type at `offset` ended
// by a stored -2 at child `index` (condition 3).
void replay_list_cut_short(CellReplay& replay, const ModelSections& model, std::int32_t offset,
                           const PrimitiveType& row, std::int32_t index);

// Claims [at, at + size) in `bits`, a bit per 4-byte word; false on a word claimed already or on
// a range that does not start and end on word boundaries.
bool claim_words(LargeVector<std::uint64_t>& bits, std::int64_t at, std::int64_t size);

// The recording walk, as it finishes the primitive at `offset`, having read `read_extent` bytes of
// it (condition 1).
inline void replay_finished(CellReplay& replay, const ModelSections& model, std::int32_t offset,
                            const PrimitiveType& row, std::int32_t read_extent) {
    constexpr std::int32_t cell_type = 15;
    const std::int64_t room = std::int64_t{model.prim_size} - offset;
    const std::int64_t extent = std::min(claim_extent(row, model.prim_data + offset, room, read_extent), room);
    if (extent == 4 && (offset & 3) == 0) {
        // The type word alone, as most primitives claim: one bit.
        std::uint64_t& word = replay.claimed[static_cast<size_t>(offset >> 8)];
        const std::uint64_t bit = std::uint64_t{1} << ((offset >> 2) & 63);
        if ((word & bit) != 0) replay.usable = false;
        word |= bit;
    } else if (!claim_words(replay.claimed, offset, extent)) {
        replay.usable = false;
    }
    if (row.type_id == cell_type) replay.cells.push_back(offset);
}

// The tree reversal is about to rewrite the words of the list or table at `offset`, or the onward
// link of the cell at `offset` (condition 2). Nothing when `replay` is null.
void replay_rewrites(CellReplay* replay, const ModelSections& model, std::int32_t offset);
void replay_rewrites_link(CellReplay* replay, const ModelSections& model, std::int32_t offset);

// Whether the cell passes may visit the recorded cells instead of walking, once the tree reversal
// is done: conditions 1 and 2, and condition 3 checked, the cells discovered again where it fails
// (with `walk`, the recording walk's state). Marking needs every plane index of the cells in
// range as well, and walks when one is not. The cells it leaves are distinct.
bool replay_settle(CellReplay& replay, ModelSections& model, WalkState& walk);

// Whether the re-winding may visit the recorded cells instead of walking, once replay_settle has
// served (condition 4); before the discovery's list is lent out.
bool replay_serves_rewinding(const CellReplay& replay, WalkState& walk);

// `step` for each recorded cell, in the recorded order, the cells a few steps ahead asked for
// (their sides and their first entries) so that their misses overlap. `data`: the primitive data.
template <typename Step>
void replay_each_cell(const CellReplay& replay, const std::uint8_t* data, Step&& step) {
    constexpr size_t ahead = 8;
    const std::int32_t* const cells = replay.cells.data();
    const size_t count = replay.cells.size();
    for (size_t k = 0; k < count; ++k) {
        if (k + ahead < count) {
            __builtin_prefetch(data + cells[k + ahead]);
            __builtin_prefetch(data + cells[k + ahead] + 63);
        }
        step(cells[k]);
    }
}

}  // namespace trackrev
