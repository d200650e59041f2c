// The transitions a view runs by itself, sampled at chosen times: curves, springs, delays, colour
// and style interpolation, appear and exit, the looping style animations, and interruptions that
// carry on from what is shown.

#include "kiv-core/effects/effects.h"
#include "kiv-core/text/attributed.h"
#include "kiv-core/transition/transition.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core::transition {
namespace {

using ops::LayoutCurve;
using ops::LayoutProperty;
using ops::LayoutTransition;
using transform::TransformKind;
using K = Progress::Kind;

constexpr Color RED = Color::rgba(255, 0, 0, 255);
constexpr Color BLUE = Color::rgba(0, 0, 255, 255);
constexpr double PI = 3.14159265358979323846;

LayoutTransition layout(LayoutCurve::Kind kind, float duration, float delay = 0,
                        LayoutProperty property = LayoutProperty::Opacity) {
    LayoutTransition t;
    t.curve.kind = kind;
    t.duration_ms = duration;
    t.delay_ms = delay;
    t.property = property;
    return t;
}

ViewStyle styled(Color background, float duration, uint8_t groups = effects::ALL_TRANSITION_GROUPS) {
    ViewStyle s;
    s.background_color = background;
    effects::Transition t;
    t.duration = duration;
    t.properties = groups;
    s.transition = t;
    return s;
}

transform::Transform transform_of(std::initializer_list<transform::TransformOp> ops) {
    transform::Transform t;
    for (auto op : ops) t.push(op);
    return t;
}

TEST(TransitionCurves, CubicBezierSamples) {
    struct Case {
        std::array<float, 4> curve;
        float x, y;
    } cases[] = {
        {{0.42f, 0, 0.58f, 1}, 0.5f, 0.5f}, {{0.42f, 0, 0.58f, 1}, 0, 0},   {{0.42f, 0, 0.58f, 1}, 1.2f, 1},
        {{0.42f, 0, 0.58f, 1}, -3, 0},       {{0, 0, 1, 1}, 0.3f, 0.3f},      {{0.25f, 0.1f, 0.25f, 1}, 0.5f, 0.8024f},
        {{0.42f, 0, 1, 1}, 0.5f, 0.3153f},   {{0, 0, 0.58f, 1}, 0.5f, 0.6847f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(cubic_bezier(c.curve[0], c.curve[1], c.curve[2], c.curve[3], c.x), c.y, 1e-3)
            << c.curve[0] << "," << c.curve[1] << "," << c.curve[2] << "," << c.curve[3] << " at " << c.x;
}

TEST(TransitionCurves, TimingReportsWaitingRunningAndFinished) {
    struct Case {
        const char* name;
        LayoutTransition transition;
        double elapsed;
        K kind;
        float value;  // checked while running
    } cases[] = {
        {"inside the delay", layout(LayoutCurve::Kind::Linear, 100, 100), 50, K::Waiting, 0},
        {"linear half way", layout(LayoutCurve::Kind::Linear, 200), 100, K::Running, 0.5f},
        {"after the delay", layout(LayoutCurve::Kind::Linear, 200, 100), 150, K::Running, 0.25f},
        {"no duration ends once the delay passed", layout(LayoutCurve::Kind::Linear, 0, 100), 100, K::Finished, 1},
        {"negative delay counts as none", layout(LayoutCurve::Kind::Linear, 100, -50), 50, K::Running, 0.5f},
        {"NaN duration counts as none", layout(LayoutCurve::Kind::Linear, NAN), 0, K::Finished, 1},
        {"ease in half way", layout(LayoutCurve::Kind::EaseIn, 100), 50, K::Running, 0.3153f},
        {"keyboard eases both ends", layout(LayoutCurve::Kind::Keyboard, 100), 50, K::Running, 0.5f},
        {"at the end", layout(LayoutCurve::Kind::EaseInEaseOut, 100), 100, K::Finished, 1},
    };
    for (const auto& c : cases) {
        auto timing = Timing::of(c.transition);
        timing.at(1000);  // the first sample fixes the start
        auto p = timing.at(1000 + c.elapsed);
        EXPECT_EQ(p.kind, c.kind) << c.name;
        if (p.kind == K::Running) {
            EXPECT_NEAR(p.value, c.value, 1e-3) << c.name;
        }
    }
}

TEST(TransitionCurves, SpringsLastTheirSettleTimeAndSettleAtTheEnd) {
    ops::Spring spring{100, 10, 1, std::nullopt, std::nullopt};
    auto timing = Timing::of(LayoutTransition::spring(spring));
    const float settle = ops::spring_settle_ms(spring);
    EXPECT_FLOAT_EQ(timing.duration, settle);
    EXPECT_GT(settle, 0);
    timing.at(0);
    auto early = timing.at(settle * 0.1);
    auto late = timing.at(settle * 0.999);
    ASSERT_EQ(early.kind, K::Running);
    EXPECT_GT(early.value, 0.1f);
    EXPECT_NEAR(late.value, 1, 0.01);
    EXPECT_EQ(timing.at(settle).kind, K::Finished);

    // An invalid spring settles at once; a fitted spring reaches the end within a thousandth.
    auto invalid = Timing::of(LayoutTransition::spring(ops::Spring{0, 10, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(invalid.at(5).kind, K::Finished);
    LayoutTransition fitted = layout(LayoutCurve::Kind::FittedSpring, 400);
    fitted.curve.damping_ratio = 0.5f;
    auto f = Timing::of(fitted);
    f.at(0);
    EXPECT_NEAR(f.at(399.9).value, 1, 2e-3);
    EXPECT_GT(f.at(100).value, 0.5f);
}

TEST(TransitionColors, LerpColorTable) {
    struct Case {
        Color a, b;
        float t;
        Color want;
    } cases[] = {
        {Color::transparent(), Color(0x00FF0000), 0.5f, Color::transparent()},
        {RED, RED, 0.7f, RED},
        {RED, BLUE, -1, RED},
        {RED, BLUE, 2, BLUE},
        {RED, BLUE, 0.5f, Color::rgba(128, 0, 128, 255)},
        // Premultiplied: a transparent end keeps the visible end's colour while fading.
        {RED, Color::rgba(0, 0, 255, 0), 0.5f, Color::rgba(255, 0, 0, 128)},
    };
    for (const auto& c : cases) EXPECT_EQ(lerp_color(c.a, c.b, c.t), c.want) << c.a.to_hex_lower() << " " << c.t;
}

TEST(StyleTransitions, BackgroundFadesOverTheDurationAndThenTakesTheNewStyle) {
    ViewStyle shown = styled(RED, 200);
    ViewStyle view = styled(BLUE, 200);
    auto change = restyle(shown, view, false);
    ASSERT_TRUE(change && change->track);
    EXPECT_EQ(view.background_color, RED) << "the view goes on showing the old colour";

    Live live;
    live.restyle(std::move(*change), view);
    Frame frame{0, 0, 10, 10};
    EXPECT_EQ(live.step(1000, frame, view) & step::REDRAW, step::REDRAW);
    live.step(1100, frame, view);
    EXPECT_EQ(view.background_color, lerp_color(RED, BLUE, cubic_bezier(0.25f, 0.1f, 0.25f, 1, 0.5f)));
    EXPECT_EQ(live.deadline(1100), 1201.0);
    auto flags = live.step(1200, frame, view);
    EXPECT_EQ(view.background_color, BLUE);
    EXPECT_TRUE(flags & step::IDLE);
    EXPECT_TRUE(live.idle());
}

TEST(StyleTransitions, WhenNoTransitionStarts) {
    struct Case {
        const char* name;
        ViewStyle old_style, new_style;
        bool reduce;
    } cases[] = {
        {"no duration and no delay", styled(RED, 200), styled(BLUE, 0), false},
        {"reduce motion", styled(RED, 200), styled(BLUE, 200), true},
        {"the first style of a view", ViewStyle{}, styled(BLUE, 200), false},
        {"nothing in the mask changed", styled(RED, 200, group::OPACITY), styled(BLUE, 200, group::OPACITY), false},
    };
    for (auto& c : cases) {
        auto change = restyle(c.old_style, c.new_style, c.reduce);
        EXPECT_FALSE(change) << c.name;
        EXPECT_EQ(c.new_style.background_color, BLUE) << c.name;
    }
}

TEST(StyleTransitions, OnlyTheMaskedGroupsAnimate) {
    ViewStyle old_style = styled(RED, 100, group::OPACITY);
    ViewStyle new_style = styled(BLUE, 100, group::OPACITY);
    old_style.opacity = 1;
    new_style.opacity = 0;
    auto change = restyle(old_style, new_style, false);
    ASSERT_TRUE(change && change->track);
    EXPECT_EQ(new_style.background_color, BLUE) << "a colour change outside the mask shows at once";
    EXPECT_EQ(new_style.opacity, 1) << "the opacity starts from the old value";
    Live live;
    live.restyle(std::move(*change), new_style);
    Frame f;
    live.step(0, f, new_style);
    live.step(50, f, new_style);
    EXPECT_NEAR(new_style.opacity, 1 - cubic_bezier(0.25f, 0.1f, 0.25f, 1, 0.5f), 1e-4);
}

TEST(StyleTransitions, TransformsAnimateOnlyBetweenMatchingLists) {
    struct Case {
        const char* name;
        transform::Transform from, to;
        transform::Transform half;  // at progress 0.5 on a linear curve
    } cases[] = {
        {"same kinds", transform_of({{0, TransformKind::Rotate}}), transform_of({{90, TransformKind::Rotate}}),
         transform_of({{45, TransformKind::Rotate}})},
        {"different kinds apply at once", transform_of({{0, TransformKind::Rotate}}),
         transform_of({{2, TransformKind::Scale}}), transform_of({{2, TransformKind::Scale}})},
        {"from none starts at the identity", transform_of({}),
         transform_of({{2, TransformKind::Scale}, {90, TransformKind::Rotate}}),
         transform_of({{1.5f, TransformKind::Scale}, {45, TransformKind::Rotate}})},
    };
    for (const auto& c : cases) {
        ViewStyle from = styled(RED, 100, group::TRANSFORM), to = styled(RED, 100, group::TRANSFORM);
        from.transform = c.from;
        to.transform = c.to;
        ViewStyle out = to;
        lerp_style(out, from, to, group::TRANSFORM, 0.5f);
        EXPECT_TRUE(out.transform == c.half) << c.name;
    }
}

TEST(StyleTransitions, ShadowsFadeOutAndAnInsetChangeAppliesAtOnce) {
    auto with = [](std::vector<effects::BoxShadow> list) {
        ViewStyle s = styled(RED, 100, group::SHADOW);
        effects::Effects e;
        e.box_shadows = std::move(list);
        s.effects = effects::shared(std::move(e));
        return s;
    };
    effects::BoxShadow shadow{4, 4, 8, 0, Color::black(), false};
    ViewStyle from = with({shadow}), to = with({});
    ViewStyle out = to;
    lerp_style(out, from, to, group::SHADOW, 0.5f);
    ASSERT_TRUE(out.effects);
    ASSERT_EQ(out.effects->box_shadows.size(), 1u);
    const auto& half = out.effects->box_shadows[0];
    EXPECT_FLOAT_EQ(half.x, 2);
    EXPECT_FLOAT_EQ(half.blur, 4);
    EXPECT_EQ(half.color, Color::rgba(0, 0, 0, 128));

    effects::BoxShadow inset = shadow;
    inset.inset = true;
    ViewStyle turned = with({inset});
    ViewStyle kept = turned;
    lerp_style(kept, from, turned, group::SHADOW, 0.5f);
    EXPECT_EQ(kept.effects->box_shadows, std::vector<effects::BoxShadow>{inset});
}

TEST(ColorTransitions, AnInterruptedColourCarriesOnFromTheColourShown) {
    text::ResolvedTextStyle red, blue;
    red.color = RED;
    blue.color = BLUE;
    text::AttributedText a, b;
    a.push_run("news", red);
    b.push_run("news", blue);
    ViewStyle style = styled(Color::transparent(), 100);
    style.transition->timing = {0, 0, 1, 1};

    Live live;
    live.recolor(recolor(a, b, style, false));
    Frame f;
    ViewStyle s = style;
    live.step(0, f, s);
    live.step(50, f, s);
    const Color halfway = lerp_color(RED, BLUE, 0.5f);
    EXPECT_EQ(live.text_color(), halfway);

    live.recolor(recolor(b, a, style, false));
    EXPECT_EQ(live.text_color(), halfway) << "the new track starts where the old one stood";
    live.step(60, f, s);
    EXPECT_EQ(live.text_color(), halfway);
    live.step(110, f, s);
    EXPECT_EQ(live.text_color(), lerp_color(halfway, RED, 0.5f));
    EXPECT_TRUE(live.step(160, f, s) & step::IDLE);

    // Texts of more than one colour, or with reduced motion, never transition.
    text::AttributedText mixed;
    mixed.push_run("a", red);
    mixed.push_run("b", blue);
    EXPECT_EQ(recolor(a, mixed, style, false).kind, ColorChange::Kind::Impossible);
    EXPECT_EQ(recolor(a, b, style, true).kind, ColorChange::Kind::Impossible);
    EXPECT_EQ(recolor(a, a, style, false).kind, ColorChange::Kind::Same);
}

TEST(PresenceTransitions, AppearFadesInAndAnExitDuringItStartsFromWhatIsShown) {
    Live live;
    live.appear(layout(LayoutCurve::Kind::Linear, 100));
    EXPECT_EQ(live.opacity, 0);
    Frame f;
    ViewStyle s;
    live.step(0, f, s);
    live.step(40, f, s);
    EXPECT_NEAR(live.opacity, 0.4f, 1e-5);

    live.disappear(layout(LayoutCurve::Kind::Linear, 100));
    EXPECT_TRUE(live.removing);
    live.step(40, f, s);
    EXPECT_NEAR(live.opacity, 0.4f, 1e-5);
    live.step(90, f, s);
    EXPECT_NEAR(live.opacity, 0.2f, 1e-5);
    auto flags = live.step(140, f, s);
    EXPECT_EQ(flags & (step::REMOVE | step::IDLE), step::REMOVE | step::IDLE);
}

TEST(PresenceTransitions, ScaleAppearGrowsFromAlmostNothing) {
    Live live;
    live.appear(layout(LayoutCurve::Kind::Linear, 100, 0, LayoutProperty::Scale));
    EXPECT_FLOAT_EQ(live.scale, 0.01f);
    EXPECT_FLOAT_EQ(live.opacity, 1);
    Frame f;
    ViewStyle s;
    live.step(0, f, s);
    EXPECT_FLOAT_EQ(live.scale, 0.01f);
    live.step(50, f, s);
    EXPECT_FLOAT_EQ(live.scale, 0.5f);
}

TEST(FrameTransitions, AMoveInterruptedHalfWayStartsAgainFromWhereTheViewIs) {
    Live live;
    Frame shown{0, 0, 100, 100};
    live.move_frame(shown, {100, 0, 100, 100}, layout(LayoutCurve::Kind::Linear, 100));
    ViewStyle s;
    live.step(0, shown, s);
    live.step(50, shown, s);
    EXPECT_EQ(shown, (Frame{50, 0, 100, 100}));

    live.move_frame(shown, {0, 0, 200, 50}, layout(LayoutCurve::Kind::Linear, 100));
    auto flags = live.step(60, shown, s);
    EXPECT_EQ(shown, (Frame{50, 0, 100, 100}));
    EXPECT_FALSE(flags & step::RESIZED);
    flags = live.step(110, shown, s);
    EXPECT_EQ(shown, (Frame{25, 0, 150, 75}));
    EXPECT_TRUE(flags & step::RESIZED);
    live.step(160, shown, s);
    EXPECT_EQ(shown, (Frame{0, 0, 200, 50}));
    EXPECT_TRUE(live.idle());
}

TEST(StyleAnimations, SpinLoopsEveryPeriodAndACountEndsIt) {
    ViewStyle old_style = styled(RED, 0), spinning = styled(RED, 0);
    effects::KeyframeAnimation spin;
    spin.name = effects::BuiltInAnimation::Spin;
    spin.duration = 1000;
    spin.frame_rate = 30;
    spinning.animation = spin;
    auto change = restyle(old_style, spinning, false);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->animation, Restyle::Animation::Start);
    Live live;
    live.restyle(std::move(*change), spinning);
    Frame f;
    live.step(0, f, spinning);
    live.step(250, f, spinning);
    EXPECT_NEAR(live.rotation, PI / 2, 1e-4);
    live.step(1250, f, spinning);
    EXPECT_NEAR(live.rotation, PI / 2, 1e-4) << "every period starts again";
    EXPECT_FALSE(live.deadline(1250)) << "an endless animation has no deadline";
    EXPECT_EQ(live.frame_rate(), 30.0f);

    spin.iterations = 2;
    ViewStyle counted = spinning;
    counted.animation = spin;
    Live twice;
    twice.restyle(*restyle(old_style, counted, false), counted);
    twice.step(0, f, counted);
    EXPECT_EQ(twice.deadline(0), 2001.0);
    EXPECT_FALSE(twice.step(1999, f, counted) & step::IDLE);
    EXPECT_TRUE(twice.step(2000, f, counted) & step::IDLE);
    EXPECT_EQ(twice.rotation, 0);

    // Reduced motion stops a running animation.
    auto stop = restyle(spinning, old_style, true);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->animation, Restyle::Animation::Stop);
}

TEST(StyleAnimations, PingPulseAndBounceShapes) {
    struct Case {
        effects::BuiltInAnimation kind;
        double at;  // ms into a 1000 ms period, linear curve
        float opacity, scale, shift;
    } cases[] = {
        {effects::BuiltInAnimation::Ping, 375, 0.5f, 1.5f, 0},
        {effects::BuiltInAnimation::Ping, 900, 0, 2, 0},
        {effects::BuiltInAnimation::Pulse, 250, 0.75f, 1, 0},
        {effects::BuiltInAnimation::Pulse, 750, 0.75f, 1, 0},
        {effects::BuiltInAnimation::Bounce, 0, 1, 1, -0.25f},
        {effects::BuiltInAnimation::Bounce, 500, 1, 1, 0},
    };
    for (const auto& c : cases) {
        ViewStyle s;
        effects::KeyframeAnimation a;
        a.name = c.kind;
        a.duration = 1000;
        s.animation = a;
        Live live;
        live.restyle(*restyle(ViewStyle{}, s, false), s);
        Frame f;
        live.step(0, f, s);
        live.step(c.at, f, s);
        EXPECT_NEAR(live.opacity, c.opacity, 1e-4) << int(c.kind) << " at " << c.at;
        EXPECT_NEAR(live.scale, c.scale, 1e-4) << int(c.kind) << " at " << c.at;
        EXPECT_NEAR(live.shift, c.shift, 1e-4) << int(c.kind) << " at " << c.at;
    }
}

}  // namespace
}  // namespace kiv_core::transition
