// Resizable panel groups and resize handles in use: the records scripts see, a group of panels on the
// widget stage dragged with the pointer and stepped with accessibility actions (with pictures of it
// idle, hovered and mid-drag), a stand-alone handle's events, and the character-cell bands stepped
// with the arrow keys.

#include "kiv-base/resizable/panel.h"
#include "kiv-base/resizable/resize_handle.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/roving_stage.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::resizable {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::RovingStage;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_base::testing::row_names;
using kiv_base::testing::event_names;
using kiv_base::testing::style_of;
using kiv_core::element::SharedString;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::ComponentSpec;
using kiv_core::geometry::Axis;
using kiv_core::geometry::Points;
using kiv_core::element::reactive::Signal;
using Names = std::vector<std::string>;
using namespace panel;
using namespace resize_handle;

std::string sizes_text(const std::vector<Points>& sizes) {
    std::string out;
    for (Points p : sizes) out += (out.empty() ? "" : ",") + fmt::format("{}", p.value);
    return out;
}

// --- the records scripts see ---

TEST(ResizableRecords, SpecsNameEveryPropAndEvent) {
    TsTypes types;
    EXPECT_EQ(row_names(ResizablePanelGroupProps::spec(types)),
              (Names{"axis", "disabled", "handleClass", "handleStyle", "handleThumbClass", "handleThumbStyle",
                     "handleAccessibilityLabel", "renderHandle", "children"}));
    EXPECT_EQ(ResizablePanelGroupProps::spec(types)[7].ts, "(value: ) => JSX.Element");
    EXPECT_EQ(row_names(ResizablePanelProps::spec(types)), (Names{"size", "minSize", "maxSize", "fixed", "visible", "children"}));
    EXPECT_EQ(row_names(ResizeHandleProps::spec(types)),
              (Names{"axis", "edge", "disabled", "accessibilityLabel", "thumbClass", "thumbStyle", "children"}));
    EXPECT_EQ(event_names(ResizablePanelGroupEvent::spec(types)), Names{"resize"});
    EXPECT_EQ(event_names(ResizablePanelEvent::spec(types)), Names{"resize"});
    const auto handle_events = ResizeHandleEvent::spec(types);
    Names rows;
    for (const auto& e : handle_events) rows.push_back(e.ts + "|" + e.name + "|" + e.param);
    EXPECT_EQ(rows, (Names{"void|dragStart|value", "|dragMove|event", "|dragEnd|event", "|stateChange|event"}));
    EXPECT_EQ(ComponentSpec::of<ResizablePanelGroup>()->name, "ResizablePanelGroup");
    EXPECT_TRUE(ComponentSpec::of<ResizablePanelGroup>()->reactive_children);
    EXPECT_FALSE(ComponentSpec::of<ResizablePanel>()->reactive_children);
    EXPECT_EQ(ComponentSpec::of<ResizeHandle>()->name, "ResizeHandle");
}

TEST(ResizableRecords, EventsCarryTheirSizesAndStatesToScripts) {
    ScriptValues js;
    EXPECT_EQ(js.data(ResizablePanelGroupEvent({Points(310), Points(490)})), R"({"sizes":[310,490]})");
    EXPECT_EQ(js.data(ResizablePanelEvent(Points(310))), R"({"size":310})");
    EXPECT_EQ(js.data(ResizeHandleEvent(ResizeHandleEvent::Kind::DragStart, Points(0))), "undefined");
    EXPECT_EQ(js.data(ResizeHandleEvent(ResizeHandleEvent::Kind::DragMove, Points(-12.5f))), R"({"offset":-12.5})");
    EXPECT_EQ(js.data(ResizeHandleEvent(ResizeHandleEvent::Kind::DragEnd, Points(3))), R"({"offset":3})");
    EXPECT_EQ(js.data(ResizeHandleEvent(ResizeHandleEvent::Kind::StateChange, Points(0), ResizeHandleState::Dragging)),
              R"({"state":"dragging"})");
    auto context = ResizeHandleContext(2, Axis::Vertical, ResizeHandleState::Hovered).to_js(js.host);
    ASSERT_TRUE(context);
    EXPECT_EQ(js.host.to_json(context->raw())->dump(), R"({"index":2,"axis":"vertical","state":"hovered"})");
    // Contexts are the same rendered value only when index, axis and state all are.
    EXPECT_TRUE(ResizeHandleContext(1, Axis::Horizontal, ResizeHandleState::Idle)
                    .same(ResizeHandleContext(1, Axis::Horizontal, ResizeHandleState::Idle)));
    EXPECT_FALSE(ResizeHandleContext(1, Axis::Horizontal, ResizeHandleState::Idle)
                     .same(ResizeHandleContext(1, Axis::Horizontal, ResizeHandleState::Pressed)));
}

