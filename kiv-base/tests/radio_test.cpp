// Radios and radio groups: the props and events scripts see, presses and arrow keys that ask to
// check a radio without checking it, the group's single tab stop, keys that stay inside a group
// nested in another bar, and the character-cell mark.

#include "kiv-base/radio/radio.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/roving_stage.h"
#include "kiv-base/tests/terminal_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/value.h"
#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_base::radio {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::RovingStage;
using kiv_base::testing::ScriptValues;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::component::ComponentSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::reactive::Signal;
using kiv_core::ops::AccessibilityRole;
using Names = std::vector<std::string>;

// --- the records scripts see ---

TEST(RadioRecords, SpecsNameEveryPropAndTheOneEvent) {
    TsTypes types;
    Names rows;
    for (const PropSpec& row : RadioProps::spec(types))
        rows.push_back(row.name + (row.kind == PropKind::Children ? ":" + row.ts : "") + (row.optional ? "" : "!") +
                       (row.decode || row.kind == PropKind::Children ? "" : " (no decoder)"));
    EXPECT_EQ(rows, (Names{"checked", "disabled", "checkedStyle", "accessibilityLabel", "hitSlop",
                           "children:JSX.Element"}));
    rows.clear();
    for (const PropSpec& row : RadioGroupProps::spec(types)) rows.push_back(row.name + ":" + row.ts);
    EXPECT_EQ(rows, (Names{"children:JSX.Element"}));
    rows.clear();
    for (const EventSpec& row : RadioEvent::spec(types)) rows.push_back(row.ts + "|" + row.name + "|" + row.param);
    EXPECT_EQ(rows, (Names{"|change|event"}));
    EXPECT_TRUE(RadioGroup::Event::spec(types).empty());

    const auto radio = ComponentSpec::of<Radio>(), group = ComponentSpec::of<RadioGroup>();
    EXPECT_EQ(radio->name, "Radio");
    EXPECT_EQ(group->name, "RadioGroup");
    EXPECT_TRUE(radio->takes_children());
    EXPECT_TRUE(group->takes_children());
    EXPECT_EQ(Radio::TYPE_NAME.size(), 22u);
    EXPECT_EQ(RadioGroup::TYPE_NAME.size(), 27u);

    ScriptValues values;
    EXPECT_EQ(values.data(RadioEvent(true)), R"({"checked":true})");
    EXPECT_EQ(RadioEvent().name(), "change");
}

TEST(RadioRecords, SetByNameTakesTheFiveValuePropsAndRestoresDefaults) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        using kiv_core::element::call::AnyValue;
        RadioProps props = RadioProps::initial();
        EXPECT_EQ(props.set("checked", AnyValue::of(true)), true);
        EXPECT_TRUE(props.checked.get_untracked());
        EXPECT_EQ(props.set("checked", std::nullopt), true);
        EXPECT_FALSE(props.checked.get_untracked());
        EXPECT_EQ(props.set("hitSlop", AnyValue::of(Insets::all(kiv_core::geometry::Points(6)))), true);
        EXPECT_EQ(props.set("hitSlop", std::nullopt), true);
        EXPECT_EQ(props.hit_slop.get_untracked(), Insets{}) << "zero on all four edges";
        EXPECT_EQ(props.set("accessibilityLabel", AnyValue::of(std::optional<SharedString>(SharedString("Small")))),
                  true);
        EXPECT_EQ(props.set("disabled", AnyValue::of(std::string("yes"))).error().message(),
                  "`disabled`: a value of another type");
        EXPECT_FALSE(props.disabled.get_untracked());
        for (const char* name : {"children", "pressed", "value"})
            EXPECT_EQ(props.set(name, AnyValue::of(true)).error().message(), "unknown prop `" + std::string(name) + "`");

        RadioGroupProps group = RadioGroupProps::initial();
        for (const char* name : {"children", "disabled", "value"})
            EXPECT_EQ(group.set(name, std::nullopt).error().message(), "unknown prop `" + std::string(name) + "`");
    });
    owner.dispose();
}

