#include "kiv-base/lib/event_payload.h"

namespace kiv_base::event_payload {

Payload::Payload(const kiv_core::element::js::JsHost& host)
    : m_host(host), m_made([&]() -> kiv_core::element::js::Result<kiv_core::element::js::JsOwned> {
          auto object = host.new_object();
          if (!object) return tl::make_unexpected(std::move(object.error()));
          return host.own(*object);
      }()) {}

void Payload::add(std::string_view name, kiv_core::element::js::Result<kiv_core::element::js::JsOwned> made) {
    auto r = kiv_core::element::value::put_field(m_host, m_made->raw(), name, std::move(made));
    if (!r) m_made = tl::make_unexpected(std::move(r.error()));
}

kiv_core::element::js::Result<kiv_core::element::js::JsOwned> Payload::finish() { return std::move(m_made); }

}  // namespace kiv_base::event_payload
