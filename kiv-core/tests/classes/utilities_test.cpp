#include "kiv-core/classes/theme.h"
#include "kiv-core/classes/utilities/parse.h"
#include "kiv-core/classes/utilities/prefixes.h"
#include "kiv-core/classes/utilities/values.h"

#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core::classes::utilities {
namespace {

style::StyleKey K(std::string_view name) { return key_of(name); }
Decl px(std::string_view key, float v) {
    return value(K(key), *classes::length_value(K(key), Length::px(v)));
}
Decl pct(std::string_view key, float v) {
    return value(K(key), *classes::length_value(K(key), Length::percent(v)));
}
Decl autov(std::string_view key) {
    return value(K(key), *classes::length_value(K(key), Length::automatic()));
}
Decl txt(std::string_view key, std::string_view text) { return sets(K(key), text); }
Decl nul(std::string_view key) { return value(K(key), null_value(K(key))); }
Decl number(std::string_view key, float n) { return value(K(key), *parse_inner(K(key), n)); }
Decl rgba(std::string_view key, uint32_t c) { return value(K(key), color_value(Color(c))); }
Decl prt(PartKind kind, float v) { return part(Part::of(kind, v)); }
Decl current_default(std::string_view key) { return decl::CurrentDefault{K(key)}; }
Decl px_default(std::string_view key, float v) {
    return decl::Default{K(key), *classes::length_value(K(key), Length::px(v))};
}
std::vector<effects::Filter> drop_shadows(const Theme& theme, std::string_view name) {
    std::vector<effects::Filter> out;
    for (const auto& layer : theme.drop_shadows.at(std::string(name))) out.push_back(drop_shadow_of(layer));
    return out;
}

struct Case {
    std::string utility;
    std::optional<Decls> expected;
};

void check(const Theme& theme, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utility);
        std::optional<Decls> got = utilities::parse(theme, c.utility);
        EXPECT_EQ(got.has_value(), c.expected.has_value());
        if (got && c.expected) {
            EXPECT_TRUE(*got == *c.expected);
            EXPECT_EQ(hash_value(*got), hash_value(*c.expected));
        }
    }
}

const std::optional<Decls> NONE;

TEST(UtilityValues, CanonicalNumbers) {
    EXPECT_EQ(num("4"), 4.0f);
    EXPECT_EQ(num("0.5"), 0.5f);
    EXPECT_EQ(num("12.25"), 12.25f);
    for (const char* bad : {"04", ".5", "+1", "1.50", "1e3", "-1", "-0", "inf", "nan", "", "1.", "x"}) {
        EXPECT_EQ(num(bad), std::nullopt) << bad;
    }
}

TEST(UtilityValues, ArbitraryValuesUnescape) {
    EXPECT_EQ(arbitrary("[a_b]"), "a b");
    EXPECT_EQ(arbitrary("[a\\_b]"), "a_b");
    EXPECT_EQ(arbitrary("[a\\b]"), "a\\b");
    EXPECT_EQ(arbitrary("[a\\]"), "a\\");
    EXPECT_EQ(arbitrary("[]"), std::nullopt);
    EXPECT_EQ(arbitrary("["), std::nullopt);
    EXPECT_EQ(arbitrary("[é_ü]"), "é ü");
}

TEST(UtilityValues, SmallGrammars) {
    EXPECT_EQ(fraction("1/2"), 0.5f);
    EXPECT_EQ(fraction("1/0"), std::nullopt);
    EXPECT_EQ(percent_factor("50"), 0.5f);
    EXPECT_EQ(percent_factor("12.5"), std::nullopt);
    EXPECT_EQ(percent_factor("[25%]"), 0.25f);
    EXPECT_EQ(alpha_modifier("12.5"), 0.125f);
    EXPECT_EQ(degrees("45"), 45.0f);
    EXPECT_EQ(degrees("[0.5turn]"), 180.0f);
    EXPECT_EQ(millis("[1.5s]"), 1500.0f);
    EXPECT_EQ(millis("[200ms]"), 200.0f);
    EXPECT_EQ(millis("[-1ms]"), std::nullopt);
    EXPECT_EQ(millis("150"), 150.0f);
    EXPECT_EQ(count("0", false), std::nullopt);
    EXPECT_EQ(count("70000", false), 65535);
    EXPECT_EQ(count("[70000]", false), std::nullopt);
    EXPECT_EQ(count("[number:+12]", false), 12);
    EXPECT_EQ(count("3", true), std::nullopt);
    EXPECT_EQ(stop_position("10%"), 0.1f);
    EXPECT_EQ(stop_position("[12.5%]"), 0.125f);
    EXPECT_EQ(stop_position("10"), std::nullopt);
}

TEST(UtilityValues, LinePlacements) {
    using P = Placement;
    EXPECT_EQ(line_index("auto", false), P::automatic());
    EXPECT_EQ(line_index("auto", true), std::nullopt);
    EXPECT_EQ(line_index("2", true), P::line(-2));
    EXPECT_EQ(line_index("0", false), std::nullopt);
    EXPECT_EQ(line_index("99999", false), P::line(32767));
    EXPECT_EQ(line_index("[-3]", false), P::line(-3));
    EXPECT_EQ(line_index("[-3]", true), P::line(3));
    EXPECT_EQ(line_index("[span_2]", true), std::nullopt);
}

TEST(UtilityValues, Lengths) {
    EXPECT_EQ(length_value("0.5", false, false, 4, 16), Length::px(2));
    EXPECT_EQ(length_value("0.3", false, false, 4, 16), std::nullopt);
    EXPECT_EQ(length_value("px", true, false, 4, 16), Length::px(-1));
    EXPECT_EQ(length_value("full", true, false, 4, 16), Length::percent(-1));
    EXPECT_EQ(length_value("auto", false, true, 4, 16), Length::automatic());
    EXPECT_EQ(length_value("auto", true, true, 4, 16), std::nullopt);
    EXPECT_EQ(length_value("1/2", false, false, 4, 16), Length::percent(0.5f));
    EXPECT_EQ(length_value("[10px]", false, false, 4, 16), Length::px(10));
    EXPECT_EQ(length_value("[10]", false, false, 4, 16), std::nullopt);
    EXPECT_EQ(length_value("[0]", false, false, 4, 16), Length::px(0));
    EXPECT_EQ(length_value("[2rem]", false, false, 4, 16), Length::px(32));
    EXPECT_EQ(length_value("[2rem]", false, false, 4, 20), Length::px(40));
    EXPECT_EQ(length_value("[length:50%]", false, false, 4, 16), Length::percent(0.5f));
    EXPECT_EQ(length_value("[12pt]", false, false, 4, 16), Length::px(16));
}

