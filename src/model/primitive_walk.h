#pragma once
// The graph of primitives in a model's "MIRP" data: the table of types, the walk over the graph,
// the visited set that keeps a pass from changing a primitive twice, and the distance pass.
//
// The speed paths of this file and what each assumes (the arguments are in primitive_walk.cpp):
//  - One walk per primitive, unless its children change (every walk): a primitive reached again
//    is not walked again if it was walked to the end while no visitor changed which children a
//    list names. A visitor that does (a list that a -2 ended, turned or re-wound so that the -2
//    moves: the set of children before the first -2 is compared before and after the visitor)
//    marks that list and every primitive then being walked, and each of these is walked again,
//    on its children as they are then, when it is reached again. A reordering that keeps the set
//    needs no second walk: visitors change only their own primitive, once, so order matters only
//    for which failure comes first, and a second walk over the same set fails nowhere. The same
//    bytes and the same first failure as a visit per path, provided no two primitives share bytes
//    that a visitor changes. Cycles are walked once.
//  - The breadth-first discovery (the track model's distance pass): serves when every primitive
//    reached is on the 4-byte grid, nothing it reaches would make the walk fail, and no two
//    claims (cell_replay.h) share a word; a stored -2 ends a list there as in the walk, and the
//    list still claims its whole size. A distance list whose operation will make it name other
//    children is tried on a copy: the discovery serves if it reaches those children anyway, or
//    else if the list is reached along one path only (renamed_lists_reached_once: then no walk
//    reaches it after it is turned). Otherwise it gives up for that model before anything is
//    changed, and the depth-first walk runs. It also lists the cells for the replay.
//  - Read-ahead (the depth-first walk's counted lists, the discovery's list and its operations;
//    elsewhere the section tree and the replay's check of sub-trees): asks for lines only, and
//    follows no offset that points outside the data, so it assumes nothing.
// The replay of the cells has its own list in cell_replay.h.

#include <cstdint>
#include <functional>
#include <vector>

#include "model/model_container.h"
#include "support/bytes.h"

namespace trackrev {

struct CellReplay;
struct ModelScratch;

// Per-primitive operation of the distance pass; `room` is the number of bytes from `primitive` to
// the end of the primitive data, and any field beyond it is refused before it is read.
using PrimitiveOperation = void (*)(std::uint8_t* primitive, std::int64_t room, std::int32_t track_length);

// Where a type keeps its children: `fixed_count` fields at the byte offsets `at`, or, when
// `counted`, a count at `at[0]` and then children every `at[2]` bytes from `at[1]`.
struct ChildFields {
    std::int8_t fixed_count;
    bool counted;
    std::int16_t at[4];
};

struct PrimitiveType {
    std::int32_t type_id;
    ChildFields children;
    PrimitiveOperation operation;  // null for most types
};

inline constexpr std::int32_t no_child = -1;
inline constexpr std::int32_t end_of_children = -2;

// The 29 rows of the known types, closed by a row with type id -1.
extern const PrimitiveType primitive_types[30];

const PrimitiveType* find_primitive_type(std::int32_t type_id);

[[noreturn]] void primitive_data_runs_short();

// The child stored at `index` of a primitive of type `row` (possibly -1), or end_of_children past
// the last; a stored -2 ends the list too. A counted type's count is read again at every index.
// `furthest`, when given, is raised to the end of every field read.
inline std::int32_t child_at(const PrimitiveType& row, const std::uint8_t* primitive, std::int64_t room,
                             std::int32_t index, std::int64_t* furthest = nullptr) {
    auto read = [&](std::int64_t at) {
        if (at < 0 || at + 4 > room) primitive_data_runs_short();
        if (furthest != nullptr && at + 4 > *furthest) *furthest = at + 4;
        return load_i32(primitive + at);
    };
    const ChildFields& fields = row.children;
    if (fields.counted) {
        if (index >= read(fields.at[0])) return end_of_children;
        return read(fields.at[1] + std::int64_t{fields.at[2]} * index);
    }
    if (index >= fields.fixed_count) return end_of_children;
    return read(fields.at[index]);
}

using PrimitiveVisitor = std::function<void(std::int32_t offset, ModelSections& model, const PrimitiveType& row)>;

// A set of byte offsets into primitive data of `size` bytes. Primitives start on 4-byte
// boundaries in every file met so far, so those offsets take a bit per word; any other offset
// goes to a set of a bit per byte, made when the first one arrives. A set for a model of any size
// thus costs size / 32 bytes, and no offset of the data is ever refused.
class OffsetSet {
public:
    // Empty, for the offsets 0 to size - 1; the blocks are kept for the next use.
    void reset(std::int64_t size);
    // Drops `at` (in 0 to size - 1) if present.
    void erase(std::int64_t at) {
        if ((at & 3) == 0)
            words_[static_cast<size_t>(at >> 8)] &= ~(std::uint64_t{1} << ((at >> 2) & 63));
        else if (has_bytes_)
            bytes_[static_cast<size_t>(at >> 6)] &= ~(std::uint64_t{1} << (at & 63));
    }
    std::int64_t size() const { return size_; }
    // `at` must lie in 0 to size - 1.
    bool contains(std::int64_t at) const {
        if ((at & 3) == 0) return (words_[static_cast<size_t>(at >> 8)] >> ((at >> 2) & 63)) & 1u;
        return has_bytes_ && ((bytes_[static_cast<size_t>(at >> 6)] >> (at & 63)) & 1u);
    }
    // Adds `at`; false when it was there already.
    bool insert(std::int64_t at) {
        if ((at & 3) != 0) {
            if (contains(at)) return false;
            add_unaligned(at);
            return true;
        }
        std::uint64_t& word = words_[static_cast<size_t>(at >> 8)];
        const std::uint64_t bit = std::uint64_t{1} << ((at >> 2) & 63);
        if ((word & bit) != 0) return false;
        word |= bit;
        return true;
    }

