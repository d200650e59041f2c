// Toasts and their stack: the placement and direction decoders, the stack's targets and heights
// (the worked example, bottom placements, the visible count and the scale that stops at nothing), and
// on the widget stage a stack of toasts collapsed and expanded by the pointer (pictures of both), the
// expansion reports, Escape's cancel, swipes by touch drags that fly a toast out or snap it back,
// the announcements, a thousand stacked toasts, and the status-line form in character cells.

#include "kiv-base/toast/root.h"
#include "kiv-base/toast/stack.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::toast {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::row_names;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::time::Duration;
using reactive::Signal;
using Names = std::vector<std::string>;

TEST(ToastDecoders, PlacementsAndDirectionsOnlyAsWritten) {
    ScriptValues js;
    using kiv_core::element::value::JsValue;
    EXPECT_EQ(*JsValue<Anchor>::from_js(js.in(R"("bottomCenter")")), Anchor::BottomCenter);
    EXPECT_EQ(*JsValue<Anchor>::from_js(js.in(R"("rightCenter")")), Anchor::RightCenter);
    const std::string anchors =
        R"(one of "topLeft" | "topCenter" | "topRight" | "bottomLeft" | "bottomCenter" | "bottomRight" | "leftCenter" | "rightCenter")";
    EXPECT_EQ(anchors.size(), 122u);
    for (const char* bad : {R"("TopLeft")", R"("top")", "0", "null"})
        EXPECT_EQ(JsValue<Anchor>::from_js(js.in(bad)).error().message(), fmt::format("expected {}, got {}", anchors, bad));
    EXPECT_EQ(*JsValue<SwipeDirection>::from_js(js.in(R"("up")")), SwipeDirection::Up);
    EXPECT_EQ(JsValue<SwipeDirection>::from_js(js.in(R"("Right")")).error().message(),
              R"(expected one of "right" | "left" | "up" | "down", got "Right")");
    kiv_core::element::component::TsTypes types;
    const auto toast_rows = ToastProps::spec(types);
    EXPECT_EQ(row_names(toast_rows), (Names{"transitionStatus", "startingClass", "endingClass", "swipingClass",
                                            "swipeDirection", "swipeThreshold", "accessibilityLabel", "children"}));
    // Null disables swiping; taking the prop away brings "right" back.
    EXPECT_EQ(js.decoded<OptionalSwipe>(toast_rows[4], "null"), std::make_optional(OptionalSwipe()));
    EXPECT_EQ(js.refusal(toast_rows[0], "null"), R"(expected one of "starting" | "present" | "ending", got null)");
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto props = ToastProps::initial();
    auto none = toast_rows[4].decode(js.in("null"));
    ASSERT_TRUE(none);
    ASSERT_TRUE(props.set("swipeDirection", std::move(*none)));
    EXPECT_EQ(props.swipe_direction.get_untracked(), std::nullopt);
    ASSERT_TRUE(props.set("swipeDirection", std::nullopt));
    EXPECT_EQ(props.swipe_direction.get_untracked(), OptionalSwipe(SwipeDirection::Right));
    EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
    EXPECT_EQ(row_names(ToastStackProps::spec(types)), (Names{"motion", "placement", "closeOnEscape", "children"}));
    Names events;
    for (const auto& e : ToastStackEvent::spec(types)) events.push_back(e.ts + "|" + e.name + "|" + e.param);
    EXPECT_EQ(events, (Names{"|expandedChange|event", "void|cancel|value"}));
    EXPECT_EQ(js.data(ToastStackEvent::expanded_change(true)), R"({"expanded":true})");
    EXPECT_EQ(js.data(ToastStackEvent::cancel()), "undefined");
    EXPECT_EQ(js.data(ToastEvent()), "undefined");
}

