// The colour picker: its records and registration, and pointer drags on the area and the slider
// on the widget stage (its keys, field and character cells are in the color_picker_*_test files).

#include "kiv-base/tests/color_picker_stage.h"

#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/color_picker/tui.h"
#include "kiv-base/lib/parts.h"
#include "kiv-base/lib/registry.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/node_store.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/text/unicode.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kiv_base::color_picker::picker_stage {
namespace {

using kiv_base::testing::ScriptValues;

// --- records ---

TEST(ColorPickerRecords, PropsEventsAndRegistrationInTheLibrarysOrder) {
    TsTypes types;
    auto names = [&](const std::vector<PropSpec>& rows) {
        Lines out;
        for (const PropSpec& row : rows) out.push_back(row.name);
        return out;
    };
    EXPECT_EQ(names(ColorPickerProps::spec(types)), (Lines{"value", "defaultValue", "format", "disabled", "children"}));
    EXPECT_EQ(names(ColorSliderProps::spec(types)),
              (Lines{"colorSpace", "channel", "axis", "disabled", "accessibilityLabel", "trackClass", "trackStyle",
                     "thumbClass", "thumbStyle", "fillThumb", "checkerboardColor", "checkerboardSize"}));
    EXPECT_EQ(names(ColorAreaProps::spec(types)), (Lines{"disabled", "accessibilityLabel", "panelClass", "panelStyle",
                                                         "thumbClass", "thumbStyle", "fillThumb"}));
    EXPECT_EQ(names(ColorFieldProps::spec(types)),
              (Lines{"channel", "colorSpace", "format", "disabled", "placeholder", "accessibilityLabel"}));
    EXPECT_EQ(names(ColorSwatchProps::spec(types)), (Lines{"color", "disabled", "selectedStyle", "accessibilityLabel",
                                                           "checkerboardColor", "checkerboardSize", "children"}));
    EXPECT_EQ(names(ColorEyeDropperProps::spec(types)), (Lines{"disabled", "accessibilityLabel", "children"}));

    Lines events;
    for (const EventSpec& e : ColorPickerEvent::spec(types)) events.push_back(e.name);
    for (const EventSpec& e : ColorSwatchEvent::spec(types)) events.push_back(e.name);
    for (const EventSpec& e : ColorEyeDropperEvent::spec(types)) events.push_back(e.name);
    EXPECT_EQ(events, (Lines{"change", "changeEnd", "press", "pick"}));

    ScriptValues values;
    EXPECT_EQ(values.data(ColorPickerEvent(true, Hsla{0, 1, 0.5f, 0.5f}, "hsl(0 100% 50% / 0.5)")),
              R"js({"value":"#ff000080","formatted":"hsl(0 100% 50% / 0.5)"})js");
    EXPECT_EQ(values.data(ColorSwatchEvent::press(Hsla{0, 1, 0.5f, 1})), R"({"color":"#ff0000ff"})");
    EXPECT_EQ(ColorPickerEvent(false, {}, "").name(), "change");
    EXPECT_EQ(ColorEyeDropperEvent().name(), "pick");

    using kiv_core::element::component::display_name;
    Lines order;
    for (const parts::Registration& r : parts::color_picker_registrations()) order.push_back(display_name(r.name));
    EXPECT_EQ(order, (Lines{"ColorPicker", "ColorArea", "ColorSlider", "ColorField", "ColorSwatch", "ColorEyeDropper"}));
    const auto set = registry();
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::color_picker_registrations()) {
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        made->second->cleanup();
    }
}

TEST(ColorPickerRecords, DecodersNameWhatTheyExpect) {
    TsTypes types;
    ScriptValues values;
    const auto slider = ColorSliderProps::spec(types);
    EXPECT_EQ(values.decoded<ColorSpace>(slider[0], R"("oklch")"), ColorSpace::Oklch);
    EXPECT_EQ(values.refusal(slider[0], R"("HSL")"), R"(expected one of "rgb" | "hsl" | "hsb" | "oklch", got "HSL")");
    EXPECT_EQ(values.decoded<ColorChannel>(slider[1], R"("chroma")"), ColorChannel::Chroma);
    EXPECT_EQ(values.refusal(slider[1], R"("luma")"),
              R"(expected one of "red" | "green" | "blue" | "hue" | "saturation" | "lightness" | "brightness" | "chroma" | "alpha", got "luma")");
    const auto picker = ColorPickerProps::spec(types);
    EXPECT_EQ(values.refusal(picker[2], R"("cmyk")"),
              R"(expected one of "hex" | "rgb" | "hsl" | "hsb" | "oklch", got "cmyk")");
    EXPECT_EQ(values.refusal(picker[0], R"("not a colour")"), R"(expected a color, got "not a colour")");
    const auto field = ColorFieldProps::spec(types);
    const auto none = values.decoded<std::optional<ColorChannel>>(field[0], "null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// --- on the stage ---

TEST(ColorPickerStage, AreaPressesAndDragsClampAtItsEdges) {
    PickerPage page;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[100px]", area()));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto box = stage.view("area");
    ASSERT_TRUE(box) << stage.listing();
    const float x0 = float(box->frame.x), y0 = float(box->frame.y);
    ASSERT_EQ(box->frame.width, 200) << stage.listing();
    // The centre: saturation and brightness 50 at hue 210; the release ends it.
    ASSERT_TRUE(stage.press(x0 + 100, y0 + 50));
    ASSERT_TRUE(stage.release(x0 + 100, y0 + 50));
    EXPECT_EQ(stage.notes(), (Lines{"picker change #406080ff #406080", "picker changeEnd #406080ff #406080"}));
    stage.clear_notes();
    // From a third of the way across, past the right edge and above the top: saturation and
    // brightness stay at 100.
    ASSERT_TRUE(stage.press(x0 + 66.6f, y0 + 50));
    ASSERT_TRUE(drag_to(stage, x0 + 230, y0 + 50));
    ASSERT_TRUE(drag_to(stage, x0 + 230, y0 - 40));
    ASSERT_TRUE(stage.release(x0 + 230, y0 - 40));
    // The packed value and the hex text may differ by one step where a channel sits on a half: the
    // value goes through the single-precision HSL form, the text packs the RGB fractions.
    EXPECT_EQ(stage.notes(), (Lines{"picker change #556a80ff #556a80", "picker change #004080ff #004080",
                                    "picker change #0080ffff #007fff", "picker changeEnd #0080ffff #007fff"}));
    const auto thumb = labelled(stage, "Area");
    ASSERT_TRUE(thumb);
    ASSERT_TRUE(thumb->access.value);
    EXPECT_EQ(thumb->access.value->now, 100.0f);
    EXPECT_EQ(thumb->access.value->text->view(), "#007fff");
}

// Dragged down to black the area keeps the hue, which the hue slider still reads; dragged back up
// it gives a colour of that hue again.
TEST(ColorPickerStage, AnAreaAtBlackKeepsItsHue) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#3366cc"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[100px]", area()));
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 180});
    ASSERT_TRUE(stage.started());
    const auto box = stage.view("area");
    ASSERT_TRUE(box) << stage.listing();
    const float x0 = float(box->frame.x), y0 = float(box->frame.y);
    ASSERT_TRUE(stage.press(x0 + 100, y0 + 50));
    ASSERT_TRUE(drag_to(stage, x0 + 100, y0 + 140));
    ASSERT_TRUE(stage.release(x0 + 100, y0 + 140));
    EXPECT_EQ(stage.notes().back(), "picker changeEnd #000000ff #000000");
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "220") << "black keeps the hue";
    stage.clear_notes();
    ASSERT_TRUE(stage.press(x0 + 100, y0 + 90));
    ASSERT_TRUE(drag_to(stage, x0 + 230, y0 - 20));
    ASSERT_TRUE(stage.release(x0 + 230, y0 - 20));
    EXPECT_EQ(stage.notes().back(), "picker changeEnd #0055ffff #0055ff") << "the full colour of hue 220";
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "220");
}

