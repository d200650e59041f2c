// The accordion and its parts: the list a press proposes, the records scripts see, and accordions on
// the widget stage: host clicks on triggers with owners that follow or ignore "change", the
// triggers' expanded states, disabled items, panels that keep or drop their content, the spring
// reveal on the manual clock (pictured half way and open), the character-cell leads, and an
// accordion of ten thousand items answering a ten-thousand-value list.

#include "kiv-base/accordion/accordion.h"

#include "kiv-base/collapsible/collapsible.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/platform/environment.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_base::accordion {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::component::TsTypes;
using kiv_core::time::Duration;
using Names = std::vector<std::string>;

Values values_of(const Names& names) {
    Values out;
    for (const auto& n : names) out.emplace_back(n);
    return out;
}
std::string text_of(const Values& values) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : ",") + std::string(v.view());
    return "[" + out + "]";
}

TEST(AccordionToggle, TheProposedListForEachPress) {
    struct AccordionToggleCase {
        Names list;
        const char* item;
        bool multiple;
        const char* proposed;
    };
    const std::vector<AccordionToggleCase> cases = {
        {{}, "a", false, "[a]"},
        {{}, "a", true, "[a]"},
        {{"a", "b"}, "c", false, "[c]"},
        {{"a", "b"}, "c", true, "[a,b,c]"},
        {{"a", "b", "c"}, "b", false, "[a,c]"},
        {{"a", "b", "c"}, "b", true, "[a,c]"},
        {{"a", "zz"}, "b", true, "[a,zz,b]"},  // a string no item has stays in multiple mode
        {{"a", "zz"}, "b", false, "[b]"},      // and goes in single mode
        {{"a", "b", "a"}, "a", true, "[b,a]"},  // only the first duplicate goes: still open
        {{"", "x"}, "", false, "[x]"},          // the empty value is a value like any other
        {{"A"}, "a", false, "[a]"},             // no case folding
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(toggled(values_of(c.list), SharedString(c.item), c.multiple)), c.proposed)
            << c.item << " in " << text_of(values_of(c.list));
}

TEST(AccordionRecords, RowsSetByNameAndTheChangeData) {
    TsTypes types;
    EXPECT_EQ(testing::row_names(AccordionProps::spec(types)), (Names{"value", "multiple", "disabled", "children"}));
    const auto item_rows = AccordionItemProps::spec(types);
    EXPECT_EQ(testing::row_names(item_rows), (Names{"value", "disabled", "children"}));
    EXPECT_FALSE(item_rows[0].optional) << "an item's value is required";
    EXPECT_EQ(testing::row_names(AccordionHeaderProps::spec(types)), (Names{"level", "children"}));
    EXPECT_EQ(testing::row_names(AccordionTriggerProps::spec(types)),
              (Names{"expandedStyle", "accessibilityLabel", "children"}));
    EXPECT_EQ(testing::row_names(AccordionPanelProps::spec(types)),
              (Names{"reveal", "keepMounted", "accessibilityLabel", "children"}));
    ScriptValues js;
    const auto rows = AccordionProps::spec(types);
    EXPECT_EQ(js.decoded<Values>(rows[0], R"(["a","b"])"), values_of({"a", "b"}));
    EXPECT_EQ(js.refusal(rows[0], R"("a")").substr(0, 20), "expected an array, g");
    EXPECT_EQ(js.refusal(rows[0], R"(["a", 1])").substr(0, 24), "[1]: expected a string, ");
    const auto level = AccordionHeaderProps::spec(types)[0];
    EXPECT_EQ(js.decoded<uint32_t>(level, "9"), 9u) << "unclamped";
    EXPECT_EQ(js.refusal(level, "-1").rfind("expected", 0), 0u);
    EXPECT_EQ(js.refusal(level, "1.5").rfind("expected", 0), 0u);
    EXPECT_EQ(js.data(AccordionEvent(values_of({"a", "b"}))), R"({"value":["a","b"]})");
    EXPECT_EQ(js.data(AccordionEvent()), R"({"value":[]})");
    const auto events = AccordionEvent::spec(types);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "change");

    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        AccordionProps props = AccordionProps::initial();
        EXPECT_EQ(props.set("value", AnyValue::of(values_of({"a"}))), true);
        EXPECT_EQ(props.set("value", AnyValue::of(true)).error().message(), "`value`: a value of another type");
        EXPECT_EQ(props.value.get_untracked(), values_of({"a"}));
        EXPECT_EQ(props.set("value", std::nullopt), true);
        EXPECT_TRUE(props.value.get_untracked().empty());
        EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
        AccordionHeaderProps header = AccordionHeaderProps::initial();
        EXPECT_EQ(header.level.get_untracked(), 3u);
        AccordionPanelProps panel = AccordionPanelProps::initial();
        EXPECT_EQ(panel.set("keepMounted", AnyValue::of(true)), true);
        EXPECT_EQ(panel.set("keepmounted", AnyValue::of(true)).error().message(), "unknown prop `keepmounted`");
        AccordionTriggerProps trigger = AccordionTriggerProps::initial();
        EXPECT_EQ(trigger.set("accessibilityLabel", AnyValue::of(std::optional<SharedString>(SharedString("x")))), true);
        EXPECT_EQ(trigger.set("accessibilityLabel", std::nullopt), true);
        EXPECT_FALSE(trigger.accessibility_label.get_untracked());
    });
    owner.dispose();
}

