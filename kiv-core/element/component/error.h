#pragma once
// How component failures are reported: the error value an error boundary receives, and the text
// of a caught failure.

#include <fmt/core.h>

#include <exception>
#include <string>

namespace kiv_core::element::component {

// A component failure as error boundaries receive it; prints "{component} failed: {message}".
struct ComponentError {
    std::string message;
    std::string component;
    bool operator==(const ComponentError&) const = default;
};

// The text of a caught failure: the failure's own message when it carries one (a `Fatal`, any
// standard exception, or a thrown string), otherwise "a panic".
std::string panic_message(std::exception_ptr payload);

}  // namespace kiv_core::element::component

template <>
struct fmt::formatter<kiv_core::element::component::ComponentError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const kiv_core::element::component::ComponentError& e, Context& ctx) const {
        return fmt::format_to(ctx.out(), "{} failed: {}", e.component, e.message);
    }
};
