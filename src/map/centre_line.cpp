#include "map/centre_line.h"

#include <cmath>
#include <numbers>

#include "layout/layout_header.h"
#include "layout/layout_reverse.h"

namespace trackrev {

namespace {

constexpr double full_turn_units = 4294967296.0;
constexpr double max_arc_step = std::numbers::pi / 72;  // 2.5 degrees per drawn piece of an arc

// sin(x) / x, exact at 0.
double sinc(double x) { return std::abs(x) < 1e-8 ? 1 - x * x / 6 : std::sin(x) / x; }

// The point at distance `along` on a curve leaving `start` at heading `h` and turning by `turn`
// radians over `length`; the chord form stays exact for a straight and for very gentle arcs.
MapPoint point_on(MapPoint start, double h, double turn, double length, double along) {
    double t = length != 0 ? along / length : 0;
    double half = turn * t / 2;
    double chord = along * sinc(half);
    return {start.x + chord * std::cos(h + half), start.y + chord * std::sin(h + half)};
}

}  // namespace

double heading_radians(double units) { return units / full_turn_units * 2 * std::numbers::pi; }

CentreLine trace_centre_line(const std::uint8_t* image, std::int32_t size) {
    LayoutBlocks blocks = locate_layout_blocks(image, size);
    const std::uint8_t* records = image + blocks.section_block;
    CentreLine line;
    MapPoint at;
    line.points.push_back(at);
    for (std::int32_t i = 0; i < blocks.header.section_count; ++i) {
        SectionRecord record = load_section_record(records + static_cast<std::int64_t>(i) * section_record_size);
        double h = heading_radians(static_cast<std::uint32_t>(record.heading));
        double length = record.length;
        // Straights keep their heading whatever shape_c holds; every other kind turns, as in the reversal.
        // Twice shape_c is taken unwrapped, so an arc turns by less than a full turn either way.
        double turn = record.kind == straight_kind ? 0 : heading_radians(2.0 * record.shape_c);
        if (i == 0) line.start_heading = h;
        auto pieces = static_cast<int>(std::ceil(std::abs(turn) / max_arc_step));
        if (pieces < 1) pieces = 1;
        for (int k = 1; k <= pieces; ++k) line.points.push_back(point_on(at, h, turn, length, length * k / pieces));
        line.sections.push_back({point_on(at, h, turn, length, length / 2), h + turn / 2});
        at = line.points.back();
    }
    return line;
}

}  // namespace trackrev
