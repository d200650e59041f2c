// The mobile tab bar's script side: what its props decode and refuse, the items as the native bar
// receives them, and which native reports of a picked tab become its "change" event.

#include "kiv-core/mobile/tab_bar.h"

#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::mobile {
namespace {

using element::Json;

struct TabBarValues {
    element::JsonHost host;
    element::component::TsTypes types;
    std::vector<element::component::PropSpec> rows = TabBarProps::spec(types);

    const element::component::PropSpec& row(std::string_view name) {
        for (const auto& r : rows)
            if (r.name == name) return r;
        throw std::runtime_error("no row " + std::string(name));
    }
    // The row's decoder over the JSON value: "(decoded)" or the refusal's message.
    std::string refusal(std::string_view name, const char* json) {
        auto value = row(name).decode(element::JsIn{host, host.value(Json::parse(json))});
        return value ? std::string("(decoded)") : value.error().message();
    }
    std::vector<TabBarItem> items(const char* json) {
        auto value = row("items").decode(element::JsIn{host, host.value(Json::parse(json))});
        if (!value) return {};
        return std::move(*value).take<std::vector<TabBarItem>>().value_or(std::vector<TabBarItem>{});
    }
};

TEST(TabBar, ThreePropsInTheirOrderAndOneChangeEvent) {
    TabBarValues js;
    std::vector<std::string> names;
    for (const auto& r : js.rows) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"items", "selectedIndex", "hidden"}));
    element::component::TsTypes types;
    const auto events = TabBarEvent::spec(types);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "change");
    const auto spec = element::component::ComponentSpec::of<TabBar>();
    EXPECT_EQ(spec->name, "TabBar");
    EXPECT_EQ(spec->type_name, "kiv_core::mobile::TabBar");
}

TEST(TabBar, PropsDecodeTheirValuesAndRefuseOthersWithTheDecodersMessages) {
    TabBarValues js;
    struct Case {
        const char* prop;
        const char* json;
        const char* outcome;
    };
    const Case cases[] = {
        {"items", R"([])", "(decoded)"},
        {"items", R"([{"title":"Home"},{"title":"Feeds","icon":"rss"}])", "(decoded)"},
        {"items", R"([{"title":"Home","icon":null}])", "(decoded)"},
        {"items", R"({"title":"Home"})", R"(expected an array, got {"title":"Home"})"},
        {"items", R"(["Home"])", R"([0]: expected an object, got "Home")"},
        {"items", R"([{"title":"Home"},{"icon":"rss"}])", "[1]: `title` is missing"},
        {"items", R"([{"title":null}])", "[0]: `title` is missing"},
        {"items", R"([{"title":3}])", "[0]: `title`: expected a string, got 3"},
        {"items", R"([{"title":"Home","icon":true}])", "[0]: `icon`: expected a string, got true"},
        {"selectedIndex", "2", "(decoded)"},
        {"selectedIndex", "0", "(decoded)"},
        {"selectedIndex", "-1", "expected an integer that fits u32, got -1"},
        {"selectedIndex", "1.5", "expected an integer that fits u32, got 1.5"},
        {"selectedIndex", "4294967296", "expected an integer that fits u32, got 4294967296"},
        {"selectedIndex", R"("1")", R"(expected a number, got "1")"},
        {"hidden", "true", "(decoded)"},
        {"hidden", "1", "expected a boolean, got 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(js.refusal(c.prop, c.json), c.outcome) << c.prop << " " << c.json;
}

TEST(TabBar, TheNativeBarGetsEachItemsTitleAndAnIconOnlyWhereThereIsOne) {
    TabBarValues js;
    const auto items = js.items(R"([{"title":"Home"},{"title":"Feeds","icon":"rss"}])");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(tabs_json(items).dump(), R"([{"title":"Home"},{"title":"Feeds","icon":"rss"}])");
    EXPECT_EQ(tabs_json({}).dump(), "[]");
}

TEST(TabBar, OnlyItsThreePropsAreSetAndAnEqualValueChangesNothing) {
    element::reactive::Runtime runtime;
    auto entered = runtime.enter();
    TabBarProps props = TabBarProps::initial();
    auto other = props.set("tabs", element::call::AnyValue::of<bool>(true));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "unknown prop `tabs`");
    EXPECT_EQ(props.set("selectedIndex", element::call::AnyValue::of<uint32_t>(2)), true);
    EXPECT_EQ(props.set("selectedIndex", element::call::AnyValue::of<uint32_t>(2)), false) << "the same index again";
    EXPECT_EQ(props.selected_index.get_untracked(), 2u);
    EXPECT_EQ(props.set("selectedIndex", std::nullopt), true) << "unset, the index is 0 again";
    EXPECT_EQ(props.selected_index.get_untracked(), 0u);
    EXPECT_EQ(props.set("hidden", element::call::AnyValue::of<bool>(true)), true);
    EXPECT_TRUE(props.hidden.get_untracked());
}

TEST(TabBar, APickIsAWholeIndexFromZeroThatFitsThirtyTwoBits) {
    struct Case {
        const char* json;
        std::optional<uint32_t> index;
    };
    const Case cases[] = {
        {"2", 2u},          {"0", 0u},       {"2.0", 2u},        {"4294967295", 4294967295u},
        {"-1", std::nullopt}, {"1.5", std::nullopt}, {"4294967296", std::nullopt}, {R"("2")", std::nullopt},
        {"null", std::nullopt}, {R"({"index":2})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(picked_index(Json::parse(c.json)), c.index) << c.json;

    element::JsonHost host;
    auto made = TabBarEvent(2).data_js(host);
    ASSERT_TRUE(made);
    auto json = host.to_json(made->raw());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->dump(), R"({"index":2})");
    EXPECT_EQ(TabBarEvent(2).name(), "change");
}

}  // namespace
}  // namespace kiv_core::mobile