std::string targets_text(const ToastMotion& m, Anchor a, bool expanded, const std::vector<float>& heights, size_t count) {
    const StackHeights h = stack_heights(heights);
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const StackTarget t = stack_target(m, a, expanded, i, count, h);
        out += fmt::format("{}{}/{}{}", out.empty() ? "" : " ", t.y, t.scale, t.visible ? "" : "/hidden");
    }
    return out + fmt::format(" | {}", stack_height(m, expanded, h));
}

TEST(ToastStackTargets, OffsetsScalesAndHeightsOfTheStack) {
    const ToastMotion d;
    ToastMotion one = d;
    one.collapsed_visible = 0;
    ToastMotion deep = d;
    deep.collapsed_visible = 30;
    struct TargetCase {
        const char* name;
        ToastMotion motion;
        Anchor anchor;
        bool expanded;
        std::vector<float> heights;
        size_t count;
        const char* expected;
    };
    const TargetCase cases[] = {
        {"three collapsed", d, Anchor::TopRight, false, {60, 60, 60}, 3, "28/0.9 14/0.95 0/1 | 88"},
        {"a fourth hides the oldest", d, Anchor::TopRight, false, {60, 60, 60, 60}, 4,
         "42/0.9/hidden 28/0.9 14/0.95 0/1 | 102"},
        {"three expanded", d, Anchor::TopRight, true, {60, 60, 60}, 3, "148/1 74/1 0/1 | 208"},
        {"bottom mirrors the offsets", d, Anchor::BottomLeft, false, {60, 60, 60}, 3, "-28/0.9 -14/0.95 -0/1 | 88"},
        {"bottom expanded", d, Anchor::BottomCenter, true, {40, 50, 60}, 3, "-138/1 -74/1 -0/1 | 178"},
        {"side placements behave like the top", d, Anchor::LeftCenter, false, {60, 60}, 2, "14/0.95 0/1 | 74"},
        {"one toast", d, Anchor::TopRight, false, {60}, 1, "0/1 | 60"},
        {"visible 0 is 1", one, Anchor::TopRight, false, {60, 60}, 2, "14/1/hidden 0/1 | 74"},
        {"a taller old toast sets the height", d, Anchor::TopRight, false, {100, 20, 20}, 3,
         "28/0.9 14/0.95 0/1 | 128"},
        {"heights not measured yet count 0", d, Anchor::TopRight, true, {}, 3, "28/1 14/1 0/1 | 0"},
        {"more heights than children", d, Anchor::TopRight, true, {10, 20, 30, 40}, 2, "34/1 0/1 | 142"},
    };
    for (const TargetCase& c : cases)
        EXPECT_EQ(targets_text(c.motion, c.anchor, c.expanded, c.heights, c.count), c.expected) << c.name;
    // Thirty visible: the scale narrows to nothing at depth 20 and stays there, never mirrored.
    const StackHeights h = stack_heights(std::vector<float>(30, 10));
    for (size_t depth : {19u, 20u, 21u, 29u}) {
        const StackTarget t = stack_target(deep, Anchor::TopRight, false, 29 - depth, 30, h);
        EXPECT_GE(t.scale, 0.0f) << depth;
        EXPECT_TRUE(t.visible) << depth;
        if (depth >= 20) {
            EXPECT_EQ(t.scale, 0.0f) << depth;
        }
    }
    EXPECT_NEAR(stack_target(deep, Anchor::TopRight, false, 10, 30, h).scale, 0.05f, 1e-6f);
}

TEST(ToastStackTargets, AThousandToastsFindTheirPlacesFromOneTable) {
    std::vector<float> heights(1000);
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = float(20 + i % 7);
    const StackHeights h = stack_heights(heights);
    const ToastMotion m;
    float ahead = 0;
    for (size_t i = 1000; i-- > 0;) {
        const StackTarget t = stack_target(m, Anchor::TopRight, true, i, 1000, h);
        EXPECT_EQ(t.y, float(999 - i) * 14 + ahead) << i;
        ahead += heights[i];
        if (i < 990) break;
    }
}

