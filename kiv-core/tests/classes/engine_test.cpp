#include "kiv-core/classes/engine.h"
#include "kiv-core/classes/parse.h"
#include "kiv-core/classes/utilities/parse.h"
#include "kiv-core/classes/utilities/values.h"

#include <gtest/gtest.h>

#include <random>

namespace kiv_core::classes {
namespace {

using utilities::Decls;

style::StyleKey K(std::string_view name) { return key_of(name); }
utilities::Decl px(std::string_view key, float v) {
    return utilities::value(K(key), *length_value(K(key), Length::px(v)));
}
Decls decls(std::string_view utility) { return *utilities::parse(Theme::default_theme(), utility); }

ClassList parsed(std::string_view text) { return parse(Theme::default_theme(), text); }

TEST(ClassParser, EmptyAndBlankStringsGiveEmptyLists) {
    EXPECT_EQ(parsed(""), ClassList{});
    EXPECT_EQ(parsed(" \t\n "), ClassList{});
}

TEST(ClassParser, TokensBecomeRulesInRankOrder) {
    ClassList list = parsed("hover:p-2 p-4");
    ASSERT_EQ(list.rules.size(), 2u);
    EXPECT_EQ(list.rules[0].decls, Decls{px("padding", 16)});
    EXPECT_EQ(list.rules[1].decls, Decls{px("padding", 8)});
    EXPECT_EQ(list.rules[1].condition.states, state::HOVERED);
    EXPECT_EQ(list.deps, dep::STATES);
    EXPECT_EQ(list.states, state::HOVERED);

    // At the same place the later class wins: the earlier one is overwritten and not kept.
    ClassList equal = parsed("p-4 p-2");
    ASSERT_EQ(equal.rules.size(), 1u);
    EXPECT_EQ(equal.rules[0].decls, Decls{px("padding", 8)});
}

TEST(ClassParser, ImportantRulesSortLast) {
    ClassList list = parsed("p-1! md:hover:dark:p-2");
    ASSERT_EQ(list.rules.size(), 2u);
    EXPECT_FALSE(list.rules[0].important);
    EXPECT_TRUE(list.rules[1].important);
    EXPECT_TRUE(parsed("!p-2").rules[0].important);
}

TEST(ClassParser, UnknownTokensAreKeptVerbatimAndDoNotAffectOthers) {
    ClassList list = parsed(
        "p-2 hover::p-2 !hover:p-2 nope md:frobnicate group-hover/a:group-focus/b:p-2 "
        "hover:group placeholder:p-2 hover:");
    EXPECT_EQ(list.rules.size(), 1u);
    EXPECT_EQ(list.unknown, (std::vector<std::string>{"hover::p-2", "!hover:p-2", "nope", "md:frobnicate",
                                                      "group-hover/a:group-focus/b:p-2", "hover:group",
                                                      "placeholder:p-2", "hover:"}));
}

TEST(ClassParser, TabsSeparateTokensButVerticalTabsDoNot) {
    EXPECT_EQ(parsed("p-2\tm-1").rules.size(), 2u);
    ClassList vertical = parsed("p-2\vm-1");
    EXPECT_TRUE(vertical.rules.empty());
    EXPECT_EQ(vertical.unknown, std::vector<std::string>{"p-2\vm-1"});
}

TEST(ClassParser, VariantsOfAThemeBreakpointAndArbitraryBounds) {
    auto extended = Theme::from_json_lenient(R"({"breakpoints": {"tablet": 600}})");
    ASSERT_TRUE(extended);
    ClassList list = parse(extended->theme, "sm:p-4 tablet:p-2 [800px]:m-1");
    ASSERT_EQ(list.rules.size(), 3u);
    // Pixel-written bounds rank before rem-written ones whatever their widths.
    EXPECT_EQ(list.rules[0].rank, Rank::from(Key{51, 2, 600000, std::nullopt}));
    EXPECT_EQ(list.rules[0].condition.min_width, 600.0f);
    EXPECT_EQ(list.rules[1].rank, Rank::from(Key{51, 2, 800000, std::nullopt}));
    EXPECT_EQ(list.rules[2].rank, Rank::from(Key{51, 3, 40000, std::nullopt}));
    EXPECT_EQ(list.deps, dep::VIEWPORT_WIDTH);
}

TEST(ClassParser, WidthVariantsReadRemAsSixteenPixelsWhileUtilitiesUseTheThemeRem) {
    Theme theme = Theme::default_theme();
    theme.rem = 20;
    ClassList list = parse(theme, "min-[50rem]:w-[50rem] md:p-1");
    ASSERT_EQ(list.rules.size(), 2u);
    // The arbitrary bound is 50 × 16 pixels, the width 50 × 20.
    EXPECT_EQ(list.rules[1].condition.min_width, 800.0f);
    EXPECT_EQ(list.rules[1].decls, *utilities::parse(theme, "w-[1000px]"));
    // A breakpoint written in rem ranks by the theme's rem.
    EXPECT_EQ(list.rules[0].rank, Rank::from(Key{51, 3, 38400, std::nullopt}));
    EXPECT_EQ(list.rules[0].condition.min_width, 768.0f);
}

TEST(ClassParser, GroupMarkersDeclareGroupsAndTrackTheirStates) {
    ClassList list = parsed("group group/card");
    EXPECT_TRUE(list.rules.empty());
    EXPECT_EQ(list.groups, (std::vector<std::string>{"", "card"}));
    EXPECT_EQ(list.states, state::GROUP_TRACKED);
    EXPECT_TRUE(list.unknown.empty());
}

TEST(ClassParser, IgnoredUtilitiesAreNeitherRulesNorUnknown) {
    ClassList list = parsed("antialiased will-change-transform will-change-[opacity] isolation-auto");
    EXPECT_TRUE(list.rules.empty());
    EXPECT_TRUE(list.unknown.empty());
    EXPECT_EQ(parsed("will-change-[]").unknown.size(), 1u);
}

TEST(ClassParser, PlaceholderAndSelectionTakeOnePlainColour) {
    ClassList list = parsed("placeholder:text-gray-400 selection:bg-blue-200");
    ASSERT_EQ(list.rules.size(), 2u);
    EXPECT_TRUE(list.rules[0].condition.selection);
    EXPECT_TRUE(list.rules[1].condition.placeholder);
    EXPECT_EQ(parsed("selection:text-red-500").unknown.size(), 1u);
    EXPECT_EQ(parsed("placeholder:text-sm").unknown.size(), 1u);
}

element::style::AdaptiveColor engine_adaptive(uint32_t light, uint32_t dark) {
    return {color::Hsla::from(Color(light)), color::Hsla::from(Color(dark))};
}

ClassTokens engine_tokens() {
    ClassTokens t;
    t.colors.emplace("brand", engine_adaptive(0x3366FFFF, 0x112233FF));
    t.colors.emplace("ink", engine_adaptive(0x000000FF, 0x000000FF));
    t.numbers.emplace("gap", 12.0f);
    t.numbers.emplace("muted", 3.0f);
    t.fonts.emplace("heading", element::SharedString("Inter Display"));
    t.fonts.emplace("flex", element::SharedString("Flex Sans"));
    return t;
}

TEST(ClassParser, TokenClassesBecomeThemedRules) {
    ClassEngine engine;
    engine.set_tokens(engine_tokens());
    auto adaptive = engine.get("bg-brand");
    ASSERT_EQ(adaptive.list->rules.size(), 2u);
    EXPECT_EQ(adaptive.list->rules[0].condition.dark, false);
    EXPECT_EQ(adaptive.list->rules[1].condition.dark, true);
    EXPECT_TRUE(adaptive.list->rules[0].themed);
    EXPECT_EQ(adaptive.list->rules[0].rank, adaptive.list->rules[1].rank);
    EXPECT_EQ(adaptive.list->deps & (dep::TOKENS | dep::SCHEME), dep::TOKENS | dep::SCHEME);

    auto same = engine.get("text-ink");
    ASSERT_EQ(same.list->rules.size(), 1u);
    EXPECT_EQ(same.list->rules[0].condition.dark, std::nullopt);

    auto dark_only = engine.get("dark:bg-brand");
    ASSERT_EQ(dark_only.list->rules.size(), 1u);
    EXPECT_EQ(dark_only.list->rules[0].decls, decls("bg-[#112233ff]"));

    // A font token wins over a utility of the same name.
    auto font = engine.get("flex");
    ASSERT_EQ(font.list->rules.size(), 1u);
    EXPECT_EQ(font.list->rules[0].decls, decls("font-[family-name:Flex_Sans]"));

    EXPECT_EQ(engine.get("bg-nobody").list->unknown, std::vector<std::string>{"bg-nobody"});
}

TEST(ClassParser, TokenColoursInPlaceholderAndVariantClasses) {
    ClassEngine engine;
    engine.set_tokens(engine_tokens());
    auto placeholder = engine.get("placeholder:text-brand");
    ASSERT_EQ(placeholder.list->rules.size(), 2u);
    for (const Rule& rule : placeholder.list->rules) EXPECT_TRUE(rule.condition.placeholder);
    EXPECT_EQ(engine.get("placeholder:bg-brand").list->unknown,
              std::vector<std::string>{"placeholder:bg-brand"});
    EXPECT_EQ(engine.get("selection:bg-(--brand)").list->rules.size(), 2u);

    auto hover = engine.get("hover:bg-brand!");
    ASSERT_EQ(hover.list->rules.size(), 2u);
    for (const Rule& rule : hover.list->rules) {
        EXPECT_EQ(rule.rank, Rank::from(Key{34, 0, 0, std::nullopt}));
        EXPECT_TRUE(rule.important);
        EXPECT_TRUE(rule.themed);
    }
    // A substitution that gives no utility leaves the token unknown.
    EXPECT_EQ(engine.get("p-(--brand)").list->unknown, std::vector<std::string>{"p-(--brand)"});
    EXPECT_EQ(engine.get("p-(--nobody) m-1").list->unknown, std::vector<std::string>{"p-(--nobody)"});
}

TEST(ClassEngine, CachesByExactString) {
    ClassEngine engine;
    auto first = engine.get("p-2 m-1");
    auto second = engine.get("p-2 m-1");
    EXPECT_TRUE(first.fresh);
    EXPECT_FALSE(second.fresh);
    EXPECT_EQ(first.list.get(), second.list.get());
    auto spaced = engine.get("p-2  m-1");
    EXPECT_TRUE(spaced.fresh);
    EXPECT_NE(spaced.list.get(), first.list.get());
    EXPECT_EQ(*spaced.list, *first.list);
    EXPECT_EQ(hash_value(*spaced.list), hash_value(*first.list));
}

TEST(ClassEngine, BorrowingFindsTheListASharedLookupHolds) {
    ClassEngine engine;
    auto borrowed = engine.borrow("p-2 m-1");
    EXPECT_TRUE(borrowed.fresh);
    auto shared = engine.get("p-2 m-1");
    EXPECT_FALSE(shared.fresh);
    EXPECT_EQ(borrowed.list, shared.list.get());
    // Many texts later (the table probes past occupied entries) the first is still found.
    for (int i = 0; i < 3000; ++i) engine.borrow("p-" + std::to_string(i));
    EXPECT_EQ(engine.borrow("p-2 m-1").list, shared.list.get());
    EXPECT_EQ(engine.cached(), 3001u);
}

TEST(ClassEngine, AFullCacheStartsOverWithTheNewString) {
    ClassEngine engine;
    for (size_t i = 0; i < ClassEngine::CACHE_LIMIT; ++i) engine.get("p-" + std::to_string(i));
    EXPECT_EQ(engine.cached(), ClassEngine::CACHE_LIMIT);
    auto kept = engine.get("p-1");
    EXPECT_FALSE(kept.fresh);
    auto fresh = engine.get("m-1");
    EXPECT_TRUE(fresh.fresh);
    EXPECT_EQ(engine.cached(), 1u);
    // Lists handed out stay valid after the emptying.
    EXPECT_EQ(kept.list->rules.size(), 1u);
}

TEST(ClassEngine, SetThemeKeepsTokensAndEmptiesTheCache) {
    ClassEngine engine;
    engine.set_tokens(engine_tokens());
    auto before = engine.get("p-(--gap)");
    engine.set_theme(Theme::default_theme());
    EXPECT_EQ(engine.cached(), 0u);
    auto after = engine.get("p-(--gap)");
    EXPECT_TRUE(after.fresh);
    EXPECT_EQ(*before.list, *after.list);
}

TEST(ClassEngine, SetTokensEvictsOnlyWhatItMust) {
    ClassEngine engine;
    EXPECT_EQ(engine.set_tokens(engine_tokens()).affected, dep::ALL);
    engine.get("p-(--gap)");
    engine.get("p-2");
    auto unchanged = engine.set_tokens(engine_tokens());
    EXPECT_FALSE(unchanged.changed);
    EXPECT_EQ(engine.cached(), 2u);

    ClassTokens changed = engine_tokens();
    changed.numbers["gap"] = 16;
    auto value_change = engine.set_tokens(changed);
    EXPECT_TRUE(value_change.changed);
    EXPECT_EQ(value_change.affected, dep::TOKENS);
    EXPECT_EQ(engine.cached(), 1u);
    EXPECT_FALSE(engine.get("p-2").fresh);

    ClassTokens renamed = changed;
    renamed.numbers.emplace("wide", 40.0f);
    auto name_change = engine.set_tokens(renamed);
    EXPECT_EQ(name_change.affected, dep::ALL);
    EXPECT_EQ(engine.cached(), 0u);
}

TEST(ClassList, MergedAndFromRulesKeepRankOrder) {
    ClassList a = parsed("hover:p-2 group");
    ClassList b = parsed("p-4 oops");
    ClassList m = a.merged(b);
    ASSERT_EQ(m.rules.size(), 2u);
    EXPECT_EQ(m.rules[0].decls, Decls{px("padding", 16)});
    EXPECT_EQ(m.groups, std::vector<std::string>{""});
    EXPECT_EQ(m.unknown, std::vector<std::string>{"oops"});

    ClassList built = ClassList::from_rules({parsed("focus:m-1").rules[0], parsed("m-2").rules[0]}, {"row"});
    EXPECT_EQ(built.rules[0].decls, decls("m-2"));
    EXPECT_EQ(built.states, state::GROUP_TRACKED | state::FOCUSED);
}

TEST(ClassList, DependencyBitsOfDeclarations) {
    EXPECT_EQ(parsed("border").deps, dep::CURRENT_COLOR);
    EXPECT_EQ(parsed("ring-2").deps, dep::CURRENT_COLOR);
    EXPECT_EQ(parsed("bg-current").deps, dep::CURRENT_COLOR);
    EXPECT_EQ(parsed("w-screen").deps, dep::VIEWPORT_WIDTH);
    EXPECT_EQ(parsed("min-h-dvh").deps, dep::VIEWPORT_HEIGHT);
    EXPECT_EQ(parsed("max-w-prose").deps, dep::FONT_SIZE);
    for (const char* ch : {"w-[10ch]", "h-[2ch]", "min-w-[1.5ch]", "p-[1ch]", "-mx-[2ch]", "gap-[1ch]", "size-[3ch]"}) {
        EXPECT_EQ(parsed(ch).deps, dep::FONT_SIZE) << ch;
        EXPECT_TRUE(parsed(ch).unknown.empty()) << ch;
    }
    EXPECT_EQ(parsed("w-[ch]").unknown, std::vector<std::string>{"w-[ch]"});
    EXPECT_EQ(parsed("p-2").deps, 0);
    EXPECT_EQ(parsed("inset-ring-2").deps, dep::CURRENT_COLOR);
    EXPECT_EQ(parsed("outline-2").deps, dep::CURRENT_COLOR);
    EXPECT_EQ(parsed("caret-current").deps, dep::CURRENT_COLOR);
    EXPECT_EQ(parsed("bg-[linear-gradient(currentColor,red)]").deps, dep::CURRENT_COLOR);
    EXPECT_EQ(parsed("bg-[linear-gradient(red,blue)]").deps, 0);
    EXPECT_EQ(parsed("w-screen h-screen").deps, dep::VIEWPORT_WIDTH | dep::VIEWPORT_HEIGHT);
    EXPECT_EQ(parsed("size-dvw").deps, dep::VIEWPORT_WIDTH);
    EXPECT_EQ(parsed("hover:p-2 group").states, state::HOVERED | state::GROUP_TRACKED);
    // Disabled and the accessibility states arrive through props: they are no tracked states.
    EXPECT_EQ(parsed("disabled:p-2 aria-busy:p-1 focus-visible:p-3").states, state::FOCUS_VISIBLE);

    Rule adaptive;
    adaptive.decls.push_back(utilities::decl::Adaptive{color_value(Color(0xFFFFFFFF)),
                                                       color_value(Color(0x000000FF)), K("color")});
    EXPECT_EQ(ClassList::from_rules({adaptive}, {}).deps, dep::SCHEME);
}

TEST(ClassList, CurrentColourFollowsMatchingColourRules) {
    ClassEnv env;
    ClassList none = parsed("p-2");
    EXPECT_EQ(none.current_color(env, no_data, std::nullopt, std::nullopt), Color(0x000000FF));
    EXPECT_EQ(none.current_color(env, no_data, Color(0x123456FF), std::nullopt), Color(0x123456FF));

    ClassList list = parsed("text-red-500 hover:text-blue-500 placeholder:text-gray-400");
    EXPECT_EQ(list.current_color(env, no_data, std::nullopt, std::nullopt), Color(0xFB2C36FF));
    env.states = state::HOVERED;
    EXPECT_EQ(list.current_color(env, no_data, std::nullopt, std::nullopt), Color(0x2B7FFFFF));
    EXPECT_EQ(list.current_color(env, no_data, std::nullopt, Color(0x010203FF)), Color(0x010203FF));

    ClassList important = parsed("text-white! text-red-500");
    EXPECT_EQ(important.current_color(env, no_data, std::nullopt, Color(0x010203FF)), Color(0xFFFFFFFF));
}

TEST(Rule, StateStylesExcludeDisabledUnlessAskedFor) {
    Rule hover = Rule::state_style(state::HOVERED, Key{34, 0, 0, std::nullopt}, {});
    EXPECT_EQ(hover.condition.not_states, state::DISABLED);
    EXPECT_TRUE(hover.important);
    Rule disabled = Rule::state_style(state::DISABLED, Key{39, 0, 0, std::nullopt}, {});
    EXPECT_EQ(disabled.condition.not_states, 0);
    Rule with = Rule::with(state::ACTIVE, std::pair{std::string("card"), state::HOVERED}, true, Rank{}, {});
    EXPECT_EQ(with.condition.group, "card");
    EXPECT_EQ(with.condition.dark, true);
    EXPECT_FALSE(with.important);
}

}  // namespace
}  // namespace kiv_core::classes

