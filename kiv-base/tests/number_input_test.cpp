// The NumberInput: its props record and events, its registration, and the field on the widget
// stage: typing and pasting through the headless editor (normalised, refused and reverted), the
// keys while it has focus, the steppers, commits on blur and return with the events in order for an
// owner that follows, ignores or leaves the value, disabled and read-only fields, assistive
// technology, the keyboard it asks for, the two layouts, and its picture.

#include "kiv-base/number_input/controller.h"
#include "kiv-base/number_input/number_input.h"

#include "kiv-base/lib/parts.h"
#include "kiv-base/lib/registry.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/text/unicode.h"
#include "kiv-host/window/keys.h"
#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/node_store.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::number_input {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::call::AnyValue;
using kiv_core::ops::AccessibilityRole;
using reactive::Signal;
using Lines = std::vector<std::string>;

TEST(NumberInputSpec, TwentyTwoPropsFourEventsAndTheFieldsRegistration) {
    component::TsTypes types;
    const auto rows = NumberInputProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (Lines{"value", "defaultValue", "min", "max", "step", "disabled", "readonly", "placeholder",
                     "accessibilityLabel", "controlsRight", "inputClass", "inputStyle", "decrementButtonClass",
                     "decrementButtonStyle", "decrementButton", "incrementButtonClass", "incrementButtonStyle",
                     "incrementButton", "controlsClass", "controlsStyle", "prefix", "suffix"}));
    for (const auto& row : rows) {
        const bool slot = row.name == "prefix" || row.name == "suffix" || row.name == "decrementButton" ||
                          row.name == "incrementButton";
        EXPECT_EQ(row.kind, slot ? component::PropKind::Slot : component::PropKind::Value) << row.name;
        EXPECT_EQ(row.ts == "JSX.Element", slot) << row.name;
    }
    ScriptValues js;
    EXPECT_EQ(js.decoded<OptionalNumber>(rows[0], "null"), std::make_optional(OptionalNumber()));
    EXPECT_EQ(js.decoded<OptionalNumber>(rows[2], "-1.5"), std::make_optional(OptionalNumber(-1.5)));
    EXPECT_EQ(js.refusal(rows[4], R"("2")"), R"(expected a number, got "2")");
    EXPECT_EQ(js.refusal(rows[9], "1"), "expected a boolean, got 1");

    EXPECT_EQ(js.data(NumberInputEvent(NumberInputEvent::Kind::Change, 1.5)), R"({"value":1.5})");
    EXPECT_EQ(js.data(NumberInputEvent(NumberInputEvent::Kind::Submit, std::nullopt)), R"({"value":null})");
    EXPECT_EQ(js.data(NumberInputEvent(NumberInputEvent::Kind::Focus, std::nullopt)), "undefined");
    EXPECT_EQ(js.data(NumberInputEvent(NumberInputEvent::Kind::Blur, std::nullopt)), "undefined");

    const auto spec = component::ComponentSpec::of<NumberInput>();
    EXPECT_EQ(spec->name, "NumberInput");
    EXPECT_EQ(kiv_base::testing::event_names(spec->events), (Lines{"change", "submit", "focus", "blur"}));
    EXPECT_TRUE(spec->methods.empty());

    // The fields step registers the number input; the set makes it by its type name.
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::fields_registrations())
        names.push_back(component::display_name(r.name));
    EXPECT_EQ(names.front(), "NumberInput");
    const auto set = registry();
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::number_input::NumberInput");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->props.size(), 22u);
    EXPECT_EQ(made->first->events.size(), 4u);
    made->second->cleanup();
}

