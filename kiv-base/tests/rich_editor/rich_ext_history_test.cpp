// The undo history through applied transactions on a manual clock: grouping by time, adjacency and
// composition, undo and redo of documents and selections, changes kept out of the history, appended
// transactions, trimming past the depth, long runs of edits, and a property over random edits.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/trailing_node.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-core/time/time.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rhi = kiv_base::rich_editor::extensions::history;
namespace kt = kiv_core::time;

rcs::EditorState hist_apply(const rcs::EditorState& state, rcs::Transaction tr) {
    auto applied = state.apply(std::move(tr));
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().text());
    return applied.value();
}

// Types text at the cursor; `meta` entries are set on the transaction.
rcs::EditorState hist_type(const rcs::EditorState& state, std::string_view text, std::vector<std::pair<std::string, Json>> meta = {}) {
    rcs::Transaction tr = state.tr();
    tr.insert_text(text);
    for (auto& [key, value] : meta) tr.set_meta(key, value);
    return hist_apply(state, std::move(tr));
}

std::optional<rcs::EditorState> hist_command(bool redo, const rcs::EditorState& state) {
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    const rc::DispatchFn ref(take);
    const bool ok = redo ? rhi::redo(state, &ref) : rhi::undo(state, &ref);
    if (!ok) {
        EXPECT_FALSE(handed);
        return std::nullopt;
    }
    EXPECT_TRUE(handed);
    EXPECT_TRUE(handed->scroll_into_view());
    return hist_apply(state, std::move(*handed));
}

std::string hist_doc(const rcs::EditorState& s) { return s.doc().text_form(); }

struct HistClockFixture {
    kt::Clock clock = kt::Clock::manual(kt::Instant{1000, 0}, 1.0e12);
    kt::ClockGuard guard = clock.enter();
    void wait(uint64_t ms) { clock.advance_by(kt::Duration::from_millis(ms)); }
};

TEST(RichHistory, GroupingByTimeAdjacencyAndComposition) {
    struct GroupCase {
        const char* what;
        std::vector<std::tuple<uint64_t, std::string, std::optional<Json>>> edits;  // wait, text, composition
        bool jump_between = false;  // the second edit goes to the document's start
        const char* after_one_undo;
    };
    const std::vector<GroupCase> cases = {
        {"400 ms apart and adjacent: one event", {{0, "a", {}}, {400, "b", {}}}, false, "doc(paragraph(\"x\"))"},
        {"600 ms apart: two events", {{0, "a", {}}, {600, "b", {}}}, false, "doc(paragraph(\"xa\"))"},
        {"not adjacent within the delay: two events", {{0, "a", {}}, {10, "b", {}}}, true, "doc(paragraph(\"xa\"))"},
        {"one composition whatever the pause", {{0, "a", Json(7)}, {5000, "b", Json(7)}}, false, "doc(paragraph(\"x\"))"},
        {"a float composition counts as absent", {{0, "a", Json(7.0)}, {5000, "b", Json(7.0)}}, false,
         "doc(paragraph(\"xa\"))"},
        {"two compositions, far apart", {{0, "a", Json(1)}, {5000, "b", Json(2)}}, false, "doc(paragraph(\"xa\"))"},
    };
    for (const GroupCase& c : cases) {
        HistClockFixture clock;
        rcs::EditorState state = rc_state(doc({p({"x<a>"})}), {rhi::history()});
        for (size_t i = 0; i < c.edits.size(); ++i) {
            const auto& [wait, text, composition] = c.edits[i];
            clock.wait(wait);
            if (i == 1 && c.jump_between) {
                rcs::Transaction move = state.tr();
                move.set_selection(rcs::TextSelection::create(state.doc(), 1, 1));
                state = hist_apply(state, std::move(move));
            }
            std::vector<std::pair<std::string, Json>> meta;
            if (composition) meta.emplace_back("composition", *composition);
            state = hist_type(state, text, meta);
        }
        auto undone = hist_command(false, state);
        ASSERT_TRUE(undone) << c.what;
        EXPECT_EQ(hist_doc(*undone), c.after_one_undo) << c.what;
    }
}

