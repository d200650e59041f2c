// The dock area on the widget stage: a saved layout shown as splits, tab groups and docks (mount
// listings and a picture), tab clicks in the area's own and in an owner's layout (the events, in
// order, and what shows), a split handle dragged (the sizes written back), a locked area, and the
// empty center.

#include "dock_support.h"

#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/lib/parts.h"
#include "kiv-base/lib/registry.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/time/time.h"
#include "kiv-host/window/event.h"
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
using dock_area::DockAreaApi;
using dock_area::DockAreaEvent;
using dock_area::DockAreaProps;
using dock_area::DockPanel;
using dock_area::OptionalLayout;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using DockViewLines = std::vector<std::string>;

// A center of two groups side by side (the first 200 points wide), a left dock and a closed
// bottom dock.
constexpr const char* DOCK_VIEW_LAYOUT = R"({
    "center":{"type":"split","id":1,"axis":"horizontal","children":[
        {"type":"tabs","id":2,"panels":["a","b"]},
        {"type":"tabs","id":3,"panels":["c"]}],"sizes":[200,null]},
    "left":{"layout":{"type":"tabs","id":10,"panels":["files"]},"size":120},
    "bottom":{"layout":{"type":"tabs","id":20,"panels":["log"]},"open":false}})";

std::string dock_view_event(const DockAreaEvent& event) {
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

const char* dock_view_colour(std::string_view panel) {
    if (panel == "a") return "bg-[#fde68a]";
    if (panel == "b") return "bg-[#fecaca]";
    if (panel == "c") return "bg-[#bbf7d0]";
    if (panel == "files") return "bg-[#bfdbfe]";
    return "bg-[#e9d5ff]";
}

struct DockViewOptions {
    // The owner's layout: absent for an area that keeps its own.
    std::shared_ptr<std::optional<Signal<OptionalLayout>>> owner_layout;
    bool locked = false;
    bool empty_center = false;
    // The saved layout; the sample of two groups and two docks when empty.
    std::string layout;
    // The owner passes every edited layout straight back.
    bool echo = false;
    // The owner's tab renderer, none at first, when given.
    std::shared_ptr<std::optional<Signal<dock_area::TabRenderer>>> tab_renderer;
};

// A dock area in a 600 by 260 frame: every panel a coloured box with its name, tabs and groups with
// light classes, and every event noted.
WidgetStage::Build dock_view_build(DockViewOptions options = {}) {
    return [options](const Notes& notes) -> builder::ElNode {
        DockAreaProps props = DockAreaProps::initial();
        reserve_test_ids();
        const std::string text = options.layout.empty() ? std::string(DOCK_VIEW_LAYOUT) : options.layout;
        const OptionalLayout saved = options.empty_center ? OptionalLayout{} : OptionalLayout(layout_of(text));
        std::optional<Signal<OptionalLayout>> echoed;
        if (options.owner_layout) {
            const auto cell = Signal<OptionalLayout>::new_(saved);
            *options.owner_layout = cell;
            if (options.echo) echoed = cell;
            props.layout = Prop<OptionalLayout>(kiv_core::element::reactive::reactive_of<OptionalLayout>(cell));
        } else {
            props.default_layout = Prop<OptionalLayout>(saved);
        }
        props.locked = Prop<bool>(options.locked);
        if (options.tab_renderer) {
            const auto cell = Signal<dock_area::TabRenderer>::new_(std::nullopt);
            *options.tab_renderer = cell;
            props.render_tab =
                Prop<dock_area::TabRenderer>(kiv_core::element::reactive::reactive_of<dock_area::TabRenderer>(cell));
        }
        props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row bg-[#e2e8f0]"));
        props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm text-[#1e293b]"));
        props.render_panel = Prop<dock_area::PanelRenderer>(render::Renderer<DockPanel>::of([](const DockPanel& p) {
            return builder::View()
                .test_id(fmt::format("panel-{}", p.id.view()))
                .app_class(SharedString(fmt::format("items-center justify-center {}", dock_view_colour(p.id.view()))))
                .child(builder::Text(p.id).app_class(SharedString("text-sm text-[#1e293b]")))
                .into_element();
        }));
        props.render_empty = Prop<dock_area::EmptyRenderer>(
            render::Renderer<dock_area::PlacementValue>::of([](const dock_area::PlacementValue&) {
                return builder::View()
                    .test_id("empty")
                    .app_class(SharedString("items-center justify-center bg-[#f1f5f9]"))
                    .child(builder::Text(SharedString("Nothing open")).app_class(SharedString("text-sm")))
                    .into_element();
            }));
        auto area = kiv_core::element::component::ComponentElement<DockArea>(std::move(props))
                        .on_event(builder::Listener<DockAreaEvent>::of_event(
                            [notes, echoed](const DockAreaEvent& e) {
                                notes.add(dock_view_event(e));
                                if (e.kind == DockAreaEvent::Kind::LayoutChange && echoed)
                                    echoed->set(OptionalLayout(e.layout.layout));
                            }));
        return builder::View()
            .test_id("frame")
            .app_class(SharedString("w-[600px] h-[260px]"))
            // One track each way: the area fills the frame.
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

// The tabs mounted, each as "name" or "name*" when selected, in mount order.
std::string dock_view_tabs(const WidgetStage& stage) {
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
        const bool selected = views[i].access.state.selected;
        out += (out.empty() ? "" : " ") + name + (selected ? "*" : "");
    }
    return out;
}

// Whether the panel's content is mounted and shown.
std::string dock_view_shown(const WidgetStage& stage, std::string_view panel) {
    const auto v = stage.view(fmt::format("panel-{}", panel));
    if (!v) return "unmounted";
    return v->hidden || v->frame.width == 0 ? "hidden" : "shown";
}

// Clicks the tab of a panel: on its label's middle.
bool dock_view_click_tab(WidgetStage& stage, std::string_view panel) {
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

TEST(DockView, ASavedLayoutShowsItsSplitsTabsAndDocks) {
    WidgetStage stage(dock_view_build(), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // Mount order: the left dock, the center's two groups, then the closed bottom dock.
    EXPECT_EQ(dock_view_tabs(stage), "files* a* b c* log*") << stage.listing();
    // The building of the area reports every displayed panel, in byte order of the ids; the closed
    // bottom dock's panel is not displayed.
    EXPECT_EQ(stage.notes(), (DockViewLines{"panelActiveChange a true", "panelActiveChange c true",
                                            "panelActiveChange files true"}));
    EXPECT_EQ(dock_view_shown(stage, "a"), "shown");
    // Every panel of a group stays mounted; only the shown one is displayed.
    EXPECT_EQ(dock_view_shown(stage, "b"), "hidden");
    EXPECT_EQ(dock_view_shown(stage, "log"), "hidden");
    const auto files = stage.view("panel-files");
    const auto a = stage.view("panel-a");
    const auto c = stage.view("panel-c");
    ASSERT_TRUE(files && a && c) << stage.listing();
    // The left dock is 120 wide; the first center group keeps its 200, the last takes the rest.
    EXPECT_EQ(files->frame.width, 120) << stage.listing();
    EXPECT_EQ(a->frame.x, 16 + 120);
    EXPECT_NEAR(a->frame.width, 200, 5) << stage.listing();
    EXPECT_NEAR(c->frame.x + c->frame.width, 16 + 600, 0.5);
    auto picture = stage.matches("dock_regular");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(DockView, ATabClickSelectsItsPanelInTheAreasOwnLayout) {
    WidgetStage stage(dock_view_build(), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    ASSERT_TRUE(dock_view_click_tab(stage, "b")) << stage.listing();
    EXPECT_EQ(stage.notes(),
              (DockViewLines{"layoutChange H1[T2(a,b*):200,T3(c*):-] left=T10(files*) 120 open bottom=T20(log*) 200 closed",
                             "panelActiveChange a false", "panelActiveChange b true"}));
    EXPECT_EQ(dock_view_tabs(stage), "files* a b* c* log*");
    EXPECT_EQ(dock_view_shown(stage, "b"), "shown");
    EXPECT_EQ(dock_view_shown(stage, "a"), "hidden");
    // The active tab again: nothing changes and nothing is reported.
    stage.clear_notes();
    ASSERT_TRUE(dock_view_click_tab(stage, "b"));
    EXPECT_TRUE(stage.notes().empty());
    auto picture = stage.matches("dock_regular_b");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(DockView, AnOwnersLayoutChangesOnlyWhenPassedBack) {
    DockViewOptions options;
    options.owner_layout = std::make_shared<std::optional<Signal<OptionalLayout>>>();
    WidgetStage stage(dock_view_build(options), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    ASSERT_TRUE(dock_view_click_tab(stage, "b"));
    const std::string after = "H1[T2(a,b*):200,T3(c*):-] left=T10(files*) 120 open bottom=T20(log*) 200 closed";
    EXPECT_EQ(stage.notes(), (DockViewLines{"layoutChange " + after}));
    EXPECT_EQ(dock_view_tabs(stage), "files* a* b c* log*");
    EXPECT_EQ(dock_view_shown(stage, "a"), "shown");
    // The 0 ms timer has dropped the edit that waited: the owner that never passed it back sees the
    // next click start again from its own layout.
    stage.clear_notes();
    ASSERT_TRUE(dock_view_click_tab(stage, "b"));
    EXPECT_EQ(stage.notes(), (DockViewLines{"layoutChange " + after}));
    // Passing the layout back shows it, and the displayed panels' changes follow.
    stage.clear_notes();
    auto cell = *options.owner_layout;
    ASSERT_TRUE(stage.change([cell] {
        reserve_test_ids();
        auto next = area::Area::from_layout(layout_of(DOCK_VIEW_LAYOUT));
        next.select_panel("b");
        cell->set(next.to_layout());
    }));
    EXPECT_EQ(stage.notes(), (DockViewLines{"panelActiveChange a false", "panelActiveChange b true"}));
    EXPECT_EQ(dock_view_tabs(stage), "files* a b* c* log*");
    EXPECT_EQ(dock_view_shown(stage, "b"), "shown");
}

// One group of panels "p0" to "p{count - 1}", the first active.
std::string dock_view_many(size_t count, size_t from = 0) {
    std::string json = R"({"center":{"type":"tabs","id":40,"panels":[)";
    for (size_t i = from; i < count; ++i) json += fmt::format("{}\"p{}\"", i > from ? "," : "", i);
    return json + "]}}";
}

// The tab showing `panel` and the view drawing its title.
std::optional<std::pair<WidgetView, WidgetView>> dock_view_tab_views(const WidgetStage& stage, std::string_view panel) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].access.role != kiv_core::ops::AccessibilityRole::Tab) continue;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (views[j].text == panel) return std::pair(views[i], views[j]);
    }
    return std::nullopt;
}

// The middle of the tab showing `panel`.
std::optional<std::pair<float, float>> dock_view_tab_at(const WidgetStage& stage, std::string_view panel) {
    const auto found = dock_view_tab_views(stage, panel);
    if (!found) return std::nullopt;
    const auto& frame = found->first.frame;
    return std::pair(float(frame.x + frame.width / 2), float(frame.y + frame.height / 2));
}

// The view drawing the title of the tab showing `panel`, 0 when there is none.
uint32_t dock_view_title_id(const WidgetStage& stage, std::string_view panel) {
    const auto found = dock_view_tab_views(stage, panel);
    return found ? found->second.id : 0;
}

// Hundreds of tabs in one bar: each click selects the tab under the pointer, also after the tabs
// before it leave and the rest move into their places (keeping their title views).
TEST(DockView, AmongHundredsOfTabsAClickSelectsTheTabUnderThePointer) {
    DockViewOptions options;
    options.owner_layout = std::make_shared<std::optional<Signal<OptionalLayout>>>();
    options.layout = dock_view_many(300);
    options.echo = true;
    WidgetStage stage(dock_view_build(options), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started());
    auto cell = *options.owner_layout;
    for (const char* panel : {"p3", "p9", "p1"}) {
        stage.clear_notes();
        const auto at = dock_view_tab_at(stage, panel);
        ASSERT_TRUE(at) << panel << stage.listing();
        ASSERT_TRUE(stage.press(at->first, at->second) && stage.release(at->first, at->second));
        EXPECT_EQ(dock_view_shown(stage, panel), "shown") << panel;
    }
    // The first five panels leave: every tab moves left into the place of the one five before it.
    const auto old_p14 = dock_view_tab_at(stage, "p14");
    ASSERT_TRUE(old_p14);
    ASSERT_TRUE(stage.change([cell] { cell->set(layout_of(dock_view_many(300, 5))); }));
    const auto new_p14 = dock_view_tab_at(stage, "p14");
    ASSERT_TRUE(new_p14);
    ASSERT_LT(new_p14->first, old_p14->first) << "the tabs moved";
    stage.clear_notes();
    ASSERT_TRUE(stage.press(new_p14->first, new_p14->second) && stage.release(new_p14->first, new_p14->second));
    EXPECT_EQ(dock_view_shown(stage, "p14"), "shown") << stage.listing();
    EXPECT_EQ(dock_view_shown(stage, "p5"), "hidden");
    // A close through the ref moves every later tab a place left and keeps its title view.
    const uint32_t title = dock_view_title_id(stage, "p14");
    ASSERT_NE(title, 0u);
    ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) { api.close_panel("p5"); }));
    EXPECT_EQ(dock_view_tab_at(stage, "p5"), std::nullopt);
    EXPECT_EQ(dock_view_title_id(stage, "p14"), title) << "a tab's new place draws its title again";
}

// What the views of the stage show, in mount order.
DockViewLines dock_view_texts(const WidgetStage& stage) {
    DockViewLines out;
    for (const WidgetView& v : stage.views())
        if (!v.text.empty()) out.push_back(v.text);
    return out;
}

// A tab renderer given once the area shows: every tab draws its place among the visible tabs and
// its rules; a tab leaving moves the places after it; without the renderer again the tabs show
// their plain labels.
TEST(DockView, AnOwnersTabRendererGivenLaterShowsEveryTabsPlace) {
    DockViewOptions options;
    options.tab_renderer = std::make_shared<std::optional<Signal<dock_area::TabRenderer>>>();
    options.layout = R"({"center":{"type":"split","id":1,"axis":"horizontal","children":[
        {"type":"tabs","id":2,"panels":["a","b","c"]},{"type":"tabs","id":3,"panels":["d"]}]},
        "left":{"layout":{"type":"tabs","id":10,"panels":["files"]}}})";
    WidgetStage stage(dock_view_build(options), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(dock_view_tabs(stage), "files* a* b c d*");
    auto cell = *options.tab_renderer;
    const auto drawn = render::Renderer<dock_area::DockTab>::of([](const dock_area::DockTab& t) {
        return builder::Text(SharedString(fmt::format("{}@{}#{}{}{}", t.panel.view(), t.group, t.index,
                                                      t.active ? "+" : "", t.closable ? "x" : "")))
            .into_element();
    });
    ASSERT_TRUE(stage.change([cell, drawn] { cell->set(dock_area::TabRenderer(drawn)); }));
    EXPECT_EQ(dock_view_tabs(stage), "files@10#0+* a@2#0+x* b@2#1x c@2#2x d@3#0+x*");
    ASSERT_TRUE(dock_api(stage, [](const DockAreaApi& api) { api.close_panel("a"); }));
    EXPECT_EQ(dock_view_tabs(stage), "files@10#0+* b@2#0+x* c@2#1x d@3#0+x*");
    ASSERT_TRUE(stage.change([cell] { cell->set(std::nullopt); }));
    EXPECT_EQ(dock_view_tabs(stage), "files* b* c d*");
    for (const std::string& text : dock_view_texts(stage)) EXPECT_EQ(text.find('@'), std::string::npos) << text;
}

