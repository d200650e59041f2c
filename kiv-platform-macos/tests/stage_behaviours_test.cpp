// Behaviours of the running application, played through the application stage: keys over an open
// overlay, classes given to a component element, a late interval, a very deep view and a very long
// title. Each goes through the real driver on its engine thread, the surface and the headless host.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/keys.h"
#include "kiv-core/core/core.h"
#include "kiv-core/style/parse.h"
#include "kiv-platform-macos/surface/surface.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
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
using kiv_core::time::Duration;

StageOptions behaviours_window() {
    StageOptions options;
    options.width = 400;
    options.height = 300;
    return options;
}

uint32_t behaviours_rgb(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

// --- Escape and Back over an open overlay ---

// A page with an overlay that listens for Cancel; the line above it counts the cancels it heard.
struct CancelPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::CancelPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto cancels = kiv_core::element::reactive::signal(0);
        auto overlay = host::Overlay().w(120).h(40).bg(AdaptiveColor::rgb(0x3050c0, 0x3050c0)).child(
            builder::Text(SharedString("popover")));
        host::listen(overlay.node(), EventKind::Cancel,
                     builder::Listener<builder::Unit>::without_event([cancels] { cancels.set(cancels.get_untracked() + 1); }));
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::Text([cancels] { return SharedString(fmt::format("cancels {}", cancels.get())); }).h(30))
            .child(std::move(overlay));
    }
};

TEST(StageBehaviours, EscapeAndBackOverAnOverlayThatListensForCancelSendItCancel) {
    AppStage stage(component::Root::of<CancelPage>([] { return component::NoProps{}; }), behaviours_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("popover")) << stage.listing();
    ASSERT_TRUE(stage.find_text("cancels 0")) << stage.listing();
    namespace key = kiv_host::window::key;
    namespace mod = kiv_host::window::modifier;
    // Escape, then the desktop's Back (the primary modifier with "["), each reach the overlay as one Cancel.
    ASSERT_TRUE(stage.key(key::ESCAPE, "\x1b"));
    EXPECT_TRUE(stage.find_text("cancels 1")) << stage.listing();
    ASSERT_TRUE(stage.key(0x21, "[", mod::PRIMARY));
    EXPECT_TRUE(stage.find_text("cancels 2")) << stage.listing();
    // The window did not close on either.
    EXPECT_TRUE(stage.window().is_visible());
    const auto events = stage.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const SeenEvent& e) { return e.kind == EventKind::Cancel && e.handled; }),
              2);
}

// --- classes given to a component element ---

constexpr uint32_t BOX_RED = 0xd02020, BOX_BLUE = 0x2040d0;

// A component whose root is a plain 100 × 60 box: the classes its caller gives it colour it.
struct PlainBox {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::PlainBox";
    static builder::ElNode view(Props&, uint32_t) { return builder::View().w(100).h(60); }
};

// A button that switches the colour the page gives the box component.
struct BoxPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::BoxPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto blue = kiv_core::element::reactive::signal(false);
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .flex_col()
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::Text(SharedString("switch")).h(30).on_press([blue] { blue.set(!blue.get_untracked()); }))
            .child(builder::View(component::component_element<PlainBox>({})).bg([blue] {
                const uint32_t c = blue.get() ? BOX_BLUE : BOX_RED;
                return AdaptiveColor::rgb(c, c);
            }));
    }
};

