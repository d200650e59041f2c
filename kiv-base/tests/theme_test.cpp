#include "kiv-base/theme/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kiv-core/element/tokens.h"

namespace kiv_base::theme {
namespace {

using kiv_core::color::Hsla;

Hsla css(std::string_view text) { return *Hsla::from_str(text); }
AdaptiveColor pair(std::string_view light, std::string_view dark) { return {css(light), css(dark)}; }

// The default tokens with a document applied, and its warnings.
std::pair<Tokens, std::vector<std::string>> read(std::string_view document) {
    Tokens tokens = *default_tokens();
    auto warnings = apply(tokens, document);
    EXPECT_TRUE(warnings) << document;
    return {tokens, warnings ? *warnings : std::vector<std::string>{}};
}

TEST(Theme, DefaultTokensHoldTheShippedTheme) {
    const auto tokens = read_tokens(std::nullopt);
    ASSERT_TRUE(tokens);
    const auto& [set, warnings] = *tokens;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(set.colors().size(), COLOR_COUNT);
    EXPECT_EQ(set.numbers().size(), 1u);
    EXPECT_EQ(set.number("radius"), 10.0f);
    EXPECT_TRUE(set.fonts().empty());
    EXPECT_EQ(set.color("primary"), pair("oklch(0.205 0 0)", "oklch(0.922 0 0)"));
    EXPECT_EQ(set.color("border"), pair("oklch(0.922 0 0)", "oklch(1 0 0 / 10%)"));
    EXPECT_EQ(set.color("sidebar-primary"), pair("oklch(0.205 0 0)", "oklch(0.488 0.243 264.376)"));

    const auto theme = Theme::standard();
    for (size_t k = 0; k < COLOR_COUNT; ++k)
        EXPECT_EQ(theme->color(k), set.color(COLOR_TOKENS[k])) << COLOR_TOKENS[k];
    EXPECT_EQ(theme->radius, 10.0f);
    EXPECT_FALSE(theme->font_sans);
    EXPECT_FALSE(theme->font_mono);
}

TEST(Theme, DocumentsGiveTheirWarningsInOrder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"j({"cssVars":{"dark":{"primary":"#ff0000"}}})j", {}},
        {R"j({"name":"x"})j", {"no theme `{ \"cssVars\": { ... } }`"}},
        {R"j([1, 2])j", {"no theme `{ \"cssVars\": { ... } }`"}},
        {R"j({"cssVars":"red"})j", {"cssVars: expected an object"}},
        {R"j({"cssVars":{"light":[],"dark":5,"theme":{}}})j",
         {"cssVars.light: expected an object", "cssVars.dark: expected an object"}},
        {R"j({"cssVars":{"light":{"x":true,"y":null,"z":[1,{"a":2}]}}})j",
         {"cssVars.light.x: expected a CSS value, got true",
          "cssVars.light.z: expected a CSS value, got [1,{\"a\":2}]"}},
        {R"j({"cssVars":{"light":{"a":"var(--b)","b":"var(--a)"}}})j",
         {"`a` names itself", "`b` names itself"}},
        {R"j({"cssVars":{"light":{"a":"var(--a)"},"dark":{"b":"var(--b)"}}})j",
         {"`a` names itself", "`b` names itself"}},
        {R"j({"cssVars":{"light":{"ring":"var(--missing, #ff0000)"}}})j", {}},
        {R"j({"cssVars":{"light":{"ring":"var(--missing)"}}})j", {"`ring`: var(--missing) is no color"}},
        {R"j({"cssVars":{"light":{"ring":"var(--missing)"},"dark":{"ring":"rgb(1 2"}}})j",
         {"`ring`: var(--missing) is no color", "`ring`: rgb(1 2 is no color"}},
        {R"j({"cssVars":{"light":{"ring":"var(primary)"}}})j", {"`ring`: var() names no `--` variable"}},
        {R"j({"cssVars":{"light":{"ring":"var(-)"}}})j", {"`ring`: var() names no `--` variable"}},
        {R"j({"cssVars":{"light":{"ring":"var(--primary"}}})j", {"`ring`: unclosed var()"}},
        {R"j({"cssVars":{"theme":{"c":"red"},"dark":{"c":"bogus"}}})j",
         {"`c`: bogus is no color in the dark appearance"}},
        {R"j({"cssVars":{"theme":{"c":"nonsense"},"dark":{"c":"blue"}}})j",
         {"`c`: nonsense is no color in the light appearance"}},
        {R"j({"cssVars":{"theme":{"radius":"0.5rem","gap":"1em","w":"6px"}}})j", {}},
        {R"j({"cssVars":{"light":{"k":"#zz","l":"hsl(1 2 3)bold","m":"rgb(0 0 0)INSET","n":"RGB(1,2,3)x(","o":"oklch(1 0 0)foo\\","p":"rgb(1 2 3) bold","q":"VAR(--a)--x"}}})j",
         {"`k`: #zz is no color", "`l`: hsl(1 2 3)bold is no color", "`q`: VAR(--a)--x is no color"}},
        {R"j({"cssVars":{"light":{"font-sans":"\"Inter\", system-ui, sans-serif","font-mono":"system-ui, Menlo"}}})j",
         {}},
    };
    for (const auto& [document, expected] : cases) EXPECT_EQ(read(document).second, expected) << document;
}

TEST(Theme, DocumentsSetTheTokensTheyName) {
    const Tokens defaults = *default_tokens();
    {
        // Only the dark value changes; the light one comes from the tokens as they were.
        const auto [tokens, warnings] = read(R"j({"cssVars":{"dark":{"primary":"#ff0000"}}})j");
        EXPECT_EQ(tokens.color("primary"), (AdaptiveColor{defaults.color("primary")->light, css("#ff0000")}));
        EXPECT_EQ(tokens.color("ring"), defaults.color("ring"));
    }
    {
        const auto [tokens, warnings] =
            read(R"j({"cssVars":{"light":{"ring":"var(--missing, #ff0000)","x":"var(--primary)",
            "y":"var(--x)","z":"color-mix(in srgb, var(--w) 50%, white)","w":"#000000"}}})j");
        EXPECT_EQ(tokens.color("ring"), pair("#ff0000", "#ff0000"));
        EXPECT_EQ(tokens.color("x"), defaults.color("primary"));  // each appearance from base
        EXPECT_EQ(tokens.color("y"), defaults.color("primary"));
        EXPECT_EQ(tokens.color("z"),
                  pair("color-mix(in srgb, #000000 50%, white)", "color-mix(in srgb, #000000 50%, white)"));
    }
    {
        const auto [tokens, warnings] = read(R"j({"cssVars":{"light":{"ring":"var(--missing)"}}})j");
        EXPECT_EQ(tokens.color("ring"), defaults.color("ring"));  // kept
    }
    {
        const auto [tokens, warnings] = read(
            R"j({"cssVars":{"theme":{"c":"red"},"dark":{"c":"bogus","d":"blue"},"light":{"d":"nope"}}})j");
        EXPECT_EQ(tokens.color("c"), pair("red", "red"));
        EXPECT_EQ(tokens.color("d"), pair("blue", "blue"));
    }
    const std::vector<std::pair<std::string, std::optional<float>>> radii = {
        {R"j("0.5rem")j", 8.0f},   {R"j("6px")j", 6.0f},  {"4", 4.0f},           {R"j(" 2.5 ")j", 2.5f},
        {R"j("-1e1px")j", -10.0f}, {R"j("1em")j", 10.0f}, {R"j("rem")j", 10.0f}, {R"j("px")j", 10.0f},
        {R"j("1e39")j", 10.0f},    {R"j("nan")j", 10.0f},
    };
    for (const auto& [value, expected] : radii) {
        const auto [tokens, warnings] = read(R"j({"cssVars":{"theme":{"radius":)j" + value + "}}}");
        EXPECT_EQ(tokens.number("radius"), expected) << value;
    }
    const std::vector<std::pair<std::string, std::optional<std::string>>> fonts = {
        {R"j(\"Inter\", system-ui, sans-serif)j", "Inter"},
        {"system-ui, Inter", std::nullopt},
        {"'Fira Code' , monospace", "Fira Code"},
        {" '' ", std::nullopt},
        {"BlinkMacSystemFont", std::nullopt},
        {"blinkmacsystemfont", "blinkmacsystemfont"},
    };
    for (const auto& [value, expected] : fonts) {
        const auto [tokens, warnings] = read(R"j({"cssVars":{"light":{"font-sans":")j" + value + R"j("}}})j");
        const SharedString* font = tokens.font("font-sans");
        EXPECT_EQ(font ? std::optional<std::string>(std::string(font->view())) : std::nullopt, expected)
            << value;
        EXPECT_FALSE(tokens.color("font-sans"));
    }
    // "font-" alone is a font token too.
    EXPECT_EQ(std::string(read(R"j({"cssVars":{"light":{"font-":"3"}}})j").first.font("font-")->view()), "3");
}

