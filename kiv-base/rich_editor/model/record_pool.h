#pragma once
// Small fixed-size blocks for the model's records (node records and child chunks, with their
// reference counts), and for the other small records made and freed with them by the thousand (steps,
// history items and states). Included by the rich editor's own sources only.
//
// A document of a million nodes makes and frees a million records at a time, which the C library's
// allocator answers slowly once its caches overflow. Records here come from per-thread lists of
// free blocks of one size class (multiples of 16 bytes up to 256), carved from 64 KB slabs. A thread
// that frees more blocks of a class than it keeps hands a batch of them to a shared store, and a
// thread whose list runs dry takes a batch from that store before carving a new slab, so blocks
// freed on one thread serve allocations on another and the memory held stays bounded by the peak
// of live records plus the per-thread lists. Slabs are kept for the life of the process.
//
// Builds with the address sanitizer take every block from the general allocator instead, so it
// still sees every use after free.

#include <cstddef>
#include <memory>
#include <new>

namespace kiv_base::rich_editor::model {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kRecordPoolEnabled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kRecordPoolEnabled = false;
#else
inline constexpr bool kRecordPoolEnabled = true;
#endif
#else
inline constexpr bool kRecordPoolEnabled = true;
#endif

inline constexpr size_t kRecordPoolGrain = 16;
inline constexpr size_t kRecordPoolLargest = 256;

// A block of the size class of `size` (at most `kRecordPoolLargest`) and its return.
void* record_pool_take(size_t size);
void record_pool_give(void* block, size_t size) noexcept;

// How many blocks of a size class the calling thread holds free, and how many the shared store
// holds (for tests of the pool itself).
size_t record_pool_thread_free(size_t size);
size_t record_pool_shared_free(size_t size);

// An allocator of single objects from the pool, for `std::allocate_shared`.
template <class T>
struct RecordAllocator {
    using value_type = T;
    RecordAllocator() noexcept = default;
    template <class U>
    RecordAllocator(const RecordAllocator<U>&) noexcept {}

    static constexpr bool pooled = kRecordPoolEnabled && sizeof(T) <= kRecordPoolLargest &&
                                   alignof(T) <= kRecordPoolGrain;

    T* allocate(size_t n) {
        if (pooled && n == 1) return static_cast<T*>(record_pool_take(sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (pooled && n == 1) {
            record_pool_give(p, sizeof(T));
            return;
        }
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const RecordAllocator<U>&) const noexcept {
        return true;
    }
};

// A shared record made in a pooled block.
template <class T, class... Args>
std::shared_ptr<T> make_record(Args&&... args) {
    return std::allocate_shared<T>(RecordAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace kiv_base::rich_editor::model
