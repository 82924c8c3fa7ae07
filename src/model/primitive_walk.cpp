#include "model/primitive_walk.h"

#include <algorithm>
#include <array>
#include <bit>

#include "model/cell_replay.h"
#include "model/model_scratch.h"
#include "model/plane_mirror.h"
#include "support/bytes.h"
#include "support/messages.h"

// Why this walk gives the same bytes as a walk that visits a primitive once per path.
//
// A walk that re-enters every shared sub-tree along every path is exponential on real models, and
// recursion would exhaust the stack on a long chain. This walk keeps an explicit stack and, within
// one call of walk_primitives, does not descend again into a primitive that it has walked to the
// end before, unless it was marked to be walked again (below). Its sequence of checks and visitor
// calls is the per-path sequence with such repeated traversals cut out, so it suffices that, on
// an acyclic graph, a repeated traversal of a sub-tree that is not marked neither fails nor
// changes anything.
//  - Visitors change only the primitive they are given, and each at most once per pass:
//    apply_primitive_operations and rewind_cell act on a primitive only when it is not yet in the
//    pass's visited set; mark_cell_planes only sets plane_map entries to 1. The only child fields
//    they change (type 17 in the distance pass, type 15 in rewind_cell) are permuted among
//    themselves. A permutation keeps the set of children named unless a stored -2 is among them;
//    the walk asks for the children before the first -2 before and after the visitor of every
//    primitive whose children a -2 ended, and where the set differs it marks that primitive and
//    every primitive on the stack, whose walks began before the change.
//  - A primitive walked to the end with no such change during its walk: every primitive below it
//    was walked then, with the children it names now, or was skipped by the same rule, and has had
//    its visitor; none can change its children again (its visitor is spent). So a repeated
//    traversal reads the same offsets, types and fields, which did not fail, and every visitor it
//    calls finds its primitive done (mark_cell_planes fails on a cell the first time or never).
//  - A marked primitive is walked again when reached again, as the per-path walk would, now
//    naming the changed children; its own visitor finds it done. A list's set changes only once
//    (its visitor is spent), so each change costs at most one more walk of what lies above it.
// Hence every primitive is handled at the moment the per-path walk handles it first, in the same
// order, and the first failure, if there is one, is the same failure (offsets and types are
// checked when a primitive is reached, before its children; a visitor's checks run after them).
// Each visitor changes only the primitive it is given (marking only sets map entries to 1, which
// commutes), so the order of distinct primitives could not change a result anyway; it matters only
// for which failure comes first.
// On an acyclic graph, a primitive reached again is never still being walked: one on the stack is
// an ancestor of the current one, which would close a cycle. Cycles therefore cost nothing extra:
// a link back to a primitive still being walked is skipped like any primitive reached before, so
// every pass handles each primitive of a cyclic file once and ends.
// (The argument assumes that primitives do not share the bytes that visitors change: in a file
// where those are the type, count or child fields of another primitive, the per-path walk would
// read changed structure again, this walk reads each primitive's structure when it walks it.)

