// Tab drags on the widget stage: the host's pointer presses a tab, moves past 4 points and over
// tab bars, body edges and centres and a dock, then releases (the layout change and what shows) or
// ends where nothing takes the panel; the drop indicator and the drag preview follow the target
// and the pointer on the engine's own measurements; a compact strip's drop. And the drop geometry
// as tables over measured zones.

#include "dock_support.h"

#include "kiv-base/dock/dock_area/drag.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/time/time.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::dock::testing {
namespace {

namespace builder = kiv_core::element::builder;
using dock_area::DockAreaEvent;
using dock_area::DockAreaProps;
using dock_area::DockDropIndicator;
using dock_area::DockPanel;
using dock_area::DockTab;
using dock_area::DragBounds;
using dock_area::DropAt;
using dock_area::OptionalLayout;
using dock_area::TabDrag;
using dock_area::Zone;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Placement;
using DragLines = std::vector<std::string>;

// Two center groups side by side, [a, b] 200 wide and [c], and a left dock [files] of 120.
constexpr const char* DRAG_LAYOUT = R"({
    "center":{"type":"split","id":1,"axis":"horizontal","children":[
        {"type":"tabs","id":2,"panels":["a","b"]},
        {"type":"tabs","id":3,"panels":["c"]}],"sizes":[200,null]},
    "left":{"layout":{"type":"tabs","id":10,"panels":["files"]},"size":120}})";

std::string drag_event(const DockAreaEvent& event) {
    using Kind = DockAreaEvent::Kind;
    switch (event.kind) {
        case Kind::LayoutChange: return "layoutChange " + describe(area::Area::from_layout(event.layout.layout));
        case Kind::PanelActiveChange: return fmt::format("panelActiveChange {} {}", event.active.panel.view(), event.active.active);
        default: return "other";
    }
}

const char* drag_colour(std::string_view panel) {
    if (panel == "a") return "bg-[#fde68a]";
    if (panel == "b") return "bg-[#fecaca]";
    if (panel == "c") return "bg-[#bbf7d0]";
    return "bg-[#bfdbfe]";
}

std::string drag_side(std::optional<Placement> side) {
    if (!side) return "-";
    switch (*side) {
        case Placement::Top: return "top";
        case Placement::Bottom: return "bottom";
        case Placement::Left: return "left";
        case Placement::Right: return "right";
    }
    return "-";
}

// The area in a 600 × 260 frame (in a 640 × 300 window, or compact when asked); the indicator
// shows its target as text, the preview the dragged panel.
WidgetStage::Build drag_build(bool compact = false, const char* layout = DRAG_LAYOUT) {
    return [compact, layout](const Notes& notes) -> builder::ElNode {
        DockAreaProps props = DockAreaProps::initial();
        reserve_test_ids();
        props.default_layout = Prop<OptionalLayout>(OptionalLayout(layout_of(layout)));
        if (compact) props.compact = Prop<std::optional<bool>>(true);
        props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row bg-[#e2e8f0]"));
        props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm text-[#1e293b]"));
        props.drop_indicator_class = Prop<std::optional<SharedString>>(SharedString("bg-[#3b82f6]/30"));
        props.render_panel = Prop<dock_area::PanelRenderer>(render::Renderer<DockPanel>::of([](const DockPanel& p) {
            return builder::View()
                .test_id(fmt::format("panel-{}", p.id.view()))
                .app_class(SharedString(drag_colour(p.id.view())))
                .into_element();
        }));
        props.render_drop_indicator =
            Prop<dock_area::IndicatorRenderer>(render::Renderer<DockDropIndicator>::of([](const DockDropIndicator& d) {
                return builder::View()
                    .test_id("indicator")
                    .child(builder::Text(SharedString(fmt::format("to {} {} {}", d.group, drag_side(d.side),
                                                                  d.index ? std::to_string(*d.index) : "-")))
                               .app_class(SharedString("text-xs text-[#1e3a8a]")))
                    .into_element();
            }));
        props.render_drag_preview = Prop<dock_area::TabRenderer>(render::Renderer<DockTab>::of([](const DockTab& t) {
            return builder::View()
                .test_id("preview")
                .app_class(SharedString("px-2 bg-[#1e293b]"))
                .child(builder::Text(SharedString(fmt::format("moving {}", t.panel.view())))
                           .app_class(SharedString("text-xs text-white")))
                .into_element();
        }));
        auto area = kiv_core::element::component::ComponentElement<DockArea>(std::move(props))
                        .on_event(builder::Listener<DockAreaEvent>::of_event(
                            [notes](const DockAreaEvent& e) { notes.add(drag_event(e)); }));
        return builder::View()
            .app_class(SharedString(compact ? "w-[400px] h-[260px]" : "w-[600px] h-[260px]"))
            .style_with([](kiv_core::element::style::StyleRefinement& r) {
                namespace setters = kiv_core::element::style::setters;
                using kiv_core::style::StyleKey;
                setters::keyword(r, StyleKey::Display, "grid");
                setters::css(r, StyleKey::GridTemplateColumns, SharedString("1fr"));
                setters::css(r, StyleKey::GridTemplateRows, SharedString("1fr"));
            })
            .child(std::move(area).into_element())
            .into_element();
    };
}

std::string drag_tabs(const WidgetStage& stage) {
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

std::optional<kiv_host::geometry::Rect> drag_tab_frame(const WidgetStage& stage, std::string_view panel) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].access.role != kiv_core::ops::AccessibilityRole::Tab) continue;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (views[j].text == panel) return views[i].frame;
    }
    return std::nullopt;
}

