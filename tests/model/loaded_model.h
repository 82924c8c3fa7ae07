#pragma once
// A model image read into its record, and the per-path walk (every primitive visited once per path
// that reaches it, recursively) against which the linear walk is checked.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "model/model_container.h"
#include "model/primitive_walk.h"
#include "support/bytes.h"
#include "support/messages.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

// Owns the image that the record points into; not copyable, so the pointers stay valid.
struct LoadedModel {
    Image image;
    ModelSections model;
    explicit LoadedModel(Image bytes) : image(std::move(bytes)) {
        read_model_sections(image.data(), static_cast<std::int32_t>(image.size()), model);
    }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;
    Image prims() const { return Image(model.prim_data, model.prim_data + model.prim_size); }
};

inline void per_path_visit(const PrimitiveVisitor& visitor, ModelSections& model, std::int32_t offset) {
    if (offset == -1) return;
    if (offset < 0 || offset > model.prim_size - 8) fatal(messages::primitive_offset, offset);
    std::int32_t type_id = load_i32(model.prim_data + offset);
    const PrimitiveType* row = find_primitive_type(type_id);
    if (row == nullptr) fatal(messages::primitive_type, type_id);
    for (std::int32_t i = 0;; ++i) {
        std::int32_t child = child_at(*row, model.prim_data + offset, model.prim_size - offset, i);
        if (child == -2) break;
        per_path_visit(visitor, model, child);
    }
    visitor(offset, model, *row);
}

inline void per_path_walk(const PrimitiveVisitor& visitor, ModelSections& model) {
    if (model.prim_data == nullptr || model.root_offset == 0) return;
    per_path_visit(visitor, model, model.root_offset);
    for (std::int32_t i = 0; i < model.dnah_count; ++i)
        per_path_visit(visitor, model, load_i32(model.dnah_entries + 8 * i + 4));
}

// The offsets a walk hands to its visitor, in order.
struct VisitLog {
    std::vector<std::int32_t> offsets;
    PrimitiveVisitor visitor() {
        return [this](std::int32_t offset, ModelSections&, const PrimitiveType&) { offsets.push_back(offset); };
    }
    // First occurrences only, in order.
    std::vector<std::int32_t> firsts() const {
        std::vector<std::int32_t> out;
        for (std::int32_t o : offsets)
            if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
        return out;
    }
};

// A heavily shared graph: `depth` layers of `width` lists, each list naming `fanout` primitives of
// the layer below (picked by a fixed pseudo-random sequence), over a bottom layer made by `bottom`.
// Returns a list of the top layer. The number of paths grows as fanout^depth.
inline std::int32_t shared_lattice(PrimitiveData& prims, int depth, int width, int fanout,
                                   const std::function<std::int32_t(int)>& bottom) {
    std::vector<std::int32_t> below;
    for (int i = 0; i < width; ++i) below.push_back(bottom(i));
    std::uint32_t seed = 12345;
    for (int layer = 0; layer < depth; ++layer) {
        std::vector<std::int32_t> here;
        for (int i = 0; i < width; ++i) {
            std::vector<std::int32_t> children;
            for (int k = 0; k < fanout; ++k) {
                seed = seed * 1103515245u + 12345u;
                children.push_back(below[(seed >> 8) % static_cast<std::uint32_t>(width)]);
            }
            here.push_back(prims.list(children));
        }
        below = here;
    }
    return prims.list(below);
}

// Four planes for a model's plane table, and a cell whose sides name two of them (sides 1 and 3
// free for links), with `children` below it.
inline const std::vector<Plane> four_planes = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {1, 1, 0, 8}};

inline CellSpec cell_naming(std::int32_t plane, std::vector<std::int32_t> children = {}) {
    CellSpec shape;
    shape.planes = {plane % 4, -1, (plane + 1) % 4, -1};
    shape.children = std::move(children);
    return shape;
}