TEST(ResizableRecords, DecodersRefuseWhatTheyCannotTake) {
    ScriptValues js;
    TsTypes types;
    const auto handle = ResizeHandleProps::spec(types);
    EXPECT_EQ(js.decoded<std::optional<HandleEdge>>(handle[1], R"("trailing")"), std::optional<HandleEdge>(HandleEdge::Trailing));
    EXPECT_EQ(js.decoded<std::optional<HandleEdge>>(handle[1], "null"), std::make_optional(std::optional<HandleEdge>()));
    EXPECT_NE(js.refusal(handle[1], R"("middle")").find(R"(one of "leading" | "trailing")"), std::string::npos)
        << js.refusal(handle[1], R"("middle")");
    EXPECT_NE(js.refusal(handle[1], "3").find(R"(one of "leading" | "trailing")"), std::string::npos);
    const auto group = ResizablePanelGroupProps::spec(types);
    EXPECT_NE(js.refusal(group[7], "3").find("a function"), std::string::npos) << js.refusal(group[7], "3");
    EXPECT_EQ(js.decoded<std::optional<HandleRenderer>>(group[7], "null"),
              std::make_optional(std::optional<HandleRenderer>()));
    const auto panel = ResizablePanelProps::spec(types);
    EXPECT_EQ(js.decoded<std::optional<Points>>(panel[0], "240"), std::optional<std::optional<Points>>(Points(240)));
    EXPECT_EQ(js.refusal(panel[3], "1").empty(), false);
}

TEST(ResizableRecords, SetByNameTakesTheValuePropsAndRestoresDefaults) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        ResizablePanelProps p = ResizablePanelProps::initial();
        EXPECT_EQ(p.set("minSize", AnyValue::of(Points(40))), true);
        EXPECT_EQ(p.min_size.get_untracked(), Points(40));
        EXPECT_EQ(p.set("minSize", std::nullopt), true);
        EXPECT_EQ(p.min_size.get_untracked(), Points(100));
        EXPECT_EQ(p.set("visible", AnyValue::of(false)), true);
        EXPECT_EQ(p.set("visible", std::nullopt), true);
        EXPECT_TRUE(p.visible.get_untracked());
        EXPECT_EQ(p.set("size", AnyValue::of(std::optional<Points>(Points(200)))), true);
        EXPECT_EQ(p.set("size", std::nullopt), true);
        EXPECT_FALSE(p.size.get_untracked());
        EXPECT_EQ(p.set("MinSize", std::nullopt).error().message(), "unknown prop `MinSize`");
        EXPECT_EQ(p.set("fixed", AnyValue::of(1.0)).error().message(), "`fixed`: a value of another type");

        ResizablePanelGroupProps g = ResizablePanelGroupProps::initial();
        EXPECT_EQ(g.set("axis", AnyValue::of(Axis::Vertical)), true);
        EXPECT_EQ(g.set("axis", std::nullopt), true);
        EXPECT_EQ(g.axis.get_untracked(), Axis::Horizontal);
        EXPECT_EQ(g.set("handleThumbStyle", AnyValue::of(style_of(R"({"width": 4})"))), true);
        EXPECT_EQ(g.set("handleThumbStyle", std::nullopt), true);
        EXPECT_EQ(g.handle_thumb_style.get_untracked(), Style());
        EXPECT_EQ(g.set("children", std::nullopt).error().message(), "unknown prop `children`");

        ResizeHandleProps h = ResizeHandleProps::initial();
        EXPECT_EQ(h.set("edge", AnyValue::of(std::optional<HandleEdge>(HandleEdge::Leading))), true);
        EXPECT_EQ(h.set("edge", std::nullopt), true);
        EXPECT_FALSE(h.edge.get_untracked());
        EXPECT_EQ(h.set("onDragMove", std::nullopt).error().message(), "unknown prop `onDragMove`");
    });
    owner.dispose();
}

// --- a group on the widget stage ---

// Three panels side by side in a 360-point row, each a coloured box with its name; every panel's
// and the group's "resize" is noted. The handles show a bar that follows their state.
struct Group {
    std::vector<std::string> names{"A", "B", "C"};
    std::vector<const char*> colours{"bg-[#fde68a]", "bg-[#bbf7d0]", "bg-[#bfdbfe]"};
    std::shared_ptr<std::optional<Signal<bool>>> disabled = std::make_shared<std::optional<Signal<bool>>>();
    // Whether the middle panel shows, and the group's axis.
    std::shared_ptr<std::optional<Signal<bool>>> middle = std::make_shared<std::optional<Signal<bool>>>();
    std::shared_ptr<std::optional<Signal<Axis>>> axis = std::make_shared<std::optional<Signal<Axis>>>();

