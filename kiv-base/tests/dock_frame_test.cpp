// The dock frames on the widget stage: the size a dock shows at within the room the center and the
// open dock across keep, its handle dragged (the live size while dragging, the size committed at
// the release, a collapsible dock closed below 50 points with its size kept), the owner's dock
// content; and the sizing rules as a table over a measured area.

#include "dock_support.h"

#include "kiv-base/dock/dock_area/frame.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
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
namespace reactive = kiv_core::element::reactive;
using dock_area::DockAreaEvent;
using dock_area::DockAreaProps;
using dock_area::DockInfo;
using dock_area::DockPanel;
using dock_area::OptionalLayout;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using FrameLines = std::vector<std::string>;

// A left dock of the given size and collapsible flag beside the center's one panel, and a right
// dock of 250, open or closed.
std::string frame_layout(float left, bool collapsible, bool right_open) {
    return fmt::format(R"({{"center":{{"type":"split","id":2,"axis":"horizontal","children":[
            {{"type":"tabs","id":1,"panels":["a"]}}]}},
        "left":{{"layout":{{"type":"tabs","id":10,"panels":["files"]}},"size":{},"collapsible":{}}},
        "right":{{"layout":{{"type":"tabs","id":30,"panels":["outline"]}},"size":250,"open":{}}}}})",
                       left, collapsible, right_open);
}

std::string frame_event(const DockAreaEvent& event) {
    using Kind = DockAreaEvent::Kind;
    switch (event.kind) {
        case Kind::LayoutChange: return "layoutChange " + describe(area::Area::from_layout(event.layout.layout));
        case Kind::PanelActiveChange: return fmt::format("panelActiveChange {} {}", event.active.panel.view(), event.active.active);
        case Kind::DockOpenChange:
            return fmt::format("dockOpenChange {} {}", state::placement_name(event.dock.placement), event.dock.open);
        default: return "other";
    }
}

