// The push button: its props record (spec and decoders in table order, set by name and reset,
// held cells), its events, and the button running on the widget stage: presses reported in the
// order the press goes, nothing while disabled, its role and accessibility state, and its look
// given by its owner's classes and selected style in each state.

#include "kiv-base/button/button.h"

#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

namespace kiv_base::button {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::call::AnyValue;
using kiv_core::ops::AccessibilityRole;
using reactive::Signal;

Style half_opaque() {
    ScriptValues js;
    return *builder::style_from_js(js.in(R"({"opacity":0.5})"));
}

class ButtonRecord : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST(ButtonSpec, RowsFollowTheTableAndTheDescriptionNamesTheEvents) {
    component::TsTypes types;
    const auto rows = ButtonProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"disabled", "selected", "selectedStyle", "accessibilityLabel", "role",
                                        "hitSlop", "children"}));
    for (const auto& row : rows) {
        EXPECT_TRUE(row.optional) << row.name;
        const bool children = row.name == "children";
        EXPECT_EQ(row.kind, children ? component::PropKind::Children : component::PropKind::Value)
            << row.name;
        EXPECT_EQ(bool(row.decode), !children) << row.name;
    }
    EXPECT_EQ(rows.back().ts, "JSX.Element");

    const auto spec = component::ComponentSpec::of<Button>();
    EXPECT_EQ(spec->name, "Button");
    EXPECT_EQ(spec->type_name, "kiv_base::button::Button");
    EXPECT_TRUE(spec->takes_children());
    EXPECT_TRUE(spec->methods.empty());
    EXPECT_FALSE(spec->reactive_children);
    EXPECT_EQ(kiv_base::testing::event_names(spec->events),
              (std::vector<std::string>{"press", "pressDown", "pressUp"}));
    for (const auto& e : spec->events) {
        EXPECT_EQ(e.ts, "void") << e.name;
        EXPECT_EQ(e.param, "value") << e.name;
    }
    EXPECT_EQ(component::handler_name("pressDown"), "onPressDown");
}

TEST(ButtonSpec, DecodersTakeScriptValuesAndRefuseOthers) {
    component::TsTypes types;
    const auto rows = ButtonProps::spec(types);
    ScriptValues js;
    EXPECT_EQ(js.decoded<bool>(rows[0], "true"), true);
    EXPECT_EQ(js.refusal(rows[1], R"("yes")"), R"(expected a boolean, got "yes")");
    EXPECT_EQ(js.decoded<std::optional<kiv_core::element::SharedString>>(rows[3], R"("Save")"),
              std::optional<kiv_core::element::SharedString>("Save"));
    EXPECT_EQ(js.decoded<std::optional<kiv_core::element::SharedString>>(rows[3], "null"),
              std::make_optional(std::optional<kiv_core::element::SharedString>()));
    EXPECT_EQ(js.decoded<std::optional<AccessibilityRole>>(rows[4], R"("link")"), AccessibilityRole::Link);
    EXPECT_EQ(js.decoded<std::optional<AccessibilityRole>>(rows[4], "null"),
              std::make_optional(std::optional<AccessibilityRole>()));
    const std::string role_refusal = js.refusal(rows[4], R"("lever")");
    EXPECT_EQ(role_refusal.rfind("expected ", 0), 0u) << role_refusal;
    EXPECT_NE(role_refusal.find(R"(got "lever")"), std::string::npos) << role_refusal;
    const auto all = js.decoded<Insets>(rows[5], "4");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->top, kiv_core::geometry::Points(4));
    EXPECT_EQ(all->left, kiv_core::geometry::Points(4));
    const auto top = js.decoded<Insets>(rows[5], R"({"top":2})");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->top, kiv_core::geometry::Points(2));
    EXPECT_EQ(top->bottom, kiv_core::geometry::Points(0));
    EXPECT_EQ(js.refusal(rows[5], R"("wide")"),
              R"(expected a number or `{ top?, right?, bottom?, left? }`, got "wide")");
    const auto style = js.decoded<Style>(rows[2], R"({"opacity":0.5})");
    ASSERT_TRUE(style);
    EXPECT_EQ(style->decls().size(), 1u);
}