bool drag_move(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(event);
}

// Presses the panel's tab in its middle and moves the pointer to (x, y) in two steps.
bool drag_tab_to(WidgetStage& stage, std::string_view panel, float x, float y) {
    const auto tab = drag_tab_frame(stage, panel);
    if (!tab) return false;
    const float sx = float(tab->x + tab->width / 2), sy = float(tab->y + tab->height / 2);
    return stage.hover(sx, sy) && stage.press(sx, sy) && drag_move(stage, sx + 6, sy + 6) && drag_move(stage, x, y);
}

std::string drag_indicator(const WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "indicator") continue;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (!views[j].text.empty()) return views[j].text;
    }
    return "none";
}

TEST(DockDrag, AReleasedTabMovesToTheTargetUnderThePointer) {
    // Group 2's body is 16..216 wide from x 16 (the left dock takes 120), group 3's from 336.
    struct DragDropRow {
        const char* what;
        const char* panel;
        // Where the pointer ends, as shares of the target group's content: the panel of group 3
        // (c) or 2 (a), or its tab bar.
        std::string target;
        float fx, fy;
        std::string indicator;
        std::string layout;
        std::string tabs;
    };
    const std::string dock = " left=T10(files*) 120 open";
    const DragDropRow rows[] = {
        {"onto another group's centre", "b", "c", 0.5f, 0.5f, "to 3 - -",
         "layoutChange H1[T2(a*):200,T3(c,b*):-]" + dock, "files* a* c b*"},
        {"onto another group's right edge", "b", "c", 0.9f, 0.5f, "to 3 right -", "", "files* a* c* b*"},
        {"onto another group's top edge", "b", "c", 0.5f, 0.1f, "to 3 top -", "", "files* a* b* c*"},
        {"onto its own group's left edge", "a", "a", 0.1f, 0.5f, "to 2 left -", "", "files* a* b* c*"},
        {"onto the dock", "c", "files", 0.5f, 0.5f, "to 10 - -", "", "files c* a* b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(drag_build(), {.width = 640, .height = 300});
        ASSERT_TRUE(stage.started());
        stage.clear_notes();
        const auto body = stage.view(fmt::format("panel-{}", row.target));
        ASSERT_TRUE(body) << stage.listing();
        const float x = float(body->frame.x + body->frame.width * row.fx);
        const float y = float(body->frame.y + body->frame.height * row.fy);
        ASSERT_TRUE(drag_tab_to(stage, row.panel, x, y));
        EXPECT_EQ(drag_indicator(stage), row.indicator) << stage.listing();
        const auto preview = stage.view("preview");
        ASSERT_TRUE(preview) << "the preview follows the pointer";
        EXPECT_EQ(preview->frame.x, 0);
        EXPECT_TRUE(stage.notes().empty());
        ASSERT_TRUE(stage.release(x, y));
        ASSERT_FALSE(stage.notes().empty());
        if (!row.layout.empty()) {
            EXPECT_EQ(stage.notes()[0], row.layout);
        }
        EXPECT_EQ(drag_tabs(stage), row.tabs) << stage.listing();
        EXPECT_EQ(drag_indicator(stage), "none");
        EXPECT_FALSE(stage.view("preview"));
    }
}

TEST(DockDrag, APointerOverATabBarPicksTheSlotAndOwnGroupCentresTakeNothing) {
    WidgetStage stage(drag_build(), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    const auto a = drag_tab_frame(stage, "a");
    ASSERT_TRUE(a);
    // Before a's centre on its own bar: slot 0, marked over the group's content.
    const float bx = float(a->x + 2), by = float(a->y + a->height / 2);
    ASSERT_TRUE(drag_tab_to(stage, "b", bx, by));
    EXPECT_EQ(drag_indicator(stage), "to 2 - 0");
    auto picture = stage.matches("dock_drag_bar");
    EXPECT_TRUE(picture) << picture.message;
    // Over its own group's centre: no target, and a release there changes nothing.
    const auto body = stage.view("panel-a");
    ASSERT_TRUE(body);
    const float cx = float(body->frame.x + body->frame.width / 2), cy = float(body->frame.y + body->frame.height / 2);
    ASSERT_TRUE(drag_move(stage, cx, cy));
    EXPECT_EQ(drag_indicator(stage), "none");
    // Back over the bar, then dropped: b goes before a.
    ASSERT_TRUE(drag_move(stage, bx, by));
    ASSERT_TRUE(stage.release(bx, by));
    EXPECT_EQ(stage.notes(), (DragLines{"layoutChange H1[T2(b*,a):200,T3(c*):-] left=T10(files*) 120 open",
                                        "panelActiveChange a false", "panelActiveChange b true"}));
    // A release over no target ends the drag without a change.
    stage.clear_notes();
    ASSERT_TRUE(drag_tab_to(stage, "b", cx, cy));
    ASSERT_TRUE(stage.release(cx, cy));
    EXPECT_TRUE(stage.notes().empty());
    EXPECT_EQ(drag_tabs(stage), "files* b* a c*");
    // Moving 3 points is not a drag: the press selects the tab.
    const auto tab_a = drag_tab_frame(stage, "a");
    ASSERT_TRUE(tab_a);
    const float sx = float(tab_a->x + tab_a->width / 2), sy = float(tab_a->y + tab_a->height / 2);
    ASSERT_TRUE(stage.press(sx, sy) && drag_move(stage, sx + 3, sy) && stage.release(sx + 3, sy));
    EXPECT_EQ(drag_tabs(stage), "files* b a* c*");
    EXPECT_FALSE(stage.view("preview"));
}

TEST(DockDrag, AnEdgeTargetShowsTheIndicatorOverHalfTheGroup) {
    WidgetStage stage(drag_build(), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started());
    const auto c = stage.view("panel-c");
    ASSERT_TRUE(c);
    const float x = float(c->frame.x + c->frame.width * 0.9), y = float(c->frame.y + c->frame.height / 2);
    ASSERT_TRUE(drag_tab_to(stage, "b", x, y));
    const auto indicator = stage.view("indicator");
    ASSERT_TRUE(indicator);
    EXPECT_NEAR(indicator->frame.x, c->frame.x + c->frame.width / 2, 1);
    EXPECT_NEAR(indicator->frame.width, c->frame.width / 2, 1);
    EXPECT_EQ(indicator->frame.y, c->frame.y);
    auto picture = stage.matches("dock_drag_edge");
    EXPECT_TRUE(picture) << picture.message;
    ASSERT_TRUE(stage.release(x, y));
}

TEST(DockDrag, ACompactStripDropGoesBeforeTheTabOnItsRight) {
    WidgetStage stage(drag_build(true), {.width = 440, .height = 300});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(drag_tabs(stage), "a* b c files*");
    stage.clear_notes();
    const auto a = drag_tab_frame(stage, "a");
    ASSERT_TRUE(a);
    // c dragged left of a's centre: before a, in a's group.
    const float x = float(a->x + 2), y = float(a->y + a->height / 2);
    ASSERT_TRUE(drag_tab_to(stage, "c", x, y));
    EXPECT_EQ(drag_indicator(stage), "none") << "no indicator in compact mode";
    ASSERT_TRUE(stage.release(x, y));
    ASSERT_FALSE(stage.notes().empty());
    EXPECT_EQ(stage.notes()[0], "layoutChange H1[T2(c*,a,b):200] left=T10(files*) 120 open");
    EXPECT_EQ(drag_tabs(stage), "c* a b files*");
}

// --- the drop geometry ---

DragBounds drag_box(float x, float y, float w, float h) {
    using kiv_core::geometry::Points;
    return DragBounds{{Points(x), Points(y)}, {Points(w), Points(h)}};
}

TEST(DockDrag, TheDropGeometryFollowsBarsEdgesAndOwnGroupRules) {
    // Group 2: a bar at (0, 0, 100, 20) with tabs A, B, C centred at 10, 30, 50, and a body
    // (0, 20, 100, 100). Group 3: a body (100, 20, 100, 100) holding one panel.
    Zone two;
    two.group = 2;
    two.bar = drag_box(0, 0, 100, 20);
    two.body = drag_box(0, 20, 100, 100);
    two.tabs = {{"A", drag_box(0, 0, 20, 20)}, {"B", drag_box(20, 0, 20, 20)}, {"C", drag_box(40, 0, 20, 20)}};
    Zone three;
    three.group = 3;
    three.bar = drag_box(100, 0, 100, 20);
    three.body = drag_box(100, 20, 100, 100);
    three.tabs = {{"D", drag_box(100, 0, 20, 20)}};
    const std::vector<Zone> zones = {two, three};
    dock_area::DropFacts facts;
    facts.panel_count = [](layout::NodeId g) -> std::optional<size_t> { return g == 2 ? 3 : 1; };
    struct DropRow {
        const char* what;
        const char* panel;
        layout::NodeId from;
        float x, y;
        bool locked, zoomed;
        std::optional<DropAt> expected;
    };
    const auto at = [](layout::NodeId g, std::optional<Placement> side, std::optional<size_t> index, DragBounds rect) {
        return std::optional<DropAt>(DropAt{g, side, index, rect});
    };
    const DropRow rows[] = {
        {"own bar between A and C", "B", 2, 20, 10, false, false, at(2, std::nullopt, 1, two.body.value())},
        {"own bar before A", "B", 2, 5, 10, false, false, at(2, std::nullopt, 0, two.body.value())},
        {"the bar's right edge is outside", "B", 2, 100, 10, false, false, at(3, std::nullopt, 0, three.body.value())},
        {"x 34.9 is the left zone", "D", 3, 34.9f, 70, false, false, at(2, Placement::Left, std::nullopt, two.body.value())},
        {"x 35 is not", "D", 3, 35, 70, false, false, at(2, std::nullopt, std::nullopt, two.body.value())},
        {"x 65.1 is the right zone", "D", 3, 65.1f, 70, false, false, at(2, Placement::Right, std::nullopt, two.body.value())},
        {"y 54.9 is the top zone", "D", 3, 50, 54.9f, false, false, at(2, Placement::Top, std::nullopt, two.body.value())},
        {"y 85.1 is the bottom zone", "D", 3, 50, 85.1f, false, false, at(2, Placement::Bottom, std::nullopt, two.body.value())},
        {"a corner is left, not top", "D", 3, 10, 30, false, false, at(2, Placement::Left, std::nullopt, two.body.value())},
        {"own centre takes nothing", "A", 2, 50, 70, false, false, std::nullopt},
        {"own edge splits its own group", "A", 2, 10, 70, false, false, at(2, Placement::Left, std::nullopt, two.body.value())},
        {"the only tab cannot split its group", "D", 3, 110, 70, false, false, std::nullopt},
        {"outside every zone", "A", 2, 300, 70, false, false, std::nullopt},
        {"NaN is nowhere", "A", 2, std::nanf(""), 70, false, false, std::nullopt},
        {"locked", "D", 3, 50, 70, true, false, std::nullopt},
        {"zoomed: no bar target", "B", 2, 20, 10, false, true, std::nullopt},
        {"zoomed: no body target", "D", 3, 50, 70, false, true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        facts.locked = row.locked;
        facts.zoomed = row.zoomed;
        const TabDrag drag{row.panel, row.from, 0, 0, std::nullopt};
        EXPECT_EQ(dock_area::resolve_drop(zones, drag, row.x, row.y, facts), row.expected);
    }
    // A vertical bar counts along y.
    Zone side;
    side.group = 4;
    side.bar = drag_box(0, 0, 20, 100);
    side.tabs = {{"A", drag_box(0, 0, 20, 20)}, {"B", drag_box(0, 20, 20, 20)}};
    EXPECT_EQ(dock_area::slot_at(side, "", 10, 25), 1u);
    EXPECT_EQ(dock_area::slot_at(side, "", 10, 35), 2u);
}


// --- the indicator's motion, the terminal idiom and touch hosts ---

namespace dock_shown {

using kiv_platform_macos::view::KivView;

const KivView* kiv_view(const kiv_platform_macos::view::NativeView& native, uint32_t id) {
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native)))
        if (kiv->id() == id) return kiv;
    for (const auto& sub : native.subviews())
        if (sub)
            if (const auto* found = kiv_view(*sub, id)) return found;
    return nullptr;
}

// A view as shown now: where the transitions have it and how opaque.
struct Shown {
    kiv_host::geometry::Rect frame;
    float opacity = -1;
    const KivView* view = nullptr;
};

Shown shown_of(WidgetStage& stage, const kiv_base::testing::WidgetView& seen) {
    const auto& root = stage.app().root_view();
    const KivView* kiv = root ? kiv_view(*root, seen.id) : nullptr;
    return Shown{seen.frame, kiv ? kiv->layer_opacity() : -1.0f, kiv};
}

// The indicator overlay: the view holding the hook's element.
std::optional<Shown> indicator(WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 1; i < views.size(); ++i) {
        if (views[i].test_id != "indicator") continue;
        size_t up = i - 1;
        while (up > 0 && views[up].depth >= views[i].depth) --up;
        return shown_of(stage, views[up]);
    }
    return std::nullopt;
}