// The area in a 1000 × 260 frame; each dock's own content says what `renderDock` was given.
WidgetStage::Build frame_build(std::string layout) {
    return [layout](const Notes& notes) -> builder::ElNode {
        DockAreaProps props = DockAreaProps::initial();
        reserve_test_ids();
        props.default_layout = Prop<OptionalLayout>(OptionalLayout(layout_of(layout)));
        props.tab_bar_class = Prop<std::optional<SharedString>>(SharedString("flex-row bg-[#e2e8f0]"));
        props.tab_class = Prop<std::optional<SharedString>>(SharedString("px-2 py-1 text-sm text-[#1e293b]"));
        props.handle_class = Prop<std::optional<SharedString>>(SharedString("bg-[#64748b]"));
        props.render_panel = Prop<dock_area::PanelRenderer>(render::Renderer<DockPanel>::of([](const DockPanel& p) {
            return builder::View()
                .test_id(fmt::format("panel-{}", p.id.view()))
                .app_class(SharedString(p.id.view() == "a" ? "bg-[#fde68a]" : "bg-[#bfdbfe]"))
                .into_element();
        }));
        props.render_dock = Prop<dock_area::DockRenderer>(render::Renderer<DockInfo>::of([](const DockInfo& d) {
            return builder::Text(SharedString(fmt::format("{} {} {} {}", state::placement_name(d.placement), d.open,
                                                          d.size.value, d.collapsible)))
                .app_class(SharedString("text-xs"))
                .into_element();
        }));
        auto area = kiv_core::element::component::ComponentElement<DockArea>(std::move(props))
                        .on_event(builder::Listener<DockAreaEvent>::of_event(
                            [notes](const DockAreaEvent& e) { notes.add(frame_event(e)); }));
        return builder::View()
            .app_class(SharedString("w-[1000px] h-[260px]"))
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

float frame_width(const WidgetStage& stage, std::string_view panel) {
    const auto v = stage.view(fmt::format("panel-{}", panel));
    return v && !v->hidden ? float(v->frame.width) : 0;
}

bool frame_drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(event);
}

TEST(DockFrame, ADockShowsWithinTheRoomTheCenterAndTheOtherDockLeave) {
    struct FrameRoomRow {
        const char* what;
        float stored;
        bool right_open;
        float shown;
    };
    // 1000 wide: the room is 1000 − 100 − 250 beside an open right dock, 900 beside a closed one.
    const FrameRoomRow rows[] = {
        {"too wide beside an open dock", 800, true, 650},
        {"too wide beside a closed dock", 950, false, 900},
        {"within the room", 300, true, 300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(frame_build(frame_layout(row.stored, true, row.right_open)), {.width = 1032, .height = 300});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(frame_width(stage, "files"), row.shown) << stage.listing();
        // The stored size stays what the layout says.
        EXPECT_TRUE(stage.app().find_text(fmt::format("left true {} true", row.stored))) << stage.listing();
        EXPECT_TRUE(stage.app().find_text(fmt::format("right {} 250 true", row.right_open)));
    }
}

TEST(DockFrame, DraggingTheHandleShowsTheLiveSizeAndCommitsAtTheRelease) {
    struct FrameDragRow {
        const char* what;
        bool collapsible;
        float travel;
        float while_dragging;
        std::vector<std::string> notes;
        float after;
    };
    const std::string rest = " right=T30(outline*) 250 open";
    const FrameDragRow rows[] = {
        {"past the room", true, 500, 650, {"layoutChange H2[T1(a*):-] left=T10(files*) 650 open" + rest}, 650},
        {"below the minimum", true, -220, 80, {"layoutChange H2[T1(a*):-] left=T10(files*) 100 open" + rest}, 100},
        {"below 50: closed, its size kept", true, -270, 30,
         {"layoutChange H2[T1(a*):-] left=T10(files*) 300 closed" + rest, "dockOpenChange left false",
          "panelActiveChange files false"},
         0},
        {"not collapsible: never below 100", false, -270, 100,
         {"layoutChange H2[T1(a*):-] left=T10(files*) 100 open fixed" + rest}, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(frame_build(frame_layout(300, row.collapsible, true)), {.width = 1032, .height = 300});
        ASSERT_TRUE(stage.started());
        stage.clear_notes();
        const auto files = stage.view("panel-files");
        ASSERT_TRUE(files);
        // The handle's band lies along the dock's right edge.
        const float x = float(files->frame.x + files->frame.width - 2), y = float(files->frame.y + 60);
        ASSERT_TRUE(stage.hover(x, y));
        ASSERT_TRUE(stage.press(x, y));
        ASSERT_TRUE(frame_drag_to(stage, x + row.travel / 2, y));
        ASSERT_TRUE(frame_drag_to(stage, x + row.travel, y));
        EXPECT_EQ(frame_width(stage, "files"), row.while_dragging) << stage.listing();
        EXPECT_TRUE(stage.notes().empty()) << "nothing is written while dragging";
        ASSERT_TRUE(stage.release(x + row.travel, y));
        EXPECT_EQ(stage.notes(), row.notes);
        EXPECT_EQ(frame_width(stage, "files"), row.after);
        if (row.after == 0) {
            auto picture = stage.matches("dock_collapsed");
            EXPECT_TRUE(picture) << picture.message;
        }
    }
}

TEST(DockFrame, TheSizeRulesFollowTheMeasuredArea) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto [owner, cx] = reactive::create_root([] {
        reserve_test_ids();
        DockAreaProps props = DockAreaProps::initial();
        props.default_layout = Prop<OptionalLayout>(OptionalLayout(layout_of(frame_layout(300, true, true))));
        return dock_area::AreaCx::make(props, 0);
    });
    using kiv_core::geometry::Points;
    using kiv_core::geometry::Size;
    struct FrameRuleRow {
        const char* what;
        Size<Points> area;
        DockPlacement placement;
        float size;
        float fitted;
        float shown;
    };
    const FrameRuleRow rows[] = {
        {"unmeasured: stored size as it is", {Points(0), Points(0)}, DockPlacement::Left, 800, 800, 100},
        {"left beside an open right dock", {Points(1000), Points(260)}, DockPlacement::Left, 800, 650, 650},
        {"right beside an open left dock", {Points(1000), Points(260)}, DockPlacement::Right, 800, 600, 600},
        {"at least 100", {Points(1000), Points(260)}, DockPlacement::Left, 20, 100, 20},
        {"a collapsible dock follows below 100 down to 0", {Points(1000), Points(260)}, DockPlacement::Left, -30, 100, 0},
        {"bottom: the height less 100", {Points(1000), Points(260)}, DockPlacement::Bottom, 500, 160, 160},
        {"an area narrower than 100", {Points(80), Points(260)}, DockPlacement::Left, 300, 80, 100},
        {"center: only the area caps it", {Points(1000), Points(260)}, DockPlacement::Center, 5000, 1000, 5000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        cx.size.set(row.area);
        EXPECT_EQ(dock_area::fit_dock(cx, row.placement, Points(row.size)).value, row.fitted);
        EXPECT_EQ(dock_area::shown_dock_size(cx, row.placement, Points(row.size)).value, row.shown);
    }
    owner.dispose();
}

}  // namespace
}  // namespace kiv_base::dock::testing