TEST(RichHistory, UndoOfManyStepsThroughAChainReadsEachDocument) {
    // One event of three steps undone by the command and by a chain holding it, which replays the
    // undo's steps over the documents before each: the same document and selection.
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"ab<a>"})}), {rhi::history()});
    rcs::Transaction tr = state.tr();
    tr.insert_text("x", 1, 1);
    tr.insert_text("y", 4, 4);
    tr.add_mark(1, 3, rich_schema().mark("strong", std::nullopt).value());
    state = hist_apply(state, std::move(tr));
    ASSERT_EQ(hist_doc(state), "doc(paragraph(strong(\"xa\"), \"by\"))");
    const rc::CommandFn undo_in_chain = rc::chain({rc::CommandFn(rhi::undo)});
    const auto run = [](const rc::CommandFn& command, const rcs::EditorState& from) {
        std::optional<rcs::Transaction> handed;
        const auto take = [&](rcs::Transaction t) { handed.emplace(std::move(t)); };
        EXPECT_TRUE(command(from, rc::DispatchFn(take)));
        return hist_apply(from, std::move(*handed));
    };
    auto undone = hist_command(false, state);
    ASSERT_TRUE(undone);
    EXPECT_EQ(hist_doc(*undone), "doc(paragraph(\"ab\"))");
    const rcs::EditorState chained = run(undo_in_chain, state);
    EXPECT_EQ(hist_doc(chained), hist_doc(*undone));
    EXPECT_EQ(rc_selection(chained.selection()), rc_selection(undone->selection()));
    EXPECT_EQ(hist_doc(*hist_command(true, *undone)), hist_doc(state));
}

TEST(RichHistory, UndoAndRedoRestoreDocumentsAndSelections) {
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"ab<a>"})}), {rhi::history()});
    EXPECT_FALSE(rhi::undo(state, nullptr)) << "nothing recorded";
    EXPECT_FALSE(hist_command(false, state));
    state = hist_type(state, "c");
    EXPECT_TRUE(rhi::undo(state, nullptr)) << "a dry run with an event answers true";
    clock.wait(1000);
    state = hist_type(state, "d");
    ASSERT_EQ(rhi::history_state(state)->done.event_count(), 2u);
    auto one = hist_command(false, state);
    ASSERT_TRUE(one);
    EXPECT_EQ(hist_doc(*one), "doc(paragraph(\"abc\"))");
    EXPECT_EQ(rc_selection(one->selection()), "4");
    auto two = hist_command(false, *one);
    ASSERT_TRUE(two);
    EXPECT_EQ(hist_doc(*two), "doc(paragraph(\"ab\"))");
    EXPECT_EQ(rc_selection(two->selection()), "3");
    EXPECT_FALSE(hist_command(false, *two));
    auto again = hist_command(true, *two);
    ASSERT_TRUE(again);
    EXPECT_EQ(hist_doc(*again), "doc(paragraph(\"abc\"))");
    EXPECT_EQ(rc_selection(again->selection()), "4");
    // A new recorded change empties the redo branch.
    const rcs::EditorState changed = hist_type(*again, "z");
    EXPECT_EQ(rhi::history_state(changed)->undone.event_count(), 0u);
    EXPECT_FALSE(rhi::redo(changed, nullptr));
    // No plugin: neither applies.
    const rcs::EditorState bare = rc_state(doc({p({"a<a>"})}));
    EXPECT_FALSE(rhi::undo(bare, nullptr));
    EXPECT_FALSE(rhi::redo(bare, nullptr));
}