TEST(Theme, TextThatIsNotJsonIsAnErrorAndChangesNothing) {
    for (const char* text : {"", "{", "cssVars", "{\"cssVars\": 1e999}", "[[[[[["}) {
        Tokens tokens = *default_tokens();
        const auto result = apply(tokens, text);
        ASSERT_FALSE(result) << text;
        EXPECT_TRUE(result.error().message.starts_with("not JSON: ")) << result.error().message;
        EXPECT_EQ(tokens.colors(), default_tokens()->colors());
        EXPECT_EQ(debug_text(result.error()), "ThemeError(" + result.error().message + ")");
    }
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(read_tokens(deep).error(), "not JSON: nested deeper than 512 levels");
    EXPECT_EQ(read_tokens("nope").error().substr(0, 10), "not JSON: ");
}

// A chain t00 -> t01 -> ... -> t<levels> of var() references ending in a colour.
std::string chain(size_t levels) {
    std::string out = R"j({"cssVars":{"light":{)j";
    for (size_t k = 0; k < levels; ++k) out += fmt::format(R"j("t{:03}":"var(--t{:03})",)j", k, k + 1);
    return out + fmt::format(R"j("t{:03}":"#123456"}}}}}})j", levels);
}

TEST(Theme, VarChainsStopAtTheirDepthLimit) {
    const auto [fits, fine] = read(chain(MAX_VAR_DEPTH));
    EXPECT_TRUE(fine.empty());
    EXPECT_EQ(fits.color("t000"), pair("#123456", "#123456"));

    // Only the first token's chain is too deep; the rest resolve, whatever order they are met in.
    const auto [over, warnings] = read(chain(MAX_VAR_DEPTH + 1));
    EXPECT_EQ(warnings, std::vector<std::string>{"`t000`: var() nests too deep"});
    EXPECT_FALSE(over.color("t000"));
    EXPECT_EQ(over.color("t001"), pair("#123456", "#123456"));
    std::string reversed = chain(MAX_VAR_DEPTH + 1);
    for (size_t k = 0; k <= MAX_VAR_DEPTH + 1; ++k) {
        // Renaming so that the deepest token sorts last and its tail is met (and kept) first.
        const std::string from = fmt::format("t{:03}", k);
        for (size_t at = reversed.find(from); at != std::string::npos; at = reversed.find(from, at + 4))
            reversed.replace(at, 4, fmt::format("u{:03}", 999 - k));
    }
    EXPECT_EQ(read(reversed).second, std::vector<std::string>{"`u999`: var() nests too deep"});
}

TEST(Theme, ALongChainIsReadOnceWhateverDepthItsTokensAreMetAt) {
    // Forty thousand levels: each token further than the limit from the colour is too deep, the
    // last ones resolve; reading it walks the chain once, not once per token.
    constexpr size_t LEVELS = 40000;
    std::string document = R"j({"cssVars":{"light":{)j";
    for (size_t k = 0; k < LEVELS; ++k) document += fmt::format(R"j("c{:05}":"var(--c{:05})",)j", k, k + 1);
    document += fmt::format(R"j("c{:05}":"#123456"}}}}}})j", LEVELS);
    const auto [tokens, warnings] = read(document);
    ASSERT_EQ(warnings.size(), LEVELS - MAX_VAR_DEPTH);
    EXPECT_EQ(warnings.front(), "`c00000`: var() nests too deep");
    EXPECT_EQ(warnings.back(), fmt::format("`c{:05}`: var() nests too deep", LEVELS - MAX_VAR_DEPTH - 1));
    EXPECT_FALSE(tokens.color(fmt::format("c{:05}", LEVELS - MAX_VAR_DEPTH - 1)));
    EXPECT_EQ(tokens.color(fmt::format("c{:05}", LEVELS - MAX_VAR_DEPTH)), pair("#123456", "#123456"));
    EXPECT_EQ(tokens.color(fmt::format("c{:05}", LEVELS - 1)), pair("#123456", "#123456"));
}

TEST(Theme, ChainsEndingInAnErrorGiveItWhereTheDepthAllows) {
    // b00 -> … -> b69, whose var() is never closed: a token reaching it within the limit gives that
    // error, one further away is too deep first.
    std::string broken = R"j({"cssVars":{"light":{)j";
    for (int k = 0; k < 69; ++k) broken += fmt::format(R"j("b{:02}":"var(--b{:02})",)j", k, k + 1);
    broken += R"j("b69":"var(--x"}}})j";
    std::vector<std::string> expected;
    for (int k = 0; k < 5; ++k) expected.push_back(fmt::format("`b{:02}`: var() nests too deep", k));
    for (int k = 5; k < 70; ++k) expected.push_back("`b69`: unclosed var()");
    EXPECT_EQ(read(broken).second, expected);

    // A chain leading into a cycle reports the cycle for the name met twice from each token.
    const auto [tokens, warnings] =
        read(R"j({"cssVars":{"light":{"p":"var(--q)","q":"var(--r)","r":"var(--q)","s":"var(--p, red)"}}})j");
    EXPECT_EQ(warnings, (std::vector<std::string>{"`q` names itself", "`q` names itself", "`r` names itself",
                                                  "`q` names itself"}));
}

TEST(Theme, DoubledReferencesResolveOncePerName) {
    // Each token names the next one twice: without keeping found colours this doubles per level.
    std::string document = R"j({"cssVars":{"light":{)j";
    for (int k = 0; k < 60; ++k)
        document += fmt::format(R"j("d{:02}":"color-mix(in srgb, var(--d{:02}) 50%, var(--d{:02}))",)j", k,
                                k + 1, k + 1);
    document += R"j("d60":"#808080"}}})j";
    const auto [tokens, warnings] = read(document);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(tokens.color("d00"), pair("#808080", "#808080"));
}

TEST(Theme, ThemesFallBackToTheDefaultTokens) {
    const auto empty = Theme::of(std::make_shared<const Tokens>());
    const auto standard = Theme::standard();
    for (size_t k = 0; k < COLOR_COUNT; ++k)
        EXPECT_EQ(empty->color(k), standard->color(k)) << COLOR_TOKENS[k];
    EXPECT_EQ(empty->radius, 10.0f);
    EXPECT_FALSE(empty->font_sans);

    const auto read = Theme::from_json_lenient(
        R"j({"cssVars":{"theme":{"radius":"4px","font-mono":"Menlo","brand":"#00ff00"},"light":{"card":"#111111"}}})j");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->warnings.empty());
    EXPECT_EQ(read->theme->card, pair("#111111", "#111111"));
    EXPECT_EQ(read->theme->primary, standard->primary);
    EXPECT_EQ(read->theme->radius, 4.0f);
    EXPECT_EQ(std::string(read->theme->font_mono->view()), "Menlo");
    EXPECT_EQ(read->theme->tokens->color("brand"), pair("#00ff00", "#00ff00"));
    const Tokens back = Theme::into_tokens(*read->theme);
    EXPECT_EQ(back.color("brand"), pair("#00ff00", "#00ff00"));

    const auto hooked = read_tokens(R"j({"cssVars":{"light":{"x":true}}})j");
    ASSERT_TRUE(hooked);
    EXPECT_EQ(hooked->second, std::vector<std::string>{"cssVars.light.x: expected a CSS value, got true"});
    EXPECT_EQ(hooked->first.colors().size(), COLOR_COUNT);
}

TEST(Theme, CurrentThemeIsKeptPerThreadByTokenHandle) {
    const auto tokens = std::make_shared<const Tokens>(*default_tokens());
    const auto first = current(tokens);
    EXPECT_EQ(current(tokens), first);  // the same handle: built once
    const auto copy = std::make_shared<const Tokens>(*tokens);
    const auto other = current(copy);
    EXPECT_NE(other, first);  // equal tokens, another handle: built again
    EXPECT_EQ(other->tokens, copy);
    EXPECT_NE(current(tokens), first);  // only the last one is kept
    std::shared_ptr<const Theme> elsewhere;
    std::thread([&] { elsewhere = current(tokens); }).join();
    EXPECT_EQ(elsewhere->tokens, tokens);
}

}  // namespace
}  // namespace kiv_base::theme
