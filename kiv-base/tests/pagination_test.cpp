// Pagination: the entries for any page count (the examples' table, the bounds, visible counts held
// to 99 in 64-bit arithmetic), the records scripts see, and the control on the widget stage: host
// presses with an owner that follows or ignores "change", disabled and compact controls, the states
// a renderer receives, per-slot render keys, Tab focus and a press handing focus to the slot of the
// new page, pictures of the first page and of page 7 of 20, and the character-cell form.

#include "kiv-base/pagination/pagination.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_base::pagination {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::component::TsTypes;
using Names = std::vector<std::string>;

// "1 E(2,3) 3 [4] 5": the current page in brackets.
std::string text_of(const PaginationItems& items, uint32_t current) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += ' ';
        if (i.kind == PaginationItem::Kind::Ellipsis)
            out += fmt::format("E({},{})", i.start, i.end);
        else
            out += i.page == current ? fmt::format("[{}]", i.page) : std::to_string(i.page);
    }
    return out;
}

TEST(PaginationItems, TheExamplesAndTheBounds) {
    struct PaginationItemsCase {
        uint32_t visible, total, page;
        const char* shown;
    };
    const std::vector<PaginationItemsCase> cases = {
        {5, 0, 1, ""},
        {5, 1, 1, ""},
        {5, 5, 3, "1 2 [3] 4 5"},
        {5, 12, 1, "[1] 2 3 E(4,12) 12"},
        {5, 12, 3, "1 2 [3] 4 E(5,12) 12"},
        {5, 12, 4, "1 E(2,3) 3 [4] 5 E(6,12) 12"},
        {5, 12, 9, "1 E(2,8) 8 [9] 10 E(11,12) 12"},
        {5, 12, 10, "1 E(2,9) 9 [10] 11 12"},
        {5, 12, 12, "1 E(2,10) 10 11 [12]"},
        {6, 7, 1, "[1] 2 3 E(4,7) 7"},
        {6, 6, 1, "[1] 2 3 4 5 6"},
        {7, 12, 4, "1 2 3 [4] 5 6 E(7,12) 12"},
        {7, 12, 8, "1 E(2,6) 6 7 [8] 9 10 E(11,12) 12"},
        {7, 12, 10, "1 E(2,9) 9 [10] 11 12"},
        {0, 8, 8, "1 E(2,6) 6 7 [8]"},
        {3, 12, 1, "[1] 2 3 E(4,12) 12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(pagination_items(c.page, c.total, c.visible), c.page), c.shown)
            << c.visible << " " << c.total << " " << c.page;
    EXPECT_EQ(text_of(pagination_items(0, 12, 5), 1), "[1] 2 3 E(4,12) 12") << "page 0 counts as 1";
    EXPECT_EQ(text_of(pagination_items(40, 12, 5), 12), "1 E(2,10) 10 11 [12]") << "past the last: the last";
    // The largest counts: at most the visible count in force (99) and two, without wrapping.
    const uint32_t most = 4294967295u;
    for (const uint32_t page : {1u, 2147483648u, most}) {
        const auto items = pagination_items(page, most, most);
        EXPECT_LE(items.size(), 101u);
        EXPECT_EQ(items.front(), PaginationItem::of_page(1));
        EXPECT_EQ(items.back(), PaginationItem::of_page(most));
    }
    EXPECT_EQ(visible_count(most), 99u);
    EXPECT_EQ(visible_count(100), 99u);
    EXPECT_EQ(visible_count(0), 5u);
    EXPECT_EQ(pagination_items(50, 100, 99).size(), 100u) << "100 pages window with 99: 97 inside, a gap, the ends";
    EXPECT_EQ(pagination_items(50, 99, 1000).size(), 99u) << "99 pages fit in full";
}

TEST(PaginationRecords, RowsSetByNameStatesAndTheChangeData) {
    TsTypes types;
    const auto rows = PaginationProps::spec(types);
    EXPECT_EQ(testing::row_names(rows),
              (Names{"page", "totalPages", "visiblePages", "compact", "disabled", "accessibilityLabel",
                     "previousAccessibilityLabel", "nextAccessibilityLabel", "itemClass", "itemStyle", "renderItem",
                     "children"}));
    EXPECT_FALSE(rows[0].optional);
    EXPECT_FALSE(rows[1].optional);
    EXPECT_TRUE(rows[2].optional);
    ScriptValues js;
    EXPECT_EQ(js.refusal(rows[10], "3"), "expected a function, got 3");
    EXPECT_EQ(js.data(PaginationEvent(12)), R"({"page":12})");
    const auto events = PaginationEvent::spec(types);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name + "|" + events[0].param + "|" + events[0].ts, "change|event|");
    const auto state_text = [&](const PaginationItemState& s) {
        auto made = s.to_js(js.host);
        return made ? js.host.to_json(made->raw())->dump() : made.error();
    };
    using K = PaginationItemState::Kind;
    EXPECT_EQ(state_text(PaginationItemState(K::Previous, 4, std::nullopt, std::nullopt, false, false)),
              R"({"kind":"previous","page":4,"current":false,"disabled":false})");
    EXPECT_EQ(state_text(PaginationItemState(K::Ellipsis, 2, 2u, 5u, false, false)),
              R"({"kind":"ellipsis","page":2,"start":2,"end":5,"current":false,"disabled":false})");

    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        PaginationProps props = PaginationProps::initial();
        EXPECT_EQ(props.visible_pages.get_untracked(), 5u);
        EXPECT_EQ(props.set("page", AnyValue::of(uint32_t(3))), true);
        EXPECT_EQ(props.set("page", std::nullopt), true);
        EXPECT_EQ(props.page.get_untracked(), 0u);
        EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
        EXPECT_EQ(props.set("Page", std::nullopt).error().message(), "unknown prop `Page`");
    });
    owner.dispose();
}