TEST(RichHistory, UndoAndRedoOfManyStepTransactionsRestoreEachDocument) {
    // Transactions of many steps, most changing the markup of many nodes at once (as a command over
    // the whole selection does): the recorded inverse of each step is the one made against the
    // document before that step, and undo then redo give back the first and the last document.
    const auto level = [](int n) {
        Attrs a;
        a.set("level", Json(n));
        return a;
    };
    const NodeType heading = *rich_schema().node_type("heading");
    const NodeType paragraph = *rich_schema().node_type("paragraph");
    const NodeType quote = *rich_schema().node_type("blockquote");
    const auto by_command = [](const rc::CommandFn& command) {
        return [command](const rcs::EditorState& state) {
            std::optional<rcs::Transaction> handed;
            const auto take = [&](rcs::Transaction t) { handed.emplace(std::move(t)); };
            EXPECT_TRUE(command(state, rc::DispatchFn(take)));
            return std::move(*handed);
        };
    };
    struct ManyStepCase {
        const char* what;
        RichDoc start;
        std::function<rcs::Transaction(const rcs::EditorState&)> make;
    };
    const std::vector<ManyStepCase> cases = {
        {"new attributes for every heading, in one pass",
         doc({h(1, {"<a>ab"}), p({"cd"}), h(1, {"ef"}), blockquote({h(3, {"gh<b>"})})}),
         by_command(rc::chainable::update_attributes(heading, level(2)))},
        {"every block retyped, in one pass",
         doc({p({"<a>ab"}), h(2, {"cd"}), blockquote({p({"ef"}), p({"gh<b>"})})}),
         by_command(rc::base::set_block_type(heading, level(4)))},
        {"nodes retyped from the last to the first",
         doc({h(1, {"<a>ab"}), h(1, {"cd"}), h(1, {"ef"})}),
         [&](const rcs::EditorState& state) {
             rcs::Transaction tr = state.tr();
             for (size_t pos : {8u, 4u, 0u}) EXPECT_TRUE(tr.set_node_markup(pos, paragraph, std::nullopt, std::nullopt));
             return tr;
         }},
        {"one node retyped twice",
         doc({h(1, {"<a>ab"}), h(1, {"cd"})}),
         [&](const rcs::EditorState& state) {
             rcs::Transaction tr = state.tr();
             EXPECT_TRUE(tr.set_node_markup(4, heading, level(2), std::nullopt));
             EXPECT_TRUE(tr.set_node_markup(0, heading, level(5), std::nullopt));
             EXPECT_TRUE(tr.set_node_markup(4, paragraph, std::nullopt, std::nullopt));
             return tr;
         }},
        {"a quote and the heading inside it, the inner one first",
         doc({blockquote({h(1, {"<a>ab"})}), blockquote({h(2, {"cd"})})}),
         [&](const rcs::EditorState& state) {
             rcs::Transaction tr = state.tr();
             EXPECT_TRUE(tr.set_node_markup(1, heading, level(6), std::nullopt));
             EXPECT_TRUE(tr.set_node_markup(0, quote, std::nullopt, std::nullopt));
             EXPECT_TRUE(tr.set_node_markup(7, paragraph, std::nullopt, std::nullopt));
             return tr;
         }},
        {"retyping mixed with typing, which moves the nodes after it",
         doc({h(1, {"<a>ab"}), h(1, {"cd"}), h(1, {"ef"})}),
         [&](const rcs::EditorState& state) {
             rcs::Transaction tr = state.tr();
             EXPECT_TRUE(tr.set_node_markup(0, heading, level(2), std::nullopt));
             tr.insert_text("xyz", 2, 2);
             EXPECT_TRUE(tr.set_node_markup(7, heading, level(3), std::nullopt));
             EXPECT_TRUE(tr.set_node_markup(11, paragraph, std::nullopt, std::nullopt));
             return tr;
         }},
    };
    for (const ManyStepCase& c : cases) {
        HistClockFixture clock;
        const rcs::EditorState start = rc_state(c.start, {rhi::history()});
        rcs::Transaction tr = c.make(start);
        ASSERT_GT(tr.steps().size(), 1u) << c.what;
        std::vector<std::string> inverses;
        for (size_t i = 0; i < tr.steps().size(); ++i)
            inverses.push_back(tr.steps()[i]->invert(tr.docs()[i])->to_json().dump());
        const rcs::EditorState after = hist_apply(start, std::move(tr));
        const rhi::ItemSeq& items = rhi::history_state(after)->done.items();
        ASSERT_EQ(items.size(), inverses.size()) << c.what;
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items.at(i)->step->to_json().dump(), inverses[i]) << c.what << ", step " << i;
        const auto undone = hist_command(false, after);
        ASSERT_TRUE(undone) << c.what;
        EXPECT_TRUE(undone->doc() == start.doc()) << c.what << ": " << hist_doc(*undone);
        EXPECT_EQ(rc_selection(undone->selection()), rc_selection(start.selection())) << c.what;
        const auto redone = hist_command(true, *undone);
        ASSERT_TRUE(redone) << c.what;
        EXPECT_TRUE(redone->doc() == after.doc()) << c.what << ": " << hist_doc(*redone);
        const auto again = hist_command(false, *redone);
        ASSERT_TRUE(again) << c.what;
        EXPECT_TRUE(again->doc() == start.doc()) << c.what << ": " << hist_doc(*again);
    }
}

TEST(RichHistory, StepsWithoutChangesAndClosingEvents) {
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"<a>"})}), {rhi::history()});
    state = hist_type(state, "a");
    const auto before = rhi::history_state(state);
    // A transaction without steps leaves the branches; "closeHistory$" still closes the event.
    rcs::Transaction close = state.tr();
    close.set_meta("closeHistory$", Json(true));
    state = hist_apply(state, std::move(close));
    EXPECT_EQ(rhi::history_state(state)->done.items().size(), before->done.items().size());
    EXPECT_EQ(rhi::history_state(state)->last_time, 0u);
    state = hist_type(state, "b");
    EXPECT_EQ(rhi::history_state(state)->done.event_count(), 2u);
    // Typing merges its steps: many characters of one event stay one item.
    for (int i = 0; i < 50; ++i) state = hist_type(state, "c");
    EXPECT_EQ(rhi::history_state(state)->done.event_count(), 2u);
    EXPECT_EQ(rhi::history_state(state)->done.items().size(), 2u);
    auto undone = hist_command(false, state);
    EXPECT_EQ(hist_doc(*undone), "doc(paragraph(\"a\"))");
}

