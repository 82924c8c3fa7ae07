#include "map/map_labels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trackrev {

namespace {

constexpr double cell = 32;
// DejaVu Sans, the widest of the usual sans-serif faces: digits 0.636 em wide, 0.73 em high.
constexpr double digit_em = 0.64;
constexpr double digit_height_em = 0.73;
constexpr double pad = 1.5;  // round each label, so that two never quite touch

std::int64_t cell_of(double v) { return static_cast<std::int64_t>(std::floor(v / cell)); }
std::int64_t key(std::int64_t cx, std::int64_t cy) { return cx * 1000003 + cy; }

// Calls `visit` with the key of every cell the box touches.
template <typename Visit>
void for_cells(const LabelBox& box, Visit visit) {
    // Labels stay inside the picture, so what lies beyond its edges (or is not a number) shares the
    // cells along them.
    auto near = [](double v) { return v >= -cell ? (v <= 1024 ? v : 1024) : -cell; };
    const LabelBox clamped{near(box.left), near(box.top), near(box.right), near(box.bottom)};
    for (std::int64_t cx = cell_of(clamped.left); cx <= cell_of(clamped.right); ++cx)
        for (std::int64_t cy = cell_of(clamped.top); cy <= cell_of(clamped.bottom); ++cy) visit(key(cx, cy));
}

LabelBox bounds(const LabelMark& m) {
    return {std::min(m.a.x, m.b.x) - m.radius, std::min(m.a.y, m.b.y) - m.radius, std::max(m.a.x, m.b.x) + m.radius,
            std::max(m.a.y, m.b.y) + m.radius};
}

bool overlap(const LabelBox& a, const LabelBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

double point_box_distance2(LabelPoint p, const LabelBox& box) {
    double dx = std::max({box.left - p.x, 0.0, p.x - box.right});
    double dy = std::max({box.top - p.y, 0.0, p.y - box.bottom});
    return dx * dx + dy * dy;
}

double point_segment_distance2(LabelPoint p, LabelPoint a, LabelPoint b) {
    double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

// Whether the segment passes through the box (clipped against each pair of sides in turn).
bool crosses(LabelPoint a, LabelPoint b, const LabelBox& box) {
    double t0 = 0, t1 = 1;
    auto clip = [&](double p, double q) {
        if (p == 0) return q >= 0;
        double r = q / p;
        if (p < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        return t0 <= t1;
    };
    double dx = b.x - a.x, dy = b.y - a.y;
    return clip(-dx, a.x - box.left) && clip(dx, box.right - a.x) && clip(-dy, a.y - box.top) && clip(dy, box.bottom - a.y);
}

// Whether the mark covers a point of the box. Two convex shapes apart are nearest at a corner of
// one of them; distances are compared squared.
bool touches(const LabelMark& m, const LabelBox& box) {
    if (!overlap(bounds(m), box)) return false;
    if (crosses(m.a, m.b, box)) return true;
    const double r2 = m.radius * m.radius;
    if (point_box_distance2(m.a, box) < r2 || point_box_distance2(m.b, box) < r2) return true;
    for (LabelPoint corner : {LabelPoint{box.left, box.top}, LabelPoint{box.right, box.top},
                              LabelPoint{box.left, box.bottom}, LabelPoint{box.right, box.bottom}})
        if (point_segment_distance2(corner, m.a, m.b) < r2) return true;
    return false;
}

}  // namespace

LabelField make_label_field(LabelBox room) {
    LabelField field;
    field.room = room;
    return field;
}

void add_mark(LabelField& field, const LabelMark& mark) {
    const std::size_t index = field.marks.size();
    field.marks.push_back(mark);
    for_cells(bounds(mark), [&](std::int64_t k) { field.mark_cells[k].push_back(index); });
}

void add_label(LabelField& field, const LabelBox& box) {
    const std::size_t index = field.labels.size();
    field.labels.push_back(box);
    for_cells(box, [&](std::int64_t k) { field.label_cells[k].push_back(index); });
}

bool is_clear(const LabelField& field, const LabelBox& box) {
    // Also refuses a box with a coordinate that is not a number.
    if (!(box.left >= field.room.left && box.right <= field.room.right && box.top >= field.room.top &&
          box.bottom <= field.room.bottom))
        return false;
    bool clear = true;
    for_cells(box, [&](std::int64_t k) {
        if (!clear) return;
        if (auto it = field.mark_cells.find(k); it != field.mark_cells.end())
            for (std::size_t i : it->second)
                if (touches(field.marks[i], box)) clear = false;
        if (auto it = field.label_cells.find(k); it != field.label_cells.end())
            for (std::size_t i : it->second)
                if (overlap(field.labels[i], box)) clear = false;
    });
    return clear;
}

LabelBox number_box(LabelPoint at, std::size_t digits, double font_size) {
    const double half_width = digit_em * font_size * static_cast<double>(digits) / 2 + pad;
    const double half_height = digit_height_em * font_size / 2 + pad;
    return {at.x - half_width, at.y - half_height, at.x + half_width, at.y + half_height};
}

std::optional<std::size_t> first_clear(const LabelField& field, const std::vector<LabelBox>& candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (is_clear(field, candidates[i])) return i;
    return std::nullopt;
}

std::size_t label_step(const std::vector<std::optional<LabelBox>>& boxes) {
    for (std::size_t k = 1; k < boxes.size(); ++k) {
        LabelField placed = make_label_field({});
        bool clear = true;
        for (std::size_t i = 0; i < boxes.size() && clear; i += k) {
            if (!boxes[i]) continue;
            for_cells(*boxes[i], [&](std::int64_t c) {
                if (auto it = placed.label_cells.find(c); it != placed.label_cells.end())
                    for (std::size_t j : it->second)
                        if (overlap(placed.labels[j], *boxes[i])) clear = false;
            });
            add_label(placed, *boxes[i]);
        }
        if (clear) return k;
    }
    return std::max<std::size_t>(boxes.size(), 1);
}

}  // namespace trackrev
