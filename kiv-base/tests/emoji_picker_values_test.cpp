// The emoji picker's values and props: group and tone names both ways, the labels and annotations
// with the exact error of their first fault, entries and group headers in their script form and
// their equality, the prop table with its reset values and slots, the event payloads and the
// method table with its argument errors.

#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/emoji_picker/values.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::emoji_picker::values_tests {
namespace {

namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;

template <class T>
std::string emoji_decoded(ScriptValues& js, const char* json, std::string (*show)(const T&)) {
    auto v = kiv_core::element::value::from_js<T>(js.in(json));
    if (!v) return "error: " + v.error().message();
    return show(*v);
}

std::string show_group(const EmojiGroupId& g) { return std::string(script_name(g)); }
std::string show_tone(const EmojiSkinTone& t) { return std::string(script_name(t)); }
std::string show_groups(const std::vector<EmojiGroupId>& list) {
    std::string out;
    for (const auto g : list) out += std::string(script_name(g)) + ",";
    return out;
}
std::string show_labels(const EmojiGroupLabels& l) {
    std::string out;
    for (const auto& slot : l.labels) out += (slot ? "'" + slot->str() + "'" : std::string("-")) + " ";
    return out;
}
std::string show_annotations(const std::vector<EmojiAnnotation>& list) {
    std::string out;
    for (const auto& a : list) {
        out += a.emoji.str() + "|" + a.label.str() + "|";
        for (const auto& k : a.keywords) out += k.str() + ",";
        out += ";";
    }
    return out;
}

std::string encoded(ScriptValues& js, tl::expected<kiv_core::element::js::JsOwned, std::string> made) {
    if (!made) return "error: " + made.error();
    auto json = js.host.to_json(made->raw());
    return json ? json->dump() : "error";
}

constexpr const char* GROUP_ONE_OF =
    R"(one of "recent" | "smileysEmotion" | "peopleBody" | "animalsNature" | "foodDrink" | "travelPlaces" | "activities" | "objects" | "symbols" | "flags")";

TEST(EmojiValues, GroupsAndTonesDecodeFromTheirExactNames) {
    ScriptValues js;
    const char* names[] = {"recent", "smileysEmotion", "peopleBody", "animalsNature", "foodDrink",
                           "travelPlaces", "activities", "objects", "symbols", "flags"};
    for (size_t i = 0; i < 10; ++i) {
        const std::string json = "\"" + std::string(names[i]) + "\"";
        EXPECT_EQ(emoji_decoded<EmojiGroupId>(js, json.c_str(), show_group), names[i]);
        auto made = kiv_core::element::value::to_js(EmojiGroupId(i), js.host);
        EXPECT_EQ(encoded(js, std::move(made)), json);
    }
    EXPECT_EQ(log_name(EmojiGroupId::Flags), "Flags");
    EXPECT_EQ(log_name(EmojiGroupId::SmileysEmotion), "SmileysEmotion");
    for (const char* bad : {"\"Recent\"", "\"flag\"", "\"\"", "3", "\" flags\"", "null"})
        EXPECT_EQ(emoji_decoded<EmojiGroupId>(js, bad, show_group), "error: expected " + std::string(GROUP_ONE_OF) + ", got " + bad);
    for (const char* tone : {"none", "light", "mediumLight", "medium", "mediumDark", "dark"}) {
        const std::string json = "\"" + std::string(tone) + "\"";
        EXPECT_EQ(emoji_decoded<EmojiSkinTone>(js, json.c_str(), show_tone), tone);
    }
    EXPECT_EQ(emoji_decoded<EmojiSkinTone>(js, "\"Dark\"", show_tone),
              R"(error: expected one of "none" | "light" | "mediumLight" | "medium" | "mediumDark" | "dark", got "Dark")");
    EXPECT_EQ(emoji_decoded<std::vector<EmojiGroupId>>(js, R"(["flags","recent","flags"])", show_groups), "flags,recent,flags,");
    EXPECT_EQ(emoji_decoded<std::vector<EmojiGroupId>>(js, "[]", show_groups), "");
    EXPECT_EQ(emoji_decoded<std::vector<EmojiGroupId>>(js, R"(["flags",1])", show_groups),
              "error: [1]: expected " + std::string(GROUP_ONE_OF) + ", got 1");
    EXPECT_EQ(emoji_decoded<std::vector<EmojiGroupId>>(js, "{}", show_groups), "error: expected an array, got {}");
}

TEST(EmojiValues, LabelsAndAnnotationsDecodeOrNameTheirFirstFault) {
    ScriptValues js;
    const std::pair<const char*, const char*> labels[] = {
        {"{}", "- - - - - - - - - - "},
        {R"({"recent":"Recent","flags":null,"other":3})", "'Recent' - - - - - - - - - "},
        {R"({"flags":"F","smileysEmotion":""})", "- '' - - - - - - - 'F' "},
        {R"({"flags":4})", "error: `flags`: expected a string, got 4"},
        {R"({"smileysEmotion":1,"flags":4})", "error: `smileysEmotion`: expected a string, got 1"},
        {"[]", "error: expected an object, got []"},
        {"\"x\"", "error: expected an object, got \"x\""},
    };
    for (const auto& [json, expected] : labels) EXPECT_EQ(emoji_decoded<EmojiGroupLabels>(js, json, show_labels), expected) << json;
    const std::pair<const char*, const char*> annotations[] = {
        {R"([{"emoji":"x","label":"L"}])", "x|L|;"},
        {R"([{"emoji":"x","label":"L","keywords":null}])", "x|L|;"},
        {R"([{"emoji":"x","label":"L","keywords":["a","b"],"more":1}])", "x|L|a,b,;"},
        {R"([{"emoji":"x"}])", "error: [0]: `label` is missing"},
        {R"([{"label":"L"}])", "error: [0]: `emoji` is missing"},
        {R"([{"emoji":null,"label":null}])", "error: [0]: `emoji` is missing"},
        {R"([{"emoji":2,"label":"L"}])", "error: [0]: `emoji`: expected a string, got 2"},
        {R"([{"emoji":"x","label":"L","keywords":"a"}])", "error: [0]: `keywords`: expected an array, got \"a\""},
        {R"([{"emoji":"x","label":"L","keywords":["a",1]}])", "error: [0]: `keywords`: [1]: expected a string, got 1"},
        {R"([{"emoji":"x","label":"L"},5])", "error: [1]: expected an object, got 5"},
        {"[]", ""},
    };
    for (const auto& [json, expected] : annotations)
        EXPECT_EQ(emoji_decoded<std::vector<EmojiAnnotation>>(js, json, show_annotations), expected) << json;
}

// Entries show the toned form when the tone and the emoji allow it, keep the base, carry an
// annotation's label and keywords after the catalogue's, and their own group, never "recent".
TEST(EmojiValues, EntriesFollowToneAndAnnotation) {
    ScriptValues js;
    const auto& c = data::catalog();
    const uint32_t wave = *c.find("\U0001F44B");
    const data::Emoji& row = c.rows[wave];
    const EmojiEntry plain = entry_of(row, EmojiSkinTone::None, nullptr, nullptr);
    EXPECT_EQ(plain.emoji.view(), plain.base.view());
    EXPECT_TRUE(plain.has_skin_tones);
    const EmojiEntry dark = entry_of(row, EmojiSkinTone::Dark, nullptr, nullptr);
    EXPECT_EQ(dark.emoji.view(), "\U0001F44B\U0001F3FF");
    EXPECT_EQ(dark.base.view(), "\U0001F44B");
    EXPECT_FALSE(dark.same(plain));
    // Two people: every light modifier takes the tone.
    const auto two = c.find("\U0001F9D1\u200D\U0001F91D\u200D\U0001F9D1");
    ASSERT_TRUE(two);
    const std::string toned_two = entry_of(c.rows[*two], EmojiSkinTone::Medium, nullptr, nullptr).emoji.str();
    EXPECT_EQ(toned_two.find("\U0001F3FB"), std::string::npos);
    EXPECT_NE(toned_two.find("\U0001F3FD"), toned_two.rfind("\U0001F3FD"));

    const uint32_t grin = 0;
    const EmojiEntry grinning = entry_of(c.rows[grin], EmojiSkinTone::Dark, nullptr, nullptr);
    EXPECT_EQ(grinning.emoji.view(), grinning.base.view());
    EXPECT_FALSE(grinning.has_skin_tones);
    const SharedString label("Happy");
    const std::vector<SharedString> extra{SharedString("zz")};
    const EmojiEntry annotated = entry_of(c.rows[grin], EmojiSkinTone::None, &label, &extra);
    EXPECT_EQ(annotated.label.view(), "Happy");
    EXPECT_EQ(annotated.keywords.size(), c.rows[grin].keywords.size() + 1);
    EXPECT_EQ(annotated.keywords.back().view(), "zz");
    EXPECT_EQ(annotated.keywords.front().view(), c.rows[grin].keywords.front().view());
    EXPECT_EQ(encoded(js, entry_of(c.rows[*c.find("\u2764\uFE0F")], EmojiSkinTone::None, nullptr, nullptr).to_js(js.host)),
              R"({"emoji":"❤️","base":"❤️","label":"red heart","keywords":["emotion","heart","love","red"],"group":"smileysEmotion","version":"0.6","hasSkinTones":false})");
    // Versions: 1.0 is "1", 12.1 stays.
    EXPECT_EQ(grinning.version.view(), "1");
    bool saw_minor = false;
    for (const auto& r : c.rows)
        if (r.version == data::Version{12, 1}) {
            EXPECT_EQ(entry_of(r, EmojiSkinTone::None, nullptr, nullptr).version.view(), "12.1");
            saw_minor = true;
            break;
        }
    EXPECT_TRUE(saw_minor);

    EmojiGroup g;
    g.id = EmojiGroupId::Flags;
    EXPECT_EQ(encoded(js, g.to_js(js.host)), R"({"id":"flags","label":"","first":""})");
    EmojiGroup other = g;
    EXPECT_TRUE(g.same(other));
    other.first = SharedString("x");
    EXPECT_FALSE(g.same(other));
    EXPECT_FALSE(g.same(plain));
    EXPECT_EQ(encoded(js, kiv_core::element::value::to_js(std::optional<EmojiEntry>(), js.host)), "null");
}

class EmojiPropsTest : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    kiv_core::element::component::TsTypes types;
};

