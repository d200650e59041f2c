#pragma once
// Quoting of strings inside messages, the way the system prints a quoted value: wrapped in double quotes,
// with `"` and `\` escaped, \t \r \n \0 written as such and other control characters as \u{hex}.
// Every message that quotes a value goes through here so that all of them read alike.

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace kiv_core {

std::string debug_quote(std::string_view text);

// Wraps a string so that `fmt::format("{}", Quoted{s})` prints `debug_quote(s)`.
struct Quoted {
    std::string_view text;
};

}  // namespace kiv_core

template <>
struct fmt::formatter<kiv_core::Quoted> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const kiv_core::Quoted& q, Context& ctx) const {
        std::string quoted = kiv_core::debug_quote(q.text);
        return std::copy(quoted.begin(), quoted.end(), ctx.out());
    }
};
