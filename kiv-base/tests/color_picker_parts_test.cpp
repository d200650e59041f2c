// The colour picker's parts on the widget stage: the eye dropper and swatches under disabled
// pickers, parts outside a picker, the order of events and the mount listings of its parts.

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

}  // namespace
}  // namespace kiv_base::color_picker::picker_stage