TEST(NumberInputSpec, SetByNameTakesValuePropsAndSlotsApart) {
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    auto [owner, props] = reactive::create_root([] { return NumberInputProps::initial(); });
    EXPECT_EQ(props.set("step", AnyValue::of(0.5)), true);
    EXPECT_EQ(props.step.get_untracked(), 0.5);
    EXPECT_EQ(props.set("step", std::nullopt), true);
    EXPECT_EQ(props.step.get_untracked(), 1.0);
    EXPECT_EQ(props.set("min", AnyValue::of(OptionalNumber(0.0))), true);
    EXPECT_EQ(props.min.get_untracked(), OptionalNumber(0.0));
    const auto wrong = props.set("min", AnyValue::of(true));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "`min`: a value of another type");
    EXPECT_EQ(props.min.get_untracked(), OptionalNumber(0.0));
    for (const char* name : {"prefix", "suffix", "decrementButton", "incrementButton", "children", "format"}) {
        const auto refused = props.set(name, AnyValue::of(true));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", name));
    }
    for (const char* slot : {"prefix", "suffix", "decrementButton", "incrementButton"})
        EXPECT_TRUE(props.set_slot(slot, builder::Slot{slot})) << slot;
    EXPECT_FALSE(props.set_slot("value", builder::Slot{"value"}));
    owner.dispose();
}

// --- on the widget stage ---

enum class NumberOwner : uint8_t { None, Follows, Ignores };

// The page's switch: whether the field shows yet (so that an environment change comes first).
struct NumberShown {
    bool on = false;
};

struct NumberPage {
    std::optional<double> min, max;
    double step = 1;
    std::optional<double> default_value;
    NumberOwner owner = NumberOwner::None;
    std::optional<double> value;  // the owner's first value
    bool controls_right = false;
    bool slots = false;
    bool deferred = false;
    bool labelled = false;

    struct Cells {
        Signal<std::optional<double>> value;
        Signal<std::optional<double>> min;
        Signal<bool> disabled;
        Signal<bool> readonly;
        Signal<bool> controls_right;
    };
    std::shared_ptr<std::optional<Cells>> cells = std::make_shared<std::optional<Cells>>();

    static builder::ElNode slot(const char* name, const char* text) {
        builder::ElNode s;
        s.kind = builder::kind::Named{name};
        s.children.push_back(builder::Text(text)
                                 .test_id(name)
                                 .app_class(SharedString("text-base text-[#0f172a]"))
                                 .into_element());
        return s;
    }

    builder::ElNode field(const Notes& notes, const Cells& made) const {
        NumberInputProps props = NumberInputProps::initial();
        props.min = Prop<OptionalNumber>(reactive::reactive_of<OptionalNumber>(made.min));
        props.max = Prop<OptionalNumber>(max);
        props.step = Prop<double>(step);
        props.default_value = Prop<OptionalNumber>(default_value);
        if (owner != NumberOwner::None)
            props.value = Prop<OptionalNumber>(reactive::reactive_of<OptionalNumber>(made.value));
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(made.disabled));
        props.readonly = Prop<bool>(reactive::reactive_of<bool>(made.readonly));
        props.controls_right = Prop<bool>(reactive::reactive_of<bool>(made.controls_right));
        if (labelled) props.accessibility_label = Prop<OptionalText>(SharedString("Quantity"));
        props.placeholder = Prop<OptionalText>(SharedString("Amount"));
        props.input_class = Prop<OptionalText>(
            SharedString("w-24 h-8 px-2 border border-[#94a3b8] text-[#0f172a] focus:border-[#2563eb]"));
        const char* button = "w-8 h-8 items-center justify-center bg-[#e2e8f0] disabled:bg-[#f8fafc] "
                             "disabled:opacity-50";
        props.decrement_button_class = Prop<OptionalText>(SharedString(std::string(button) + " rounded-l-md"));
        props.increment_button_class = Prop<OptionalText>(SharedString(std::string(button) + " rounded-r-md"));
        props.controls_class = Prop<OptionalText>(SharedString("gap-1"));
        const bool follows = owner == NumberOwner::Follows;
        const auto value_cell = made.value;
        builder::ElNode element =
            component::ComponentElement<NumberInput>(std::move(props))
                .app_class(SharedString("flex-row items-center"))
                .on_event(builder::Listener<NumberInputEvent>::of_event([notes, follows, value_cell](const NumberInputEvent& e) {
                    std::string line(e.name());
                    if (e.kind == NumberInputEvent::Kind::Change || e.kind == NumberInputEvent::Kind::Submit)
                        line += " " + (e.value ? number_text(*e.value) : std::string("null"));
                    notes.add(line);
                    if (follows && e.kind == NumberInputEvent::Kind::Change) value_cell.set(e.value);
                }))
                .into_element();
        if (slots) {
            element.children.push_back(slot("decrementButton", "\u2212"));
            element.children.push_back(slot("incrementButton", "+"));
        }
        return element;
    }

    WidgetStage::Build build() const {
        const NumberPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            const Cells made{Signal<std::optional<double>>::new_(page.value),
                             Signal<std::optional<double>>::new_(page.min), Signal<bool>::new_(false),
                             Signal<bool>::new_(false), Signal<bool>::new_(page.controls_right)};
            *page.cells = made;
            builder::View row = builder::View().app_class(SharedString("flex-row gap-6 items-center"));
            if (page.deferred) {
                const auto show = kiv_core::element::ambient::global<NumberShown>();
                std::move(row).child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                                   [page, notes, made] { return page.field(notes, made); }));
            } else {
                std::move(row).child(page.field(notes, made));
            }
            return std::move(row)
                .child(builder::View().test_id("outside").focusable(true).app_class(
                    SharedString("w-8 h-8 bg-[#e2e8f0]")))
                .into_element();
        };
    }
    const Cells& operator*() const { return **cells; }
};

