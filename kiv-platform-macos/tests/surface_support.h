#pragma once
// A surface for tests: a headless window whose root node view is mounted by a real mounter, with
// the engine's side recorded (scroll reports, events, commands), later work on the headless run
// loop and frame callbacks run on demand.

#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/mount/mounter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {

struct ScrollReport {
    uint32_t node = 0;
    uint32_t requests = 0;
    float x = 0, y = 0;
    bool operator==(const ScrollReport&) const = default;
};

class TestSurface : public view::SurfaceLink, public std::enable_shared_from_this<TestSurface> {
public:
    // A surface over a window of that content size; `window` false leaves the root outside any window.
    static std::shared_ptr<TestSurface> make(double width = 400, double height = 300, bool window = true);

    bool has_engine() const override { return engine; }
    void scroll(uint32_t node, uint32_t requests, float x, float y) override {
        reports.push_back({node, requests, x, y});
    }
    void set_states(uint32_t node, uint16_t bits) override { states.emplace_back(node, bits); }
    void event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload) override {
        events.emplace_back(node, kind);
    }
    void command(const kiv_core::ops::Command& command, uint32_t target) override;
    double now() const override { return host.media_clock().now(); }
    void post_after(double ms, std::function<void()> work) override;
    void add_frame_callback(std::function<view::Next(double)> callback) override {
        callbacks.push_back(std::move(callback));
    }
    void draw_when_shown(view::KivView& view) override { m_mounter->remember(view); }
    mount::Mounter* mounter() override { return mounter_busy ? nullptr : m_mounter.get(); }
    bool busy() const override { return surface_busy; }
    bool dark() const override { return false; }

    // Runs the frame callbacks once at the current media time; answers how many are left.
    size_t tick();
    // Moves the manual clock and runs what became due.
    void advance(uint64_t ms) { host.loop().advance(ms); }
    void apply(const kiv_core::mount::MountBatch& batch) { m_mounter->apply_batch(this, batch); }
    mount::Mounter& mount() { return *m_mounter; }
    std::shared_ptr<view::KivView> view(uint32_t id) { return m_mounter->get(id); }
    // The window's pixels now, with the layers drawn again where they asked for it.
    std::shared_ptr<kiv_host::canvas::Image> image() { return host.window_image(*window); }

    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<view::KivView> root;
    std::vector<ScrollReport> reports;
    std::vector<std::pair<uint32_t, uint16_t>> states;
    std::vector<std::pair<uint32_t, kiv_core::ops::EventKind>> events;
    std::vector<std::string> commands;
    std::vector<std::function<view::Next(double)>> callbacks;
    bool engine = true;
    bool mounter_busy = false;
    bool surface_busy = false;

private:
    std::unique_ptr<mount::Mounter> m_mounter;
};

}  // namespace kiv_platform_macos::testing