// The first view shown exactly over the rectangle (to the point) that holds nothing.
std::optional<Shown> bare_view_at(WidgetStage& stage, kiv_host::geometry::Rect rect) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        const auto& f = views[i].frame;
        const bool leaf = i + 1 == views.size() || views[i + 1].depth <= views[i].depth;
        if (leaf && std::abs(f.x - rect.x) < 1 && std::abs(f.y - rect.y) < 1 && std::abs(f.width - rect.width) < 1 &&
            std::abs(f.height - rect.height) < 1)
            return shown_of(stage, views[i]);
    }
    return std::nullopt;
}

bool send_drag(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().send(event);
}

std::string rect_text(const kiv_host::geometry::Rect& r) {
    return fmt::format("{:.0f},{:.0f} {:.0f}x{:.0f}", r.x, r.y, r.width, r.height);
}

}  // namespace dock_shown

// The drag's one measurement of the groups is asked for as the drag starts and answered within
// two display frames: with a single frame per step, the drag has a target by its second frame.
TEST(DockDrag, ADragFindsItsTargetWithinTwoFramesOfItsStart) {
    WidgetStage stage(drag_build(), {.width = 640, .height = 300, .max_frames = 1});
    ASSERT_TRUE(stage.started());
    const auto c = stage.view("panel-c");
    ASSERT_TRUE(c);
    const float x = float(c->frame.x + c->frame.width / 2), y = float(c->frame.y + c->frame.height / 2);
    const auto tab = drag_tab_frame(stage, "b");
    ASSERT_TRUE(tab);
    const float sx = float(tab->x + tab->width / 2), sy = float(tab->y + tab->height / 2);
    (void)stage.hover(sx, sy);
    (void)stage.press(sx, sy);
    // A frame passes (the clock's step), then the pointer moves past the 4-point claim and the drag
    // starts; by the end of that move's frame its measurement has come back and the pointer, still
    // over its own tab bar, has a slot there as its target. (A single frame is too few for the
    // stage to fall quiet while the drag goes on: what each step answers is not asked.)
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
    (void)dock_shown::send_drag(stage, sx + 6, sy + 6);
    EXPECT_EQ(drag_indicator(stage), "to 2 - 1") << stage.listing();
    // The measurement serves the rest of the drag: group 3's centre is found at once.
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
    (void)dock_shown::send_drag(stage, x, y);
    EXPECT_EQ(drag_indicator(stage), "to 3 - -") << stage.listing();
    (void)stage.release(x, y);
    stage.app().frames(4);
    EXPECT_EQ(drag_tabs(stage), "files* a* c b*");
}