// A control whose owner writes each requested page back (unless it ignores them), its buttons
// tagged by what they show.
struct Pages {
    uint32_t page = 1;
    uint32_t total = 12;
    uint32_t visible = 5;
    bool follows = true;
    bool disabled = false;
    bool compact = false;
    bool rendered = false;
    std::optional<SharedString> previous_label;
    std::shared_ptr<std::optional<reactive::Signal<uint32_t>>> current =
        std::make_shared<std::optional<reactive::Signal<uint32_t>>>();
    std::shared_ptr<std::vector<std::string>> rendered_states = std::make_shared<std::vector<std::string>>();

    WidgetStage::Build build() const {
        const Pages self = *this;
        return [self](const Notes& notes) {
            *self.current = reactive::Signal<uint32_t>::new_(self.page);
            const auto current = **self.current;
            PaginationProps props = PaginationProps::initial();
            props.page = Prop<uint32_t>(reactive::reactive_of<uint32_t>(current));
            props.total_pages = Prop<uint32_t>(self.total);
            props.visible_pages = Prop<uint32_t>(self.visible);
            props.disabled = Prop<bool>(self.disabled);
            props.compact = Prop<bool>(self.compact);
            props.previous_accessibility_label = Prop<OptionalText>(self.previous_label);
            props.item_class = Prop<OptionalText>(SharedString(
                "min-w-8 h-8 mx-0.5 items-center justify-center rounded border border-[#cbd5e1] bg-[#ffffff] "
                "selected:bg-[#2563eb] selected:border-[#2563eb] disabled:opacity-40"));
            if (self.rendered) {
                const auto seen = self.rendered_states;
                props.render_item = Prop<std::optional<ItemRenderer>>(ItemRenderer::of([seen](const PaginationItemState& s) {
                    static constexpr const char* KINDS[] = {"previous", "page", "ellipsis", "next"};
                    seen->push_back(fmt::format("{} {}{} {}{}", KINDS[int(s.kind)], s.page,
                                                s.start ? fmt::format(" {}-{}", *s.start, *s.end) : "",
                                                s.current ? "current" : "", s.disabled ? " disabled" : ""));
                    return builder::Text(SharedString(std::to_string(s.page))).into_element();
                }));
            }
            const bool follows = self.follows;
            return ComponentElement<Pagination>(std::move(props))
                .on_event(builder::Listener<PaginationEvent>::of_event([notes, follows, current](const PaginationEvent& e) {
                    notes.add(fmt::format("change {}", e.page));
                    if (follows) current.set(e.page);
                }))
                .into_element();
        };
    }
};

