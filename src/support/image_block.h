#pragma once
// The memory of file images and of the large arrays that are filled at once, with its one
// allocation policy: sizes are signed 32-bit, a refusal is fatal with the allocation message.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace trackrev {

// A whole file (or archive member) in memory, zero-filled when made.
using Image = std::vector<std::uint8_t>;

// A zero-filled block of `size` bytes; a refused or negative size is fatal with the allocation message.
Image alloc_or_fail(std::int64_t size);

class ImageBlock;

// The mappings of the last large blocks released, kept for the next ones that fit: a block whose
// pages are in place already costs nothing to set up, where fresh pages cost more than the copy
// into them. A run converts its files one after another, or two at a time when one is converted
// ahead on a second thread, so a few spares serve every block of the run; more than that, or more
// than `spare_limit` bytes of them, and the smallest go back to the system. A block goes back to the
// arena it came from, which must outlive it; it may be released on another thread than the one
// that took it.
class ImageArena {
public:
    ImageArena() = default;
    ImageArena(const ImageArena&) = delete;
    ImageArena& operator=(const ImageArena&) = delete;
    ~ImageArena();

    static constexpr int most_spares = 4;
    static constexpr std::size_t spare_limit = std::size_t{64} << 20;

private:
    friend class ImageBlock;
    friend ImageBlock alloc_block_or_fail(std::int64_t size, ImageArena& arena);
    struct Spare {
        std::uint8_t* memory = nullptr;
        std::size_t length = 0;
    };
    // Under the lock: the smallest spare of at least `length` bytes, taken out; none when none is.
    Spare take_spare(std::size_t length);
    // Under the lock: keeps `spare`; what no longer fits is given back to the caller to unmap.
    void keep_spare(Spare spare, Spare (&dropped)[most_spares + 1]);

    std::mutex mutex_;
    Spare spares_[most_spares];
};

// The arena of the calling thread, for the callers that name none: runs on threads of their own
// never share a spare.
ImageArena& thread_image_arena();

// While it lives, the calling thread's blocks come from `arena` instead: a thread whose blocks
// outlive it hands them an arena that outlives them too.
class ImageArenaScope {
public:
    explicit ImageArenaScope(ImageArena& arena);
    ~ImageArenaScope();
    ImageArenaScope(const ImageArenaScope&) = delete;
    ImageArenaScope& operator=(const ImageArenaScope&) = delete;

private:
    ImageArena* previous_;
};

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
    friend ImageBlock alloc_block_or_fail(std::int64_t size, ImageArena& arena);
    void take(ImageBlock& other) noexcept;
    void release() noexcept;
    std::uint8_t* data_ = nullptr;
    std::int32_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes of the system's mapping at data_ when the block is one; else 0 (new[])
    ImageArena* arena_ = nullptr;  // where a mapping goes when the block is released
};

// `size` bytes, with alloc_or_fail's refusals and message.
ImageBlock alloc_block_or_fail(std::int64_t size, ImageArena& arena);
inline ImageBlock alloc_block_or_fail(std::int64_t size) { return alloc_block_or_fail(size, thread_image_arena()); }

// Memory for the large arrays of a pass (bit sets, lists of offsets): from 1 MiB on straight from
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

// The bytes that allocate_large takes from the system for `bytes`: whole huge pages where it maps
// them.
std::size_t large_room(std::size_t bytes);

// Room for `count` elements and for as many more as fit in the memory that these take anyway, so
// that the arrays of a pass, kept from one model to the next, are set up once for a run's models
// rather than again for every larger one (a huge page cleared afresh costs more than the pass).
template <class T>
void reserve_whole_pages(LargeVector<T>& vector, std::size_t count) {
    if (count > vector.capacity()) vector.reserve(large_room(count * sizeof(T)) / sizeof(T));
}

}  // namespace trackrev
