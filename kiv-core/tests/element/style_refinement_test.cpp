#include "kiv-core/element/style/refinement.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::element::style {
namespace {

using ::kiv_core::style::StyleKey;

TEST(StyleRefinement, GroupNamesAreInternedFromOneAndTheEmptyNameIsZero) {
    StyleRefinement r;
    EXPECT_EQ(r.name(""), 0);
    EXPECT_TRUE(r.names.empty());
    EXPECT_EQ(r.name("card"), 1);
    EXPECT_EQ(r.name("row"), 2);
    EXPECT_EQ(r.name("card"), 1);
}

TEST(StyleRefinement, TheTwoHundredFiftySixthNameIsFatal) {
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 256; ++i) names.push_back("g" + std::to_string(i));
    StyleRefinement r;
    for (int i = 0; i < 255; ++i) EXPECT_EQ(r.name(names[i]), i + 1);
    try {
        r.name(names[255]);
        FAIL();
    } catch (const Fatal& e) {
        EXPECT_STREQ(e.what(), "fewer than 255 group names");
    }
}

TEST(StyleRefinement, CopiesShareEntriesUntilOneWrites) {
    StyleRefinement a;
    a.push(decl::RingInset{});
    StyleRefinement b = a;
    EXPECT_TRUE(a.entries.shares_with(b.entries));
    b.push(decl::TransformNone{});
    EXPECT_FALSE(a.entries.shares_with(b.entries));
    EXPECT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(b.entries.size(), 2u);
}

TEST(StyleRefinement, CopiesShareBindersUntilOneAddsOne) {
    auto binder_of = [](int n) {
        return std::make_shared<const std::function<void(StyleRefinement&)>>(
            [n](StyleRefinement& r) { r.push(decl::RingWidth{static_cast<float>(n)}); });
    };
    const Binder first = binder_of(1), second = binder_of(2);
    StyleRefinement a;
    a.bind(first);
    StyleRefinement b = a;
    StyleRefinement c = b;
    b.bind(second);
    ASSERT_EQ(a.binders.size(), 1u);
    ASSERT_EQ(b.binders.size(), 2u);
    ASSERT_EQ(c.binders.size(), 1u);
    EXPECT_EQ(a.binders[0], first);
    EXPECT_EQ(b.binders[0], first);
    EXPECT_EQ(b.binders[1], second);
    EXPECT_EQ(a, c);
    EXPECT_FALSE(a == b);

    // A copy assigned over another, or moved away, leaves the list it came from as it was.
    c = b;
    EXPECT_EQ(c.binders.size(), 2u);
    StyleRefinement moved = std::move(c);
    EXPECT_EQ(moved.binders.size(), 2u);
    moved.bind(first);
    EXPECT_EQ(b.binders.size(), 2u);
    EXPECT_EQ(a.binders.size(), 1u);
    ASSERT_EQ(moved.resolved().entries.size(), 3u);
    EXPECT_EQ(std::get<decl::RingWidth>(moved.resolved().entries.items()[2].second).width, 1.0f);
    EXPECT_EQ(b.resolved().entries.size(), 2u);
}

TEST(StyleRefinement, IsEmptyIgnoresNamesButNotBinders) {
    StyleRefinement r;
    r.name("g");
    EXPECT_TRUE(r.is_empty());
    r.bind(std::make_shared<const std::function<void(StyleRefinement&)>>([](StyleRefinement&) {}));
    EXPECT_FALSE(r.is_empty());
}

TEST(StyleRefinement, ResolvedRunsBindersAfterTheCopiedEntries) {
    StyleRefinement r;
    r.push(decl::RingWidth{1});
    int value = 7;
    r.bind(std::make_shared<const std::function<void(StyleRefinement&)>>(
        [&](StyleRefinement& x) { x.push(decl::RingWidth{static_cast<float>(value)}); }));
    r.push(decl::RingWidth{2});
    StyleRefinement out = r.resolved();
    EXPECT_FALSE(out.has_binders());
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(std::get<decl::RingWidth>(out.entries.items()[2].second).width, 7.0f);
    EXPECT_EQ(r.entries.size(), 2u);
}

TEST(StyleRefinement, EqualityComparesBindersByIdentityAndAbsentEqualsEmpty) {
    StyleRefinement a, b;
    a.entries.vec();
    EXPECT_EQ(a, b);
    auto binder = std::make_shared<const std::function<void(StyleRefinement&)>>([](StyleRefinement&) {});
    a.bind(binder);
    b.bind(std::make_shared<const std::function<void(StyleRefinement&)>>([](StyleRefinement&) {}));
    EXPECT_FALSE(a == b);
    StyleRefinement c;
    c.bind(binder);
    EXPECT_EQ(a, c);
}

