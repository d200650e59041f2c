// Animated values from scripts: node ids, the operations each call queues, interning of derived
// nodes, composites and their descriptions, finish notices settling promises and callbacks, the
// change limit and the item budget.
#include "kiv-core/animation/driver.h"
#include "kiv-js/host/host.h"
#include "kiv-js/tests/animated_vm.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kiv_js::animated_test {
namespace {

namespace aops = kiv_core::animation::ops;
using kiv_js::testing::AnimatedVm;
using namespace aops::op;

const aops::Composite& started(const aops::AnimationOp& op) { return std::get<StartComposite>(op).composite; }

TEST(ScriptAnimated, KivCarriesTheModulesEightBuiltExports) {
    AnimatedVm vm;
    auto exports = vm.table->exports("kiv");
    ASSERT_TRUE(exports.has_value());
    std::vector<std::string> names;
    for (const auto& [name, made] : *exports)
        if (const auto* folded = std::get_if<modules::Folded>(&made); folded && folded->specifier == "kiv/animated") {
            EXPECT_TRUE(folded->entry.built()) << name;
            names.push_back(name);
        }
    EXPECT_EQ(names, (std::vector<std::string>{"AnimatedNode", "AnimatedValue", "createAnimatedValue", "createMotion",
                                               "motions", "Animated", "Easing", "LayoutAnimation"}));
    // A folded export is made once per runtime.
    const auto* record = modules::record_of("kiv/animated");
    web::js::V again = web::js::V::take(
        vm.ctx, modules::make(vm.ctx, *vm.table, "kiv", nullptr, "Animated", modules::Folded{"kiv/animated", record->exports[5].entry}));
    web::js::V global = vm.eval("Animated");
    EXPECT_TRUE(JS_VALUE_GET_PTR(again.get()) == JS_VALUE_GET_PTR(global.get()));
}

TEST(ScriptAnimated, ValuesTakeEvenIdsAndQueueTheirCreation) {
    AnimatedVm vm;
    EXPECT_EQ(vm.run("globalThis.a = createAnimatedValue(0.5); globalThis.b = AnimatedValue('5');"
                     "globalThis.c = new AnimatedValue(-1); globalThis.d = createAnimatedValue();"),
              "");
    EXPECT_TRUE(vm.holds("a.__av === 2 && b.__av === 4 && c.__av === 6 && d.__av === 8"));
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0], aops::AnimationOp(CreateValue{2, 0.5f}));
    EXPECT_EQ(ops[1], aops::AnimationOp(CreateValue{4, 5}));
    EXPECT_EQ(ops[2], aops::AnimationOp(CreateValue{6, -1}));
    EXPECT_TRUE(std::isnan(std::get<CreateValue>(ops[3]).value)) << "no argument starts at NaN";

    // A plain node exists for instanceof only: it takes an id and queues nothing.
    EXPECT_TRUE(vm.holds("const n = AnimatedNode(); n.__av === 10 && n instanceof AnimatedNode"));
    EXPECT_TRUE(vm.ops().empty());
    EXPECT_TRUE(vm.holds("a instanceof AnimatedNode && a instanceof AnimatedValue && a.interpolate({ inputRange: [0, 1], "
                         "outputRange: [0, 1] }) instanceof AnimatedNode"));
    EXPECT_TRUE(vm.holds("AnimatedNode.length === 1 && AnimatedValue.length === 1 && createAnimatedValue.length === 1 && "
                         "AnimatedNode.prototype.constructor === AnimatedNode && "
                         "Object.getPrototypeOf(AnimatedValue.prototype) === AnimatedNode.prototype"));
}

TEST(ScriptAnimated, ValueMethodsQueueTheirOperations) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0);"), "");
    vm.ops();
    struct Row {
        const char* call;
        std::vector<aops::AnimationOp> expected;
    };
    const std::vector<Row> rows = {
        {"v.set(3)", {SetValue{2, 3}}},
        {"v.setOffset(1.5)", {SetOffset{2, 1.5f}}},
        {"v.flattenOffset()", {FlattenOffset{2}}},
        {"v.extractOffset()", {ExtractOffset{2}}},
        {"v.getValue()", {ReadValue{2, 2}}},
        {"v.stop()", {StopNode{2}, ReadValue{2, 4}}},
        {"v.timing(1, { duration: 100 })",
         {StartAnimation{aops::driver::Timing{1, 100, aops::easing::EaseInOut{}, 0, std::nullopt}, 2, 6}}},
        {"v.spring(2, { stiffness: 100 })", {StartAnimation{aops::driver::Spring{2, 100, 26, 1, std::nullopt, std::nullopt}, 2, 8}}},
        {"v.decay({ velocity: 3 })", {StartAnimation{aops::driver::Decay{3.0f, 0.998f, std::nullopt, 0, std::nullopt}, 2, 10}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vm.run(row.call), "") << row.call;
        EXPECT_EQ(vm.ops(), row.expected) << row.call;
    }
}

