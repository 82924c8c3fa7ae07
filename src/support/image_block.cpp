#include "support/image_block.h"

#include <cstdint>
#include <new>

#include "support/fatal.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void ImageBlock::take(ImageBlock& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    mapped_length_ = other.mapped_length_;
    capacity_ = other.capacity_;
    other.capacity_ = 0;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = nullptr;
    other.mapped_length_ = 0;
}

namespace {

#if defined(__linux__)
// The mapping of the last large block released, kept for the next one that fits: the files of a
// run are converted one after another, and a block whose pages are in place already costs nothing
// to set up, where fresh pages cost more than the copy into them. Only the largest is kept, so the
// run holds no more than one file's worth of spare memory.
struct SpareMapping {
    void* base = nullptr;
    std::size_t length = 0;
    std::uint8_t* data = nullptr;  // where blocks start in it
    std::size_t capacity = 0;      // bytes from `data` to its end
};
SpareMapping spare;

constexpr std::int64_t huge_page = std::int64_t{2} << 20;
// Below this a block comes from new[]: a mapping of its own costs more than it saves.
constexpr std::int64_t mapped_block_minimum = 256 * 1024;
#endif

}  // namespace

void ImageBlock::release() noexcept {
#if defined(__linux__)
    if (mapped_ != nullptr) {
        if (capacity_ > spare.capacity) {
            if (spare.base != nullptr) ::munmap(spare.base, spare.length);
            spare = SpareMapping{mapped_, mapped_length_, data_, capacity_};
        } else {
            ::munmap(mapped_, mapped_length_);
        }
        mapped_ = nullptr;
        data_ = nullptr;
    }
#endif
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

ImageBlock alloc_block_or_fail(std::int64_t size) {
    if (size < 0 || size > INT32_MAX) fatal("Error allocating %d bytes of memory\n", static_cast<int>(size));
    ImageBlock block;
#if defined(__linux__)
    if (size >= mapped_block_minimum) {
        if (static_cast<std::size_t>(size) <= spare.capacity) {
            block.mapped_ = spare.base;
            block.mapped_length_ = spare.length;
            block.data_ = spare.data;
            block.capacity_ = spare.capacity;
            block.size_ = static_cast<std::int32_t>(size);
            spare = SpareMapping{};
            return block;
        }
        // A spare too small for this one is not worth keeping beside it.
        if (spare.base != nullptr) ::munmap(spare.base, spare.length);
        spare = SpareMapping{};
        // Huge pages come 2 MiB aligned; the mapping is made one huge page longer so that an
        // aligned stretch of it holds the whole block.
        // From a quarter of a huge page on, one huge page costs less than the small ones it
        // replaces: clearing 2 MiB takes a fraction of the time that faulting in 128 pages of
        // 4 KiB does (a racing line of just under 2 MiB: 489 page faults).
        const bool huge = size >= huge_page / 4;
        const std::int64_t unit = huge ? huge_page : 4096;
        const std::int64_t rounded = (size + unit - 1) / unit * unit;
        const auto length = static_cast<size_t>(huge ? rounded + huge_page : rounded);
        void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            auto* data = static_cast<std::uint8_t*>(base);
            if (huge) {
                const auto address = reinterpret_cast<std::uintptr_t>(base);
                const auto aligned = (address + static_cast<std::uintptr_t>(huge_page) - 1) &
                                     ~(static_cast<std::uintptr_t>(huge_page) - 1);
                data = reinterpret_cast<std::uint8_t*>(aligned);
                // Only advice: without huge pages the block works the same.
                ::madvise(data, static_cast<size_t>(rounded), MADV_HUGEPAGE);
            }
            block.mapped_ = base;
            block.mapped_length_ = length;
            block.data_ = data;
            block.capacity_ = static_cast<std::size_t>(rounded);
            block.size_ = static_cast<std::int32_t>(size);
            return block;
        }
    }
#endif
    block.data_ = new (std::nothrow) std::uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
    if (block.data_ == nullptr) fatal("Error allocating %d bytes of memory\n", static_cast<int>(size));
    block.size_ = static_cast<std::int32_t>(size);
    return block;
}
