#include "kiv-core/element/animated/spring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core::element::animated {
namespace {

TEST(SpringProgress, StartsAtZeroRisesAndSettlesAtOne) {
    Spring s;
    EXPECT_EQ(s.progress(0), 0.0f);
    EXPECT_EQ(s.progress(-5), 0.0f);
    const float early = s.progress(50);
    EXPECT_GT(early, 0.0f);
    EXPECT_LT(early, 1.0f);
    EXPECT_GT(s.progress(150), early);
    EXPECT_NEAR(s.progress(3000), 1.0f, 1e-4);
}

TEST(SpringProgress, UnusableSettingsGiveOne) {
    for (Spring s : {Spring{170, 26, 0}, Spring{0, 26, 1}, Spring{170, -1, 1}, Spring{NAN, 26, 1}})
        EXPECT_EQ(s.progress(10), 1.0f);
}

TEST(SpringProgress, CriticallyAndOverDampedCurvesStayBelowOne) {
    Spring critical{100, 20, 1};  // damping ratio 1
    Spring over{100, 60, 1};
    for (double t : {10.0, 100.0, 500.0}) {
        EXPECT_LT(critical.progress(t), 1.0f);
        EXPECT_LT(over.progress(t), critical.progress(t));
    }
    EXPECT_NEAR(critical.progress(100), 1.0 - 2.0 * std::exp(-1.0), 1e-5);
}

}  // namespace
}  // namespace kiv_core::element::animated
