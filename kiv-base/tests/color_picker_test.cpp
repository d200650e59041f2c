// The colour picker on the widget stage: its records and registration, pointer drags on the area
// and the slider, keys, swatches, the field, the eye dropper through the headless sampler, the
// echo of emitted values, the character-cell parts and pictures of a whole picker.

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
#include <vector>

namespace kiv_base::color_picker {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using Lines = std::vector<std::string>;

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
    EXPECT_EQ(values.data(ColorSwatchEvent(Hsla{0, 1, 0.5f, 1})), R"({"color":"#ff0000ff"})");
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

std::string event_line(std::string_view who, const builder::AnyEvent& e, const std::string& detail) {
    return std::string(who) + " " + std::string(e.name()) + " " + detail;
}

// A picker whose events are noted as "picker change #rrggbbaa formatted".
struct PickerPage {
    Hsla start{210.0f / 360.0f, 0.5f, 0.4f, 1.0f};
    ColorFormat format = ColorFormat::Hex;
    std::shared_ptr<std::optional<Signal<std::optional<Hsla>>>> value =
        std::make_shared<std::optional<Signal<std::optional<Hsla>>>>();
    std::shared_ptr<std::optional<Signal<bool>>> disabled = std::make_shared<std::optional<Signal<bool>>>();
    std::function<std::vector<ElNode>(const Notes&)> parts;
    // Controlled: the listener feeds every emitted value back as "value", as a script would.
    bool controlled = false;

    ElNode build(const Notes& notes) const {
        auto v = Signal<std::optional<Hsla>>::new_(std::nullopt);
        auto off = Signal<bool>::new_(false);
        *value = v;
        *disabled = off;
        ColorPickerProps props = ColorPickerProps::initial();
        props.default_value = Prop<Hsla>(start);
        props.format = Prop<ColorFormat>(format);
        props.value = Prop<std::optional<Hsla>>(reactive::reactive_of<std::optional<Hsla>>(v));
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(off));
        ElNode el = ComponentElement<ColorPicker>(std::move(props))
                        .on_event(builder::into_listener<ColorPickerEvent>(
                            [notes, v, echo = controlled](const ColorPickerEvent& e) {
                                notes.add(event_line("picker", e, e.color.to_js_text() + " " + e.formatted));
                                if (echo) v.set(e.color);
                            }))
                        .into_element();
        ElNode column = builder::View().app_class(SharedString("flex-col gap-2")).into_element();
        for (ElNode& part : parts(notes)) column.children.push_back(std::move(part));
        el.children.push_back(std::move(column));
        return el;
    }
};

// Turns the stage's layout direction right to left (or back), as the desktop's setting does, and
// settles.
void lay_out_right_to_left(WidgetStage& stage, bool rtl = true) {
    ASSERT_TRUE(stage.app().on_engine([rtl](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.layout_rtl = rtl;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.app().settle());
}

// A part given a fixed size: a one-cell grid stretches its only item both ways.
ElNode sized(const char* id, const char* size, ElNode part) {
    return builder::View()
        .test_id(id)
        .app_class(SharedString(std::string("grid grid-cols-1 grid-rows-1 ") + size))
        .child(std::move(part))
        .into_element();
}

ElNode slider(ColorSpace space, ColorChannel channel, Axis axis = Axis::Horizontal, bool disabled = false) {
    ColorSliderProps props = ColorSliderProps::initial();
    props.disabled = Prop<bool>(disabled);
    props.color_space = Prop<ColorSpace>(space);
    props.channel = Prop<ColorChannel>(channel);
    props.axis = Prop<Axis>(axis);
    props.track_class = Prop<std::optional<SharedString>>(SharedString(axis == Axis::Horizontal ? "h-4 rounded" : "w-4 h-full rounded"));
    props.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-4 h-4 rounded-full border-2 border-[#ffffff]"));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString(std::string(debug_name(channel))));
    return ComponentElement<ColorSlider>(std::move(props)).into_element();
}

// A picker around one 200-point red slider, "red".
PickerPage red_slider_page() {
    PickerPage page;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("red", "w-[200px] h-4", slider(ColorSpace::Rgb, ColorChannel::Red)));
        return out;
    };
    return page;
}

ElNode area(bool disabled = false) {
    ColorAreaProps props = ColorAreaProps::initial();
    props.disabled = Prop<bool>(disabled);
    props.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-3 h-3 rounded-full border-2 border-[#ffffff]"));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Area"));
    return ComponentElement<ColorArea>(std::move(props)).into_element();
}

// A picker starting at `start` around one part, "part": a 200-point slider of `channel` or a
// 200 × 100 area, disabled by its own prop when asked.
PickerPage slider_or_area_page(bool with_slider, const char* start, ColorSpace space, ColorChannel channel,
                               bool disabled = false) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse(start));
    page.parts = [=](const Notes&) {
        std::vector<ElNode> out;
        if (with_slider)
            out.push_back(sized("part", "w-[200px] h-4", slider(space, channel, Axis::Horizontal, disabled)));
        else
            out.push_back(sized("part", "w-[200px] h-[100px]", area(disabled)));
        return out;
    };
    return page;
}

ElNode swatch(const Notes& notes, const char* id, const char* text, bool disabled = false) {
    ColorSwatchProps props = ColorSwatchProps::initial();
    props.disabled = Prop<bool>(disabled);
    props.color = Prop<std::optional<Hsla>>(Hsla::from(*kiv_core::style::Color::parse(text)));
    props.selected_style = Prop<Style>(testing::style_of(R"({"borderWidth": 2, "borderColor": "#111827"})"));
    ElNode el = ComponentElement<ColorSwatch>(std::move(props))
                    .on_event(builder::into_listener<ColorSwatchEvent>([notes, id](const ColorSwatchEvent& e) {
                        notes.add(event_line(id, e, e.color.to_js_text()));
                    }))
                    .into_element();
    el.children.push_back(builder::View().test_id(id).app_class(SharedString("w-6 h-6")).into_element());
    return el;
}

// The left button, held since a press, moves to a point.
bool drag_to(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(kiv_core::time::Duration::from_millis(16)) && stage.app().send(event);
}

// The first view whose accessibility label is `label`.
std::optional<kiv_base::testing::WidgetView> labelled(WidgetStage& stage, std::string_view label) {
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == label) return v;
    return std::nullopt;
}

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

struct AreaKeyRow {
    bool rtl;
    uint16_t key;
    uint32_t modifiers;
    const char* hex;  // the thumb's value text after the key
};

// The area's keys step saturation (across) and brightness (up and down) by one, or ten with Shift
// and the page keys; in right-to-left layout "left" raises saturation. A key rounds the stepped
// channel only (#336699 is saturation 66.67, brightness 60), then clamps it.
TEST(ColorPickerStage, AreaKeysStepSaturationAndBrightnessInEitherDirection) {
    namespace mod = kiv_host::window::modifier;
    const AreaKeyRow rows[] = {
        {false, key::RIGHT, 0, "#316599"},         {false, key::LEFT, 0, "#346799"},
        {false, key::UP, 0, "#34689c"},            {false, key::DOWN, 0, "#326496"},
        {false, key::RIGHT, mod::SHIFT, "#235e99"}, {false, key::LEFT, mod::SHIFT, "#426d99"},
        {false, key::UP, mod::SHIFT, "#3b77b3"},   {false, key::PAGE_UP, 0, "#3b77b3"},
        {false, key::PAGE_DOWN, 0, "#2a5580"},     {true, key::LEFT, 0, "#316599"},
        {true, key::RIGHT, 0, "#346799"},          {true, key::LEFT, mod::SHIFT, "#235e99"},
        {true, key::UP, 0, "#34689c"},             {true, key::PAGE_DOWN, 0, "#2a5580"},
    };
    for (const AreaKeyRow& row : rows) {
        SCOPED_TRACE(std::string(row.rtl ? "rtl " : "ltr ") + row.hex);
        PickerPage page;
        page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
        page.parts = [](const Notes&) {
            std::vector<ElNode> out;
            out.push_back(sized("area", "w-[200px] h-[100px]", area()));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
        ASSERT_TRUE(stage.started());
        if (row.rtl) {
            ASSERT_NO_FATAL_FAILURE(lay_out_right_to_left(stage));
        }
        ASSERT_TRUE(stage.key(key::RIGHT));
        EXPECT_TRUE(stage.notes().empty()) << "no key before the thumb has focus";
        ASSERT_TRUE(stage.tab());
        auto thumb = labelled(stage, "Area");
        ASSERT_TRUE(thumb) << stage.listing();
        EXPECT_NE(thumb->states & kiv_core::classes::state::FOCUSED, 0) << "the thumb shows the focus\n"
                                                                        << stage.listing();
        ASSERT_TRUE(stage.key(row.key, row.modifiers));
        thumb = labelled(stage, "Area");
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->access.value->text->view(), row.hex);
        EXPECT_EQ(stage.notes(), (Lines{std::string("picker change ") + row.hex + "ff " + row.hex,
                                        std::string("picker changeEnd ") + row.hex + "ff " + row.hex}));
    }
}

// At the edge the key clamps: nothing changes, the step still ends with "changeEnd". A press on the
// focused thumb itself still reaches the area.
TEST(ColorPickerStage, AreaKeysClampAndAPressOnTheThumbReachesTheArea) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#0080ff"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[100px]", area()));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::RIGHT));
    ASSERT_TRUE(stage.key(key::UP, kiv_host::window::modifier::SHIFT));
    EXPECT_EQ(stage.notes(), (Lines{"picker changeEnd #0080ffff #0080ff", "picker changeEnd #0080ffff #0080ff"}));
    stage.clear_notes();
    const auto box = stage.view("area");
    const auto thumb = labelled(stage, "Area");
    ASSERT_TRUE(box && thumb);
    // The thumb is centred on the top-right corner; a press on its inner quarter, 3 points in from
    // the right and down from the top, is at saturation 99 (half away from zero) and brightness 97.
    const float x = float(box->frame.x + 197), y = float(box->frame.y + 3);
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_EQ(stage.notes(), (Lines{"picker change #027df7ff #027df7", "picker changeEnd #027df7ff #027df7"}));
}

// The layout direction turned while the thumb keeps its focus rebinds the area's keys at once:
// "left" lowers the saturation, then raises it, then lowers it again; "up" stays "up".
TEST(ColorPickerStage, AreaKeysFollowTheLayoutDirectionWhileFocused) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[100px]", area()));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    const auto shown = [&] {
        const auto thumb = labelled(stage, "Area");
        return thumb && thumb->access.value && thumb->access.value->text ? thumb->access.value->text->str() : std::string();
    };
    ASSERT_TRUE(stage.key(key::LEFT));
    EXPECT_EQ(shown(), "#346799") << "saturation 66";
    ASSERT_NO_FATAL_FAILURE(lay_out_right_to_left(stage));
    ASSERT_NE(labelled(stage, "Area")->states & kiv_core::classes::state::FOCUSED, 0) << "the thumb keeps its focus";
    ASSERT_TRUE(stage.key(key::LEFT));
    EXPECT_EQ(shown(), "#326699") << "saturation 67";
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(shown(), "#33679c") << "brightness 61";
    ASSERT_NO_FATAL_FAILURE(lay_out_right_to_left(stage, false));
    ASSERT_TRUE(stage.key(key::LEFT));
    EXPECT_EQ(shown(), "#35689c") << "saturation 66 again";
}

