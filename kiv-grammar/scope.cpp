#include "kiv-grammar/scope.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace kiv_grammar {

namespace {

// Every interned name, kept in a deque so that the strings never move once added.
struct ScopeTable {
    std::shared_mutex mutex;
    std::deque<std::string> names{std::string()};
    std::unordered_map<std::string_view, uint32_t> ids{{std::string_view(), 0}};
};

// Never destroyed: a name interned lives as long as the process, and a highlighting job still
// running on a worker thread while the process exits interns into it after the program's statics
// are gone.
ScopeTable& scope_table() {
    static ScopeTable* const table = new ScopeTable;
    return *table;
}

}  // namespace

Scope Scope::intern(std::string_view name) {
    auto& table = scope_table();
    {
        std::shared_lock lock(table.mutex);
        if (auto it = table.ids.find(name); it != table.ids.end()) return Scope(it->second);
    }
    std::unique_lock lock(table.mutex);
    if (auto it = table.ids.find(name); it != table.ids.end()) return Scope(it->second);
    const auto id = static_cast<uint32_t>(table.names.size());
    const std::string_view stored = table.names.emplace_back(name);
    table.ids.emplace(stored, id);
    return Scope(id);
}

std::string_view Scope::name() const {
    auto& table = scope_table();
    std::shared_lock lock(table.mutex);
    return table.names[m_id];
}

}  // namespace kiv_grammar