TEST(Utilities, SpacingAndSizes) {
    Theme t = Theme::default_theme();
    check(t, {
                 {"p-0.5", Decls{px("padding", 2)}},
                 {"p-0.3", NONE},
                 {"p-1.50", NONE},
                 {"p-04", NONE},
                 {"px-4", Decls{px("paddingHorizontal", 16)}},
                 {"p-auto", NONE},
                 {"m-auto", Decls{autov("margin")}},
                 {"-m-auto", NONE},
                 {"-m-4", Decls{px("margin", -16)}},
                 {"-p-4", NONE},
                 {"p-[-4px]", NONE},
                 {"m-[-4px]", Decls{px("margin", -4)}},
                 {"p-1/2", NONE},
                 {"p-full", NONE},
                 {"w-1/2", Decls{pct("width", 0.5f)}},
                 {"w-full", Decls{pct("width", 1)}},
                 {"-m-full", NONE},
                 {"w-[10px]", Decls{px("width", 10)}},
                 {"w-[10]", NONE},
                 {"w-[0]", Decls{px("width", 0)}},
                 {"w-[2rem]", Decls{px("width", 32)}},
                 {"w-[length:50%]", Decls{pct("width", 0.5f)}},
                 {"w-[-10px]", NONE},
                 {"max-w-none", Decls{nul("maxWidth")}},
                 {"w-none", NONE},
                 {"min-w-fit", NONE},
                 {"w-fit", Decls{txt("width", "fit-content")}},
                 {"h-max", Decls{txt("height", "max-content")}},
                 {"w-screen", Decls{decl::Viewport{1, 0, K("width")}}},
                 {"h-screen", Decls{decl::Viewport{0, 1, K("height")}}},
                 {"min-h-dvh", Decls{decl::Viewport{0, 1, K("minHeight")}}},
                 {"size-screen", NONE},
                 {"size-4", Decls{px("width", 16), px("height", 16)}},
                 {"w-md", Decls{px("width", 448)}},
                 {"h-md", NONE},
                 {"max-w-prose", Decls{decl::Em{65, K("maxWidth")}}},
                 {"gap-2", Decls{px("gap", 8)}},
                 {"gap-full", NONE},
                 {"gap-1/2", NONE},
                 {"gap-x-[1rem]", Decls{px("columnGap", 16)}},
                 {"space-x-1/2", NONE},
                 {"top-1/2", Decls{pct("top", 0.5f)}},
                 {"inset-full", Decls{pct("top", 1), pct("right", 1), pct("bottom", 1), pct("left", 1)}},
                 {"-inset-y-4", Decls{px("top", -16), px("bottom", -16)}},
                 {"-inset-x-2", Decls{px("left", -8), px("right", -8)}},
                 {"start-4", Decls{px("start", 16)}},
                 {"inset-s-4", Decls{px("start", 16)}},
                 {"end-4", Decls{px("end", 16)}},
                 {"z-auto", Decls{number("zIndex", 0)}},
                 {"-z-auto", NONE},
                 {"z-10", Decls{number("zIndex", 10)}},
                 {"z-[-5]", Decls{number("zIndex", -5)}},
                 {"-z-[-5]", Decls{number("zIndex", 5)}},
                 {"z-2.5", NONE},
                 {"z-[5px]", NONE},
                 {"z-[99999999999]", NONE},
                 {"aspect-[16_/_9]", Decls{number("aspectRatio", 16.0f / 9.0f)}},
                 {"aspect-[1.5]", Decls{number("aspectRatio", 1.5f)}},
                 {"aspect-[-1]", NONE},
                 {"aspect-1.5", NONE},
                 {"aspect-video", Decls{number("aspectRatio", 16.0f / 9.0f)}},
                 {"aspect-4/3", Decls{number("aspectRatio", 4.0f / 3.0f)}},
                 {"px-", NONE},
                 {"pt-[calc(env(safe-area-inset-top)+8px)]",
                  Decls{value(K("paddingTop"),
                              *parse_value(K("paddingTop"), "calc(env(safe-area-inset-top) + 8px)"))}},
                 {"mb-[calc(env(keyboard-inset-height)___+_8px)]",
                  Decls{value(K("marginBottom"),
                              *parse_value(K("marginBottom"), "calc(env(keyboard-inset-height) + 8px)"))}},
                 {"pt-[env(safe-area-inset-top)]",
                  Decls{value(K("paddingTop"), *parse_value(K("paddingTop"), "env(safe-area-inset-top)"))}},
                 {"pt-[env(inset)]", NONE},
                 {"-mt-[env(safe-area-inset-top)]", NONE},
                 {"size-1/2", Decls{pct("width", 0.5f), pct("height", 0.5f)}},
                 {"max-w-md", Decls{px("maxWidth", 448)}},
                 {"min-w-md", Decls{px("minWidth", 448)}},
                 {"max-h-none", Decls{nul("maxHeight")}},
                 {"max-w-dvw", Decls{decl::Viewport{1, 0, K("maxWidth")}}},
                 {"min-w-screen", NONE},
                 {"w-auto", Decls{autov("width")}},
                 {"max-w-auto", NONE},
                 {"gap-[1/2]", NONE},
                 {"gap-px", Decls{px("gap", 1)}},
                 {"aspect-square", Decls{number("aspectRatio", 1)}},
                 {"aspect-[4/3]", Decls{number("aspectRatio", 4.0f / 3.0f)}},
                 {"z-[+7]", Decls{number("zIndex", 7)}},
                 {"z-[number:3]", Decls{number("zIndex", 3)}},
                 {"-z-10", Decls{number("zIndex", -10)}},
                 {"inset-auto", Decls{autov("top"), autov("right"), autov("bottom"), autov("left")}},
                 {"-inset-auto", NONE},
                 {"-top-px", Decls{px("top", -1)}},
                 {"-m-0", Decls{px("margin", 0)}},
                 {"-top-0", Decls{px("top", 0)}},
                 {"-tracking-normal", Decls{value(K("letterSpacing"), em_spacing_value(0))}},
                 {"-z-0", Decls{number("zIndex", 0)}},
                 {"inset-x-[12%]", Decls{pct("left", 0.12f), pct("right", 0.12f)}},
                 {"space-x-4", Decls{decl::ExtraDecl{extra::Space{
                                   *classes::length_value(K("marginRight"), Length::px(16)), 0}}}},
                 {"-space-y-2", Decls{decl::ExtraDecl{extra::Space{
                                    *classes::length_value(K("marginBottom"), Length::px(-8)), 1}}}},
                 {"space-x-auto", NONE},
             });
}

TEST(Utilities, SpaceBetweenChildrenIsAnExtraNotAMargin) {
    Theme t = Theme::default_theme();
    auto got = utilities::parse(t, "space-y-4");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    const auto* e = std::get_if<decl::ExtraDecl>(&got->front());
    ASSERT_NE(e, nullptr);
    const auto* s = std::get_if<extra::Space>(&e->extra);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->axis, 1);
    EXPECT_EQ(s->value, *classes::length_value(K("marginBottom"), Length::px(16)));
}

