#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/storage/store.h"

#include "kiv-core/tests/fatal_message.h"

#include <gtest/gtest.h>

namespace kiv_core::element::ambient {
namespace {

using platform::Idiom;
using platform::OsKind;
using reactive::Entered;
using reactive::Runtime;

using kiv_core::testing::fatal_message;

class AmbientTest : public ::testing::Test {
protected:
    Runtime rt;
    Entered entered{rt.enter()};
    env::Environment environment;
};

TEST_F(AmbientTest, AccessorsBeforeTheEnvironmentIsSetStopWithTheirMessage) {
    EXPECT_EQ(fatal_message([] { dark(); }), "the core sets the environment before components run");
    EXPECT_EQ(fatal_message([] { os(); }), "the core sets the environment");
    EXPECT_EQ(try_apple_keys(), std::nullopt);
    EXPECT_EQ(fatal_message([] { tokens(); }), "the core sets the tokens");
    EXPECT_EQ(fatal_message([] { executor(); }), "the core sets the executor");
    EXPECT_EQ(fatal_message([] { measure_text("12px", "x"); }), "the core sets the text engine");
}

TEST(AmbientWithoutRuntime, TryFormsGiveNothing) {
    EXPECT_EQ(try_apple_keys(), std::nullopt);
    EXPECT_EQ(try_global<int>(), std::nullopt);
    EXPECT_EQ(fatal_message([] { global<int>(); }),
              "no reactive runtime: signals are used on the engine thread, while components run");
}

TEST_F(AmbientTest, OnlyReadersOfTheChangedFactRunAgain) {
    rt.set_environment(environment);
    int window_runs = 0, dark_runs = 0;
    reactive::render_effect([&] { window(), ++window_runs; });
    reactive::render_effect([&] { dark(), ++dark_runs; });
    rt.set_environment(environment);  // equal record: nothing runs
    EXPECT_EQ(window_runs, 1);
    EXPECT_EQ(dark_runs, 1);
    environment.window_size = {geometry::Points(800), geometry::Points(600)};
    rt.set_environment(environment);
    EXPECT_EQ(window_runs, 2);
    EXPECT_EQ(dark_runs, 1);
    EXPECT_EQ(window().width, geometry::Points(800));
}

TEST_F(AmbientTest, IdiomDesktopAndAppleKeysFollowTheOperatingSystem) {
    struct Case {
        OsKind os;
        Idiom idiom;
        bool web_apple;
        Idiom expected_idiom;
        bool desktop;
        bool apple;
    };
    const Case cases[] = {
        {OsKind::Macos, Idiom::Phone, false, Idiom::Desktop, true, true},
        {OsKind::Ios, Idiom::Desktop, false, Idiom::Phone, false, true},
        {OsKind::Android, Idiom::Terminal, false, Idiom::Terminal, true, false},
        {OsKind::Web, Idiom::Desktop, true, Idiom::Desktop, true, true},
        {OsKind::Web, Idiom::Pad, false, Idiom::Pad, false, false},
        {OsKind::Linux, Idiom::Pad, false, Idiom::Desktop, true, false},
    };
    for (const Case& c : cases) {
        environment.os = c.os;
        environment.idiom = c.idiom;
        environment.web_apple_keys = c.web_apple;
        rt.set_environment(environment);
        EXPECT_EQ(idiom(), c.expected_idiom);
        EXPECT_EQ(is_desktop(), c.desktop);
        EXPECT_EQ(apple_keys(), c.apple);
        EXPECT_EQ(try_apple_keys(), c.apple);
    }
}

TEST_F(AmbientTest, RoundingToTheNearestDevicePixel) {
    environment.pixel_ratio = 2;
    rt.set_environment(environment);
    EXPECT_FLOAT_EQ(round_to_nearest_pixel(0.3f), 0.5f);
    EXPECT_FLOAT_EQ(round_to_nearest_pixel(0.25f), 0.5f);  // halves away from zero
    environment.pixel_ratio = 0;
    rt.set_environment(environment);
    EXPECT_FLOAT_EQ(round_to_nearest_pixel(3.0f), 0.0f);
}

TEST_F(AmbientTest, KeystrokeLabelsShowMetaAsControlWhenAsked) {
    environment.os = OsKind::Linux;
    rt.set_environment(environment);
    auto k = keymap::Keystroke::parse_with("cmd+k", false);
    ASSERT_TRUE(k);
    EXPECT_EQ(keystroke_label(*k), "Ctrl+K");
    environment.meta_as_control = 0;
    rt.set_environment(environment);
    EXPECT_EQ(keystroke_label(*k), "Super+K");
}

TEST_F(AmbientTest, TextMetricsFallBackToTheDefaultFontForUnreadableText) {
    std::vector<canvas::CanvasFont> seen;
    rt.set_measure([&](const canvas::CanvasFont& font, std::string_view text) {
        seen.push_back(font);
        return canvas::TextMetrics{float(text.size()) * font.size, 0, 0};
    });
    EXPECT_FLOAT_EQ(measure_text("not a font", "abc"), 30.0f);
    EXPECT_EQ(seen.back(), (canvas::CanvasFont{10, 400, std::nullopt}));
    EXPECT_FLOAT_EQ(text_metrics("bold 12px Helvetica Neue", "ab").width, 24.0f);
    EXPECT_EQ(seen.back(), (canvas::CanvasFont{12, 700, std::string("Helvetica Neue")}));
    EXPECT_FLOAT_EQ(text_measurer()("8px serif", "abcd"), 32.0f);
    EXPECT_FLOAT_EQ(text_measurer()("8px", "abcd"), 40.0f) << "a size without a family is no font";
}

TEST_F(AmbientTest, EveryClosePressNotifiesEvenWhenTheValueRepeats) {
    int runs = 0;
    reactive::render_effect([&] { main_close_press_signal().get(), ++runs; });
    rt.main_close_pressed(true);
    rt.main_close_pressed(true);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(main_close_press_signal().get_untracked(), (std::pair<uint64_t, bool>(2, true)));
}

TEST_F(AmbientTest, EqualDisplaysAndUnchangedMonitorLeaveTheirSignalsAlone) {
    using ::kiv_core::desktop::window_state::Display;
    int runs = 0;
    reactive::render_effect([&] { displays_signal().get(), perf_monitor_signal().get(), ++runs; });
    rt.set_displays(std::make_shared<const std::vector<Display>>(std::vector<Display>{Display{.id = 1}}));
    EXPECT_EQ(runs, 2);
    rt.set_displays(std::make_shared<const std::vector<Display>>(std::vector<Display>{Display{.id = 1}}));
    rt.set_perf_monitor(false);
    EXPECT_EQ(runs, 2);
    rt.set_perf_monitor(true);
    EXPECT_EQ(runs, 3);
}

TEST_F(AmbientTest, InsetsOfUnknownOrForgottenHostsAreIgnored) {
    rt.set_insets(7, {});
    auto signal = reactive::with_owner(reactive::NO_ROW, [] { return reactive::signal(Edges<Points>{}); });
    state().insets.emplace(3, signal);
    rt.set_insets(3, Edges<Points>{Points(4), Points(0), Points(0), Points(0)});
    EXPECT_EQ(signal.get_untracked().top, Points(4));
    EXPECT_EQ(rt.inset_hosts(), std::vector<uint32_t>{3});
    rt.forget_host(3);
    rt.set_insets(3, Edges<Points>{});
    EXPECT_EQ(signal.get_untracked().top, Points(4));
}

TEST_F(AmbientTest, AGlobalMadeInsideADisposedComponentStaysLive) {
    auto component = reactive::create_root([] { return global<std::string>(); });
    component.first.dispose();
    EXPECT_TRUE(global<std::string>().handle().live());
    EXPECT_EQ(global<std::string>(), component.second);
    EXPECT_EQ(try_global<std::string>(), component.second);
}

TEST_F(AmbientTest, StorageIsMadeInMemoryOnFirstUse) {
    with_storage([](storage::Store& s) { s.set("k", "v"); });
    EXPECT_EQ(with_storage([](storage::Store& s) { return s.get("k"); }), "v");
}

TEST_F(AmbientTest, APlacementOffEveryDisplayMovesToThePrimaryOne) {
    using ::kiv_core::desktop::window_state::Display;
    using ::kiv_core::desktop::window_state::WindowPlacement;
    auto bounds = [](float x, float y, float w, float h) {
        return geometry::Bounds<Points>{{Points(x), Points(y)}, {Points(w), Points(h)}};
    };
    Display left{.id = 1, .visible_bounds = bounds(0, 25, 1000, 700)};
    Display main{.id = 2, .visible_bounds = bounds(1000, 25, 800, 600), .primary = true};
    rt.set_displays(std::make_shared<const std::vector<Display>>(std::vector<Display>{left, main}));
    WindowPlacement visible{bounds(100, 100, 400, 300)};
    EXPECT_EQ(rt.fit_window_placement(visible), visible);
    WindowPlacement gone{bounds(5000, 5000, 400, 300)};
    EXPECT_EQ(rt.fit_window_placement(gone).bounds, bounds(1200, 175, 400, 300));
    WindowPlacement huge{bounds(-9000, 0, 4000, 0)};
    EXPECT_EQ(rt.fit_window_placement(huge).bounds, bounds(1000, 25, 800, 600));
    // A sliver of the top strip is not enough to keep a window where it was.
    WindowPlacement sliver{bounds(1750, 100, 400, 300)};
    EXPECT_NE(rt.fit_window_placement(sliver), sliver);
}

}  // namespace
}  // namespace kiv_core::element::ambient