TEST(StageBehaviours, ChangedClassesOnAComponentElementRestyleTheComponentsRoot) {
    AppStage stage(component::Root::of<BoxPage>([] { return component::NoProps{}; }), behaviours_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(behaviours_rgb(*stage.screenshot(), 50, 60), BOX_RED) << stage.listing();
    ASSERT_TRUE(stage.click_text("switch"));
    EXPECT_EQ(behaviours_rgb(*stage.screenshot(), 50, 60), BOX_BLUE) << stage.listing();
    ASSERT_TRUE(stage.click_text("switch"));
    EXPECT_EQ(behaviours_rgb(*stage.screenshot(), 50, 60), BOX_RED) << stage.listing();
    // Outside the box the page shows.
    EXPECT_EQ(behaviours_rgb(*stage.screenshot(), 150, 60), 0xffffffu);
}

// --- an interval slower than its period ---

// Ticks of the interval, counted on the engine thread; while `late_clock` is set each tick takes
// 200 ms of the engine's time, twenty times its period, and notes the number of batches the core
// had made when it ran: ticks of one turn would note the same number.
std::atomic<int> interval_ticks{0};
std::atomic<const kiv_core::time::Clock*> late_clock{nullptr};
std::atomic<const kiv_core::core::Core*> interval_core{nullptr};
std::vector<uint64_t> late_tick_batches;

struct IntervalPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::IntervalPage";
    static builder::ElNode view(Props&, uint32_t) {
        auto shown = kiv_core::element::reactive::signal(0);
        kiv_core::element::ambient::set_interval(Duration::from_millis(10), [shown] {
            shown.set(++interval_ticks);
            if (const auto* clock = late_clock.load()) {
                if (const auto* core = interval_core.load()) late_tick_batches.push_back(core->batches);
                clock->advance_by(Duration::from_millis(200));
            }
        });
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .child(builder::Text([shown] { return SharedString(fmt::format("ticks {}", shown.get())); }));
    }
};

TEST(StageBehaviours, ALateIntervalRunsAtMostOncePerEngineTurn) {
    interval_ticks = 0;
    late_clock = nullptr;
    interval_core = nullptr;
    late_tick_batches.clear();
    AppStage stage(component::Root::of<IntervalPage>([] { return component::NoProps{}; }), behaviours_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.advance(Duration::from_millis(30)));
    EXPECT_EQ(interval_ticks, 3);

    // From now on each tick runs far longer than the period. The engine's clock reaches the next
    // tick, and the engine takes a few turns.
    ASSERT_TRUE(stage.on_engine([](kiv_core::core::Core& core) { interval_core = &core; }));
    late_clock = &stage.engine_clock();
    stage.engine_clock().advance_by(Duration::from_millis(10));
    for (int turn = 1; turn <= 6; ++turn) ASSERT_TRUE(stage.on_engine([](kiv_core::core::Core&) {}));
    late_clock = nullptr;
    ASSERT_GE(late_tick_batches.size(), 6u);
    // Every late tick ran in a turn of its own, which committed what it showed.
    for (size_t i = 1; i < late_tick_batches.size(); ++i)
        EXPECT_GT(late_tick_batches[i], late_tick_batches[i - 1]) << "tick " << i;

    // Back on time, the interval catches up and the application settles with the count shown.
    ASSERT_TRUE(stage.advance(Duration::from_millis(100)));
    EXPECT_TRUE(stage.find_text(fmt::format("ticks {}", interval_ticks.load()))) << stage.listing();
}

// --- a very deep view ---

constexpr int STAGE_DEEP = 10'000;

// Views nested 10,000 deep, each 1 point inside its parent, around a green box.
struct DeepPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::DeepPage";
    static builder::ElNode view(Props&, uint32_t) {
        builder::ElNode inner = builder::View().w(20).h(20).bg(AdaptiveColor::rgb(0x20a040, 0x20a040));
        for (int i = 0; i < STAGE_DEEP; ++i)
            inner = builder::View().app_class(SharedString("w-[200px] h-[100px]")).child(std::move(inner));
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::Text(SharedString("deep")).h(20))
            .child(std::move(inner));
    }
};

TEST(StageBehaviours, AViewNestedTenThousandDeepCommitsLaysOutAndDraws) {
    StageOptions options = behaviours_window();
    options.wait = std::chrono::seconds(120);
    AppStage stage(component::Root::of<DeepPage>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started());
    const auto views = stage.mounted();
    int deepest = 0;
    std::optional<MountedView> box;
    for (const auto& v : views) {
        if (v.depth > deepest) {
            deepest = v.depth;
            box = v;
        }
    }
    EXPECT_GE(deepest, STAGE_DEEP);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->frame.width, 20);
    EXPECT_EQ(box->frame.height, 20);
    EXPECT_EQ(box->frame.y, 20);
    const auto shot = stage.screenshot();
    EXPECT_EQ(behaviours_rgb(*shot, 10, 30), 0x20a040u);
    EXPECT_EQ(behaviours_rgb(*shot, 300, 200), 0xffffffu);
}

