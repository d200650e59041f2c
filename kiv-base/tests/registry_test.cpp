#include "kiv-base/lib/registry.h"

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

}  // namespace
}  // namespace kiv_base
