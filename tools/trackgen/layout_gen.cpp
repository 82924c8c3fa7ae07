// The layout: the circuit's sections with their lateral lines, surfaces and heights.

#include <algorithm>
#include <cmath>

#include "fixed_trig.h"
#include "generators.h"
#include "layout/layout_header.h"
#include "layout/layout_reverse.h"
#include "support/fixtures/layout_builder.h"

using namespace trackrev;

namespace {

// Used only for the size estimate in layout_section_bytes.
constexpr double average_spans = 2.6;

// Height of the centre line at `distance`: a few long waves around the lap, deterministic.
struct Terrain {
    struct Wave {
        double amplitude;  // layout units
        std::uint32_t phase;
        // Whole cycles per lap, so that the height at the end of the lap meets the height at its
        // start.
        std::uint32_t cycles;
    };
    std::vector<Wave> waves;
    double lap = 1;

    double at(double distance) const {
        double h = 0;
        for (const Wave& w : waves) {
            const double turn = distance / lap * w.cycles;
            // The fraction of a turn can round up to a full 2^32, so it is added in 64 bits and
            // then wrapped. At a quarter of the lap with 2 cycles, turn is 0.5 and the angle is
            // 2^31 plus the phase.
            const auto angle = static_cast<std::uint32_t>(
                static_cast<std::uint64_t>(std::llround((turn - std::floor(turn)) * 4294967296.0)) + w.phase);
            h += w.amplitude * unit_vector(angle).y;
        }
        return h;
    }
};

// Curvature of a section's centre line, per layout unit, positive turning left.
double curvature(const CircuitSection& s) { return s.arc ? (s.half_turn > 0 ? 1 : -1) / s.radius : 0; }

}  // namespace

// With 8 lateral lines this is 4 + 52 + 256 + 83.2, cut to 395.
std::int64_t layout_section_bytes(std::int32_t lateral_count) {
    return static_cast<std::int64_t>(4 + 52 + 32 * lateral_count + 32 * average_spans);
}

