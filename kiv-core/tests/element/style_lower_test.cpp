#include "kiv-core/classes/style_types.h"
#include "kiv-core/element/style/lower.h"
#include "kiv-core/element/style/refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kiv_core::element::style {
namespace {

namespace cls = ::kiv_core::classes;
namespace u = ::kiv_core::classes::utilities;
using ::kiv_core::style::StyleKey;

Binder binder(std::function<void(StyleRefinement&)> f) {
    return std::make_shared<const std::function<void(StyleRefinement&)>>(std::move(f));
}

u::Decls lowered(const Declaration& d) {
    u::Decls out;
    lower_declaration(d, out);
    return out;
}

PropertyValue number_value(StyleKey key, float v) { return *cls::parse_number_value(key, v); }

cls::Key own(uint16_t code) { return cls::Key{code, 0, 0, std::nullopt}; }

TEST(StyleLowering, AnEmptyOrBinderOnlyRefinementLowersToNothing) {
    StyleRefinement empty;
    cls::ClassList list = empty.lower();
    EXPECT_TRUE(list.rules.empty());
    EXPECT_TRUE(list.groups.empty());

    StyleRefinement bound;
    bound.bind(binder([](StyleRefinement& r) { r.push(decl::RingInset{}); }));
    EXPECT_FALSE(bound.is_empty());
    EXPECT_TRUE(bound.lower().rules.empty());
}

TEST(StyleLowering, GroupEntriesBecomeTheListsGroupsOnceEachInFirstSeenOrder) {
    StyleRefinement r;
    r.push(decl::Group{"card"});
    r.push(decl::Group{""});
    r.push(decl::Group{"card"});
    r.push_as(Variant{state::HOVERED, 0, 0, false}, decl::Group{"row"});
    cls::ClassList list = r.lower();
    EXPECT_TRUE(list.rules.empty());
    EXPECT_EQ(list.groups, (std::vector<std::string>{"card", "", "row"}));
    // Declaring a group makes the members track the group's states.
    EXPECT_EQ(list.states, cls::state::GROUP_TRACKED);
}

TEST(StyleLowering, OneRulePerConditionWithItsDeclarationsInPushOrder) {
    StyleRefinement r;
    r.number(StyleKey::Opacity, 0.5f);
    r.push_as(Variant{state::HOVERED, 0, 0, false}, decl::RingWidth{2});
    r.number(StyleKey::FlexGrow, 1.0f);
    r.push(decl::RingInset{});
    cls::ClassList list = r.lower();
    ASSERT_EQ(list.rules.size(), 2u);
    const cls::Rule& plain = list.rules[0];
    EXPECT_TRUE(plain.rank.empty());
    EXPECT_EQ(plain.condition, cls::Condition{});
    ASSERT_EQ(plain.decls.size(), 3u);
    EXPECT_EQ(plain.decls[0],
              u::Decl(u::decl::Value{StyleKey::Opacity, number_value(StyleKey::Opacity, 0.5f)}));
    EXPECT_EQ(plain.decls[1],
              u::Decl(u::decl::Value{StyleKey::FlexGrow, number_value(StyleKey::FlexGrow, 1.0f)}));
    EXPECT_EQ(plain.decls[2], u::part(u::Part::of(u::PartKind::RingInset)));

    const cls::Rule& hover = list.rules[1];
    EXPECT_EQ(hover.condition.states, state::HOVERED);
    EXPECT_EQ(hover.rank.keys(), (std::vector<cls::Key>{own(34)}));
    EXPECT_EQ(hover.decls, (u::Decls{u::part(u::Part::of(u::PartKind::RingWidth, 2.0f))}));
    EXPECT_EQ(list.states, state::HOVERED);
}

TEST(StyleLowering, GroupStatesRankByTheGroupVariantAndDarkByItsOwnKey) {
    StyleRefinement r;
    const uint8_t card = r.name("card");
    r.push_as(Variant{state::FOCUSED | state::ACTIVE, state::HOVERED | state::SELECTED, card, true},
              decl::RingInset{});
    cls::ClassList list = r.lower();
    ASSERT_EQ(list.rules.size(), 1u);
    const cls::Rule& rule = list.rules[0];
    EXPECT_EQ(rule.condition.group, "card");
    EXPECT_EQ(rule.condition.group_states, state::HOVERED | state::SELECTED);
    EXPECT_EQ(rule.condition.states, state::FOCUSED | state::ACTIVE);
    EXPECT_EQ(rule.condition.dark, true);
    EXPECT_EQ(rule.rank.keys(), (std::vector<cls::Key>{
                                    cls::Key{1, 0, 32, std::string("card")},
                                    cls::Key{1, 0, 34, std::string("card")},
                                    own(35),
                                    own(37),
                                    own(64),
                                }));
    // No group is declared by the element itself: only the members' group condition.
    EXPECT_TRUE(list.groups.empty());
}

TEST(StyleLowering, AGroupIndexWithoutGroupStatesDropsTheGroupCondition) {
    StyleRefinement r;
    const uint8_t g = r.name("g");
    r.push_as(Variant{0, 0, g, false}, decl::RingInset{});
    cls::ClassList list = r.lower();
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_FALSE(list.rules[0].condition.group.has_value());
    EXPECT_TRUE(list.rules[0].rank.empty());
}

TEST(StyleLowering, ConditionalRulesSortAfterThePlainRule) {
    StyleRefinement r;
    r.push_as(Variant{0, 0, 0, true}, decl::RingWidth{1});
    r.push(decl::RingWidth{2});
    cls::ClassList list = r.lower();
    ASSERT_EQ(list.rules.size(), 2u);
    EXPECT_TRUE(list.rules[0].rank.empty());
    EXPECT_EQ(list.rules[1].condition.dark, true);
}

TEST(StyleLowering, ColoursEqualInBothAppearancesLowerToOneValue) {
    const AdaptiveColor red = AdaptiveColor::rgb(0xFF0000, 0xFF0000);
    EXPECT_EQ(
        lowered(decl::Color{StyleKey::BackgroundColor, red}),
        (u::Decls{u::decl::Value{StyleKey::BackgroundColor, cls::color_value(cls::color_of(0xFF0000FF))}}));
    // Fill and stroke take a paint of the colour.
    EXPECT_EQ(lowered(decl::Color{StyleKey::Fill, red}),
              (u::Decls{u::decl::Value{StyleKey::Fill, cls::paint_value(2, cls::color_of(0xFF0000FF))}}));

    AdaptiveColor signed_zero = AdaptiveColor::same(color::Hsla{0.0f, 0.0f, 0.0f, 1.0f});
    signed_zero.dark.h = -0.0f;
    u::Decls out = lowered(decl::Color{StyleKey::Color, signed_zero});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<u::decl::Adaptive>(out[0]));

