#pragma once
// Where the key-value store keeps its entries. The store itself does not know whether the entries
// live in memory or on disk: it loads them once through a `StorageBackend` and hands every change
// to it, in order.

#include <tl/expected.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace kiv_core::storage {

// The stored entries, in key order.
using Entries = std::map<std::string, std::string>;

// One change of the entries: set a key, remove a key, or clear everything.
struct StorageChange {
    enum class Kind : uint8_t { Set, Remove, Clear };
    Kind kind = Kind::Clear;
    std::string key;
    std::string value;

    static StorageChange set(std::string key, std::string value) {
        return {Kind::Set, std::move(key), std::move(value)};
    }
    static StorageChange remove(std::string key) { return {Kind::Remove, std::move(key), {}}; }
    static StorageChange clear() { return {Kind::Clear, {}, {}}; }

    // Applies the change to `entries`.
    void apply_to(Entries& entries) const;
    bool operator==(const StorageChange&) const = default;
};

// A place the entries persist. Both operations may be called from any thread.
class StorageBackend {
public:
    virtual ~StorageBackend();
    // The entries as they were last persisted, or the text of why they could not be read.
    virtual tl::expected<Entries, std::string> load() = 0;
    // Persists one change; failures are the backend's to report, the caller goes on.
    virtual void write(const StorageChange& change) = 0;
};

}  // namespace kiv_core::storage
