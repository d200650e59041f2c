// The dock area with all three docks on the widget stage: the right and bottom handles widen their
// docks when dragged toward the center, the three docks drawn around the center, and a zoomed dock
// group filling the area until zoom ends.

#include "dock_support.h"

#include "kiv-base/dock/dock_area/frame.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/time/time.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::dock::testing {
namespace {

namespace builder = kiv_core::element::builder;
using dock_area::DockAreaEvent;
using dock_area::DockAreaProps;
using dock_area::DockPanel;
using dock_area::OptionalLayout;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;

constexpr const char* THREE_DOCKS_LAYOUT = R"({
    "center":{"type":"split","id":2,"axis":"horizontal","children":[
        {"type":"tabs","id":1,"panels":["a","b"]},{"type":"tabs","id":3,"panels":["c"]}]},
    "left":{"layout":{"type":"tabs","id":10,"panels":["files","search"]},"size":150},
    "right":{"layout":{"type":"tabs","id":11,"panels":["outline"]},"size":250},
    "bottom":{"layout":{"type":"tabs","id":12,"panels":["log"]},"size":200}})";

std::string docks_event(const DockAreaEvent& event) {
    using Kind = DockAreaEvent::Kind;
    switch (event.kind) {
        case Kind::LayoutChange: return "layoutChange " + describe(area::Area::from_layout(event.layout.layout));
        case Kind::ZoomChange: return fmt::format("zoomChange {}", event.zoom.panel ? event.zoom.panel->view() : "none");
        case Kind::DockOpenChange:
            return fmt::format("dockOpenChange {} {}", state::placement_name(event.dock.placement), event.dock.open);
        default: return "other";
    }
}

