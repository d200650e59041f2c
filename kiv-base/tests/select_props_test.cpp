// The Select's data as scripts give it: items and item lists decoded with their messages, the
// `value` prop's three states, the props table (names, kinds, decoders, defaults, set by name and by
// slot), the renderer values' script form and sameness, and the events' payloads.

#include "kiv-base/select/props.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::select {
namespace {

using kiv_base::testing::ScriptValues;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

std::string described(const SelectItems& items) {
    std::string out;
    for (const SelectItem& i : items) {
        if (!out.empty()) out += "; ";
        out += std::string(i.value.view()) + "/" + std::string(i.title.view()) +
               (i.disabled ? "/disabled" : "") + (i.group ? "/" + i.group->str() : "");
    }
    return out;
}

struct DecodeCase {
    const char* json;
    const char* expected;
};

TEST(SelectItems, DecodeFromScriptValuesOrSayWhatIsWrong) {
    const DecodeCase cases[] = {
        {"[]", ""},
        {R"([{"value":"a","title":"A"}])", "a/A"},
        {R"([{"value":"a","title":"A","disabled":null,"group":null,"extra":5}])", "a/A"},
        {R"([{"value":"a","title":"A","disabled":true,"group":"G"},{"value":"b","title":"B"}])",
         "a/A/disabled/G; b/B"},
        {"null", "expected an array, got null"},
        {R"({"value":"a"})", R"(expected an array, got {"value":"a"})"},
        {R"([5])", "[0]: expected an object, got 5"},
        {R"([{"title":"A"}])", "[0]: `value` is missing"},
        {R"([{"value":null,"title":"A"}])", "[0]: `value` is missing"},
        {R"([{"value":1,"title":"A"}])", "[0]: `value`: expected a string, got 1"},
        {R"([{"value":"a"}])", "[0]: `title` is missing"},
        {R"([{"value":"a","title":"A","disabled":"yes"}])",
         R"([0]: `disabled`: expected a boolean, got "yes")"},
        {R"([{"value":"a","title":"A","group":7}])", "[0]: `group`: expected a string, got 7"},
        {R"([{"value":"a","title":"A"},{"value":"b","title":"B"},{"value":"c","title":"C"},{"value":"d"}])",
         "[3]: `title` is missing"},
    };
    ScriptValues js;
    for (const DecodeCase& c : cases) {
        auto decoded = kiv_core::element::value::from_js<SelectItems>(js.in(c.json));
        EXPECT_EQ(decoded ? described(*decoded) : decoded.error().message(), c.expected) << c.json;
    }
}

TEST(SelectValues, KeepNotGivenNullAndAValueApart) {
    ScriptValues js;
    EXPECT_EQ(kiv_core::element::value::from_js<SelectValue>(js.undefined()), SelectValue::unset());
    EXPECT_EQ(kiv_core::element::value::from_js<SelectValue>(js.in("null")), SelectValue::null());
    EXPECT_EQ(kiv_core::element::value::from_js<SelectValue>(js.in(R"("x")")), SelectValue::of("x"));
    const auto refused = kiv_core::element::value::from_js<SelectValue>(js.in("5"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "expected a string or null, got 5");
    EXPECT_NE(SelectValue::null(), SelectValue::unset());
    EXPECT_NE(SelectValue::of("x"), SelectValue::of("y"));
    EXPECT_EQ(SelectValue::of("x").chosen(), SharedString("x"));
    EXPECT_EQ(SelectValue::null().chosen(), std::nullopt);
}

TEST(SelectPropsTable, ListsTheThirtySevenPropsWithTheirKindsAndTypeTexts) {
    TsTypes types;
    const auto rows = SelectProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows), (std::vector<std::string>{"items",
                                                                            "value",
                                                                            "defaultValue",
                                                                            "open",
                                                                            "defaultOpen",
                                                                            "placeholder",
                                                                            "searchable",
                                                                            "searchPlaceholder",
                                                                            "searchAccessibilityLabel",
                                                                            "searchTestID",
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
                                                                            "searchClass",
                                                                            "searchStyle",
                                                                            "clearButtonClass",
                                                                            "clearButtonStyle",
                                                                            "clearButton",
                                                                            "clearButtonAccessibilityLabel",
                                                                            "trigger",
                                                                            "empty",
                                                                            "renderItem",
                                                                            "renderGroup"}));
    for (const PropSpec& r : rows) {
        EXPECT_TRUE(r.optional) << r.name;
        if (r.kind == PropKind::Slot) {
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
    EXPECT_EQ(kiv_base::testing::prop_row(rows, "trigger").kind, PropKind::Slot);
    EXPECT_EQ(kiv_base::testing::prop_row(rows, "renderGroup").kind, PropKind::Render);
}

TEST(SelectPropsTable, DecodersRefuseWhatTheirRowsDoNotTake) {
    TsTypes types;
    const auto rows = SelectProps::spec(types);
    ScriptValues js;
    const std::pair<const char*, const char*> refusals[] = {
        {"searchable", "expected a boolean, got null"},
        {"cleanable", "expected a boolean, got null"},
        {"disabled", "expected a boolean, got null"},
        {"defaultOpen", "expected a boolean, got null"},
        {"placement", R"(expected one of "top" | "bottom" | "left" | "right", got "middle")"},
        {"align", R"(expected one of "start" | "center" | "end", got "left")"},
        {"offset", R"(expected a number, got "3")"},
        {"placeholder", "expected a string, got true"},
        {"renderItem", R"(expected a function, got "f")"},
        {"items", "expected an array, got null"},
    };
    const std::pair<const char*, const char*> given[] = {
        {"searchable", "null"},       {"cleanable", "null"},  {"disabled", "null"}, {"defaultOpen", "null"},
        {"placement", R"("middle")"}, {"align", R"("left")"}, {"offset", R"("3")"}, {"placeholder", "true"},
        {"renderItem", R"("f")"},     {"items", "null"},
    };
    for (size_t i = 0; i < std::size(refusals); ++i)
        EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, given[i].first), given[i].second), refusals[i].second)
            << given[i].first;

    EXPECT_EQ(js.decoded<std::optional<SharedString>>(kiv_base::testing::prop_row(rows, "defaultValue"), "null"),
              std::optional<std::optional<SharedString>>(std::optional<SharedString>()));
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(kiv_base::testing::prop_row(rows, "listClass"), "null"),
              std::optional<std::optional<SharedString>>(std::optional<SharedString>()));
    EXPECT_EQ(js.decoded<std::optional<bool>>(kiv_base::testing::prop_row(rows, "open"), "null"),
              std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_EQ(js.decoded<std::optional<Renderer<SelectEntry>>>(kiv_base::testing::prop_row(rows, "renderItem"), "null"),
              std::optional<std::optional<Renderer<SelectEntry>>>(std::optional<Renderer<SelectEntry>>()));
    EXPECT_EQ(js.decoded<float>(kiv_base::testing::prop_row(rows, "margin"), "4"), 4.0f);
    EXPECT_EQ(js.decoded<Align>(kiv_base::testing::prop_row(rows, "align"), R"("end")"), Align::End);
}