TEST_F(ButtonRecord, SetByNameTakesTheSixValuePropsAndPutsDefaultsBack) {
    auto [owner, props] = reactive::create_root([] { return ButtonProps::initial(); });
    struct SetCase {
        const char* name;
        AnyValue value;
        std::function<bool()> changed;
    };
    const SetCase cases[] = {
        {"disabled", AnyValue::of(true), [&] { return props.disabled.get_untracked(); }},
        {"selected", AnyValue::of(true), [&] { return props.selected.get_untracked(); }},
        {"selectedStyle", AnyValue::of(half_opaque()),
         [&] { return !props.selected_style.get_untracked().decls().empty(); }},
        {"accessibilityLabel", AnyValue::of(std::optional<kiv_core::element::SharedString>("Save")),
         [&] { return props.accessibility_label.get_untracked().has_value(); }},
        {"role", AnyValue::of(std::optional<AccessibilityRole>(AccessibilityRole::Link)),
         [&] { return props.role.get_untracked() == AccessibilityRole::Link; }},
        {"hitSlop",
         AnyValue::of(Insets{kiv_core::geometry::Points(3), kiv_core::geometry::Points(3),
                             kiv_core::geometry::Points(3), kiv_core::geometry::Points(3)}),
         [&] { return props.hit_slop.get_untracked().top == kiv_core::geometry::Points(3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.changed());
        EXPECT_EQ(props.set(c.name, c.value), true);
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(props.set(c.name, c.value), false);
        EXPECT_EQ(props.set(c.name, std::nullopt), true);
        EXPECT_FALSE(c.changed());
    }
    for (const char* unknown : {"children", "onPress", "class"}) {
        const auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    props.set("disabled", AnyValue::of(true));
    const auto wrong = props.set("disabled", AnyValue::of(std::string("yes")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "`disabled`: a value of another type");
    EXPECT_TRUE(props.disabled.get_untracked());
    owner.dispose();
}

TEST_F(ButtonRecord, ChildrenHeldCellsAndUpdatesGoThroughEveryCell) {
    auto [owner, props] = reactive::create_root([] { return ButtonProps::initial(); });
    EXPECT_FALSE(props.set_slot("children", builder::Slot{"children"}));
    props.set_children(true);
    EXPECT_TRUE(props.children.get_untracked().present);

    auto newer = reactive::create_root([] {
                     auto p = ButtonProps::initial();
                     p.selected = Prop<bool>(true);
                     p.role = Prop<std::optional<AccessibilityRole>>(AccessibilityRole::Tab);
                     return p;
                 }).second;
    props.update_from(newer);
    EXPECT_TRUE(props.selected.get_untracked());
    EXPECT_EQ(props.role.get_untracked(), AccessibilityRole::Tab);
    const ButtonProps held = props.held();
    EXPECT_EQ(held.disabled.mode(), kiv_core::element::PropMode::Held);
    EXPECT_EQ(held.children.mode(), kiv_core::element::PropMode::Held);
    EXPECT_TRUE(held.selected.get_untracked());
    owner.dispose();
}

TEST(ButtonEvents, NamesComeFromTheVariantAndNoneCarriesData) {
    ScriptValues js;
    const std::pair<ButtonEvent::Kind, const char*> cases[] = {{ButtonEvent::Kind::Press, "press"},
                                                               {ButtonEvent::Kind::PressDown, "pressDown"},
                                                               {ButtonEvent::Kind::PressUp, "pressUp"}};
    for (const auto& [kind, name] : cases) {
        ButtonEvent event(kind);
        EXPECT_EQ(event.name(), name);
        EXPECT_EQ(js.data(event), "undefined") << name;
    }
}

// --- on the widget stage ---

// The owner's side: the signals it binds the button's props to, made on the engine thread.
struct ButtonOwner {
    struct Cells {
        Signal<bool> disabled;
        Signal<bool> selected;
        Signal<std::optional<AccessibilityRole>> role;
    };
    std::shared_ptr<std::optional<Cells>> cells = std::make_shared<std::optional<Cells>>();
    builder::Style selected_style;
    std::string classes =
        "px-4 py-2 rounded-md bg-[#1d4ed8] hover:bg-[#2563eb] active:bg-[#1e3a8a] focus:border-2 "
        "focus:border-[#f59e0b] disabled:opacity-50";

    ButtonOwner() {
        ScriptValues js;
        selected_style = *builder::style_from_js(js.in(R"({"backgroundColor":"#15803d"})"));
    }

    WidgetStage::Build build() const {
        auto slot = cells;
        auto style = selected_style;
        auto app_class = classes;
        return [slot, style, app_class](const Notes& notes) -> builder::ElNode {
            Cells made{Signal<bool>::new_(false), Signal<bool>::new_(false),
                       Signal<std::optional<AccessibilityRole>>::new_(std::nullopt)};
            *slot = made;
            auto props = ButtonProps::initial();
            props.disabled = Prop<bool>(reactive::reactive_of<bool>(made.disabled));
            props.selected = Prop<bool>(reactive::reactive_of<bool>(made.selected));
            props.role = Prop<std::optional<AccessibilityRole>>(
                reactive::reactive_of<std::optional<AccessibilityRole>>(made.role));
            props.selected_style = Prop<Style>(style);
            props.accessibility_label = Prop<std::optional<kiv_core::element::SharedString>>(
                kiv_core::element::SharedString("Save the file"));
            auto element = component::ComponentElement<Button>(std::move(props))
                               .app_class(kiv_core::element::SharedString(app_class))
                               .on_event(builder::Listener<ButtonEvent>::of_event(
                                   [notes](const ButtonEvent& e) { notes.add(std::string(e.name())); }))
                               .into_element();
            element.children.push_back(builder::Text("Save").test_id("label").app_class(
                kiv_core::element::SharedString("text-sm text-[#ffffff]")));
            return element;
        };
    }
    const Cells& operator*() const { return **cells; }
};

// The button's own view: the parent of its label.
std::optional<kiv_base::testing::WidgetView> button_view(const WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 1; i < views.size(); ++i)
        if (views[i].test_id == "label") return views[i - 1];
    return std::nullopt;
}

TEST(ButtonStage, APressReportsDownUpAndPressInOrderAndNothingWhileDisabled) {
    ButtonOwner owner;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started()) << stage.listing();

    ASSERT_TRUE(stage.press("label"));
    EXPECT_EQ(stage.notes(), std::vector<std::string>{"pressDown"});
    ASSERT_TRUE(stage.release("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"pressDown", "pressUp", "press"}));

    // Selected or not, a press is reported the same.
    stage.clear_notes();
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] { cells.selected.set(true); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"pressDown", "pressUp", "press"}));

    stage.clear_notes();
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(true); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_TRUE(stage.notes().empty());
    // Enabled again without a new view.
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(false); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"pressDown", "pressUp", "press"}));

    // A press that leaves the button before it ends reports its beginning and end only.
    stage.clear_notes();
    ASSERT_TRUE(stage.press("label"));
    ASSERT_TRUE(stage.hover(230, 110));
    ASSERT_TRUE(stage.release(230, 110));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"pressDown", "pressUp"}));
}

