// The dock area's compact presentation on the widget stage: the width that chooses it, the tab
// strip over one content pane (tab clicks across groups), the side docks' drawers and bottom sheet
// opened through the area's native methods and closed by the backdrop, by Escape and by another
// drawer, their slide on the manual clock, their place above the on-screen keyboard, and window
// resizes across 600 points in the area's own and in an owner's layout (every panel mounted).

#include "dock_support.h"

#include "kiv-base/dock/compact.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/time/time.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::dock::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using dock_area::DockAreaApi;
using dock_area::DockAreaEvent;
using dock_area::DockAreaProps;
using dock_area::DockPanel;
using dock_area::OptionalLayout;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using kiv_core::time::Duration;
using CompactLines = std::vector<std::string>;

// A center of two groups, [a, b] and [c], and three docks: files on the left (120), outline on the
// right (150) and log at the bottom (140).
constexpr const char* COMPACT_LAYOUT = R"({
    "center":{"type":"split","id":1,"axis":"horizontal","children":[
        {"type":"tabs","id":2,"panels":["a","b"]},
        {"type":"tabs","id":3,"panels":["c"]}],"sizes":[200,null]},
    "left":{"layout":{"type":"tabs","id":10,"panels":["files"]},"size":120},
    "right":{"layout":{"type":"tabs","id":30,"panels":["outline"]},"size":150},
    "bottom":{"layout":{"type":"tabs","id":20,"panels":["log"]},"size":140}})";

const char* compact_colour(std::string_view panel) {
    if (panel == "a") return "bg-[#fde68a]";
    if (panel == "b") return "bg-[#fecaca]";
    if (panel == "c") return "bg-[#bbf7d0]";
    if (panel == "files") return "bg-[#bfdbfe]";
    if (panel == "outline") return "bg-[#fbcfe8]";
    return "bg-[#e9d5ff]";
}

std::string compact_event(const DockAreaEvent& event) {
    using Kind = DockAreaEvent::Kind;
    switch (event.kind) {
        case Kind::LayoutChange: return "layoutChange " + describe(area::Area::from_layout(event.layout.layout));
        case Kind::PanelActiveChange: return fmt::format("panelActiveChange {} {}", event.active.panel.view(), event.active.active);
        case Kind::PanelRemove: return fmt::format("panelRemove {}", event.removal.panel.view());
        case Kind::ZoomChange: return fmt::format("zoomChange {}", event.zoom.panel ? event.zoom.panel->view() : "-");
        case Kind::DockOpenChange:
            return fmt::format("dockOpenChange {} {}", state::placement_name(event.dock.placement), event.dock.open);
    }
    return "other";
}

struct CompactSetup {
    // The owner's layout: absent for an area that keeps its own.
    std::shared_ptr<std::optional<Signal<OptionalLayout>>> owner_layout;
    std::optional<bool> compact;
    // The area's height; its width is the window's less the page's margins.
    float height = 260;
    // The drawers' backdrop shows dimmed.
    bool backdrop = true;
};

