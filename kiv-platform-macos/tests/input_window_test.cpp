// Input in a running application: the host window's clicks and keys go through the window layer and
// the surface's input state to the engine thread's event hook, for the node the button is.

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-engine/driver/core_entries.h"
#include "kiv-host/window/keys.h"
#include "kiv_macos_app/root/native_root.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::app {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_host::window::Event;
using kiv_host::window::EventType;

kiv_core::style::StyleDecl size(kiv_core::style::StyleKey key, float n) {
    auto value = kiv_core::style::parse_value(key, kiv_core::style::StyleValue::num(n));
    EXPECT_TRUE(value) << n;
    return kiv_core::style::StyleDecl::value_of(key, *value);
}

builder::View sized(float width, float height) {
    using kiv_core::style::StyleKey;
    return builder::View().inline_style(
        builder::Style::from_decls(std::vector<kiv_core::style::StyleDecl>{size(StyleKey::Width, width), size(StyleKey::Height, height)}));
}

// A button 100 × 40 at the top left that shows how often it was pressed.
struct Counter {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Counter";
    static builder::ElNode view(Props&, uint32_t) {
        auto presses = kiv_core::element::reactive::signal(0);
        return sized(400, 300).child(
            sized(100, 40)
                .on_press([presses] { presses.set(presses.get_untracked() + 1); })
                .on(kiv_core::ops::EventKind::FileDrop, [](const kiv_core::ops::EventPayload&) {})
                .child(builder::Text([presses] {
                    return kiv_core::element::SharedString(std::to_string(presses.get()));
                })));
    }
};

Event at(EventType type, double x, double y, double ms) {
    Event e;
    e.type = type;
    e.location = {x, y};
    e.timestamp = ms / 1000;
    e.click_count = 1;
    return e;
}

Event key(EventType type, uint16_t code) {
    Event e;
    e.type = type;
    e.key_code = code;
    return e;
}

// What reached the engine thread's event hook, in order.
struct Heard {
    std::mutex lock;
    std::vector<std::pair<uint32_t, kiv_core::ops::EventKind>> events;
    // For each press, whether a listener of the component took it.
    std::vector<bool> presses_taken;
};

TEST(InputInAWindow, AClickAKeyPressAndAFileDropReachTheButtonsListenersOnTheEngineThread) {
    testing::HeadlessServices headless;
    auto& host = headless.host;
    HostServices services = headless.services();
    AppOptions options;
    options.name = "Counter";
    options.default_width = 400;
    options.default_height = 300;
    auto root = std::make_shared<const component::Root>(
        component::Root::of<Counter>([] { return component::NoProps{}; }));

    auto surface = surface::Surface::create(host);
    surface->set_text_engine([] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); });
    auto heard = std::make_shared<Heard>();
    std::shared_ptr<Shell> running;
    uint32_t button = 0;
    // Each press of the button heard on the engine thread moves the test on, on the main thread: the
    // click is followed by Return (the click focused the button), and Return by the end.
    auto on_main = [&host](std::function<void()> step) { host.loop().post(std::move(step)); };
    std::function<void(size_t)> next_step = [&](size_t presses) {
        auto* window = running ? running->windows().main() : nullptr;
        if (!window) return;
        if (presses == 1) {
            EXPECT_TRUE(host.inject(*window, key(EventType::KeyDown, kiv_host::window::key::RETURN)));
            EXPECT_TRUE(host.inject(*window, key(EventType::KeyUp, kiv_host::window::key::RETURN)));
        } else if (presses == 2) {
            // Then a file dragged onto the button and dropped there.
            kiv_host::window::DragInfo drag{{"file:///tmp/feeds.opml"}, {30, 20}, kiv_host::window::drag_op::COPY};
            EXPECT_EQ(host.inject_drag_enter(*window, drag), kiv_host::window::drag_op::COPY);
            EXPECT_TRUE(host.inject_drop(*window, drag));
        } else {
            running->hooks.quit();
        }
    };

    SurfaceSeam seam;
    seam.load = [&](Shell& shell) {
        running = shell.shared_from_this();
        surface->set_shell(running);
        surface->set_mounted_observer([&] {
            if (button) return;
            for (const auto& [id, v] : surface->mount().views())
                if (v->state().listeners.has(kiv_core::ops::EventKind::Press)) button = id;
            ASSERT_NE(button, 0u);
            auto* window = shell.windows().main();
            EXPECT_TRUE(host.inject(*window, at(EventType::LeftMouseDown, 20, 20, 1000)));
            EXPECT_TRUE(host.inject(*window, at(EventType::LeftMouseUp, 22, 21, 1080)));
        });
        if (auto* main = shell.windows().main()) surface->attach(*main);
        auto config = native_config(root, options);
        auto install = config.install;
        config.install = [install, heard, on_main, &next_step](kiv_core::core::Core& core,
                                                               kiv_engine::driver::CoreSide& side) {
            install(core, side);
            auto deliver = side.native_event;
            side.native_event = [deliver, heard, on_main, &next_step](uint32_t node, kiv_core::ops::EventKind kind,
                                                                      const kiv_core::ops::EventPayload& payload) {
                const bool taken = deliver(node, kind, payload);
                size_t presses = 0;
                {
                    std::lock_guard guard(heard->lock);
                    heard->events.emplace_back(node, kind);
                    if (kind == kiv_core::ops::EventKind::Press) heard->presses_taken.push_back(taken);
                    presses = heard->presses_taken.size();
                }
                if (kind == kiv_core::ops::EventKind::Press) on_main([&next_step, presses] { next_step(presses); });
                if (kind == kiv_core::ops::EventKind::FileDrop) on_main([&next_step] { next_step(0); });
                return taken;
            };
        };
        surface->start(std::move(config));
    };
    seam.stop = [&](Shell&) {
        surface->stop();
        surface->detach();
    };
    App app(services, options, *surface, std::move(seam));
    EXPECT_EQ(app.run(root->main_window), 0);

    using kiv_core::ops::EventKind;
    std::lock_guard guard(heard->lock);
    // The click focuses the button and presses it; Return presses it again.
    EXPECT_EQ(heard->events, (std::vector<std::pair<uint32_t, EventKind>>{
                                 {button, EventKind::Focus},
                                 {button, EventKind::Press},
                                 {button, EventKind::Press},
                                 {button, EventKind::FileDrop}}));
    // Both presses ran the button's listener.
    EXPECT_EQ(heard->presses_taken, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace kiv_platform_macos::app