    WidgetStage::Build build() const {
        auto self = *this;
        return [self](const Notes& notes) -> builder::ElNode {
            auto off = Signal<bool>::new_(false);
            *self.disabled = off;
            auto shown = Signal<bool>::new_(true);
            *self.middle = shown;
            auto along = Signal<Axis>::new_(Axis::Horizontal);
            *self.axis = along;
            ResizablePanelGroupElement group =
                ResizablePanelGroupElement()
                    .axis([along] { return along.get(); })
                    .on_resize([notes](const std::vector<Points>& sizes) { notes.add("group " + sizes_text(sizes)); });
            group.props().disabled = Prop<bool>(reactive::reactive_of<bool>(off));
            group.props().handle_accessibility_label = Prop<std::optional<SharedString>>(SharedString("Resize"));
            group.props().handle_class = Prop<std::optional<SharedString>>(SharedString("bg-[#94a3b8]"));
            group.props().render_handle = Prop<std::optional<HandleRenderer>>(HandleRenderer::of([](const ResizeHandleContext& c) {
                const char* colour = c.state == ResizeHandleState::Idle      ? "bg-[#94a3b8]"
                                     : c.state == ResizeHandleState::Hovered ? "bg-[#60a5fa]"
                                                                            : "bg-[#1d4ed8]";
                const float wide = c.state == ResizeHandleState::Idle ? 1 : 5;
                auto bar = builder::View().app_class(SharedString(fmt::format("absolute top-0 bottom-0 {}", colour)));
                bar.w(wide);
                bar.left(0.5f - wide / 2);
                return std::move(bar).into_element();
            }));
            for (size_t i = 0; i < self.names.size(); ++i) {
                const std::string name = self.names[i];
                ResizablePanelElement panel = resizable_panel();
                if (i == 1) panel = std::move(panel).visible([shown] { return shown.get(); });
                group = std::move(group).child(
                    std::move(panel)
                        .on_resize([notes, name](Points size) { notes.add(name + " " + fmt::format("{}", size.value)); })
                        .child(builder::View()
                                   .test_id(name)
                                   .app_class(SharedString(fmt::format("flex-1 items-center justify-center {}", self.colours[i])))
                                   .child(builder::Text(SharedString(name)).app_class(SharedString("text-sm text-[#1e293b]"))))
                        .into_element());
            }
            return builder::View()
                .test_id("frame")
                .app_class(SharedString("w-[360px] h-16"))
                .child(std::move(group).into_element())
                .into_element();
        };
    }
};

std::vector<WidgetView> handles_of(const WidgetStage& stage) {
    std::vector<WidgetView> out;
    for (const WidgetView& v : stage.views())
        if (v.access.label && v.access.label->view() == "Resize") out.push_back(v);
    return out;
}

std::vector<float> widths(const WidgetStage& stage, const std::vector<std::string>& names) {
    std::vector<float> out;
    for (const auto& n : names) {
        const auto v = stage.view(n);
        out.push_back(v ? float(v->frame.width) : -1);
    }
    return out;
}

// The left button, held since a press, moves to a point: a drag as the window system reports it.
bool drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    // The pointer's steps are apart in time, as a user's are; a step at the same instant is no step.
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(event);
}

bool act(WidgetStage& stage, uint32_t node, const char* action) {
    return stage.accessibility_action(node, action);
}