TEST(ButtonStage, RoleAndAccessibilityStateFollowTheProps) {
    ButtonOwner owner;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    struct AccessCase {
        const char* name;
        std::function<void()> change;
        AccessibilityRole role;
        bool selected;
        uint16_t flags;
    };
    const AccessCase cases[] = {
        {"at first", [] {}, AccessibilityRole::Button, false, 0},
        {"role link", [cells] { cells.role.set(AccessibilityRole::Link); }, AccessibilityRole::Link, false,
         0},
        {"role back to none", [cells] { cells.role.set(std::nullopt); }, AccessibilityRole::Button, false, 0},
        {"selected", [cells] { cells.selected.set(true); }, AccessibilityRole::Button, true, state::SELECTED},
        {"disabled too", [cells] { cells.disabled.set(true); }, AccessibilityRole::Button, true,
         state::SELECTED | state::DISABLED},
        {"neither",
         [cells] {
             cells.selected.set(false);
             cells.disabled.set(false);
         },
         AccessibilityRole::Button, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stage.change(c.change));
        const auto button = button_view(stage);
        ASSERT_TRUE(button) << stage.listing();
        EXPECT_EQ(button->access.role, c.role) << stage.listing();
        EXPECT_EQ(button->access.state.selected, c.selected) << stage.listing();
        EXPECT_FALSE(button->access.state.checked);
        EXPECT_FALSE(button->access.state.pressed);
        EXPECT_EQ(button->states & (state::SELECTED | state::DISABLED), c.flags) << stage.listing();
        ASSERT_TRUE(button->access.label);
        EXPECT_EQ(button->access.label->view(), "Save the file");
    }
}

