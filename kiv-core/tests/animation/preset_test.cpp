// Motion specs and the preset table: tracks, the composite a spec becomes, its reduced form, and
// presets run in the graph and sampled at fixed times.

#include "kiv-core/animation/driver.h"
#include "kiv-core/animation/graph.h"
#include "kiv-core/animation/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace kiv_core::animation::motion {
namespace {

using namespace ops;

Composite leaf(uint32_t node, float to, float ms, Easing e = easing::Linear{}) {
    return composite::Animate{node, ops::driver::Timing{to, ms, std::move(e), 0, std::nullopt}};
}

Composite seq(std::vector<Composite> children) {
    composite::Sequence s;
    s.children = std::move(children);
    return s;
}

// Node ids 10..18, one per channel.
constexpr ChannelNodes NODES = {10, 11, 12, 13, 14, 15, 16, 17, 18};

MotionSpec preset(std::string_view name) {
    auto p = MotionPreset::parse(name);
    EXPECT_TRUE(p) << name;
    return p ? p->spec() : MotionSpec{};
}

TEST(Presets, TheTableNamesEachOnceAndParsesExactly) {
    std::set<std::string_view> names;
    for (const PresetDef& p : PRESETS) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_EQ(p.description.substr(0, 1), " ") << p.name;
        EXPECT_FALSE(p.tracks.empty()) << p.name;
        EXPECT_EQ(p.iterations.has_value(), p.kind != MotionKind::Loop) << p.name;
    }
    struct Case {
        std::string_view name;
        std::optional<uint8_t> index;
    } cases[] = {{"fadeIn", 0}, {"shake", 21}, {"glow", 37}, {"FadeIn", std::nullopt},
                 {"fadein", std::nullopt}, {"", std::nullopt}, {"fadeIn ", std::nullopt}};
    for (const Case& c : cases) {
        auto got = MotionPreset::parse(c.name);
        EXPECT_EQ(got ? std::optional<uint8_t>(got->index) : std::nullopt, c.index) << c.name;
    }
    EXPECT_EQ(parse_channel("translateY"), MotionChannel::TranslateY);
    EXPECT_EQ(parse_channel("TranslateY"), std::nullopt);
}

TEST(Presets, SpecsKeepTheTableTrackOrderAndTiming) {
    const MotionSpec tada = preset("tada");
    ASSERT_EQ(tada.tracks.size(), 2u);
    EXPECT_EQ(tada.tracks[0].first, MotionChannel::Scale);
    EXPECT_EQ(tada.tracks[1].first, MotionChannel::Rotate);
    EXPECT_EQ(tada.tracks[1].second.size(), 11u);
    EXPECT_EQ(tada.timing, (MotionTiming{1, std::nullopt, easing::EaseInOut{}, 900, 0, MotionDirection::Normal}));

    const MotionSpec breathe = preset("breathe");
    EXPECT_EQ(breathe.tracks[0].first, MotionChannel::Scale);
    EXPECT_EQ(breathe.tracks[1].first, MotionChannel::Opacity);
    EXPECT_EQ(breathe.timing.iterations, std::nullopt);
    EXPECT_EQ(breathe.timing.direction, MotionDirection::Alternate);
    EXPECT_EQ(MotionSpec(*MotionPreset::parse("breathe")), breathe) << "the conversion is the spec";

    const MotionSpec fade = preset("fadeIn");
    EXPECT_EQ(fade.tracks[0].second, (std::vector<Keyframe>{{0.0f, std::nullopt, 0}, {1.0f, std::nullopt, 1}}));
}

TEST(MotionSpecs, AddingATrackOfAChannelReplacesItInPlace) {
    MotionSpec spec;
    spec.track(MotionChannel::Rotate, {{std::nullopt, std::nullopt, 1}})
        .track(MotionChannel::Opacity, {{std::nullopt, std::nullopt, 2}})
        .track(MotionChannel::Rotate, {{std::nullopt, std::nullopt, 3}});
    ASSERT_EQ(spec.tracks.size(), 2u);
    EXPECT_EQ(spec.tracks[0].first, MotionChannel::Rotate);
    EXPECT_EQ(spec.tracks[0].second[0].value, 3);
    EXPECT_EQ(spec.tracks[1].first, MotionChannel::Opacity);
}

TEST(MotionSpecs, TheCompositeIsOneChildPerTrackStoppingTogether) {
    const Composite c = preset("fadeInUp").composite(NODES, false);
    const auto* group = c.as<composite::Parallel>();
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->stop_together);
    const Easing e = easing::Bezier{0.16f, 1, 0.3f, 1};
    EXPECT_EQ(group->children, (std::vector<Composite>{seq({leaf(10, 0, 0, e), leaf(10, 1, 450, e)}),
                                                       seq({leaf(12, 24, 0, e), leaf(12, 0, 450, e)})}));
    std::vector<uint32_t> nodes;
    c.nodes(nodes);
    EXPECT_EQ(nodes, (std::vector<uint32_t>{10, 12}));
}