TEST(RadioRecords, DecodersReadScriptValues) {
    TsTypes types;
    const auto rows = RadioProps::spec(types);
    ScriptValues values;
    EXPECT_EQ(values.decoded<bool>(rows[0], "true"), std::optional<bool>(true));
    EXPECT_NE(values.refusal(rows[1], "1"), "(decoded)");
    const auto absent = values.decoded<std::optional<SharedString>>(rows[3], "null");
    ASSERT_TRUE(absent) << "null is a value: no label";
    EXPECT_FALSE(*absent);
    EXPECT_EQ(values.decoded<Insets>(rows[4], "4"), std::optional<Insets>(Insets::all(kiv_core::geometry::Points(4))));
    EXPECT_EQ(values.refusal(rows[4], R"("wide")"),
              R"(expected a number or `{ top?, right?, bottom?, left? }`, got "wide")");
}

// --- in the engine ---

struct RadioSpec {
    std::string name;
    bool checked = false;
    bool disabled = false;
};

// Radios whose owner (unless it ignores them) checks the radio that asks and unchecks the others.
// Every change a radio asks for is noted as "<name>".
struct Owner {
    std::vector<RadioSpec> specs;
    bool obeys = true;
    std::vector<Signal<bool>> checked;
    std::vector<Signal<bool>> disabled;
    std::shared_ptr<Names> asked = std::make_shared<Names>();

    ElNode radio(size_t i) {
        checked.push_back(Signal<bool>::new_(specs[i].checked));
        disabled.push_back(Signal<bool>::new_(specs[i].disabled));
        RadioProps props = RadioProps::initial();
        props.checked = Prop<bool>(reactive::reactive_of<bool>(checked[i]));
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(disabled[i]));
        props.accessibility_label = Prop<std::optional<SharedString>>(SharedString(specs[i].name));
        ElNode element = ComponentElement<Radio>(std::move(props))
                             .on_event(builder::into_listener<RadioEvent>([this, i](const RadioEvent& e) {
                                 asked->push_back(specs[i].name + (e.checked ? "" : ":off"));
                                 if (!obeys) return;
                                 for (size_t k = 0; k < checked.size(); ++k) checked[k].set(k == i);
                             }))
                             .into_element();
        element.children.push_back(builder::Text(SharedString(specs[i].name)).into_element());
        return element;
    }
    ElNode radios() {
        std::vector<ElNode> out;
        for (size_t i = 0; i < specs.size(); ++i) out.push_back(radio(i));
        ElNode group = ComponentElement<RadioGroup>(RadioGroupProps::initial()).into_element();
        group.children = std::move(out);
        return group;
    }
    Names checked_names(RovingStage& stage) const {
        auto entered = stage.harness().core.comps().runtime.enter();
        Names out;
        for (size_t i = 0; i < checked.size(); ++i)
            if (checked[i].get_untracked()) out.push_back(specs[i].name);
        return out;
    }
};

// The node of the view with the accessibility label (the radio's own view), 0 for none.
uint32_t labelled(RovingStage& stage, const std::string& label) {
    for (uint32_t id = 1; id < 400; ++id) {
        const auto* props = stage.props(id);
        if (props && props->accessibility.label && props->accessibility.label->view() == label) return id;
    }
    return 0;
}

// The label of the view that has focus, or of the view Tab reaches among the radios.
std::string focused(RovingStage& stage, const Owner& owner) {
    for (const auto& s : owner.specs)
        if (stage.focused() == labelled(stage, s.name)) return s.name;
    return "";
}

std::string tab_stop(RovingStage& stage, const Owner& owner) {
    std::string out;
    for (const auto& s : owner.specs) {
        const uint32_t node = labelled(stage, s.name);
        if (!stage.focusable({node}).empty()) out += (out.empty() ? "" : " ") + s.name;
    }
    return out;
}

