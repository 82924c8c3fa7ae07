// The 3-D models: the track's own, with its section tree, cells and planes, and the trackside
// objects placed along the lap by distance lists.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fixed_trig.h"
#include "generators.h"
#include "support/bytes.h"
#include "support/fixtures/byte_writer.h"
#include "support/fixtures/model_builder.h"

using namespace trackrev;

namespace {

constexpr std::int32_t no_prim = -1;
constexpr std::int32_t lookup_bucket = 262144;  // layout units per value of the lookup table
constexpr double pool_bytes_per_section = 440.0;  // the dense model's shared sub-trees, per section

std::int32_t float_bits(float f) {
    std::uint8_t b[4];
    store_f32(b, f);
    return load_i32(b);
}

std::int32_t small_float(Prng& rng, double lo, double hi) { return float_bits(static_cast<float>(rng.range(lo, hi))); }

// A childless primitive of one of the leaf types, with a little payload.
std::int32_t add_leaf(PrimitiveData& d, Prng& rng) {
    static const std::int32_t types[] = {3, 31, 32, 33, 2563, 2069, 2075, 2076, 2077, 2078, 2079, 2080, 2081, 2082};
    const std::int32_t type = types[rng.below(sizeof types / sizeof types[0])];
    std::vector<std::int32_t> words{type};
    const std::int32_t extra = type == 3 ? 3 : type >= 2075 ? 4 : 2;
    for (std::int32_t i = 0; i < extra; ++i) words.push_back(rng.chance(50) ? small_float(rng, -50, 50) : rng.between(0, 4095));
    return d.add(words);
}

std::int32_t add_polygon(PrimitiveData& d, const std::vector<std::int32_t>& vertices) {
    std::vector<std::int32_t> words{14, static_cast<std::int32_t>(vertices.size())};
    words.insert(words.end(), vertices.begin(), vertices.end());
    return d.add(words);
}

// One primitive of a grouping type that holds `children` where its type keeps children; slots the
// type has beyond them are -1. Returns the children that did not fit, so nothing is lost.
std::int32_t add_wrapper(PrimitiveData& d, Prng& rng, std::vector<std::int32_t>& children) {
    static const std::int32_t types[] = {5, 6, 7, 8, 9, 10, 11, 13, 19, 25};
    const std::int32_t type = types[rng.below(sizeof types / sizeof types[0])];
    auto take = [&]() {
        if (children.empty()) return no_prim;
        const std::int32_t c = children.back();
        children.pop_back();
        return c;
    };
    auto words_of = [&](std::int32_t n) {
        std::vector<std::int32_t> w;
        for (std::int32_t i = 0; i < n; ++i) w.push_back(small_float(rng, -100, 100));
        return w;
    };
    std::vector<std::int32_t> words{type};
    switch (type) {
        case 5: words.push_back(take()); break;
        case 6: words.push_back(rng.between(0, 255)), words.push_back(take()); break;
        case 7:
        case 11: words.push_back(rng.between(0, 255)), words.push_back(take()), words.push_back(take()); break;
        case 8:
            words.push_back(rng.between(0, 255));
            for (int i = 0; i < 4; ++i) words.push_back(take());
            break;
        case 9:
        case 10:
            words.push_back(rng.between(0, 255));
            for (int i = 0; i < 3; ++i) words.push_back(take());
            break;
        case 13:
        case 19: {
            const auto w = words_of(7);
            words.insert(words.end(), w.begin(), w.end());
            words.push_back(take());
            break;
        }
        default: {
            const auto w = words_of(8);
            words.insert(words.end(), w.begin(), w.end());
            words.push_back(take());
            break;
        }
    }
    return d.add(words);
}

// A group of children in one list, wrapped where a wrapper can hold them.
std::int32_t add_group(PrimitiveData& d, Prng& rng, std::vector<std::int32_t> children) {
    std::vector<std::int32_t> top;
    while (!children.empty()) {
        if (rng.chance(40)) {
            top.push_back(children.back());
            children.pop_back();
        } else {
            top.push_back(add_wrapper(d, rng, children));
        }
    }
    std::reverse(top.begin(), top.end());
    return d.list(top);
}


// ---- The mixed kind: every form the model format allows, which the plain kinds never write ----

// A word that no primitive starts at, as the words behind a stored -2 may hold: below -2, past
// any primitive data, or off the 4-byte grid.
std::int32_t junk_word(Prng& rng) {
    switch (rng.below(3)) {
        case 0: return -3 - rng.between(0, 999);
        case 1: return 0x40000000 + 4 * rng.between(0, 9999);
        default: {
            const std::int32_t word = 4 * rng.between(1, 99999);
            return word + rng.between(1, 3);
        }
    }
}

// Bytes that no walk reaches, between primitives that walks do reach: types that the table does
// not know, words that look like offsets.
std::int32_t add_unreachable(PrimitiveData& d, Prng& rng) {
    static const std::int32_t types[] = {1, 2, 12, 18, 20, 999, -5};
    std::vector<std::int32_t> words{types[rng.below(sizeof types / sizeof types[0])]};
    for (int i = 0, n = rng.between(1, 11); i < n; ++i)
        words.push_back(rng.chance(50) ? junk_word(rng) : rng.between(-2, 64));
    return d.add(words);
}

// `children` as a counted list may hold them: a stored -1 now and then, and sometimes a stored -2
// after the last, followed by junk or by a primitive that only that list names (so no walk
// reaches it), before the count runs out.
std::vector<std::int32_t> with_odd_children(PrimitiveData& d, Prng& rng, const std::vector<std::int32_t>& children) {
    std::vector<std::int32_t> out;
    for (std::int32_t c : children) {
        if (rng.chance(8)) out.push_back(no_prim);
        out.push_back(c);
    }
    if (rng.chance(20)) {
        out.push_back(-2);
        for (int i = 0, n = rng.between(1, 3); i < n; ++i)
            out.push_back(rng.chance(50) ? junk_word(rng) : add_unreachable(d, rng));
    }
    return out;
}

constexpr std::int32_t nan_bits = 0x7FC00000;

// A distance list (type 17) of one of the forms the reverser leaves alone or turns only in part:
// mode 0; no entries or one; a 0.0 entry before the last one; a negative or NaN distance before
// the first 0.0; no 0.0 at all; -1 children; a stored -2 inside the part that is turned, or
// behind the 0.0 entry. `child` gives the children: sub-trees without cells, reached by other
// paths too. `shareable` is false for the one form whose children, once turned, are other ones
// up to its -2: a walk reaching it a second time, after it was turned, would find other children,
// so it must have one parent only.
struct OddDistanceList {
    std::int32_t at;
    bool shareable;
};
template <typename Child>
OddDistanceList add_odd_distance_list(PrimitiveData& d, Prng& rng, double from, double to, Child&& child) {
    auto at = [&](double share) { return static_cast<float>(from + (to - from) * share); };
    std::vector<std::pair<float, std::int32_t>> entries;
    std::int32_t mode = 1;
    int nan_entry = -1;
    bool shareable = true;
    switch (rng.below(10)) {
        case 0:  // another mode: left alone
            mode = 0;
            for (double s : {0.2, 0.5, 0.8}) entries.push_back({at(s), child()});
            entries.push_back({0.0f, child()});
            break;
        case 1: break;  // no entries
        case 2: entries.push_back({rng.chance(50) ? 0.0f : at(0.5), child()}); break;
        case 3:  // 5, 0, 7, 0: only the first entry is turned
            entries = {{at(0.3), child()}, {0.0f, child()}, {at(0.6), child()}, {0.0f, child()}};
            break;
        case 4: entries = {{at(0.3), child()}, {static_cast<float>(-at(0.5)), child()}, {0.0f, child()}}; break;
        case 5:
            entries = {{at(0.3), child()}, {0.0f, child()}, {0.0f, child()}};
            nan_entry = 1;
            break;
        case 6: entries = {{at(0.2), child()}, {at(0.4), child()}, {at(0.7), child()}}; break;  // no 0.0
        case 7:
            entries = {{at(0.2), no_prim}, {at(0.5), child()}, {at(0.7), no_prim}, {0.0f, child()}};
            break;
        case 8:  // -2 inside the turned part
            entries = {{at(0.2), child()}, {at(0.4), -2}, {at(0.6), child()}, {0.0f, child()}};
            shareable = false;
            break;
        default:  // -2 behind the 0.0 entry, then junk
            entries = {{at(0.3), child()}, {0.0f, child()}, {at(0.5), -2}, {at(0.8), junk_word(rng)}};
            break;
    }
    const std::int32_t list = d.distances(mode, entries);
    if (nan_entry >= 0) d.set_word(list + 20 + 8 * nan_entry, nan_bits);
    d.set_word(list + 8, small_float(rng, 50, 400));
    d.set_word(list + 12, rng.between(0, 15));
    return {list, shareable};
}


// The offset fields of a primitive of the dense model's types: its children, and a cell's side
// and onward links.
std::vector<std::int32_t> offset_fields(const Image& data, std::int32_t at) {
    auto word = [&](std::int32_t i) { return load_i32(data.data() + at + i); };
    std::vector<std::int32_t> fields;
    auto counted = [&](std::int32_t count_at, std::int32_t first, std::int32_t stride) {
        for (std::int32_t i = 0; i < word(count_at); ++i) fields.push_back(first + stride * i);
    };
    switch (word(0)) {
        case 4: counted(4, 8, 4); break;
        case 5: fields = {4}; break;
        case 6: fields = {8}; break;
        case 7:
        case 11: fields = {8, 12}; break;
        case 8: fields = {8, 12, 16, 20}; break;
        case 9:
        case 10: fields = {8, 12, 16}; break;
        case 13:
        case 19: fields = {32}; break;
        case 25: fields = {36}; break;
        case 15:
            fields = {8, 16, 24, 32, 36};
            counted(60, 76, 16);
            break;
        case 17: counted(16, 24, 8); break;
        default: break;
    }
    return fields;
}

// The primitives laid out again in a shuffled order, every offset that names one moved with it:
// the order in which a file holds its primitives need not follow its graph at all, and a model
// edited over the years holds them in no order. `roots`, the root first, then the handles, are
// moved too.
Image shuffle_primitives(const Image& data, std::vector<std::int32_t>& roots, Prng& rng) {
    std::vector<std::int32_t> starts;
    std::vector<bool> seen(data.size() / 4, false);
    std::vector<std::int32_t> todo(roots.begin(), roots.end());
    // A word that cannot start a primitive (the junk behind a stored -2) is neither followed nor moved.
    auto names_primitive = [&](std::int32_t at) {
        return at >= 0 && (at & 3) == 0 && static_cast<size_t>(at) + 8 <= data.size();
    };
    while (!todo.empty()) {
        const std::int32_t at = todo.back();
        todo.pop_back();
        if (!names_primitive(at) || seen[static_cast<size_t>(at / 4)]) continue;
        seen[static_cast<size_t>(at / 4)] = true;
        starts.push_back(at);
        for (std::int32_t f : offset_fields(data, at)) todo.push_back(load_i32(data.data() + at + f));
    }
    std::sort(starts.begin(), starts.end());
    std::vector<std::int32_t> order(starts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    for (size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i], order[rng.below(static_cast<std::uint32_t>(i + 1))]);
    auto size_of = [&](size_t i) {
        return (i + 1 < starts.size() ? starts[i + 1] : static_cast<std::int32_t>(data.size())) - starts[i];
    };
    std::vector<std::int32_t> moved(data.size() / 4, -1);
    std::int32_t end = 4;
    for (std::int32_t i : order) {
        moved[static_cast<size_t>(starts[static_cast<size_t>(i)] / 4)] = end;
        end += size_of(static_cast<size_t>(i));
    }
    auto move = [&](std::int32_t at) { return names_primitive(at) ? moved[static_cast<size_t>(at / 4)] : at; };
    Image out(data.size());
    store_i32(out.data(), move(roots[0]));
    for (std::int32_t i : order) {
        const std::int32_t from = starts[static_cast<size_t>(i)];
        const std::int32_t to = move(from);
        std::memcpy(out.data() + to, data.data() + from, static_cast<size_t>(size_of(static_cast<size_t>(i))));
        for (std::int32_t f : offset_fields(data, from))
            store_i32(out.data() + to + f, move(load_i32(data.data() + from + f)));
    }
    for (std::int32_t& r : roots) r = move(r);
    return out;
}

using Plane = std::array<float, 4>;

// A vertical plane through (x, y) metres with horizontal normal (nx, ny).
Plane vertical_plane(double nx, double ny, double x, double y) {
    return {static_cast<float>(nx), static_cast<float>(ny), 0.0f, static_cast<float>(-(nx * x + ny * y))};
}

Image texture_names(Prng& rng) {
    ByteWriter w;
    const int count = 3 + static_cast<int>(rng.below(6));
    for (int i = 0; i < count; ++i) {
        w.raw(format_text("tex%03d.mip", static_cast<int>(rng.below(40))));
        w.u8(0);
    }
    return w.bytes;
}

struct Row {
    int section = 0;
    int part = 0;
    std::int32_t start = 0;  // distance along the lap
    int width = 1;           // cells across
    int shift = 0;           // where the lanes lead into the next row: -1 or +1 where the road bends across
    std::vector<std::int32_t> cells;
    std::int32_t boundary_plane = -1;        // across the road at the row's start
    std::vector<std::int32_t> lane_planes;   // width + 1, along the road
};

}  // namespace

