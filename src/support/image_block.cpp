#include "support/image_block.h"

#include <cstdint>
#include <new>

#include "support/fatal.h"
#include "support/messages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace trackrev {

namespace {

#if defined(__linux__)
constexpr std::size_t huge_page = std::size_t{2} << 20;
// From here on memory comes straight from the system in huge pages. A page fault costs about 5 us
// on the machines measured, clearing a huge page about 0.15 ms: from some 30 small pages on, one
// huge page is the cheaper (a racing line of just under 2 MiB took 489 faults in small pages).
constexpr std::size_t mapped_minimum = 128 * 1024;

std::size_t mapped_length(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

// A mapping of mapped_length(bytes) aligned to a huge page, or null.
void* map_huge(std::size_t bytes) {
    // One huge page more than needed, then the ends cut off: what is left is aligned and exactly
    // as long as the rounded size, so that releasing it needs nothing but that size.
    const std::size_t length = mapped_length(bytes);
    void* base = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (address + huge_page - 1) & ~static_cast<std::uintptr_t>(huge_page - 1);
    if (aligned > address) ::munmap(base, aligned - address);
    ::munmap(reinterpret_cast<void*>(aligned + length), address + huge_page - aligned);
    auto* memory = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages the memory works the same.
    ::madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

// The mapping of the last large block released, kept for the next one that fits: the files of a
// run are converted one after another, and a block whose pages are in place already costs nothing
// to set up, where fresh pages cost more than the copy into them. Only the largest is kept, so the
// run holds no more than one file's worth of spare memory.
struct SpareMapping {
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
};
SpareMapping spare;
#endif

}  // namespace

void ImageBlock::take(ImageBlock& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = 0;
}

void ImageBlock::release() noexcept {
#if defined(__linux__)
    if (mapped_ != 0) {
        if (mapped_ > spare.length) {
            if (spare.data != nullptr) ::munmap(spare.data, spare.length);
            spare = SpareMapping{data_, mapped_};
        } else {
            ::munmap(data_, mapped_);
        }
        mapped_ = 0;
        data_ = nullptr;
    }
#endif
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

ImageBlock alloc_block_or_fail(std::int64_t size) {
    if (size < 0 || size > INT32_MAX) fatal(messages::allocation, static_cast<int>(size));
    ImageBlock block;
    block.size_ = static_cast<std::int32_t>(size);
#if defined(__linux__)
    const auto bytes = static_cast<std::size_t>(size);
    if (bytes >= mapped_minimum) {
        if (bytes <= spare.length) {
            block.data_ = spare.data;
            block.mapped_ = spare.length;
            spare = SpareMapping{};
            return block;
        }
        // A spare too small for this one is not worth keeping beside it.
        if (spare.data != nullptr) ::munmap(spare.data, spare.length);
        spare = SpareMapping{};
        if (void* memory = map_huge(bytes)) {
            block.data_ = static_cast<std::uint8_t*>(memory);
            block.mapped_ = mapped_length(bytes);
            return block;
        }
    }
#endif
    block.data_ = new (std::nothrow) std::uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
    if (block.data_ == nullptr) fatal(messages::allocation, static_cast<int>(size));
    return block;
}

void* allocate_large(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= mapped_minimum) {
        void* memory = map_huge(bytes);
        if (memory == nullptr) throw std::bad_alloc();
        return memory;
    }
#endif
    return ::operator new(bytes);
}

void release_large(void* memory, std::size_t bytes) noexcept {
#if defined(__linux__)
    if (bytes >= mapped_minimum) {
        ::munmap(memory, mapped_length(bytes));
        return;
    }
#else
    (void)bytes;
#endif
    ::operator delete(memory);
}

}  // namespace trackrev