TEST(ScriptAnimated, ReadsAndStopsResolveWithTheEnginesValue) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0); globalThis.seen = [];"
                     "v.getValue().then(x => seen.push(['read', x]));"
                     "v.stop().then(x => seen.push(['stop', x]));"
                     "v.timing(5, { duration: 10 }).then(x => seen.push(['timing', x]));"),
              "");
    vm.ops();
    // Tokens 2 (read), 4 (stop's read), 6 (timing); notices in another order settle in theirs.
    EXPECT_TRUE(vm.finish(6, true).found);
    EXPECT_TRUE(vm.finish(4, false, 0.25f).found);
    EXPECT_TRUE(vm.finish(2, false).found) << "a read without a value gives 0";
    EXPECT_FALSE(vm.finish(2, false).found) << "a token settles once";
    EXPECT_FALSE(vm.finish(99, true).found);
    EXPECT_EQ(vm.json("seen"), R"([["timing",{"finished":true}],["stop",{"value":0.25}],["read",0]])");
}

TEST(ScriptAnimated, DerivedNodesAreInternedWhileTheyLive) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0);"
                     "globalThis.a = v.interpolate({ inputRange: [0, 1], outputRange: [0, 100] });"
                     "globalThis.b = v.interpolate({ inputRange: [0, 1], outputRange: [0, 100] });"),
              "");
    EXPECT_TRUE(vm.holds("a === b && a.__av === 4"));
    auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 2u) << "one interpolation reaches the engine";
    EXPECT_EQ(ops[1], aops::AnimationOp(CreateInterpolate{aops::Output(std::vector<float>{0, 100}), {0, 1},
                                                          aops::easing::Linear{}, 2, 4, aops::Extrapolate::Clamp,
                                                          aops::Extrapolate::Clamp}));
    // Other settings make other nodes; -0 and +0 are one constant.
    EXPECT_TRUE(vm.holds("v.interpolate({ inputRange: [0, 1], outputRange: [0, 100], extrapolate: 'extend' }) !== a"));
    EXPECT_TRUE(vm.holds("v.add(-0) === v.add(0) && v.add(0) !== v.sub(0) && v.mul(v) === Animated.multiply(v, v)"));
    vm.ops();

    // Once collected, the node is released and the next equal call makes a new one.
    ASSERT_EQ(vm.run("a = b = undefined;"), "");
    vm.gc();
    const auto released = vm.releases();
    EXPECT_NE(std::find(released.begin(), released.end(), aops::AnimationOp(DropNode{4})), released.end());
    EXPECT_TRUE(vm.holds("v.interpolate({ inputRange: [0, 1], outputRange: [0, 100] }).__av > 4"));
    ops = vm.ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_NE(std::get<CreateInterpolate>(ops[0]).node, 4u);
}

TEST(ScriptAnimated, InterpolationSettingsAndTheirDefaults) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0);"), "");
    vm.ops();
    ASSERT_EQ(vm.run("v.interpolate({ inputRange: [0, 1], outputRange: ['0deg', '90deg'], extrapolate: 'extend',"
                     " extrapolateRight: 'identity', easing: 'easeIn' })"),
              "");
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 1u);
    const auto& op = std::get<CreateInterpolate>(ops[0]);
    EXPECT_EQ(op.left, aops::Extrapolate::Extend);
    EXPECT_EQ(op.right, aops::Extrapolate::Identity);
    EXPECT_EQ(op.easing, aops::Easing(aops::easing::EaseIn{}));
    // Without a config the ranges are undefined, and the decoder refuses them.
    EXPECT_EQ(vm.run("v.interpolate()"), "TypeError: kiv/animated: expected an array");
    EXPECT_TRUE(vm.ops().empty());
}

