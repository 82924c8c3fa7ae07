/*
 * Loads a track model while leaving its leading vertex data in the source file, and later writes
 * the reversed model with those bytes copied from file to file. The read records the skipped range
 * in the image, and the write recognises that range by address and size. The source descriptor
 * must therefore stay open, and its bytes unchanged, until the write is done.
 */
#include "model/track_model_file.h"

#include <cstring>

#include "model/model_container.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/messages.h"

namespace trackrev {

TrackModelImage read_track_model(int fd, const std::string& path, std::int64_t offset, std::int32_t size, bool whole) {
    TrackModelImage image;
    image.block = alloc_block_or_fail(size);
    image.source_fd = fd;
    image.source_path = path;
    image.source_offset = offset;
    std::uint8_t* data = image.block.data();
    seek_to(fd, offset, path);
    auto read = [&](std::int64_t from, std::int64_t count) {
        if (!read_all_at(fd, offset + from, data + from, count))
            fatal(messages::short_read, size, path.c_str());
    };
    // The file header and the first section's header; the vertex data is left where it is when
    // that section holds it. Anything else is read as it stands, and the reader judges it.
    constexpr std::int32_t first_data = model_header_size + section_header_size;
    if (whole || size < first_data) {
        read(0, size);
        return image;
    }
    read(0, first_data);
    // The last four bytes of the section header give the length of the data after it.
    const std::int32_t vertex_bytes = load_i32(data + first_data - 4);
    if (std::memcmp(data, "4OD3", 4) != 0 || std::memcmp(data + model_header_size, "SZYX", 4) != 0 ||
        vertex_bytes <= 0 || vertex_bytes > size - first_data) {
        read(first_data, size - first_data);
        return image;
    }
    // With first_data 40, size 1000 and vertex_bytes 600, bytes 40 to 639 stay unread and 360 are
    // read from 640.
    read(first_data + std::int64_t{vertex_bytes}, size - first_data - std::int64_t{vertex_bytes});
    image.left_at = first_data;
    image.left_size = vertex_bytes;
    return image;
}

std::int32_t reversed_model_size(const ModelSections& model) {
    const std::int64_t total = written_model_size(model);
    if (total > INT32_MAX) fatal(messages::allocation, static_cast<int>(total));
    return static_cast<std::int32_t>(total);
}

void write_track_model(int fd, const ModelSections& model, const TrackModelImage& image, const std::string& path) {
    const std::int32_t total = reversed_model_size(model);
    // Only the section that was left in the source starts there: sections never overlap.
    const std::uint8_t* left = image.left_size > 0 ? image.block.data() + image.left_at : nullptr;
    CopyOutcome outcome = CopyOutcome::copied;
    emit_model_sections(model, [&](const std::uint8_t* data, std::int64_t size) {
        // Later runs still arrive after a failure; skipping them keeps the first outcome for the
        // messages below.
        if (outcome != CopyOutcome::copied) return;
        // The block holds no file data in this range, so writing it from memory would put
        // meaningless bytes in the output.
        if (data == left && size == image.left_size)
            outcome = copy_range(image.source_fd, image.source_offset + image.left_at, fd, size);
        else if (!write_all(fd, data, size))
            outcome = CopyOutcome::write_failed;
    });
    if (outcome == CopyOutcome::read_short)
        fatal(messages::short_read, image.block.size(), image.source_path.c_str());
    if (outcome == CopyOutcome::write_failed) fatal(messages::short_write, total, path.c_str());
}

}  // namespace trackrev