TEST(ResizableGroup, APointerDragMovesTheRoomAndTheGroupReportsAfterItsPanels) {
    Group model;
    WidgetStage stage(model.build(), {.width = 400, .height = 100});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(widths(stage, model.names), (std::vector<float>{120, 120, 120})) << stage.listing();
    auto handles = handles_of(stage);
    ASSERT_EQ(handles.size(), 2u) << stage.listing();
    // Each 9-point band starts 4 points before the border between two panels.
    EXPECT_EQ(handles[0].frame.x, 16 + 116);
    EXPECT_EQ(handles[1].frame.x, 16 + 236);
    EXPECT_EQ(handles[0].frame.width, 9);
    EXPECT_EQ(handles[0].frame.height, 64);
    ASSERT_TRUE(handles[0].access.value);
    EXPECT_EQ(handles[0].access.value->now, 120);
    EXPECT_EQ(handles[0].access.value->min, 100);
    EXPECT_FALSE(handles[0].access.value->max);
    ASSERT_EQ(handles[0].access.actions.size(), 2u);
    EXPECT_EQ(handles[0].access.actions[0].name.view(), "increment");
    EXPECT_EQ(handles[0].access.actions[1].name.view(), "decrement");
    auto idle = stage.matches("resizable_group_idle");
    EXPECT_TRUE(idle) << idle.message;

    const float x = float(handles[0].frame.x + 4.5), y = float(handles[0].frame.y + 32);
    ASSERT_TRUE(stage.hover(x, y));
    auto hovered = stage.matches("resizable_group_hovered");
    EXPECT_TRUE(hovered) << hovered.message;

    // A press alone changes nothing; the drag moves the first border by 40 points: the middle panel
    // stops at its minimum and the last one gives the rest.
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(drag_to(stage, x + 20, y));
    ASSERT_TRUE(drag_to(stage, x + 40, y));
    EXPECT_EQ(widths(stage, model.names), (std::vector<float>{160, 100, 100})) << stage.listing();
    EXPECT_TRUE(stage.notes().empty());
    handles = handles_of(stage);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0].frame.x, 16 + 156);
    EXPECT_EQ(handles[1].frame.x, 16 + 256);
    auto mid = stage.matches("resizable_group_dragging");
    EXPECT_TRUE(mid) << mid.message;

    ASSERT_TRUE(stage.release(x + 40, y));
    EXPECT_EQ(stage.notes(), (Names{"A 160", "B 100", "C 100", "group 160,100,100"}));
    EXPECT_EQ(widths(stage, model.names), (std::vector<float>{160, 100, 100})) << stage.listing();
    EXPECT_EQ(handles_of(stage)[0].access.value->now, 160);

    // A press and release without a move reports nothing.
    stage.clear_notes();
    ASSERT_TRUE(stage.press(x + 40, y));
    ASSERT_TRUE(stage.release(x + 40, y));
    EXPECT_TRUE(stage.notes().empty());
}

// What a drag writes of the group's published state: a watcher in the first handle's custom
// content follows the revision and every handle's offset through the group's context, as the
// handles themselves do.
struct Watched {
    std::shared_ptr<int> bumps = std::make_shared<int>(0);
    std::shared_ptr<std::vector<int>> moves = std::make_shared<std::vector<int>>();

    void clear() const {
        *bumps = 0;
        std::fill(moves->begin(), moves->end(), 0);
    }
};

// Installed by the first handle's custom content, which the group renders inside its context.
HandleRenderer watcher(Watched watched, size_t handles) {
    auto installed = std::make_shared<bool>(false);
    return HandleRenderer::of([watched, handles, installed](const ResizeHandleContext& c) -> builder::ElNode {
        if (c.index == 0 && !*installed)
            if (const auto context = reactive::use_context<GroupContext>()) {
                *installed = true;
                watched.moves->assign(handles, 0);
                const auto revision = context->revision;
                reactive::create_effect([revision, bumps = watched.bumps] {
                    revision.get();
                    ++*bumps;
                });
                for (size_t i = 0; i < handles; ++i) {
                    const Signal<Points> offset =
                        context->handle_cells(i, context->handle_offset(i).value_or(Points(0))).first;
                    reactive::create_effect([offset, moves = watched.moves, i] {
                        offset.get();
                        ++(*moves)[i];
                    });
                }
            }
        return builder::View().into_element();
    });
}

TEST(ResizableGroup, AMoveOfAHundredPanelsWritesOnlyTheDraggedHandleAndPublishesTwice) {
    constexpr size_t PANELS = 100;
    Watched watched;
    WidgetStage stage(
        [watched](const Notes&) -> builder::ElNode {
            ResizablePanelGroupElement group;
            group.props().handle_accessibility_label = Prop<std::optional<SharedString>>(SharedString("Resize"));
            group.props().render_handle = Prop<std::optional<HandleRenderer>>(watcher(watched, PANELS - 1));
            for (size_t i = 0; i < PANELS; ++i) {
                ResizablePanelElement panel = resizable_panel();
                panel.props().min_size = Prop<Points>(Points(10));
                group = std::move(group).child(std::move(panel).into_element());
            }
            return builder::View()
                .app_class(SharedString("w-[2000px] h-16"))
                .child(std::move(group).into_element())
                .into_element();
        },
        {.width = 2000, .height = 100});
    ASSERT_TRUE(stage.started());
    auto handles = handles_of(stage);
    ASSERT_EQ(handles.size(), PANELS - 1) << stage.listing();
    const size_t dragged = 49;
    const float x = float(handles[dragged].frame.x + 4.5), y = 32;
    ASSERT_TRUE(stage.press(x, y));
    watched.clear();
    // Each move is a whole round: the drag restyles two panels, they lay out and report one after
    // the other, and the group publishes what the reports give once both are in.
    for (float to : {5.0f, 8.0f, 3.0f, -4.0f}) {
        ASSERT_TRUE(drag_to(stage, x + to, y));
        EXPECT_EQ(handles_of(stage)[dragged].frame.x, handles[dragged].frame.x + to) << to;
        EXPECT_EQ(handles_of(stage)[dragged + 1].frame.x, handles[dragged + 1].frame.x) << to;
        std::vector<int> expected(PANELS - 1, 0);
        expected[dragged] = 1;
        EXPECT_EQ(*watched.moves, expected) << "a move to " << to;
        EXPECT_EQ(*watched.bumps, 2) << "a move to " << to;
        watched.clear();
    }
    ASSERT_TRUE(stage.release(x - 4, y));
}

