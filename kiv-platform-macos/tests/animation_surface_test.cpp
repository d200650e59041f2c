// Animated values from a component tree to the screen: the component starts a timing and a
// composite (a delay, then keyframes) on values bound to a tile's opacity and horizontal shift; the
// engine sends the graph operations in its batches; the surface's animator runs them on the frame
// clock and writes them into the tile's layer; the engine hears once that both ended and settles the
// component's waiting answers. The engine's driver runs on the test thread, on a manual clock, so
// every step is deterministic.

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>
#include <tuple>

namespace kiv_platform_macos::surface {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace animated = kiv_core::element::animated;
namespace task = kiv_core::element::task;
namespace driver = kiv_engine::driver;
using kiv_core::style::StyleKey;
using kiv_core::style::StyleValue;

// What the component started, for the test to look at.
struct Started {
    std::optional<task::Answer<bool>> fade;
    std::optional<task::Answer<bool>> slide;
    uint32_t renders = 0;
};
Started* STARTED = nullptr;

kiv_core::style::StyleDecl decl(StyleKey key, StyleValue value) {
    auto parsed = kiv_core::style::parse_value(key, std::move(value));
    EXPECT_TRUE(parsed);
    return kiv_core::style::StyleDecl::value_of(key, *parsed);
}

builder::View styled(std::vector<kiv_core::style::StyleDecl> decls) {
    return builder::View().inline_style(builder::Style::from_decls(decls));
}

// A grey board with one blue tile that fades in over 200 ms while, after 100 ms, it slides 80
// points to the right in 100 ms.
struct Sliding {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Sliding";
    static builder::ElNode view(Props&, uint32_t) {
        auto opacity = kiv_core::element::ambient::animated_value(0);
        auto shift = kiv_core::element::ambient::animated_value(0);
        ++STARTED->renders;
        STARTED->fade = opacity.timing(kiv_core::animation::ops::easing::Linear{}, 1, 200);
        kiv_core::animation::motion::MotionTiming timing;
        timing.duration_ms = 100;
        timing.easing = kiv_core::animation::ops::easing::Linear{};
        const std::vector<kiv_core::animation::motion::Keyframe> frames{{std::nullopt, std::nullopt, 0},
                                                                        {std::nullopt, std::nullopt, 80}};
        std::vector<animated::Animation> steps;
        steps.push_back(animated::Animation::delay(100));
        steps.push_back(animated::Animation::keyframes(shift.node(), frames, timing));
        auto slide = animated::Animation::group(std::move(steps), animated::GroupKind::Sequence);
        STARTED->slide = slide.start();
        auto tile =
            styled({decl(StyleKey::Width, StyleValue::num(60)), decl(StyleKey::Height, StyleValue::num(60)),
                    decl(StyleKey::BackgroundColor, StyleValue::str("#285ac8"))})
                .bind(StyleKey::Opacity, opacity)
                .bind_transform(0, shift.node());
        return styled({decl(StyleKey::Width, StyleValue::num(200)),
                       decl(StyleKey::Height, StyleValue::num(100)),
                       decl(StyleKey::PaddingHorizontal, StyleValue::num(20)),
                       decl(StyleKey::PaddingVertical, StyleValue::num(20)),
                       decl(StyleKey::BackgroundColor, StyleValue::str("#e8e8ee"))})
            .child(std::move(tile));
    }
};

class AnimatedSurface : public ::testing::Test {
protected:
    void SetUp() override {
        STARTED = &started;
        window = host.create_window({.content_rect = {0, 0, 200, 100}});
        window->order_front(true);
        surface = Surface::create(host);
        surface->attach(*window);
        auto sink = surface->open_inbox();
        surface->adopt_control(
            driver::EngineControl(inbox.sender, std::make_shared<std::atomic<uint8_t>>(0)));

        driver::EngineConfig config;
        config.clock = clock;
        config.width = 200;
        config.height = 100;
        config.root = std::make_shared<const component::Root>(
            component::Root::of<Sliding>([] { return component::NoProps{}; }));
        config.install = [](kiv_core::core::Core& core, driver::CoreSide& side) {
            side.mount_root = [&core](const component::Root& root) {
                core.mount_root(root);
                core.render_components();
            };
        };
        engine =
            driver::Driver::start(std::move(config), std::make_shared<kiv_core::testing::FixedTextEngine>(),
                                  sink, inbox.receiver, inbox.sender, closed);
        ASSERT_TRUE(engine);
    }
    void TearDown() override { STARTED = nullptr; }