TEST(ScriptAnimated, ArithmeticKeepsItsNodeOperandsAlive) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(1); globalThis.w = createAnimatedValue(2);"
                     "globalThis.sum = Animated.add(v, 2); globalThis.both = Animated.modulo(v, w);"),
              "");
    auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[2], aops::AnimationOp(CreateMath{aops::Operand::of_node(2), aops::Operand::of_constant(2), 6, aops::MathOp::Add}));
    EXPECT_EQ(ops[3], aops::AnimationOp(CreateMath{aops::Operand::of_node(2), aops::Operand::of_node(4), 8, aops::MathOp::Modulo}));
    EXPECT_EQ(vm.run("Animated.add(2, v)"), "TypeError: not an animated node");
    EXPECT_EQ(vm.run("Animated.subtract({ __av: 2 }, v)"), "TypeError: not an animated node");

    // The derived node keeps its operands: dropping the script's names releases nothing.
    ASSERT_EQ(vm.run("v = w = sum = undefined;"), "");
    vm.gc();
    auto released = vm.releases();
    EXPECT_EQ(released, (std::vector<aops::AnimationOp>{DropNode{6}})) << "only the sum, whose operand lives on in `both`";
    ASSERT_EQ(vm.run("both = undefined;"), "");
    vm.gc();
    released = vm.releases();
    std::sort(released.begin(), released.end(), [](const auto& l, const auto& r) {
        return std::get<DropNode>(l).node < std::get<DropNode>(r).node;
    });
    EXPECT_EQ(released, (std::vector<aops::AnimationOp>{DropNode{2}, DropNode{4}, DropNode{8}}));
}

TEST(ScriptAnimated, DiffClampSnapsOnlyForTrue) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0); v.diffClamp(-10, 10, { snap: true });"
                     "Animated.diffClamp(v, 0, 5, { snap: 1 }); v.diffClamp(0, 5);"),
              "");
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1], aops::AnimationOp(CreateDiffClamp{4, 2, -10, 10, true}));
    EXPECT_EQ(ops[2], aops::AnimationOp(CreateDiffClamp{6, 2, 0, 5, false}));
    EXPECT_EQ(vm.run("Animated.diffClamp(5, 0, 1)"), "TypeError: not an animated node");
}

TEST(ScriptAnimated, DriverCompositesCarryTheirConfigAndNode) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0);"
                     "globalThis.t = Animated.timing(v, { toValue: 1, duration: 100, easing: 'linear' });"
                     "t.start(); Animated.spring(v, { toValue: 3 }).start(); Animated.decay(v, { velocity: 2 }).start();"),
              "");
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[1], aops::AnimationOp(StartComposite{
                          aops::composite::Animate{2, aops::driver::Timing{1, 100, aops::easing::Linear{}, 0, std::nullopt}}, 2, 2}));
    EXPECT_EQ(started(ops[2]), aops::Composite(aops::composite::Animate{2, aops::driver::Spring{3, 170, 26, 1, std::nullopt, std::nullopt}}));
    EXPECT_EQ(started(ops[3]), aops::Composite(aops::composite::Animate{2, aops::driver::Decay{2.0f, 0.998f, std::nullopt, 0, std::nullopt}}));
    EXPECT_EQ(vm.json("Object.keys(Object.getPrototypeOf(t))"), "[]") << "prototype methods are not enumerable";
    EXPECT_TRUE(vm.holds("typeof t.start === 'function' && t.start.length === 1 && t.stop.length === 0"));

    const std::vector<std::pair<const char*, const char*>> refused = {
        {"Animated.timing(5, {})", "TypeError: not an animated value"},
        {"Animated.keyframes({}, {})", "TypeError: not an animated value"},
        {"Animated.loop(5)", "TypeError: loop: an animation"},
        {"v.interpolate.call({}, {})", "TypeError: not an animated node"},
        {"v.set.call(5, 1)", "TypeError: not an animated node"},
        {"v.set('1')", "TypeError: kiv/animated: expected a number"},
    };
    for (const auto& [call, message] : refused) EXPECT_EQ(vm.run(call), message) << call;
    // Promise-returning methods reject instead of throwing.
    ASSERT_EQ(vm.run("globalThis.why = [];"
                     "Animated.timing(v, { duration: 'x' }).start().catch(e => why.push(String(e)));"
                     "v.timing(1, { duration: 'x' }).catch(e => why.push(String(e)));"
                     "v.getValue.call(7).catch(e => why.push(String(e)));"),
              "");
    vm.drain();
    EXPECT_EQ(vm.json("why"), R"(["TypeError: kiv/animated: `duration` must be a number",)"
                              R"("TypeError: kiv/animated: `duration` must be a number","TypeError: not an animated node"])");
    EXPECT_TRUE(vm.holds("Animated.timing(v, {}).start.call({}) === undefined"));
}

