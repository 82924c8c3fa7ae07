#include "model/section_tree.h"

#include <utility>

#include "model/cell_replay.h"
#include "model/model_scratch.h"
#include "model/plane_mirror.h"
#include "model/primitive_walk.h"
#include "support/bytes.h"
#include "support/messages.h"

namespace trackrev {

namespace {

constexpr std::int32_t list_type_id = 4;
constexpr std::int32_t table_type_id = 16;
constexpr std::int32_t section_child_count = 8;
constexpr std::int32_t distance_child = 7;
constexpr std::int32_t lookup_bucket = 262144;  // 2^18 layout units per lookup value

[[noreturn]] void unrecognised() { fatal(messages::track_model_shape); }

// A required item: a primitive (not -1) of the given type. The distance pass has already walked
// every item from the root, so an offset outside the data cannot get here from a file; a direct
// call with one is refused as a model of the wrong shape.
std::uint8_t* item(ModelSections& model, std::int32_t offset, std::int32_t type_id) {
    if (offset < 0 || std::int64_t{offset} > std::int64_t{model.prim_size} - 8) unrecognised();
    std::uint8_t* primitive = model.prim_data + offset;
    if (load_i32(primitive) != type_id) unrecognised();
    return primitive;
}

// The words that follow a list's or table's count (child offsets of type 4, values of type 16).
// A count whose words run past the data is refused as data that runs short, before any is read;
// a negative count holds no words.
struct Words {
    std::uint8_t* first;
    std::int32_t count;
    std::int32_t get(std::int32_t i) const { return load_i32(first + std::int64_t{4} * i); }
    void set(std::int32_t i, std::int32_t v) const { store_i32(first + std::int64_t{4} * i, v); }
    void swap(std::int32_t i, std::int32_t j) const {
        std::int32_t held = get(i);
        set(i, get(j));
        set(j, held);
    }
};

// `replay`, when given, is told that the words are about to be rewritten.
Words words_of(ModelSections& model, std::int32_t offset, std::int32_t type_id, CellReplay* replay) {
    std::uint8_t* primitive = item(model, offset, type_id);
    replay_rewrites(replay, model, offset);
    std::int32_t count = load_i32(primitive + 4);
    std::int32_t used = count > 0 ? count : 0;
    if (std::int64_t{offset} + 8 + std::int64_t{4} * used > model.prim_size) fatal(messages::end_of_buffer);
    return {primitive + 8, used};
}

Words list_with(ModelSections& model, std::int32_t offset, std::int32_t count, CellReplay* replay) {
    Words list = words_of(model, offset, list_type_id, replay);
    if (list.count != count) unrecognised();
    return list;
}

// A cell met through a side or onward link, or handed to fix_section: its links (up to the onward
// link at byte 36) must lie inside the data, or the model is not a track.
struct Cell {
    std::uint8_t* at;
    std::int32_t side0() const { return load_i32(at + cell_side_link(0)); }
    std::int32_t side1() const { return load_i32(at + cell_side_link(1)); }
    std::int32_t side3() const { return load_i32(at + cell_side_link(3)); }
    std::int32_t onward() const { return load_i32(at + cell_onward_link); }
    void set_onward(std::int32_t v) const { store_i32(at + cell_onward_link, v); }
};

Cell cell_at(const ModelSections& model, std::int32_t offset) {
    if (offset < 0 || std::int64_t{offset} + cell_onward_link + 4 > model.prim_size) unrecognised();
    return {model.prim_data + offset};
}

// A row walk follows side links from cell to cell. A row that does not loop meets every cell once,
// and there are no more cells than places where one fits; following more links than that can only
// mean a loop, which no track has.
std::int64_t max_row_links(const ModelSections& model) {
    return std::int64_t{model.prim_size} - (cell_onward_link + 4) + 1;
}

std::int32_t next_from(const ModelSections& model, Cell c) {
    std::int32_t t = c.side0();
    std::int32_t a1 = c.side1();
    std::int32_t a3 = c.side3();
    if (a1 != -1 && a3 == -1) {
        if (cell_at(model, a1).side0() == t && cell_at(model, t).side3() != -1) return cell_at(model, t).side3();
    } else if (a3 != -1 && a1 == -1) {
        if (cell_at(model, a3).side0() == t && cell_at(model, t).side1() != -1) return cell_at(model, t).side1();
    }
    return t;
}

// Fixing a section is a chain of misses: its list, its cell, the distance table its list names,
// then cell after cell along the rows by their links, each anywhere in the data. The sections and
// cells to come are known from the two lists, so what section j + 4 will read is asked for while
// section j is fixed, in steps that each read only lines asked for at the step before: the records
// at j + 16, then the table and the cells they link to at j + 8, then the cells those link to at
// j + 4. Only a hint: every offset is checked as ever where it is used, and one that points outside
// the data is not followed here.
void ask_ahead(const ModelSections& model, Words sections, Words cells, std::int32_t j, std::int32_t last) {
    const std::uint8_t* const data = model.prim_data;
    auto holds = [&](std::int32_t at, std::int32_t bytes) {
        return at >= 0 && std::int64_t{at} + bytes <= model.prim_size;
    };
    auto ask = [&](std::int32_t at) {
        if (holds(at, 4)) __builtin_prefetch(data + at);
    };
    // `step` for each of a cell's four links, when the cell lies inside the data.
    auto each_link = [&](std::int32_t cell, const auto& step) {
        if (!holds(cell, cell_onward_link + 4)) return;
        for (const std::int32_t field : {cell_side_link(0), cell_side_link(1), cell_side_link(3), cell_onward_link})
            step(load_i32(data + cell + field));
    };
    if (j + 16 <= last) {
        ask(sections.get(j + 16));
        ask(cells.get(j + 15));
    }
    if (j + 8 <= last) {
        const std::int32_t section = sections.get(j + 8);
        if (holds(section, 8 + 4 * (distance_child + 1))) ask(load_i32(data + section + 8 + 4 * distance_child));
        each_link(cells.get(j + 7), ask);
    }
    if (j + 4 <= last) each_link(cells.get(j + 3), [&](std::int32_t to) { each_link(to, ask); });
}

}  // namespace

void repair_cell_link(ModelSections& model, std::int32_t cell, std::int32_t steps, CellReplay* replay) {
    Cell p = cell_at(model, cell);
    std::int32_t c = p.onward();
    if (c == -1 || steps <= 0 || cell_at(model, c).side0() == -1) return;
    for (std::int32_t step = 0; step < steps; ++step) {
        std::int32_t next = next_from(model, cell_at(model, c));
        replay_rewrites_link(replay, model, cell);
        p.set_onward(next);
        if (cell_at(model, next).side0() == -1) break;
        c = next;
    }
}

void repair_row_links(ModelSections& model, std::int32_t cell, std::int32_t steps, CellReplay* replay) {
    if (cell == -1) return;
    const std::int64_t limit = max_row_links(model);
    std::int64_t links = 0;
    std::int32_t current = cell;
    for (std::int32_t left = cell_at(model, current).side1(); left != -1; left = cell_at(model, current).side1()) {
        if (++links > limit) unrecognised();
        current = left;
    }
    links = 0;
    while (true) {
        repair_cell_link(model, current, steps, replay);
        std::int32_t right = cell_at(model, current).side3();
        if (right == -1) break;
        if (++links > limit) unrecognised();
        current = right;
    }
}

std::int32_t fix_section(ModelSections& model, std::int32_t section, std::int32_t cell, std::int32_t start,
                         std::int32_t track_length, CellReplay* replay) {
    Words children = list_with(model, section, section_child_count, replay);
    item(model, cell, cell_type_id);
    Cell own = cell_at(model, cell);
    Words distances = words_of(model, children.get(distance_child), table_type_id, replay);
    if (distances.count != 4) unrecognised();

    const std::int32_t length = track_length;
    const std::int32_t next_start = wrap_sub(length, distances.get(0));
    const std::int32_t d1 = distances.get(1), d2 = distances.get(2), d3 = distances.get(3);
    int parts;
    if (children.get(5) != -1) {
        parts = 4;
        children.swap(0, 3);
        children.swap(1, 2);
        children.swap(4, 5);
        distances.set(1, wrap_sub(length, d3));
        distances.set(2, wrap_sub(length, d2));
        distances.set(3, wrap_sub(length, d1));
    } else if (children.get(1) != -1) {
        parts = 2;
        children.swap(0, 1);
        for (std::int32_t i = 1; i < 4; ++i) distances.set(i, wrap_sub(length, d1));
    } else {
        parts = 1;
        for (std::int32_t i = 1; i < 4; ++i) distances.set(i, start);
    }
    distances.set(0, start);

    const std::int32_t x = own.onward();
    const std::int32_t y = parts == 4 && x != -1 ? cell_at(model, x).side0() : -1;
    if (parts == 4) {
        repair_row_links(model, cell, 1, replay);
        repair_row_links(model, x, 1, replay);
        repair_row_links(model, y, 1, replay);
    } else if (parts == 2) {
        repair_row_links(model, x, 1, replay);
    }
    return next_start;
}

void reverse_cell_list(ModelSections& model, std::int32_t cell_list, std::int32_t count, CellReplay* replay) {
    Words cells = list_with(model, cell_list, count, replay);
    if (cells.get(count - 1) != -1) unrecognised();
    for (std::int32_t i = 0, j = count - 2; i < j; ++i, --j) cells.swap(i, j);
}

void fill_section_lookup(ModelSections& model, std::int32_t table, const std::vector<std::int32_t>& starts,
                         std::int32_t section_count, CellReplay* replay) {
    Words values = words_of(model, table, table_type_id, replay);
    const std::int32_t m = values.count;
    std::int32_t i = 0;
    for (std::int32_t j = 1; j < section_count && i < m; ++j) {
        std::int32_t s = wrap_add(starts[static_cast<size_t>(j)], lookup_bucket - 1) / lookup_bucket;
        for (; i < s && i < m; ++i) values.set(i, j - 1);
    }
    for (; i < m; ++i) values.set(i, section_count - 1);
}

void reorder_group_table(ModelSections& model, std::int32_t table, CellReplay* replay) {
    Words values = words_of(model, table, table_type_id, replay);
    const std::int32_t q = values.count / 4;
    std::vector<std::int32_t> copy(static_cast<size_t>(4) * static_cast<size_t>(q));
    for (std::int32_t i = 0; i < 4 * q; ++i) copy[static_cast<size_t>(i)] = values.get(i);
    for (std::int32_t k = 0; k < q; ++k) {
        std::int32_t group = 4 * (q - 1 - k);
        const std::int32_t* from = copy.data() + 4 * k;
        values.set(group, from[2]);
        values.set(group + 1, from[3]);
        values.set(group + 2, from[0]);
        values.set(group + 3, from[1]);
    }
}

void reverse_section_list(ModelSections& model, std::int32_t list, std::int32_t track_length, CellReplay* replay) {
    Words sections = words_of(model, list, list_type_id, replay);
    const std::int32_t n = sections.count;
    if (n <= 2) unrecognised();
    const std::int32_t cell_list = sections.get(n - 1);
    reverse_cell_list(model, cell_list, n - 1, replay);
    for (std::int32_t i = 1, j = n - 2; i < j; ++i, --j) sections.swap(i, j);

    Words cells = list_with(model, cell_list, n - 1, replay);
    std::vector<std::int32_t> starts(static_cast<size_t>(n - 1));
    starts[0] = 0;
    for (std::int32_t j = 1; j <= n - 2; ++j) {
        ask_ahead(model, sections, cells, j, n - 2);
        starts[static_cast<size_t>(j)] =
            fix_section(model, sections.get(j), cells.get(j - 1), starts[static_cast<size_t>(j - 1)], track_length,
                        replay);
    }
    fill_section_lookup(model, sections.get(0), starts, n - 2, replay);
}

void reverse_section_tree(ModelSections& model, std::int32_t track_length, CellReplay* replay) {
    // A root offset of 0 is the model without a primitive tree.
    if (model.root_offset == 0) unrecognised();
    Words root = list_with(model, model.root_offset, 2, replay);
    reverse_section_list(model, root.get(0), track_length, replay);
    reorder_group_table(model, root.get(1), replay);
}

Image convert_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelScratch& scratch) {
    ModelSections model;
    reverse_track_model(image, size, track_length, model, scratch);
    return write_model_sections(model);
}

Image convert_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length) {
    ModelScratch scratch;
    return convert_track_model(image, size, track_length, scratch);
}

void reverse_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelSections& model,
                         ModelScratch& scratch) {
    read_model_sections(image, size, model);
    // The distance pass records what it walked, for the passes over the cells (see cell_replay.h).
    CellReplay& replay = scratch.replay;
    apply_distance_pass(model, track_length, scratch.walk, scratch.visited, &replay);
    if (model.prim_data == nullptr || model.planes == nullptr) fatal(messages::no_prims_or_planes);
    // The tree is reversed while the cells' sides are still as the input has them: the repair of
    // onward links follows them.
    reverse_section_tree(model, track_length, &replay);
    mirror_planes(model, scratch, &replay);
}

void reverse_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelSections& model) {
    ModelScratch scratch;
    reverse_track_model(image, size, track_length, model, scratch);
}

}  // namespace trackrev