std::optional<WidgetView> number_field(const WidgetStage& stage) {
    for (const WidgetView& v : stage.views())
        if (v.access.role == AccessibilityRole::Spinbutton) return v;
    return std::nullopt;
}

// The steppers in tree order.
std::vector<WidgetView> steppers(const WidgetStage& stage) {
    std::vector<WidgetView> out;
    for (const WidgetView& v : stage.views())
        if (v.access.role == AccessibilityRole::Button) out.push_back(v);
    return out;
}

bool click_on(WidgetStage& stage, const WidgetView& v) {
    const float x = float(v.frame.x + v.frame.width / 2), y = float(v.frame.y + v.frame.height / 2);
    return stage.press(x, y) && stage.release(x, y);
}

kiv_host::headless::HeadlessEditor* number_editor(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

std::string shown(WidgetStage& stage) {
    auto* editor = number_editor(stage);
    return editor ? kiv_host::text::utf8_from_utf16(editor->text()) : "(no editor)";
}

// The whole text selected and typed over, one key press per character.
bool retype(WidgetStage& stage, std::string_view text) {
    auto* editor = number_editor(stage);
    if (!editor) return false;
    editor->set_selection({0, uint32_t(editor->text().size())});
    return stage.type(text);
}

bool paste(WidgetStage& stage, std::string_view text) {
    auto* editor = number_editor(stage);
    if (!editor) return false;
    editor->paste(kiv_host::text::utf16_from_utf8(text));
    return stage.app().settle();
}

// The keyboard the engine sends the platform for the field.
std::optional<kiv_core::ops::KeyboardType> keyboard_of(WidgetStage& stage) {
    const auto field = number_field(stage);
    if (!field) return std::nullopt;
    std::optional<kiv_core::ops::KeyboardType> out;
    const uint32_t id = field->id;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        const auto key = core.key(id);
        const auto* node = key ? core.node_store().find(*key) : nullptr;
        if (node && node->input()) out = kiv_core::ops::KeyboardType(node->input()->config.keyboard_type);
    });
    return out;
}

bool disabled(const WidgetView& v) { return (v.states & state::DISABLED) != 0; }

bool act(WidgetStage& stage, const char* action) {
    const auto field = number_field(stage);
    if (!field) return false;
    return stage.accessibility_action(field->id, action);
}

