// The event side's state and how the node store reaches it.

#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/intercept.h"
#include "kiv-core/element/json_reader.h"
#include "kiv-core/core/actions/actions.h"
#include "kiv-core/ops/evaluate_reply.h"
#include "kiv-core/core/overlays/overlays.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/events_view.h"
#include "kiv-core/element/responder/responder.h"

#include <cctype>

namespace kiv_core::core {

namespace events {

EventState::EventState() : pan(std::make_shared<element::responder::PanGesture>()) {}
EventState::~EventState() = default;

element::system::JsError host_error(std::string text) { return element::system::JsError::error(std::move(text)); }

element::system::JsError coded_error(std::string_view code, std::string message) {
    return element::system::JsError::error(std::move(message)).with_code(code);
}

bool parses_as_url(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

std::shared_ptr<const single_instance::SecondInstance> second_instance_from(const ops::EventPayload& payload) {
    auto message = single_instance::SecondInstance::from_payload(payload);
    if (!message) return nullptr;
    return std::make_shared<const single_instance::SecondInstance>(std::move(*message));
}

void speech_event(const EventsView& core, uint32_t session, const speech::SpeechEvent& event) {
    EventState& ev = core.event_state();
    if (!ev.speech || ev.speech->id != session) return;
    ev.speech->sink.send(event);
    if (event.is_end()) ev.speech.reset();
}

}  // namespace events

}  // namespace kiv_core::core