namespace trackrev {

namespace {

[[noreturn]] void data_runs_short() { fatal(messages::end_of_buffer); }

// The word at byte `at` of a primitive, refused unless it lies inside the primitive data.
std::int32_t field(const std::uint8_t* primitive, std::int64_t room, std::int64_t at) {
    if (at < 0 || at + 4 > room) data_runs_short();
    return load_i32(primitive + at);
}

constexpr ChildFields no_children{0, false, {0, 0, 0, 0}};
template <int... Offsets>
constexpr ChildFields fixed_children{sizeof...(Offsets), false, {Offsets...}};
// A count, then children every `Stride` bytes from `First`. Each child is checked when it is
// asked for, so a count whose entries run past the data fails at the first entry outside it.
template <int CountAt, int First, int Stride>
constexpr ChildFields counted_children{0, true, {CountAt, First, Stride, 0}};

size_t words_for(std::int64_t bits) { return static_cast<size_t>((std::max<std::int64_t>(bits, 0) + 63) / 64); }

}  // namespace

void primitive_data_runs_short() { data_runs_short(); }

void OffsetSet::reset(std::int64_t size) {
    size_ = std::max<std::int64_t>(size, 0);
    reserve_whole_pages(words_, words_for((size_ + 3) / 4));
    words_.assign(words_for((size_ + 3) / 4), 0);
    if (has_bytes_) bytes_.clear();
    has_bytes_ = false;
}

void OffsetSet::add_unaligned(std::int64_t at) {
    if (!has_bytes_) {
        bytes_.assign(words_for(size_), 0);
        has_bytes_ = true;
    }
    bytes_[static_cast<size_t>(at >> 6)] |= std::uint64_t{1} << (at & 63);
}

constexpr PrimitiveType primitive_types[30] = {
    {3, no_children, nullptr},
    {4, counted_children<4, 8, 4>, nullptr},
    {5, fixed_children<4>, nullptr},
    {6, fixed_children<8>, nullptr},
    {7, fixed_children<8, 12>, nullptr},
    {8, fixed_children<8, 12, 16, 20>, nullptr},
    {9, fixed_children<8, 12, 16>, nullptr},
    {10, fixed_children<8, 12, 16>, nullptr},
    {11, fixed_children<8, 12>, nullptr},
    {13, fixed_children<32>, nullptr},
    {14, no_children, nullptr},
    {15, counted_children<60, 76, 16>, nullptr},
    {16, no_children, nullptr},
    {17, counted_children<16, 24, 8>, reverse_distance_list},
    {19, fixed_children<32>, nullptr},
    {25, fixed_children<36>, nullptr},
    {31, no_children, nullptr},
    {32, no_children, nullptr},
    {33, no_children, nullptr},
    {2563, no_children, nullptr},
    {2069, no_children, nullptr},
    {2075, no_children, nullptr},
    {2076, no_children, nullptr},
    {2077, no_children, nullptr},
    {2078, no_children, nullptr},
    {2079, no_children, nullptr},
    {2080, no_children, nullptr},
    {2081, no_children, nullptr},
    {2082, no_children, nullptr},
    {-1, no_children, nullptr},
};

namespace {

// Ids below 4096 (all the table has) are found through a byte per id, built from the table at
// compile time: the table stays the one place that says which types exist, and its first row of
// an id is the one found. The closing row (-1) is the end marker, never a match.
constexpr std::int32_t direct_ids = 4096;
constexpr auto row_of_id = [] {
    std::array<std::uint8_t, direct_ids> built{};  // row index + 1; 0: no such type
    for (size_t i = 0; primitive_types[i].type_id != -1; ++i) {
        const std::int32_t id = primitive_types[i].type_id;
        if (id >= 0 && id < direct_ids && built[static_cast<size_t>(id)] == 0)
            built[static_cast<size_t>(id)] = static_cast<std::uint8_t>(i + 1);
    }
    return built;
}();

// Called once per primitive reached.
inline const PrimitiveType* row_for(std::int32_t type_id) {
    if (type_id >= 0 && type_id < direct_ids) {
        const std::uint8_t row = row_of_id[static_cast<size_t>(type_id)];
        return row == 0 ? nullptr : &primitive_types[row - 1];
    }
    for (const PrimitiveType& row : primitive_types) {
        if (row.type_id == -1) break;
        if (row.type_id == type_id) return &row;
    }
    return nullptr;
}

}  // namespace

const PrimitiveType* find_primitive_type(std::int32_t type_id) { return row_for(type_id); }

namespace {

// The children that a primitive's enumerator names, up to a stored -2, as a sorted set (the walk
// has read each of these fields already).
void named_children(const PrimitiveType& row, const std::uint8_t* primitive, std::int64_t room,
                    std::vector<std::int32_t>& out) {
    out.clear();
    for (std::int32_t i = 0;; ++i) {
        const std::int32_t child = child_at(row, primitive, room, i);
        if (child == end_of_children) break;
        if (child != no_child) out.push_back(child);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Whether the operation of `row` would leave the primitive naming other children than it names
// now; tried on a copy of the primitive's claim, which lies inside the data.
// `after` receives those it would name then.
bool operation_renames_children(const PrimitiveType& row, const std::uint8_t* primitive, std::int64_t room,
                                std::vector<std::int32_t>& after) {
    const std::int64_t size = std::min(claim_extent(row, primitive, room, 4), room);
    std::vector<std::uint8_t> copy(primitive, primitive + size);
    std::vector<std::int32_t> before;
    named_children(row, primitive, room, before);
    row.operation(copy.data(), size, 0);  // what it names does not depend on the track length
    named_children(row, copy.data(), size, after);
    return before != after;
}

// How many children of a counted list the walk asks for ahead of the one it takes.
constexpr std::int32_t prefetch_window = 32;

// `Recording`: whether `record` is given, known when compiled, so that other walks do not keep
// track of how far each primitive's fields reach.
template <bool Recording, typename Visitor>
void walk_from(const Visitor& visitor, ModelSections& model, std::int32_t offset, WalkState& walk,
               CellReplay* record) {
    const std::int64_t prim_size = model.prim_size;
    if (walk.reached.size() < prim_size) walk.reached.reset(prim_size);
    // Visitors change bytes of the data, never where it is or how long.
    const std::uint8_t* const data = model.prim_data;
    OffsetSet& reached = walk.reached;
    std::uint64_t* const reached_bits = reached.grid_bits();
    // The frames in use are the first `depth` of the vector, which only ever grows while the walk
    // runs (growing it is the one call out of the loop).
    // Held in a local, which the compiler keeps in a register: reading the vector's own pointer
    // again after every store the walk makes would cost more than the store.
    LargeVector<WalkState::Frame>& stack = walk.stack;
    WalkState::Frame* frames = stack.data();
    size_t frame_room = stack.size();
    const size_t base = frame_room;
    size_t depth = base;
    // Where the last primitive may start (no primitive fits in data of fewer than 8 bytes).
    const std::uint64_t last_start = prim_size >= 8 ? static_cast<std::uint64_t>(prim_size - 8) : 0;
    const bool too_small = prim_size < 8;
    auto push = [&](const WalkState::Frame& frame) {
        if (depth == frame_room) {
            stack.resize(depth + depth / 2 + 64);
            frames = stack.data();
            frame_room = stack.size();
        }
        frames[depth++] = frame;
    };

    // Checks a primitive as it is reached and puts it on the stack, unless the walk has reached
    // it before (see the note at the top). True when it did put it there.
    auto reach = [&](std::int32_t at) {
        // One unsigned comparison for both ends (and for the "no child" mark, which is negative).
        if (static_cast<std::uint64_t>(static_cast<std::int64_t>(at)) > last_start || too_small) {
            if (at == no_child) return false;
            fatal(messages::primitive_offset, at);
        }
        // Marked before its type is checked: a type that is refused ends the walk anyway.
        if ((at & 3) == 0) {
            std::uint64_t& word = reached_bits[static_cast<size_t>(at) >> 8];
            const std::uint64_t bit = std::uint64_t{1} << ((at >> 2) & 63);
            if ((word & bit) != 0) return false;
            word |= bit;
        } else if (!reached.insert(at)) {
            return false;
        }
        std::int32_t type_id = load_i32(data + at);
        const PrimitiveType* row = row_for(type_id);
        if (row == nullptr) fatal(messages::primitive_type, type_id);
        // Most primitives have no children: such a one is finished as soon as it is reached,
        // exactly as the loop below would finish it next, without a trip through the stack.
        if (!row->children.counted && row->children.fixed_count == 0) {
            if constexpr (Recording) {
                if (record->recorded.insert(at)) replay_finished(*record, model, at, *row, 0);
            }
            visitor(at, model, *row);
            return false;
        }
        push({at, false, row, 0, 0});
        return true;
    };

    if (!reach(offset)) return;
    while (depth > base) {
        // The frame's fields are held here while its children are reached one after another,
        // and stored before each reach, which may move the stack.
        WalkState::Frame& top = frames[depth - 1];
        const std::int32_t at = top.offset;
        const PrimitiveType& row = *top.row;
        std::int32_t next = top.next_child;
        std::int64_t furthest = top.extent;
        bool descended = false;
        bool cut = false;  // a stored -2 ended the children
        if (row.children.counted) {
            // child_at for a counted type, its field offsets held: the count is still read again
            // for every child, and every field is checked against the data before it is read.
            const std::uint8_t* const p = data + at;
            const std::int64_t room = prim_size - at;
            const std::int64_t count_at = row.children.at[0];
            const std::int64_t first = row.children.at[1], stride = row.children.at[2];
            if (next == 0 && count_at + 4 <= room) {
                // Entering the list: ask for its children's first lines now, so that their misses
                // overlap instead of coming one after another. A prefetch reads nothing the walk sees.
                const std::int32_t count = std::min(load_i32(p + count_at), prefetch_window);
                for (std::int32_t k = 0; k < count; ++k) {
                    const std::int64_t field_at = first + stride * k;
                    if (field_at < 0 || field_at + 4 > room) break;
                    const std::int32_t child = load_i32(p + field_at);
                    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(child)) <= last_start)
                        __builtin_prefetch(data + child);
                }
            }
            while (!descended) {
                if (count_at + 4 > room) primitive_data_runs_short();
                if constexpr (Recording) furthest = std::max(furthest, count_at + 4);
                const std::int32_t count = load_i32(p + count_at);
                if (next >= count) break;
                const std::int64_t field_at = first + stride * next;
                if (field_at < 0 || field_at + 4 > room) primitive_data_runs_short();
                // Past the first 32, ask for the child 32 places on, as the list goes: children
                // stored far apart then arrive as their turn comes. Reads nothing the walk sees.
                if (next + prefetch_window < count) {
                    const std::int64_t ahead_at = field_at + stride * prefetch_window;
                    if (ahead_at + 4 <= room) {
                        const std::int32_t ahead = load_i32(p + ahead_at);
                        if (static_cast<std::uint64_t>(static_cast<std::int64_t>(ahead)) <= last_start)
                            __builtin_prefetch(data + ahead);
                    }
                }
                if constexpr (Recording) furthest = std::max(furthest, field_at + 4);
                const std::int32_t child = load_i32(p + field_at);
                if (child == end_of_children) {
                    if constexpr (Recording) replay_list_cut_short(*record, model, at, row, next);
                    cut = true;
                    break;
                }
                WalkState::Frame& frame = frames[depth - 1];
                frame.next_child = ++next;
                if constexpr (Recording) frame.extent = static_cast<std::int32_t>(furthest);
                descended = reach(child);
            }
        } else {
            while (!descended) {
                const std::int32_t child =
                    child_at(row, data + at, prim_size - at, next, Recording ? &furthest : nullptr);
                if (child == end_of_children) {
                    cut = next < row.children.fixed_count;
                    break;
                }
                WalkState::Frame& frame = frames[depth - 1];
                frame.next_child = ++next;
                if constexpr (Recording) frame.extent = static_cast<std::int32_t>(furthest);
                descended = reach(child);
            }
        }
        if (descended) continue;
        // A primitive walked again is recorded as first finished: its claim, and the cell once.
        if constexpr (Recording) {
            if (record->recorded.insert(at)) replay_finished(*record, model, at, row, static_cast<std::int32_t>(furthest));
        }
        --depth;
        // Walked while a list below it came to name other children: reached again, it is walked
        // again (see the note at the top).
        if (frames[depth].stale) reached.erase(at);
        if (!cut) {
            visitor(at, model, row);
            continue;
        }
        // A visitor permutes a primitive's own child fields at most, so only a list that a -2
        // ended can come to name other children.
        named_children(row, data + at, prim_size - at, walk.named_before);
        visitor(at, model, row);
        named_children(row, data + at, prim_size - at, walk.named_after);
        if (walk.named_before != walk.named_after) {
            ++walk.child_set_changes;
            reached.erase(at);
            for (size_t f = base; f < depth; ++f) frames[f].stale = true;
        }
    }
    stack.resize(base);
}

template <typename Visitor>
void walk_all(const Visitor& visitor, ModelSections& model, WalkState& walk, CellReplay* record = nullptr) {
    walk.reached.reset(model.prim_data == nullptr ? 0 : model.prim_size);
    walk.child_set_changes = 0;
    if (model.prim_data == nullptr || model.root_offset == 0) return;
    walk.stack.clear();
    auto from = [&](std::int32_t at) {
        if (record != nullptr)
            walk_from<true>(visitor, model, at, walk, record);
        else
            walk_from<false>(visitor, model, at, walk, nullptr);
    };
    from(model.root_offset);
    for (std::int32_t i = 0; i < model.dnah_count; ++i)
        from(load_i32(model.dnah_entries + std::int64_t{dnah_entry_size} * i + 4));
}

// The discovery's marks for 64 words of primitive data (256 bytes), side by side so that one line
// holds all that a primitive sets of its own: the last word of each claim, the primitives with an
// operation, the cells. The reached set, tested for every child, stays a map of its own and the
// smaller for it.
enum : size_t { mark_claim_end, mark_operation, mark_cell, marks_per_group };

// Whether the claims of a group are apart, given its starts (`begins`, the words reached) and the
// last words of its claims (`ends`); `open` is 1 when a claim from an earlier group runs on into
// this one, and is set for the next. Claims that each start on their own word are apart exactly
// when, in address order and a start before an end on the same word, starts and ends alternate:
// a claim that shares a word with another starts while that one is still open. Two claims that
// end on one word leave one bit for both, but they share that word and the later start is caught.
bool claims_apart(std::uint64_t begins, std::uint64_t ends, std::uint64_t& open) {
    // Open after each word: the parity of the starts and ends so far (a prefix xor).
    std::uint64_t after = begins ^ ends;
    for (int shift = 1; shift < 64; shift *= 2) after ^= after << shift;
    after ^= std::uint64_t{0} - open;
    const std::uint64_t before = (after << 1) | open;
    open = after >> 63;
    return ((begins & before) | (ends & ~begins & ~before)) == 0;
}

}  // namespace

bool renamed_lists_reached_once(WalkState& walk, const std::vector<std::int32_t>& renamings,
                                const std::vector<std::int32_t>& named_anew) {
    const OffsetSet& reached = walk.reached;
    auto was_reached = [&](std::int32_t at) { return at >= 0 && at < reached.size() && reached.contains(at); };
    // Only a list that names what the discovery did not reach matters: the others name nothing
    // new, so a walk reaches nothing through them that it does not reach once anyway.
    std::vector<std::int32_t> asked, named_more(named_anew);
    for (size_t i = 0; i < renamings.size(); i += 3 + static_cast<size_t>(renamings[i + 2])) {
        bool names_new = false;
        for (std::int32_t k = 0; k < renamings[i + 2]; ++k) {
            const std::int32_t child = renamings[i + 3 + k];
            if (child == no_child) continue;
            if (was_reached(child))
                named_more.push_back(child);
            else
                names_new = true;
        }
        if (names_new) {
            if (renamings[i + 1] < 0) return false;  // not found by the discovery
            asked.push_back(renamings[i + 1]);
        }
    }
    if (asked.empty()) return true;
    // Reached along one path: each primitive from it up to the root or a "DNAH" entry, through
    // the first primitive to name each, is named once (by one field of all that the discovery
    // reached, the root and the "DNAH" entries among them), and neither by a list once turned
    // nor by one of `named_anew`.
    LargeVector<std::int32_t>& order = walk.order;
    LargeVector<std::int32_t>& namer = walk.namer;
    std::vector<std::int32_t> chain;
    for (const std::int32_t first : asked)
        for (std::int32_t at = first; at >= 0; at = namer[static_cast<size_t>(at)]) chain.push_back(order[static_cast<size_t>(at)]);
    OffsetSet& on = walk.chain;
    on.reset(reached.size());
    for (const std::int32_t at : chain) on.insert(at);
    auto on_chain = [&](std::int32_t at) { return at >= 0 && at < on.size() && on.contains(at); };
    for (const std::int32_t at : walk.named_again)
        if (on_chain(at)) return false;
    for (const std::int32_t at : named_more)
        if (on_chain(at)) return false;
    return true;
}

namespace {

// The distance pass without a chain of misses.
//
// The depth-first walk learns where the next primitive is only by reading the last one, so it waits
// for memory once per primitive. Discovering the graph in the order primitives are reached lets
// the discovery read ahead in its own list. It changes nothing, reads the fields the depth-first
// walk reads and checks the same offsets, types and bounds, and gives up on anything outside the
// argument below: whatever the walk would refuse, a primitive off the 4-byte grid, two primitives
// whose fields share a word (the claims of cell_replay.h), a list cut short by a stored -2 whose
// whole size runs past the data. Then the depth-first walk runs over the unchanged image, and
// every failure and byte is its own.
// When the discovery does not give up, the depth-first walk reaches the same primitives and fails
// nowhere: what it reaches is fixed by the bytes that enumerators read, and an operation writes
// only inside its own primitive's claim. A stored -2 ends a list's children here as there; the
// walk reads a list's children before the list's own operation turns it (post-order), and again
// only where the list is reached again afterwards. Where the turn moves the -2 and the list
// names other children then, either each of them is reached anyway (the walk reaches nothing
// that the discovery does not: every primitive reached along a path of the graph of both the
// children before and after the turn), or the list is reached along one path only, found by
// following from it the first primitive to name each up to the root or a "DNAH" entry, each
// named once by any field, and no list once turned naming one of them: then the walk never
// reaches the list after its turn. For the same reason the operations commute, and they are
// applied in address order.
// The claims are checked once the graph is known, from each claim's first and last word, in
// address order (claims_apart): a claim's bits set at random in a map of the whole model would
// miss the caches on every primitive of a large one, where a primitive's marks lie together and
// are asked for with its lines. The same pass lists the cells reached for the replay, in address
// order, which the replay may use (see cell_replay.h) and in which the cell passes read forward;
// it fills the reached set and leaves the marks of the primitives whose type has an operation,
// which the caller then reads in address order.
bool discover_breadth_first(ModelSections& model, WalkState& walk, CellReplay& replay, bool operations_ahead) {
    LargeVector<std::int32_t>& cells = replay.cells;
    replay.cut_lists.clear();
    replay.rewinding_renames = false;
    replay.rewound_children.clear();
    const std::int64_t prim_size = model.prim_size;
    if (prim_size < 8) return false;
    const std::uint8_t* const data = model.prim_data;
    const size_t groups = words_for((prim_size + 3) / 4);
    LargeVector<std::uint64_t>& marks_of = walk.marks;
    reserve_whole_pages(marks_of, groups * marks_per_group);
    marks_of.assign(groups * marks_per_group, 0);
    std::uint64_t* const marks = marks_of.data();
    walk.reached.reset(prim_size);
    std::uint64_t* const reached = walk.reached.grid_bits();
    LargeVector<std::int32_t>& order = walk.order;
    LargeVector<std::int32_t>& namer = walk.namer;
    LargeVector<std::int32_t>& again = walk.named_again;
    order.clear();
    namer.clear();
    again.clear();
    // Room for a primitive every 16 bytes, as track models have about; more grows as usual.
    reserve_whole_pages(order, static_cast<size_t>(prim_size / 16 + 1));
    reserve_whole_pages(namer, static_cast<size_t>(prim_size / 16 + 1));
    reserve_whole_pages(again, static_cast<size_t>(prim_size / 16 + 1));
    cells.clear();
    const auto last_start = static_cast<std::uint64_t>(prim_size - 8);
    auto mark = [&](std::int64_t at, size_t kind) -> std::uint64_t& {
        return marks[(static_cast<size_t>(at) >> 8) * marks_per_group + kind];
    };
    auto bit = [](std::int64_t at) { return std::uint64_t{1} << ((at >> 2) & 63); };
    // The lists that will name other children once their operation turns them (as
    // renamed_lists_reached_once takes them).
    std::vector<std::int32_t> renamed, renamed_now;

    // False: give up.
    // Without a branch on whether the child is new: about half the children of shared sub-trees
    // are reached already, a branch that no predictor learns. `order` runs ahead of `filled`.
    size_t filled = 0;
    size_t named_again = 0;  // `again` runs ahead of it as `order` of `filled`
    // `from`: where in `order` the primitive naming it is (-1: the root or a "DNAH" entry).
    auto add = [&](std::int32_t at, std::int32_t from) __attribute__((always_inline)) {
        if (static_cast<std::uint64_t>(static_cast<std::int64_t>(at)) > last_start) return at == no_child;
        if ((at & 3) != 0) return false;
        if (filled == order.size()) {
            order.resize(filled + 16384);
            namer.resize(filled + 16384);
        }
        if (named_again == again.size()) again.resize(named_again + 16384);
        std::uint64_t& word = reached[static_cast<size_t>(at) >> 8];
        const std::uint64_t fresh = ((word >> ((at >> 2) & 63)) & 1) ^ 1;
        word |= bit(at);
        order[filled] = at;
        namer[filled] = from;
        again[named_again] = at;
        filled += fresh;
        named_again += fresh ^ 1;
        return true;
    };
    if (!add(model.root_offset, -1)) return false;
    for (std::int32_t i = 0; i < model.dnah_count; ++i)
        if (!add(load_i32(model.dnah_entries + std::int64_t{dnah_entry_size} * i + 4), -1)) return false;

    // Far enough ahead for the lines to arrive, near enough for them to stay: the type word's line
    // and the next, where a cell's entries and a long list's children go on, and the marks' line.
    constexpr size_t ahead = 24;
    for (size_t i = 0; i < filled; ++i) {
        if (i + ahead < filled) {
            const std::int32_t soon = order[i + ahead];
            __builtin_prefetch(data + soon);
            if (soon + 64 < prim_size) __builtin_prefetch(data + soon + 64);
            __builtin_prefetch(&mark(soon, mark_claim_end));
        }
        const std::int32_t at = order[i];
        const std::uint8_t* const p = data + at;
        const std::int64_t room = prim_size - at;
        const PrimitiveType* row = row_for(load_i32(p));
        if (row == nullptr) return false;
        const ChildFields& fields = row->children;
        std::int64_t extent = 4;
        if (fields.counted) {
            const std::int64_t count_at = fields.at[0], first = fields.at[1], stride = fields.at[2];
            if (count_at + 4 > room) return false;
            extent = count_at + 4;
            const std::int32_t count = load_i32(p + count_at);
            for (std::int32_t k = 0; k < count; ++k) {
                const std::int64_t field_at = first + stride * k;
                if (field_at + 4 > room) return false;
                extent = std::max(extent, field_at + 4);
                const std::int32_t child = load_i32(p + field_at);
                if (child == end_of_children) {
                    // The walk stops there too. What lies behind is the list's own (its claim, below,
                    // is its whole size), which an operation or the tree may still permute: that it
                    // fits the data is what the walk would not have checked.
                    if (claim_extent(*row, p, room, extent) > room) return false;
                    // Once turned, it may name other children, which the walk reaches where the
                    // list is reached again: the discovery serves if it reaches them anyway.
                    if (operations_ahead && row->operation != nullptr &&
                        operation_renames_children(*row, p, room, renamed_now)) {
                        renamed.push_back(at);
                        renamed.push_back(static_cast<std::int32_t>(i));
                        renamed.push_back(static_cast<std::int32_t>(renamed_now.size()));
                        renamed.insert(renamed.end(), renamed_now.begin(), renamed_now.end());
                    }
                    replay.noting_index = static_cast<std::int32_t>(i);
                    replay_list_cut_short(replay, model, at, *row, k);
                    replay.noting_index = -1;
                    break;
                }
                if (!add(child, static_cast<std::int32_t>(i))) return false;
            }
        } else {
            for (std::int32_t k = 0; k < fields.fixed_count; ++k) {
                const std::int64_t field_at = fields.at[k];
                if (field_at + 4 > room) return false;
                extent = std::max(extent, field_at + 4);
                const std::int32_t child = load_i32(p + field_at);
                if (child == end_of_children) {
                    if (operations_ahead && row->operation != nullptr) return false;
                    break;
                }
                if (!add(child, static_cast<std::int32_t>(i))) return false;
            }
        }
        extent = std::min(claim_extent(*row, p, room, extent), room);
        // A claim ends on a word boundary, or the claims cannot be told apart by words.
        if ((extent & 3) != 0) return false;
        const std::int64_t last_word = at + extent - 4;
        mark(last_word, mark_claim_end) |= bit(last_word);
        if (row->operation != nullptr) mark(at, mark_operation) |= bit(at);
        if (row->type_id == cell_type_id) mark(at, mark_cell) |= bit(at);
    }

    std::uint64_t open = 0;
    for (size_t g = 0; g < groups; ++g) {
        const std::uint64_t* const group = marks + g * marks_per_group;
        if (!claims_apart(reached[g], group[mark_claim_end], open)) return false;
        for (std::uint64_t bits = group[mark_cell]; bits != 0; bits &= bits - 1)
            cells.push_back(static_cast<std::int32_t>((g * 64 + static_cast<size_t>(std::countr_zero(bits))) * 4));
    }
    order.resize(filled);
    namer.resize(filled);
    again.resize(named_again);
    if (open != 0) return false;
    return renamed.empty() || renamed_lists_reached_once(walk, renamed, {});
}

}  // namespace

bool discover_cells(ModelSections& model, WalkState& walk, CellReplay& replay) {
    replay.discovery = nullptr;
    if (model.prim_data == nullptr || model.root_offset == 0 || !discover_breadth_first(model, walk, replay, false)) {
        replay.cells.clear();
        return false;
    }
    replay.discovery = &walk;
    replay.finished = &walk.reached;
    return true;
}

bool discovery_claims_word(const WalkState& walk, std::int64_t at) {
    // Claims are apart, so the word is claimed exactly when the last claim to start at or before
    // it ends at or after it; a claim ends on the first end mark from its start on.
    const std::uint64_t* const starts = walk.reached.words_view();
    const std::uint64_t* const marks = walk.marks.data();
    const auto groups = static_cast<std::int64_t>(walk.marks.size() / marks_per_group);
    const std::int64_t word = at >> 2;
    std::int64_t g = word >> 6;
    if (g >= groups) return false;
    std::uint64_t bits = starts[g] & (~std::uint64_t{0} >> (63 - (word & 63)));
    while (bits == 0) {
        if (--g < 0) return false;
        bits = starts[g];
    }
    const std::int64_t start = g * 64 + 63 - std::countl_zero(bits);
    g = start >> 6;
    bits = marks[g * marks_per_group + mark_claim_end] & (~std::uint64_t{0} << (start & 63));
    while (bits == 0) {
        if (++g >= groups) return false;
        bits = marks[g * marks_per_group + mark_claim_end];
    }
    return g * 64 + std::countr_zero(bits) >= word;
}

void walk_primitives(const PrimitiveVisitor& visitor, ModelSections& model) {
    WalkState walk;
    walk_all(visitor, model, walk);
}

void walk_primitives_with(PrimitiveStep step, ModelSections& model, WalkState& walk, OffsetSet& visited) {
    walk_all([&](std::int32_t at, ModelSections& m, const PrimitiveType& row) { step(at, m, row, visited); }, model,
             walk);
}

void apply_distance_pass(ModelSections& model, std::int32_t track_length, WalkState& walk, OffsetSet& visited,
                         CellReplay* record) {
    const bool discovering =
        walk.breadth_first && record != nullptr && model.prim_data != nullptr && model.root_offset != 0;
    walk.discovered = discovering && discover_breadth_first(model, walk, *record, true);
    if (walk.discovered) {
        // The operations from the discovery's own marks, every one on the 4-byte grid: the pass's
        // visited set is not needed, nor its fresh pages touched.
        // They lie far apart: each is asked for sixteen operations before its turn.
        const std::uint64_t* const marks = walk.marks.data();
        const size_t words = walk.marks.size() / marks_per_group;
        constexpr size_t ring = 16;
        std::int32_t pending[ring];
        size_t asked = 0, applied = 0;
        auto apply = [&](std::int32_t at) {
            const PrimitiveType& row = *row_for(load_i32(model.prim_data + at));
            row.operation(model.prim_data + at, std::int64_t{model.prim_size} - at, track_length);
        };
        for (size_t w = 0; w < words; ++w) {
            for (std::uint64_t bits = marks[w * marks_per_group + mark_operation]; bits != 0; bits &= bits - 1) {
                const auto at = static_cast<std::int32_t>((w * 64 + static_cast<size_t>(std::countr_zero(bits))) * 4);
                __builtin_prefetch(model.prim_data + at);
                if (asked - applied == ring) apply(pending[applied++ % ring]);
                pending[asked++ % ring] = at;
            }
        }
        while (applied != asked) apply(pending[applied++ % ring]);
        record->finished = &walk.reached;
        record->discovery = &walk;
        record->rediscovered = false;
        record->usable = record->enabled;
        return;
    }
    visited.reset(model.prim_size);
    // Few types have an operation: only those are handed on.
    auto step = [&](std::int32_t at, ModelSections& m, const PrimitiveType& row) {
        if (row.operation != nullptr) apply_primitive_operations(at, m, row, visited, track_length);
    };
    if (record != nullptr) {
        replay_begin(*record, model);
        walk_all(step, model, walk, record);
    } else {
        walk_all(step, model, walk);
    }
}

void apply_primitive_operations(std::int32_t offset, ModelSections& model, const PrimitiveType& row,
                                OffsetSet& visited, std::int32_t track_length) {
    if (row.operation == nullptr) return;
    if (offset >= 0 && offset < visited.size() && visited.contains(offset)) return;
    row.operation(model.prim_data + offset, std::int64_t{model.prim_size} - offset, track_length);
    first_change(visited, offset);
}

void reverse_distance_list(std::uint8_t* primitive, std::int64_t room, std::int32_t track_length) {
    if (field(primitive, room, 4) != 1) return;
    const std::int32_t n = field(primitive, room, 16);
    if (n <= 1) return;
    // Every entry is checked before any is read (the walk has done so already when it enumerated
    // the children; a direct call gets the same refusal).
    if (20 + std::int64_t{8} * n > room) data_runs_short();
    auto distance_at = [&](std::int32_t i) { return primitive + 20 + std::int64_t{8} * i; };
    auto child_at = [&](std::int32_t i) { return primitive + 24 + std::int64_t{8} * i; };

    std::int32_t k = 0;
    while (k < n - 1 && load_f32(distance_at(k)) > 0.0f) ++k;
    if (load_f32(distance_at(k)) != 0.0f) return;  // negative or NaN: not a list to reverse

    const double length = track_length;
    for (std::int32_t i = 0, j = k - 1; i <= j; ++i, --j) {
        float a = load_f32(distance_at(i));
        float b = load_f32(distance_at(j));
        store_f32(distance_at(i), static_cast<float>(length - static_cast<double>(b)));
        store_f32(distance_at(j), static_cast<float>(length - static_cast<double>(a)));
    }
    for (std::int32_t i = 0, j = k; i < j; ++i, --j) {
        std::int32_t a = load_i32(child_at(i));
        store_i32(child_at(i), load_i32(child_at(j)));
        store_i32(child_at(j), a);
    }
}

void convert_model_in_place(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelScratch& scratch) {
    ModelSections model;
    read_model_sections(image, size, model);
    apply_distance_pass(model, track_length, scratch.walk, scratch.visited);
}

void convert_model_in_place(std::uint8_t* image, std::int32_t size, std::int32_t track_length) {
    ModelScratch scratch;
    convert_model_in_place(image, size, track_length, scratch);
}

}  // namespace trackrev
