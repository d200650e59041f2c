// The slider as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host, the manual clock): keys on a focused thumb along both axes and in right-to-left
// layout, pointer presses and drags with host mouse events, the events each sends and their order
// with the app owning the value or not, the accessibility value held while a drag moves, the
// disabled slider, range sliders and the character-cell slider against reference pictures, and the
// mounted tree.

#include "kiv-base/slider/slider.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::slider {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::prop::Prop;
using reactive::Signal;

std::string slider_note(const SliderValue& v) {
    return v.is_range() ? fmt::format("[{}, {}]", v.start, v.end) : fmt::format("{}", v.start);
}

// Whether the page shows its slider yet: the environment is set first.
struct ShowSliderScene {
    bool on = false;
    bool operator==(const ShowSliderScene&) const = default;
};

struct SliderScene {
    bool vertical = false;
    bool rtl = false;
    bool cells = false;
    // Set: the app owns the value, starting here; `follows` writes each change back.
    std::optional<SliderValue> controlled;
    bool follows = true;
    SliderValue initial = SliderValue::single(50);
    double min = 0, max = 100, step = 1;
    bool disabled = false;
    // A second, range slider below the first.
    bool second = false;
};

// The app's copy of a controlled value, reachable from the test.
struct SliderAppValue {
    std::shared_ptr<std::optional<Signal<std::optional<SliderValue>>>> cell =
        std::make_shared<std::optional<Signal<std::optional<SliderValue>>>>();
};

builder::ElNode slider_element(const SliderScene& scene, const Notes& notes, const SliderAppValue& app,
                               SliderValue initial, const char* name) {
    auto props = SliderProps::initial();
    props.default_value = Prop<SliderValue>(initial);
    props.min = Prop<double>(scene.min);
    props.max = Prop<double>(scene.max);
    props.step = Prop<double>(scene.step);
    props.disabled = Prop<bool>(scene.disabled);
    props.axis = Prop<Axis>(scene.vertical ? Axis::Vertical : Axis::Horizontal);
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Volume"));
    props.start_accessibility_label = Prop<std::optional<SharedString>>(SharedString("From"));
    std::optional<Signal<std::optional<SliderValue>>> owned;
    if (scene.controlled && !std::string_view(name).starts_with("second")) {
        owned = Signal<std::optional<SliderValue>>::new_(scene.controlled);
        *app.cell = owned;
        props.value = Prop<OptionalValue>(reactive::reactive_of<OptionalValue>(*owned));
    }
    if (scene.vertical) {
        props.track_class = Prop<std::optional<SharedString>>(SharedString("w-[24px] h-[200px] px-[10px]"));
    } else {
        props.track_class = Prop<std::optional<SharedString>>(SharedString("w-[200px] h-[24px] py-[10px]"));
    }
    props.indicator_class = Prop<std::optional<SharedString>>(SharedString("flex-1 rounded-full bg-[#cbd5e1]"));
    props.range_class = Prop<std::optional<SharedString>>(SharedString("rounded-full bg-[#2563eb] disabled:bg-[#94a3b8]"));
    props.thumb_class = Prop<std::optional<SharedString>>(
        SharedString("w-[16px] h-[16px] rounded-full bg-[#ffffff] border-2 border-[#2563eb] focus:bg-[#bfdbfe]"));
    const bool follows = scene.follows;
    const std::string label = name;
    const bool cells = scene.cells;
    return component::ComponentElement<Slider>(std::move(props))
        .app_class(SharedString(cells ? "w-[200px]" : ""))
        .on_event(builder::Listener<SliderEvent>::of_event([notes, owned, follows, label](const SliderEvent& e) {
            notes.add(fmt::format("{}{} {}", label.empty() ? "" : label + " ", e.name(), slider_note(e.value)));
            if (owned && follows && e.kind == SliderEvent::Kind::Change) owned->set(e.value);
        }))
        .into_element();
}