Image generate_track_model(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, std::int64_t budget) {
    const auto layout_count = static_cast<std::int64_t>(circuit.sections.size());
    const std::int32_t lc = facts.lateral_count;
    const std::int32_t lap = circuit.length;

    // The vertices take a fixed share (every lateral line at every section start); the section
    // tree takes the rest, at about 1.3 KB per model section.
    const std::int64_t vertex_bytes = layout_count * lc * 12;
    const std::int64_t sections_wanted = std::max<std::int64_t>(1, (budget - vertex_bytes) / 1300);
    const auto c = static_cast<int>(std::clamp<std::int64_t>(sections_wanted, std::min<std::int64_t>(3, layout_count),
                                                             layout_count));

    PrimitiveData d;
    std::vector<Plane> planes{{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 250.0f}};  // ground and ceiling: no cell's

    // Model sections over runs of layout sections; parts and rows of cells inside each.
    std::vector<std::int32_t> first_layout(c + 1);
    for (int k = 0; k <= c; ++k) first_layout[k] = static_cast<std::int32_t>(k * layout_count / c);
    auto layout_start = [&](std::int32_t i) { return i >= layout_count ? lap : circuit.sections[i].start; };
    std::vector<int> parts(c);
    std::vector<std::array<std::int32_t, 4>> distances(c);
    std::vector<Row> rows;
    std::vector<int> first_row(c);
    for (int k = 0; k < c; ++k) {
        const std::int32_t d0 = layout_start(first_layout[k]);
        const std::int32_t end = layout_start(first_layout[k + 1]);
        const std::uint32_t pick = rng.below(100);
        parts[k] = pick < 45 ? 4 : pick < 80 ? 2 : 1;
        const std::int64_t len = end - d0;
        if (parts[k] == 4) {
            distances[k] = {d0, static_cast<std::int32_t>(d0 + len / 4), static_cast<std::int32_t>(d0 + len / 2),
                            static_cast<std::int32_t>(d0 + 3 * len / 4)};
        } else if (parts[k] == 2) {
            const auto mid = static_cast<std::int32_t>(d0 + len / 2);
            distances[k] = {d0, mid, mid, mid};
        } else {
            distances[k] = {d0, d0, d0, d0};
        }
        first_row[k] = static_cast<int>(rows.size());
        for (int p = 0; p < parts[k]; ++p) {
            Row row;
            row.section = k;
            row.part = p;
            row.start = distances[k][static_cast<size_t>(p)];
            const std::uint32_t w = rng.below(10);
            row.width = w < 2 ? 1 : w < 7 ? 2 : 3;
            rows.push_back(row);
        }
    }
    const auto row_count = static_cast<int>(rows.size());
    // Now and then the lanes lead one lane across into an equally wide next row, so that two
    // neighbours share the cell ahead of them.
    for (int g = 0; g < row_count; ++g) {
        const Row& next = rows[static_cast<size_t>((g + 1) % row_count)];
        if (rows[g].width >= 2 && next.width == rows[g].width && rng.chance(12)) rows[g].shift = rng.chance(50) ? 1 : -1;
    }

    // Planes: one across the road where each row starts, and the lane boundaries of each row;
    // now and then one that no cell names (scenery), as real models have.
    const double left = facts.lateral_offsets[static_cast<size_t>(lc - 1)];
    const double right = facts.lateral_offsets[0];
    for (int g = 0; g < row_count; ++g) {
        Row& row = rows[g];
        const CircuitPoint at = point_at(circuit, row.start);
        row.boundary_plane = static_cast<std::int32_t>(planes.size());
        planes.push_back(vertical_plane(at.dir_x, at.dir_y, at.x / units_per_metre, at.y / units_per_metre));
        const std::int32_t next_start = g + 1 < row_count ? rows[g + 1].start : lap;
        const CircuitPoint mid = point_at(circuit, (static_cast<double>(row.start) + next_start) / 2);
        const double nx = -mid.dir_y;
        const double ny = mid.dir_x;
        for (int q = 0; q <= row.width; ++q) {
            const double offset = (right + (left - right) * q / row.width) / units_per_metre;
            row.lane_planes.push_back(static_cast<std::int32_t>(planes.size()));
            planes.push_back(vertical_plane(nx, ny, mid.x / units_per_metre + nx * offset,
                                            mid.y / units_per_metre + ny * offset));
        }
        if (rng.chance(3)) planes.push_back({0.0f, 0.0f, 1.0f, static_cast<float>(-rng.range(0.0, 20.0))});
    }

    // Cells first (links point every way, so they are filled in once all exist), each with a
    // polygon over the lateral lines it covers.
    auto section_of = [&](std::int32_t distance) {
        auto it = std::upper_bound(circuit.sections.begin(), circuit.sections.end(), distance,
                                   [](std::int32_t v, const CircuitSection& s) { return v < s.start; });
        return static_cast<std::int32_t>(it - circuit.sections.begin()) - 1;
    };
    for (int g = 0; g < row_count; ++g) {
        Row& row = rows[g];
        const std::int32_t a = section_of(row.start);
        const std::int32_t b = g + 1 < row_count ? section_of(rows[g + 1].start) : 0;
        for (int j = 0; j < row.width; ++j) {
            const std::int32_t l0 = j * (lc - 1) / row.width;
            const std::int32_t l1 = (j + 1) * (lc - 1) / row.width;
            const std::int32_t poly = add_polygon(d, {a * lc + l0, a * lc + l1, b * lc + l1, b * lc + l0});
            std::vector<std::int32_t> words{15};
            for (int side = 0; side < 4; ++side) words.insert(words.end(), {-1, -1});
            words.push_back(-1);  // onward
            words.insert(words.end(), {rng.between(1, 9), j, row.part, small_float(rng, 0.9, 1.1), rng.between(0, 3)});
            const int entries = rng.chance(30) ? 2 : 1;
            words.push_back(entries);
            const auto h0 = static_cast<float>(facts.heights[static_cast<size_t>(a) * lc + l0] / units_per_metre);
            const auto h1 = static_cast<float>(facts.heights[static_cast<size_t>(a) * lc + l1] / units_per_metre);
            words.insert(words.end(), {float_bits(std::min(h0, h1)), float_bits(std::max(h0, h1)),
                                       small_float(rng, 0, 1), poly});
            if (entries == 2) {
                const std::int32_t decal = add_leaf(d, rng);
                words.insert(words.end(), {float_bits(h0), float_bits(h1), small_float(rng, 0, 1), decal});
            }
            row.cells.push_back(d.add(words));
        }
    }
    auto cell_at = [&](int g, int j) {
        const Row& r = rows[static_cast<size_t>((g % row_count + row_count) % row_count)];
        return r.cells[static_cast<size_t>(std::min(j, r.width - 1))];
    };
    for (int g = 0; g < row_count; ++g) {
        const Row& row = rows[g];
        const Row& next = rows[static_cast<size_t>((g + 1) % row_count)];
        const int onward_row = first_row[static_cast<size_t>((row.section + 1) % c)];
        for (int j = 0; j < row.width; ++j) {
            const std::int32_t cell = row.cells[j];
            // Side 0 ahead, side 2 behind, sides 1 and 3 the neighbours to the right and left.
            d.set_word(cell + 4, next.boundary_plane);
            d.set_word(cell + 8, cell_at(g + 1, std::clamp(j + row.shift, 0, next.width - 1)));
            const bool open_right = j == 0 && rng.chance(10);
            d.set_word(cell + 12, open_right ? -1 : row.lane_planes[j]);
            d.set_word(cell + 16, j > 0 ? row.cells[j - 1] : -1);
            d.set_word(cell + 20, row.boundary_plane);
            d.set_word(cell + 24, cell_at(g - 1, j));
            const bool open_left = j == row.width - 1 && rng.chance(10);
            d.set_word(cell + 28, open_left ? -1 : row.lane_planes[j + 1]);
            d.set_word(cell + 32, j + 1 < row.width ? row.cells[j + 1] : -1);
            d.set_word(cell + 36, cell_at(onward_row, j));
        }
    }

    // The sections: parts with their cells and road, sides, trackside objects, distances.
    std::vector<std::int32_t> section_prims, section_cells;
    std::vector<std::int32_t> handles;
    for (int k = 0; k < c; ++k) {
        std::array<std::int32_t, 8> children;
        children.fill(no_prim);
        for (int p = 0; p < parts[k]; ++p) {
            const Row& row = rows[static_cast<size_t>(first_row[k] + p)];
            std::vector<std::int32_t> road{add_leaf(d, rng)};
            if (rng.chance(50)) road.push_back(add_leaf(d, rng));
            std::vector<std::int32_t> members(row.cells.begin(), row.cells.end());
            members.push_back(add_group(d, rng, road));
            children[static_cast<size_t>(p)] = d.list(members);
        }
        if (parts[k] == 4) {
            children[4] = add_group(d, rng, {add_leaf(d, rng), add_leaf(d, rng)});
            children[5] = add_group(d, rng, {add_leaf(d, rng)});
        }
        const std::uint32_t kind6 = rng.below(10);
        const std::int32_t d0 = distances[k][0];
        const std::int32_t end = layout_start(first_layout[k + 1]);
        if (kind6 < 5 && end - d0 > 8) {
            std::vector<std::pair<float, std::int32_t>> objects;
            const int n = 1 + static_cast<int>(rng.below(4));
            for (int i = 0; i < n; ++i)
                objects.push_back({static_cast<float>(d0 + 1 + (end - d0 - 2) * (i + rng.unit()) / n), add_leaf(d, rng)});
            objects.push_back({0.0f, add_leaf(d, rng)});
            const std::int32_t list = d.distances(1, objects);
            d.set_word(list + 8, small_float(rng, 50, 400));
            d.set_word(list + 12, rng.between(0, 15));
            children[6] = list;
        } else if (kind6 < 8) {
            children[6] = add_group(d, rng, {add_leaf(d, rng)});
        }
        children[7] = d.values({distances[k][0], distances[k][1], distances[k][2], distances[k][3]});
        section_prims.push_back(d.list(std::vector<std::int32_t>(children.begin(), children.end())));
        section_cells.push_back(rows[static_cast<size_t>(first_row[k])].cells[0]);
        if (rng.chance(2)) handles.push_back(children[0]);
    }

    // Which section each bucket of the lap starts in, as the reverser fills it.
    const std::int32_t lookup_count = lap / lookup_bucket + 1 + rng.between(0, 2);
    std::vector<std::int32_t> lookup;
    int j = 1;
    for (std::int32_t i = 0; i < lookup_count; ++i) {
        while (j < c && i >= (distances[static_cast<size_t>(j)][0] + lookup_bucket - 1) / lookup_bucket) ++j;
        lookup.push_back(j - 1);
    }
    const std::int32_t lookup_prim = d.values(lookup);

    std::vector<std::int32_t> cell_children(section_cells);
    cell_children.push_back(no_prim);
    const std::int32_t cell_list = d.list(cell_children);
    std::vector<std::int32_t> list_children{lookup_prim};
    list_children.insert(list_children.end(), section_prims.begin(), section_prims.end());
    list_children.push_back(cell_list);
    const std::int32_t section_list = d.list(list_children);

    std::vector<std::int32_t> groups;
    const int group_count = 2 + static_cast<int>(rng.below(6));
    for (int g = 0; g < group_count; ++g) {
        const std::int32_t from = rng.between(0, c - 1);
        const std::int32_t other = rng.between(0, c - 1);
        groups.insert(groups.end(), {from, std::min(from + rng.between(0, 3), c - 1), other,
                                     std::min(other + rng.between(0, 3), c - 1)});
    }
    for (std::int32_t extra = rng.between(0, 3); extra > 0; --extra) groups.push_back(rng.between(-1, c - 1));
    const std::int32_t group_table = d.values(groups);
    d.set_root(d.list({section_list, group_table}));

    // Vertices: every lateral line at every section start, in metres.
    ByteWriter vertices;
    for (std::int64_t i = 0; i < layout_count; ++i) {
        const CircuitSection& s = circuit.sections[static_cast<size_t>(i)];
        const UnitVector u = unit_vector(s.heading);
        for (std::int32_t l = 0; l < lc; ++l) {
            const double o = facts.lateral_offsets[static_cast<size_t>(l)];
            vertices.f32(static_cast<float>((s.x - o * u.y) / units_per_metre));
            vertices.f32(static_cast<float>((s.y + o * u.x) / units_per_metre));
            vertices.f32(static_cast<float>(facts.heights[static_cast<size_t>(i * lc + l)] / units_per_metre));
        }
    }
    ByteWriter handle_data;
    for (size_t h = 0; h < handles.size(); ++h) handle_data.i32(static_cast<std::int32_t>(100 + h)).i32(handles[h]);

    ModelFileSpec container;
    container.header_word = 0x00010003;
    container.sections.push_back({"SZYX", static_cast<std::int32_t>(layout_count * lc), vertices.bytes});
    container.sections.push_back({"NALP", static_cast<std::int32_t>(planes.size()), plane_data(planes)});
    container.sections.push_back({"NRTS", 0, texture_names(rng)});
    container.sections.push_back({"MIRP", static_cast<std::int32_t>(section_prims.size()), d.bytes()});
    if (!handles.empty())
        container.sections.push_back({"DNAH", static_cast<std::int32_t>(handles.size()), handle_data.bytes});
    return build_model(container);
}

