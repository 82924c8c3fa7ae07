#pragma once
// Sine, cosine and direction angles in integer arithmetic. The library's std::sin and std::atan2
// may differ in the last bit between platforms; these do not, so a seed gives the same track
// everywhere. Angles are in the layout's heading units: 2^32 is a full turn, 0 points along +x,
// angles grow anticlockwise.

#include <cstdint>

struct UnitVector {
    double x;  // cos
    double y;  // sin
};

// cos and sin of the angle, correct to about 2^-36.
UnitVector unit_vector(std::uint32_t angle);

// The same as 2.30 fixed point (0x40000000 is 1.0), as the layout stores a straight's direction.
void unit_vector_2_30(std::uint32_t angle, std::int32_t& x, std::int32_t& y);

// The direction of (x, y) (not both 0), rounded to heading units.
std::uint32_t direction_angle(std::int64_t x, std::int64_t y);

// Heading units to radians and back, for lengths of arcs.
double angle_radians(std::int64_t angle);
