// Tab lists and tabs: the props and events scripts see, presses and arrow keys that report a choice
// without making it, the list's single tab stop, and the indicator that follows the selected tab.

#include "kiv-base/tabs/tabs.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/roving_stage.h"
#include "kiv-base/tests/terminal_stage.h"
#include "kiv-base/toggle/toggle.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/round/round_records.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/follow_target.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/value.h"
#include "kiv-core/ops/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kiv_base::tabs {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::RovingStage;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::style_of;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::component::ComponentSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::reactive::Signal;
using kiv_core::ops::AccessibilityRole;
using Names = std::vector<std::string>;

// --- the records scripts see ---

TEST(TabsRecords, SpecsNameEveryPropAndThePressEvent) {
    TsTypes types;
    auto rows = [](const std::vector<PropSpec>& spec) {
        Names out;
        for (const PropSpec& row : spec)
            out.push_back(row.name + (row.kind == PropKind::Children ? ":" + row.ts : "") + (row.optional ? "" : "!"));
        return out;
    };
    EXPECT_EQ(rows(TabsProps::spec(types)), (Names{"indicatorClass", "indicatorStyle", "children:JSX.Element"}));
    EXPECT_EQ(rows(TabProps::spec(types)),
              (Names{"selected", "disabled", "selectedStyle", "accessibilityLabel", "children:JSX.Element"}));
    const auto events = TabEvent::spec(types);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ts + "|" + events[0].name + "|" + events[0].param, "void|press|value");
    ScriptValues values;
    EXPECT_EQ(values.data(TabEvent()), "undefined");
    EXPECT_EQ(ComponentSpec::of<Tabs>()->name, "Tabs");
    EXPECT_EQ(ComponentSpec::of<Tab>()->name, "Tab");
    EXPECT_TRUE(ComponentSpec::of<Tab>()->takes_children());
}

TEST(TabsRecords, SetByNameTakesTheValuePropsAndRestoresDefaults) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        using kiv_core::element::call::AnyValue;
        TabsProps list = TabsProps::initial();
        EXPECT_EQ(list.set("indicatorClass", AnyValue::of(std::optional<SharedString>(SharedString("bg-black")))), true);
        EXPECT_EQ(list.set("indicatorClass", std::nullopt), true);
        EXPECT_FALSE(list.indicator_class.get_untracked());
        EXPECT_EQ(list.set("indicatorStyle", AnyValue::of(style_of(R"({"height": 2})"))), true);
        EXPECT_EQ(list.set("indicatorStyle", std::nullopt), true);
        EXPECT_EQ(list.indicator_style.get_untracked(), Style());
        EXPECT_EQ(list.set("selected", AnyValue::of(true)).error().message(), "unknown prop `selected`");
        EXPECT_EQ(list.set("children", std::nullopt).error().message(), "unknown prop `children`");

        TabProps tab = TabProps::initial();
        EXPECT_EQ(tab.set("selected", AnyValue::of(true)), true);
        EXPECT_EQ(tab.set("selected", std::nullopt), true);
        EXPECT_FALSE(tab.selected.get_untracked());
        EXPECT_EQ(tab.set("disabled", AnyValue::of(1.0)).error().message(), "`disabled`: a value of another type");
        EXPECT_EQ(tab.set("indicatorClass", std::nullopt).error().message(), "unknown prop `indicatorClass`");
    });
    owner.dispose();
}

TEST(TabsRecords, TheIndicatorGlidesOnASpringUnlessMotionIsReduced) {
    EXPECT_FALSE(indicator_transition(true));
    const auto glide = indicator_transition(false);
    ASSERT_TRUE(glide);
    EXPECT_EQ(glide->curve.kind, kiv_core::ops::LayoutCurve::Kind::Spring);
    EXPECT_EQ(glide->curve.spring.stiffness, 503.5512f);
    EXPECT_EQ(glide->curve.spring.damping, 38.147911f);
    EXPECT_EQ(glide->curve.spring.mass, 1.0f);
    EXPECT_EQ(glide->delay_ms, 0.0f);
    EXPECT_NEAR(glide->run_ms(), 362.16f, 0.05f);
}

// --- in the engine ---

struct TabSpec {
    std::string name;
    bool selected = false;
    bool disabled = false;
};

// A tab list whose owner selects the tab that reports a press (unless it ignores them); each
// press is noted with the tab's name.
struct Strip {
    std::vector<TabSpec> specs;
    bool obeys = true;
    std::optional<Style> indicator_style;
    std::vector<Signal<bool>> selected;
    std::vector<Signal<bool>> disabled;
    std::optional<Signal<Style>> style;
    std::shared_ptr<Names> pressed = std::make_shared<Names>();

