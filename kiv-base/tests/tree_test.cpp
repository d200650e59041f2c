// The tree on the widget stage: host keys after Tab focus (tables in both layout directions, with
// nothing selected, disabled rows, wrapping, type-ahead within and past its pause on the manual
// clock), presses with their event order for controlled and uncontrolled owners, only the rows in
// view of a hundred thousand mounted (listed with level, expanded and selected states), revealItem
// and scrolling, a screen reader following the keys, a picture with a selected row, and the
// character-cell rows.

#include "kiv-base/tree/tree.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tree/state.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/ax_export.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_base::tree {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::time::Duration;
using Names = std::vector<std::string>;

TreeItem grove_leaf(std::string id, std::string label, bool disabled = false) {
    return TreeItem{SharedString(id), SharedString(label), {}, disabled};
}
TreeItem grove_folder(std::string id, std::string label, TreeItems children, bool disabled = false) {
    return TreeItem{SharedString(id), SharedString(label), std::move(children), disabled};
}

// Fruits(Apple Banana(Berry) Cherry) Vegetables(Bean Beet[disabled]) Nuts
TreeItems grove_garden() {
    return {grove_folder("fruits", "Fruits",
                   {grove_leaf("apple", "Apple"), grove_folder("banana", "Banana", {grove_leaf("berry", "Berry")}), grove_leaf("cherry", "Cherry")}),
            grove_folder("veg", "Vegetables", {grove_leaf("bean", "Bean"), grove_leaf("beet", "Beet", true)}), grove_leaf("nuts", "Nuts")};
}

std::string event_line(const TreeEvent& e) {
    if (e.kind == TreeEvent::Kind::ExpandedChange) {
        std::string list;
        for (const auto& id : e.expanded) list += (list.empty() ? "" : ",") + id.str();
        return "expandedChange [" + list + "]";
    }
    return std::string(e.name()) + " " + e.id.str();
}

// A tree in a box 200 points wide and `height` tall; its owner writes the events' values back
// into the controlled props (when they are controlled and it follows).
struct Grove {
    TreeItems items = grove_garden();
    Ids default_expanded;
    std::optional<SharedString> default_selected;
    bool control_expanded = false;
    bool control_selected = false;
    bool follows = true;
    bool disabled = false;
    bool reveal = false;
    float height = 200;
    std::optional<EntryRenderer> render;
    std::shared_ptr<std::optional<reactive::Signal<OptionalIds>>> expanded =
        std::make_shared<std::optional<reactive::Signal<OptionalIds>>>();
    std::shared_ptr<std::optional<reactive::Signal<SelectValue>>> selected =
        std::make_shared<std::optional<reactive::Signal<SelectValue>>>();
    std::shared_ptr<std::optional<reactive::Signal<TreeItems>>> given =
        std::make_shared<std::optional<reactive::Signal<TreeItems>>>();

