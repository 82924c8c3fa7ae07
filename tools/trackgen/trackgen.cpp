/*
 * Turns a seed, a scale and two kind choices into a full track directory held in memory, and can
 * then write it to disk. generate_track checks its options, splits the scale into byte budgets and
 * forks a random stream per kind of file. It designs the circuit and layout first, because the
 * later generators read the circuit and the facts gathered with the layout. Each result becomes a
 * Draft, and at the end the packing decides whether a draft goes to the loose files or into one
 * shuffled archive. write_track is the part that touches the file system; parse_scale turns text
 * into the integer scale that the options carry.
 */
#include "trackgen.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "circuit.h"
#include "generators.h"
#include "support/fixtures/archive_builder.h"

using namespace trackrev;

namespace fs = std::filesystem;

namespace {

Image bytes_of(const std::string& text) { return Image(text.begin(), text.end()); }

// A file waiting to be placed. Its data is moved out when the packing is settled, so a draft is of
// no use after that loop.
struct Draft {
    std::string path;
    Image data;
    bool converted;  // the reverser converts it (so an archive may hold it)
};

}  // namespace

// Splits the scale into byte targets, linear in it: at 500,000 millionths b.scale is 0.5 and the
// layout gets 1,750,000 bytes.
Budget budget_for(std::int64_t scale_millionths) {
    Budget b;
    b.scale = static_cast<double>(scale_millionths) / 1e6;
    // The lambda reads b.scale through its reference, so the scale has to be set before the first
    // share. Fractions of a byte are cut off.
    auto share = [&](double bytes_at_one) { return static_cast<std::int64_t>(bytes_at_one * b.scale); };
    b.layout = share(3.5e6);
    b.track_model = share(2.4e6);
    b.racing_line = share(2.0e5);
    b.object_models = share(1.0e6);
    b.textures = share(1.2e6);
    return b;
}

// Matches the whole path, case included, among the files on disk; an archive's members are not
// searched. The pointer refers into files, so changing that vector or destroying the track can
// leave it dangling.
const GeneratedFile* GeneratedTrack::find(std::string_view path) const {
    for (const GeneratedFile& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

std::int64_t GeneratedTrack::total_bytes() const {
    std::int64_t total = 0;
    for (const GeneratedFile& f : files) total += static_cast<std::int64_t>(f.data.size());
    return total;
}

// Integer arithmetic throughout, so no rounding creeps in. "2.5" gives whole 2 and fraction 5 with
// one place; five more zeros make 500000, and the result is 2500000. "5." and ".5" are accepted,
// while an empty text, a lone "." and anything with a sign, space or exponent are not.
std::optional<std::int64_t> parse_scale(std::string_view text) {
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int places = 0;
    size_t i = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) {
        whole = whole * 10 + (text[i] - '0');
        // Checked after every digit, so a long run of digits is refused long before whole could
        // overflow.
        if (whole > 1000000) return std::nullopt;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) {
            if (++places > 6) return std::nullopt;
            fraction = fraction * 10 + (text[i] - '0');
        }
    }
    if (!digits || i != text.size()) return std::nullopt;
    for (; places < 6; ++places) fraction *= 10;
    return whole * 1000000 + fraction;
}