TEST_F(EmojiPropsTest, TheTableListsThirtyFourPropsInItsOneOrder) {
    const auto rows = EmojiPickerProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"query", "defaultQuery", "skinTone", "columns", "groups", "recent", "groupLabels",
                                        "annotations", "emojiVersion", "searchable", "placeholder", "autoFocus",
                                        "accessibilityLabel", "searchAccessibilityLabel", "searchBarClass",
                                        "searchBarStyle", "searchClass", "searchStyle", "listClass", "listStyle",
                                        "rowClass", "rowStyle", "itemClass", "itemStyle", "groupClass", "groupStyle",
                                        "header", "footer", "empty", "loading", "searchPrefix", "searchSuffix",
                                        "renderItem", "renderGroup"}));
    for (size_t i = 0; i < rows.size(); ++i) {
        const PropKind kind = i < 26 ? PropKind::Value : i < 32 ? PropKind::Slot : PropKind::Render;
        EXPECT_EQ(rows[i].kind, kind) << rows[i].name;
        EXPECT_TRUE(rows[i].optional) << rows[i].name;
    }
    const EmojiPickerProps p = EmojiPickerProps::initial();
    EXPECT_EQ(p.columns.get_untracked(), 8u);
    EXPECT_TRUE(p.searchable.get_untracked());
    EXPECT_FALSE(p.auto_focus.get_untracked());
    EXPECT_EQ(p.skin_tone.get_untracked(), EmojiSkinTone::None);
    EXPECT_FALSE(p.query.get_untracked());
    EXPECT_FALSE(p.groups.get_untracked());
    EXPECT_TRUE(p.recent.get_untracked().empty());
    EXPECT_EQ(p.group_labels.get_untracked(), EmojiGroupLabels{});
    EXPECT_FALSE(p.emoji_version.get_untracked());
    EXPECT_FALSE(p.render_item.get_untracked());
    EXPECT_FALSE(p.loading.get_untracked());
}

