// Animation operation records from scripts become the graph's operations, with drivers, outputs and
// composites decoded on the way and every malformed record refused with its script error.
#include "kiv-core/js/animation.h"
#include "kiv-js/protocol/animation.h"
#include "kiv-js/tests/js_vm.h"

#include "kiv-core/element/json.h"

#include <string>
#include <vector>

namespace kiv_js::protocol_animation_test {
namespace {

namespace aops = kiv_core::animation::ops;
namespace motion = kiv_core::animation::motion;
using kiv_js::testing::JsVm;
using kiv_js::web::js::V;

struct Decoder {
    JsVm vm;

    aops::AnimationOp op(const std::string& source) {
        V record = vm.eval("(" + source + ")");
        auto decoded = protocol::decode_animation_op(vm.ctx, record.get());
        EXPECT_TRUE(decoded.has_value()) << source << ": " << vm.exception();
        return decoded ? std::move(*decoded) : aops::AnimationOp(aops::op::StopNode{0});
    }
    std::string error(const std::string& source) {
        V record = vm.eval("(" + source + ")");
        auto decoded = protocol::decode_animation_op(vm.ctx, record.get());
        EXPECT_FALSE(decoded.has_value()) << source;
        return decoded ? std::string() : vm.exception();
    }
};

TEST(ProtocolAnimation, RecordsBecomeGraphOperations) {
    Decoder d;
    struct Row {
        const char* record;
        aops::AnimationOp expected;
    };
    using namespace aops::op;
    const std::vector<Row> rows = {
        {"[0, 2, 0.5]", CreateValue{2, 0.5f}},
        {"[3, 4, 7]", SetValue{4, 7}},
        {"[5, 4]", StopNode{4}},
        {"[6, 4]", DropNode{4}},
        {"[7, 6, 2, -10, 10, true]", CreateDiffClamp{6, 2, -10, 10, true}},
        {"[7, 6, 2, -10, 10, 1]", CreateDiffClamp{6, 2, -10, 10, false}},
        {"[9, 12]", StopComposite{12}},
        {"[10, 14]", ResetComposite{14}},
        {"[11, 14]", ReleaseComposite{14}},
        {"[12, 2, 3.5]", SetOffset{2, 3.5f}},
        {"[13, 2]", FlattenOffset{2}},
        {"[14, 2]", ExtractOffset{2}},
        {"[15, 2, 9]", ReadValue{2, 9}},
        {"[2, 8, 'add', 1, { __av: 2 }]", CreateMath{aops::Operand::of_constant(1), aops::Operand::of_node(2), 8, aops::MathOp::Add}},
        {"[2, 8, 'mod', 1, 2]", CreateMath{aops::Operand::of_constant(1), aops::Operand::of_constant(2), 8, aops::MathOp::Modulo}},
        {"[2, 8, 'divide', 1, 2]", CreateMath{aops::Operand::of_constant(1), aops::Operand::of_constant(2), 8, aops::MathOp::Divide}},
        {"[2, 8, 'x', 1, 2]", CreateMath{aops::Operand::of_constant(1), aops::Operand::of_constant(2), 8, aops::MathOp::Divide}},
        {"[1, 10, 2, [0, 1], ['0deg', '1.5708rad'], 'extend', 'clamp', undefined]",
         CreateInterpolate{aops::Output(std::vector<float>{0, 1.5708f * 57.29578f}), {0, 1}, aops::easing::Linear{}, 2, 10,
                           aops::Extrapolate::Extend, aops::Extrapolate::Clamp}},
        {"[1, 10, 2, [0, 1], ['red', 'transparent'], 'identity', 'other', 'easeIn']",
         CreateInterpolate{aops::Output(std::vector<aops::Rgba8>{{255, 0, 0, 255}, {0, 0, 0, 0}}), {0, 1},
                           aops::easing::EaseIn{}, 2, 10, aops::Extrapolate::Identity, aops::Extrapolate::Clamp}},
        {"[4, 2, 20, { type: 'timing' }]",
         StartAnimation{aops::driver::Timing{0, 300, aops::easing::EaseInOut{}, 0, std::nullopt}, 2, 20}},
        {"[4, 2, 20, { type: 'spring', to: 1, velocity: 3 }]",
         StartAnimation{aops::driver::Spring{1, 170, 26, 1, 3.0f, std::nullopt}, 2, 20}},
        {"[4, 2, 20, { type: 'decay', clamp: [0, 5], frameRate: 30 }]",
         StartAnimation{aops::driver::Decay{std::nullopt, 0.998f, std::pair(0.0f, 5.0f), 0, 30.0f}, 2, 20}},
        {"[8, 22, 14, { type: 'sequence', children: [{ type: 'delay', ms: 50 }, "
         "{ type: 'timing', node: 2, to: 1, duration: 100 }] }]",
         StartComposite{aops::Composite(aops::composite::Sequence{
                            {aops::composite::Delay{50},
                             aops::composite::Animate{2, aops::driver::Timing{1, 100, aops::easing::EaseInOut{}, 0, std::nullopt}}}}),
                        22, 14}},
        {"[8, 22, 14, { type: 'loop', child: { type: 'parallel', children: [], stopTogether: true }, iterations: 3 }]",
         StartComposite{aops::Composite(aops::composite::Loop(aops::composite::Parallel{{}, true}, 3u, false)), 22, 14}},
        // The module writes -1 for a loop without an end; 0 runs no iteration.
        {"[8, 22, 14, { type: 'loop', child: { type: 'delay', ms: 5 }, iterations: -1, reset: true }]",
         StartComposite{aops::Composite(aops::composite::Loop(aops::composite::Delay{5}, std::nullopt, true)), 22, 14}},
        {"[8, 22, 14, { type: 'loop', child: { type: 'delay', ms: 5 }, iterations: 0 }]",
         StartComposite{aops::Composite(aops::composite::Loop(aops::composite::Delay{5}, 0u, false)), 22, 14}},
    };
    for (const Row& row : rows) EXPECT_EQ(d.op(row.record), row.expected) << row.record;
}

TEST(ProtocolAnimation, MotionAndKeyframeCompositesUseTheCoresBuilders) {
    Decoder d;
    // Twelve node ids: the motion drives the first nine.
    const auto op = d.op("[8, 22, 14, { type: 'motion', nodes: [2,4,6,8,10,12,14,16,18,20,22,24], motion: 'fadeIn' }]");
    motion::ChannelNodes nodes{2, 4, 6, 8, 10, 12, 14, 16, 18};
    const auto preset = motion::MotionPreset::parse("fadeIn");
    ASSERT_TRUE(preset);
    EXPECT_EQ(std::get<aops::op::StartComposite>(op).composite, preset->spec().composite(nodes, false));

    const auto keyframes = d.op("[8, 22, 14, { type: 'keyframes', node: 6, keyframes: [0, 1], duration: 200 }]");
    const auto json = kiv_core::element::Json::parse(R"({"keyframes":[0,1],"duration":200})");
    EXPECT_EQ(std::get<aops::op::StartComposite>(keyframes).composite,
              motion::keyframes(6, kiv_core::js::animation::keyframe_list(json["keyframes"]),
                                kiv_core::js::animation::keyframe_timing(json)));
}

TEST(ProtocolAnimation, MalformedRecordsThrowTheirErrors) {
    Decoder d;
    auto nested = [](int levels) {
        std::string s = "{ type: 'delay', ms: 1 }";
        for (int i = 0; i < levels; ++i) s = "{ type: 'sequence', children: [" + s + "] }";
        return "[8, 22, 14, " + s + "]";
    };
    struct Row {
        std::string record;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"[16, 2]", "TypeError: kiv/animated: unknown operation 16"},
        {"[-1, 2]", "TypeError: kiv/animated: unknown operation -1"},
        {"[2, 8, 'add', '1', 2]", "TypeError: kiv/animated: expected a number or animated value"},
        {"[1, 10, 2, [0, 1], ['0deg', '90'], 'clamp', 'clamp']", "TypeError: interpolate: invalid angle \"90\""},
        {"[1, 10, 2, [0, 1], 5, 'clamp', 'clamp']", "TypeError: interpolate: outputRange must be an array"},
        {"[1, 10, 2, [0, 1], ['red', 'nocolour'], 'clamp', 'clamp']", "TypeError: interpolate: invalid color in outputRange"},
        {"[1, 10, 2, [0, 1], [0, 'red'], 'clamp', 'clamp']",
         "TypeError: kiv/animated: outputRange holds numbers, angles or colours"},
        {"[4, 2, 20, 5]", "TypeError: animation config must be an object"},
        {"[4, 2, 20, { type: 'bounce' }]", "TypeError: unknown animation type `bounce`"},
        {"[4, 2, 20, { type: 7 }]", "TypeError: kiv/animated: `type` must be a string"},
        {"[4, 2, 20, { type: 'timing', duration: '300' }]", "TypeError: kiv/animated: `duration` must be a number"},
        {"[4, 2, 20, { type: 'decay', clamp: [0] }]", "TypeError: decay: `clamp` must be [min, max]"},
        {"[8, 22, 14, { type: 'timing' }]", "TypeError: kiv/animated: `node` must be a number"},
        {"[8, 22, 14, { type: 'motion', nodes: [2], motion: 'noSuchMotion' }]", "TypeError: motion: unknown motion"},
        {nested(64), "TypeError: animation: invalid composite"},
        {"[8, 22, 14, { type: 'sequence', children: new Array(1048577) }]",
         "RangeError: kiv: arrays of more than 1048576 items in all cannot be read (one says it has 1048577)"},
    };
    for (const Row& row : rows) EXPECT_EQ(d.error(row.record), row.error) << row.record;
    d.op(nested(63));
}

TEST(ProtocolAnimation, UtilitiesLogWhatTheyCannotRead) {
    JsVm vm;
    V bezier = vm.eval("({ type: 'bezier', x1: 0.1, y1: 0.2, x2: 0.3, y2: 0.4 })");
    V named = vm.eval("'easeOut'");
    EXPECT_EQ(protocol::easing(vm.ctx, named.get()), kiv_core::js::animation::named_easing("easeOut"));
    const auto bezier_json = kiv_core::element::Json::parse(R"({"type":"bezier","x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4})");
    EXPECT_EQ(protocol::easing(vm.ctx, bezier.get()), kiv_core::js::animation::easing(bezier_json));

