#include "kiv-core/element/engine_context.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include "kiv-core/tests/fatal_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv_core::element::reactive {
namespace {

using component::ComponentError;

constexpr const char* NO_RUNTIME =
    "no reactive runtime: signals are used on the engine thread, while components run";

using kiv_core::testing::fatal_message;

class Reactivity : public ::testing::Test {
protected:
    Runtime rt;
    Entered entered{rt.enter()};
    NativeGraph& g = graph();
};

struct Named final : builder::AnyEvent {
    explicit Named(std::string n) : text(std::move(n)) {}
    std::string_view name() const override { return text; }
    std::string text;
};

TEST(ReactiveRuntime, GraphIsReachableOnlyWhileARuntimeIsEntered) {
    EXPECT_EQ(fatal_message([] { graph(); }), NO_RUNTIME);
    Runtime rt;
    {
        Entered e = rt.enter();
        EXPECT_EQ(&graph(), &rt.graph_of());
    }
    EXPECT_EQ(fatal_message([] { graph(); }), NO_RUNTIME);
    EXPECT_EQ(fatal_message([] { signal(1); }), NO_RUNTIME);
}

TEST(ReactiveRuntime, NestedEntersRestoreTheOuterGraph) {
    Runtime a, b;
    Entered ea = a.enter();
    {
        Entered eb = b.enter();
        EXPECT_EQ(&graph(), &b.graph_of());
    }
    EXPECT_EQ(&graph(), &a.graph_of());
}

TEST(ReactiveRuntimeDeathTest, ReleasingARuntimeWhileEnteredStopsTheProgram) {
    EXPECT_DEATH(
        {
            auto* rt = new Runtime();
            Entered e = rt->enter();
            delete rt;
        },
        "");
}

TEST(ReactiveRuntime, ReleasingARuntimeRunsNoCleanupAndRestoresTheSlot) {
    Runtime outer;
    Entered e = outer.enter();
    int cleaned = 0;
    {
        Runtime rt;
        {
            Entered inner = rt.enter();
            create_root([&] { cleanup_boxed([&] { ++cleaned; }); });
        }
    }
    EXPECT_EQ(cleaned, 0);
    EXPECT_EQ(&graph(), &outer.graph_of());
}

TEST_F(Reactivity, EmitsAreTakenOnceInOrder) {
    emit(3, std::make_unique<Named>("a"));
    emit(1, std::make_unique<Named>("b"));
    auto emits = rt.take_emits();
    ASSERT_EQ(emits.size(), 2u);
    EXPECT_EQ(emits[0].first, 3u);
    EXPECT_EQ(emits[1].second->name(), "b");
    EXPECT_TRUE(rt.take_emits().empty());
}

TEST_F(Reactivity, FailingMemoIsRecordedAgainstItselfAndKeepsItsValue) {
    auto s = signal(1);
    auto m = computed([s] {
        int v = s.get();
        if (v < 0) throw Fatal("negative input");
        return v * 2;
    });
    s.set(-1);
    EXPECT_EQ(cell_as<int>(g.nodes[m.handle().row].value), 2);
    auto failures = rt.take_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, Owner::row_handle(m.handle().row, m.handle().generation));
    EXPECT_EQ(failures[0].second, "negative input");
}

TEST_F(Reactivity, FailingCleanupsAreAllRecordedInOrderAndTheNextStillRuns) {
    auto root = create_root([] {
        cleanup_boxed([] { throw std::runtime_error("first"); });
        cleanup_boxed([] { throw 42; });
    });
    root.dispose();
    auto failures = rt.take_failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].second, "a panic");  // cleanups run last-first
    EXPECT_EQ(failures[1].second, "first");
}

TEST_F(Reactivity, FailuresUnderTheSentinelOrNoOwnerBecomeDeadOrDetachedOwners) {
    g.host.failures.emplace_back(DISPOSED_OWNER, "x");
    g.host.failures.emplace_back(NO_ROW, "y");
    auto failures = rt.take_failures();
    EXPECT_EQ(failures[0].first, Owner::row_handle(DISPOSED_OWNER, 0));
    EXPECT_TRUE(failures[1].first.is_detached());
}

TEST_F(Reactivity, HostComparisonAndTruthiness) {
    const CompareFn eq = &compare<int>;
    EXPECT_FALSE(NativeHost::custom_changed(g, eq, nullptr, nullptr));
    EXPECT_TRUE(NativeHost::custom_changed(g, eq, make_value(1), nullptr));
    EXPECT_TRUE(NativeHost::custom_changed(g, eq, nullptr, make_value(1)));
    EXPECT_FALSE(NativeHost::custom_changed(g, eq, make_value(1), make_value(1)));
    EXPECT_FALSE(NativeHost::truthy(g, nullptr));
    EXPECT_FALSE(NativeHost::truthy(g, make_value(false)));
    EXPECT_TRUE(NativeHost::truthy(g, make_value(0.0)));
}

TEST_F(Reactivity, RunawayIsLoggedUnderTheScriptTarget) {
    log::Capture capture;
    NativeHost::runaway(g);
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"potential infinite loop: an effect keeps changing what it reads"});
}

TEST_F(Reactivity, NearestBoundaryWinsAndGoesWithItsRegisteringEffect) {
    auto outer_error = signal(std::optional<ComponentError>());
    auto inner_error = signal(std::optional<ComponentError>());
    auto [root, probe] = create_root([&] {
        render_effect([=] { register_boundary(outer_error); });
        auto inner_root = create_root([&] { render_effect([=] { register_boundary(inner_error); }); });
        return inner_root;
    });
    (void)root;
    Owner leaf = probe.scope([] { return create_root([] {}); });
    // The boundary registered by the inner effect sits on that effect's row, below `probe`.
    EXPECT_FALSE(boundary_of(Owner::detached()).has_value());
    EXPECT_FALSE(boundary_of(std::nullopt).has_value());
    EXPECT_EQ(boundary_of(leaf), std::nullopt);  // the leaf's ancestors are the roots, not the effects
    Owner inner_effect = root_owner(g.nodes[probe.row()].owned.front().row);
    Owner outer_effect = root_owner(g.nodes[root.row()].owned.front().row);
    EXPECT_EQ(boundary_of(inner_effect), inner_error);
    EXPECT_EQ(boundary_of(outer_effect), outer_error);
    Owner under_inner = inner_effect.scope([] { return create_root([] {}); });
    EXPECT_EQ(boundary_of(under_inner), inner_error);
    inner_effect.dispose();
    EXPECT_EQ(g.host.boundaries.size(), 1u);
}