    u::Decls both = lowered(decl::Color{StyleKey::Color, AdaptiveColor::rgb(0xFFFFFF, 0x000000)});
    ASSERT_EQ(both.size(), 1u);
    const auto& adaptive = std::get<u::decl::Adaptive>(both[0]);
    EXPECT_EQ(adaptive.light, cls::color_value(cls::color_of(0xFFFFFFFF)));
    EXPECT_EQ(adaptive.dark, cls::color_value(cls::color_of(0x000000FF)));
}

TEST(StyleLowering, BorderAndOutlineWidthsDrawInTheTextColourByDefault) {
    const PropertyValue one = number_value(StyleKey::BorderWidth, 1.0f);
    struct Case {
        Declaration d;
        u::Decls expected;
    };
    const PropertyValue outline = number_value(StyleKey::OutlineWidth, 2.0f);
    const PropertyValue start = number_value(StyleKey::BorderStartWidth, 1.0f);
    std::vector<Case> cases = {
        {decl::Value{StyleKey::BorderWidth, one},
         {u::decl::Value{StyleKey::BorderWidth, one}, u::decl::CurrentDefault{StyleKey::BorderColor}}},
        {decl::Value{StyleKey::BorderStartWidth, start},
         {u::decl::Value{StyleKey::BorderStartWidth, start}, u::decl::CurrentDefault{StyleKey::BorderColor}}},
        {decl::Default{StyleKey::BorderWidth, one}, {u::decl::Default{StyleKey::BorderWidth, one}}},
        {decl::Value{StyleKey::OutlineWidth, outline},
         {u::decl::Value{StyleKey::OutlineWidth, outline}, u::decl::CurrentDefault{StyleKey::OutlineColor}}},
        {decl::Default{StyleKey::OutlineWidth, outline},
         {u::decl::Default{StyleKey::OutlineWidth, outline},
          u::decl::CurrentDefault{StyleKey::OutlineColor}}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lowered(cases[i].d), cases[i].expected) << "case " << i;
}

TEST(StyleLowering, PresetsComeFromTheBuiltInThemeAndUnknownNamesLowerToLittle) {
    u::Decls lg = lowered(decl::TextSize{"lg"});
    ASSERT_EQ(lg.size(), 2u);
    EXPECT_EQ(lg[0], u::Decl(u::decl::Value{StyleKey::FontSize,
                                            *cls::length_value(StyleKey::FontSize, cls::Length::px(18))}));
    EXPECT_EQ(lg[1],
              u::Decl(u::decl::Default{StyleKey::LineHeight, cls::line_height_multiple(14.0f / 9.0f)}));
    EXPECT_TRUE(lowered(decl::TextSize{"enormous"}).empty());
    EXPECT_TRUE(lowered(decl::EasingName{"bouncy"}).empty());
    EXPECT_EQ(lowered(decl::EasingName{"in-out"}),
              (u::Decls{u::part(u::Part{u::PartKind::TransitionEase, u::Ease{0.4f, 0.0f, 0.2f, 1.0f}})}));

    u::Decls md = lowered(decl::Shadow{"md"});
    ASSERT_EQ(md.size(), 1u);
    const auto& layers =
        std::get<u::Shared<effects::BoxShadow>>(std::get<u::decl::PartDecl>(md[0]).part.payload);
    EXPECT_EQ(*layers, presets().shadows.at("md"));
    // An unknown shadow removes the shadows: a layer part with no layers.
    EXPECT_EQ(lowered(decl::Shadow{"nope"}),
              (u::Decls{u::part(u::Part{u::PartKind::ShadowLayers, u::Shared<effects::BoxShadow>()})}));
    EXPECT_EQ(lowered(decl::TextShadow{"nope"}),
              (u::Decls{u::part(u::Part{u::PartKind::TextShadowLayers, u::Shared<cls::TextShadow>()})}));
}

TEST(StyleLowering, ExplicitShadowListsAreSharedNotCopied) {
    auto layers = std::make_shared<const std::vector<effects::BoxShadow>>(
        std::vector<effects::BoxShadow>{effects::BoxShadow{0, 2, 4, 0, cls::color_of(0x00000080), false}});
    u::Decls out = lowered(decl::Shadows{layers});
    ASSERT_EQ(out.size(), 1u);
    const auto& shared =
        std::get<u::Shared<effects::BoxShadow>>(std::get<u::decl::PartDecl>(out[0]).part.payload);
    EXPECT_EQ(&*shared, layers.get());
}

TEST(StyleLowering, DecorationLinesAccumulateUnderOneConditionUntilCleared) {
    StyleRefinement r;
    r.push(decl::DecorationLine{1});
    r.push(decl::DecorationLine{2});
    r.push(decl::DecorationLine{0});
    r.push(decl::DecorationLine{2});
    r.push_as(Variant{state::HOVERED, 0, 0, false}, decl::DecorationLine{2});
    cls::ClassList list = r.lower();
    ASSERT_EQ(list.rules.size(), 2u);
    auto flags = [](const u::Decl& d) {
        const auto& v = std::get<u::decl::Value>(d);
        EXPECT_EQ(v.key, StyleKey::TextDecorationLine);
        return *v.value.as<std::optional<std::array<uint8_t, 2>>>();
    };
    const u::Decls& plain = list.rules[0].decls;
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(flags(plain[0]), (std::array<uint8_t, 2>{1, 0}));
    EXPECT_EQ(flags(plain[1]), (std::array<uint8_t, 2>{1, 1}));
    EXPECT_EQ(flags(plain[2]), (std::array<uint8_t, 2>{0, 0}));
    EXPECT_EQ(flags(plain[3]), (std::array<uint8_t, 2>{0, 1}));
    // Another condition starts from nothing.
    EXPECT_EQ(flags(list.rules[1].decls[0]), (std::array<uint8_t, 2>{0, 1}));
}

TEST(StyleLowering, TransformsBecomeTheirParts) {
    using K = u::PartKind;
    struct Case {
        uint8_t op;
        u::Decls expected;
    };
    const std::vector<Case> cases = {
        {0, {u::part(u::Part{K::TranslateX, u::TranslateLength{3, false}})}},
        {1, {u::part(u::Part{K::TranslateY, u::TranslateLength{3, false}})}},
        {2, {u::part(u::Part::of(K::ScaleX, 3)), u::part(u::Part::of(K::ScaleY, 3))}},
        {3, {u::part(u::Part::of(K::ScaleX, 3))}},
        {4, {u::part(u::Part::of(K::ScaleY, 3))}},
        {5, {u::part(u::Part::of(K::Rotate, 3))}},
        {6, {u::part(u::Part::of(K::RotateX, 3))}},
        {7, {u::part(u::Part::of(K::RotateY, 3))}},
        {8, {u::part(u::Part::of(K::SkewX, 3))}},
        {9, {u::part(u::Part::of(K::SkewY, 3))}},
        {10, {u::part(u::Part{K::Perspective, std::optional<float>(3)})}},
        {11, {u::part(u::Part{K::TranslateX, u::TranslateLength{3, true}})}},
        {12, {u::part(u::Part{K::TranslateY, u::TranslateLength{3, true}})}},
        {13, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lowered(decl::Transform{c.op, 3.0f}), c.expected) << "op " << int(c.op);
}

TEST(StyleLowering, FiltersTakeTheirSlotsAndHueRotationTurnsToRadians) {
    auto slot = [](const Declaration& d) {
        u::Decls out = lowered(d);
        return std::get<u::FilterSlot>(std::get<u::decl::PartDecl>(out.at(0)).part.payload);
    };
    struct Case {
        uint8_t function;
        uint8_t backdrop;
        uint8_t slot;
    };
    for (Case c :
         {Case{0, 0, 0}, Case{6, 1, 6}, Case{7, 0, 6}, Case{7, 1, 7}, Case{8, 0, 7}, Case{8, 1, 8}}) {
        u::FilterSlot s = slot(decl::Filter{c.function, c.backdrop, 0.5f});
        EXPECT_EQ(s.slot, c.slot) << int(c.function) << "/" << int(c.backdrop);
        EXPECT_EQ(s.backdrop, c.backdrop != 0);
    }
    EXPECT_FLOAT_EQ(slot(decl::Filter{4, 0, 180.0f}).filter.amount, 180.0f * 0.017453292f);
    EXPECT_EQ(lowered(decl::FilterNone{1}),
              (u::Decls{u::part(u::Part{u::PartKind::FilterNone, u::Backdrop{true}})}));
}

TEST(StyleLowering, PartColoursAreAdaptiveOnlyWhenTheAppearancesDiffer) {
    const AdaptiveColor fixed = AdaptiveColor::rgb(0x0000FF, 0x0000FF);
    EXPECT_EQ(lowered(decl::PartColor{ColorPart::Ring, fixed}),
              (u::Decls{u::part(u::Part::color(u::PartKind::RingColor, cls::color_of(0x0000FFFF)))}));
    EXPECT_EQ(
        lowered(decl::PartColor{ColorPart::Via, fixed}),
        (u::Decls{u::part(u::Part{u::PartKind::ViaColor, u::StopColor{cls::color_of(0x0000FFFF), false}})}));
    u::Decls both = lowered(decl::PartColor{ColorPart::Shadow, AdaptiveColor::rgb(0x000000, 0xFFFFFF)});
    ASSERT_EQ(both.size(), 1u);
    const auto& parts = *std::get<u::decl::AdaptivePart>(both[0]).parts;
    EXPECT_EQ(parts.first, u::Part::color(u::PartKind::ShadowColor, cls::color_of(0x000000FF)));
    EXPECT_EQ(parts.second, u::Part::color(u::PartKind::ShadowColor, cls::color_of(0xFFFFFFFF)));
}

TEST(StyleLowering, OtherDeclarationsLowerAsTheirKindSays) {
    using K = u::PartKind;
    EXPECT_EQ(lowered(decl::Gradient{1, {1, 0}, 0.0f}),
              (u::Decls{u::part(u::Part{K::GradientAngle, effects::GradientKind::corner(true, false)})}));
    EXPECT_EQ(lowered(decl::Gradient{2, {0, 0}, 1.0f}),
              (u::Decls{u::part(u::Part{
                  K::GradientAngle,
                  effects::GradientKind::radial(effects::RadialSize::FarthestCorner, false, 0.5f, 0.5f)})}));
    EXPECT_EQ(lowered(decl::Gradient{0, {0, 0}, 1.5f}),
              (u::Decls{u::part(u::Part{K::GradientAngle, effects::GradientKind::linear(1.5f)})}));
    EXPECT_EQ(lowered(decl::StopPosition{1, 0.25f}), (u::Decls{u::part(u::Part::of(K::ViaPosition, 0.25f))}));
    EXPECT_EQ(lowered(decl::Animate{std::nullopt}),
              (u::Decls{u::part(u::Part{K::BuiltinAnimation, u::Byte{255}})}));
    EXPECT_EQ(lowered(decl::Animate{uint8_t(2)}),
              (u::Decls{u::part(u::Part{K::BuiltinAnimation, u::Byte{2}})}));
    EXPECT_EQ(lowered(decl::Transition{2}), (u::Decls{u::part(u::Part{K::TransitionProperty, u::Byte{2}})}));
    EXPECT_EQ(lowered(decl::Duration{150}), (u::Decls{u::part(u::Part::of(K::TransitionDuration, 150.0f))}));
    EXPECT_EQ(lowered(decl::GridTracks{StyleKey::GridTemplateColumns, 3}),
              (u::Decls{u::decl::Value{StyleKey::GridTemplateColumns, cls::grid_equal_tracks(3)}}));
    const auto span = kiv_layout::GridPlacement::span(2);
    EXPECT_EQ(lowered(decl::GridSpan{StyleKey::GridColumn, 2}),
              (u::Decls{u::decl::Value{StyleKey::GridColumn, cls::placement_pair_value(span, span)}}));
    EXPECT_TRUE(lowered(decl::Group{"g"}).empty());

    u::Decls origin = lowered(decl::Origin{0, 4.0f, 1, 0.5f});
    ASSERT_EQ(origin.size(), 1u);
    const auto& o = std::get<u::decl::Value>(origin[0]).value.as<::kiv_core::style::TransformOrigin>();
    EXPECT_EQ(o.x, geometry::DefiniteLength::points(4.0f));
    EXPECT_EQ(o.y, geometry::DefiniteLength::fraction(0.5f));
    EXPECT_EQ(o.z, 0.0f);
}

TEST(StyleRefinementHash, EqualRefinementsHashAlikeAndBindersOnlyAffectEquality) {
    auto build = [] {
        StyleRefinement r;
        const uint8_t g = r.name("card");
        r.number(StyleKey::Opacity, 0.5f);
        r.push_as(Variant{0, state::HOVERED, g, false},
                  decl::Color{StyleKey::Color, AdaptiveColor::rgb(1, 2)});
        r.push(decl::Shadows{std::make_shared<const std::vector<effects::BoxShadow>>(1)});
        return r;
    };
    StyleRefinement a = build();
    StyleRefinement b = build();
    EXPECT_FALSE(a.entries.shares_with(b.entries));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());

    a.bind(binder([](StyleRefinement&) {}));
    b.bind(binder([](StyleRefinement&) {}));
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.hash(), b.hash());

    StyleRefinement absent;
    StyleRefinement empty;
    empty.entries.vec();
    EXPECT_EQ(absent, empty);
    EXPECT_EQ(absent.hash(), empty.hash());

    StyleRefinement other = build();
    other.push(decl::RingInset{});
    EXPECT_NE(other.hash(), build().hash());
    StyleRefinement renamed = build();
    renamed.names[0] = "row";
    EXPECT_FALSE(renamed == build());
}

