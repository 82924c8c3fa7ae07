#include "model/model_container.h"

#include <cstring>
#include <new>

#include "support/byte_cursor.h"
#include "support/bytes.h"
#include "support/messages.h"

namespace trackrev {

namespace {

bool tag_is(const Tag& tag, const char* name) { return std::memcmp(tag.bytes, name, 4) == 0; }

}  // namespace

void read_model_sections(std::uint8_t* image, std::int32_t size, ModelSections& model) {
    model = ModelSections{};
    ByteCursor cursor = make_cursor(image, size);
    expect_tag(cursor, "4OD3");
    model.header_word = read_word(cursor);
    std::int32_t body_size = read_word(cursor);
    if (body_size > cursor.remaining) fatal(messages::model_too_short);
    if (body_size <= 0) return;
    cursor.remaining = body_size;  // bytes behind the body are not ours

    while (cursor.remaining > 0) {
        Tag tag = read_tag(cursor);
        std::int32_t word = read_word(cursor);
        std::int32_t data_size = read_word(cursor);
        // Data is only ever taken from inside the image: the pointer is recorded where the cursor
        // stands, and the extent is checked below before anything reads it.
        std::uint8_t* data = image + cursor_offset(cursor);
        if (tag_is(tag, "SZYX")) {
            model.szyx_word = word;
            model.szyx_data = data;
            model.szyx_size = data_size;
        } else if (tag_is(tag, "NALP")) {
            model.plane_word = word;
            model.planes = data;
            model.plane_count = data_size / plane_record_size;
        } else if (tag_is(tag, "NRTS")) {
            model.nrts_word = word;
            model.nrts_data = data;
            model.nrts_size = data_size;
        } else if (tag_is(tag, "MIRP")) {
            model.prim_word = word;
            model.prim_data = data;
            model.prim_size = data_size;
        } else if (tag_is(tag, "DNAH")) {
            model.dnah_word = word;
            model.dnah_entries = data;
            model.dnah_count = data_size / dnah_entry_size;
        } else {
            fatal(messages::model_section, tag.bytes);
        }
        // A negative data size describes no data at all: refused like data that runs past the
        // body, so no later step ever sees a negative size or count.
        if (data_size < 0) fatal(messages::end_of_buffer);
        need_bytes(cursor, round_up_4(data_size));
        if (tag_is(tag, "MIRP")) {
            // The root offset is the data's first word: a primitive section too short to hold it
            // cannot be a model, and is refused as data that runs short.
            if (data_size < 4) fatal(messages::end_of_buffer);
            model.root_offset = load_i32(data);
        }
        skip_bytes(cursor, round_up_4(data_size));
    }
}

namespace {

struct Written {
    const char* tag;
    std::int32_t word;
    const std::uint8_t* data;
    std::int64_t size;  // of both runs
    const std::uint8_t* more = nullptr;  // a second run, after `size - more_size` bytes of `data`
    std::int64_t more_size = 0;
};

// The sections that the writer writes, in its order; returns how many.
int written_sections(const ModelSections& model, Written (&sections)[5]) {
    int count = 0;
    if (model.szyx_data != nullptr) sections[count++] = {"SZYX", model.szyx_word, model.szyx_data, model.szyx_size};
    const std::int64_t added = std::int64_t{plane_record_size} * model.added_plane_count;
    sections[count++] = {"NALP", model.plane_word, model.planes,
                         std::int64_t{plane_record_size} * model.plane_count + added, model.added_planes.data(), added};
    if (model.nrts_data != nullptr) sections[count++] = {"NRTS", model.nrts_word, model.nrts_data, model.nrts_size};
    sections[count++] = {"MIRP", model.prim_word, model.prim_data, model.prim_size};
    if (model.dnah_entries != nullptr)
        sections[count++] = {"DNAH", model.dnah_word, model.dnah_entries,
                             std::int64_t{dnah_entry_size} * model.dnah_count};
    return count;
}

}  // namespace

std::int64_t written_model_size(const ModelSections& model) {
    Written sections[5];
    const int count = written_sections(model, sections);
    std::int64_t total = model_header_size;
    for (int i = 0; i < count; ++i) total += section_header_size + round_up_4(sections[i].size);
    return total;
}

void emit_model_sections(const ModelSections& model, const ModelRunSink& emit) {
    static const std::uint8_t fill[3] = {model_fill_byte, model_fill_byte, model_fill_byte};
    Written sections[5];
    const int count = written_sections(model, sections);
    std::uint8_t head[model_header_size];
    std::memcpy(head, "4OD3", 4);
    store_i32(head + 4, model.header_word);
    store_i32(head + 8, static_cast<std::int32_t>(written_model_size(model) - model_header_size));
    emit(head, model_header_size);
    for (int i = 0; i < count; ++i) {
        const Written& s = sections[i];
        std::uint8_t section_head[section_header_size];
        std::memcpy(section_head, s.tag, 4);
        store_i32(section_head + 4, s.word);
        store_i32(section_head + 8, static_cast<std::int32_t>(s.size));
        emit(section_head, section_header_size);
        // A record with no data of a kind that is always written (no "NALP" or "MIRP" in the
        // input) has size 0 and nothing to copy.
        if (s.size > s.more_size) emit(s.data, s.size - s.more_size);
        if (s.more_size > 0) emit(s.more, s.more_size);
        if (round_up_4(s.size) > s.size) emit(fill, round_up_4(s.size) - s.size);
    }
}

Image write_model_sections(const ModelSections& model) {
    const std::int64_t total = written_model_size(model);
    // Filled run by run: a block that is written once is not cleared first.
    Image out;
    if (total > INT32_MAX) fatal(messages::allocation, static_cast<int>(total));
    try {
        out.reserve(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        fatal(messages::allocation, static_cast<int>(total));
    }
    emit_model_sections(model, [&](const std::uint8_t* data, std::int64_t size) { out.insert(out.end(), data, data + size); });
    return out;
}

}  // namespace trackrev
