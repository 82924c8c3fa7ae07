/*
 * Collects bytes in a buffer that goes to the sink when full, with finish sending the rest and
 * reporting whether a sink call failed.
 */
#include "support/chunk_writer.h"

#include <cstring>

namespace trackrev {

void ChunkWriter::put(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (used_ == capacity_) flush();
        std::size_t piece = capacity_ - used_ < size ? capacity_ - used_ : size;
        std::memcpy(buffer_ + used_, data, piece);
        used_ += piece;
        data += piece;
        size -= piece;
    }
}

void ChunkWriter::flush() {
    // After a failure the sink is not called again, but used_ is still reset so that put can run
    // to its end.
    if (used_ > 0 && !failed_) failed_ = !sink_(context_, buffer_, used_);
    used_ = 0;
}

bool ChunkWriter::finish() {
    flush();
    return !failed_;
}

}  // namespace trackrev
