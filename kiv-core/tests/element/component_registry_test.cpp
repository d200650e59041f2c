#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"

#include <gtest/gtest.h>

namespace kiv_core::element::component {
namespace {

template <int N>
struct Widget {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = N == 0 ? "lib::a::Menu" : N == 1 ? "lib::b::Menu" : "lib::Button";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

template <typename F>
std::string fatal_of(F&& f) {
    try {
        f();
    } catch (const Fatal& e) {
        return e.what();
    }
    return "(no fatal error)";
}

TEST(Registry, SameComponentTwiceNamesTheSetOrNothing) {
    EXPECT_EQ(fatal_of([] { Registry::ui_set("kiv/base").register_component<Widget<0>>().register_component<Widget<0>>(); }),
              "component `lib::a::Menu` is registered twice in `kiv/base`");
    EXPECT_EQ(fatal_of([] { Registry().register_component<Widget<0>>().register_component<Widget<0>>(); }),
              "component `lib::a::Menu` is registered twice");
}

TEST(Registry, TwoTypesWithOneDisplayNameClash) {
    EXPECT_EQ(fatal_of([] { Registry::ui_set("s").register_component<Widget<0>>().register_component<Widget<1>>(); }),
              "components `lib::a::Menu` and `lib::b::Menu` are both exported as `Menu` in `s`: rename one");
}

TEST(Registry, SubmodulesLieUnderTheParentsPath) {
    EXPECT_EQ(Registry::ui_set("kiv/base").submodule(Registry::ui_set("kiv/base/plot")).sets().size(), 2u);
    EXPECT_EQ(fatal_of([] { Registry::ui_set("kiv/base").submodule(Registry::ui_set("kiv/baseplot")); }),
              "a submodule is a UI set under a path of its set's specifier: Some(\"kiv/baseplot\") under Some(\"kiv/base\")");
    EXPECT_NE(fatal_of([] { Registry::ui_set("kiv/base").submodule(Registry::ui_set("kiv/base/")); }), "(no fatal error)");
    EXPECT_EQ(fatal_of([] { Registry().submodule(Registry::ui_set("kiv/base/plot")); }),
              "a submodule is a UI set under a path of its set's specifier: Some(\"kiv/base/plot\") under None");
}

TEST(Registry, MergingASetWithACopyOfItselfClashes) {
    Registry set = Registry::ui_set("x").register_component<Widget<2>>();
    EXPECT_EQ(fatal_of([&] { Registry::merged({set, set}); }),
              "component `lib::Button` is registered twice, by two UI sets");
}

TEST(Registry, CopiesDoNotSeeLaterRegistrations) {
    Registry a = Registry::ui_set("x").register_component<Widget<2>>();
    Registry b = a;
    b.register_erased(ComponentSpec::of<Widget<0>>(), &make_instance<Widget<0>>, typeid(Widget<0>));
    EXPECT_EQ(a.component_count(), 1u);
    EXPECT_EQ(b.component_count(), 2u);
}

TEST(Registry, SpecsSortByDisplayNameThenTypeNameAndMakeFindsByTypeName) {
    reactive::Runtime rt;
    reactive::Entered e = rt.enter();
    Registry r = Registry().register_component<Widget<2>>().register_component<Widget<0>>();
    auto specs = r.specs();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0]->name, "Button");
    EXPECT_EQ(specs[1]->name, "Menu");
    auto made = r.make("lib::a::Menu");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->second->name(), "lib::a::Menu");
    made->second->cleanup();
    EXPECT_FALSE(r.make("nope"));
}

TEST(Registry, MergedRunsEverySetsSetupsInOrder) {
    std::vector<int> order;
    Registry a = Registry::ui_set("a").setup([&] { order.push_back(1); });
    Registry b = Registry::ui_set("b").setup([&] { order.push_back(2); });
    Registry::merged({a, b}).run_setups();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace kiv_core::element::component
