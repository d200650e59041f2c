// The plot's pieces that run in the reactive graph without a stage: the domain tween of one axis
// played in an animation graph of its own (which changes move, which jump, and where a value
// shows part of the way), the label texts of an axis, and a hit registry written back unchanged.

#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/tween.h"

#include "kiv-core/animation/graph.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace reactive = kiv_core::element::reactive;
namespace animated = kiv_core::element::animated;

class PlotTweenGraph : public ::testing::Test {
protected:
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard clock_guard = clock.enter();
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<kiv_core::element::task::Executor> ex = kiv_core::element::task::Executor::create();
    kiv_core::animation::graph::Graph graph;
    std::vector<kiv_core::animation::graph::Finished> reports;
    std::vector<reactive::Owner> roots;

    PlotTweenGraph() {
        kiv_core::element::ambient::state().executor = ex;
        rt.set_environment(kiv_core::platform::Environment{});
    }
    ~PlotTweenGraph() override {
        for (auto& r : roots) r.dispose();
    }

    tween::Tween make() {
        auto [owner, t] = reactive::create_root([] { return tween::Tween::make(); });
        roots.push_back(owner);
        flush(0);
        return t;
    }
    // Plays what the engine sent to the animation graph, then moves the graph to `seconds`.
    void flush(double seconds) {
        for (const auto& a : ex->take_actions()) {
            if (const auto* x = a.as<animated::op::Animate>()) graph.apply(x->op, reports);
            if (const auto* x = a.as<animated::op::AnimateThen>()) graph.apply(x->op, reports);
        }
        graph.tick(reports, seconds);
    }
    // Where a value laid out at `p` under the newest map shows now.
    float shown(const tween::Tween& t, float p) {
        return p * graph.eval(t.scale.id()).as_number() + graph.eval(t.offset.id()).as_number();
    }
};

scale::AxisMap plot_tween_map(double lo, double hi, float start = 160, float end = 0) {
    return scale::AxisMap{scale::Linear{std::nullopt, lo, hi - lo, start, end}};
}

animated::Timing plot_tween_linear(float ms) {
    animated::Timing t;
    t.easing = kiv_core::animation::ops::easing::Linear{};
    t.duration = ms;
    return t;
}

