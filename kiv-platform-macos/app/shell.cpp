#include "kiv-platform-macos/app/shell.h"

namespace kiv_platform_macos::app {

Shell::Shell(HostServices services, window::SurfaceLink& link, uint64_t id)
    : m_services(services),
      m_link(link),
      m_id(id),
      m_windows(std::make_shared<window::Windows>(window::Services{services.host, services.system}, link, id)) {}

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
