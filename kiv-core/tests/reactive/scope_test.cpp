#include "kiv-core/fatal.h"
#include "kiv-core/reactive/scope.h"
#include "kiv-core/tests/reactive/test_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kiv_core::reactive::testing {
namespace {

class Scope : public ::testing::Test {
protected:
    TGraph g;
    Current current{g};

    Row signal(int v) { return g.signal(val(v), by_value()).first; }
    int read(Row r) {
        g.track_read(r);
        return *g.nodes[r].value;
    }
    Row effect(std::function<void()> f, NodeKind kind = NodeKind::RenderEffect) {
        return g.effect(kind, compute([f](TestHost::Value) {
                            f();
                            return std::optional<TestHost::Value>();
                        }),
                        {});
    }
};

TEST(ScopeWithoutGraph, EveryScopedCallIsFatalWithNoCurrentGraph) {
    bool ran = false;
    auto expect_fatal = [](auto&& call) {
        try {
            call();
            FAIL();
        } catch (const Fatal& e) {
            EXPECT_STREQ(e.what(), "no reactive runtime: signals are used on the engine thread, while components run");
        }
    };
    expect_fatal([&] { with_owner<TestHost>(NO_ROW, [&] { ran = true; }); });
    expect_fatal([&] { with_root<TestHost>([&] { ran = true; }); });
    expect_fatal([&] { untracked<TestHost>([&] { ran = true; }); });
    EXPECT_FALSE(ran);
}

TEST_F(Scope, WithNoOwnerASignalSurvivesTheCallersOwner) {
    Row caller = g.new_root();
    Row s = with_owner<TestHost>(caller, [&] { return with_owner<TestHost>(NO_ROW, [&] { return signal(1); }); });
    g.dispose(caller);
    EXPECT_FALSE(g.nodes[s].disposed);
}

TEST_F(Scope, ReadsInsideAreNotTrackedAndTheListenerComesBack) {
    Row a = signal(1), b = signal(2);
    int runs = 0;
    effect([&] {
        ++runs;
        with_owner<TestHost>(NO_ROW, [&] { read(b); });
        EXPECT_EQ(g.listener, g.owner);
        read(a);
    });
    g.write(b, val(5));
    EXPECT_EQ(runs, 1);
    g.write(a, val(5));
    EXPECT_EQ(runs, 2);
}

TEST_F(Scope, NestedCallsFlushTheEffectsOnceAtTheOuterCall) {
    Row s = signal(0);
    int runs = 0;
    effect([&] { read(s), ++runs; });
    const uint64_t clock = g.clock;
    with_owner<TestHost>(NO_ROW, [&] {
        with_owner<TestHost>(NO_ROW, [] {});
        EXPECT_EQ(g.clock, clock + 2);  // each level advances the clock once
        g.write(s, val(1));
        with_owner<TestHost>(NO_ROW, [&] { g.write(s, val(2)); });
        EXPECT_EQ(runs, 1);
    });
    EXPECT_EQ(runs, 2);
}

TEST_F(Scope, CalledDuringAnUpdatePassItOpensNoBatch) {
    Row s = signal(0);
    uint64_t seen_before = 0, seen_after = 0;
    effect([&] {
        if (read(s) == 0) return;
        seen_before = g.clock;
        with_owner<TestHost>(NO_ROW, [] {});
        seen_after = g.clock;
    });
    g.write(s, val(1));
    EXPECT_NE(seen_before, 0u);
    EXPECT_EQ(seen_before, seen_after);
}

TEST_F(Scope, CallerOwnerDisposedOrReusedDuringTheCallComesBackAsTheSentinel) {
    for (bool reuse : {false, true}) {
        Row caller = g.new_root();
        with_owner<TestHost>(caller, [&] {
            with_owner<TestHost>(NO_ROW, [&] {
                g.dispose(caller);
                if (reuse) {
                    EXPECT_EQ(g.new_root(), caller);
                }
            });
            EXPECT_EQ(g.owner, DISPOSED_OWNER) << reuse;
            EXPECT_TRUE(g.nodes[signal(1)].disposed);
        });
    }
}

TEST_F(Scope, DisposingTheGivenOwnerInsideLeavesTheCallersOwnerIntact) {
    Row caller = g.new_root(), target = g.new_root();
    with_owner<TestHost>(caller, [&] {
        with_owner<TestHost>(target, [&] {
            g.dispose(target);
            EXPECT_EQ(g.owner, DISPOSED_OWNER);
        });
        EXPECT_EQ(g.owner, caller);
    });
}

TEST_F(Scope, AnEscapingFailureStillRestoresOwnerAndListenerAndFlushesTheBatch) {
    Row s = signal(0);
    int runs = 0;
    effect([&] { read(s), ++runs; });
    Row caller = g.new_root();
    with_owner<TestHost>(caller, [&] {
        EXPECT_THROW(with_owner<TestHost>(NO_ROW,
                                          [&] {
                                              g.write(s, val(1));
                                              throw std::runtime_error("boom");
                                          }),
                     std::runtime_error);
        EXPECT_EQ(g.owner, caller);
        EXPECT_EQ(g.listener, NO_ROW);
    });
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(g.effects.has_value());
    EXPECT_FALSE(g.updates.has_value());
}

TEST_F(Scope, RootWithoutOwnerHasNoParentAndRootInsideRootHasTheOuterOne) {
    auto [outer, inner] = with_root<TestHost>([&] { return with_root<TestHost>([] {}); });
    EXPECT_EQ(g.nodes[outer].owner, NO_ROW);
    EXPECT_EQ(g.nodes[inner].owner, outer);
    EXPECT_EQ(g.nodes[inner].owner_generation, g.nodes[outer].generation);
}

TEST_F(Scope, RootUnderTheDisposedOwnerRunsTheClosureWithEverythingDeadAtOnce) {
    int cleaned = 0;
    Row s = 0;
    auto [root, value] = with_owner<TestHost>(DISPOSED_OWNER, [&] {
        return with_root<TestHost>([&] {
            s = signal(1);
            if (auto back = g.on_cleanup([&] { ++cleaned; })) (*back)();
            return 7;
        });
    });
    EXPECT_EQ(root, DISPOSED_OWNER);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(g.nodes[s].disposed);
    EXPECT_EQ(cleaned, 1);
}

TEST_F(Scope, RootInsideRootQueuesEffectsUntilTheOuterBatchEnds) {
    Row s = signal(0);
    int runs = 0;
    effect([&] { read(s), ++runs; });
    const uint64_t clock = g.clock;
    with_root<TestHost>([&] {
        with_root<TestHost>([&] { EXPECT_EQ(g.clock, clock + 2); });
        with_root<TestHost>([&] { g.write(s, val(1)); });
        EXPECT_EQ(runs, 1);
    });
    EXPECT_EQ(runs, 2);
}

TEST_F(Scope, SignalReadDirectlyInARootClosureGainsNoSubscriber) {
    Row s = signal(0);
    with_root<TestHost>([&] { read(s); });
    EXPECT_TRUE(g.nodes[s].observers.empty());
}

TEST_F(Scope, UntrackedReadsDoNotResubscribeButDirectReadsDo) {
    Row a = signal(1), b = signal(1);
    int runs = 0;
    effect([&] {
        ++runs;
        read(a);
        untracked<TestHost>([&] { untracked<TestHost>([&] { read(b); }); });
        read(b == a ? a : a);
    });
    g.write(b, val(2));
    EXPECT_EQ(runs, 1);
    g.write(a, val(2));
    EXPECT_EQ(runs, 2);
}

TEST_F(Scope, UntrackedRestoresTheListenerAfterAFailure) {
    Row l = effect([] {});
    g.listener = l;
    EXPECT_THROW(untracked<TestHost>([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(g.listener, l);
    g.listener = NO_ROW;
}

TEST_F(Scope, UntrackedLeavesTheOwnerSoAMemoMadeInsideIsOwnedThere) {
    Row root = g.new_root();
    Row s = signal(1);
    Row m = with_owner<TestHost>(root, [&] {
        return untracked<TestHost>([&] {
            return g.memo(compute([&](TestHost::Value) { return std::optional(val(read(s))); }), {}, by_value(), false);
        });
    });
    EXPECT_EQ(g.nodes[m].owner, root);
    EXPECT_EQ(g.nodes[m].sources.size(), 1u);
}

}  // namespace
}  // namespace kiv_core::reactive::testing
