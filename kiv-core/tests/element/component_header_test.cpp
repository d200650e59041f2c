// Only the component header: every template it declares must be usable from it alone.
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

namespace kiv_core::element::component {
namespace {

struct Badge {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "tests::HeaderOnlyBadge";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

TEST(ComponentHeader, MakesAnInstanceAndAnElementWithNothingElseIncluded) {
    reactive::Runtime rt;
    reactive::Entered entered = rt.enter();
    std::unique_ptr<AnyInstance> instance = make_instance<Badge>();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->name(), "tests::HeaderOnlyBadge");
    ElNode element = component_element<Badge>(NoProps{});
    EXPECT_TRUE(std::holds_alternative<builder::kind::Component>(element.kind));
    instance->cleanup();
}

}  // namespace
}  // namespace kiv_core::element::component
