#include "model/cell_replay.h"

#include <algorithm>
#include <iterator>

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

void replay_begin(CellReplay& replay, const ModelSections& model) {
    replay.cells.clear();
    replay.cut_lists.clear();
    replay.discovery = nullptr;
    replay.rediscovered = false;
    replay.rewinding_renames = false;
    replay.rewound_children.clear();
    reserve_whole_pages(replay.claimed, words_for((std::int64_t{model.prim_size} + 3) / 4));
    replay.claimed.assign(words_for((std::int64_t{model.prim_size} + 3) / 4), 0);
    replay.recorded.reset(model.prim_size);
    replay.finished = &replay.recorded;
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

bool replay_word_claimed(const CellReplay& replay, std::int64_t at) {
    if (replay.discovery != nullptr) return discovery_claims_word(*replay.discovery, at);
    const auto word = static_cast<size_t>(at >> 2);
    return word / 64 < replay.claimed.size() && ((replay.claimed[word / 64] >> (word % 64)) & 1u) != 0;
}

namespace {

void note_cut_list(CellReplay& replay, std::int32_t offset, const std::uint8_t* first, std::int64_t stride,
                   std::int32_t index) {
    std::vector<std::int32_t>& cut = replay.cut_lists;
    cut.push_back(offset);
    cut.push_back(index);
    for (std::int32_t i = 0; i < index; ++i) cut.push_back(load_i32(first + stride * i));
}

// A cell whose re-winding would leave it naming other children (its entries reversed, the -2
// moved): those are noted, for the re-winding pass reaches them where the cell is reached again.
void note_cut_cell(CellReplay& replay, const ModelSections& model, std::int32_t offset) {
    const std::uint8_t* p = model.prim_data + offset;
    const std::int64_t room = std::int64_t{model.prim_size} - offset;
    const std::int64_t count = std::max(load_i32(p + cell_entry_count), 0);  // read by the walk
    if (cell_entries + cell_entry_size * count > room) {
        replay.rewinding_renames = true;  // the re-winding refuses it: in the walk's order
        return;
    }
    std::vector<std::int32_t> entries, before, after;
    for (std::int64_t i = 0; i < count; ++i) entries.push_back(load_i32(p + cell_entries + cell_entry_size * i + 12));
    auto named = [](auto first, auto last, std::vector<std::int32_t>& out) {
        out.clear();
        for (; first != last && *first != end_of_children; ++first)
            if (*first != no_child) out.push_back(*first);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    };
    named(entries.begin(), entries.end(), before);
    named(entries.rbegin(), entries.rend(), after);
    if (before == after) return;
    replay.rewound_children.push_back(offset);
    replay.rewound_children.push_back(replay.noting_index);
    replay.rewound_children.push_back(static_cast<std::int32_t>(after.size()));
    replay.rewound_children.insert(replay.rewound_children.end(), after.begin(), after.end());
}

}  // namespace

void replay_list_cut_short(CellReplay& replay, const ModelSections& model, std::int32_t offset,
                           const PrimitiveType& row, std::int32_t index) {
    // Only a distance list that its operation turns (mode 1, two entries or more) changes before
    // the cell passes; the tree's lists are noted as the tree rewrites them (replay_rewrites). A
    // cell's entries change only as it is re-wound, which reads them first. The walk has read the
    // count at 16, so the mode at 4 lies inside the data.
    constexpr std::int32_t distance_list_type = 17;
    if (row.type_id == cell_type_id) return note_cut_cell(replay, model, offset);
    if (row.type_id != distance_list_type) return;
    const std::uint8_t* p = model.prim_data + offset;
    if (load_i32(p + 4) != 1 || load_i32(p + 16) <= 1) return;
    // Every one of these fields was read by the walk just now.
    note_cut_list(replay, offset, p + row.children.at[1], row.children.at[2], index);
}

void replay_rewrites(CellReplay* replay, const ModelSections& model, std::int32_t offset) {
    if (replay == nullptr || !replay->usable) return;
    // `offset` holds a primitive's first 8 bytes (the tree has checked it).
    constexpr std::int32_t list_type = 4;
    const std::uint8_t* p = model.prim_data + offset;
    const std::int64_t count = std::max(load_i32(p + 4), 0);
    const std::int64_t end = std::min<std::int64_t>(offset + 8 + 4 * count, model.prim_size);
    if (walk_finished(*replay, offset)) {
        // A list the walk reached, as the walk read it (nothing has written it since): noted if a
        // -2 ends its children, whose set its permutation may change. Noted again when rewritten
        // again, which does no harm.
        if (load_i32(p) != list_type) return;
        for (std::int64_t at = offset + 8; at < end; at += 4)
            if (load_i32(model.prim_data + at) == end_of_children)
                return note_cut_list(*replay, offset, p + 8, 4, static_cast<std::int32_t>((at - offset - 8) / 4));
        return;
    }
    // A list or table that no walk reached: its words must lie outside every claim.
    for (std::int64_t at = offset; at < end; at += 4) {
        if (replay_word_claimed(*replay, at)) {
            replay->usable = false;
            return;
        }
    }
}

void replay_rewrites_link(CellReplay* replay, const ModelSections& model, std::int32_t offset) {
    if (replay == nullptr || !replay->usable) return;
    // No type word has changed while every earlier write was inside a claim or outside all.
    if (walk_finished(*replay, offset)) {
        if (load_i32(model.prim_data + offset) != cell_type_id) replay->usable = false;
    } else if (replay_word_claimed(*replay, std::int64_t{offset} + cell_onward_link)) {
        replay->usable = false;
    }
}

namespace {

// The children a counted list of `row`'s type names now, up to a stored -2; false when its fields
// no longer lie inside the data (they did when the walk read them, so the list has changed).
bool children_now(const ModelSections& model, std::int32_t offset, const PrimitiveType& row,
                  std::vector<std::int32_t>& out) {
    out.clear();
    const std::uint8_t* p = model.prim_data + offset;
    const std::int64_t room = std::int64_t{model.prim_size} - offset;
    const std::int64_t count_at = row.children.at[0], first = row.children.at[1], stride = row.children.at[2];
    if (count_at + 4 > room) return false;
    const std::int32_t count = load_i32(p + count_at);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t at = first + stride * i;
        if (at + 4 > room) return false;
        const std::int32_t child = load_i32(p + at);
        if (child == end_of_children) break;
        out.push_back(child);
    }
    return true;
}

// Whether the sub-tree below `offset`, walked on the bytes as they are now, holds no cell and
// nothing a walk would refuse; false also after `budget` visits (a primitive reached along two
// paths is visited twice: these sub-trees are small, and a cycle only uses up the budget).
bool holds_no_cell(const ModelSections& model, std::int32_t offset, std::int32_t budget,
                   std::vector<std::int32_t>& todo) {
    todo.assign(1, offset);
    while (!todo.empty()) {
        const std::int32_t at = todo.back();
        todo.pop_back();
        if (at == no_child) continue;
        if (at < 0 || std::int64_t{at} > std::int64_t{model.prim_size} - 8 || --budget < 0) return false;
        const PrimitiveType* row = find_primitive_type(load_i32(model.prim_data + at));
        if (row == nullptr || row->type_id == cell_type_id) return false;
        const std::uint8_t* p = model.prim_data + at;
        const std::int64_t room = std::int64_t{model.prim_size} - at;
        const ChildFields& fields = row->children;
        std::int32_t count = fields.fixed_count;
        if (fields.counted) {
            if (fields.at[0] + 4 > room) return false;
            count = load_i32(p + fields.at[0]);
        }
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int64_t field_at = fields.counted ? fields.at[1] + std::int64_t{fields.at[2]} * k : fields.at[k];
            if (field_at + 4 > room) return false;
            const std::int32_t child = load_i32(p + field_at);
            if (child == end_of_children) break;
            // Asked for now, read when its turn on the stack comes.
            if (child >= 0 && child < model.prim_size) __builtin_prefetch(model.prim_data + child);
            todo.push_back(child);
        }
    }
    return true;
}