TEST(DockDrag, TheIndicatorFadesInThenGlidesToTheNextTargetOver160Milliseconds) {
    using kiv_core::time::Duration;
    // One display frame per settle: the motions stop where the frames leave them.
    WidgetStage stage(drag_build(), {.width = 640, .height = 300, .max_frames = 1});
    ASSERT_TRUE(stage.started());
    const auto c = stage.view("panel-c");
    ASSERT_TRUE(c);
    const auto& body = c->frame;
    const kiv_host::geometry::Rect right{body.x + body.width / 2, body.y, body.width / 2, body.height};
    const kiv_host::geometry::Rect top{body.x, body.y, body.width, body.height / 2};
    const auto tab = drag_tab_frame(stage, "b");
    ASSERT_TRUE(tab);
    const float sx = float(tab->x + tab->width / 2), sy = float(tab->y + tab->height / 2);
    stage.hover(sx, sy);
    stage.press(sx, sy);
    dock_shown::send_drag(stage, sx + 6, sy + 6);
    stage.app().advance(Duration::from_millis(100));
    // Over c's right edge: the indicator comes in over the right half, fading in.
    dock_shown::send_drag(stage, float(body.x + body.width * 0.9), float(body.y + body.height / 2));
    stage.app().frames(3);
    auto shown = dock_shown::indicator(stage);
    ASSERT_TRUE(shown) << stage.listing();
    EXPECT_EQ(dock_shown::rect_text(shown->frame), dock_shown::rect_text(right));
    EXPECT_GT(shown->opacity, 0.05f) << "fading in";
    EXPECT_LT(shown->opacity, 0.95f) << "fading in";
    stage.app().advance(Duration::from_millis(200));
    shown = dock_shown::indicator(stage);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->opacity, 1.0f);
    EXPECT_EQ(dock_shown::rect_text(shown->frame), dock_shown::rect_text(right));
    // Over c's top edge: the same indicator glides from the right half to the top half.
    dock_shown::send_drag(stage, float(body.x + body.width / 2), float(body.y + body.height * 0.1));
    stage.app().frames(4);
    shown = dock_shown::indicator(stage);
    ASSERT_TRUE(shown);
    const auto& mid = shown->frame;
    EXPECT_GT(mid.x, top.x + 1) << dock_shown::rect_text(mid);
    EXPECT_LT(mid.x, right.x - 1) << dock_shown::rect_text(mid);
    EXPECT_GT(mid.width, right.width + 1) << dock_shown::rect_text(mid);
    EXPECT_LT(mid.width, top.width - 1) << dock_shown::rect_text(mid);
    EXPECT_GT(mid.height, top.height + 1) << dock_shown::rect_text(mid);
    EXPECT_LT(mid.height, right.height - 1) << dock_shown::rect_text(mid);
    EXPECT_EQ(shown->opacity, 1.0f) << "a glide does not fade";
    // At 160 ms it has landed, and stays.
    stage.app().advance(Duration::from_millis(100));
    shown = dock_shown::indicator(stage);
    ASSERT_TRUE(shown);
    EXPECT_EQ(dock_shown::rect_text(shown->frame), dock_shown::rect_text(top));
    stage.app().advance(Duration::from_millis(100));
    EXPECT_EQ(dock_shown::rect_text(dock_shown::indicator(stage)->frame), dock_shown::rect_text(top));
    stage.release(float(body.x + body.width / 2), float(body.y + body.height * 0.1));
    stage.app().advance(Duration::from_millis(300));
    EXPECT_EQ(drag_tabs(stage), "files* a* b* c*");
}

