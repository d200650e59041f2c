#include "kiv-core/storage/store.h"

#include "kiv-core/log/log.h"

namespace kiv_core::storage {

Store::Store(std::shared_ptr<StorageBackend> backend) : m_backend(std::move(backend)) {
    if (!m_backend) return;
    auto loaded = m_backend->load();
    if (loaded)
        m_entries = std::move(*loaded);
    else
        log::warn("js", "the app's storage starts empty: {}", loaded.error());
}

std::optional<std::string> Store::get(const std::string& key) const {
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) return std::nullopt;
    return found->second;
}

void Store::set(const std::string& key, std::string value) {
    std::lock_guard guard(m_lock);
    if (m_backend) m_backend->write(StorageChange::set(key, value));
    m_entries[key] = std::move(value);
}

void Store::remove(const std::string& key) {
    std::lock_guard guard(m_lock);
    if (m_entries.erase(key) && m_backend) m_backend->write(StorageChange::remove(key));
}

void Store::clear() {
    std::lock_guard guard(m_lock);
    m_entries.clear();
    if (m_backend) m_backend->write(StorageChange::clear());
}

}  // namespace kiv_core::storage
