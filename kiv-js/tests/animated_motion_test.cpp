// The easing descriptions scripts build, their sampling by the engine, motions over nine channels
// and layout animation commands.
#include "kiv-core/animation/driver.h"
#include "kiv-core/animation/motion.h"
#include "kiv-core/js/animation.h"
#include "kiv-core/ops/command.h"
#include "kiv-js/tests/animated_vm.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kiv_js::animated_motion_test {
namespace {

namespace aops = kiv_core::animation::ops;
namespace motion = kiv_core::animation::motion;
using kiv_js::testing::AnimatedVm;

// The script text of a list of single-precision samples, as the script sees them.
std::string samples_text(const std::vector<float>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + fmt::format("{}", double(values[i]));
    return out + "]";
}

TEST(ScriptEasing, MembersFollowTheEnginesCurveTable) {
    AnimatedVm vm;
    EXPECT_EQ(vm.json("Object.keys(Easing)"),
              R"(["quad","cubic","poly","sin","circle","exp","elastic","back","bounce","linear","ease","bezier",)"
              R"("steps","sample","in","out","inOut"])");
    EXPECT_EQ(vm.json("['poly', 'elastic', 'back', 'bezier', 'steps', 'sample', 'in', 'out', 'inOut'].map(k => Easing[k].length)"),
              "[1,1,1,4,2,2,1,1,1]");
}

TEST(ScriptEasing, DescriptionsAndModes) {
    AnimatedVm vm;
    struct Row {
        const char* expression;
        const char* json;
    };
    const std::vector<Row> rows = {
        {"Easing.quad", R"({"curve":"quad","mode":"in"})"},
        {"Easing.bounce", R"({"curve":"bounce","mode":"in"})"},
        {"Easing.poly()", R"({"curve":"poly","param":2,"mode":"in"})"},
        {"Easing.poly(undefined)", R"({"curve":"poly","param":2,"mode":"in"})"},
        {"Easing.poly(4)", R"({"curve":"poly","param":4,"mode":"in"})"},
        {"Easing.elastic()", R"({"curve":"elastic","param":1,"mode":"in"})"},
        {"Math.fround(Easing.back().param) === Math.fround(1.70158)", "true"},
        {"Easing.linear", R"("linear")"},
        {"Easing.ease", R"("ease")"},
        {"Easing.bezier(0.1, 0.2)", "[0.1,0.2,null,null]"},
        {"Easing.steps(4)", R"({"steps":4})"},
        {"Easing.steps(4, 'start')", R"({"steps":4,"position":"start"})"},
        {"Easing.out('easeIn')", R"("easeOut")"},
        {"Easing.out('easeOut')", R"("easeIn")"},
        {"Easing.out('linear')", R"("linear")"},
        {"Easing.in('easeOut')", R"("easeOut")"},
        {"Easing.inOut(Easing.quad)", R"({"curve":"quad","mode":"inOut"})"},
        {"(Easing.inOut(Easing.quad), Easing.quad)", R"({"curve":"quad","mode":"in"})"},
        {"Easing.out(Easing.poly(3))", R"({"curve":"poly","param":3,"mode":"out"})"},
        {"Easing.out([0.42, 0, 1, 1]).map(x => Math.round(x * 100) / 100)", "[0,0,0.58,1]"},
        {"Easing.out([{ valueOf() { throw 1; } }, 0, 1, 1])", "[0,0,1,1]"},
        {"(() => { const b = [0.42, 0, 1, 1]; return Easing.in(b) === b && Easing.inOut(b) === b; })()", "true"},
        {"Easing.out(5)", "5"},
        {"Easing.out(undefined)", "undefined"},
    };
    for (const Row& row : rows) EXPECT_EQ(vm.json(row.expression), row.json) << row.expression;
}

TEST(ScriptEasing, SampleEvaluatesWithTheEngine) {
    AnimatedVm vm;
    using kiv_core::animation::driver::sample_easing;
    namespace e = aops::easing;
    struct Row {
        const char* call;
        std::string json;
    };
    const std::vector<Row> rows = {
        {"Easing.sample('linear', 5)", "[0,0.25,0.5,0.75,1]"},
        {"Easing.sample('linear', 1)", "[0]"},
        {"Easing.sample('linear', Infinity)", "[]"},
        {"Easing.sample('linear', -3)", "[]"},
        {"Easing.sample('linear', NaN)", "[]"},
        {"Easing.sample('linear', { valueOf() { throw 1; } })", "[]"},
        {"Easing.sample('linear', '3.9')", "[0,0.5,1]"},
        {"Easing.sample('not an easing', 3)", "[0,0.5,1]"},
        {"Easing.sample('easeIn', 4)", samples_text(sample_easing(e::EaseIn{}, 4))},
        {"Easing.sample(Easing.steps(2), 5)", samples_text(sample_easing(e::Steps{2, aops::StepPosition::JumpEnd}, 5))},
        {"Easing.sample(Easing.out(Easing.quad), 5)",
         samples_text(sample_easing(e::Curve{aops::curve::Quad{}, aops::EaseMode::Out}, 5))},
        {"Easing.sample(Easing.bezier(0.25, 0.1, 0.25, 1), 6)", samples_text(sample_easing(aops::ease(), 6))},
    };
    for (const Row& row : rows) EXPECT_EQ(vm.json(row.call), row.json) << row.call;
    EXPECT_TRUE(vm.holds("Easing.sample('linear', 10000).length === 3600"));
    EXPECT_TRUE(vm.holds("Easing.sample('linear', 3600)[3599] === 1"));
}

TEST(ScriptMotion, CreateMotionMakesNineChannelsAndAStyle) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.m = createMotion();"), "");
    const auto ops = vm.ops();
    std::vector<aops::AnimationOp> values(ops.begin(), ops.begin() + 9);
    EXPECT_EQ(values, (std::vector<aops::AnimationOp>{
                          aops::op::CreateValue{2, 1}, aops::op::CreateValue{4, 0}, aops::op::CreateValue{6, 0},
                          aops::op::CreateValue{8, 0}, aops::op::CreateValue{10, 0}, aops::op::CreateValue{12, 0},
                          aops::op::CreateValue{14, 1}, aops::op::CreateValue{16, 1}, aops::op::CreateValue{18, 1}}));
    ASSERT_EQ(ops.size(), 11u) << "two scale products, and nothing plays";
    EXPECT_EQ(ops[9], aops::AnimationOp(aops::op::CreateMath{aops::Operand::of_node(14), aops::Operand::of_node(16), 20,
                                                             aops::MathOp::Multiply}));
    EXPECT_EQ(vm.json("Object.keys(m)"),
              R"(["opacity","translateX","translateY","rotate","rotateX","rotateY","scale","scaleX","scaleY",)"
              R"("transform","style","play","stop","reset","animation"])");
    EXPECT_EQ(vm.json("m.transform.map(t => Object.keys(t)[0])"),
              R"(["translateX","translateY","rotate","rotateX","rotateY","scaleX","scaleY"])");
    EXPECT_TRUE(vm.holds("m.transform[0].translateX === m.translateX && m.transform[5].scaleX.__av === 20 && "
                         "m.style.opacity === m.opacity && m.style.transform !== m.transform && "
                         "m.style.transform[6] === m.transform[6]"));
    EXPECT_EQ(vm.json("[m.play.length, m.stop.length, m.reset.length, m.animation.length, createMotion.length]"), "[2,0,0,2,1]");
}