// A tween follows [0, 10] over 160 … 0, then one change. Each change that moves starts where the
// shown domain puts values (p × scale + offset at the old places) and is halfway through the
// domains after half its time; the others jump: the transform is the identity at once.
TEST_F(PlotTweenGraph, ChangesOfTheDomainMoveAndEverythingElseJumps) {
    const std::optional<animated::Timing> second = plot_tween_linear(1000);
    const struct {
        const char* what;
        scale::AxisMap next;
        std::optional<animated::Timing> timing;
        bool reduced;
        bool moves;
        // A change first followed and played to `at` seconds, when the row's change comes.
        std::optional<scale::AxisMap> via = std::nullopt;
        double at = 0;
    } cases[] = {
        {"a wider domain", plot_tween_map(0, 20), second, false, true},
        {"a shifted domain", plot_tween_map(5, 15), second, false, true},
        {"a domain across zero", plot_tween_map(-10, 30), second, false, true},
        {"the same map", plot_tween_map(0, 10), second, false, false},
        {"a resize", plot_tween_map(0, 20, 200, 0), second, false, false},
        {"a domain of no span", plot_tween_map(4, 4), second, false, false},
        {"an empty range", plot_tween_map(0, 20, 80, 80), second, false, false},
        {"no timing", plot_tween_map(0, 20), std::nullopt, false, false},
        {"a duration of 0", plot_tween_map(0, 20), plot_tween_linear(0), false, false},
        {"reduced motion", plot_tween_map(0, 20), second, true, false},
        {"a point map", scale::AxisMap{scale::PointMap{5, 0, 240}}, second, false, false},
        // 1e39 in units of the shown span is past the largest 32-bit float: the scale would be
        // infinite and the marks NaN through the tween.
        {"a domain past 32-bit floats", plot_tween_map(0, 1e40), second, false, false},
        {"a domain far below", plot_tween_map(-1e40, 10), second, false, false},
        // 3e37 shown spans is a 32-bit float, but the transform starts at 160 × 3e37, which is not.
        {"a domain whose transform leaves 32-bit floats", plot_tween_map(0, 3e38), second, false, false},
        // Near the end of a zoom by 1e6 the shown width is about 1e-3: 1e34 units away the offset
        // starts at 160 × 1e34 / 1e-3, past 32-bit floats, though it would fit from the unit width.
        {"a far domain late in a deep zoom", plot_tween_map(1e35, 1e35 + 6e27), second, false, false,
         plot_tween_map(0, 1e-5), 0.999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kiv_core::platform::Environment environment;
        environment.reduce_motion = c.reduced;
        rt.set_environment(environment);
        const tween::Tween t = make();
        t.follow(plot_tween_map(0, 10), second);
        flush(0);
        EXPECT_FALSE(t.moving.get_untracked()) << "the first map only starts the record";
        if (c.via) {
            t.follow(*c.via, second);
            flush(0);
            flush(c.at);
            ASSERT_TRUE(t.moving.get_untracked());
        }
        t.follow(c.next, c.timing);
        flush(c.at);
        EXPECT_EQ(t.moving.get_untracked(), c.moves);
        if (!c.moves) {
            EXPECT_EQ(shown(t, 37.0f), 37.0f);
            continue;
        }
        const auto* next = std::get_if<scale::Linear>(&c.next.kind);
        ASSERT_TRUE(next);
        // A value v lies at 160 − 16 v under [0, 10], and at `place(v)` under the new map.
        const auto place = [&](double v) {
            return static_cast<float>(next->start +
                                      (next->end - next->start) * ((v - next->lo) / next->span));
        };
        for (const double v : {next->lo, next->lo + next->span / 2, next->lo + next->span}) {
            const float old_place = static_cast<float>(160 - 16 * v);
            EXPECT_NEAR(shown(t, place(v)), old_place, std::abs(old_place) * 1e-5f + 1e-3f) << v;
        }
        // Halfway: the shown domain's ends are halfway between the old and the new ones.
        flush(0.5);
        const double lo = (0 + next->lo) / 2, hi = (10 + next->lo + next->span) / 2;
        const double v = next->lo + next->span / 4;
        const auto expected = static_cast<float>(160 - 160 * (v - lo) / (hi - lo));
        EXPECT_NEAR(shown(t, place(v)), expected, std::abs(expected) * 1e-4f + 1e-2f);
    }
}

// A change while a tween runs goes on from what shows: nothing jumps at the change, and the unit
// stays the first tween's.
TEST_F(PlotTweenGraph, AChangeDuringATweenGoesOnFromWhatShows) {
    const std::optional<animated::Timing> second = plot_tween_linear(1000);
    const tween::Tween t = make();
    t.follow(plot_tween_map(0, 10), second);
    t.follow(plot_tween_map(0, 20), second);
    flush(0);
    flush(0.5);
    // Halfway to [0, 20] the shown domain is [0, 15]: 10 stands at 160 − 160 × 10 / 15.
    const float before = shown(t, 80.0f);
    EXPECT_NEAR(before, 160.0f - 160.0f * 10.0f / 15.0f, 1e-3f);
    t.follow(plot_tween_map(0, 40), second);
    flush(0.5);
    // 10 now lies at 120 under [0, 40]; it still shows where it did.
    EXPECT_NEAR(shown(t, 120.0f), before, 1e-3f);
    EXPECT_EQ(t.base.get(), (std::pair<double, double>{0.0, 10.0}));
    EXPECT_TRUE(t.moving.get_untracked());
    // Half of the second tween later the shown domain is halfway from [0, 15] to [0, 40].
    flush(1.0);
    EXPECT_NEAR(shown(t, 120.0f), 160.0f - 160.0f * 10.0f / 27.5f, 1e-2f);
}

// The label texts of a tick list: category names at whole indices below their count, else the
// default number text; a native format before both, with the tick's index in the list.
TEST(PlotLabelTexts, NamesNumbersAndNativeFormats) {
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    const auto names = [](std::vector<const char*> list) {
        std::vector<SharedString> out;
        for (const char* n : list) out.emplace_back(n);
        return share(std::move(out));
    };
    const auto index_format = axis::TickFormat::native(
        [](double v, size_t i) { return SharedString(fmt::format("#{} {}", i, v)); });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> values;
        size_t precision;
        Shared<SharedString> categories;
        std::optional<axis::TickFormat> format;
        std::vector<std::string> texts;
    } cases[] = {
        {{0, 1, 2}, 0, names({"a", "b", "c"}), std::nullopt, {"a", "b", "c"}},
        {{0, 1.5, 3, -1}, 1, names({"a", "b", "c"}), std::nullopt, {"a", "1.5", "3.0", "\u22121.0"}},
        {{0, 1, 2, 3, 4}, 0, nullptr, std::nullopt, {"0", "1", "2", "3", "4"}},
        {{1200, nan}, 0, nullptr, std::nullopt, {"1,200", ""}},
        {{2, 0}, 0, names({"a", "b", "c"}), index_format, {"#0 2", "#1 0"}},
        {{}, 0, names({"a"}), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} values", c.values.size()));
        auto [owner, labels] = reactive::create_root([&] {
            const axis::TickValues ticks{share(c.values), c.precision, false};
            const auto categories = c.categories;
            const auto labels = Signal<Shared<axis::Label>>::new_(share(std::vector<axis::Label>{}));
            axis::label_texts(reactive::computed([ticks] { return ticks; }), reactive::stored<uint64_t>(0),
                              labels, reactive::computed([categories] { return categories; }),
                              Prop<std::optional<axis::TickFormat>>(c.format));
            return labels;
        });
        const Shared<axis::Label> list = labels.get_untracked();
        ASSERT_TRUE(list);
        std::vector<std::string> texts;
        for (size_t k = 0; k < list->size(); ++k) {
            texts.emplace_back((*list)[k].text.view());
            const double v = c.values[k];
            EXPECT_TRUE((*list)[k].value == v || (std::isnan(v) && std::isnan((*list)[k].value))) << k;
        }
        EXPECT_EQ(texts, c.texts);
        owner.dispose();
    }
}

