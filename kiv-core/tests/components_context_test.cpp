// A component placed among the children that one view gives another component sees the context
// that other component provides, and its owner lives under that component's view.

#include "kiv-core/core/components/components.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::Children;
using element::builder::ElNode;
using element::builder::View;
using element::component::ComponentElement;
using element::component::NoEvent;
using element::component::NoProps;
using element::prop::Prop;

struct Shade {
    std::string name;
};

std::vector<std::string> g_context_seen;

// Provides its shade to what it shows, its children included.
struct ShadeProps {
    Prop<Children> children = Prop<Children>(Children{});
    static std::vector<element::component::PropSpec> spec(element::component::TsTypes&) { return {}; }
    static ShadeProps initial() { return {}; }
    tl::expected<bool, element::PropError> set(std::string_view name, std::optional<element::call::AnyValue>) {
        return tl::make_unexpected(element::component::unknown_prop(name));
    }
    bool set_slot(std::string_view, std::optional<element::builder::Slot>) { return false; }
    void set_children(bool present) { children.set(Children{present}); }
    ShadeProps held() const { return ShadeProps{children.hold()}; }
    void update_from(const ShadeProps& o) { children.update_from(o.children); }
};
struct Shaded {
    using Props = ShadeProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::Shaded";
    static ElNode view(Props& props, uint32_t) {
        element::reactive::provide_context(Shade{"inner"});
        return View().child(props.children);
    }
};
struct Reader {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::Reader";
    static ElNode view(Props&, uint32_t) {
        auto shade = element::reactive::use_context<Shade>();
        g_context_seen.push_back(shade ? shade->name : "none");
        return View().w(10).h(10);
    }
};
struct Page {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::Page";
    static ElNode view(Props&, uint32_t) {
        element::reactive::provide_context(Shade{"page"});
        ElNode shaded = ComponentElement<Shaded>(ShadeProps::initial()).into_element();
        shaded.children.push_back(element::component::component_element<Reader>(NoProps{}));
        shaded.children.push_back(element::component::component_element<Reader>(NoProps{}));
        return View()
            .child(element::component::component_element<Reader>(NoProps{}))
            .child(std::move(shaded));
    }
};

TEST(ComponentContext, ChildrenGivenToAComponentRenderAfterItAndSeeItsContext) {
    g_context_seen.clear();
    testing::CoreHarness h;
    h.core.mount_root(element::component::Root::of<Page>([] { return NoProps{}; }));
    h.core.render_components();
    h.commit();
    std::sort(g_context_seen.begin(), g_context_seen.end());
    EXPECT_EQ(g_context_seen, (std::vector<std::string>{"inner", "inner", "page"}));
}

}  // namespace
}  // namespace kiv_core::core::components