TEST(ResizableGroup, AccessibilityActionsStepTenPointsUnlessDisabled) {
    Group model;
    WidgetStage stage(model.build(), {.width = 400, .height = 100});
    ASSERT_TRUE(stage.started());
    auto handles = handles_of(stage);
    ASSERT_EQ(handles.size(), 2u) << stage.listing();

    ASSERT_TRUE(act(stage, handles[0].id, "increment"));
    EXPECT_EQ(stage.notes(), (Names{"A 130", "B 110", "group 130,110,120"}));
    EXPECT_EQ(widths(stage, model.names), (std::vector<float>{130, 110, 120})) << stage.listing();
    EXPECT_EQ(handles_of(stage)[0].access.value->now, 130);

    // The first panel can give no room before its minimum... after 30 points.
    stage.clear_notes();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(act(stage, handles[0].id, "decrement"));
    EXPECT_EQ(stage.notes(), (Names{"A 120", "B 120", "group 120,120,120", "A 110", "B 130", "group 110,130,120",
                                    "A 100", "B 140", "group 100,140,120"}));
    stage.clear_notes();
    ASSERT_TRUE(act(stage, handles[0].id, "decrement"));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(act(stage, handles[1].id, "magicTap"));
    EXPECT_TRUE(stage.notes().empty());

    // Disabled, the actions and the pointer do nothing.
    auto disabled = **model.disabled;
    ASSERT_TRUE(stage.change([disabled] { disabled.set(true); }));
    ASSERT_TRUE(act(stage, handles[1].id, "increment"));
    const float x = float(handles_of(stage)[1].frame.x + 4.5), y = 48;
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(drag_to(stage, x - 30, y));
    ASSERT_TRUE(stage.release(x - 30, y));
    EXPECT_TRUE(stage.notes().empty());
    EXPECT_EQ(widths(stage, model.names), (std::vector<float>{100, 140, 120})) << stage.listing();
}

TEST(ResizableGroup, AHiddenPanelLeavesTheOrderAndAnAxisChangeRebuildsTheHandles) {
    Group model;
    WidgetStage stage(model.build(), {.width = 400, .height = 100});
    ASSERT_TRUE(stage.started());
    auto middle = **model.middle;
    ASSERT_TRUE(stage.change([middle] { middle.set(false); }));
    // The two panels left share the row; one handle between them.
    EXPECT_EQ(stage.view("A")->frame.width, 180) << stage.listing();
    EXPECT_EQ(stage.view("C")->frame.width, 180);
    // Not displayed: it takes no room.
    EXPECT_EQ(stage.view("B")->frame.width, 0);
    auto handles = handles_of(stage);
    ASSERT_EQ(handles.size(), 1u) << stage.listing();
    EXPECT_EQ(handles[0].frame.x, 16 + 176);
    ASSERT_TRUE(stage.change([middle] { middle.set(true); }));
    EXPECT_EQ(handles_of(stage).size(), 2u) << stage.listing();

    // Stacked, the handles are rebuilt as horizontal strips across the group.
    const uint32_t before = handles_of(stage)[0].id;
    auto axis = **model.axis;
    ASSERT_TRUE(stage.change([axis] { axis.set(Axis::Vertical); }));
    handles = handles_of(stage);
    ASSERT_EQ(handles.size(), 2u) << stage.listing();
    EXPECT_NE(handles[0].id, before);
    EXPECT_EQ(handles[0].frame.width, 360) << stage.listing();
    EXPECT_EQ(handles[0].frame.height, 9);
    EXPECT_EQ(stage.view("A")->frame.width, 360);
    EXPECT_LT(stage.view("A")->frame.y, stage.view("B")->frame.y);
}

