// What the engine says about scroll views, screens, modals and the application's appearance reaches
// the native views that act on it: trees and settings built by the core, their batches mounted by
// the real mounter, and the result checked as the views behave (scrolling, back, Escape, pixels).

#include "kiv-core/mount/records.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/system/environment.h"
#include "kiv-platform-macos/tests/shell_fixture.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
namespace p = kiv_core::ops::prop;
namespace sp = kiv_core::ops::scroll_prop;
using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;
using kiv_core::style::Color;
using kiv_core::testing::CoreHarness;
using testing::TestSurface;

// A fixed-size box of one colour that keeps its size in a smaller parent.
void box(CoreHarness& h, uint32_t id, uint32_t parent, float width, float height, Color colour,
         Tag tag = Tag::View) {
    h.create(id, tag);
    auto s = CoreHarness::sized(width, height);
    s.layout.flex_shrink = 0;
    s.view.background_color = colour;
    if (tag == Tag::Scroll) s.view.overflow = 1;
    h.style(id, s);
    h.insert(parent, id);
}

// The pixel of the window at (x, y) as 0xRRGGBB.
uint32_t pixel(TestSurface& s, int x, int y) {
    auto image = s.image();
    return image->pixel(x, y) & 0xFFFFFFu;  // ARGB
}

// Sticky headers ------------------------------------------------------------------------------------

// A scroll view 2 of 200×100 over a section 3 of 200×600 whose first child, header 5 (red, 30 tall),
// sticks at the top; below it, body 4 (blue).
TEST(MountSticky, AHeaderPinsWhileItsSectionScrollsByAndLeavesWithIt) {
    CoreHarness h(400, 300);
    box(h, 2, 1, 200, 100, Color::white(), Tag::Scroll);
    box(h, 3, 2, 200, 600, Color::white());
    h.create(5);
    auto header = CoreHarness::sized(200, 30);
    header.layout.flex_shrink = 0;
    header.view.background_color = Color::rgba(220, 30, 30, 255);
    header.sticky = true;
    header.layout.inset_mut().top = kiv_layout::Length::points(0);
    h.style(5, header);
    h.insert(3, 5);
    box(h, 4, 3, 200, 570, Color::rgba(30, 30, 220, 255));
    box(h, 6, 2, 200, 300, Color::rgba(30, 160, 30, 255));  // the next section, green
    ASSERT_NE(h.commit(), "");

    auto s = TestSurface::make(400, 300);
    s->apply(h.sink.last());
    auto list = s->view(2);
    ASSERT_TRUE(list && list->state().parts().scroll);
    ASSERT_EQ(list->state().parts().scroll->sticky_cells.size(), 1u);
    const auto& cell = list->state().parts().scroll->sticky_cells[0];
    EXPECT_EQ(cell.node, 5u);
    EXPECT_EQ(cell.start, 0.0f);
    EXPECT_EQ(cell.end, 570.0f);  // the section's end pushes it out

    struct Step {
        float offset;
        float pin;
        uint32_t top;    // the colour at the top of the viewport
        uint32_t below;  // and 40 points down
    };
    const uint32_t red = 0xDC1E1E, blue = 0x1E1EDC, green = 0x1EA01E;
    for (auto step : {Step{0, 0, red, blue}, Step{250, 250, red, blue}, Step{560, 560, red, green},
                      // The section's end pushes the header up with it.
                      Step{585, 570, red, green}, Step{620, 570, green, green}}) {
        scroll::moved_to(s.get(), *list, step.offset);
        EXPECT_EQ(s->view(5)->state().placement.dy, step.pin) << step.offset;
        EXPECT_EQ(pixel(*s, 100, 5), step.top) << step.offset;
        EXPECT_EQ(pixel(*s, 100, 40), step.below) << step.offset;
    }
}