TEST(Utilities, FlexAndGrid) {
    Theme t = Theme::default_theme();
    check(t,
          {
              {"flex-1", Decls{number("flexGrow", 1), number("flexShrink", 1), number("flexBasis", 0)}},
              {"flex-2", Decls{number("flexGrow", 2), number("flexShrink", 1), number("flexBasis", 0)}},
              {"flex-1.5", NONE},
              {"grow-[2.5]", Decls{number("flexGrow", 2.5f)}},
              {"grow-[-1]", NONE},
              {"grow-2.5", NONE},
              {"basis-md", Decls{px("flexBasis", 448)}},
              {"basis-1/2", Decls{pct("flexBasis", 0.5f)}},
              {"basis-auto", Decls{autov("flexBasis")}},
              {"basis-[-4px]", NONE},
              {"col-span-0", NONE},
              {"-col-span-2", NONE},
              {"col-start-2", Decls{value(K("gridColumnStart"), placement_value(Placement::line(2)))}},
              {"-col-start-2", Decls{value(K("gridColumnStart"), placement_value(Placement::line(-2)))}},
              {"col-3", Decls{value(K("gridColumn"),
                                    placement_pair_value(Placement::line(3), Placement::automatic()))}},
              {"col-span-3",
               Decls{value(K("gridColumn"), placement_pair_value(Placement::span(3), Placement::span(3)))}},
              {"col-[2_/_4]", Decls{*utilities::parse(t, "col-[2_/_4]")}},
              {"grid-cols-3", Decls{value(K("gridTemplateColumns"), grid_equal_tracks(3))}},
              {"grid-cols-0", NONE},
              {"auto-cols-[number:2]", Decls{}},
              {"auto-cols-3", NONE},
              {"flex-[2_2_0%]", Decls{number("flexGrow", 2), number("flexShrink", 2), pct("flexBasis", 0)}},
              {"flex-[1_1_auto]", Decls{number("flexGrow", 1), number("flexShrink", 1), autov("flexBasis")}},
              {"flex-[bogus]", NONE},
              {"shrink-0", Decls{number("flexShrink", 0)}},
              {"grow-[number:2]", NONE},
              {"col-[2_/_4]", Decls{value(K("gridColumn"), *parse_value(K("gridColumn"), "2 / 4"))}},
              {"-col-[3]", Decls{value(K("gridColumn"),
                                       placement_pair_value(Placement::line(-3), Placement::automatic()))}},
              {"-col-[span_2]", Decls{}},
              {"row-end-[span_2]", Decls{value(K("gridRowEnd"), placement_value(Placement::span(2)))}},
              {"-row-start-auto", NONE},
              {"row-span-2",
               Decls{value(K("gridRow"), placement_pair_value(Placement::span(2), Placement::span(2)))}},
              {"grid-cols-[number:3]", NONE},
              {"grid-rows-[repeat(2,1fr)]",
               Decls{value(K("gridTemplateRows"), *grid_template("repeat(2,1fr)"))}},
              {"auto-rows-[minmax(0,1fr)]",
               Decls{value(K("gridAutoRows"), *parse_value(K("gridAutoRows"), "minmax(0,1fr)"))}},
              {"auto-cols-[integer:3]", Decls{}},
              {"-grid-cols-3", NONE},
          });
    EXPECT_EQ(utilities::parse(t, "col-[number:2]"), utilities::parse(t, "col-[2]"));
    EXPECT_EQ(utilities::parse(t, "flex-[none]"), utilities::parse(t, "flex-none"));
}

TEST(Utilities, KeywordsWinOverPrefixes) {
    Theme t = Theme::default_theme();
    check(
        t,
        {
            {"block", Decls{txt("display", "block")}},
            {"inline", Decls{txt("display", "block")}},
            {"inline-flex",
             Decls{txt("display", "flex"),
                   decl::Default{K("flexDirection"), *parse_value(K("flexDirection"), "row")}}},
            {"inline-grid", Decls{txt("display", "grid")}},
            {"collapse", Decls{txt("visibility", "hidden")}},
            {"flex-row", Decls{txt("flexDirection", "row")}},
            {"text-left", Decls{txt("textAlign", "left")}},
            {"border-solid", Decls{txt("borderStyle", "solid")}},
            {"content-normal", Decls{txt("alignContent", "stretch")}},
            {"justify-self-start", Decls{txt("justifySelf", "flex-start")}},
            {"justify-items-start", Decls{txt("justifyItems", "start")}},
            {"place-self-start", Decls{txt("alignSelf", "start"), txt("justifySelf", "start")}},
            {"transform", Decls{}},
            {"-flex", NONE},
            {"items-normal", NONE},
            {"place-content-around", NONE},
            {"truncate", Decls{number("numberOfLines", 1), txt("textOverflow", "ellipsis"),
                               decl::ExtraDecl{extra::Wrap{true}}, txt("overflow", "hidden")}},
            {"text-inherit", Decls{nul("color")}},
            {"tabular-nums", Decls{part(Part{PartKind::NumericVariant, NumericBits{8, 16}})}},
            {"sepia", Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(8, 1), false, 7}})}},
            {"backdrop-sepia",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(8, 1), true, 8}})}},
            {"transition", Decls{part(Part{PartKind::TransitionProperty, Byte{15}})}},
            {"animate-none", Decls{part(Part{PartKind::BuiltinAnimation, Byte{255}})}},
            {"flex", Decls{txt("display", "flex"),
                           decl::Default{K("flexDirection"), *parse_value(K("flexDirection"), "row")}}},
            {"flow-root", Decls{txt("display", "flow-root")}},
            {"hidden", Decls{txt("display", "none")}},
            {"sticky", Decls{txt("position", "sticky")}},
            {"invisible", Decls{txt("visibility", "hidden")}},
            {"box-content", Decls{txt("boxSizing", "content-box")}},
            {"overflow-x-hidden", Decls{txt("overflow", "hidden")}},
            {"aspect-auto", Decls{nul("aspectRatio")}},
            {"object-scale-down", Decls{txt("objectFit", "scale-down")}},
            {"corner-squircle", Decls{txt("borderCurve", "continuous")}},
            {"flex-auto", Decls{number("flexGrow", 1), number("flexShrink", 1), txt("flexBasis", "auto")}},
            {"flex-initial", Decls{number("flexGrow", 0), number("flexShrink", 1), txt("flexBasis", "auto")}},
            {"flex-none", Decls{number("flexGrow", 0), number("flexShrink", 0), txt("flexBasis", "auto")}},
            {"flex-col-reverse", Decls{txt("flexDirection", "column-reverse")}},
            {"flex-wrap-reverse", Decls{txt("flexWrap", "wrap-reverse")}},
            {"justify-between", Decls{txt("justifyContent", "space-between")}},
            {"items-center", Decls{txt("alignItems", "center")}},
            {"self-auto", Decls{txt("alignSelf", "auto")}},
            {"content-evenly", Decls{txt("alignContent", "space-evenly")}},
            {"place-content-between",
             Decls{txt("alignContent", "space-between"), txt("justifyContent", "space-between")}},
            {"place-items-center", Decls{txt("alignItems", "center"), txt("justifyItems", "center")}},
            {"grid-flow-dense", Decls{txt("gridAutoFlow", "row dense")}},
            {"grid-flow-col-dense", Decls{txt("gridAutoFlow", "column dense")}},
            {"col-span-full", Decls{txt("gridColumn", "1 / -1")}},
            {"row-auto", Decls{txt("gridRow", "auto")}},
            {"auto-cols-fr", Decls{txt("gridAutoColumns", "minmax(0, 1fr)")}},
            {"auto-rows-min", Decls{txt("gridAutoRows", "min-content")}},
            {"grid-rows-none", Decls{txt("gridTemplateRows", "none")}},
            {"align-text-top", Decls{txt("verticalAlign", "text-top")}},
            {"normal-case", Decls{txt("textTransform", "none")}},
            {"not-italic", Decls{txt("fontStyle", "normal")}},
            {"no-underline", Decls{txt("textDecorationLine", "none")}},
            {"decoration-wavy", Decls{txt("textDecorationStyle", "wavy")}},
            {"decoration-from-font", Decls{txt("textDecorationThickness", "auto")}},
            {"underline-offset-auto", Decls{txt("textUnderlineOffset", "auto")}},
            {"text-ellipsis", Decls{txt("textOverflow", "ellipsis")}},
            {"text-balance", Decls{decl::ExtraDecl{extra::Wrap{false}}}},
            {"whitespace-nowrap", Decls{decl::ExtraDecl{extra::Wrap{true}}}},
            {"small-caps", Decls{part(Part{PartKind::NumericVariant, NumericBits{1, 0}})}},
            {"normal-nums", Decls{part(Part{PartKind::NumericVariant, NumericBits{0, 254}})}},
            {"oldstyle-nums", Decls{part(Part{PartKind::NumericVariant, NumericBits{2, 4}})}},
            {"select-none", Decls{txt("userSelect", "none")}},
            {"pointer-events-auto", Decls{txt("pointerEvents", "auto")}},
            {"space-x-reverse", Decls{decl::ExtraDecl{extra::SpaceReverse{0}}}},
            {"space-y-reverse", Decls{decl::ExtraDecl{extra::SpaceReverse{1}}}},
            {"border-hidden", Decls{txt("borderStyle", "hidden")}},
            {"outline-hidden", Decls{txt("outlineStyle", "none")}},
            {"backface-hidden", Decls{txt("backfaceVisibility", "hidden")}},
        });
}

