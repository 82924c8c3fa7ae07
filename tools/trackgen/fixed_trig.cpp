/*
 * Turns headings into unit vectors and back by CORDIC, with only shifts, additions and a table of
 * arctangents until the final conversion to double. Both public vector functions call rotate,
 * which drives a remaining angle to zero, and differ only in how they scale its result.
 * direction_angle runs the same steps the other way, driving y to zero and adding up the angle
 * turned.
 */
#include "fixed_trig.h"

#include <cmath>
#include <numbers>

namespace {

// CORDIC with angles in 2^-40 of a turn and coordinates scaled by 2^40.
constexpr int steps = 39;
// atan(2^-i) in 2^-40 turns, rounded.
constexpr std::int64_t atan_table[steps] = {
    137438953472, 81134951838, 42869480287, 21761217566, 10922836750, 5466743129, 2734038620, 1367102738,
    683561799,    341782203,   170891265,   85445653,    42722829,    21361415,   10680707,   5340354,
    2670177,      1335088,     667544,      333772,      166886,      83443,      41722,      20861,
    10430,        5215,        2608,        1304,        652,         326,        163,        81,
    41,           20,          10,          5,           3,           1,          1};
constexpr std::int64_t cordic_gain = 667681663043;  // 2^40 / prod sqrt(1 + 2^-2i)
constexpr double scale_40 = 1099511627776.0;        // 2^40

void rotate(std::uint32_t angle, std::int64_t& out_x, std::int64_t& out_y) {
    const std::uint32_t quadrant = angle >> 30;
    // The shift by 8 turns 2^-32 into 2^-40 turns: 0x20000000, an eighth of a turn, becomes 2^37,
    // the first table entry.
    std::int64_t z = static_cast<std::int64_t>(angle & 0x3FFFFFFFu) << 8;  // [0, quarter turn)
    std::int64_t x = cordic_gain;
    std::int64_t y = 0;
    for (int i = 0; i < steps; ++i) {
        // Both shifts must read the old x and y before either changes.
        const std::int64_t dx = y >> i;
        const std::int64_t dy = x >> i;
        if (z >= 0) {
            x -= dx;
            y += dy;
            z -= atan_table[i];
        } else {
            x += dx;
            y -= dy;
            z += atan_table[i];
        }
    }
    // The steps cover only the first quarter, so whole quarters are added by swapping and
    // negating, which loses nothing.
    switch (quadrant) {
        case 0: out_x = x, out_y = y; break;
        case 1: out_x = -y, out_y = x; break;
        case 2: out_x = -x, out_y = -y; break;
        default: out_x = y, out_y = -x; break;
    }
}

}  // namespace

UnitVector unit_vector(std::uint32_t angle) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    rotate(angle, x, y);
    return {static_cast<double>(x) / scale_40, static_cast<double>(y) / scale_40};
}

void unit_vector_2_30(std::uint32_t angle, std::int32_t& out_x, std::int32_t& out_y) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    rotate(angle, x, y);
    // Round half away from zero, so that opposite directions are exact negatives.
    auto to_2_30 = [](std::int64_t v) {
        // Half of the 10 bits dropped: 1536 gives 2 and -1536 gives -2, where a plain shift would
        // give -1.
        const std::int64_t half = std::int64_t{1} << 9;
        return static_cast<std::int32_t>(v >= 0 ? (v + half) >> 10 : -((-v + half) >> 10));
    };
    out_x = to_2_30(x);
    out_y = to_2_30(y);
}

std::uint32_t direction_angle(std::int64_t x, std::int64_t y) {
    std::int64_t base = 0;  // in 2^-40 turns
    // The steps reach only about 100 degrees either side of +x, so the left half-plane is turned
    // round first.
    if (x < 0) {
        x = -x;
        y = -y;
        base = std::int64_t{1} << 39;  // half a turn
    }
    // Bring the larger coordinate to about 2^56: full precision, and the growth of the
    // iterations (at most 1.65 * sqrt 2) stays inside 64 bits.
    auto magnitude = [](std::int64_t v) { return v < 0 ? -v : v; };
    // Scaling both alike keeps the direction; a zero vector would never leave this loop.
    while (magnitude(x) < (std::int64_t{1} << 55) && magnitude(y) < (std::int64_t{1} << 55)) {
        x *= 2;
        y *= 2;
    }
    while (magnitude(x) >= (std::int64_t{1} << 57) || magnitude(y) >= (std::int64_t{1} << 57)) {
        x /= 2;
        y /= 2;
    }
    std::int64_t z = 0;
    for (int i = 0; i < steps; ++i) {
        const std::int64_t dx = y >> i;
        const std::int64_t dy = x >> i;
        if (y > 0) {
            x += dx;
            y -= dy;
            z += atan_table[i];
        } else {
            x -= dx;
            y += dy;
            z -= atan_table[i];
        }
    }
    // z is negative below the +x axis, and the narrowing wraps it: (0, -1) gives 0xC0000000.
    const std::int64_t total = base + z + 128;  // round to heading units (2^-32 turn)
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(total >> 8));
}

double angle_radians(std::int64_t angle) {
    return static_cast<double>(angle) * (2.0 * std::numbers::pi / 4294967296.0);
}
