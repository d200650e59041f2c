// The Combobox's data as scripts give it: the props table (names in order, kinds, type texts), the
// decoders with their messages (a value list, a default list that refuses null, booleans,
// placement words, renderers), set by name and by slot, update from a native parent, and the
// events' names and payloads.

#include "kiv-base/combobox/props.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::combobox {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

TEST(ComboboxPropsTable, ListsTheFortyTwoPropsInOrderWithTheirKindsAndTypeTexts) {
    TsTypes types;
    const auto rows = ComboboxProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows), (std::vector<std::string>{"items",
                                                                            "multiple",
                                                                            "value",
                                                                            "defaultValue",
                                                                            "open",
                                                                            "defaultOpen",
                                                                            "placeholder",
                                                                            "query",
                                                                            "defaultQuery",
                                                                            "cleanable",
                                                                            "disabled",
                                                                            "accessibilityLabel",
                                                                            "placement",
                                                                            "align",
                                                                            "offset",
                                                                            "margin",
                                                                            "popupClass",
                                                                            "popupStyle",
                                                                            "backdropClass",
                                                                            "backdropStyle",
                                                                            "listClass",
                                                                            "listStyle",
                                                                            "itemClass",
                                                                            "itemStyle",
                                                                            "groupClass",
                                                                            "groupStyle",
                                                                            "inputClass",
                                                                            "inputStyle",
                                                                            "inputTestID",
                                                                            "footerClass",
                                                                            "footerStyle",
                                                                            "clearButtonClass",
                                                                            "clearButtonStyle",
                                                                            "clearButton",
                                                                            "clearButtonAccessibilityLabel",
                                                                            "triggerButton",
                                                                            "prefix",
                                                                            "suffix",
                                                                            "empty",
                                                                            "footer",
                                                                            "renderItem",
                                                                            "renderGroup"}));
    std::vector<std::string> slots;
    for (const PropSpec& r : rows) {
        EXPECT_TRUE(r.optional) << r.name;
        if (r.kind == PropKind::Slot) {
            slots.push_back(r.name);
            EXPECT_EQ(r.ts, "JSX.Element") << r.name;
            EXPECT_FALSE(r.decode) << r.name;
        } else if (r.kind == PropKind::Render) {
            EXPECT_EQ(r.ts, "(value: ) => JSX.Element") << r.name;
            EXPECT_TRUE(r.decode) << r.name;
        } else {
            EXPECT_EQ(r.ts, "") << r.name;
            EXPECT_TRUE(r.decode) << r.name;
        }
    }
    EXPECT_EQ(slots, (std::vector<std::string>{"clearButton", "triggerButton", "prefix", "suffix", "empty",
                                               "footer"}));
}

struct Refusal {
    const char* prop;
    const char* json;
    const char* message;
};

