#pragma once
// Output that a converter produces in file order, gathered in a small buffer and handed on
// whenever it fills: the new file is written as it is made, from memory that stays in cache.

#include <cstddef>
#include <cstdint>

namespace trackrev {

class ChunkWriter {
public:
    // Takes `size` bytes; false when they could not be taken (the rest of the output is then dropped).
    using Sink = bool (*)(void* context, const std::uint8_t* data, std::size_t size);

    ChunkWriter(std::uint8_t* buffer, std::size_t capacity, Sink sink, void* context)
        : buffer_(buffer), capacity_(capacity), sink_(sink), context_(context) {}
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Room for the next `size` bytes, to be filled at once; `size` is at most the capacity.
    std::uint8_t* claim(std::size_t size) {
        if (capacity_ - used_ < size) flush();
        std::uint8_t* at = buffer_ + used_;
        used_ += size;
        return at;
    }
    void put(const std::uint8_t* data, std::size_t size);
    // Hands on what is left; false when anything could not be handed on.
    bool finish();

private:
    void flush();
    std::uint8_t* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    Sink sink_;
    void* context_;
    bool failed_ = false;
};

}  // namespace trackrev
