#pragma once
// The application's key-value storage: entries behind one lock, shared between threads.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv_core::storage {

class Store {
public:
    // A store that keeps its entries in memory only.
    static std::shared_ptr<Store> new_in_memory() { return std::make_shared<Store>(); }

    std::optional<std::string> get(const std::string& key) const {
        std::lock_guard guard(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end()) return std::nullopt;
        return found->second;
    }
    void set(const std::string& key, std::string value) {
        std::lock_guard guard(m_lock);
        m_entries[key] = std::move(value);
    }
    void remove(const std::string& key) {
        std::lock_guard guard(m_lock);
        m_entries.erase(key);
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_entries;
};

}  // namespace kiv_core::storage