// An accordion of named items, each a header holding a trigger ("t-{name}") and a panel holding a
// box ("p-{name}"). Its owner writes every proposed list back into `value`, unless it ignores them.
struct Stack {
    Names items = {"one", "two", "three"};
    Names open;
    bool multiple = false;
    bool follows = true;
    bool reveal = false;
    bool keep_mounted = false;
    bool disabled = false;
    Names disabled_items;
    bool with_panels = true;
    std::shared_ptr<std::optional<reactive::Signal<Values>>> value =
        std::make_shared<std::optional<reactive::Signal<Values>>>();

    WidgetStage::Build build() const {
        const Stack self = *this;
        return [self](const Notes& notes) {
            *self.value = reactive::Signal<Values>::new_(values_of(self.open));
            const auto value = **self.value;
            AccordionProps props = AccordionProps::initial();
            props.value = Prop<Values>(reactive::reactive_of<Values>(value));
            props.multiple = Prop<bool>(self.multiple);
            props.disabled = Prop<bool>(self.disabled);
            const bool follows = self.follows;
            ElNode root = ComponentElement<Accordion>(std::move(props))
                              .on_event(builder::Listener<AccordionEvent>::of_event(
                                  [notes, follows, value](const AccordionEvent& e) {
                                      notes.add("change " + text_of(e.value));
                                      if (follows) value.set(e.value);
                                  }))
                              .into_element();
            for (const std::string& name : self.items) {
                AccordionItemProps item = AccordionItemProps::initial();
                item.value = Prop<SharedString>(SharedString(name));
                item.disabled = Prop<bool>(std::find(self.disabled_items.begin(), self.disabled_items.end(), name) !=
                                           self.disabled_items.end());
                ElNode item_el = ComponentElement<AccordionItem>(std::move(item)).into_element();
                ElNode header = ComponentElement<AccordionHeader>(AccordionHeaderProps::initial()).into_element();
                ElNode trigger = ComponentElement<AccordionTrigger>(AccordionTriggerProps::initial()).into_element();
                trigger.children.push_back(builder::View()
                                               .test_id("t-" + name)
                                               .app_class(SharedString("w-40 h-6 bg-[#e2e8f0]"))
                                               .child(builder::Text(SharedString(name)))
                                               .into_element());
                header.children.push_back(std::move(trigger));
                item_el.children.push_back(std::move(header));
                if (self.with_panels) {
                    AccordionPanelProps panel = AccordionPanelProps::initial();
                    panel.reveal = Prop<bool>(self.reveal);
                    panel.keep_mounted = Prop<bool>(self.keep_mounted);
                    ElNode panel_el = ComponentElement<AccordionPanel>(std::move(panel)).into_element();
                    panel_el.children.push_back(builder::View()
                                                    .test_id("p-" + name)
                                                    .app_class(SharedString("w-40 h-12 bg-[#2563eb]"))
                                                    .into_element());
                    item_el.children.push_back(std::move(panel_el));
                }
                root.children.push_back(std::move(item_el));
            }
            return root;
        };
    }
};

// The item names whose panel content is mounted and shown.
std::string shown_panels(const WidgetStage& stage, const Names& items) {
    std::string out;
    for (const auto& name : items) {
        const auto v = stage.view("p-" + name);
        if (!v) continue;
        const bool hidden = v->hidden || v->frame.width == 0 || v->frame.height == 0;
        out += (out.empty() ? "" : " ") + name + (hidden ? "(hidden)" : "");
    }
    return out;
}