TEST(DockDrag, ADropPutsTheTabsLeftBehindInPlaceAtOnce) {
    // One display frame per settle: a glide started by the drop would stop part way.
    WidgetStage stage(drag_build(), {.width = 640, .height = 300, .max_frames = 1});
    ASSERT_TRUE(stage.started());
    const auto a = drag_tab_frame(stage, "a");
    const auto c = stage.view("panel-c");
    ASSERT_TRUE(a && c);
    const float x = float(c->frame.x + c->frame.width / 2), y = float(c->frame.y + c->frame.height / 2);
    const float sx = float(a->x + a->width / 2), sy = float(a->y + a->height / 2);
    (void)stage.hover(sx, sy);
    (void)stage.press(sx, sy);
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
    (void)dock_shown::send_drag(stage, sx + 6, sy + 6);
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
    (void)dock_shown::send_drag(stage, x, y);
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(200));
    ASSERT_EQ(drag_indicator(stage), "to 3 - -") << stage.listing();
    stage.release(x, y);
    stage.app().frames(1);
    EXPECT_EQ(drag_tabs(stage), "files* b* c a*");
    // b takes a's place in its bar, and a sits after c in the other, in the first frame after
    // the release.
    const auto b = drag_tab_frame(stage, "b");
    const auto moved = drag_tab_frame(stage, "a");
    const auto last = drag_tab_frame(stage, "c");
    ASSERT_TRUE(b && moved && last);
    EXPECT_EQ(b->x, a->x);
    EXPECT_EQ(b->y, a->y);
    EXPECT_EQ(moved->x, last->x + last->width);
    EXPECT_EQ(moved->y, last->y);
}

