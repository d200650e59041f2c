#pragma once
// The platform's handle on a running engine: each operation builds one message and posts it to the
// engine's inbox. Cheap to copy and usable from any thread; a post to an engine that has ended is
// dropped without an error reaching the caller.

#include "kiv-engine/driver/inbox.h"
#include "kiv-engine/driver/messages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_engine::driver {

// The last input modality reported: 0 none yet, 1 pointer, 2 keyboard.
using Modality = std::shared_ptr<std::atomic<uint8_t>>;

class EngineControl {
public:
    EngineControl(InboxSender sender, Modality modality);

    void dispatch_event(uint32_t node, kiv_core::ops::EventKind kind,
                        kiv_core::ops::EventPayload payload) const;
    void scroll(uint32_t node, uint32_t applied_sequence, double x, double y) const;
    void keep_rendered(std::vector<uint32_t> ids) const;
    void input_scroll(uint32_t node, std::array<float, 6> geometry) const;
    void animations_finished(std::vector<FinishedAnimation> finished) const;
    void resize(float width, float height) const;
    void set_environment(kiv_core::platform::Environment environment) const;
    void shaders_unavailable() const;
    void set_displays(std::vector<kiv_core::desktop::window_state::Display> displays) const;
    void set_root_size(uint32_t node, Insets insets, float width, float height) const;
    void frame() const;
    void set_states(uint32_t node, uint16_t states) const;
    // Posts only when the modality changed: the platform reports it with every key and mouse event.
    void set_input_modality(bool keyboard) const;
    void chunk_loaded(LoadedChunk chunk) const;
    void chunk_failed(std::string id, std::string error) const;
    void set_perf_monitor(std::shared_ptr<perf::PerfMonitor> monitor) const;
    void set_tokens(std::optional<kiv_core::element::tokens::Tokens> tokens) const;

    // Posts any message; what the operations above use.
    void post(Message message) const;
    const InboxSender& sender() const { return m_sender; }
    const Modality& modality() const { return m_modality; }

private:
    InboxSender m_sender;
    Modality m_modality;
};

}  // namespace kiv_engine::driver
