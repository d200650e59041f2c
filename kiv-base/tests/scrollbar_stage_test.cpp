// The scrollbar as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host, the manual clock): a scroll view with a bar beside it that follows it, wakes when
// it scrolls, fades and falls asleep, answers the pointer by its mode, and scrolls the view when
// its track is pressed or its thumb dragged; and the engine's built-in bars once a theme is
// installed.

#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/scrollbar/scrollbar.h"
#include "kiv-base/scrollbar/theme.h"
#include "kiv-base/scrollbar/view_scrollbar.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::scrollbar {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::time::Duration;
using kiv_platform_macos::view::KivView;

// The scroll view is 200 points tall over 500 points of content; the bar beside it is 200 points
// tall: the thumb is 80 points long with 120 points to travel over 300 points of offset.
constexpr float VIEW = 200;
constexpr float CONTENT = 500;

struct Setup {
    ScrollbarMode mode = ScrollbarMode::Scrolling;
    ScrollbarMotion motion;
    Axis axis = Axis::Vertical;
};

builder::ElNode page(const Setup& setup, const Notes& notes) {
    const auto ref = kiv_core::element::ambient::element_ref();
    builder::ElNode content = builder::View().test_id("content").into_element();
    content.children.push_back(builder::View()
                                   .app_class(kiv_core::element::SharedString("h-[250px] bg-[#e2e8f0]"))
                                   .into_element());
    content.children.push_back(builder::View()
                                   .app_class(kiv_core::element::SharedString("h-[250px] bg-[#cbd5e1]"))
                                   .into_element());
    builder::ElNode scroller = kiv_core::element::host::Scroll()
                                   .scrollbar(false)
                                   .test_id("scroller")
                                   .app_class(kiv_core::element::SharedString("w-[160px] h-[200px]"))
                                   .listen_scroll(kiv_core::ops::EventKind::Scroll,
                                                  builder::Listener<kiv_core::element::events::Point>::of_event(
                                                      [notes](const kiv_core::element::events::Point& at) {
                                                          notes.add(fmt::format("{}", at.y.value));
                                                      }))
                                   .child(std::move(content))
                                   .into_element();
    kiv_base::bind_ref(scroller, ref);

    ScrollbarProps props = ScrollbarProps::initial();
    props.scroll = Prop<ScrollbarTarget>(ScrollbarTarget::element(ref));
    props.mode = Prop<ScrollbarMode>(setup.mode);
    props.motion = Prop<ScrollbarMotion>(setup.motion);
    props.axis = Prop<Axis>(setup.axis);
    props.thumb_class = Prop<std::optional<SharedString>>(SharedString("bg-[#334155] rounded"));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Scroll"));
    builder::ElNode bar = ComponentElement<Scrollbar>(std::move(props))
                              .app_class(SharedString("w-[12px] h-[200px] bg-[#f1f5f9]"))
                              .into_element();
    builder::ElNode box = builder::View().test_id("box").into_element();
    box.children.push_back(std::move(bar));
    return builder::View()
        .app_class(SharedString("flex-row gap-2"))
        .child(std::move(scroller))
        .child(std::move(box))
        .into_element();
}

// The bar's four views, as shown now.
struct Seen {
    kiv_host::geometry::Rect bar, track, thumb_box, thumb;
    float opacity = 0;
    // The thumb box's translation along the bar, the track's across it.
    double thumb_shift = 0;
    double track_shift = 0;
};

const KivView* kiv_view_of(const kiv_platform_macos::view::NativeView& native, uint32_t id) {
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native)))
        if (kiv->id() == id) return kiv;
    for (const auto& sub : native.subviews())
        if (sub)
            if (const auto* found = kiv_view_of(*sub, id)) return found;
    return nullptr;
}

// A view's translation along whichever axis it moves (the other stays 0).
double shift(const KivView& view) {
    const auto& m = view.layer()->transform().m;
    return m[3][0] + m[3][1] + m[0][3] + m[1][3];
}

class Stage {
public:
    explicit Stage(Setup setup, kiv_base::testing::WidgetStageOptions options = {.width = 240, .height = 240})
        : stage([setup](const Notes& notes) { return page(setup, notes); }, options) {}

    WidgetStage stage;