// Hit lists compare by their ids in order: a mark registering new closures under its id, or a
// clean-up that removed nothing writing the list back, wakes nobody; another order or another
// set of ids does.
TEST(PlotHits, ARegistryWrittenBackWithTheSameIdsWakesNobody) {
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    const auto hit = [](uint64_t id, uint32_t row) {
        Hit h;
        h.id = id;
        h.test = std::make_shared<const std::function<std::optional<uint32_t>(Point)>>(
            [row](Point) -> std::optional<uint32_t> { return row; });
        return h;
    };
    const struct {
        const char* what;
        std::vector<Hit> next;
        bool wakes;
    } cases[] = {
        {"the same list", {hit(1, 0), hit(2, 0)}, false},
        {"new closures under the same ids", {hit(1, 7), hit(2, 8)}, false},
        {"the other order", {hit(2, 0), hit(1, 0)}, true},
        {"one removed", {hit(1, 0)}, true},
        {"another id", {hit(1, 0), hit(3, 0)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [owner, state] = reactive::create_root([&] {
            const auto hits = Signal<std::vector<Hit>>::new_({hit(1, 0), hit(2, 0)});
            const auto runs = std::make_shared<int>(0);
            reactive::create_effect([hits, runs] {
                (void)hits.get();
                ++*runs;
            });
            return std::pair{hits, runs};
        });
        const auto& [hits, runs] = state;
        ASSERT_EQ(*runs, 1);
        hits.set(c.next);
        EXPECT_EQ(*runs, c.wakes ? 2 : 1);
        owner.dispose();
    }
}

}  // namespace
}  // namespace kiv_base::plot