// The trigger's own view: the parent of its content box.
std::optional<kiv_base::testing::WidgetView> trigger_of(const WidgetStage& stage, const std::string& name) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].test_id == "t-" + name)
            for (size_t k = i; k-- > 0;)
                if (views[k].depth < views[i].depth) return views[k];
    return std::nullopt;
}

// Each row clicks a trigger and reads what the owner heard and which panels show. The controlled
// owner writes each list back; the one that ignores them sees the same proposal again.
TEST(AccordionOnStage, PressesProposeListsAndTheOwnerDecides) {
    struct AccordionPressRow {
        const char* click;
        const char* heard;
        const char* shown;
    };
    struct AccordionPressTable {
        const char* name;
        bool multiple;
        bool follows;
        std::vector<AccordionPressRow> rows;
    };
    const std::vector<AccordionPressTable> tables = {
        {"single, following", false, true,
         {{"one", "change [one]", "one"},
          {"two", "change [two]", "two"},
          {"two", "change []", ""},
          {"three", "change [three]", "three"}}},
        {"multiple, following", true, true,
         {{"one", "change [one]", "one"},
          {"three", "change [one,three]", "one three"},
          {"one", "change [three]", "three"}}},
        {"single, ignoring", false, false,
         {{"one", "change [one]", ""}, {"one", "change [one]", ""}}},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        Stack s;
        s.multiple = table.multiple;
        s.follows = table.follows;
        WidgetStage stage(s.build(), {.width = 240, .height = 320});
        ASSERT_TRUE(stage.started());
        for (const auto& row : table.rows) {
            stage.clear_notes();
            ASSERT_TRUE(stage.click(std::string("t-") + row.click));
            EXPECT_EQ(stage.notes(), (Names{row.heard})) << row.click;
            EXPECT_EQ(shown_panels(stage, s.items), row.shown) << row.click;
            for (const auto& name : s.items) {
                const auto t = trigger_of(stage, name);
                ASSERT_TRUE(t);
                ASSERT_TRUE(t->access.state.expanded.has_value());
                EXPECT_EQ(*t->access.state.expanded, std::string(row.shown).find(name) != std::string::npos) << name;
            }
        }
    }
}

// Duplicates in the owner's list and two items of one value; strings no item has are kept by
// multiple mode; a disabled accordion or item takes no presses while its panel still follows
// `value`.
TEST(AccordionOnStage, DuplicatesUnknownValuesAndDisabledItems) {
    {
        Stack s;
        s.items = {"a", "b", "a"};
        s.open = {"a", "zz", "a"};
        s.multiple = true;
        WidgetStage stage(s.build(), {.width = 240, .height = 400});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(stage.views().size() > 0, true);
        ASSERT_TRUE(stage.click("t-b"));
        EXPECT_EQ(stage.notes(), (Names{"change [a,zz,a,b]"}));
        stage.clear_notes();
        ASSERT_TRUE(stage.click("t-a"));
        EXPECT_EQ(stage.notes(), (Names{"change [zz,a,b]"})) << "only the first duplicate goes";
    }
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "the accordion disabled" : "one item disabled");
        Stack s;
        s.open = {"two"};
        s.disabled = whole;
        if (!whole) s.disabled_items = {"one", "two", "three"};
        WidgetStage stage(s.build(), {.width = 240, .height = 320});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.click("t-one"));
        EXPECT_TRUE(stage.notes().empty());
        const auto t = trigger_of(stage, "one");
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->access.state.disabled);
        EXPECT_EQ(shown_panels(stage, s.items), "two");
        const auto value = *s.value;
        ASSERT_TRUE(stage.change([value] { value->set(values_of({"one"})); }));
        EXPECT_EQ(shown_panels(stage, s.items), "one");
    }
}

// Kept mounted, a closed panel's content stays built and hidden; without, it goes. With the reveal
// a closed panel keeps its content for the spring's 264 ms, and reopening within them keeps it.
TEST(AccordionOnStage, PanelsKeepOrDropTheirContent) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept mounted" : "not kept");
        Stack s;
        s.open = {"one"};
        s.keep_mounted = keep;
        WidgetStage stage(s.build(), {.width = 240, .height = 320});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(shown_panels(stage, s.items), keep ? "one two(hidden) three(hidden)" : "one");
        ASSERT_TRUE(stage.click("t-two"));
        EXPECT_EQ(shown_panels(stage, s.items), keep ? "one(hidden) two three(hidden)" : "two");
    }
    Stack s;
    s.open = {"one"};
    s.reveal = true;
    WidgetStage stage(s.build(), {.width = 240, .height = 320});
    ASSERT_TRUE(stage.started());
    const auto first = stage.view("p-one");
    ASSERT_TRUE(first);
    ASSERT_TRUE(stage.click("t-one"));
    EXPECT_EQ(shown_panels(stage, s.items), "one") << "closing: kept for the spring";
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(100)));
    ASSERT_TRUE(stage.click("t-one"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(300)));
    const auto again = stage.view("p-one");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id) << "reopened within the close: never unmounted";
    EXPECT_FALSE(again->hidden);
    ASSERT_TRUE(stage.click("t-one"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(264)));
    EXPECT_EQ(shown_panels(stage, s.items), "");
}