TEST(Utilities, KeywordTableIsSortedAndComplete) {
    Theme t = Theme::default_theme();
    int known = 0;
    for (const char* word :
         {"block", "flex", "hidden", "truncate", "bg-conic", "animate-bounce", "ease-initial",
          "outline-dotted", "proportional-nums", "underline-offset-auto", "grid-flow-row-dense"}) {
        known += keyword(word).has_value();
    }
    EXPECT_EQ(known, 11);
    EXPECT_FALSE(keyword("blo").has_value());
    EXPECT_FALSE(keyword("justify-self-stretchx").has_value());
}

TEST(Utilities, PrefixTableOrderAndNegatables) {
    auto table = prefixes();
    ASSERT_EQ(table.size(), 148u);
    EXPECT_EQ(table.front().name, "px");
    EXPECT_EQ(table.back().name, "tint");
    EXPECT_EQ(negatable().size(), 49u);
    auto position = [&](std::string_view name) {
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].name == name) return i;
        }
        return table.size();
    };
    EXPECT_LT(position("gap-x"), position("gap"));
    EXPECT_LT(position("rounded-tl"), position("rounded-t"));
    EXPECT_LT(position("rounded-ss"), position("rounded-s"));
    EXPECT_LT(position("text-shadow"), position("text"));
    EXPECT_LT(position("inset"), position("inset-ring"));
    for (const Prefix& p : table) {
        bool listed = std::find(negatable().begin(), negatable().end(), p.name) != negatable().end();
        EXPECT_EQ(p.negatable, listed) << p.name;
    }
}