// A dock area as wide as the window allows (16 points each side), every panel a coloured box with
// its name, and every event noted.
WidgetStage::Build compact_build(CompactSetup setup = {}) {
    return [setup](const Notes& notes) -> builder::ElNode {
        DockAreaProps props = DockAreaProps::initial();
        reserve_test_ids();
        const OptionalLayout saved(layout_of(COMPACT_LAYOUT));
        if (setup.owner_layout) {
            const auto cell = Signal<OptionalLayout>::new_(saved);
            *setup.owner_layout = cell;
            props.layout = Prop<OptionalLayout>(reactive::reactive_of<OptionalLayout>(cell));
        } else {
            props.default_layout = Prop<OptionalLayout>(saved);
        }
        props.compact = Prop<std::optional<bool>>(setup.compact);
        props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row bg-[#e2e8f0]"));
        props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm text-[#1e293b]"));
        if (setup.backdrop)
            props.backdrop_class = Prop<std::optional<SharedString>>(SharedString("bg-[#0f172a]/40"));
        props.drawer_class = Prop<std::optional<SharedString>>(SharedString("bg-white"));
        props.sheet_class = Prop<std::optional<SharedString>>(SharedString("bg-white"));
        props.render_panel = Prop<dock_area::PanelRenderer>(render::Renderer<DockPanel>::of([](const DockPanel& p) {
            return builder::View()
                .test_id(fmt::format("panel-{}", p.id.view()))
                .app_class(SharedString(fmt::format("items-center justify-center {}", compact_colour(p.id.view()))))
                .child(builder::Text(p.id).app_class(SharedString("text-sm text-[#1e293b]")))
                .into_element();
        }));
        auto area = kiv_core::element::component::ComponentElement<DockArea>(std::move(props))
                        .on_event(builder::Listener<DockAreaEvent>::of_event(
                            [notes](const DockAreaEvent& e) { notes.add(compact_event(e)); }));
        const float height = setup.height;
        return builder::View()
            .test_id("frame")
            .style_with([height](kiv_core::element::style::StyleRefinement& r) {
                namespace setters = kiv_core::element::style::setters;
                using kiv_core::geometry::Length;
                using kiv_core::geometry::Points;
                using kiv_core::style::StyleKey;
                const float width = kiv_core::element::ambient::window().width.value - 32;
                setters::length(r, StyleKey::Width, reactive::Reactive<Length>(Length(Points(width))));
                setters::length(r, StyleKey::Height, reactive::Reactive<Length>(Length(Points(height))));
                setters::keyword(r, StyleKey::Display, "grid");
                setters::css(r, StyleKey::GridTemplateColumns, reactive::Reactive<SharedString>(SharedString("1fr")));
                setters::css(r, StyleKey::GridTemplateRows, reactive::Reactive<SharedString>(SharedString("1fr")));
            })
            .child(std::move(area).into_element())
            .into_element();
    };
}

// The tabs mounted, each as "name" or "name*" when selected, in mount order.
std::string compact_tabs(const WidgetStage& stage) {
    std::string out;
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].access.role != kiv_core::ops::AccessibilityRole::Tab) continue;
        std::string name;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (!views[j].text.empty()) {
                name = views[j].text;
                break;
            }
        out += (out.empty() ? "" : " ") + name + (views[i].access.state.selected ? "*" : "");
    }
    return out;
}

// Whether a panel's content is mounted, and shown: hidden when it or a parent is not displayed.
std::string compact_shown(const WidgetStage& stage, std::string_view panel) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != fmt::format("panel-{}", panel)) continue;
        if (views[i].hidden || views[i].frame.width == 0) return "hidden";
        // A parent with display none leaves its children without a frame of their own.
        int depth = views[i].depth;
        for (size_t j = i; j-- > 0;)
            if (views[j].depth < depth) {
                if (views[j].hidden) return "hidden";
                depth = views[j].depth;
            }
        return "shown";
    }
    return "unmounted";
}

std::string compact_all_shown(const WidgetStage& stage) {
    std::string out;
    for (const char* p : {"a", "b", "c", "files", "outline", "log"})
        out += fmt::format("{}{}={}", out.empty() ? "" : " ", p, compact_shown(stage, p));
    return out;
}

bool compact_click_tab(WidgetStage& stage, std::string_view panel) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].access.role != kiv_core::ops::AccessibilityRole::Tab) continue;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (views[j].text == panel) {
                const auto& f = views[i].frame;
                const float x = float(f.x + f.width / 2), y = float(f.y + f.height / 2);
                return stage.press(x, y) && stage.release(x, y);
            }
    }
    return false;
}

// The frame of a panel's content.
kiv_host::geometry::Rect compact_frame(const WidgetStage& stage, std::string_view panel) {
    const auto v = stage.view(fmt::format("panel-{}", panel));
    return v ? v->frame : kiv_host::geometry::Rect{};
}