GeneratedTrack generate_track(const TrackgenOptions& options) {
    const std::string& name = options.name;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw std::invalid_argument("the track name must be one plain directory name");
    // parse_scale lets through "0" and values far above 100, so the range is enforced here.
    if (options.scale_millionths <= 0 || options.scale_millionths > 100000000)
        throw std::invalid_argument("the scale must be above 0 and at most 100");
    if (options.packing != Packing::loose && name.size() > 8)
        throw std::invalid_argument("an archive holds names of 12 characters at most, so with an archive the track "
                                    "name may have 8 characters at most (or use --loose)");

    const Budget budget = budget_for(options.scale_millionths);
    Prng master(options.seed);
    // One stream per file: a change in how one file is drawn leaves the others' bytes alone.
    Prng shape_rng = master.fork(1);
    // Each fork also draws from master, so a stream depends on its place in this list as well as
    // on its salt. A new stream belongs after the last one; put in between, it would change every
    // stream below it.
    Prng layout_rng = master.fork(2);
    Prng model_rng = master.fork(3);
    Prng object_rng = master.fork(4);
    Prng line_rng = master.fork(5);
    Prng camera_rng = master.fork(6);
    Prng bitmap_rng = master.fork(7);
    Prng settings_rng = master.fork(8);
    Prng file_rng = master.fork(9);
    Prng archive_rng = master.fork(10);

    // Drawn ahead of the circuit from the same stream. The count sets the size of a layout
    // section, and so how many sections the layout's budget pays for.
    const std::int32_t lateral_count = shape_rng.between(4, 16);
    const Circuit circuit = design_circuit(shape_rng, budget.layout / layout_section_bytes(lateral_count));

    std::vector<Draft> drafts;
    auto add = [&](std::string path, Image data, bool converted) {
        drafts.push_back({std::move(path), std::move(data), converted});
    };

    // Handed to generate_layout first; the track models, racing lines and settings take it
    // afterwards, so the layout has to stay ahead of them.
    LayoutFacts facts;
    Image layout = generate_layout(circuit, layout_rng, lateral_count, facts);
    add(name + ".trk", layout, true);
    Image half_model;  // the dense kind's second model, for the archive
    const bool mixed = options.model == ModelKind::mixed;
    if (options.model == ModelKind::dense || mixed) {
        // 1,500 sections per unit of scale: 15,000 and about 11 MB at scale 10.
        const auto sections =
            static_cast<std::int32_t>(std::max<std::int64_t>(3, (options.scale_millionths * 3 + 1000) / 2000));
        // The full model is drawn before the half-size one, so asking for an archive does not
        // alter the loose model's bytes. Both keep a floor of 3 sections.
        add(name + ".3do", generate_dense_track_model(circuit, facts, model_rng, sections, mixed), true);
        if (options.packing == Packing::archive)
            half_model = generate_dense_track_model(circuit, facts, model_rng, std::max(3, sections / 2), mixed);
    } else {
        add(name + ".3do", generate_track_model(circuit, facts, model_rng, budget.track_model), true);
    }

    // The six weights are drawn first and then divided by their sum, so the objects share one
    // budget whatever the draws. A single object gets between 1/16 of it (0.5 against five of 1.5)
    // and 3/8 (1.5 against five of 0.5).
    static const char* const objects[] = {"bridge.3do", "light.3do", "TOWER.3DO", "tree.3do", "pits.3do", "kerbs.3do"};
    std::vector<double> weights;
    for (size_t i = 0; i < 6; ++i) weights.push_back(object_rng.range(0.5, 1.5));
    double weight_sum = 0;
    for (double w : weights) weight_sum += w;
    for (size_t i = 0; i < 6; ++i)
        add(objects[i],
            generate_object_model(circuit, object_rng,
                                  static_cast<std::int64_t>(static_cast<double>(budget.object_models) * weights[i] / weight_sum),
                                  mixed),
            true);

    struct Line {
        const char* path;
        RacingLineShape shape;
    };
    const Line lines[] = {{"minrace.lp", {-1.0, 1.0}}, {"maxrace.lp", {1.0, 1.0}},  {"pass1.lp", {2.5, 0.7}},
                          {"pass2.lp", {-2.5, 0.7}},  {"safety.lp", {0.0, 0.3}}, {"AI.LP", {0.0, 1.2}}};
    for (const Line& l : lines) add(l.path, generate_racing_line(circuit, facts, line_rng, budget.racing_line, l.shape), true);
    add(name + ".lp", generate_racing_line(circuit, facts, line_rng, budget.racing_line / 4, {0.0, 0.9}), true);

    // The count stops growing at scale 6. Scale 1 gives 36 here, with 7 as the last argument, and
    // 11 for tv.cam.
    const int cams = 6 + static_cast<int>(std::llround(30 * std::min(budget.scale, 6.0)));
    add(name + ".cam", generate_cameras(circuit, camera_rng, cams, 3 + cams / 8), true);
    add("tv.cam", generate_cameras(circuit, camera_rng, 2 + cams / 4, 0), true);
    add("track.ini", bytes_of(generate_settings(circuit, facts, settings_rng, name, budget.scale, options.seed)), true);
    add("page0.pbf", generate_page_bitmap(circuit, bitmap_rng, budget.scale), true);

    // Files that the reverser copies as they are.
    const int textures = 2 + static_cast<int>(std::llround(10 * std::min(budget.scale, 1.0))) +
                         static_cast<int>(2 * std::max(budget.scale - 1, 0.0));
    // At scale 1 there are 12 textures of 100,000 bytes; at scale 3 there are 16 of 225,000. The
    // floor of 64 keeps tiny scales from asking for less than a header and some pixels.
    const std::int64_t texture_size = std::max<std::int64_t>(budget.textures / textures, 64);
    for (int t = 0; t < textures; ++t)
        add(format_text("tex%03d.mip", t), generate_texture(file_rng, texture_size), false);
    add("sky.v2.mip", generate_texture(file_rng, std::max<std::int64_t>(texture_size / 4, 64)), false);
    add("page1.pbf", generate_page_bitmap(circuit, bitmap_rng, budget.scale / 4), false);  // only page0 is turned
    add(name + ".old.trk", Image(layout.begin(), layout.begin() + std::min<std::ptrdiff_t>(1024, static_cast<std::ptrdiff_t>(layout.size()))), false);
    add(name + ".txt", bytes_of(name + " track files\r\n\r\nGenerated by trackgen.\r\n"), false);
    add("readme.txt",
        bytes_of(format_text("Track %s, made by trackgen (seed %llu).\n", name.c_str(),
                             static_cast<unsigned long long>(options.seed))),
        false);
    add("credits", bytes_of("Layout, models and lines: trackgen\n"), false);
    add("placeholder", Image{}, false);
    add("hd/tex000.mip", generate_texture(file_rng, std::max<std::int64_t>(texture_size / 2, 64)), false);
    add("hd/readme.txt", bytes_of("High-detail textures (not part of the track proper).\r\n"), false);
    // Drawn once and kept, so the loose file and the archive's copy hold the same text.
    const std::string records = generate_records(file_rng, name);
    add("record.ini", bytes_of(records), false);  // a loose one is dropped

    GeneratedTrack track;
    track.name = name;
    track.track_length = circuit.length;
    track.end_start_section = facts.end_start_section;
    track.closure_gap = circuit.gap;

    // Which files the archive takes.
    std::vector<std::string> members;
    // Members are picked by exact draft path, so a renamed draft would silently stay loose.
    // "tex000.mip" is always there, since at least two textures are made.
    if (options.packing == Packing::archive) {
        members = {"tex000.mip", "minrace.lp", "track.ini", "page0.pbf", "pass2.lp"};
        // The dense kind keeps its full model loose and puts the half-size one in the archive.
        if (half_model.empty()) members.push_back(name + ".3do");
    } else if (options.packing == Packing::archive_only) {
        for (const Draft& d : drafts)
            if (d.converted) members.push_back(d.path);
    }
    if (options.packing == Packing::loose) add("backup.dat", bytes_of("an old archive, never copied\n"), false);

    std::vector<ArchiveMember> archive;
    // Drafts are visited in the order they were added, and each archived one takes a draw from
    // archive_rng, so that order affects the archive's bytes.
    for (Draft& d : drafts) {
        if (std::find(members.begin(), members.end(), d.path) != members.end()) {
            archive.emplace_back(d.path, std::move(d.data), static_cast<std::uint16_t>(archive_rng.below(0x10000)));
            continue;
        }
        track.files.push_back({d.path, std::move(d.data)});
    }
    // This goes in under the same name as the loose full-size model.
    if (!half_model.empty())
        archive.emplace_back(name + ".3do", std::move(half_model),
                             static_cast<std::uint16_t>(archive_rng.below(0x10000)));
    if (!archive.empty()) {
        // The archive keeps its own copy of the records; members come in no particular order.
        archive.emplace_back("record.ini", bytes_of(records), static_cast<std::uint16_t>(archive_rng.below(0x10000)));
        // A Fisher-Yates shuffle: slot i swaps with one of 0 to i, itself included. The names are
        // listed only afterwards, so that they follow the order handed to build_archive.
        for (size_t i = archive.size() - 1; i > 0; --i) std::swap(archive[i], archive[archive_rng.below(static_cast<std::uint32_t>(i + 1))]);
        for (const ArchiveMember& m : archive) track.archive_members.push_back(m.name);
        track.files.push_back({name + ".dat", build_archive(archive)});
    }
    return track;
}

void write_track(const GeneratedTrack& track, const fs::path& directory) {
    if (fs::exists(directory)) throw std::runtime_error(directory.string() + ": already exists");
    fs::create_directories(directory);
    for (const GeneratedFile& f : track.files) {
        const fs::path path = directory / fs::path(f.path);
        // Needed for paths such as "hd/tex000.mip", whose folder does not exist yet.
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
}