    // The engine's side of a wake-up: every message the surface sent, then one turn; the surface then
    // mounts what came back.
    void engine_pass(const std::function<void(const driver::Message&)>& look = {}) {
        while (auto got = inbox.receiver.try_receive()) {
            if (look) look(*got.message);
            ASSERT_TRUE(engine->handle(std::move(*got.message), inbox.receiver));
        }
        engine->turn();
        host.loop().drain();
    }
    // Moves the media clock by `ms` and shows one display frame then.
    void frame_after(uint64_t ms) {
        host.loop().advance(ms);
        host.tick(host.media_clock().now());
    }
    // The view whose opacity an animated value drives.
    std::shared_ptr<view::KivView> tile() {
        for (const auto& [id, v] : surface->mount().views())
            if (v->state().extras().animated->opacity) return v;
        return nullptr;
    }

    Started started;
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    driver::Inbox inbox = driver::Inbox::make(clock);
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window;
    std::shared_ptr<Surface> surface;
    std::unique_ptr<driver::Driver> engine;
};

TEST_F(AnimatedSurface, ValuesRunOnTheFrameClockIntoTheLayerAndTheEngineHearsOnceWhenTheyEnd) {
    engine_pass();
    ASSERT_EQ(started.renders, 1u);
    auto view = tile();
    ASSERT_TRUE(view) << "the tile is mounted with its opacity bound";
    EXPECT_EQ(view->layer()->opacity(), 0) << "the value's start is written with the batch";
    EXPECT_TRUE(surface->animator().running());
    EXPECT_TRUE(surface->needs_ticking()) << "running animations keep the display link going";

    frame_after(0);
    frame_after(100);
    EXPECT_NEAR(view->layer()->opacity(), 0.5, 1e-6);
    EXPECT_NEAR(view->layer()->transform().m[0][3], 0, 1e-6) << "the slide waits out its delay";
    frame_after(50);
    EXPECT_NEAR(view->layer()->opacity(), 0.75, 1e-6);
    EXPECT_NEAR(view->layer()->transform().m[0][3], 40, 1e-4) << "half way through the slide";
    auto match = kiv_host::testing::compare_to_reference(
        *host.window_image(*window), "kiv-platform-macos/tests/reference/animation_mid_slide.png");
    EXPECT_TRUE(match) << match.message;

    // Nothing ended yet: the engine has heard nothing.
    engine_pass([](const driver::Message& m) {
        EXPECT_FALSE(std::holds_alternative<driver::message::AnimationsFinished>(m));
    });
    EXPECT_FALSE(started.fade->cell()->has_value());

    frame_after(60);
    EXPECT_EQ(view->layer()->opacity(), 1);
    EXPECT_NEAR(view->layer()->transform().m[0][3], 80, 1e-4);
    EXPECT_FALSE(surface->animator().running());

    std::vector<driver::FinishedAnimation> heard;
    engine_pass([&](const driver::Message& m) {
        if (auto* f = std::get_if<driver::message::AnimationsFinished>(&m))
            heard.insert(heard.end(), f->finished.begin(), f->finished.end());
    });
    ASSERT_EQ(heard.size(), 2u) << "one report for the timing and one for the composite";
    EXPECT_TRUE(heard[0].finished && heard[1].finished);
    EXPECT_TRUE(started.fade->cell()->has_value()) << "the component's wait for the fade is answered";
    EXPECT_TRUE(started.slide->cell()->has_value()) << "and its wait for the slide";

    // Later frames report nothing again, and the display link may rest.
    frame_after(100);
    engine_pass([](const driver::Message& m) {
        EXPECT_FALSE(std::holds_alternative<driver::message::AnimationsFinished>(m));
    });
    EXPECT_FALSE(surface->needs_ticking());
}

}  // namespace
}  // namespace kiv_platform_macos::surface