TEST(ComboboxPropsTable, DecodersRefuseWhatTheirRowsDoNotTakeWithTheirMessages) {
    TsTypes types;
    const auto rows = ComboboxProps::spec(types);
    ScriptValues js;
    const Refusal cases[] = {
        {"value", "5", "expected an array, got 5"},
        {"value", R"("apple")", R"(expected an array, got "apple")"},
        {"value", R"(["a",1])", "[1]: expected a string, got 1"},
        {"defaultValue", "null", "expected an array, got null"},
        {"defaultValue", R"([null])", "[0]: expected a string, got null"},
        {"multiple", "null", "expected a boolean, got null"},
        {"defaultOpen", "null", "expected a boolean, got null"},
        {"cleanable", "1", "expected a boolean, got 1"},
        {"disabled", R"("no")", R"(expected a boolean, got "no")"},
        {"open", "0", "expected a boolean, got 0"},
        {"query", "true", "expected a string, got true"},
        {"inputTestID", "7", "expected a string, got 7"},
        {"placement", R"("middle")", R"(expected one of "top" | "bottom" | "left" | "right", got "middle")"},
        {"align", R"("left")", R"(expected one of "start" | "center" | "end", got "left")"},
        {"offset", R"("3")", R"(expected a number, got "3")"},
        {"renderItem", "3", "expected a function, got 3"},
        {"renderGroup", R"("f")", R"(expected a function, got "f")"},
        {"items", "null", "expected an array, got null"},
        {"items", R"([{"value":"a"}])", "[0]: `title` is missing"},
    };
    for (const Refusal& c : cases)
        EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, c.prop), c.json), c.message) << c.prop << " " << c.json;

    using Given = std::optional<Values>;
    EXPECT_EQ(js.decoded<Given>(kiv_base::testing::prop_row(rows, "value"), "null"), std::optional<Given>(Given()))
        << "null leaves the value to the Combobox";
    EXPECT_EQ(js.decoded<Given>(kiv_base::testing::prop_row(rows, "value"), R"(["b","a"])"),
              std::optional<Given>(Values{SharedString("b"), SharedString("a")}))
        << "the order is kept";
    EXPECT_EQ(js.decoded<Values>(kiv_base::testing::prop_row(rows, "defaultValue"), "[]"), std::optional<Values>(Values{}));
    EXPECT_EQ(js.decoded<std::optional<bool>>(kiv_base::testing::prop_row(rows, "open"), "null"),
              std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(kiv_base::testing::prop_row(rows, "defaultQuery"), R"("ap")"),
              std::optional<std::optional<SharedString>>(SharedString("ap")));
    EXPECT_EQ(js.decoded<std::optional<Renderer<SelectEntry>>>(kiv_base::testing::prop_row(rows, "renderItem"), "null"),
              std::optional<std::optional<Renderer<SelectEntry>>>(std::optional<Renderer<SelectEntry>>()));
    const auto input_style = js.decoded<InputPartStyle>(kiv_base::testing::prop_row(rows, "inputStyle"), "null");
    ASSERT_TRUE(input_style);
    EXPECT_EQ(*input_style, InputPartStyle{}) << "null is no style";
    EXPECT_EQ(js.decoded<Align>(kiv_base::testing::prop_row(rows, "align"), R"("end")"), Align::End);
}

class ComboboxPropCells : public ::testing::Test {
protected:
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    ComboboxProps props = ComboboxProps::initial();
};

TEST_F(ComboboxPropCells, SetByNameTakesValuePropsResetsThemAndRefusesSlotsOtherTypesAndOtherCases) {
    ASSERT_TRUE(props.set("value", AnyValue::of<std::optional<Values>>(Values{SharedString("a")})));
    EXPECT_EQ(props.value.get_untracked(), std::optional<Values>(Values{SharedString("a")}));
    ASSERT_TRUE(props.set("value", std::nullopt));
    EXPECT_EQ(props.value.get_untracked(), std::nullopt) << "no value: the Combobox keeps its own again";

    ASSERT_TRUE(props.set("placement", AnyValue::of<Placement>(Placement::Top)));
    ASSERT_TRUE(props.set("align", AnyValue::of<Align>(Align::End)));
    ASSERT_TRUE(props.set("offset", AnyValue::of<float>(4.0f)));
    for (const char* name : {"placement", "align", "offset"})
        ASSERT_TRUE(props.set(name, std::nullopt)) << name;
    EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom);
    EXPECT_EQ(props.align.get_untracked(), Align::Start);
    EXPECT_EQ(props.offset.get_untracked(), 0.0f);

    const std::pair<const char*, const char*> unknown[] = {{"prefix", "unknown prop `prefix`"},
                                                           {"footer", "unknown prop `footer`"},
                                                           {"Items", "unknown prop `Items`"},
                                                           {"searchable", "unknown prop `searchable`"}};
    for (const auto& [name, message] : unknown) {
        const auto refused = props.set(name, AnyValue::of<bool>(true));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), message);
    }

    const SelectItems items = {{SharedString("a"), SharedString("A"), false, std::nullopt}};
    ASSERT_TRUE(props.set("items", AnyValue::of<SelectItems>(items)));
    const auto other = props.set("items", AnyValue::of<bool>(true));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "`items`: a value of another type");
    EXPECT_EQ(props.items.get_untracked(), items) << "the items stay as they were";
    EXPECT_EQ(props.set("items", AnyValue::of<SelectItems>(items)), false) << "an equal list changes nothing";

    for (const char* name : {"clearButton", "triggerButton", "prefix", "suffix", "empty", "footer"})
        EXPECT_TRUE(props.set_slot(name, Slot{SharedString(name)})) << name;
    EXPECT_EQ(props.prefix.get_untracked(), Slot{SharedString("prefix")});
    EXPECT_EQ(props.footer.get_untracked(), Slot{SharedString("footer")});
    EXPECT_EQ(props.trigger_button.get_untracked(), Slot{SharedString("triggerButton")});
    EXPECT_FALSE(props.set_slot("items", Slot{SharedString("i")}));
    EXPECT_FALSE(props.set_slot("trigger", Slot{SharedString("t")}))
        << "the Select's slot, not the Combobox's";
}