TEST(Utilities, TextColourAndBackground) {
    Theme t = Theme::default_theme();
    check(
        t,
        {
            {"text-sm",
             Decls{px("fontSize", 14), decl::Default{K("lineHeight"), line_height_multiple(10.0f / 7.0f)}}},
            {"text-sm/6", Decls{px("fontSize", 14), px("lineHeight", 24)}},
            {"text-lg/[1.5]", Decls{px("fontSize", 18), value(K("lineHeight"), line_height_multiple(1.5f))}},
            {"text-[20px]", Decls{px("fontSize", 20)}},
            {"text-[#f00]/50", Decls{rgba("color", 0xFF000080)}},
            {"text-[color:#00f]", Decls{rgba("color", 0x0000FFFF)}},
            {"text-red-500", Decls{rgba("color", 0xFB2C36FF)}},
            {"text-nonsense", NONE},
            {"bg-red-500/50", Decls{rgba("backgroundColor", 0xFB2C3680)}},
            {"bg-red-500/150", Decls{rgba("backgroundColor", 0xFB2C36FF)}},
            {"bg-red-500/x", NONE},
            {"bg-current", Decls{decl::CurrentColor{1, K("backgroundColor")}}},
            {"bg-current/50", Decls{decl::CurrentColor{0.5f, K("backgroundColor")}}},
            {"font-bold", Decls{number("fontWeight", 700)}},
            {"font-sans", Decls{value(K("fontFamily"), initial_value(K("fontFamily")))}},
            {"font-[600]", Decls{number("fontWeight", 600)}},
            {"font-[family-name:'Inter']", Decls{txt("fontFamily", "Inter")}},
            {"font-['Inter']", Decls{txt("fontFamily", "Inter")}},
            {"font-[12px]", Decls{txt("fontFamily", "12px")}},
            {"tracking-wide", Decls{value(K("letterSpacing"), em_spacing_value(0.025f))}},
            {"-tracking-wide", Decls{value(K("letterSpacing"), em_spacing_value(-0.025f))}},
            {"leading-6", Decls{px("lineHeight", 24)}},
            {"leading-[1.5]", Decls{value(K("lineHeight"), line_height_multiple(1.5f))}},
            {"leading-tight", Decls{value(K("lineHeight"), line_height_multiple(1.25f))}},
            {"line-clamp-3", Decls{number("numberOfLines", 3)}},
            {"decoration-2", Decls{number("textDecorationThickness", 2)}},
            {"decoration-[3px]", Decls{number("textDecorationThickness", 3)}},
            {"decoration-[10%]", NONE},
            {"decoration-current/50", Decls{decl::CurrentColor{0.5f, K("textDecorationColor")}}},
            {"-underline-offset-4", Decls{number("textUnderlineOffset", -4)}},
            {"underline-offset-[2px]", Decls{number("textUnderlineOffset", 2)}},
            {"fill-inherit", Decls{value(K("fill"), paint_value(-1, Color()))}},
            {"fill-none", Decls{value(K("fill"), paint_value(0, Color()))}},
            {"fill-current", Decls{value(K("fill"), paint_value(1, Color()))}},
            {"stroke-1.5", Decls{number("strokeWidth", 1.5f)}},
            {"stroke-[length:2px]", Decls{number("strokeWidth", 2)}},
            {"stroke-[-1px]", NONE},
            {"caret-current", Decls{decl::CurrentColorPart{1, 10}}},
            {"caret-red-500", Decls{decl::ExtraDecl{extra::Caret{Color(0xFB2C36FF)}}}},
            {"opacity-150", Decls{number("opacity", 1)}},
            {"opacity-50", Decls{number("opacity", 0.5f)}},
            {"-bg-linear-45",
             Decls{part(Part{PartKind::GradientAngle, linear_angle(-45 * float(M_PI / 180.0))})}},
            {"bg-conic-[45deg]",
             Decls{part(Part{PartKind::ArbitraryGradientAngle, conic_from(45 * float(M_PI / 180.0))})}},
            {"from-10%", Decls{prt(PartKind::FromPosition, 0.1f)}},
            {"from-red-500", Decls{part(Part{PartKind::FromColor, StopColor{Color(0xFB2C36FF), false}})}},
            {"via-current", Decls{decl::CurrentColorPart{1, 8}}},
            {"tint-white", Decls{rgba("tintColor", 0xFFFFFFFF)}},
            {"text-[length:1.5rem]", Decls{px("fontSize", 24)}},
            {"text-[length:1.5rem]/7", Decls{px("fontSize", 24)}},
            {"text-sm/[20px]", Decls{px("fontSize", 14), px("lineHeight", 20)}},
            {"text-base/none", Decls{px("fontSize", 16), value(K("lineHeight"), line_height_multiple(1))}},
            {"text-sm/bogus", NONE},
            {"text-[14px]/6", Decls{px("fontSize", 14), px("lineHeight", 24)}},
            {"text-red-500/50", Decls{rgba("color", 0xFB2C3680)}},
            {"text-[color:#00f]/50", Decls{rgba("color", 0x0000FF80)}},
            {"text-[color:blue]/50", Decls{rgba("color", 0x0000FF80)}},
            {"text-current", Decls{nul("color")}},
            {"font-black", Decls{number("fontWeight", 900)}},
            {"font-mono", Decls{txt("fontFamily", "monospace")}},
            {"font-[family-name:Inter_Display]", Decls{txt("fontFamily", "Inter Display")}},
            {"tracking-[0.1em]", Decls{value(K("letterSpacing"), *parse_value(K("letterSpacing"), "0.1em"))}},
            {"-tracking-[0.1em]", NONE},
            {"tracking-loose", NONE},
            {"leading-[150%]", Decls{value(K("lineHeight"), *parse_value(K("lineHeight"), "150%"))}},
            {"leading-[2em]", Decls{value(K("lineHeight"), *parse_value(K("lineHeight"), "2em"))}},
            {"leading-[2rem]", Decls{px("lineHeight", 32)}},
            {"leading-none", Decls{value(K("lineHeight"), line_height_multiple(1))}},
            {"leading-1/2", NONE},
            {"line-clamp-none", Decls{number("numberOfLines", 0)}},
            {"line-clamp-1.5", NONE},
            {"decoration-red-500", Decls{rgba("textDecorationColor", 0xFB2C36FF)}},
            {"decoration-[auto]", NONE},
            {"underline-offset-4", Decls{number("textUnderlineOffset", 4)}},
            {"underline-offset-[10%]", NONE},
            {"fill-red-500", Decls{value(K("fill"), paint_value(2, Color(0xFB2C36FF)))}},
            {"fill-[#00ff00]", Decls{value(K("fill"), paint_value(2, Color(0x00FF00FF)))}},
            {"fill-2", NONE},
            {"stroke-red-500", Decls{value(K("stroke"), paint_value(2, Color(0xFB2C36FF)))}},
            {"stroke-none", Decls{value(K("stroke"), paint_value(0, Color()))}},
            {"stroke-current", Decls{value(K("stroke"), paint_value(1, Color()))}},
            {"stroke-2", Decls{number("strokeWidth", 2)}},
            {"stroke-[number:3]", Decls{number("strokeWidth", 3)}},
            {"caret-current/50", Decls{decl::CurrentColorPart{0.5f, 10}}},
            {"tint-current", NONE},
            {"opacity-[.35]", Decls{number("opacity", 0.35f)}},
            {"opacity-[150%]", Decls{number("opacity", 1)}},
            {"opacity-12.5", Decls{number("opacity", 0.125f)}},
            {"mix-blend-multiply", Decls{value(K("mixBlendMode"), *blend_mode_value("multiply"))}},
            {"mix-blend-nope", NONE},
            {"bg-[#ff0000]", Decls{rgba("backgroundColor", 0xFF0000FF)}},
            {"bg-[color:red]/25", Decls{rgba("backgroundColor", 0xFF000040)}},
            {"bg-[url(a.png)]", NONE},
            {"bg-[currentColor]", Decls{decl::CurrentColor{1, K("backgroundColor")}}},
            {"bg-linear-[0.25turn]",
             Decls{part(Part{PartKind::ArbitraryGradientAngle, linear_angle(90 * float(M_PI / 180.0))})}},
            {"bg-conic-180",
             Decls{part(Part{PartKind::GradientAngle, conic_from(180 * float(M_PI / 180.0))})}},
            {"-bg-conic-[45deg]",
             Decls{part(Part{PartKind::ArbitraryGradientAngle, conic_from(-45 * float(M_PI / 180.0))})}},
            {"bg-linear-to-tr", Decls{part(Part{PartKind::GradientAngle, linear_corner(true, false)})}},
            {"bg-gradient-to-b", Decls{part(Part{PartKind::GradientAngle, linear_angle(3.1415927f)})}},
            {"bg-radial", Decls{part(Part{PartKind::GradientAngle, radial_default()})}},
            {"bg-conic", Decls{part(Part{PartKind::GradientAngle, conic_from(0)})}},
            {"bg-none", Decls{part(Part::of(PartKind::NoGradient))}},
            {"from-current/50", Decls{decl::CurrentColorPart{0.5f, 7}}},
            {"to-current", Decls{decl::CurrentColorPart{1, 9}}},
            {"via-50%", Decls{prt(PartKind::ViaPosition, 0.5f)}},
            {"to-[30%]", Decls{prt(PartKind::ToPosition, 0.3f)}},
            {"to-blue-500", Decls{part(Part{PartKind::ToColor, StopColor{Color(0x2B7FFFFF), false}})}},
            {"via-[#ff0000]/50", Decls{part(Part{PartKind::ViaColor, StopColor{Color(0xFF000080), false}})}},
            {"from-12.5%", NONE},
        });
}