TEST(DockCompact, TheAreasWidthChoosesThePresentation) {
    struct CompactWidthRow {
        const char* what;
        float area_width;
        std::optional<bool> compact;
        bool expect_compact;
    };
    const CompactWidthRow rows[] = {
        {"just below 600", 599, std::nullopt, true},
        // A 600 × 260 area: its width, not its height, decides.
        {"600 exactly", 600, std::nullopt, false},
        {"wide", 900, std::nullopt, false},
        {"narrow but told not to be", 360, false, false},
        {"wide but told to be", 900, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CompactSetup setup;
        setup.compact = row.compact;
        WidgetStage stage(compact_build(setup), {.width = row.area_width + 32, .height = 300});
        ASSERT_TRUE(stage.started());
        const auto frame = stage.view("frame");
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->frame.width, row.area_width);
        EXPECT_EQ(frame->frame.height, 260);
        // The strip lists the center's panels, then each drawer's tree has its own tabs; the regular
        // layout mounts the left dock, the center, the bottom dock and the right dock.
        EXPECT_EQ(compact_tabs(stage), row.expect_compact ? "a* b c files* outline* log*" : "files* a* b c* log* outline*")
            << stage.listing();
    }
}

TEST(DockCompact, TheStripListsEveryCenterGroupsTabsAndShowsOnePanel) {
    WidgetStage stage(compact_build(), {.width = 400, .height = 300});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(compact_tabs(stage), "a* b c files* outline* log*");
    // Every panel mounted; only the first group's active panel shows, and no drawer is open.
    EXPECT_EQ(compact_all_shown(stage), "a=shown b=hidden c=hidden files=hidden outline=hidden log=hidden")
        << stage.listing();
    const auto a = compact_frame(stage, "a");
    EXPECT_EQ(a.width, 368);
    EXPECT_EQ(a.x, 16);
    auto picture = stage.matches("dock_compact_strip");
    EXPECT_TRUE(picture) << picture.message;
    stage.clear_notes();
    // Another group's tab: its panel shows and only it is marked. It was its group's active tab
    // already, so the layout does not change.
    ASSERT_TRUE(compact_click_tab(stage, "c"));
    EXPECT_EQ(compact_tabs(stage), "a b c* files* outline* log*");
    EXPECT_EQ(compact_all_shown(stage), "a=hidden b=hidden c=shown files=hidden outline=hidden log=hidden");
    EXPECT_TRUE(stage.notes().empty()) << stage.notes()[0];
    // Back to the first group, on its other tab: the layout selects it.
    ASSERT_TRUE(compact_click_tab(stage, "b"));
    EXPECT_EQ(compact_tabs(stage), "a b* c files* outline* log*");
    EXPECT_EQ(compact_all_shown(stage), "a=hidden b=shown c=hidden files=hidden outline=hidden log=hidden");
    EXPECT_EQ(stage.notes(),
              (CompactLines{"layoutChange H1[T2(a,b*):200,T3(c*):-] left=T10(files*) 120 open right=T30(outline*) 150 "
                            "open bottom=T20(log*) 140 open",
                            "panelActiveChange a false", "panelActiveChange b true"}));
}

