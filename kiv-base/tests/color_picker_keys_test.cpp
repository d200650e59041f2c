// The colour picker on the widget stage: keys on the area and the slider, touches, swatches, the
// echo of emitted values, disabled parts, accessibility actions and the eye dropper through the
// headless sampler.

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
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kiv_base::color_picker::picker_stage {
namespace {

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

}  // namespace
}  // namespace kiv_base::color_picker::picker_stage