    V forwards = vm.eval("({ keyframes: { opacity: [0.2, 1], translateY: [10, 0] } })");
    V backwards = vm.eval("({ keyframes: { opacity: [0.2, 1], translateY: [10, 0] }, direction: 'reverse' })");
    const auto start = protocol::motion_start(vm.ctx, forwards.get());
    const auto end = protocol::motion_start(vm.ctx, backwards.get());
    const auto spec_json = kiv_core::element::Json::parse(R"({"keyframes":{"opacity":[0.2,1],"translateY":[10,0]}})");
    const auto spec = kiv_core::js::animation::motion_spec(spec_json);
    ASSERT_TRUE(spec) << "the motion description's form";
    EXPECT_EQ(start[size_t(motion::MotionChannel::Opacity)], 0.2f);
    EXPECT_EQ(start[size_t(motion::MotionChannel::TranslateY)], 10.0f);
    EXPECT_EQ(end[size_t(motion::MotionChannel::Opacity)], 1.0f);
    EXPECT_EQ(end[size_t(motion::MotionChannel::TranslateY)], 0.0f);
    EXPECT_FALSE(start[size_t(motion::MotionChannel::Scale)]);
    V nothing = vm.eval("42");
    EXPECT_EQ(protocol::motion_start(vm.ctx, nothing.get()), protocol::MotionStart{});
}

}  // namespace
}  // namespace kiv_js::protocol_animation_test
