// The toast queue on its own: the millisecond rule for durations (exact from the number's bits), the
// motion and status decoders, and the queue's phases over pushes, advances and dismissals driven by
// the instants a caller passes, up to a hundred thousand distinct toasts.

#include "kiv-base/toast/manager.h"

#include "kiv-base/tests/controls_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kiv_base::toast {
namespace {

using kiv_base::testing::ScriptValues;
using Names = std::vector<std::string>;
using Queue = ToastManager<std::string, int>;

constexpr Instant T0{100, 0};

Instant at_ms(uint64_t ms) { return T0.saturating_add(Duration::from_millis(ms)); }

std::string shown(const std::vector<Queue::Entry>& entries) {
    std::string out;
    for (const auto& [key, value, status] : entries)
        out += fmt::format("{}{}={}:{}", out.empty() ? "" : " ", key, value, status_text(status));
    return out;
}

Names removed_keys(const AdvanceOutcome<std::string, int>& outcome) {
    Names out;
    for (const auto& [key, value] : outcome.removed) out.push_back(fmt::format("{}={}", key, value));
    return out;
}

std::string duration_text(const tl::expected<std::optional<Duration>, kiv_core::element::PropError>& d) {
    if (!d) return "error: " + d.error().message();
    if (!*d) return "none";
    return fmt::format("{}s {}ns", (*d)->secs, (*d)->nanos);
}

TEST(ToastMs, MillisecondsBecomeNanosecondsFromTheNumbersExactValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2^64 seconds in milliseconds is 2^67 · 125, a double exactly.
    const double limit = std::ldexp(125.0, 67);
    struct MsCase {
        double ms;
        const char* expected;
    };
    const MsCase cases[] = {
        {nan, "none"},
        {inf, "none"},
        {-inf, "none"},
        {-5, "none"},
        {-std::numeric_limits<double>::denorm_min(), "none"},
        {0.0, "0s 0ns"},
        {-0.0, "0s 0ns"},
        {1.5, "0s 1500000ns"},
        {400, "0s 400000000ns"},
        {0.1, "0s 100000ns"},  // 0.1000000000000000055… rounds down to the nearest nanosecond
        {1.0 / 128, "0s 7812ns"},   // 7812.5 ns exactly: the tie goes to the even neighbour
        {3.0 / 128, "0s 23438ns"},  // 23437.5 ns: to the even neighbour, upward this time
        {1.0 / 256, "0s 3906ns"},   // 3906.25 ns
        {std::numeric_limits<double>::denorm_min(), "0s 0ns"},
        {1e-6 * 0.5000001, "0s 1ns"},
        {123456789.000001, "123456s 789000001ns"},
        {std::nextafter(limit, 0.0), "18446744073709549518s 848000000ns"},
        {limit, "error: a duration too long to represent"},
        {1e300, "error: a duration too long to represent"},
        {std::numeric_limits<double>::max(), "error: a duration too long to represent"},
    };
    for (const MsCase& c : cases) EXPECT_EQ(duration_text(ms(c.ms)), c.expected) << fmt::format("{}", c.ms);
}

TEST(ToastMotionDecoding, KeysReadInOrderWithDefaultsForWhatTheRuleRefuses) {
    ScriptValues js;
    struct MotionCase {
        const char* json;
        const char* expected;  // the motion's fields, or the decoder's message
    };
    auto text = [](const ToastMotion& m) {
        return fmt::format("{}/{} peek {} gap {} step {} visible {}", duration_text(m.duration),
                           duration_text(m.exit_duration), m.collapsed_peek, m.expanded_gap, m.collapsed_scale_step,
                           m.collapsed_visible);
    };
    const MotionCase cases[] = {
        {"null", "0s 400000000ns/0s 200000000ns peek 14 gap 14 step 0.05 visible 3"},
        {"{}", "0s 400000000ns/0s 200000000ns peek 14 gap 14 step 0.05 visible 3"},
        {R"({"duration": -5, "exitDuration": null})", "0s 400000000ns/0s 200000000ns peek 14 gap 14 step 0.05 visible 3"},
        {R"({"duration": 0, "exitDuration": 1.5})", "0s 0ns/0s 1500000ns peek 14 gap 14 step 0.05 visible 3"},
        {R"({"collapsedPeek": 6, "expandedGap": 2.5, "collapsedScaleStep": 0.1, "collapsedVisible": 30})",
         "0s 400000000ns/0s 200000000ns peek 6 gap 2.5 step 0.1 visible 30"},
        {"5", "expected an object, got 5"},
        {R"("fast")", R"(expected an object, got "fast")"},
        {"[1]", "expected an object, got [1]"},
        {R"({"duration": "1s"})", R"(`duration`: expected a number, got "1s")"},
        // The first key of the wrong type, in field order, is the one reported.
        {R"({"collapsedVisible": -1, "collapsedPeek": "x"})", R"(`collapsedPeek`: expected a number, got "x")"},
        {R"({"collapsedVisible": 2.5})", "`collapsedVisible`: expected an integer that fits usize, got 2.5"},
        {R"({"exitDuration": 1e300})", "`exitDuration`: a duration too long to represent"},
    };
    for (const MotionCase& c : cases) {
        auto m = ToastMotion::from_js(js.in(c.json));
        EXPECT_EQ(m ? text(*m) : m.error().message(), c.expected) << c.json;
    }
    EXPECT_EQ(ToastMotion{}, *ToastMotion::from_js(js.undefined()));
    EXPECT_NE(ToastMotion{}, *ToastMotion::from_js(js.in(R"({"collapsedScaleStep": 0.06})")));
}

TEST(ToastStatusDecoding, OnlyTheThreeTextsAsWritten) {
    ScriptValues js;
    using kiv_core::element::value::JsValue;
    EXPECT_EQ(*JsValue<ToastTransitionStatus>::from_js(js.in(R"("starting")")), ToastTransitionStatus::Starting);
    EXPECT_EQ(*JsValue<ToastTransitionStatus>::from_js(js.in(R"("present")")), ToastTransitionStatus::Present);
    EXPECT_EQ(*JsValue<ToastTransitionStatus>::from_js(js.in(R"("ending")")), ToastTransitionStatus::Ending);
    for (const char* bad : {R"("Starting")", R"("ending ")", "null", "2", R"("")"}) {
        auto d = JsValue<ToastTransitionStatus>::from_js(js.in(bad));
        ASSERT_FALSE(d) << bad;
        EXPECT_EQ(d.error().message(), fmt::format(R"(expected one of "starting" | "present" | "ending", got {})", bad));
    }
}

TEST(ToastQueue, PushingAKeyAgainReplacesItAtTheBackAndRestartsItsEntry) {
    Queue q;
    EXPECT_FALSE(q.push("a", 1, std::nullopt, at_ms(0)));
    EXPECT_FALSE(q.push("b", 2, std::nullopt, at_ms(0)));
    q.advance(at_ms(400), false);
    EXPECT_EQ(shown(q.iter()), "a=1:present b=2:present");
    auto replaced = q.push("a", 3, std::nullopt, at_ms(500));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, 1);
    EXPECT_EQ(shown(q.iter()), "b=2:present a=3:starting");
    EXPECT_EQ(q.toasts().back().elapsed, Duration{});
    EXPECT_EQ(*q.get("a"), 3);
    EXPECT_EQ(q.get("c"), nullptr);
    // The replaced toast is never reported later: only the new one leaves.
    q.dismiss_all(at_ms(600));
    auto out = q.advance(at_ms(800), false);
    EXPECT_EQ(removed_keys(out), (Names{"b=2", "a=3"}));
    EXPECT_TRUE(q.empty());
}

