#pragma once
// An event a component emits towards a node; the core reads its name and script data when it
// delivers it. The reactive runtime only queues these.

#include <string_view>

namespace kiv_core::element::builder {

class AnyEvent {
public:
    virtual ~AnyEvent() = default;
    // The event's name as scripts see it.
    virtual std::string_view name() const = 0;
};

}  // namespace kiv_core::element::builder