TEST(NumberInputStage, AFieldWithNoPropsStepsFromEmptyAndFocusesOnceOnADesktop) {
    NumberPage page;
    WidgetStage stage(page.build(), {.width = 320, .height = 64});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(shown(stage), "");
    EXPECT_EQ(kiv_host::text::utf8_from_utf16(number_editor(stage)->placeholder()), "Amount");
    auto buttons = steppers(stage);
    ASSERT_EQ(buttons.size(), 2u) << stage.listing();
    EXPECT_FALSE(disabled(buttons[0]));
    EXPECT_FALSE(disabled(buttons[1]));
    EXPECT_EQ(keyboard_of(stage), kiv_core::ops::KeyboardType::NumbersAndPunctuation);
    // Decrement before the field, increment after it.
    EXPECT_LT(buttons[0].frame.x, number_field(stage)->frame.x);
    EXPECT_GT(buttons[1].frame.x, number_field(stage)->frame.x);

    ASSERT_TRUE(click_on(stage, buttons[1]));
    EXPECT_EQ(shown(stage), "1");
    EXPECT_EQ(stage.notes(), (Lines{"change 1", "focus"}));
    EXPECT_TRUE(number_field(stage)->states & state::FOCUSED);
    stage.clear_notes();
    ASSERT_TRUE(click_on(stage, buttons[0]));
    ASSERT_TRUE(click_on(stage, buttons[0]));
    EXPECT_EQ(shown(stage), "-1");
    EXPECT_EQ(stage.notes(), (Lines{"change 0", "change -1"}));
}

TEST(NumberInputStage, TheKeyboardAskedForFollowsMin) {
    NumberPage page;
    page.min = 0.0;
    WidgetStage stage(page.build());
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(keyboard_of(stage), kiv_core::ops::KeyboardType::DecimalPad);
    const auto cells = *page;
    ASSERT_TRUE(stage.change([cells] { cells.min.set(-1.0); }));
    EXPECT_EQ(keyboard_of(stage), kiv_core::ops::KeyboardType::NumbersAndPunctuation);
    ASSERT_TRUE(stage.change([cells] { cells.min.set(2.5); }));
    EXPECT_EQ(keyboard_of(stage), kiv_core::ops::KeyboardType::DecimalPad);
    ASSERT_TRUE(stage.change([cells] { cells.min.set(std::nullopt); }));
    EXPECT_EQ(keyboard_of(stage), kiv_core::ops::KeyboardType::NumbersAndPunctuation);
}

// Each key while the field has focus, the text after it and what the field announced.
TEST(NumberInputStage, KeysStepWhileTheFieldHasFocus) {
    NumberPage page;
    page.min = 0.0;
    page.max = 10.0;
    page.step = 0.5;
    WidgetStage stage(page.build());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_EQ(stage.notes(), Lines{"focus"});
    stage.clear_notes();
    const struct {
        uint16_t key;
        const char* text;
        Lines notes;
    } keys[] = {
        {key::UP, "0.5", {"change 0.5"}},     {key::UP, "1.0", {"change 1"}},
        {key::PAGE_UP, "6.0", {"change 6"}},  {key::PAGE_UP, "10.0", {"change 10"}},
        {key::PAGE_UP, "10.0", {}},           {key::UP, "10.0", {}},
        {key::PAGE_DOWN, "5.0", {"change 5"}}, {key::DOWN, "4.5", {"change 4.5"}},
        {key::PAGE_DOWN, "0.0", {"change 0"}}, {key::DOWN, "0.0", {}},
    };
    for (const auto& k : keys) {
        ASSERT_TRUE(stage.key(k.key));
        EXPECT_EQ(shown(stage), k.text) << k.key;
        EXPECT_EQ(stage.notes(), k.notes) << k.key;
        stage.clear_notes();
    }
    // Steppers reflect the bounds: at the minimum only the increment is enabled.
    const auto buttons = steppers(stage);
    EXPECT_TRUE(disabled(buttons[0]));
    EXPECT_FALSE(disabled(buttons[1]));

    // Once the field lost focus the keys do nothing.
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(stage.notes(), Lines{"blur"});
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::UP));
    ASSERT_TRUE(stage.key(key::PAGE_UP));
    EXPECT_EQ(shown(stage), "0.0");
    EXPECT_TRUE(stage.notes().empty());
}

