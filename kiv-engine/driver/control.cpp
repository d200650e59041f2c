#include "kiv-engine/driver/control.h"

#include "kiv-core/element/tokens.h"

namespace kiv_engine::driver {

EngineControl::EngineControl(InboxSender sender, Modality modality)
    : m_sender(std::move(sender)), m_modality(std::move(modality)) {}

// Out of line, as the other posts: passing a message on moves the whole variant.
void EngineControl::post(Message message) const { m_sender.send(std::move(message)); }

void EngineControl::dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                                   kiv_core::ops::EventPayload payload) const {
    post(message::DispatchEvent{node, kind, std::move(payload)});
}

void EngineControl::scroll(uint32_t node, uint32_t applied_sequence, double x, double y) const {
    post(message::Scroll{x, y, node, applied_sequence});
}

void EngineControl::keep_rendered(std::vector<uint32_t> ids) const {
    post(message::KeepRendered{std::move(ids)});
}

void EngineControl::input_scroll(uint32_t node, std::array<float, 6> geometry) const {
    post(message::InputScroll{geometry, node});
}

void EngineControl::animations_finished(std::vector<FinishedAnimation> finished) const {
    post(message::AnimationsFinished{std::move(finished)});
}

void EngineControl::resize(float width, float height) const { post(message::Resize{width, height}); }

void EngineControl::set_environment(kiv_core::platform::Environment environment) const {
    post(message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>(std::move(environment))});
}

void EngineControl::shaders_unavailable() const { post(message::ShadersUnavailable{}); }

void EngineControl::set_displays(std::vector<kiv_core::desktop::window_state::Display> displays) const {
    post(message::SetDisplays{
        std::make_shared<const std::vector<kiv_core::desktop::window_state::Display>>(std::move(displays))});
}

void EngineControl::set_root_size(uint32_t node, Insets insets, float width, float height) const {
    post(message::SetRootSize{insets, width, height, node});
}

void EngineControl::frame() const { post(message::Frame{}); }

void EngineControl::set_states(uint32_t node, uint16_t states) const {
    post(message::SetStates{node, states});
}

void EngineControl::set_input_modality(bool keyboard) const {
    // One swap, so two threads reporting the same modality post at most one message between them.
    const uint8_t value = keyboard ? 2 : 1;
    if (m_modality->exchange(value) == value) return;
    post(message::SetInputModality{keyboard});
}

void EngineControl::chunk_loaded(LoadedChunk chunk) const { post(message::Chunk{std::move(chunk)}); }

void EngineControl::chunk_failed(std::string id, std::string error) const {
    post(message::Chunk{ChunkFailure{std::move(id), std::move(error)}});
}

void EngineControl::set_perf_monitor(std::shared_ptr<perf::PerfMonitor> monitor) const {
    post(message::SetPerfMonitor{std::move(monitor)});
}

void EngineControl::set_tokens(std::optional<kiv_core::element::tokens::Tokens> tokens) const {
    std::unique_ptr<kiv_core::element::tokens::Tokens> boxed;
    if (tokens) boxed = std::make_unique<kiv_core::element::tokens::Tokens>(std::move(*tokens));
    post(message::SetTokens{std::move(boxed)});
}

}  // namespace kiv_engine::driver