// Condition 3 for every list that the walk found cut short.
bool cut_lists_hold(CellReplay& replay, const ModelSections& model) {
    replay.named_anew.clear();
    constexpr std::int32_t sub_tree_budget = 4096;
    const std::vector<std::int32_t>& cut = replay.cut_lists;
    std::vector<std::int32_t> before, now, gone, added, todo;
    for (size_t i = 0; i < cut.size();) {
        const std::int32_t offset = cut[i];
        const auto count = static_cast<size_t>(cut[i + 1]);
        const auto first = cut.begin() + static_cast<std::ptrdiff_t>(i + 2);
        i += 2 + count;
        // No type word has changed while every write was inside a claim or outside all.
        const PrimitiveType& row = *find_primitive_type(load_i32(model.prim_data + offset));
        if (!children_now(model, offset, row, now)) return false;
        // Most such lists are never permuted (only distance lists and the tree's lists are).
        if (now.size() == count && std::equal(now.begin(), now.end(), first)) continue;
        before.assign(first, first + static_cast<std::ptrdiff_t>(count));
        std::sort(before.begin(), before.end());
        std::sort(now.begin(), now.end());
        if (before == now) continue;
        gone.clear();
        added.clear();
        std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(gone));
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
        for (std::int32_t child : added)
            if (child != no_child && !walk_finished(replay, child)) return false;
        replay.named_anew.insert(replay.named_anew.end(), added.begin(), added.end());
        for (std::int32_t child : gone)
            if (!holds_no_cell(model, child, sub_tree_budget, todo)) return false;
    }
    return true;
}

}  // namespace

bool replay_settle(CellReplay& replay, ModelSections& model, WalkState& walk) {
    if (!replay.usable) return false;
    if (cut_lists_hold(replay, model)) return true;
    // The cells as the passes will reach them, from the bytes as they are now; the discovery
    // gives up wherever a walk could fail or claims share a word, and then the passes walk.
    replay.rediscovered = true;
    replay.named_anew.clear();
    replay.usable = discover_cells(model, walk, replay);
    return replay.usable;
}

bool replay_serves_rewinding(const CellReplay& replay, WalkState& walk) {
    if (replay.rewinding_renames) return false;
    const std::vector<std::int32_t>& renamed = replay.rewound_children;
    bool all_reached = true;
    for (size_t i = 0; i < renamed.size(); i += 3 + static_cast<size_t>(renamed[i + 2]))
        for (std::int32_t k = 0; k < renamed[i + 2]; ++k)
            all_reached = all_reached && (renamed[i + 3 + k] == no_child || walk_finished(replay, renamed[i + 3 + k]));
    if (all_reached) return true;
    // The discovery reached every primitive that the passes reach (condition 3 held, or it is
    // the second discovery), and the lists name what they named then or `named_anew`.
    return replay.discovery == &walk && renamed_lists_reached_once(walk, renamed, replay.named_anew);
}

}  // namespace trackrev