// The left button, held since a press, moves to a point.
bool dock_view_drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(event);
}

TEST(DockView, DraggingASplitHandleWritesTheSizesBackEvenWhenLocked) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        DockViewOptions options;
        options.locked = locked;
        WidgetStage stage(dock_view_build(options), {.width = 640, .height = 300});
        ASSERT_TRUE(stage.started());
        stage.clear_notes();
        const auto a = stage.view("panel-a");
        ASSERT_TRUE(a);
        // The handle's band is centred on the border between the two center groups.
        const float x = float(a->frame.x + a->frame.width), y = float(a->frame.y + a->frame.height / 2);
        ASSERT_TRUE(stage.hover(x, y));
        ASSERT_TRUE(stage.press(x, y));
        ASSERT_TRUE(dock_view_drag_to(stage, x + 20, y));
        ASSERT_TRUE(dock_view_drag_to(stage, x + 60, y));
        ASSERT_TRUE(stage.release(x + 60, y));
        ASSERT_EQ(stage.notes().size(), 1u) << stage.listing();
        EXPECT_EQ(stage.notes()[0],
                  "layoutChange H1[T2(a*,b):260,T3(c*):220] left=T10(files*) 120 open bottom=T20(log*) 200 closed");
        const auto after = stage.view("panel-a");
        ASSERT_TRUE(after);
        EXPECT_NEAR(after->frame.width, 260, 1);
    }
}