// Outside any group a panel is a plain box that only hides.
TEST(ResizableGroup, APanelOutsideAGroupOnlyHides) {
    auto shown = std::make_shared<std::optional<Signal<bool>>>();
    WidgetStage stage([shown](const Notes&) -> builder::ElNode {
        auto on = Signal<bool>::new_(true);
        *shown = on;
        ResizablePanelElement panel = resizable_panel().visible([on] { return on.get(); });
        panel.props().min_size = Prop<Points>(Points(300));
        return std::move(panel)
            .child(builder::View().test_id("lone").app_class(SharedString("w-10 h-10")).into_element())
            .into_element();
    });
    ASSERT_TRUE(stage.started());
    // Its minimum means nothing there.
    EXPECT_EQ(stage.view("lone")->frame.width, 40) << stage.listing();
    auto on = **shown;
    // Not displayed, it takes no room.
    ASSERT_TRUE(stage.change([on] { on.set(false); }));
    EXPECT_EQ(stage.view("lone")->frame.width, 0) << stage.listing();
    ASSERT_TRUE(stage.change([on] { on.set(true); }));
    EXPECT_EQ(stage.view("lone")->frame.width, 40) << stage.listing();
}

// --- a stand-alone handle ---

// A 200 × 40 box with a handle on the given edge; every event of the handle is noted.
WidgetStage::Build boxed_handle(std::optional<HandleEdge> edge, std::shared_ptr<std::optional<Signal<bool>>> off) {
    return [edge, off](const Notes& notes) -> builder::ElNode {
        auto disabled = Signal<bool>::new_(false);
        *off = disabled;
        ResizeHandleElement handle = kiv_base::resizable::resize_handle::resize_handle().accessibility_label(
            reactive::reactive_of<std::optional<SharedString>>(std::optional<SharedString>(SharedString("Edge"))));
        if (edge) handle = std::move(handle).edge(*edge);
        handle.node();
        auto& props = *static_cast<ResizeHandleProps*>(
            std::get<builder::kind::Component>(handle.node().kind).el.props->as_any_mut());
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(disabled));
        return builder::View()
            .app_class(SharedString("w-[200px] h-10 ml-8 bg-[#e2e8f0]"))
            .child(std::move(handle)
                       .on_event([notes](const ResizeHandleEvent& e) {
                           std::string line(e.name());
                           if (e.kind == ResizeHandleEvent::Kind::StateChange) line += " " + std::string(state_name(e.state));
                           if (e.kind == ResizeHandleEvent::Kind::DragMove || e.kind == ResizeHandleEvent::Kind::DragEnd)
                               line += fmt::format(" {}", e.offset.value);
                           notes.add(line);
                       })
                       .into_element())
            .into_element();
    };
}

std::optional<WidgetView> labelled(const WidgetStage& stage, std::string_view label) {
    for (const WidgetView& v : stage.views())
        if (v.access.label && v.access.label->view() == label) return v;
    return std::nullopt;
}

TEST(ResizeHandleAlone, SitsOnItsEdge) {
    struct Case {
        std::optional<HandleEdge> edge;
        double x, width;
    };
    // The box starts at x 48 (16 of the page, 32 of margin) and is 200 wide.
    const Case cases[] = {{std::nullopt, 44, 9}, {HandleEdge::Leading, 48, 5}, {HandleEdge::Trailing, 243, 5}};
    for (const Case& c : cases) {
        WidgetStage stage(boxed_handle(c.edge, std::make_shared<std::optional<Signal<bool>>>()));
        ASSERT_TRUE(stage.started());
        const auto band = labelled(stage, "Edge");
        ASSERT_TRUE(band) << stage.listing();
        EXPECT_EQ(band->frame.x, c.x) << stage.listing();
        EXPECT_EQ(band->frame.width, c.width);
        EXPECT_EQ(band->frame.y, 16);
        EXPECT_EQ(band->frame.height, 40);
    }
}