TEST(ToastQueue, PhasesFollowTheInstantsGiven) {
    Queue q;
    q.push("t", 7, Duration::from_millis(1000), at_ms(0));
    auto early = q.advance(at_ms(399), false);
    EXPECT_FALSE(early.changed);
    EXPECT_EQ(shown(q.iter()), "t=7:starting");
    auto presented = q.advance(at_ms(400), false);
    EXPECT_EQ(presented.presented, Names{"t"});
    EXPECT_TRUE(presented.changed);
    // Present at 400: the timeout counts from the next call, and paused time is never charged.
    EXPECT_FALSE(q.advance(at_ms(1000), false).changed);  // 400 left
    EXPECT_FALSE(q.advance(at_ms(1300), true).changed);   // paused: still 400
    EXPECT_EQ(*q.toasts().front().remaining, Duration::from_millis(400));
    EXPECT_FALSE(q.advance(at_ms(1600), false).changed);  // 100 left
    EXPECT_EQ(*q.toasts().front().remaining, Duration::from_millis(100));
    auto ended = q.advance(at_ms(1700), false);
    EXPECT_EQ(ended.ending, Names{"t"});
    EXPECT_TRUE(ended.removed.empty());
    EXPECT_FALSE(q.advance(at_ms(1899), false).changed);
    auto gone = q.advance(at_ms(1900), false);
    EXPECT_EQ(removed_keys(gone), Names{"t=7"});
    EXPECT_TRUE(gone.changed);
    // An earlier instant is no time at all.
    EXPECT_FALSE(q.advance(at_ms(5), false).changed);
}