TEST_F(Reactivity, BoundaryUnderTheDisposedOwnerIsGoneAtOnce) {
    auto error = signal(std::optional<ComponentError>());
    with_owner(DISPOSED_OWNER, [&] { register_boundary(error); });
    EXPECT_TRUE(g.host.boundaries.empty());
}

TEST_F(Reactivity, DisposeAndResumeWithADetachedOwnerDisposesNothingAndRaises) {
    auto s = signal(1);
    auto failure = std::make_exception_ptr(std::runtime_error("again"));
    EXPECT_THROW(dispose_and_resume(Owner::detached(), failure), std::runtime_error);
    EXPECT_TRUE(s.handle().live());
}

// --- handles ---

TEST_F(Reactivity, EqualWriteKeepsTheOldValueObject) {
    struct Tagged {
        int key;
        int tag;
        bool operator==(const Tagged& o) const { return key == o.key; }
    };
    auto s = signal(Tagged{1, 1});
    int runs = 0;
    render_effect([&] { s.with([](const Tagged&) {}), ++runs; });
    s.set(Tagged{1, 2});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s.get_untracked().tag, 1);
}

TEST_F(Reactivity, FloatsFollowIeeeEqualityAndNanAlwaysMarks) {
    auto s = signal(-0.0f);
    int runs = 0;
    render_effect([&] { s.get(), ++runs; });
    s.set(0.0f);
    EXPECT_EQ(runs, 1);
    s.set(NAN);
    s.set(NAN);
    EXPECT_EQ(runs, 3);
}

TEST_F(Reactivity, UpdateAlwaysMarksAndReadingInsideIsFatal) {
    auto s = signal(std::vector<int>{1});
    int runs = 0;
    render_effect([&] { s.with([](const auto&) {}), ++runs; });
    s.update([](std::vector<int>&) {});
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(fatal_message([&] { s.update([&](std::vector<int>&) { s.get_untracked(); }); }),
              "a signal always holds a value");
}

// A closure that fails part way leaves the signal holding the value as the closure left it, and
// that counts as a change; whether the cell was shared with a reader or not.
TEST_F(Reactivity, UpdateWhoseClosureFailsPutsTheValueBack) {
    for (const bool shared : {false, true}) {
        auto s = signal(std::vector<int>{1});
        int runs = 0;
        render_effect([&] { s.with([](const auto&) {}), ++runs; });
        std::optional<Kept<std::vector<int>>> reader;
        std::optional<std::shared_ptr<const std::vector<int>>> held;
        if (shared) {
            reader = Kept<std::vector<int>>(s.handle());
            held = reader->get();
        }
        EXPECT_THROW(s.update([](std::vector<int>& v) {
            v.push_back(2);
            throw std::runtime_error("half done");
        }),
                     std::runtime_error)
            << shared;
        EXPECT_EQ(s.get_untracked(), (std::vector<int>{1, 2})) << shared;
        EXPECT_EQ(runs, 2) << shared;
        if (held) {
            EXPECT_EQ(**held, (std::vector<int>{1}));
        }
        s.update([](std::vector<int>& v) { v.push_back(3); });
        EXPECT_EQ(s.get_untracked(), (std::vector<int>{1, 2, 3})) << shared;
    }
}

TEST_F(Reactivity, SignalMadeUnderTheDisposedOwnerIsDeadFromTheStart) {
    auto s = with_owner(DISPOSED_OWNER, [] { return signal(5); });
    EXPECT_FALSE(s.try_get().has_value());
    EXPECT_FALSE(s.try_set(6));
    EXPECT_EQ(fatal_message([&] { s.get(); }), "a signal read or written after its owner was disposed");
    EXPECT_EQ(fatal_message([&] { Memo<int>(s.handle()).get(); }),
              "a memo read or written after its owner was disposed");
    EXPECT_EQ(fatal_message([&] { Node(s.handle()).set(1); }),
              "a prop read or written after its owner was disposed");
}

TEST_F(Reactivity, NodeWritesOfAnotherTypeCountAsChangeAndLaterReadsFail) {
    auto s = signal(1);
    Node n(s.handle());
    int runs = 0;
    render_effect([&] { n.with<int>("a prop", [](int) {}), ++runs; });
    n.set(std::string("x"));
    // The write counted as a change: the effect ran again and failed reading the old type.
    auto failures = rt.take_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second, "a handle reads the type it was made with");
    EXPECT_EQ(fatal_message([&] { n.with<int>("a prop", [](int) {}); }),
              "a handle reads the type it was made with");
    EXPECT_TRUE(compare<int>(make_value(std::string("a")), make_value(std::string("b"))));
    EXPECT_FALSE(compare<int>(make_value(1), make_value(std::string("b"))));
}

TEST_F(Reactivity, StoredValuesAreExclusiveAndDieWithTheirOwner) {
    auto root = create_root([] {});
    auto st = root.scope([] { return stored(std::string("a")); });
    EXPECT_EQ(st.replace("b"), "a");
    EXPECT_EQ(st.get(), "b");
    EXPECT_EQ(fatal_message([&] { st.with([&](std::string&) { st.get(); }); }),
              "a stored value is used again while it is in use");
    EXPECT_EQ(st.get(), "b");  // the in-use flag was cleared on the way out
    root.dispose();
    EXPECT_EQ(fatal_message([&] { st.get(); }), "a signal read or written after its owner was disposed");
    EXPECT_FALSE(st.try_with([](std::string&) {}));
}

TEST_F(Reactivity, KeptValuesYieldNothingOnceGoneOrWithoutARuntime) {
    auto root = create_root([] {});
    auto kept = root.scope([] { return Kept<int>::make(7); });
    EXPECT_EQ(**kept.get(), 7);
    EXPECT_EQ(kept.with([](const int& v) { return v + 1; }), 8);
    EXPECT_EQ(Kept<std::string>(kept.handle()).get(), std::nullopt);
    root.dispose();
    EXPECT_EQ(kept.get(), std::nullopt);
    EXPECT_EQ(kept.raw([](const Value&) { return 1; }), std::nullopt);
}

