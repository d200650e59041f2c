// Design tokens, themes and the class lists of components: what a token change costs, the user
// class of a component, given attributes, and the bounded cache of class-list merges.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::style::AdaptiveColor;
using element::tokens::Tokens;
using ClassRef = std::shared_ptr<const ::kiv_core::classes::ClassList>;

Tokens brand_tokens(uint32_t rgb) {
    Tokens t;
    t.set_color("brand", AdaptiveColor::rgb(rgb, rgb));
    return t;
}

size_t token_command_count(const Core& core) {
    size_t n = 0;
    for (const auto& [id, command] : core.commands) n += std::holds_alternative<ops::command::Tokens>(command);
    return n;
}

ClassRef token_list_of(std::vector<std::string> names) {
    std::vector<::kiv_core::classes::Rule> rules;
    return std::make_shared<const ::kiv_core::classes::ClassList>(
        ::kiv_core::classes::ClassList::from_rules(std::move(rules), std::move(names)));
}

class TokenStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    // An empty instance on script node #2 under the root.
    Instance& instance() {
        if (!h.core.comps().instance(2)) {
            h.create(2);
            h.insert(1, 2);
            add_instance(h.core, 2, nullptr, inner::Empty{});
            h.core.render_components();
        }
        return *h.core.comps().instance(2);
    }
};

TEST_F(TokenStage, HostTokensRepeatingTheApplicationsChangeNothing) {
    h.core.set_tokens(brand_tokens(0x112233));
    EXPECT_EQ(token_command_count(h.core), 1u);
    h.core.set_host_tokens(brand_tokens(0x112233));
    EXPECT_EQ(token_command_count(h.core), 1u) << "no command for an unchanged effective set";
}

TEST_F(TokenStage, HostTokensWinAndTheirRemovalRestoresTheApplicationsValue) {
    h.core.set_tokens(brand_tokens(0x112233));
    h.core.set_host_tokens(brand_tokens(0xAA0000));
    const auto& c = h.core.comps();
    EXPECT_EQ(c.tokens->color("brand"), AdaptiveColor::rgb(0xAA0000, 0xAA0000));
    h.core.set_host_tokens(std::nullopt);
    EXPECT_EQ(c.tokens->color("brand"), AdaptiveColor::rgb(0x112233, 0x112233));
    EXPECT_EQ(token_command_count(h.core), 3u);
}

TEST_F(TokenStage, TheSansFontTokenSetsTheDefaultFamilyAndItsRemovalClearsIt) {
    Tokens t;
    t.set_font("font-sans", "Inter");
    h.core.set_tokens(t);
    EXPECT_EQ(h.core.comps().default_font_family, std::optional<std::string>("Inter"));
    h.core.set_tokens(Tokens{});
    EXPECT_FALSE(h.core.comps().default_font_family);
}

TEST_F(TokenStage, AThemeSwitchRestylesTheUserClassesThatReadTokens) {
    h.core.set_tokens(brand_tokens(0x112233));
    Instance& inst = instance();
    inst.user_class = "bg-brand";
    h.core.update_user_class(2);
    const ClassRef before = inst.user;
    ASSERT_TRUE(before);
    h.core.render_components();
    ASSERT_FALSE(inst.queued);
    h.core.set_tokens(brand_tokens(0x00AA00));
    EXPECT_NE(inst.user, before) << "the class list is read again under the new tokens";
    EXPECT_TRUE(inst.queued) << "and the component renders again";
}

TEST_F(TokenStage, TheUserClassIsTheClassStringFollowedByTheNames) {
    Instance& inst = instance();
    inst.user_class = "p-2";
    inst.user_class_names = {"m-1", "flex"};
    h.core.update_user_class(2);
    EXPECT_EQ(inst.user, h.core.class_core.engine->get("p-2 m-1 flex").list);
    inst.user_class = "   ";
    inst.user_class_names.clear();
    h.core.update_user_class(2);
    EXPECT_FALSE(inst.user);
}

TEST_F(TokenStage, GivenAttributesRenderOnlyWhenTheyChange) {
    Instance& inst = instance();
    Attrs given;
    given.label = SharedString("x");
    h.core.set_given(2, given);
    ASSERT_TRUE(inst.attrs);
    EXPECT_TRUE(inst.queued);
    h.core.render_components();
    inst.attrs_changed = false;
    h.core.set_given(2, given);
    EXPECT_FALSE(inst.queued) << "equal attributes render nothing";
    h.core.set_given(2, Attrs{});
    EXPECT_FALSE(inst.attrs) << "default attributes clear them";
    EXPECT_TRUE(inst.attrs_changed);
    EXPECT_TRUE(inst.queued);
}