TEST(ScriptMotion, InitialNumbersAndTheEnterMotionSetTheStart) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("createMotion({ initial: { opacity: 0.5, scale: '2', translateX: 7 } });"), "");
    auto ops = vm.ops();
    EXPECT_EQ(ops[0], aops::AnimationOp(aops::op::CreateValue{2, 0.5f}));
    EXPECT_EQ(ops[1], aops::AnimationOp(aops::op::CreateValue{4, 7}));
    EXPECT_EQ(ops[6], aops::AnimationOp(aops::op::CreateValue{14, 1})) << "a string is ignored";

    // The enter motion wins over "initial" and plays at once.
    ASSERT_EQ(vm.run("globalThis.m = createMotion({ enter: 'fadeIn', initial: { opacity: 1 } });"), "");
    ops = vm.ops();
    ASSERT_EQ(ops.size(), 12u);
    EXPECT_EQ(ops[0], aops::AnimationOp(aops::op::CreateValue{24, 0}));
    const auto& start = std::get<aops::op::StartComposite>(ops[11]);
    motion::ChannelNodes nodes{24, 26, 28, 30, 32, 34, 36, 38, 40};
    // The options are copied over the preset's description; their own keys change nothing here.
    const auto spec = kiv_core::js::animation::motion_spec(kiv_core::js::animation::tables()["motions"]["fadeIn"]);
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(start.composite, spec->composite(nodes, false));
    EXPECT_EQ(vm.run("createMotion({ enter: 'noSuchMotion' })"), "TypeError: motion: unknown motion");
}