TEST(ScriptAnimated, FinishNoticesSettleInTheirOrderCallbacksFirst) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0); globalThis.log = [];"
                     "globalThis.c = Animated.timing(v, { toValue: 1 });"
                     "globalThis.d = Animated.delay(50);"
                     "c.start(r => log.push(['callback c', r.finished])).then(r => log.push(['promise c', r.finished]));"
                     "d.start().then(r => log.push(['promise d', r.finished]));"),
              "");
    vm.ops();
    auto* c = animated::composite_data(vm.ctx, vm.eval("c").get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->running, 2u);
    vm.finish(4, true);
    vm.finish(2, false);
    EXPECT_EQ(c->running, 0u) << "the composite is idle once its run ended";
    EXPECT_EQ(vm.json("log"), R"([["promise d",true],["callback c",false],["promise c",false]])");
}

TEST(ScriptAnimated, StartingARunningCompositeStopsTheOldRunFirst) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0); globalThis.log = [];"
                     "globalThis.c = Animated.timing(v, { toValue: 1 });"
                     "c.start().then(r => log.push(['first', r.finished]));"
                     "c.start().then(r => log.push(['second', r.finished]));"),
              "");
    auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(std::get<StartComposite>(ops[1]).animation, 2u);
    EXPECT_EQ(ops[2], aops::AnimationOp(StopComposite{2}));
    EXPECT_EQ(std::get<StartComposite>(ops[3]).animation, 4u);
    EXPECT_EQ(std::get<StartComposite>(ops[3]).key, std::get<StartComposite>(ops[1]).key);
    auto* c = animated::composite_data(vm.ctx, vm.eval("c").get());
    vm.finish(2, false);
    EXPECT_EQ(c->running, 4u) << "the stopped run's notice leaves the new run running";
    EXPECT_EQ(vm.json("log"), R"([["first",false]])");
    ASSERT_EQ(vm.run("c.stop(); c.reset();"), "");
    EXPECT_EQ(vm.ops(), (std::vector<aops::AnimationOp>{StopComposite{4}, ResetComposite{2}}));
    vm.finish(4, false);
    ASSERT_EQ(vm.run("c.stop();"), "");
    EXPECT_TRUE(vm.ops().empty()) << "an idle composite has nothing to stop";
}

TEST(ScriptAnimated, AThrowingCallbackStillResolvesAndIsReportedOnce) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0); globalThis.done = false;"
                     "Animated.timing(v, {}).start(() => { throw new RangeError('from callback'); }).then(() => done = true);"),
              "");
    vm.ops();
    auto outcome = vm.finish(2, true);
    EXPECT_TRUE(outcome.found);
    ASSERT_TRUE(outcome.exception.has_value());
    EXPECT_EQ(*web::js::to_string(vm.ctx, outcome.exception->get()), "RangeError: from callback");
    EXPECT_TRUE(vm.holds("done"));
}

