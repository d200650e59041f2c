#include "kiv-base/lib/registry.h"

#include "kiv-base/lib/parts.h"

#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/fatal.h"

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

// The controls built so far, in the library's order; each family built later takes its place among
// them. Every registration is a component of the set under its registered name, and nothing else is:
// the modules "Scrollbar" and "AlertDialog" come with their subsystems.
TEST(BaseRegistry, TheCoreFamilyRegistersItsControlsInTheLibrarysOrder) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::core_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Button", "Link", "Checkbox", "Radio", "RadioGroup", "Switch", "Tab",
                                               "Tabs", "Toggle", "ToggleGroup", "Toolbar", "ToolbarGroup",
                                               "ToolbarSeparator"}));

    const auto set = registry();
    EXPECT_EQ(set.component_count(), names.size() + parts::carousel_registrations().size());
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::core_registrations()) {
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        EXPECT_EQ(made->first->type_name, r.name);
        EXPECT_FALSE(made->first->reactive_children) << r.name;
        EXPECT_EQ(made->second->name(), r.name);
        made->second->cleanup();
    }
    EXPECT_EQ(set.module_count(), 0u);
    EXPECT_FALSE(set.make("AlertDialog"));
    EXPECT_EQ(set.scrollbars_hook(), nullptr);

    // The step adds to the set it is given.
    const auto alone = parts::core(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), names.size());
    EXPECT_TRUE(alone.native_value_names().empty());
}

// The carousel family follows the core family, its root first, then the track and slides, the
// controls and the pagination with its dots; none of them takes reactive children.
TEST(BaseRegistry, TheCarouselFamilyRegistersItsPartsInTheLibrarysOrder) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::carousel_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Carousel", "CarouselContent", "CarouselItem", "CarouselPrevious",
                                               "CarouselNext", "CarouselPagination", "CarouselPaginationItem"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::carousel_registrations()) {
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        EXPECT_EQ(made->first->type_name, r.name);
        EXPECT_EQ(made->second->name(), r.name);
        made->second->cleanup();
    }
    const auto alone = parts::carousel(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), names.size());
    EXPECT_EQ(alone.module_count(), 0u);
}

// An application's own set that exports one of the library's names clashes with it when merged.
TEST(BaseRegistry, ASecondSetExportingTheLibrarysNamesClashesWhenMerged) {
    using kiv_core::element::component::Registry;
    std::vector<Registry> sets;
    sets.push_back(registry());
    sets.push_back(parts::core(Registry::ui_set("app/own")));
    try {
        Registry::merged(sets);
        ADD_FAILURE() << "merged without a clash";
    } catch (const kiv_core::Fatal& clash) {
        const std::string message = clash.what();
        EXPECT_NE(message.find("is registered twice, by two UI sets"), std::string::npos) << message;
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
