#include "kiv-core/reactive/graph.h"
#include "kiv-core/fatal.h"
#include "kiv-core/reactive/freed_rows.h"
#include "kiv-core/reactive/scope.h"
#include "kiv-core/tests/reactive/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <string>
#include <utility>
#include <vector>

namespace kiv_core::reactive::testing {
namespace {

class Fixture : public ::testing::Test {
protected:
    TGraph g;
    Current current{g};
    std::vector<std::string> log;

    Row signal(int v) { return g.signal(val(v), by_value()).first; }
    int get(Row r) { return *g.nodes[r].value; }
    int read(Row r) {
        g.track_read(r);
        return g.nodes[r].value ? *g.nodes[r].value : -1;
    }
    void set(Row r, int v) { g.write(r, val(v)); }
    Row memo(std::function<int()> f) {
        return g.memo(compute([f](TestHost::Value) { return std::optional(val(f())); }), {}, by_value(),
                      false);
    }
    Row effect(std::function<void()> f, NodeKind kind = NodeKind::RenderEffect) {
        return g.effect(kind, compute([f](TestHost::Value) {
                            f();
                            return std::optional<TestHost::Value>(TestHost::Value{});
                        }),
                        {});
    }
    void cleanup(std::string name) {
        auto back = g.on_cleanup([this, name] { log.push_back(name); });
        ASSERT_FALSE(back.has_value());
    }
};

using ReactiveGraph = Fixture;

TEST_F(ReactiveGraph, FirstRowOfANewGraphIsRowZeroWithGenerationOne) {
    auto [row, generation] = g.signal(val(1), by_value());
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(generation, 1u);
}

TEST_F(ReactiveGraph, ReusedRowGenerationWrapsPastTheTopToOne) {
    Row r = signal(1);
    g.nodes[r].generation = 0xFFFFFFFE;
    g.dispose(r);
    EXPECT_EQ(g.alloc(NodeKind::Signal), r);
    EXPECT_EQ(g.nodes[r].generation, 0xFFFFFFFFu);
    g.dispose(r);
    EXPECT_EQ(g.alloc(NodeKind::Signal), r);
    EXPECT_EQ(g.nodes[r].generation, 1u);
}

TEST_F(ReactiveGraph, RowFreedLastIsReusedFirstWithTheNextGeneration) {
    Row a = signal(1), b = signal(2);
    g.dispose(a);
    g.dispose(b);
    EXPECT_EQ(g.nodes[b].kind, NodeKind::Free);
    EXPECT_TRUE(g.nodes[b].disposed);
    EXPECT_EQ(g.nodes[b].generation, 1u);  // disposal leaves the generation alone
    auto [row, generation] = g.signal(val(3), by_value());
    EXPECT_EQ(row, b);
    EXPECT_EQ(generation, 2u);
    EXPECT_FALSE(g.nodes[row].disposed);
}

TEST_F(ReactiveGraph, ReachingTheRowLimitIsFatalInsteadOfAliasingASentinel) {
    g.set_row_limit_for_testing(2);
    signal(1);
    signal(2);
    try {
        signal(3);
        FAIL();
    } catch (const Fatal& e) {
        EXPECT_STREQ(e.what(), "the reactive graph holds too many rows");
    }
    EXPECT_EQ(g.nodes.size(), 2u);
}

TEST_F(ReactiveGraph, ReservedRowsAreNeverLookedUp) {
    g.dispose(NO_ROW);
    g.dispose(DISPOSED_OWNER);
    g.dispose(0xFFFFFFFE);
    EXPECT_EQ(g.nodes.size(), 0u);
    EXPECT_THROW(g.dispose(5), Fatal);  // a real row beyond the table is a broken invariant
}

TEST_F(ReactiveGraph, DisposingAnOwnerDisposesChildrenLastFirstThenRunsCleanupsLastFirst) {
    Row root = g.new_root();
    with_owner<TestHost>(root, [&] {
        Row c1 = g.new_root();  // roots are not owned: use owned signals carrying cleanups below
        (void)c1;
        effect([&] { cleanup("c1"); });
        effect([&] { cleanup("c2"); });
        cleanup("k1");
        cleanup("k2");
    });
    g.dispose(root);
    EXPECT_EQ(log, (std::vector<std::string>{"c2", "c1", "k2", "k1"}));
}

// A root goes with what it owns whether every owned row is a leaf or one of them, anywhere among
// them, owns rows of its own: owned rows last made first, each with what it owns before its own
// cleanups, the root's cleanups last. Every row it owned is freed and gives its value back; a row a
// root's cleanup makes it own again stays.
TEST_F(ReactiveGraph, ARootGoesWithItsOwnedRowsInOrderWhereverAnOwnedRowOwnsRows) {
    struct Case {
        const char* name;
        // Makes the root's rows under it; the values they hold are counted in `held`.
        std::function<void(int& held)> make;
        std::vector<std::string> order;
    };
    const auto leaf_signal = [&](int& held) {
        ++held;
        return signal(1);
    };
    const auto owning_effect = [&](const char* name) {
        effect([&, name] {
            effect([&, name] { cleanup(std::string(name) + " inner"); });
            cleanup(std::string(name) + " outer");
        });
    };
    const Case cases[] = {
        {"leaves only",
         [&](int& held) {
             const Row s = leaf_signal(held);
             ++held;
             memo([&, s] { return read(s) + 1; });
             effect([&, s] { read(s); });
             cleanup("root");
         },
         {"root"}},
        {"an owning row between leaves",
         [&](int& held) {
             leaf_signal(held);
             owning_effect("a");
             leaf_signal(held);
             cleanup("root");
         },
         {"a inner", "a outer", "root"}},
        {"owning rows first and last",
         [&](int& held) {
             owning_effect("a");
             leaf_signal(held);
             owning_effect("b");
             cleanup("root 1");
             cleanup("root 2");
         },
         {"b inner", "b outer", "a inner", "a outer", "root 2", "root 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Row root = g.new_root();
        int held = 0;
        with_owner<TestHost>(root, [&] { c.make(held); });
        std::vector<Row> owned;
        for (const OwnedRow& o : g.nodes[root].owned) owned.push_back(o.row);
        const int freed = g.host.freed;
        g.dispose(root);
        EXPECT_EQ(log, c.order);
        EXPECT_EQ(g.host.freed - freed, held);
        EXPECT_EQ(g.nodes[root].kind, NodeKind::Free);
        for (Row r : owned) EXPECT_EQ(g.nodes[r].kind, NodeKind::Free) << r;
    }
    // A cleanup that makes the root own a row again: the row stays.
    Row root = g.new_root();
    Row again = NO_ROW;
    with_owner<TestHost>(root, [&] {
        effect([] {});
        const auto back = g.on_cleanup([&] { again = with_owner<TestHost>(root, [&] { return signal(5); }); });
        ASSERT_FALSE(back.has_value());
    });
    g.dispose(root);
    ASSERT_NE(again, NO_ROW);
    EXPECT_EQ(g.nodes[again].kind, NodeKind::Signal);
    EXPECT_FALSE(g.nodes[again].disposed);
    EXPECT_EQ(get(again), 5);
}

TEST_F(ReactiveGraph, DisposingARowTwiceRunsItsCleanupsOnce) {
    Row root = g.new_root();
    with_owner<TestHost>(root, [&] { cleanup("k"); });
    g.dispose(root);
    g.dispose(root);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ReactiveGraph, ARowDisposedDirectlyAndReusedIsNotDisposedThroughItsOldOwner) {
    Row owner = g.new_root();
    Row child = with_owner<TestHost>(owner, [&] { return signal(1); });
    g.dispose(child);
    // The freed row is reused by an unrelated signal that belongs to no owner.
    Row stranger = signal(2);
    ASSERT_EQ(stranger, child);
    g.dispose(owner);
    EXPECT_FALSE(g.nodes[stranger].disposed);
    EXPECT_EQ(get(stranger), 2);
}

TEST_F(ReactiveGraph, FreedRowsKeepShortListsForTheirNextOccupantAndGiveLongOnesBack) {
    struct Case {
        const char* name;
        size_t width;
        bool kept;
    };
    // Each case: a root owning a memo that reads `width` signals, an effect per signal that reads it
    // and the memo (so the memo has `width` observers too), and a cleanup per effect.
    const Case cases[] = {{"short lists", 8, true}, {"the longest lists a row had", 4'000, false}};
    for (const Case& c : cases) {
        Row root = g.new_root();
        Row wide = NO_ROW;
        with_owner<TestHost>(root, [&] {
            std::vector<Row> signals;
            for (size_t i = 0; i < c.width; ++i) signals.push_back(signal(int(i)));
            wide = memo([&, signals] {
                int sum = 0;
                for (Row s : signals) sum += read(s);
                return sum;
            });
            for (Row s : signals)
                effect([&, s, wide] {
                    read(s);
                    read(wide);
                    cleanup("effect");
                });
        });
        ASSERT_EQ(g.nodes[wide].sources.size(), c.width) << c.name;
        ASSERT_EQ(g.nodes[wide].observers.size(), c.width) << c.name;
        g.dispose(root);
        EXPECT_EQ(g.nodes[wide].kind, NodeKind::Free) << c.name;
        EXPECT_EQ(g.nodes[wide].sources.capacity() >= c.width, c.kept) << c.name;
        EXPECT_EQ(g.nodes[wide].observers.capacity() >= c.width, c.kept) << c.name;
        EXPECT_LE(g.nodes[root].owned.capacity() * sizeof(OwnedRow), FREED_LIST_BYTES) << c.name;
        EXPECT_LE(freed_list_bytes(g), freed_list_bound(g.free.size())) << c.name;
        // Rows made again take the freed rows, with what they kept.
        const size_t free_rows = g.free.size();
        for (size_t i = 0; i < free_rows; ++i) signal(1);
        EXPECT_TRUE(g.free.empty()) << c.name;
    }
}

// A disposed root gives up its context frame with its row, whether the root provided the frame
// itself or took it from the owner it was made under, and its freed row is taken again clean.
TEST_F(ReactiveGraph, ADisposedRootGivesUpItsContextAndLeavesItsRowClean) {
    struct Case {
        const char* name;
        bool own_frame;
    };
    const Case cases[] = {{"the root's own frame", true}, {"the frame of the owner it was made under", false}};
    for (const Case& c : cases) {
        Row outer = g.new_root();
        auto value = val(7);
        std::weak_ptr<const int> watched = value;
        Row root = NO_ROW;
        Row inner = NO_ROW;
        with_owner<TestHost>(outer, [&] {
            if (!c.own_frame) {
                EXPECT_FALSE(g.provide(type_key<int>(), std::move(value)).has_value());
            }
            root = g.new_root();
            with_owner<TestHost>(root, [&] {
                if (c.own_frame) {
                    EXPECT_FALSE(g.provide(type_key<int>(), std::move(value)).has_value());
                }
                inner = effect([] {});
                cleanup("root");
            });
        });
        ASSERT_NE(g.nodes[root].context, nullptr) << c.name;
        g.dispose(root);
        EXPECT_EQ(log, std::vector<std::string>{"root"}) << c.name;
        EXPECT_EQ(g.nodes[root].kind, NodeKind::Free) << c.name;
        EXPECT_EQ(g.nodes[inner].kind, NodeKind::Free) << c.name;
        EXPECT_EQ(g.nodes[root].context, nullptr) << c.name;
        EXPECT_EQ(g.nodes[root].value, nullptr) << c.name;
        EXPECT_FALSE(g.nodes[root].compute) << c.name;
        // Its own frame goes with it; the owner's stays the owner's until the owner goes.
        EXPECT_EQ(watched.expired(), c.own_frame) << c.name;
        g.dispose(outer);
        EXPECT_TRUE(watched.expired()) << c.name;
        const Row again = g.signal(val(1), by_value()).first;
        EXPECT_EQ(g.nodes[again].context, nullptr) << c.name;
        EXPECT_EQ(get(again), 1) << c.name;
        log.clear();
    }
}

// What an effect is made with for its host goes into its comparator slot before its first run,
// stays there through its runs (a run knows its row as the current owner) and goes when it is
// disposed; the freed row is taken again with the slot empty.
TEST_F(ReactiveGraph, AnEffectKeepsWhatItWasMadeWithForItsHostUntilDisposed) {
    Row source = signal(1);
    Row root = g.new_root();
    std::vector<bool> seen;
    Row made = NO_ROW;
    with_owner<TestHost>(root, [&] {
        made = g.effect(NodeKind::RenderEffect, compute([&](TestHost::Value) {
                            read(source);
                            seen.push_back(g.nodes[g.owner].custom == &int_eq);
                            return std::optional<TestHost::Value>(TestHost::Value{});
                        }),
                        {}, &int_eq);
    });
    set(source, 2);
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_EQ(g.nodes[made].compare_kind, Comparator::Same);
    g.dispose(root);
    EXPECT_EQ(g.nodes[made].kind, NodeKind::Free);
    EXPECT_EQ(g.nodes[made].custom, nullptr);
    // The next rows made take the freed ones, the effect's among them, with nothing in the slot.
    const Row first = g.new_root();
    const Row second = g.new_root();
    EXPECT_TRUE(first == made || second == made);
    EXPECT_EQ(g.nodes[made].custom, nullptr);
}

TEST_F(ReactiveGraph, RowsCreatedUnderTheDisposedOwnerSentinelDieAtOnce) {
    int runs = 0;
    Row s = 0, m = 0, e = 0, root = 0;
    with_owner<TestHost>(DISPOSED_OWNER, [&] {
        s = signal(1);
        m = memo([&] { return ++runs; });
        e = effect([&] { ++runs; });
        root = g.new_root();
        auto back = g.on_cleanup([] {});
        EXPECT_TRUE(back.has_value());
        EXPECT_TRUE(g.provide(type_key<int>(), val(1)).has_value());
    });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(g.nodes[s].kind, NodeKind::Free);
    EXPECT_EQ(g.nodes[m].kind, NodeKind::Free);
    EXPECT_EQ(g.nodes[e].kind, NodeKind::Free);
    EXPECT_EQ(root, DISPOSED_OWNER);
}

TEST_F(ReactiveGraph, DisposingTheCurrentOwnerFromInsideItTurnsItIntoTheSentinel) {
    Row root = g.new_root();
    with_owner<TestHost>(root, [&] {
        g.dispose(root);
        EXPECT_EQ(g.owner, DISPOSED_OWNER);
        Row s = signal(1);
        EXPECT_TRUE(g.nodes[s].disposed);
    });
}

// Owners nest as deep as the user's code does: disposing the outermost of 10,000 or 100,000 nested
// owners takes no call per level, runs every cleanup once, the innermost first, and frees every row.
TEST_F(ReactiveGraph, DisposingADeepChainOfOwnersRunsEveryCleanupInnermostFirst) {
    for (const int depth : {10'000, 100'000}) {
        SCOPED_TRACE(depth);
        std::vector<int> order;
        std::vector<Row> chain{g.new_root()};
        for (int level = 0; level < depth; ++level)
            chain.push_back(with_owner<TestHost>(chain.back(), [&] {
                auto back = g.on_cleanup([&order, level] { order.push_back(level); });
                EXPECT_FALSE(back.has_value());
                return effect([] {});
            }));
        g.dispose(chain.front());
        ASSERT_EQ(order.size(), size_t(depth));
        EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << "the innermost owner's cleanup first";
        EXPECT_EQ(order.front(), depth - 1);
        for (Row r : chain) ASSERT_EQ(g.nodes[r].kind, NodeKind::Free);
    }
}

// A write under a chain of 10,000 or 100,000 memos, each reading the one before, leaves them pending;
// a read at the far end verifies the whole chain without a call per level, and a memo whose value
// did not change spares every memo after it a run.
TEST_F(ReactiveGraph, ADeepChainOfPendingMemosIsVerifiedWithoutRunningItAgain) {
    for (const int depth : {10'000, 100'000}) {
        SCOPED_TRACE(depth);
        int runs = 0;
        const Row source = signal(1);
        std::vector<Row> chain{memo([&] { return read(source) > 0 ? 1 : 0; })};
        for (int level = 1; level < depth; ++level) {
            const Row before = chain.back();
            chain.push_back(memo([&, before] {
                ++runs;
                return read(before);
            }));
        }
        EXPECT_EQ(read(chain.back()), 1);
        const int first_runs = runs;
        // Inside a batch the write only marks; the read verifies the chain from its far end.
        g.run_updates(false, [&] {
            set(source, 2);
            EXPECT_EQ(g.nodes[chain.back()].state, NodeState::Pending);
            EXPECT_EQ(read(chain.back()), 1);
        });
        EXPECT_EQ(runs, first_runs) << "the first memo's value stayed: nothing after it ran";
        EXPECT_EQ(g.nodes[chain.back()].state, NodeState::Clean);
        for (auto r = chain.rbegin(); r != chain.rend(); ++r) g.dispose(*r);
        g.dispose(source);
    }
}

TEST_F(ReactiveGraph, DisposedRowLeavesObserversWithOneSourceFewerAndMirroredBackSlots) {
    Row a = signal(1), b = signal(2), c = signal(3);
    int runs = 0;
    Row e1 = effect([&] { read(a), read(b), read(c), ++runs; });
    Row e2 = effect([&] { read(c), read(b), read(a); });
    g.dispose(b);
    EXPECT_EQ(g.nodes[e1].sources.size(), 2u);
    EXPECT_EQ(g.nodes[e2].sources.size(), 2u);
    EXPECT_EQ(runs, 1);
    for (Row r : {a, c, e1, e2}) {
        const auto& n = g.nodes[r];
        for (uint32_t i = 0; i < n.sources.size(); ++i) {
            const Edge e = n.sources[i];
            EXPECT_EQ(g.nodes[e.row].observers[e.slot].row, r);
            EXPECT_EQ(g.nodes[e.row].observers[e.slot].slot, i);
        }
        for (uint32_t i = 0; i < n.observers.size(); ++i) {
            const Edge e = n.observers[i];
            EXPECT_EQ(g.nodes[e.row].sources[e.slot].row, r);
            EXPECT_EQ(g.nodes[e.row].sources[e.slot].slot, i);
        }
    }
}

// A run drops the row's edges and records them again: dropping swap-removes the row from its
// source's observers and the new read appends it, so each write leaves the observers of a shared
// source in a new order, and the next write visits them in that order.
TEST_F(ReactiveGraph, ObserversOfASharedSourceRunInTheOrderTheirLastRunsLeft) {
    Row s = signal(0);
    std::string order;
    for (const char name : {'a', 'b', 'c'}) effect([&, name] { read(s), order += name; });
    for (const auto& [value, expected] : std::vector<std::pair<int, std::string>>{{1, "abc"}, {2, "bac"}, {3, "abc"}}) {
        order.clear();
        set(s, value);
        EXPECT_EQ(order, expected) << value;
    }
}

// A row reading one row keeps that edge into its next run without checking where it stands; the
// read that matches it finds out, and a row that is not its source's last observer moves there.
// Whatever the second run does, the source's observers must end in the order a full drop and record
// leaves: `b` reads one signal among three readers, or last of them, and its second run follows the
// case ('s' the shared source, 'r' another signal, 'W' a write that other rows react to).
TEST_F(ReactiveGraph, ARowsOneSourceEndsWhereDroppingAndRecordingPutsIt) {
    struct Case {
        const char* name;
        bool row_last;
        std::string second, observers, sources;
    };
    const Case cases[] = {
        {"its source again", false, "s", "bac", "s"},
        {"its source again, from the tail", true, "s", "cab", "s"},
        {"another row instead", false, "r", "ac", "r"},
        {"nothing", false, "", "ac", ""},
        {"its source twice", false, "ss", "bac", "s"},
        {"another row, then its source", false, "rs", "bac", "rs"},
        {"a write, then its source", false, "Ws", "bac", "s"},
        {"its source, then a write", false, "sW", "bac", "s"},
        {"a write, then another row", false, "Wr", "ac", "r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGraph cg;
        Current cur(cg);
        auto sig = [&](int v) { return cg.signal(val(v), by_value()).first; };
        const Row s = sig(0), r = sig(0), w = sig(0);
        int runs = 0, writes = 0, woken = 0;
        auto reader = [&](std::function<void()> body) {
            return cg.effect(NodeKind::RenderEffect, compute([body](TestHost::Value) {
                                 body();
                                 return std::optional<TestHost::Value>();
                             }),
                             {});
        };
        // Something reacts to `w`, so a write to it walks edges mid-run.
        reader([&] { cg.track_read(w), ++woken; });
        const auto plain = [&] { cg.track_read(s); };
        const auto tested = [&] {
            for (const char step : runs++ == 0 ? std::string("s") : c.second) {
                if (step == 'W')
                    cg.write(w, val(++writes));
                else
                    cg.track_read(step == 's' ? s : r);
            }
        };
        Row a = reader(plain), b = 0, cc = 0;
        if (c.row_last) {
            cc = reader(plain);
            b = reader(tested);
        } else {
            b = reader(tested);
            cc = reader(plain);
        }
        cg.write(s, val(1));
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(woken, 1 + writes);
        std::string observers, sources;
        for (const Edge& e : cg.nodes[s].observers) observers += e.row == a ? 'a' : e.row == b ? 'b' : 'c';
        for (const Edge& e : cg.nodes[b].sources) sources += e.row == s ? 's' : e.row == r ? 'r' : '?';
        EXPECT_EQ(observers, c.observers);
        EXPECT_EQ(sources, c.sources);
        for (Row row = 0; row < cg.nodes.size(); ++row) {
            const auto& n = cg.nodes[row];
            for (uint32_t i = 0; i < n.sources.size(); ++i) {
                EXPECT_EQ(cg.nodes[n.sources[i].row].observers[n.sources[i].slot].row, row);
                EXPECT_EQ(cg.nodes[n.sources[i].row].observers[n.sources[i].slot].slot, i);
            }
            for (uint32_t i = 0; i < n.observers.size(); ++i) {
                EXPECT_EQ(cg.nodes[n.observers[i].row].sources[n.observers[i].slot].row, row);
                EXPECT_EQ(cg.nodes[n.observers[i].row].sources[n.observers[i].slot].slot, i);
            }
        }
        // Only what the second run read wakes the row now.
        for (const auto& [row, name] : {std::pair{s, 's'}, std::pair{r, 'r'}}) {
            const int before = runs;
            cg.write(row, val(100 + before));
            EXPECT_EQ(runs - before, c.sources.find(name) == std::string::npos ? 0 : 1) << name;
        }
        (void)cc;
    }
}

// State, kind and the flags are read as one word by the checks of every run and read; each field
// must land on the bits those checks test, and no other.
TEST_F(ReactiveGraph, HeadWordHoldsStateKindAndFlagsWhereTheChecksLook) {
    struct Case {
        const char* name;
        void (*set)(Node<TestHost>&);
        uint32_t bits;
    };
    const Case cases[] = {
        {"pending", [](Node<TestHost>& n) { n.state = NodeState::Pending; }, uint32_t(NodeState::Pending)},
        {"stale", [](Node<TestHost>& n) { n.state = NodeState::Stale; }, uint32_t(NodeState::Stale)},
        {"memo", [](Node<TestHost>& n) { n.kind = NodeKind::Memo; },
         uint32_t(NodeKind::Memo) << HEAD_KIND_SHIFT},
        {"free", [](Node<TestHost>& n) { n.kind = NodeKind::Free; },
         uint32_t(NodeKind::Free) << HEAD_KIND_SHIFT},
        {"disposed", [](Node<TestHost>& n) { n.disposed = true; }, HEAD_DISPOSED},
        {"may own", [](Node<TestHost>& n) { n.may_own = true; }, HEAD_MAY_OWN},
        {"in place", [](Node<TestHost>& n) { n.in_place = true; }, HEAD_IN_PLACE},
        {"kept", [](Node<TestHost>& n) { n.keep = true; }, 0},
        {"generation", [](Node<TestHost>& n) { n.generation = 0xFFFFFFFF; }, 0},
    };
    constexpr uint32_t checked = HEAD_STATE | HEAD_KIND | HEAD_DISPOSED | HEAD_MAY_OWN | HEAD_IN_PLACE;
    for (const Case& c : cases) {
        Node<TestHost> n;
        n.kind = NodeKind::Signal;
        c.set(n);
        EXPECT_EQ(head_word(n) & checked, c.bits) << c.name;
    }
}

// Setting the state through the whole first word writes back what the word held besides: kind,
// every flag and the generation next to it stay as they were, whatever the state was and becomes.
TEST_F(ReactiveGraph, StateSetThroughTheHeadWordLeavesKindAndFlags) {
    struct Case {
        const char* name;
        void (*set)(Node<TestHost>&);
        NodeState from;
        NodeState to;
    };
    const Case cases[] = {
        {"memo to clean", [](Node<TestHost>& n) { n.kind = NodeKind::Memo; }, NodeState::Stale,
         NodeState::Clean},
        {"in place to clean", [](Node<TestHost>& n) { n.in_place = true; }, NodeState::Stale,
         NodeState::Clean},
        {"pending to stale", [](Node<TestHost>& n) { n.kind = NodeKind::Memo; }, NodeState::Pending,
         NodeState::Stale},
        {"disposed", [](Node<TestHost>& n) { n.disposed = true; }, NodeState::Pending, NodeState::Stale},
        {"kept", [](Node<TestHost>& n) { n.keep = true; }, NodeState::Stale, NodeState::Clean},
        {"may own", [](Node<TestHost>& n) { n.may_own = true; }, NodeState::Clean, NodeState::Pending},
        {"every flag", [](Node<TestHost>& n) { n.disposed = n.keep = n.may_own = n.in_place = true; },
         NodeState::Stale, NodeState::Clean},
    };
    for (const Case& c : cases) {
        Node<TestHost> n;
        n.kind = NodeKind::RenderEffect;
        n.generation = 0xA5A5A5A5;
        c.set(n);
        n.state = c.from;
        const Node<TestHost> before = n;
        set_head_state(n, head_word(n), c.to);
        EXPECT_EQ(n.state, c.to) << c.name;
        EXPECT_EQ(n.kind, before.kind) << c.name;
        EXPECT_EQ(n.disposed, before.disposed) << c.name;
        EXPECT_EQ(n.keep, before.keep) << c.name;
        EXPECT_EQ(n.may_own, before.may_own) << c.name;
        EXPECT_EQ(n.in_place, before.in_place) << c.name;
        EXPECT_EQ(n.generation, before.generation) << c.name;
    }
}

// A run that reads its sources again may keep its edges instead of dropping and recording them;
// whatever it reads the second time, the lists must end as a full drop and record leaves them:
// mirrored back slots, the sources in read order, and only the rows read now waking the row.
// `F` reads every signal first unless the case makes the row first; 'W' writes `c` mid-run.
TEST_F(ReactiveGraph, ARunReadingAgainLeavesTheListsAsDroppingAndRecordingDoes) {
    struct Case {
        const char* name;
        bool row_first;
        std::string first, second, sources;
    };
    const Case cases[] = {
        {"same reads", false, "ab", "ab", "tab"},
        {"fewer reads", false, "abc", "ab", "tab"},
        {"more reads", false, "a", "abc", "tabc"},
        {"other order", false, "ab", "ba", "tba"},
        {"a source read twice", false, "aba", "aba", "taba"},
        {"a repeated read is one edge", false, "ab", "aab", "tab"},
        {"nothing read", false, "abc", "", "t"},
        {"a write to a source not read yet", false, "ac", "aWc", "tac"},
        {"the row before the other reader", true, "abc", "abc", "tabc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGraph cg;
        Current cur(cg);
        auto sig = [&](int v) { return cg.signal(val(v), by_value()).first; };
        auto rd = [&](Row r) { cg.track_read(r); };
        const Row t = sig(0), a = sig(0), b = sig(0), cc = sig(0);
        const Row by_name[] = {a, b, cc};
        int runs = 0, other_runs = 0, c_value = 0;
        auto make = [&](bool row) {
            if (!row)
                return cg.effect(NodeKind::RenderEffect, compute([&](TestHost::Value) {
                                     rd(a), rd(b), rd(cc), ++other_runs;
                                     return std::optional<TestHost::Value>();
                                 }),
                                 {});
            return cg.effect(NodeKind::RenderEffect, compute([&](TestHost::Value) {
                                 rd(t);
                                 for (const char step : runs == 0 ? c.first : c.second) {
                                     if (step == 'W')
                                         cg.write(cc, val(++c_value));
                                     else
                                         rd(by_name[step - 'a']);
                                 }
                                 ++runs;
                                 return std::optional<TestHost::Value>();
                             }),
                             {});
        };
        Row e = 0;
        if (c.row_first) {
            e = make(true);
            make(false);
        } else {
            make(false);
            e = make(true);
        }
        cg.write(t, val(1));
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(other_runs, c.second.find('W') == std::string::npos ? 1 : 2);
        std::string sources;
        for (const Edge& edge : cg.nodes[e].sources) sources += edge.row == t ? 't' : char('a' + (edge.row - a));
        EXPECT_EQ(sources, c.sources);
        for (Row r = 0; r < cg.nodes.size(); ++r) {
            const auto& n = cg.nodes[r];
            for (uint32_t i = 0; i < n.sources.size(); ++i) {
                EXPECT_EQ(cg.nodes[n.sources[i].row].observers[n.sources[i].slot].row, r);
                EXPECT_EQ(cg.nodes[n.sources[i].row].observers[n.sources[i].slot].slot, i);
            }
            for (uint32_t i = 0; i < n.observers.size(); ++i) {
                EXPECT_EQ(cg.nodes[n.observers[i].row].sources[n.observers[i].slot].row, r);
                EXPECT_EQ(cg.nodes[n.observers[i].row].sources[n.observers[i].slot].slot, i);
            }
        }
        // The row's own run moved it behind the other reader of what it read again.
        if (c.row_first) {
            EXPECT_EQ(cg.nodes[a].observers.back().row, e);
        }
        for (int i = 0; i < 3; ++i) {
            const int before = runs;
            cg.write(by_name[i], val(100 + i));
            EXPECT_EQ(runs - before, c.sources.find(char('a' + i)) == std::string::npos ? 0 : 1) << char('a' + i);
        }
    }
}

TEST_F(ReactiveGraph, DisposingAnOwnerLeavesARootMadeUnderIt) {
    Row owner = g.new_root();
    auto [root, s] = with_owner<TestHost>(owner, [&] { return with_root<TestHost>([&] { return signal(5); }); });
    g.dispose(owner);
    EXPECT_FALSE(g.nodes[root].disposed);
    EXPECT_FALSE(g.nodes[s].disposed);
    EXPECT_EQ(g.nodes[root].owner, owner);
}

TEST_F(ReactiveGraph, AReparentedRowGoesWithItsNewOwnerAndNoLongerWithItsOld) {
    Row before = g.new_root();
    Row after = g.new_root();
    Row stays = 0;
    Row moved = with_owner<TestHost>(before, [&] {
        stays = signal(1);
        return effect([&] { cleanup("moved"); });
    });
    g.reparent(moved, after);
    EXPECT_EQ(g.nodes[moved].owner, after);
    g.dispose(before);
    EXPECT_TRUE(g.nodes[stays].disposed || g.nodes[stays].kind == NodeKind::Free);
    EXPECT_FALSE(g.nodes[moved].disposed);
    EXPECT_TRUE(log.empty());
    g.dispose(after);
    EXPECT_EQ(log, (std::vector<std::string>{"moved"}));
}

TEST_F(ReactiveGraph, ARowReparentedFromAmongSeveralLeavesTheOthersInTheirOrder) {
    // The owner's list keeps its first entry inside the row and the rest on a block: the row moved
    // out stands between entries in both places in turn.
    struct Case {
        const char* name;
        size_t count;
        size_t moved;
    };
    const Case cases[] = {{"the first of two", 2, 0}, {"the middle of three", 3, 1}, {"the first of five", 5, 0},
                          {"the fourth of five", 5, 3}};
    for (const Case& c : cases) {
        log.clear();
        Row before = g.new_root();
        Row after = g.new_root();
        std::vector<Row> rows;
        with_owner<TestHost>(before, [&] {
            for (size_t i = 0; i < c.count; ++i)
                rows.push_back(effect([this, i] { cleanup("e" + std::to_string(i)); }));
        });
        g.reparent(rows[c.moved], after);
        g.dispose(before);
        std::vector<std::string> expected;
        for (size_t i = c.count; i-- > 0;)
            if (i != c.moved) expected.push_back("e" + std::to_string(i));
        EXPECT_EQ(log, expected) << c.name;
        EXPECT_FALSE(g.nodes[rows[c.moved]].disposed) << c.name;
        g.dispose(after);
        expected.push_back("e" + std::to_string(c.moved));
        EXPECT_EQ(log, expected) << c.name;
    }
}

TEST_F(ReactiveGraph, AReparentedRootTakesTheNewParentAndStaysARoot) {
    Row before = g.new_root();
    Row after = g.new_root();
    Row root = with_owner<TestHost>(before, [&] { return g.new_root(); });
    g.reparent(root, after);
    EXPECT_EQ(g.nodes[root].owner, after);
    EXPECT_EQ(g.nodes[root].owner_generation, g.nodes[after].generation);
    g.dispose(after);
    EXPECT_FALSE(g.nodes[root].disposed) << "no owner lists a root";
    g.reparent(root, NO_ROW);
    EXPECT_EQ(g.nodes[root].owner, NO_ROW);
}

TEST_F(ReactiveGraph, UserEffectMadeInsideABatchWaitsAndRenderEffectRunsAtOnce) {
    std::vector<std::string> order;
    g.run_updates(false, [&] {
        effect([&] { order.push_back("user"); }, NodeKind::UserEffect);
        effect([&] { order.push_back("render"); });
        order.push_back("body");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"render", "body", "user"}));
}

TEST_F(ReactiveGraph, EqualWriteChangesNothingAndWriteWithoutObserversOpensNoBatch) {
    Row s = signal(1);
    int runs = 0;
    effect([&] { read(s), ++runs; });
    const uint64_t clock = g.clock;
    set(s, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(g.clock, clock);
    Row lonely = signal(1);
    set(lonely, 2);
    EXPECT_EQ(get(lonely), 2);
    EXPECT_EQ(g.clock, clock);
    EXPECT_FALSE(g.effects.has_value());
}

TEST_F(ReactiveGraph, DiamondRunsTheEffectOnceAfterBothMemosOrNotAtAll) {
    struct Case {
        int write;
        int expected_runs;
    };
    for (Case c : {Case{2, 2}, Case{3, 1}}) {
        TGraph dg;
        Current cur(dg);
        auto sig = dg.signal(val(1), by_value()).first;
        auto rd = [&](Row r) {
            dg.track_read(r);
            return *dg.nodes[r].value;
        };
        auto mk = [&](std::function<int()> f) {
            return dg.memo(compute([f](TestHost::Value) { return std::optional(val(f())); }), {}, by_value(), false);
        };
        // Both memos give the same answer for 1 and 3 (odd), a different one for 2.
        Row b = mk([&] { return rd(sig) % 2; });
        Row cc = mk([&] { return rd(sig) % 2 * 10; });
        int runs = 0;
        int seen = 0;
        dg.effect(NodeKind::RenderEffect, compute([&](TestHost::Value) {
                      seen = rd(b) + rd(cc);
                      ++runs;
                      return std::optional<TestHost::Value>();
                  }),
                  {});
        dg.write(sig, val(c.write));
        EXPECT_EQ(runs, c.expected_runs) << c.write;
        EXPECT_EQ(seen, c.write % 2 * 11);
    }
}

TEST_F(ReactiveGraph, RenderEffectsQueuedAfterAUserEffectStillRunFirst) {
    Row s = signal(0);
    std::vector<std::string> order;
    effect([&] { read(s) ? order.push_back("user") : void(); }, NodeKind::UserEffect);
    effect([&] { read(s) ? order.push_back("render") : void(); });
    set(s, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"render", "user"}));
}

TEST_F(ReactiveGraph, WritesInsideNestedBatchesRunEffectsOnceWhenTheOutermostEnds) {
    Row s = signal(0);
    int runs = 0;
    effect([&] { read(s), ++runs; });
    g.run_updates(false, [&] {
        set(s, 1);
        g.run_updates(false, [&] { set(s, 2); });
        with_owner<TestHost>(NO_ROW, [&] { set(s, 3); });
        EXPECT_EQ(runs, 1);
    });
    EXPECT_EQ(runs, 2);
}

// A write read by one effect alone makes a batch of that effect; what the effect writes in its run
// goes to the rounds after it as in any batch: memos first, then render effects before user ones.
TEST_F(ReactiveGraph, AnEffectAloneInItsBatchHandsWhatItWritesToTheNextRound) {
    Row a = signal(0), b = signal(0);
    std::vector<std::string> order;
    Row doubled = memo([&] { return read(b) * 2; });
    effect([&] { order.push_back("user " + std::to_string(read(doubled))); }, NodeKind::UserEffect);
    effect([&] { order.push_back("render " + std::to_string(read(b))); });
    effect([&] {
        const int v = read(a);
        order.push_back("writer");
        if (v == 0) return;
        set(b, v);
        set(b, v + 1);
        EXPECT_EQ(order.back(), "writer");
    });
    order.clear();
    set(a, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "render 2", "user 4"}));
    EXPECT_FALSE(g.updates.has_value());
    EXPECT_FALSE(g.effects.has_value());
    EXPECT_EQ(g.runs, 0u);
    order.clear();
    set(a, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"writer"}));
}

TEST_F(ReactiveGraph, SelfTriggeringEffectStopsAtTheRunLimitAndIsNotQueuedAgain) {
    Row s = signal(0);
    uint64_t runs = 0;
    bool looping = false;
    effect([&] {
        int v = read(s);
        if (!looping) return;
        ++runs;
        set(s, v + 1);
    });
    looping = true;
    set(s, 1000);  // the effect now keeps changing what it reads
    EXPECT_EQ(g.host.runaways, 1);
    EXPECT_EQ(runs, RUN_LIMIT);
    EXPECT_EQ(g.runs, 0u);
    EXPECT_FALSE(g.effects.has_value());
    EXPECT_FALSE(g.updates.has_value());
    runs = 0;
    set(s, 5);
    EXPECT_EQ(runs, 0u);
}

TEST_F(ReactiveGraph, StaleChildEffectRunsAfterItsOwnerAndNotAtAllIfTheOwnerDisposedIt) {
    Row s = signal(0);
    std::vector<std::string> order;
    effect([&] {
        int v = read(s);
        order.push_back("outer");
        effect([&, v] {
            read(s);
            order.push_back("inner" + std::to_string(v));
        });
    });
    order.clear();
    set(s, 1);
    // The inner effect of the first run was stale too, but the outer run disposed it.
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner1"}));
}

// A row that once ran with no memo or effect above it is moved, through its root, under an effect:
// both go stale in one write, and the effect above runs first although the row is queued first.
TEST_F(ReactiveGraph, ARowMovedUnderAStaleOwnerRunsAfterItThoughItRanWithNoneBefore) {
    Row s = signal(0);
    std::vector<std::string> order;
    Row root = g.new_root();
    with_owner<TestHost>(root, [&] {
        effect([&] {
            read(s);
            order.push_back("moved");
        });
    });
    set(s, 1);
    Row outer = effect([&] {
        read(s);
        order.push_back("outer");
    });
    order.clear();
    set(s, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"moved", "outer"}));
    g.reparent(root, outer);
    order.clear();
    set(s, 3);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "moved"}));
}