TEST(DockCompact, DrawersSlideInOneAtATimeAndTheBackdropOrEscapeClosesThem) {
    WidgetStage stage(compact_build(), {.width = 400, .height = 300});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) { api.set_dock_open(DockPlacement::Left, true); }));
    EXPECT_EQ(stage.notes(), (CompactLines{"dockOpenChange left true"}));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(280)));
    EXPECT_EQ(compact_shown(stage, "files"), "shown") << stage.listing();
    // The drawer sits on the window's left edge, as wide as the dock, from the top to the bottom.
    const auto files = compact_frame(stage, "files");
    EXPECT_EQ(files.x, 0);
    EXPECT_EQ(files.y + files.height, 300);
    EXPECT_EQ(files.width, 120);
    auto drawer_picture = stage.matches("dock_compact_drawer");
    EXPECT_TRUE(drawer_picture) << drawer_picture.message;
    // Opening the right drawer closes the left one; it slides out over 200 ms, then goes.
    stage.clear_notes();
    ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) { api.toggle_dock(DockPlacement::Right); }));
    EXPECT_EQ(stage.notes(), (CompactLines{"dockOpenChange left false", "dockOpenChange right true"}));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(280)));
    EXPECT_EQ(compact_shown(stage, "files"), "hidden");
    EXPECT_EQ(compact_shown(stage, "outline"), "shown");
    const auto outline = compact_frame(stage, "outline");
    EXPECT_EQ(outline.x + outline.width, 400);
    EXPECT_EQ(outline.width, 150);
    // A press on the backdrop, left of the drawer, closes it.
    stage.clear_notes();
    ASSERT_TRUE(stage.press(100, 150) && stage.release(100, 150));
    EXPECT_EQ(stage.notes(), (CompactLines{"dockOpenChange right false"}));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(200)));
    EXPECT_EQ(compact_shown(stage, "outline"), "hidden");
    // The bottom sheet: as tall as the dock, on the window's bottom edge; Escape closes it.
    ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) { api.set_dock_open(DockPlacement::Bottom, true); }));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(280)));
    EXPECT_EQ(compact_shown(stage, "log"), "shown");
    const auto log = compact_frame(stage, "log");
    EXPECT_EQ(log.y + log.height, 300) << stage.listing();
    EXPECT_EQ(log.width, 400);
    auto sheet_picture = stage.matches("dock_compact_sheet");
    EXPECT_TRUE(sheet_picture) << sheet_picture.message;
    stage.clear_notes();
    ASSERT_TRUE(stage.key(kiv_host::window::key::ESCAPE));
    EXPECT_EQ(stage.notes(), (CompactLines{"dockOpenChange bottom false"}));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(200)));
    EXPECT_EQ(compact_all_shown(stage), "a=shown b=hidden c=hidden files=hidden outline=hidden log=hidden");
    // The layout's own open flags never changed.
    ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) {
        const Area now = api.cx.latest();
        EXPECT_TRUE(now.dock(DockPlacement::Left)->dock.open);
        EXPECT_TRUE(now.dock(DockPlacement::Right)->dock.open);
        EXPECT_TRUE(now.dock(DockPlacement::Bottom)->dock.open);
    }));
}

// The colour shown at a point of the window, as 0xRRGGBB.
uint32_t compact_colour_at(WidgetStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale();
    return shot->pixel(int(x * scale), int(y * scale)) & 0xffffffu;
}

TEST(DockCompact, TheSlideTakes280MillisecondsInAndNoneUnderReducedMotion) {
    // The left drawer's content, 120 wide, right of its middle.
    const float x = 100, y = 150;
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        WidgetStage stage(compact_build(), {.width = 400, .height = 300});
        ASSERT_TRUE(stage.started());
        if (reduced) {
            ASSERT_TRUE(stage.app().set_reduce_motion(true));
        }
        ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) { api.set_dock_open(DockPlacement::Left, true); }, false));
        ASSERT_TRUE(stage.app().settle_between_frames());
        // 100 ms in: still sliding, unless motion is reduced.
        stage.app().frames(6);
        (void)stage.app().settle_between_frames();
        EXPECT_EQ(compact_colour_at(stage, x, y) == 0xbfdbfeu, reduced);
        stage.app().frames(6);
        (void)stage.app().settle_between_frames();
        EXPECT_EQ(compact_colour_at(stage, x, y) == 0xbfdbfeu, reduced) << "200 ms in";
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(80)));
        EXPECT_EQ(compact_colour_at(stage, x, y), 0xbfdbfeu) << "in place after 280 ms";
    }
}

void compact_environment(WidgetStage& stage, float keyboard) {
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.safe_area = {kiv_core::geometry::Points(47), kiv_core::geometry::Points(0),
                                 kiv_core::geometry::Points(34), kiv_core::geometry::Points(0)};
        environment.keyboard_height = kiv_core::geometry::Points(keyboard);
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.app().settle());
}