    kiv_platform_macos::testing::AppStage& app() { return stage.app(); }

    std::optional<Seen> seen() {
        const auto views = stage.views();
        size_t at = 0;
        while (at < views.size() && views[at].test_id != "box") ++at;
        if (at + 4 >= views.size()) return std::nullopt;
        Seen s;
        s.bar = views[at + 1].frame;
        s.track = views[at + 2].frame;
        s.thumb_box = views[at + 3].frame;
        s.thumb = views[at + 4].frame;
        const auto& root = app().root_view();
        if (!root) return std::nullopt;
        if (const auto* bar = kiv_view_of(*root, views[at + 1].id)) s.opacity = bar->layer_opacity();
        if (const auto* track = kiv_view_of(*root, views[at + 2].id)) s.track_shift = shift(*track);
        if (const auto* box = kiv_view_of(*root, views[at + 3].id)) s.thumb_shift = shift(*box);
        return s;
    }
    float opacity() {
        const auto s = seen();
        return s ? s->opacity : -1;
    }
    // The scroll view's offset, as it last reported it; 0 before it did.
    float offset() {
        const auto notes = stage.notes();
        return notes.empty() ? 0.0f : std::stof(notes.back());
    }
    bool scroll(float dy) {
        const auto scroller = stage.view("scroller");
        if (!scroller) return false;
        return app().wheel(float(scroller->frame.x + 40), float(scroller->frame.y + 40), 0, -dy);
    }
    bool advance(uint64_t ms) { return app().advance(Duration::from_millis(ms)); }
    // The pointer, with the left button held, moves to a point of the window.
    bool drag_to(float x, float y) {
        kiv_host::window::Event e;
        e.type = kiv_host::window::EventType::LeftMouseDragged;
        e.location = {x, y};
        e.pressed_buttons = 1;
        return app().send(e);
    }
};

TEST(ScrollbarStage, TheBarSizesItsThumbWakesOnScrollingAndSleepsAfterTheIdleTime) {
    Stage s({});
    ASSERT_TRUE(s.stage.started());
    auto seen = s.seen();
    ASSERT_TRUE(seen);
    EXPECT_FLOAT_EQ(seen->opacity, 0);  // the first report shows nothing
    EXPECT_FLOAT_EQ(seen->bar.height, VIEW);
    EXPECT_FLOAT_EQ(seen->thumb_box.height, VIEW * VIEW / CONTENT);
    EXPECT_FLOAT_EQ(seen->thumb.height, 80);

    ASSERT_TRUE(s.scroll(150));
    EXPECT_FLOAT_EQ(s.offset(), 150);
    seen = s.seen();
    ASSERT_TRUE(seen);
    EXPECT_FLOAT_EQ(seen->opacity, 1);  // no enter time: at once
    EXPECT_NEAR(seen->thumb_shift, 60, 0.01) << s.stage.listing();

    // Asleep one idle time (2 s) after the last scroll; a scroll 1.5 s in moves the deadline.
    ASSERT_TRUE(s.advance(1500));
    EXPECT_FLOAT_EQ(s.opacity(), 1);
    ASSERT_TRUE(s.scroll(-30));
    ASSERT_TRUE(s.advance(1990));
    EXPECT_FLOAT_EQ(s.opacity(), 1);
    ASSERT_TRUE(s.advance(20));
    EXPECT_FLOAT_EQ(s.opacity(), 0);
}

