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
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = nullptr;
    other.mapped_length_ = 0;
}

void ImageBlock::release() noexcept {
#if defined(__linux__)
    if (mapped_ != nullptr) {
        ::munmap(mapped_, mapped_length_);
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
    // Huge pages come 2 MiB aligned; the mapping is made one huge page longer so that an aligned
    // stretch of it holds the whole block.
    constexpr std::int64_t huge_page = std::int64_t{2} << 20;
    if (size >= huge_page) {
        const std::int64_t rounded = (size + huge_page - 1) / huge_page * huge_page;
        const auto length = static_cast<size_t>(rounded + huge_page);
        void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            const auto address = reinterpret_cast<std::uintptr_t>(base);
            const auto aligned = (address + static_cast<std::uintptr_t>(huge_page) - 1) &
                                 ~(static_cast<std::uintptr_t>(huge_page) - 1);
            auto* data = reinterpret_cast<std::uint8_t*>(aligned);
            // Only advice: without huge pages the block works the same.
            ::madvise(data, static_cast<size_t>(rounded), MADV_HUGEPAGE);
            block.mapped_ = base;
            block.mapped_length_ = length;
            block.data_ = data;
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