TEST(StyleRefinement, ExtendAsCombinesVariantsAndRebasesGroups) {
    StyleRefinement inner;
    const uint8_t other = inner.name("other");
    const uint8_t card = inner.name("card");
    inner.push_as(Variant{state::HOVERED, 0, 0, false}, decl::RingInset{});
    inner.push_as(Variant{0, state::FOCUSED, card, false}, decl::TransformNone{});
    inner.push_as(Variant{0, state::ACTIVE, other, true}, decl::ScaleNone{});

    StyleRefinement outer;
    const uint8_t card_out = outer.name("card");
    outer.extend_as(Variant{state::DISABLED, state::HOVERED, card_out, false}, inner);
    auto e = outer.entries.items();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].first, (Variant{state::HOVERED | state::DISABLED, state::HOVERED, card_out, false}));
    // Same group: the inner group states join the outer ones.
    EXPECT_EQ(e[1].first, (Variant{state::DISABLED, state::HOVERED | state::FOCUSED, card_out, false}));
    // Another group: replaced by the outer group.
    EXPECT_EQ(e[2].first, (Variant{state::DISABLED, state::HOVERED, card_out, true}));
    EXPECT_EQ(outer.names, (std::vector<std::string_view>{"card", "other"}));
}

TEST(StyleRefinement, ExtendAsWithoutOuterGroupStatesKeepsTheEntrysGroup) {
    StyleRefinement inner;
    const uint8_t g = inner.name("g");
    inner.push_as(Variant{0, state::HOVERED, g, false}, decl::RingInset{});
    StyleRefinement outer;
    outer.name("first");
    outer.extend_as(Variant{}, inner);
    EXPECT_EQ(outer.entries.items()[0].first, (Variant{0, state::HOVERED, 2, false}));
}

TEST(StyleRefinement, BindersOfTheMergedRefinementRunUnderTheOuterVariant) {
    StyleRefinement inner;
    inner.bind(std::make_shared<const std::function<void(StyleRefinement&)>>(
        [](StyleRefinement& r) { r.push(decl::RingInset{}); }));
    StyleRefinement outer;
    outer.extend_as(Variant{state::HOVERED, 0, 0, false}, inner);
    StyleRefinement out = outer.resolved();
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries.items()[0].first.states, state::HOVERED);
}

TEST(StyleRefinement, InGroupFillsAFreshRefinementUnderTheGroupsStates) {
    StyleRefinement r;
    in_group(r, "card", state::HOVERED, [](StyleRefinement& f) { f.push(decl::RingInset{}); });
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries.items()[0].first, (Variant{0, state::HOVERED, 1, false}));
    EXPECT_EQ(r.names, (std::vector<std::string_view>{"card"}));
}

TEST(StyleRefinement, InvalidCssIsLoggedOnceAndPushesNothing) {
    log::Capture capture;
    StyleRefinement r;
    r.css(StyleKey::Width, "nonsense!");
    EXPECT_TRUE(r.entries.is_empty());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "kiv_core::element::style");
    EXPECT_EQ(lines[0].message, "invalid value for style `width`: nonsense!");
}

TEST(StyleRefinement, CheckedPushesOnlyAPresentValue) {
    StyleRefinement r;
    r.checked(StyleKey::Opacity, std::nullopt);
    EXPECT_TRUE(r.entries.is_empty());
    r.number(StyleKey::Opacity, 0.5f);
    EXPECT_EQ(r.entries.size(), 1u);
}

TEST(AdaptiveColor, RgbConvertsToHsla) {
    AdaptiveColor c = AdaptiveColor::rgb(0xFF0000, 0x000000);
    EXPECT_FLOAT_EQ(c.light.h, 0.0f);
    EXPECT_FLOAT_EQ(c.light.s, 1.0f);
    EXPECT_FLOAT_EQ(c.light.l, 0.5f);
    EXPECT_FLOAT_EQ(c.light.a, 1.0f);
    EXPECT_FLOAT_EQ(c.dark.s, 0.0f);
    EXPECT_FLOAT_EQ(c.dark.l, 0.0f);
    AdaptiveColor half = c.opacity(2.0f).opacity(0.5f);
    EXPECT_FLOAT_EQ(half.light.a, 0.5f);
    EXPECT_FLOAT_EQ(half.dark.a, 0.5f);
}

}  // namespace
}  // namespace kiv_core::element::style
