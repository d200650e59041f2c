// Whole commits: what a commit hands out, in the order of the round's phases, how many rounds the
// work between rounds asks for, and the closures that ran after the app's answers.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string_view>

namespace kiv_core {
namespace kt = kiv_core::testing;
using core::ListBind;

namespace {

struct RoundCommit : ::testing::Test {
    kt::CoreHarness h;
};

TEST_F(RoundCommit, NothingToDoHandsOutNothingAndKeepsTheBatchNumber) {
    h.commit();
    const uint64_t before = h.core.batches;
    EXPECT_FALSE(h.core.commit());
    EXPECT_EQ(h.core.batches, before);
    EXPECT_EQ(h.core.cycle.last_rounds, 1u);
    EXPECT_TRUE(h.core.mount.empty());
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(RoundCommit, ALoneLayoutAnimationIsDroppedWithoutABatch) {
    h.commit();
    const uint64_t before = h.core.batches;
    h.core.root_layout_animation = ops::LayoutAnimation{};
    EXPECT_FALSE(h.core.commit());
    EXPECT_TRUE(h.core.mount.empty());
    EXPECT_FALSE(h.core.root_layout_animation);
    EXPECT_EQ(h.core.batches, before);
}

TEST_F(RoundCommit, TheLayoutAnimationLeadsTheBatchAndEarlyItemsGoBeforeIt) {
    h.commit();
    h.view(2, 1, 10, 10);
    h.core.root_layout_animation = ops::LayoutAnimation{};
    h.core.cycle.early_items.push_back(mount::item::Delete{77});
    const std::string listing = h.commit();
    EXPECT_EQ(listing.substr(0, listing.find('\n', listing.find('\n') + 1) + 1),
              "Delete #77\nLayoutAnimation\n");
    EXPECT_TRUE(h.core.cycle.early_items.empty());
}

// The items of one batch follow the order of the phases that made them: what a phase queues is
// seen by the later phases of the same round.
TEST_F(RoundCommit, ABatchFollowsThePhaseOrder) {
    struct Case {
        const char* name;
        std::function<void(kt::CoreHarness&)> work;
        std::vector<std::string_view> kinds;
        const char* items;
    };
    const Case cases[] = {
        {"the flush (13) before the layout it causes (14)",
         [](kt::CoreHarness& f) {
             f.core.mark(f.key(2), core::dirty::VIEW_STYLE);
             f.style(2, kt::CoreHarness::sized(60, 60));
         },
         {"ViewStyle", "Frame"}, "ViewStyle #2\nFrame #2\n"},
        {"a layout animation (11) leads the round's frames",
         [](kt::CoreHarness& f) {
             f.core.root_layout_animation = ops::LayoutAnimation{};
             f.style(2, kt::CoreHarness::sized(60, 60));
         },
         {"LayoutAnimation", "Frame"}, "LayoutAnimation\nFrame #2\n"},
        {"a new text is laid out (14) before it is sent (23)",
         [](kt::CoreHarness& f) {
             f.create(3, ops::Tag::Text);
             f.insert(1, 3);
             f.create_text(4, "ab");
             f.insert(3, 4);
         },
         {"Create", "Frame", "Text"}, "Create #3\nFrame #3\nText #3\n"},
        {"commands are routed (26) after the round's items",
         [](kt::CoreHarness& f) {
             f.core.commands.emplace_back(2, ops::command::Focus{});
             f.core.mark(f.key(2), core::dirty::VIEW_STYLE);
         },
         {"ViewStyle", "Command"}, "ViewStyle #2\nCommand #2\n"},
        {"the tree order goes out after the last round",
         [](kt::CoreHarness& f) {
             f.core.settling.settled.tree_order_wanted = true;
             f.view(4, 1, 5, 5);
         },
         {"Create", "Frame", "Order"}, "Create #4\nFrame #4\nOrder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh;
        fresh.view(2, 1, 10, 10);
        fresh.commit();
        c.work(fresh);
        // Each kept line shortened to its item and node.
        std::string listing = fresh.commit(c.kinds), kept;
        for (size_t at = 0; at < listing.size();) {
            const size_t end = listing.find('\n', at);
            const std::string line = listing.substr(at, end - at);
            const size_t first = line.find(' ');
            const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
            kept += (line.rfind("Order", 0) == 0 ? std::string("Order") : line.substr(0, second)) + "\n";
            at = end + 1;
        }
        EXPECT_EQ(kept, c.items);
    }
}

TEST_F(RoundCommit, AKeyboardChangeAnimatesOnceWithItsTime) {
    h.commit();
    h.core.cycle.keyboard_changed = true;
    h.core.cycle.keyboard_animation = 0.25f;
    h.view(2, 1, 10, 10);
    auto batch = h.core.commit();
    ASSERT_TRUE(batch);
    auto* animation = std::get_if<mount::item::LayoutAnimation>(&batch->items.front());
    ASSERT_TRUE(animation && animation->animation && animation->animation->update);
    EXPECT_FLOAT_EQ(animation->animation->update->duration_ms, 250.0f);
    EXPECT_EQ(animation->animation->update->curve.kind, ops::LayoutCurve::Kind::Keyboard);

    // A pending animation is not replaced by a keyboard change in the same frame.
    ops::LayoutAnimation own;
    own.create = ops::LayoutTransition{};
    h.core.root_layout_animation = own;
    h.core.cycle.keyboard_changed = true;
    h.view(3, 1, 10, 10);
    batch = h.core.commit();
    ASSERT_TRUE(batch);
    animation = std::get_if<mount::item::LayoutAnimation>(&batch->items.front());
    ASSERT_TRUE(animation && animation->animation);
    EXPECT_EQ(*animation->animation, own);
}

// What asks for further rounds, and the cap of nine rounds per commit.
struct RoundCase {
    const char* name;
    // How often the bind of list 5 queues itself again (-1: for ever).
    int rebinds;
    bool spacer, culling, late_style, attached;
    uint32_t rounds;
};

TEST_F(RoundCommit, FurtherRoundsFollowTheirRequestsUpToNine) {
    const RoundCase cases[] = {
        {"nothing", 0, false, false, false, false, 1},
        {"spacer resized", 0, true, false, false, false, 2},
        {"culling changed", 0, false, true, false, false, 2},
        {"late layout style", 0, false, false, true, false, 2},
        {"views attached", 0, false, false, false, true, 2},
        {"culling and late style wait their turn", 0, true, true, true, true, 4},
        {"a bind that binds again three times", 3, false, false, false, false, 5},
        {"a bind that never settles", -1, false, false, false, false, 9},
    };
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh;
        core::RoundState& r = fresh.core.cycle;
        int left = c.rebinds;
        int bound = 0;
        r.has_list_state = [](uint32_t list) { return list == 5; };
        r.bind_cell = [&](uint32_t list, std::pair<uint32_t, uint32_t>) {
            ++bound;
            if (left != 0) {
                if (left > 0) --left;
                r.list_binds.push_back(ListBind{list, {{0, 0}}});
            }
        };
        if (c.rebinds != 0) r.list_binds.push_back(ListBind{5, {{0, 0}}});
        r.spacer_resized = c.spacer;
        r.culling_changed = c.culling;
        r.late_layout_style = c.late_style;
        r.views_attached = c.attached;
        fresh.commit();
        EXPECT_EQ(r.last_rounds, c.rounds);
        EXPECT_FALSE(r.spacer_resized);
        EXPECT_FALSE(r.views_attached);
    }
}

TEST_F(RoundCommit, ARunawayWatchWaitsForTheNextCommitWhichRunsNineRoundsAgain) {
    core::RoundState& r = h.core.cycle;
    r.has_list_state = [](uint32_t) { return true; };
    int bound = 0;
    r.bind_cell = [&](uint32_t list, std::pair<uint32_t, uint32_t> cell) {
        ++bound;
        r.list_binds.push_back(ListBind{list, {cell}});
    };
    r.list_binds.push_back(ListBind{5, {{1, 2}}});
    h.commit();
    EXPECT_EQ(r.last_rounds, 9u);
    EXPECT_EQ(bound, 8);
    ASSERT_EQ(r.list_binds.size(), 1u);
    h.commit();
    EXPECT_EQ(r.last_rounds, 9u);
    EXPECT_EQ(bound, 16);
}

TEST_F(RoundCommit, ScrollBarChecksAskForARoundOnlyWhenTheListMoved) {
    core::RoundState& r = h.core.cycle;
    // A check queued before the commit is taken by its first round and asks for no further one,
    // in this commit or the next.
    h.core.pending_scrollbars.push_back(h.core.root);
    h.commit();
    EXPECT_EQ(r.last_rounds, 1u);
    EXPECT_TRUE(h.core.pending_scrollbars.empty());
    h.commit();
    EXPECT_EQ(r.last_rounds, 1u);
    // A check queued between rounds asks for one more, which takes it.
    bool queued = false;
    r.list_binds.push_back(ListBind{4, {}});
    r.has_list_state = [&](uint32_t) {
        if (!queued) h.core.pending_scrollbars.push_back(h.core.root);
        queued = true;
        return false;
    };
    h.commit();
    EXPECT_EQ(r.last_rounds, 2u);
    EXPECT_TRUE(h.core.pending_scrollbars.empty());
}

TEST_F(RoundCommit, ABindWaitsAcrossCommitsUntilItsListHasAState) {
    core::RoundState& r = h.core.cycle;
    bool state = false;
    std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> bound;
    r.has_list_state = [&](uint32_t list) { return state && list == 9; };
    r.bind_cell = [&](uint32_t list, std::pair<uint32_t, uint32_t> cell) { bound.emplace_back(list, cell); };
    r.list_binds.push_back(ListBind{9, {{0, 4}, {1, 5}}});
    r.list_binds.push_back(ListBind{3, {{0, 1}}});
    h.commit();
    h.commit();
    EXPECT_TRUE(bound.empty());
    EXPECT_EQ(r.list_binds.size(), 2u);
    EXPECT_EQ(r.last_rounds, 1u);

    state = true;
    h.commit();
    EXPECT_EQ(bound, (std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>>{{9, {0, 4}}, {9, {1, 5}}}));
    // The list without a state keeps waiting; one further round followed the bind.
    ASSERT_EQ(r.list_binds.size(), 1u);
    EXPECT_EQ(r.list_binds[0].list, 3u);
    EXPECT_EQ(r.last_rounds, 2u);
}

struct DueAnswers : ::testing::Test {
    kt::CoreHarness h;
    log::Capture logs;
    uint32_t queued = 0;

    DueAnswers() { h.core.events.clear(); }
    element::task::Executor& executor() { return *h.core.comps().executor; }
    // What a closure does: queues an action (a call's answer) on the executor.
    void queue_action() {
        executor().act(element::task::Action::of(core::actions::Settle{++queued, element::Json(nullptr)}));
    }
    // The actions the core has applied so far.
    int applied() { return int(h.settled_calls().size()); }
    void due(element::task::AfterAnswer answer) {
        executor().after_answer(std::move(answer));
        executor().hand_answers();
    }
};

TEST_F(DueAnswers, ClosuresRunInOrderEachFollowedByTheActions) {
    std::vector<int> ran;
    due({[&] { ran.push_back(applied()); queue_action(); }, {}});
    due({[&] { ran.push_back(applied()); queue_action(); }, {}});
    h.commit();
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(applied(), 2);
    EXPECT_FALSE(executor().has_due_answers());
}

TEST_F(DueAnswers, AClosureWhoseOwnerWasDisposedNeverRunsAndAppliesNoActions) {
    element::reactive::Owner owner;
    {
        auto entered = h.core.comps().runtime.enter();
        owner = element::reactive::create_root([] {});
    }
    bool ran = false;
    due({[&] { ran = true; queue_action(); }, owner});
    {
        auto entered = h.core.comps().runtime.enter();
        owner.dispose();
    }
    h.commit();
    EXPECT_FALSE(ran);
    EXPECT_EQ(applied(), 0);
}

TEST_F(DueAnswers, ALiveOwnerIsCurrentWhileItsClosureRuns) {
    element::reactive::Owner owner;
    {
        auto entered = h.core.comps().runtime.enter();
        owner = element::reactive::create_root([] {});
    }
    std::optional<element::reactive::Owner> seen;
    due({[&] { seen = element::reactive::Owner::current(); queue_action(); }, owner});
    h.commit();
    EXPECT_EQ(seen, owner);
    EXPECT_EQ(applied(), 1);
}

TEST_F(DueAnswers, AFailureNoComponentOwnsIsLoggedOnceAndTheNextClosureStillRuns) {
    bool second = false;
    int before_second = -1;
    due({[&] { queue_action(); throw std::runtime_error("boom"); }, {}});
    due({[&] { second = true; before_second = applied(); }, {}});
    h.commit();
    EXPECT_TRUE(second);
    EXPECT_EQ(logs.messages("js"), std::vector<std::string>{"a closure after the app's answer failed: boom"});
    // What the failing closure queued was applied before the next one ran.
    EXPECT_EQ(before_second, 1);
}

}  // namespace
}  // namespace kiv_core