// Each state's picture: the look is the owner's classes (hover, active, focus, disabled) and the
// selected style, nothing of the button's own.
TEST(ButtonStage, EachStateLooksAsTheOwnersClassesAndSelectedStyleSay) {
    ButtonOwner owner;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    auto idle = stage.matches("button_idle");
    EXPECT_TRUE(idle) << idle.message;

    ASSERT_TRUE(stage.hover("label"));
    EXPECT_TRUE(button_view(stage)->states & state::HOVERED) << stage.listing();
    auto hovered = stage.matches("button_hovered");
    EXPECT_TRUE(hovered) << hovered.message;

    ASSERT_TRUE(stage.press("label"));
    auto pressed = stage.matches("button_pressed");
    EXPECT_TRUE(pressed) << pressed.message;
    ASSERT_TRUE(stage.release("label"));
    ASSERT_TRUE(stage.leave());

    ASSERT_TRUE(stage.change([cells] { cells.selected.set(true); }));
    auto selected = stage.matches("button_selected");
    EXPECT_TRUE(selected) << selected.message;
    ASSERT_TRUE(stage.change([cells] { cells.selected.set(false); }));
    EXPECT_TRUE(stage.matches("button_idle"));

    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(true); }));
    auto disabled = stage.matches("button_disabled");
    EXPECT_TRUE(disabled) << disabled.message;
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(false); }));

    ASSERT_TRUE(stage.tab());
    EXPECT_TRUE(button_view(stage)->states & state::FOCUSED) << stage.listing();
    auto focused = stage.matches("button_focused");
    EXPECT_TRUE(focused) << focused.message;
}

// The hit slop widens where a press takes: a press just beside the button counts with it, and not
// once it is set back to none.
TEST(ButtonStage, HitSlopWidensWhereAPressTakes) {
    auto slop = std::make_shared<std::optional<Signal<Insets>>>();
    WidgetStage stage([slop](const Notes& notes) {
        auto insets =
            Signal<Insets>::new_(Insets{kiv_core::geometry::Points(12), kiv_core::geometry::Points(12),
                                        kiv_core::geometry::Points(12), kiv_core::geometry::Points(12)});
        *slop = insets;
        auto props = ButtonProps::initial();
        props.hit_slop = Prop<Insets>(reactive::reactive_of<Insets>(insets));
        auto element = component::ComponentElement<Button>(std::move(props))
                           .app_class(kiv_core::element::SharedString("w-20 h-8 bg-[#1d4ed8]"))
                           .on_event(builder::Listener<ButtonEvent>::of_event(
                               [notes](const ButtonEvent& e) { notes.add(std::string(e.name())); }))
                           .into_element();
        // The holder leaves room around the button, so that the press beside it lands in the holder.
        return builder::View()
            .test_id("holder")
            .app_class(kiv_core::element::SharedString("p-4"))
            .child(std::move(element))
            .into_element();
    });
    ASSERT_TRUE(stage.started());
    const auto holder = stage.view("holder");
    ASSERT_TRUE(holder) << stage.listing();
    // 6 points right of the button's right edge, level with its middle.
    const float x = float(holder->frame.x + 16 + 80 + 6), y = float(holder->frame.y + 16 + 16);
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"pressDown", "pressUp", "press"})) << stage.listing();
    stage.clear_notes();
    const auto insets = **slop;
    ASSERT_TRUE(stage.change([insets] { insets.set(Insets{}); }));
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_TRUE(stage.notes().empty());
}

