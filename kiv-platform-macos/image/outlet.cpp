#include "kiv-platform-macos/image/outlet.h"

#include "kiv-host/loop/run_loop.h"

#include <algorithm>

namespace kiv_platform_macos::image {

bool Outlet::post(std::function<void()> task) {
    std::lock_guard guard(m_lock);
    if (!m_loop) return false;
    m_loop->post(std::move(task));
    return true;
}

void Outlet::close() {
    std::function<void()> closed;
    {
        std::lock_guard guard(m_lock);
        m_loop = nullptr;
        closed = std::move(m_closed);
        m_closed = nullptr;
    }
    if (closed) closed();
}

void Outlet::when_closed(std::function<void()> work) {
    std::lock_guard guard(m_lock);
    if (m_loop) m_closed = std::move(work);
}

std::shared_ptr<Outlet> Outlets::open(kiv_host::loop::RunLoop* loop) {
    std::lock_guard guard(m_lock);
    auto outlet = std::make_shared<Outlet>(m_closed ? nullptr : loop);
    // Forget outlets nobody holds any more, so a long-lived context keeps no growing list.
    std::erase_if(m_open, [](const std::weak_ptr<Outlet>& o) { return o.expired(); });
    m_open.push_back(outlet);
    return outlet;
}

void Outlets::close_all() {
    std::vector<std::weak_ptr<Outlet>> open;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        open.swap(m_open);
    }
    for (auto& weak : open)
        if (auto outlet = weak.lock()) outlet->close();
}

}  // namespace kiv_platform_macos::image
