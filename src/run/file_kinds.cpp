/*
 * Looks a file name up in a fixed table whose rows say how a file is converted, renamed and
 * scheduled. find_file_kind tries the rows in order and returns the first match; callers hand that
 * pointer on to converts, takes_track_name and new_file_name, where null stands for a name outside
 * the table. The table has static storage, so the pointers stay valid for the whole run. The small
 * adapters at the top give converters with different parameters the one signature that the table's
 * function pointer needs.
 */
#include "run/file_kinds.h"

#include <array>

#include "layout/layout_reverse.h"
#include "model/model_scratch.h"
#include "model/primitive_walk.h"
#include "sidefiles/cameras.h"
#include "sidefiles/page_bitmap.h"
#include "sidefiles/racing_line.h"
#include "support/names.h"

namespace trackrev {

namespace {

void convert_racing_line(std::uint8_t* image, std::int32_t size, const TrackParams&, ModelScratch&) {
    reverse_racing_line(image, size);
}
// Cameras are given the lap length in metres, whereas convert_model passes track_length in the
// layout's own unit, so the two fields are not interchangeable.
void convert_cameras(std::uint8_t* image, std::int32_t size, const TrackParams& params, ModelScratch&) {
    reverse_cameras(image, size, params.track_length_metres);
}
void convert_model(std::uint8_t* image, std::int32_t size, const TrackParams& params, ModelScratch& scratch) {
    convert_model_in_place(image, size, params.track_length, scratch);
}
void convert_page_bitmap(std::uint8_t* image, std::int32_t size, const TrackParams&, ModelScratch&) {
    flip_page_bitmap(image, size);
}

using enum Handling;
using enum NameMatch;

// Rows that match the same name come in the order they must be tried: a name before its
// extension. Only the four extensions of the track's own files are renamed after the track.
constexpr std::array<FileKind, 10> kinds{{
    {name, "record.ini", dropped, Rename::none, 0, nullptr, nullptr, ""},
    {extension, "dat", dropped, Rename::track_name, 0, nullptr, nullptr, ""},
    {track_file, "3do", track_model, Rename::track_name, 1, nullptr, nullptr, "track_model"},
    {name, "track.ini", settings, Rename::none, 1, nullptr, nullptr, "settings"},
    {extension, "trk", streamed, Rename::track_name, 2, nullptr, stream_reversed_layout, "layout_reverse"},
    {end_line, "", in_place, Rename::racing_line, 2, convert_racing_line, nullptr, "racing_line"},
    {extension, "lp", in_place, Rename::none, 2, convert_racing_line, nullptr, "racing_line"},
    {extension, "cam", in_place, Rename::track_name, 2, convert_cameras, nullptr, "cameras"},
    {extension, "3do", in_place, Rename::track_name, 2, convert_model, nullptr, "model_in_place"},
    {name, "page0.pbf", in_place, Rename::none, 2, convert_page_bitmap, nullptr, "page_bitmap"},
}};

// `parts` is file_name already split, so that a lookup splits once and not once per row. For a
// track named oval, oval.3do matches the track_file row, while tree.3do fails there and falls
// through to the 3do extension row, to be converted in place.
bool matches(const FileKind& kind, std::string_view file_name, const NameParts& parts, std::string_view track_name) {
    switch (kind.match) {
        case name: return names_equal(file_name, kind.text);
        case extension: return names_equal(parts.ext, kind.text);
        case track_file: return names_equal(file_name, join_name_ext(track_name, kind.text));
        // minrace.lp would match the lp extension row too, and that row keeps names; were it tried
        // first, the file would be reversed but not swapped with maxrace.lp.
        case end_line: return !swapped_racing_line_name(file_name).empty();
    }
    return false;
}

}  // namespace

std::span<const FileKind> file_kinds() { return kinds; }

const FileKind* find_file_kind(std::string_view file_name, std::string_view track_name) {
    const NameParts parts = split_name_ext(file_name);
    for (const FileKind& kind : kinds)
        if (matches(kind, file_name, parts, track_name)) return &kind;
    return nullptr;
}

bool converts(const FileKind* kind) {
    return kind != nullptr && kind->handling != Handling::dropped;
}

// The result views a string literal, so it outlives the argument. Each pair is listed in both
// directions: swapping twice gives the first name back.
std::string_view swapped_racing_line_name(std::string_view file_name) {
    static constexpr std::string_view swaps[][2] = {
        {"minrace.lp", "maxrace.lp"},
        {"maxrace.lp", "minrace.lp"},
        {"pass1.lp", "pass2.lp"},
        {"pass2.lp", "pass1.lp"},
    };
    for (const auto& swap : swaps)
        if (names_equal(file_name, swap[0])) return swap[1];
    return {};
}

bool takes_track_name(std::string_view file_name, const FileKind* kind, std::string_view track_name) {
    // The base alone: a track name with a dot in it names no file this way.
    return kind != nullptr && kind->rename == Rename::track_name &&
           names_equal(split_name_ext(file_name).base, track_name);
}

std::string new_file_name(std::string_view file_name, const FileKind* kind, std::string_view track_name,
                          std::string_view reversed_name) {
    if (kind == nullptr) return std::string(file_name);
    switch (kind->rename) {
        case Rename::track_name:
            // The row alone does not settle the rename, since an extension row matches other bases
            // too. With oval becoming lavo, oval.cam turns into lavo.cam, but other.cam leaves the
            // switch and keeps its name.
            if (takes_track_name(file_name, kind, track_name))
                return join_name_ext(reversed_name, split_name_ext(file_name).ext);
            break;
        // Not empty for a kind found with this same name, because the end_line row matches only
        // where the swap has an answer.
        case Rename::racing_line: return std::string(swapped_racing_line_name(file_name));
        case Rename::none: break;
    }
    return std::string(file_name);
}

}  // namespace trackrev
