// The list engine's interactive half: the searches behind the navigation keys and type-ahead as
// tables, the type-ahead buffer on the manual clock, and a live list in an engine core: the keys it
// binds while open (with and without a search field), type-ahead, the highlight following its value
// across changes of the rows, query edits, a controlled query, and what a screen reader is told.

#include "kiv-base/kit/listbox/listbox.h"
#include "kiv-base/tests/roving_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::listbox {
namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
using kiv_base::testing::RovingStage;
using kiv_core::time::Duration;
using kiv_core::time::Instant;

SelectItem option(const char* value, const char* title, bool disabled = false,
                  std::optional<const char*> group = std::nullopt) {
    SelectItem i{SharedString(value), SharedString(title), disabled, std::nullopt};
    if (group) i.group = SharedString(*group);
    return i;
}

// Rows: header 0, item 0 at 1, item 1 (disabled) at 2, item 2 at 3, header 4, item 3 at 5, item 4 at 6.
const std::vector<Entry> ENABLED = {{1, 0}, {3, 2}, {5, 3}, {6, 4}};

struct StepCase {
    const char* name;
    std::optional<size_t> current;
    ListStep step;
    std::optional<size_t> expected;
};

class Steps : public ::testing::TestWithParam<StepCase> {};

TEST_P(Steps, WalkTheEnabledEntries) {
    const StepCase& c = GetParam();
    EXPECT_EQ(step_among(ENABLED, c.current, c.step), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Steps,
    ::testing::Values(StepCase{"NothingNextIsFirst", std::nullopt, ListStep::next(), 0},
                      StepCase{"NothingFirstIsFirst", std::nullopt, ListStep::first(), 0},
                      StepCase{"NothingPageDownIsFirst", std::nullopt, ListStep::page_down(3), 0},
                      StepCase{"NothingPreviousIsLast", std::nullopt, ListStep::previous(), 4},
                      StepCase{"NothingLastIsLast", std::nullopt, ListStep::last(), 4},
                      StepCase{"NothingPageUpIsLast", std::nullopt, ListStep::page_up(3), 4},
                      StepCase{"NextSkipsTheDisabledItem", 1, ListStep::next(), 2},
                      StepCase{"NextSkipsTheHeader", 3, ListStep::next(), 3},
                      StepCase{"NextWrapsAtTheEnd", 6, ListStep::next(), 0},
                      StepCase{"PreviousWrapsAtTheStart", 1, ListStep::previous(), 4},
                      StepCase{"PreviousSkipsTheDisabledItem", 3, ListStep::previous(), 0},
                      StepCase{"FromADisabledRowNextGoesBelow", 2, ListStep::next(), 2},
                      StepCase{"FromADisabledRowPreviousGoesAbove", 2, ListStep::previous(), 0},
                      StepCase{"FirstFromAnywhere", 5, ListStep::first(), 0},
                      StepCase{"LastFromAnywhere", 1, ListStep::last(), 4},
                      StepCase{"PageDownMovesByThePage", 1, ListStep::page_down(2), 3},
                      StepCase{"PageDownStopsAtTheEnd", 1, ListStep::page_down(10), 4},
                      StepCase{"PageDownOfNoRowsMovesOne", 1, ListStep::page_down(0), 2},
                      StepCase{"PageDownFromADisabledRowCountsFromAbove", 2, ListStep::page_down(2), 3},
                      StepCase{"PageUpMovesByThePage", 6, ListStep::page_up(2), 2},
                      StepCase{"PageUpStopsAtTheStart", 6, ListStep::page_up(10), 0},
                      StepCase{"PageUpFromAHeaderCountsFromBelow", 4, ListStep::page_up(1), 2},
                      StepCase{"PageUpPastTheLastRow", 9, ListStep::page_up(1), 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Steps, AnEmptyListLeadsNowhere) {
    EXPECT_EQ(step_among({}, std::nullopt, ListStep::next()), std::nullopt);
    EXPECT_EQ(step_among({}, 3, ListStep::page_up(2)), std::nullopt);
}

// Titles of items 0..6; item 3 is disabled (not among the entries), rows equal items.
const std::vector<std::string> TITLES = {"banana", "blueberry", "cherry", "bacon", "beet", "чай", "чеснок"};
const std::vector<Entry> TYPED = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}};

struct TypedCase {
    const char* name;
    std::optional<size_t> current;
    const char* typed;
    std::optional<size_t> expected;
};

class Typed : public ::testing::TestWithParam<TypedCase> {};

TEST_P(Typed, FindsTheTitleThatStartsWithIt) {
    const TypedCase& c = GetParam();
    EXPECT_EQ(find_typed_among(TYPED, c.current, TITLES, c.typed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Typed,
    ::testing::Values(
        TypedCase{"FromTheTop", std::nullopt, "b", 0}, TypedCase{"OneLetterStartsAfterTheCurrent", 0, "b", 1},
        TypedCase{"RepeatedLettersCycle", 1, "bb", 4}, TypedCase{"CyclingWraps", 4, "bbb", 0},
        TypedCase{"MoreLettersKeepTheCurrentWhileItMatches", 0, "ba", 0},
        TypedCase{"MoreLettersSearchOnFromTheCurrent", 0, "be", 4}, TypedCase{"MoreLettersWrap", 4, "bl", 1},
        TypedCase{"DisabledItemsAreNeverFound", std::nullopt, "bac", std::nullopt},
        TypedCase{"NothingTyped", 0, "", std::nullopt}, TypedCase{"NoMatch", 0, "x", std::nullopt},
        TypedCase{"RepeatedCharactersOfOtherScripts", 5, "чч", 6},
        TypedCase{"WordsOfOtherScripts", std::nullopt, "чес", 6},
        TypedCase{"ACurrentRowNotAmongTheEntries", 3, "b", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Typed, AnEmptyListFindsNothing) {
    EXPECT_EQ(find_typed_among({}, std::nullopt, TITLES, "b"), std::nullopt);
}

TEST(TypeaheadBuffer, KeepsTypingForASecondAndLowerCasesWhatComes) {
    Typeahead t;
    const Instant start{100, 0};
    EXPECT_EQ(t.push(U'B', start), "b");
    EXPECT_EQ(t.push(U'a', start.saturating_add(Duration::from_millis(1000))), "ba")
        << "exactly a second keeps it";
    EXPECT_EQ(t.push(U'Σ', start.saturating_add(Duration::from_millis(2000))), "baσ");
    EXPECT_EQ(t.push(U'İ', start.saturating_add(Duration{3, 1})), "i̇")
        << "a little more than a second starts again";
    t.clear();
    EXPECT_FALSE(t.last);
    EXPECT_EQ(t.push(U'x', start), "x") << "after a clear the buffer starts from nothing, whatever the time";
}

// --- a live list ---

struct Live {
    std::optional<Listbox> lb;
    Signal<SelectItems> items;
    Signal<bool> searchable;
    Signal<std::optional<SharedString>> query;
    Signal<std::optional<bool>> open;
    std::vector<size_t> chosen;
    // How often the highlight notified its readers.
    int highlight_runs = 0;
};

struct ListOptions {
    SelectItems items;
    bool searchable = false;
    bool controlled_query = false;
    bool screen_reader = false;
};

class LiveList {
public:
    explicit LiveList(ListOptions options) : m_live(std::make_shared<Live>()) {
        auto live = m_live;
        const ListOptions o = options;
        m_stage = std::make_unique<RovingStage>(
            [live, o] {
                live->items = Signal<SelectItems>::new_(o.items);
                live->searchable = Signal<bool>::new_(o.searchable);
                live->query = Signal<std::optional<SharedString>>::new_(std::nullopt);
                live->open = Signal<std::optional<bool>>::new_(false);
                Query query = Query::own();
                if (o.controlled_query)
                    query.query = Prop<std::optional<SharedString>>(
                        reactive::reactive_of<std::optional<SharedString>>(live->query));
                const Listbox lb =
                    Listbox::make(Prop<SelectItems>(reactive::reactive_of<SelectItems>(live->items)),
                                  Prop<bool>(reactive::reactive_of<bool>(live->searchable)), query);
                live->lb = lb;
                const OpenState state = OpenState::make(
                    Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(live->open)),
                    Prop<bool>(false));
                lb.bind_keys(state, [live](size_t item) { live->chosen.push_back(item); });
                const auto condition =
                    reactive::computed([state, lb] { return state.get() && !lb.searchable.get(); });
                bind_typeahead(condition, [lb](char32_t c) { lb.type_ahead(c); });
                reactive::create_effect([live, lb] {
                    lb.highlight.get();
                    ++live->highlight_runs;
                });
                return builder::View().into_element();
            },
            [o](kiv_core::platform::Environment& env) { env.screen_reader = o.screen_reader; });
    }

    RovingStage& stage() { return *m_stage; }
    Live& live() { return *m_live; }
    const Listbox& lb() { return *m_live->lb; }

    // Opens the list with the first enabled shown item highlighted.
    void open() {
        act([&] {
            m_live->open.set(true);
            lb().opened([](const SelectItems&, const Shown& s) -> std::optional<size_t> {
                if (s.enabled.empty()) return std::nullopt;
                return s.enabled.front().item;
            });
        });
    }
    void act(const std::function<void()>& f) { m_stage->act(f); }
    template <class F>
    auto read(F f) {
        auto entered = m_stage->harness().core.comps().runtime.enter();
        return reactive::untracked(f);
    }
    std::optional<size_t> highlight() {
        return read([&] { return lb().highlight.get_untracked(); });
    }
    bool press(std::string_view chord, bool editing = false) { return m_stage->press(chord, editing); }
    void advance(Duration d) { m_stage->harness().clock.advance_by(d); }

private:
    std::shared_ptr<Live> m_live;
    std::unique_ptr<RovingStage> m_stage;
};

const SelectItems FRUIT = {option("apple", "Apple"),       option("banana", "Banana"),
                           option("bacon", "Bacon", true), option("berry", "Blueberry"),
                           option("cherry", "Cherry"),     option("beet", "Beet")};

// Each row: a key, and the highlighted item after it.
struct KeyWalk {
    const char* key;
    std::optional<size_t> after;
};

TEST(LiveListKeys, WalkTheEnabledItemsWhileOpenAndChooseTheHighlightedOne) {
    LiveList list({FRUIT});
    EXPECT_FALSE(list.press("down")) << "a closed list binds nothing";
    list.open();
    EXPECT_EQ(list.highlight(), 0u);
    const KeyWalk walk[] = {{"down", 1}, {"down", 3}, {"up", 1},     {"up", 0},       {"up", 5},
                            {"home", 0}, {"end", 5},  {"pageup", 0}, {"pagedown", 5}, {"down", 0}};
    for (const KeyWalk& k : walk) {
        EXPECT_TRUE(list.press(k.key)) << k.key;
        EXPECT_EQ(list.highlight(), k.after) << k.key;
    }
    EXPECT_TRUE(list.press("enter"));
    EXPECT_TRUE(list.press("space"));
    EXPECT_EQ(list.live().chosen, (std::vector<size_t>{0, 0}));
    EXPECT_FALSE(list.press("down", true)) << "without a search field, the keys leave an edited field alone";
}

TEST(LiveListKeys, ASearchFieldKeepsHomeEndAndSpace) {
    LiveList list({FRUIT, true});
    list.open();
    EXPECT_TRUE(list.press("down", true));
    EXPECT_EQ(list.highlight(), 1u);
    EXPECT_FALSE(list.press("home", true)) << "home moves the caret";
    EXPECT_FALSE(list.press("end", true));
    EXPECT_FALSE(list.press("space", true)) << "space types a space";
    EXPECT_TRUE(list.press("pagedown", true));
    EXPECT_EQ(list.highlight(), 5u) << "ten rows down, stopped at the last";
    EXPECT_TRUE(list.press("enter", true));
    EXPECT_EQ(list.live().chosen, (std::vector<size_t>{5}));
    EXPECT_FALSE(list.press("b")) << "type-ahead keys stay with the search field";
}

TEST(LiveListKeys, EnterWithNothingHighlightedChoosesNothing) {
    LiveList list({{option("x", "X", true)}});
    list.open();
    EXPECT_EQ(list.highlight(), std::nullopt);
    EXPECT_TRUE(list.press("enter"));
    EXPECT_TRUE(list.press("down"));
    EXPECT_TRUE(list.live().chosen.empty());
    EXPECT_EQ(list.highlight(), std::nullopt);
}

TEST(LiveListTypeahead, CyclesThroughTitlesWithinASecondAndStartsAgainAfter) {
    LiveList list({FRUIT});
    list.open();
    const KeyWalk walk[] = {{"b", 1}, {"b", 3}, {"b", 5}, {"b", 1}};
    for (const KeyWalk& k : walk) {
        EXPECT_TRUE(list.press(k.key));
        EXPECT_EQ(list.highlight(), k.after);
    }
    list.advance(Duration{1, 1});
    EXPECT_TRUE(list.press("b"));
    EXPECT_EQ(list.highlight(), 3u) << "a little more than a second: a new buffer, searched after Banana";
    list.advance(Duration::from_secs(1));
    EXPECT_TRUE(list.press("e"));
    EXPECT_EQ(list.highlight(), 5u) << "exactly a second later \"be\" finds Beet";
    list.advance(Duration{1, 1});
    EXPECT_TRUE(list.press("c"));
    EXPECT_EQ(list.highlight(), 4u) << "\"c\" finds Cherry, never the disabled Bacon";
    EXPECT_TRUE(list.press("z"));
    EXPECT_EQ(list.highlight(), 4u) << "no match changes nothing";
}

TEST(LiveListFollow, TheHighlightStaysOnItsValueAndOtherwiseMovesQuietlyToTheFirst) {
    LiveList list({FRUIT});
    list.open();
    list.press("down");
    list.press("down");
    ASSERT_EQ(list.highlight(), 3u);
    list.act([&] {
        list.live().items.set(
            {option("cherry", "Cherry"), option("x", "X", true), option("berry", "Blueberry")});
    });
    EXPECT_EQ(list.highlight(), 2u) << "the item with the same value, now at position 2";
    list.act([&] {
        list.live().items.set({option("x", "X", true), option("cherry", "Cherry"), option("apple", "Apple")});
    });
    EXPECT_EQ(list.highlight(), 1u) << "the value is gone: the first enabled shown item";
    list.act([&] { list.live().items.set({option("berry", "Blueberry"), option("cherry", "Cherry")}); });
    EXPECT_EQ(list.highlight(), 1u) << "the old value came back, but the remembered value is now Cherry's";
    list.act([&] { list.live().items.set({option("x", "X", true)}); });
    EXPECT_EQ(list.highlight(), std::nullopt) << "nothing enabled: nothing highlighted";
}

TEST(LiveListQuery, EditsHighlightTheFirstMatchAndAResultThatStaysTheSameNotifiesNobody) {
    LiveList list({FRUIT, true});
    list.open();
    list.press("down", true);
    list.press("down", true);
    ASSERT_EQ(list.highlight(), 3u);
    int shown_runs = 0;
    list.act([&] {
        const Memo<Shown> shown = list.lb().shown;
        reactive::create_effect([shown, &shown_runs] {
            shown.with([](const Shown&) { return 0; });
            ++shown_runs;
        });
    });
    const int after_watch = shown_runs;
    list.act([&] { list.lb().edited("a"); });
    EXPECT_EQ(list.highlight(), 0u) << "Apple is the first enabled match of \"a\"";
    const std::string outline =
        list.read([&] { return fmt::format("{}", list.lb().shown.get_untracked().items.size()); });
    EXPECT_EQ(outline, "3") << "Bacon stays shown, disabled";
    list.act([&] { list.lb().edited("er"); });
    EXPECT_EQ(list.highlight(), 3u) << "Blueberry, then Cherry match \"er\"";
    const int before = shown_runs;
    list.act([&] { list.lb().edited("err"); });
    EXPECT_EQ(shown_runs, before) << "the same two items: the rows' readers are not woken";
    EXPECT_GT(before, after_watch);
    list.act([&] { list.lb().closed(); });
    EXPECT_EQ(list.read([&] { return list.lb().query_text.own.get_untracked(); }), "");
    EXPECT_EQ(list.highlight(), 3u) << "closing keeps the highlight";
}

TEST(LiveListQuery, AControlledQueryIgnoresEditsAndResetsTheHighlightWhileOpen) {
    LiveList list({FRUIT, true, true});
    list.act([&] { list.live().query.set(SharedString("rr")); });
    EXPECT_EQ(list.highlight(), std::nullopt) << "closed: the new text only is remembered";
    list.open();
    EXPECT_EQ(list.highlight(), 3u);
    list.press("down", true);
    EXPECT_EQ(list.highlight(), 4u);
    list.act([&] { list.lb().edited("apple"); });
    EXPECT_EQ(list.highlight(), 4u) << "the query is the owner's";
    EXPECT_EQ(list.read([&] { return list.lb().shown.get_untracked().items.size(); }), 2u);
    list.act([&] { list.live().query.set(SharedString("be")); });
    EXPECT_EQ(list.highlight(), 3u) << "a new text while open: the first item";
    list.press("down", true);
    list.act([&] { list.live().query.set(SharedString("be")); });
    EXPECT_EQ(list.highlight(), 5u) << "an equal text changes nothing";
}

TEST(LiveListHighlight, SettingTheSameItemAgainNotifiesNobody) {
    LiveList list({FRUIT});
    list.open();
    const int runs = list.live().highlight_runs;
    list.act([&] { list.lb().set_highlight(0, false); });
    EXPECT_EQ(list.live().highlight_runs, runs);
    list.act([&] { list.lb().set_highlight(4, false); });
    EXPECT_EQ(list.live().highlight_runs, runs + 1);
    EXPECT_EQ(list.read([&] {
        return std::make_pair(list.lb().lit_of(0).get_untracked(), list.lb().lit_of(4).get_untracked());
    }),
              (std::make_pair(std::optional<size_t>(), std::optional<size_t>(4))))
        << "the old slot is cleared, the new one holds the item";
    EXPECT_EQ(list.read([&] { return list.lb().lit_of(36).get_untracked(); }), 4u)
        << "slots are shared modulo 32";
}

TEST(LiveListScreenReader, IsToldByTheActiveItemWithoutASearchField) {
    for (const bool searchable : {false, true}) {
        LiveList list({FRUIT, searchable, false, true});
        list.open();
        list.act([&] { list.lb().set_highlight(4, false); });
        EXPECT_EQ(list.read([&] { return list.lb().active.get_untracked(); }),
                  searchable ? std::nullopt : std::optional<size_t>(4))
            << "with a search field the title is announced instead";
        list.act([&] { list.lb().set_highlight(1, true); });
        EXPECT_EQ(list.read([&] { return list.lb().active.get_untracked(); }),
                  searchable ? std::nullopt : std::optional<size_t>(4))
            << "a quiet change tells nobody";
    }
    LiveList quiet({FRUIT});
    quiet.open();
    quiet.act([&] { quiet.lb().set_highlight(4, false); });
    EXPECT_EQ(quiet.read([&] { return quiet.lb().active.get_untracked(); }), std::nullopt)
        << "without a screen reader nothing is written";
}

TEST(LiveListReveal, WaitsForTheVisibleRangeAndPagesByIt) {
    LiveList list({FRUIT});
    list.open();
    EXPECT_EQ(list.read([&] { return list.lb().pending_reveal.get(); }), 0u) << "the opening highlight waits";
    list.act([&] { list.lb().viewable(RowRange{0, 1}); });
    EXPECT_EQ(list.read([&] { return list.lb().pending_reveal.get(); }), std::nullopt);
    EXPECT_EQ(list.read([&] { return list.lb().page(); }), 2u);
    list.press("pagedown");
    EXPECT_EQ(list.highlight(), 3u) << "two rows a page";
}

}  // namespace
}  // namespace kiv_base::listbox
