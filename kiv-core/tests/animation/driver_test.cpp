// Drivers in flight: easing curves, timed, spring and decay motion, the repair of parameters that
// cannot run, and the sampling scripts use to precompute curves.

#include "kiv-core/animation/driver.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kiv_core::animation::driver {
namespace {

namespace e = ops::easing;
namespace c = ops::curve;
using ops::EaseMode;
using ops::StepPosition;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

ops::driver::Timing timing(float to, float ms, float delay = 0, ops::Easing easing = e::Linear{}) {
    return ops::driver::Timing{to, ms, std::move(easing), delay, std::nullopt};
}

ops::driver::Spring spring(float to, float stiffness, float damping, float mass = 1) {
    return ops::driver::Spring{to, stiffness, damping, mass, std::nullopt, std::nullopt};
}

ops::driver::Decay decay(float velocity, float deceleration,
                         std::optional<std::pair<float, float>> clamp = {}, float bounce = 0) {
    return ops::driver::Decay{velocity, deceleration, clamp, bounce, std::nullopt};
}

TEST(Easing, CurvesAndStepsGiveTheirProgress) {
    struct Case {
        const char* name;
        ops::Easing easing;
        float t;
        float expected;
    } cases[] = {
        {"linear", e::Linear{}, 0.3f, 0.3f},
        {"ease starts at 0", ops::ease(), 0, 0},
        {"ease ends at 1", ops::ease(), 1, 1},
        {"ease in is slow at first", e::EaseIn{}, 0.5f, 0.3153568f},
        {"ease in-out is symmetric", e::EaseInOut{}, 0.5f, 0.5f},
        {"quad in", e::Curve{c::Quad{}, EaseMode::In}, 0.5f, 0.25f},
        {"quad out", e::Curve{c::Quad{}, EaseMode::Out}, 0.5f, 0.75f},
        {"cubic in-out, first half", e::Curve{c::Cubic{}, EaseMode::InOut}, 0.25f, 0.0625f},
        {"poly 3", e::Curve{c::Poly{3}, EaseMode::In}, 0.5f, 0.125f},
        {"sin", e::Curve{c::Sin{}, EaseMode::In}, 1, 1},
        {"circle", e::Curve{c::Circle{}, EaseMode::In}, 1, 1},
        {"exp at 1", e::Curve{c::Exp{}, EaseMode::In}, 1, 1},
        {"back out ends exactly at 1", e::Curve{c::Back{1.70158f}, EaseMode::Out}, 1, 1},
        {"back in pulls back first", e::Curve{c::Back{1.70158f}, EaseMode::In}, 0.2f, -0.0464506f},
        {"bounce lands", e::Curve{c::Bounce{}, EaseMode::In}, 1, 1},
        {"bounce first arc", e::Curve{c::Bounce{}, EaseMode::In}, 0.2f, 0.3025f},
        {"steps(4, end) half way", e::Steps{4, StepPosition::JumpEnd}, 0.5f, 0.5f},
        {"steps(4, start) at 0", e::Steps{4, StepPosition::JumpStart}, 0, 0.25f},
        {"steps(4, end) at 1", e::Steps{4, StepPosition::JumpEnd}, 1, 1},
        {"steps(1, none) before the middle", e::Steps{1, StepPosition::JumpNone}, 0.49f, 0},
        {"steps(1, none) after the middle", e::Steps{1, StepPosition::JumpNone}, 0.5f, 1},
        {"steps(2, both) first jump", e::Steps{2, StepPosition::JumpBoth}, 0, 1.0f / 3},
        {"steps(1, end) holds the start", e::Steps{1, StepPosition::JumpEnd}, 0.99f, 0},
    };
    for (const Case& k : cases) EXPECT_NEAR(ease(k.easing, k.t), k.expected, 1e-5) << k.name;
}

// One memo serves drivers of many curves in turn: it answers each curve's own progress, bit for bit,
// however near two curves or two progresses lie (a zero of either sign, a neighbouring float).
TEST(Easing, AMemoAnswersWhatEachCurveAnswers) {
    const std::vector<ops::Easing> curves = {
        e::Linear{}, e::EaseIn{}, e::EaseOut{}, e::EaseInOut{}, e::Bezier{0.25f, 0.1f, 0.25f, 1},
        e::Bezier{0.25f, -0.0f, 0.25f, 1}, e::Bezier{0.25f, 0.0f, 0.25f, 1},
        e::Curve{c::Poly{2}, EaseMode::In}, e::Curve{c::Poly{3}, EaseMode::In}, e::Curve{c::Poly{3}, EaseMode::Out},
        e::Curve{c::Back{1.7f}, EaseMode::InOut}, e::Curve{c::Elastic{1}, EaseMode::Out},
        e::Curve{c::Bounce{}, EaseMode::In}, e::Steps{4, StepPosition::JumpEnd}, e::Steps{5, StepPosition::JumpEnd},
        e::Steps{5, StepPosition::JumpBoth}};
    const std::vector<float> ts = {0.0f, -0.0f, 0.3f, std::nextafter(0.3f, 1.0f), 0.5f, 1.0f, 1.25f};
    EaseMemo memo;
    // Each curve at each progress, the same pair twice in a row and then the next, in both orders.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < curves.size(); ++i)
            for (size_t j = 0; j < ts.size(); ++j) {
                const ops::Easing& curve = curves[round ? curves.size() - 1 - i : i];
                const float t = ts[round ? j : ts.size() - 1 - j];
                for (int again = 0; again < 2; ++again)
                    EXPECT_EQ(std::bit_cast<uint32_t>(memo.ease(curve, t)), std::bit_cast<uint32_t>(ease(curve, t)))
                        << describe(curve) << " at " << t;
            }
}

TEST(Easing, TheBezierSolverOvershootsWithYAndClampsX) {
    EXPECT_GT(cubic_bezier(0.3f, 1.5f, 0.7f, 1.5f, 0.5f), 1.0f) << "y may leave [0, 1]";
    EXPECT_NEAR(cubic_bezier(-2, 0, 3, 1, 0.5f), cubic_bezier(0, 0, 1, 1, 0.5f), 1e-6) << "x is clamped";
    EXPECT_NEAR(cubic_bezier(0.25f, 0.1f, 0.25f, 1, 0.5f), 0.8024033f, 1e-4);
}

TEST(Sampling, EasingsAndDriversAreSampledEvenly) {
    EXPECT_EQ(sample_easing(e::Linear{}, 5), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(sample_easing(e::Linear{}, 1), (std::vector<float>{0}));
    EXPECT_TRUE(sample_easing(e::Linear{}, 0).empty());
    EXPECT_EQ(sample_driver(timing(1, 100), 100, 0, 0.05), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(sample_driver(timing(1, 100), 2, 0, 0.05).size(), 2u) << "at most count samples";
    EXPECT_EQ(sample_driver(timing(1, 100), 10, 0, 0).size(), 10u) << "a zero interval counts as 0.1 ms";
}

TEST(Timing, WaitsForItsDelayThenEasesToItsTarget) {
    struct Case {
        const char* name;
        ops::driver::Timing driver;
        double at;
        Step expected;
    } cases[] = {
        {"at its start", timing(10, 100), 0, {0, 0, false}},
        {"half way", timing(10, 100), 0.05, {5, 0, false}},
        {"at its duration", timing(10, 100), 0.1, {10, 0, true}},
        {"during the delay", timing(10, 0, 100), 0.099, {0, 0, false}},
        {"a zero duration after the delay", timing(10, 0, 100), 0.1, {10, 0, true}},
        {"a negative duration ends at once", timing(10, -5), 0, {10, 0, true}},
        {"a target of NaN stays where it is", timing(NaN, 100), 0.1, {0, 0, true}},
        {"an endless duration runs no time", timing(10, INF), 0, {10, 0, true}},
    };
    for (const Case& k : cases) {
        Running r(1, k.driver, 0, 0);
        r.start = 0.0;
        EXPECT_EQ(r.step(k.at), k.expected) << k.name;
    }
}

TEST(Timing, TheFirstStepFixesTheStartAndTheDeadlineFollowsIt) {
    Running r(1, timing(1, 200, 100), 0, 0);
    EXPECT_EQ(r.deadline(5.0), 5.0) << "not started yet: due now";
    r.step(2.0);
    EXPECT_DOUBLE_EQ(r.deadline(2.5), 2.3);
    EXPECT_EQ(r.step(2.2).value, 0.5f);
}

TEST(Spring, SettlesOnItsTargetByItsDampingRegime) {
    struct Case {
        const char* name;
        ops::driver::Spring driver;
    } cases[] = {
        {"under-damped", spring(100, 170, 10)},
        {"critically damped", spring(100, 100, 20)},  // zeta = 20 / (2 * 10) = 1
        {"over-damped", spring(100, 100, 30)},        // zeta = 1.5
    };
    for (const Case& k : cases) {
        Running r(1, k.driver, 0, 0);
        r.start = 0.0;
        Step s;
        double t = 0;
        for (; t < 10 && !s.done; t += 1.0 / 60) s = r.step(t);
        EXPECT_TRUE(s.done) << k.name;
        EXPECT_EQ(s.value, 100) << k.name;
    }
    // The critical formula: x = (x0 + (v0 + w0 x0) t) e^(-w0 t) with x0 = -100, w0 = 10.
    Running critical(1, spring(100, 100, 20), 0, 0);
    critical.start = 0.0;
    EXPECT_NEAR(critical.step(0.1).value, 100 - (100 + 1000 * 0.1) * std::exp(-1.0), 1e-3);
    // Under-damped overshoots its target; over-damped never does.
    Running bouncy(1, spring(100, 300, 5), 0, 0), slow(1, spring(100, 100, 30), 0, 0);
    bouncy.start = slow.start = 0.0;
    float bouncy_max = 0, slow_max = 0;
    for (double t = 0; t < 2; t += 0.01) {
        bouncy_max = std::max(bouncy_max, bouncy.step(t).value);
        slow_max = std::max(slow_max, slow.step(t).value);
    }
    EXPECT_GT(bouncy_max, 100);
    EXPECT_LE(slow_max, 100);
}

TEST(Spring, OneThatCannotMoveJumpsAndOneWithoutDampingNeverRests) {
    log::Capture capture;
    EXPECT_EQ(sample_driver(spring(5, 0, 10), 10, 0, 0.01), (std::vector<float>{5}));
    EXPECT_EQ(capture.messages("kiv_core::animation::driver").size(), 1u);
    EXPECT_EQ(
        capture.messages("kiv_core::animation::driver")[0],
        "animation parameters out of range (Spring { to: 5.0, stiffness: 0.0, damping: 10.0, mass: 1.0, "
        "velocity: None, frame_rate: None }): replaced by ones it can run (a spring that cannot move jumps "
        "to its target)");

    Running undamped(1, spring(1, 100, -3), 0, 0);
    EXPECT_TRUE(out_of_range(spring(1, 100, -3))) << "negative damping is replaced";
    undamped.start = 0.0;
    for (double t = 0; t < 5; t += 0.1) EXPECT_FALSE(undamped.step(t).done);
    EXPECT_DOUBLE_EQ(undamped.deadline(3.0), 3.1);
}

TEST(Spring, AStartVelocityComesFromTheDriverOrTheNode) {
    ops::driver::Spring given = spring(0, 100, 20);
    given.velocity = 50;
    EXPECT_EQ(Running(1, given, 0, 999).velocity, 50);
    EXPECT_EQ(Running(1, spring(0, 100, 20), 0, 12).velocity, 12);
    EXPECT_EQ(Running(1, spring(0, 100, 20), 0, NaN).velocity, 0) << "a caller's NaN is dropped silently";
    EXPECT_FALSE(out_of_range(spring(0, 100, 20)));
}

TEST(Decay, GlidesToRestWithoutAClamp) {
    Running r(1, decay(1000, 0.998f), 0, 0);
    r.start = 0.0;
    const Step early = r.step(0.1);
    // k = 0.002 per ms, v = 1 unit/ms: x = (1 - e^(-0.2)) / 0.002.
    EXPECT_NEAR(early.value, (1 - std::exp(-0.2)) / 0.002, 1e-2);
    EXPECT_NEAR(early.velocity, 1000 * std::exp(-0.2), 1e-2);
    // It rests once it moves less than 0.0005 units per ms: after ln(2000) / 0.002 ms.
    const double rest = std::log(2000.0) / 0.002 / 1000;
    EXPECT_NEAR(r.deadline(0.1), rest, 1e-3) << "0.998 is not exact in single precision";
    EXPECT_FALSE(r.step(rest - 0.01).done);
    EXPECT_TRUE(r.step(rest + 0.01).done);
}

TEST(Decay, ClampsAndBouncesOffItsBounds) {
    struct Case {
        const char* name;
        float from;
        ops::driver::Decay driver;
        double at;
        float value;
        bool done;
    } cases[] = {
        {"outside its bounds it ends at the nearest", 50, decay(100, 0.99f, std::pair{0.0f, 10.0f}), 0.5, 10,
         true},
        {"bounds in either order", -5, decay(100, 0.99f, std::pair{10.0f, 0.0f}), 0.5, 0, true},
        {"without bounce it stops at the wall", 0, decay(1000, 0.999f, std::pair{0.0f, 10.0f}), 1, 10, true},
        {"before the wall it glides", 0, decay(1000, 0.999f, std::pair{0.0f, 100.0f}), 0.001, 0.9995f, false},
    };
    for (const Case& k : cases) {
        Running r(1, k.driver, k.from, 0);
        r.start = 0.0;
        const Step s = r.step(k.at);
        EXPECT_NEAR(s.value, k.value, 1e-3) << k.name;
        EXPECT_EQ(s.done, k.done) << k.name;
    }
    // A bouncing decay turns round at the wall and stays inside.
    Running bouncing(1, decay(1000, 0.999f, std::pair{0.0f, 10.0f}, 0.5f), 0, 0);
    bouncing.start = 0.0;
    const Step back = bouncing.step(0.02);
    EXPECT_LT(back.value, 10);
    EXPECT_LT(back.velocity, 0) << "moving back from the upper wall";
    EXPECT_EQ(bouncing.from, 10) << "it goes on from the wall";
}

TEST(Decay, ClampsThatBoundNothingAreDropped) {
    const auto clamp_of = [](std::pair<float, float> bounds) {
        const Running running(1, decay(1, 0.9f, bounds), 0, 0);
        return std::get<ops::driver::Decay>(running.driver).clamp;
    };
    EXPECT_FALSE(clamp_of({NaN, NaN}));
    EXPECT_FALSE(clamp_of({INF, INF}));
    EXPECT_TRUE(clamp_of({0.0f, INF}));
}

TEST(Repair, ParametersThatCannotRunAreReplacedAndWarnedAbout) {
    struct Case {
        const char* name;
        ops::Driver driver;
        bool warned;
    } cases[] = {
        {"a good timing", timing(1, 100), false},
        {"a NaN target", timing(NaN, 100), true},
        {"a NaN delay", timing(1, 100, NaN), true},
        {"an endless duration", timing(1, INF), true},
        {"a negative duration is run as it is", timing(1, -INF), false},
        {"a poly of NaN", timing(1, 100, 0, e::Curve{c::Poly{NaN}, EaseMode::In}), true},
        {"a Bézier with an endless point", timing(1, 100, 0, e::Bezier{0, INF, 1, 1}), true},
        {"a good decay", decay(10, 0.99f), false},
        {"a NaN deceleration", decay(10, NaN), true},
        {"a NaN velocity of its own", ops::driver::Decay{NaN, 0.9f, std::nullopt, 0, std::nullopt}, true},
    };
    for (const Case& k : cases) {
        log::Capture capture;
        warn_out_of_range(k.driver);
        EXPECT_EQ(capture.messages("kiv_core::animation::driver").size(), k.warned ? 1u : 0u) << k.name;
    }
    // The repaired values run.
    Running bad_easing(1, timing(10, 100, 0, e::Bezier{NaN, 0, 1, 1}), 0, 0);
    EXPECT_TRUE(std::holds_alternative<e::Linear>(std::get<ops::driver::Timing>(bad_easing.driver).easing));
    bad_easing.start = 0.0;
    EXPECT_EQ(bad_easing.step(0.05).value, 5);
}

TEST(Printing, DriversPrintTheirFieldsInOrder) {
    EXPECT_EQ(describe(ops::Driver(timing(1, 250, 0, e::Curve{c::Back{1.5f}, EaseMode::Out}))),
              "Timing { to: 1.0, duration_ms: 250.0, easing: Curve(Back(1.5), Out), delay_ms: 0.0, "
              "frame_rate: None }");
    ops::driver::Decay d = decay(3, 0.5f, std::pair{0.0f, NaN});
    d.frame_rate = 60;
    EXPECT_EQ(
        describe(ops::Driver(d)),
        "Decay { velocity: Some(3.0), deceleration: 0.5, clamp: Some((0.0, NaN)), bounce: 0.0, frame_rate: "
        "Some(60.0) }");
    EXPECT_EQ(describe(ops::Easing(e::Steps{4, StepPosition::JumpNone})), "Steps(4, JumpNone)");
}

}  // namespace
}  // namespace kiv_core::animation::driver