struct SliderKeyCase {
    Axis axis;
    bool rtl;
    uint16_t key;
    uint32_t modifiers;
    const char* text;
};

TEST(ColorPickerStage, SliderKeysStepInEitherAxisAndDirection) {
    namespace mod = kiv_host::window::modifier;
    const SliderKeyCase cases[] = {
        {Axis::Horizontal, false, key::RIGHT, 0, "211"},       {Axis::Horizontal, false, key::LEFT, 0, "209"},
        {Axis::Horizontal, false, key::UP, 0, "211"},          {Axis::Horizontal, false, key::RIGHT, mod::SHIFT, "220"},
        {Axis::Horizontal, false, key::PAGE_DOWN, 0, "200"},   {Axis::Horizontal, false, key::HOME, 0, "0"},
        {Axis::Horizontal, false, key::END, 0, "360"},         {Axis::Horizontal, true, key::LEFT, 0, "211"},
        {Axis::Horizontal, true, key::RIGHT, 0, "209"},        {Axis::Vertical, true, key::RIGHT, 0, "211"},
        {Axis::Vertical, false, key::DOWN, 0, "209"},          {Axis::Vertical, false, key::UP, mod::SHIFT, "220"},
    };
    for (const SliderKeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.axis == Axis::Horizontal ? "horizontal" : "vertical") + (c.rtl ? " rtl " : " ") +
                     c.text);
        PickerPage page;
        page.parts = [&c](const Notes&) {
            std::vector<ElNode> out;
            out.push_back(sized("hue", c.axis == Axis::Horizontal ? "w-[200px] h-4" : "w-4 h-[100px]",
                                slider(ColorSpace::Hsl, ColorChannel::Hue, c.axis)));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 140});
        ASSERT_TRUE(stage.started());
        if (c.rtl) {
            ASSERT_NO_FATAL_FAILURE(lay_out_right_to_left(stage));
        }
        ASSERT_TRUE(stage.key(key::RIGHT));
        EXPECT_TRUE(stage.notes().empty()) << "no key before the thumb has focus";
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.key(c.key, c.modifiers));
        const auto thumb = labelled(stage, "Hue");
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->access.value->text->view(), c.text);
        ASSERT_FALSE(stage.notes().empty());
        EXPECT_EQ(stage.notes().back().substr(0, 16), "picker changeEnd");
    }
}

// A held key: its auto-repeat key-downs step again where the binding repeats and are swallowed
// where it does not ("home", "end"). A key with other modifiers than a binding's matches nothing.
TEST(ColorPickerStage, HeldKeysRepeatWhereTheyShouldAndOtherModifiersMatchNothing) {
    namespace mod = kiv_host::window::modifier;
    struct HeldKeyRow {
        bool slider;
        uint16_t key;
        uint32_t modifiers;
        int repeats;
        const char* shown;
        size_t notes;
    };
    const HeldKeyRow rows[] = {
        {true, key::RIGHT, 0, 2, "213", 6},
        {true, key::HOME, 0, 2, "0", 2},
        {true, key::END, 0, 2, "360", 2},
        {true, key::RIGHT, mod::OPTION, 0, "210", 0},
        {true, key::PAGE_UP, mod::SHIFT, 0, "210", 0},
        {true, key::UP, mod::CONTROL, 0, "210", 0},
        {false, key::RIGHT, 0, 2, "#2e6399", 6},
        {false, key::PAGE_UP, 0, 1, "#4488cc", 4},
        {false, key::RIGHT, mod::OPTION, 0, "#336699", 0},
        {false, key::PAGE_UP, mod::SHIFT, 0, "#336699", 0},
        {false, key::HOME, 0, 0, "#336699", 0},
    };
    for (const HeldKeyRow& row : rows) {
        SCOPED_TRACE(
            fmt::format("{} key {:#x} modifiers {:#x}", row.slider ? "slider" : "area", row.key, row.modifiers));
        const PickerPage page = slider_or_area_page(row.slider, "#336699", ColorSpace::Hsl, ColorChannel::Hue);
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        kiv_host::window::Event down;
        down.type = kiv_host::window::EventType::KeyDown;
        down.key_code = row.key;
        down.modifier_flags = row.modifiers;
        ASSERT_TRUE(stage.app().send(down));
        down.is_repeat = true;
        for (int i = 0; i < row.repeats; ++i) ASSERT_TRUE(stage.app().send(down));
        kiv_host::window::Event up = down;
        up.type = kiv_host::window::EventType::KeyUp;
        up.is_repeat = false;
        ASSERT_TRUE(stage.app().send(up));
        ASSERT_TRUE(stage.app().settle());
        EXPECT_EQ(labelled(stage, row.slider ? "Hue" : "Area")->access.value->text->view(), row.shown);
        EXPECT_EQ(stage.notes().size(), row.notes) << fmt::format("{}", fmt::join(stage.notes(), ", "));
    }
}

// A press that never saw its release is cancelled by the next press: the cancel ends the drag of
// the area or the slider with "changeEnd" as a release does, and the new press starts a new one.
TEST(ColorPickerStage, ACancelledTouchEndsTheDragWithChangeEnd) {
    struct CancelRow {
        bool slider;
        Lines notes;
    };
    const CancelRow rows[] = {
        {true,
         {"picker change #806699ff #806699", "picker change #bf6699ff #bf6699", "picker changeEnd #bf6699ff #bf6699",
          "picker changeEnd #bf6699ff #bf6699"}},
        {false,
         {"picker change #406080ff #406080", "picker change #2968a6ff #2968a6", "picker changeEnd #2968a6ff #2968a6",
          "picker changeEnd #2968a6ff #2968a6"}},
    };
    for (const CancelRow& row : rows) {
        SCOPED_TRACE(row.slider ? "slider" : "area");
        const PickerPage page = slider_or_area_page(row.slider, "#336699", ColorSpace::Rgb, ColorChannel::Red);
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
        ASSERT_TRUE(stage.started());
        const auto box = stage.view("part");
        ASSERT_TRUE(box);
        const float x0 = float(box->frame.x), y = float(box->frame.y + (row.slider ? 8 : 50));
        const float y2 = row.slider ? y : y - 15;
        ASSERT_TRUE(stage.press(x0 + 100, y));
        ASSERT_TRUE(drag_to(stage, x0 + 150, y2));
        // Pressed again where the drag stopped: the cancel ends the first drag; the new press
        // changes nothing, and its release ends it.
        ASSERT_TRUE(stage.press(x0 + 150, y2));
        ASSERT_TRUE(stage.release(x0 + 150, y2));
        EXPECT_EQ(stage.notes(), row.notes);
    }
}

