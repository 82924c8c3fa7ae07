#include "support/image_block.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "support/allocation.h"
#include "support/fatal.h"
#include "support/messages.h"
#include "support/platform/platform.h"

namespace trackrev {

namespace {

using platform::huge_page;
// From here on memory comes straight from the system in huge pages, where it has them. A small
// page's fault costs some 3 to 5 us on the machines measured; a huge page costs 0.15 ms to clear
// when the system has it at hand, and over 1 ms when a virtual machine's host took the memory back
// in the meantime, which it does within a second or two of its release. Below 1 MiB the part of
// the huge page that the block leaves unused is cleared for nothing: with the limit at 128 KiB a
// batch of eight scale-3 tracks cleared 110 huge pages, at 1 MiB 44, and no longer ran now and then
// at three times its usual time.
constexpr std::size_t mapped_minimum = 1024 * 1024;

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
    for (Spare& spare : spares_)
        if (spare.memory != nullptr) platform::unmap_pages(spare.memory, spare.length);
}

ImageArena::Spare ImageArena::take_spare(std::size_t length) {
    Spare* best = nullptr;
    for (Spare& spare : spares_)
        if (spare.memory != nullptr && spare.length >= length && (best == nullptr || spare.length < best->length))
            best = &spare;
    if (best == nullptr) return {};
    const Spare taken = *best;
    *best = Spare{};
    return taken;
}

void ImageArena::keep_spare(Spare spare, Spare (&dropped)[most_spares + 1]) {
    int drop_count = 0;
    // Into a free place, else in place of the smallest when this one is larger.
    Spare* place = nullptr;
    for (Spare& kept : spares_) {
        if (kept.memory == nullptr) {
            place = &kept;
            break;
        }
        if (place == nullptr || kept.length < place->length) place = &kept;
    }
    if (place->memory != nullptr) {
        if (place->length >= spare.length) {
            dropped[drop_count++] = spare;
            return;
        }
        dropped[drop_count++] = *place;
    }
    *place = spare;
    // Within the limit, the largest kept first.
    for (;;) {
        std::size_t total = 0;
        Spare* smallest = nullptr;
        for (Spare& kept : spares_) {
            if (kept.memory == nullptr) continue;
            total += kept.length;
            if (smallest == nullptr || kept.length < smallest->length) smallest = &kept;
        }
        if (total <= spare_limit || smallest == place) break;
        dropped[drop_count++] = *smallest;
        *smallest = Spare{};
    }
}

namespace {

thread_local ImageArena* arena_in_use = nullptr;

}  // namespace

ImageArena& thread_image_arena() {
    if (arena_in_use != nullptr) return *arena_in_use;
    // Where large blocks are not mapped (Windows, the browser) no arena ever holds one, and there a
    // thread-local object with a destructor is not torn down safely (MinGW frees its storage first):
    // one arena for the process does.
    if (!platform::maps_pages()) {
        static ImageArena holds_nothing;
        return holds_nothing;
    }
    thread_local ImageArena arena;
    return arena;
}

ImageArenaScope::ImageArenaScope(ImageArena& arena) : previous_(arena_in_use) { arena_in_use = &arena; }
ImageArenaScope::~ImageArenaScope() { arena_in_use = previous_; }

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
        ImageArena::Spare dropped[ImageArena::most_spares + 1];
        {
            std::lock_guard<std::mutex> lock(arena.mutex_);
            arena.keep_spare({data_, mapped_}, dropped);
        }
        // Given back outside the lock: unmapping waits for the other threads' page tables.
        for (const ImageArena::Spare& spare : dropped)
            if (spare.memory != nullptr) platform::unmap_pages(spare.memory, spare.length);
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
        ImageArena::Spare spare;
        {
            std::lock_guard<std::mutex> lock(arena.mutex_);
            spare = arena.take_spare(mapped_length(bytes));
        }
        if (spare.memory != nullptr) {
            block.data_ = spare.memory;
            block.mapped_ = spare.length;
            return block;
        }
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