// A center group [a, b] with a left dock [files] and a right one [c] of 120 and a bottom one [log]
// of 80.
constexpr const char* DOCKS_LAYOUT = R"({
    "center":{"type":"tabs","id":1,"panels":["a","b"]},
    "left":{"layout":{"type":"tabs","id":10,"panels":["files"]},"size":120},
    "right":{"layout":{"type":"tabs","id":11,"panels":["c"]},"size":120},
    "bottom":{"layout":{"type":"tabs","id":12,"panels":["log"]},"size":80}})";

TEST(DockDrag, TheTerminalIdiomPadsBesideTheHandlesAndDrawsItsOwnStillIndicator) {
    using kiv_core::platform::Idiom;
    std::map<std::string, kiv_host::geometry::Rect> regular;
    {
        WidgetStage stage(drag_build(false, DOCKS_LAYOUT), {.width = 640, .height = 300});
        ASSERT_TRUE(stage.started());
        for (const char* panel : {"panel-a", "panel-files", "panel-c", "panel-log"}) {
            const auto v = stage.view(panel);
            ASSERT_TRUE(v) << panel;
            regular[panel] = v->frame;
        }
    }
    WidgetStage stage(drag_build(false, DOCKS_LAYOUT),
                      {.width = 640, .height = 300, .max_frames = 1, .idiom = Idiom::Terminal});
    ASSERT_TRUE(stage.started());
    std::map<std::string, kiv_host::geometry::Rect> cells;
    for (const char* panel : {"panel-a", "panel-files", "panel-c", "panel-log"}) {
        const auto v = stage.view(panel);
        ASSERT_TRUE(v) << panel << stage.listing();
        cells[panel] = v->frame;
    }
    // 8 points on the center's side of each side dock, 24 above the bottom dock.
    EXPECT_EQ(cells["panel-files"].x, regular["panel-files"].x);
    EXPECT_EQ(cells["panel-files"].width, regular["panel-files"].width - 8);
    EXPECT_EQ(cells["panel-c"].x, regular["panel-c"].x + 8);
    EXPECT_EQ(cells["panel-c"].width, regular["panel-c"].width - 8);
    EXPECT_EQ(cells["panel-log"].y, regular["panel-log"].y + 24);
    EXPECT_EQ(cells["panel-log"].height, regular["panel-log"].height - 24);
    EXPECT_EQ(cells["panel-a"].width, regular["panel-a"].width);

    // b dragged over a's right edge, then its bottom edge.
    const auto& body = cells["panel-a"];
    const auto tab = drag_tab_frame(stage, "b");
    ASSERT_TRUE(tab);
    const float sx = float(tab->x + tab->width / 2), sy = float(tab->y + tab->height / 2);
    ASSERT_TRUE(stage.hover(sx, sy) && stage.press(sx, sy));
    ASSERT_TRUE(dock_shown::send_drag(stage, sx + 6, sy + 6));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    ASSERT_TRUE(dock_shown::send_drag(stage, float(body.x + body.width * 0.9), float(body.y + body.height / 2)));
    const kiv_host::geometry::Rect right{body.x + body.width / 2, body.y, body.width / 2, body.height};
    auto shown = dock_shown::bare_view_at(stage, right);
    ASSERT_TRUE(shown) << stage.listing();
    EXPECT_FALSE(stage.view("indicator")) << "the hook is not rendered";
    EXPECT_EQ(shown->opacity, 1.0f) << "no fade";
    const auto& style = *shown->view->state().style;
    const auto border = style.borders.uniform();
    ASSERT_TRUE(border);
    EXPECT_EQ(border->first, 1.0f);
    // The accent, hsl(217°, 91%, 60%), solid for the border and at 12 % behind.
    EXPECT_EQ(fmt::format("{:08x}", border->second.value), "3c83f6ff");
    EXPECT_EQ(fmt::format("{:08x}", style.background_color.value), "3c83f61f");
    EXPECT_EQ(style.border_radius, 4.0f);
    // The next target is shown at once, without a glide.
    ASSERT_TRUE(dock_shown::send_drag(stage, float(body.x + body.width / 2), float(body.y + body.height * 0.9)));
    const kiv_host::geometry::Rect bottom{body.x, body.y + body.height / 2, body.width, body.height / 2};
    EXPECT_TRUE(dock_shown::bare_view_at(stage, bottom)) << stage.listing();
    EXPECT_FALSE(dock_shown::bare_view_at(stage, right));
    ASSERT_TRUE(stage.release(float(body.x + body.width / 2), float(body.y + body.height * 0.9)));
}