// Each edit replaces the whole text at once (as a paste over a selection does): the field reports
// the new text in one edit, and the control shows it normalised, or refuses it and goes back.
TEST(NumberInputStage, WholeTextEditsAreNormalisedOrRefused) {
    NumberPage page;
    WidgetStage stage(page.build());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    stage.clear_notes();
    const struct {
        const char* edit;
        const char* shown;
        Lines notes;
    } edits[] = {
        {"\uff11\uff12", "12", {"change 12"}},
        {"1,5", "1.5", {"change 1.5"}},
        // A single comma is a decimal comma: grouping typed as in English reads as a point.
        {"1,000", "1.000", {"change 1"}},
        {"1,000,000", "1.000", {}},
        {"\u22125", "-5", {"change -5"}},
        {"+3", "+3", {"change 3"}},
        {"--5", "+3", {}},
        {"1e5", "+3", {}},
        {"1.2.3", "+3", {}},
        {" 5", "+3", {}},
        {"abc", "+3", {}},
        {"-", "-", {"change null"}},
        {"1.", "1.", {"change 1"}},
        {".", ".", {"change null"}},
        {"\uff18\u3002\uff15", "8.5", {"change 8.5"}},
    };
    for (const auto& e : edits) {
        number_editor(stage)->set_selection({0, uint32_t(number_editor(stage)->text().size())});
        ASSERT_TRUE(paste(stage, e.edit));
        EXPECT_EQ(shown(stage), e.shown) << e.edit;
        EXPECT_EQ(stage.notes(), e.notes) << e.edit;
        stage.clear_notes();
    }
}

