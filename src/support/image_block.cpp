#include "support/image_block.h"

#include <cstdint>
#include <new>

#include "support/fatal.h"
#include "support/messages.h"
#include "support/platform/platform.h"

namespace trackrev {

namespace {

using platform::huge_page;
// From here on memory comes straight from the system in huge pages, where it has them. A page
// fault costs about 5 us on the machines measured, clearing a huge page about 0.15 ms: from some 30
// small pages on, one huge page is the cheaper (a racing line of just under 2 MiB took 489 faults
// in small pages).
constexpr std::size_t mapped_minimum = 128 * 1024;

std::size_t mapped_length(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

// The mapping of the last large block released, kept for the next one that fits: the files of a
// run are converted one after another, and a block whose pages are in place already costs nothing
// to set up, where fresh pages cost more than the copy into them. Only the largest is kept, so the
// run holds no more than one file's worth of spare memory.
struct SpareMapping {
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
};
SpareMapping spare;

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
    if (mapped_ != 0) {
        if (mapped_ > spare.length) {
            if (spare.data != nullptr) platform::unmap_pages(spare.data, spare.length);
            spare = SpareMapping{data_, mapped_};
        } else {
            platform::unmap_pages(data_, mapped_);
        }
        mapped_ = 0;
        data_ = nullptr;
    }
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

ImageBlock alloc_block_or_fail(std::int64_t size) {
    if (size < 0 || size > INT32_MAX) fatal(messages::allocation, static_cast<int>(size));
    ImageBlock block;
    block.size_ = static_cast<std::int32_t>(size);
    const auto bytes = static_cast<std::size_t>(size);
    if (bytes >= mapped_minimum && platform::maps_pages()) {
        if (bytes <= spare.length) {
            block.data_ = spare.data;
            block.mapped_ = spare.length;
            spare = SpareMapping{};
            return block;
        }
        // A spare too small for this one is not worth keeping beside it.
        if (spare.data != nullptr) platform::unmap_pages(spare.data, spare.length);
        spare = SpareMapping{};
        if (void* memory = platform::map_pages(mapped_length(bytes))) {
            block.data_ = static_cast<std::uint8_t*>(memory);
            block.mapped_ = mapped_length(bytes);
            return block;
        }
    }
    block.data_ = new (std::nothrow) std::uint8_t[static_cast<size_t>(size > 0 ? size : 1)];
    if (block.data_ == nullptr) fatal(messages::allocation, static_cast<int>(size));
    return block;
}

void* allocate_large(std::size_t bytes) {
    if (bytes >= mapped_minimum && platform::maps_pages()) {
        void* memory = platform::map_pages(mapped_length(bytes));
        if (memory == nullptr) throw std::bad_alloc();
        return memory;
    }
    return ::operator new(bytes);
}

void release_large(void* memory, std::size_t bytes) noexcept {
    if (bytes >= mapped_minimum && platform::maps_pages()) {
        platform::unmap_pages(memory, mapped_length(bytes));
        return;
    }
    ::operator delete(memory);
}

}  // namespace trackrev