TEST(Utilities, ABrokenArbitraryGradientWarnsAndIsRefused) {
    Theme t = Theme::default_theme();
    log::Capture capture;
    EXPECT_FALSE(utilities::parse(t, "bg-[linear-gradient(]").has_value());
    auto lines = capture.messages("kiv_core::classes::utilities");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("invalid gradient in class `bg-[linear-gradient(]`: ")) << lines[0];
    auto good = utilities::parse(t, "bg-[linear-gradient(red,blue)]");
    ASSERT_TRUE(good);
    EXPECT_TRUE(std::holds_alternative<decl::Style>(good->front()));
}

TEST(Utilities, BordersRingsShadowsFilters) {
    Theme t = Theme::default_theme();
    Decl cd = current_default("borderColor");
    check(
        t,
        {
            {"border", Decls{px("borderWidth", 1), cd}},
            {"border-x", Decls{px("borderLeftWidth", 1), px("borderRightWidth", 1), cd}},
            {"border-x-2", Decls{px("borderLeftWidth", 2), px("borderRightWidth", 2), cd}},
            {"border-t-red-500", Decls{rgba("borderTopColor", 0xFB2C36FF)}},
            {"border-[3px]", Decls{px("borderWidth", 3), cd}},
            {"border-current", Decls{decl::CurrentColor{1, K("borderColor")}}},
            {"rounded", Decls{px("borderRadius", 4)}},
            {"rounded-full", Decls{px("borderRadius", 9999)}},
            {"rounded-t", Decls{px("borderTopLeftRadius", 4), px("borderTopRightRadius", 4)}},
            {"rounded-t-lg", Decls{px("borderTopLeftRadius", 8), px("borderTopRightRadius", 8)}},
            {"rounded-ss-lg", Decls{px("borderTopStartRadius", 8)}},
            {"rounded-[-2px]", NONE},
            {"outline", Decls{*utilities::parse(t, "outline-1")}},
            {"outline-2", Decls{px("outlineWidth", 2),
                                decl::Default{K("outlineStyle"), *parse_value(K("outlineStyle"), "solid")},
                                current_default("outlineColor")}},
            {"outline-[3px]", Decls{*utilities::parse(t, "outline-3")}},
            {"outline-blue-500", Decls{rgba("outlineColor", 0x2B7FFFFF)}},
            {"-outline-offset-2", Decls{number("outlineOffset", -2)}},
            {"outline-offset-[50%]", NONE},
            {"ring", Decls{prt(PartKind::RingWidth, 1)}},
            {"-ring", NONE},
            {"ring-2", Decls{prt(PartKind::RingWidth, 2)}},
            {"ring-[3px]", Decls{prt(PartKind::RingWidth, 3)}},
            {"ring-[0.5rem]", Decls{prt(PartKind::RingWidth, 8)}},
            {"ring-[3]", NONE},
            {"ring-[0]", Decls{prt(PartKind::RingWidth, 0)}},
            {"ring-offset-4", Decls{prt(PartKind::RingOffsetWidth, 4)}},
            {"inset-ring-2", Decls{prt(PartKind::InsetRingWidth, 2)}},
            {"ring-red-500", Decls{part(Part::color(PartKind::RingColor, Color(0xFB2C36FF)))}},
            {"shadow-red-500", Decls{part(Part::color(PartKind::ShadowColor, Color(0xFB2C36FF)))}},
            {"shadow-current/20", Decls{decl::CurrentColorPart{0.2f, 0}}},
            {"inset-shadow", NONE},
            {"drop-shadow-none", Decls{part(Part{PartKind::DropShadowLayers, Shared<effects::Filter>{}})}},
            {"backdrop-opacity-50",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(6, 0.5f), true, 6}})}},
            {"saturate-150",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(7, 1.5f), false, 6}})}},
            {"-hue-rotate-90",
             Decls{part(Part{PartKind::FilterEntry,
                             FilterSlot{filter_of(4, -90 * float(M_PI / 180.0)), false, 4}})}},
            {"blur", Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(0, 8), false, 0}})}},
            {"blur-none", Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(0, 0), false, 0}})}},
            {"border-[length:2px]", Decls{px("borderWidth", 2), cd}},
            {"border-[color:red]", Decls{rgba("borderColor", 0xFF0000FF)}},
            {"border-[currentColor]", Decls{decl::CurrentColor{1, K("borderColor")}}},
            {"border-current/50", Decls{decl::CurrentColor{0.5f, K("borderColor")}}},
            {"border-y-red-500/50",
             Decls{rgba("borderTopColor", 0xFB2C3680), rgba("borderBottomColor", 0xFB2C3680)}},
            {"border-x-current", Decls{decl::CurrentColor{1, K("borderLeftColor")},
                                       decl::CurrentColor{1, K("borderRightColor")}}},
            {"border-s-2", Decls{px("borderStartWidth", 2), cd}},
            {"border-e", Decls{px("borderEndWidth", 1), cd}},
            {"border-[3]", NONE},
            {"-border-2", NONE},
            {"rounded-none", Decls{px("borderRadius", 0)}},
            {"rounded-[0.5rem]", Decls{px("borderRadius", 8)}},
            {"rounded-[12]", NONE},
            {"rounded-es", Decls{px("borderBottomStartRadius", 4)}},
            {"rounded-l-full", Decls{px("borderTopLeftRadius", 9999), px("borderBottomLeftRadius", 9999)}},
            {"rounded-s-xl", Decls{px("borderTopStartRadius", 12), px("borderBottomStartRadius", 12)}},
            {"outline-current", Decls{decl::CurrentColor{1, K("outlineColor")}}},
            {"outline-dashed", Decls{txt("outlineStyle", "dashed"), px_default("outlineWidth", 3),
                                     current_default("outlineColor")}},
            {"outline-none", Decls{txt("outlineStyle", "none")}},
            {"outline-[10%]", NONE},
            {"outline-offset-4", Decls{number("outlineOffset", 4)}},
            {"outline-offset-[3px]", Decls{number("outlineOffset", 3)}},
            {"inset-ring", Decls{prt(PartKind::InsetRingWidth, 1)}},
            {"inset-ring-red-500", Decls{part(Part::color(PartKind::InsetRingColor, Color(0xFB2C36FF)))}},
            {"inset-ring-current", Decls{decl::CurrentColorPart{1, 5}}},
            {"ring-offset-current", Decls{decl::CurrentColorPart{1, 6}}},
            {"ring-offset-white", Decls{part(Part::color(PartKind::RingOffsetColor, Color(0xFFFFFFFF)))}},
            {"ring-current/50", Decls{decl::CurrentColorPart{0.5f, 4}}},
            {"ring-inset", Decls{part(Part::of(PartKind::RingInset))}},
            {"inset-shadow-sm", Decls{part(Part{PartKind::InsetShadowLayers,
                                                Shared<effects::BoxShadow>(t.inset_shadows.at("sm"))})}},
            {"inset-shadow-current", Decls{decl::CurrentColorPart{1, 1}}},
            {"inset-shadow-red-500", Decls{part(Part::color(PartKind::InsetShadowColor, Color(0xFB2C36FF)))}},
            {"shadow",
             Decls{part(Part{PartKind::ShadowLayers, Shared<effects::BoxShadow>(t.shadows.at(""))})}},
            {"shadow-none", Decls{part(Part{PartKind::ShadowLayers, Shared<effects::BoxShadow>{}})}},
            {"shadow-[0_2px_4px_red]",
             Decls{part(Part{PartKind::ShadowLayers,
                             Shared<effects::BoxShadow>(*css_box_shadows("0 2px 4px red"))})}},
            {"shadow-nope", NONE},
            {"drop-shadow",
             Decls{part(Part{PartKind::DropShadowLayers, Shared<effects::Filter>(drop_shadows(t, ""))})}},
            {"drop-shadow-md",
             Decls{part(Part{PartKind::DropShadowLayers, Shared<effects::Filter>(drop_shadows(t, "md"))})}},
            {"drop-shadow-red-500", Decls{part(Part::color(PartKind::DropShadowColor, Color(0xFB2C36FF)))}},
            {"drop-shadow-current", Decls{decl::CurrentColorPart{1, 3}}},
            {"text-shadow-red-500", Decls{part(Part::color(PartKind::TextShadowColor, Color(0xFB2C36FF)))}},
            {"text-shadow-current", Decls{decl::CurrentColorPart{1, 2}}},
            {"text-shadow-sm/x", NONE},
            {"text-shadow-lg",
             Decls{part(Part{PartKind::TextShadowLayers, Shared<TextShadow>(t.text_shadows.at("lg"))})}},
            {"text-shadow-none", Decls{part(Part{PartKind::TextShadowLayers, Shared<TextShadow>{}})}},
            {"backdrop-blur", Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(0, 8), true, 0}})}},
            {"backdrop-blur-xl",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(0, 24), true, 0}})}},
            {"blur-[2px]", Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(0, 2), false, 0}})}},
            {"blur-[2]", NONE},
            {"backdrop-hue-rotate-90",
             Decls{part(
                 Part{PartKind::FilterEntry, FilterSlot{filter_of(4, 90 * float(M_PI / 180.0)), true, 4}})}},
            {"brightness-50",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(1, 0.5f), false, 1}})}},
            {"contrast-[1.5]",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(2, 1.5f), false, 2}})}},
            {"grayscale-50",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(3, 0.5f), false, 3}})}},
            {"invert-[25%]",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(5, 0.25f), false, 5}})}},
            {"sepia-0", Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(8, 0), false, 7}})}},
            {"backdrop-saturate-200",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(7, 2), true, 7}})}},
            {"backdrop-brightness-12.5", NONE},
            {"opacity-filter", NONE},
            {"grayscale", Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(3, 1), false, 3}})}},
            {"backdrop-invert",
             Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(5, 1), true, 5}})}},
            {"filter-none", Decls{part(Part{PartKind::FilterNone, Backdrop{false}})}},
            {"backdrop-filter-none", Decls{part(Part{PartKind::FilterNone, Backdrop{true}})}},
        });
}

