#include "kiv-platform-macos/app/shell.h"

#include "kiv-platform-apple/notifications/notifications.h"
#include "kiv-platform-macos/global_shortcut/global_shortcut.h"

namespace kiv_platform_macos::app {

Shell::Shell(HostServices services, window::SurfaceLink& link, uint64_t id)
    : m_services(services),
      m_link(link),
      m_id(id),
      m_windows(std::make_shared<window::Windows>(window::Services{services.host, services.system}, link, id)),
      m_shortcuts(services.hot_keys ? std::make_unique<global_shortcut::GlobalShortcuts>(*services.hot_keys)
                                    : nullptr),
      m_notifications(std::make_unique<kiv_platform_apple::notifications::Center>(services.notifications)) {}

Shell::~Shell() = default;

std::shared_ptr<Shell> Shell::make(HostServices services, window::SurfaceLink& link, uint64_t id) {
    return std::shared_ptr<Shell>(new Shell(services, link, id));
}

void Shell::later(std::function<void(Shell&)> step) {
    std::weak_ptr<Shell> weak = weak_from_this();
    run_loop().post([weak, step = std::move(step)] {
        if (auto shell = weak.lock()) step(*shell);
    });
}

}  // namespace kiv_platform_macos::app
