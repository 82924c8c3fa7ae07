#include "circuit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fixed_trig.h"

namespace {

struct Vec {
    double x = 0, y = 0;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// One straight or one corner of the circuit before it is cut into sections.
struct Piece {
    bool arc = false;
    double length = 0;
    std::uint32_t heading = 0;
    std::int64_t half_turn = 0;  // arcs
    int corner = -1;
};

struct Polygon {
    std::vector<Vec> vertices;
    std::vector<std::uint32_t> headings;  // of edge i, from vertex i to i + 1; always even
    std::vector<double> lengths;
    std::vector<std::int64_t> turns;  // at vertex i, from edge i - 1 to edge i
};

// Vertices around a squashed, turned circle with random radii: a star-shaped polygon, so it is
// simple and winds once anticlockwise; concave vertices become right-hand bends.
bool draw_polygon(Prng& rng, Polygon& poly) {
    const int n = 6 + static_cast<int>(rng.below(7));
    const double base_radius = rng.range(350.0, 800.0) * units_per_metre;
    const double aspect = rng.range(1.0, 1.7);
    const UnitVector turn_all = unit_vector(static_cast<std::uint32_t>(rng.next()));
    poly = Polygon{};
    const double step = 4294967296.0 / n;
    for (int i = 0; i < n; ++i) {
        const auto phi = static_cast<std::uint32_t>(
            static_cast<std::int64_t>(step * (i + rng.range(-0.3, 0.3))) & 0xFFFFFFFF);
        const double rho = base_radius * rng.range(0.6, 1.35);
        const UnitVector v = unit_vector(phi);
        const double px = rho * v.x * aspect;
        const double py = rho * v.y;
        poly.vertices.push_back({px * turn_all.x - py * turn_all.y, px * turn_all.y + py * turn_all.x});
    }
    for (int i = 0; i < n; ++i) {
        const Vec a = poly.vertices[i];
        const Vec b = poly.vertices[(i + 1) % n];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        poly.lengths.push_back(std::sqrt(dx * dx + dy * dy));
        poly.headings.push_back(direction_angle(std::llround(dx), std::llround(dy)) & ~1u);
    }
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t before = poly.headings[(i + n - 1) % n];
        const auto turn = static_cast<std::int32_t>(poly.headings[i] - before);
        // Hairpins sharper than about 150 degrees leave no room for the fillet; draw again.
        if (turn > 0x6A000000 || turn < -0x6A000000 || turn == 0) return false;
        poly.turns.push_back(turn);
        total += turn;
    }
    return total == (std::int64_t{1} << 32);
}

double tan_of(std::uint32_t angle) {
    const UnitVector v = unit_vector(angle);
    return v.y / v.x;
}

// Integrates the sections from the start point and fills in their positions and centres.
// Returns the end point of the lap.
Vec trace(std::vector<CircuitSection>& sections, Vec start) {
    Vec at = start;
    std::int32_t distance = 0;
    for (CircuitSection& s : sections) {
        s.x = at.x;
        s.y = at.y;
        s.start = distance;
        distance += s.length;
        const UnitVector u = unit_vector(s.heading);
        if (!s.arc) {
            at.x += s.length * u.x;
            at.y += s.length * u.y;
            continue;
        }
        const double theta = angle_radians(2 * static_cast<std::int64_t>(s.half_turn));
        const double side = theta > 0 ? 1.0 : -1.0;
        s.radius = s.length / std::abs(theta);
        s.centre_x = at.x - side * s.radius * u.y;
        s.centre_y = at.y + side * s.radius * u.x;
        const UnitVector e = unit_vector(s.heading + 2 * static_cast<std::uint32_t>(s.half_turn));
        at.x = s.centre_x + side * s.radius * e.y;
        at.y = s.centre_y - side * s.radius * e.x;
    }
    return at;
}

}  // namespace