// A page of one stack of toasts: their ids (oldest first), what each listener heard, and the
// owner's rule for a dismissal request (removing the toast or not).
struct StackOwner {
    std::shared_ptr<std::optional<Signal<std::vector<std::string>>>> ids =
        std::make_shared<std::optional<Signal<std::vector<std::string>>>>();
    std::vector<std::string> first = {"t0", "t1", "t2"};
    bool removes = true;
    bool close_on_escape = true;
    float height = 60;
    float width = 240;

    WidgetStage::Build build() const {
        auto out = ids;
        auto start = first;
        const bool remove = removes;
        const bool escape = close_on_escape;
        const float h = height, w = width;
        return [out, start, remove, escape, h, w](const Notes& notes) -> builder::ElNode {
            *out = Signal<std::vector<std::string>>::new_(start);
            const auto list = **out;
            auto props = ToastStackProps::initial();
            props.close_on_escape = Prop<bool>(escape);
            auto stack = component::ComponentElement<ToastStack>(std::move(props))
                             .on_event(builder::Listener<ToastStackEvent>::of_event([notes](const ToastStackEvent& e) {
                                 notes.add(e.kind == ToastStackEvent::Kind::Cancel ? "cancel"
                                                                                  : fmt::format("expandedChange {}", e.expanded));
                             }))
                             .into_element();
            const size_t count = start.size();
            stack.children.push_back(kiv_core::element::flow::each(
                list, [](const std::string& id) { return id; },
                [notes, list, remove, h, count](reactive::ReadSignal<std::string> id, reactive::ReadSignal<size_t>) {
                    const std::string name = id.get_untracked();
                    auto toast_props = ToastProps::initial();
                    toast_props.transition_status = Prop<ToastTransitionStatus>(ToastTransitionStatus::Present);
                    toast_props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("toast " + name));
                    auto toast = component::ComponentElement<Toast>(std::move(toast_props))
                                     .on_event(builder::Listener<ToastEvent>::of_event([notes, list, remove, name](const ToastEvent&) {
                                         notes.add("dismissRequest " + name);
                                         if (!remove) return;
                                         list.update([&](std::vector<std::string>& all) { std::erase(all, name); });
                                     }))
                                     .into_element();
                    // Shades from light (oldest) to dark (newest) so the picture shows the order.
                    const size_t n = std::stoul(name.substr(1));
                    const int shade = count > 1 ? int(200 - 140 * std::min(n, count - 1) / (count - 1)) : 60;
                    toast.children.push_back(
                        builder::View()
                            .test_id(name)
                            .h(h)
                            .app_class(SharedString(fmt::format("rounded-lg bg-[#{:02x}{:02x}ff] px-3 justify-center",
                                                                shade, shade)))
                            .child(builder::Text(name).app_class(SharedString("text-sm text-[#ffffff]")))
                            .into_element());
                    return toast;
                }));
            return builder::View().w(w).child(builder::View().test_id("stack").child(std::move(stack))).into_element();
        };
    }
};

// The left button, held since a press, moves to a point, a touch pointer's drag as the window
// system reports it; the steps are a frame apart, as a finger's are.
bool toast_drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    event.pointer_type = kiv_host::window::PointerType::Touch;
    return stage.app().advance(Duration::from_millis(16)) && stage.app().send(event);
}

TEST(ToastStackStage, CollapsedTheNewestStandsInFrontAndThePointerExpandsTheStack) {
    StackOwner owner;
    WidgetStage stage(owner.build(), {.width = 280, .height = 260});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto root = stage.view("stack");
    ASSERT_TRUE(root) << stage.listing();
    EXPECT_EQ(root->frame.height, 88) << stage.listing();
    auto collapsed = stage.matches("toast_stack_collapsed");
    EXPECT_TRUE(collapsed) << collapsed.message;
    EXPECT_TRUE(stage.notes().empty()) << "nothing is reported at mount";
    // Each toast announced its label once, as it was built.
    Names heard;
    for (const auto& [text, priority] : stage.app().host().headless_ax().announcements()) heard.push_back(text);
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (Names{"toast t0", "toast t1", "toast t2"}));

    ASSERT_TRUE(stage.hover(float(root->frame.x + 100), float(root->frame.y + 30)));
    EXPECT_EQ(stage.notes(), Names{"expandedChange true"});
    root = stage.view("stack");
    EXPECT_EQ(root->frame.height, 208) << stage.listing();
    auto expanded = stage.matches("toast_stack_expanded");
    EXPECT_TRUE(expanded) << expanded.message;
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), (Names{"expandedChange true", "expandedChange false"}));
    EXPECT_EQ(stage.view("stack")->frame.height, 88);
}