// What shows, left to right: "‹ 1 2 3 … 12 ›" with the current page in brackets and disabled
// buttons in parentheses.
std::string shown(const WidgetStage& stage) {
    std::string out;
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        const WidgetView& v = views[i];
        if (v.hidden || v.frame.width == 0 || v.access.role != kiv_core::ops::AccessibilityRole::Button) continue;
        std::string text;
        for (size_t k = i + 1; k < views.size() && views[k].depth > v.depth; ++k) text += views[k].text;
        if (v.access.state.current) text = "[" + text + "]";
        if (v.access.state.disabled) text = "(" + text + ")";
        out += (out.empty() ? "" : " ") + text;
    }
    for (const auto& v : views)
        if (!v.hidden && v.frame.width > 0 && v.text == "\u2026") out += " …";
    return out;
}

// The button showing `text` (the parent of its text view).
std::optional<WidgetView> button(const WidgetStage& stage, std::string_view text) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].text == text && !views[i].hidden && views[i].frame.width > 0)
            for (size_t k = i; k-- > 0;)
                if (views[k].depth < views[i].depth) return views[k];
    return std::nullopt;
}

bool press(WidgetStage& stage, std::string_view text) {
    const auto b = button(stage, text);
    if (!b) return false;
    return stage.app().click(b->frame.x + b->frame.width / 2, b->frame.y + b->frame.height / 2);
}

TEST(PaginationOnStage, PressesAskAndTheOwnerAnswers) {
    struct PaginationPressCase {
        const char* name;
        Pages pages;
        std::vector<std::pair<const char*, const char*>> presses;  // what is pressed, what is heard
        const char* before;
        const char* after;
    };
    Pages first;
    Pages ignoring;
    ignoring.page = 3;
    ignoring.follows = false;
    Pages none;
    none.total = 1;
    Pages off;
    off.page = 5;
    off.disabled = true;
    const std::vector<PaginationPressCase> cases = {
        {"page 1 of 12", first, {{"2", "change 2"}, {"\u203A", "change 3"}, {"12", "change 12"}, {"12", ""}},
         "(‹) [1] 2 3 12 › …", "‹ 1 10 11 [12] (›) …"},
        {"an owner that ignores", ignoring, {{"12", "change 12"}, {"12", "change 12"}},
         "‹ 1 2 [3] 4 12 › …", "‹ 1 2 [3] 4 12 › …"},
        {"one page", none, {{"\u2039", ""}, {"\u203A", ""}}, "(‹) (›)", "(‹) (›)"},
        {"disabled", off, {{"6", ""}, {"\u203A", ""}}, "(‹) (1) (4) ([5]) (6) (12) (›) … …",
         "(‹) (1) (4) ([5]) (6) (12) (›) … …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetStage stage(c.pages.build(), {.width = 480, .height = 80});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(shown(stage), c.before);
        for (const auto& [what, heard] : c.presses) {
            stage.clear_notes();
            ASSERT_TRUE(press(stage, what)) << what << "\n" << stage.listing();
            EXPECT_EQ(stage.notes(), std::string(heard).empty() ? Names{} : Names{heard}) << what;
        }
        EXPECT_EQ(shown(stage), c.after);
    }
}

// Compact: only the two steps show, and no slot is rendered; a renderer gets the states of the
// table, once per change of a state.
TEST(PaginationOnStage, CompactAndRenderedStates) {
    Pages compact;
    compact.total = 20;
    compact.compact = true;
    compact.rendered = true;
    {
        WidgetStage stage(compact.build(), {.width = 480, .height = 80});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(*compact.rendered_states, (Names{"previous 1  disabled", "next 2 "}));
    }
    Pages six;
    six.page = 6;
    six.rendered = true;
    WidgetStage stage(six.build(), {.width = 480, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto& seen = *six.rendered_states;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "previous 5 "), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "ellipsis 2 2-5 "), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "page 6 current"), seen.end());
}