TEST_F(EmojiPropsTest, SettingByNameResetsWithoutAValueAndRefusesOtherNames) {
    EmojiPickerProps p = EmojiPickerProps::initial();
    EXPECT_EQ(p.set("columns", AnyValue::of(uint32_t(5))), true);
    EXPECT_EQ(p.set("searchable", AnyValue::of(false)), true);
    EXPECT_EQ(p.set("renderItem", AnyValue::of(std::optional<ItemRenderer>(ItemRenderer::script(3, "renderItem")))), true);
    EXPECT_EQ(p.set("skinTone", AnyValue::of(EmojiSkinTone::Dark)), true);
    for (const char* name : {"columns", "searchable", "renderItem", "skinTone"}) EXPECT_EQ(p.set(name, std::nullopt), true) << name;
    EXPECT_EQ(p.columns.get_untracked(), 8u);
    EXPECT_TRUE(p.searchable.get_untracked());
    EXPECT_FALSE(p.render_item.get_untracked());
    EXPECT_EQ(p.skin_tone.get_untracked(), EmojiSkinTone::None);
    EXPECT_EQ(p.set("rowclass", AnyValue::of(true)).error().message(), "unknown prop `rowclass`");
    EXPECT_EQ(p.set("header", std::nullopt).error().message(), "unknown prop `header`");
    EXPECT_EQ(p.set("columns", AnyValue::of(true)).error().message(), "`columns`: a value of another type");
    const kiv_core::element::builder::Slot slot{SharedString("header")};
    for (const char* name : {"header", "footer", "empty", "loading", "searchPrefix", "searchSuffix"})
        EXPECT_TRUE(p.set_slot(name, slot)) << name;
    EXPECT_FALSE(p.set_slot("renderItem", slot));
    EXPECT_FALSE(p.set_slot("Header", slot));
}