    WidgetStage::Build build() const {
        const Grove self = *this;
        return [self](const Notes& notes) {
            *self.given = reactive::Signal<TreeItems>::new_(self.items);
            *self.expanded = reactive::Signal<OptionalIds>::new_(self.control_expanded ? OptionalIds(Ids{}) : std::nullopt);
            *self.selected =
                reactive::Signal<SelectValue>::new_(self.control_selected ? SelectValue::null() : SelectValue::unset());
            const auto expanded = **self.expanded;
            const auto selected = **self.selected;
            TreeProps props = TreeProps::initial();
            props.items = Prop<TreeItems>(reactive::reactive_of<TreeItems>(**self.given));
            props.expanded = Prop<OptionalIds>(reactive::reactive_of<OptionalIds>(expanded));
            props.selected = Prop<SelectValue>(reactive::reactive_of<SelectValue>(selected));
            props.default_expanded = Prop<Ids>(self.default_expanded);
            props.default_selected = Prop<OptionalText>(self.default_selected);
            props.disabled = Prop<bool>(self.disabled);
            props.reveal = Prop<bool>(self.reveal);
            props.accessibility_label = Prop<OptionalText>(SharedString("Garden"));
            props.item_class = Prop<OptionalText>(SharedString(
                "h-6 px-2 justify-center bg-[#ffffff] selected:bg-[#bfdbfe] focus:bg-[#fde68a] disabled:opacity-40"));
            props.render_item = Prop<std::optional<EntryRenderer>>(self.render);
            const bool follows = self.follows;
            return ComponentElement<Tree>(std::move(props))
                .app_class(SharedString(fmt::format("w-[200px] h-[{}px] bg-[#f8fafc]", self.height)))
                .on_event(builder::Listener<TreeEvent>::of_event([notes, follows, expanded, selected](const TreeEvent& e) {
                    notes.add(event_line(e));
                    if (!follows) return;
                    if (e.kind == TreeEvent::Kind::ExpandedChange && expanded.get_untracked())
                        expanded.set(OptionalIds(e.expanded));
                    if (e.kind == TreeEvent::Kind::SelectedChange && !selected.get_untracked().is_unset())
                        selected.set(SelectValue::of(e.id));
                }))
                .into_element();
        };
    }
};

// The row showing a label: the parent of the text view.
std::optional<WidgetView> row_of(const WidgetStage& stage, std::string_view label) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].text == label)
            for (size_t k = i; k-- > 0;)
                if (views[k].depth < views[i].depth) return views[k];
    return std::nullopt;
}

// The mounted rows in order, as "  Label L2 open selected focused": indented by level, with the
// level, whether a folder is open or closed, selected, drawn current, disabled.
std::string rows(const WidgetStage& stage, float visible_height = 1e6f) {
    auto views = stage.views();
    std::stable_sort(views.begin(), views.end(),
                     [](const WidgetView& a, const WidgetView& b) { return a.frame.y < b.frame.y; });
    std::string out;
    for (size_t i = 0; i < views.size(); ++i) {
        const WidgetView& v = views[i];
        if (!v.access.level || v.access.role == kiv_core::ops::AccessibilityRole::Tree) continue;
        if (v.hidden || v.frame.y < 16 || v.frame.y >= 16 + visible_height) continue;
        std::string label = v.access.label ? v.access.label->str() : "?";
        std::string line(2 * (*v.access.level - 1), ' ');
        line += fmt::format("{} L{}", label, *v.access.level);
        if (v.access.state.expanded) line += *v.access.state.expanded ? " open" : " closed";
        if (v.access.state.selected) line += " selected";
        if (v.states & kiv_core::classes::state::FOCUSED) line += " focused";
        if (v.access.state.disabled) line += " disabled";
        out += line + "\n";
    }
    return out;
}

std::string selected_label(const WidgetStage& stage) {
    for (const auto& v : stage.views())
        if (v.access.level && v.access.state.selected && v.access.label) return v.access.label->str();
    return "";
}

void set_environment(WidgetStage& stage, const std::function<void(kiv_core::platform::Environment&)>& edit) {
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        edit(environment);
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.app().settle());
}

TEST(TreeOnStage, TheRowsWithTheirLevelsAndStates) {
    Grove g;
    g.default_expanded = {SharedString("fruits"), SharedString("veg")};
    g.default_selected = SharedString("banana");
    WidgetStage stage(g.build(), {.width = 240, .height = 240});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(rows(stage),
              "Fruits L1 open\n"
              "  Apple L2\n"
              "  Banana L2 closed selected\n"
              "  Cherry L2\n"
              "Vegetables L1 open\n"
              "  Bean L2\n"
              "  Beet L2 disabled\n"
              "Nuts L1\n");
    const auto views = stage.views();
    const auto tree = std::find_if(views.begin(), views.end(), [](const WidgetView& v) {
        return v.access.role == kiv_core::ops::AccessibilityRole::Tree;
    });
    ASSERT_NE(tree, views.end());
    EXPECT_EQ(tree->access.label, SharedString("Garden"));
}