TEST(ScriptAnimated, GroupsCollectChildrenAndTheirNodesOnce) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0); globalThis.w = createAnimatedValue(0);"
                     "globalThis.a = Animated.timing(v, {}); globalThis.b = Animated.timing(w, {});"
                     "globalThis.s = Animated.sequence([a, 42, b, a]);"
                     "globalThis.p1 = Animated.parallel([a, b]);"
                     "globalThis.p2 = Animated.parallel([a, b], { stopTogether: false });"
                     "globalThis.p3 = Animated.parallel([a, b], {});"
                     "globalThis.empty = Animated.sequence('not a list');"),
              "");
    EXPECT_EQ(vm.json("[s, p1].map(x => x instanceof Object)"), "[true,true]");
    EXPECT_EQ(animated::composite_data(vm.ctx, vm.eval("s").get())->nodes.size(), 2u);
    EXPECT_EQ(animated::composite_data(vm.ctx, vm.eval("empty").get())->nodes.size(), 0u);
    vm.ops();
    ASSERT_EQ(vm.run("s.start(); p1.start(); p2.start(); p3.start(); empty.start();"), "");
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 5u);
    const auto& sequence = std::get<aops::composite::Sequence>(started(ops[0]).kind());
    EXPECT_EQ(sequence.children.size(), 3u) << "the number is skipped, the composite given twice counts twice";
    EXPECT_TRUE(std::get<aops::composite::Parallel>(started(ops[1]).kind()).stop_together);
    EXPECT_FALSE(std::get<aops::composite::Parallel>(started(ops[2]).kind()).stop_together);
    EXPECT_TRUE(std::get<aops::composite::Parallel>(started(ops[3]).kind()).stop_together);
    EXPECT_TRUE(std::get<aops::composite::Sequence>(started(ops[4]).kind()).children.empty());
}

TEST(ScriptAnimated, StaggerDelaysEachChildByItsDistanceFromTheOrigin) {
    struct Row {
        const char* options;
        std::vector<float> delays;
    };
    const std::vector<Row> rows = {
        {"undefined", {0, 100, 200, 300, 400}},
        {"{ from: 'last' }", {400, 300, 200, 100, 0}},
        {"{ from: 'center' }", {200, 100, 0, 100, 200}},
        {"{ from: 3 }", {300, 200, 100, 0, 100}},
        {"{ from: 99 }", {400, 300, 200, 100, 0}},
        {"{ from: -2 }", {0, 100, 200, 300, 400}},
        {"{ from: 'middle' }", {0, 100, 200, 300, 400}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        AnimatedVm vm;
        ASSERT_EQ(vm.run(std::string("const v = createAnimatedValue(0); const items = [];"
                                     "for (let i = 0; i < 5; ++i) items.push(Animated.timing(v, { toValue: i }));"
                                     "Animated.stagger(100, items, ") +
                         row.options + ").start();"),
                  "");
        const auto ops = vm.ops();
        const auto& parallel = std::get<aops::composite::Parallel>(started(ops.back()).kind());
        EXPECT_TRUE(parallel.stop_together);
        std::vector<float> delays;
        for (const auto& child : parallel.children) {
            const auto& pair = std::get<aops::composite::Sequence>(child.kind());
            ASSERT_EQ(pair.children.size(), 2u);
            delays.push_back(std::get<aops::composite::Delay>(pair.children[0].kind()).ms);
        }
        EXPECT_EQ(delays, row.delays);
    }
}

TEST(ScriptAnimated, LoopsRepeatForeverWithResetUnlessTold) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("const v = createAnimatedValue(0); const d = Animated.delay(10);"
                     "Animated.loop(d).start(); Animated.loop(d, { iterations: 3, resetBeforeIteration: false }).start();"),
              "");
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(started(ops[1]), aops::Composite(aops::composite::Loop(aops::composite::Delay{10}, std::nullopt, true)));
    EXPECT_EQ(started(ops[2]), aops::Composite(aops::composite::Loop(aops::composite::Delay{10}, 3u, false)));
}

TEST(ScriptAnimated, KeyframesPlayOnTheirValue) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.v = createAnimatedValue(0); v.keyframes([0, 1, 0], { duration: 200 });"
                     "Animated.keyframes(v, { keyframes: [0, 1], duration: 50 }).start();"),
              "");
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(std::get<StartComposite>(ops[1]).animation, 2u);
    std::vector<uint32_t> nodes;
    started(ops[2]).nodes(nodes);
    EXPECT_EQ(nodes, std::vector<uint32_t>{2});
}

