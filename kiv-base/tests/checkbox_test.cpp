// The check box: its props record (spec and decoders in table order, set by name and reset, the
// indicator slot, held cells), its change event, and the box running on the widget stage: the
// value each press proposes, an owner that follows or ignores it, nothing while disabled, the
// role, accessibility state and state flags of the root and the indicator box, and its look given
// by its owner's classes and state styles in each state.

#include "kiv-base/checkbox/checkbox.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

namespace kiv_base::checkbox {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_base::testing::style_of;
using kiv_core::element::call::AnyValue;
using kiv_core::ops::AccessibilityRole;
using reactive::Signal;

TEST(CheckboxSpec, RowsFollowTheTableAndTheDescriptionNamesTheEvent) {
    component::TsTypes types;
    const auto rows = CheckboxProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"checked", "indeterminate", "disabled", "checkedStyle",
                                        "indeterminateStyle", "accessibilityLabel", "role", "hitSlop",
                                        "indicatorClass", "indicatorStyle", "indicator", "children"}));
    for (const auto& row : rows) {
        EXPECT_TRUE(row.optional) << row.name;
        const auto kind = row.name == "indicator"  ? component::PropKind::Slot
                          : row.name == "children" ? component::PropKind::Children
                                                   : component::PropKind::Value;
        EXPECT_EQ(row.kind, kind) << row.name;
        EXPECT_EQ(bool(row.decode), kind == component::PropKind::Value) << row.name;
        if (kind == component::PropKind::Value) continue;
        EXPECT_EQ(row.ts, "JSX.Element") << row.name;
    }
    const auto spec = component::ComponentSpec::of<Checkbox>();
    EXPECT_EQ(spec->name, "Checkbox");
    EXPECT_EQ(spec->type_name, "kiv_base::checkbox::Checkbox");
    EXPECT_TRUE(spec->takes_children());
    EXPECT_EQ(spec->holder("indicator"), "indicator");
    EXPECT_TRUE(spec->methods.empty());
    EXPECT_EQ(kiv_base::testing::event_names(spec->events), std::vector<std::string>{"change"});
    EXPECT_EQ(component::handler_name("change"), "onChange");

    ScriptValues js;
    EXPECT_EQ(js.decoded<bool>(rows[1], "true"), true);
    EXPECT_EQ(js.refusal(rows[2], "1"), "expected a boolean, got 1");
    EXPECT_EQ(js.decoded<std::optional<kiv_core::element::SharedString>>(rows[8], R"("w-4 h-4")"),
              std::optional<kiv_core::element::SharedString>("w-4 h-4"));
    EXPECT_EQ(js.decoded<std::optional<AccessibilityRole>>(rows[6], R"("switch")"),
              AccessibilityRole::Switch);
    EXPECT_EQ(js.refusal(rows[7], "[1]"), "expected a number or `{ top?, right?, bottom?, left? }`, got [1]");
    ASSERT_TRUE(js.decoded<Style>(rows[9], R"({"width":16})"));
}

TEST(CheckboxEvents, ChangeCarriesTheProposedValueAsChecked) {
    ScriptValues js;
    EXPECT_EQ(CheckboxEvent(true).name(), "change");
    EXPECT_EQ(js.data(CheckboxEvent(true)), R"({"checked":true})");
    EXPECT_EQ(js.data(CheckboxEvent(false)), R"({"checked":false})");
}

