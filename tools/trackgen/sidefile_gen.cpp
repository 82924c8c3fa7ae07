// Racing lines, cameras and the page bitmap, all following the circuit.

#include <algorithm>
#include <cmath>

#include "generators.h"
#include "support/bytes.h"
#include "support/fixtures/sidefile_builders.h"

using namespace trackrev;

namespace {

// Curvature averaged over `window` layout units around `distance`: the racing line anticipates.
double smooth_curvature(const Circuit& circuit, double distance, double window) {
    // The nine samples run from half a window behind `distance` to half a window ahead, an eighth
    // of a window apart: a 60 m window is read every 7.5 m from -30 m to +30 m. Near the lap's
    // ends these distances fall below 0 or past the lap length.
    double sum = 0;
    const int samples = 9;
    for (int i = 0; i < samples; ++i)
        sum += curvature_at(circuit, distance + window * (i - samples / 2) / (samples - 1));
    return sum / samples;
}

}  // namespace

// Spreads the points evenly over one lap and derives speed and sideways offsets from the smoothed
// curvature. The phase, a flag bit and the tail come from rng, so moving a draw changes the bytes
// that follow.
Image generate_racing_line(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, std::int64_t budget,
                           RacingLineShape shape) {
    const double lap = circuit.length;
    const auto count = static_cast<std::int32_t>(std::max<std::int64_t>(budget / 20, 8));
    const double half_road =
        (facts.lateral_offsets[static_cast<size_t>(facts.lateral_count - 1)] - facts.lateral_offsets[0]) / 2 /
        units_per_metre;
    const double window = 60.0 * units_per_metre;
    const double phase = rng.range(0.0, 0.5);

    auto lateral_at = [&](double distance) {
        // Towards the inside of the corner (left is positive, like a left turn's curvature).
        const double k = smooth_curvature(circuit, distance, window) * units_per_metre;  // per metre
        // With spread 1 the swing is full at a radius of 150 m and half at 300 m. For half_road 6
        // and offset 1, a left turn of 300 m gives 0.5 * 4.5 + 1 = 3.25 m; the last clamp keeps a
        // large offset from leaving the road.
        const double swing = std::clamp(k * 150.0 * shape.spread, -1.0, 1.0);
        return std::clamp(swing * (half_road - 1.5) + shape.offset_metres, -half_road, half_road);
    };

    RacingLineContents line;
    line.first_word = static_cast<std::int32_t>(lap / count);  // spacing of the points
    double previous_speed = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const double distance = lap * (i + phase) / count;
        const double k = std::abs(smooth_curvature(circuit, distance, window) * units_per_metre);
        // Solves speed * speed * k = 14: a radius of 100 m gives sqrt(1400), about 37.4. The 1e-6
        // floor keeps a straight from dividing by zero, and its huge result is then cut to 88.
        const double speed = std::clamp(std::sqrt(14.0 / std::max(k, 1e-6)), 15.0, 88.0);
        RacingLinePoint p;
        p.lp_head = static_cast<std::int32_t>(std::llround(distance));
        p.lp_value = static_cast<float>(speed);
        p.lp_side_a = static_cast<float>(lateral_at(distance));
        p.lp_side_b = static_cast<float>(lateral_at(distance + 25.0 * units_per_metre));
        // Bit 0 marks a drop of more than 0.05 from the previous point's speed; the first point
        // has no predecessor, so its bit stays clear.
        p.lp_tail = (i > 0 && speed < previous_speed - 0.05 ? 1 : 0) | (rng.chance(2) ? 0x100 : 0);
        previous_speed = speed;
        line.points.push_back(p);
    }
    if (rng.chance(30))
        for (int i = 0, n = 1 + static_cast<int>(rng.below(12)); i < n; ++i)
            line.tail.push_back(static_cast<std::uint8_t>(rng.below(256)));
    return build_racing_line(line);
}