TEST(StyleRefinementHash, RefinementsThatDifferOnlyInALengthHashApart) {
    auto width = [](float w) {
        StyleRefinement r;
        r.number(StyleKey::Width, w);
        return r;
    };
    EXPECT_NE(width(10).hash(), width(11).hash());
    EXPECT_EQ(width(0.0f).hash(), width(-0.0f).hash());
    EXPECT_EQ(width(0.0f), width(-0.0f));
    StyleRefinement percent;
    percent.value(StyleKey::Width, *cls::length_value(StyleKey::Width, cls::Length::percent(0.5f)));
    StyleRefinement points;
    points.value(StyleKey::Width, *cls::length_value(StyleKey::Width, cls::Length::px(0.5f)));
    EXPECT_NE(percent.hash(), points.hash());
}

TEST(StyleRefinement, EnvironmentValuesNameTheirVariable) {
    using ::kiv_core::style::EnvLengthValue;
    using ::kiv_core::style::EnvVar;
    auto env_of = [](const StyleRefinement& r, size_t i) {
        return std::get<decl::Value>(r.entries.items()[i].second).value.as<EnvLengthValue>();
    };
    StyleRefinement r;
    r.env(StyleKey::PaddingTop, 0);
    r.env(StyleKey::PaddingBottom, 4);
    r.env_plus(StyleKey::PaddingLeft, "safe-area-inset-left", false, 8.0f);
    r.env_plus(StyleKey::PaddingRight, "safe-area-inset-right", true, 0.5f);
    r.env_plus(StyleKey::PaddingRight, "safe-area-inset-middle", false, 8.0f);
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(env_of(r, 0), (EnvLengthValue{0.0f, EnvVar::SafeAreaInsetTop}));
    EXPECT_EQ(env_of(r, 1), (EnvLengthValue{0.0f, EnvVar::KeyboardInsetHeight}));
    EXPECT_EQ(env_of(r, 2), (EnvLengthValue{8.0f, EnvVar::SafeAreaInsetLeft}));
    EXPECT_EQ(env_of(r, 3), (EnvLengthValue{8.0f, EnvVar::SafeAreaInsetRight}));
}

