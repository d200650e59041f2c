#include "kiv-engine/window/window_state_report.h"

#include <gtest/gtest.h>

namespace kiv_engine {
namespace {

using kiv_core::desktop::window_state::WindowState;
using kiv_core::platform::Environment;
using kiv_core::time::Duration;
using kiv_core::time::Instant;

Environment at(float x, bool focused = true) {
    Environment e;
    WindowState state;
    state.focused = focused;
    state.bounds.origin.x = kiv_core::geometry::Points(x);
    state.placement.bounds.origin.x = kiv_core::geometry::Points(x);
    e.window_state = state;
    return e;
}

Instant t(uint64_t ms) { return Instant{1000, 0}.saturating_add(Duration::from_millis(ms)); }

TEST(WindowStateReport, TheFirstStateGoesThroughAtOnce) {
    WindowStateReport report;
    EXPECT_EQ(report.report(at(10), t(0)), at(10));
    EXPECT_EQ(report.due(), std::nullopt);
}

TEST(WindowStateReport, MovesAreHeldBackUntil150MsAfterTheLastChange) {
    WindowStateReport report;
    report.report(at(0), t(0));
    EXPECT_EQ(report.report(at(5), t(10)), at(0));  // applied with the last reported state
    EXPECT_EQ(report.due(), t(160));
    report.report(at(9), t(100));
    EXPECT_EQ(report.due(), t(250));  // another move moves the due time
    report.report(at(9), t(200));
    EXPECT_EQ(report.due(), t(250));  // the same rectangle again does not
    EXPECT_EQ(report.take_due(t(249)), std::nullopt);
    EXPECT_EQ(report.take_due(t(250)), at(9));
    EXPECT_EQ(report.due(), std::nullopt);
    EXPECT_EQ(report.report(at(9), t(300)), at(9));  // the reported state stands in for the same one
}

TEST(WindowStateReport, AFocusChangeDuringAHeldMoveGoesThroughAtOnce) {
    WindowStateReport report;
    report.report(at(0), t(0));
    report.report(at(5), t(10));
    EXPECT_EQ(report.report(at(5, false), t(20)), at(5, false));
    EXPECT_EQ(report.due(), std::nullopt);
    EXPECT_EQ(report.take_due(t(1000)), std::nullopt);
}

TEST(WindowStateReport, UpdatesWithoutAWindowStateGoThrough) {
    WindowStateReport report;
    report.report(at(0), t(0));
    Environment no_window;
    no_window.dark = true;
    EXPECT_EQ(report.report(no_window, t(5)), no_window);
}

}  // namespace
}  // namespace kiv_engine
