#include "kiv-base/lib/registry.h"

#include "kiv-core/element/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base {
namespace {

TEST(BaseRegistry, IsTheKivBaseSetWithItsRuntimeValuesInOrder) {
    const auto set = registry();
    ASSERT_TRUE(set.ui_specifier().has_value());
    EXPECT_EQ(*set.ui_specifier(), "kiv/base");
    EXPECT_EQ(set.native_value_names(),
              (std::vector<std::string>{"NavStack", "NavPage", "Dialog", "createNavStack", "Input"}));
    // The runtime values are names a script imports, not components the set can make.
    for (const std::string& name : set.native_value_names()) {
        EXPECT_FALSE(set.make(name).has_value()) << name;
    }
}

// A UI theme set on a core reaches the library's theme reader through the merged sets, unless a set
// merged before it brings its own reader.
TEST(BaseRegistry, ThemesAreReadByTheLibraryUnlessAnEarlierSetReadsThem) {
    using kiv_core::element::component::Registry;
    std::vector<Registry> sets;
    sets.push_back(registry());
    const Registry merged = Registry::merged(sets);
    const auto standard = merged.tokens(std::nullopt);
    ASSERT_TRUE(standard.has_value() && standard->has_value());
    const auto dusk = merged.tokens(R"({"cssVars":{"theme":{"card":"#202040"}}})");
    ASSERT_TRUE(dusk.has_value() && dusk->has_value()) << (dusk && !*dusk ? dusk->error() : "");
    EXPECT_NE((*dusk)->first.color("card"), (*standard)->first.color("card"));
    const auto broken = merged.tokens("{not json");
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(broken->has_value());

    std::vector<Registry> earlier;
    earlier.push_back(Registry::ui_set("app/own").with_tokens(
        [](std::optional<std::string_view>) -> kiv_core::element::component::TokensResult {
            return tl::unexpected(std::string("own reader"));
        }));
    earlier.push_back(registry());
    const auto own = Registry::merged(earlier).tokens(std::nullopt);
    ASSERT_TRUE(own.has_value());
    ASSERT_FALSE(own->has_value());
    EXPECT_EQ(own->error(), "own reader");
}

}  // namespace
}  // namespace kiv_base
