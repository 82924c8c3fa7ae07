#pragma once
// The track model's cells face the other way: every plane a cell names gets one negated copy at
// the end of the plane array, and each cell is renumbered to the copies, its sides and children
// taken in the opposite order.

#include <cstdint>

#include "model/model_container.h"
#include "model/primitive_walk.h"

namespace trackrev {

// Fields of a cell (type 15), as byte offsets from its start.
inline constexpr std::int32_t cell_type_id = 15;
inline constexpr std::int32_t cell_side_plane(int side) { return 4 + 8 * side; }
inline constexpr std::int32_t cell_side_link(int side) { return 8 + 8 * side; }
inline constexpr std::int32_t cell_onward_link = 36;
inline constexpr std::int32_t cell_entry_count = 60;
inline constexpr std::int32_t cell_entries = 64;
inline constexpr std::int32_t cell_entry_size = 16;

struct CellReplay;
struct ModelScratch;

// Replaces the plane array by a longer one that the record owns and rewrites every reachable cell.
// With `replay`, the cell passes visit its cells instead of walking where it allows (see
// cell_replay.h). Without a scratch, one is made for the call.
void mirror_planes(ModelSections& model);
void mirror_planes(ModelSections& model, ModelScratch& scratch, CellReplay* replay);

// Visitors of mirror_planes: marking the planes that cells name (fatal for an index out of range),
// then renumbering, exchanging sides and reversing children, once per cell of the pass that owns
// `visited`.
void mark_cell_planes(std::int32_t offset, ModelSections& model, const PrimitiveType& row);
void rewind_cell(std::int32_t offset, ModelSections& model, const PrimitiveType& row, OffsetSet& visited);

}  // namespace trackrev
