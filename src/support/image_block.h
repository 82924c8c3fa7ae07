#pragma once
// A block for one whole file image, or any large array that is filled at once.

#include <cstddef>
#include <cstdint>

// Its bytes are not cleared (whoever asks for it fills it at once), and a large one is asked of the
// system in huge pages where there are, and handed on to the next large block once released: in a
// run this short, setting up fresh pages costs more than the work done in them.
class ImageBlock {
public:
    ImageBlock() = default;
    ImageBlock(ImageBlock&& other) noexcept { take(other); }
    ImageBlock& operator=(ImageBlock&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ImageBlock(const ImageBlock&) = delete;
    ImageBlock& operator=(const ImageBlock&) = delete;
    ~ImageBlock() { release(); }

    std::uint8_t* data() const { return data_; }
    std::int32_t size() const { return size_; }

private:
    friend ImageBlock alloc_block_or_fail(std::int64_t size);
    void take(ImageBlock& other) noexcept;
    void release() noexcept;
    std::uint8_t* data_ = nullptr;
    std::int32_t size_ = 0;
    void* mapped_ = nullptr;  // the system's mapping when the block is one, else new[]'s block
    std::size_t mapped_length_ = 0;
    std::size_t capacity_ = 0;  // bytes of the mapping from `data_` on
};

// `size` bytes, with alloc_or_fail's refusals and message.
ImageBlock alloc_block_or_fail(std::int64_t size);