class SliderStage {
public:
    explicit SliderStage(SliderScene scene, kiv_base::testing::WidgetStageOptions options = {.width = 260, .height = 260})
        : scene(scene),
          stage(
              [scene, app = app](const Notes& notes) {
                  const auto show = kiv_core::element::ambient::global<ShowSliderScene>();
                  return builder::View()
                      .app_class(SharedString("gap-6"))
                      .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                           [scene, notes, app] {
                                                               return slider_element(scene, notes, app, scene.initial, "");
                                                           }))
                      .child(kiv_core::element::flow::when([show, scene] { return show.get().on && scene.second; },
                                                           [scene, notes, app] {
                                                               return slider_element(scene, notes, app,
                                                                                     SliderValue::range(20, 80), "second");
                                                           }))
                      .into_element();
              },
              options) {
        ok = stage.started() && stage.app().on_engine([scene](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
            environment.layout_rtl = scene.rtl;
            if (scene.cells) {
                environment.idiom = kiv_core::platform::Idiom::Terminal;
                environment.cell_size = kiv_core::geometry::Size<kiv_core::geometry::Points>{
                    kiv_core::geometry::Points(8), kiv_core::geometry::Points(18)};
            }
            core.comps().runtime.set_environment(environment);
        }) && stage.change([] { kiv_core::element::ambient::global<ShowSliderScene>().set({true}); });
    }

    SliderScene scene;
    SliderAppValue app;
    WidgetStage stage;
    bool ok = false;

    // The thumbs (adjustable views), in tree order.
    std::vector<WidgetView> thumbs() const {
        std::vector<WidgetView> out;
        for (const auto& v : stage.views())
            if (v.access.role == kiv_core::ops::AccessibilityRole::Adjustable) out.push_back(v);
        return out;
    }
    std::optional<WidgetView> thumb(size_t i) const {
        const auto all = thumbs();
        return i < all.size() ? std::optional(all[i]) : std::nullopt;
    }
    // A thumb's point on the track: its laid-out corner, which its translation by half its size
    // centres on the point.
    std::pair<float, float> centre(const WidgetView& v) const { return {float(v.frame.x), float(v.frame.y)}; }
    // Where to press a thumb: inside its laid-out and its shown box, and inside the indicator that
    // holds it (a press outside a view's parent does not reach it).
    std::pair<float, float> grip(const WidgetView& v) const { return {float(v.frame.x + 1), float(v.frame.y + 1)}; }
    bool drag_to(float x, float y) {
        kiv_host::window::Event e;
        e.type = kiv_host::window::EventType::LeftMouseDragged;
        e.location = {x, y};
        e.pressed_buttons = 1;
        return stage.app().send(e);
    }
    std::vector<std::string> notes() {
        auto n = stage.notes();
        stage.clear_notes();
        return n;
    }
    // Focuses the first thumb with Tab.
    bool focus_first() { return stage.tab(); }
};

// The track starts 16 points in; the horizontal indicator runs from x 16 to 216, at y 16 + 10.
constexpr float TRACK_X = 16, TRACK_Y = 16;

TEST(SliderStage, KeysMoveTheFocusedThumbAlongEitherAxisAndMirrorInRightToLeft) {
    struct KeyRow {
        uint16_t code;
        const char* horizontal;  // the value after the key, left to right and vertical alike
        const char* rtl;         // the horizontal slider right to left
    };
    const KeyRow rows[] = {
        {key::RIGHT, "51", "49"},    {key::UP, "51", "51"},      {key::LEFT, "49", "51"},
        {key::DOWN, "49", "49"},     {key::PAGE_UP, "60", "60"}, {key::PAGE_DOWN, "40", "40"},
        {key::HOME, "0", "0"},       {key::END, "100", "100"},
    };
    for (const bool vertical : {false, true}) {
        for (const bool rtl : {false, true}) {
            SCOPED_TRACE(fmt::format("vertical {} rtl {}", vertical, rtl));
            SliderStage s({.vertical = vertical, .rtl = rtl});
            ASSERT_TRUE(s.ok);
            ASSERT_TRUE(s.focus_first());
            ASSERT_TRUE(s.thumb(0));
            EXPECT_NE(s.thumb(0)->states & kiv_core::classes::state::FOCUSED, 0) << s.stage.listing();
            for (const auto& row : rows) {
                // Each key from 50: Home sends the slider to 0, so put it back first.
                ASSERT_TRUE(s.stage.key(key::HOME));
                ASSERT_TRUE(s.stage.key(key::PAGE_UP));
                for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.stage.key(key::PAGE_UP));  // 50
                s.notes();
                ASSERT_TRUE(s.stage.key(row.code));
                const std::string want = rtl && !vertical ? row.rtl : row.horizontal;
                EXPECT_EQ(s.notes(), (std::vector<std::string>{"change " + want, "changeEnd " + want})) << row.code;
            }
        }
    }
}

