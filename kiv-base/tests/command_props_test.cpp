// The palette's prop table, setting props by name with their reset values, the slots, the script
// decoders, the event payloads and the method table.

#include "kiv-base/command/command.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::command::props_tests {
namespace {

using namespace kiv_base::command;

namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;

class CommandPropsTest : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    kiv_core::element::component::TsTypes types;
};

TEST_F(CommandPropsTest, TheTableListsThirtyPropsInItsOneOrder) {
    const auto rows = CommandProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"items", "query", "defaultQuery", "searchable", "filterable", "placeholder",
                                        "autoFocus", "loading", "separator", "accessibilityLabel",
                                        "searchAccessibilityLabel", "searchBarClass", "searchBarStyle", "searchClass",
                                        "searchStyle", "listClass", "listStyle", "itemClass", "itemStyle", "groupClass",
                                        "groupStyle", "separatorClass", "separatorStyle", "header", "footer", "empty",
                                        "searchPrefix", "searchSuffix", "renderItem", "renderGroup"}));
    for (size_t i = 0; i < rows.size(); ++i) {
        const PropKind kind = i < 23 ? PropKind::Value : i < 28 ? PropKind::Slot : PropKind::Render;
        EXPECT_EQ(rows[i].kind, kind) << rows[i].name;
        EXPECT_TRUE(rows[i].optional) << rows[i].name;
        EXPECT_EQ(bool(rows[i].decode), kind != PropKind::Slot) << rows[i].name;
        EXPECT_EQ(rows[i].ts, kind == PropKind::Value ? "" : kind == PropKind::Slot ? "JSX.Element" : "(value: ) => JSX.Element")
            << rows[i].name;
    }
}

TEST_F(CommandPropsTest, ANewPaletteStartsAtTheResetValues) {
    const CommandProps p = CommandProps::initial();
    EXPECT_TRUE(p.items.get_untracked().empty());
    EXPECT_FALSE(p.query.get_untracked());
    EXPECT_FALSE(p.default_query.get_untracked());
    EXPECT_TRUE(p.searchable.get_untracked());
    EXPECT_TRUE(p.filterable.get_untracked());
    EXPECT_TRUE(p.separator.get_untracked());
    EXPECT_FALSE(p.auto_focus.get_untracked());
    EXPECT_FALSE(p.loading.get_untracked());
    EXPECT_FALSE(p.header.get_untracked());
    EXPECT_FALSE(p.render_item.get_untracked());
    EXPECT_FALSE(p.render_group.get_untracked());
}

TEST_F(CommandPropsTest, SettingByNameTakesTheCellsTypeAndResetsWithoutAValue) {
    CommandProps p = CommandProps::initial();
    CommandItem one;
    one.id = SharedString("a");
    one.label = SharedString("A");
    EXPECT_EQ(p.set("items", AnyValue::of(std::vector<CommandItem>{one})), true);
    EXPECT_EQ(p.set("items", AnyValue::of(std::vector<CommandItem>{one})), false) << "an equal list changes nothing";
    EXPECT_EQ(p.set("searchable", AnyValue::of(false)), true);
    EXPECT_EQ(p.set("loading", AnyValue::of(true)), true);
    EXPECT_EQ(p.set("renderItem", AnyValue::of(std::optional<ItemRenderer>(ItemRenderer::script(4, "renderItem")))),
              true);
    EXPECT_EQ(p.set("renderItem", AnyValue::of(std::optional<ItemRenderer>(ItemRenderer::script(4, "renderItem")))),
              false)
        << "another function of the same prop is the same renderer";
    for (const char* name : {"items", "searchable", "loading", "renderItem"}) EXPECT_EQ(p.set(name, std::nullopt), true) << name;
    EXPECT_TRUE(p.items.get_untracked().empty());
    EXPECT_TRUE(p.searchable.get_untracked());
    EXPECT_FALSE(p.loading.get_untracked());
    EXPECT_FALSE(p.render_item.get_untracked());

    EXPECT_EQ(p.set("header", std::nullopt).error().message(), "unknown prop `header`");
    EXPECT_EQ(p.set("nope", AnyValue::of(true)).error().message(), "unknown prop `nope`");
    EXPECT_EQ(p.set("items", AnyValue::of(true)).error().message(), "`items`: a value of another type");
    EXPECT_EQ(p.set("query", AnyValue::of(std::string("x"))).error().message(), "`query`: a value of another type");
}