// The OKLCH chroma slider runs from 0 to 0.4: a drag past its end reads 0.4.
TEST(ColorPickerStage, AnOklchChromaDragToTheEndReadsItsMaximum) {
    PickerPage page;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("chroma", "w-[200px] h-4", slider(ColorSpace::Oklch, ColorChannel::Chroma)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto box = stage.view("chroma");
    ASSERT_TRUE(box);
    const float x0 = float(box->frame.x), y = float(box->frame.y + 8);
    EXPECT_EQ(labelled(stage, "Chroma")->access.value->text->view(), "0.099");
    ASSERT_TRUE(stage.press(x0 + 100, y));
    EXPECT_EQ(labelled(stage, "Chroma")->access.value->text->view(), "0.2");
    ASSERT_TRUE(drag_to(stage, x0 + 260, y));
    ASSERT_TRUE(stage.release(x0 + 260, y));
    const auto thumb = labelled(stage, "Chroma");
    EXPECT_EQ(thumb->access.value->text->view(), "0.4");
    EXPECT_EQ(thumb->access.value->now, 0.4f);
    EXPECT_EQ(thumb->access.value->max, 0.4f);
    ASSERT_FALSE(stage.notes().empty());
    EXPECT_EQ(stage.notes().back().substr(0, 16), "picker changeEnd");
}

TEST(ColorPickerStage, SwatchesSelectAndPressInOrder) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "same", "#336699"));
        row.children.push_back(swatch(notes, "red", "#ff0000"));
        row.children.push_back(swatch(notes, "half", "#33669980"));
        out.push_back(std::move(row));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 200, .height = 80});
    ASSERT_TRUE(stage.started());
    auto selected = [&](const char* label) {
        const auto v = labelled(stage, label);
        return v && v->access.state.selected;
    };
    EXPECT_TRUE(selected("#336699"));
    EXPECT_FALSE(selected("#ff0000"));
    EXPECT_FALSE(selected("#33669980")) << "alpha differs";
    ASSERT_TRUE(stage.click("red"));
    ASSERT_TRUE(stage.click("red"));
    EXPECT_EQ(stage.notes(), (Lines{"picker change #ff0000ff #ff0000", "picker changeEnd #ff0000ff #ff0000",
                                    "red press #ff0000ff", "picker changeEnd #ff0000ff #ff0000",
                                    "red press #ff0000ff"}));
    EXPECT_TRUE(selected("#ff0000"));
    EXPECT_FALSE(selected("#336699"));
    // A disabled picker leaves the colour alone; the swatch still says it was pressed.
    stage.clear_notes();
    auto off = **page.disabled;
    ASSERT_TRUE(stage.change([off] { off.set(true); }));
    ASSERT_TRUE(stage.click("same"));
    EXPECT_EQ(stage.notes(), (Lines{"same press #336699ff"}));
}

TEST(ColorPickerStage, EchoedValuesAreAbsorbedAndForeignOnesReplaceTheModel) {
    PickerPage page;
    page.format = ColorFormat::Hsl;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("sat", "w-[200px] h-4", slider(ColorSpace::Hsl, ColorChannel::Saturation)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto box = stage.view("sat");
    ASSERT_TRUE(box);
    ASSERT_TRUE(stage.press(float(box->frame.x), float(box->frame.y + 8)));
    ASSERT_TRUE(stage.release(float(box->frame.x), float(box->frame.y + 8)));
    EXPECT_EQ(stage.notes(), (Lines{"picker change #666666ff hsl(210 0% 40%)", "picker changeEnd #666666ff hsl(210 0% 40%)"}));
    stage.clear_notes();
    auto value = **page.value;
    // The echo of the grey: absorbed, the hue 210 survives.
    ASSERT_TRUE(stage.change([value] { value.set(Hsla::from(*kiv_core::style::Color::parse("#666666"))); }));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.key(key::TAB));
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::RIGHT));
    EXPECT_EQ(stage.notes().back(), "picker changeEnd #656667ff hsl(210 1% 40%)");
    // A colour the picker never sent: taken, nothing emitted.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([value] { value.set(Hsla::from(*kiv_core::style::Color::parse("#ff0000"))); }));
    EXPECT_TRUE(stage.notes().empty());
    const auto thumb = labelled(stage, "Saturation");
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->access.value->text->view(), "100");
}

// The picker keeps its last 32 emissions: with one more the first is forgotten, and its echo then
// replaces the model as a colour the picker never sent.
TEST(ColorPickerStage, TheHistoryHoldsTheLast32Emissions) {
    struct HistoryRow {
        int drags;
        const char* after_echo;
    };
    const HistoryRow rows[] = {{30, "230"}, {31, "0"}};
    for (const HistoryRow& row : rows) {
        SCOPED_TRACE(fmt::format("{} drags", row.drags));
        PickerPage page = red_slider_page();
        page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 80});
        ASSERT_TRUE(stage.started());
        const auto box = stage.view("red");
        ASSERT_TRUE(box) << stage.listing();
        const float x0 = float(box->frame.x), y = float(box->frame.y + 8);
        // The press, one "change" for each drag step (every one a new red) and the release.
        ASSERT_TRUE(stage.press(x0, y));
        for (int i = 1; i <= row.drags; ++i) ASSERT_TRUE(drag_to(stage, x0 + 6.0f * float(i), y));
        ASSERT_TRUE(stage.release(x0 + 6.0f * float(row.drags), y));
        ASSERT_EQ(stage.notes().size(), size_t(row.drags + 2));
        EXPECT_EQ(stage.notes().front(), "picker change #006699ff #006699");
        stage.clear_notes();
        auto value = **page.value;
        ASSERT_TRUE(stage.change([value] { value.set(Hsla::from(*kiv_core::style::Color::parse("#006699"))); }));
        EXPECT_TRUE(stage.notes().empty());
        EXPECT_EQ(labelled(stage, "Red")->access.value->text->view(), row.after_echo);
    }
}

// An echo matches an emission by its packed colour or by the colour its text reads as; an "hsb"
// text is not a colour, so there only the packed colour matches. A clamped key step then shows
// the model: the echoed text of the hex picker left it alone, the hsb picker took the echo as new.
TEST(ColorPickerStage, EchoesMatchTheEmittedColourOrItsText) {
    struct EchoRow {
        ColorFormat format;
        const char* echo;
        const char* next;
    };
    const EchoRow rows[] = {
        {ColorFormat::Hex, "#007fff", "picker changeEnd #0080ffff #007fff"},
        {ColorFormat::Hex, "#0080ff", "picker changeEnd #0080ffff #007fff"},
        {ColorFormat::Hsb, "#007fff", "picker changeEnd #007fffff hsb(210.1 100% 100%)"},
        {ColorFormat::Hsb, "#0080ff", "picker changeEnd #0080ffff hsb(210 100% 100%)"},
    };
    for (const EchoRow& row : rows) {
        SCOPED_TRACE(fmt::format("{} {}", row.format == ColorFormat::Hex ? "hex" : "hsb", row.echo));
        PickerPage page;
        page.format = row.format;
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
        // To the top-right corner: the packed value #0080ff, its hex text #007fff.
        ASSERT_TRUE(stage.press(x0 + 100, y0 + 50));
        ASSERT_TRUE(drag_to(stage, x0 + 230, y0 - 40));
        ASSERT_TRUE(stage.release(x0 + 230, y0 - 40));
        ASSERT_FALSE(stage.notes().empty());
        EXPECT_EQ(stage.notes().back().substr(0, 26), "picker changeEnd #0080ffff");
        stage.clear_notes();
        auto value = **page.value;
        const char* echo = row.echo;
        ASSERT_TRUE(stage.change([value, echo] { value.set(Hsla::from(*kiv_core::style::Color::parse(echo))); }));
        EXPECT_TRUE(stage.notes().empty());
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.key(key::RIGHT));
        EXPECT_EQ(stage.notes(), (Lines{row.next}));
    }
}

// A slider or an area disabled by its own prop or by the picker's: presses, drags, keys and
// accessibility steps change nothing and emit nothing, and the thumb shows it disabled.
TEST(ColorPickerStage, DisabledSlidersAndAreasIgnoreEveryInput) {
    struct DisabledRow {
        bool slider;
        bool own;
    };
    const DisabledRow rows[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const DisabledRow& row : rows) {
        SCOPED_TRACE(std::string(row.slider ? "slider" : "area") + (row.own ? " disabled" : " in a disabled picker"));
        PickerPage page = slider_or_area_page(row.slider, "#336699", ColorSpace::Rgb, ColorChannel::Red, row.own);
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
        ASSERT_TRUE(stage.started());
        if (!row.own) {
            auto off = **page.disabled;
            ASSERT_TRUE(stage.change([off] { off.set(true); }));
        }
        const char* label = row.slider ? "Red" : "Area";
        const auto before = labelled(stage, label);
        ASSERT_TRUE(before) << stage.listing();
        const std::string shown(before->access.value->text->view());
        EXPECT_NE(before->states & kiv_core::classes::state::DISABLED, 0) << stage.listing();
        const auto box = stage.view("part");
        ASSERT_TRUE(box);
        const float x0 = float(box->frame.x), y = float(box->frame.y + 8);
        ASSERT_TRUE(stage.press(x0 + 150, y));
        ASSERT_TRUE(drag_to(stage, x0 + 20, y));
        ASSERT_TRUE(stage.release(x0 + 20, y));
        const auto& grip = before->frame;
        ASSERT_TRUE(stage.press(float(grip.x + grip.width / 2), float(grip.y + grip.height / 2)));
        ASSERT_TRUE(drag_to(stage, x0 + 190, y));
        ASSERT_TRUE(stage.release(x0 + 190, y));
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.key(key::RIGHT));
        ASSERT_TRUE(stage.key(key::END));
        stage.accessibility_action(before->id, "increment");
        stage.accessibility_action(before->id, "decrement");
        EXPECT_TRUE(stage.notes().empty());
        EXPECT_EQ(labelled(stage, label)->access.value->text->view(), shown);
    }
}

