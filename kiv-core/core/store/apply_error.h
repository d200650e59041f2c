#pragma once
// Why the engine refused an operation. Nothing has changed when one is returned.

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace kiv_core::core {

struct ApplyError {
    enum class Kind : uint8_t {
        UnknownNode = 0,
        DuplicateNode = 1,
        NotAChild = 2,
        BadAnchor = 3,
        Cycle = 4,
        TooManyNodes = 5,
        IdOutOfRange = 6,
    };
    Kind kind = Kind::UnknownNode;
    // The node id, or the node limit for `TooManyNodes`.
    uint64_t value = 0;

    static ApplyError unknown_node(uint32_t id) { return {Kind::UnknownNode, id}; }
    static ApplyError duplicate_node(uint32_t id) { return {Kind::DuplicateNode, id}; }
    static ApplyError not_a_child(uint32_t id) { return {Kind::NotAChild, id}; }
    static ApplyError bad_anchor(uint32_t id) { return {Kind::BadAnchor, id}; }
    static ApplyError cycle(uint32_t id) { return {Kind::Cycle, id}; }
    static ApplyError too_many_nodes(uint64_t limit) { return {Kind::TooManyNodes, limit}; }
    static ApplyError id_out_of_range(uint32_t id) { return {Kind::IdOutOfRange, id}; }

    // The debug form: the variant name and its value, "UnknownNode(7)".
    std::string debug() const;
    bool operator==(const ApplyError&) const = default;
};

}  // namespace kiv_core::core

template <>
struct fmt::formatter<kiv_core::core::ApplyError> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const kiv_core::core::ApplyError& e, Context& ctx) const {
        std::string text = e.debug();
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};