    ElNode tab(size_t i) {
        selected.push_back(Signal<bool>::new_(specs[i].selected));
        disabled.push_back(Signal<bool>::new_(specs[i].disabled));
        TabProps props = TabProps::initial();
        props.selected = Prop<bool>(reactive::reactive_of<bool>(selected[i]));
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(disabled[i]));
        props.accessibility_label = Prop<std::optional<SharedString>>(SharedString(specs[i].name));
        ElNode element = ComponentElement<Tab>(std::move(props))
                             .on_event(builder::into_listener<TabEvent>([this, i](const TabEvent&) {
                                 pressed->push_back(specs[i].name);
                                 if (!obeys) return;
                                 for (size_t k = 0; k < selected.size(); ++k) selected[k].set(k == i);
                             }))
                             .into_element();
        element.children.push_back(builder::Text(SharedString(specs[i].name)).into_element());
        return element;
    }
    ElNode list(std::vector<ElNode> extra = {}) {
        TabsProps props = TabsProps::initial();
        style = Signal<Style>::new_(indicator_style.value_or(Style()));
        props.indicator_style = Prop<Style>(reactive::reactive_of<Style>(*style));
        ElNode element = ComponentElement<Tabs>(std::move(props)).into_element();
        for (size_t i = 0; i < specs.size(); ++i) element.children.push_back(tab(i));
        for (auto& e : extra) element.children.push_back(std::move(e));
        return element;
    }
    Names selected_names(RovingStage& stage) const {
        auto entered = stage.harness().core.comps().runtime.enter();
        Names out;
        for (size_t i = 0; i < selected.size(); ++i)
            if (selected[i].get_untracked()) out.push_back(specs[i].name);
        return out;
    }
};

uint32_t labelled(RovingStage& stage, const std::string& label) {
    for (uint32_t id = 1; id < 400; ++id) {
        const auto* props = stage.props(id);
        if (props && props->accessibility.label && props->accessibility.label->view() == label) return id;
    }
    return 0;
}

std::string focused(RovingStage& stage, const Strip& strip) {
    for (const auto& s : strip.specs)
        if (stage.focused() == labelled(stage, s.name)) return s.name;
    return "";
}

std::string tab_stop(RovingStage& stage, const Strip& strip) {
    std::string out;
    for (const auto& s : strip.specs)
        if (!stage.focusable({labelled(stage, s.name)}).empty()) out += (out.empty() ? "" : " ") + s.name;
    return out;
}

TEST(TabsInEngine, ArrowsHomeAndEndPressTheTabTheyReach) {
    Strip strip{{{"a", true}, {"b"}, {"c", false, true}, {"d"}}};
    RovingStage stage([&] { return strip.list(); });
    EXPECT_EQ(tab_stop(stage, strip), "a");
    stage.focus(labelled(stage, "a"));
    struct Step {
        const char* chord;
        const char* focus;
    };
    const Step walk[] = {{"left", "d"}, {"right", "a"}, {"end", "d"}, {"home", "a"},
                         {"down", "b"}, {"right", "d"}, {"up", "b"}};
    Names expected;
    for (const Step& step : walk) {
        ASSERT_TRUE(stage.press(step.chord)) << step.chord;
        EXPECT_EQ(focused(stage, strip), step.focus) << step.chord;
        // Every step presses, even onto the selected tab: selection is the owner's to skip.
        expected.push_back(step.focus);
        EXPECT_EQ(*strip.pressed, expected) << step.chord;
        EXPECT_EQ(strip.selected_names(stage), Names{step.focus});
    }
    EXPECT_FALSE(stage.press("right", true)) << "not while a field edits";
    stage.set_rtl(true);
    ASSERT_TRUE(stage.press("right"));
    EXPECT_EQ(focused(stage, strip), "a") << "right goes back in a right-to-left list";
}

TEST(TabsInEngine, TheListsStopAndTheTabsStatesFollowTheSelection) {
    struct Row {
        const char* what;
        std::vector<TabSpec> tabs;
        const char* stop;
    };
    const Row rows[] = {
        {"none selected: the first enabled", {{"a", false, true}, {"b"}, {"c"}}, "b"},
        {"two selected: the first", {{"a"}, {"b", true}, {"c", true}}, "b"},
        {"a disabled selection is passed over", {{"a"}, {"b", true, true}, {"c"}}, "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Strip strip{row.tabs};
        RovingStage stage([&] { return strip.list(); });
        EXPECT_EQ(tab_stop(stage, strip), row.stop);
        for (const TabSpec& t : row.tabs) {
            const auto* shown = stage.props(labelled(stage, t.name));
            ASSERT_TRUE(shown) << t.name;
            EXPECT_EQ(shown->accessibility.role, AccessibilityRole::Tab);
            EXPECT_EQ(shown->accessibility.state.selected, t.selected) << t.name;
            EXPECT_EQ(shown->accessibility.state.disabled, t.disabled) << t.name;
        }
    }
}

TEST(TabsInEngine, APressReportsAndTheOwnerDecides) {
    Strip strip{{{"a", true}, {"b"}}};
    strip.obeys = false;
    RovingStage stage([&] { return strip.list(); });
    stage.harness().core.component_event(labelled(stage, "b"), kiv_core::ops::EventKind::Press, {});
    stage.harness().core.component_event(labelled(stage, "a"), kiv_core::ops::EventKind::Press, {});
    stage.commit();
    EXPECT_EQ(*strip.pressed, (Names{"b", "a"}));
    EXPECT_EQ(strip.selected_names(stage), Names{"a"});
}

TEST(TabsInEngine, ATabOutsideAListAndAControlInsideOneJoinNoRing) {
    Strip strip{{{"a"}}};
    RovingStage lone([&] { return strip.tab(0); });
    const uint32_t a = labelled(lone, "a");
    EXPECT_FALSE(lone.props(a)->focusable.has_value());
    lone.harness().core.component_event(a, kiv_core::ops::EventKind::Press, {});
    lone.commit();
    EXPECT_EQ(*strip.pressed, Names{"a"});

    Strip inner{{{"x", true}, {"y"}}};
    RovingStage stage([&] {
        toggle::ToggleProps props = toggle::ToggleProps::initial();
        props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("bold"));
        std::vector<ElNode> extra;
        extra.push_back(ComponentElement<toggle::Toggle>(std::move(props)).into_element());
        return inner.list(std::move(extra));
    });
    const uint32_t bold = labelled(stage, "bold");
    ASSERT_NE(bold, 0u);
    EXPECT_FALSE(stage.props(bold)->focusable.has_value()) << "a tab list is no bar for other controls";
    stage.focus(labelled(stage, "y"));
    ASSERT_TRUE(stage.press("right"));
    EXPECT_EQ(focused(stage, inner), "x");
}

