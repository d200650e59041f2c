#include "kiv-core/element/class.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/fatal.h"

#include "kiv-core/tests/fatal_message.h"

#include <gtest/gtest.h>

namespace kiv_core::element::component {
namespace {

template <int N>
struct Widget {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = N == 0   ? "lib::a::Menu"
                                                  : N == 1 ? "lib::b::Menu"
                                                           : "lib::Button";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

using kiv_core::testing::fatal_message;

TEST(Registry, SameComponentTwiceNamesTheSetOrNothing) {
    EXPECT_EQ(
        fatal_message([] {
            Registry::ui_set("kiv/base").register_component<Widget<0>>().register_component<Widget<0>>();
        }),
        "component `lib::a::Menu` is registered twice in `kiv/base`");
    EXPECT_EQ(
        fatal_message([] { Registry().register_component<Widget<0>>().register_component<Widget<0>>(); }),
        "component `lib::a::Menu` is registered twice");
}

TEST(Registry, TwoTypesWithOneDisplayNameClash) {
    EXPECT_EQ(fatal_message([] {
                  Registry::ui_set("s").register_component<Widget<0>>().register_component<Widget<1>>();
              }),
              "components `lib::a::Menu` and `lib::b::Menu` are both exported as `Menu` in `s`: rename one");
}

TEST(Registry, SubmodulesLieUnderTheParentsPath) {
    EXPECT_EQ(Registry::ui_set("kiv/base").submodule(Registry::ui_set("kiv/base/plot")).sets().size(), 2u);
    EXPECT_EQ(fatal_message([] { Registry::ui_set("kiv/base").submodule(Registry::ui_set("kiv/baseplot")); }),
              "a submodule is a UI set under a path of its set's specifier: Some(\"kiv/baseplot\") under "
              "Some(\"kiv/base\")");
    EXPECT_NE(fatal_message([] { Registry::ui_set("kiv/base").submodule(Registry::ui_set("kiv/base/")); }),
              "(no fatal error)");
    EXPECT_EQ(
        fatal_message([] { Registry().submodule(Registry::ui_set("kiv/base/plot")); }),
        "a submodule is a UI set under a path of its set's specifier: Some(\"kiv/base/plot\") under None");
}

TEST(Registry, MergingASetWithACopyOfItselfClashes) {
    Registry set = Registry::ui_set("x").register_component<Widget<2>>();
    EXPECT_EQ(fatal_message([&] {
                  Registry::merged({set, set});
              }),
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

// Script classes: Alpha hands out Beta and Beta hands out Alpha; OtherAlpha is a second type named Alpha.
struct Alpha {};
struct Beta {};
struct OtherAlpha {};
struct Another {};
extern const ClassDef ALPHA, BETA, OTHER_ALPHA, MENU_CLASS;
void lists_alpha(std::vector<const ClassDef*>& out) { out.push_back(&ALPHA); }
void lists_beta(std::vector<const ClassDef*>& out) { out.push_back(&BETA); }
void lists_beta_twice(std::vector<const ClassDef*>& out) {
    out.push_back(&BETA);
    out.push_back(&BETA);
}
module::Call no_call() {
    return module::Sync{[](const js::JsHost&) -> tl::expected<js::JsRaw, Thrown> { return js::JsRaw{}; }};
}
const class_::Member ALPHA_MEMBERS[] = {
    {no_call(), "beta", "", {}, &lists_beta, {}, nullptr, class_::MemberKind::Method}};
const class_::Member BETA_MEMBERS[] = {
    {no_call(), "alpha", "", {}, &lists_alpha, {}, nullptr, class_::MemberKind::Method}};
const ClassDef ALPHA{"Alpha", "", [] { return std::type_index(typeid(Alpha)); },
                     [] { return std::string_view("app::Alpha"); }, ALPHA_MEMBERS};
const ClassDef BETA{"Beta", "", [] { return std::type_index(typeid(Beta)); },
                    [] { return std::string_view("app::Beta"); }, BETA_MEMBERS};
const ClassDef OTHER_ALPHA{"Alpha",
                           "",
                           [] { return std::type_index(typeid(OtherAlpha)); },
                           [] { return std::string_view("lib::Alpha"); },
                           {}};
// A second type whose path is spelt like the first one's.
const ClassDef SAME_NAMED_ALPHA{"Alpha",
                                "",
                                [] { return std::type_index(typeid(Another)); },
                                [] { return std::string_view("app::Alpha"); },
                                {}};
const ClassDef MENU_CLASS{"Menu",
                          "",
                          [] { return std::type_index(typeid(OtherAlpha)); },
                          [] { return std::string_view("app::MenuClass"); },
                          {}};
const ClassDef BUTTON_CLASS{"Button",
                            "",
                            [] { return std::type_index(typeid(OtherAlpha)); },
                            [] { return std::string_view("app::ButtonClass"); },
                            {}};

template <int N>
struct Mod {
    static constexpr std::string_view NAME = N == 2 ? "Alpha" : N == 3 ? "Fs" : "Storage";
    static constexpr std::string_view TYPE_PATH = N == 1   ? "lib::Storage"
                                                  : N == 2 ? "app::AlphaModule"
                                                  : N == 3 ? "app::fs::Fs"
                                                           : "app::Storage";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = N == 3;
    static constexpr bool DEFAULT = false;
    static inline const module::Function FUNCTIONS[] = {
        {no_call(),
         N == 3 ? "Storage" : "getItem",
         "",
         {},
         N == 0 ? &lists_beta_twice : nullptr,
         {},
         nullptr,
         false},
    };
    static constexpr std::span<const module::Constant> CONSTANTS{};
};

TEST(Registry, AClassRegisteredAgainIsIgnoredAndMutualClassesEndTheirRecursion) {
    Registry r = Registry::ui_set("s").class_def(ALPHA).class_def(ALPHA).classes_named({&BETA, &ALPHA});
    auto specs = r.class_specs();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0]->name, "Alpha");
    EXPECT_EQ(specs[1]->name, "Beta");
}

TEST(Registry, ClassClashesNameBothSides) {
    struct Case {
        std::function<void()> build;
        std::string message;
    };
    const Case cases[] = {
        {[] { Registry::ui_set("s").class_def(ALPHA).class_def(OTHER_ALPHA); },
         "classes `app::Alpha` and `lib::Alpha` are both named `Alpha` in `s`: rename one"},
        {[] { Registry().class_def(ALPHA).class_def(SAME_NAMED_ALPHA); },
         "class `app::Alpha` is registered twice"},
        {[] { Registry::ui_set("s").class_def(ALPHA).class_def(SAME_NAMED_ALPHA); },
         "class `app::Alpha` is registered twice in `s`"},
        {[] { Registry::ui_set("s").register_component<Widget<0>>().class_def(MENU_CLASS); },
         "class `app::MenuClass` is named `Menu` like a module or a component in `s`: rename one"},
        {[] { Registry::ui_set("s").module<Mod<2>>().class_def(OTHER_ALPHA); },
         "class `lib::Alpha` is named `Alpha` like a module or a component in `s`: rename one"},
        {[] { Registry::ui_set("s").class_def(BUTTON_CLASS).register_component<Widget<2>>(); },
         "component `lib::Button` is exported as `Button` like a class in `s`: rename one"},
    };
    for (const Case& c : cases) EXPECT_EQ(fatal_message(c.build), c.message);
}

TEST(Registry, ANameTakenByAClassOfAnotherSetLabelStillClashes) {
    Registry r = Registry().class_def(BUTTON_CLASS);
    Registry labelled = std::move(r).with_specifier("kiv");
    EXPECT_EQ(fatal_message([&] { Registry(labelled).register_component<Widget<2>>(); }),
              "component `lib::Button` is exported as `Button` like a class in `kiv`: rename one");
    Registry with_alpha = Registry().class_def(OTHER_ALPHA);
    EXPECT_EQ(fatal_message([&] { Registry(with_alpha).with_specifier("kiv").module<Mod<2>>(); }),
              "module `app::AlphaModule` is named `Alpha` like a class in `kiv`: rename one");
}

TEST(Registry, ModuleClashes) {
    EXPECT_EQ(fatal_message([] { Registry::ui_set("s").module<Mod<0>>().module<Mod<0>>(); }),
              "module `app::Storage` is registered twice in `s`");
    EXPECT_EQ(fatal_message([] { Registry().module<Mod<0>>().module<Mod<1>>(); }),
              "modules `app::Storage` and `lib::Storage` are both named `Storage`: rename one");
}

TEST(Registry, AModuleRegistersTheClassesItsFunctionsHandOutOnce) {
    Registry r = Registry().module<Mod<0>>();
    EXPECT_EQ(r.module_count(), 1u);
    auto classes = r.class_specs();
    // Beta, then Alpha through Beta's member.
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[1]->name, "Beta");
    EXPECT_EQ(r.module_specs()[0]->name, "Storage");
}

TEST(Registry, AFailedRegistrationStoresNothingAndCopiesKeepTheirModules) {
    Registry a = Registry::ui_set("s").module<Mod<0>>();
    Registry b = a;
    EXPECT_NE(fatal_message([&] { b.register_module("Storage", "x::Y", &module::ModuleSpec::of<Mod<0>>); }),
              "(no fatal error)");
    EXPECT_EQ(b.module_count(), 1u);
    Registry c = Registry(a).module<Mod<3>>();
    EXPECT_EQ(a.module_count(), 1u);
    EXPECT_EQ(c.module_count(), 2u);
}

TEST(Registry, FunctionMembersHangANonFlatModuleOnAFlatModulesFunction) {
    Registry r = Registry().module<Mod<3>>();
    EXPECT_FALSE(r.function_members("Storage"));  // no module of that name
    r = std::move(r).module<Mod<0>>();
    auto members = r.function_members("Storage");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->name, "Storage");
    EXPECT_FALSE(r.function_members("getItem"));  // a function of a non-flat module
}

TokensResult first_tokens(std::optional<std::string_view> theme) {
    if (theme) return tl::make_unexpected(std::string(*theme));
    return std::make_pair(tokens::Tokens(), std::vector<std::string>{"first"});
}
TokensResult second_tokens(std::optional<std::string_view>) {
    return std::make_pair(tokens::Tokens(), std::vector<std::string>{"second"});
}
std::optional<ElNode> no_scrollbar(const BuiltInScrollbar&) { return std::nullopt; }

TEST(Registry, TokensComeFromTheHookAndMergedTakesTheFirstSetsHooks) {
    EXPECT_FALSE(Registry().tokens(std::nullopt));
    Registry a = Registry::ui_set("a").with_tokens(&first_tokens);
    Registry b = Registry::ui_set("b").with_tokens(&second_tokens).with_scrollbars(&no_scrollbar);
    Registry m = Registry::merged({Registry::ui_set("c"), a, b});
    auto read = m.tokens(std::nullopt);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->second, std::vector<std::string>{"first"});
    EXPECT_EQ(m.tokens("{").value().error(), "{");
    EXPECT_EQ(m.scrollbars_hook(), &no_scrollbar);
}

