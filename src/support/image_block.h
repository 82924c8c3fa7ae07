#pragma once
// A block for one whole file image, or any large array that is filled at once.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace trackrev {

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
    std::size_t mapped_ = 0;  // bytes of the system's mapping at data_ when the block is one; else 0 (new[])
};

// `size` bytes, with alloc_or_fail's refusals and message.
ImageBlock alloc_block_or_fail(std::int64_t size);

// Memory for the large arrays of a pass (bit sets, lists of offsets): from 128 KiB on straight from
// the system in huge pages, like a large block, since every small page of fresh memory costs a
// fault of its own; below that the usual allocator's. Throws std::bad_alloc like operator new.
void* allocate_large(std::size_t bytes);
void release_large(void* memory, std::size_t bytes) noexcept;

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_large(n * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t n) noexcept { release_large(memory, n * sizeof(T)); }
    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace trackrev
