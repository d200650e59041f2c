#pragma once
// The application's key-value storage: entries behind one lock, shared between threads. A store made
// over a backend loads the backend's entries once and hands every change to it, in order.

#include "kiv-core/storage/backend.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv_core::storage {

class Store {
public:
    Store() = default;
    // A store over `backend`, starting from its entries; a backend that cannot load them is logged
    // and the store starts empty.
    explicit Store(std::shared_ptr<StorageBackend> backend);

    // A store that keeps its entries in memory only.
    static std::shared_ptr<Store> new_in_memory() { return std::make_shared<Store>(); }
    static std::shared_ptr<Store> with_backend(std::shared_ptr<StorageBackend> backend) {
        return std::make_shared<Store>(std::move(backend));
    }

    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& key, std::string value);
    void remove(const std::string& key);
    void clear();

private:
    mutable std::mutex m_lock;
    Entries m_entries;
    // Written under the lock, so the backend sees the changes in the order they were made.
    std::shared_ptr<StorageBackend> m_backend;
};

}  // namespace kiv_core::storage