// The accessibility actions step the slider's channel and the area's brightness once: "change" when
// the colour changed, then "changeEnd"; any other action does nothing.
TEST(ColorPickerStage, AccessibilityActionsStepTheSliderAndTheArea) {
    struct ActionRow {
        bool slider;
        const char* start;
        const char* action;
        const char* shown;
        Lines notes;
    };
    const ActionRow rows[] = {
        {true, "#336699", "increment", "52", {"picker change #346699ff #346699", "picker changeEnd #346699ff #346699"}},
        {true, "#336699", "decrement", "50", {"picker change #326699ff #326699", "picker changeEnd #326699ff #326699"}},
        {true, "#ff6699", "increment", "255", {"picker changeEnd #ff6699ff #ff6699"}},
        {true, "#006699", "decrement", "0", {"picker changeEnd #006699ff #006699"}},
        {true, "#336699", "activate", "51", {}},
        {false, "#336699", "increment", "#34689c",
         {"picker change #34689cff #34689c", "picker changeEnd #34689cff #34689c"}},
        {false, "#336699", "decrement", "#326496",
         {"picker change #326496ff #326496", "picker changeEnd #326496ff #326496"}},
        {false, "#ffffff", "increment", "#ffffff", {"picker changeEnd #ffffffff #ffffff"}},
        {false, "#336699", "activate", "#336699", {}},
    };
    for (const ActionRow& row : rows) {
        SCOPED_TRACE(fmt::format("{} {} {}", row.slider ? "slider" : "area", row.start, row.action));
        const PickerPage page = slider_or_area_page(row.slider, row.start, ColorSpace::Rgb, ColorChannel::Red);
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 160});
        ASSERT_TRUE(stage.started());
        const char* label = row.slider ? "Red" : "Area";
        const auto thumb = labelled(stage, label);
        ASSERT_TRUE(thumb) << stage.listing();
        stage.accessibility_action(thumb->id, row.action);
        EXPECT_EQ(stage.notes(), row.notes);
        EXPECT_EQ(labelled(stage, label)->access.value->text->view(), row.shown);
    }
}

TEST(ColorPickerStage, EyeDropperPicksThroughTheHostSampler) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    auto shown = std::make_shared<std::optional<Signal<bool>>>();
    page.parts = [shown](const Notes& notes) {
        auto on = Signal<bool>::new_(true);
        *shown = on;
        std::vector<ElNode> out;
        out.push_back(kiv_core::element::flow::when(
                          [on] { return on.get(); },
                          [notes] {
                              ColorEyeDropperProps props = ColorEyeDropperProps::initial();
                              ElNode el = ComponentElement<ColorEyeDropper>(std::move(props))
                                              .on_event(builder::into_listener<ColorEyeDropperEvent>(
                                                  [notes](const ColorEyeDropperEvent& e) {
                                                      notes.add(event_line("dropper", e, e.color.to_js_text()));
                                                  }))
                                              .into_element();
                              el.children.push_back(
                                  builder::View().test_id("dropper").app_class(SharedString("w-6 h-6")).into_element());
                              return el;
                          })
                          .into_element());
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 200, .height = 80});
    ASSERT_TRUE(stage.started());
    auto& sampler = stage.app().services().color_sampler;
    // A colour: one request however often it is pressed while waiting.
    ASSERT_TRUE(stage.click("dropper"));
    ASSERT_TRUE(stage.click("dropper"));
    EXPECT_EQ(sampler.up(), 1u);
    ASSERT_TRUE(sampler.choose(std::array<double, 4>{1, 0, 0, 1}));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (Lines{"picker change #ff0000ff #ff0000", "picker changeEnd #ff0000ff #ff0000",
                                    "dropper pick #ff0000ff"}));
    // Cancelled: nothing; the next press opens the sampler again.
    stage.clear_notes();
    ASSERT_TRUE(stage.click("dropper"));
    ASSERT_TRUE(sampler.choose(std::nullopt));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.click("dropper"));
    EXPECT_EQ(sampler.up(), 1u);
    // Removed while waiting: the late answer changes nothing.
    auto on = **shown;
    ASSERT_TRUE(stage.change([on] { on.set(false); }));
    ASSERT_TRUE(sampler.choose(std::array<double, 4>{0, 1, 0, 1}));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_TRUE(stage.notes().empty());
}

TEST(ColorPickerStage, EyeDropperIsDisabledWhereTheHostCannotSample) {
    PickerPage page;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        ElNode el = ComponentElement<ColorEyeDropper>(ColorEyeDropperProps::initial()).into_element();
        el.children.push_back(builder::View().test_id("dropper").app_class(SharedString("w-6 h-6")).into_element());
        out.push_back(std::move(el));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 200, .height = 80});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.can_pick_screen_color = false;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.app().settle());
    ASSERT_TRUE(stage.click("dropper"));
    EXPECT_EQ(stage.app().services().color_sampler.up(), 0u);
}

TEST(ColorPickerStage, FieldCommitsWholeColoursAndAppliesChannelNumbers) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        ColorFieldProps whole = ColorFieldProps::initial();
        whole.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Colour"));
        out.push_back(sized("whole", "w-[160px] h-8", ComponentElement<ColorField>(std::move(whole)).into_element()));
        ColorFieldProps red = ColorFieldProps::initial();
        red.channel = Prop<std::optional<ColorChannel>>(ColorChannel::Red);
        red.color_space = Prop<ColorSpace>(ColorSpace::Rgb);
        red.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Red"));
        out.push_back(sized("red", "w-[160px] h-8", ComponentElement<ColorField>(std::move(red)).into_element()));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started());
    // Focusing and leaving the whole-colour field without typing emits nothing.
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.tab());
    EXPECT_TRUE(stage.notes().empty());
    // The channel field: a number that reads moves the colour at once (2000 is clamped to 255);
    // leaving the field ends the edit once.
    ASSERT_TRUE(stage.type("2000"));
    ASSERT_TRUE(stage.tab());
    ASSERT_FALSE(stage.notes().empty());
    EXPECT_EQ(stage.notes().back(), "picker changeEnd #ff6699ff #ff6699");
    EXPECT_EQ(stage.notes().size(), 2u) << "the keys reach the field as one text";
}

// The whole-colour field, typed one key at a time: each key only changes the draft; Return commits
// it (the colour applies, then "changeEnd").
TEST(ColorPickerStage, WholeColourFieldDraftsPerKeyAndCommitsOnSubmit) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        ColorFieldProps whole = ColorFieldProps::initial();
        whole.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Colour"));
        out.push_back(sized("whole", "w-[160px] h-8", ComponentElement<ColorField>(std::move(whole)).into_element()));
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(stage.key(key::DELETE));
    for (const char* k : {"#", "f", "0", "0"}) {
        ASSERT_TRUE(stage.type(k));
        EXPECT_TRUE(stage.notes().empty()) << "a draft applies nothing: " << k;
    }
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(stage.notes(), (Lines{"picker change #ff0000ff #ff0000", "picker changeEnd #ff0000ff #ff0000"}));
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "0");
}

// Leaving the field commits a draft that reads as a colour; one that does not is dropped (no
// "change", though the edit still ends with "changeEnd") and the picker's colour stays.
TEST(ColorPickerStage, WholeColourFieldCommitsOnBlurAndDropsAnUnreadableDraft) {
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "a colour" : "no colour");
        PickerPage page;
        page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
        page.parts = [](const Notes&) {
            std::vector<ElNode> out;
            ColorFieldProps whole = ColorFieldProps::initial();
            whole.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Colour"));
            out.push_back(sized("whole", "w-[160px] h-8", ComponentElement<ColorField>(std::move(whole)).into_element()));
            out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 120});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(stage.key(key::DELETE));
        for (const char* k : readable ? std::vector<const char*>{"#", "0", "f", "0"} : std::vector<const char*>{"z", "z"})
            ASSERT_TRUE(stage.type(k));
        EXPECT_TRUE(stage.notes().empty());
        ASSERT_TRUE(stage.tab());
        if (readable) {
            EXPECT_EQ(stage.notes(), (Lines{"picker change #00ff00ff #00ff00", "picker changeEnd #00ff00ff #00ff00"}));
            EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "120");
        } else {
            EXPECT_EQ(stage.notes(), (Lines{"picker changeEnd #336699ff #336699"}));
            EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "210");
        }
    }
}

// The keyboard the engine asks the platform for the field's input: "default" for a whole colour,
// "decimal-pad" for a channel's number, switching as a binding sets and clears "channel".
TEST(ColorPickerStage, TheFieldsKeyboardFollowsItsChannel) {
    auto cell = std::make_shared<std::optional<Signal<std::optional<ColorChannel>>>>();
    PickerPage page;
    page.parts = [cell](const Notes&) {
        std::vector<ElNode> out;
        auto channel = Signal<std::optional<ColorChannel>>::new_(std::nullopt);
        *cell = channel;
        ColorFieldProps field = ColorFieldProps::initial();
        field.channel = Prop<std::optional<ColorChannel>>(reactive::reactive_of<std::optional<ColorChannel>>(channel));
        field.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Colour"));
        out.push_back(sized("field", "w-[160px] h-8", ComponentElement<ColorField>(std::move(field)).into_element()));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto keyboard = [&stage]() -> std::optional<kiv_core::ops::KeyboardType> {
        std::vector<uint32_t> ids;
        for (const auto& v : stage.views()) ids.push_back(v.id);
        std::optional<kiv_core::ops::KeyboardType> out;
        const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
            for (const uint32_t id : ids) {
                const auto key = core.key(id);
                const auto* node = key ? core.node_store().find(*key) : nullptr;
                if (node && node->input()) {
                    out = kiv_core::ops::KeyboardType(node->input()->config.keyboard_type);
                    return;
                }
            }
        });
        if (!ran) return std::nullopt;
        return out;
    };
    EXPECT_EQ(keyboard(), kiv_core::ops::KeyboardType::Default);
    ASSERT_TRUE(stage.change([channel = **cell] { channel.set(ColorChannel::Red); }));
    EXPECT_EQ(keyboard(), kiv_core::ops::KeyboardType::DecimalPad);
    ASSERT_TRUE(stage.change([channel = **cell] { channel.set(ColorChannel::Alpha); }));
    EXPECT_EQ(keyboard(), kiv_core::ops::KeyboardType::DecimalPad);
    ASSERT_TRUE(stage.change([channel = **cell] { channel.set(std::nullopt); }));
    EXPECT_EQ(keyboard(), kiv_core::ops::KeyboardType::Default);
}