TEST(StyleRefinement, InGroupWithoutAFillIsFullyOpaqueWhileTheGroupHasTheStates) {
    StyleRefinement r;
    r.name("other");
    in_group(r, "card", state::HOVERED | state::FOCUS_WITHIN);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries.items()[0].first, (Variant{0, state::HOVERED | state::FOCUS_WITHIN, 2, false}));
    EXPECT_EQ(r.entries.items()[0].second,
              Declaration(decl::Value{StyleKey::Opacity, number_value(StyleKey::Opacity, 1.0f)}));
    cls::ClassList list = r.lower();
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_EQ(list.rules[0].condition.group, "card");
}

TEST(LoweredCache, EqualRefinementsShareOneListAndBindersLowerTheStaticPart) {
    LoweredCache cache;
    StyleRefinement a;
    a.push(decl::RingInset{});
    StyleRefinement b;
    b.push(decl::RingInset{});
    auto first = cache.lowered(a);
    EXPECT_EQ(cache.lowered(b), first);
    EXPECT_EQ(cache.size(), 1u);

    StyleRefinement bound = a;
    bound.bind(binder([](StyleRefinement& r) { r.push(decl::TransformNone{}); }));
    EXPECT_EQ(cache.lowered(bound), first);
    EXPECT_EQ(first->rules.at(0).decls.size(), 1u);
}

