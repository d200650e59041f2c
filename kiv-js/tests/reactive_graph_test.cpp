// The script reactive graph: the exports of "kiv", the Signal and Memo classes, the order in which
// computations run, batches, untracked reads and cleanups, error routing to boundaries and to the
// pending error, the run limit, and the collector's hold on signal rows and the table's compaction.

#include "kiv-js/tests/graph_vm.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_js::reactive {
namespace {

using kiv_js::testing::GraphVm;
using web::js::V;

V global_of(GraphVm& vm, const char* name) {
    V global = V::take(vm.ctx, JS_GetGlobalObject(vm.ctx));
    return V::take(vm.ctx, JS_GetPropertyStr(vm.ctx, global.get(), name));
}

TEST(ScriptGraph, ExportsAndObjectsHaveTheirShape) {
    GraphVm vm;
    vm.eval("var s = signal(1); var m = computed(() => s() + 1);");
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"[signal.length, computed.length, effect.length, batch.length, untracked.length, cleanup.length, resource.length].join()",
         "2,2,1,1,1,1,3"},
        {"typeof s + ' ' + typeof m", "function function"},
        {"s() + ',' + m()", "1,2"},
        {"s(7, 8, 9)", "1"},
        {"typeof s.call + typeof m.apply", "functionfunction"},
        {"typeof m.set + typeof m.update", "undefinedundefined"},
        {"Object.getOwnPropertyNames(s).includes('set')", "false"},
        {"s.set.length + s.set.name + s.update.name", "1setupdate"},
        {"Object.getOwnPropertyNames(s).includes('set')", "true"},
        {"s.set === s.set", "true"},
        {"JSON.stringify(Object.getOwnPropertyDescriptor(s, 'set').writable)", "false"},
        {"Object.getOwnPropertyDescriptor(s, 'set').enumerable", "false"},
        {"s.set(5) === undefined && m()", "6"},
        {"s.update(v => v * 10); s()", "50"},
        {"(() => { try { s.update(() => { throw new Error('no'); }); } catch (e) { return e.message + s(); } })()", "no50"},
        {"(() => { const g = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(s), 'set').get; return g.name + g.length; })()",
         "set0"},
        {"(() => { try { Object.getPrototypeOf(s).set.call({}, 1); } catch (e) { return e.constructor.name + ': ' + e.message; } })()",
         "TypeError: not a live signal"},
        {"(() => { const set = Object.getPrototypeOf(s).set; set.call(s, 3); return s(); })()", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(vm.text(c.expression), c.expected) << c.expression;
}

TEST(ScriptGraph, EachDependantRunsOncePerChangeInCreationOrder) {
    GraphVm vm;
    vm.eval(R"(
        var log = [];
        var a = signal(1);
        var b = computed(() => { log.push('b'); return a() * 2; });
        var c = computed(() => { log.push('c'); return a() + 1; });
        var d = computed(() => { log.push('d'); return b() + c(); });
        effect(() => log.push('e1:' + d()));
        effect(() => log.push('e2:' + a()));
    )");
    EXPECT_EQ(vm.text("log.join()"), "b,c,d,e1:4,e2:1");
    // d is queued behind b and pulls c up to date when it reads it: no run sees an old value.
    EXPECT_EQ(vm.text("log.length = 0; a.set(2); log.join()"), "b,d,c,e1:7,e2:2");
    EXPECT_EQ(vm.text("log.length = 0; a.set(2); log.join()"), "");
}

TEST(ScriptGraph, ComparatorsDecideWhatIsAChange) {
    struct Case {
        const char* options;
        const char* initial;
        const char* next;
        int reruns;
    };
    const Case cases[] = {
        {"undefined", "1", "1", 0},
        {"undefined", "1", "1.0", 0},
        {"undefined", "0", "-0", 0},
        {"undefined", "NaN", "NaN", 1},
        {"undefined", "'ab'", "'a' + 'b'", 0},
        {"undefined", "o", "o", 0},
        {"undefined", "o", "({})", 1},
        {"{ equals: false }", "1", "1", 1},
        {"{ equals: true }", "1", "1", 0},
        {"{ equals: 'yes' }", "1", "2", 1},
        {"{ equals: (a, b) => a.length === b.length }", "'ab'", "'cd'", 0},
        {"{ equals: (a, b) => a.length === b.length }", "'ab'", "'abc'", 1},
        {"5", "1", "1", 0},
    };
    for (const Case& c : cases) {
        GraphVm vm;
        const std::string setup = std::string("var o = {}; var runs = -1; var s = signal(") + c.initial + ", " + c.options +
                                  "); effect(() => { s(); runs++; });";
        vm.eval(setup);
        EXPECT_EQ(vm.text(std::string("s.set(") + c.next + "); runs"), std::to_string(c.reruns))
            << c.options << " " << c.initial << " -> " << c.next;
    }
}

TEST(ScriptGraph, CustomEqualitySeesOldThenNewAndItsThrowIsAChangeThrownBySet) {
    GraphVm vm;
    vm.eval(R"(
        var seen = []; var runs = 0;
        var s = signal(1, { equals(a, b) { seen.push(a + '>' + b); if (b === 3) throw new Error('bad equality'); return false; } });
        effect(() => { s(); runs++; });
    )");
    EXPECT_EQ(vm.text("s.set(2); seen.join() + ' ' + runs"), "1>2 2");
    EXPECT_EQ(vm.text("try { s.set(3); 'no throw' } catch (e) { e.message + ' ' + s() + ' ' + runs }"), "bad equality 3 3");
}

TEST(ScriptGraph, AMemoReadWhilePendingBringsItsUpstreamUpToDateFirst) {
    GraphVm vm;
    vm.eval(R"(
        var log = [];
        var a = signal(1);
        var m1 = computed(() => { log.push('m1'); return a() + 1; });
        var m2 = computed(() => { log.push('m2'); return m1() * 10; });
    )");
    EXPECT_EQ(vm.text("log.length = 0; batch(() => { a.set(5); log.push('read ' + m2()); }); log.join()"),
              "m1,m2,read 60");
}

TEST(ScriptGraph, AFailingMemoStaysStaleAndIsComputedAgainOnTheNextRead) {
    GraphVm vm;
    vm.eval("var fail = true; var runs = 0; var s = signal(1);");
    EXPECT_EQ(vm.text("try { computed(() => { runs++; s(); if (fail) throw new Error('first'); return 'ok'; }); } catch (e) { e.message }"),
              "first");
    vm.eval("fail = false; var m = computed(() => { if (fail) throw new Error('again'); return s() + 1; });");
    EXPECT_EQ(vm.text("fail = true; try { s.set(2); 'no throw' } catch (e) { e.message }"), "again");
    EXPECT_EQ(vm.text("try { m() } catch (e) { e.message }"), "again");
    EXPECT_EQ(vm.text("fail = false; m()"), "3");
    EXPECT_EQ(vm.text("try { computed(5) } catch (e) { e.constructor.name }"), "TypeError");
}

TEST(ScriptGraph, CleanupsRunBeforeTheNextRunAndWhenTheOwnerGoes) {
    GraphVm vm;
    vm.eval(R"(
        var log = [];
        var s = signal(1);
        var run = () => effect(() => {
            const v = s();
            log.push('run ' + v);
            cleanup(() => log.push('cleanup ' + v));
            return () => log.push('returned ' + v);
        });
    )");
    JsGraph& g = vm.graph();
    V run = global_of(vm, "run");
    auto [root, result] = with_root_under(vm.ctx, kiv_core::reactive::NO_ROW, [&] {
        return JS_Call(vm.ctx, run.get(), JS_UNDEFINED, 0, nullptr);
    });
    JS_FreeValue(vm.ctx, result);
    EXPECT_EQ(vm.text("s.set(2); log.join()"), "run 1,returned 1,cleanup 1,run 2");
    dispose_owner(vm.ctx, root);
    EXPECT_EQ(vm.text("log.join()"), "run 1,returned 1,cleanup 1,run 2,returned 2,cleanup 2");
    EXPECT_EQ(vm.text("s.set(3); log.length"), "6");
    EXPECT_EQ(g.nodes[root].kind, NodeKind::Free);
    // With no owner, a cleanup is dropped and handed back.
    EXPECT_EQ(vm.text("var f = () => 1; cleanup(f) === f"), "true");
}

TEST(ScriptGraph, ABatchRunsDependantsOnceAndRethrowsAfterItsEffects) {
    GraphVm vm;
    vm.eval(R"(
        var log = [];
        var a = signal(1), b = signal(2);
        effect(() => log.push(a() + b()));
    )");
    EXPECT_EQ(vm.text("batch(() => { a.set(10); b.set(20); return 'r'; }) + log.join()"), "r3,30");
    EXPECT_EQ(vm.text("try { batch(() => { a.set(100); throw new Error('late'); }) } catch (e) { e.message + ' ' + log.join() }"),
              "late 3,30,120");
    EXPECT_EQ(vm.text("batch(() => batch(() => { a.set(1); return log.length; })) + ',' + log.length"), "3,4");
}

TEST(ScriptGraph, UntrackedReadsSubscribeNothingAndPassTheirThrowOn) {
    GraphVm vm;
    vm.eval(R"(
        var runs = 0; var a = signal(1), b = signal(1);
        effect(() => { a(); untracked(() => b()); runs++; });
    )");
    EXPECT_EQ(vm.text("b.set(2); runs"), "1");
    EXPECT_EQ(vm.text("a.set(2); runs"), "2");
    EXPECT_EQ(vm.text("untracked(() => 'x' + b())"), "x2");
    EXPECT_EQ(vm.text("try { untracked(() => { throw new RangeError('r'); }) } catch (e) { e.name }"), "RangeError");
}

TEST(ScriptGraph, ARunawayEffectStopsWithItsMessageAndQueuedWorkStillRuns) {
    GraphVm vm;
    // The looping effect writes b a few times around the run limit, so that b's effects are queued
    // in the round where the flush stops.
    vm.eval(R"(
        var loops = 0, other = [];
        var a = signal(0), b = signal(0);
        effect(() => { other.push(b()); });
        effect(() => { const v = a(); loops++; if (v > 0) { if (v >= 999990 && v <= 1000010) b.set(v); a.set(v + 1); } });
        effect(() => { other.push('late ' + b()); });
    )");
    EXPECT_EQ(vm.text("try { a.set(1); 'no throw' } catch (e) { e.constructor.name + ': ' + e.message }"),
              "Error: potential infinite loop: an effect keeps changing what it reads");
    EXPECT_GT(std::stoll(vm.text("loops")), 1'000'000);
    // What b's effects last saw is b's last value: nothing queued beside the runaway was lost.
    EXPECT_EQ(vm.text("other.slice(-2).sort().join() + ' ' + b()"), "1000010,late 1000010 1000010");
    // The graph goes on: b's effects still follow b, and the stopped effect is not stuck.
    EXPECT_EQ(vm.text("b.set(-1); other.slice(-2).sort().join()"), "-1,late -1");
    EXPECT_EQ(vm.text("loops = 0; a.set(-5); loops"), "1");
}

// A boundary: a root that provides the graph's boundary key with a boundary signal, and the
// script function `body` run under it.
struct Boundary {
    Row root = kiv_core::reactive::NO_ROW;
};

Boundary under_boundary(GraphVm& vm, const char* boundary_global, const char* body_global) {
    V boundary = global_of(vm, boundary_global);
    V body = global_of(vm, body_global);
    auto [root, result] = with_root_under(vm.ctx, kiv_core::reactive::NO_ROW, [&] {
        provide(vm.ctx, vm.graph().host.boundary_key.get(), boundary.get());
        return JS_Call(vm.ctx, body.get(), JS_UNDEFINED, 0, nullptr);
    });
    JSValue done = finish(vm.ctx, result);
    EXPECT_FALSE(JS_IsException(done));
    JS_FreeValue(vm.ctx, done);
    return Boundary{root};
}

TEST(ScriptGraph, ComputationErrorsGoToTheNearestBoundaryOncePerStep) {
    GraphVm vm;
    vm.eval(R"(
        var caught = signal('none');
        var seen = [];
        effect(() => seen.push(Array.isArray(caught()) ? 'caught ' + (caught()[0] && caught()[0].message) : caught()));
        var s = signal(0), t = signal(0);
        var body = () => {
            effect(() => { if (s() > 0) throw new Error('first ' + s()); });
            effect(() => { if (s() > 0) throw new Error('second ' + s()); });
            effect(() => { if (s() < 0) throw undefined; });
            effect(() => { const v = t(); cleanup(() => { if (v === 1) throw new Error('cleanup ' + v); }); });
        };
    )");
    under_boundary(vm, "caught", "body");
    // Both effects throw; the one that runs first is delivered, the other dropped.
    EXPECT_EQ(vm.text("s.set(1); seen.join('|')"), "none|caught first 1");
    EXPECT_EQ(vm.text("s.set(2); seen.length + ' ' + /^caught (first|second) 2$/.test(seen[2])"), "3 true");
    // An error of undefined is still a fresh delivery.
    EXPECT_EQ(vm.text("s.set(-1); seen.length + ' ' + (caught()[0] === undefined)"), "4 true");
    // Cleanup errors never go to a boundary: they are thrown by the step.
    EXPECT_EQ(vm.text("t.set(1); try { t.set(2); 'no throw' } catch (e) { e.message + ' ' + seen.length }"), "cleanup 1 4");
}

TEST(ScriptGraph, ABoundaryThatKeepsCatchingWhatItsOwnDeliveryRaisesStopsWithTheRunawayError) {
    GraphVm vm;
    vm.eval(R"(
        var caught = signal(null), deliveries = 0;
        var body = () => effect(() => { if (caught()) deliveries++; throw new Error('again'); });
    )");
    V boundary = global_of(vm, "caught");
    V body = global_of(vm, "body");
    auto [root, result] = with_root_under(vm.ctx, kiv_core::reactive::NO_ROW, [&] {
        provide(vm.ctx, vm.graph().host.boundary_key.get(), boundary.get());
        return JS_Call(vm.ctx, body.get(), JS_UNDEFINED, 0, nullptr);
    });
    (void)root;
    EXPECT_TRUE(JS_IsException(finish(vm.ctx, result)));
    EXPECT_EQ(vm.exception(), "Error: potential infinite loop: an effect keeps changing what it reads");
    EXPECT_EQ(vm.text("deliveries"), "100000");
    EXPECT_EQ(vm.text("var s = signal(1); var m = computed(() => s() + 1); m()"), "2");
}

TEST(ScriptGraph, WithoutABoundaryTheFirstErrorOfAStepIsThrownByTheCallThatEndsIt) {
    GraphVm vm;
    vm.eval(R"(
        var s = signal(0);
        effect(() => { if (s() > 0) throw new Error('one'); });
        effect(() => { if (s() > 0) throw new Error('two'); });
    )");
    EXPECT_EQ(vm.text("try { s.set(1); 'no' } catch (e) { e.message }"), "one");
    EXPECT_EQ(vm.text("try { s.set(0); 'no throw' } catch (e) { e.message }"), "no throw");
}

TEST(ScriptGraph, DeliveryToADeadBoundaryIsDroppedAndCatchPendingNeedsABoundary) {
    GraphVm vm;
    vm.eval("var gone = signal(0); var body = () => {};");
    Boundary b = under_boundary(vm, "gone", "body");
    JSValue error = JS_NewString(vm.ctx, "lost");
    JS_Throw(vm.ctx, error);
    EXPECT_TRUE(catch_pending(vm.ctx, b.root, vm.graph().nodes[b.root].generation));
    EXPECT_FALSE(vm.has_exception());
    EXPECT_EQ(vm.text("gone()[0]"), "lost");

    JS_Throw(vm.ctx, JS_NewString(vm.ctx, "kept"));
    EXPECT_FALSE(catch_pending(vm.ctx, kiv_core::reactive::NO_ROW, 0));
    EXPECT_EQ(vm.exception(), "kept");

    // A pair whose boundary is not a live signal is dropped without a sound.
    catch_error(vm.ctx, JS_NewObject(vm.ctx), JS_NewString(vm.ctx, "nobody"));
    JSValue done = finish(vm.ctx, JS_NewInt32(vm.ctx, 7));
    EXPECT_EQ(JS_VALUE_GET_INT(done), 7);
}

TEST(ScriptGraph, AValueProvidedAfterAChildWasMadeIsNotFoundFromIt) {
    GraphVm vm;
    JsGraph& g = vm.graph();
    JSValue key = JS_NewObject(vm.ctx);
    Row child = kiv_core::reactive::NO_ROW;
    auto [root, result] = with_root_under(vm.ctx, kiv_core::reactive::NO_ROW, [&] {
        provide(vm.ctx, key, JS_NewInt32(vm.ctx, 1));
        child = g.new_root();
        provide(vm.ctx, key, JS_NewInt32(vm.ctx, 2));
        return JS_UNDEFINED;
    });
    (void)result;
    std::optional<Ref> seen_by_child = find(vm.ctx, g.nodes[child].context, key);
    std::optional<Ref> seen_by_root = find(vm.ctx, g.nodes[root].context, key);
    ASSERT_TRUE(seen_by_child && seen_by_root);
    EXPECT_EQ(JS_VALUE_GET_INT(seen_by_child->get()), 1);
    EXPECT_EQ(JS_VALUE_GET_INT(seen_by_root->get()), 2);
    EXPECT_FALSE(find(vm.ctx, g.nodes[root].context, JS_UNDEFINED));
    JS_FreeValue(vm.ctx, key);
}

TEST(ScriptGraph, CollectedSignalsFreeTheirRowsAndTheTableShrinks) {
    GraphVm vm;
    const size_t before = vm.graph().nodes.size();
    vm.eval("var keep = signal('kept'); var many = []; for (let i = 0; i < 100000; i++) many.push(signal(i));");
    EXPECT_EQ(vm.graph().nodes.size(), before + 100001);
    const size_t capacity = vm.graph().nodes.capacity();
    vm.eval("many = undefined;");
    vm.collect();
    EXPECT_EQ(vm.graph().nodes.size(), before + 1);
    EXPECT_LE(vm.graph().nodes.capacity(), 1024u);
    EXPECT_LT(vm.graph().nodes.capacity(), capacity);
    EXPECT_EQ(vm.text("keep()"), "kept");
    EXPECT_EQ(vm.used_rows(), before + 1);
}

TEST(ScriptGraph, HandlesToCompactedRowsStayDeadWhenTheRowsComeBack) {
    GraphVm vm;
    vm.eval("var keep = signal(0); var s = signal('old'); var set = s.set; s = undefined;");
    vm.collect();
    vm.eval("var fresh = signal('new');");
    EXPECT_EQ(vm.text("set('overwritten'); fresh()"), "new");
    EXPECT_EQ(vm.text("set('x')"), "undefined");
    // A cycle through a signal's value is collected too.
    vm.eval("var c = signal(null); c.set({ back: c }); c = undefined;");
    const size_t used = vm.used_rows();
    vm.collect();
    EXPECT_EQ(vm.used_rows(), used - 1);
}

TEST(ScriptGraph, FreeRowsAreReusedLowestFirstAfterCompaction) {
    GraphVm vm;
    vm.eval("var s = []; for (let i = 0; i < 30; i++) s.push(signal(i)); var last = signal('last');");
    vm.eval("for (const i of [3, 25, 7, 12, 0, 29, 18, 1, 2, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19]) s[i] = null;");
    vm.collect();
    const auto& free = vm.graph().free;
    ASSERT_EQ(free.size(), 22u);
    for (size_t i = 1; i < free.size(); ++i) EXPECT_GT(free[i - 1], free[i]);
    const Row lowest = free.back();
    EXPECT_EQ(lowest, 0u);
    vm.eval("var again = signal(1);");
    EXPECT_EQ(vm.graph().free.size(), 21u);
    EXPECT_EQ(std::find(free.begin(), free.end(), lowest), free.end());
}

TEST(ScriptGraph, AMemoOutlivesItsOwnerAsLongAsItsObject) {
    GraphVm vm;
    vm.eval("var s = signal(2); var make = () => computed(() => s() * 3);");
    V make = global_of(vm, "make");
    auto [root, memo_object] = with_root_under(vm.ctx, kiv_core::reactive::NO_ROW, [&] {
        return JS_Call(vm.ctx, make.get(), JS_UNDEFINED, 0, nullptr);
    });
    vm.set_global("m", web::js::V::take(vm.ctx, memo_object));
    dispose_owner(vm.ctx, root);
    EXPECT_EQ(vm.text("s.set(5); m()"), "6");
    const size_t used = vm.used_rows();
    vm.eval("m = undefined;");
    vm.collect();
    EXPECT_EQ(vm.used_rows(), used - 1);
}

TEST(ScriptGraph, NativeOperationsOnDeadAndForeignHandles) {
    GraphVm vm;
    vm.eval("var s = signal(4.5); var plain = {};");
    V s = global_of(vm, "s");
    V plain = global_of(vm, "plain");
    EXPECT_EQ(peek_number(vm.ctx, s.get()), 4.5);
    EXPECT_TRUE(JS_IsUndefined(peek(vm.ctx, plain.get())));
    set_signal(vm.ctx, plain.get(), JS_NewInt32(vm.ctx, 1));
    set_signal(vm.ctx, s.get(), JS_NewString(vm.ctx, "text"));
    EXPECT_EQ(peek_number(vm.ctx, s.get()), std::nullopt);
    EXPECT_EQ(vm.text("s()"), "text");
    EXPECT_FALSE(has_owner(vm.ctx));
    add_cleanup(vm.ctx, JS_NewObject(vm.ctx));
    // A memo over something that is not a function fails its first run; the step's finish throws.
    JSValue m = memo(vm.ctx, JS_UNDEFINED, true);
    EXPECT_FALSE(JS_IsException(m));
    JS_FreeValue(vm.ctx, m);
    EXPECT_TRUE(JS_IsException(finish(vm.ctx, JS_UNDEFINED)));
    EXPECT_EQ(vm.exception().rfind("TypeError", 0), 0u);
}

TEST(ScriptGraph, AnEffectOverAHundredThousandSignalsAndALongMemoChain) {
    GraphVm vm;
    vm.eval(R"(
        var all = []; for (let i = 0; i < 100000; i++) all.push(signal(1));
        var total = 0; effect(() => { total = 0; for (const s of all) total += s(); });
        var head = signal(0); var chain = head;
        for (let i = 0; i < 10000; i++) { const up = chain; chain = computed(() => up() + 1); }
    )");
    EXPECT_EQ(vm.text("total"), "100000");
    EXPECT_EQ(vm.text("all[500].set(2); total"), "100001");
    EXPECT_EQ(vm.text("chain()"), "10000");
    EXPECT_EQ(vm.text("head.set(5); chain()"), "10005");
}

TEST(ScriptGraph, ComputationsNestedTenThousandDeepStopOnTheStackLimitAndTheGraphGoesOn) {
    // The test runtime has the host's stack limit (`JsVm`).
    GraphVm vm;
    vm.eval("function nest(n) { return n === 0 ? 0 : computed(() => nest(n - 1) + 1)(); }");
    // Well within it, in a sanitized build too (whose frames are several times larger).
    EXPECT_EQ(vm.text("nest(200)"), "200");
    EXPECT_EQ(vm.text("try { nest(10000); 'no throw' } catch (e) { e.constructor.name + ': ' + e.message }"),
              "RangeError: stack overflow");
    EXPECT_EQ(vm.graph().owner, kiv_core::reactive::NO_ROW);
    EXPECT_EQ(vm.graph().listener, kiv_core::reactive::NO_ROW);
    EXPECT_EQ(vm.text("var s = signal(1); var m = computed(() => s() * 2); s.set(4); m()"), "8");
}

}  // namespace
}  // namespace kiv_js::reactive