class SelectPropCells : public ::testing::Test {
protected:
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    SelectProps props = SelectProps::initial();
};

TEST_F(SelectPropCells, SetByNameTakesEveryValuePropAndRefusesSlotsAndOtherTypes) {
    using kiv_core::element::call::AnyValue;
    EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom);
    EXPECT_EQ(props.align.get_untracked(), Align::Start);
    ASSERT_TRUE(props.set("placement", AnyValue::of<Placement>(Placement::Top)));
    EXPECT_EQ(props.placement.get_untracked(), Placement::Top);
    ASSERT_TRUE(props.set("placement", std::nullopt));
    EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom) << "no value: the default again";
    ASSERT_TRUE(props.set("value", AnyValue::of<SelectValue>(SelectValue::of("x"))));
    ASSERT_TRUE(props.set("value", std::nullopt));
    EXPECT_EQ(props.value.get_untracked(), SelectValue::unset());

    const auto slot = props.set("trigger", AnyValue::of<bool>(true));
    ASSERT_FALSE(slot);
    EXPECT_EQ(slot.error().message(), "unknown prop `trigger`");
    const auto other = props.set("searchable", AnyValue::of<std::string>("yes"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "`searchable`: a value of another type");
    EXPECT_FALSE(props.searchable.get_untracked());

    EXPECT_TRUE(props.set_slot("trigger", Slot{SharedString("t")}));
    EXPECT_EQ(props.trigger.get_untracked(), Slot{SharedString("t")});
    EXPECT_TRUE(props.set_slot("empty", Slot{SharedString("e")}));
    EXPECT_TRUE(props.set_slot("clearButton", Slot{SharedString("c")}));
    EXPECT_FALSE(props.set_slot("items", Slot{SharedString("i")}));
}

