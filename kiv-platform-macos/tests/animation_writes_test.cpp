// Writing running animations out to node views: what each kind of binding changes on the layer, what
// work a change of the written values asks for, and native component values sent once per change.

#include "kiv-platform-macos/animation/ui_animation.h"
#include "surface_support.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv_platform_macos {
namespace {

namespace item = kiv_core::mount::item;
using animation::Binding;
using animation::Change;
using animation::Sample;
using kiv_core::mount::MountBatch;
using kiv_core::style::Color;
using view::AnimatedOverrides;

// A graph stand-in: value references map to samples the test sets.
struct Values {
    std::map<uint32_t, Sample> samples;
    animation::Evaluate evaluate() {
        return [this](const Binding& b) {
            auto it = samples.find(b.value);
            return it == samples.end() ? Sample::of(0) : it->second;
        };
    }
};

struct Scene {
    std::shared_ptr<testing::TestSurface> s = testing::TestSurface::make(200, 100);
    animation::UiAnimation writer;
    Values values;
    animation::Bindings bindings;
    Scene() {
        auto style = std::make_shared<kiv_core::style::ViewStyle>();
        style->background_color = Color::rgba(0, 0, 255, 255);
        kiv_core::transform::Transform t;
        t.push({0, kiv_core::transform::TransformKind::TranslateX});
        style->transform = t;
        s->apply(MountBatch{{item::Create{2, 0}, item::Insert{std::nullopt, 1, 2}, item::Frame{10, 10, 50, 50, 2},
                             item::ViewStyle{style, 2}}});
    }
    view::KivView& v() { return *s->view(2); }
    void write() { writer.write(s->mount(), bindings, {2, 77}, values.evaluate()); }
};

TEST(AnimationWrites, WhatAChangeOfTheWrittenValuesAsksFor) {
    auto with = [](auto set) {
        AnimatedOverrides o;
        set(o);
        return o;
    };
    const AnimatedOverrides none;
    const auto opacity = with([](auto& o) { o.opacity = 0.5f; });
    const auto moved = with([](auto& o) { o.components[3] = 10; });
    const auto red_text = with([](auto& o) { o.text = Color(0xFF0000FF); });
    const auto blue_text = with([](auto& o) { o.text = Color(0x0000FFFF); });
    const auto border = with([](auto& o) { o.border = Color(0x00FF00FF); });
    struct Case {
        const char* name;
        AnimatedOverrides a, b;
        Change change;
        bool redraw;
    } cases[] = {
        {"nothing animated", none, none, Change::None, false},
        {"an opacity restyles", none, opacity, Change::Style, false},
        {"a transform value places", opacity, moved, Change::Placement, false},
        {"the same transform value is no work", moved, moved, Change::None, false},
        {"a border colour restyles", none, border, Change::Style, false},
        {"a new text colour redraws", red_text, blue_text, Change::Style, true},
        {"a text colour that stops redraws", red_text, none, Change::Style, true},
        {"the same text colour does not", red_text, red_text, Change::None, false},
    };
    for (const auto& c : cases) {
        auto [change, redraw] = animation::between(c.a, c.b);
        EXPECT_EQ(change, c.change) << c.name;
        EXPECT_EQ(redraw, c.redraw) << c.name;
    }
}

TEST(AnimationWrites, ValuesLandOnTheLayer) {
    Scene scene;
    scene.bindings[2] = {{animation::kind::OPACITY, 0, 0, 1},
                         {animation::kind::BACKGROUND, 0, 0, 2},
                         {animation::kind::TRANSFORM, 0, 0, 3},
                         {animation::kind::TRANSFORM, 16, 0, 4}};
    scene.values.samples = {{1, Sample::of(0.25f)}, {2, Sample::of_color(0xFF0000FF)}, {3, Sample::of(30)},
                            {4, Sample::of(99)}};
    scene.write();
    auto layer = scene.v().layer();
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.25);
    EXPECT_EQ(layer->background_color(), kiv_host::canvas::Color::rgba(0xFF0000FF));
    EXPECT_EQ(scene.v().state().extras().animated->components[0], 30.0f);
    EXPECT_DOUBLE_EQ(layer->transform().m[0][3], 30) << "the first transform function moves 30 points";
    EXPECT_FALSE(scene.v().state().extras().animated->components[15]) << "an index past the list has no effect";

    // A number bound to a colour is the packed colour itself.
    scene.values.samples[2] = Sample::of(float(0x00FF0000u | 0xFF000000u));
    scene.write();
    EXPECT_EQ(layer->background_color(), kiv_host::canvas::Color::rgba(0xFFFF0000));

    // A colour bound to opacity writes 0; nodes without a view are skipped.
    scene.values.samples[1] = Sample::of_color(0xFFFFFFFF);
    scene.bindings[77] = {{animation::kind::OPACITY, 0, 0, 1}};
    scene.write();
    EXPECT_DOUBLE_EQ(layer->opacity(), 0);

