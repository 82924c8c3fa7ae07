#pragma once
// The shape of a generated circuit: a closed chain of straights and arcs, the centre line that
// every file of the track is drawn from.

#include <cstdint>
#include <vector>

#include "prng.h"

inline constexpr double units_per_metre = 500.0 / 0.0254;  // layout units are 1/500 inch

struct CircuitSection {
    bool arc = false;
    std::int32_t length = 0;     // layout units, at least 1
    std::int32_t start = 0;      // distance from the start line to the section's start
    std::uint32_t heading = 0;   // direction at the section's start; 2^32 is a full turn
    std::int32_t half_turn = 0;  // arcs: half the change of heading (the layout's shape_c)
    double x = 0, y = 0;         // start point, layout units
    double centre_x = 0, centre_y = 0;  // arcs: centre of the circle
    double radius = 0;                  // arcs: radius of the centre line
    int corner = -1;                    // arcs: which corner of the circuit they belong to
};

struct Circuit {
    std::vector<CircuitSection> sections;  // in driving order, the first at the start line
    std::int32_t length = 0;               // sum of the section lengths: the lap
    double gap = 0;                        // distance between the lap's end and its start
    int corners = 0;
};

// A circuit of about `section_target` sections (at least two per corner). The start line lies on
// the longest straight, some way before its end, as real circuits have it.
Circuit design_circuit(Prng& rng, std::int64_t section_target);

struct CircuitPoint {
    double x = 0, y = 0;
    double dir_x = 1, dir_y = 0;  // unit direction of travel
    double curvature = 0;         // 1 / radius, positive turning left; per layout unit
    int section = 0;
};

// Curvature of the centre line at `distance` (modulo the lap), as in point_at, found cheaply.
double curvature_at(const Circuit& circuit, double distance);

// The point at `distance` layout units from the start line (taken modulo the lap).
CircuitPoint point_at(const Circuit& circuit, double distance);