TEST(ScriptAnimated, SampleSpringStepsTheEnginesDriver) {
    AnimatedVm vm;
    // The same numbers the engine gives for this spring sampled at 60 frames a second.
    const auto expected =
        kiv_core::animation::driver::sample_driver(aops::driver::Spring{1, 170, 26, 1, std::nullopt, std::nullopt},
                                                   animated::max_samples, 0, 1.0 / 60);
    web::js::V values = vm.eval("Animated.sampleSpring({ toValue: 1 })");
    ASSERT_FALSE(values.is_exception()) << vm.exception();
    ASSERT_TRUE(vm.holds("Animated.sampleSpring({ toValue: 1 }).length === " + std::to_string(expected.size())));
    EXPECT_TRUE(vm.holds("Animated.sampleSpring({ toValue: 1 })[5] === " + fmt::format("{}", double(expected[5]))));
    // fps 0 steps whole seconds; a spring that never settles stops at 3,600 values.
    EXPECT_TRUE(vm.holds("Animated.sampleSpring({ toValue: 1, stiffness: 1, damping: 0 }, 0).length === 3600"));
    EXPECT_TRUE(vm.holds("Animated.sampleDecay({ velocity: 1000, from: 5 }, 60)[0] === 5"));
    EXPECT_EQ(vm.run("Animated.sampleSpring({ stiffness: 'x' })"), "TypeError: kiv/animated: `stiffness` must be a number");
}

TEST(ScriptAnimated, TheChangeLimitStopsTheApplication) {
    AnimatedVm vm(3);
    EXPECT_EQ(vm.run("for (let i = 0; i < 5; ++i) createAnimatedValue(i);"),
              "RangeError: the app made more than 3 changes at once and was stopped");
    EXPECT_EQ(vm.shared->ops.size(), 3u) << "the refused operation is dropped, the queued ones stay";
    ASSERT_TRUE(vm.shared->stop_reason.has_value());
    EXPECT_EQ(*vm.shared->stop_reason, "the app made more than 3 changes at once and was stopped");
    // Promise-returning calls reject with it instead.
    ASSERT_EQ(vm.run("globalThis.why = '';"
                     "AnimatedValue.prototype.timing.call(AnimatedNode(), 1).catch(e => why = String(e));"),
              "");
    vm.drain();
    EXPECT_EQ(vm.json("why"), R"("RangeError: the app made more than 3 changes at once and was stopped")");
    // The limit counts what waits between two drains by the host.
    vm.ops();
    EXPECT_EQ(vm.run("createAnimatedValue(1);"), "");
}

TEST(ScriptAnimated, HostileSizesMeetTheItemBudget) {
    AnimatedVm vm;
    // 100,000 composites in one group are fine; an array beyond the budget is refused.
    ASSERT_EQ(vm.run("const v = createAnimatedValue(0); const d = Animated.delay(1); const items = [];"
                     "for (let i = 0; i < 100000; ++i) items.push(d);"
                     "globalThis.big = Animated.sequence(items); globalThis.st = Animated.stagger(1, items.slice(0, 1000));"),
              "");
    EXPECT_EQ(vm.run("const huge = []; huge.length = 1048577; Animated.parallel(huge)"),
              "RangeError: kiv: arrays of more than 1048576 items in all cannot be read (one says it has 1048577)");
    // Composites nested 10,000 deep are refused by the decoder when started, not by a crash.
    ASSERT_EQ(vm.run("let c = Animated.delay(1); for (let i = 0; i < 10000; ++i) c = Animated.sequence([c]);"
                     "globalThis.deep = c;"),
              "");
    EXPECT_EQ(vm.run("globalThis.why = ''; deep.start().catch(e => why = String(e));"), "");
    vm.drain();
    EXPECT_EQ(vm.json("why"), R"("TypeError: animation: invalid composite")");

    // 100,000 derived nodes: each has its cache entry while it lives, and none is left after.
    ASSERT_EQ(vm.run("globalThis.sums = []; for (let i = 0; i < 100000; ++i) sums.push(v.add(i));"), "");
    EXPECT_TRUE(vm.holds("sums[99999] === v.add(99999) && sums[0] !== sums[1]"));
    size_t entries = 0;
    {
        auto cache = animated::animations_of(vm.ctx)->derived.borrow();
        for (const auto& [key, list] : *cache) entries += list.size();
    }
    EXPECT_EQ(entries, 100000u);
    ASSERT_EQ(vm.run("sums = undefined;"), "");
    vm.gc();
    EXPECT_TRUE(animated::animations_of(vm.ctx)->derived.borrow()->empty());
    const auto released = vm.releases();
    EXPECT_EQ(std::count_if(released.begin(), released.end(),
                            [](const aops::AnimationOp& op) { return std::holds_alternative<DropNode>(op); }),
              100000);
}

