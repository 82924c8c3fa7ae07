#pragma once
// A streamed converter's output where no file can take it as it comes: into memory, or, for a
// check, made and dropped.

#include <cstdint>

#include "support/files.h"

namespace trackrev {

// `out` holds `size` bytes and does not overlap `source`; the converter's output is as long as
// its source.
void stream_into_memory(StreamConverter convert, const std::uint8_t* source, std::int32_t size, std::uint8_t* out);

void stream_and_drop(StreamConverter convert, const std::uint8_t* source, std::int32_t size);

}  // namespace trackrev