// A finger on the stack, as the window system reports a touch pointer: down, then up.
bool toast_touch(WidgetStage& stage, kiv_host::window::EventType type, float x, float y) {
    kiv_host::window::Event event;
    event.type = type;
    event.location = {x, y};
    event.click_count = 1;
    event.pressed_buttons = type == kiv_host::window::EventType::LeftMouseDown ? 1 : 0;
    event.pointer_type = kiv_host::window::PointerType::Touch;
    return stage.app().send(event);
}

TEST(ToastStackStage, AFingerExpandsTheStackUntilItLiftsWhateverThePointerDoes) {
    StackOwner owner;
    WidgetStage stage(owner.build(), {.width = 280, .height = 260});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto root = stage.view("stack");
    ASSERT_TRUE(root) << stage.listing();
    const float x = float(root->frame.x + 100), y = float(root->frame.y + 30);

    ASSERT_TRUE(toast_touch(stage, kiv_host::window::EventType::LeftMouseDown, x, y));
    EXPECT_EQ(stage.notes(), Names{"expandedChange true"});
    EXPECT_EQ(stage.view("stack")->frame.height, 208) << stage.listing();
    // The pointer leaving while the finger stays keeps the stack open.
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(stage.notes(), Names{"expandedChange true"});
    EXPECT_EQ(stage.view("stack")->frame.height, 208) << stage.listing();
    // Lifting it, off the stack, closes the stack, reported once.
    ASSERT_TRUE(toast_touch(stage, kiv_host::window::EventType::LeftMouseUp, 279, 259));
    EXPECT_EQ(stage.notes(), (Names{"expandedChange true", "expandedChange false"}));
    EXPECT_EQ(stage.view("stack")->frame.height, 88) << stage.listing();
}

// One toast shown when the test asks, in the phase the test gives it. Each transition class pads
// the content by its own amount, so where the content sits tells which class the toast carries.
struct ToastPhaseOwner {
    std::shared_ptr<std::optional<Signal<bool>>> shown = std::make_shared<std::optional<Signal<bool>>>();
    std::shared_ptr<std::optional<Signal<ToastTransitionStatus>>> status =
        std::make_shared<std::optional<Signal<ToastTransitionStatus>>>();

    WidgetStage::Build build() const {
        auto shown_out = shown;
        auto status_out = status;
        return [shown_out, status_out](const Notes&) -> builder::ElNode {
            const auto show = Signal<bool>::new_(false);
            const auto phase = Signal<ToastTransitionStatus>::new_(ToastTransitionStatus::Starting);
            *shown_out = show;
            *status_out = phase;
            return builder::View()
                .w(200)
                .test_id("phase")
                .child(kiv_core::element::flow::when([show] { return show.get(); }, [phase] {
                    auto props = ToastProps::initial();
                    props.transition_status = Prop<ToastTransitionStatus>(
                        reactive::Reactive<ToastTransitionStatus>(std::make_shared<std::function<ToastTransitionStatus()>>([phase] { return phase.get(); })));
                    props.starting_class = Prop<std::optional<SharedString>>(SharedString("pt-[10px]"));
                    props.ending_class = Prop<std::optional<SharedString>>(SharedString("pt-[20px]"));
                    props.swiping_class = Prop<std::optional<SharedString>>(SharedString("pt-[30px]"));
                    auto toast = component::ComponentElement<Toast>(std::move(props)).into_element();
                    toast.children.push_back(builder::View().test_id("content").h(20).into_element());
                    return toast;
                }))
                .into_element();
        };
    }
};