TEST(RichHistory, UnrecordedChangesMovePositions) {
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"ab<a>"})}), {rhi::history()});
    state = hist_type(state, "c");
    // Someone else inserts at the start; the change is not recorded.
    rcs::Transaction other = state.tr();
    other.insert_text("X", 1, 1);
    other.set_meta("addToHistory", Json(false));
    state = hist_apply(state, std::move(other));
    EXPECT_EQ(hist_doc(state), "doc(paragraph(\"Xabc\"))");
    EXPECT_EQ(rhi::history_state(state)->done.event_count(), 1u);
    auto undone = hist_command(false, state);
    ASSERT_TRUE(undone);
    EXPECT_EQ(hist_doc(*undone), "doc(paragraph(\"Xab\"))");
    EXPECT_EQ(rc_selection(undone->selection()), "4");
    auto redone = hist_command(true, *undone);
    ASSERT_TRUE(redone);
    EXPECT_EQ(hist_doc(*redone), "doc(paragraph(\"Xabc\"))");
    // "rebased" 0 adds the maps exactly as without it.
    rcs::Transaction rebased = redone->tr();
    rebased.insert_text("Y", 1, 1);
    rebased.set_meta("addToHistory", Json(false));
    rebased.set_meta("rebased", Json(0));
    const rcs::EditorState after = hist_apply(*redone, std::move(rebased));
    EXPECT_EQ(rhi::history_state(after)->done.items().size(), rhi::history_state(*redone)->done.items().size() + 1);
    EXPECT_EQ(hist_doc(*hist_command(false, after)), "doc(paragraph(\"YXab\"))");
    // Before any event, unrecorded changes add nothing.
    rcs::EditorState empty = rc_state(doc({p({"<a>"})}), {rhi::history()});
    rcs::Transaction quiet = empty.tr();
    quiet.insert_text("q");
    quiet.set_meta("addToHistory", Json(false));
    EXPECT_EQ(rhi::history_state(hist_apply(empty, std::move(quiet)))->done.items().size(), 0u);
}

// The history reads a deferred value under one of its own keys as its JSON, and writes no other.
TEST(RichHistory, ReadsOnlyItsOwnDeferredMeta) {
    struct HistDeferredMeta final : rcs::DeferredMeta {
        explicit HistDeferredMeta(Json value) : value(std::move(value)) {}
        Json value;
        mutable int written = 0;
        Json json() const override {
            ++written;
            return value;
        }
    };
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"ab<a>"})}), {rhi::history()});
    state = hist_type(state, "c");
    auto quiet = std::make_shared<HistDeferredMeta>(Json(false));
    auto other = std::make_shared<HistDeferredMeta>(Json::array({1, 2}));
    rcs::Transaction tr = state.tr();
    tr.insert_text("X", 1, 1);
    tr.set_meta_deferred("addToHistory", quiet).set_meta_deferred("marks", other);
    state = hist_apply(state, std::move(tr));
    EXPECT_EQ(hist_doc(state), "doc(paragraph(\"Xabc\"))");
    EXPECT_EQ(rhi::history_state(state)->done.event_count(), 1u);
    EXPECT_EQ(quiet->written, 1);
    EXPECT_EQ(other->written, 0);
    EXPECT_EQ(hist_doc(*hist_command(false, state)), "doc(paragraph(\"Xab\"))");
}