// Without classes, a selected style or children the button takes no room and shows nothing.
TEST(ButtonStage, ABareButtonHasNoSizeOrColourOfItsOwn) {
    WidgetStage stage([](const Notes&) {
        return builder::View().test_id("frame").child(
            component::component_element<Button>(ButtonProps::initial()));
    });
    ASSERT_TRUE(stage.started());
    const auto frame = stage.view("frame");
    ASSERT_TRUE(frame) << stage.listing();
    EXPECT_EQ(frame->frame.width, 0) << stage.listing();
    EXPECT_EQ(frame->frame.height, 0) << stage.listing();
    const auto shot = stage.screenshot();
    for (int y = 0; y < shot->height(); y += 7)
        for (int x = 0; x < shot->width(); x += 7)
            ASSERT_EQ(shot->pixel(x, y) & 0xffffff, 0xffffffu) << x << "," << y;
}

// Buttons in a toolbar's bar: one Tab stop for the bar, arrows move focus between them without
// pressing any, and a disabled bar disables its buttons whatever their own `disabled` says.
TEST(ButtonStage, InABarButtonsShareOneTabStopAndTheBarsDisabledFlag) {
    auto bar_disabled = std::make_shared<std::optional<Signal<bool>>>();
    WidgetStage stage([bar_disabled](const Notes& notes) {
        auto off = Signal<bool>::new_(false);
        *bar_disabled = off;
        roving::provide_bar(
            roving::Bar{roving::Roving::make(roving::BarKind::toolbar(kiv_core::geometry::Axis::Horizontal)),
                        std::make_shared<std::optional<roving::OpenFn>>(),
                        Prop<bool>(reactive::reactive_of<bool>(off)), roving::HORIZONTAL});
        std::vector<builder::ElNode> buttons;
        for (const char* name : {"A", "B", "C"}) {
            auto element =
                component::ComponentElement<Button>(ButtonProps::initial())
                    .app_class(kiv_core::element::SharedString("px-3 py-1 bg-[#1d4ed8] focus:bg-[#f59e0b]"))
                    .on_event(builder::Listener<ButtonEvent>::of_event([notes, name](const ButtonEvent& e) {
                        notes.add(fmt::format("{} {}", name, e.name()));
                    }))
                    .into_element();
            element.children.push_back(builder::Text(name).test_id(name));
            buttons.push_back(std::move(element));
        }
        return builder::View().flex_row().gap(8).children(std::move(buttons)).into_element();
    });
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto focused_label = [&]() -> std::string {
        const auto views = stage.views();
        for (size_t i = 0; i + 1 < views.size(); ++i)
            if ((views[i].states & state::FOCUSED) && views[i + 1].test_id) return *views[i + 1].test_id;
        return "";
    };

    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_label(), "A") << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::RIGHT));
    EXPECT_EQ(focused_label(), "B") << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::RIGHT));
    EXPECT_EQ(focused_label(), "C") << stage.listing();
    EXPECT_TRUE(stage.notes().empty());
    // The bar is one stop: Tab leaves it (and there is nothing else to reach but the bar again).
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_label(), "C") << stage.listing();

    ASSERT_TRUE(stage.click("B"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"B pressDown", "B pressUp", "B press"}));
    stage.clear_notes();
    const auto off = **bar_disabled;
    ASSERT_TRUE(stage.change([off] { off.set(true); }));
    ASSERT_TRUE(stage.click("B"));
    EXPECT_TRUE(stage.notes().empty());
    const auto views = stage.views();
    for (size_t i = 0; i + 1 < views.size(); ++i) {
        if (views[i + 1].test_id != "B") continue;
        EXPECT_TRUE(views[i].states & state::DISABLED) << stage.listing();
    }
}

}  // namespace
}  // namespace kiv_base::button
