/*
 * Replaces the global operator new and delete with malloc and free, so that a failed throwing
 * allocation records its size for the calling thread before std::bad_alloc leaves. The throwing
 * and nothrow forms share one allocation loop, which first consults a process-wide threshold that
 * can make requests fail on demand. Under the address sanitizer the replacements are compiled out,
 * and operator_new_notes_refusals tells callers which case holds.
 */
#include "support/allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACKREV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TRACKREV_ASAN 1
#endif

namespace trackrev {

namespace {

// Per thread: each track of a batch is converted on one thread, which also reports its refusal.
thread_local std::size_t refused = 0;
std::atomic<std::size_t> refusal_threshold{0};

}  // namespace

std::size_t refused_allocation_size() { return refused; }
void note_refused_allocation(std::size_t bytes) { refused = bytes; }
void refuse_allocations_from(std::size_t threshold) { refusal_threshold.store(threshold); }

bool allocation_refused_on_demand(std::size_t bytes) {
    const std::size_t threshold = refusal_threshold.load(std::memory_order_relaxed);
    // A threshold of 0 switches this off; with 1024, a request for 1023 bytes passes and one for
    // 1024 is refused.
    return threshold != 0 && bytes >= threshold;
}

#ifdef TRACKREV_ASAN
bool operator_new_notes_refusals() { return false; }
#else
bool operator_new_notes_refusals() { return true; }
#endif

}  // namespace trackrev

#ifndef TRACKREV_ASAN

// The sanitizers keep their own operator new, which reports a refusal itself.
namespace {

void* allocate_or_null(std::size_t bytes) noexcept {
    if (trackrev::allocation_refused_on_demand(bytes)) return nullptr;
    for (;;) {
        // malloc(0) may return null, which would pass for a refusal, so an empty request asks for
        // one byte.
        if (void* memory = std::malloc(bytes != 0 ? bytes : 1)) return memory;
        // The installed handler may free memory, so malloc is tried again after it returns;
        // without a handler, or when it throws, the result is null.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
}

void* allocate_or_throw(std::size_t bytes) {
    void* memory = allocate_or_null(bytes);
    if (memory == nullptr) {
        trackrev::note_refused_allocation(bytes);
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(bytes); }
// The nothrow forms skip allocate_or_throw, so a null from them leaves the noted size as it was.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_or_null(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_or_null(bytes); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

#endif