TEST(ToastStage, EachPhaseCarriesItsTransitionClass) {
    struct PhaseCase {
        const char* name;
        bool reduced_motion;
        bool terminal;
        // The content's top: in the first frame, after 50 ms, and once the phase is "ending".
        double first, later, ending;
    };
    const PhaseCase cases[] = {
        {"the starting class shows until the first frame has passed", false, false, 10, 0, 20},
        {"with reduced motion it never shows", true, false, 0, 0, 20},
        {"in the character-cell idiom there is no transition class", false, true, 0, 0, 0},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToastPhaseOwner owner;
        WidgetStage stage(owner.build(), {.width = 240, .height = 120});
        ASSERT_TRUE(stage.started()) << stage.listing();
        if (c.reduced_motion) {
            ASSERT_TRUE(stage.app().set_reduce_motion(true));
        }
        if (c.terminal) {
            ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
                auto entered = core.comps().runtime.enter();
                auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
                environment.idiom = kiv_core::platform::Idiom::Terminal;
                core.comps().runtime.set_environment(environment);
            }));
        }
        const auto show = **owner.shown;
        ASSERT_TRUE(stage.app().on_engine([show](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            show.set(true);
        }));
        // The toast's first frame: mounted, its frame callback not yet run.
        ASSERT_TRUE(stage.app().settle_between_frames());
        stage.app().frames(1);
        ASSERT_TRUE(stage.app().settle_between_frames());
        const double top = stage.view("phase")->frame.y;
        const auto padding = [&stage, top] {
            const auto content = stage.view("content");
            return content ? content->frame.y - top : -1;
        };
        EXPECT_EQ(padding(), c.first) << stage.listing();
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(50)));
        EXPECT_EQ(padding(), c.later) << stage.listing();
        const auto status = **owner.status;
        ASSERT_TRUE(stage.change([status] { status.set(ToastTransitionStatus::Present); }));
        EXPECT_EQ(padding(), 0) << "present shows no class";
        ASSERT_TRUE(stage.change([status] { status.set(ToastTransitionStatus::Ending); }));
        EXPECT_EQ(padding(), c.ending) << stage.listing();
    }
}