Image generate_cameras(const Circuit& circuit, Prng& rng, int first_count, int second_count) {
    const double lap_m = circuit.length * 0.0254 / 500.0;
    CameraContents cams;
    cams.word_4 = 1;
    cams.word_8 = rng.between(0, 3);
    // Gives each camera one of n equal slots of the lap. The common shift `first` and a jitter of
    // at most 0.6 slot leave neighbours at least 0.4 slot apart, so the list stays in ascending
    // distance. A count of 0 leaves the list empty but still takes one draw.
    auto fill = [&](std::vector<CameraRecord>& list, int n, double lateral_lo, double lateral_hi) {
        const double first = rng.range(0.0, lap_m / n / 2);
        for (int i = 0; i < n; ++i) {
            const double dist = first + lap_m * (i + rng.range(0.0, 0.6)) / n;
            // Each camera takes over a little before it stands; rarely just after.
            const double take_over = rng.chance(8) ? rng.range(1.0, 15.0) : -rng.range(10.0, std::min(90.0, lap_m / n));
            const double distance_out = rng.range(lateral_lo, lateral_hi);
            const double lateral = rng.chance(50) ? distance_out : -distance_out;
            CameraRecord c = camera(static_cast<float>(dist), static_cast<float>(take_over), static_cast<float>(lateral));
            c.word_8 = rng.below(4);
            // A braced list is evaluated left to right, which fixes the order of these draws;
            // function arguments would not guarantee it.
            const float extra[10] = {static_cast<float>(rng.range(2, 30)),  static_cast<float>(rng.range(0.5, 1)),
                                     static_cast<float>(rng.range(1, 4)),   static_cast<float>(rng.range(-1, 1)),
                                     static_cast<float>(rng.range(-1, 1)),  static_cast<float>(rng.range(0, 1)),
                                     static_cast<float>(rng.range(10, 80)), static_cast<float>(rng.range(0, 360)),
                                     static_cast<float>(rng.below(16)),     0.0f};
            for (int k = 0; k < 10; ++k) store_f32(c.extra.data() + 4 * k, extra[k]);
            list.push_back(c);
        }
    };
    fill(cams.first, first_count, 8.0, 40.0);
    fill(cams.second, second_count, 40.0, 120.0);
    return build_cameras(cams);
}

Image generate_page_bitmap(const Circuit& circuit, Prng& rng, double scale) {
    const auto width = static_cast<std::int32_t>(64 + rng.below(32) + std::llround(160 * std::min(scale, 4.0)));
    const std::int32_t height = width * 3 / 4;
    const std::int32_t row_bytes = 2 * width + 2 * static_cast<std::int32_t>(rng.below(3));  // sometimes padded
    const std::uint16_t background = static_cast<std::uint16_t>(0x0841 * rng.between(1, 4));
    const std::uint16_t road = 0xFFFF;
    const std::uint16_t start_mark = 0xF800;
    const std::uint8_t padding = rng.chance(50) ? 0x00 : 0xEE;

    // The whole image starts as padding and the background pass then covers the first 2 * width
    // bytes of each row, so the padding value survives in the spare 0, 2 or 4 bytes at the row
    // ends.
    Image pixels(static_cast<size_t>(height) * row_bytes, padding);
    auto set = [&](std::int32_t x, std::int32_t y, std::uint16_t colour) {
        // The doubled road pixel and the start mark can reach past an edge; without this test x ==
        // width would land in the padding or the next row.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const size_t at = static_cast<size_t>(y) * row_bytes + 2 * static_cast<size_t>(x);
        pixels[at] = static_cast<std::uint8_t>(colour);
        pixels[at + 1] = static_cast<std::uint8_t>(colour >> 8);
    };
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) set(x, y, background);

    // The map: the centre line fitted into the picture with a margin, north up.
    double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
    for (const CircuitSection& s : circuit.sections) {
        min_x = std::min(min_x, s.x), max_x = std::max(max_x, s.x);
        min_y = std::min(min_y, s.y), max_y = std::max(max_y, s.y);
    }
    const double fit = std::min((width - 8) / std::max(max_x - min_x, 1.0), (height - 8) / std::max(max_y - min_y, 1.0));
    const int steps = 8 * (width + height);
    for (int i = 0; i < steps; ++i) {
        const CircuitPoint p = point_at(circuit, static_cast<double>(circuit.length) * i / steps);
        const auto x = static_cast<std::int32_t>(std::llround(4 + (p.x - min_x) * fit));
        // Row 0 is the top, so the northward distance is subtracted: min_y lands on row height - 5
        // and max_y no higher than row 3.
        const auto y = static_cast<std::int32_t>(std::llround(height - 5 - (p.y - min_y) * fit));
        set(x, y, road);
        set(x + 1, y, road);
    }
    const auto sx = static_cast<std::int32_t>(std::llround(4 + (circuit.sections[0].x - min_x) * fit));
    const auto sy = static_cast<std::int32_t>(std::llround(height - 5 - (circuit.sections[0].y - min_y) * fit));
    for (int d = -2; d <= 2; ++d) set(sx, sy + d, start_mark);

    PageBitmapContents bitmap = page_bitmap(width, height, row_bytes, pixels);
    bitmap.atad_word = 0;
    // Settled before the length word, which counts it: 224 by 168 pixels without row padding give
    // 40 + 75264 = 75304, or 75308 with this tail.
    if (rng.chance(40)) bitmap.tail = {0x45, 0x4E, 0x44, 0x21};
    // The head's second word: the length of the chain after the head, as the other chunks give theirs.
    bitmap.pamb_words = {1, static_cast<std::int32_t>(40 + pixels.size() + bitmap.tail.size())};
    return build_page_bitmap(bitmap);
}
