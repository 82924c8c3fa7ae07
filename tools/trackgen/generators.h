#pragma once
// The generator's parts, one per kind of file, all drawn from one circuit.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "circuit.h"
#include "prng.h"
#include "support/fatal.h"

using namespace trackrev;

// What the layout settled that other files follow.
struct LayoutFacts {
    std::int32_t lateral_count = 0;
    std::array<std::int32_t, 16> lateral_offsets{};  // left of the centre line is positive
    std::vector<std::int32_t> heights;               // section_count x lateral_count, at each section's start
    std::int32_t end_start_section = 1;
};

// Size budget of one track, in bytes per file kind, from the scale.
struct Budget {
    double scale = 1;
    std::int64_t layout = 0;
    std::int64_t track_model = 0;
    std::int64_t racing_line = 0;   // each
    std::int64_t object_models = 0;  // all together
    std::int64_t textures = 0;       // all together
};

Budget budget_for(std::int64_t scale_millionths);

// Bytes of one layout section with `lateral_count` entries and an average number of spans.
std::int64_t layout_section_bytes(std::int32_t lateral_count);

Image generate_layout(const Circuit& circuit, Prng& rng, std::int32_t lateral_count, LayoutFacts& facts);

Image generate_track_model(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, std::int64_t budget);
// The primitive-dense kind: `sections` sections over shared sub-trees, almost no vertex data.
// `mixed`: with every other form that the format allows mixed in (see ModelKind::mixed).
Image generate_dense_track_model(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, std::int32_t sections,
                                 bool mixed = false);
Image generate_object_model(const Circuit& circuit, Prng& rng, std::int64_t budget, bool mixed = false);

struct RacingLineShape {
    double offset_metres = 0;  // added to the ideal line: positive to the left
    double spread = 1;         // how far the line swings towards the inside of corners
};
Image generate_racing_line(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, std::int64_t budget,
                           RacingLineShape shape);
Image generate_cameras(const Circuit& circuit, Prng& rng, int first_count, int second_count);
Image generate_page_bitmap(const Circuit& circuit, Prng& rng, double scale);

std::string generate_settings(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, const std::string& name,
                              double scale, std::uint64_t seed);
std::string generate_records(Prng& rng, const std::string& name);
Image generate_texture(Prng& rng, std::int64_t size);