TEST(DockCompact, DrawersAndTheSheetStayAboveTheOnScreenKeyboard) {
    // A keyboard of 300 over a bottom inset of 34 lifts them by 266; below a top inset of 47 the
    // sheet may then be 800 − 47 − 266 = 487 high.
    const auto placement_rows = std::vector<std::pair<float, DockPlacement>>{
        {0, DockPlacement::Bottom}, {300, DockPlacement::Bottom}, {300, DockPlacement::Left}, {300, DockPlacement::Right}};
    for (const auto& [keyboard, placement] : placement_rows) {
        SCOPED_TRACE(fmt::format("{} with a keyboard of {}", state::placement_name(placement), keyboard));
        WidgetStage stage(compact_build(), {.width = 400, .height = 800});
        ASSERT_TRUE(stage.started());
        compact_environment(stage, keyboard);
        ASSERT_TRUE(dock_api(stage, [placement](const DockAreaApi& api) { api.set_dock_open(placement, true); }));
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(280)));
        const char* panel = placement == DockPlacement::Bottom ? "log" : placement == DockPlacement::Left ? "files" : "outline";
        // The panel's content is below its group's 28-point tab bar.
        const auto f = compact_frame(stage, panel);
        EXPECT_EQ(f.y + f.height, 800 - (keyboard > 0 ? 266 : 0)) << stage.listing();
        if (placement == DockPlacement::Bottom)
            EXPECT_EQ(f.height, 140 - 28);
        else
            EXPECT_EQ(f.y, 28);
    }
    // The placement rule itself, for a sheet taller than the room.
    EXPECT_EQ(compact::drawer_place(DockPlacement::Bottom, 266, 600, 487),
              (compact::DrawerPlace{std::nullopt, 266.0f, 0.0f, 0.0f, std::nullopt, 600.0f, 487.0f}));
    EXPECT_EQ(compact::drawer_place(DockPlacement::Bottom, 0, 600, 753),
              (compact::DrawerPlace{std::nullopt, 0.0f, 0.0f, 0.0f, std::nullopt, 600.0f, std::nullopt}));
    EXPECT_EQ(compact::drawer_place(DockPlacement::Left, 266, 120, 487),
              (compact::DrawerPlace{0.0f, 266.0f, 0.0f, std::nullopt, 120.0f, std::nullopt, std::nullopt}));
}

TEST(DockCompact, ResizesAcross600KeepEveryPanelMountedAndCloseTheDrawer) {
    for (const bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "an owner's layout" : "the area's own layout");
        CompactSetup setup;
        if (owned) setup.owner_layout = std::make_shared<std::optional<Signal<OptionalLayout>>>();
        WidgetStage stage(compact_build(setup), {.width = 800, .height = 300});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(compact_tabs(stage), "files* a* b c* log* outline*");
        EXPECT_EQ(compact_all_shown(stage), "a=shown b=hidden c=shown files=shown outline=shown log=shown");
        stage.clear_notes();
        ASSERT_TRUE(stage.app().resize(400, 300));
        EXPECT_EQ(compact_tabs(stage), "a* b c files* outline* log*") << stage.listing();
        EXPECT_EQ(compact_all_shown(stage), "a=shown b=hidden c=hidden files=hidden outline=hidden log=hidden");
        // The docks count as closed while no drawer shows them; what the layout displays is
        // unchanged.
        EXPECT_EQ(stage.notes(), (CompactLines{"dockOpenChange left false", "dockOpenChange right false",
                                               "dockOpenChange bottom false"}));
        // A drawer in an owner's layout opens without a layout change.
        stage.clear_notes();
        ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) { api.set_dock_open(DockPlacement::Left, true); }));
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(280)));
        EXPECT_EQ(compact_shown(stage, "files"), "shown");
        EXPECT_EQ(stage.notes(), (CompactLines{"dockOpenChange left true"}));
        // Back across 600 with the drawer open: the regular layout, every panel mounted, the docks
        // as the layout has them and no drawer left open.
        stage.clear_notes();
        ASSERT_TRUE(stage.app().resize(800, 300));
        EXPECT_EQ(compact_tabs(stage), "files* a* b c* log* outline*");
        EXPECT_EQ(compact_all_shown(stage), "a=shown b=hidden c=shown files=shown outline=shown log=shown");
        ASSERT_TRUE(stage.app().resize(400, 300));
        EXPECT_EQ(compact_all_shown(stage), "a=shown b=hidden c=hidden files=hidden outline=hidden log=hidden")
            << "the drawer closed with the switch";
    }
}

}  // namespace
}  // namespace kiv_base::dock::testing
