// The colour picker on the widget stage: its fields, their keys, drafts and commits, and a field
// under a disabled picker. (The other parts: color_picker_parts_test.cpp.)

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

}  // namespace
}  // namespace kiv_base::color_picker::picker_stage