TEST(SliderStage, DragsFollowThePointerWithChangesAndEndOnce) {
    SliderStage s({});
    ASSERT_TRUE(s.ok);
    const auto thumb = s.thumb(0);
    ASSERT_TRUE(thumb);
    // The thumb sits at half the 200-point indicator.
    EXPECT_NEAR(s.centre(*thumb).first, TRACK_X + 100, 0.5) << s.stage.listing();
    const auto [x, y] = s.grip(*thumb);
    ASSERT_TRUE(s.stage.press(x, y));
    EXPECT_TRUE(s.notes().empty());  // a thumb press alone sends nothing
    ASSERT_TRUE(s.drag_to(x + 20, y));
    ASSERT_TRUE(s.drag_to(x + 40, y + 30));  // off the track across: only the axis counts
    ASSERT_TRUE(s.drag_to(x + 400, y));      // past the end: held at max
    ASSERT_TRUE(s.stage.release(x + 400, y));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"change 60", "change 70", "change 100", "changeEnd 100"}));
    EXPECT_NEAR(s.centre(*s.thumb(0)).first, TRACK_X + 200, 0.5);

    // A press on the track jumps there at once and ends on release.
    ASSERT_TRUE(s.stage.press(TRACK_X + 50, TRACK_Y + 12));
    ASSERT_TRUE(s.stage.release(TRACK_X + 50, TRACK_Y + 12));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"change 25", "changeEnd 25"}));
    // A press on the value it already has sends only the end: on the track above the thumb, which
    // takes only the presses inside the indicator.
    ASSERT_TRUE(s.stage.press(TRACK_X + 50, TRACK_Y + 4));
    ASSERT_TRUE(s.stage.release(TRACK_X + 50, TRACK_Y + 4));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"changeEnd 25"}));
}

TEST(SliderStage, AVerticalDragGrowsUpwardAndARightToLeftDragGrowsLeftward) {
    {
        SliderStage s({.vertical = true});
        ASSERT_TRUE(s.ok);
        const auto [x, y] = s.grip(*s.thumb(0));
        EXPECT_NEAR(s.centre(*s.thumb(0)).second, TRACK_Y + 100, 0.5) << s.stage.listing();
        ASSERT_TRUE(s.stage.press(x, y));
        ASSERT_TRUE(s.drag_to(x, y - 50));
        ASSERT_TRUE(s.stage.release(x, y - 50));
        EXPECT_EQ(s.notes(), (std::vector<std::string>{"change 75", "changeEnd 75"}));
    }
    {
        SliderStage s({.rtl = true, .initial = SliderValue::single(20)});
        ASSERT_TRUE(s.ok);
        const auto [x, y] = s.grip(*s.thumb(0));
        EXPECT_NEAR(s.centre(*s.thumb(0)).first, TRACK_X + 160, 0.5) << s.stage.listing();  // 20 sits near the right end
        ASSERT_TRUE(s.stage.press(x, y));
        ASSERT_TRUE(s.drag_to(x - 60, y));
        ASSERT_TRUE(s.stage.release(x - 60, y));
        EXPECT_EQ(s.notes(), (std::vector<std::string>{"change 50", "changeEnd 50"}));
        // A track press right to left measures from the right edge.
        ASSERT_TRUE(s.stage.press(TRACK_X + 190, TRACK_Y + 12));
        ASSERT_TRUE(s.stage.release(TRACK_X + 190, TRACK_Y + 12));
        EXPECT_EQ(s.notes(), (std::vector<std::string>{"change 5", "changeEnd 5"}));
    }
}