TEST(DockView, AnEmptyCenterShowsWhatTheOwnerRenders) {
    DockViewOptions options;
    options.empty_center = true;
    WidgetStage stage(dock_view_build(options), {.width = 640, .height = 300});
    ASSERT_TRUE(stage.started());
    const auto empty = stage.view("empty");
    ASSERT_TRUE(empty) << stage.listing();
    EXPECT_EQ(empty->frame.width, 600);
    EXPECT_EQ(empty->frame.height, 260);
    EXPECT_EQ(dock_view_tabs(stage), "");
    EXPECT_TRUE(stage.notes().empty());
}

}  // namespace
}  // namespace kiv_base::dock::testing

namespace kiv_base::dock::testing {
namespace {

// The dock area is the library's one dock part, made by name and listening to its five events.
TEST(DockView, TheRegistryMakesTheDockAreaByName) {
    using kiv_core::element::component::display_name;
    ASSERT_EQ(parts::dock_registrations().size(), 1u);
    EXPECT_EQ(display_name(parts::dock_registrations()[0].name), "DockArea");
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::dock::DockArea");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->type_name, "kiv_base::dock::DockArea");
    EXPECT_FALSE(made->first->takes_children());
    made->second->cleanup();
}

}  // namespace
}  // namespace kiv_base::dock::testing

