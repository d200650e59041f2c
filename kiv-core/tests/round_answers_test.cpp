// The answers a round gives: measurements through zoom and scroll offsets, transition times,
// synthetic presses, tree paths, and `Reveal` resolved into scroll commands.

#include "kiv-core/core/core.h"
#include "kiv-core/element/measuring.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core {
namespace kt = kiv_core::testing;
namespace cmd = ops::command;

namespace {

struct RoundAnswers : ::testing::Test {
    kt::CoreHarness h;
    RoundAnswers() {
        h.view(2, 1, 400, 200, ops::Tag::Scroll);
        h.view(3, 2, 50, 50);
        h.view(4, 2, 50, 100);
        h.commit();
    }
    void frame(uint32_t id, std::array<float, 4> f) { h.node(id).last_frame = f; }
    // The scroll commands the batch routes, as (node, x, y).
    std::vector<std::tuple<uint32_t, float, float>> scrolls(const mount::MountBatch& batch) {
        std::vector<std::tuple<uint32_t, float, float>> out;
        for (const auto& item : batch.items)
            if (auto* c = std::get_if<mount::item::Command>(&item))
                if (auto* to = std::get_if<cmd::ScrollTo>(&*c->command)) out.emplace_back(c->id, to->x, to->y);
        return out;
    }
    void reveal(uint32_t id) {
        ops::RevealOptions options;
        options.vertical = ops::ScrollAlignment::Nearest;
        options.animated = false;
        h.core.commands.emplace_back(id, ops::Command(cmd::Reveal{options}));
    }
};

TEST_F(RoundAnswers, AMeasurementCountsZoomAndContentOffset) {
    frame(2, {0, 50, 400, 200});
    frame(3, {10, 300, 50, 50});
    h.node(2).scroll()->zoom_scale = 2;
    h.core.set_scroll_offset(h.key(2), 0, 100);
    auto m = h.core.measure(3);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (core::measure::Measurement{10, 300, 50, 50, 20, 550}));
    EXPECT_EQ(core::measure::to_json(m),
              R"({"bounds":{"origin":{"x":10,"y":300},"size":{"width":50,"height":50}},"pagePosition":{"x":20,"y":550}})");
    EXPECT_EQ(core::measure::to_json(std::optional<core::measure::Measurement>{}), "null");
}

TEST_F(RoundAnswers, AMeasurementInAnOverlayAddsOffsetsOnlyUpToTheOverlay) {
    h.view(10, 1, 300, 300);
    h.create(40, ops::Tag::Overlay);
    h.insert(10, 40);
    h.view(42, 40, 20, 20);
    h.commit();
    ASSERT_TRUE(h.node(40).created);
    frame(10, {5, 7, 300, 300});
    frame(40, {30, 40, 100, 100});
    frame(42, {1, 2, 20, 20});
    auto m = h.core.measure(42);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (core::measure::Measurement{1, 2, 20, 20, 31, 42})) << "the overlay is placed in the window";
    h.must(ops::op::Remove{1, 10});
    EXPECT_FALSE(h.core.measure(42)) << "the overlay's view left the tree with it";
}

TEST_F(RoundAnswers, NodesThatAreNotLaidOutOrNotInTheTreeHaveNoMeasurement) {
    h.create(9);
    EXPECT_FALSE(h.core.measure(9));
    EXPECT_FALSE(h.core.measure(12345));
    h.must(ops::op::Remove{2, 3});
    EXPECT_FALSE(h.core.measure(3));
}

TEST_F(RoundAnswers, MeasureRequestsAreAnsweredInTheRound) {
    std::vector<std::optional<core::measure::Measurement>> answers;
    h.core.cycle.measure_requests.emplace_back(3, [&](auto m) { answers.push_back(m); });
    h.core.cycle.measure_requests.emplace_back(77, [&](auto m) { answers.push_back(m); });
    h.core.commit();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0]);
    EXPECT_FALSE(answers[1]);
    EXPECT_TRUE(h.core.cycle.measure_requests.empty());
}