// The events in order for the three ways an app may hold the value, and what the thumb shows
// after the release and the app's answer.
TEST(SliderStage, EventOrderControlledAndUncontrolled) {
    struct OwnerRow {
        const char* name;
        std::optional<SliderValue> controlled;
        bool follows;
        float settles_at;  // the thumb's centre after the release, from the track's start
    };
    const OwnerRow rows[] = {
        {"uncontrolled", std::nullopt, true, 150},
        {"controlled, following", SliderValue::single(50), true, 150},
        {"controlled, ignoring", SliderValue::single(50), false, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SliderStage s({.controlled = row.controlled, .follows = row.follows});
        ASSERT_TRUE(s.ok);
        const auto [x, y] = s.grip(*s.thumb(0));
        ASSERT_TRUE(s.stage.press(x, y));
        ASSERT_TRUE(s.drag_to(x + 30, y));
        ASSERT_TRUE(s.drag_to(x + 50, y));
        // While dragging the thumb follows the pointer whoever owns the value.
        EXPECT_NEAR(s.centre(*s.thumb(0)).first, TRACK_X + 150, 0.5);
        ASSERT_TRUE(s.stage.release(x + 50, y));
        EXPECT_EQ(s.notes(), (std::vector<std::string>{"change 65", "change 75", "changeEnd 75"}));
        EXPECT_NEAR(s.centre(*s.thumb(0)).first, TRACK_X + row.settles_at, 0.5) << s.stage.listing();
        // Keys: change then changeEnd, the same in every mode.
        ASSERT_TRUE(s.focus_first());
        ASSERT_TRUE(s.stage.key(key::RIGHT));
        const std::string next = row.follows ? "76" : "51";
        EXPECT_EQ(s.notes(), (std::vector<std::string>{"change " + next, "changeEnd " + next}));
    }
}

TEST(SliderStage, TheAccessibilityValueHoldsWhileADragMovesAndLabelsNameEachThumb) {
    SliderStage s({.second = true});
    ASSERT_TRUE(s.ok);
    auto thumbs = s.thumbs();
    ASSERT_EQ(thumbs.size(), 3u) << s.stage.listing();
    // The single slider's one thumb is the end thumb: the plain label, though a start label is set.
    EXPECT_EQ(thumbs[0].access.label, SharedString("Volume"));
    EXPECT_EQ(thumbs[1].access.label, SharedString("From"));
    EXPECT_EQ(thumbs[2].access.label, SharedString("Volume"));
    ASSERT_TRUE(thumbs[1].access.value);
    EXPECT_EQ(thumbs[1].access.value->min, 0.0f);
    EXPECT_EQ(thumbs[1].access.value->max, 80.0f);
    EXPECT_EQ(thumbs[1].access.value->now, 20.0f);
    EXPECT_EQ(thumbs[2].access.value->min, 20.0f);
    EXPECT_EQ(thumbs[2].access.value->text, SharedString("80"));

    const auto [x, y] = s.grip(thumbs[0]);
    ASSERT_TRUE(s.stage.press(x, y));
    ASSERT_TRUE(s.drag_to(x + 40, y));
    EXPECT_EQ(s.thumb(0)->access.value->text, SharedString("50"));  // held at the press
    ASSERT_TRUE(s.stage.release(x + 40, y));
    EXPECT_EQ(s.thumb(0)->access.value->text, SharedString("70"));
    EXPECT_EQ(s.thumb(0)->access.value->now, 70.0f);
}

// With a screen reader running the thumb's value follows every step of a drag.
TEST(SliderStage, AScreenReaderHearsEveryStepOfADrag) {
    SliderStage s({});
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.screen_reader = true;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(s.stage.app().settle());
    const auto [x, y] = s.grip(*s.thumb(0));
    ASSERT_TRUE(s.stage.press(x, y));
    ASSERT_TRUE(s.drag_to(x + 40, y));
    EXPECT_EQ(s.thumb(0)->access.value->text, SharedString("70"));
    ASSERT_TRUE(s.stage.release(x + 40, y));
}

// The mounted tree of a single horizontal slider at 50: root, track, indicator, the range over
// half the indicator, and the one thumb with its role and label.
TEST(SliderStage, TheMountedTreeOfASingleSlider) {
    SliderStage s({});
    ASSERT_TRUE(s.ok);
    // The page's column holds the slider: its root, the track, the indicator (200 by 4, 10 points
    // down the track), the range and the thumb, its corner at the middle of the indicator.
    EXPECT_EQ(s.stage.listing(),
              "#1 0,0 260x260\n"
              "  #3 0,0 260x260\n"
              "    #7 16,16 200x24\n"
              "      #9 16,16 200x24\n"
              "        #11 16,16 200x24\n"
              "          #13 16,26 200x4\n"
              "            #15 16,26 100x4\n"
              "            #17 116,28 16x16 adjustable label=\"Volume\"\n"
              "  #5 0,260 260x0\n");
}

TEST(SliderStage, ADisabledSliderTakesNoPressNorKeys) {
    SliderStage s({.disabled = true});
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.stage.press(TRACK_X + 20, TRACK_Y + 12));
    ASSERT_TRUE(s.stage.release(TRACK_X + 20, TRACK_Y + 12));
    s.stage.tab();
    s.stage.key(key::RIGHT);
    EXPECT_TRUE(s.notes().empty());
    EXPECT_NEAR(s.centre(*s.thumb(0)).first, TRACK_X + 100, 0.5);
}