TEST(ResizeHandleAlone, ReportsDragsAndStatesInOrder) {
    auto off = std::make_shared<std::optional<Signal<bool>>>();
    WidgetStage stage(boxed_handle(std::nullopt, off));
    ASSERT_TRUE(stage.started());
    const auto band = labelled(stage, "Edge");
    ASSERT_TRUE(band) << stage.listing();
    const float x = float(band->frame.x + 4.5), y = 36;

    // A press released where it began: start and an end at 0, no move.
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(stage.release(x, y));
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), (Names{"stateChange hovered", "stateChange pressed", "dragStart", "stateChange idle",
                                    "dragEnd 0"}));

    // The offsets are totals since the press along the axis (a move back to the start reports 0); a
    // release outside the band still ends the drag, and the state goes idle, not hovered.
    stage.clear_notes();
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(drag_to(stage, x + 30, y + 5));
    ASSERT_TRUE(drag_to(stage, x - 12, y));
    ASSERT_TRUE(drag_to(stage, x, y + 8));
    ASSERT_TRUE(drag_to(stage, x + 60, y));
    ASSERT_TRUE(stage.release(x + 60, y));
    EXPECT_EQ(stage.notes(), (Names{"stateChange hovered", "stateChange pressed", "dragStart", "stateChange dragging",
                                    "dragMove 30", "dragMove -12", "dragMove 0", "dragMove 60", "stateChange idle",
                                    "dragEnd 60"}));

    // Disabled: hover is still told, presses start nothing.
    stage.clear_notes();
    auto disabled = **off;
    ASSERT_TRUE(stage.change([disabled] { disabled.set(true); }));
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(drag_to(stage, x + 30, y));
    ASSERT_TRUE(stage.release(x + 30, y));
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), (Names{"stateChange hovered", "stateChange idle"}));
    // Enabled again, without a rebuild.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([disabled] { disabled.set(false); }));
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_EQ(stage.notes(), (Names{"stateChange hovered", "stateChange pressed", "dragStart", "stateChange idle",
                                    "dragEnd 0"}));
}

// The thumb is there while a class or a style is given; an empty style alone builds none, and a
// class given later adds it without rebuilding the band.
TEST(ResizeHandleAlone, TheThumbShowsWhileAClassOrStyleIsGiven) {
    auto classes = std::make_shared<std::optional<Signal<std::optional<SharedString>>>>();
    WidgetStage stage([classes](const Notes&) -> builder::ElNode {
        auto thumb = Signal<std::optional<SharedString>>::new_(std::nullopt);
        *classes = thumb;
        ResizeHandleElement handle =
            kiv_base::resizable::resize_handle::resize_handle()
                .accessibility_label(reactive::reactive_of<std::optional<SharedString>>(
                    std::optional<SharedString>(SharedString("Edge"))))
                .thumb_class(reactive::reactive_of<std::optional<SharedString>>(thumb));
        auto& props = *static_cast<ResizeHandleProps*>(
            std::get<builder::kind::Component>(handle.node().kind).el.props->as_any_mut());
        props.thumb_style = Prop<Style>(style_of("{}"));
        return builder::View()
            .app_class(SharedString("w-[200px] h-10 ml-8"))
            .child(std::move(handle).into_element())
            .into_element();
    });
    ASSERT_TRUE(stage.started());
    auto thumbs = [&stage] {
        size_t n = 0;
        for (const WidgetView& v : stage.views()) n += v.frame.width == 4 && v.frame.height == 16;
        return n;
    };
    const auto band = labelled(stage, "Edge");
    ASSERT_TRUE(band);
    EXPECT_EQ(thumbs(), 0u) << stage.listing();
    auto thumb = **classes;
    ASSERT_TRUE(stage.change([thumb] { thumb.set(SharedString("w-1 h-4 rounded-full bg-[#334155]")); }));
    // The centring box takes the thumb's size: two views of it.
    EXPECT_EQ(thumbs(), 2u) << stage.listing();
    EXPECT_EQ(labelled(stage, "Edge")->id, band->id);
    ASSERT_TRUE(stage.change([thumb] { thumb.set(std::nullopt); }));
    EXPECT_EQ(thumbs(), 0u) << stage.listing();
}

// --- character cells ---