TEST(LoweredCache, EqualStylesShareOneEntryListAndAWriteCopiesIt) {
    LoweredCache cache;
    StyleRefinement a;
    a.push(decl::RingInset{});
    StyleRefinement b;
    b.push(decl::RingInset{});
    StyleRefinement bound;
    bound.push(decl::RingInset{});
    bound.bind(binder([](StyleRefinement& r) { r.push(decl::TransformNone{}); }));
    ASSERT_FALSE(a.entries.shares_with(b.entries));
    cache.share_entries(a);
    cache.share_entries(b);
    cache.share_entries(bound);
    EXPECT_TRUE(b.entries.shares_with(a.entries));
    EXPECT_TRUE(bound.entries.shares_with(a.entries));
    EXPECT_TRUE(bound.has_binders());

    b.push(decl::TransformNone{});
    EXPECT_FALSE(b.entries.shares_with(a.entries));
    EXPECT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(bound.resolved().entries.size(), 2u);
}

TEST(LoweredCache, RefinementsSharingAnEntryListButNotTheirGroupNamesLowerApart) {
    LoweredCache cache;
    StyleRefinement plain;
    plain.push(decl::RingInset{});
    auto first = cache.lowered(plain);
    StyleRefinement named = plain;
    named.name("card");
    ASSERT_TRUE(named.entries.shares_with(plain.entries));
    EXPECT_NE(cache.lowered(named), first);
    EXPECT_EQ(cache.lowered(plain), first);
    EXPECT_EQ(cache.size(), 2u);

    // A copy written after the look-up holds a list of its own and lowers to what it now says.
    StyleRefinement changed = plain;
    changed.push(decl::TransformNone{});
    EXPECT_EQ(cache.lowered(changed)->rules.at(0).decls.size(), 2u);
    EXPECT_EQ(cache.lowered(plain), first);
}