TEST_F(EmojiPropsTest, ScriptValuesDecodeByTheirRows) {
    ScriptValues js;
    const auto rows = EmojiPickerProps::spec(types);
    const auto row = [&](std::string_view name) -> const kiv_core::element::component::PropSpec& {
        for (const auto& r : rows)
            if (r.name == name) return r;
        throw std::runtime_error("no row");
    };
    EXPECT_EQ(js.decoded<GroupList>(row("groups"), "null"), std::make_optional(GroupList()));
    EXPECT_EQ(js.decoded<GroupList>(row("groups"), "[]"), std::make_optional(GroupList(std::vector<EmojiGroupId>{})));
    EXPECT_EQ(js.refusal(row("recent"), "null"), "expected an array, got null");
    EXPECT_EQ(js.refusal(row("annotations"), "null"), "expected an array, got null");
    EXPECT_EQ(js.refusal(row("groupLabels"), "null"), "expected an object, got null");
    EXPECT_EQ(js.refusal(row("renderItem"), "\"f\""), "expected a function, got \"f\"");
    EXPECT_EQ(js.decoded<std::optional<ItemRenderer>>(row("renderItem"), "null"), std::make_optional(std::optional<ItemRenderer>()));
    EXPECT_EQ(js.refusal(row("skinTone"), "null").substr(0, 15), "expected one of");
    EXPECT_EQ(js.decoded<uint32_t>(row("columns"), "3"), std::make_optional(uint32_t(3)));
    EXPECT_EQ(js.decoded<std::optional<SharedString>>(row("emojiVersion"), "\"12.1\""),
              std::make_optional(std::optional<SharedString>(SharedString("12.1"))));
}

