#include "model/plane_mirror.h"

#include <algorithm>
#include <cstring>

#include "model/cell_replay.h"
#include "model/model_scratch.h"
#include "support/bytes.h"
#include "support/messages.h"

namespace trackrev {

namespace {

// The cell at `offset` with its first `bytes` bytes checked to lie inside the primitive data. The
// walk has checked a cell up to its last entry before any visitor sees it; a direct call on a cell
// that runs past the data is refused the same way, before anything is read.
std::uint8_t* cell_fields(ModelSections& model, std::int32_t offset, std::int64_t bytes) {
    if (offset < 0 || std::int64_t{offset} + bytes > model.prim_size) fatal(messages::end_of_buffer);
    return model.prim_data + offset;
}

std::int32_t entry_count_of(ModelSections& model, std::int32_t offset) {
    std::uint8_t* cell = cell_fields(model, offset, cell_entries);
    std::int32_t count = std::max(load_i32(cell + cell_entry_count), 0);
    cell_fields(model, offset, cell_entries + std::int64_t{cell_entry_size} * count);
    return count;
}

// A recorded cell's marks; false, leaving its later sides unmarked, on a plane index out of range.
// The walk read the cell's entry count, which lies beyond its sides.
bool mark_planes_in_range(std::int32_t offset, ModelSections& model) {
    const std::uint8_t* fields = model.prim_data + offset;
    for (int side = 0; side < 4; ++side) {
        std::int32_t plane = load_i32(fields + cell_side_plane(side));
        if (plane == -1) continue;
        if (plane < 0 || plane >= model.plane_count) return false;
        model.plane_map[static_cast<size_t>(plane)] = 1;
    }
    return true;
}

}  // namespace

void mark_cell_planes(std::int32_t offset, ModelSections& model, const PrimitiveType& row) {
    if (row.type_id != cell_type_id) return;
    const std::uint8_t* cell = cell_fields(model, offset, cell_side_plane(3) + 4);
    for (int side = 0; side < 4; ++side) {
        std::int32_t plane = load_i32(cell + cell_side_plane(side));
        if (plane == -1) continue;
        if (plane < 0 || plane >= model.plane_count) fatal(messages::plane_range, plane);
        model.plane_map[static_cast<size_t>(plane)] = 1;
    }
}

void rewind_cell(std::int32_t offset, ModelSections& model, const PrimitiveType& row, OffsetSet& visited) {
    if (row.type_id != cell_type_id || !first_change(visited, offset)) return;
    std::int32_t count = entry_count_of(model, offset);
    std::uint8_t* cell = model.prim_data + offset;

    for (int side = 0; side < 4; ++side) {
        std::uint8_t* field = cell + cell_side_plane(side);
        std::int32_t plane = load_i32(field);
        if (plane == -1) continue;
        // The marking pass has vetted every index of a reachable cell; this guards the map itself.
        if (plane < 0 || static_cast<size_t>(plane) >= model.plane_map.size())
            fatal(messages::plane_range, plane);
        store_i32(field, model.plane_map[static_cast<size_t>(plane)]);
    }
    // Side s (plane index and link, 8 bytes) changes places with side s + 2.
    for (int side = 0; side < 2; ++side) {
        std::uint8_t held[8];
        std::memcpy(held, cell + cell_side_plane(side), 8);
        std::memcpy(cell + cell_side_plane(side), cell + cell_side_plane(side + 2), 8);
        std::memcpy(cell + cell_side_plane(side + 2), held, 8);
    }
    auto child_at = [&](std::int32_t i) { return cell + cell_entries + std::int64_t{cell_entry_size} * i + 12; };
    for (std::int32_t i = 0, j = count - 1; i < j; ++i, --j) {
        std::int32_t a = load_i32(child_at(i));
        store_i32(child_at(i), load_i32(child_at(j)));
        store_i32(child_at(j), a);
    }
}

void mirror_planes(ModelSections& model) {
    ModelScratch scratch;
    mirror_planes(model, scratch, nullptr);
}

void mirror_planes(ModelSections& model, ModelScratch& scratch, CellReplay* replay) {
    const PrimitiveType& cell_row = *find_primitive_type(cell_type_id);
    const bool serves = replay != nullptr && replay_settle(*replay, model, scratch.walk);
    const bool rewinding_served = serves && replay_serves_rewinding(*replay, scratch.walk);
    // The map borrows the pages of the discovery's list, which is done with and large enough
    // where it ran: fresh pages cost more than the passes over the cells.
    const auto planes_in = static_cast<size_t>(std::max(model.plane_count, 0));
    LargeVector<std::int32_t>& lender =
        scratch.walk.order.capacity() >= planes_in ? scratch.walk.order : scratch.plane_map;
    model.plane_map.swap(lender);
    reserve_whole_pages(model.plane_map, planes_in);
    model.plane_map.assign(planes_in, -1);
    // Marking twice is harmless, so this pass needs no visited set.
    bool replayed = serves;
    if (replayed) {
        replay_each_cell(*replay, model.prim_data, [&](std::int32_t cell) {
            if (replayed) replayed = mark_planes_in_range(cell, model);
        });
        if (!replayed) std::fill(model.plane_map.begin(), model.plane_map.end(), -1);
    }
    if (!replayed)
        walk_primitives_with([](std::int32_t at, ModelSections& m, const PrimitiveType& row,
                                OffsetSet&) { mark_cell_planes(at, m, row); },
                             model, scratch.walk, scratch.visited);

    const auto old_count = static_cast<std::int32_t>(model.plane_map.size());
    std::int64_t marked = std::count(model.plane_map.begin(), model.plane_map.end(), 1);
    // The records inside the image stay as they are, the copies go behind them.
    ImageBlock added = alloc_block_or_fail(marked * plane_record_size);
    std::int32_t next = old_count;
    for (std::int32_t j = 0; j < old_count; ++j) {
        if (model.plane_map[static_cast<size_t>(j)] == -1) continue;
        std::uint8_t* copy = added.data() + std::int64_t{next - old_count} * plane_record_size;
        std::memcpy(copy, model.planes + std::int64_t{j} * plane_record_size, plane_record_size);
        for (int v = 0; v < 4; ++v) negate_f32(copy + 4 * v);
        model.plane_map[static_cast<size_t>(j)] = next++;
    }
    model.added_planes = std::move(added);
    model.added_plane_count = next - old_count;

    if (rewinding_served) {
        // The replayed cells are distinct: no set is needed, and an empty one admits every cell.
        OffsetSet none;
        replay_each_cell(*replay, model.prim_data, [&](std::int32_t cell) { rewind_cell(cell, model, cell_row, none); });
    } else {
        scratch.visited.reset(model.prim_size);
        walk_primitives_with(rewind_cell, model, scratch.walk, scratch.visited);
    }
    model.plane_map.clear();
    model.plane_map.swap(lender);
}

}  // namespace trackrev
