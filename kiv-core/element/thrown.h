#pragma once
// What a native call throws into a script: a `TypeError`, `RangeError` or `Error` with a message, or
// an error with named fields. A service's `JsError` becomes a `Thrown` unchanged.

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/system.h"

namespace kiv_core::element::class_ {

class Thrown {
public:
    Thrown(system::JsError error) : m_error(std::move(error)) {}
    // The plain `Error` form with a copy of the message.
    explicit Thrown(std::string_view message) : m_error(system::JsError::error(std::string(message))) {}

    static Thrown type_error(std::string message) { return Thrown(system::JsError::type_error(std::move(message))); }

    const system::JsError& error() const { return m_error; }
    system::JsError::Form form() const { return m_error.form(); }
    // The message alone, whatever the form.
    const std::string& message() const { return m_error.message(); }

private:
    system::JsError m_error;
};

// The bad-argument error: a `TypeError` "{label}: `{argument}`: {decoding message}".
Thrown bad_arg(PropError error, std::string_view label, std::string_view argument);

}  // namespace kiv_core::element::class_

namespace kiv_core::element {
using class_::Thrown;
}

template <>
struct fmt::formatter<kiv_core::element::class_::Thrown> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const kiv_core::element::class_::Thrown& t, Context& ctx) const {
        const std::string& text = t.message();
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};