TEST(SliderPictures, RangeSlidersAndTheirMountedTree) {
    SliderStage s({.initial = SliderValue::range(10, 40), .second = true});
    ASSERT_TRUE(s.ok);
    // The first range's start thumb takes the focus ring.
    ASSERT_TRUE(s.focus_first());
    auto match = s.stage.matches("slider_ranges");
    EXPECT_TRUE(match) << match.message;
    // The tree: root, track, indicator, range and the two thumbs (start first) of each slider.
    const std::string listing = s.stage.listing();
    EXPECT_NE(listing.find("adjustable"), std::string::npos) << listing;
    EXPECT_EQ(s.thumbs().size(), 4u) << listing;
}

TEST(SliderStage, APairForTheValueAddsTheStartThumbAndANumberRemovesIt) {
    SliderStage s({.controlled = SliderValue::single(30)});
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.thumbs().size(), 1u);
    const auto cell = *s.app.cell;
    ASSERT_TRUE(cell);
    ASSERT_TRUE(s.stage.change([cell] { cell->set(SliderValue::range(20, 80)); }));
    ASSERT_EQ(s.thumbs().size(), 2u);
    EXPECT_NEAR(s.centre(*s.thumb(0)).first, TRACK_X + 40, 0.5);
    EXPECT_NEAR(s.centre(*s.thumb(1)).first, TRACK_X + 160, 0.5);
    ASSERT_TRUE(s.stage.change([cell] { cell->set(SliderValue::single(30)); }));
    EXPECT_EQ(s.thumbs().size(), 1u);
    EXPECT_TRUE(s.notes().empty());  // the app's changes send nothing
}

TEST(SliderPictures, TheCharacterCellSlider) {
    SliderStage s({.cells = true, .initial = SliderValue::range(20, 60), .second = true},
                  {.width = 260, .height = 120});
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.focus_first());
    auto match = s.stage.matches("slider_cells");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(s.stage.key(key::RIGHT));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"change [21, 60]", "changeEnd [21, 60]"}));
    // The texts of the first track: a run of light lines, the heavy middle, the rest light.
    const auto texts = s.stage.app().texts();
    std::string all;
    for (const auto& t : texts) all += t + "|";
    EXPECT_NE(all.find("━"), std::string::npos) << all;
}

}  // namespace
}  // namespace kiv_base::slider