TEST(ScriptAnimated, RunTimingStartsAndDropsItsPromise) {
    AnimatedVm vm;
    web::js::V v = vm.eval("createAnimatedValue(0)");
    vm.ops();
    animated::run_timing(vm.ctx, v.get(), 0.4f, 0, 0.2f, 1, 10, 250);
    const auto ops = vm.ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0], aops::AnimationOp(StartAnimation{aops::driver::Timing{10, 250, aops::easing::Bezier{0.4f, 0, 0.2f, 1}, 0, std::nullopt}, 2, 2}));
    // Not a value: nothing is queued and nothing is left pending.
    animated::run_timing(vm.ctx, JS_UNDEFINED, 0, 0, 1, 1, 1, 1);
    EXPECT_TRUE(vm.ops().empty());
    EXPECT_TRUE(vm.finish(2, true).found);
}

TEST(ScriptAnimated, StoppingTheEngineLeavesWaitsUnsettled) {
    auto vm = std::make_unique<AnimatedVm>();
    ASSERT_EQ(vm->run("globalThis.v = createAnimatedValue(0); v.getValue(); v.timing(1, {}); Animated.timing(v, {}).start();"), "");
    // Destroying the VM state frees every wait and composite; the runtime then frees cleanly.
    vm.reset();
}

// A host on a manual clock whose bundle imports the module from "kiv".
struct HostRun {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard guard = clock.enter();
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;

    HostRun() {
        host::HostOptions options;
        options.harden = false;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(text.substr(0, text.find('\n'))); });
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    std::vector<aops::AnimationOp> animation_ops() {
        std::vector<kiv_core::ops::Op> ops;
        host->take_ops(ops);
        std::vector<aops::AnimationOp> out;
        // Composites nobody holds may already be collected: their releases come after the rest.
        for (auto& op : ops)
            if (auto* animation = std::get_if<kiv_core::ops::op::Animation>(&op))
                if (!std::holds_alternative<ReleaseComposite>(animation->op->op)) out.push_back(animation->op->op);
        return out;
    }
};

TEST(ScriptAnimated, TheHostCarriesOperationsOutAndFinishNoticesIn) {
    HostRun run;
    auto evaluated = run.host->eval_source(
        "import { createAnimatedValue, Animated, Easing } from 'kiv';"
        "globalThis.v = createAnimatedValue(0); globalThis.log = [];"
        "Animated.timing(v, { toValue: 1, easing: Easing.linear }).start(r => log.push('callback ' + r.finished))"
        "  .then(r => log.push('timing ' + r.finished));"
        "Animated.delay(10).start(() => { throw new RangeError('from callback'); }).then(() => log.push('delay'));"
        "v.getValue().then(x => log.push('value ' + x));");
    ASSERT_TRUE(evaluated) << evaluated.error();
    const auto ops = run.animation_ops();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0], aops::AnimationOp(CreateValue{2, 0}));
    EXPECT_EQ(std::get<StartComposite>(ops[1]).animation, 2u);
    EXPECT_EQ(std::get<StartComposite>(ops[2]).animation, 4u);
    EXPECT_EQ(ops[3], aops::AnimationOp(ReadValue{2, 6}));

    // One delivery: every notice settles its wait, in order; the throwing callback is reported once
    // and the notices after it are still delivered. Callbacks run as their notice arrives, promise
    // reactions when the delivery drains its jobs, in the order the promises were resolved.
    run.host->animations_finished({{std::nullopt, 4, true}, {0.75f, 6, false}, {std::nullopt, 2, true}, {std::nullopt, 80, true}});
    EXPECT_EQ(run.errors, (std::vector<std::string>{"RangeError: from callback"}));
    auto log = run.host->eval_script("log.js", "throw JSON.stringify(log)");
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(log.error(), R"(["callback true","delay","value 0.75","timing true"])");

    // Collected nodes leave as releases after the other operations.
    ASSERT_TRUE(run.host->eval_script("drop.js", "globalThis.v = undefined; true"));
    run.host->collect_garbage();
    std::vector<kiv_core::ops::Op> taken;
    run.host->take_ops(taken);
    bool dropped = false;
    for (auto& op : taken)
        if (auto* animation = std::get_if<kiv_core::ops::op::Animation>(&op))
            dropped = dropped || animation->op->op == aops::AnimationOp(DropNode{2});
    EXPECT_TRUE(dropped);
}

}  // namespace
}  // namespace kiv_js::animated_test
