// The palette's items as script and JSON values give them, with the exact error of the first field
// that does not decode, and the entries and groups custom renderers receive.

#include "kiv-base/command/item.h"
#include "kiv-base/command/props.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::command::items_tests {
namespace {

using namespace kiv_base::command;

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::ScriptValues;

std::string decoded_or_error(ScriptValues& js, const char* json) {
    auto items = kiv_core::element::value::from_js<std::vector<CommandItem>>(js.in(json));
    if (!items) return "error: " + items.error().message();
    std::string out;
    for (const CommandItem& i : *items) {
        out += i.id.str() + "|" + i.label.str() + "|";
        for (const auto& k : i.keywords) out += k.str() + ",";
        out += "|" + (i.group ? i.group->str() : "-") + "|" + (i.shortcut ? i.shortcut->str() : "-") + "|" +
               (i.disabled ? "d" : "") + (i.checked ? "c" : "") + ";";
    }
    return out;
}

TEST(CommandItems, ListsOfItemsDecodeOrNameTheirFirstFault) {
    ScriptValues js;
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"id":"a","label":"A"}])", "a|A||-|-|;"},
        {R"([{"id":"a","label":"A","keywords":["x","y"],"group":"G","shortcut":"mod+k","disabled":true,"checked":true,"other":1}])",
         "a|A|x,y,|G|mod+k|dc;"},
        {R"([{"id":"a","label":"A","group":null,"keywords":null,"disabled":null}])", "a|A||-|-|;"},
        {R"([{"id":"","label":""}])", "|||-|-|;"},
        {"[]", ""},
        {R"([{"label":5}])", "error: [0]: `id` is missing"},
        {R"([{"id":"a"}])", "error: [0]: `label` is missing"},
        {R"([{"id":null,"label":"A"}])", "error: [0]: `id` is missing"},
        {R"([{"id":3,"label":"A"}])", "error: [0]: `id`: expected a string, got 3"},
        {R"([{"id":"a","label":"A","disabled":"yes"}])", "error: [0]: `disabled`: expected a boolean, got \"yes\""},
        {R"([{"id":"a","label":"A","checked":1}])", "error: [0]: `checked`: expected a boolean, got 1"},
        {R"([{"id":"a","label":"A","keywords":"x"}])", "error: [0]: `keywords`: expected an array, got \"x\""},
        {R"([{"id":"a","label":"A","keywords":["x",2]}])", "error: [0]: `keywords`: [1]: expected a string, got 2"},
        {R"([{"id":"a","label":"A","group":false}])", "error: [0]: `group`: expected a string, got false"},
        {R"([{"id":"a","label":"A","shortcut":{}}])", "error: [0]: `shortcut`: expected a string, got {}"},
        {R"([{"id":"a","label":"A"},{"id":"b"},{"label":"C"}])", "error: [1]: `label` is missing"},
        {R"([[1,2]])", "error: [0]: expected an object, got [1,2]"},
        {R"(["a"])", "error: [0]: expected an object, got \"a\""},
        {"null", "error: expected an array, got null"},
        {R"({"id":"a","label":"A"})", "error: expected an array, got {\"id\":\"a\",\"label\":\"A\"}"},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(decoded_or_error(js, json), expected) << json;
}

class CommandEntries : public ::testing::Test {
protected:
    CommandEntries() {
        ambient::state().executor = ex;
        environment.os = kiv_core::platform::OsKind::Linux;
        rt.set_environment(environment);
    }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<kiv_core::element::task::Executor> ex = kiv_core::element::task::Executor::create();
    kiv_core::platform::Environment environment;

    static CommandItem with_shortcut(const char* id, std::optional<const char*> shortcut) {
        CommandItem i;
        i.id = SharedString(id);
        i.label = SharedString("Label");
        if (shortcut) i.shortcut = SharedString(*shortcut);
        return i;
    }
};