TEST(Utilities, ShadowAlphaModifiers) {
    Theme t = Theme::default_theme();
    auto md = utilities::parse(t, "shadow-md/50");
    ASSERT_TRUE(md);
    ASSERT_EQ(md->size(), 2u);
    const auto& layers =
        std::get<Shared<effects::BoxShadow>>(std::get<decl::PartDecl>((*md)[0]).part.payload);
    ASSERT_EQ(layers->size(), 2u);
    for (const auto& layer : *layers) EXPECT_EQ(shadow_color(layer).a(), 128);
    EXPECT_EQ(std::get<decl::PartDecl>((*md)[1]).part, Part::of(PartKind::ShadowAlpha, 0.5f));

    auto inset = utilities::parse(t, "inset-shadow-[0_1px_red]");
    ASSERT_TRUE(inset);
    const auto& inset_layers =
        std::get<Shared<effects::BoxShadow>>(std::get<decl::PartDecl>((*inset)[0]).part.payload);
    ASSERT_EQ(inset_layers->size(), 1u);
    EXPECT_TRUE(inset_layers->front().inset);

    auto text = utilities::parse(t, "text-shadow-sm/40");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 2u);
    const auto& text_layers = std::get<Shared<TextShadow>>(std::get<decl::PartDecl>((*text)[0]).part.payload);
    for (const auto& layer : *text_layers) EXPECT_EQ(text_shadow_color(layer).a(), 102);
}

