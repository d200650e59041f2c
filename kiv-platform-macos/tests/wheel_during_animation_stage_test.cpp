// A wheel while a scroll view is on an animated way, on the application stage with host events and
// the stage's manual clock: whether the engine's animated scroll-to or a key started the animation,
// the wheel stops it where it shows and moves on from there, and nothing carries the view on to where
// the animation was going.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::ops::EventKind;
using kiv_core::style::StyleKey;
using kiv_host::window::EventType;

// The reference to the page's scroll view, set while the page renders.
kiv_core::element::element_ref::ElementRef* WHEEL_ANIMATION_REF = nullptr;

// A status line over a scroll view 270 high of 50 blocks 40 points high (so it scrolls at most to
// 1730); the line shows the offset the view's onScroll listener heard last.
struct WheelAnimationPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::WheelAnimationPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto heard = kiv_core::element::reactive::signal(-1);
        auto ref = kiv_core::element::ambient::element_ref();
        if (WHEEL_ANIMATION_REF) *WHEEL_ANIMATION_REF = ref;
        host::Scroll scroll;
        std::move(scroll).h(270).listen_scroll(
            EventKind::Scroll, builder::Listener<kiv_core::element::events::Point>::of_event(
                                   [heard](const kiv_core::element::events::Point& at) { heard.set(int(at.y.value)); }));
        for (int i = 0; i < 50; ++i)
            std::move(scroll).child(builder::View()
                                        .h(40)
                                        .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexShrink, 0); })
                                        .child(builder::Text(SharedString(fmt::format("Block {}", i)))));
        auto scroll_el = std::move(scroll).into_element();
        scroll_el.attrs.mut().target = *ref.target();
        return builder::View()
            .h(300)
            .flex_col()
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::Text([heard] { return SharedString(fmt::format("heard {}", heard.get())); }).h(30))
            .child(std::move(scroll_el));
    }
};

// The platform's offset of the page's scroll view, as it shows now.
float wheel_animation_offset(AppStage& stage) {
    for (const MountedView& v : stage.mounted()) {
        if (v.kind != view::ViewKind::Scroll) continue;
        const auto shown = stage.surface().mount().get(v.id);
        if (shown && shown->state().parts().scroll) return shown->state().parts().scroll->offset();
    }
    ADD_FAILURE() << "no scroll view: " << stage.listing();
    return -1;
}

kiv_host::window::Event wheel_animation_event(AppStage& stage, EventType type) {
    kiv_host::window::Event e;
    e.type = type;
    e.location = {200, 150};
    e.timestamp = stage.host().media_clock().now();
    return e;
}

TEST(WheelDuringAnimation, AWheelStopsAnAnimatedScrollWhereItShowsAndMovesOnFromThere) {
    struct Start {
        const char* name;
        float target;
        std::function<void(AppStage&)> start;
    };
    const Start starts[] = {
        {"the engine's animated scroll to 1200", 1200,
         [](AppStage& stage) {
             ASSERT_TRUE(stage.on_engine([](kiv_core::core::Core& core) {
                 auto entered = core.comps().runtime.enter();
                 (void)WHEEL_ANIMATION_REF->scroll_to(0, 1200, true);
             }));
         }},
        {"the End key under the pointer", 1730,
         [](AppStage& stage) {
             auto down = wheel_animation_event(stage, EventType::KeyDown);
             down.key_code = kiv_host::window::key::END;
             stage.host().inject(stage.window(), down);
             auto up = down;
             up.type = EventType::KeyUp;
             stage.host().inject(stage.window(), up);
         }},
    };
    // Each wheel takes the view 100 points back towards its start.
    struct Wheel {
        const char* name;
        std::vector<kiv_host::window::Event> (*events)(AppStage&);
    };
    const Wheel wheels[] = {
        {"a trackpad's points",
         [](AppStage& stage) {
             auto e = wheel_animation_event(stage, EventType::ScrollWheel);
             e.delta_y = 100;
             e.precise_deltas = true;
             return std::vector{e};
         }},
        {"a mouse wheel's lines",
         [](AppStage& stage) {
             auto e = wheel_animation_event(stage, EventType::ScrollWheel);
             e.delta_y = 10;
             return std::vector{e};
         }},
        {"a trackpad gesture",
         [](AppStage& stage) {
             using kiv_host::window::Phase;
             auto e = wheel_animation_event(stage, EventType::ScrollWheel);
             e.precise_deltas = true;
             std::vector<kiv_host::window::Event> out;
             for (auto [phase, dy] : {std::pair{Phase::MayBegin, 0.0}, std::pair{Phase::Began, 60.0},
                                      std::pair{Phase::Changed, 40.0}, std::pair{Phase::Ended, 0.0}}) {
                 e.phase = phase;
                 e.delta_y = dy;
                 out.push_back(e);
             }
             return out;
         }},
    };
    for (const Start& s : starts)
        for (const Wheel& w : wheels) {
            SCOPED_TRACE(fmt::format("{}, then {}", s.name, w.name));
            kiv_core::element::element_ref::ElementRef ref;
            WHEEL_ANIMATION_REF = &ref;
            StageOptions options;
            options.width = 400;
            options.height = 300;
            AppStage stage(component::Root::of<WheelAnimationPage>([] { return component::NoProps{}; }), options);
            ASSERT_TRUE(stage.started()) << stage.listing();
            ASSERT_TRUE(stage.mouse_move(200, 150));
            ASSERT_EQ(wheel_animation_offset(stage), 0);

            // The animation starts, and three frames take it part of its way.
            s.start(stage);
            ASSERT_TRUE(stage.settle_between_frames());
            std::vector<float> shown;
            for (int i = 0; i < 4; ++i) {
                stage.frames(1);
                ASSERT_TRUE(stage.settle_between_frames());
                shown.push_back(wheel_animation_offset(stage));
            }
            const float mid = shown.back();
            ASSERT_TRUE(std::is_sorted(shown.begin(), shown.end())) << fmt::format("{}", fmt::join(shown, ", "));
            ASSERT_GT(mid, 200.0f);
            ASSERT_LT(mid, s.target - 200);

            // The wheel, frame by frame, then long enough for the animation to have ended had it gone on.
            for (const auto& e : w.events(stage)) stage.host().inject(stage.window(), e);
            ASSERT_TRUE(stage.settle_between_frames());
            std::vector<float> after;
            for (int i = 0; i < 8; ++i) {
                stage.frames(1);
                ASSERT_TRUE(stage.settle_between_frames());
                after.push_back(wheel_animation_offset(stage));
            }
            ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1000))) << stage.listing();
            after.push_back(wheel_animation_offset(stage));
            const std::string seen = fmt::format("{} then {}", fmt::join(shown, ", "), fmt::join(after, ", "));
            // Only back from where the animation showed, to 100 points before it.
            for (const float y : after) {
                EXPECT_LE(y, mid) << seen;
                EXPECT_GE(y, mid - 100) << seen;
            }
            EXPECT_EQ(after.back(), mid - 100) << seen;
            EXPECT_TRUE(stage.find_text(fmt::format("heard {}", int(mid - 100)))) << seen << "\n" << stage.listing();
            WHEEL_ANIMATION_REF = nullptr;
        }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