    // Once the animation lets go of the values, the style's come back.
    scene.bindings[2].clear();
    scene.write();
    EXPECT_DOUBLE_EQ(layer->opacity(), 1);
    EXPECT_EQ(layer->background_color(), kiv_host::canvas::Color::rgba(0x0000FFFF));
}

TEST(AnimationWrites, UniformsGoOutInBindingOrder) {
    Scene scene;
    scene.bindings[2] = {{animation::kind::UNIFORM, 0, 7, 1}, {animation::kind::UNIFORM, 0, 2, 2}};
    scene.values.samples = {{1, Sample::of(0.5f)}, {2, Sample::of(3)}};
    std::vector<std::pair<uint16_t, Sample>> got;
    scene.writer.write(scene.s->mount(), scene.bindings, {2}, scene.values.evaluate(),
                       [&](view::KivView&, const auto& list) { got = list; });
    EXPECT_EQ(got, (std::vector<std::pair<uint16_t, Sample>>{{7, Sample::of(0.5f)}, {2, Sample::of(3)}}));
}

// A view bound again from an opacity to uniforms alone gets its style's opacity back, and its
// uniforms still go out; uniforms alone write no animated values of the view's own.
TEST(AnimationWrites, BoundAgainToUniformsAloneTheViewLetsGoOfItsValues) {
    Scene scene;
    scene.bindings[2] = {{animation::kind::OPACITY, 0, 0, 1}};
    scene.values.samples = {{1, Sample::of(0.25f)}, {2, Sample::of(3)}};
    scene.write();
    auto layer = scene.v().layer();
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.25);
    scene.bindings[2] = {{animation::kind::UNIFORM, 0, 5, 2}};
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<uint16_t, Sample>> got;
        scene.writer.write(scene.s->mount(), scene.bindings, {2}, scene.values.evaluate(),
                           [&](view::KivView&, const auto& list) { got = list; });
        EXPECT_EQ(got, (std::vector<std::pair<uint16_t, Sample>>{{5, Sample::of(3)}})) << round;
        EXPECT_DOUBLE_EQ(layer->opacity(), 1) << round;
        EXPECT_TRUE(scene.v().state().extras().animated.empty()) << round;
    }
}

TEST(AnimationWrites, AComponentValueIsSentOncePerChange) {
    animation::UiAnimation writer;
    Values values;
    animation::Bindings bindings{{5, {{animation::kind::COMPONENT, 0, 0, 1}, {animation::kind::COMPONENT, 0, 4, 1}}}};
    std::unordered_map<uint32_t, std::vector<std::shared_ptr<const std::string>>> names{
        {5, {std::make_shared<const std::string>("progress")}}};
    bool live = false;
    auto is_live = [&](uint32_t) { return live; };
    values.samples[1] = Sample::of(0.5f);
    EXPECT_TRUE(writer.write_components(bindings, names, {5}, values.evaluate(), is_live).empty())
        << "nothing goes to a component that is not live";
    live = true;
    // The value that waited for its component goes once it is live, though nothing changed since.
    auto first = writer.write_components(bindings, names, {}, values.evaluate(), is_live);
    ASSERT_EQ(first.size(), 1u) << "the slot past the names is skipped";
    EXPECT_EQ(first[0].property, "progress");
    EXPECT_EQ(first[0].value.number, 0.5);
    EXPECT_TRUE(writer.write_components(bindings, names, {5}, values.evaluate(), is_live).empty());
    values.samples[1] = Sample::of_color(0x11223344);
    auto again = writer.write_components(bindings, names, {5}, values.evaluate(), is_live);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].value.is_color);
    writer.forget(5);
    EXPECT_EQ(writer.write_components(bindings, names, {5}, values.evaluate(), is_live).size(), 1u);
}

// A box that shows nothing by its style shows the colour a running animation paints its
// background, and its style's nothing again once the animation lets go.
TEST(AnimationWrites, AnAnimatedBackgroundShowsOnABoxWithNoneOfItsOwn) {
    auto s = testing::TestSurface::make(200, 100);
    animation::UiAnimation writer;
    Values values;
    animation::Bindings bindings;
    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    s->apply(MountBatch{{item::Create{2, 0}, item::Insert{std::nullopt, 1, 2}, item::Frame{10, 10, 50, 50, 2},
                         item::ViewStyle{style, 2}}});
    auto layer = s->view(2)->layer();
    EXPECT_EQ(layer->background_color().a, 0);
    bindings[2] = {{animation::kind::BACKGROUND, 0, 0, 1}};
    values.samples = {{1, Sample::of_color(0xFF0000FF)}};
    writer.write(s->mount(), bindings, {2}, values.evaluate());
    EXPECT_EQ(layer->background_color(), kiv_host::canvas::Color::rgba(0xFF0000FF));
    bindings[2].clear();
    writer.write(s->mount(), bindings, {2}, values.evaluate());
    EXPECT_EQ(layer->background_color().a, 0);
}

}  // namespace
}  // namespace kiv_platform_macos