TEST(ColorPickerStage, SliderTrackAndThumbDragTheChannel) {
    PickerPage page = red_slider_page();
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto box = stage.view("red");
    ASSERT_TRUE(box) << stage.listing();
    const float x0 = float(box->frame.x), y = float(box->frame.y + 8);
    // A press halfway gives 127.5, rounded to 128; a drag follows the pointer; the release ends it.
    ASSERT_TRUE(stage.press(x0 + 100, y));
    ASSERT_TRUE(drag_to(stage, x0 + 150, y));
    ASSERT_TRUE(drag_to(stage, x0 + 400, y));
    ASSERT_TRUE(stage.release(x0 + 400, y));
    EXPECT_EQ(stage.notes(), (Lines{"picker change #806699ff #806699", "picker change #bf6699ff #bf6699",
                                    "picker change #ff6699ff #ff6699", "picker changeEnd #ff6699ff #ff6699"}));
    EXPECT_EQ(labelled(stage, "Red")->access.value->text->view(), "255");
}

// The track's ends follow its axis and the layout direction: a horizontal slider right to left has
// its maximum at the left, a vertical one has it at the top in either direction. A press a quarter
// of the way along and a drag past the start.
TEST(ColorPickerStage, SliderPressesFollowTheAxisAndTheLayoutDirection) {
    struct SliderPointerRow {
        Axis axis;
        bool rtl;
        Lines notes;
    };
    const SliderPointerRow rows[] = {
        {Axis::Horizontal, false, {"picker change #406699ff #406699", "picker change #006699ff #006699",
                                   "picker changeEnd #006699ff #006699"}},
        {Axis::Horizontal, true, {"picker change #bf6699ff #bf6699", "picker change #ff6699ff #ff6699",
                                  "picker changeEnd #ff6699ff #ff6699"}},
        {Axis::Vertical, false, {"picker change #bf6699ff #bf6699", "picker change #006699ff #006699",
                                 "picker changeEnd #006699ff #006699"}},
        {Axis::Vertical, true, {"picker change #bf6699ff #bf6699", "picker change #006699ff #006699",
                                "picker changeEnd #006699ff #006699"}},
    };
    for (const SliderPointerRow& row : rows) {
        const bool horizontal = row.axis == Axis::Horizontal;
        SCOPED_TRACE(std::string(horizontal ? "horizontal" : "vertical") + (row.rtl ? " rtl" : ""));
        PickerPage page;
        page.parts = [&row, horizontal](const Notes&) {
            std::vector<ElNode> out;
            out.push_back(sized("red", horizontal ? "w-[200px] h-4" : "w-4 h-[100px]",
                                slider(ColorSpace::Rgb, ColorChannel::Red, row.axis)));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
        ASSERT_TRUE(stage.started());
        if (row.rtl) {
            ASSERT_NO_FATAL_FAILURE(lay_out_right_to_left(stage));
        }
        const auto box = stage.view("red");
        ASSERT_TRUE(box) << stage.listing();
        const float x0 = float(box->frame.x), y0 = float(box->frame.y);
        if (horizontal) {
            ASSERT_TRUE(stage.press(x0 + 50, y0 + 8));
            ASSERT_TRUE(drag_to(stage, x0 - 30, y0 + 8));
            ASSERT_TRUE(stage.release(x0 - 30, y0 + 8));
        } else {
            ASSERT_TRUE(stage.press(x0 + 8, y0 + 25));
            ASSERT_TRUE(drag_to(stage, x0 + 8, y0 + 130));
            ASSERT_TRUE(stage.release(x0 + 8, y0 + 130));
        }
        EXPECT_EQ(stage.notes(), row.notes);
    }
}

// A press on the thumb, anywhere on it, grabs it where it is: the colour does not jump to the
// pressed point, the drag moves it by the pointer's travel and the release ends it once.
TEST(ColorPickerStage, SliderThumbGrabMovesByThePointersTravel) {
    struct ThumbGrabRow {
        const char* name;
        float press_dx;  // from the thumb's centre
        float press_dy;
        std::vector<float> drags;  // pointer travel from the press
        Lines notes;
    };
    const ThumbGrabRow rows[] = {
        {"still on the centre", 0, 0, {}, {"picker changeEnd #336699ff #336699"}},
        {"still off the centre", 6, -5, {}, {"picker changeEnd #336699ff #336699"}},
        {"drag right", -6, 4, {50, 60}, {"picker change #736699ff #736699", "picker change #806699ff #806699",
                                        "picker changeEnd #806699ff #806699"}},
        // Where the thumb is laid out but not drawn: the track, which jumps to the point.
        {"beside it on the track", 14, 0, {}, {"picker change #456699ff #456699",
                                               "picker changeEnd #456699ff #456699"}},
        {"drag left past the start", 5, 0, {-20, -300}, {"picker change #1a6699ff #1a6699",
                                                          "picker change #006699ff #006699",
                                                          "picker changeEnd #006699ff #006699"}},
    };
    for (const ThumbGrabRow& row : rows) {
        SCOPED_TRACE(row.name);
        PickerPage page = red_slider_page();
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 80});
        ASSERT_TRUE(stage.started());
        const auto box = stage.view("red");
        ASSERT_TRUE(box) << stage.listing();
        // Red 0x33 is a fifth of the way: the thumb's centre is 40 points in. It is laid out from
        // there and drawn (and hit) half its size up and left.
        const auto thumb = labelled(stage, "Red");
        ASSERT_TRUE(thumb) << stage.listing();
        EXPECT_EQ(thumb->frame.x, box->frame.x + 40) << stage.listing();
        const float x = float(box->frame.x + 40) + row.press_dx, y = float(box->frame.y + 8) + row.press_dy;
        ASSERT_TRUE(stage.press(x, y));
        for (const float d : row.drags) ASSERT_TRUE(drag_to(stage, x + d, y));
        const float end = x + (row.drags.empty() ? 0 : row.drags.back());
        ASSERT_TRUE(stage.release(end, y));
        EXPECT_EQ(stage.notes(), row.notes);
    }
}

}  // namespace
}  // namespace kiv_base::color_picker::picker_stage