class CheckboxRecord : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST_F(CheckboxRecord, SetByNameTakesTheTenValuePropsAndPutsDefaultsBack) {
    auto [owner, props] = reactive::create_root([] { return CheckboxProps::initial(); });
    using Text = std::optional<kiv_core::element::SharedString>;
    const Insets wide{kiv_core::geometry::Points(2), kiv_core::geometry::Points(2),
                      kiv_core::geometry::Points(2), kiv_core::geometry::Points(2)};
    struct SetCase {
        const char* name;
        AnyValue value;
        std::function<bool()> changed;
    };
    const SetCase cases[] = {
        {"checked", AnyValue::of(true), [&] { return props.checked.get_untracked(); }},
        {"indeterminate", AnyValue::of(true), [&] { return props.indeterminate.get_untracked(); }},
        {"disabled", AnyValue::of(true), [&] { return props.disabled.get_untracked(); }},
        {"checkedStyle", AnyValue::of(style_of(R"({"opacity":0.5})")),
         [&] { return !props.checked_style.get_untracked().decls().empty(); }},
        {"indeterminateStyle", AnyValue::of(style_of(R"({"opacity":0.5})")),
         [&] { return !props.indeterminate_style.get_untracked().decls().empty(); }},
        {"accessibilityLabel", AnyValue::of(Text("Agree")),
         [&] { return props.accessibility_label.get_untracked().has_value(); }},
        {"role", AnyValue::of(std::optional<AccessibilityRole>(AccessibilityRole::Switch)),
         [&] { return props.role.get_untracked().has_value(); }},
        {"hitSlop", AnyValue::of(wide), [&] { return props.hit_slop.get_untracked().left == wide.left; }},
        {"indicatorClass", AnyValue::of(Text("w-4")),
         [&] { return props.indicator_class.get_untracked().has_value(); }},
        {"indicatorStyle", AnyValue::of(style_of(R"({"width":4})")),
         [&] { return !props.indicator_style.get_untracked().decls().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.changed());
        EXPECT_EQ(props.set(c.name, c.value), true);
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(props.set(c.name, std::nullopt), true);
        EXPECT_FALSE(c.changed());
    }
    for (const char* unknown : {"indicator", "children", "onChange", "value"}) {
        const auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    const auto wrong = props.set("checked", AnyValue::of(Text("yes")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "`checked`: a value of another type");
    EXPECT_FALSE(props.checked.get_untracked());
    owner.dispose();
}

TEST_F(CheckboxRecord, OnlyTheIndicatorSlotIsTakenAndHeldCellsCoverEveryProp) {
    auto [owner, props] = reactive::create_root([] { return CheckboxProps::initial(); });
    EXPECT_FALSE(props.set_slot("children", builder::Slot{"children"}));
    EXPECT_FALSE(props.set_slot("icon", builder::Slot{"icon"}));
    EXPECT_FALSE(props.indicator.get_untracked());
    EXPECT_TRUE(props.set_slot("indicator", builder::Slot{"indicator"}));
    EXPECT_EQ(props.indicator.get_untracked(), builder::Slot{"indicator"});
    EXPECT_TRUE(props.set_slot("indicator", std::nullopt));
    EXPECT_FALSE(props.indicator.get_untracked());
    props.set_children(true);
    EXPECT_TRUE(props.children.get_untracked().present);

    auto newer = reactive::create_root([] {
                     auto p = CheckboxProps::initial();
                     p.indeterminate = Prop<bool>(true);
                     p.indicator_class = Prop<std::optional<SharedString>>(SharedString("w-4"));
                     return p;
                 }).second;
    props.update_from(newer);
    EXPECT_TRUE(props.indeterminate.get_untracked());
    EXPECT_EQ(props.indicator_class.get_untracked(), SharedString("w-4"));
    const CheckboxProps held = props.held();
    EXPECT_EQ(held.indicator.mode(), kiv_core::element::PropMode::Held);
    EXPECT_EQ(held.children.mode(), kiv_core::element::PropMode::Held);
    owner.dispose();
}

// --- on the widget stage ---

// The owner: the signals its box's props are bound to, and whether it follows the change events.
struct CheckboxOwner {
    struct Cells {
        Signal<bool> checked;
        Signal<bool> indeterminate;
        Signal<bool> disabled;
        Signal<std::optional<AccessibilityRole>> role;
    };
    std::shared_ptr<std::optional<Cells>> cells = std::make_shared<std::optional<Cells>>();
    bool follows = true;
    bool with_indicator = true;

    WidgetStage::Build build() const {
        auto slot = cells;
        const bool follow = follows, glyph = with_indicator;
        const Style checked_look = style_of(R"({"backgroundColor":"#dbeafe"})");
        const Style mixed_look = style_of(R"({"backgroundColor":"#e2e8f0"})");
        return [slot, follow, glyph, checked_look, mixed_look](const Notes& notes) -> builder::ElNode {
            Cells made{Signal<bool>::new_(false), Signal<bool>::new_(false), Signal<bool>::new_(false),
                       Signal<std::optional<AccessibilityRole>>::new_(std::nullopt)};
            *slot = made;
            auto props = CheckboxProps::initial();
            props.checked = Prop<bool>(reactive::reactive_of<bool>(made.checked));
            props.indeterminate = Prop<bool>(reactive::reactive_of<bool>(made.indeterminate));
            props.disabled = Prop<bool>(reactive::reactive_of<bool>(made.disabled));
            props.role = Prop<std::optional<AccessibilityRole>>(
                reactive::reactive_of<std::optional<AccessibilityRole>>(made.role));
            props.checked_style = Prop<Style>(checked_look);
            props.indeterminate_style = Prop<Style>(mixed_look);
            props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Remember me"));
            props.indicator_class = Prop<std::optional<SharedString>>(SharedString(
                "w-5 h-5 items-center justify-center rounded border-2 border-[#64748b] bg-[#ffffff] "
                "checked:bg-[#2563eb] checked:border-[#2563eb] indeterminate:bg-[#94a3b8] "
                "indeterminate:border-[#94a3b8] disabled:opacity-40"));
            auto element = component::ComponentElement<Checkbox>(std::move(props))
                               .app_class(SharedString(
                                   "flex-row items-center gap-2 px-2 py-1 rounded-md hover:bg-[#f1f5f9] "
                                   "active:bg-[#cbd5e1] focus:bg-[#fef3c7]"))
                               .on_event(builder::Listener<CheckboxEvent>::of_event(
                                   [notes, follow, made](const CheckboxEvent& e) {
                                       notes.add(fmt::format("change {}", e.checked));
                                       if (!follow) return;
                                       made.indeterminate.set(false);
                                       made.checked.set(e.checked);
                                   }))
                               .into_element();
            if (glyph) {
                builder::ElNode fill;
                fill.kind = builder::kind::Named{"indicator"};
                fill.children.push_back(
                    builder::Text("\u2713").app_class(SharedString("text-xs text-[#ffffff]")));
                element.children.push_back(std::move(fill));
            }
            element.children.push_back(builder::Text("Remember me")
                                           .test_id("label")
                                           .app_class(SharedString("text-sm text-[#0f172a]")));
            return element;
        };
    }
    const Cells& operator*() const { return **cells; }
};

// The root (the label's parent) and the indicator box (the root's first child).
struct CheckboxParts {
    WidgetView root;
    WidgetView box;
    std::vector<WidgetView> in_box;
};
std::optional<CheckboxParts> checkbox_parts(const WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "label") continue;
        for (size_t r = i; r-- > 0;) {
            if (views[r].depth != views[i].depth - 1) continue;
            if (r + 1 >= views.size()) return std::nullopt;
            CheckboxParts parts{views[r], views[r + 1], {}};
            for (size_t k = r + 2; k < views.size() && views[k].depth > parts.box.depth; ++k)
                parts.in_box.push_back(views[k]);
            return parts;
        }
    }
    return std::nullopt;
}

TEST(CheckboxStage, APressProposesTheNextValueAndAnOwnerThatFollowsSetsIt) {
    CheckboxOwner owner;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto cells = *owner;
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), std::vector<std::string>{"change true"});
    auto parts = checkbox_parts(stage);
    ASSERT_TRUE(parts) << stage.listing();
    EXPECT_EQ(parts->root.access.state.checked, uint8_t(1)) << stage.listing();
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"change true", "change false"}));
    EXPECT_EQ(checkbox_parts(stage)->root.access.state.checked, uint8_t(0)) << stage.listing();
    // From the mixed state a press proposes checked, whatever `checked` holds.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([cells] { cells.indeterminate.set(true); }));
    ASSERT_TRUE(stage.click("label"));
    ASSERT_TRUE(stage.change([cells] { cells.indeterminate.set(true); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"change true", "change true"}));
}