// The text the field's input shows, read from the headless host's editor behind it: the colour's
// text or the channel's number while idle, the typed text unchanged while editing (even when the
// colour changes under it), the normal form again after a commit, and the new colour's text when
// the picker's value changes from outside.
struct FieldShownStep {
    enum class Kind { Type, Submit, Blur, Outside } kind;
    const char* text;  // typed over the whole input, or the outside colour
    const char* shown;
};

struct FieldShownRow {
    const char* name;
    std::optional<ColorChannel> channel;
    ColorSpace space;
    ColorFormat format;
    const char* start;
    std::vector<FieldShownStep> steps;
};

kiv_host::headless::HeadlessEditor* color_field_editor(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

std::string color_field_shown(WidgetStage& stage) {
    auto* editor = color_field_editor(stage);
    return editor ? kiv_host::text::utf8_from_utf16(editor->text()) : "(no editor)";
}

TEST(ColorPickerStage, FieldShowsTheColourTheDraftAndTheCommittedValue) {
    using K = FieldShownStep::Kind;
    const FieldShownRow rows[] = {
        {"whole colour, hex", std::nullopt, ColorSpace::Hsb, ColorFormat::Hex, "#336699",
         {{K::Type, "red", "red"},
          {K::Outside, "#00ff00", "red"},
          {K::Submit, "", "#ff0000"},
          {K::Outside, "#0000ff", "#0000ff"}}},
        {"whole colour, hsl", std::nullopt, ColorSpace::Hsb, ColorFormat::Hsl, "hsl(210 50% 40%)",
         {{K::Type, "zz", "zz"},
          {K::Blur, "", "hsl(210 50% 40%)"},
          {K::Outside, "#ff0000", "hsl(0 100% 50%)"},
          {K::Type, "#80ff0080", "#80ff0080"},
          {K::Submit, "", "hsl(89.9 100% 50% / 0.5)"}}},
        {"whole colour, bare hex digits", std::nullopt, ColorSpace::Hsb, ColorFormat::Hex, "#336699",
         {{K::Type, "ff0000", "ff0000"}, {K::Blur, "", "#ff0000"}}},
        {"red", ColorChannel::Red, ColorSpace::Rgb, ColorFormat::Hex, "51",
         {{K::Type, "300", "300"},
          {K::Blur, "", "255"},
          {K::Outside, "#336699", "51"},
          {K::Type, " 42 ", " 42 "},
          {K::Blur, "", "42"},
          // Typed key by key: "4" reads and applies, "4," and "4,2" do not.
          {K::Type, "4,2", "4,2"},
          {K::Blur, "", "4"}}},
        {"hue of rgb shows red", ColorChannel::Hue, ColorSpace::Rgb, ColorFormat::Hex, "51",
         {{K::Type, "255", "255"}, {K::Submit, "", "255"}, {K::Outside, "#000000", "0"}}},
        {"hsb hue", ColorChannel::Hue, ColorSpace::Hsb, ColorFormat::Hex, "210",
         {{K::Type, "50.0", "50.0"},
          {K::Outside, "#00ff00", "50.0"},
          {K::Submit, "", "120"},
          {K::Outside, "#ff0000", "0"}}},
        {"alpha", ColorChannel::Alpha, ColorSpace::Hsl, ColorFormat::Hex, "100",
         {{K::Type, "50", "50"}, {K::Blur, "", "50"}, {K::Outside, "#ff000040", "25"}}},
        {"oklch saturation shows lightness", ColorChannel::Saturation, ColorSpace::Oklch, ColorFormat::Hex, "49.9",
         {{K::Type, "70.04", "70.04"}, {K::Blur, "", "70"}, {K::Type, "70.06", "70.06"}, {K::Submit, "", "70.1"}}},
        {"oklch chroma", ColorChannel::Chroma, ColorSpace::Oklch, ColorFormat::Hex, "0.099",
         {{K::Outside, "#000000", "0"}}},
    };
    for (const FieldShownRow& row : rows) {
        SCOPED_TRACE(row.name);
        PickerPage page;
        page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
        page.parts = [&row](const Notes& notes) {
            std::vector<ElNode> out;
            ColorFieldProps props = ColorFieldProps::initial();
            props.channel = Prop<std::optional<ColorChannel>>(row.channel);
            props.color_space = Prop<ColorSpace>(row.space);
            props.format = Prop<ColorFormat>(row.format);
            props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Field"));
            out.push_back(sized("field", "w-[200px] h-8", ComponentElement<ColorField>(std::move(props)).into_element()));
            // The next key stop, where a Tab takes the focus when the field gives it up.
            out.push_back(swatch(notes, "next", "#ffffff"));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 100});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(color_field_shown(stage), row.start);
        bool focused = false;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const FieldShownStep& step = row.steps[i];
            SCOPED_TRACE(fmt::format("step {} '{}'", i, step.text));
            switch (step.kind) {
                case K::Type: {
                    if (!focused) {
                        ASSERT_TRUE(stage.tab(i > 0));
                    }
                    focused = true;
                    auto* editor = color_field_editor(stage);
                    ASSERT_TRUE(editor);
                    ASSERT_TRUE(editor->focused());
                    editor->set_selection({0, uint32_t(editor->text().size())});
                    ASSERT_TRUE(stage.type(step.text));
                    break;
                }
                case K::Submit: ASSERT_TRUE(stage.key(key::RETURN)); break;
                case K::Blur:
                    ASSERT_TRUE(stage.tab());
                    focused = false;
                    break;
                case K::Outside: {
                    auto value = **page.value;
                    const Hsla c = Hsla::from(*kiv_core::style::Color::parse(step.text));
                    ASSERT_TRUE(stage.change([value, c] { value.set(c); }));
                    break;
                }
            }
            EXPECT_EQ(color_field_shown(stage), step.shown);
        }
    }
}

// Number readers take "nan" and "infinity": a channel field drops the first like unreadable text
// (the edit still ends with "changeEnd") and clamps the second to the channel's range.
TEST(ColorPickerStage, AChannelFieldDropsNotANumberAndClampsInfinity) {
    struct NonFiniteRow {
        const char* typed;
        const char* shown;
        Lines notes;
    };
    const NonFiniteRow rows[] = {
        {"nan", "51", {"picker changeEnd #336699ff #336699"}},
        {"-nan", "51", {"picker changeEnd #336699ff #336699"}},
        {"infinity", "255", {"picker change #ff6699ff #ff6699", "picker changeEnd #ff6699ff #ff6699"}},
        {"-inf", "0", {"picker change #006699ff #006699", "picker changeEnd #006699ff #006699"}},
    };
    for (const NonFiniteRow& row : rows) {
        SCOPED_TRACE(row.typed);
        PickerPage page;
        page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
        page.parts = [](const Notes& notes) {
            std::vector<ElNode> out;
            ColorFieldProps props = ColorFieldProps::initial();
            props.channel = Prop<std::optional<ColorChannel>>(ColorChannel::Red);
            props.color_space = Prop<ColorSpace>(ColorSpace::Rgb);
            out.push_back(
                sized("field", "w-[200px] h-8", ComponentElement<ColorField>(std::move(props)).into_element()));
            out.push_back(swatch(notes, "next", "#ffffff"));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 100});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        auto* editor = color_field_editor(stage);
        ASSERT_TRUE(editor && editor->focused());
        editor->set_selection({0, uint32_t(editor->text().size())});
        ASSERT_TRUE(stage.type(row.typed));
        ASSERT_TRUE(stage.tab());
        EXPECT_EQ(color_field_shown(stage), row.shown);
        EXPECT_EQ(stage.notes(), row.notes);
    }
}

// Under a disabled picker the field is read-only although its own "disabled" is false: what is typed
// into it goes nowhere, and enabling the picker makes it editable again.
TEST(ColorPickerStage, AFieldIsReadOnlyUnderADisabledPicker) {
    const std::optional<ColorChannel> channels[] = {std::nullopt, ColorChannel::Red};
    for (const std::optional<ColorChannel>& channel : channels) {
        SCOPED_TRACE(channel ? "red" : "whole colour");
        PickerPage page;
        page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
        page.parts = [channel](const Notes& notes) {
            std::vector<ElNode> out;
            ColorFieldProps props = ColorFieldProps::initial();
            props.channel = Prop<std::optional<ColorChannel>>(channel);
            props.color_space = Prop<ColorSpace>(ColorSpace::Rgb);
            out.push_back(
                sized("field", "w-[200px] h-8", ComponentElement<ColorField>(std::move(props)).into_element()));
            out.push_back(swatch(notes, "next", "#ffffff"));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 100});
        ASSERT_TRUE(stage.started());
        const std::string shown = color_field_shown(stage);
        auto off = **page.disabled;
        ASSERT_TRUE(stage.change([off] { off.set(true); }));
        auto* editor = color_field_editor(stage);
        ASSERT_TRUE(editor);
        EXPECT_FALSE(editor->editable());
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.type("200"));
        ASSERT_TRUE(stage.key(key::RETURN));
        ASSERT_TRUE(stage.tab());
        EXPECT_TRUE(stage.notes().empty());
        EXPECT_EQ(color_field_shown(stage), shown);
        ASSERT_TRUE(stage.change([off] { off.set(false); }));
        editor = color_field_editor(stage);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->editable());
    }
}

