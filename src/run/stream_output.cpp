#include "run/stream_output.h"

#include <vector>

#include "support/chunk_writer.h"

namespace trackrev {

namespace {

bool keep(void*, const std::uint8_t*, std::size_t) { return true; }

}  // namespace

void stream_into_memory(StreamConverter convert, const std::uint8_t* source, std::int32_t size, std::uint8_t* out) {
    // The whole output fits the writer's buffer, so it is never handed on: it stays where it is.
    ChunkWriter writer(out, static_cast<std::size_t>(size), keep, nullptr);
    convert(source, size, writer);
    writer.finish();
}

void stream_and_drop(StreamConverter convert, const std::uint8_t* source, std::int32_t size) {
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    ChunkWriter writer(buffer.data(), buffer.size(), keep, nullptr);
    convert(source, size, writer);
    writer.finish();
}

}  // namespace trackrev
