#include "kiv-core/classes/variants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_core::classes {
namespace {

const std::vector<Breakpoint> BREAKPOINTS{
    {"sm", 640, true}, {"md", 768, true}, {"lg", 1024, true}, {"xl", 1280, true}, {"2xl", 1536, true}};

struct Read {
    bool ok = false;
    Condition condition;
    Rank rank;
};

Read read_variant(std::string_view token) {
    Read r;
    auto segments = split_segments(token);
    r.ok = true;
    for (size_t i = 0; i + 1 < segments.size() && r.ok; ++i) {
        r.ok = apply_variant(segments[i], BREAKPOINTS, 16, r.condition, r.rank);
    }
    return r;
}

Key key(uint16_t code, uint8_t unit = 0, int64_t value = 0, std::optional<std::string> name = std::nullopt) {
    return Key{code, unit, value, std::move(name)};
}

TEST(ClassTokens, SplitAtAsciiWhiteSpaceButNotVerticalTab) {
    EXPECT_EQ(split_tokens("p-2\tm-1"), (std::vector<std::string_view>{"p-2", "m-1"}));
    EXPECT_EQ(split_tokens("  a \n\r\fb  "), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(split_tokens("a\vb"), (std::vector<std::string_view>{"a\vb"}));
    EXPECT_TRUE(split_tokens("").empty());
    EXPECT_TRUE(split_tokens(" \t ").empty());
}

TEST(ClassTokens, ColonsInsideBracketsDoNotSplitVariants) {
    EXPECT_EQ(split_segments("hover:bg-[url(a:b)]"),
              (std::vector<std::string_view>{"hover", "bg-[url(a:b)]"}));
    EXPECT_EQ(split_segments("[&:hover]:x"), (std::vector<std::string_view>{"[&:hover]", "x"}));
    EXPECT_EQ(split_segments("hover::p-2"), (std::vector<std::string_view>{"hover", "", "p-2"}));
    // A stray closing bracket makes the depth negative; colons stop splitting until it is 0 again.
    EXPECT_EQ(split_segments("a):b"), (std::vector<std::string_view>{"a):b"}));
    EXPECT_EQ(split_segments("a):b(:c"), (std::vector<std::string_view>{"a):b(", "c"}));
}

TEST(ClassTokens, ImportantMarkerIsReadOnTheUtilityOnly) {
    std::string_view u = "p-2!";
    EXPECT_TRUE(strip_important(u));
    EXPECT_EQ(u, "p-2");
    u = "!p-2";
    EXPECT_TRUE(strip_important(u));
    EXPECT_EQ(u, "p-2");
    u = "p-2";
    EXPECT_FALSE(strip_important(u));
    // A '!' in front of a variant is part of the variant, which then is unreadable.
    EXPECT_FALSE(read_variant("!hover:p-2").ok);
}

TEST(ClassTokens, GroupMarkers) {
    EXPECT_EQ(group_marker("group"), std::optional<std::string_view>(""));
    EXPECT_EQ(group_marker("group/card"), std::optional<std::string_view>("card"));
    EXPECT_EQ(group_marker("group/"), std::optional<std::string_view>(""));
    EXPECT_EQ(group_marker("groups"), std::nullopt);
    EXPECT_EQ(group_marker("grou"), std::nullopt);
}

TEST(Variants, KeywordVariantsSetTheirFieldAndKey) {
    struct Case {
        const char* token;
        uint16_t code;
        uint16_t states;
        uint16_t not_states;
        uint8_t position;
    };
    const Case cases[] = {
        {"hover:x", 34, 0x0002, 0, 0},
        {"focus:x", 35, 0x0004, 0, 0},
        {"active:x", 37, 0x0001, 0, 0},
        {"disabled:x", 39, 0x0008, 0, 0},
        {"enabled:x", 38, 0, 0x0008, 0},
        {"focus-within:x", 33, 0x0010, 0, 0},
        {"focus-visible:x", 36, 0x0800, 0, 0},
        {"checked:x", 30, 0x0040, 0, 0},
        {"aria-checked:x", 41, 0x0040, 0, 0},
        {"aria-busy:x", 40, 0x0400, 0, 0},
        {"aria-invalid:x", 43, 0x1000, 0, 0},
        {"aria-pressed:x", 44, 0x0200, 0, 0},
        {"aria-expanded:x", 42, 0x0100, 0, 0},
        {"aria-selected:x", 45, 0x0020, 0, 0},
        {"first:x", 20, 0, 0, 0x01},
        {"last:x", 21, 0, 0, 0x02},
        {"only:x", 22, 0, 0, 0x10},
        {"odd:x", 23, 0, 0, 0x04},
        {"even:x", 24, 0, 0, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        Read r = read_variant(c.token);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.condition.states, c.states);
        EXPECT_EQ(r.condition.not_states, c.not_states);
        EXPECT_EQ(r.condition.position, c.position);
        EXPECT_EQ(r.rank, Rank::from(key(c.code)));
    }
}

TEST(Variants, EnvironmentVariants) {
    Read r = read_variant("dark:motion-reduce:landscape:rtl:pointer-fine:terminal:android:placeholder:x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.condition.dark, true);
    EXPECT_EQ(r.condition.reduced_motion, true);
    EXPECT_EQ(r.condition.landscape, true);
    EXPECT_EQ(r.condition.rtl, true);
    EXPECT_EQ(r.condition.fine_pointer, true);
    EXPECT_EQ(r.condition.terminal, true);
    EXPECT_EQ(r.condition.platform, 1);
    EXPECT_TRUE(r.condition.placeholder);
    std::vector<uint16_t> codes;
    for (const Key& k : r.rank.keys()) codes.push_back(k.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{11, 48, 61, 63, 64, 66, 71, 73}));
}

TEST(Variants, ALaterVariantOfTheSameFieldWinsAndBothKeysCount) {
    Read r = read_variant("portrait:landscape:x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.condition.landscape, true);
    EXPECT_EQ(r.rank.keys().size(), 2u);
    Read twice = read_variant("hover:hover:x");
    EXPECT_EQ(twice.rank.keys().size(), 1u);
}

TEST(Variants, DataAttributes) {
    Read r = read_variant("data-open:x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.condition.data, std::vector<std::string>{"open"});
    EXPECT_EQ(r.rank, Rank::from(key(46, 0, 0, "open")));
    EXPECT_FALSE(read_variant("data-Open:x").ok);
    EXPECT_FALSE(read_variant("data-:x").ok);
    EXPECT_EQ(read_variant("data-a:data-a:x").condition.data.size(), 1u);
}

TEST(Variants, GroupVariants) {
    Read r = read_variant("group-hover:x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.condition.group, "");
    EXPECT_EQ(r.condition.group_states, 0x0002);
    EXPECT_EQ(r.rank, Rank::from(key(1, 0, 34, "")));

    Read named = read_variant("group-hover/card:x");
    ASSERT_TRUE(named.ok);
    EXPECT_EQ(named.condition.group, "card");

    Read data = read_variant("group-data-open/menu:x");
    ASSERT_TRUE(data.ok);
    EXPECT_EQ(data.condition.group, "menu");
    EXPECT_EQ(data.condition.group_data, std::vector<std::string>{"open"});
    EXPECT_EQ(data.rank, Rank::from(key(1, 0, 46, "menu")));

    EXPECT_TRUE(read_variant("group-hover/a:group-focus/a:x").ok);
    EXPECT_FALSE(read_variant("group-hover/a:group-focus/b:x").ok);
    EXPECT_FALSE(read_variant("group-enabled:x").ok);
    EXPECT_FALSE(read_variant("group-dark:x").ok);
    EXPECT_FALSE(read_variant("group-data-:x").ok);
}

TEST(Variants, BreakpointsAndBounds) {
    Read r = read_variant("md:max-lg:x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.condition.min_width, 768.0f);
    EXPECT_EQ(r.condition.max_width, 1024.0f);
    EXPECT_EQ(r.rank.keys(), (std::vector<Key>{key(50, 3, -64000), key(51, 3, 48000)}));

    EXPECT_EQ(read_variant("min-md:x").rank, read_variant("md:x").rank);

    Read px = read_variant("min-[640px]:x");
    ASSERT_TRUE(px.ok);
    EXPECT_EQ(px.condition.min_width, 640.0f);
    EXPECT_EQ(px.rank, Rank::from(key(51, 2, 640000)));
    EXPECT_LT(px.rank, read_variant("sm:x").rank);

    Read bare = read_variant("min-[40]:x");
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare.rank, Rank::from(key(51, 0, 40000)));

    Read rem = read_variant("[50rem]:x");
    ASSERT_TRUE(rem.ok);
    EXPECT_EQ(rem.condition.min_width, 800.0f);
    EXPECT_EQ(rem.rank, Rank::from(key(51, 3, 50000)));

    Read pt = read_variant("max-[ 12pt ]:x");
    ASSERT_TRUE(pt.ok);
    EXPECT_EQ(pt.condition.max_width, 16.0f);

    EXPECT_FALSE(read_variant("min-[4em]:x").ok);
    EXPECT_FALSE(read_variant("[]:x").ok);
    EXPECT_FALSE(read_variant("tablet:x").ok);
    EXPECT_FALSE(read_variant(":x").ok);
    EXPECT_FALSE(read_variant("max-:x").ok);
}

TEST(Variants, HugeBoundsSaturateTheirKeys) {
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    Read lower = read_variant("min-[99999999999999999999px]:x");
    ASSERT_TRUE(lower.ok);
    EXPECT_EQ(lower.rank, Rank::from(key(51, 2, MAX)));
    Read upper = read_variant("max-[99999999999999999999px]:x");
    ASSERT_TRUE(upper.ok);
    EXPECT_EQ(upper.rank, Rank::from(key(50, 2, -MAX)));

    // A theme whose rem size is zero still ranks its rem breakpoints.
    Condition c;
    Rank rank;
    ASSERT_TRUE(apply_variant("md", BREAKPOINTS, 0, c, rank));
    EXPECT_EQ(rank, Rank::from(key(51, 3, MAX)));
    EXPECT_EQ(c.min_width, 768.0f);

    EXPECT_EQ(round_half_away(2.5), 3);
    EXPECT_EQ(round_half_away(-2.5), -3);
    EXPECT_EQ(round_half_away(std::nan("")), 0);
    EXPECT_EQ(round_half_away(-1e300), -MAX);
}

TEST(Variants, LowerBoundsKeepTheLargestAndUpperBoundsTheSmallest) {
    Read r = read_variant("lg:md:max-xl:max-lg:x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.condition.min_width, 1024.0f);
    EXPECT_EQ(r.condition.max_width, 1024.0f);
}

TEST(Variants, ABreakpointNotWrittenInRemRanksInPixels) {
    std::vector<Breakpoint> bps = BREAKPOINTS;
    bps.insert(bps.begin(), Breakpoint{"tablet", 600, false});
    Condition c;
    Rank rank;
    ASSERT_TRUE(apply_variant("tablet", bps, 16, c, rank));
    EXPECT_EQ(rank, Rank::from(key(51, 2, 600000)));
}

TEST(Rank, KeysOrderByCodeUnitValueThenName) {
    EXPECT_LT(key(1), key(2));
    EXPECT_LT(key(2, 1), key(2, 2));
    EXPECT_LT(key(50, 3, -64000), key(50, 3, -48000));
    EXPECT_LT(key(46), key(46, 0, 0, ""));
    EXPECT_LT(key(46, 0, 0, "a"), key(46, 0, 0, "ab"));
    EXPECT_LT(key(46, 0, 0, "ab"), key(46, 0, 0, "b"));
}

TEST(Rank, ShorterRankWithEqualPrefixIsSmallerAndEmptyIsSmallest) {
    Rank empty;
    Rank one = Rank::from(key(34));
    Rank two = one;
    two.add(key(64));
    EXPECT_LT(empty, one);
    EXPECT_LT(one, two);
    EXPECT_LT(two, Rank::from(key(35)));
    EXPECT_EQ(hash_value(one), hash_value(Rank::from(key(34))));
}

ClassEnv env(float width, float height) {
    ClassEnv e;
    e.width = width;
    e.height = height;
    return e;
}

TEST(Condition, WidthBoundsIncludeTheMinimumAndExcludeTheMaximum) {
    Condition min;
    min.min_width = 768;
    EXPECT_TRUE(min.matches(env(768, 1), no_data));
    EXPECT_FALSE(min.matches(env(767.99f, 1), no_data));
    Condition max;
    max.max_width = 768;
    EXPECT_TRUE(max.matches(env(767.99f, 1), no_data));
    EXPECT_FALSE(max.matches(env(768, 1), no_data));
}

TEST(Condition, ASquareViewportIsPortrait) {
    Condition portrait;
    portrait.landscape = false;
    Condition landscape;
    landscape.landscape = true;
    EXPECT_TRUE(portrait.matches(env(500, 500), no_data));
    EXPECT_FALSE(landscape.matches(env(500, 500), no_data));
    EXPECT_TRUE(landscape.matches(env(501, 500), no_data));
}

TEST(Condition, StatesPositionsDataAndGroups) {
    Condition c;
    c.states = 0x0002;
    c.not_states = 0x0008;
    c.position = 0x01 | 0x04;
    c.data = {"open"};
    c.group = "card";
    c.group_states = 0x0001;
    c.group_data = {"sel"};
    ClassEnv e = env(100, 100);
    e.states = 0x0002;
    e.position = 0x04;
    e.group_states = [](std::string_view g) -> uint16_t { return g == "card" ? 0x0001 : 0; };
    auto data = [](std::optional<std::string_view> g, std::string_view n) {
        return (!g && n == "open") || (g && *g == "card" && n == "sel");
    };
    EXPECT_TRUE(c.matches(e, data));
    EXPECT_FALSE(c.matches(e, no_data));
    ClassEnv disabled = e;
    disabled.states |= 0x0008;
    EXPECT_FALSE(c.matches(disabled, data));
    ClassEnv last = e;
    last.position = 0x02;
    EXPECT_FALSE(c.matches(last, data));
    ClassEnv other_group = e;
    other_group.group_states = [](std::string_view) -> uint16_t { return 0; };
    EXPECT_FALSE(c.matches(other_group, data));
}

TEST(Condition, EnvironmentFlagsMustEqualWhenPresent) {
    Condition c;
    c.dark = true;
    c.platform = 2;
    ClassEnv e = env(1, 1);
    e.dark = true;
    e.platform = 2;
    EXPECT_TRUE(c.matches(e, no_data));
    e.platform = 0;
    EXPECT_FALSE(c.matches(e, no_data));
    EXPECT_TRUE(Condition{}.matches(e, no_data));
}

TEST(Condition, DependencyBits) {
    EXPECT_EQ(read_variant("dark:x").condition.deps(), 0x0001);
    EXPECT_EQ(read_variant("md:x").condition.deps(), 0x0002);
    EXPECT_EQ(read_variant("portrait:x").condition.deps(), 0x0006);
    EXPECT_EQ(read_variant("rtl:x").condition.deps(), 0x0008);
    EXPECT_EQ(read_variant("enabled:x").condition.deps(), 0x0010);
    EXPECT_EQ(read_variant("group-hover:x").condition.deps(), 0x0020);
    EXPECT_EQ(read_variant("odd:x").condition.deps(), 0x0040);
    EXPECT_EQ(read_variant("motion-safe:x").condition.deps(), 0x0080);
    EXPECT_EQ(read_variant("data-a:x").condition.deps(), 0x0800);
    EXPECT_EQ(read_variant("pointer-coarse:x").condition.deps(), 0x1000);
    EXPECT_EQ(read_variant("terminal:x").condition.deps(), 0x1000);
    // A platform rule reads the platform; the placeholder and selection parts read nothing.
    EXPECT_EQ(read_variant("ios:placeholder:selection:x").condition.deps(), 0x2000);
    EXPECT_EQ(read_variant("placeholder:selection:x").condition.deps(), 0);
}

}  // namespace
}  // namespace kiv_core::classes
