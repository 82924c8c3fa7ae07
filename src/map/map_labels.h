#pragma once
// Where the map's numbers go: every label clear of the marks drawn, of the centre line, of the
// labels placed before it and of the picture's edges, so that none hides or touches another.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace trackrev {

// Picture units, y down.
struct LabelPoint {
    double x = 0;
    double y = 0;
};

struct LabelBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// What a stroke covers: the points within `radius` of the segment from `a` to `b` (a dot when they
// are equal).
struct LabelMark {
    LabelPoint a, b;
    double radius = 0;
};

// The marks and labels placed so far, filed by the grid cells their bounds touch.
struct LabelField {
    LabelBox room;  // labels stay inside
    std::vector<LabelMark> marks;
    std::vector<LabelBox> labels;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> mark_cells, label_cells;
};

LabelField make_label_field(LabelBox room);
void add_mark(LabelField& field, const LabelMark& mark);
void add_label(LabelField& field, const LabelBox& box);

// Inside the room and touching no mark and no label of the field.
bool is_clear(const LabelField& field, const LabelBox& box);

// The box a number of `digits` digits takes, centred on `at`, in a sans-serif face of `font_size`,
// with a little room around it. The face's digits are taken as wide as the widest common face's.
LabelBox number_box(LabelPoint at, std::size_t digits, double font_size);

// The first of `candidates` whose box is clear; none when every one touches something.
std::optional<std::size_t> first_clear(const LabelField& field, const std::vector<LabelBox>& candidates);

// Every k-th of the labels placed (none: left out), from the first, with the smallest k that leaves
// no two of them overlapping.
std::size_t label_step(const std::vector<std::optional<LabelBox>>& boxes);

}  // namespace trackrev