// A header whose list keeps it some way below the top follows that animated value: 44 points at first,
// then 60 once the value changes in a frame, without any scrolling.
TEST(MountSticky, AHeaderFollowsItsAnimatedValueEvenWithoutScrolling) {
    auto s = TestSurface::make();
    std::vector<kiv_core::animation::graph::Finished> finished;
    s->animator.graph.apply(kiv_core::animation::ops::op::CreateValue{70, 44}, finished);
    kiv_core::mount::MountBatch batch{{
        item::Create{2, uint8_t(view::ViewKind::Scroll)}, item::Insert{std::nullopt, 1, 2},
        item::Frame{0, 0, 200, 100, 2}, item::ScrollContent{200, 2000, 2}, item::Create{3},
        item::Insert{std::nullopt, 2, 3}, item::Frame{0, 100, 200, 20, 3},
        item::Sticky{std::make_shared<const std::vector<kiv_core::mount::StickyCell>>(
                         std::vector<kiv_core::mount::StickyCell>{{70, 3, 100, 400}}),
                     2}}};
    // The surface hands every item to its animator before the mounter.
    for (const auto& it : batch.items) s->animator.apply(it);
    s->apply(batch);
    auto& list = *s->view(2);
    scroll::moved_to(s.get(), list, 200);
    EXPECT_EQ(s->view(3)->frame().y, 244);  // 44 below the viewport's top edge, at 200
    s->animator.graph.set(70, finished, 60);
    scroll::pin_animated_sticky(s.get());
    EXPECT_EQ(s->view(3)->frame().y, 260);
}

// Scroll settings ----------------------------------------------------------------------------------

TEST(MountScrollSettings, AWheelGestureEndsWhereTheSettingsSay) {
    struct Case {
        const char* name;
        std::vector<kiv_core::ops::Prop> settings;
        float wheel;  // a trackpad gesture's distance, then released without momentum
        float rest;   // where the offset comes to rest
    };
    const Case cases[] = {
        {"free scrolling rests where the gesture ends", {}, 140, 140},
        // A release keeps the gesture's direction: it snaps on, never back.
        {"paging snaps on to the next page", {p::Scroll{sp::PagingEnabled{true}}}, 140, 200},
        {"an interval snaps on to the next cell", {p::Scroll{sp::SnapToInterval{60}}}, 140, 180},
        {"centred cells of an interval",
         {p::Scroll{sp::SnapToInterval{60}}, p::Scroll{sp::SnapToAlignment{kiv_core::ops::SnapAlignment::Center}}},
         140, 160},
        {"offsets snap to the nearest one", {p::Scroll{sp::SnapToOffsets{{0, 250}}}}, 140, 250},
        {"a view that may not scroll stays", {p::Native{kiv_core::ops::native_prop::Scrollable{false}}}, 140, 0},
        {"a pull beyond the top without bounce stays at the top", {p::Scroll{sp::Bounces{false}}}, -80, 0},
    };
    for (const auto& c : cases) {
        CoreHarness h(400, 300);
        box(h, 2, 1, 200, 100, Color::white(), Tag::Scroll);
        box(h, 3, 2, 200, 1000, Color::white());
        for (const auto& setting : c.settings) h.prop(2, setting);
        ASSERT_NE(h.commit(), "") << c.name;
        auto s = TestSurface::make(400, 300);
        s->apply(h.sink.last());
        auto& v = *s->view(2);
        ASSERT_TRUE(v.state().parts().scroll) << c.name;
        auto now = [&] { return s->now() * 1000; };
        scroll::wheel_begin(s.get(), v);
        scroll::wheel(s.get(), v, 0, c.wheel, now());
        for (int i = 0; i < 3; ++i) {
            s->advance(8);
            s->tick();
        }
        if (c.wheel < 0) {
            EXPECT_EQ(v.state().parts().scroll->y, 0) << c.name << ": never pulled below the top";
        }
        scroll::wheel_end(s.get(), v, 0, 0);
        for (int i = 0; i < 100 && s->tick(); ++i) s->advance(8);
        EXPECT_EQ(v.state().parts().scroll->y, c.rest) << c.name;
    }
}