TEST(Utilities, TransformsAndTiming) {
    Theme t = Theme::default_theme();
    check(t,
          {
              {"-translate-x-1/2", Decls{part(Part{PartKind::TranslateX, TranslateLength{-0.5f, true}})}},
              {"translate-4", Decls{part(Part{PartKind::TranslateX, TranslateLength{16, false}}),
                                    part(Part{PartKind::TranslateY, TranslateLength{16, false}})}},
              {"translate-full", Decls{part(Part{PartKind::TranslateX, TranslateLength{1, true}}),
                                       part(Part{PartKind::TranslateY, TranslateLength{1, true}})}},
              {"rotate-45", Decls{prt(PartKind::Rotate, 45)}},
              {"-rotate-x-12", Decls{prt(PartKind::RotateX, -12)}},
              {"skew-3", Decls{prt(PartKind::SkewX, 3), prt(PartKind::SkewY, 3)}},
              {"scale-150", Decls{prt(PartKind::ScaleX, 1.5f), prt(PartKind::ScaleY, 1.5f)}},
              {"scale-x-[1.25]", Decls{prt(PartKind::ScaleX, 1.25f)}},
              {"scale-2.5", NONE},
              {"-scale-y-100", Decls{prt(PartKind::ScaleY, -1)}},
              {"perspective-none", Decls{part(Part{PartKind::Perspective, std::optional<float>()})}},
              {"perspective-[800px]", Decls{part(Part{PartKind::Perspective, std::optional<float>(800)})}},
              {"perspective-[50rem]", Decls{part(Part{PartKind::Perspective, std::optional<float>(800)})}},
              {"perspective-[800]", NONE},
              {"perspective-near", Decls{part(Part{PartKind::Perspective, std::optional<float>(300)})}},
              {"origin-top-left", Decls{txt("transformOrigin", "top left")}},
              {"origin-left-top", NONE},
              {"object-left-top", Decls{txt("objectPosition", "left top")}},
              {"object-top-left", Decls{txt("objectPosition", "left top")}},
              {"duration-150", Decls{prt(PartKind::TransitionDuration, 150)}},
              {"duration-[1.5s]", Decls{prt(PartKind::TransitionDuration, 1500)}},
              {"duration-[-1ms]", NONE},
              {"delay-75", Decls{prt(PartKind::TransitionDelay, 75)}},
              {"ease-[cubic-bezier(0.4,0,0.2,1)]",
               Decls{part(Part{PartKind::TransitionEase, Ease{0.4f, 0, 0.2f, 1}})}},
              {"ease-[cubic-bezier(0.4,0,0.2)]", NONE},
              {"ease-[cubic-bezier(0.4,0,x,0.2,1)]",
               Decls{part(Part{PartKind::TransitionEase, Ease{0.4f, 0, 0.2f, 1}})}},
              {"ease-in-out", Decls{part(Part{PartKind::TransitionEase, Ease{0.4f, 0, 0.2f, 1}})}},
              {"translate-y-px", Decls{part(Part{PartKind::TranslateY, TranslateLength{1, false}})}},
              {"-translate-y-px", Decls{part(Part{PartKind::TranslateY, TranslateLength{-1, false}})}},
              {"translate-x-[10%]", Decls{part(Part{PartKind::TranslateX, TranslateLength{0.1f, true}})}},
              {"-translate-x-full", Decls{part(Part{PartKind::TranslateX, TranslateLength{-1, true}})}},
              {"translate-x-auto", NONE},
              {"translate-x-1/0", NONE},
              {"rotate-[0.5turn]", Decls{prt(PartKind::Rotate, 180)}},
              {"rotate-z-90", Decls{prt(PartKind::RotateZ, 90)}},
              {"rotate-y-[90deg]", Decls{prt(PartKind::RotateY, 90)}},
              {"rotate-7.5", NONE},
              {"skew-x-12", Decls{prt(PartKind::SkewX, 12)}},
              {"-skew-y-6", Decls{prt(PartKind::SkewY, -6)}},
              {"-skew-3", Decls{prt(PartKind::SkewX, -3), prt(PartKind::SkewY, -3)}},
              {"scale-[150%]", Decls{prt(PartKind::ScaleX, 1.5f), prt(PartKind::ScaleY, 1.5f)}},
              {"scale-y-[0.5]", Decls{prt(PartKind::ScaleY, 0.5f)}},
              {"-scale-50", Decls{prt(PartKind::ScaleX, -0.5f), prt(PartKind::ScaleY, -0.5f)}},
              {"-rotate-0", Decls{prt(PartKind::Rotate, 0)}},
              {"-translate-x-0", Decls{part(Part{PartKind::TranslateX, TranslateLength{0, false}})}},
              {"-hue-rotate-0",
               Decls{part(Part{PartKind::FilterEntry, FilterSlot{filter_of(4, 0), false, 4}})}},
              {"perspective-[0]", Decls{part(Part{PartKind::Perspective, std::optional<float>(0)})}},
              {"perspective-dramatic", Decls{part(Part{PartKind::Perspective, std::optional<float>(100)})}},
              {"perspective-500", NONE},
              {"origin-center", Decls{txt("transformOrigin", "center")}},
              {"origin-bottom-right", Decls{txt("transformOrigin", "bottom right")}},
              {"origin-[10px_20px]", Decls{txt("transformOrigin", "10px 20px")}},
              {"object-center", Decls{txt("objectPosition", "center")}},
              {"object-right-bottom", Decls{txt("objectPosition", "right bottom")}},
              {"object-[25%_75%]", Decls{value(K("objectPosition"), *object_position_value("25% 75%"))}},
              {"object-middle", NONE},
              {"ease-linear", Decls{part(Part{PartKind::TransitionEase, Ease{0, 0, 1, 1}})}},
              {"ease-[cubic-bezier(0.4,_0,_0.2,_1)]",
               Decls{part(Part{PartKind::TransitionEase, Ease{0.4f, 0, 0.2f, 1}})}},
              {"ease-[steps(4)]", NONE},
              {"ease-fast", NONE},
              {"delay-[250ms]", Decls{prt(PartKind::TransitionDelay, 250)}},
              {"duration-[2]", Decls{prt(PartKind::TransitionDuration, 2)}},
              {"duration-1.5", NONE},
              {"-duration-150", NONE},
              {"cursor-nope", NONE},
              {"cursor-[nope]", NONE},
              {"transition-colors", Decls{part(Part{PartKind::TransitionProperty, Byte{1}})}},
              {"transition-all", Decls{part(Part{PartKind::TransitionProperty, Byte{31}})}},
              {"transition-none", Decls{part(Part::of(PartKind::TransitionNone))}},
              {"ease-initial", Decls{part(Part{PartKind::TransitionEase, Ease{0.25f, 0.1f, 0.25f, 1}})}},
              {"animate-spin", Decls{part(Part{PartKind::BuiltinAnimation, Byte{0}})}},
              {"animate-bounce", Decls{part(Part{PartKind::BuiltinAnimation, Byte{3}})}},
              {"transform-none", Decls{part(Part::of(PartKind::TransformNone))}},
              {"translate-none", Decls{part(Part::of(PartKind::TranslateNone))}},
              {"scale-none", Decls{part(Part::of(PartKind::ScaleNone))}},
              {"rotate-none", Decls{part(Part::of(PartKind::RotateNone))}},
              {"transform-gpu", Decls{}},
          });
    EXPECT_EQ(utilities::parse(t, "cursor-pointer"), utilities::parse(t, "cursor-[pointer]"));
    EXPECT_TRUE(utilities::parse(t, "cursor-pointer").has_value());
}

TEST(Utilities, RemInArbitraryValuesFollowsTheThemeRemSize) {
    Theme t = Theme::default_theme();
    t.rem = 20;
    EXPECT_EQ(utilities::parse(t, "w-[1.5rem]"), utilities::parse(t, "w-[30px]"));
    EXPECT_EQ(utilities::parse(t, "w-[1.5remx]"), std::nullopt);
    auto quoted = utilities::parse(t, "font-['1rem']");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(*quoted, Decls{txt("fontFamily", "1rem")});
}

}  // namespace
}  // namespace kiv_core::classes::utilities