// A change from elsewhere applied after taking back the latest local change, kept out of the
// history and marked "rebased" as a collaboration layer marks it. No transform records mirror pairs
// in its mapping, so the items the count names find no mirror and are dropped with their events;
// the transaction's maps after the taken-back steps move what remains.
TEST(RichHistory, RebasedChangesDropItemsWithoutMirrors) {
    struct RebasedCase {
        const char* what;
        int64_t rebased;
        size_t events;
        size_t items;
        std::optional<const char*> undone;  // the document after one undo, none when nothing is left
        const char* selection;
    };
    const std::vector<RebasedCase> cases = {
        {"the last item taken back", 1, 1, 2, "doc(paragraph(\"Xab\"))", "4"},
        {"a count past the branch", 5, 0, 0, std::nullopt, ""},
    };
    for (const RebasedCase& c : cases) {
        HistClockFixture clock;
        rcs::EditorState state = rc_state(doc({p({"ab<a>"})}), {rhi::history()});
        state = hist_type(state, "c");
        clock.wait(1000);
        state = hist_type(state, "d");
        ASSERT_EQ(rhi::history_state(state)->done.event_count(), 2u);
        rcs::Transaction tr = state.tr();
        ASSERT_TRUE(tr.delete_(4, 5));
        tr.insert_text("X", 1, 1);
        tr.set_meta("addToHistory", Json(false));
        tr.set_meta("rebased", Json(c.rebased));
        const rcs::EditorState after = hist_apply(state, std::move(tr));
        EXPECT_EQ(hist_doc(after), "doc(paragraph(\"Xabc\"))") << c.what;
        const auto hist = rhi::history_state(after);
        EXPECT_EQ(hist->done.event_count(), c.events) << c.what;
        EXPECT_EQ(hist->done.items().size(), c.items) << c.what;
        const std::optional<rcs::EditorState> undone = hist_command(false, after);
        ASSERT_EQ(undone.has_value(), c.undone.has_value()) << c.what;
        if (!undone) continue;
        EXPECT_EQ(hist_doc(*undone), *c.undone) << c.what;
        EXPECT_EQ(rc_selection(undone->selection()), c.selection) << c.what;
        EXPECT_FALSE(hist_command(false, *undone)) << c.what;
        const std::optional<rcs::EditorState> redone = hist_command(true, *undone);
        ASSERT_TRUE(redone) << c.what;
        EXPECT_EQ(hist_doc(*redone), "doc(paragraph(\"Xabc\"))") << c.what;
    }
}

TEST(RichHistory, AppendedTransactionsJoinTheirEvent) {
    // The trailing node appends a paragraph after the change that ends the document with a rule.
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"a<a>"})}), {rhi::history(), kiv_base::rich_editor::extensions::trailing_node::trailing_node({})});
    rcs::Transaction tr = state.tr();
    tr.replace(3, 3, Slice(Fragment::from(doc({hr()}).node.child(0)), 0, 0));
    state = hist_apply(state, std::move(tr));
    EXPECT_EQ(hist_doc(state), "doc(paragraph(\"a\"), horizontal_rule, paragraph)");
    EXPECT_EQ(rhi::history_state(state)->done.event_count(), 1u);
    auto undone = hist_command(false, state);
    ASSERT_TRUE(undone);
    EXPECT_EQ(hist_doc(*undone), "doc(paragraph(\"a\"))");
    auto redone = hist_command(true, *undone);
    ASSERT_TRUE(redone);
    EXPECT_EQ(hist_doc(*redone), "doc(paragraph(\"a\"), horizontal_rule, paragraph)");
}