namespace kiv_base::dock::testing {
namespace {

// A split's resize report fills the visible children in order; hidden children and those past the
// report keep what they had.
TEST(DockView, AResizeReportFillsTheVisibleChildrenInOrder) {
    using dock_area::Slot;
    const std::vector<Slot> abc_hidden_c = {{1, pt(200), true, false}, {2, pt(300), true, true}, {3, pt(90), false, false}};
    const std::vector<Slot> hidden_middle = {{1, pt(200), true, false}, {2, pt(300), false, false}, {3, FLEX, true, true}};
    struct DockReportRow {
        const char* name;
        std::vector<Slot> slots;
        std::vector<Points> report;
        Sizes expected;
    };
    const std::vector<DockReportRow> rows = {
        {"two sizes for two visible children", abc_hidden_c, {Points(150), Points(350)}, {pt(150), pt(350), pt(90)}},
        {"a short report", abc_hidden_c, {Points(150)}, {pt(150), pt(300), pt(90)}},
        {"a long report", abc_hidden_c, {Points(1), Points(2), Points(3), Points(4)}, {pt(1), pt(2), pt(90)}},
        {"an empty report", abc_hidden_c, {}, {pt(200), pt(300), pt(90)}},
        {"a hidden child does not take a size", hidden_middle, {Points(150), Points(450)}, {pt(150), pt(300), pt(450)}},
        {"no children", {}, {Points(10)}, {}},
    };
    for (const auto& row : rows) EXPECT_EQ(dock_area::sizes_from_report(row.slots, row.report), row.expected) << row.name;
}

}  // namespace
}  // namespace kiv_base::dock::testing
