#pragma once
// The track's own model: its section tree reversed, distances recomputed against the track length,
// cells' onward links moved, planes mirrored; written out as a new image.

#include <cstdint>
#include <vector>

#include "model/model_container.h"
#include "support/fatal.h"

namespace trackrev {

struct CellReplay;
struct ModelScratch;

// The track's own model, fully reversed; the input image is the caller's (its primitive data
// may be changed by the distance pass). Without a scratch, one is made for the call.
Image convert_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length);
Image convert_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelScratch& scratch);

// Every step of convert_track_model but the writing: `model` describes the reversed model, its
// data in `image` (which must outlive it) and its own plane array, ready for emit_model_sections.
void reverse_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelSections& model);
void reverse_track_model(std::uint8_t* image, std::int32_t size, std::int32_t track_length, ModelSections& model,
                         ModelScratch& scratch);

// The steps of the reversal, each fatal with "Unrecognised track 3do file format\n" when the
// model does not have the required shape. `replay`, when given, is told of every primitive that
// they rewrite (see cell_replay.h).
void reverse_section_tree(ModelSections& model, std::int32_t track_length, CellReplay* replay = nullptr);
void reverse_section_list(ModelSections& model, std::int32_t list, std::int32_t track_length,
                          CellReplay* replay = nullptr);
void reverse_cell_list(ModelSections& model, std::int32_t cell_list, std::int32_t count, CellReplay* replay = nullptr);
// Returns the start of the next section.
std::int32_t fix_section(ModelSections& model, std::int32_t section, std::int32_t cell, std::int32_t start,
                         std::int32_t track_length, CellReplay* replay = nullptr);
void repair_row_links(ModelSections& model, std::int32_t cell, std::int32_t steps, CellReplay* replay = nullptr);
void repair_cell_link(ModelSections& model, std::int32_t cell, std::int32_t steps, CellReplay* replay = nullptr);
// `starts` holds at least `section_count` starts, in the new order.
void fill_section_lookup(ModelSections& model, std::int32_t table, const std::vector<std::int32_t>& starts,
                         std::int32_t section_count, CellReplay* replay = nullptr);
void reorder_group_table(ModelSections& model, std::int32_t table, CellReplay* replay = nullptr);

}  // namespace trackrev