// Settles the lateral lines and heights in facts first, then derives each section's record from
// them and the circuit, and last builds the image. Every draw from rng shifts the ones after it,
// so adding or moving one changes all later output for the same seed. lateral_count may be at most
// 16, the size of facts.lateral_offsets.
Image generate_layout(const Circuit& circuit, Prng& rng, std::int32_t lateral_count, LayoutFacts& facts) {
    const auto& sections = circuit.sections;
    const auto count = static_cast<std::int32_t>(sections.size());
    const std::int32_t lc = lateral_count;

    LayoutContents layout;
    layout.first_word = rng.chance(50) ? 0x00010002 : 3;
    layout.lateral_count = lc;

    // Lateral lines across the road and its verges: uneven, so that mirroring them shows.
    const double half_width = rng.range(5.5, 8.5) * units_per_metre;
    const double left = half_width + rng.range(0.0, 4.0) * units_per_metre;
    const double right = half_width + rng.range(0.0, 4.0) * units_per_metre;
    facts.lateral_count = lc;
    for (std::int32_t k = 0; k < lc; ++k) {
        // f runs from 0 at the right edge to 1 at the left; a single line goes in the middle,
        // which also avoids dividing by zero.
        const double f = lc == 1 ? 0.5 : static_cast<double>(k) / (lc - 1);
        // The outer lines stay exactly on the edges. Inner ones move by at most a fifth of the
        // even gap, so neighbours keep at least three fifths of it and the offsets stay in
        // ascending order.
        const double jitter = (k == 0 || k == lc - 1) ? 0 : rng.range(-0.2, 0.2) * (left + right) / (lc - 1);
        facts.lateral_offsets[k] = static_cast<std::int32_t>(std::llround(-right + f * (left + right) + jitter));
    }
    // Slots past lateral_count get filler in the layout alone; facts is not given it.
    for (std::int32_t k = 0; k < 16; ++k)
        layout.lateral_offsets[k] = k < lc ? facts.lateral_offsets[k] : (rng.chance(50) ? 0 : rng.between(-99, 99));

    Terrain terrain;
    terrain.lap = circuit.length;
    // Items in braces are evaluated from left to right, so these draws come in the same order with
    // every compiler; the arguments of a function call would not promise that.
    for (int w = 0; w < 3; ++w)
        terrain.waves.push_back({rng.range(0.5, 6.0) * units_per_metre, static_cast<std::uint32_t>(rng.next()),
                                 static_cast<std::uint32_t>(1 + rng.below(4) + 2 * w)});

    // Heights at every section boundary and lateral line: the road banks into corners.
    std::vector<double> bank(count);
    // Boundary i lies between sections i - 1 and i, so it takes the mean of their curvatures,
    // wrapping at the start line. The slope is limited to one in ten.
    for (std::int32_t i = 0; i < count; ++i) {
        const double k = (curvature(sections[i]) + curvature(sections[(i + count - 1) % count])) / 2;
        bank[i] = std::clamp(k * 5.0 * units_per_metre, -0.1, 0.1);
    }
    facts.heights.assign(static_cast<size_t>(count) * lc, 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const double h = terrain.at(sections[i].start);
        for (std::int32_t j = 0; j < lc; ++j)
            facts.heights[static_cast<size_t>(i) * lc + j] =
                static_cast<std::int32_t>(std::llround(h + facts.lateral_offsets[j] * bank[i]));
    }
    // Wraps any index, including -1 and count + 1, so the curves below run on across the start
    // line. It returns 64 bits so that the cubic's sums have room.
    auto height = [&](std::int32_t i, std::int32_t j) {
        return static_cast<std::int64_t>(facts.heights[static_cast<size_t>((i % count + count) % count) * lc + j]);
    };
    auto len = [&](std::int32_t i) { return static_cast<double>(sections[(i % count + count) % count].length); };

    for (std::int32_t i = 0; i < count; ++i) {
        const CircuitSection& s = sections[i];
        SectionRecord record;
        record.kind = s.arc ? arc_kind : straight_kind;
        record.length = s.length;
        record.heading = static_cast<std::int32_t>(s.heading);
        if (s.arc) {
            // Corners are stored from 1, since 0 marks a straight.
            record.section_value = s.corner + 1;
            // An arc's direction words hold its centre, which does not depend on the direction of travel.
            record.shape_a = static_cast<std::int32_t>(std::llround(s.centre_x));
            record.shape_b = static_cast<std::int32_t>(std::llround(s.centre_y));
            record.shape_c = s.half_turn;
            record.shape_d = empty_shape;
            record.shape_e = empty_shape;
        } else {
            record.section_value = 0;
            unit_vector_2_30(s.heading, record.shape_a, record.shape_b);
            record.shape_c = 0;
            record.shape_d = rng.between(-2000, 2000);  // camber across the straight
            record.shape_e = unit_shape;
        }

        std::vector<LateralEntry> laterals;
        const UnitVector u = unit_vector(s.heading);
        // Half the turn is stored, so it is doubled here, in 64 bits; the sign is dropped because
        // side carries it.
        const double theta = s.arc ? std::abs(angle_radians(2 * static_cast<std::int64_t>(s.half_turn))) : 0;
        const double side = s.half_turn > 0 ? 1.0 : -1.0;
        for (std::int32_t j = 0; j < lc; ++j) {
            // A Hermite cubic through the heights at both ends, slopes from the neighbours.
            const std::int64_t v0 = height(i, j);
            const std::int64_t v1 = height(i + 1, j);
            // The slope is the height change over a whole section. With heights 0 before and 30
            // after, and lengths 100 and 200, m0 is 30 * 200 / 300 = 20. The section before works
            // out its m1 from the same heights and lengths, so the slope runs on across the joint,
            // apart from rounding.
            const auto m0 = std::llround(static_cast<double>(v1 - height(i - 1, j)) * len(i) / (len(i - 1) + len(i)));
            const auto m1 = std::llround(static_cast<double>(height(i + 2, j) - v0) * len(i) / (len(i) + len(i + 1)));
            LateralEntry e;
            e.c0 = static_cast<std::int32_t>(v0);
            e.c1 = static_cast<std::int32_t>(m0);
            // With v0 = 0, v1 = 10, m0 = 4 and m1 = 6, c2 is 16 and c3 is -10: the sum 0 + 4 + 16
            // - 10 meets v1, and the end slope 4 + 32 - 30 meets m1.
            e.c2 = static_cast<std::int32_t>(3 * (v1 - v0) - 2 * m0 - m1);
            e.c3 = static_cast<std::int32_t>(2 * (v0 - v1) + m0 + m1);
            // Factors of the cubic's derivative, c1 + s1 * t + s2 * t^2.
            e.s2 = 3 * e.c3;
            e.s1 = 2 * e.c2;
            const double offset = facts.lateral_offsets[j];
            if (s.arc) {
                // Signed radius and length of this lateral line round the arc.
                e.anchor_a = static_cast<std::int32_t>(std::llround(side * s.radius - offset));
                // For radius 1000 and offset 100, a left turn has the line at radius 900, a right
                // turn at -1100; the length uses 900 or 1100 without the sign.
                e.anchor_b = static_cast<std::int32_t>(std::llround(theta * (s.radius - side * offset)));
            } else {
                // (-u.y, u.x) points left: with heading 0 an offset of 100 adds 100 to y.
                e.anchor_a = static_cast<std::int32_t>(std::llround(s.x - offset * u.y));
                e.anchor_b = static_cast<std::int32_t>(std::llround(s.y + offset * u.x));
            }
            laterals.push_back(e);
        }

        // Surfaces across the section, left to right over the lateral lines.
        std::vector<SpanEntry> spans;
        std::int32_t span_count = rng.chance(6) ? 0 : rng.between(1, 4);
        // No more spans than gaps between lines, so that no span is empty when there are two lines
        // or more.
        span_count = std::min(span_count, std::max(lc - 1, 1));
        std::vector<std::int32_t> cuts{0};
        // Five lines and three spans give cuts 0, 1, 2, 4; neighbouring spans share a cut, so they
        // leave no gap.
        for (std::int32_t k = 1; k < span_count; ++k) cuts.push_back(k * (lc - 1) / span_count);
        cuts.push_back(lc - 1);
        for (std::int32_t k = 0; k < span_count; ++k) {
            SpanEntry e;
            // Without lateral lines the cuts index nothing, and the one span takes the full width.
            e.span_from = lc > 0 ? facts.lateral_offsets[cuts[k]] : -static_cast<std::int32_t>(right);
            e.span_to = lc > 0 ? facts.lateral_offsets[cuts[k + 1]] : static_cast<std::int32_t>(left);
            const std::int32_t data[6] = {rng.between(1, 9),   rng.between(900, 1100), rng.between(0, 50),
                                          rng.between(0, 255), rng.between(0, 7),      rng.between(0, 3)};
            std::copy(data, data + 6, e.span_data);
            spans.push_back(e);
        }
        // The third of the lap in which the section starts, 0 to 2, which leaves bit 0x10 free to
        // mark an arc.
        const std::int32_t sector = static_cast<std::int32_t>(static_cast<std::int64_t>(s.start) * 3 / circuit.length);
        append_section(layout, record, laterals, spans, sector | (s.arc ? 0x10 : 0));
    }
    layout.track_length = lap_length(layout);

    Image image = build_layout(layout);
    const LayoutBlocks blocks = locate_layout_blocks(image.data(), static_cast<std::int32_t>(image.size()));
    // Read back from the finished image, so facts is complete only once this function returns.
    facts.end_start_section = find_end_start_section(image.data(), blocks);
    return image;
}