TEST(CheckboxStage, AnOwnerThatIgnoresTheEventLeavesTheBoxAsItWas) {
    CheckboxOwner owner;
    owner.follows = false;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    struct ProposalCase {
        bool checked, indeterminate;
        const char* proposed;
    };
    for (const ProposalCase c :
         {ProposalCase{false, false, "change true"}, ProposalCase{true, false, "change false"},
          ProposalCase{false, true, "change true"}, ProposalCase{true, true, "change true"}}) {
        SCOPED_TRACE(fmt::format("checked {} indeterminate {}", c.checked, c.indeterminate));
        ASSERT_TRUE(stage.change([cells, c] {
            cells.checked.set(c.checked);
            cells.indeterminate.set(c.indeterminate);
        }));
        const auto before = checkbox_parts(stage);
        ASSERT_TRUE(before) << stage.listing();
        stage.clear_notes();
        ASSERT_TRUE(stage.click("label"));
        ASSERT_TRUE(stage.click("label"));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{c.proposed, c.proposed}));
        const auto after = checkbox_parts(stage);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->root.access.state, before->root.access.state);
        EXPECT_EQ(after->box.states & (state::CHECKED | state::INDETERMINATE),
                  before->box.states & (state::CHECKED | state::INDETERMINATE));
    }
}