// --- a very long title ---

// A title of 200,000 characters without a break, once wrapped in a box 180 points wide and once
// cut to one line with an ellipsis.
struct LongTitlePage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::LongTitlePage";
    static builder::ElNode view(Props&, uint32_t) {
        std::string title;
        title.reserve(200'000);
        while (title.size() < 200'000) title += "Tidings";
        title.resize(200'000);
        const SharedString text(title);
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .flex_row()
            .gap(20)
            .bg(AdaptiveColor::rgb(0xffffff, 0xffffff))
            .child(builder::View().w(180).h(300).child(builder::Text(text).text_color(AdaptiveColor::rgb(0, 0))))
            .child(builder::View().w(180).child(
                builder::Text(text).app_class(SharedString("truncate")).text_color(AdaptiveColor::rgb(0, 0))));
    }
};

TEST(StageBehaviours, ATitleOfTwoHundredThousandCharactersDrawsWrappedOrCut) {
    StageOptions options = behaviours_window();
    options.wait = std::chrono::seconds(120);
    AppStage stage(component::Root::of<LongTitlePage>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started());
    const auto shot = stage.screenshot();
    // Ink in both columns: the wrapped one fills its box line under line, the cut one has one line.
    auto inked = [&](int x0, int x1, int y0, int y1) {
        int dark = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if ((shot->pixel(x, y) & 0xff) < 0x80) ++dark;
        return dark;
    };
    EXPECT_GT(inked(0, 180, 0, 20), 50);
    EXPECT_GT(inked(0, 180, 260, 300), 50) << "the wrapped title goes on down its box";
    EXPECT_GT(inked(200, 380, 0, 20), 50);
    EXPECT_EQ(inked(200, 380, 30, 300), 0) << "the cut title keeps to one line";
    auto match = kiv_host::testing::compare_to_reference(
        *shot, "kiv-platform-macos/tests/reference/stage_long_title.png", {.channel = 2, .pixel_share = 0.002});
    EXPECT_TRUE(match) << match.message;
}

// --- an open overlay keeps its list row ---

// A virtual list of 10,000 rows 40 points high whose first row holds an open overlay placed apart
// from any anchor.
struct ListWithPopover {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::ListWithPopover";
    static builder::ElNode view(Props&, uint32_t) {
        builder::VirtualList list;
        auto& el = list.list();
        el.count = uint32_t(10'000);
        el.config.estimated_item_size = 40;
        el.renderer = std::make_shared<const std::function<builder::ElNode(const builder::Position&, const builder::RowExtraFn&)>>(
            [](const builder::Position& position, const builder::RowExtraFn&) -> builder::ElNode {
                auto row = builder::View().h(40).child(
                    builder::Text([position] { return SharedString(fmt::format("Row {}", position.index())); }));
                if (position.index() == 0)
                    std::move(row).child(host::Overlay().w(100).h(30).child(builder::Text(SharedString("popover"))));
                return row;
            });
        auto height = kiv_core::style::parse_value(StyleKey::Height, kiv_core::style::StyleValue::num(300));
        const std::vector<kiv_core::style::StyleDecl> decls{kiv_core::style::StyleDecl::value_of(StyleKey::Height, *height)};
        std::move(list).inline_style(builder::Style::from_decls(decls));
        return builder::View().h(300).flex_col().child(std::move(list));
    }
};

TEST(StageBehaviours, AnOpenOverlayKeepsTheListRowThatHoldsIt) {
    AppStage stage(component::Root::of<ListWithPopover>([] { return component::NoProps{}; }), behaviours_window());
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("popover")) << stage.listing();
    // Scrolled 200 rows down: row 0 left the list's window long ago, but its overlay still shows.
    for (int step = 0; step < 20; ++step) ASSERT_TRUE(stage.wheel(200, 150, 0, -400));
    ASSERT_TRUE(stage.advance(Duration::from_millis(1000))) << stage.listing();
    ASSERT_TRUE(stage.find_text("Row 200")) << stage.listing();
    EXPECT_TRUE(stage.find_text("popover")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Row 0")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