TEST_F(SelectPropCells, AnEqualItemListChangesNothingAndOneFlagDoes) {
    using kiv_core::element::call::AnyValue;
    const SelectItems items = {{SharedString("a"), SharedString("A"), false, std::nullopt},
                               {SharedString("b"), SharedString("B"), false, SharedString("G")}};
    ASSERT_EQ(props.set("items", AnyValue::of<SelectItems>(items)), true);
    EXPECT_EQ(props.set("items", AnyValue::of<SelectItems>(items)), false) << "equal item by item";
    SelectItems changed = items;
    changed[1].disabled = true;
    EXPECT_EQ(props.set("items", AnyValue::of<SelectItems>(changed)), true);
}

TEST(SelectRenderValues, HaveTheirScriptFormAndAreTheSameOnlyWhenAllFieldsAre) {
    ScriptValues js;
    const SelectEntry grouped(SharedString("v"), SharedString("T"), true, 2, SharedString("G"));
    const SelectEntry loose(SharedString("v"), SharedString("T"), false, 2, std::nullopt);
    const auto dump = [&](const auto& value) {
        auto made = value.render_js(js.host);
        if (!made) return "error: " + made.error();
        auto json = js.host.to_json(made->raw());
        return json ? json->dump() : "error";
    };
    EXPECT_EQ(dump(grouped), R"({"value":"v","title":"T","disabled":true,"index":2,"group":"G"})");
    EXPECT_EQ(dump(loose), R"({"value":"v","title":"T","disabled":false,"index":2})") << "no group, no key";
    EXPECT_EQ(dump(SelectGroup(SharedString("G"))), R"({"title":"G"})");

    const SelectEntry moved(SharedString("v"), SharedString("T"), true, 3, SharedString("G"));
    EXPECT_TRUE(grouped.same(SelectEntry(grouped)));
    EXPECT_FALSE(grouped.same(moved)) << "another index is rendered again";
    EXPECT_FALSE(grouped.same(SelectGroup(SharedString("G"))));
    EXPECT_TRUE(SelectGroup(SharedString("G")).same(SelectGroup(SharedString("G"))));
    EXPECT_FALSE(SelectGroup(SharedString("G")).same(SelectGroup(SharedString("H"))));

    Renderer<SelectEntry> a{nullptr, 4, "renderItem"};
    Renderer<SelectEntry> b{nullptr, 4, "renderItem"};
    Renderer<SelectEntry> c{nullptr, 5, "renderItem"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    auto fn = std::make_shared<const std::function<ElNode(const SelectEntry&)>>(
        [](const SelectEntry&) { return ElNode(); });
    EXPECT_EQ((Renderer<SelectEntry>{fn}), (Renderer<SelectEntry>{fn}));
    EXPECT_NE((Renderer<SelectEntry>{fn}), a);
}

TEST(SelectEvents, CarryTheirPayloadsInTheTablesOrder) {
    TsTypes types;
    EXPECT_EQ(kiv_base::testing::event_names(SelectEvent::spec(types)),
              (std::vector<std::string>{"change", "openChange", "open", "close", "cancel"}));
    ScriptValues js;
    EXPECT_EQ(js.data(SelectEvent::change(SharedString("x"))), R"({"value":"x"})");
    EXPECT_EQ(js.data(SelectEvent::change(std::nullopt)), R"({"value":null})");
    EXPECT_EQ(js.data(SelectEvent::open_change(false, OpenChangeReason::PressOutside)),
              R"({"open":false,"reason":"pressOutside"})");
    for (const SelectEvent& bare : {SelectEvent::opened(), SelectEvent::closed(), SelectEvent::cancelled()})
        EXPECT_EQ(js.data(bare), "undefined");
    EXPECT_EQ(SelectEvent::cancelled().name(), "cancel");
}

}  // namespace
}  // namespace kiv_base::select