TEST(MountScrollSettings, ContentInsetsMoveTheContentAndTheReportedOffset) {
    CoreHarness h(400, 300);
    box(h, 2, 1, 200, 100, Color::white(), Tag::Scroll);
    box(h, 3, 2, 200, 1000, Color::rgba(220, 30, 30, 255));
    h.prop(2, p::Scroll{sp::ContentInset{{20, 0, 0, 0}}});
    ASSERT_NE(h.commit(), "");
    auto s = TestSurface::make(400, 300);
    s->apply(h.sink.last());
    auto& v = *s->view(2);
    // At rest the content starts below the inset.
    EXPECT_EQ(pixel(*s, 100, 10), 0xFFFFFFu);
    EXPECT_EQ(pixel(*s, 100, 30), 0xDC1E1Eu);
    // The engine's scroll to a place in the content counts the inset in.
    s->apply({{item::Command{kiv_core::ops::command::ScrollTo{0, 100, false}, 2}}});
    EXPECT_EQ(v.state().parts().scroll->y, 120);
    ASSERT_FALSE(s->reports.empty());
    EXPECT_EQ(s->reports.back().y, 100);
}

TEST(MountScrollSettings, NumbersThatAreNotFiniteCountAsNone) {
    kiv_core::mount::ScrollSettings settings;
    settings.content_inset = {std::nanf(""), 0, INFINITY, 4};
    settings.snap_offsets = {10, std::nanf(""), 30};
    settings.refresh_enabled = true;
    settings.refresh_height = INFINITY;
    settings.snap_interval = std::nanf("");
    auto b = scroll::ScrollBehavior::from(settings);
    EXPECT_EQ(b.insets, (scroll::Insets{0, 0, 0, 4}));
    EXPECT_EQ(b.snap_offsets, (std::vector<float>{10, 30}));
    EXPECT_FALSE(b.refresh_extent);
    EXPECT_EQ(b.snap_interval, 0);
}

// Screens ------------------------------------------------------------------------------------------

// A stack 2 of 400×300 with screen 3, which has a header item 4 in the header slot and a title item
// 5.
struct ScreenStage {
    CoreHarness h{400, 300};
    std::shared_ptr<TestSurface> s = TestSurface::make(400, 300);
    explicit ScreenStage(const std::vector<kiv_core::ops::ScreenProp>& settings) {
        box(h, 2, 1, 400, 300, Color::white(), Tag::Stack);
        h.create(3, Tag::Screen);
        for (const auto& setting : settings) h.prop(3, p::Screen{setting});
        h.insert(2, 3);
        h.create(4, Tag::HeaderItem);
        h.prop(4, p::HeaderSlot{kiv_core::ops::HeaderSlot::Header});
        h.insert(3, 4);
        h.create(5, Tag::HeaderItem);
        h.prop(5, p::HeaderSlot{kiv_core::ops::HeaderSlot::Title});
        h.insert(3, 5);
        h.commit();
        s->apply(h.sink.last());
    }
    void finish() {
        s->tick();
        s->advance(400);
        s->tick();
    }
};

TEST(MountScreens, TheHeaderSlotsItemShowsAndTakesTheTopInset) {
    ScreenStage stage({});
    ASSERT_TRUE(stage.s->view(4) && stage.s->view(5));
    EXPECT_FALSE(stage.s->view(4)->hidden());
    EXPECT_TRUE(stage.s->view(5)->hidden());
    EXPECT_EQ(stage.s->view(3)->subviews().back().get(), stage.s->view(4).get());
}