TEST(ScrollbarStage, EachModeDecidesWhenTheBarShowsAndWhetherItFeelsThePointer) {
    struct Case {
        const char* name;
        ScrollbarMode mode;
        float at_start;
        float hovered;         // the pointer over the hidden bar
        float after_leaving;   // 2 s after it left
    };
    const Case cases[] = {
        {"scrolling: a hidden bar lets the pointer through", ScrollbarMode::Scrolling, 0, 0, 0},
        {"hover: moving onto the hidden bar reveals it", ScrollbarMode::Hover, 0, 1, 0},
        {"always: shown from the start, for good", ScrollbarMode::Always, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s({.mode = c.mode});
        ASSERT_TRUE(s.stage.started());
        EXPECT_FLOAT_EQ(s.opacity(), c.at_start);
        const auto seen = s.seen();
        ASSERT_TRUE(seen);
        ASSERT_TRUE(s.stage.hover(float(seen->bar.x + 6), float(seen->bar.y + 150)));
        EXPECT_FLOAT_EQ(s.opacity(), c.hovered);
        ASSERT_TRUE(s.stage.leave());
        ASSERT_TRUE(s.advance(2100));
        EXPECT_FLOAT_EQ(s.opacity(), c.after_leaving);
        // A scroll shows the bar in every mode.
        ASSERT_TRUE(s.scroll(40));
        EXPECT_FLOAT_EQ(s.opacity(), 1);
    }
}

TEST(ScrollbarStage, PressingTheTrackJumpsToCentreTheThumbAndTheSameGestureDrags) {
    Stage s({.mode = ScrollbarMode::Always});
    ASSERT_TRUE(s.stage.started());
    const auto seen = s.seen();
    ASSERT_TRUE(seen);
    const float x = float(seen->bar.x + 6);
    // 150 points down the track: the thumb's start goes to 110 of 120, offset 110 / 120 × 300.
    ASSERT_TRUE(s.stage.press(x, float(seen->bar.y + 150)));
    EXPECT_NEAR(s.offset(), 275, 0.5);
    // 6 points further: 6 × 300 / 120 more, as far as the end allows.
    ASSERT_TRUE(s.drag_to(x, float(seen->bar.y + 156)));
    EXPECT_NEAR(s.offset(), 290, 0.5);
    ASSERT_TRUE(s.drag_to(x, float(seen->bar.y + 190)));
    EXPECT_NEAR(s.offset(), 300, 0.5);
    ASSERT_TRUE(s.stage.release(x, float(seen->bar.y + 190)));
    EXPECT_NEAR(s.seen()->thumb_shift, 120, 0.01);
}

TEST(ScrollbarStage, DraggingTheThumbScrollsByTheRatioAndTheThumbFollowsAtOnce) {
    Stage s({.mode = ScrollbarMode::Always});
    ASSERT_TRUE(s.stage.started());
    const auto seen = s.seen();
    ASSERT_TRUE(seen);
    const float x = float(seen->bar.x + 6);
    // A press on the thumb does not jump.
    ASSERT_TRUE(s.stage.press(x, float(seen->bar.y + 40)));
    EXPECT_FLOAT_EQ(s.offset(), 0);
    ASSERT_TRUE(s.drag_to(x, float(seen->bar.y + 52)));
    EXPECT_NEAR(s.offset(), 30, 0.5);
    EXPECT_NEAR(s.seen()->thumb_shift, 12, 0.01);
    ASSERT_TRUE(s.drag_to(x, float(seen->bar.y + 28)));
    EXPECT_NEAR(s.offset(), 0, 0.5);
    ASSERT_TRUE(s.stage.release(x, float(seen->bar.y + 28)));
}

TEST(ScrollbarStage, ADragKeepsTheBarAwakeAndItSleepsOneIdleTimeAfterTheRelease) {
    Stage s({});
    ASSERT_TRUE(s.stage.started());
    ASSERT_TRUE(s.scroll(10));
    const auto seen = s.seen();
    ASSERT_TRUE(seen);
    const float x = float(seen->bar.x + 6);
    ASSERT_TRUE(s.stage.press(x, float(seen->bar.y + 44)));
    ASSERT_TRUE(s.advance(5000));
    EXPECT_FLOAT_EQ(s.opacity(), 1);
    ASSERT_TRUE(s.stage.release(x, float(seen->bar.y + 44)));
    // The pointer leaves the bar at once: neither the drag nor the hover keeps it shown.
    ASSERT_TRUE(s.stage.leave());
    ASSERT_TRUE(s.advance(1900));
    EXPECT_FLOAT_EQ(s.opacity(), 1);
    ASSERT_TRUE(s.advance(200));
    EXPECT_FLOAT_EQ(s.opacity(), 0);
}

TEST(ScrollbarStage, FadesRunForTheirDurationsAndEntrancesDecideTheSlide) {
    struct Case {
        const char* name;
        ScrollbarEntrance entrance;
        bool slides;
    };
    const Case cases[] = {
        {"fade: in place at once", ScrollbarEntrance::Fade, false},
        {"slide and fade: from outside", ScrollbarEntrance::SlideAndFade, true},
    };
    // The bar is 12 points thick: asleep, its track is pushed out by that much.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Six frames of 16 ms per settle: the 200 ms fades stop part of the way.
        Stage s({.motion = {2000, 200, 200, c.entrance, ScrollbarEntrance::Fade}},
                {.width = 240, .height = 240, .max_frames = 6});
        ASSERT_TRUE(s.stage.started());
        auto seen = s.seen();
        ASSERT_TRUE(seen);
        EXPECT_NEAR(seen->track_shift, 12, 0.01);
        EXPECT_FALSE(s.scroll(50));  // the fade in still runs
        seen = s.seen();
        ASSERT_TRUE(seen);
        EXPECT_GT(seen->opacity, 0.2);
        EXPECT_LT(seen->opacity, 0.8);
        if (c.slides) {
            EXPECT_GT(seen->track_shift, 0.1);
            EXPECT_LT(seen->track_shift, 6);
        } else {
            EXPECT_NEAR(seen->track_shift, 0, 0.01);
        }
        while (!s.app().settle()) {
        }
        EXPECT_FLOAT_EQ(s.opacity(), 1);
        EXPECT_NEAR(s.seen()->track_shift, 0, 0.01);
        // Going, 2 s after the scroll: eased in, so most of the bar still shows part of the way.
        ASSERT_TRUE(s.advance(1990));
        EXPECT_FALSE(s.advance(10));
        EXPECT_GT(s.opacity(), 0.4);
        EXPECT_LT(s.opacity(), 1);
        while (!s.app().settle()) {
        }
        EXPECT_FLOAT_EQ(s.opacity(), 0);
        EXPECT_NEAR(s.seen()->track_shift, 12, 0.01);
    }
}

