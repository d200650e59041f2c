#include "kiv-core/element/builder/on_events.h"

namespace kiv_core::element::builder {

void append_listener(ElNode& element, EventKind kind, Listener<ops::EventPayload> listener) {
    element.listeners.emplace_back(kind, std::move(listener));
}

void set_responder(ElNode& element, responder::Slot slot, Listener<responder::ResponderEvent> listener) {
    responder::of(element).slot(slot) = std::move(listener);
}

void claim_touches(ElNode& element, responder::TouchClaim claim) {
    if (claim.activation)
        host::set_in(element.attrs.mut().props, ops::Prop(ops::prop::PanActivation{*claim.activation}));
    responder::of(element).claims.push_back(std::move(claim));
}

}  // namespace kiv_core::element::builder