TEST_F(TokenStage, MergesAreCachedByIdentityAndTheCacheIsBounded) {
    ClassRef a = token_list_of({"a"});
    ClassRef b = token_list_of({"b"});
    EXPECT_EQ(h.core.merge_user(a, nullptr), a);
    EXPECT_EQ(h.core.merge_user(nullptr, b), b);
    ClassRef first = h.core.merge_user(a, b);
    EXPECT_EQ(h.core.merge_user(a, b), first) << "the same pair gives the very same list";
    auto& cache = h.core.comps().merge_cache;
    std::vector<ClassRef> held;
    while (cache.size() < Components::MERGE_CACHE_LIMIT) {
        held.push_back(token_list_of({"x"}));
        h.core.merge_user(a, held.back());
    }
    EXPECT_EQ(h.core.merge_user(a, b), first) << "a hit does not empty a full cache";
    held.push_back(token_list_of({"y"}));
    h.core.merge_user(a, held.back());
    EXPECT_EQ(cache.size(), 1u) << "the miss after 4,096 entries empties the cache first";
}

TEST_F(TokenStage, AThemeWithoutAUISetThatReadsThemesIsLoggedAndChangesNothing) {
    log::Capture capture;
    h.core.set_ui_theme("{}");
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_EQ(capture.lines().back().message, "theme: no UI set reads themes");
    EXPECT_EQ(token_command_count(h.core), 0u);
}

element::component::TokensResult token_theme_with_skips(std::optional<std::string_view>) {
    return std::pair(brand_tokens(0x123456), std::vector<std::string>{"first", "second"});
}

TEST_F(TokenStage, SkippedThemeEntriesAreLoggedInOrderAndTheTokensInstalled) {
    log::Capture capture;
    h.core.comps().registry = std::make_shared<const element::component::Registry>(
        element::component::Registry().with_tokens(&token_theme_with_skips));
    h.core.set_ui_theme("{}");
    std::vector<std::string> warnings;
    for (const auto& line : capture.lines())
        if (line.target == "kiv_core::core::components") warnings.push_back(line.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{"theme: first, ignored", "theme: second, ignored"}));
    EXPECT_EQ(h.core.comps().tokens->color("brand"), AdaptiveColor::rgb(0x123456, 0x123456));
}

element::component::TokensResult token_theme_by_name(std::optional<std::string_view> theme) {
    return std::pair(brand_tokens(theme && *theme == "dusk" ? 0x202040 : 0xFFFFFF), std::vector<std::string>{});
}

TEST_F(TokenStage, TheUiThemePropertyInstallsTheTokensItsUISetReads) {
    h.core.comps().registry = std::make_shared<const element::component::Registry>(
        element::component::Registry().with_tokens(&token_theme_by_name));
    h.prop(1, ops::Prop(ops::prop::UiTheme{"dusk"}));
    ASSERT_TRUE(h.core.comps().tokens);
    EXPECT_EQ(h.core.comps().tokens->color("brand"), AdaptiveColor::rgb(0x202040, 0x202040));
    EXPECT_EQ(token_command_count(h.core), 1u);
}

// --- installing the registry of UI sets ---

element::component::TokensResult token_theme_default_or_named(std::optional<std::string_view> theme) {
    return std::pair(brand_tokens(theme ? 0x303030 : 0xABCDEF), std::vector<std::string>{});
}
element::component::TokensResult token_theme_failing(std::optional<std::string_view>) {
    return tl::unexpected(std::string("unreadable"));
}

TEST_F(TokenStage, InstallingTheRegistryTakesItsTokensRunsItsSetupsInTheRuntimeAndKeepsItForThemes) {
    std::vector<bool> setups;
    // The hook comes from the second set: merging takes it from whichever set has one.
    std::vector<element::component::Registry> sets;
    sets.push_back(element::component::Registry::ui_set("kiv/base").setup(
        [&setups] { setups.push_back(element::reactive::NativeHost::try_graph() != nullptr); }));
    sets.push_back(element::component::Registry::ui_set("tidings/native").with_tokens(&token_theme_default_or_named));
    h.core.set_components(element::component::Registry::merged(sets));
    EXPECT_EQ(setups, std::vector<bool>{true}) << "one setup run, with the component runtime entered";
    ASSERT_TRUE(h.core.comps().tokens);
    EXPECT_EQ(h.core.comps().tokens->color("brand"), AdaptiveColor::rgb(0xABCDEF, 0xABCDEF));
    h.core.set_ui_theme("{}");
    EXPECT_EQ(h.core.comps().tokens->color("brand"), AdaptiveColor::rgb(0x303030, 0x303030));
    EXPECT_EQ(setups.size(), 1u) << "a theme runs no setup again";
}

TEST_F(TokenStage, ARegistryWhoseTokensCannotBeReadLeavesTheApplicationsTokens) {
    h.core.set_tokens(brand_tokens(0x111111));
    h.core.set_components(element::component::Registry::ui_set("kiv/base").with_tokens(&token_theme_failing));
    EXPECT_EQ(h.core.comps().tokens->color("brand"), AdaptiveColor::rgb(0x111111, 0x111111));
    EXPECT_TRUE(h.core.comps().registry);
    h.core.set_components(element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(h.core.comps().tokens->color("brand"), AdaptiveColor::rgb(0x111111, 0x111111));
}

}  // namespace
}  // namespace kiv_core::core::components
