#include "model/cell_replay.h"

#include <algorithm>

#include "model/plane_mirror.h"

namespace trackrev {

namespace {

size_t words_for(std::int64_t bits) { return static_cast<size_t>((std::max<std::int64_t>(bits, 0) + 63) / 64); }

bool walk_finished(const CellReplay& replay, std::int32_t offset) {
    // Every primitive that a walk reaches is finished unless the walk fails, and then nothing asks.
    const OffsetSet* reached = replay.finished;
    return reached != nullptr && offset >= 0 && offset < reached->size() && reached->contains(offset);
}

}  // namespace

void replay_begin(CellReplay& replay, const ModelSections& model, const OffsetSet& reached) {
    replay.cells.clear();
    replay.claimed.assign(words_for((std::int64_t{model.prim_size} + 3) / 4), 0);
    replay.finished = &reached;
    replay.usable = replay.enabled;
}

bool claim_words(LargeVector<std::uint64_t>& bits, std::int64_t at, std::int64_t size) {
    if (size <= 0) return true;
    if (((at | size) & 3) != 0) return false;
    // Whole words between a partial first and last one; most primitives lie within one or two.
    const std::int64_t from = at >> 2, to = (at + size) >> 2;  // words [from, to)
    std::uint64_t* const words = bits.data();
    const auto first = static_cast<size_t>(from >> 6), last = static_cast<size_t>((to - 1) >> 6);
    const std::uint64_t first_mask = ~std::uint64_t{0} << (from & 63);
    const std::uint64_t last_mask = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
    if (first == last) {
        const std::uint64_t mask = first_mask & last_mask;
        const bool clear = (words[first] & mask) == 0;
        words[first] |= mask;
        return clear;
    }
    std::uint64_t taken = words[first] & first_mask;
    words[first] |= first_mask;
    for (size_t w = first + 1; w < last; ++w) {
        taken |= words[w];
        words[w] = ~std::uint64_t{0};
    }
    taken |= words[last] & last_mask;
    words[last] |= last_mask;
    return taken == 0;
}

void replay_rewrites(CellReplay* replay, std::int32_t offset) {
    if (replay != nullptr && !walk_finished(*replay, offset)) replay->usable = false;
}

void replay_rewrites_link(CellReplay* replay, const ModelSections& model, std::int32_t offset) {
    if (replay == nullptr) return;
    // No type word has changed while every earlier write was inside a claim.
    if (!walk_finished(*replay, offset) || load_i32(model.prim_data + offset) != cell_type_id) replay->usable = false;
}

bool replay_may_serve(const CellReplay& replay, const ModelSections& model, bool marking) {
    if (!replay.usable) return false;
    if (!marking) return true;
    for (std::int32_t cell : replay.cells) {
        // Inside the data: the walk read the cell's entry count, which lies beyond its sides.
        const std::uint8_t* fields = model.prim_data + cell;
        for (int side = 0; side < 4; ++side) {
            std::int32_t plane = load_i32(fields + cell_side_plane(side));
            if (plane != -1 && (plane < 0 || plane >= model.plane_count)) return false;
        }
    }
    return true;
}

}  // namespace trackrev