TEST_F(EmojiPropsTest, EventsCarryTheirPayloadsInTableOrder) {
    ScriptValues js;
    const auto rows = EmojiPickerEvent::spec(types);
    EXPECT_EQ(kiv_base::testing::event_names(rows),
              (std::vector<std::string>{"select", "highlightChange", "queryChange", "groupChange", "cancel"}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].ts, "");
        EXPECT_EQ(rows[i].param, "event");
    }
    EXPECT_EQ(rows[4].ts, "void");
    EXPECT_EQ(rows[4].param, "value");
    EXPECT_EQ(js.data(EmojiPickerEvent::select(SharedString("a"), SharedString("b"), SharedString("c"), EmojiSkinTone::MediumDark)),
              R"({"emoji":"a","base":"b","skinTone":"mediumDark","label":"c"})");
    EXPECT_EQ(js.data(EmojiPickerEvent::highlight_change(std::nullopt)), R"({"highlighted":null})");
    EmojiEntry e;
    e.emoji = e.base = e.label = SharedString("x");
    e.version = SharedString("1");
    EXPECT_EQ(js.data(EmojiPickerEvent::highlight_change(e)),
              R"({"highlighted":{"emoji":"x","base":"x","label":"x","keywords":[],"group":"smileysEmotion","version":"1","hasSkinTones":false}})");
    EXPECT_EQ(js.data(EmojiPickerEvent::query_change(" Ab ")), R"({"query":" Ab "})");
    EXPECT_EQ(js.data(EmojiPickerEvent::group_change(EmojiGroupId::FoodDrink)), R"({"group":"foodDrink"})");
    EXPECT_EQ(js.data(EmojiPickerEvent::cancel()), "undefined");
}

TEST_F(EmojiPropsTest, TheMethodTableNamesFiveMethodsAndTheirArguments) {
    const auto spec = kiv_core::element::component::ComponentSpec::of<EmojiPicker>();
    EXPECT_EQ(spec->name, "EmojiPicker");
    EXPECT_EQ(spec->type_name, "kiv_base::emoji_picker::EmojiPicker");
    ASSERT_EQ(spec->methods.size(), 5u);
    const char* names[] = {"focus", "highlight", "scrollToGroup", "entry", "matchedCount"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(spec->methods[i].name, names[i]);
    using kiv_core::element::component::MethodArg;
    EXPECT_EQ(spec->methods[2].args, (std::vector<MethodArg>{{"group", "", false}, {"animated", "", true}}));
    EXPECT_EQ(spec->methods[3].args, (std::vector<MethodArg>{{"emoji", "", false}}));
    EXPECT_TRUE(spec->methods[3].result);
    EXPECT_FALSE(spec->methods[0].result);
    const std::pair<std::vector<kiv_core::element::Json>, std::pair<size_t, std::string>> bad[] = {
        {{kiv_core::element::Json(4)}, {1, "highlight: `emoji`: expected a string, got 4"}},
        {{kiv_core::element::Json("Flags")}, {2, "scrollToGroup: `group`: expected " + std::string(GROUP_ONE_OF) + ", got \"Flags\""}},
        {{kiv_core::element::Json("flags"), kiv_core::element::Json(1)}, {2, "scrollToGroup: `animated`: expected a boolean, got 1"}},
        {{kiv_core::element::Json(nullptr)}, {3, "entry: `emoji`: expected a string, got null"}},
    };
    for (const auto& [args, expected] : bad) {
        kiv_core::element::JsonHost host(args);
        auto refused = spec->methods[expected.first].call(host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), expected.second);
    }
    kiv_core::element::JsonHost fine(std::vector<kiv_core::element::Json>{kiv_core::element::Json("flags"), kiv_core::element::Json(nullptr)});
    EXPECT_TRUE(spec->methods[2].call(fine));
}

}  // namespace
}  // namespace kiv_base::emoji_picker::values_tests