TEST(Registry, MergedListsNoModulesClassesOrNativeValues) {
    Registry a = Registry::ui_set("a").module<Mod<0>>().native_values({"Dialog"}).reexport({"safeArea"}, {});
    Registry m = Registry::merged({a});
    EXPECT_EQ(m.module_count(), 0u);
    EXPECT_EQ(m.class_count(), 0u);
    EXPECT_TRUE(m.native_value_names().empty());
    EXPECT_TRUE(m.reexports().empty());
    EXPECT_EQ(a.reexports(), std::vector<std::string>{"safeArea"});
}

}  // namespace
}  // namespace kiv_core::element::component

namespace kiv_core::element::component {
namespace {

TEST(Registry, AModuleWithoutAStatedPathIsNamedByItsFullTypePath) {
    EXPECT_EQ(type_path<tokens::Tokens>(), "kiv_core::element::tokens::Tokens");
    EXPECT_EQ(module_type_path<Mod<1>>(), "lib::Storage");
}

}  // namespace
}  // namespace kiv_core::element::component

namespace kiv_core::element::component {
namespace {

TEST(Registry, SpecsWithOneDisplayNameFollowTheirFullTypeNames) {
    // Two sets may each export a `Menu`; the merged listing orders them by full type name.
    Registry merged = Registry::merged({Registry::ui_set("b").register_component<Widget<1>>(),
                                        Registry::ui_set("a").register_component<Widget<0>>()});
    auto specs = merged.specs();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0]->type_name, "lib::a::Menu");
    EXPECT_EQ(specs[1]->type_name, "lib::b::Menu");
}

}  // namespace
}  // namespace kiv_core::element::component