TEST(ScrollbarStage, WithReducedMotionEveryChangeJumps) {
    Stage s({.motion = {2000, 200, 200, ScrollbarEntrance::SlideAndFade, ScrollbarEntrance::Fade}});
    ASSERT_TRUE(s.stage.started());
    ASSERT_TRUE(s.app().set_reduce_motion(true));
    ASSERT_TRUE(s.scroll(50));
    EXPECT_FLOAT_EQ(s.opacity(), 1);
    ASSERT_TRUE(s.advance(2010));
    EXPECT_FLOAT_EQ(s.opacity(), 0);
}

TEST(ScrollbarStage, AnIdleTimeWithoutEndNeverSleepsAndANaNOneSleepsAtOnce) {
    {
        Stage s({.motion = {std::numeric_limits<double>::infinity(), 0, 0, ScrollbarEntrance::Fade,
                            ScrollbarEntrance::Fade}});
        ASSERT_TRUE(s.stage.started());
        ASSERT_TRUE(s.scroll(50));
        ASSERT_TRUE(s.advance(3'000'000));
        EXPECT_FLOAT_EQ(s.opacity(), 1);
    }
    {
        Stage s({.motion = {std::nan(""), 0, 0, ScrollbarEntrance::Fade, ScrollbarEntrance::Fade}});
        ASSERT_TRUE(s.stage.started());
        ASSERT_TRUE(s.scroll(50));
        ASSERT_TRUE(s.advance(1));
        EXPECT_FLOAT_EQ(s.opacity(), 0);
    }
}

TEST(ScrollbarStage, AHorizontalBarIsARowSizingTheThumbsWidth) {
    // A horizontal bar beside the vertical scroll view reads its widths: 160 of 160, no overflow.
    Stage s({.mode = ScrollbarMode::Always, .axis = Axis::Horizontal});
    ASSERT_TRUE(s.stage.started());
    const auto seen = s.seen();
    ASSERT_TRUE(seen);
    EXPECT_FLOAT_EQ(seen->opacity, 0);  // nothing overflows: hidden even in "always" mode
    EXPECT_FLOAT_EQ(seen->thumb_box.width, seen->track.width);
    EXPECT_FLOAT_EQ(seen->thumb_box.height, seen->track.height);
}

