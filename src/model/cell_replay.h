#pragma once
// The track model's replay cache: the cells that the distance pass's walk reached, so that the two
// passes over the cells (marking planes, re-winding) can visit them without walking the graph again.
//
// When it may be used. A walk's result depends only on the bytes it reads: types, counts and child
// fields. The recording walk gives each primitive it finishes a claim on the bytes it may be read
// or written at: what its enumerator read (its type word at least), and for a value table the
// values that the tree reversal rewrites. The cache is usable when all of these hold:
//  1. no two claims share a 4-byte word, and every claim starts and ends on a word boundary;
//  2. no counted child list was ended early by a stored -2, so that permuting a list's children
//     (the distance operation on type 17, the tree on its lists) keeps the set of children;
//  3. every primitive that the tree reversal rewrites is one that the walk finished, and an onward
//     link is rewritten only in a cell. (For the tree's lists and tables this follows from 2, as
//     each is a child of a list that the walk enumerated to its end; it is checked all the same.
//     The cells that side links lead to may be anything.)
// Then every write between the walks (distance lists, the tree's lists and tables, onward links)
// lies inside the claim of the primitive it belongs to and only permutes child fields, values or
// words that no enumerator reads, so a later walk reaches exactly the recorded cells, each once.
// Re-winding changes only its own cell's bytes, so the order of the cells cannot matter to it;
// marking fails on the first plane index out of range in walk order, so a replay that meets such an
// index forgets its marks and walks instead (otherwise nothing can fail and the order of setting
// marks is moot).
// Otherwise the passes walk, and fail, exactly as without the cache.

#include <algorithm>
#include <cstdint>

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
    const OffsetSet* finished = nullptr;  // the recording walk's reached set
    bool usable = true;
};

// Before the recording walk over `model`; `reached` is that walk's set, which must not be reset
// before the tree reversal is done.
void replay_begin(CellReplay& replay, const ModelSections& model, const OffsetSet& reached);

// Claims [at, at + size) in `bits`, a bit per 4-byte word; false on a word claimed already or on
// a range that does not start and end on word boundaries.
bool claim_words(LargeVector<std::uint64_t>& bits, std::int64_t at, std::int64_t size);

// The recording walk, as it finishes the primitive at `offset`, having read `read_extent` bytes of
// it (condition 1).
inline void replay_finished(CellReplay& replay, const ModelSections& model, std::int32_t offset,
                            const PrimitiveType& row, std::int32_t read_extent) {
    constexpr std::int32_t table_type = 16;
    constexpr std::int32_t cell_type = 15;
    const std::int64_t room = std::int64_t{model.prim_size} - offset;
    std::int64_t extent = read_extent > 4 ? read_extent : 4;
    if (row.type_id == table_type) {
        const std::int64_t count = room >= 8 ? std::max(load_i32(model.prim_data + offset + 4), 0) : 0;
        extent = std::max<std::int64_t>(extent, 8 + 4 * count);
    }
    extent = std::min(extent, room);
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

// The recording walk met a stored -2 that ended a counted list of children (condition 2).
inline void replay_list_cut_short(CellReplay& replay) { replay.usable = false; }

// The tree reversal is about to rewrite the words of the list or table at `offset`, or the onward
// link of the cell at `offset` (condition 3). Nothing when `replay` is null.
void replay_rewrites(CellReplay* replay, std::int32_t offset);
void replay_rewrites_link(CellReplay* replay, const ModelSections& model, std::int32_t offset);

// Whether the cell passes may visit the recorded cells instead of walking. Marking needs every
// plane index of the recorded cells in range as well, and walks when one is not.
inline bool replay_may_serve(const CellReplay& replay) { return replay.usable; }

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
