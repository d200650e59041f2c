#pragma once
// The error of decoding a native value from a script or JSON value: one message. Errors nest by
// prefixing the inner message with where it happened ("[2]: …" for a list element, "`name`: …" for
// an object field), from the outside in, down to "expected {}, got {}".

#include <fmt/core.h>

#include <algorithm>

#include <string>
#include <string_view>

#include "kiv-core/element/json.h"

namespace kiv_core::element::value {

class PropError {
public:
    PropError() = default;
    explicit PropError(std::string message) : m_message(std::move(message)) {}

    // "expected {what}, got {json}" for a value already outside any host, the JSON text cut to 40
    // characters.
    static PropError expected(std::string_view what, const Json& got);
    // "expected {what}, got {description}" with a description already made.
    static PropError expected_text(std::string_view what, std::string_view got);

    // The element error "[{index}]: {inner}".
    PropError at_index(size_t index) &&;
    // The field error "`{name}`: {inner}".
    PropError at_field(std::string_view name) &&;

    const std::string& message() const noexcept { return m_message; }
    std::string into_message() && { return std::move(m_message); }
    bool operator==(const PropError&) const = default;

private:
    std::string m_message;
};

}  // namespace kiv_core::element::value

namespace kiv_core::element {
using value::PropError;
}

template <>
struct fmt::formatter<kiv_core::element::value::PropError> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const kiv_core::element::value::PropError& e, Context& ctx) const {
        std::string_view text = e.message();
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};
