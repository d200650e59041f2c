#pragma once
// An event a component emits towards a node; the core reads its name and script data when it
// delivers it. The reactive runtime only queues these.

#include <tl/expected.hpp>

#include <string>
#include <string_view>

namespace kiv_core::element::js {
class JsHost;
class JsOwned;
}  // namespace kiv_core::element::js

namespace kiv_core::element::builder {

class AnyEvent {
public:
    virtual ~AnyEvent() = default;
    // The event's name as scripts see it.
    virtual std::string_view name() const = 0;
    // The event's data as a script value, made through `host`; undefined for an event that
    // carries none.
    virtual tl::expected<js::JsOwned, std::string> data_js(const js::JsHost& host) const;
};

}  // namespace kiv_core::element::builder