TEST(RichHistory, DepthTrimsInBatches) {
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"<a>"})}), {rhi::history(100)});
    std::vector<size_t> counts;
    for (int i = 0; i < 121; ++i) {
        clock.wait(1000);
        state = hist_type(state, "a");
        counts.push_back(rhi::history_state(state)->done.event_count());
    }
    EXPECT_EQ(counts[119], 120u);
    EXPECT_EQ(counts[120], 100u) << "the 121st event trims back to the depth";
    // Undoing every remaining event leaves the 21 oldest characters.
    for (int i = 0; i < 100; ++i) state = *hist_command(false, state);
    EXPECT_EQ(state.doc().child(0).text_content(), std::string(21, 'a'));
    EXPECT_FALSE(rhi::undo(state, nullptr));
    // Scripts cannot ask for more than the cap.
    EXPECT_EQ(rhi::History(1'000'000'000).depth(), rhi::kMaxHistoryDepth);
}

// Unrecorded changes between the events: trimming past the depth drops the map-only items before
// the cut with the events, and the branch's count of map-only items stays the number it holds.
TEST(RichHistory, TrimmingPastTheDepthKeepsTheMapOnlyCount) {
    HistClockFixture clock;
    rcs::EditorState state = rc_state(doc({p({"<a>"})}), {rhi::history(10)});
    const auto map_only_held = [](const rhi::Branch& branch) {
        size_t n = 0;
        for (size_t i = 0; i < branch.items().size(); ++i) n += branch.items().at(i)->step ? 0 : 1;
        return n;
    };
    for (int i = 0; i < 40; ++i) {
        clock.wait(1000);
        state = hist_type(state, "a");
        rcs::Transaction other = state.tr();
        other.insert_text("o", 1, 1);
        other.set_meta("addToHistory", Json(false));
        state = hist_apply(state, std::move(other));
        const rhi::Branch& done = rhi::history_state(state)->done;
        ASSERT_EQ(done.map_only_count(), map_only_held(done)) << "after event " << i + 1;
    }
    const rhi::Branch& done = rhi::history_state(state)->done;
    EXPECT_LE(done.event_count(), 30u);
    EXPECT_LT(done.map_only_count(), 40u) << "some were dropped with the oldest events";
    // Undoing every event left takes back only recorded characters.
    const size_t events = done.event_count();
    for (size_t i = 0; i < events; ++i) state = *hist_command(false, state);
    EXPECT_EQ(state.doc().child(0).text_content(), std::string(40, 'o') + std::string(40 - events, 'a'));
}

// The steps of one transaction become items in order: a step whose inverse merges with the item
// before it (the last of the branch, or one of the same transaction) takes that item's place, the
// others follow it; undo restores the document before the transaction and redo the one after it.
TEST(RichHistory, StepsOfOneTransactionMergeIntoTheItemsBeforeThem) {
    using Op = std::function<void(rcs::Transaction&)>;
    const auto type = [](std::string text, size_t at) { return Op([=](rcs::Transaction& tr) { tr.insert_text(text, at, at); }); };
    const auto strong = [](size_t from, size_t to) {
        return Op([=](rcs::Transaction& tr) { tr.add_mark(from, to, rich_schema().mark("strong", std::nullopt).value()); });
    };
    struct MergeCase {
        const char* what;
        std::vector<std::vector<Op>> transactions;  // applied 10 ms apart, one event
        const char* after;
        size_t items;
    };
    const std::vector<MergeCase> cases = {
        {"one step", {{type("x", 1)}}, "doc(paragraph(\"xab\"))", 1},
        {"adjacent typing merges within the transaction", {{type("x", 1), type("y", 2), type("z", 3)}},
         "doc(paragraph(\"xyzab\"))", 1},
        {"a mark step between keeps its own item", {{type("x", 1), type("y", 2), strong(1, 3), type("z", 4)}},
         "doc(paragraph(strong(\"xy\"), \"azb\"))", 3},
        {"steps apart stay apart", {{type("x", 1), type("y", 4)}}, "doc(paragraph(\"xaby\"))", 2},
        {"the first step merges with the branch's last item", {{type("x", 1)}, {type("y", 2), type("z", 3)}},
         "doc(paragraph(\"xyzab\"))", 1},
        {"a merged first step, then one apart", {{type("x", 1)}, {type("y", 2), type("z", 5)}},
         "doc(paragraph(\"xyabz\"))", 2},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        HistClockFixture clock;
        const rcs::EditorState start = rc_state(doc({p({"ab<a>"})}), {rhi::history()});
        rcs::EditorState state = start;
        for (const std::vector<Op>& ops : c.transactions) {
            clock.wait(10);
            rcs::Transaction tr = state.tr();
            for (const Op& op : ops) op(tr);
            state = hist_apply(state, std::move(tr));
        }
        EXPECT_EQ(hist_doc(state), c.after);
        const auto hist = rhi::history_state(state);
        EXPECT_EQ(hist->done.items().size(), c.items);
        EXPECT_EQ(hist->done.event_count(), 1u);
        const auto undone = hist_command(false, state);
        ASSERT_TRUE(undone);
        EXPECT_EQ(hist_doc(*undone), hist_doc(start));
        EXPECT_EQ(rc_selection(undone->selection()), rc_selection(start.selection()));
        EXPECT_FALSE(rhi::undo(*undone, nullptr));
        const auto redone = hist_command(true, *undone);
        ASSERT_TRUE(redone);
        EXPECT_EQ(hist_doc(*redone), c.after);
    }
}

// The item sequence behind a branch: pushes, prefixes cut inside full chunks and inside the last
// one, and pushes after a prefix (which share the longer sequence's chunks) read back as a plain
// list would, and never disturb the sequences they were made from.
// An item whose map's first range starts at `n`, and a sequence read back as those starts.
std::shared_ptr<const rhi::Item> seq_item(size_t n) {
    return std::make_shared<const rhi::Item>(rhi::Item{rhi::StepMap::single(n, 0, 1), nullptr, std::nullopt, std::nullopt});
}
std::vector<size_t> seq_read(const rhi::ItemSeq& seq) {
    std::vector<size_t> out;
    for (size_t i = 0; i < seq.size(); ++i) out.push_back(seq.at(i)->map.ranges()[0]);
    return out;
}

TEST(RichHistory, ItemSequencesReadBackAcrossChunksAndPrefixes) {
    std::vector<std::pair<rhi::ItemSeq, std::vector<size_t>>> kept;
    rhi::ItemSeq seq;
    std::vector<size_t> model;
    size_t next = 0;
    // Grow to 70 (past four full chunks), then cut to each length in the table and grow again.
    for (size_t cut : std::vector<size_t>{70, 33, 32, 47, 16, 15, 0, 64, 1}) {
        while (model.size() < 70) {
            seq = seq.push_back(seq_item(next));
            model.push_back(next++);
        }
        kept.emplace_back(seq, model);
        seq = seq.prefix(cut);
        model.resize(cut);
        ASSERT_EQ(seq_read(seq), model) << "after a cut to " << cut;
        kept.emplace_back(seq, model);
        for (int i = 0; i < 20; ++i) {
            seq = seq.push_back(seq_item(next));
            model.push_back(next++);
        }
        ASSERT_EQ(seq_read(seq), model) << "pushed after a cut to " << cut;
    }
    std::vector<rhi::ItemPtr> many;
    for (size_t i = 0; i < 40; ++i) many.push_back(seq_item(1000 + i));
    const rhi::ItemSeq appended = seq.prefix(5).append(many);
    std::vector<size_t> expected(model.begin(), model.begin() + 5);
    for (size_t i = 0; i < 40; ++i) expected.push_back(1000 + i);
    EXPECT_EQ(seq_read(appended), expected);
    EXPECT_EQ(seq_read(rhi::ItemSeq::from(appended.to_vector())), expected);
    for (const auto& [old, values] : kept) EXPECT_EQ(seq_read(old), values);
}

// Sequences cut at the front (as a branch past its depth drops its oldest events): cuts inside the
// first chunk, at chunk ends, across several chunks and into the last one, each followed by pushes
// (which claim or copy the shared last chunk), further cuts at either end and a long append, read
// back as a plain list would; the sequences they were made from read as before.
TEST(RichHistory, ItemSequencesCutAtTheFront) {
    struct Case {
        size_t grow, skip, push, keep;
    };
    const std::vector<Case> cases = {
        {70, 5, 20, 30}, {70, 16, 3, 2}, {70, 33, 40, 60}, {70, 64, 1, 1}, {70, 69, 30, 29},
        {40, 0, 5, 44},  {12, 7, 20, 3}, {16, 16, 2, 1},   {100, 90, 0, 4}, {33, 17, 15, 31},
    };
    std::vector<std::pair<rhi::ItemSeq, std::vector<size_t>>> kept;
    size_t next = 0;
    for (const Case& c : cases) {
        rhi::ItemSeq seq;
        std::vector<size_t> model;
        for (size_t i = 0; i < c.grow; ++i) {
            seq = seq.push_back(seq_item(next));
            model.push_back(next++);
        }
        kept.emplace_back(seq, model);
        rhi::ItemSeq cut = seq.suffix(c.skip);
        std::vector<size_t> cut_model(model.begin() + static_cast<std::ptrdiff_t>(std::min(c.skip, model.size())), model.end());
        ASSERT_EQ(seq_read(cut), cut_model) << "cut " << c.skip << " of " << c.grow;
        kept.emplace_back(cut, cut_model);
        for (size_t i = 0; i < c.push; ++i) {
            cut = cut.push_back(seq_item(next));
            cut_model.push_back(next++);
        }
        ASSERT_EQ(seq_read(cut), cut_model) << "pushed after cutting " << c.skip << " of " << c.grow;
        // Pushing onto the longer sequence now copies the chunk the cut one wrote into.
        seq = seq.push_back(seq_item(next));
        model.push_back(next++);
        ASSERT_EQ(seq_read(seq), model);
        const rhi::ItemSeq front = cut.prefix(c.keep);
        cut_model.resize(std::min(c.keep, cut_model.size()));
        ASSERT_EQ(seq_read(front), cut_model) << "kept " << c.keep << " after cutting " << c.skip;
        std::vector<rhi::ItemPtr> many;
        std::vector<size_t> expected = cut_model;
        for (size_t i = 0; i < 40; ++i) {
            many.push_back(seq_item(next));
            expected.push_back(next++);
        }
        const rhi::ItemSeq appended = front.append(many);
        ASSERT_EQ(seq_read(appended), expected);
        ASSERT_EQ(seq_read(appended.suffix(3).push_back(seq_item(next))),
                  [&] {
                      std::vector<size_t> e(expected.begin() + 3, expected.end());
                      e.push_back(next);
                      return e;
                  }());
        ++next;
        EXPECT_TRUE(cut.suffix(cut.size()).empty());
    }
    for (const auto& [old, values] : kept) EXPECT_EQ(seq_read(old), values);
}

TEST(RichHistory, LongRunsStayBounded) {
    HistClockFixture clock;
    // 100,000 recorded edits (a character typed, then deleted), each its own event: at most 120
    // events, the items bounded with them.
    rcs::EditorState state = rc_state(doc({p({"<a>"})}), {rhi::history(100)});
    size_t most_items = 0;
    for (int i = 0; i < 100000; ++i) {
        clock.wait(1000);
        rcs::Transaction tr = state.tr();
        if (i % 2 == 0) {
            tr.insert_text("b", 1, 1);
        } else {
            tr.delete_(1, 2);
        }
        state = hist_apply(state, std::move(tr));
        most_items = std::max(most_items, rhi::history_state(state)->done.items().size());
    }
    EXPECT_LE(rhi::history_state(state)->done.event_count(), 120u);
    EXPECT_LE(most_items, 121u);
    // 100,000 unrecorded edits before a recorded one fold into its step.
    rcs::EditorState mixed = rc_state(doc({p({"<a>"})}), {rhi::history(100)});
    mixed = hist_type(mixed, "z");
    size_t most = 0;
    const auto unrecorded = [&](bool insert, std::string_view text) {
        rcs::Transaction tr = mixed.tr();
        if (insert) {
            tr.insert_text(text, 1, 1);
        } else {
            tr.delete_(1, 2);
        }
        tr.set_meta("addToHistory", Json(false));
        mixed = hist_apply(mixed, std::move(tr));
        most = std::max(most, rhi::history_state(mixed)->done.items().size());
    };
    for (int i = 0; i < 100000; ++i) unrecorded(i % 2 == 0, "u");
    unrecorded(true, "uu");
    EXPECT_EQ(hist_doc(mixed), "doc(paragraph(\"uuz\"))");
    EXPECT_LE(most, rhi::kMapOnlyCompactLimit + 2);
    auto undone = hist_command(false, mixed);
    ASSERT_TRUE(undone);
    EXPECT_EQ(hist_doc(*undone), "doc(paragraph(\"uu\"))") << "the recorded z is undone";
}

// Random recorded edits (typing, deleting, splitting) with random pauses; undoing every event
// gives back the first document and selection, and redoing all gives the last.
RC_GTEST_PROP(RichHistoryProps, UndoAllRestoresRedoAllReapplies, ()) {
    {
        HistClockFixture clock;
        // Characters above U+FFFF too: a random position can fall between the two units of one.
        const rcs::EditorState start =
            rc_state(doc({p({"ab<a>c\xF0\x9F\x98\x80" "d"}), p({"ef"})}), {rhi::history(1000)});
        rcs::EditorState state = start;
        const int count = *::rc::gen::inRange(1, 25);
        for (int i = 0; i < count; ++i) {
            clock.wait(*::rc::gen::element<uint64_t>(0, 100, 700));
            const size_t size = state.doc().content_size();
            const size_t a = *::rc::gen::inRange<size_t>(0, size + 1);
            const size_t b = *::rc::gen::inRange<size_t>(0, size + 1);
            rcs::Transaction tr = state.tr();
            tr.set_selection(rcs::Selection::near(ResolvedPos::resolve(state.doc(), std::min(a, b)).value()));
            const int kind = *::rc::gen::inRange(0, 3);
            if (kind == 0) tr.insert_text(*::rc::gen::element<std::string>("x", "yz", "\xC3\xA9", "\xF0\x9F\x98\x81"));
            if (kind == 1) tr.delete_range(std::min(a, b), std::max(a, b));
            if (kind == 2) tr.delete_selection();
            if (!tr.doc_changed()) continue;
            auto applied = state.apply(std::move(tr));
            RC_ASSERT(bool(applied));
            state = applied.value();
        }
        const rcs::EditorState last = state;
        while (rhi::undo(state, nullptr)) state = *hist_command(false, state);
        RC_ASSERT(state.doc() == start.doc());
        RC_ASSERT(state.selection().eq(start.selection()));
        while (rhi::redo(state, nullptr)) state = *hist_command(true, state);
        RC_ASSERT(state.doc() == last.doc());
    }
}

}  // namespace
}  // namespace rich_command_test