Image generate_object_model(const Circuit& circuit, Prng& rng, std::int64_t budget, bool mixed) {
    const double lap = circuit.length;
    PrimitiveData d;
    std::vector<std::int32_t> top;
    std::vector<std::int32_t> more_handles;  // mixed: lists that "DNAH" names too

    // Objects along the lap: distance lists, about 24 bytes per placed object.
    std::int64_t entries_left = std::max<std::int64_t>(budget / 24, 6);
    while (entries_left > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(entries_left, 4 + rng.below(60)));
        entries_left -= n;
        std::vector<double> at;
        for (int i = 0; i < n; ++i) at.push_back(rng.range(1.0, lap - 1.0));
        std::sort(at.begin(), at.end());
        std::vector<std::pair<float, std::int32_t>> entries;
        for (double v : at) entries.push_back({static_cast<float>(v), rng.chance(4) ? no_prim : add_leaf(d, rng)});
        entries.push_back({0.0f, add_leaf(d, rng)});
        // Now and then entries after the end mark, which the reverser leaves alone.
        if (rng.chance(15)) entries.push_back({static_cast<float>(rng.range(1.0, lap)), add_leaf(d, rng)});
        const std::int32_t list = d.distances(1, entries);
        d.set_word(list + 8, small_float(rng, 100, 2000));
        d.set_word(list + 12, rng.between(0, 7));
        if (rng.chance(20)) {
            std::vector<std::int32_t> inside{list, add_leaf(d, rng)};
            top.push_back(add_wrapper(d, rng, inside));
            for (std::int32_t rest : inside) top.push_back(rest);
        } else {
            top.push_back(list);
            if (mixed && rng.chance(15)) more_handles.push_back(list);
        }
        if (mixed && rng.chance(30)) {
            const OddDistanceList odd = add_odd_distance_list(d, rng, 1.0, lap - 1.0, [&] { return add_leaf(d, rng); });
            top.push_back(odd.at);
            if (odd.shareable && rng.chance(20)) more_handles.push_back(odd.at);
            if (rng.chance(10)) more_handles.push_back(no_prim);
        }
        if (mixed && rng.chance(8)) add_unreachable(d, rng);
    }
    // Levels of detail: a list in another mode, which no conversion touches.
    const std::int32_t lod = d.distances(0, {{2000.0f, add_leaf(d, rng)}, {800.0f, add_leaf(d, rng)}, {0.0f, add_leaf(d, rng)}});
    top.push_back(lod);
    // One object list reached along two paths: the reverser must turn it once.
    const std::int32_t shared = d.distances(1, {{static_cast<float>(lap * 0.25), add_leaf(d, rng)},
                                                {static_cast<float>(lap * 0.75), add_leaf(d, rng)},
                                                {0.0f, no_prim}});
    top.push_back(shared);
    top.push_back(d.list({shared, add_leaf(d, rng)}));
    std::vector<std::int32_t> extras;
    for (int i = 0; i < 6; ++i) extras.push_back(add_leaf(d, rng));
    top.push_back(add_group(d, rng, extras));
    std::int32_t root = d.list(mixed ? with_odd_children(d, rng, top) : top);
    d.set_root(root);
    // Mixed: the primitives in no order, and many "DNAH" entries into sub-trees the root reaches too.
    Image primitives = d.bytes();
    std::vector<std::int32_t> handle_list{lod, shared};
    if (mixed) {
        handle_list.insert(handle_list.end(), more_handles.begin(), more_handles.end());
        std::vector<std::int32_t> roots{root};
        roots.insert(roots.end(), handle_list.begin(), handle_list.end());
        primitives = shuffle_primitives(d.bytes(), roots, rng);
        handle_list.assign(roots.begin() + 1, roots.end());
    }

    std::vector<Plane> planes;
    for (int i = 0, n = 2 + static_cast<int>(rng.below(5)); i < n; ++i)
        planes.push_back({static_cast<float>(rng.range(-1, 1)), static_cast<float>(rng.range(-1, 1)), 0.0f,
                          static_cast<float>(rng.range(-500, 500))});
    ByteWriter vertices;
    for (int i = 0, n = 8 + static_cast<int>(rng.below(40)); i < n; ++i)
        vertices.f32(static_cast<float>(rng.range(-20, 20)));

    ModelFileSpec container;
    container.header_word = 0x00010003;
    container.sections.push_back({"SZYX", static_cast<std::int32_t>(vertices.size() / 12), vertices.bytes});
    container.sections.push_back({"NALP", static_cast<std::int32_t>(planes.size()), plane_data(planes)});
    if (rng.chance(60)) container.sections.push_back({"NRTS", 0, texture_names(rng)});
    container.sections.push_back({"MIRP", 0, primitives});
    if (mixed) {
        ByteWriter handles;
        for (size_t h = 0; h < handle_list.size(); ++h) handles.i32(static_cast<std::int32_t>(h + 1)).i32(handle_list[h]);
        container.sections.push_back({"DNAH", static_cast<std::int32_t>(handle_list.size()), handles.bytes});
    } else if (rng.chance(50)) {
        ByteWriter handles;
        handles.i32(1).i32(lod).i32(2).i32(shared);
        container.sections.push_back({"DNAH", 2, handles.bytes});
    }
    return build_model(container);
}