struct TreeKeyStep {
    uint16_t code;
    const char* selected;
    Names heard;
};

void play(WidgetStage& stage, const std::vector<TreeKeyStep>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        stage.clear_notes();
        ASSERT_TRUE(stage.key(s.code)) << i;
        EXPECT_EQ(selected_label(stage), s.selected) << "step " << i << "\n" << rows(stage);
        EXPECT_EQ(stage.notes(), s.heard) << "step " << i;
    }
}

// Tab gives the tree the keyboard focus; then each key's effect, left to right and right to left.
TEST(TreeKeys, ArrowsHomeEndEnterAndSpace) {
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        Grove g;
        WidgetStage stage(g.build(), {.width = 240, .height = 240});
        ASSERT_TRUE(stage.started());
        if (rtl) set_environment(stage, [](kiv_core::platform::Environment& e) { e.layout_rtl = true; });
        ASSERT_TRUE(stage.tab());
        const uint16_t inward = rtl ? key::LEFT : key::RIGHT;
        const uint16_t outward = rtl ? key::RIGHT : key::LEFT;
        EXPECT_EQ(rows(stage), "Fruits L1 closed focused\nVegetables L1 closed\nNuts L1\n")
            << "nothing selected: the first row is drawn current";
        play(stage, {
                        {key::UP, "Nuts", {"selectedChange nuts"}},  // nothing selected: the last row
                        {key::DOWN, "Fruits", {"selectedChange fruits"}},  // wraps
                        {inward, "Fruits", {"expandedChange [fruits]", "expand fruits"}},
                        {inward, "Apple", {"selectedChange apple"}},  // the first enabled child
                        {key::DOWN, "Banana", {"selectedChange banana"}},
                        {inward, "Banana", {"expandedChange [fruits,banana]", "expand banana"}},
                        {outward, "Banana", {"expandedChange [fruits]", "collapse banana"}},
                        {outward, "Fruits", {"selectedChange fruits"}},  // to the parent
                        {outward, "Fruits", {"expandedChange []", "collapse fruits"}},
                        {outward, "Fruits", {}},  // a closed root with a selection: nothing
                        {key::END, "Nuts", {"selectedChange nuts"}},
                        {key::RETURN, "Nuts", {"action nuts"}},
                        {key::SPACE, "Nuts", {}},  // a leaf stays
                        {key::HOME, "Fruits", {"selectedChange fruits"}},
                        {key::RETURN, "Fruits", {"expandedChange [fruits]", "expand fruits"}},
                        {key::SPACE, "Fruits", {"expandedChange []", "collapse fruits"}},
                    });
    }
}