TEST_F(Reactivity, KeptRawHoldsTheValueWhileTheClosureDisposesTheRow) {
    auto root = create_root([] {});
    auto kept = root.scope([] { return Kept<std::string>::make(std::string(100, 'k')); });
    auto seen = kept.raw([&](const Value& cell) {
        root.dispose();  // frees the row and drops the row's reference to the cell
        return cell_as<std::string>(cell).size();
    });
    EXPECT_EQ(seen, 100u);
}

TEST_F(Reactivity, CleanupBoxedRunsAtOnceUnderTheSentinelAndNeverWithoutOwner) {
    int ran = 0;
    with_owner(NO_ROW, [&] { cleanup_boxed([&] { ++ran; }); });
    EXPECT_EQ(ran, 0);
    with_owner(DISPOSED_OWNER, [&] {
        cleanup_boxed([&] { ++ran; });
        EXPECT_EQ(ran, 1);
    });
}

TEST_F(Reactivity, HandleOfARowBeingDisposedIsStillLive) {
    auto root = create_root([] {});
    bool live_during = false;
    auto s = root.scope([&] {
        auto s = signal(1);
        return s;
    });
    root.scope([&] { cleanup_boxed([&] { live_during = Owner(root).is_live() || s.handle().live(); }); });
    root.dispose();
    EXPECT_FALSE(live_during);  // the signal is disposed before the cleanups run
    auto root2 = create_root([] {});
    root2.scope([&] {
        cleanup_boxed(
            [&] { live_during = root2.parent().has_value() || g.nodes[root2.row()].kind != NodeKind::Free; });
    });
    root2.dispose();
    EXPECT_TRUE(live_during);
}

// --- memos and reactive inputs ---