TEST(CheckboxStage, StateFlagsRoleAndAccessibilityFollowTheProps) {
    CheckboxOwner owner;
    owner.follows = false;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    struct FlagCase {
        const char* name;
        std::function<void()> change;
        uint8_t access_checked;
        uint16_t root_flags, box_flags;
        AccessibilityRole role;
    };
    constexpr uint16_t C = state::CHECKED, I = state::INDETERMINATE, D = state::DISABLED;
    const FlagCase cases[] = {
        {"unchecked", [] {}, 0, 0, 0, AccessibilityRole::Checkbox},
        {"checked", [cells] { cells.checked.set(true); }, 1, C, C, AccessibilityRole::Checkbox},
        {"checked and indeterminate", [cells] { cells.indeterminate.set(true); }, 2, I, I,
         AccessibilityRole::Checkbox},
        {"indeterminate alone", [cells] { cells.checked.set(false); }, 2, I, I, AccessibilityRole::Checkbox},
        {"disabled", [cells] { cells.disabled.set(true); }, 2, I | D, I | D, AccessibilityRole::Checkbox},
        {"role switch", [cells] { cells.role.set(AccessibilityRole::Switch); }, 2, I | D, I | D,
         AccessibilityRole::Switch},
        {"all back",
         [cells] {
             cells.role.set(std::nullopt);
             cells.disabled.set(false);
             cells.indeterminate.set(false);
         },
         0, 0, 0, AccessibilityRole::Checkbox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stage.change(c.change));
        const auto parts = checkbox_parts(stage);
        ASSERT_TRUE(parts) << stage.listing();
        EXPECT_EQ(parts->root.access.role, c.role) << stage.listing();
        EXPECT_EQ(parts->root.access.state.checked, c.access_checked) << stage.listing();
        EXPECT_FALSE(parts->root.access.state.selected);
        EXPECT_FALSE(parts->root.access.state.pressed);
        EXPECT_EQ(parts->root.states & (C | I | D), c.root_flags) << stage.listing();
        EXPECT_EQ(parts->box.states & (C | I | D), c.box_flags) << stage.listing();
        EXPECT_EQ(parts->box.access.role, AccessibilityRole::None);
        ASSERT_TRUE(parts->root.access.label);
        EXPECT_EQ(parts->root.access.label->view(), "Remember me");
    }
    // Disabled, a press proposes nothing.
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(true); }));
    stage.clear_notes();
    ASSERT_TRUE(stage.click("label"));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.change([cells] { cells.disabled.set(false); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), std::vector<std::string>{"change true"});
}

TEST(CheckboxStage, TheIndicatorBoxHoldsTheSuppliedElementOrNothing) {
    for (const bool glyph : {true, false}) {
        SCOPED_TRACE(glyph ? "with an indicator" : "without one");
        CheckboxOwner owner;
        owner.with_indicator = glyph;
        WidgetStage stage(owner.build());
        ASSERT_TRUE(stage.started());
        const auto parts = checkbox_parts(stage);
        ASSERT_TRUE(parts) << stage.listing();
        // Styled by its class either way: 20 points square.
        EXPECT_EQ(parts->box.frame.width, 20) << stage.listing();
        EXPECT_EQ(parts->box.frame.height, 20) << stage.listing();
        bool shows_glyph = false;
        for (const auto& v : parts->in_box) shows_glyph = shows_glyph || v.text == "\u2713";
        EXPECT_EQ(shows_glyph, glyph) << stage.listing();
    }
}

TEST(CheckboxStage, EachStateLooksAsTheOwnersClassesAndStateStylesSay) {
    CheckboxOwner owner;
    owner.follows = false;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    auto idle = stage.matches("checkbox_idle");
    EXPECT_TRUE(idle) << idle.message;
    ASSERT_TRUE(stage.hover("label"));
    auto hovered = stage.matches("checkbox_hovered");
    EXPECT_TRUE(hovered) << hovered.message;
    ASSERT_TRUE(stage.press("label"));
    auto pressed = stage.matches("checkbox_pressed");
    EXPECT_TRUE(pressed) << pressed.message;
    ASSERT_TRUE(stage.release("label"));
    ASSERT_TRUE(stage.leave());

    ASSERT_TRUE(stage.change([cells] { cells.checked.set(true); }));
    auto checked = stage.matches("checkbox_checked");
    EXPECT_TRUE(checked) << checked.message;
    ASSERT_TRUE(stage.change([cells] { cells.indeterminate.set(true); }));
    auto mixed = stage.matches("checkbox_indeterminate");
    EXPECT_TRUE(mixed) << mixed.message;
    ASSERT_TRUE(stage.change([cells] {
        cells.indeterminate.set(false);
        cells.disabled.set(true);
    }));
    auto disabled = stage.matches("checkbox_disabled");
    EXPECT_TRUE(disabled) << disabled.message;
    ASSERT_TRUE(stage.change([cells] {
        cells.checked.set(false);
        cells.disabled.set(false);
    }));
    ASSERT_TRUE(stage.tab());
    EXPECT_TRUE(checkbox_parts(stage)->root.states & state::FOCUSED) << stage.listing();
    auto focused = stage.matches("checkbox_focused");
    EXPECT_TRUE(focused) << focused.message;
}

}  // namespace
}  // namespace kiv_base::checkbox
