// A pan on a real surface behind a headless window: the engine's batch binds a card's opacity and
// its horizontal pan to one animated value, and dragging the card writes the value into the view in
// the same event, before any display frame.

#include "kiv-core/animation/ops.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/window/windows.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::surface {
namespace {

namespace item = kiv_core::mount::item;
namespace op = kiv_core::animation::ops::op;
using kiv_core::animation::AnimationOp;
using kiv_host::window::EventType;

kiv_host::window::Event mouse(EventType type, double x, double y, double ms) {
    kiv_host::window::Event e;
    e.type = type;
    e.location = {x, y};
    e.timestamp = ms / 1000;
    e.click_count = 1;
    return e;
}

TEST(SurfaceGestures, DraggingACardWritesTheValueItsPanDrivesAtOnce) {
    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {0, 0, 400, 300}});
    window->order_front(true);
    auto surface = Surface::create(host);
    surface->attach(*window);
    auto sink = surface->open_inbox();

    // Node 60 holds 12 to begin with; the card's opacity and its horizontal pan are bound to it.
    const kiv_core::mount::Gestures pan{60, std::nullopt, std::nullopt, std::nullopt};
    sink->submit(kiv_core::mount::MountBatch{{
        item::Animation{std::make_shared<const AnimationOp>(AnimationOp{op::CreateValue{60, 12}})},
        item::Create{2},
        item::Insert{std::nullopt, 1, 2},
        item::Frame{0, 0, 200, 100, 2},
        item::AnimatedBindings{{{kiv_core::animation::ops::prop_kind::OPACITY, 60}}, 2},
        item::Gestures{std::make_shared<const kiv_core::mount::Gestures>(pan), 2},
    }});
    host.loop().drain();
    auto card = surface->mount().get(2);
    ASSERT_TRUE(card);
    host.tick(host.media_clock().now());
    EXPECT_EQ(card->state().extras().animated->opacity, 12.0f);

    surface->input(window::MAIN, mouse(EventType::LeftMouseDown, 50, 50, 0));
    surface->input(window::MAIN, mouse(EventType::LeftMouseDragged, 70, 52, 10));
    EXPECT_EQ(card->state().extras().animated->opacity, 32.0f) << "no frame has run: the drag wrote it";
    surface->input(window::MAIN, mouse(EventType::LeftMouseDragged, 90, 55, 20));
    surface->input(window::MAIN, mouse(EventType::LeftMouseUp, 95, 55, 30));
    EXPECT_EQ(card->state().extras().animated->opacity, 57.0f);
    EXPECT_FLOAT_EQ(surface->animator().value(60), 57);
}

}  // namespace
}  // namespace kiv_platform_macos::surface