// A disabled picker disables its eye dropper: a press sends no request. A pick already waiting
// when the picker is disabled still emits "pick", but leaves the picker's colour alone.
TEST(ColorPickerStage, ADisabledPickerDisablesItsEyeDropper) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        ElNode el = ComponentElement<ColorEyeDropper>(ColorEyeDropperProps::initial())
                        .on_event(builder::into_listener<ColorEyeDropperEvent>([notes](const ColorEyeDropperEvent& e) {
                            notes.add(event_line("dropper", e, e.color.to_js_text()));
                        }))
                        .into_element();
        el.children.push_back(builder::View().test_id("dropper").app_class(SharedString("w-6 h-6")).into_element());
        out.push_back(std::move(el));
        out.push_back(sized("red", "w-[200px] h-4", slider(ColorSpace::Rgb, ColorChannel::Red)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 80});
    ASSERT_TRUE(stage.started());
    auto& sampler = stage.app().services().color_sampler;
    auto off = **page.disabled;
    ASSERT_TRUE(stage.change([off] { off.set(true); }));
    ASSERT_TRUE(stage.click("dropper"));
    EXPECT_EQ(sampler.up(), 0u);
    // Enabled, pressed, then disabled while the sampler is open.
    ASSERT_TRUE(stage.change([off] { off.set(false); }));
    ASSERT_TRUE(stage.click("dropper"));
    EXPECT_EQ(sampler.up(), 1u);
    ASSERT_TRUE(stage.change([off] { off.set(true); }));
    ASSERT_TRUE(sampler.choose(std::array<double, 4>{1, 0, 0, 1}));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (Lines{"dropper pick #ff0000ff"}));
    EXPECT_EQ(labelled(stage, "Red")->access.value->text->view(), "51");
}

// A disabled swatch takes no presses; one without a colour shows the picker's, labelled with its
// hex text, and does nothing when pressed; a grey swatch leaves the picker's hue where it was.
TEST(ColorPickerStage, DisabledColourlessAndGreySwatches) {
    PickerPage page;
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "off", "#ff0000", true));
        ElNode live = ComponentElement<ColorSwatch>(ColorSwatchProps::initial())
                          .on_event(builder::into_listener<ColorSwatchEvent>([notes](const ColorSwatchEvent& e) {
                              notes.add(event_line("live", e, e.color.to_js_text()));
                          }))
                          .into_element();
        live.children.push_back(builder::View().test_id("live").app_class(SharedString("w-6 h-6")).into_element());
        row.children.push_back(std::move(live));
        row.children.push_back(swatch(notes, "grey", "#808080"));
        out.push_back(std::move(row));
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsl, ColorChannel::Hue)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 100});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("off"));
    ASSERT_TRUE(stage.click("live"));
    EXPECT_TRUE(stage.notes().empty());
    EXPECT_TRUE(labelled(stage, "#336699")) << stage.listing();
    ASSERT_TRUE(stage.click("grey"));
    EXPECT_EQ(stage.notes(), (Lines{"picker change #808080ff #808080", "picker changeEnd #808080ff #808080",
                                    "grey press #808080ff"}));
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "210");
    // The colourless swatch follows the picker: it and the grey swatch are both labelled #808080.
    const auto live = stage.view("live");
    ASSERT_TRUE(live);
    const auto views = stage.views();
    EXPECT_TRUE(std::any_of(views.begin(), views.end(), [&](const kiv_base::testing::WidgetView& v) {
        return v.access.label && v.access.label->view() == "#808080" && v.frame.x == live->frame.x;
    })) << stage.listing();
}

// A swatch's "checkerboardColor" set to none removes the backdrop beneath its colour; given
// again, a new backdrop comes back.
TEST(ColorPickerStage, ASwatchsCheckerboardGoesWithItsColour) {
    auto board = std::make_shared<std::optional<Signal<std::optional<Hsla>>>>();
    WidgetStage stage(
        [board](const Notes&) {
            auto colour = Signal<std::optional<Hsla>>::new_(Hsla::from(*kiv_core::style::Color::parse("#cccccc")));
            *board = colour;
            ColorSwatchProps props = ColorSwatchProps::initial();
            props.color = Prop<std::optional<Hsla>>(Hsla::from(*kiv_core::style::Color::parse("#ff000080")));
            props.checkerboard_color =
                Prop<std::optional<Hsla>>(reactive::reactive_of<std::optional<Hsla>>(colour));
            ElNode el = ComponentElement<ColorSwatch>(std::move(props)).into_element();
            el.children.push_back(builder::View().test_id("swatch").app_class(SharedString("w-6 h-6")).into_element());
            return el;
        },
        {.width = 100, .height = 60});
    ASSERT_TRUE(stage.started());
    const size_t with_board = stage.views().size();
    auto colour = **board;
    ASSERT_TRUE(stage.change([colour] { colour.set(std::nullopt); }));
    EXPECT_EQ(stage.views().size(), with_board - 1) << stage.listing();
    ASSERT_TRUE(stage.change([colour] { colour.set(Hsla::from(*kiv_core::style::Color::parse("#999999"))); }));
    EXPECT_EQ(stage.views().size(), with_board) << stage.listing();
}

// Outside a picker the eye dropper warns of nothing and a pick only emits "pick".
TEST(ColorPickerStage, AnEyeDropperOutsideAPickerOnlyEmitsPick) {
    kiv_core::log::Capture capture;
    WidgetStage stage(
        [](const Notes& notes) {
            ElNode el = ComponentElement<ColorEyeDropper>(ColorEyeDropperProps::initial())
                            .on_event(builder::into_listener<ColorEyeDropperEvent>(
                                [notes](const ColorEyeDropperEvent& e) {
                                    notes.add(event_line("dropper", e, e.color.to_js_text()));
                                }))
                            .into_element();
            el.children.push_back(
                builder::View().test_id("dropper").app_class(SharedString("w-6 h-6")).into_element());
            return el;
        },
        {.width = 200, .height = 80});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("dropper"));
    ASSERT_TRUE(stage.app().services().color_sampler.choose(std::array<double, 4>{0, 0, 1, 1}));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (Lines{"dropper pick #0000ffff"}));
    for (const auto& line : capture.lines()) EXPECT_NE(line.target, LOG_TARGET) << line.message;
}

TEST(ColorPickerStage, APartOutsideAPickerWarnsAndEmitsNothing) {
    kiv_core::log::Capture capture;
    WidgetStage stage(
        [](const Notes&) {
            return sized("alone", "w-[200px] h-4", slider(ColorSpace::Rgb, ColorChannel::Hue));
        },
        {.width = 260, .height = 60});
    ASSERT_TRUE(stage.started());
    Lines warnings;
    for (const auto& line : capture.lines())
        if (line.target == LOG_TARGET) warnings.push_back(line.message);
    EXPECT_EQ(warnings, (Lines{"`ColorSlider` is outside a `ColorPicker`: its color goes nowhere",
                               "`ColorSlider`: Rgb has no Hue channel"}));
    const auto box = stage.view("alone");
    ASSERT_TRUE(box);
    ASSERT_TRUE(stage.press(float(box->frame.x + 100), float(box->frame.y + 8)));
    ASSERT_TRUE(stage.release(float(box->frame.x + 100), float(box->frame.y + 8)));
    const auto thumb = labelled(stage, "Hue");
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->access.value->text->view(), "128") << "the detached colour moved; red edited";
}

// The order of the events of one interaction, the same whether the script feeds each value back
// (controlled) or not: the picker's "change" and "changeEnd" come before the swatch's "press" and
// the eye dropper's "pick", and an echoed value changes nothing further.
TEST(ColorPickerStage, EventOrderIsTheSameControlledAndUncontrolled) {
    struct EventOrderRow {
        const char* name;
        std::function<bool(WidgetStage&)> act;
        Lines notes;
        const char* hue_after;
    };
    const EventOrderRow rows[] = {
        {"swatch", [](WidgetStage& s) { return s.click("red"); },
         {"picker change #ff0000ff #ff0000", "picker changeEnd #ff0000ff #ff0000", "red press #ff0000ff"}, "0"},
        {"swatch of the same colour", [](WidgetStage& s) { return s.click("same"); },
         {"picker changeEnd #336699ff #336699", "same press #336699ff"}, "210"},
        {"eye dropper",
         [](WidgetStage& s) {
             return s.click("dropper") && s.app().services().color_sampler.choose(std::array<double, 4>{0, 1, 0, 1}) &&
                    s.app().settle();
         },
         {"picker change #00ff00ff #00ff00", "picker changeEnd #00ff00ff #00ff00", "dropper pick #00ff00ff"}, "120"},
        {"slider press",
         [](WidgetStage& s) {
             const auto box = s.view("hue");
             if (!box) return false;
             const float x = float(box->frame.x + 50), y = float(box->frame.y + 8);
             return s.press(x, y) && s.release(x, y);
         },
         {"picker change #669933ff #669933", "picker changeEnd #669933ff #669933"},
         "90"},
    };
    for (const EventOrderRow& row : rows)
        for (const bool controlled : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (controlled ? " controlled" : " uncontrolled"));
            PickerPage page;
            page.controlled = controlled;
            page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
            page.parts = [](const Notes& notes) {
                std::vector<ElNode> out;
                out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
                ElNode r = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
                r.children.push_back(swatch(notes, "same", "#336699"));
                r.children.push_back(swatch(notes, "red", "#ff0000"));
                ElNode dropper = ComponentElement<ColorEyeDropper>(ColorEyeDropperProps::initial())
                                     .on_event(builder::into_listener<ColorEyeDropperEvent>(
                                         [notes](const ColorEyeDropperEvent& e) {
                                             notes.add(event_line("dropper", e, e.color.to_js_text()));
                                         }))
                                     .into_element();
                dropper.children.push_back(
                    builder::View().test_id("dropper").app_class(SharedString("w-6 h-6")).into_element());
                r.children.push_back(std::move(dropper));
                out.push_back(std::move(r));
                return out;
            };
            WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 100});
            ASSERT_TRUE(stage.started());
            ASSERT_TRUE(row.act(stage));
            EXPECT_EQ(stage.notes(), row.notes);
            const auto thumb = labelled(stage, "Hue");
            ASSERT_TRUE(thumb);
            EXPECT_EQ(thumb->access.value->text->view(), row.hue_after);
        }
}

