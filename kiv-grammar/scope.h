#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kiv_grammar {

// A scope name (such as keyword.control.js) interned process-wide: a compact value that hashes and
// compares as one integer. The default scope is the empty name. Interning is thread-safe, and a
// name once interned stays for the life of the process.
class Scope {
public:
    constexpr Scope() = default;

    // The scope of `name`, interning it on first sight.
    static Scope intern(std::string_view name);

    // The dotted name; stays valid for the life of the process.
    std::string_view name() const;
    uint32_t id() const { return m_id; }

    friend bool operator==(Scope, Scope) = default;

private:
    explicit constexpr Scope(uint32_t id) : m_id(id) {}
    uint32_t m_id = 0;
};

}  // namespace kiv_grammar

template <>
struct std::hash<kiv_grammar::Scope> {
    size_t operator()(kiv_grammar::Scope scope) const noexcept { return std::hash<uint32_t>{}(scope.id()); }
};
