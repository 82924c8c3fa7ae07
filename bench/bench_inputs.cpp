/*
 * Builds benchmark inputs in memory on first request and hands out references and pointers into
 * function-local static caches, so they stay valid while the benchmarks run. Track parameters,
 * file lookups and the models all go through one kept track per scale and model kind. The shared
 * model goes further: it parses the classic model, appends primitives and a handle, and rebuilds
 * the file. The caches are filled without a lock, so calls must not overlap between threads.
 */
#include "bench_inputs.h"

#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "layout/layout_header.h"
#include "support/bytes.h"
#include "support/fixtures/model_builder.h"
#include "support/names.h"

using namespace trackrev;

namespace {

void append_words(Image& data, std::initializer_list<std::int32_t> words) {
    for (std::int32_t w : words) {
        data.resize(data.size() + 4);
        // The address is taken after the resize, which may have moved the buffer.
        store_i32(data.data() + data.size() - 4, w);
    }
}

// Lets a float travel in a list of integer words with its bits unchanged: 1.0f becomes 0x3F800000.
std::int32_t f32_bits(float f) {
    std::int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A small fixed generator: the inputs must be the same on every run.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Drops the low bits, the least random ones of such a generator, and leaves a value below
        // 2^31.
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1; n must be positive.
    std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(n)); }
};

}  // namespace

const GeneratedTrack& generated_track(int scale, ModelKind model) {
    static std::map<std::pair<int, ModelKind>, std::unique_ptr<GeneratedTrack>> tracks;
    auto& slot = tracks[{scale, model}];
    // If generation throws, the slot stays null and the next call tries again.
    if (!slot) {
        TrackgenOptions options;
        options.name = "oval";
        options.seed = 1;
        options.scale_millionths = std::int64_t{scale} * 1000000;
        options.packing = Packing::loose;
        options.model = model;
        slot = std::make_unique<GeneratedTrack>(generate_track(options));
    }
    return *slot;
}

TrackParams track_params(int scale, ModelKind model) {
    const GeneratedTrack& track = generated_track(scale, model);
    return TrackParams{"oval", "lavo", track.track_length, length_in_metres(track.track_length),
                       track.end_start_section, {}};
}

const Image& track_file(int scale, std::string_view path, ModelKind model) {
    const GeneratedFile* file = generated_track(scale, model).find(path);
    if (file == nullptr) throw std::runtime_error("generated track has no " + std::string(path));
    return file->data;
}

std::vector<const Image*> track_files_ending(int scale, std::string_view suffix, ModelKind model) {
    std::vector<const Image*> found;
    for (const GeneratedFile& f : generated_track(scale, model).files) {
        std::string_view path = f.path;
        // The length test comes first because the subtraction would wrap for a path shorter than
        // the suffix.
        if (path.size() >= suffix.size() && names_equal(path.substr(path.size() - suffix.size()), suffix) &&
            path.find('/') == std::string_view::npos)
            found.push_back(&f.data);
    }
    return found;
}

const Image& dense_track_model(int scale) { return track_file(scale, "oval.3do", ModelKind::dense); }

const Image& mixed_track_model(int scale) { return track_file(scale, "oval.3do", ModelKind::mixed); }