// Key by key: a refused character shows for one task and the field goes back; deleting the text
// reports null once.
TEST(NumberInputStage, TypedKeysAreCheckedOneByOne) {
    NumberPage page;
    WidgetStage stage(page.build());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    stage.clear_notes();
    ASSERT_TRUE(stage.type("1e5"));
    EXPECT_EQ(shown(stage), "15");
    EXPECT_EQ(stage.notes(), (Lines{"change 1", "change 15"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("x,"));
    EXPECT_EQ(shown(stage), "15.");
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.type(","));
    EXPECT_EQ(shown(stage), "15.");
    ASSERT_TRUE(stage.key(key::DELETE));
    ASSERT_TRUE(stage.key(key::DELETE));
    ASSERT_TRUE(stage.key(key::DELETE));
    ASSERT_TRUE(stage.key(key::DELETE));
    EXPECT_EQ(shown(stage), "");
    EXPECT_EQ(stage.notes(), (Lines{"change 1", "change null"}));
}

TEST(NumberInputStage, CommitsComeBeforeBlurAndSubmitInEachOwnership) {
    const struct {
        const char* name;
        NumberOwner owner;
        const char* typed;
        uint16_t leave;  // TAB or RETURN
        const char* shown;
        Lines notes;
    } cases[] = {
        {"uncontrolled blur", NumberOwner::None, "15", key::TAB, "10", {"change 1", "change 15", "change 10", "blur"}},
        {"uncontrolled return", NumberOwner::None, "7", key::RETURN, "7", {"change 7", "submit 7"}},
        {"unfinished return", NumberOwner::None, "-", key::RETURN, "-", {"submit null"}},
        {"decimals kept", NumberOwner::None, "1.50", key::TAB, "1.50", {"change 1", "change 1.5", "blur"}},
        {"follows blur", NumberOwner::Follows, "15", key::TAB, "10", {"change 1", "change 15", "change 10", "blur"}},
        {"ignores blur", NumberOwner::Ignores, "15", key::TAB, "4", {"change 1", "change 15", "change 10", "blur"}},
        {"ignores return", NumberOwner::Ignores, "-", key::RETURN, "4", {"change null", "submit null"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NumberPage page;
        page.max = 10.0;
        page.owner = c.owner;
        page.value = 4.0;
        WidgetStage stage(page.build());
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(shown(stage), c.owner == NumberOwner::None ? "" : "4");
        ASSERT_TRUE(stage.tab());
        stage.clear_notes();
        ASSERT_TRUE(retype(stage, c.typed));
        ASSERT_TRUE(stage.key(c.leave));
        EXPECT_EQ(shown(stage), c.shown);
        EXPECT_EQ(stage.notes(), c.notes);
    }
}

TEST(NumberInputStage, ControlledSteppersProposeAndTheOwnerDecides) {
    for (const NumberOwner owner : {NumberOwner::Follows, NumberOwner::Ignores}) {
        SCOPED_TRACE(owner == NumberOwner::Follows ? "follows" : "ignores");
        NumberPage page;
        page.owner = owner;
        page.value = 1.0;
        page.step = 0.5;
        WidgetStage stage(page.build());
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        stage.clear_notes();
        ASSERT_TRUE(stage.key(key::UP));
        ASSERT_TRUE(stage.key(key::UP));
        if (owner == NumberOwner::Follows) {
            EXPECT_EQ(shown(stage), "2.0");
            EXPECT_EQ(stage.notes(), (Lines{"change 1.5", "change 2"}));
        } else {
            EXPECT_EQ(shown(stage), "1");
            EXPECT_EQ(stage.notes(), (Lines{"change 1.5", "change 1.5"}));
        }
        // The owner's own values show in their shortest form; null empties the field.
        const auto cells = *page;
        ASSERT_TRUE(stage.change([cells] { cells.value.set(7.0); }));
        EXPECT_EQ(shown(stage), "7");
        ASSERT_TRUE(stage.change([cells] { cells.value.set(std::nullopt); }));
        EXPECT_EQ(shown(stage), "");
    }
}

TEST(NumberInputStage, DisabledAndReadOnlyFieldsTakeNoSteps) {
    for (const bool is_disabled : {true, false}) {
        SCOPED_TRACE(is_disabled ? "disabled" : "read-only");
        NumberPage page;
        page.default_value = 3.0;
        page.labelled = true;
        WidgetStage stage(page.build());
        ASSERT_TRUE(stage.started());
        const auto cells = *page;
        ASSERT_TRUE(stage.change([cells, is_disabled] { (is_disabled ? cells.disabled : cells.readonly).set(true); }));
        const auto buttons = steppers(stage);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_TRUE(disabled(buttons[0]));
        EXPECT_TRUE(disabled(buttons[1]));
        EXPECT_EQ(number_field(stage)->access.state.disabled, is_disabled);
        EXPECT_FALSE(number_editor(stage)->editable());
        act(stage, "increment");
        EXPECT_EQ(shown(stage), "3");
        ASSERT_TRUE(click_on(stage, buttons[1]));
        EXPECT_EQ(shown(stage), "3");
        EXPECT_TRUE(stage.notes().empty());
        ASSERT_TRUE(stage.change([cells, is_disabled] { (is_disabled ? cells.disabled : cells.readonly).set(false); }));
        EXPECT_TRUE(act(stage, "increment"));
        EXPECT_EQ(shown(stage), "4");
        EXPECT_TRUE(act(stage, "decrement"));
        EXPECT_TRUE(act(stage, "decrement"));
        EXPECT_EQ(shown(stage), "2");
        EXPECT_EQ(stage.notes(), (Lines{"change 4", "change 3", "change 2"}));
    }
}

TEST(NumberInputStage, TheFieldReportsItsNumberToAssistiveTechnology) {
    NumberPage page;
    page.min = 0.0;
    page.max = 10.0;
    page.labelled = true;
    WidgetStage stage(page.build());
    ASSERT_TRUE(stage.started());
    auto field = number_field(stage);
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->access.label);
    EXPECT_EQ(field->access.label->view(), "Quantity");
    ASSERT_TRUE(field->access.value);
    EXPECT_EQ(field->access.value->min, 0.0f);
    EXPECT_EQ(field->access.value->max, 10.0f);
    EXPECT_FALSE(field->access.value->now);
    EXPECT_FALSE(field->access.value->text);
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.type("1.5"));
    field = number_field(stage);
    ASSERT_TRUE(field->access.value);
    EXPECT_EQ(field->access.value->now, 1.5f);
    ASSERT_TRUE(field->access.value->text);
    EXPECT_EQ(field->access.value->text->view(), "1.5");
}

TEST(NumberInputStage, ControlsRightPutsTheButtonsTogetherAfterTheField) {
    NumberPage page;
    page.controls_right = true;
    page.slots = true;
    WidgetStage stage(page.build());
    ASSERT_TRUE(stage.started());
    auto buttons = steppers(stage);
    ASSERT_EQ(buttons.size(), 2u);
    const auto field = number_field(stage);
    // Increment first, both after the field; the slots sit inside their buttons.
    EXPECT_GT(buttons[0].frame.x, field->frame.x);
    EXPECT_GT(buttons[1].frame.x, field->frame.x);
    const auto plus = stage.view("incrementButton");
    ASSERT_TRUE(plus);
    EXPECT_GE(plus->frame.y, buttons[0].frame.y);
    EXPECT_LE(plus->frame.y + plus->frame.height, buttons[0].frame.y + buttons[0].frame.height + 0.5);
    ASSERT_TRUE(click_on(stage, buttons[0]));
    EXPECT_EQ(shown(stage), "1");
    // The layout is chosen once.
    const auto cells = *page;
    ASSERT_TRUE(stage.change([cells] { cells.controls_right.set(false); }));
    buttons = steppers(stage);
    EXPECT_GT(buttons[0].frame.x, number_field(stage)->frame.x);
}

TEST(NumberInputStage, InCharacterCellsTheControlsSitSideBySideDecrementFirst) {
    NumberPage page;
    page.controls_right = true;
    page.deferred = true;
    WidgetStage stage(page.build());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<NumberShown>().set({true}); }));
    const auto buttons = steppers(stage);
    ASSERT_EQ(buttons.size(), 2u) << stage.listing();
    ASSERT_TRUE(click_on(stage, buttons[0]));
    EXPECT_EQ(shown(stage), "-1") << stage.listing();
    EXPECT_LT(buttons[0].frame.x, buttons[1].frame.x);
    EXPECT_EQ(buttons[0].frame.y, buttons[1].frame.y);
}