// What mounts of a picker with a slider and a swatch, below the slider's wrapper: depth, size,
// role, accessibility state and label, text; no ids.
Lines mounted_below(WidgetStage& stage, std::string_view test_id) {
    Lines out;
    const auto views = stage.views();
    auto it = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.test_id == test_id; });
    if (it == views.end()) return out;
    const int base = it->depth;
    for (++it; it != views.end() && it->depth > base; ++it) {
        std::string line = std::string(size_t(2 * (it->depth - base - 1)), ' ') +
                           fmt::format("{}x{}", it->frame.width, it->frame.height);
        if (it->access.role != kiv_core::ops::AccessibilityRole::None)
            line += " " + kiv_base::testing::role_name(it->access.role);
        const std::string access = kiv_base::testing::access_state_text(it->access.state);
        if (!access.empty()) line += " {" + access + "}";
        if (it->access.label) line += " label=" + std::string(it->access.label->view());
        if (it->access.value && it->access.value->text) line += " value=" + std::string(it->access.value->text->view());
        if (!it->text.empty()) line += " \"" + it->text + "\"";
        out.push_back(std::move(line));
    }
    return out;
}

TEST(ColorPickerStage, MountListingsOfASliderAndASwatch) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsl, ColorChannel::Hue)));
        ElNode row = builder::View().test_id("swatches").into_element();
        row.children.push_back(swatch(notes, "same", "#336699"));
        out.push_back(std::move(row));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 80});
    ASSERT_TRUE(stage.started());
    // The root, the track, the gradient layer with six of its twelve segments showing (an HSL hue
    // track has six intervals), then the thumb with its value. No checkerboard without its colour.
    EXPECT_EQ(mounted_below(stage, "hue"),
              (Lines{"200x16", "  200x16", "    200x16", "      33x16", "      34x16", "      33x16", "      33x16",
                     "      34x16", "      33x16", "      0x0", "      0x0", "      0x0", "      0x0", "      0x0",
                     "      0x0", "  16x16 adjustable label=Hue value=210"}))
        << stage.listing();
    // The selected swatch inside its 2-point border: the fill, then the child the swatch was given.
    EXPECT_EQ(mounted_below(stage, "swatches"), (Lines{"200x28 {selected} label=#336699", "  196x24", "  24x24"}))
        << stage.listing();
}

// The area as it mounts: the root, the panel holding the saturation and the brightness layers, then
// the thumb (at the colour's point; its own half-size shift is not in its frame).
TEST(ColorPickerStage, MountListingOfAnArea) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#336699"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[100px]", area()));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 260, .height = 140});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(mounted_below(stage, "area"),
              (Lines{"200x100", "  200x100", "    200x100", "    200x100", "  12x12 adjustable label=Area value=#336699"}))
        << stage.listing();
    const auto box = stage.view("area");
    const auto thumb = labelled(stage, "Area");
    ASSERT_TRUE(box && thumb);
    // Saturation 66.67 across, brightness 60 up.
    EXPECT_NEAR(thumb->frame.x - box->frame.x, 200 * 2.0 / 3.0, 0.5) << stage.listing();
    EXPECT_NEAR(thumb->frame.y - box->frame.y, 40, 0.5) << stage.listing();
}

// --- pictures ---

TEST(ColorPickerPictures, APickerWithAreaSlidersFieldAndSwatches) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#3366cc"));
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[120px]", area()));
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        ColorSliderProps alpha = ColorSliderProps::initial();
        alpha.channel = Prop<ColorChannel>(ColorChannel::Alpha);
        alpha.track_class = Prop<std::optional<SharedString>>(SharedString("h-4 rounded"));
        alpha.thumb_class = Prop<std::optional<SharedString>>(SharedString("w-4 h-4 rounded-full border-2 border-[#ffffff]"));
        alpha.checkerboard_color = Prop<std::optional<Hsla>>(Hsla{0, 0, 0.8f, 1});
        alpha.fill_thumb = Prop<bool>(true);
        out.push_back(sized("alpha", "w-[200px] h-4", ComponentElement<ColorSlider>(std::move(alpha)).into_element()));
        out.push_back(sized("ok", "w-[200px] h-4", slider(ColorSpace::Oklch, ColorChannel::Hue)));
        ColorFieldProps field = ColorFieldProps::initial();
        out.push_back(sized("field", "w-[120px] h-7 border border-[#9ca3af] px-1",
                            ComponentElement<ColorField>(std::move(field)).into_element()));
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "same", "#3366cc"));
        row.children.push_back(swatch(notes, "red", "#ff000080"));
        out.push_back(std::move(row));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 300});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("color_picker_whole");
    EXPECT_TRUE(match) << match.message;
}

// OKLCH tracks of hue, chroma and lightness for #3366cc: twelve gamut-mapped segments each, the
// thumb on the current value.
TEST(ColorPickerPictures, OklchHueTracks) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#3366cc"));
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        ElNode r = builder::View().app_class(SharedString("flex-row gap-3")).into_element();
        ElNode column = builder::View().app_class(SharedString("flex-col gap-3")).into_element();
        column.children.push_back(sized("hue", "w-[180px] h-4", slider(ColorSpace::Oklch, ColorChannel::Hue)));
        column.children.push_back(
            sized("chroma", "w-[180px] h-4", slider(ColorSpace::Oklch, ColorChannel::Chroma)));
        column.children.push_back(
            sized("lightness", "w-[180px] h-4", slider(ColorSpace::Oklch, ColorChannel::Lightness)));
        r.children.push_back(std::move(column));
        out.push_back(std::move(r));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 140});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("color_picker_oklch_hue");
    EXPECT_TRUE(match) << match.message;
}

// Right to left: the area's white side and the sliders' minimum ends on the right, the thumbs
// mirrored with them.
TEST(ColorPickerPictures, APickerRightToLeft) {
    PickerPage page;
    page.start = Hsla::from(*kiv_core::style::Color::parse("#3366cc"));
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[100px]", area()));
        out.push_back(sized("hue", "w-[200px] h-4", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        out.push_back(sized("red", "w-[200px] h-4", slider(ColorSpace::Rgb, ColorChannel::Red)));
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "same", "#3366cc"));
        row.children.push_back(swatch(notes, "red", "#ff0000"));
        out.push_back(std::move(row));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return page.build(n); }, {.width = 240, .height = 220});
    ASSERT_TRUE(stage.started());
    ASSERT_NO_FATAL_FAILURE(lay_out_right_to_left(stage));
    auto match = stage.matches("color_picker_rtl");
    EXPECT_TRUE(match) << match.message;
}

// --- character cells ---

TEST(ColorPickerCells, CellCountsAreBounded) {
    EXPECT_EQ(tui::cells_fitting(80, 8, 240), 10u);
    EXPECT_EQ(tui::cells_fitting(79.95f, 8, 240), 10u);
    EXPECT_EQ(tui::cells_fitting(7.9f, 8, 240), 0u);
    EXPECT_EQ(tui::cells_fitting(100, 8, 240), 12u);
    EXPECT_EQ(tui::cells_fitting(95.95f, 8, 240), 12u);
    EXPECT_EQ(tui::cells_fitting(4000, 8, tui::AREA_COLUMNS_MOST), 240u);
    EXPECT_EQ(tui::cells_fitting(2000, 16, tui::AREA_ROWS_MOST), 64u);
    // A 100,000-point slider track is 240 cells, not 12,500 gamut searches per change.
    EXPECT_EQ(tui::cells_fitting(100000, 8, tui::SLIDER_CELLS_MOST), 240u);
    EXPECT_EQ(tui::cells_fitting(std::nanf(""), 8, 240), 0u);
    EXPECT_EQ(tui::cells_fitting(80, 0, 240), 0u);
}

// Whether the character-cell page shows its picker yet: the idiom is switched first, since the
// parts read it when they are built.
struct ColorCellsShown {
    bool on = false;
};

// The page in cells: an area, a hue slider and two swatches, shown once the idiom is the
// character-cell one (and the layout right-to-left when asked).
void show_in_cells(WidgetStage& stage, bool rtl) {
    ASSERT_TRUE(stage.app().on_engine([rtl](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        environment.layout_rtl = rtl;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ColorCellsShown>().set({true}); }));
}

ElNode cells_page(const PickerPage& page, const Notes& notes) {
    const auto show = kiv_core::element::ambient::global<ColorCellsShown>();
    return builder::View()
        .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                             [page, notes] { return page.build(notes); }))
        .into_element();
}

