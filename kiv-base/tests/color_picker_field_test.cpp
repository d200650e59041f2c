// The colour picker on the widget stage: its field, disabled pickers and swatches, the order of
// events and the mount listings of its parts.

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

}  // namespace
}  // namespace kiv_base::color_picker::picker_stage