// The area filling a 1000 × 600 frame, each panel a coloured block of its own.
// With `claiming`, the area's frame asks on the way in for every touch that has moved more than 40
// points, as a pan surface around it would, and notes when it is granted one.
WidgetStage::Build docks_build(std::string layout, bool claiming = false) {
    return [layout, claiming](const Notes& notes) -> builder::ElNode {
        DockAreaProps props = DockAreaProps::initial();
        reserve_test_ids();
        props.default_layout = Prop<OptionalLayout>(OptionalLayout(layout_of(layout)));
        props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row bg-[#e2e8f0]"));
        props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm text-[#1e293b]"));
        props.handle_class = Prop<std::optional<SharedString>>(SharedString("bg-[#64748b]"));
        props.render_panel = Prop<dock_area::PanelRenderer>(render::Renderer<DockPanel>::of([](const DockPanel& p) {
            const std::string_view id = p.id.view();
            const char* colour = id == "a" || id == "b" ? "bg-[#fde68a]"
                                 : id == "c"            ? "bg-[#fecaca]"
                                 : id == "log"          ? "bg-[#bbf7d0]"
                                 : id == "outline"      ? "bg-[#ddd6fe]"
                                                        : "bg-[#bfdbfe]";
            return builder::View().test_id(fmt::format("panel-{}", id)).app_class(SharedString(colour)).into_element();
        }));
        // While a tab is dragged: its target's group, and the dragged panel under the pointer.
        props.render_drop_indicator = Prop<dock_area::IndicatorRenderer>(
            render::Renderer<dock_area::DockDropIndicator>::of([](const dock_area::DockDropIndicator& d) {
                return builder::View()
                    .test_id("indicator")
                    .child(builder::Text(SharedString(fmt::format("to {}", d.group))).app_class(SharedString("text-xs")))
                    .into_element();
            }));
        props.render_drag_preview = Prop<dock_area::TabRenderer>(render::Renderer<dock_area::DockTab>::of([](const dock_area::DockTab& t) {
            return builder::View()
                .test_id("preview")
                .child(builder::Text(SharedString(fmt::format("moving {}", t.panel.view()))).app_class(SharedString("text-xs")))
                .into_element();
        }));
        auto area = kiv_core::element::component::ComponentElement<DockArea>(std::move(props))
                        .on_event(builder::Listener<DockAreaEvent>::of_event(
                            [notes](const DockAreaEvent& e) { notes.add(docks_event(e)); }));
        auto frame = builder::View();
        if (claiming) {
            namespace responder = kiv_core::element::responder;
            auto claim = responder::TouchClaim::deciding([](const responder::ClaimRequest& r) {
                r.claim = std::abs(r.pan.translation.x.value) + std::abs(r.pan.translation.y.value) > 40;
            },
                                                         responder::ClaimPhase::Move);
            claim.capture = true;
            auto& record = responder::of(frame.node());
            record.claims.push_back(std::move(claim));
            record.slot(responder::Slot::Grant) =
                builder::Listener<responder::ResponderEvent>::of_event([notes](const responder::ResponderEvent&) {
                    notes.add("frame granted");
                });
        }
        return std::move(frame)
            .app_class(SharedString("w-[1000px] h-[600px]"))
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

// The frame of the panel's view that shows: a hidden slot or a hidden row lays its views out empty.
// A zoomed panel has a second view, in the zoom region; at most one of them shows.
std::optional<kiv_host::geometry::Rect> docks_frame(const WidgetStage& stage, std::string_view panel) {
    const std::string id = fmt::format("panel-{}", panel);
    std::optional<kiv_host::geometry::Rect> shown;
    for (const auto& v : stage.views()) {
        if (v.test_id != id || v.hidden || v.frame.width <= 0 || v.frame.height <= 0) continue;
        if (shown) ADD_FAILURE() << "two views of " << panel << " show";
        shown = v.frame;
    }
    return shown;
}

// A listing without the view ids: frames, roles and texts.
std::string docks_shape(const std::string& listing) { return std::regex_replace(listing, std::regex("#[0-9]+ "), ""); }

bool docks_drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(event);
}

TEST(DockStageDocks, TheRightAndBottomHandlesWidenTheirDocksTowardTheCenter) {
    struct HandleRow {
        const char* panel;
        // Where on the panel's frame the handle lies, and the travel toward the center.
        bool vertical;
        float travel;
        float after;
        std::string note;
    };
    const std::string center = "H2[T1(a*,b):-,T3(c*):-] left=T10(files*,search) 150 open";
    const HandleRow rows[] = {
        {"outline", false, -40, 290, "layoutChange " + center + " right=T11(outline*) 290 open bottom=T12(log*) 200 open"},
        {"outline", false, 40, 210, "layoutChange " + center + " right=T11(outline*) 210 open bottom=T12(log*) 200 open"},
        {"log", true, -40, 240, "layoutChange " + center + " right=T11(outline*) 250 open bottom=T12(log*) 240 open"},
        {"log", true, 40, 160, "layoutChange " + center + " right=T11(outline*) 250 open bottom=T12(log*) 160 open"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("{} by {}", row.panel, row.travel));
        WidgetStage stage(docks_build(THREE_DOCKS_LAYOUT), {.width = 1032, .height = 640});
        ASSERT_TRUE(stage.started());
        stage.clear_notes();
        const auto panel = docks_frame(stage, row.panel);
        ASSERT_TRUE(panel) << stage.listing();
        // The handle lies along the dock's inner edge: the right dock's left, the bottom dock's top,
        // above its tab bar of 28 points.
        const float x = row.vertical ? float(panel->x + 300) : float(panel->x + 2);
        const float y = row.vertical ? float(panel->y - 28 + 2) : float(panel->y + 60);
        const float to_x = row.vertical ? x : x + row.travel, to_y = row.vertical ? y + row.travel : y;
        ASSERT_TRUE(stage.hover(x, y));
        ASSERT_TRUE(stage.press(x, y));
        ASSERT_TRUE(docks_drag_to(stage, (x + to_x) / 2, (y + to_y) / 2));
        ASSERT_TRUE(docks_drag_to(stage, to_x, to_y));
        ASSERT_TRUE(stage.release(to_x, to_y));
        EXPECT_EQ(stage.notes(), std::vector<std::string>{row.note});
        const auto moved = docks_frame(stage, row.panel);
        ASSERT_TRUE(moved);
        EXPECT_EQ(row.vertical ? float(moved->height) : float(moved->width),
                  (row.vertical ? float(panel->height) : float(panel->width)) + (row.after - (row.vertical ? 200 : 250)))
            << stage.listing();
    }
}

TEST(DockStageDocks, ThreeOpenDocksSurroundTheCenter) {
    WidgetStage stage(docks_build(THREE_DOCKS_LAYOUT), {.width = 1032, .height = 640});
    ASSERT_TRUE(stage.started());
    // The side docks take the full height; the bottom dock spans the center's width between them.
    const auto files = docks_frame(stage, "files"), outline = docks_frame(stage, "outline");
    const auto log = docks_frame(stage, "log"), a = docks_frame(stage, "a"), c = docks_frame(stage, "c");
    ASSERT_TRUE(files && outline && log && a && c) << stage.listing();
    EXPECT_EQ(files->width, 150);
    EXPECT_EQ(outline->width, 250);
    EXPECT_EQ(log->x, a->x);
    EXPECT_EQ(log->x + log->width, c->x + c->width);
    EXPECT_EQ(log->y + log->height, files->y + files->height);
    EXPECT_LT(c->y + c->height, log->y);
    EXPECT_FALSE(docks_frame(stage, "search")) << "an inactive tab stays mounted but hidden";
    auto picture = stage.matches("dock_three_docks");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(DockStageDocks, AZoomedDockGroupFillsTheAreaAndTheLayoutComesBackUnchanged) {
    WidgetStage stage(docks_build(THREE_DOCKS_LAYOUT), {.width = 1032, .height = 640});
    ASSERT_TRUE(stage.started());
    const auto before = stage.listing();
    std::map<std::string, uint32_t> panel_ids;
    for (const char* panel : {"a", "c", "files", "log", "outline"})
        panel_ids[panel] = stage.view(fmt::format("panel-{}", panel))->id;
    const auto center = docks_frame(stage, "a");
    const auto files = docks_frame(stage, "files");
    ASSERT_TRUE(center && files);
    stage.clear_notes();
    ASSERT_TRUE(dock_api(stage, [](const dock_area::DockAreaApi& api) { api.toggle_zoom(NodeId(10)); }));
    EXPECT_EQ(stage.notes(), std::vector<std::string>{"zoomChange files"});
    // Only the zoomed group shows, over the whole area: the center and the other docks are hidden.
    const auto zoomed = docks_frame(stage, "files");
    ASSERT_TRUE(zoomed) << stage.listing();
    EXPECT_EQ(zoomed->x, files->x);
    EXPECT_EQ(zoomed->y, files->y);
    EXPECT_EQ(zoomed->width, 1000);
    EXPECT_EQ(zoomed->height, files->height);
    EXPECT_FALSE(docks_frame(stage, "search"));
    for (const char* hidden : {"a", "c", "log", "outline"}) EXPECT_FALSE(docks_frame(stage, hidden)) << hidden;
    auto picture = stage.matches("dock_zoom");
    EXPECT_TRUE(picture) << picture.message;

    ASSERT_TRUE(dock_api(stage, [](const dock_area::DockAreaApi& api) { api.toggle_zoom(std::nullopt); }));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"zoomChange files", "zoomChange none"}));
    // Everything shows where it was, the panels' own views unchanged.
    EXPECT_EQ(docks_shape(stage.listing()), docks_shape(before));
    for (const char* panel : {"a", "c", "files", "log", "outline"})
        EXPECT_EQ(stage.view(fmt::format("panel-{}", panel))->id, panel_ids.at(panel)) << panel;
    EXPECT_EQ(docks_frame(stage, "a"), center);
}

// A drag the tab loses before its release: a new press cancels the gesture, the indicator and the
// preview go and nothing changes, at the cancel or at the later release.
TEST(DockStageDocks, ACancelledTabDragLeavesTheLayoutAlone) {
    WidgetStage stage(docks_build(THREE_DOCKS_LAYOUT), {.width = 1032, .height = 640});
    ASSERT_TRUE(stage.started());
    const auto shape = docks_shape(stage.listing());
    stage.clear_notes();
    const auto tab = stage.app().find_text("b");
    const auto target = docks_frame(stage, "c");
    ASSERT_TRUE(tab && target) << stage.listing();
    const float sx = float(tab->frame.x + tab->frame.width / 2), sy = float(tab->frame.y + tab->frame.height / 2);
    const float tx = float(target->x + target->width / 2), ty = float(target->y + target->height / 2);
    ASSERT_TRUE(stage.hover(sx, sy));
    ASSERT_TRUE(stage.press(sx, sy));
    ASSERT_TRUE(docks_drag_to(stage, sx + 6, sy + 6));
    ASSERT_TRUE(docks_drag_to(stage, tx, ty));
    EXPECT_TRUE(stage.app().find_text("to 3")) << stage.listing();
    EXPECT_TRUE(stage.app().find_text("moving b"));

    ASSERT_TRUE(stage.press(tx, ty));
    EXPECT_FALSE(stage.app().find_text("to 3")) << stage.listing();
    EXPECT_FALSE(stage.app().find_text("moving b"));
    EXPECT_FALSE(stage.view("indicator"));
    EXPECT_FALSE(stage.view("preview"));
    ASSERT_TRUE(stage.release(tx, ty));
    EXPECT_TRUE(stage.notes().empty()) << stage.notes()[0];
    EXPECT_EQ(docks_shape(stage.listing()), shape);
}

// A frame around the area asks for a touch once it has moved far: by then the tab holds the
// gesture and keeps it, so the frame is never granted it and the drop lands.
TEST(DockStageDocks, ATabHoldingItsDragKeepsItAgainstAClaimingFrame) {
    WidgetStage stage(docks_build(THREE_DOCKS_LAYOUT, true), {.width = 1032, .height = 640});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    const auto tab = stage.app().find_text("b");
    const auto target = docks_frame(stage, "c");
    ASSERT_TRUE(tab && target) << stage.listing();
    const float sx = float(tab->frame.x + tab->frame.width / 2), sy = float(tab->frame.y + tab->frame.height / 2);
    const float tx = float(target->x + target->width / 2), ty = float(target->y + target->height / 2);
    ASSERT_TRUE(stage.hover(sx, sy));
    ASSERT_TRUE(stage.press(sx, sy));
    ASSERT_TRUE(docks_drag_to(stage, sx + 6, sy + 6));
    ASSERT_TRUE(docks_drag_to(stage, (sx + tx) / 2, (sy + ty) / 2));
    ASSERT_TRUE(docks_drag_to(stage, tx, ty));
    EXPECT_TRUE(stage.app().find_text("to 3")) << stage.listing();
    ASSERT_TRUE(stage.release(tx, ty));
    ASSERT_FALSE(stage.notes().empty());
    EXPECT_EQ(stage.notes()[0],
              "layoutChange H2[T1(a*):-,T3(c,b*):-] left=T10(files*,search) 150 open right=T11(outline*) 250 open "
              "bottom=T12(log*) 200 open");
    for (const std::string& note : stage.notes()) EXPECT_NE(note, "frame granted");
}

}  // namespace
}  // namespace kiv_base::dock::testing