TEST(NumberInputStage, AFieldWithSteppersLooksAsItsClassesSay) {
    NumberPage page;
    page.slots = true;
    page.default_value = 12.5;
    page.min = 0.0;
    page.max = 12.5;
    page.step = 0.5;
    WidgetStage stage(page.build(), {.width = 240, .height = 64});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(shown(stage), "12.5");
    EXPECT_TRUE(disabled(steppers(stage)[1]));
    EXPECT_TRUE(stage.matches("number_input_steppers")) << stage.listing();
    // The mounted tree: the steppers on either side of the field, each holding its slot.
    EXPECT_EQ(stage.listing(),
              "#1 0,0 240x64\n"
              "  #3 0,0 240x64\n"
              "    #7 16,16 208x32\n"
              "      #9 16,16 160x32\n"
              "        #21 16,16 32x32 button\n"
              "          #11 [decrementButton] 25,20 14x24 \"\u2212\"\n"
              "        #23 48,16 96x32 spinbutton\n"
              "        #25 144,16 32x32 button {disabled} (disabled)\n"
              "          #15 [incrementButton] 153,20 14x24 \"+\"\n"
              "      #19 [outside] 200,16 32x32\n"
              "  #5 0,64 240x0\n");
}

}  // namespace
}  // namespace kiv_base::number_input