namespace kiv_platform_macos::surface {
namespace {

// A surface on a headless window, fed batches through its inbox as the engine feeds it.
struct BatchSurface {
    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window = host.create_window({.content_rect = {0, 0, 200, 100}});
    std::shared_ptr<Surface> surface = Surface::create(host);
    std::shared_ptr<Sink> sink;
    BatchSurface() {
        window->order_front(true);
        surface->attach(*window);
        sink = surface->open_inbox();
    }
};

kiv_core::mount::item::Animation animation_item(kiv_core::animation::ops::AnimationOp o) {
    return kiv_core::mount::item::Animation{
        std::make_shared<const kiv_core::animation::AnimationOp>(kiv_core::animation::AnimationOp{std::move(o)})};
}

// A batch that makes thousands of graph nodes has its graph operations applied aside while the
// mounter applies the rest of it: a scroll in that batch still sets the value bound to its offset
// after the value was made, as when the animator takes every item before the mounter, and the
// thousands of values read what the batch made them.
TEST(AnimatedSurfaceBatches, AScrollInABatchOfThousandsOfNodesSetsTheValueMadeInTheSameBatch) {
    namespace item = kiv_core::mount::item;
    namespace op = kiv_core::animation::ops::op;
    const auto animation = animation_item;
    struct Seen {
        float bound = 0, first = 0, last = 0;
        size_t views = 0;
    };
    const auto mount = [&](size_t values) {
        BatchSurface stage;
        auto& [host, window, surface, sink] = stage;
        std::vector<float> numbers(values);
        for (size_t i = 0; i < values; ++i) numbers[i] = float(i % 97);
        // The value bound to the offset is made last of the graph operations, behind the thousands;
        // the scroll comes at once after it.
        kiv_core::mount::MountBatch batch{{
            item::Create{2, uint8_t(view::ViewKind::Scroll)}, item::Insert{std::nullopt, 1, 2},
            item::Frame{0, 0, 200, 100, 2}, item::ScrollContent{200, 2000, 2},
            item::ScrollConfig{50, std::nullopt, 2}, animation(op::CreateValues{1001, numbers}),
            animation(op::CreateValue{50, 7}), item::ScrollBy{2, 0, 40}}};
        sink->submit(std::move(batch));
        host.loop().drain();
        auto& animator = surface->animator();
        Seen seen{animator.value(50), animator.value(1001), animator.value(uint32_t(1001 + 2 * (values - 1))),
                  surface->mount().views().size()};
        EXPECT_TRUE(animator.take_finished().empty());
        return seen;
    };
    const Seen few = mount(100), many = mount(20'000);
    EXPECT_EQ(few.bound, 40);
    EXPECT_EQ(many.bound, few.bound);
    EXPECT_EQ(many.first, 0);
    EXPECT_EQ(many.last, float((20'000 - 1) % 97));
    EXPECT_EQ(many.views, few.views);
}

// The animations a batch of thousands of graph nodes ends, and the values it reads, are reported
// to the engine once each, in the order the operations came, as from a batch of a few nodes.
TEST(AnimatedSurfaceBatches, WhatABatchOfThousandsOfNodesEndsAndReadsReachesTheEngineOnceInOrder) {
    namespace item = kiv_core::mount::item;
    namespace op = kiv_core::animation::ops::op;
    namespace ops = kiv_core::animation::ops;
    const auto animation = animation_item;
    const auto heard = [&](size_t values) {
        kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
        kiv_core::time::ClockGuard guard = clock.enter();
        kiv_engine::driver::Inbox inbox = kiv_engine::driver::Inbox::make(clock);
        BatchSurface stage;
        auto& [host, window, surface, sink] = stage;
        surface->adopt_control(
            kiv_engine::driver::EngineControl(inbox.sender, std::make_shared<std::atomic<uint8_t>>(0)));
        ops::driver::Timing timing;
        timing.to = 1;
        timing.duration_ms = 1000;
        timing.easing = ops::easing::Linear{};
        sink->submit(kiv_core::mount::MountBatch{{
            animation(op::CreateValue{51, 0}), animation(op::CreateValue{53, 0}),
            animation(op::StartAnimation{timing, 51, 701}), animation(op::StartAnimation{timing, 53, 703})}});
        host.loop().drain();
        host.loop().advance(16);
        host.tick(host.media_clock().now());
        // Made again behind the thousands, the second first: each ends the animation running on it;
        // then a value is read.
        std::vector<float> numbers(values, 1.0f);
        sink->submit(kiv_core::mount::MountBatch{{
            animation(op::CreateValues{1001, numbers}), animation(op::CreateValue{53, 5}),
            animation(op::CreateValue{51, 6}), animation(op::ReadValue{53, 709})}});
        host.loop().drain();
        // A batch waits for the next display frame while animations run.
        host.loop().advance(16);
        host.tick(host.media_clock().now());
        host.loop().drain();
        EXPECT_EQ(surface->animator().value(53), 5);
        std::vector<std::tuple<uint32_t, bool, std::optional<float>>> out;
        while (auto got = inbox.receiver.try_receive())
            if (auto* f = std::get_if<kiv_engine::driver::message::AnimationsFinished>(&*got.message))
                for (const auto& r : f->finished) out.emplace_back(r.id, r.finished, r.value);
        return out;
    };
    const auto few = heard(100), many = heard(20'000);
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(std::get<0>(few[0]), 703u);
    EXPECT_EQ(std::get<0>(few[1]), 701u);
    EXPECT_EQ(std::get<0>(few[2]), 709u);
    EXPECT_EQ(std::get<2>(few[2]), std::optional<float>(5.0f));
    EXPECT_EQ(many, few);
}

}  // namespace
}  // namespace kiv_platform_macos::surface
