#pragma once
// A surface for tests: a headless window whose root node view is mounted by a real mounter, with
// the engine's side recorded (scroll reports, events, commands), later work on the headless run
// loop and frame callbacks run on demand.

#include "kiv-core/animation/animator.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/system.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/navigation/nav.h"

#include "kiv-core/element/desktop/live_windows.h"

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {

struct ScrollReport {
    uint32_t node = 0;
    uint32_t requests = 0;
    double x = 0, y = 0;
    bool operator==(const ScrollReport&) const = default;
};

class TestSurface : public view::SurfaceLink, public std::enable_shared_from_this<TestSurface> {
public:
    // A surface over a window of that content size; `window` false leaves the root outside any window.
    static std::shared_ptr<TestSurface> make(double width = 400, double height = 300, bool window = true);

    bool has_engine() const override { return engine; }
    void scroll(uint32_t node, uint32_t requests, double x, double y) override {
        reports.push_back({node, requests, x, y});
    }
    void set_states(uint32_t node, uint16_t bits) override { states.emplace_back(node, bits); }
    void event(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) override {
        events.emplace_back(node, kind);
        payloads.push_back(std::move(payload));
        if (on_event) on_event();
    }
    void input_scroll(uint32_t node, std::array<float, 6> geometry) override {
        input_scrolls.emplace_back(node, geometry);
    }
    kiv_host::system::Clipboard* clipboard() override { return &pasteboard; }
    void command(const kiv_core::ops::Command& command, uint32_t target) override;
    double now() const override { return host.media_clock().now(); }
    void post_after(double ms, std::function<void()> work) override;
    void add_frame_callback(std::function<view::Next(double)> callback) override {
        callbacks.push_back(std::move(callback));
    }
    void draw_when_shown(view::KivView& view) override { m_mounter->remember(view); }
    mount::Mounter* mounter() override { return mounter_busy ? nullptr : m_mounter.get(); }
    input::Input* input_state() override { return input_for_mounter; }
    bool busy() const override { return surface_busy; }
    bool dark() const override { return dark_appearance; }
    bool bars_only_when_scrolling() const override { return bars_when_scrolling; }
    navigation::Nav* nav() override { return nav_busy ? nullptr : &navigation; }
    shader::Shaders* shaders() override { return shader_part.get(); }
    std::shared_ptr<view::KivView> root_view() override { return root; }
    std::shared_ptr<view::KivView> key_root() override { return key_root_view ? key_root_view : root; }
    std::array<float, 4> content_insets() const override { return insets; }
    bool reduce_motion() const override { return reduced_motion; }
    void set_root_size(uint32_t node, std::array<float, 4> in, float width, float height) override {
        root_sizes.push_back({node, in, width, height});
    }
    std::shared_ptr<view::KivView> window_root(uint32_t node) override {
        auto it = window_roots.find(node);
        return it == window_roots.end() ? nullptr : it->second;
    }
    bool main_closes_on_escape() const override { return main_escape; }
    bool close_main_window() override {
        ++main_closes;
        return true;
    }
    bool window_closes_on_escape(uint32_t node) const override { return escape_windows.count(node) > 0; }
    void dismiss_window(uint32_t node, kiv_core::element::desktop::WindowCloseCause cause) override {
        dismissed.emplace_back(node, cause);
    }

    kiv_host::loop::RunLoop* run_loop() override { return &host.loop(); }
    const image::loader::SurfaceImages* surface_images() const override { return &images; }
    kiv_core::animation::animator::Animator* gesture_animator() override { return &animator; }
    void write_gesture_values() override { ++gesture_writes; }
    void animator_needs_frames() override { ++frame_asks; }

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
    std::vector<kiv_core::ops::EventPayload> payloads;  // beside `events`, one each
    std::vector<std::string> commands;
    std::vector<std::pair<uint32_t, std::array<float, 6>>> input_scrolls;
    kiv_host::headless::HeadlessClipboard pasteboard;
    std::vector<std::function<view::Next(double)>> callbacks;
    struct RootSize {
        uint32_t node = 0;
        std::array<float, 4> insets{};
        float width = 0, height = 0;
        bool operator==(const RootSize&) const = default;
    };
    std::vector<RootSize> root_sizes;
    navigation::Nav navigation;
    // The surface's shader part; none unless a test gives it one.
    std::shared_ptr<shader::Shaders> shader_part;
    // Called after every event is recorded.
    std::function<void()> on_event;
    // What the surface's images are read with.
    image::loader::SurfaceImages images;
    // The animator that gestures and scrolling feed, and how often they had its values written and
    // asked for frames.
    kiv_core::animation::animator::Animator animator;
    int gesture_writes = 0;
    int frame_asks = 0;
    std::shared_ptr<view::KivView> key_root_view;
    std::map<uint32_t, std::shared_ptr<view::KivView>> window_roots;
    std::set<uint32_t> escape_windows;
    std::vector<std::pair<uint32_t, kiv_core::element::desktop::WindowCloseCause>> dismissed;
    std::array<float, 4> insets{0, 0, 0, 0};
    int main_closes = 0;
    bool main_escape = false;
    bool reduced_motion = false;
    bool dark_appearance = false;
    bool bars_when_scrolling = false;
    bool nav_busy = false;
    bool engine = true;
    bool mounter_busy = false;
    bool surface_busy = false;
    // The input state the mounter reports to; none by default.
    input::Input* input_for_mounter = nullptr;

private:
    std::unique_ptr<mount::Mounter> m_mounter;
};

}  // namespace kiv_platform_macos::testing