// Disabled rows are stepped over and never act; a folder whose children are all disabled takes no
// step inwards; a child of a disabled parent keeps its selection on the way out.
TEST(TreeKeys, DisabledRowsAndParents) {
    Grove g;
    g.items = {grove_folder("off", "Off", {grove_leaf("kid", "Kid")}, true), grove_folder("all", "All", {grove_leaf("x", "X", true)}),
               grove_leaf("dim", "Dim", true), grove_leaf("last", "Last")};
    g.default_expanded = {SharedString("off"), SharedString("all")};
    WidgetStage stage(g.build(), {.width = 240, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    play(stage, {
                    {key::HOME, "Kid", {"selectedChange kid"}},  // Off is disabled
                    {key::LEFT, "Kid", {}},                       // its parent is disabled
                    {key::DOWN, "All", {"selectedChange all"}},
                    {key::RIGHT, "All", {}},                     // every child disabled
                    {key::DOWN, "Last", {"selectedChange last"}},  // X and Dim skipped
                    {key::DOWN, "Kid", {"selectedChange kid"}},    // wraps past Off
                });
}

// Letters and digits select the row whose label begins with what was typed, from the selected row
// on; a pause of more than a second starts the text again, exactly one second keeps it.
TEST(TreeKeys, TypeAheadWithinAndPastItsPause) {
    Grove g;
    g.items = {grove_leaf("1", "Banana"), grove_leaf("2", "Bean"), grove_leaf("3", "Berry"), grove_leaf("4", "Cherry"), grove_leaf("5", "Beet", true),
               grove_leaf("6", "Basil")};
    WidgetStage stage(g.build(), {.width = 240, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    struct TreeTypeStep {
        const char* typed;
        uint32_t wait_ms;
        const char* selected;
    };
    const std::vector<TreeTypeStep> steps = {
        {"b", 0, "Banana"}, {"b", 100, "Bean"},   {"b", 100, "Berry"},   // one letter again: cycles
        {"b", 100, "Basil"},                                              // past the disabled Beet
        {"b", 1001, "Banana"},                                            // a new start after the pause
        {"e", 1000, "Bean"},                                              // "be" at exactly a second
        {"r", 1000, "Berry"},                                             // "ber"
        {"x", 200, "Berry"},                                              // nothing begins "berx"
        {"c", 1001, "Cherry"},
    };
    for (const auto& s : steps) {
        if (s.wait_ms) {
            ASSERT_TRUE(stage.app().advance(Duration::from_millis(s.wait_ms)));
        }
        ASSERT_TRUE(stage.type(s.typed));
        EXPECT_EQ(selected_label(stage), s.selected) << s.typed << " after " << s.wait_ms << " ms";
    }
}

// A press selects and toggles, and gives the tree the keyboard focus on a desktop (its current row
// drawn focused); a second press of a double press also reports the action. The
// uncontrolled tree changes at once; a controlled one that ignores its events changes nothing and
// reports the same again; one that follows shows each change.
TEST(TreePresses, EventOrderControlledAndUncontrolled) {
    struct TreePressRow {
        const char* label;
        uint32_t clicks;
        Names heard;
    };
    struct TreePressTable {
        const char* name;
        bool controlled;
        bool follows;
        std::vector<TreePressRow> presses;
        const char* rows;
    };
    const std::vector<TreePressTable> tables = {
        {"uncontrolled", false, true,
         {{"Fruits", 1, {"selectedChange fruits", "expandedChange [fruits]", "expand fruits"}},
          {"Apple", 1, {"selectedChange apple"}},
          {"Apple", 1, {}},
          {"Apple", 2, {"action apple"}},
          {"Vegetables", 1, {"selectedChange veg", "expandedChange [fruits,veg]", "expand veg"}},
          {"Beet", 1, {}},
          // A double press toggles once per press and reports the action on the second.
          {"Fruits", 2,
           {"selectedChange fruits", "expandedChange [veg]", "collapse fruits", "expandedChange [veg,fruits]",
            "expand fruits", "action fruits"}}},
         "Fruits L1 open selected focused\n  Apple L2\n  Banana L2 closed\n  Cherry L2\nVegetables L1 open\n  Bean L2\n"
         "  Beet L2 disabled\nNuts L1\n"},
        {"controlled, ignoring", true, false,
         {{"Fruits", 1, {"selectedChange fruits", "expandedChange [fruits]", "expand fruits"}},
          {"Fruits", 1, {"selectedChange fruits", "expandedChange [fruits]", "expand fruits"}}},
         "Fruits L1 closed focused\nVegetables L1 closed\nNuts L1\n"},
        {"controlled, following", true, true,
         {{"Vegetables", 1, {"selectedChange veg", "expandedChange [veg]", "expand veg"}},
          {"Bean", 1, {"selectedChange bean"}}},
         "Fruits L1 closed\nVegetables L1 open\n  Bean L2 selected focused\n  Beet L2 disabled\nNuts L1\n"},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        Grove g;
        g.control_expanded = g.control_selected = table.controlled;
        g.follows = table.follows;
        WidgetStage stage(g.build(), {.width = 240, .height = 240});
        ASSERT_TRUE(stage.started());
        for (const auto& p : table.presses) {
            stage.clear_notes();
            const auto r = row_of(stage, p.label);
            ASSERT_TRUE(r) << p.label << "\n" << stage.listing();
            const float x = r->frame.x + 10, y = r->frame.y + r->frame.height / 2;
            for (uint32_t c = 1; c <= p.clicks; ++c) {
                // The second press of a double press comes with its click count.
                for (const auto type : {kiv_host::window::EventType::LeftMouseDown, kiv_host::window::EventType::LeftMouseUp}) {
                    kiv_host::window::Event event;
                    event.type = type;
                    event.location = {x, y};
                    event.click_count = c;
                    event.pressed_buttons = type == kiv_host::window::EventType::LeftMouseDown ? 1 : 0;
                    ASSERT_TRUE(stage.app().send(event));
                }
            }
            EXPECT_EQ(stage.notes(), p.heard) << p.label;
        }
        EXPECT_EQ(rows(stage), table.rows);
    }
}

// A hundred roots of a thousand leaves each: only the rows in view are mounted, and scrolling by
// the wheel mounts the next ones. A controlled `expanded` of a hundred thousand ids (ids of no
// node among them) opens the named folders.
TEST(TreeBounds, OnlyRowsInViewOfAHundredThousandAreMounted) {
    Grove g;
    g.items.clear();
    for (int r = 0; r < 100; ++r) {
        TreeItems leaves;
        for (int l = 0; l < 999; ++l) leaves.push_back(grove_leaf(fmt::format("r{}-{}", r, l), fmt::format("Leaf {}.{}", r, l)));
        g.items.push_back(grove_folder(fmt::format("r{}", r), fmt::format("Root {}", r), std::move(leaves)));
    }
    g.control_expanded = true;
    g.height = 120;
    WidgetStage stage(g.build(), {.width = 240, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto expanded = *g.expanded;
    ASSERT_TRUE(stage.change([expanded] {
        Ids list;
        for (int i = 0; i < 100000; ++i) list.emplace_back(i % 1000 == 0 ? fmt::format("r{}", i / 1000) : fmt::format("x{}", i));
        expanded->set(OptionalIds(std::move(list)));
    }));
    EXPECT_EQ(rows(stage, 120),
              "Root 0 L1 open\n"
              "  Leaf 0.0 L2\n"
              "  Leaf 0.1 L2\n"
              "  Leaf 0.2 L2\n"
              "  Leaf 0.3 L2\n");
    size_t mounted_rows = 0;
    for (const auto& v : stage.views())
        if (v.access.level && v.access.role != kiv_core::ops::AccessibilityRole::Tree) ++mounted_rows;
    EXPECT_LT(mounted_rows, 40u) << "of 100,000 rows";
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::END));
    EXPECT_EQ(selected_label(stage), "Leaf 99.998");
    EXPECT_TRUE(row_of(stage, "Leaf 99.998"));
    EXPECT_FALSE(row_of(stage, "Leaf 0.0"));
}

// revealItem opens the ancestors (outermost first) and scrolls the row in; an id of no item warns.
TEST(TreeMethods, RevealItemOpensAncestorsAndScrolls) {
    Grove g;
    g.items.clear();
    for (int r = 0; r < 30; ++r) g.items.push_back(grove_leaf(fmt::format("top{}", r), fmt::format("Top {}", r)));
    g.items.push_back(grove_folder("a", "A", {grove_folder("b", "B", {grove_leaf("deep", "Deep")})}));
    g.height = 120;
    WidgetStage stage(g.build(), {.width = 240, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto call = [&](const char* id) {
        bool called = false;
        EXPECT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            for (const auto& [n, instance] : core.comps().instances) {
                if (!instance->spec || instance->spec->type_name != Tree::TYPE_NAME) continue;
                called = reactive::call_api(n, [&](const reactive::Value& api) {
                    if (!api || !api.holds<TreeApi>()) return false;
                    api.shared<TreeApi>().reveal_item(id);
                    return true;
                });
            }
        }));
        EXPECT_TRUE(called);
        EXPECT_TRUE(stage.app().settle());
    };
    kiv_core::log::Capture capture;
    call("deep");
    EXPECT_EQ(stage.notes(), (Names{"expandedChange [a,b]", "expand a", "expand b"}));
    const auto deep = row_of(stage, "Deep");
    ASSERT_TRUE(deep) << stage.listing();
    EXPECT_LE(deep->frame.y + deep->frame.height, 16 + 120 + 0.5f) << "scrolled fully into view";
    stage.clear_notes();
    call("deep");
    EXPECT_TRUE(stage.notes().empty()) << "its ancestors are open: nothing to report";
    call("nobody");
    EXPECT_EQ(capture.messages("kiv_base::tree"), (Names{"Tree.revealItem: no item `nobody`"}));
}

// With a screen reader the key-selected row takes the reader's focus; without one it does not.
TEST(TreeKeys, AScreenReaderFollowsTheSelection) {
    for (const bool reader : {true, false}) {
        SCOPED_TRACE(reader ? "a screen reader" : "none");
        Grove g;
        WidgetStage stage(g.build(), {.width = 240, .height = 240});
        ASSERT_TRUE(stage.started());
        set_environment(stage, [reader](kiv_core::platform::Environment& e) { e.screen_reader = reader; });
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.key(key::DOWN));
        ASSERT_TRUE(stage.key(key::DOWN));
        const auto veg = row_of(stage, "Vegetables");
        ASSERT_TRUE(veg);
        const auto& posted = stage.app().host().headless_ax().notifications();
        const bool focused = std::any_of(posted.begin(), posted.end(), [&](const auto& p) {
            return p.node == veg->id && p.what == kiv_host::window::AxNotification::LayoutChanged;
        });
        EXPECT_EQ(focused, reader) << [&] {
            std::string out = stage.listing();
            for (const auto& p : posted) out += fmt::format("posted {} {}\n", p.node, int(p.what));
            return out;
        }();
    }
}

TEST(TreePictures, ASelectedRowInAnOpenFolder) {
    Grove g;
    g.default_expanded = {SharedString("fruits")};
    g.default_selected = SharedString("banana");
    WidgetStage stage(g.build(), {.width = 240, .height = 240});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("tree_selected_row");
    EXPECT_TRUE(match) << match.message;
}

// Under the character-cell idiom each row reads its indentation, its disclosure mark and its label.
TEST(TreeCells, IndentedRowsWithDisclosureMarks) {
    auto shown = std::make_shared<std::optional<reactive::Signal<bool>>>();
    Grove g;
    g.default_expanded = {SharedString("fruits"), SharedString("banana")};
    const auto inner = g.build();
    WidgetStage stage(
        [shown, inner](const Notes& notes) {
            *shown = reactive::Signal<bool>::new_(false);
            return builder::View()
                .child(kiv_core::element::flow::when(**shown, [inner, notes] { return inner(notes); }))
                .into_element();
        },
        {.width = 300, .height = 240});
    ASSERT_TRUE(stage.started());
    set_environment(stage, [](kiv_core::platform::Environment& e) { e.idiom = kiv_core::platform::Idiom::Terminal; });
    const auto on = *shown;
    ASSERT_TRUE(stage.change([on] { on->set(true); }));
    Names texts;
    for (const auto& v : stage.views())
        if (!v.text.empty()) texts.push_back(v.text);
    EXPECT_EQ(texts, (Names{"\u25BE Fruits", "    Apple", "  \u25BE Banana", "      Berry", "    Cherry",
                            "\u25B8 Vegetables", "  Nuts"}));
}

}  // namespace
}  // namespace kiv_base::tree