// A track model that is nearly all primitives: every section names seven sub-trees from a small
// pool that all sections share, so most primitives are reached along many paths, and its cells
// form one row that is linked sideways and onward to the next section's row.
Image generate_dense_track_model(const Circuit& circuit, const LayoutFacts& facts, Prng& rng, std::int32_t c,
                                 bool mixed) {
    const std::int32_t lap = circuit.length;
    const std::int32_t lc = facts.lateral_count;
    PrimitiveData d;
    std::vector<Plane> planes{{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 250.0f}};  // no cell's

    // The pool: about sqrt(c) sub-trees of depth 2 whose fan-out grows with the fourth root of c,
    // so that the model's bytes grow linearly with its sections.
    const auto pool_count = static_cast<int>(std::max(2.0, std::round(std::sqrt(static_cast<double>(c)))));
    const auto fan = static_cast<int>(
        std::max(3.0, std::round(std::sqrt(static_cast<double>(c) * pool_bytes_per_section / pool_count / 21.0))));
    std::vector<std::int32_t> pool, pool_inner;  // roots; primitives below them for cells and lists
    for (int p = 0; p < pool_count; ++p) {
        std::vector<std::int32_t> mids;
        for (int m = 0, n = fan / 2 + static_cast<int>(rng.below(static_cast<std::uint32_t>(fan))); m < n; ++m) {
            std::vector<std::int32_t> leaves;
            for (int l = 0, k = fan / 2 + static_cast<int>(rng.below(static_cast<std::uint32_t>(fan))); l < k; ++l)
                leaves.push_back(add_leaf(d, rng));
            const std::int32_t pick = leaves[rng.below(static_cast<std::uint32_t>(leaves.size()))];
            const std::int32_t mid =
                rng.chance(15) ? add_group(d, rng, leaves) : d.list(mixed ? with_odd_children(d, rng, leaves) : leaves);
            mids.push_back(mid);
            pool_inner.push_back(rng.chance(50) ? mid : pick);
            if (mixed && rng.chance(10)) add_unreachable(d, rng);
        }
        pool.push_back(d.list(mixed ? with_odd_children(d, rng, mids) : mids));
    }
    auto from_pool = [&] { return pool[rng.below(static_cast<std::uint32_t>(pool.size()))]; };
    auto inner = [&] { return pool_inner[rng.below(static_cast<std::uint32_t>(pool_inner.size()))]; };

    // One row of one to four cells per section; links and planes are set once every cell exists.
    std::vector<std::array<std::int32_t, 4>> distances(static_cast<size_t>(c));
    std::vector<std::vector<std::int32_t>> rows(static_cast<size_t>(c));
    std::vector<std::int32_t> listed(static_cast<size_t>(c));  // the cell that the cell list names
    // Mixed: whether the named cell's entries hold a -2 (then the rest of its row may lie behind it,
    // linked sideways but reached by no walk). Rewound, such a cell names other children up to its
    // -2, so it keeps one parent: no "DNAH" entry names it.
    std::vector<bool> cut_cell(static_cast<size_t>(c), false);
    for (int k = 0; k < c; ++k) {
        const auto d0 = static_cast<std::int32_t>(std::int64_t{k} * lap / c);
        const auto len = static_cast<std::int32_t>(std::int64_t{k + 1} * lap / c) - d0;
        distances[k] = {d0, d0 + len / 4, d0 + len / 2, d0 + 3 * len / 4};
        const std::uint32_t w = rng.below(100);
        const int width = w < 65 ? 1 : w < 90 ? 2 : w < 97 ? 3 : 4;
        const int named = static_cast<int>(rng.below(static_cast<std::uint32_t>(width)));
        std::int32_t first_free_entry = 0;
        for (int j = 0; j < width; ++j) {
            std::vector<std::int32_t> words{15};
            for (int side = 0; side < 4; ++side) words.insert(words.end(), {-1, -1});
            words.push_back(-1);  // onward
            words.insert(words.end(), {rng.between(1, 9), j, 0, small_float(rng, 0.9, 1.1), rng.between(0, 3)});
            const std::uint32_t e = rng.below(20);
            const int entries = e < 14 ? 1 : e < 19 ? 2 : 3;
            // The named cell also holds the rest of its row, so that the walk reaches every cell.
            words.push_back(entries + (j == named ? width - 1 : 0));
            for (int i = 0; i < entries; ++i)
                words.insert(words.end(),
                             {small_float(rng, 0, 5), small_float(rng, 5, 10), small_float(rng, 0, 1), inner()});
            if (j == named) {
                first_free_entry = entries;
                if (mixed && width > 1 && rng.chance(15)) {
                    words.insert(words.end(), {0, 0, 0, -2});
                    ++words[15];
                    ++first_free_entry;
                    cut_cell[static_cast<size_t>(k)] = true;
                }
                for (int i = 0; i < width - 1; ++i) words.insert(words.end(), {0, 0, 0, -1});
            }
            if (mixed && rng.chance(10)) {
                words.insert(words.end(), {0, 0, 0, no_prim});
                ++words[15];
            }
            if (mixed && j == named && !cut_cell[static_cast<size_t>(k)] && rng.chance(8)) {
                words.insert(words.end(), {0, 0, 0, -2, 0, 0, 0, junk_word(rng)});
                words[15] += 2;
                cut_cell[static_cast<size_t>(k)] = true;
            }
            rows[k].push_back(d.add(words));
            if (mixed && rng.chance(5)) add_unreachable(d, rng);
        }
        listed[k] = rows[k][static_cast<size_t>(named)];
        for (int j = 0, slot = first_free_entry; j < width; ++j)
            if (j != named) d.set_word(listed[k] + 76 + 16 * slot++, rows[k][static_cast<size_t>(j)]);
    }
    auto cell_at = [&](int k, int j) {
        const auto& row = rows[static_cast<size_t>((k % c + c) % c)];
        return row[static_cast<size_t>(std::min<int>(j, static_cast<int>(row.size()) - 1))];
    };

    // Sides 0 and 2 ahead and behind, 1 and 3 the neighbours to the right and left. Neighbours
    // name one plane between them, and now and then a cell's side behind names the plane ahead of
    // the cell behind it: about a quarter of all sides name a plane that another cell names.
    // `turn` leans the normal from the direction of travel towards the left (no library
    // trigonometry: the same bytes on every platform).
    auto new_plane = [&](const CircuitPoint& at, double turn) {
        const double nx = at.dir_x - turn * at.dir_y, ny = at.dir_y + turn * at.dir_x;
        const double length = std::sqrt(nx * nx + ny * ny);
        planes.push_back(vertical_plane(nx / length, ny / length, at.x / units_per_metre, at.y / units_per_metre));
        return static_cast<std::int32_t>(planes.size() - 1);
    };
    auto side_plane = [&](const CircuitPoint& at, double side) {
        planes.push_back(vertical_plane(-side * at.dir_y, side * at.dir_x, at.x / units_per_metre, at.y / units_per_metre));
        return static_cast<std::int32_t>(planes.size() - 1);
    };
    for (int k = 0; k < c; ++k) {
        const CircuitPoint at = point_at(circuit, distances[k][2]);
        const auto& row = rows[static_cast<size_t>(k)];
        const int width = static_cast<int>(row.size());
        std::int32_t between = -1;  // the plane to the left of the previous cell
        for (int j = 0; j < width; ++j) {
            const std::int32_t cell = row[static_cast<size_t>(j)];
            const std::int32_t behind = cell_at(k - 1, j);
            const std::int32_t ahead_plane = new_plane(at, 0.0);
            const std::int32_t behind_plane =
                k > 0 && rng.chance(18) ? d.word(behind + 4) : new_plane(at, rng.range(-0.1, 0.1));
            const std::int32_t right_plane = j > 0 ? between : side_plane(at, 1.0);
            between = side_plane(at, -1.0);
            d.set_word(cell + 4, ahead_plane);
            d.set_word(cell + 8, cell_at(k + 1, j));
            d.set_word(cell + 12, right_plane);
            d.set_word(cell + 16, j > 0 ? row[static_cast<size_t>(j - 1)] : -1);
            d.set_word(cell + 20, behind_plane);
            d.set_word(cell + 24, behind);
            d.set_word(cell + 28, between);
            d.set_word(cell + 32, j + 1 < width ? row[static_cast<size_t>(j + 1)] : -1);
            d.set_word(cell + 36, cell_at(k + 1, j));
        }
        if (rng.chance(2)) planes.push_back({0.0f, 0.0f, 1.0f, static_cast<float>(-rng.range(0.0, 20.0))});
    }

    // The sections: seven sub-trees of the pool (in a third of them, the seventh is a list of
    // trackside objects of their own) and the distance record.
    std::vector<std::int32_t> section_prims;
    std::vector<std::int32_t> handles;
    for (int k = 0; k < c; ++k) {
        std::array<std::int32_t, 8> children;
        for (int i = 0; i < 7; ++i) children[static_cast<size_t>(i)] = from_pool();
        const std::int32_t d0 = distances[k][0];
        const std::int32_t end = k + 1 < c ? distances[k + 1][0] : lap;
        if (rng.chance(33) && end - d0 > 16) {
            std::vector<std::pair<float, std::int32_t>> objects;
            const int n = 3 + static_cast<int>(rng.below(8));
            for (int i = 0; i < n; ++i)
                objects.push_back({static_cast<float>(d0 + 1 + (end - d0 - 2) * (i + rng.unit()) / n), inner()});
            objects.push_back({0.0f, from_pool()});
            const std::int32_t list = d.distances(1, objects);
            d.set_word(list + 8, small_float(rng, 50, 400));
            d.set_word(list + 12, rng.between(0, 15));
            children[6] = list;
        }
        bool shareable = true;  // children[6], for a "DNAH" entry
        if (mixed) {
            if (rng.chance(30)) {
                const OddDistanceList odd = add_odd_distance_list(d, rng, d0, end, inner);
                children[6] = odd.at;
                shareable = odd.shareable;
            }
            // Fewer parts: -1 children among the section's own.
            const std::uint32_t parts = rng.below(100);
            for (int i = parts < 15 ? 2 : parts < 22 ? 1 : 6; i < 6; ++i) children[static_cast<size_t>(i)] = no_prim;
            // A -2 before the distance record: no walk reaches the record, which the tree still rewrites.
            if (rng.chance(3)) {
                children[6] = -2;
                shareable = false;
            }
            if (rng.chance(5)) add_unreachable(d, rng);
        }
        children[7] = d.values({distances[k][0], distances[k][1], distances[k][2], distances[k][3]});
        section_prims.push_back(d.list(std::vector<std::int32_t>(children.begin(), children.end())));
        if (rng.chance(25)) {
            std::int32_t named = rng.chance(50) ? children[6] : listed[k];
            if (mixed && (named == children[6] ? !shareable : cut_cell[static_cast<size_t>(k)])) named = inner();
            handles.push_back(named);
        }
        // Many more entries: sub-trees that sections reach too, and now and then -1.
        if (mixed && rng.chance(30)) handles.push_back(rng.chance(10) ? no_prim : rng.chance(50) ? inner() : from_pool());
    }

    const std::int32_t lookup_count = lap / lookup_bucket + 1 + rng.between(0, 2);
    std::vector<std::int32_t> lookup;
    for (std::int32_t i = 0, j = 1; i < lookup_count; ++i) {
        while (j < c && i >= (distances[static_cast<size_t>(j)][0] + lookup_bucket - 1) / lookup_bucket) ++j;
        lookup.push_back(j - 1);
    }
    std::vector<std::int32_t> list_children{d.values(lookup)};
    list_children.insert(list_children.end(), section_prims.begin(), section_prims.end());
    std::vector<std::int32_t> cell_children(listed);
    cell_children.push_back(no_prim);
    list_children.push_back(d.list(cell_children));
    const std::int32_t section_list = d.list(list_children);

    std::vector<std::int32_t> groups;
    for (int g = 0, n = 2 + static_cast<int>(rng.below(6)); g < n; ++g) {
        const std::int32_t from = rng.between(0, c - 1);
        const std::int32_t other = rng.between(0, c - 1);
        groups.insert(groups.end(), {from, std::min(from + rng.between(0, 3), c - 1), other,
                                     std::min(other + rng.between(0, 3), c - 1)});
    }
    std::vector<std::int32_t> roots{d.list({section_list, d.values(groups)})};
    roots.insert(roots.end(), handles.begin(), handles.end());
    const Image primitives = shuffle_primitives(d.bytes(), roots, rng);
    handles.assign(roots.begin() + 1, roots.end());

    // Almost no vertex data: a few points of the start line.
    ByteWriter vertices;
    for (std::int32_t l = 0; l < lc; ++l)
        vertices.f32(0.0f)
            .f32(static_cast<float>(facts.lateral_offsets[static_cast<size_t>(l)] / units_per_metre))
            .f32(0.0f);
    ByteWriter handle_data;
    for (size_t h = 0; h < handles.size(); ++h) handle_data.i32(static_cast<std::int32_t>(100 + h)).i32(handles[h]);

    ModelFileSpec container;
    container.header_word = 0x00010003;
    container.sections.push_back({"SZYX", lc, vertices.bytes});
    container.sections.push_back({"NALP", static_cast<std::int32_t>(planes.size()), plane_data(planes)});
    container.sections.push_back({"NRTS", 0, texture_names(rng)});
    container.sections.push_back({"MIRP", c, primitives});
    if (!handles.empty())
        container.sections.push_back({"DNAH", static_cast<std::int32_t>(handles.size()), handle_data.bytes});
    return build_model(container);
}