TEST_F(CommandEntries, AnEntryOfABareItemHasOnlyTheRequiredScriptKeys) {
    ScriptValues js;
    ShortcutWarnings warnings;
    CommandItem bare;
    bare.id = SharedString("a");
    bare.label = SharedString("A");
    const CommandEntry entry = CommandEntry::of(bare, warnings);
    auto made = entry.render_js(js.host);
    ASSERT_TRUE(made);
    EXPECT_EQ(js.host.to_json(made->raw())->dump(), R"({"id":"a","label":"A","keywords":[],"disabled":false,"checked":false})");

    CommandItem full = with_shortcut("b", "mod+shift+k");
    full.keywords = {SharedString("x")};
    full.group = SharedString("G");
    full.checked = true;
    made = CommandEntry::of(full, warnings).to_js(js.host);
    ASSERT_TRUE(made);
    EXPECT_EQ(js.host.to_json(made->raw())->dump(),
              R"({"id":"b","label":"Label","keywords":["x"],"group":"G","shortcut":"mod+shift+k","shortcutLabel":"Ctrl+Shift+K","disabled":false,"checked":true})");
    made = CommandGroup(SharedString("Files")).render_js(js.host);
    ASSERT_TRUE(made);
    EXPECT_EQ(js.host.to_json(made->raw())->dump(), R"({"heading":"Files"})");
}

TEST_F(CommandEntries, ShortcutLabelsFollowThePlatformsStyle) {
    ShortcutWarnings warnings;
    EXPECT_EQ(CommandEntry::of(with_shortcut("a", "mod+k"), warnings).shortcut_label, SharedString("Ctrl+K"));
    environment.os = kiv_core::platform::OsKind::Macos;
    rt.set_environment(environment);
    const auto apple = CommandEntry::of(with_shortcut("a", "mod+k"), warnings).shortcut_label;
    ASSERT_TRUE(apple);
    EXPECT_NE(*apple, SharedString("Ctrl+K"));
    EXPECT_FALSE(CommandEntry::of(with_shortcut("a", std::nullopt), warnings).shortcut_label);
}

// A shortcut that does not parse costs its label and is logged once per palette for each id and
// text, not every time a row builds the entry again.
TEST_F(CommandEntries, AShortcutThatDoesNotParseIsLoggedOncePerIdAndText) {
    kiv_core::log::Capture log;
    ShortcutWarnings palette;
    for (int i = 0; i < 3; ++i) {
        const CommandEntry entry = CommandEntry::of(with_shortcut("bad", "mod+"), palette);
        EXPECT_FALSE(entry.shortcut_label);
        EXPECT_EQ(entry.shortcut, SharedString("mod+"));
    }
    CommandEntry::of(with_shortcut("empty", ""), palette);
    CommandEntry::of(with_shortcut("bad", "a b"), palette);
    CommandEntry::of(with_shortcut("empty", ""), palette);
    const auto lines = log.messages("kiv_base::command");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Command: the shortcut of `bad`: invalid keystroke")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Command: the shortcut of `empty`: ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("Command: the shortcut of `bad`: ")) << lines[2];
    // Another palette warns for itself.
    ShortcutWarnings other;
    CommandEntry::of(with_shortcut("bad", "mod+"), other);
    EXPECT_EQ(log.messages("kiv_base::command").size(), 4u);
}

TEST_F(CommandEntries, EntriesAndGroupsAreTheSameOnlyWhenEveryFieldIsEqual) {
    ShortcutWarnings warnings;
    CommandItem item = with_shortcut("a", "mod+k");
    const CommandEntry plain = CommandEntry::of(item, warnings);
    item.checked = true;
    const CommandEntry checked = CommandEntry::of(item, warnings);
    EXPECT_TRUE(plain.same(CommandEntry::of(with_shortcut("a", "mod+k"), warnings)));
    EXPECT_FALSE(plain.same(checked));
    item.checked = false;
    item.keywords = {SharedString("k")};
    EXPECT_FALSE(plain.same(CommandEntry::of(item, warnings)));
    EXPECT_FALSE(plain.same(CommandEntry::of(with_shortcut("a", "mod+j"), warnings)));
    EXPECT_FALSE(plain.same(CommandGroup(SharedString("a"))));
    EXPECT_TRUE(CommandGroup(SharedString("G")).same(CommandGroup(SharedString("G"))));
    EXPECT_FALSE(CommandGroup(SharedString("G")).same(CommandGroup(SharedString("H"))));
    EXPECT_FALSE(CommandGroup(SharedString("a")).same(plain));
}

}  // namespace
}  // namespace kiv_base::command::items_tests
