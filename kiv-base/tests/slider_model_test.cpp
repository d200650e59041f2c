// The slider's values and controller without a window: the script forms of its value and scale,
// the effective range from odd props, the shown value, fractions on linear and logarithmic scales,
// track and thumb presses with their thumb choice, drags that never cross, coinciding thumbs that
// the first movement splits, nudges, and the events each sends in order, controlled and not.

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/slider/controller.h"
#include "kiv-base/slider/grid.h"
#include "kiv-base/slider/slider.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/environment.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <limits>
#include <string>
#include <vector>

namespace kiv_base::slider {
namespace {

namespace reactive = kiv_core::element::reactive;
namespace component = kiv_core::element::component;
using kiv_base::testing::ScriptValues;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Writes a prop through a copy of its cell (copies share the cell).
template <class T>
void put_slider_prop(Prop<T> cell, T value) {
    cell.set(reactive::Reactive<T>(std::move(value)));
}

std::string slider_text(const SliderValue& v) {
    return v.is_range() ? fmt::format("[{}, {}]", v.start, v.end) : fmt::format("{}", v.start);
}

TEST(SliderValues, ScriptFormsDecodeAndEncodeAndRefuseWithTheirTexts) {
    component::TsTypes types;
    const auto rows = SliderProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"value", "defaultValue", "min", "max", "step", "scale", "axis", "disabled",
                                        "accessibilityLabel", "startAccessibilityLabel", "trackClass", "trackStyle",
                                        "indicatorClass", "indicatorStyle", "rangeClass", "rangeStyle", "thumbClass",
                                        "thumbStyle", "children"}));
    ScriptValues js;
    EXPECT_EQ(js.decoded<SliderValue>(rows[1], "5"), SliderValue::single(5));
    // A reversed pair stays as given.
    EXPECT_EQ(js.decoded<SliderValue>(rows[1], "[80, 20]"), SliderValue::range(80, 20));
    EXPECT_EQ(js.decoded<OptionalValue>(rows[0], "null"), std::make_optional(OptionalValue()));
    for (const char* bad : {"[1]", "[1, 2, 3]", "[]", "\"5\"", "true", "{}"})
        EXPECT_TRUE(js.refusal(rows[1], bad).starts_with("expected a number or `[start, end]`, got "))
            << bad << ": " << js.refusal(rows[1], bad);
    EXPECT_EQ(js.refusal(rows[1], "[1, \"2\"]").substr(0, 4), "[1]:");
    EXPECT_EQ(js.decoded<SliderScale>(rows[5], "\"logarithmic\""), SliderScale::Logarithmic);
    EXPECT_EQ(js.refusal(rows[5], "\"log\""), R"(expected one of "linear" | "logarithmic", got "log")");
    EXPECT_EQ(js.refusal(rows[6], "\"diagonal\"").substr(0, 46), R"(expected one of "vertical" | "horizontal", got)");
    EXPECT_EQ(js.data(SliderEvent(SliderEvent::Kind::Change, SliderValue::single(51))), R"({"value":51.0})");
    EXPECT_EQ(js.data(SliderEvent(SliderEvent::Kind::ChangeEnd, SliderValue::range(20, 80))), R"({"value":[20.0,80.0]})");
    const auto spec = component::ComponentSpec::of<Slider>();
    EXPECT_EQ(spec->name, "Slider");
    EXPECT_EQ(kiv_base::testing::event_names(spec->events), (std::vector<std::string>{"change", "changeEnd"}));
    EXPECT_TRUE(spec->methods.empty());
    // A NaN never equals itself, so writing one always notifies.
    EXPECT_FALSE(SliderValue::single(NaN) == SliderValue::single(NaN));
    EXPECT_FALSE(SliderValue::single(1) == SliderValue::range(1, 0));
}

class SliderCtl : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    reactive::Owner owner;
    SliderProps props = SliderProps::initial();
    std::optional<Ctl> made;

    void SetUp() override { rt.set_environment(kiv_core::platform::Environment{}); }
    void TearDown() override {
        if (made) owner.dispose();
    }
    // The controller over the props, on a 200-point track from x 0 to 200.
    const Ctl& ctl(bool horizontal = true) {
        auto [root, c] = reactive::create_root([&] {
            return Ctl::make(CtlProps{props.value, props.min, props.max, props.step, props.scale, props.disabled},
                             props.default_value.get_untracked(), horizontal, 7);
        });
        owner = root;
        made = c;
        made->bounds.replace(TrackBounds{0, 0, horizontal ? 200.0f : 20.0f, horizontal ? 20.0f : 200.0f});
        return *made;
    }
    // The events sent since the last look, as "change 51" lines.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (auto& [target, event] : rt.take_emits()) {
            const auto* e = dynamic_cast<const SliderEvent*>(event.get());
            if (target != 7 || !e) continue;
            out.push_back(fmt::format("{} {}", e->name(), slider_text(e->value)));
        }
        return out;
    }
};