// The reveal half way (the spring stopped part of the way by the frame limit) and at rest.
TEST(AccordionPictures, APanelHalfRevealedAndOpen) {
    Stack s;
    s.reveal = true;
    s.items = {"one", "two"};
    WidgetStage stage(s.build(), {.width = 200, .height = 160, .max_frames = 4});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(500)));
    stage.click("t-one");
    auto match = stage.matches("accordion_mid_reveal");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(600)));
    match = stage.matches("accordion_open");
    EXPECT_TRUE(match) << match.message;
}

// Under the character-cell idiom the trigger leads with a closed or open mark and the panel's
// content stands two cells in.
TEST(AccordionCells, TheLeadsFollowTheOpenState) {
    auto shown = std::make_shared<std::optional<reactive::Signal<bool>>>();
    Stack s;
    s.items = {"one", "two"};
    s.open = {"two"};
    const auto inner = s.build();
    WidgetStage stage(
        [shown, inner](const Notes& notes) {
            *shown = reactive::Signal<bool>::new_(false);
            return builder::View()
                .child(kiv_core::element::flow::when(**shown, [inner, notes] { return inner(notes); }))
                .into_element();
        },
        {.width = 300, .height = 200});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    const auto on = *shown;
    ASSERT_TRUE(stage.change([on] { on->set(true); }));
    const auto texts = [&] {
        std::string out;
        for (const auto& v : stage.views())
            if (!v.text.empty() && !v.hidden && v.frame.height > 0) out += "|" + v.text;
        return out;
    };
    EXPECT_EQ(texts(), "|\u25B8 |one|\u25BE |two|  ");
    ASSERT_TRUE(stage.click("t-one"));
    EXPECT_EQ(texts(), "|\u25BE |one|  |\u25B8 |two");
}

// Ten thousand items against a ten-thousand-value list, made as the accordion's view and its items'
// views make them: every item answers from the one set made for the list (the same set for all),
// and each change of the list opens and closes exactly the items it names.
TEST(AccordionBounds, TenThousandItemsAndATenThousandValueList) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        const auto value = reactive::Signal<Values>::new_(Values{});
        AccordionProps props = AccordionProps::initial();
        props.value = Prop<Values>(reactive::reactive_of<Values>(value));
        (void)Accordion::view(props, 1);
        const auto accordion = reactive::use_context<AccordionContext>();
        ASSERT_TRUE(accordion);
        std::vector<Memo<bool>> open;
        open.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            AccordionItemProps item = AccordionItemProps::initial();
            item.value = Prop<SharedString>(SharedString(fmt::format("i{}", i)));
            (void)AccordionItem::view(item, 0);
            open.push_back(reactive::use_context<ItemContext>()->open);
        }
        const auto count_open = [&] {
            size_t n = 0;
            for (const auto& m : open) n += m.get_untracked() ? 1 : 0;
            return n;
        };
        EXPECT_EQ(count_open(), 0u);
        for (int round = 0; round < 2; ++round) {
            Values list;
            for (int i = 0; i < 10000; ++i) list.emplace_back(fmt::format("{}{}", (i % 2) == round ? "i" : "x", i));
            value.set(std::move(list));
            EXPECT_EQ(count_open(), 5000u);
            EXPECT_EQ(open[0].get_untracked(), round == 0);
            EXPECT_EQ(open[1].get_untracked(), round == 1);
            EXPECT_EQ(open[9999].get_untracked(), round == 1);
        }
        const auto first = accordion->members.get_untracked().set;
        EXPECT_EQ(first->size(), 10000u);
        EXPECT_EQ(accordion->members.get_untracked().set, first) << "one set per change, shared by every item";
    });
    owner.dispose();
}

}  // namespace
}  // namespace kiv_base::accordion