namespace kiv_core::classes {
namespace {

TEST(ClassParser, MalformedInputNeverFailsTheString) {
    const char* nasty[] = {"[",
                           "]",
                           "-",
                           "--",
                           "!",
                           "!!",
                           "-[",
                           "bg-[",
                           "text-[",
                           "w-[calc(100%-2rem)]",
                           "group/",
                           ":",
                           "::",
                           "\\",
                           "[_]",
                           "p-[\\",
                           "shadow-[/",
                           "text-/",
                           "bg-[]/50",
                           "ring-[",
                           "-z-[",
                           "col-[",
                           "from-[",
                           "rounded-[",
                           "ease-[cubic-bezier(]",
                           "font-[family-name:]",
                           "\xff\xfe",
                           "p-\xe2\x82\xac",
                           "min-[\xe2\x82\xacpx]:p-1",
                           "data-\xc3\xa9:p-1"};
    Theme theme = Theme::default_theme();
    for (const char* text : nasty) {
        SCOPED_TRACE(text);
        ClassList list = parse(theme, std::string(text) + " p-2");
        ASSERT_FALSE(list.rules.empty());
        EXPECT_EQ(list.rules.back().decls, *utilities::parse(theme, "p-2"));
    }
}

}  // namespace
}  // namespace kiv_core::classes

