#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/style/patch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kiv_core::element::builder {
namespace {

using ::kiv_core::style::PropertyValue;
using ::kiv_core::style::StyleDecl;
using ::kiv_core::style::StyleKey;
using ::kiv_core::style::StyleValue;
using style::AdaptiveColor;

StyleDecl num(StyleKey key, float n) {
    return StyleDecl::value_of(key, *::kiv_core::style::parse_value(key, StyleValue::num(n)));
}
StyleDecl background(std::optional<uint32_t> rgba) {
    std::optional<::kiv_core::style::Color> c;
    if (rgba) c = ::kiv_core::style::Color(*rgba);
    return StyleDecl::value_of(StyleKey::BackgroundColor, PropertyValue(PropertyValue::Tag::Color, c));
}
Style of(std::vector<StyleDecl> decls) { return Style::from_decls(decls); }

color::Hsla hsla(uint32_t rgba) { return color::Hsla::from(::kiv_core::style::Color(rgba)); }

TEST(BuilderStyle, ANewStyleHasNoPatchAndNoEntries) {
    Style s;
    EXPECT_EQ(s.patch, nullptr);
    EXPECT_TRUE(s.decls().empty());
    EXPECT_TRUE(s.refinement.is_empty());
    EXPECT_EQ(s, Style{});
}

TEST(BuilderStyle, FromDeclsKeepsTheGoodOnesAndWarnsOnceByKey) {
    log::Capture capture;
    StyleDecl bad = StyleDecl::value_of(
        StyleKey::Width, PropertyValue(PropertyValue::Tag::Color, std::optional<::kiv_core::style::Color>()));
    Style s = of({num(StyleKey::Opacity, 0.5f), bad, num(StyleKey::FlexGrow, 1.0f)});
    ASSERT_EQ(s.decls().size(), 2u);
    EXPECT_EQ(s.decls()[0].key, StyleKey::Opacity);
    EXPECT_EQ(s.decls()[1].key, StyleKey::FlexGrow);
    EXPECT_EQ(capture.messages("kiv_core::element::builder"),
              (std::vector<std::string>{"invalid value for style `width`"}));
}

TEST(BuilderStyle, ThenWithAnEmptyStyleIsACopyEitherWay) {
    Style a = of({num(StyleKey::Opacity, 0.5f)});
    EXPECT_EQ(Style::then(a, Style{}), a);
    EXPECT_EQ(Style::then(Style{}, a), a);
    EXPECT_EQ(Style::then(a, Style{}).patch, a.patch);
}

TEST(BuilderStyle, ThenKeepsBothDeclarationsOfOneKeyFirstBeforeSecond) {
    Style a = of({num(StyleKey::Opacity, 0.5f)});
    Style b = of({num(StyleKey::Opacity, 0.25f)});
    Style both = Style::then(a, b);
    ASSERT_EQ(both.decls().size(), 2u);
    EXPECT_EQ(both.decls()[0], a.decls()[0]);
    EXPECT_EQ(both.decls()[1], b.decls()[0]);
}

TEST(BuilderStyle, ThenSharesTheOnlyPatchAndExtendsTheFirstEntriesWithTheSecond) {
    Style a;
    a.refinement.flex_row();
    Style b = of({num(StyleKey::Opacity, 0.5f)});
    b.refinement.flex_col();
    Style both = Style::then(a, b);
    EXPECT_EQ(both.patch, b.patch);
    ASSERT_EQ(both.refinement.entries.size(), 2u);

    Style c;
    c.refinement.items_center();
    Style neither = Style::then(a, c);
    EXPECT_EQ(neither.patch, nullptr);
    EXPECT_EQ(neither.refinement.entries.size(), 2u);

    Style first_only = Style::then(b, c);
    EXPECT_EQ(first_only.patch, b.patch);
    EXPECT_EQ(first_only.refinement.entries.size(), 2u);
}

TEST(BuilderStyle, BackgroundColourCases) {
    struct Case {
        const char* name;
        std::vector<StyleDecl> patch;
        std::function<void(style::StyleRefinement&)> fill;
        std::optional<uint32_t> expected;  // the same colour for both appearances
    };
    const uint32_t red = 0xff0000ff, blue = 0x0000ffff;
    std::vector<Case> cases = {
        {"nothing", {}, nullptr, std::nullopt},
        {"patch only", {background(red)}, nullptr, red},
        {"last of the patch", {background(red), background(blue)}, nullptr, blue},
        {"transparent black is none", {background(0x00000000)}, nullptr, std::nullopt},
        {"refinement before patch",
         {background(red)},
         [](style::StyleRefinement& r) {
             r.bg(AdaptiveColor::from(color::Rgba{0, 0, 1, 1}));
         },
         blue},
        {"a refinement value without colour defers to the patch",
         {background(red)},
         [](style::StyleRefinement& r) {
             r.value(StyleKey::BackgroundColor, background(std::nullopt).value);
         },
         red},
        {"a patch value without colour is none", {background(std::nullopt)}, nullptr, std::nullopt},
        {"only under a state",
         {},
         [](style::StyleRefinement& r) {
             style::Variant v;
             v.states = style::state::HOVERED;
             r.push_as(v,
                       style::decl::Color{StyleKey::BackgroundColor, AdaptiveColor::rgb(0xff0000, 0xff0000)});
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        Style s = of(c.patch);
        if (c.fill) c.fill(s.refinement);
        auto got = s.background_color();
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(got->first, hsla(*c.expected)) << c.name;
        EXPECT_EQ(got->second, hsla(*c.expected)) << c.name;
    }
}

TEST(BuilderStyle, AnAdaptiveBackgroundKeepsItsTwoColours) {
    Style s;
    s.refinement.bg(AdaptiveColor::rgb(0xffffff, 0x000000));
    auto got = s.background_color();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first.l, 1.0f);
    EXPECT_EQ(got->second.l, 0.0f);
}

class Attached : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST_F(Attached, AFixedCheckedStyleMergesItsEntriesUnderCheckedAndStoresItsPatch) {
    Style s = of({num(StyleKey::Opacity, 0.5f)});
    s.refinement.flex_row();
    ElNode n = View().checked_style(s);
    ASSERT_EQ(n.style.entries.size(), 1u);
    EXPECT_EQ(n.style.entries.items()[0].first.states, style::state::CHECKED);
    ASSERT_EQ(n.attrs->props.size(), 1u);
    auto checked = get_if<ops::prop::CheckedStyle>(&n.attrs->props[0]);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->value, s.patch);
}

TEST_F(Attached, AReactiveStyleFirstWithoutEntriesBindsOnlyThePatch) {
    auto sig = reactive::Signal<Style>::new_(of({num(StyleKey::Opacity, 0.5f)}));
    ElNode n = View().inline_style(sig);
    EXPECT_FALSE(n.style.has_binders());
    Style later = of({num(StyleKey::Opacity, 0.25f)});
    later.refinement.flex_row();
    sig.set(later);
    Attrs a = n.resolved_attrs();
    EXPECT_EQ(a.inline_style, later.patch);
    EXPECT_TRUE(n.style.resolved().entries.is_empty());
}

TEST_F(Attached, AReactiveStyleWithEntriesMergesTheCurrentOnesAtEveryResolution) {
    Style first;
    first.refinement.flex_row();
    auto sig = reactive::Signal<Style>::new_(first);
    ElNode n = View().inline_style(sig);
    EXPECT_EQ(n.style.resolved().entries.size(), 1u);
    Style second;
    second.refinement.flex_col().items_center();
    sig.set(second);
    EXPECT_EQ(n.style.resolved().entries.size(), 2u);
}

}  // namespace
}  // namespace kiv_core::element::builder

namespace kiv_core::element::builder {
namespace {

TEST_F(Attached, ApplyTakesAFixedStyleAClosureOrACell) {
    Style base = of({num(StyleKey::Opacity, 0.5f)});
    std::vector<PatchRef> seen;
    auto record = [&seen](Attrs&, PatchRef p) { seen.push_back(std::move(p)); };

    ElNode fixed;
    Style::apply(fixed, base, style::Variant{}, record);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(fixed.binders.empty());

    ElNode closure;
    Style::apply(
        closure, [base] { return base; }, style::Variant{}, record);
    EXPECT_EQ(closure.binders.size(), 1u);
    (void)closure.resolved_attrs();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), base.patch);

    auto cell = reactive::Signal<Style>::new_(base);
    ElNode bound;
    Style::apply(bound, cell, style::Variant{}, record);
    EXPECT_EQ(bound.binders.size(), 1u);
}

}  // namespace
}  // namespace kiv_core::element::builder