TEST(ToastStackStage, EscapeReportsCancelOnlyWhileAskedAndHoldingToasts) {
    struct EscapeCase {
        bool close_on_escape;
        std::vector<std::string> toasts;
        Names heard;
    };
    const EscapeCase cases[] = {
        {true, {"t0", "t1"}, {"cancel"}},
        {false, {"t0", "t1"}, {}},
        {true, {}, {}},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} with {} toasts", c.close_on_escape, c.toasts.size()));
        StackOwner owner;
        owner.first = c.toasts;
        owner.close_on_escape = c.close_on_escape;
        WidgetStage stage(owner.build(), {.width = 280, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        if (c.toasts.empty()) {
            EXPECT_EQ(stage.view("stack")->frame.height, 0);
        }
        ASSERT_TRUE(stage.key(0x35));  // Escape
        EXPECT_EQ(stage.notes(), c.heard);
    }
}

TEST(ToastSwipe, ADragFarOrFastEnoughFliesTheToastOutAndAShortOneSnapsBack) {
    struct SwipeCase {
        const char* name;
        bool removes;
        std::vector<float> steps;  // x offsets of the drag's steps from the press
        Names heard;
        std::vector<std::string> left;
    };
    const SwipeCase cases[] = {
        {"past the threshold, the owner removes it", true, {20, 40, 60}, {"dismissRequest t2"}, {"t0", "t1"}},
        {"past the threshold, the owner keeps it", false, {20, 40, 60}, {"dismissRequest t2"}, {"t0", "t1", "t2"}},
        // Four points a frame is 250 points a second: slow, and 40 points is short of 50.
        {"short of the threshold, slowly", true, {4, 8, 12, 16, 20, 24, 28, 32, 36, 40}, {}, {"t0", "t1", "t2"}},
        {"past the threshold, slowly", true, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50}, {"dismissRequest t2"}, {"t0", "t1"}},
        // Fifteen points a frame is over 900 points a second: a flick flies out at any distance.
        {"a short flick", true, {15, 30}, {"dismissRequest t2"}, {"t0", "t1"}},
        {"a leftward drag is not taken", true, {-20, -60, -80}, {}, {"t0", "t1", "t2"}},
        {"too little to claim", true, {5, 9}, {}, {"t0", "t1", "t2"}},
    };
    for (const SwipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        StackOwner owner;
        owner.removes = c.removes;
        WidgetStage stage(owner.build(), {.width = 280, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto newest = stage.view("t2");
        ASSERT_TRUE(newest) << stage.listing();
        const float x = float(newest->frame.x + 60), y = float(newest->frame.y + 30);
        ASSERT_TRUE(stage.press(x, y));
        for (float step : c.steps) ASSERT_TRUE(toast_drag_to(stage, x + step, y));
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(16)));
        ASSERT_TRUE(stage.release(x + c.steps.back(), y));
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(300)));
        Names heard;
        for (const auto& line : stage.notes())
            if (line.starts_with("dismissRequest")) heard.push_back(line);
        EXPECT_EQ(heard, c.heard);
        std::vector<std::string> left;
        for (const char* id : {"t0", "t1", "t2"})
            if (stage.view(id)) left.push_back(id);
        EXPECT_EQ(left, c.left) << stage.listing();
    }
}

TEST(ToastStackStage, AThousandToastsStackWithTheNewestInFront) {
    StackOwner owner;
    owner.first.clear();
    for (int i = 0; i < 1000; ++i) owner.first.push_back(fmt::format("t{}", i));
    owner.height = 20;
    WidgetStage stage(owner.build(), {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(stage.view("stack")->frame.height, 20 + 999 * 14);
    // One more mounts at the back and the stack grows by one peek.
    const auto ids = **owner.ids;
    ASSERT_TRUE(stage.change([ids] { ids.update([](std::vector<std::string>& all) { all.push_back("t1000"); }); }));
    EXPECT_EQ(stage.view("stack")->frame.height, 20 + 1000 * 14);
    EXPECT_TRUE(stage.view("t1000"));
}

// Whether the cell test's page shows its stack yet: a signal of the page's runtime.
struct ShowToastCells {
    bool on = false;
    bool operator==(const ShowToastCells&) const = default;
};

TEST(ToastStackCells, TheNewestToastShowsInTheStatusLine) {
    StackOwner owner;
    const auto inner = owner.build();
    WidgetStage stage(
        [inner](const Notes& notes) -> builder::ElNode {
            const auto show = kiv_core::element::ambient::global<ShowToastCells>();
            return builder::View()
                .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                     [inner, notes] { return inner(notes); }))
                .into_element();
        },
        {.width = 280, .height = 200});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ShowToastCells>().set({true}); }));
    auto shown = [&stage] {
        std::vector<std::string> out;
        for (const auto& v : stage.views())
            if (!v.hidden && (v.text == "t0" || v.text == "t1" || v.text == "t2") && v.frame.width > 0) out.push_back(v.text);
        return out;
    };
    EXPECT_EQ(shown(), std::vector<std::string>{"t2"}) << stage.listing();
    auto match = stage.matches("toast_stack_cells");
    EXPECT_TRUE(match) << match.message;
    const auto ids = **owner.ids;
    ASSERT_TRUE(stage.change([ids] { ids.update([](std::vector<std::string>& all) { all.pop_back(); }); }));
    EXPECT_EQ(shown(), std::vector<std::string>{"t1"}) << stage.listing();
    EXPECT_TRUE(stage.notes().empty());
}

}  // namespace
}  // namespace kiv_base::toast
