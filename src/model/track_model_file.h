#pragma once
// The track's own model as a run reads and writes it. Its vertex data ("SZYX", the first section
// and nearly half of the file) is something no step reads or changes, so it is not read into
// memory at all: the new file takes those bytes straight from the source.

#include <cstdint>
#include <string>

#include "support/image_block.h"

namespace trackrev {

struct ModelSections;

struct TrackModelImage {
    ImageBlock block;  // the image, but for the bytes left in the source
    int source_fd = -1;  // the caller's, open for as long as the image is used
    std::string source_path;
    std::int64_t source_offset = 0;  // where the image starts in the source
    std::int32_t left_at = 0;        // bytes [left_at, left_at + left_size) of the block are not read
    std::int32_t left_size = 0;
};

// The `size` bytes at `offset` of `fd`; a failed read has the message of one read of them all.
// `whole`: every byte read, vertex data too (a check reads everything it would copy).
TrackModelImage read_track_model(int fd, const std::string& path, std::int64_t offset, std::int32_t size, bool whole);

// The reversed model's size as the writer would allocate it (the allocation message when it does
// not fit 32 bits), and its runs written one after the other (the write message names them all,
// as one write of the joined file would). `model` describes data in `image.block`.
std::int32_t reversed_model_size(const ModelSections& model);
void write_track_model(int fd, const ModelSections& model, const TrackModelImage& image, const std::string& path);

}  // namespace trackrev