TEST(ToastQueue, ToastsWithoutTimeoutStayAndDismissalsEndWhatIsLive) {
    Queue q;
    q.push("a", 1, std::nullopt, at_ms(0));
    q.advance(at_ms(400), false);
    EXPECT_FALSE(q.advance(at_ms(1'000'000), false).changed);
    EXPECT_FALSE(q.advance(at_ms(2'000'000), true).changed);
    // Dismissed while starting: straight to its exit, never presented.
    q.push("b", 2, Duration::from_millis(10), at_ms(2'000'000));
    EXPECT_TRUE(q.dismiss("b", at_ms(2'000'100)));
    EXPECT_FALSE(q.dismiss("b", at_ms(2'000'100)));
    EXPECT_FALSE(q.dismiss("zz", at_ms(2'000'100)));
    auto out = q.advance(at_ms(2'000'300), false);
    EXPECT_TRUE(out.presented.empty());
    EXPECT_EQ(removed_keys(out), Names{"b=2"});
    EXPECT_EQ(q.dismiss_all(at_ms(2'000'300)), Names{"a"});
    EXPECT_TRUE(q.dismiss_all(at_ms(2'000'301)).empty());
    EXPECT_EQ(q.size(), 1u);  // the leaving toast still counts
    EXPECT_FALSE(q.advance(at_ms(2'000'499), false).changed);
    EXPECT_TRUE(q.advance(at_ms(2'000'500), false).changed);
    EXPECT_FALSE(Queue().advance(at_ms(1), false).changed);
}

TEST(ToastQueue, AZeroExitRemovesATimedOutToastInTheSameAdvance) {
    ToastMotion motion;
    motion.duration = Duration{};
    motion.exit_duration = Duration{};
    Queue q(motion);
    q.push("z", 1, Duration{}, at_ms(0));
    // Zero enter: present at once; a zero timeout ends it at the first unpaused advance after that.
    EXPECT_EQ(q.advance(at_ms(0), false).presented, Names{"z"});
    auto out = q.advance(at_ms(0), false);
    EXPECT_EQ(out.ending, Names{"z"});
    EXPECT_EQ(removed_keys(out), Names{"z=1"});
}

TEST(ToastQueue, VisibleShowsTheNewestLiveToastsAndEveryLeavingOne) {
    Queue q;
    for (const char* k : {"a", "b", "c", "d"}) q.push(k, 0, std::nullopt, at_ms(0));
    q.dismiss("a", at_ms(0));
    struct VisibleCase {
        size_t limit;
        const char* expected;
    };
    const VisibleCase cases[] = {
        {2, "a=0:ending c=0:starting d=0:starting"},
        {0, "a=0:ending"},
        {3, "a=0:ending b=0:starting c=0:starting d=0:starting"},
        {99, "a=0:ending b=0:starting c=0:starting d=0:starting"},
    };
    for (const VisibleCase& c : cases) EXPECT_EQ(shown(q.visible(c.limit)), c.expected) << c.limit;
    // A leaving toast replaced by a push comes back live at the back.
    q.push("a", 5, std::nullopt, at_ms(1));
    EXPECT_EQ(shown(q.visible(1)), "a=5:starting");
}

TEST(ToastQueue, AHundredThousandDistinctToastsKeepTheirOrderAndReports) {
    constexpr int N = 100'000;
    Queue q;
    for (int i = 0; i < N; ++i) q.push(fmt::format("t{}", i), i, Duration::from_millis(uint64_t(i % 3) * 1000), at_ms(0));
    // Pushing one again moves it to the back; dismissing one in the middle ends it alone.
    EXPECT_EQ(*q.push("t5", -5, std::nullopt, at_ms(10)), 5);
    EXPECT_TRUE(q.dismiss("t50000", at_ms(10)));
    EXPECT_EQ(q.size(), size_t(N));
    EXPECT_EQ(*q.get("t99999"), 99999);
    auto first = q.advance(at_ms(400), false);
    // Everything but t5 (pushed later) and t50000 (leaving) was presented, in queue order.
    ASSERT_EQ(first.presented.size(), size_t(N - 2));
    EXPECT_EQ(first.presented.front(), "t0");
    EXPECT_EQ(first.presented[5], "t6");
    EXPECT_EQ(first.presented.back(), "t99999");
    EXPECT_EQ(removed_keys(first), Names{"t50000=50000"});
    // The zero timeouts (every third) end at the next advance, in order.
    auto second = q.advance(at_ms(401), false);
    ASSERT_EQ(second.ending.size(), size_t((N + 2) / 3));
    EXPECT_EQ(second.ending.front(), "t0");
    EXPECT_EQ(second.ending[1], "t3");
    EXPECT_EQ(second.ending.back(), "t99999");
    auto third = q.advance(at_ms(601), false);
    ASSERT_EQ(third.removed.size(), second.ending.size());
    EXPECT_EQ(third.removed[1].first, "t3");
    EXPECT_EQ(q.visible(2).size(), 2u);
    EXPECT_EQ(std::get<0>(q.visible(1).front()), "t5");
}

}  // namespace
}  // namespace kiv_base::toast