TEST_F(RoundAnswers, AMeasurementBatchIsAnsweredInTheRoundAsSingleMeasurementsAre) {
    h.view(10, 1, 300, 300);
    h.create(40, ops::Tag::Overlay);
    h.insert(10, 40);
    h.view(42, 40, 20, 20);
    h.view(43, 40, 20, 20);
    h.commit();
    const uint32_t nodes[] = {3, 42, 77, 43, 4, 42};
    auto places = std::make_shared<element::element_ref::action::MeasuredPlaces>();
    places->values.resize(std::size(nodes));
    places->parts = 1;
    element::element_ref::action::MeasureMany batch;
    batch.places = places;
    for (uint32_t i = 0; i < std::size(nodes); ++i) batch.nodes.emplace_back(i, nodes[i]);
    // A place outside the answer is left alone.
    batch.nodes.emplace_back(uint32_t(std::size(nodes)), 3);
    element::task::Answer<element::element_ref::Measurements> answer = places->answer;
    h.core.apply_action(element::task::Action::of(std::move(batch)));
    element::task::Context cx;
    EXPECT_FALSE(answer.poll(cx)) << "measured only after layout";
    h.core.commit();
    const auto measured = answer.poll(cx);
    ASSERT_TRUE(measured);
    ASSERT_EQ(measured->size(), std::size(nodes));
    for (size_t i = 0; i < std::size(nodes); ++i)
        EXPECT_EQ((*measured)[i], h.core.measure(nodes[i])) << nodes[i];
    EXPECT_FALSE((*measured)[2]) << "no such node";
    for (const size_t i : std::initializer_list<size_t>{0, 1, 3, 4})
        EXPECT_TRUE((*measured)[i]) << nodes[i];
}

struct DurationCase {
    const char* name;
    std::optional<effects::Transition> transition;
    time::Duration answer;
};

TEST_F(RoundAnswers, TransitionTimesAddDurationAndDelay) {
    auto transition = [](float duration, float delay, uint8_t properties = effects::ALL_TRANSITION_GROUPS) {
        effects::Transition t;
        t.duration = duration;
        t.delay = delay;
        t.properties = properties;
        return t;
    };
    const DurationCase cases[] = {
        {"200 ms and a delay of 50", transition(200, 50), time::Duration::from_millis(250)},
        {"no transition", std::nullopt, {}},
        {"switched off", transition(200, 50, 0), {}},
        {"negative parts count as zero", transition(-100, 40), time::Duration::from_millis(40)},
        {"too long to represent saturates", transition(3.0e38f, 0), time::Duration{UINT64_MAX, 999'999'999}},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = std::make_shared<style::ViewStyle>(*h.node(3).view_style);
        style->transition = c.transition;
        h.node(3).view_style = style;
        std::optional<time::Duration> answer;
        h.core.cycle.duration_requests.emplace_back(3, [&](time::Duration d) { answer = d; });
        h.core.commit();
        ASSERT_TRUE(answer);
        const int64_t nanos_apart =
            int64_t(answer->secs - c.answer.secs) * 1'000'000'000 + int64_t(answer->nanos) - int64_t(c.answer.nanos);
        EXPECT_LE(std::llabs(nanos_apart), 1000) << answer->secs << "s " << answer->nanos << "ns";
    }
    std::optional<time::Duration> gone;
    h.core.cycle.duration_requests.emplace_back(404, [&](time::Duration d) { gone = d; });
    h.core.commit();
    EXPECT_EQ(gone, time::Duration{});
}

TEST_F(RoundAnswers, APressRequestReachesTheTargetUnderThePoint) {
    h.must(ops::op::Listen{3, ops::EventKind::Press, true});
    h.commit();
    frame(2, {0, 0, 400, 200});
    frame(3, {10, 20, 50, 50});
    std::vector<bool> answers;
    auto ask = [&](uint32_t node, float x, float y) {
        core::PressRequest r;
        r.node = node;
        r.x = x;
        r.y = y;
        r.answer = [&](bool taken) { answers.push_back(taken); };
        h.core.cycle.press_requests.push_back(std::move(r));
    };
    ask(2, 15, 25);    // inside #3
    ask(2, 300, 150);  // nothing pressable there
    ask(404, 0, 0);    // gone
    h.core.commit();
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
    std::vector<core::JsEvent> events;
    h.core.take_events(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].node, 3u);
    EXPECT_EQ(events[0].kind, ops::EventKind::Press);
}

