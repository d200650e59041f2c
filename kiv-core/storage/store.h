#pragma once
// The application's key-value storage: string values under string keys, behind one lock, shared
// between threads. A store loads its entries from its backend on first use, hands every effective
// change to the backend at once, in order, and refuses a change that would make its keys and
// values together larger than the quota. Every store opened for one backend object is the same
// store, so everything in the process that persists through that backend sees one content.

#include "kiv-core/storage/backend.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::storage {

// The most bytes (UTF-8) a store's keys and values may take together, inclusive.
inline constexpr uint64_t STORAGE_QUOTA = 5'242'880;

// A set refused by the quota: the byte total it would have made.
struct StorageFull {
    uint64_t total = 0;
    bool operator==(const StorageFull&) const = default;
};

class Store {
public:
    // The store of `backend`: the one already open for that backend object when one lives, else a
    // new one. Without a backend, a private store in memory that no one else sees.
    static std::shared_ptr<Store> open(std::shared_ptr<StorageBackend> backend);
    static std::shared_ptr<Store> new_in_memory() { return open(nullptr); }

    std::optional<std::string> get(const std::string& key);
    // Stores the value, or refuses when the total would pass the quota (nothing changes then).
    tl::expected<void, StorageFull> set(const std::string& key, const std::string& value);
    // Removing a key that is not there does nothing.
    void remove(const std::string& key);
    // Every key, in ascending byte order.
    std::vector<std::string> keys();
    void clear();

    explicit Store(std::shared_ptr<StorageBackend> backend) : m_backend(std::move(backend)) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

private:
    // Loads the entries the first time a store is used (under the lock); a failed load is logged
    // once and the store starts empty.
    Entries& entries();

    std::mutex m_lock;
    bool m_loaded = false;
    Entries m_entries;
    // Keys plus values, in bytes, of every entry.
    uint64_t m_used = 0;
    // Written under the lock, so the backend sees the changes in the order they were made.
    std::shared_ptr<StorageBackend> m_backend;
};

}  // namespace kiv_core::storage
