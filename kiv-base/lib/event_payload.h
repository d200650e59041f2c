#pragma once
// The script payload of an event: an object made field by field through the values' own encoders.
// The first field that cannot be made ends the payload with its error.

#include "kiv-core/element/js.h"
#include "kiv-core/element/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::event_payload {

class Payload {
public:
    explicit Payload(const kiv_core::element::js::JsHost& host);

    // A field of the value's own encoding.
    template <class T>
    void put(std::string_view name, const T& value) {
        if (m_made) add(name, kiv_core::element::value::to_js(value, m_host));
    }
    // A field of the value an optional holds; none leaves the field out.
    template <class T>
    void some(std::string_view name, const std::optional<T>& value) {
        if (value) put(name, *value);
    }

    // A field of a value already made (an encoder that needs more than the value, given `host`).
    void made(std::string_view name, kiv_core::element::js::Result<kiv_core::element::js::JsOwned> value) {
        if (m_made) add(name, std::move(value));
    }

    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> finish();

private:
    void add(std::string_view name, kiv_core::element::js::Result<kiv_core::element::js::JsOwned> made);

    const kiv_core::element::js::JsHost& m_host;
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> m_made;
};

}  // namespace kiv_base::event_payload