TEST(MountScreens, BackAndAnimationFollowTheScreensSettings) {
    namespace sc = kiv_core::ops::screen_prop;
    {
        // A screen that may not be popped by back hears the request and stays.
        ScreenStage stage({sc::PopOnBack{false}});
        stage.s->view(3)->state().listeners.set(EventKind::BackRequest, true);
        stage.s->events.clear();
        EXPECT_TRUE(navigation::go_back(*stage.s));
        EXPECT_EQ(stage.s->events, (std::vector<std::pair<uint32_t, EventKind>>{{3, EventKind::BackRequest}}));
        EXPECT_EQ(stage.s->navigation.stacks().at(2).stack.entries, std::vector<uint32_t>{3});
    }
    struct Case {
        const char* name;
        std::optional<kiv_core::ops::ScreenAnimation> animation;
        std::optional<double> duration;
        bool fade;
    };
    const Case cases[] = {
        {"the default slides", std::nullopt, 300, false},
        {"fade", kiv_core::ops::ScreenAnimation::Fade, 200, true},
        {"none switches at once", kiv_core::ops::ScreenAnimation::None, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ScreenStage stage({});
        stage.h.create(6, Tag::Screen);
        if (c.animation) stage.h.prop(6, p::Screen{sc::Animation{*c.animation}});
        stage.h.insert(2, 6);
        stage.h.commit();
        stage.s->apply(stage.h.sink.last());
        const auto& running = stage.s->navigation.transitions();
        if (c.duration) {
            ASSERT_EQ(running.size(), 1u) << c.name;
            EXPECT_EQ(running[0].duration_ms, *c.duration) << c.name;
            EXPECT_EQ(running[0].fade, c.fade) << c.name;
        } else {
            EXPECT_TRUE(running.empty()) << c.name;
        }
        stage.finish();
        EXPECT_FALSE(stage.s->view(6)->hidden()) << c.name;
        EXPECT_TRUE(stage.s->view(3)->hidden()) << c.name;
    }
}

// Modals -------------------------------------------------------------------------------------------

TEST(MountModals, EscapeClosesAModalUnlessItKeepsEscape) {
    namespace mo = kiv_core::ops::modal_prop;
    struct Case {
        const char* name;
        std::optional<bool> close_on_escape;
        std::vector<std::pair<uint32_t, EventKind>> events;
        bool stays;
    };
    const Case cases[] = {
        {"by default Escape closes it", std::nullopt, {{2, EventKind::RequestClose}, {2, EventKind::Dismiss}}, false},
        {"a modal that keeps Escape only hears the request", false, {{2, EventKind::RequestClose}}, true},
    };
    for (const auto& c : cases) {
        CoreHarness h(400, 300);
        h.create(2, Tag::Modal);
        if (c.close_on_escape) h.prop(2, p::Modal{mo::CloseOnEscape{*c.close_on_escape}});
        h.insert(1, 2);
        box(h, 3, 2, 100, 40, Color::rgba(30, 30, 220, 255));
        ASSERT_NE(h.commit(), "") << c.name;
        auto s = TestSurface::make(400, 300);
        s->apply(h.sink.last());
        ASSERT_EQ(s->navigation.modal_order(), std::vector<uint32_t>{2}) << c.name;
        s->tick();
        s->advance(400);
        s->tick();
        s->events.clear();
        kiv_host::window::Event escape;
        escape.type = kiv_host::window::EventType::KeyDown;
        escape.key_code = kiv_host::window::key::ESCAPE;
        EXPECT_TRUE(navigation::key_pressed(*s, escape)) << c.name;
        EXPECT_EQ(s->events, c.events) << c.name;
        EXPECT_EQ(s->view(2)->has_parent(), c.stays) << c.name;
    }
}

// Appearance ---------------------------------------------------------------------------------------

class MountAppearance : public testing::ShellTest {};

TEST_F(MountAppearance, TheApplicationsAppearanceReachesItsWindowsAndTheEngine) {
    system::watch_environment(*shell);
    auto surface = surface::Surface::create(host);
    surface->set_shell(shell);
    auto* window = static_cast<kiv_host::headless::HeadlessWindow*>(main_window.get());
    for (auto [appearance, dark] : {std::pair{kiv_core::ops::Appearance::Dark, true},
                                    std::pair{kiv_core::ops::Appearance::Light, false}}) {
        CoreHarness h(400, 300);
        h.prop(1, p::Appearance{appearance});
        ASSERT_NE(h.commit(), "");
        surface->mount().apply_batch(surface.get(), h.sink.last());
        EXPECT_EQ(window->dark_appearance(), dark);
        EXPECT_EQ(link.environment().dark, dark);
    }
}

}  // namespace
}  // namespace kiv_platform_macos