TEST(MotionSpecs, ReducedMotionSnapsToWhereTheMotionEnds) {
    auto snapped = [](const MotionSpec& spec) {
        std::vector<float> out;
        const Composite c = spec.composite(NODES, true);
        for (const Composite& child : c.as<composite::Parallel>()->children) {
            const auto* a = child.as<composite::Animate>();
            EXPECT_TRUE(a);
            const auto& t = std::get<ops::driver::Timing>(a->driver);
            EXPECT_EQ(t.duration_ms, 0);
            EXPECT_EQ(t.easing, Easing(easing::Linear{}));
            out.push_back(t.to);
        }
        return out;
    };
    EXPECT_EQ(snapped(preset("fadeOut")), std::vector<float>{0});
    EXPECT_EQ(snapped(preset("spin")), std::vector<float>{360});
    EXPECT_EQ(snapped(preset("shake")), std::vector<float>{0});
    EXPECT_EQ(snapped(preset("sway")), std::vector<float>{4}) << "forever alternate: where one pass leaves it";

    // First keyframe 1, last 2, for every direction and count.
    using D = MotionDirection;
    struct Case {
        std::optional<uint32_t> iterations;
        D direction;
        float expected;
    } cases[] = {
        {0, D::Normal, 1},       {0, D::Reverse, 2},          {0, D::Alternate, 1},
        {0, D::AlternateReverse, 2}, {std::nullopt, D::Normal, 2}, {std::nullopt, D::Reverse, 1},
        {std::nullopt, D::Alternate, 2}, {std::nullopt, D::AlternateReverse, 1}, {3, D::Normal, 2},
        {3, D::Reverse, 1},      {3, D::Alternate, 2},        {2, D::Alternate, 1},
        {3, D::AlternateReverse, 1}, {2, D::AlternateReverse, 2},
    };
    for (const Case& k : cases) {
        MotionSpec spec;
        spec.timing.iterations = k.iterations;
        spec.timing.direction = k.direction;
        spec.track(MotionChannel::Scale, {{0.7f, std::nullopt, 1}, {0.2f, std::nullopt, 2}});
        EXPECT_EQ(snapped(spec), std::vector<float>{k.expected})
            << "iterations " << (k.iterations ? int(*k.iterations) : -1) << ", direction " << int(k.direction);
    }
}

// Runs a preset on a graph with one value node per channel, each starting at 0, and samples it.
struct Runner {
    graph::Graph g;
    std::vector<graph::Finished> reports;
    explicit Runner(const MotionSpec& spec, bool reduced = false) {
        for (uint32_t id : NODES) g.apply(ops::op::CreateValue{id, 0}, reports);
        g.apply(ops::op::StartComposite{spec.composite(NODES, reduced), 7, 1}, reports);
    }
    float at(double now, MotionChannel c) {
        g.tick(reports, now);
        return g.eval(NODES[size_t(c)]).as_number();
    }
};

TEST(Presets, RunInTheGraphTheyPassTheirKeyframesAtFixedTimes) {
    const auto bezier = [](float x1, float y1, float x2, float y2, float p) {
        return animation::driver::cubic_bezier(x1, y1, x2, y2, p);
    };
    {
        Runner r(preset("fadeIn"));
        EXPECT_EQ(r.at(1.0, MotionChannel::Opacity), 0);
        EXPECT_FLOAT_EQ(r.at(1.15, MotionChannel::Opacity), bezier(0, 0, 0.58f, 1, 0.5f));
        EXPECT_EQ(r.at(1.3, MotionChannel::Opacity), 1);
        EXPECT_EQ(r.reports, (std::vector<graph::Finished>{{std::nullopt, 7, true}}));
    }
    {
        // The third stop of "shake" is reached at 0.3 of 500 ms; the segment to it runs 0.1 → 0.3.
        Runner r(preset("shake"));
        r.at(0, MotionChannel::TranslateX);
        EXPECT_FLOAT_EQ(r.at(0.05, MotionChannel::TranslateX), -8);
        EXPECT_NEAR(r.at(0.1, MotionChannel::TranslateX), -8 + 16 * bezier(0.42f, 0, 0.58f, 1, 0.5f), 1e-4);
        EXPECT_FLOAT_EQ(r.at(0.15, MotionChannel::TranslateX), 8);
        EXPECT_EQ(r.at(0.5, MotionChannel::TranslateX), 0);
        EXPECT_EQ(r.reports.size(), 1u);
    }
    {
        // "spin" turns forever: every second starts over from 0.
        Runner r(preset("spin"));
        r.at(0, MotionChannel::Rotate);
        EXPECT_FLOAT_EQ(r.at(0.25, MotionChannel::Rotate), 90);
        EXPECT_FLOAT_EQ(r.at(1.5, MotionChannel::Rotate), 180);
        EXPECT_FLOAT_EQ(r.at(3.75, MotionChannel::Rotate), 270);
        EXPECT_TRUE(r.reports.empty());
        EXPECT_EQ(r.g.deadline(3.75), std::nullopt) << "an endless motion asks for no deadline";
    }
    {
        // "float" alternates: up over 1.5 s, back down over the next 1.5 s.
        Runner r(preset("float"));
        r.at(0, MotionChannel::TranslateY);
        const float up = -8 * bezier(0.37f, 0, 0.63f, 1, 0.25f);
        EXPECT_FLOAT_EQ(r.at(0.375, MotionChannel::TranslateY), up);
        EXPECT_FLOAT_EQ(r.at(1.5, MotionChannel::TranslateY), -8);
        EXPECT_NEAR(r.at(2.625, MotionChannel::TranslateY), up, 1e-4) << "the mirrored curve is the same curve";
    }
    {
        Runner r(preset("bounceIn"), true);
        EXPECT_EQ(r.at(0, MotionChannel::Opacity), 1);
        EXPECT_EQ(r.g.eval(NODES[size_t(MotionChannel::Scale)]).as_number(), 1);
        EXPECT_EQ(r.reports, (std::vector<graph::Finished>{{std::nullopt, 7, true}})) << "reduced, it ends at once";
    }
}

}  // namespace
}  // namespace kiv_core::animation::motion