// Commits and hands the layout reports to the layout listeners until nothing changes.
void settle(RovingStage& stage) {
    auto& core = stage.harness().core;
    for (int round = 0; round < 20; ++round) {
        stage.commit();
        std::vector<kiv_core::core::JsEvent> events;
        core.take_events(events);
        bool told = false;
        for (auto& event : events) {
            const auto* frame = std::get_if<std::array<float, 4>>(&event.payload);
            if (!frame || event.kind != kiv_core::ops::EventKind::Layout) continue;
            kiv_core::ops::PageBounds bounds{{Points((*frame)[0]), Points((*frame)[1])},
                                             {Points((*frame)[2]), Points((*frame)[3])}};
            core.component_event(event.node, event.kind, kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
            told = true;
        }
        told = core.run_layout_seeds() || told;
        if (!told) return;
    }
}

uint32_t labelled(RovingStage& stage, std::string_view label) {
    for (uint32_t id = 1; id < 400; ++id) {
        const auto* props = stage.props(id);
        if (props && props->accessibility.label && props->accessibility.label->view() == label) return id;
    }
    return 0;
}

void cells(kiv_core::platform::Environment& environment) {
    environment.idiom = kiv_core::platform::Idiom::Terminal;
    environment.cell_size = kiv_core::geometry::Size<Points>{Points(8), Points(16)};
}

struct CellGroup {
    std::shared_ptr<std::vector<std::string>> told = std::make_shared<std::vector<std::string>>();
    Axis axis = Axis::Horizontal;

    builder::ElNode build() const {
        auto seen = told;
        ResizablePanelGroupElement group = ResizablePanelGroupElement().on_resize(
            [seen](const std::vector<Points>& sizes) { seen->push_back(sizes_text(sizes)); });
        const Axis a = axis;
        group = std::move(group).axis([a] { return a; });
        group.props().handle_accessibility_label = Prop<std::optional<SharedString>>(SharedString("Resize"));
        for (int i = 0; i < 2; ++i) group = std::move(group).child(resizable_panel().child(builder::Text(SharedString("x"))).into_element());
        return builder::View()
            .app_class(SharedString(axis == Axis::Horizontal ? "w-[328px] h-20" : "w-40 h-[424px]"))
            .child(std::move(group).into_element())
            .into_element();
    }
};

TEST(ResizableCells, ArrowKeysStepTheFocusedBandOneCell) {
    struct Case {
        Axis axis;
        bool rtl;
        const char* chord;
        const char* sizes;
    };
    // 328 points less an 8-point gap: 160 each; 424 less a 24-point gap: 200 each.
    const Case cases[] = {
        {Axis::Horizontal, false, "right", "168,152"}, {Axis::Horizontal, false, "left", "152,168"},
        {Axis::Horizontal, true, "right", "152,168"},  {Axis::Vertical, false, "down", "216,184"},
        {Axis::Vertical, false, "up", "184,216"},
    };
    for (const Case& c : cases) {
        CellGroup group;
        group.axis = c.axis;
        RovingStage stage([&] { return group.build(); }, [&](kiv_core::platform::Environment& e) {
            cells(e);
            e.layout_rtl = c.rtl;
        });
        settle(stage);
        const uint32_t band = labelled(stage, "Resize");
        ASSERT_NE(band, 0u) << c.chord;
        EXPECT_FALSE(stage.press(c.chord)) << "not bound before the band has focus";
        stage.focus(band);
        ASSERT_TRUE(stage.press(c.chord)) << c.chord;
        settle(stage);
        EXPECT_EQ(*group.told, (Names{c.sizes})) << c.chord;
        // Losing focus removes the keys.
        stage.focus(0);
        EXPECT_FALSE(stage.press(c.chord)) << c.chord;
    }
}

TEST(ResizableCells, TheBandIsAColumnOfLineGlyphsAsTallAsItsCells) {
    CellGroup group;
    RovingStage stage([&] { return group.build(); }, cells);
    settle(stage);
    auto& core = stage.harness().core;
    std::vector<std::string> texts;
    for (uint32_t id = 1; id < 400; ++id)
        if (const auto key = core.key(id); key && !core.node(*key).text.empty())
            texts.push_back(core.node(*key).text.str());
    // 80 points of 16-point cells: five glyph lines, beside the two panels' texts.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "\u2502\n\u2502\n\u2502\n\u2502\n\u2502"), texts.end())
        << ::testing::PrintToString(texts);
}

// Under `PointerOnly` a character-cell band takes no focus and draws blanks until it is used.
TEST(ResizableCells, APointerOnlyBandIsNotFocusableAndBlankWhileIdle) {
    for (const bool pointer : {false, true}) {
        RovingStage stage(
            [pointer] {
                if (pointer) reactive::provide_context(PointerOnly{});
                return builder::View()
                    .app_class(SharedString("w-40 h-20"))
                    .child(kiv_base::resizable::resize_handle::resize_handle()
                               .accessibility_label(reactive::reactive_of<std::optional<SharedString>>(
                                   std::optional<SharedString>(SharedString("Edge"))))
                               .into_element())
                    .into_element();
            },
            cells);
        settle(stage);
        const uint32_t band = labelled(stage, "Edge");
        ASSERT_NE(band, 0u);
        EXPECT_EQ(stage.focusable({band}).empty(), pointer);
        auto& core = stage.harness().core;
        std::vector<std::string> texts;
        for (uint32_t id = 1; id < 400; ++id)
            if (const auto key = core.key(id); key && !core.node(*key).text.empty())
            texts.push_back(core.node(*key).text.str());
        ASSERT_EQ(texts.size(), 1u) << pointer;
        EXPECT_EQ(texts[0], pointer ? " \n \n \n \n " : "\u2502\n\u2502\n\u2502\n\u2502\n\u2502");
    }
}

}  // namespace
}  // namespace kiv_base::resizable