namespace kiv_core::classes {
namespace {

// Class strings come from applications and scripts: any byte soup must parse, and every token
// must end up as a rule, a group, an ignored class or an unknown token.
TEST(ClassParser, RandomTokensBuiltFromTheVocabularyNeverBreakTheParser) {
    const char* pieces[] = {"p",      "-",        "m",
                            "[",      "]",        "(",
                            ")",      ":",        "/",
                            "!",      "_",        "\\",
                            "0",      "1.5",      "50",
                            "%",      "px",       "rem",
                            "#",      "red",      "500",
                            "bg",     "text",     "group",
                            "hover",  "md",       "max",
                            "min",    "data",     "env(",
                            "calc(",  "+",        "--",
                            "shadow", "ring",     "inset",
                            "from",   "col",      "span",
                            "auto",   "full",     "current",
                            "color",  "length",   "'",
                            "\"",     "\xc3\xa9", "\xff",
                            "e",      "ease",     "cubic-bezier(",
                            ",",      "rounded",  "border"};
    const size_t count = sizeof(pieces) / sizeof(pieces[0]);
    std::mt19937 rng(20261214);
    Theme theme = Theme::default_theme();
    Theme odd_rem = theme;
    odd_rem.rem = 20;
    for (int i = 0; i < 20000; ++i) {
        std::string token;
        int length = 1 + int(rng() % 8);
        for (int j = 0; j < length; ++j) token += pieces[rng() % count];
        SCOPED_TRACE(token);
        for (const Theme* t : {&theme, &odd_rem}) {
            ClassList list = parse(*t, token);
            // A token gives exactly one outcome: a group, an unknown token, or one rule (two when a
            // themed class differs between the light and the dark scheme). None of these pieces can
            // build a class that is accepted and ignored.
            size_t rule_outcomes = list.rules.empty() ? 0 : 1;
            if (list.rules.size() == 2) {
                EXPECT_TRUE(list.rules[0].themed && list.rules[1].themed);
                EXPECT_NE(list.rules[0].condition.dark, list.rules[1].condition.dark);
            } else {
                EXPECT_LE(list.rules.size(), 1u);
            }
            EXPECT_EQ(rule_outcomes + list.groups.size() + list.unknown.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace kiv_core::classes