// Render keys are per slot: after a page change slot 3 keeps its key while it shows another page.
TEST(PaginationOnStage, RenderKeysBelongToSlots) {
    Pages p;
    p.page = 5;
    p.total = 9;
    p.rendered = false;
    WidgetStage stage(p.build(), {.width = 480, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto before = button(stage, "5");
    ASSERT_TRUE(before);
    ASSERT_TRUE(press(stage, "6"));
    const auto after = button(stage, "6");
    ASSERT_TRUE(after);
    EXPECT_EQ(before->id, after->id) << "the middle slot's button now shows page 6";
}

// Tab moves keyboard focus onto the next button of page 11 of 12; a key press on it asks for page
// 12; once the owner sets it, the next button is disabled and focus moves to the button of page 12.
TEST(PaginationFocus, TheNextButtonHandsFocusToTheNewPage) {
    Pages p;
    p.page = 11;
    WidgetStage stage(p.build(), {.width = 480, .height = 80});
    ASSERT_TRUE(stage.started());
    const auto focused = [&]() -> std::string {
        const auto views = stage.views();
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i].states & kiv_core::classes::state::FOCUSED) {
                std::string text;
                for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
                return text;
            }
        return "";
    };
    for (int i = 0; i < 8 && focused() != "\u203A"; ++i) ASSERT_TRUE(stage.tab());
    ASSERT_EQ(focused(), "\u203A") << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::SPACE));
    EXPECT_EQ(stage.notes(), (Names{"change 12"}));
    EXPECT_EQ(focused(), "12");
    const auto next = button(stage, "\u203A");
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->access.state.disabled);
}

TEST(PaginationPictures, TheFirstPageAndPageSevenOfTwenty) {
    Pages p;
    p.total = 20;
    WidgetStage stage(p.build(), {.width = 400, .height = 72});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("pagination_first_page");
    EXPECT_TRUE(match) << match.message;
    const auto current = *p.current;
    ASSERT_TRUE(stage.change([current] { current->set(7); }));
    EXPECT_EQ(shown(stage), "‹ 1 6 [7] 8 20 › … …");
    match = stage.matches("pagination_page_7_of_20");
    EXPECT_TRUE(match) << match.message;
}

// Under the character-cell idiom: no item classes, buttons eight points apart, gaps padded.
TEST(PaginationCells, TheCellForm) {
    auto on = std::make_shared<std::optional<reactive::Signal<bool>>>();
    Pages p;
    p.page = 6;
    const auto inner = p.build();
    WidgetStage stage(
        [on, inner](const Notes& notes) {
            *on = reactive::Signal<bool>::new_(false);
            return builder::View()
                .child(kiv_core::element::flow::when(**on, [inner, notes] { return inner(notes); }))
                .into_element();
        },
        {.width = 480, .height = 80});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    const auto show = *on;
    ASSERT_TRUE(stage.change([show] { show->set(true); }));
    EXPECT_EQ(shown(stage), "‹ 1 5 [6] 7 12 › … …");
    const auto one = button(stage, "1");
    const auto five = button(stage, "5");
    ASSERT_TRUE(one && five);
    EXPECT_EQ(one->frame.height, five->frame.height);
    EXPECT_LT(one->frame.width, 32) << "no item class: the button is as wide as its text";
}

}  // namespace
}  // namespace kiv_base::pagination