Circuit design_circuit(Prng& rng, std::int64_t section_target) {
    Polygon poly;
    while (!draw_polygon(rng, poly)) {
    }
    const int n = static_cast<int>(poly.vertices.size());

    // Fillet every vertex with an arc: its tangent length may take at most 40% of either edge.
    std::vector<double> radius(n), tangent(n);
    for (int i = 0; i < n; ++i) {
        const double t = tan_of(static_cast<std::uint32_t>(std::llabs(poly.turns[i]) / 2));
        double r = rng.range(50.0, 300.0) * units_per_metre;
        const double room = 0.4 * std::min(poly.lengths[i], poly.lengths[(i + n - 1) % n]);
        if (r * t > room) r = room / t;
        radius[i] = r;
        tangent[i] = r * t;
    }

    // Lap order: from the start line on the longest straight, round the circuit and back.
    int longest = 0;
    std::vector<double> straight(n);
    for (int i = 0; i < n; ++i) {
        straight[i] = poly.lengths[i] - tangent[i] - tangent[(i + 1) % n];
        if (straight[i] > straight[longest]) longest = i;
    }
    const double start_fraction = rng.range(0.05, 0.25);
    std::vector<Piece> pieces;
    pieces.push_back({false, straight[longest] * (1 - start_fraction), poly.headings[longest], 0, -1});
    for (int k = 1; k <= n; ++k) {
        const int v = (longest + k) % n;  // the corner at the end of the straight before it
        pieces.push_back({true, radius[v] * std::abs(angle_radians(poly.turns[v])), poly.headings[(v + n - 1) % n],
                          poly.turns[v] / 2, v});
        if (k < n) pieces.push_back({false, straight[v], poly.headings[v], 0, -1});
    }
    pieces.push_back({false, straight[longest] * start_fraction, poly.headings[longest], 0, -1});
    const Vec a = poly.vertices[longest];
    const UnitVector u = unit_vector(poly.headings[longest]);
    const double along = tangent[longest] + straight[longest] * start_fraction;
    const Vec start{a.x + along * u.x, a.y + along * u.y};

    // Cut each piece into sections of about equal length, in proportion to the target.
    double total = 0;
    for (const Piece& p : pieces) total += p.length;
    const auto target = static_cast<double>(std::max<std::int64_t>(section_target, 2 * n + 2));
    Circuit circuit;
    circuit.corners = n;
    for (const Piece& p : pieces) {
        const std::int64_t length = std::max<std::int64_t>(std::llround(p.length), 1);
        std::int64_t count = std::max<std::int64_t>(1, std::llround(p.length / total * target));
        count = std::min(count, length);
        std::uint32_t heading = p.heading;
        for (std::int64_t j = 0; j < count; ++j) {
            CircuitSection s;
            s.arc = p.arc;
            s.corner = p.corner;
            s.length = static_cast<std::int32_t>((j + 1) * length / count - j * length / count);
            s.heading = heading;
            if (p.arc) {
                s.half_turn = static_cast<std::int32_t>(floor_div((j + 1) * p.half_turn, count) -
                                                        floor_div(j * p.half_turn, count));
                heading += 2 * static_cast<std::uint32_t>(s.half_turn);
            }
            circuit.sections.push_back(s);
        }
    }

    // Rounding the lengths leaves the lap open by a few units; lengthen or shorten the straights
    // along the least-squares direction that closes it (twice, for the rounding of that too).
    for (int round = 0; round < 3; ++round) {
        const Vec end = trace(circuit.sections, start);
        const double gx = end.x - start.x;
        const double gy = end.y - start.y;
        double mxx = 0, mxy = 0, myy = 0;
        for (const CircuitSection& s : circuit.sections) {
            if (s.arc) continue;
            const UnitVector d = unit_vector(s.heading);
            mxx += d.x * d.x;
            mxy += d.x * d.y;
            myy += d.y * d.y;
        }
        const double det = mxx * myy - mxy * mxy;
        if (det <= 0) break;
        const double wx = -(myy * gx - mxy * gy) / det;
        const double wy = -(mxx * gy - mxy * gx) / det;
        for (CircuitSection& s : circuit.sections) {
            if (s.arc) continue;
            const UnitVector d = unit_vector(s.heading);
            s.length += static_cast<std::int32_t>(std::llround(d.x * wx + d.y * wy));
            if (s.length < 1) throw std::logic_error("closing the circuit ate a straight");
        }
    }
    const Vec end = trace(circuit.sections, start);
    circuit.gap = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y));
    std::int64_t lap = 0;
    for (const CircuitSection& s : circuit.sections) lap += s.length;
    circuit.length = static_cast<std::int32_t>(lap);
    return circuit;
}

namespace {

int section_index(const Circuit& circuit, double& distance) {
    const double lap = circuit.length;
    distance = std::fmod(distance, lap);
    if (distance < 0) distance += lap;
    auto it = std::upper_bound(circuit.sections.begin(), circuit.sections.end(), distance,
                               [](double d, const CircuitSection& s) { return d < s.start; });
    return std::max(static_cast<int>(it - circuit.sections.begin()) - 1, 0);
}

}  // namespace

double curvature_at(const Circuit& circuit, double distance) {
    const CircuitSection& s = circuit.sections[static_cast<size_t>(section_index(circuit, distance))];
    return s.arc ? (s.half_turn > 0 ? 1 : -1) / s.radius : 0;
}

CircuitPoint point_at(const Circuit& circuit, double distance) {
    const int index = section_index(circuit, distance);
    const CircuitSection& s = circuit.sections[static_cast<size_t>(index)];
    const double along = distance - s.start;
    CircuitPoint p;
    p.section = index;
    const UnitVector u = unit_vector(s.heading);
    if (!s.arc) {
        p.x = s.x + along * u.x;
        p.y = s.y + along * u.y;
        p.dir_x = u.x;
        p.dir_y = u.y;
        return p;
    }
    const double side = s.half_turn > 0 ? 1.0 : -1.0;
    const double turned = along / s.radius * side;  // radians turned so far
    const UnitVector d = unit_vector(s.heading + static_cast<std::uint32_t>(static_cast<std::int64_t>(
                                                     std::llround(turned / angle_radians(1))) & 0xFFFFFFFF));
    p.dir_x = d.x;
    p.dir_y = d.y;
    p.x = s.centre_x + side * s.radius * p.dir_y;
    p.y = s.centre_y - side * s.radius * p.dir_x;
    p.curvature = side / s.radius;
    return p;
}