TEST_F(RoundAnswers, TreePathsCountChildPositionsFromTheRoot) {
    EXPECT_EQ(h.core.tree_path(1), std::vector<uint32_t>{});
    EXPECT_EQ(h.core.tree_path(4), (std::vector<uint32_t>{0, 1}));
    h.create(9);
    EXPECT_EQ(h.core.tree_path(9), std::nullopt);
    EXPECT_EQ(h.core.tree_path(404), std::nullopt);
}

struct RevealCase {
    const char* name;
    float y, height;
    std::optional<float> scrolled_to;
};

TEST_F(RoundAnswers, ANearestRevealScrollsOnlyAsFarAsNeeded) {
    const RevealCase cases[] = {
        {"fully visible", 50, 100, std::nullopt},
        {"taller than the view below it: aligned by its start", 500, 300, 500.0f},
        {"fits, below: aligned by its end", 500, 100, 400.0f},
        {"past the content end: clamped", 1950, 100, 1800.0f},
    };
    for (const RevealCase& c : cases) {
        SCOPED_TRACE(c.name);
        frame(2, {0, 0, 400, 200});
        h.node(2).scroll()->content_size = std::pair{400.0f, 2000.0f};
        h.core.set_scroll_offset(h.key(2), 0, 0);
        h.node(2).scroll()->pending_scroll.reset();
        frame(3, {0, c.y, 50, c.height});
        reveal(3);
        auto batch = h.core.commit();
        auto routed = batch ? scrolls(*batch) : std::vector<std::tuple<uint32_t, float, float>>{};
        if (!c.scrolled_to) {
            EXPECT_TRUE(routed.empty());
            continue;
        }
        ASSERT_EQ(routed.size(), 1u);
        EXPECT_EQ(routed[0], std::tuple(2u, 0.0f, *c.scrolled_to));
    }
}

TEST_F(RoundAnswers, TwoRevealsInOneFrameChainTheirOffsets) {
    frame(2, {0, 0, 400, 200});
    h.node(2).scroll()->content_size = std::pair{400.0f, 2000.0f};
    frame(3, {0, 500, 50, 100});
    frame(4, {0, 450, 50, 100});
    reveal(3);
    reveal(4);
    auto batch = h.core.commit();
    ASSERT_TRUE(batch);
    // The second starts from the first one's 400 and is visible there already.
    EXPECT_EQ(scrolls(*batch), (std::vector<std::tuple<uint32_t, float, float>>{{2u, 0.0f, 400.0f}}));
}

TEST_F(RoundAnswers, ARevealOfANodeThatIsNotLaidOutWarnsAndDoesNothing) {
    log::Capture logs;
    h.create(9);
    reveal(9);
    EXPECT_FALSE(h.core.commit());
    EXPECT_EQ(logs.messages("kiv_core::core::measure"), std::vector<std::string>{"reveal: view 9 is not laid out"});
}

TEST_F(RoundAnswers, StatusBarSettingsFollowTheirNodesIntoAndOutOfTheTree) {
    h.core.components.status_bar.style = ops::StatusBarStyle::Dark;
    h.core.components.status_bar_changed = true;
    auto batch = h.core.commit();
    ASSERT_TRUE(batch);
    auto status = [](const mount::MountBatch& b) -> std::optional<ops::StatusBarConfig> {
        for (const auto& item : b.items)
            if (auto* c = std::get_if<mount::item::Command>(&item))
                if (auto* s = std::get_if<cmd::StatusBar>(&*c->command)) return s->config;
        return std::nullopt;
    };
    ASSERT_TRUE(status(*batch));
    EXPECT_EQ(status(*batch)->style, ops::StatusBarStyle::Dark);
    // The same effective setting is not sent twice.
    h.core.components.status_bar_changed = true;
    h.view(5, 1, 1, 1);
    batch = h.core.commit();
    ASSERT_TRUE(batch);
    EXPECT_FALSE(status(*batch));
}

}  // namespace
}  // namespace kiv_core
