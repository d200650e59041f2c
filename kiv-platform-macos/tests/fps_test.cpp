// The performance overlay: its numbers, texts and trace, and what showing and hiding it does to the
// surface it measures.

#include "kiv-platform-macos/fps/fps.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_platform_macos::fps {
namespace {

Duration ms(uint64_t n) { return Duration::from_millis(n); }

TEST(Fps, CountsAreWrittenShortByTheirSize) {
    struct Case {
        uint64_t n;
        const char* want;
    };
    const Case cases[] = {{0, "0"},           {999, "999"},         {1000, "1.0k"},
                          {12'345, "12.3k"},  {999'999, "1000.0k"}, {1'000'000, "1.0M"},
                          {2'500'000, "2.5M"}};
    for (const auto& c : cases) EXPECT_EQ(count(c.n), c.want) << c.n;
}

TEST(Fps, PhaseStatisticsTakeTheirFiguresByIndexAndEmptyTheList) {
    std::vector<Duration> one{ms(7)};
    const Stat single = drain_stat(one);
    EXPECT_EQ(single, (Stat{ms(7), ms(7), ms(7), ms(7)}));
    EXPECT_TRUE(one.empty());

    std::vector<Duration> none;
    EXPECT_EQ(drain_stat(none), Stat{});

    // Unsorted; 20 values 1..20 ms: median at index 10, 95th percentile at index 19.
    std::vector<Duration> twenty;
    for (uint64_t i = 20; i >= 1; --i) twenty.push_back(ms(i));
    const Stat s = drain_stat(twenty);
    EXPECT_EQ(s.median, ms(11));
    EXPECT_EQ(s.p95, ms(20));
    EXPECT_EQ(s.max, ms(20));
    EXPECT_EQ(s.average, Duration::from_nanos(10'500'000));
}

TEST(Fps, TheBudgetFollowsTheRefreshRate) {
    EXPECT_NEAR(budget_ms(120.0f), 8.333f, 0.001f);
    EXPECT_EQ(budget_ms(std::nullopt), 1000.0f / 60.0f);
}

TEST(Fps, TheTraceFillsTheRightmostSlotsColouredByTheBudget) {
    const double w = 240, h = 36;
    const float budget = 16;
    EXPECT_TRUE(trace_bars({}, budget, w, h).empty());

    std::vector<float> thirty(30, 4.0f);
    auto bars = trace_bars(thirty, budget, w, h);
    ASSERT_EQ(bars.size(), 30u);
    EXPECT_EQ(bars.front().rect.x, 90 * w / 120);  // slot 120 - 30
    EXPECT_EQ(bars.back().rect.x, 119 * w / 120);
    EXPECT_EQ(bars.front().rect.width, w / 120 - 0.5);

    struct Case {
        float sample;
        double height;
        kiv_host::canvas::Color color;
    };
    const Case cases[] = {
        {8, 9, {0.3, 0.85, 0.45, 0.9}},       // half the budget: green
        {12, 13.5, {0.98, 0.75, 0.25, 0.9}},  // within the budget: amber
        {16, 18, {0.98, 0.75, 0.25, 0.9}},    // at the budget: reaches the line
        {48, 36, {0.98, 0.35, 0.33, 0.9}},    // three times over: red, full height
        {0, 1, {0.3, 0.85, 0.45, 0.9}},       // never thinner than a point
    };
    for (const auto& c : cases) {
        auto one = trace_bars({c.sample}, budget, w, h);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].rect.height, c.height) << c.sample;
        EXPECT_EQ(one[0].rect.y + one[0].rect.height, h) << c.sample;  // from the bottom edge
        EXPECT_EQ(one[0].color, c.color) << c.sample;
    }
    // The budget line sits where a sample equal to the budget ends.
    EXPECT_EQ(budget_line(w, h).y + 1, h - 18);

    std::vector<float> many(150, 1.0f);
    many.back() = 40;
    auto kept = trace_bars(many, budget, w, h);
    ASSERT_EQ(kept.size(), 120u);
    EXPECT_EQ(kept.back().color, (kiv_host::canvas::Color{0.98, 0.35, 0.33, 0.9}));
}

TEST(Fps, TheLabelAndTheLogLineShowADashForWhatIsNotKnown) {
    PerfSnapshot s;
    s.fps = 59.6f;
    s.max_fps = 60;
    s.tick = {ms(2), ms(2), ms(3), ms(4)};
    s.over = 0.25f;
    const std::string label = label_text(s);
    EXPECT_EQ(label.substr(0, label.find('\n')), "  60 FPS   max 60 · -");
    EXPECT_NE(label.find("TICK   2.00  p95   3.00  gap 0.0"), std::string::npos) << label;
    EXPECT_NE(label.find("drop 25%"), std::string::npos);
    EXPECT_NE(label.find("CPU -  GPU -  MEM -\nHEAP -"), std::string::npos) << label;

    s.rate = 120;
    s.process.cpu = 12.4f;
    s.process.memory = 52'000'000;
    s.memory = kiv_engine::perf::MemoryUse{3'000'000, 1500, 42, 2'000'000};
    EXPECT_NE(label_text(s).find("max 60 · 120 Hz"), std::string::npos);
    EXPECT_NE(label_text(s).find("CPU 12%  GPU -  MEM 52 MB\nHEAP 3 MB  1.5k obj  NODES 42/2.0M"),
              std::string::npos)
        << label_text(s);

    const std::string line = log_line(s, {});
    EXPECT_EQ(line.substr(0, 8), "fps 60/1");
    EXPECT_NE(line.find("over 25% tick 0.00/0.00/0.00/0.00"), std::string::npos) << line;
    EXPECT_NE(line.find("cpu 12% gpu - mem 52.0 MB heap 3.0 MB objects 1500 nodes 42 ids 2000000"),
              std::string::npos)
        << line;
    EXPECT_NE(log_line(PerfSnapshot{}, {}).find("mem - heap - objects - nodes - ids -"), std::string::npos);
}

TEST(Fps, ShowingTheOverlayGivesTheSurfaceAMonitorAndHidingItTakesItAway) {
    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {0, 0, 800, 600}});
    auto surface = surface::Surface::create(host);
    surface->attach(*window);
    auto sink = surface->open_inbox();
    {
        auto hud = Hud::show(surface, surface->root()->layer());
        EXPECT_EQ(surface->perf_monitor(), hud->monitor());
        EXPECT_TRUE(measuring());
        // The panel keeps to the top-right corner.
        EXPECT_EQ(hud->panel()->frame().x, 800 - PANEL_WIDTH - 10);
        EXPECT_EQ(hud->budget(), 1000.0f / 60.0f);
        // While it shows, batches carry their submission time and the frame clock runs.
        EXPECT_TRUE(surface->frame_clock() && !surface->frame_clock()->paused());
        host.loop().advance(REFRESH_MS);  // the next refresh
        EXPECT_EQ(hud->label().substr(0, 8), "   0 FPS");
        // The label is drawn: light text on the dark panel.
        auto panel = kiv_host::layer::Compositor::snapshot(*hud->panel(), 1);
        int light = 0;
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 100; ++x)
                if ((panel->pixel(x, y) & 0xff) > 160) ++light;
        EXPECT_GT(light, 20);
    }
    EXPECT_EQ(surface->perf_monitor(), nullptr);
    EXPECT_FALSE(measuring());
    EXPECT_TRUE(surface->root()->layer()->sublayers().empty());
    host.loop().advance(REFRESH_MS);  // the refresh chain finds no overlay and ends
    EXPECT_EQ(host.loop().pending(), 0u);
}

}  // namespace
}  // namespace kiv_platform_macos::fps
