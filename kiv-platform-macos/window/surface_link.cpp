#include "kiv-platform-macos/window/surface_link.h"

#include "kiv-platform-macos/file_requests/file_grants.h"

namespace kiv_platform_macos::window {

SurfaceLink::~SurfaceLink() = default;

RecordingSurfaceLink::RecordingSurfaceLink() : grants(std::make_shared<const file_requests::FileGrants>()) {}

void RecordingSurfaceLink::event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) {
    if (running) events.push_back({node, kind, std::move(payload)});
}

void RecordingSurfaceLink::set_root_size(uint32_t id, float width, float height) {
    if (running) root_sizes.emplace_back(id, width, height);
}

bool RecordingSurfaceLink::ask_close(std::function<void()> reply) {
    if (!running) return false;
    close_questions.push_back(std::move(reply));
    return true;
}

void RecordingSurfaceLink::set_environment(kiv_core::platform::Environment environment) {
    if (environment == m_environment) return;
    m_environment = std::move(environment);
    ++environments_set;
}

void RecordingSurfaceLink::set_displays(std::vector<kiv_core::desktop::window_state::Display> displays) {
    if (running) display_lists.push_back(std::move(displays));
}

}  // namespace kiv_platform_macos::window