TEST_F(ComboboxPropCells, UpdateFromAnEqualRecordChangesNothingAndAnotherMovesItsValuesIn) {
    namespace reactive = kiv_core::element::reactive;
    auto runs = std::make_shared<int>(0);
    const ComboboxProps live = props;
    reactive::create_effect([live, runs] {
        live.multiple.get();
        live.default_value.get();
        live.items.get();
        ++*runs;
    });
    ASSERT_EQ(*runs, 1);
    props.update_from(ComboboxProps::initial());
    EXPECT_EQ(*runs, 1) << "an equal record notifies nobody";
    ComboboxProps newer = ComboboxProps::initial();
    newer.multiple = Prop<bool>(true);
    newer.default_value = Prop<Values>(Values{SharedString("x")});
    props.update_from(newer);
    EXPECT_TRUE(props.multiple.get_untracked());
    EXPECT_EQ(props.default_value.get_untracked(), Values{SharedString("x")});
    EXPECT_GT(*runs, 1);
}

TEST(ComboboxEvents, CarryTheirPayloadsInTheTablesOrder) {
    TsTypes types;
    const auto specs = ComboboxEvent::spec(types);
    EXPECT_EQ(kiv_base::testing::event_names(specs),
              (std::vector<std::string>{"change", "confirm", "queryChange", "openChange", "open", "close",
                                        "cancel"}));
    for (size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(specs[i].ts, i < 4 ? "" : "void") << specs[i].name;
        EXPECT_EQ(specs[i].param, i < 4 ? "event" : "value") << specs[i].name;
    }
    ScriptValues js;
    EXPECT_EQ(js.data(ComboboxEvent::change({SharedString("b"), SharedString("a")})),
              R"({"value":["b","a"]})");
    EXPECT_EQ(js.data(ComboboxEvent::change({})), R"({"value":[]})");
    EXPECT_EQ(js.data(ComboboxEvent::confirm({SharedString("a")})), R"({"value":["a"]})");
    EXPECT_EQ(js.data(ComboboxEvent::query_change("ap")), R"({"query":"ap"})");
    EXPECT_EQ(js.data(ComboboxEvent::open_change(true, OpenChangeReason::InputChange)),
              R"({"open":true,"reason":"inputChange"})");
    for (const auto kind :
         {ComboboxEvent::Kind::Open, ComboboxEvent::Kind::Close, ComboboxEvent::Kind::Cancel})
        EXPECT_EQ(js.data(ComboboxEvent(kind)), "undefined");
    EXPECT_EQ(ComboboxEvent(ComboboxEvent::Kind::QueryChange).name(), "queryChange");
}

}  // namespace
}  // namespace kiv_base::combobox