TEST(LoweredCache, ManyStylesTakenInTurnEachFindTheirOwnList) {
    // More styles than the look-up by address keeps, taken round after round as the rows of a list
    // take theirs: each copy finds its own style's list, never another's that took its place.
    LoweredCache cache;
    std::vector<StyleRefinement> styles(200);
    std::vector<std::shared_ptr<const cls::ClassList>> lists;
    for (size_t i = 0; i < styles.size(); ++i) {
        styles[i].push(decl::RingWidth{float(i)});
        cache.share_entries(styles[i]);
        lists.push_back(cache.lowered(styles[i]));
    }
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < styles.size(); ++i) {
            StyleRefinement copy = styles[i];
            cache.share_entries(copy);
            EXPECT_TRUE(copy.entries.shares_with(styles[i].entries)) << i;
            EXPECT_EQ(cache.lowered(copy), lists[i]) << i;
            // An equal style built apart is given the kept list.
            StyleRefinement apart;
            apart.push(decl::RingWidth{float(i)});
            cache.share_entries(apart);
            EXPECT_TRUE(apart.entries.shares_with(styles[i].entries)) << i;
            EXPECT_EQ(cache.lowered(apart), lists[i]) << i;
        }
    }
    EXPECT_EQ(cache.size(), styles.size());
    for (size_t i = 0; i < styles.size(); ++i) EXPECT_EQ(*lists[i], styles[i].lower()) << i;
}