TEST_F(SliderCtl, TheEffectiveRangeReplacesOddProps) {
    struct RangeCase {
        double min, max, step;
        SliderScale scale;
        numeric::Range want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const RangeCase cases[] = {
        {NaN, 10, 1, SliderScale::Linear, {0, 10, 1, false}},
        {5, 1, 1, SliderScale::Linear, {5, 5, 1, false}},
        {0, inf, -1, SliderScale::Linear, {0, 0, 0, false}},
        {0, 100, NaN, SliderScale::Logarithmic, {0, 100, 0, false}},  // min 0: linear
        {1, 1000, 1, SliderScale::Logarithmic, {1, 1000, 1, true}},
        {3, 3, 1, SliderScale::Logarithmic, {3, 3, 1, false}},
    };
    for (const auto& c : cases) {
        props.min = Prop<double>(c.min);
        props.max = Prop<double>(c.max);
        props.step = Prop<double>(c.step);
        props.scale = Prop<SliderScale>(c.scale);
        const auto r = ctl().range();
        EXPECT_EQ(r.min, c.want.min);
        EXPECT_EQ(r.max, c.want.max);
        EXPECT_EQ(r.step, c.want.step);
        EXPECT_EQ(r.logarithmic, c.want.logarithmic);
        // Every fraction of an empty range is 0.
        if (r.min == r.max) {
            EXPECT_EQ(made->fraction(Thumb::End), 0);
        }
        owner.dispose();
        made.reset();
    }
}

TEST_F(SliderCtl, TheShownValueClampsSortsAndTakesNaNAsMin) {
    props.value = Prop<OptionalValue>(SliderValue::range(80, 20));
    EXPECT_EQ(ctl().shown(), SliderValue::range(20, 80));
    put_slider_prop(made->props.value, OptionalValue(SliderValue::range(NaN, 150)));
    EXPECT_EQ(made->shown(), SliderValue::range(0, 100));
    put_slider_prop(made->props.value, OptionalValue(SliderValue::single(-5)));
    EXPECT_EQ(made->shown(), SliderValue::single(0));
    // Unset: the own value again.
    put_slider_prop(made->props.value, OptionalValue());
    EXPECT_EQ(made->shown(), SliderValue::single(0));
}

TEST_F(SliderCtl, LogarithmicFractionsAndTheirMiddle) {
    props.min = Prop<double>(1);
    props.max = Prop<double>(1000);
    props.step = Prop<double>(0);
    props.scale = Prop<SliderScale>(SliderScale::Logarithmic);
    const Ctl& c = ctl();
    const auto r = c.range();
    EXPECT_NEAR(c.value_at(r, 0.5), std::sqrt(1000.0), 1e-9);  // about 31.6
    EXPECT_NEAR(fraction_of(r, 100), 2.0 / 3.0, 1e-12);
    put_slider_prop(c.props.step, 1.0);
    EXPECT_EQ(c.value_at(c.range(), 0.5), 32);
    EXPECT_EQ(c.value_at(c.range(), NaN), 1);
}

TEST_F(SliderCtl, NudgesSendChangeThenChangeEndAndNothingAtTheBound) {
    props.default_value = Prop<SliderValue>(SliderValue::single(50));
    const Ctl& c = ctl();
    struct NudgeCase {
        Nudge move;
        std::vector<std::string> want;
    };
    const NudgeCase cases[] = {
        {Nudge::Up, {"change 51", "changeEnd 51"}},
        {Nudge::PageUp, {"change 61", "changeEnd 61"}},
        {Nudge::Home, {"change 0", "changeEnd 0"}},
        {Nudge::Down, {}},
        {Nudge::End, {"change 100", "changeEnd 100"}},
        {Nudge::End, {}},
        {Nudge::PageDown, {"change 90", "changeEnd 90"}},
    };
    for (const auto& k : cases) {
        c.nudge(Thumb::End, k.move);
        EXPECT_EQ(sent(), k.want) << int(k.move);
    }
    EXPECT_EQ(c.current(), SliderValue::single(90));
    put_slider_prop(c.props.disabled, true);
    c.nudge(Thumb::End, Nudge::Up);
    EXPECT_TRUE(sent().empty());
}

TEST_F(SliderCtl, ControlledNudgesLeaveTheOwnValueAndRangeThumbsStopAtEachOther) {
    props.value = Prop<OptionalValue>(SliderValue::range(20, 80));
    const Ctl& c = ctl();
    c.nudge(Thumb::Start, Nudge::End);
    EXPECT_EQ(sent(), (std::vector<std::string>{"change [80, 80]", "changeEnd [80, 80]"}));
    // The app did not follow: the prop still shows, and the own value never moved.
    EXPECT_EQ(c.current(), SliderValue::range(20, 80));
    EXPECT_EQ(c.value.own.get_untracked(), SliderValue::single(0));
    c.nudge(Thumb::End, Nudge::Home);
    EXPECT_EQ(sent(), (std::vector<std::string>{"change [20, 20]", "changeEnd [20, 20]"}));
}

TEST_F(SliderCtl, ATrackPressPicksTheNearerThumbAndTheMiddleGoesToTheEnd) {
    props.default_value = Prop<SliderValue>(SliderValue::range(20, 80));
    const Ctl& c = ctl();
    c.press_track(100, 10);  // exactly between the thumbs
    EXPECT_EQ(sent(), (std::vector<std::string>{"change [20, 50]"}));
    EXPECT_EQ(c.drag.get()->thumb, Thumb::End);
    // Dragging on past the start thumb holds the end at the start.
    c.drag_to(-90);
    EXPECT_EQ(sent(), (std::vector<std::string>{"change [20, 20]"}));
    c.drag.replace(std::nullopt);
    // Both thumbs now on 20 (40 points): a press short of them takes the start thumb.
    c.press_track(30, 10);
    EXPECT_EQ(c.drag.get()->thumb, Thumb::Start);
    c.drag.replace(std::nullopt);
}

TEST_F(SliderCtl, DraggingTheStartThumbHoldsAtTheEnd) {
    props.default_value = Prop<SliderValue>(SliderValue::range(20, 80));
    const Ctl& c = ctl();
    c.press_thumb(Thumb::Start);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(c.drag.get()->grab, 40);
    c.drag_to(150);
    EXPECT_EQ(sent(), (std::vector<std::string>{"change [80, 80]"}));
    EXPECT_EQ(c.value.own.get_untracked(), SliderValue::range(80, 80));
    EXPECT_EQ(c.live.get_untracked(), SliderValue::range(80, 80));
    c.drag.replace(std::nullopt);
}

TEST_F(SliderCtl, CoincidingThumbsSplitByTheFirstMovement) {
    for (const double delta : {10.0, -10.0}) {
        props.default_value = Prop<SliderValue>(SliderValue::range(30, 30));
        const Ctl& c = ctl();
        c.press_thumb(Thumb::End);
        EXPECT_TRUE(c.drag.get()->undecided);
        c.drag_to(0.4);  // still on 30: undecided
        EXPECT_TRUE(c.drag.get()->undecided);
        EXPECT_TRUE(sent().empty());
        c.drag_to(delta);
        EXPECT_EQ(c.drag.get()->thumb, delta > 0 ? Thumb::End : Thumb::Start);
        EXPECT_EQ(sent(), std::vector<std::string>{delta > 0 ? "change [30, 35]" : "change [25, 30]"});
        c.drag.replace(std::nullopt);
        owner.dispose();
        made.reset();
    }
}

TEST_F(SliderCtl, StepsSnapAndAVerticalTrackGrowsUpward) {
    props.min = Prop<double>(0);
    props.max = Prop<double>(1);
    props.step = Prop<double>(0.25);
    const Ctl& c = ctl(false);
    c.press_track(10, 200 - 0.3f * 200);  // 30% up from the bottom
    EXPECT_EQ(sent(), (std::vector<std::string>{"change 0.25"}));
    EXPECT_EQ(c.range().format(0.25), "0.25");
    c.drag.replace(std::nullopt);
}

// Under a decimal-comma process locale the accessibility texts and the stepping stay the same.
TEST_F(SliderCtl, ADecimalCommaLocaleChangesNoText) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the setup makes de_DE.UTF-8";
    std::locale::global(std::locale("de_DE.UTF-8"));
    props.min = Prop<double>(0);
    props.max = Prop<double>(1);
    props.step = Prop<double>(0.05);
    props.default_value = Prop<SliderValue>(SliderValue::single(0.25));
    const Ctl& c = ctl();
    EXPECT_EQ(c.range().format(0.25), "0.25");
    EXPECT_EQ(c.range().format(-0.0), "0");
    c.nudge(Thumb::End, Nudge::Up);
    EXPECT_EQ(sent(), (std::vector<std::string>{"change 0.3", "changeEnd 0.3"}));
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST_F(SliderCtl, AZeroSizedTrackRecordsThePressButDoesNotMove) {
    const Ctl& c = ctl();
    c.bounds.replace(TrackBounds{});
    c.press_track(50, 5);
    ASSERT_TRUE(c.drag.get());
    EXPECT_FALSE(c.drag.get()->moved);
    c.drag_to(30);
    EXPECT_FALSE(c.drag.get()->moved);
    c.release();
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(c.drag.get());
}

TEST_F(SliderCtl, APressOnTheCurrentValueStillEndsWithChangeEnd) {
    props.default_value = Prop<SliderValue>(SliderValue::single(25));
    const Ctl& c = ctl();
    c.press_track(50, 5);
    EXPECT_TRUE(sent().empty());
    c.release();
    EXPECT_EQ(sent(), (std::vector<std::string>{"changeEnd 25"}));
}

// The cell grid's track text and thumb offsets on 10 cells, for each axis and direction.
TEST_F(SliderCtl, TheCellTrackAndThumbsFollowTheAxisAndTheDirection) {
    struct CellCase {
        bool horizontal, rtl;
        SliderValue value;
        const char* track;
        std::pair<float, float> start, end;
    };
    const CellCase cases[] = {
        {true, false, SliderValue::single(50), "━━━━━━────", {0, 0}, {40, 0}},
        {true, true, SliderValue::single(50), "────━━━━━━", {72, 0}, {32, 0}},
        {false, false, SliderValue::single(50), "────━━━━━━", {0, 162}, {0, 72}},
        // Both thumbs on one cell: one heavy cell between two light runs.
        {true, false, SliderValue::range(40, 42), "────━─────", {32, 0}, {32, 0}},
        {true, false, SliderValue::range(20, 80), "──━━━━━━──", {16, 0}, {56, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        kiv_core::platform::Environment environment;
        environment.layout_rtl = c.rtl;
        rt.set_environment(environment);
        props.value = Prop<OptionalValue>(c.value);
        const Ctl& ctl_made = ctl(c.horizontal);
        const Grid grid{8, 18, reactive::create_root([] { return Signal<size_t>::new_(10); }).second};
        EXPECT_EQ(grid.track(ctl_made), c.track);
        EXPECT_EQ(grid.thumb_at(ctl_made, Thumb::End), c.end);
        if (c.value.is_range()) {
            EXPECT_EQ(grid.thumb_at(ctl_made, Thumb::Start), c.start);
        }
        owner.dispose();
        made.reset();
    }
}

// --- the character-cell grid's arithmetic ---

TEST(SliderCells, CellsRoundHalvesAwayAndGlyphsFollowTheAxis) {
    EXPECT_EQ(cell_of(0.5, 10), 5u);  // 4.5 rounds away from zero
    EXPECT_EQ(cell_of(NaN, 10), 0u);
    EXPECT_EQ(cell_of(2.0, 10), 9u);
    EXPECT_EQ(cell_of(0.5, 0), 0u);
    const auto runs = terminal::split_run(terminal::slider_track(10, 0, 5), EMPTY_H);
    EXPECT_EQ(runs.lead, "");
    EXPECT_EQ(runs.middle, "━━━━━━");
    EXPECT_EQ(runs.tail, "────");
    EXPECT_EQ(axis_glyphs("─━━", false), "│\n┃\n┃");
    EXPECT_EQ(axis_glyphs("─━━", true), "─━━");
    EXPECT_EQ(axis_glyphs("", false), "");
    // A track a rounding short of ten cells counts ten; one narrower than a cell none.
    Grid grid;
    grid.cell_width = 8;
    grid.cell_height = 18;
    EXPECT_EQ(grid.count(79.96f, true), 10u);
    EXPECT_EQ(grid.count(7.9f, true), 0u);
    EXPECT_EQ(grid.count(36, false), 2u);
}

}  // namespace
}  // namespace kiv_base::slider
