#pragma once
// A mounter and its views behind a headless window, with a surface that asks nothing of an engine:
// what the mounting benchmarks measure, and nothing else.

#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/mount/mounter.h"

#include <array>
#include <functional>
#include <memory>

namespace kiv_bench {

class QuietSurface : public kiv_platform_macos::view::SurfaceLink {
public:
    bool has_engine() const override { return false; }
    void scroll(uint32_t, uint32_t, double, double) override {}
    void set_states(uint32_t, uint16_t) override {}
    void event(uint32_t, kiv_core::ops::EventKind, kiv_core::ops::EventPayload) override {}
    void command(const kiv_core::ops::Command&, uint32_t) override {}
    double now() const override { return 0; }
    void post_after(double, std::function<void()>) override {}
    void add_frame_callback(std::function<kiv_platform_macos::view::Next(double)>) override {}
    void draw_when_shown(kiv_platform_macos::view::KivView& v) override {
        if (mount) mount->remember(v);
    }
    kiv_platform_macos::mount::Mounter* mounter() override { return mount; }
    bool busy() const override { return false; }
    bool dark() const override { return false; }
    kiv_platform_macos::navigation::Nav* nav() override { return nullptr; }
    std::shared_ptr<kiv_platform_macos::view::KivView> root_view() override { return nullptr; }
    void set_root_size(uint32_t, std::array<float, 4>, float, float) override {}
    kiv_platform_macos::mount::Mounter* mount = nullptr;
};

// A 400×300 root view in a headless window, mounted through its own mounter.
struct QuietMount {
    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window = host.create_window({});
    std::shared_ptr<QuietSurface> surface = std::make_shared<QuietSurface>();
    std::shared_ptr<kiv_platform_macos::view::KivView> root =
        kiv_platform_macos::view::KivView::create(1, kiv_platform_macos::view::ViewKind::View);
    kiv_platform_macos::mount::Mounter mounter{root};

    QuietMount() {
        surface->mount = &mounter;
        root->set_owning_surface(surface);
        root->set_frame({0, 0, 400, 300});
        root->attach_to_window(window.get());
    }
};

}  // namespace kiv_bench