TEST(LoweredCache, FreshListsTakenInAnyOrderEachFindTheirOwnKeptList) {
    // Entry lists made afresh (as a style's binders make one per element) for a few styles, asked
    // for in the order rows take them and in others: each is given its own style's kept list.
    LoweredCache cache;
    constexpr size_t KINDS = 5;
    std::vector<StyleRefinement> kept(KINDS);
    for (size_t i = 0; i < KINDS; ++i) {
        kept[i].push(decl::RingWidth{float(i)});
        cache.share_entries(kept[i]);
    }
    const std::vector<std::vector<size_t>> orders = {
        {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 2, 0, 4, 1, 3}, {3, 0, 3, 1}};
    for (size_t o = 0; o < orders.size(); ++o) {
        for (size_t i : orders[o]) {
            StyleRefinement apart;
            apart.push(decl::RingWidth{float(i)});
            cache.share_entries(apart);
            EXPECT_TRUE(apart.entries.shares_with(kept[i].entries)) << o << ' ' << i;
            EXPECT_EQ(cache.lowered(apart), cache.lowered(kept[i])) << o << ' ' << i;
        }
    }
    EXPECT_EQ(cache.size(), KINDS);
}

TEST(LoweredCache, AStyleEqualToAKeptOneIsAnsweredByItsOwnListUntilItIsWritten) {
    // The kept key is made from one list; an application's style made apart (as a static one is)
    // is equal to it, and its copies are found by their list from then on, each given the kept one.
    LoweredCache cache;
    StyleRefinement first;
    first.push(decl::RingWidth{2});
    auto kept = cache.lowered(first);
    StyleRefinement made_apart;
    made_apart.push(decl::RingWidth{2});
    for (int round = 0; round < 3; ++round) {
        StyleRefinement copy = made_apart;
        cache.share_entries(copy);
        EXPECT_TRUE(copy.entries.shares_with(first.entries)) << round;
        EXPECT_EQ(cache.lowered(copy), kept) << round;
        EXPECT_EQ(cache.lowered(made_apart), kept) << round;
    }
    // Written afterwards, the style holds other entries under whatever address: it lowers to them.
    made_apart.push(decl::RingInset{});
    StyleRefinement copy = made_apart;
    cache.share_entries(copy);
    auto changed = cache.lowered(copy);
    EXPECT_NE(changed, kept);
    EXPECT_EQ(*changed, made_apart.lower());
    EXPECT_EQ(cache.lowered(made_apart), changed);
    EXPECT_EQ(cache.lowered(first), kept);
}

TEST(LoweredCache, PastItsLimitTheCacheStartsAgainEmpty) {
    LoweredCache cache;
    StyleRefinement first;
    first.push(decl::RingWidth{0});
    auto kept = cache.lowered(first);
    for (int i = 1; i <= int(LoweredCache::LIMIT); ++i) {
        StyleRefinement r;
        r.push(decl::RingWidth{float(i)});
        cache.lowered(r);
    }
    EXPECT_EQ(cache.size(), LoweredCache::LIMIT + 1);
    StyleRefinement next;
    next.push(decl::RingWidth{-1});
    cache.lowered(next);
    EXPECT_EQ(cache.size(), 1u);
    auto again = cache.lowered(first);
    EXPECT_NE(again, kept);
    EXPECT_EQ(*again, *kept);
}

}  // namespace
}  // namespace kiv_core::element::style