TEST_F(Reactivity, ComputedIsComputedBeforeItReturnsAndEqualResultsLeaveObserversClean) {
    int runs = 0;
    auto s = signal(2);
    auto parity = computed([&] { return ++runs, s.get() % 2; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(parity.get_untracked(), 0);
    EXPECT_EQ(runs, 1);
    int effect_runs = 0;
    render_effect([&] { parity.get(), ++effect_runs; });
    s.set(4);
    EXPECT_EQ(effect_runs, 1);
    s.set(5);
    EXPECT_EQ(effect_runs, 2);
}

TEST_F(Reactivity, UntrackedMemoReadRefreshesWithoutSubscribing) {
    auto s = signal(1);
    auto m = computed([s] { return s.get() * 10; });
    int runs = 0;
    render_effect([&] { m.get_untracked(), ++runs; });
    with_owner(NO_ROW, [&] {
        s.set(2);
        EXPECT_EQ(m.get_untracked(), 20);
    });
    EXPECT_EQ(runs, 1);
}

TEST_F(Reactivity, UntrackedRestoresTheListenerAndRaisesTheFailure) {
    EXPECT_THROW(untracked([] { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(g.listener, NO_ROW);
}

TEST_F(Reactivity, ReactiveMapAppliesOnceForFixedAndOnEveryReadForClosures) {
    int maps = 0;
    Reactive<int> fixed(2);
    auto doubled = fixed.map([&](int v) { return ++maps, v * 2; });
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(doubled.get(), 4);
    EXPECT_EQ(maps, 1);
    auto s = signal(3);
    auto from_signal = into_reactive(s).map([&](int v) { return ++maps, v + 1; });
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(from_signal.get(), 4);
    EXPECT_EQ(from_signal.get(), 4);
    EXPECT_EQ(maps, 3);
}

TEST_F(Reactivity, ReactiveFromASignalIsTrackedByAMemo) {
    auto s = signal(1);
    auto r = into_reactive(s);
    auto m = computed([r] { return r.get() + 100; });
    s.set(5);
    EXPECT_EQ(m.get_untracked(), 105);
}

// --- owners ---

TEST_F(Reactivity, CurrentOwnerIsDetachedWithoutOwnerAndNotLiveUnderTheSentinel) {
    EXPECT_TRUE(Owner::current().is_detached());
    with_owner(DISPOSED_OWNER, [] {
        EXPECT_FALSE(Owner::current().is_detached());
        EXPECT_FALSE(Owner::current().is_live());
    });
}

TEST(ReactiveOwner, CurrentOrDetachedNeedsNoRuntime) {
    EXPECT_TRUE(Owner::current_or_detached().is_detached());
}

TEST_F(Reactivity, ParentsOfRoots) {
    auto [outer, inner] = create_root([] { return create_root([] {}); });
    EXPECT_EQ(outer.parent(), std::nullopt);
    EXPECT_EQ(inner.parent(), outer);
}

// A parent that went and whose row now holds another owner is not that other owner.
TEST_F(Reactivity, AParentWhoseRowWasReusedIsNotTheNewOwner) {
    auto [outer, inner] = create_root([] { return create_root([] {}); });
    outer.dispose();
    ASSERT_TRUE(inner.is_live());
    const Owner reused = create_root([] {});
    ASSERT_EQ(reused.row(), outer.row());
    const std::optional<Owner> parent = inner.parent();
    ASSERT_TRUE(parent.has_value());
    EXPECT_NE(*parent, reused);
    EXPECT_FALSE(parent->is_live());
    reused.dispose();
    inner.dispose();
}

TEST_F(Reactivity, DisposingTwiceOrAReusedHandleDoesNothing) {
    int cleaned = 0;
    auto root = create_root([&] { cleanup_boxed([&] { ++cleaned; }); });
    root.dispose();
    root.dispose();
    auto other = create_root([&] { cleanup_boxed([&] { ++cleaned; }); });
    ASSERT_EQ(other.row(), root.row());
    root.dispose();
    EXPECT_EQ(cleaned, 1);
    EXPECT_TRUE(other.is_live());
    EXPECT_EQ(root.graph_id(), DISPOSED_OWNER);
}

TEST_F(Reactivity, ScopeWithADetachedOwnerMakesOwnerlessRowsAndRestoresOnFailure) {
    auto caller = create_root([] {});
    caller.scope([&] {
        auto s = Owner::detached().scope([] { return signal(1); });
        caller.dispose();
        EXPECT_TRUE(s.handle().live());
    });
    auto other = create_root([] {});
    other.scope([&] {
        EXPECT_THROW(Owner::detached().scope([&]() -> int {
            other.dispose();
            throw std::runtime_error("x");
        }),
                     std::runtime_error);
        EXPECT_EQ(g.owner, DISPOSED_OWNER);
    });
}

TEST_F(Reactivity, FailingCreateRootDisposesTheRootAndRaisesTheSameFailure) {
    Signal<int> made;
    int cleaned = 0;
    try {
        create_root([&]() -> int {
            made = signal(1);
            cleanup_boxed([&] { ++cleaned; });
            throw std::runtime_error("view failed");
        });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "view failed");
    }
    EXPECT_FALSE(made.handle().live());
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(g.owner, NO_ROW);
}

TEST_F(Reactivity, CreateRootUnderTheSentinelGivesADeadHandleAndTheValue) {
    auto [root, value] = with_owner(DISPOSED_OWNER, [] { return create_root([] { return 3; }); });
    EXPECT_FALSE(root.is_live());
    EXPECT_EQ(value, 3);
}

TEST_F(Reactivity, ContextLookupFindsTheNearestProviderMadeBeforeTheChild) {
    auto [parent, child] = create_root([] {
        provide_context(std::string("outer"));
        provide_context(1);
        provide_context(2);
        auto child = create_root([] {});
        provide_context(3.5);
        return child;
    });
    child.scope([] {
        EXPECT_EQ(use_context<std::string>(), "outer");
        EXPECT_EQ(use_context<int>(), 2);
        EXPECT_EQ(use_context<double>(), std::nullopt);
    });
    parent.scope([] { EXPECT_EQ(use_context<double>(), 3.5); });
    EXPECT_EQ(use_context<int>(), std::nullopt);
}

TEST_F(Reactivity, ApiRegistrationKeepsTheLastObjectAndGoesWithItsOwner) {
    auto root = create_root([] {
        register_api(7, std::string("first"));
        register_api(7, std::string("second"));
    });
    auto name = call_api(7, [](const Value& api) { return std::optional(cell_as<std::string>(api)); });
    EXPECT_EQ(name, "second");
    bool called = false;
    EXPECT_EQ(call_api(8, [&](const Value&) { return called = true, std::optional(1); }), std::nullopt);
    EXPECT_FALSE(called);
    auto during = call_api(7, [&](const Value& api) {
        root.dispose();
        return std::optional(cell_as<std::string>(api));
    });
    EXPECT_EQ(during, "second");
    EXPECT_EQ(api_value(7), nullptr);
}

// --- value storage ---

// A memo of a value that lives in a cell writes each new value into its own cell when nobody else
// holds it; a reader still holding the old value keeps it, and the memo then takes a new cell.
TEST_F(Reactivity, MemoRewritesItsOwnCellOnlyWhenNobodyElseHoldsIt) {
    auto s = signal(1);
    auto m = computed([s] { return std::string(40, char('a' + s.get() % 10)); });
    int runs = 0;
    render_effect([&] { m.with([](const std::string&) {}), ++runs; });
    const std::string* first = &m.with([](const std::string& v) -> const std::string& { return v; });

    s.set(2);
    EXPECT_EQ(m.get_untracked(), std::string(40, 'c'));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(&m.with([](const std::string& v) -> const std::string& { return v; }), first);

    Value held = g.nodes[m.handle().row].value;
    s.set(3);
    EXPECT_EQ(held.as<std::string>(), std::string(40, 'c'));
    EXPECT_EQ(m.get_untracked(), std::string(40, 'd'));
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(held.same_cell(g.nodes[m.handle().row].value));

    // An equal result keeps the cell and wakes nobody, held or not.
    s.set(13);
    EXPECT_EQ(runs, 3);
    held.reset();
    s.set(3);
    EXPECT_EQ(runs, 3);
    s.set(4);
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(m.get_untracked(), std::string(40, 'e'));
}

// Small trivially copyable values live in the handle: copies are independent, equality is by
// value, and a read type check works the same as for values in cells.
TEST_F(Reactivity, SmallValuesLiveInTheHandle) {
    struct Pair {
        int64_t a;
        int64_t b;
        bool operator==(const Pair&) const = default;
    };
    Value v = make_value(Pair{1, 2});
    Value copy = v;
    EXPECT_EQ(v.use_count(), 1u);
    EXPECT_FALSE(v.same_cell(copy));
    EXPECT_TRUE(v == copy);
    copy.unshared<Pair>()->b = 3;
    EXPECT_EQ(v.as<Pair>().b, 2);
    EXPECT_FALSE(v == copy);
    EXPECT_TRUE(v.holds<Pair>());
    EXPECT_FALSE(v.holds<int64_t>());
    Value big = make_value(std::string("text"));
    Value shared = big;
    EXPECT_EQ(big.use_count(), 2u);
    EXPECT_TRUE(big.same_cell(shared));
    EXPECT_EQ(shared.unshared<std::string>(), nullptr);
}

// A value held in the handle is written and copied as whole words; every byte of values of each
// small size must come through making, copying, moving and swapping, and equality must see a
// change in the last byte.
template <size_t N>
struct Bytes {
    unsigned char b[N];
    bool operator==(const Bytes&) const = default;
};

template <size_t N>
void check_inline_value_of_size() {
    SCOPED_TRACE(N);
    static_assert(stored_inline<Bytes<N>>);
    Bytes<N> x{};
    for (size_t i = 0; i < N; ++i) x.b[i] = static_cast<unsigned char>(0xA0 + i);
    Bytes<N> y = x;
    y.b[N - 1] ^= 0xFF;

    Value v = make_value(x);
    Value copy = v;
    EXPECT_TRUE(copy == v);
    EXPECT_EQ(copy.as<Bytes<N>>(), x);
    Value other = make_value(y);
    EXPECT_FALSE(other == v);

    Value moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(copy.use_count(), 0u);
    EXPECT_EQ(moved.as<Bytes<N>>(), x);

    moved.swap(other);
    EXPECT_EQ(moved.as<Bytes<N>>(), y);
    EXPECT_EQ(other.as<Bytes<N>>(), x);
    EXPECT_TRUE(other.holds<Bytes<N>>());

    Value empty;
    empty.swap(other);
    EXPECT_FALSE(other);
    EXPECT_EQ(empty.as<Bytes<N>>(), x);
    empty = nullptr;
    EXPECT_FALSE(empty);
}

TEST_F(Reactivity, SmallValuesOfEverySizeKeepEveryByte) {
    check_inline_value_of_size<1>();
    check_inline_value_of_size<4>();
    check_inline_value_of_size<7>();
    check_inline_value_of_size<8>();
    check_inline_value_of_size<9>();
    check_inline_value_of_size<12>();
    check_inline_value_of_size<16>();
}

// Copying reads of small values come straight out of the row; they keep every check of a read:
// tracking, the dead handle with its kind, and the type.
TEST_F(Reactivity, CopyingReadsTrackAndCheckLikeEveryRead) {
    Signal<double> s;
    Memo<int16_t> m;
    Owner inner = create_root([&] {
        s = signal(1.5);
        m = computed([s] { return int16_t(s.get() * 2); });
    });
    int16_t seen = 0;
    double untracked = 0;
    render_effect([&] { seen = m.get(), untracked = s.get_untracked(); });
    EXPECT_EQ(seen, 3);
    s.set(4.0);
    EXPECT_EQ(seen, 8);
    EXPECT_EQ(untracked, 4.0);
    EXPECT_EQ(fatal_message([&] { Signal<int>(s.handle()).get(); }),
              "a handle reads the type it was made with");
    inner.dispose();
    EXPECT_EQ(fatal_message([&] { m.get(); }), "a memo read or written after its owner was disposed");
    EXPECT_EQ(fatal_message([&] { s.get(); }), "a signal read or written after its owner was disposed");
    EXPECT_EQ(fatal_message([&] { s.get_untracked(); }),
              "a signal read or written after its owner was disposed");
}

// Values past 16 bytes, or with copying of their own, live in a cell that copies share; a memo of
// such a value writes into its own cell only while no reader holds it, and a held old value stays
// as it was.
struct Wide {
    int64_t a, b, c;
    bool operator==(const Wide&) const = default;
};

template <typename T>
void check_memo_of_a_cell_value(NativeGraph& g, T (*make)(int), int (*back)(const T&)) {
    Value v = make_value(make(1));
    Value copy = v;
    EXPECT_TRUE(v.same_cell(copy));
    EXPECT_EQ(v.use_count(), 2u);
    copy.reset();

    auto s = signal(1);
    auto m = computed([s, make] { return make(s.get()); });
    int runs = 0;
    render_effect([&] { m.with([](const T&) {}), ++runs; });
    const Value first = g.nodes[m.handle().row].value;
    const T* inside = &first.as<T>();
    // `first` holds the cell, so the next value goes into a new one and `first` keeps the old.
    s.set(2);
    EXPECT_EQ(back(first.as<T>()), 1);
    EXPECT_EQ(back(m.get_untracked()), 2);
    EXPECT_FALSE(first.same_cell(g.nodes[m.handle().row].value));
    EXPECT_NE(&m.with([](const T& t) -> const T& { return t; }), inside);
    // With no other holder the memo reuses its cell.
    const T* now = &m.with([](const T& t) -> const T& { return t; });
    s.set(3);
    EXPECT_EQ(back(m.get_untracked()), 3);
    EXPECT_EQ(&m.with([](const T& t) -> const T& { return t; }), now);
    EXPECT_EQ(runs, 3);
}

TEST_F(Reactivity, WideOrSelfCopyingValuesLiveInCellsThatMemosReuseOnlyWhenUnheld) {
    static_assert(!stored_inline<Wide> && !stored_inline<std::shared_ptr<int>>);
    check_memo_of_a_cell_value<Wide>(
        g,
        [](int i) {
            return Wide{i, i, i};
        },
        [](const Wide& w) { return int(w.c); });
    check_memo_of_a_cell_value<std::shared_ptr<int>>(
        g, [](int i) { return std::make_shared<int>(i); }, [](const std::shared_ptr<int>& p) { return *p; });
}

// --- memo re-runs: values held in the handle and values in cells ---

// Memos of small values re-run in place (the body keeps its value and writes it into the row);
// memos of values in cells hand a new value back. Both must behave alike, so every scenario below
// runs with a small type and with a wide one, and their traces must be the same.
struct WideValue {
    int64_t v;
    int64_t pad[2];
    bool operator==(const WideValue& other) const { return v == other.v; }
};
static_assert(!stored_inline<WideValue>);

template <typename T>
T rerun_value(int v) {
    if constexpr (std::is_same_v<T, WideValue>)
        return WideValue{v, {0, 0}};
    else
        return T(v);
}
template <typename T>
int rerun_int(const T& value) {
    if constexpr (std::is_same_v<T, WideValue>)
        return int(value.v);
    else
        return int(value);
}

// A chain source -> doubled (fails on negative input) -> parity (equal results stop there) ->
// effect, written with a series of values; the trace has every run and what the effect saw.
template <typename T>
std::vector<std::string> chain_trace() {
    Runtime rt;
    Entered e = rt.enter();
    std::vector<std::string> trace;
    auto s = signal(1);
    Owner root = create_root([&] {
        auto doubled = computed([&, s] {
            const int v = s.get();
            trace.push_back("doubled " + std::to_string(v));
            if (v < 0) throw Fatal("negative");
            return rerun_value<T>(v * 2);
        });
        auto parity = computed([&, doubled] {
            const int v = rerun_int(doubled.get()) % 4;
            trace.push_back("parity " + std::to_string(v));
            return rerun_value<T>(v);
        });
        render_effect([&, parity, doubled] {
            trace.push_back("effect " + std::to_string(rerun_int(parity.get())) + " " +
                            std::to_string(rerun_int(doubled.get_untracked())));
        });
    });
    for (int v : {2, 4, 3, -1, 5, 6, 7}) {
        trace.push_back("set " + std::to_string(v));
        s.set(v);
        for (auto& [owner, message] : rt.take_failures()) trace.push_back("failed: " + message);
    }
    root.dispose();
    return trace;
}

TEST_F(Reactivity, SmallAndWideMemosRunChainsAlikeThroughEqualResultsAndFailures) {
    const std::vector<std::string> small = chain_trace<int>();
    EXPECT_EQ(small, chain_trace<WideValue>());
    // Equal results (4 % 4 == 8 % 4) stop at the parity memo; a failed run keeps the old value
    // and leaves the memo waiting until something reads it.
    const std::vector<std::string> expected = {
        "doubled 1", "parity 2",   "effect 2 2",       "set 2", "doubled 2", "parity 0", "effect 0 4",
        "set 4",     "doubled 4",  "parity 0",         "set 3", "doubled 3", "parity 2", "effect 2 6",
        "set -1",    "doubled -1", "failed: negative", "set 5", "set 6",     "set 7"};
    EXPECT_EQ(small, expected);
}

// A memo whose run disposes its own row, after which the row is handed to a signal made under
// another owner: the run's result belongs to neither and must not land in the signal.
template <typename T>
std::vector<std::string> reused_row_trace() {
    Runtime rt;
    Entered e = rt.enter();
    std::vector<std::string> trace;
    Owner keeper = create_root([] {});
    auto s = signal(1);
    std::optional<Owner> root;
    Signal<int> second;
    root = create_root([&] {
        computed([&, s] {
            const int v = s.get();
            if (v == 2) {
                root->dispose();
                // The root's row is reused first, then the memo's.
                with_owner(keeper.row(), [&] {
                    signal(10);
                    second = signal(20);
                });
            }
            return rerun_value<T>(v);
        });
    });
    s.set(2);
    trace.push_back("second " + std::to_string(second.get_untracked()));
    s.set(3);
    trace.push_back("second " + std::to_string(second.get_untracked()));
    keeper.dispose();
    return trace;
}

TEST_F(Reactivity, ARunWhoseRowWasDisposedAndReusedLeavesTheNewOccupantAlone) {
    const std::vector<std::string> expected = {"second 20", "second 20"};
    EXPECT_EQ(reused_row_trace<int>(), expected);
    EXPECT_EQ(reused_row_trace<WideValue>(), expected);
}

// Adds "broken edge" to `trace` for every edge of the graph whose mirror does not point back at it.
void note_broken_edges(const NativeGraph& g, std::vector<std::string>& trace) {
    for (Row r = 0; r < g.nodes.size(); ++r) {
        const auto& n = g.nodes[r];
        for (uint32_t i = 0; i < n.sources.size(); ++i)
            if (g.nodes[n.sources[i].row].observers[n.sources[i].slot].row != r)
                trace.push_back("broken edge");
        for (uint32_t i = 0; i < n.observers.size(); ++i)
            if (g.nodes[n.observers[i].row].sources[n.observers[i].slot].row != r)
                trace.push_back("broken edge");
    }
}

// A chain source -> first -> middle -> effect where the middle memo does something besides reading
// on some runs: holds a cleanup, makes a memo of its own, shares what it reads with a later reader,
// reads something else, or reads twice. Memos of small values take the short way of a re-run only
// when none of that stands in the way; whatever the case, their trace must be that of the general
// run of wide values, and every edge must keep its mirror.
enum class Middle { Plain, Cleanup, Child, Shared, Switching, Twice };

template <typename T>
std::vector<std::string> middle_trace(Middle kind) {
    Runtime rt;
    Entered e = rt.enter();
    std::vector<std::string> trace;
    auto s = signal(0);
    auto other = signal(100);
    Owner root = create_root([&] {
        auto first = computed([s] { return rerun_value<T>(s.get() + 1); });
        auto middle = computed([&, s, first, other, kind] {
            const int v = s.get_untracked();
            int seen = rerun_int(first.get());
            if (kind == Middle::Cleanup)
                cleanup_boxed([&trace, v] { trace.push_back("cleanup " + std::to_string(v)); });
            if (kind == Middle::Child)
                computed([&trace, first, v] {
                    trace.push_back("child " + std::to_string(v) + " " +
                                    std::to_string(rerun_int(first.get())));
                    return v;
                });
            if (kind == Middle::Switching && v % 2 == 1) seen += other.get();
            if (kind == Middle::Twice) seen += rerun_int(first.get());
            trace.push_back("middle " + std::to_string(seen));
            return rerun_value<T>(seen);
        });
        if (kind == Middle::Shared)
            render_effect(
                [&, first] { trace.push_back("shared " + std::to_string(rerun_int(first.get()))); });
        render_effect([&, middle] { trace.push_back("effect " + std::to_string(rerun_int(middle.get()))); });
    });
    for (int v : {1, 2, 3, 3, 4}) {
        trace.push_back("set " + std::to_string(v));
        s.set(v);
        if (v == 3) other.set(100 + v);
    }
    note_broken_edges(graph(), trace);
    root.dispose();
    return trace;
}

TEST_F(Reactivity, SmallMemosRunAgainAsWideOnesWhateverTheMiddleOfAChainDoes) {
    struct Case {
        const char* name;
        Middle kind;
        const char* expected_line;
    };
    const Case cases[] = {
        {"plain", Middle::Plain, "effect 5"},
        {"a cleanup", Middle::Cleanup, "cleanup 3"},
        {"a memo of its own", Middle::Child, "child 4 5"},
        {"a shared source", Middle::Shared, "shared 5"},
        {"switching sources", Middle::Switching, "middle 107"},
        {"reading twice", Middle::Twice, "effect 10"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> small = middle_trace<int>(c.kind);
        EXPECT_EQ(small, middle_trace<WideValue>(c.kind)) << c.name;
        EXPECT_NE(std::find(small.begin(), small.end(), c.expected_line), small.end()) << c.name;
        EXPECT_EQ(std::find(small.begin(), small.end(), "broken edge"), small.end()) << c.name;
    }
}

// A chain source -> first -> second -> effect, where what reads `first` differs: a memo whose value
// changes tells its readers they must run, and a memo with one reader that is waiting already (the
// commonest change) takes a short way. Whatever state that reader is in and wherever its list lies,
// small memos must trace as wide ones, which always take the general way, and every edge must keep
// its mirror.
enum class Reader { Waiting, VerifiedFirst, LeftAlone, Shared };

template <typename T>
std::vector<std::string> reader_trace(Reader kind) {
    Runtime rt;
    Entered e = rt.enter();
    NativeGraph& g = graph();
    std::vector<std::string> trace;
    auto s = signal(0);
    Memo<T> first, second;
    Owner root = create_root([&] {
        first = computed([&, s] {
            const int v = s.get();
            trace.push_back("first " + std::to_string(v));
            return rerun_value<T>(v + 1);
        });
        second = computed([&] {
            const int v = rerun_int(first.get()) * 10;
            trace.push_back("second " + std::to_string(v));
            return rerun_value<T>(v);
        });
        render_effect([&] { trace.push_back("effect " + std::to_string(rerun_int(second.get()))); });
        if (kind == Reader::Shared)
            render_effect([&] { trace.push_back("shared " + std::to_string(rerun_int(first.get()))); });
    });
    // A second reader that goes before the writes leaves `first` one reader in a list of two places.
    if (kind == Reader::LeftAlone)
        create_root([&] { render_effect([&] { rerun_int(first.get()); }); }).dispose();
    for (int v : {1, 2, 3}) {
        trace.push_back("set " + std::to_string(v));
        if (kind == Reader::VerifiedFirst) {
            // Read while waiting, `second` is verified at once: it is up to date again (clean) when
            // `first`, run by that verification, changes.
            g.run_updates(false, [&] {
                s.set(v);
                trace.push_back("read " + std::to_string(rerun_int(second.get_untracked())));
            });
        } else {
            s.set(v);
        }
    }
    note_broken_edges(g, trace);
    root.dispose();
    return trace;
}

TEST_F(Reactivity, AMemoThatChangesRunsItsReaderOnceWhateverStateTheReaderIsIn) {
    struct Case {
        const char* name;
        Reader kind;
        std::vector<std::string> expected_tail;
    };
    const Case cases[] = {
        {"waiting", Reader::Waiting, {"set 3", "first 3", "second 40", "effect 40"}},
        {"verified first", Reader::VerifiedFirst, {"set 3", "first 3", "second 40", "read 40", "effect 40"}},
        {"left alone in a longer list", Reader::LeftAlone, {"set 3", "first 3", "second 40", "effect 40"}},
        {"shared", Reader::Shared, {"set 3", "first 3", "second 40", "effect 40", "shared 4"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> small = reader_trace<int>(c.kind);
        EXPECT_EQ(small, reader_trace<WideValue>(c.kind)) << c.name;
        ASSERT_GE(small.size(), c.expected_tail.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(small.end() - std::ptrdiff_t(c.expected_tail.size()), small.end()),
                  c.expected_tail)
            << c.name;
    }
}

// The same pass through the comparator for memos as for signals: T's own equality, so a small
// struct that compares by a key keeps its first value, and NaN always counts as a change.
TEST_F(Reactivity, SmallMemosCompareByTheirTypesEquality) {
    struct Keyed {
        int key;
        int tag;
        bool operator==(const Keyed& other) const { return key == other.key; }
    };
    auto s = signal(1);
    auto keyed = computed([s] { return Keyed{s.get() / 10, s.get()}; });
    auto ratio = computed([s] { return s.get() >= 100 ? double(NAN) : s.get() > 0 ? 0.0 : -0.0; });
    int keyed_runs = 0, ratio_runs = 0;
    render_effect([&] { keyed.get(), ++keyed_runs; });
    render_effect([&] { ratio.get(), ++ratio_runs; });
    struct Step {
        int set;
        int keyed_runs;
        int tag;
        int ratio_runs;
    };
    for (const Step& step : {Step{5, 1, 1, 1},         // same key, 0.0 again: nothing changed
                             Step{-5, 1, 1, 1},        // key -5 / 10 == 0; -0.0 == 0.0
                             Step{100, 2, 100, 2},     // new key; NaN
                             Step{101, 2, 100, 3}}) {  // same key; NaN != NaN
        s.set(step.set);
        EXPECT_EQ(keyed_runs, step.keyed_runs) << step.set;
        EXPECT_EQ(keyed.get_untracked().tag, step.tag) << step.set;
        EXPECT_EQ(ratio_runs, step.ratio_runs) << step.set;
    }
}

// Rows that own rows or hold cleanups remember it on their first cache line; the flag must follow
// every way a row comes to own something and every way it is emptied.
// Memos of integers, flags, enumerations and pointers, each compared by its own rule when it runs
// again, mark their readers exactly when their value changes, whatever the others do.
TEST_F(Reactivity, MemosOfIntegersEnumsFlagsAndPointersMarkOnlyWhenTheirValueChanges) {
    enum class Shade : uint8_t { Light, Dark };
    static const int cells[2] = {0, 1};
    auto s = signal(0);
    auto wide = computed([s] { return int64_t{s.get() / 2} << 40; });
    auto shade = computed([s] { return s.get() >= 4 ? Shade::Dark : Shade::Light; });
    auto cell = computed([s] { return &cells[s.get() % 2]; });
    auto flag = computed([s] { return s.get() > 2; });
    std::array<int, 4> runs{};
    render_effect([&] { wide.get(), ++runs[0]; });
    render_effect([&] { shade.get(), ++runs[1]; });
    render_effect([&] { cell.get(), ++runs[2]; });
    render_effect([&] { flag.get(), ++runs[3]; });
    struct Step {
        int set;
        std::array<int, 4> runs;
    };
    for (const Step& step : {Step{1, {1, 1, 2, 1}},     // only the pointer moves
                             Step{3, {2, 1, 2, 2}},     // the wide integer and the flag
                             Step{4, {3, 2, 3, 2}},     // all but the flag
                             Step{5, {3, 2, 4, 2}},     // only the pointer again
                             Step{5, {3, 2, 4, 2}}}) {  // an equal write: nothing
        s.set(step.set);
        EXPECT_EQ(runs, step.runs) << step.set;
    }
    EXPECT_EQ(wide.get_untracked(), int64_t{2} << 40);
    EXPECT_EQ(shade.get_untracked(), Shade::Dark);
    EXPECT_EQ(cell.get_untracked(), &cells[1]);
    EXPECT_TRUE(flag.get_untracked());
}

TEST_F(Reactivity, CleanupsAndOwnedRowsOfAnEffectGoOnEveryRunWhateverTheRunBefore) {
    auto s = signal(0);
    std::vector<std::string> log;
    Owner root = create_root([&] {
        render_effect([&, s] {
            const int v = s.get();
            if (v % 2 == 1) {
                cleanup_boxed([&, v] { log.push_back("cleanup " + std::to_string(v)); });
                render_effect(
                    [&, v] { cleanup_boxed([&, v] { log.push_back("child " + std::to_string(v)); }); });
            }
            if (v == 3) {
                // Taken back at once: the row keeps its flag with nothing behind it.
                if (auto removable = removable_cleanup([&] { log.push_back("taken back"); }))
                    take_back(*removable);
            }
        });
    });
    for (int v : {1, 2, 3, 4, 5}) s.set(v);
    root.dispose();
    const std::vector<std::string> expected = {"child 1",   "cleanup 1", "child 3",
                                               "cleanup 3", "child 5",   "cleanup 5"};
    EXPECT_EQ(log, expected);
}

// Effects run again without handing values back and forth: a failing run is still recorded against
// the effect, leaves nothing half done, and the effect runs on the next change as before.
TEST_F(Reactivity, AnEffectFailingOnARunAgainIsRecordedAndRunsOnTheNextChange) {
    auto s = signal(0);
    std::vector<int> seen;
    Row effect = kiv_core::reactive::NO_ROW;
    create_root([&] {
        effect = render_effect([&, s] {
            const int v = s.get();
            if (v == 1) throw Fatal("one is refused");
            seen.push_back(v);
        });
    });
    const uint32_t generation = g.nodes[effect].generation;
    s.set(1);
    s.set(2);
    s.set(2);
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    auto failures = rt.take_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, Owner::row_handle(effect, generation));
    EXPECT_EQ(failures[0].second, "one is refused");
    EXPECT_FALSE(g.nodes[effect].value);
    EXPECT_EQ(g.nodes[effect].sources.size(), 1u);
}

// An effect whose run disposes the scope that owns it ends that run with its body intact and is not
// run again; its row, freed and reused, is left to the new occupant.
TEST_F(Reactivity, AnEffectDisposingItsOwnScopeInItsRunFinishesTheRunAndNeverRunsAgain) {
    auto s = signal(0);
    std::vector<std::string> log;
    Owner root;
    root = create_root([&] {
        render_effect([&, s] {
            const int v = s.get();
            log.push_back("run " + std::to_string(v));
            if (v == 1) root.dispose();
            log.push_back("after " + std::to_string(v));
        });
    });
    s.set(1);
    auto other = signal(10);
    int reads = 0;
    create_root([&] { render_effect([&, other] { reads += other.get(); }); });
    s.set(2);
    other.set(11);
    EXPECT_EQ(log, (std::vector<std::string>{"run 0", "after 0", "run 1", "after 1"}));
    EXPECT_EQ(reads, 21);
}

// A body run in place is called through its row's own handle: a run that disposes its own row
// (through the row's owner) goes on with the body and all it holds intact, and the body is released
// once the run is over, not before and not never.
struct Witness {
    std::vector<std::string>* log;
    int value = 7;
    explicit Witness(std::vector<std::string>* to) : log(to) {}
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;
    ~Witness() { log->push_back("released"); }
};

enum class DisposedBody { IntMemo, DoubleMemo, Effect };

std::vector<std::string> self_disposing_trace(DisposedBody kind) {
    Runtime rt;
    Entered e = rt.enter();
    std::vector<std::string> log;
    auto s = signal(0);
    Owner root;
    Row row = kiv_core::reactive::NO_ROW;
    auto witness = std::make_shared<Witness>(&log);
    root = create_root([&] {
        auto body = [&log, &root, s, witness] {
            const int v = s.get();
            log.push_back("run " + std::to_string(v));
            if (v == 1) root.dispose();
            log.push_back("after " + std::to_string(v) + " " + std::to_string(witness->value));
            return v;
        };
        if (kind == DisposedBody::IntMemo)
            row = computed(body).handle().row;
        else if (kind == DisposedBody::DoubleMemo)
            row = computed([body] { return double(body()); }).handle().row;
        else
            row = render_effect([body] { body(); });
    });
    witness.reset();
    if (!graph().nodes[row].in_place) log.push_back("not run in place");
    s.set(1);
    log.push_back("flushed");
    s.set(2);
    return log;
}

TEST_F(Reactivity, ABodyDisposedByItsOwnRunLastsUntilTheRunIsOver) {
    const std::vector<std::string> expected = {"run 0",     "after 0 7", "run 1",
                                               "after 1 7", "released",  "flushed"};
    for (DisposedBody kind : {DisposedBody::IntMemo, DisposedBody::DoubleMemo, DisposedBody::Effect})
        EXPECT_EQ(self_disposing_trace(kind), expected) << int(kind);
}

// A flush of several effects whose runs queue more effects and memos: each round runs its render
// effects before its user effects, and what the round queued follows in the next rounds, as many
// times over as the writes go on.
TEST_F(Reactivity, RoundsOfSeveralEffectsKeepTheirOrderOverManyFlushes) {
    auto a = signal(0);
    auto b = signal(0);
    std::vector<std::string> order;
    create_root([&] {
        auto doubled = computed([b] { return b.get() * 2; });
        create_effect([&, doubled] { order.push_back("user " + std::to_string(doubled.get())); });
        render_effect([&, a] { order.push_back("render a " + std::to_string(a.get())); });
        render_effect([&, a, b] {
            const int v = a.get();
            order.push_back("writer");
            if (v > 0) b.set(v);
        });
        render_effect([&, b] { order.push_back("render b " + std::to_string(b.get())); });
    });
    for (int round = 1; round <= 3; ++round) {
        order.clear();
        a.set(round);
        const std::string v = std::to_string(round);
        EXPECT_EQ(order, (std::vector<std::string>{"render a " + v, "writer", "render b " + v,
                                                   "user " + std::to_string(round * 2)}))
            << "round " << round;
    }
    EXPECT_FALSE(g.updates.has_value());
    EXPECT_FALSE(g.effects.has_value());
    EXPECT_EQ(g.runs, 0u);
}

TEST(EngineContext, EnterSetsTheThreadsContextAndTheGuardRestoresIt) {
    using engine_context::EngineContext;
    EXPECT_FALSE(EngineContext::current().has_value());
    EngineContext ctx = EngineContext().with<int>(std::make_shared<const int>(4));
    {
        auto guard = ctx.enter();
        ASSERT_TRUE(EngineContext::current().has_value());
        EXPECT_EQ(*EngineContext::current()->get<int>(), 4);
        EXPECT_EQ(EngineContext::current()->get<double>(), nullptr);
    }
    EXPECT_FALSE(EngineContext::current().has_value());
}

}  // namespace
}  // namespace kiv_core::element::reactive