const Image& shared_track_model(int scale, std::int32_t primitives, bool scattered) {
    static std::map<std::tuple<int, std::int32_t, bool>, Image> models;
    Image& slot = models[{scale, primitives, scattered}];
    // An empty image means not built yet; the slot is filled only at the end, so a throw midway
    // leads to a rebuild.
    if (!slot.empty()) return slot;

    ParsedModel parsed = parse_model(track_file(scale, "oval.3do"));
    auto find = [&](const char* tag) -> ParsedModelSection* {
        for (ParsedModelSection& s : parsed.sections)
            if (s.tag == tag) return &s;
        return nullptr;
    };
    ParsedModelSection* prims = find("MIRP");
    const auto plane_count = static_cast<std::int32_t>(find("NALP")->data.size() / 16);
    Image& data = prims->data;
    // The bottom layer draws the same numbers whether scattered or not, so the two variants differ
    // only in the lists above it.
    Lcg rng{static_cast<std::uint64_t>(primitives)};
    const float lap = static_cast<float>(generated_track(scale).track_length);

    // The bottom layer: half of all the primitives, in thirds of cells, distance lists and leaves.
    std::vector<std::int32_t> layer;
    // Each layer above has half the lists of the one below: 100000 gives 50000, 25000, 12500 and
    // so on, nearly 100000 together.
    const std::int32_t bottom = primitives / 2;
    for (std::int32_t i = 0; i < bottom; ++i) {
        // Primitives are referred to by byte offset in the section, so the offset is taken before
        // the words are appended.
        auto at = static_cast<std::int32_t>(data.size());
        if (i % 3 == 0) {
            std::int32_t p[4];
            for (std::int32_t& plane : p) plane = rng.below(4) == 0 ? -1 : rng.below(plane_count);
            append_words(data, {15, p[0], -1, p[1], -1, p[2], -1, p[3], -1, -1, 0, 0, 0, 0, 0, 2});
            append_words(data, {1, 2, 3, -1, 4, 5, 6, -1});
        } else if (i % 3 == 1) {
            // The factor runs from 1/2002 to 1000/2002, so both a and its double lie above zero
            // and below the lap.
            float a = lap * static_cast<float>(rng.below(1000) + 1) / 2002.0f;
            append_words(data, {17, 1, 0, 0, 3, f32_bits(a), -1, f32_bits(a * 2.0f), -1, 0, -1});
        } else {
            append_words(data, {3, 0});
        }
        layer.push_back(at);
    }
    // Lists of four over the layer below: two children of their own and two shared with others.
    while (layer.size() > 4) {
        std::vector<std::int32_t> above;
        const auto n = static_cast<std::int32_t>(layer.size());
        auto shared = [&](std::int32_t j) {
            if (scattered) return layer[static_cast<size_t>(rng.below(n))];
            // Picks an index within 32 of 2 * j, clamped to the layer: j = 0 with a draw of 10
            // gives -22, hence 0.
            const std::int32_t near = 2 * j - 32 + rng.below(65);
            return layer[static_cast<size_t>(near < 0 ? 0 : near >= n ? n - 1 : near)];
        };
        // In an odd layer the last child gets no list of its own: five children make two lists.
        // Children always lie before their parents, so no cycle can arise.
        for (std::int32_t j = 0; 2 * j + 1 < n; ++j) {
            above.push_back(static_cast<std::int32_t>(data.size()));
            const std::int32_t a = shared(j), b = shared(j);
            append_words(data, {4, 4, layer[static_cast<size_t>(2 * j)], layer[static_cast<size_t>(2 * j + 1)], a, b});
        }
        layer = std::move(above);
    }
    const auto top = static_cast<std::int32_t>(data.size());
    append_words(data, {4, static_cast<std::int32_t>(layer.size())});
    for (std::int32_t child : layer) append_words(data, {child});

    ParsedModelSection* handles = find("DNAH");
    if (handles == nullptr) {
        // Adding a section may move the others and leave prims and data dangling; the primitives
        // are complete by now, and handles is taken afresh.
        parsed.sections.push_back({"DNAH", 0, {}, 0, 0});
        handles = &parsed.sections.back();
    }
    append_words(handles->data, {999, top});
    // Goes up by one for the two-word entry just added, so a new section ends with 1.
    handles->word += 1;

    ModelFileSpec shape(parsed.header_word);
    for (const ParsedModelSection& s : parsed.sections) shape.sections.emplace_back(s.tag, s.word, s.data);
    slot = build_model(shape);
    return slot;
}

const Image& checkpoint_settings(std::int32_t checkpoints) {
    static std::map<std::int32_t, Image> files;
    Image& slot = files[checkpoints];
    if (!slot.empty()) return slot;
    std::string text = "[track]\r\ntrack_name = Bench Oval\r\n\r\n[configuration_0]\r\n";
    // The fixed seed makes a shorter file's checkpoint lines the same as the first ones of a
    // longer file.
    Lcg rng{7};
    for (std::int32_t n = 0; n < checkpoints; ++n)
        text += format_text("checkpoint_%d = %d.%02d %d.%02d -%d.%02d%s\r\n", n, rng.below(4000), rng.below(100),
                            rng.below(20), rng.below(100), rng.below(20), rng.below(100), n % 4 == 0 ? " ; cp" : "");
    text += "\r\n[pit_lane_0]\r\nlane_bounds_dlong = 100.0 300.0\r\nstall_0 = 150.0 2.0\r\nstall_1 = 170.0 2.0\r\n";
    text += "\r\n[ai_track]\r\npit_lane_width_left = 3.5\r\npit_lane_width_right = 4.5\r\nstart_of_pit_stalls = 1\r\n";
    slot.assign(text.begin(), text.end());
    return slot;
}