TEST(RadioGroupInEngine, TheTabStopIsTheFirstCheckedEnabledRadio) {
    struct Row {
        const char* what;
        std::vector<RadioSpec> radios;
        const char* stop;
    };
    const Row rows[] = {
        {"the checked one", {{"a"}, {"b", true}, {"c"}}, "b"},
        {"two checked: the first", {{"a"}, {"b", true}, {"c", true}}, "b"},
        {"a disabled checked one is passed over", {{"a"}, {"b", true, true}, {"c", true}}, "c"},
        {"none checked: the first enabled", {{"a", false, true}, {"b"}, {"c"}}, "b"},
        {"none enabled: none", {{"a", true, true}, {"b", false, true}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Owner owner{row.radios};
        RovingStage stage([&] { return owner.radios(); });
        EXPECT_EQ(tab_stop(stage, owner), row.stop);
    }
}

TEST(RadioGroupInEngine, ArrowsMoveFocusOverEnabledRadiosAndAskToCheckThem) {
    Owner owner{{{"a", true}, {"b"}, {"c", false, true}, {"d"}}};
    RovingStage stage([&] { return owner.radios(); });
    stage.focus(labelled(stage, "a"));
    EXPECT_TRUE(owner.asked->empty()) << "entering the group checks nothing";
    struct Step {
        const char* chord;
        const char* focus;
    };
    const Step walk[] = {{"right", "b"}, {"down", "d"}, {"right", "a"}, {"left", "d"}, {"up", "b"}, {"up", "a"}};
    Names expected;
    for (const Step& step : walk) {
        ASSERT_TRUE(stage.press(step.chord)) << step.chord;
        EXPECT_EQ(focused(stage, owner), step.focus) << step.chord;
        expected.push_back(step.focus);
        EXPECT_EQ(*owner.asked, expected) << step.chord;
        EXPECT_EQ(owner.checked_names(stage), Names{step.focus});
        EXPECT_EQ(tab_stop(stage, owner), step.focus);
    }
    // Home and End are not a radio group's keys.
    EXPECT_FALSE(stage.press("home"));
    EXPECT_FALSE(stage.press("end"));
    EXPECT_EQ(focused(stage, owner), "a");
}

TEST(RadioGroupInEngine, KeysMirrorRightToLeftAndRestWhileAFieldEdits) {
    Owner owner{{{"a", true}, {"b"}, {"c"}}};
    RovingStage stage([&] { return owner.radios(); });
    stage.focus(labelled(stage, "b"));
    EXPECT_FALSE(stage.press("right", true)) << "a field is being edited";
    EXPECT_EQ(focused(stage, owner), "b");
    EXPECT_TRUE(owner.asked->empty());
    stage.set_rtl(true);
    ASSERT_TRUE(stage.press("right"));
    EXPECT_EQ(focused(stage, owner), "a");
    ASSERT_TRUE(stage.press("left"));
    EXPECT_EQ(focused(stage, owner), "b");
    ASSERT_TRUE(stage.press("down"));
    EXPECT_EQ(focused(stage, owner), "c") << "up and down are not mirrored";
    // Landing on the checked radio asks nothing.
    EXPECT_EQ(*owner.asked, (Names{"b", "c"}));
}

TEST(RadioGroupInEngine, AnIgnoredRequestChangesNothingAndACheckedRadioAsksNothing) {
    Owner owner{{{"a", true}, {"b"}}};
    owner.obeys = false;
    RovingStage stage([&] { return owner.radios(); });
    const uint32_t a = labelled(stage, "a"), b = labelled(stage, "b");
    stage.harness().core.component_event(a, kiv_core::ops::EventKind::Press, {});
    EXPECT_TRUE(owner.asked->empty()) << "a checked radio never asks to uncheck";
    stage.harness().core.component_event(b, kiv_core::ops::EventKind::Press, {});
    stage.commit();
    EXPECT_EQ(*owner.asked, Names{"b"});
    EXPECT_EQ(owner.checked_names(stage), Names{"a"});
    const auto* shown = stage.props(b);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->accessibility.role, AccessibilityRole::Radio);
    EXPECT_FALSE(shown->accessibility.state.selected);
    EXPECT_EQ(shown->accessibility.state.checked, std::optional<uint8_t>(0));
    EXPECT_TRUE(stage.props(a)->accessibility.state.selected);
    EXPECT_EQ(stage.props(a)->accessibility.state.checked, std::optional<uint8_t>(1));
}

TEST(RadioGroupInEngine, AGroupWithOneEnabledRadioGoesNowhere) {
    Owner owner{{{"a"}, {"b", false, true}}};
    RovingStage stage([&] { return owner.radios(); });
    stage.focus(labelled(stage, "a"));
    ASSERT_TRUE(stage.press("right"));
    EXPECT_EQ(focused(stage, owner), "a");
    EXPECT_TRUE(owner.asked->empty());
    // Disabling and enabling again is followed.
    stage.act([&] { owner.disabled[1].set(false); });
    ASSERT_TRUE(stage.press("right"));
    EXPECT_EQ(focused(stage, owner), "b");
    EXPECT_EQ(*owner.asked, Names{"b"});
}

TEST(RadioInEngine, ARadioOutsideAGroupAsksButJoinsNoRing) {
    Owner owner{{{"solo"}}};
    RovingStage stage([&] { return owner.radio(0); });
    const uint32_t solo = labelled(stage, "solo");
    ASSERT_NE(solo, 0u);
    EXPECT_FALSE(stage.props(solo)->focusable.has_value()) << "its focusable flag is left alone";
    EXPECT_FALSE(stage.press("right"));
    stage.harness().core.component_event(solo, kiv_core::ops::EventKind::Press, {});
    stage.commit();
    EXPECT_EQ(*owner.asked, Names{"solo"});
    EXPECT_EQ(owner.checked_names(stage), Names{"solo"});
}

TEST(RadioGroupInEngine, AGroupInsideAnotherBarKeepsItsKeysToItself) {
    Owner owner{{{"a", true}, {"b"}}};
    std::optional<roving::Roving> toolbar;
    std::vector<roving::ElementRef> refs;
    RovingStage stage([&] {
        toolbar = roving::Roving::make(roving::BarKind::toolbar(kiv_core::geometry::Axis::Horizontal));
        roving::provide_bar(roving::Bar{*toolbar, std::make_shared<std::optional<roving::OpenFn>>(), Prop<bool>(false),
                                        roving::HORIZONTAL});
        std::vector<ElNode> items;
        for (const char* name : {"x", "y"}) {
            refs.push_back(kiv_core::element::ambient::element_ref());
            const auto m = toolbar->register_member(refs.back(), Prop<bool>(false), Prop<bool>(false), {});
            items.push_back(roving::member(builder::View().label(SharedString(name)), refs.back(), m));
        }
        return builder::View().child(std::move(items[0])).child(owner.radios()).child(std::move(items[1]));
    });
    stage.focus(labelled(stage, "b"));
    ASSERT_TRUE(stage.press("right"));
    EXPECT_EQ(focused(stage, owner), "a") << "the group's own ring wraps; a is checked and asks nothing";
    stage.focus(labelled(stage, "x"));
    ASSERT_TRUE(stage.press("right"));
    EXPECT_EQ(stage.focused(), labelled(stage, "y")) << "the toolbar passes the radios by";
    EXPECT_TRUE(owner.asked->empty());
}

// --- in character cells ---

TEST(RadioInCells, TheMarkStandsBeforeTheLabelAndFollowsChecked) {
    testing::TerminalStage s;
    Owner owner{{{"Small"}}};
    s.view = [&] { return builder::View().w(160).child(owner.radio(0)); };
    s.render();
    EXPECT_EQ(s.texts(), (Names{"(", " ", ")", " ", "Small"}));
    // The mark's row and the label's box, side by side in the radio's row.
    const auto parent_frame = [&s](const char* text) {
        const auto path = s.path(*s.find_text(text));
        return s.frame(path[path.size() - 2]);
    };
    const auto mark = parent_frame("("), label = parent_frame("Small");
    EXPECT_EQ(mark[1], label[1]) << "one row";
    EXPECT_EQ(label[0], mark[0] + mark[2]);
    s.act([&] { owner.checked[0].set(true); });
    EXPECT_EQ(s.texts(), (Names{"(", "●", ")", " ", "Small"}));
}

}  // namespace
}  // namespace kiv_base::radio