// A finger on the window, as the window system reports a touch pointer: down, moved a frame
// later, up.
bool dock_finger(WidgetStage& stage, kiv_host::window::EventType type, float x, float y) {
    kiv_host::window::Event event;
    event.type = type;
    event.location = {x, y};
    event.click_count = type == kiv_host::window::EventType::LeftMouseDragged ? 0 : 1;
    event.pressed_buttons = type == kiv_host::window::EventType::LeftMouseUp ? 0 : 1;
    event.pointer_type = kiv_host::window::PointerType::Touch;
    if (type == kiv_host::window::EventType::LeftMouseDragged &&
        !stage.app().advance(kiv_core::time::Duration::from_millis(16)))
        return false;
    return stage.app().send(event);
}

TEST(DockDrag, OnATouchHostASwipeLeavesTheTabsAndAHeldTabDragsIntoAnotherGroup) {
    using kiv_core::time::Duration;
    using kiv_host::window::EventType;
    WidgetStage stage(drag_build(), {.width = 640,
                                     .height = 300,
                                     .os = kiv_core::platform::OsKind::Ios,
                                     .idiom = kiv_core::platform::Idiom::Phone});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    const auto c = stage.view("panel-c");
    ASSERT_TRUE(c);
    const float cx = float(c->frame.x + c->frame.width / 2), cy = float(c->frame.y + c->frame.height / 2);
    const auto tab = drag_tab_frame(stage, "b");
    ASSERT_TRUE(tab);
    const float sx = float(tab->x + tab->width / 2), sy = float(tab->y + tab->height / 2);
    bool desktop = true;
    ASSERT_TRUE(stage.app().on_engine([&desktop](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        desktop = kiv_core::element::ambient::is_desktop();
    }));
    EXPECT_FALSE(desktop) << "a phone is no desktop";
    // A quick swipe from the tab, without the hold, leaves the layout as it was.
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseDown, sx, sy));
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseDragged, sx + 6, sy + 6));
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseDragged, cx, cy));
    EXPECT_EQ(drag_indicator(stage), "none") << stage.listing();
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseUp, cx, cy));
    EXPECT_TRUE(stage.notes().empty()) << stage.notes()[0];
    EXPECT_EQ(drag_tabs(stage), "files* a* b c*");
    // A finger held on the tab, then moved: b goes into c's group.
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseDown, sx, sy));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(800)));
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseDragged, sx + 6, sy + 6));
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseDragged, cx, cy));
    EXPECT_EQ(drag_indicator(stage), "to 3 - -") << stage.listing();
    ASSERT_TRUE(dock_finger(stage, EventType::LeftMouseUp, cx, cy));
    ASSERT_FALSE(stage.notes().empty());
    EXPECT_EQ(stage.notes()[0], "layoutChange H1[T2(a*):200,T3(c,b*):-] left=T10(files*) 120 open");
    EXPECT_EQ(drag_tabs(stage), "files* a* c b*");
}

}  // namespace
}  // namespace kiv_base::dock::testing
