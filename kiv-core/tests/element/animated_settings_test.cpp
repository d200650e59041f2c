#include "kiv-core/element/animated/spring.h"
#include "kiv-core/element/animated/timing.h"

#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core::element::animated {
namespace {

namespace ops = kiv_core::animation::ops;

tl::expected<Timing, PropError> timing_of(const char* text) {
    JsonHost host;
    return Timing::from_js(js::JsIn{host, host.value(Json::parse(text))});
}

tl::expected<Spring, PropError> spring_of(const char* text) {
    JsonHost host;
    return Spring::from_js(js::JsIn{host, host.value(Json::parse(text))});
}

TEST(TimingFromJs, EmptyObjectTakesEveryDefault) {
    auto t = timing_of("{}");
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->duration, 300.0f);
    EXPECT_EQ(t->easing, ops::Easing(ops::easing::EaseInOut{}));
    EXPECT_EQ(t->delay, 0.0f);
    EXPECT_EQ(t->frame_rate, std::nullopt);
}

TEST(TimingFromJs, ReadsItsKeysAndRepairsWhatItCan) {
    auto t = timing_of(R"({"duration": -5, "delay": 20, "easing": "easeIn", "frameRate": 120, "other": 1})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->duration, 0.0f);
    EXPECT_EQ(t->delay, 20.0f);
    EXPECT_EQ(t->easing, ops::Easing(ops::easing::EaseIn{}));
    EXPECT_EQ(t->frame_rate, 120.0f);
    // Ill-typed values count as absent; an undecodable easing is ease-in-out; a zero rate is dropped.
    auto u = timing_of(R"({"duration": "fast", "delay": -1, "easing": "bouncy", "frameRate": 0})");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->duration, 300.0f);
    EXPECT_EQ(u->delay, 0.0f);
    EXPECT_EQ(u->easing, ops::Easing(ops::easing::EaseInOut{}));
    EXPECT_EQ(u->frame_rate, std::nullopt);
}

TEST(TimingFromJs, ANonObjectIsAnError) {
    auto t = timing_of("[1, 2]");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), "expected a timing: `{ duration, easing, delay }`, got [1,2]");
}

TEST(TimingEquality, ComparesEasingsByKindAndParameters) {
    Timing a, b;
    EXPECT_EQ(a, b);
    b.easing = ops::easing::Bezier{0.1f, 0, 1, 1};
    EXPECT_NE(a, b);
    a.easing = ops::easing::Bezier{0.1f, 0, 1, 1};
    EXPECT_EQ(a, b);
    a.frame_rate = 60.0f;
    EXPECT_NE(a, b);
}

TEST(SpringFromJs, TakesDefaultsAndKeepsGivenNumbersUnclamped) {
    auto s = spring_of(R"({"stiffness": -3, "velocity": -2.5, "frameRate": -1})");
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->stiffness, -3.0f);
    EXPECT_EQ(s->damping, 26.0f);
    EXPECT_EQ(s->mass, 1.0f);
    EXPECT_EQ(s->velocity, -2.5f);
    EXPECT_EQ(s->frame_rate, std::nullopt);
    auto d = spring_of("{}");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, Spring{});
}

TEST(SpringFromJs, AStringIsAnError) {
    auto s = spring_of(R"("springy")");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), R"(expected a spring: `{ stiffness, damping, mass }`, got "springy")");
}

}  // namespace
}  // namespace kiv_core::element::animated