// The nodes that follow another one: the indicator, when it exists.
std::vector<kiv_core::core::Key> followers(RovingStage& stage) { return stage.harness().core.followers; }

uint32_t followed(RovingStage& stage) {
    const auto keys = followers(stage);
    if (keys.empty()) return 0;
    auto* following = stage.harness().core.following(keys.front(), false);
    if (!following || !following->target) return 0;
    return following->target->node().value_or(0);
}

TEST(TabsIndicator, ItExistsWithAClassOrStyleAndFollowsTheFirstSelectedTab) {
    Strip strip{{{"a"}, {"b", true, true}, {"c", true}}};
    RovingStage stage([&] { return strip.list(); });
    EXPECT_TRUE(followers(stage).empty()) << "no class and no style: no indicator";
    stage.act([&] { strip.style->set(style_of(R"({"height": 2, "backgroundColor": "#000000"})")); });
    ASSERT_EQ(followers(stage).size(), 1u);
    EXPECT_EQ(followed(stage), labelled(stage, "b")) << "a disabled selection still has the indicator";
    auto* following = stage.harness().core.following(followers(stage).front(), false);
    EXPECT_EQ(following->transition, indicator_transition(false));
    stage.act([&] { strip.selected[1].set(false); });
    EXPECT_EQ(followed(stage), labelled(stage, "c"));
    stage.act([&] {
        strip.selected[2].set(false);
    });
    EXPECT_EQ(followed(stage), 0u) << "nothing selected: nothing followed";
    stage.act([&] { strip.style->set(Style()); });
    for (auto key : followers(stage))
        EXPECT_FALSE(stage.harness().core.contains(key)) << "an empty style again: the indicator goes";
}

TEST(TabsIndicator, WithReducedMotionItJumps) {
    Strip strip{{{"a", true}, {"b"}}};
    strip.indicator_style = style_of(R"({"height": 2})");
    RovingStage stage([&] { return strip.list(); },
                      [](kiv_core::platform::Environment& e) { e.reduce_motion = true; });
    ASSERT_EQ(followers(stage).size(), 1u);
    EXPECT_EQ(stage.harness().core.following(followers(stage).front(), false)->transition, std::nullopt);
}

// --- in character cells ---

TEST(TabsInCells, TabsStandTwoCellsApartWithoutAnIndicator) {
    testing::TerminalStage s;
    Strip strip{{{"one", true}, {"two"}}};
    strip.indicator_style = style_of(R"({"height": 2})");
    s.view = [&] { return strip.list(); };
    s.render();
    EXPECT_TRUE(s.core().followers.empty());
    // The tabs' own views: the parents of their texts.
    const auto tab_of = [&s](const char* text) {
        const auto path = s.path(*s.find_text(text));
        return s.frame(path[path.size() - 2]);
    };
    const auto one = tab_of("one"), two = tab_of("two");
    EXPECT_EQ(one[1], two[1]) << "one row";
    // Two cells of 8 points between them, however the layout reads a gap in points.
    EXPECT_EQ(two[0] - (one[0] + one[2]), 16.0f) << s.listing();
}

// Wider cells measure two of them past what the layout needs for two columns: still two cells.
TEST(TabsInCells, WideCellsStandTwoCellsApartToo) {
    testing::StageOptions wide;
    wide.cell_width = 14.0f;
    testing::TerminalStage s(wide);
    Strip strip{{{"one", true}, {"two"}}};
    s.view = [&] { return strip.list(); };
    s.render();
    const auto tab_of = [&s](const char* text) {
        const auto path = s.path(*s.find_text(text));
        return s.frame(path[path.size() - 2]);
    };
    const auto one = tab_of("one"), two = tab_of("two");
    EXPECT_EQ(one[1], two[1]) << "one row";
    EXPECT_EQ(two[0] - (one[0] + one[2]), 28.0f) << s.listing();
}

}  // namespace
}  // namespace kiv_base::tabs