TEST_F(ReactiveGraph, PendingMemoReadIsVerifiedOnTheSpot) {
    Row s = signal(1);
    int parity_runs = 0, label_runs = 0;
    Row parity = memo([&] { return ++parity_runs, read(s) % 2; });
    Row label = memo([&] { return ++label_runs, read(parity) * 100; });
    g.run_updates(false, [&] {
        set(s, 3);
        EXPECT_EQ(g.nodes[label].state, NodeState::Pending);
        EXPECT_EQ(read(label), 100);
        EXPECT_EQ(parity_runs, 2);
        EXPECT_EQ(label_runs, 1);  // parity did not change, so label did not run again
        set(s, 4);
        EXPECT_EQ(read(label), 0);
        EXPECT_EQ(label_runs, 2);
    });
}

TEST_F(ReactiveGraph, RepeatedConsecutiveReadsRecordOneEdgeButInterleavedReadsRecordEach) {
    Row a = signal(1), b = signal(2);
    Row e1 = effect([&] { read(a), read(b), read(a); });
    Row e2 = effect([&] { read(a), read(a); });
    EXPECT_EQ(g.nodes[e1].sources.size(), 3u);
    EXPECT_EQ(g.nodes[e2].sources.size(), 1u);
}

TEST_F(ReactiveGraph, FailedMemoStaysStaleAndDisposesWhatItsRunCreatedFirstCreatedFirst) {
    Row s = signal(1);
    std::vector<std::string> disposed;
    Row m = g.memo(compute([&](TestHost::Value prev) -> std::optional<TestHost::Value> {
                       int v = read(s);
                       if (v < 0) {
                           for (std::string name : {"first", "second"})
                               g.effect(NodeKind::RenderEffect, compute([&, name](TestHost::Value) {
                                            g.on_cleanup([&, name] { disposed.push_back(name); });
                                            return std::optional<TestHost::Value>();
                                        }),
                                        {});
                           return std::nullopt;
                       }
                       (void)prev;
                       return val(v);
                   }),
                   {}, by_value(), false);
    set(s, -1);
    EXPECT_EQ(g.nodes[m].state, NodeState::Stale);
    EXPECT_EQ(*g.nodes[m].value, 1);
    EXPECT_EQ(disposed, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(*g.nodes[m].updated_at, g.clock + 1);
}

TEST_F(ReactiveGraph, KeptRowStaysDisposedWithItsValueUntilReleased) {
    Row m = g.memo(compute([](TestHost::Value) { return std::optional(val(7)); }), {}, by_value(), true);
    g.dispose(m);
    EXPECT_TRUE(g.nodes[m].disposed);
    EXPECT_EQ(g.nodes[m].kind, NodeKind::Memo);
    EXPECT_EQ(*g.nodes[m].value, 7);
    Held<TestHost> held = g.release(m);
    EXPECT_EQ(*held.value, 7);
    EXPECT_TRUE(held.custom.has_value());
    EXPECT_EQ(g.nodes[m].kind, NodeKind::Free);
    EXPECT_EQ(g.free.back(), m);
}

TEST_F(ReactiveGraph, TruthyComparatorMarksOnlyWhenTruthinessFlips) {
    Row s = g.signal(val(1), Compare<TestHost>{Comparator::Truthy, nullptr}).first;
    int runs = 0;
    effect([&] { read(s), ++runs; });
    set(s, 2);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(get(s), 1);
    set(s, 0);
    EXPECT_EQ(runs, 2);
}

TEST_F(ReactiveGraph, ContextFramesAreVisibleToRowsMadeAfterTheProvide) {
    Row root = g.new_root();
    Row before = 0, after = 0;
    with_owner<TestHost>(root, [&] {
        before = effect([] {});
        EXPECT_FALSE(g.provide(type_key<int>(), val(42)).has_value());
        after = effect([] {});
    });
    EXPECT_EQ(g.nodes[before].context, nullptr);
    ASSERT_NE(g.nodes[after].context, nullptr);
    EXPECT_EQ(*g.nodes[after].context->value, 42);
    EXPECT_TRUE(g.nodes[after].context->key == type_key<int>());
}

// The arena grows by pages: rows on either side of a page's edge hold their own values, a memo
// reading across the edges follows them, and a row never moves while rows are added after it.
TEST_F(ReactiveGraph, RowsAcrossPagesKeepTheirValuesAndPlaces) {
    constexpr size_t PAGE = decltype(g.nodes)::PAGE;
    std::vector<Row> rows;
    rows.push_back(signal(0));
    const auto* first = &g.nodes[rows[0]];
    for (int i = 1; i < int(3 * PAGE + 5); ++i) rows.push_back(signal(i));
    EXPECT_EQ(&g.nodes[rows[0]], first);
    EXPECT_EQ(g.nodes.capacity() % PAGE, 0u);
    EXPECT_GE(g.nodes.capacity(), g.nodes.size());
    EXPECT_LT(g.nodes.capacity() - g.nodes.size(), PAGE);
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(get(rows[i]), int(i)) << i;

    const size_t edges[] = {PAGE - 1, PAGE, 2 * PAGE, 3 * PAGE + 4};
    Row sum = memo([&] {
        int total = 0;
        for (size_t at : edges) total += read(rows[at]);
        return total;
    });
    EXPECT_EQ(read(sum), int(PAGE - 1 + PAGE + 2 * PAGE + 3 * PAGE + 4));
    set(rows[PAGE], 0);
    EXPECT_EQ(read(sum), int(PAGE - 1 + 2 * PAGE + 3 * PAGE + 4));
}

// Past the first large page of rows the stretch is backed a large page at a time: rows on both sides
// of that edge and of the later ones keep their values and places while many more are added.
TEST(RowPages, RowsPastTheFirstLargePageKeepTheirValuesAndPlaces) {
    struct Wide {
        uint64_t words[8] = {};
    };
    RowPages<Wide> pages;
    constexpr size_t ROWS = 200'000;  // about 12 MiB of rows: six large pages and more
    std::vector<const Wide*> places;
    for (size_t i = 0; i < ROWS; ++i) {
        Wide& row = pages.emplace_back();
        ASSERT_EQ(row.words[0], 0u) << i;
        row.words[0] = i;
        row.words[7] = ~i;
        if (i % 1000 == 0) places.push_back(&row);
    }
    ASSERT_EQ(pages.size(), ROWS);
    EXPECT_GE(pages.capacity(), ROWS);
    for (size_t i = 0; i < ROWS; ++i) {
        ASSERT_EQ(pages[i].words[0], i) << i;
        ASSERT_EQ(pages[i].words[7], ~i) << i;
    }
    for (size_t k = 0; k < places.size(); ++k) EXPECT_EQ(places[k], &pages[k * 1000]);
}

// Marking reaches every row below a write once, whatever rows the memos were given: in the order
// they were made (a chain in fresh rows, where each row's reader is the row after it), in reused
// rows handed out backwards or shuffled, and along a tree, where a row has several readers and
// the walk comes back up to them. Each memo adds one to what it reads, so every value tells
// whether its memo ran after the write.
TEST_F(ReactiveGraph, MarkingReachesEveryRowBelowAWriteWhateverRowsTheMemosWereGiven) {
    struct Case {
        const char* name;
        // Rows freed before the memos are made, in this order, are reused last freed first.
        std::vector<int> freed;
        bool tree;
    };
    const Case cases[] = {
        {"fresh rows", {}, false},
        {"rows handed out backwards", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
        {"rows shuffled", {3, 10, 0, 7, 1, 11, 5, 8, 2, 6, 9, 4}, false},
        {"a tree in fresh rows", {}, true},
        {"a tree in shuffled rows", {3, 10, 0, 7, 1, 11, 5, 8, 2, 6, 9, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGraph graph;
        Current made_current{graph};
        const auto make_signal = [&](int v) { return graph.signal(val(v), by_value()).first; };
        const auto read_row = [&](Row r) {
            graph.track_read(r);
            return *graph.nodes[r].value;
        };
        std::vector<Row> spare;
        for (size_t i = 0; i < c.freed.size(); ++i) spare.push_back(make_signal(0));
        const Row source = make_signal(0);
        for (const int i : c.freed) graph.dispose(spare[size_t(i)]);
        constexpr int COUNT = 12;
        std::vector<Row> memos;
        std::vector<int> runs(COUNT, 0);
        for (int i = 0; i < COUNT; ++i) {
            const Row read_from = i == 0 ? source : memos[size_t(c.tree ? (i - 1) / 2 : i - 1)];
            memos.push_back(graph.memo(compute([&, i, read_from](TestHost::Value) {
                                           ++runs[size_t(i)];
                                           return std::optional(val(read_row(read_from) + 1));
                                       }),
                                       {}, by_value(), false));
        }
        std::vector<int> seen;
        for (const Row m : memos)
            graph.effect(NodeKind::RenderEffect, compute([&, m](TestHost::Value) {
                             seen.push_back(read_row(m));
                             return std::optional<TestHost::Value>(TestHost::Value{});
                         }),
                         {});
        const auto depth = [&](int i) {
            int d = 1;
            for (; c.tree && i > 0; i = (i - 1) / 2) ++d;
            return c.tree ? d : i + 1;
        };
        for (const int v : {5, 9}) {
            seen.clear();
            std::fill(runs.begin(), runs.end(), 0);
            graph.run_updates(false, [&] {
                graph.write(source, val(v));
                for (const Row m : memos) EXPECT_NE(graph.nodes[m].state, NodeState::Clean) << m;
            });
            for (int i = 0; i < COUNT; ++i) {
                EXPECT_EQ(runs[size_t(i)], 1) << i;
                EXPECT_EQ(*graph.nodes[memos[size_t(i)]].value, v + depth(i)) << i;
            }
            std::vector<int> expected;
            for (int i = 0; i < COUNT; ++i) expected.push_back(v + depth(i));
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected);
        }
    }
}

}  // namespace
}  // namespace kiv_core::reactive::testing