TEST(ScriptMotion, PlayStopResetAndAnimation) {
    AnimatedVm vm;
    ASSERT_EQ(vm.run("globalThis.m = createMotion(); globalThis.log = [];"
                     "m.play('pulse').then(r => log.push(r.finished));"),
              "");
    auto ops = vm.ops();
    motion::ChannelNodes nodes{2, 4, 6, 8, 10, 12, 14, 16, 18};
    EXPECT_EQ(std::get<aops::op::StartComposite>(ops.back()).composite,
              motion::MotionPreset::parse("pulse")->spec().composite(nodes, false));
    vm.finish(std::get<aops::op::StartComposite>(ops.back()).animation, true);
    EXPECT_EQ(vm.json("log"), "[true]");

    ASSERT_EQ(vm.run("m.stop(); m.reset();"), "");
    ops = vm.ops();
    std::vector<aops::AnimationOp> expected;
    for (uint32_t id = 2; id <= 18; id += 2) expected.push_back(aops::op::StopNode{id});
    const float rest[] = {1, 0, 0, 0, 0, 0, 1, 1, 1};
    for (uint32_t i = 0; i < 9; ++i) expected.push_back(aops::op::SetValue{2 + 2 * i, rest[i]});
    EXPECT_EQ(ops, expected);

    // A channel that is not a node is skipped; its id is 0 in the description.
    ASSERT_EQ(vm.run("m.rotate = 5; m.stop(); globalThis.a = m.animation('fadeOut', { duration: 100 });"), "");
    ops = vm.ops();
    EXPECT_EQ(ops.size(), 8u);
    EXPECT_EQ(animated::composite_data(vm.ctx, vm.eval("a").get())->running, 0u) << "not started";
    ASSERT_EQ(vm.run("a.start();"), "");
    ops = vm.ops();
    ASSERT_EQ(ops.size(), 1u);
    auto description = kiv_core::js::animation::tables()["motions"]["fadeOut"];
    description["duration"] = 100;
    const auto spec = kiv_core::js::animation::motion_spec(description);
    ASSERT_TRUE(spec.has_value());
    nodes[3] = 0;
    EXPECT_EQ(std::get<aops::op::StartComposite>(ops[0]).composite, spec->composite(nodes, false));

    // A name that is no preset goes as itself, and the decoder refuses it: play rejects.
    ASSERT_EQ(vm.run("globalThis.why = ''; m.play('bogus', { duration: 1 }).catch(e => why = String(e));"), "");
    vm.drain();
    EXPECT_EQ(vm.json("why"), R"("TypeError: motion: unknown motion")");
    EXPECT_EQ(vm.json("Object.keys(motions).length"), "38");
    EXPECT_EQ(vm.json("[Object.keys(motions)[0], Object.keys(motions)[37], typeof motions.fadeIn.keyframes]"),
              R"(["fadeIn","glow","object"])");
}

TEST(ScriptMotion, LayoutAnimationQueuesACommandOnTheRoot) {
    AnimatedVm vm;
    EXPECT_EQ(vm.json("LayoutAnimation.create(250)"),
              R"({"duration":250,"create":{"type":"easeInEaseOut","property":"opacity"},)"
              R"("update":{"type":"easeInEaseOut"},"delete":{"type":"easeInEaseOut","property":"opacity"}})");
    EXPECT_EQ(vm.json("LayoutAnimation.create(100, 'spring', 'scaleXY').delete"), R"({"type":"spring","property":"scaleXY"})");
    EXPECT_EQ(vm.json("LayoutAnimation.Types"),
              R"({"easeInEaseOut":"easeInEaseOut","spring":"spring","linear":"linear","easeIn":"easeIn",)"
              R"("easeOut":"easeOut","keyboard":"keyboard"})");
    EXPECT_EQ(vm.json("LayoutAnimation.Properties"), R"({"opacity":"opacity","scaleXY":"scaleXY"})");
    EXPECT_EQ(vm.json("LayoutAnimation.Presets.spring"),
              R"({"duration":700,"create":{"type":"linear","property":"opacity","duration":700,"delay":0},)"
              R"("update":{"type":"spring","property":"opacity","duration":700,"delay":0,"springDamping":0.4000000059604645},)"
              R"("delete":{"type":"linear","property":"opacity","duration":700,"delay":0}})");

    ASSERT_EQ(vm.run("globalThis.called = 0; LayoutAnimation.spring(() => ++called);"), "");
    ASSERT_EQ(vm.shared->ops.size(), 1u);
    const auto* op = std::get_if<kiv_core::ops::op::Command>(&vm.shared->ops[0]);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->node, 1u);
    const auto* layout = std::get_if<kiv_core::ops::command::LayoutAnimation>(&op->command);
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(layout->value->update.has_value());
    EXPECT_EQ(layout->value->update->duration_ms, 700);
    // The callback waits for the preset's duration on the script timers.
    const auto due = vm.shared->timers.next();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(*due, kiv_core::time::now().saturating_add(kiv_core::time::Duration::from_millis(700)));
    vm.shared->ops.clear();

    // An empty configuration animates with the defaults; a 10,000-level one is read only as deep as
    // the command needs.
    ASSERT_EQ(vm.run("LayoutAnimation.configureNext({});"), "");
    EXPECT_EQ(vm.shared->ops.size(), 1u);
    vm.shared->ops.clear();
    EXPECT_EQ(vm.run("let deep = {}; for (let i = 0; i < 10000; ++i) deep = { create: deep };"
                     "LayoutAnimation.configureNext(deep);"),
              "");
    EXPECT_EQ(vm.shared->ops.size(), 1u);
}

}  // namespace
}  // namespace kiv_js::animated_motion_test