    // The bits of the offsets on the 4-byte grid (bit at / 4), for loops that test them in place;
    // valid until the next reset.
    std::uint64_t* grid_bits() { return words_.data(); }
    const std::uint64_t* words_view() const { return words_.data(); }

private:
    void add_unaligned(std::int64_t at);
    std::int64_t size_ = 0;
    LargeVector<std::uint64_t> words_;  // bit (at / 4) for each offset at that is a multiple of 4
    LargeVector<std::uint64_t> bytes_;  // bit at for any other
    bool has_bytes_ = false;
};

// Whether the pass owning `visited` has not changed the primitive at `offset` yet; notes that it now
// does. An offset outside the set (the walk admits none) is never stored.
inline bool first_change(OffsetSet& visited, std::int32_t offset) {
    return offset < 0 || offset >= visited.size() || visited.insert(offset);
}

// Bookkeeping of one walk: which primitives it has reached (whether a reached primitive is
// finished is never asked, see the note in primitive_walk.cpp).
struct WalkState {
    OffsetSet reached;
    struct Frame {
        std::int32_t offset;
        bool stale;  // a list below it came to name other children while it was walked
        const PrimitiveType* row;
        std::int32_t next_child;
        std::int32_t extent = 0;  // bytes from `offset` that its enumerator has read (recording walks)
    };
    LargeVector<Frame> stack;
    // The track model's breadth-first discovery (see primitive_walk.cpp). Off, its distance pass
    // walks depth first only; the tests compare the two ways.
    bool breadth_first = true;
    bool discovered = false;              // whether the last distance pass went that way
    // How often the last walk saw a visitor change which children a primitive names (see
    // primitive_walk.cpp).
    std::int64_t child_set_changes = 0;
    std::vector<std::int32_t> named_before, named_after;  // the children compared, kept for reuse
    LargeVector<std::int32_t> order;      // the primitives reached, in the order they were reached
    LargeVector<std::int32_t> namer;      // for each, where in `order` the first to name it is, or -1
    LargeVector<std::int32_t> named_again;  // the primitives named again after they were reached
    OffsetSet chain;  // the primitives on the paths that renamed_lists_reached_once follows
    LargeVector<std::uint64_t> marks;     // the discovery's marks, three words for each 256 bytes
};

// Post-order walk from the root, then from every "DNAH" entry; nothing when there is no primitive
// data or the root offset 0. Each primitive is handed to the visitor once unless a visitor changes
// which children a list names (see the note at the top).
void walk_primitives(const PrimitiveVisitor& visitor, ModelSections& model);
// The same walk with a plain function as the step of a pass that changes primitives, called
// directly, with the pass's visited set: what the cell passes use.
using PrimitiveStep = void (*)(std::int32_t offset, ModelSections& model, const PrimitiveType& row,
                               OffsetSet& visited);
void walk_primitives_with(PrimitiveStep step, ModelSections& model, WalkState& walk, OffsetSet& visited);

// The distance pass: each primitive's operation, once per primitive, against `track_length`; a
// list whose turn makes it name other children is walked again where it is reached again.
// With `record`, the walk is recorded for the cell passes of the track model (see cell_replay.h);
// its reached set, in `walk`, then stays as it is until the next walk. The track model's pass
// (with `record`) discovers the graph breadth first where it can (see primitive_walk.cpp); other
// models walk depth first, which reads forward through the data when, as in the object models
// met so far, primitives are stored in the order the walk meets them.
void apply_distance_pass(ModelSections& model, std::int32_t track_length, WalkState& walk, OffsetSet& visited,
                         CellReplay* record = nullptr);

// The breadth-first discovery alone, on the bytes as they are: the cells it reaches into
// `replay.cells` (address order), its claims kept in `walk` for discovery_claims_word. False,
// with no cells, where it gives up (it changes nothing).
bool discover_cells(ModelSections& model, WalkState& walk, CellReplay& replay);
// Whether no list that will name other children (`renamings`: its offset, where the discovery
// listed it in `order` or -1, their number n, then the n children, one list after another) and names a primitive that the last discovery in
// `walk` did not reach can be reached along two paths: then a walk reaches each such list once,
// and never what it names only later. The paths are those of the graph the discovery found,
// with the children of `renamings` and `named_anew` (children that lists name now and did not
// name then) as further names.
bool renamed_lists_reached_once(WalkState& walk, const std::vector<std::int32_t>& renamings,
                                const std::vector<std::int32_t>& named_anew);
// Whether a claim of the last discovery in `walk` covers the word at `at`.
bool discovery_claims_word(const WalkState& walk, std::int64_t at);

// Visitor of the distance pass: the primitive's operation unless `visited` holds it already.
void apply_primitive_operations(std::int32_t offset, ModelSections& model, const PrimitiveType& row,
                                OffsetSet& visited, std::int32_t track_length);

// Type 17: the distances before the first 0.0 entry reversed and complemented against the track
// length, the children up to that entry reversed.
void reverse_distance_list(std::uint8_t* primitive, std::int64_t room, std::int32_t track_length);

// Every model but the track's own: distance lists reversed against the track length, in place.
// Without a scratch, one is made for the call.
void convert_model_in_place(std::uint8_t* image, std::int32_t size, std::int32_t track_length);
void convert_model_in_place(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelScratch& scratch);

}  // namespace trackrev