PickerPage cells_picker() {
    PickerPage page;
    page.parts = [](const Notes& notes) {
        std::vector<ElNode> out;
        out.push_back(sized("area", "w-[200px] h-[96px]", area()));
        out.push_back(sized("hue", "w-[200px] h-[18px]", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        ElNode row = builder::View().app_class(SharedString("flex-row gap-2")).into_element();
        row.children.push_back(swatch(notes, "same", "#336699"));
        row.children.push_back(swatch(notes, "red", "#ff0000"));
        out.push_back(std::move(row));
        return out;
    };
    return page;
}

TEST(ColorPickerCells, TheAreaSliderThumbMarkAndSwatchFillsShow) {
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const PickerPage page = cells_picker();
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
        ASSERT_TRUE(stage.started());
        show_in_cells(stage, rtl);
        const auto area_box = stage.view("area");
        ASSERT_TRUE(area_box) << stage.listing();
        const auto area_root = labelled(stage, "Area");
        ASSERT_TRUE(area_root) << stage.listing();
        EXPECT_EQ(area_root->frame.width, 200) << stage.listing();
        EXPECT_EQ(area_root->frame.height, 96) << stage.listing();
        size_t marks = 0, bars = 0;
        for (const auto& v : stage.views()) {
            marks += v.text == tui::AREA_THUMB;
            bars += v.text == tui::SLIDER_THUMB;
        }
        EXPECT_EQ(marks, 1u) << stage.listing();
        EXPECT_EQ(bars, 1u) << stage.listing();
        auto match = stage.matches(rtl ? "color_picker_cells_rtl" : "color_picker_cells");
        EXPECT_TRUE(match) << match.message;
    }
}

struct CellPressRow {
    bool rtl;
    Lines notes;
};

// A press on the area's first cell, then a drag past its right edge and the release: the first
// column is saturation 0 (100 in right-to-left), the last 100 (0); the top row brightness 100.
TEST(ColorPickerCells, APressAndADragOnTheCellAreaPickCells) {
    const CellPressRow rows[] = {
        {false, {"picker change #ffffffff #ffffff", "picker change #0080ffff #007fff",
                 "picker changeEnd #0080ffff #007fff"}},
        {true, {"picker change #0080ffff #007fff", "picker change #ffffffff #ffffff",
                "picker changeEnd #ffffffff #ffffff"}},
    };
    for (const CellPressRow& row : rows) {
        SCOPED_TRACE(row.rtl ? "rtl" : "ltr");
        const PickerPage page = cells_picker();
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
        ASSERT_TRUE(stage.started());
        show_in_cells(stage, row.rtl);
        const auto box = stage.view("area");
        ASSERT_TRUE(box) << stage.listing();
        const float x = float(box->frame.x + 2), y = float(box->frame.y + 2);
        ASSERT_TRUE(stage.press(x, y));
        ASSERT_TRUE(drag_to(stage, x + 400, y));
        ASSERT_TRUE(stage.release(x + 400, y));
        EXPECT_EQ(stage.notes(), row.notes);
    }
}

// A cell area of one column sets saturation 50 wherever it is pressed; one of a single row sets
// brightness 50. The cells here are 8 by 16 points.
TEST(ColorPickerCells, ASingleColumnOrRowPicksTheMiddle) {
    struct Row {
        const char* size;
        ColorChannel fixed;
        ColorChannel other;
    };
    const Row rows[] = {{"w-[12px] h-[96px]", ColorChannel::Saturation, ColorChannel::Brightness},
                        {"w-[200px] h-[20px]", ColorChannel::Brightness, ColorChannel::Saturation}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        PickerPage page;
        page.parts = [&row](const Notes&) {
            std::vector<ElNode> out;
            out.push_back(sized("area", row.size, area()));
            out.push_back(sized("fixed", "w-[200px] h-[18px]", slider(ColorSpace::Hsb, row.fixed)));
            out.push_back(sized("other", "w-[200px] h-[18px]", slider(ColorSpace::Hsb, row.other)));
            return out;
        };
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 240});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
            environment.idiom = kiv_core::platform::Idiom::Terminal;
            environment.cell_size = kiv_core::geometry::Size<kiv_core::geometry::Points>{kiv_core::geometry::Points(8),
                                                                                         kiv_core::geometry::Points(16)};
            core.comps().runtime.set_environment(environment);
        }));
        ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ColorCellsShown>().set({true}); }));
        const auto box = stage.view("area");
        ASSERT_TRUE(box) << stage.listing();
        const std::string fixed(debug_name(row.fixed)), other(debug_name(row.other));
        std::vector<std::string> others;
        for (const auto& [fx, fy] : {std::pair{0.05f, 0.05f}, std::pair{0.95f, 0.95f}, std::pair{0.3f, 0.6f}}) {
            const float x = float(box->frame.x + box->frame.width * fx), y = float(box->frame.y + box->frame.height * fy);
            ASSERT_TRUE(stage.press(x, y));
            ASSERT_TRUE(stage.release(x, y));
            const auto f = labelled(stage, fixed), o = labelled(stage, other);
            ASSERT_TRUE(f && o) << stage.listing();
            EXPECT_EQ(f->access.value->text->view(), "50") << fx << "," << fy;
            others.push_back(o->access.value->text->str());
        }
        EXPECT_NE(others[0], others[1]) << "the other axis still follows the pointer";
    }
}

// The one view showing the area's mark, if there is exactly one.
std::optional<kiv_base::testing::WidgetView> area_mark(const WidgetStage& stage) {
    std::optional<kiv_base::testing::WidgetView> found;
    for (const auto& v : stage.views()) {
        if (v.text != tui::AREA_THUMB) continue;
        if (found) return std::nullopt;
        found = v;
    }
    return found;
}

// The area's mark follows the colour from cell to cell along a row and from row to row, in both
// directions; a new hue leaves it where it stands.
TEST(ColorPickerCells, TheAreaMarkFollowsTheColourFromRowToRow) {
    struct Spot {
        float x, y;
    };
    const Spot spots[] = {{2, 2}, {150, 2}, {150, 80}, {30, 50}, {30, 2}};
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const PickerPage page = cells_picker();
        WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
        ASSERT_TRUE(stage.started());
        show_in_cells(stage, rtl);
        const auto box = stage.view("area");
        ASSERT_TRUE(box) << stage.listing();
        for (const Spot& spot : spots) {
            SCOPED_TRACE(fmt::format("{},{}", spot.x, spot.y));
            const float x = float(box->frame.x) + spot.x, y = float(box->frame.y) + spot.y;
            ASSERT_TRUE(stage.press(x, y));
            ASSERT_TRUE(stage.release(x, y));
            const auto mark = area_mark(stage);
            ASSERT_TRUE(mark) << stage.listing();
            EXPECT_LE(mark->frame.x, x) << stage.listing();
            EXPECT_GT(mark->frame.x + mark->frame.width, x) << stage.listing();
            EXPECT_LE(mark->frame.y, y) << stage.listing();
            EXPECT_GT(mark->frame.y + mark->frame.height, y) << stage.listing();
        }
        const auto before = area_mark(stage);
        ASSERT_TRUE(before);
        const auto hue = stage.view("hue");
        ASSERT_TRUE(hue) << stage.listing();
        ASSERT_TRUE(stage.press(float(hue->frame.x + 100), float(hue->frame.y + 9)));
        ASSERT_TRUE(stage.release(float(hue->frame.x + 100), float(hue->frame.y + 9)));
        EXPECT_NE(labelled(stage, "Hue")->access.value->text->view(), "0");
        const auto after = area_mark(stage);
        ASSERT_TRUE(after) << stage.listing();
        EXPECT_EQ(after->frame, before->frame) << stage.listing();
        EXPECT_EQ(after->id, before->id);
    }
}

// A slider wider than its bound of cells mounts that many cells and no more: 4,000 points at 8
// a cell would be 500.
TEST(ColorPickerCells, AWideSliderMountsAtMostItsBoundOfCells) {
    PickerPage page;
    page.parts = [](const Notes&) {
        std::vector<ElNode> out;
        out.push_back(sized("hue", "w-[4000px] h-[18px]", slider(ColorSpace::Hsb, ColorChannel::Hue)));
        return out;
    };
    WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 4040, .height = 60});
    ASSERT_TRUE(stage.started());
    show_in_cells(stage, false);
    ASSERT_TRUE(labelled(stage, "Hue")) << stage.listing();
    size_t cells = 0;
    for (const auto& v : stage.views()) cells += v.access.role == kiv_core::ops::AccessibilityRole::Image;
    EXPECT_EQ(cells, tui::SLIDER_CELLS_MOST);
}

// A press on the slider's cells sets the hue there; a swatch's press picks its colour.
TEST(ColorPickerCells, ThePressesOfTheCellSliderAndSwatches) {
    const PickerPage page = cells_picker();
    WidgetStage stage([&](const Notes& n) { return cells_page(page, n); }, {.width = 240, .height = 200});
    ASSERT_TRUE(stage.started());
    show_in_cells(stage, false);
    const auto hue = stage.view("hue");
    ASSERT_TRUE(hue) << stage.listing();
    ASSERT_TRUE(stage.press(float(hue->frame.x + 1), float(hue->frame.y + 9)));
    ASSERT_TRUE(stage.release(float(hue->frame.x + 1), float(hue->frame.y + 9)));
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "2");
    ASSERT_TRUE(stage.click("red"));
    EXPECT_EQ(stage.notes().back(), "red press #ff0000ff");
    EXPECT_EQ(labelled(stage, "Hue")->access.value->text->view(), "0");
}

TEST(ColorCheckerboard, SquaresAlternateAndStayBounded) {
    const std::vector<Square> small = checkerboard_squares(10, 10, 4);
    EXPECT_EQ(small, (std::vector<Square>{{0, 0, 4}, {8, 0, 4}, {4, 4, 4}, {0, 8, 4}, {8, 8, 4}}));
    for (const float side : {0.0f, -3.0f, std::nanf("")})
        EXPECT_EQ(checkerboard_squares(3, 1, side), (std::vector<Square>{{0, 0, 1}, {2, 0, 1}})) << side;
    EXPECT_TRUE(checkerboard_squares(0, 10, 4).empty());
    EXPECT_TRUE(checkerboard_squares(std::nanf(""), 10, 4).empty());
    // A 4,000-point canvas of 1-point squares would be 16 million squares: the side grows.
    const std::vector<Square> big = checkerboard_squares(4000, 4000, 1);
    ASSERT_FALSE(big.empty());
    EXPECT_EQ(big.front().side, 16);
    EXPECT_LE(big.size() * 2, CHECKERBOARD_MOST + 250);
}

}  // namespace
}  // namespace kiv_base::color_picker