TEST(ScrollbarPictures, AnAwakeBarAndOneMidFade) {
    Stage s({.motion = {2000, 0, 400, ScrollbarEntrance::Fade, ScrollbarEntrance::Fade}},
            {.width = 240, .height = 240, .max_frames = 12});
    ASSERT_TRUE(s.stage.started());
    ASSERT_TRUE(s.scroll(150));
    auto match = s.stage.matches("scrollbar_awake");
    EXPECT_TRUE(match) << match.message;
    // 2 s of idle, then twelve frames into a 400 ms fade out.
    ASSERT_TRUE(s.advance(1990));
    EXPECT_FALSE(s.advance(10));
    match = s.stage.matches("scrollbar_mid_fade");
    EXPECT_TRUE(match) << match.message;
}

// The engine's built-in bars, once a theme is installed as `Scrollbar.setTheme` installs it.
TEST(BuiltInScrollbarStage, AnInstalledThemeGivesScrollViewsABarThatFollowsThem) {
    WidgetStage stage(
        [](const Notes&) {
            builder::ElNode content = builder::View().test_id("content").into_element();
            content.children.push_back(
                builder::View().app_class(SharedString("h-[500px] bg-[#e2e8f0]")).into_element());
            return kiv_core::element::host::Scroll()
                .scrollbar(true)
                .test_id("scroller")
                .app_class(SharedString("w-[160px] h-[200px]"))
                .child(std::move(content))
                .into_element();
        },
        {.width = 200, .height = 240});
    ASSERT_TRUE(stage.started());
    const size_t before = stage.views().size();

    const auto theme = kiv_core::element::json_host::from_json<ScrollbarTheme>(kiv_core::element::Json::parse(
        R"({"mode": "always", "vertical": {"class": "absolute right-0 top-0 w-[8px] h-[200px]",
            "thumbClass": "bg-[#0f172a]", "accessibilityLabel": "Scroll"}})"));
    ASSERT_TRUE(theme);
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        kiv_core::core::scrollbars::install(core, &built_in, kiv_core::element::call::AnyValue::of(*theme));
    }));
    ASSERT_TRUE(stage.app().settle());
    const auto views = stage.views();
    // The wrapper, the bar, its track, thumb box and thumb.
    ASSERT_EQ(views.size(), before + 5) << stage.listing();
    const auto bar = std::find_if(views.begin(), views.end(),
                                  [](const auto& v) { return v.access.label && v.access.label->view() == "Scroll"; });
    ASSERT_NE(bar, views.end()) << stage.listing();
    EXPECT_FLOAT_EQ(float(bar->frame.width), 8);
    EXPECT_FLOAT_EQ(float((bar + 3)->frame.height), 80);
    auto match = stage.matches("scrollbar_built_in");
    EXPECT_TRUE(match) << match.message;

    // Removing the theme removes the bar.
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        kiv_core::core::scrollbars::install(core, &built_in, std::nullopt);
    }));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.views().size(), before) << stage.listing();
}

// Whether the terminal test's page shows its bar yet: a signal of the page's runtime.
struct ShowTerminalBar {
    bool on = false;
    bool operator==(const ShowTerminalBar&) const = default;
};

// In character cells the bar is an empty placeholder: nothing of it shows, whatever its mode.
TEST(ScrollbarPictures, TheTerminalFormShowsNothing) {
    WidgetStage stage(
        [](const Notes&) {
            const auto show = kiv_core::element::ambient::global<ShowTerminalBar>();
            return builder::View()
                .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                     [] { return page({.mode = ScrollbarMode::Always}, Notes()); }))
                .into_element();
        },
        {.width = 240, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ShowTerminalBar>().set({true}); }));
    const auto views = stage.views();
    const auto box = std::find_if(views.begin(), views.end(), [](const auto& v) { return v.test_id == "box"; });
    ASSERT_NE(box, views.end()) << stage.listing();
    // The placeholder is all there is of the bar, and it shows nothing.
    for (auto v = box + 1; v != views.end() && v->depth > box->depth; ++v) {
        EXPECT_EQ(v->frame.width, 0) << stage.listing();
        EXPECT_EQ(v->frame.height, 0) << stage.listing();
    }
    const auto scroller = stage.view("scroller");
    ASSERT_TRUE(scroller);
    ASSERT_TRUE(stage.app().wheel(float(scroller->frame.x + 40), float(scroller->frame.y + 40), 0, -150));
    auto match = stage.matches("scrollbar_terminal");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base::scrollbar
