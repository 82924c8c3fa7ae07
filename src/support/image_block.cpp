#include "support/image_block.h"

#include <cstdint>
#include <new>

#include "support/allocation.h"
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

// Every image's size is checked here: images are counted in signed 32 bits, and anything outside
// that cannot be a file of the track.
void check_image_size(std::int64_t size) {
    if (size < 0 || size > INT32_MAX) fatal(messages::allocation, static_cast<int>(size));
}

}  // namespace

Image alloc_or_fail(std::int64_t size) {
    check_image_size(size);
    try {
        return Image(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        fatal(messages::allocation, static_cast<int>(size));
    }
}

ImageArena::~ImageArena() {
    if (spare_ != nullptr) platform::unmap_pages(spare_, spare_length_);
}

ImageArena& thread_image_arena() {
    thread_local ImageArena arena;
    return arena;
}

void ImageBlock::take(ImageBlock& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    arena_ = other.arena_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = 0;
    other.arena_ = nullptr;
}

void ImageBlock::release() noexcept {
    if (mapped_ != 0) {
        ImageArena& arena = *arena_;
        if (mapped_ > arena.spare_length_) {
            if (arena.spare_ != nullptr) platform::unmap_pages(arena.spare_, arena.spare_length_);
            arena.spare_ = data_;
            arena.spare_length_ = mapped_;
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

ImageBlock alloc_block_or_fail(std::int64_t size, ImageArena& arena) {
    check_image_size(size);
    ImageBlock block;
    block.size_ = static_cast<std::int32_t>(size);
    const auto bytes = static_cast<std::size_t>(size);
    if (bytes >= mapped_minimum && platform::maps_pages()) {
        block.arena_ = &arena;
        if (bytes <= arena.spare_length_) {
            block.data_ = arena.spare_;
            block.mapped_ = arena.spare_length_;
            arena.spare_ = nullptr;
            arena.spare_length_ = 0;
            return block;
        }
        // A spare too small for this one is not worth keeping beside it.
        if (arena.spare_ != nullptr) platform::unmap_pages(arena.spare_, arena.spare_length_);
        arena.spare_ = nullptr;
        arena.spare_length_ = 0;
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

std::size_t large_room(std::size_t bytes) {
    return bytes >= mapped_minimum && platform::maps_pages() ? mapped_length(bytes) : bytes;
}

void* allocate_large(std::size_t bytes) {
    if (bytes >= mapped_minimum && platform::maps_pages()) {
        void* memory = allocation_refused_on_demand(bytes) ? nullptr : platform::map_pages(mapped_length(bytes));
        if (memory == nullptr) {
            note_refused_allocation(bytes);
            throw std::bad_alloc();
        }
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
