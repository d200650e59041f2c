#include "surface_support.h"

#include "kiv-core/ops/command.h"

namespace kiv_platform_macos::testing {

std::shared_ptr<TestSurface> TestSurface::make(double width, double height, bool with_window) {
    auto s = std::make_shared<TestSurface>();
    s->root = view::KivView::create(1, view::ViewKind::View);
    s->root->set_owning_surface(s);
    s->root->set_frame({0, 0, width, height});
    s->root->state().placement = {0, 0, float(width), float(height), 0, 0};
    s->m_mounter = std::make_unique<mount::Mounter>(s->root);
    if (with_window) {
        kiv_host::window::WindowOptions options;
        options.content_rect = {0, 0, width, height};
        s->window = s->host.create_window(options);
        s->root->attach_to_window(s->window.get());
        s->window->order_front(true);
    }
    return s;
}

void TestSurface::command(const kiv_core::ops::Command& command, uint32_t target) {
    commands.push_back(kiv_core::ops::debug_text(command) + " -> " + std::to_string(target));
}

void TestSurface::post_after(double ms, std::function<void()> work) {
    host.loop().post_after(kiv_core::time::Duration::from_millis(uint64_t(ms)), std::move(work));
}

size_t TestSurface::tick() {
    double t = now();
    auto running = std::move(callbacks);
    callbacks.clear();
    for (auto& callback : running)
        if (callback(t).kind != view::Next::Kind::Finished) callbacks.push_back(std::move(callback));
    return callbacks.size();
}

}  // namespace kiv_platform_macos::testing