TEST_F(CommandPropsTest, OnlyTheFiveSlotsTakeSlots) {
    CommandProps p = CommandProps::initial();
    const kiv_core::element::builder::Slot slot{SharedString("header")};
    EXPECT_TRUE(p.set_slot("header", slot));
    EXPECT_TRUE(p.header.get_untracked());
    for (const char* name : {"footer", "empty", "searchPrefix", "searchSuffix"}) EXPECT_TRUE(p.set_slot(name, slot)) << name;
    EXPECT_FALSE(p.set_slot("items", slot));
    EXPECT_FALSE(p.set_slot("renderItem", slot));
}

TEST_F(CommandPropsTest, ScriptValuesDecodeByTheirRows) {
    ScriptValues js;
    const auto rows = CommandProps::spec(types);
    const auto row = [&](std::string_view name) -> const kiv_core::element::component::PropSpec& {
        for (const auto& r : rows)
            if (r.name == name) return r;
        throw std::runtime_error("no row");
    };
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(row("query"), "null"), std::make_optional(std::optional<SharedString>()));
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(row("query"), "\"x\""),
              std::make_optional(std::optional<SharedString>(SharedString("x"))));
    EXPECT_EQ(js.refusal(row("query"), "3"), "expected a string, got 3");
    EXPECT_EQ(js.refusal(row("items"), "null"), "expected an array, got null");
    EXPECT_EQ(js.refusal(row("items"), "[{\"id\":\"a\"}]"), "[0]: `label` is missing");
    EXPECT_EQ(js.refusal(row("searchable"), "null"), "expected a boolean, got null");
    EXPECT_EQ(js.decoded<std::optional<ItemRenderer>>(row("renderItem"), "null"),
              std::make_optional(std::optional<ItemRenderer>()));
    EXPECT_EQ(js.refusal(row("renderItem"), "5"), "expected a function, got 5");
    EXPECT_EQ(js.refusal(row("renderGroup"), "\"f\""), "expected a function, got \"f\"");
    EXPECT_EQ(js.refusal(row("listStyle"), "null"), "(decoded)");
}

TEST_F(CommandPropsTest, EventsCarryTheirPayloadsInTableOrder) {
    ScriptValues js;
    const auto rows = CommandEvent::spec(types);
    EXPECT_EQ(kiv_base::testing::event_names(rows),
              (std::vector<std::string>{"select", "highlightChange", "queryChange", "cancel"}));
    EXPECT_EQ(rows[3].ts, "void");
    EXPECT_EQ(rows[3].param, "value");
    EXPECT_EQ(rows[0].param, "event");
    EXPECT_EQ(js.data(CommandEvent::select(SharedString("open"))), R"({"id":"open"})");
    EXPECT_EQ(js.data(CommandEvent::highlight_change(SharedString("open"))), R"({"highlighted":"open"})");
    EXPECT_EQ(js.data(CommandEvent::highlight_change(std::nullopt)), R"({"highlighted":null})");
    EXPECT_EQ(js.data(CommandEvent::query_change(" Ab ")), R"({"query":" Ab "})");
    EXPECT_EQ(js.data(CommandEvent::cancel()), "undefined");
    EXPECT_EQ(CommandEvent::cancel().name(), "cancel");
}

TEST_F(CommandPropsTest, TheMethodTableHasFocusHighlightAndMatchedCount) {
    const auto spec = kiv_core::element::component::ComponentSpec::of<Command>();
    ASSERT_EQ(spec->methods.size(), 3u);
    EXPECT_EQ(spec->methods[0].name, "focus");
    EXPECT_TRUE(spec->methods[0].args.empty());
    EXPECT_FALSE(spec->methods[0].result);
    EXPECT_EQ(spec->methods[1].name, "highlight");
    EXPECT_EQ(spec->methods[1].args, (std::vector<kiv_core::element::component::MethodArg>{{"id", "", false}}));
    EXPECT_FALSE(spec->methods[1].result);
    EXPECT_EQ(spec->methods[2].name, "matchedCount");
    EXPECT_EQ(spec->methods[2].result, std::optional<std::string>(""));
    EXPECT_EQ(spec->name, "Command");
    EXPECT_EQ(spec->type_name, "kiv_base::command::Command");

    kiv_core::element::JsonHost bad(std::vector<kiv_core::element::Json>{kiv_core::element::Json(4)});
    auto refused = spec->methods[1].call(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "highlight: `id`: expected a string, got 4");
}

}  // namespace
}  // namespace kiv_base::command::props_tests
