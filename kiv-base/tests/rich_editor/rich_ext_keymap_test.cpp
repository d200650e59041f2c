// Key names and key maps: the normal form of names, the three lookups of a key event under both
// modifier conventions, bad bindings dropped with a warning, and the plugin run through its hook.

#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rk = kiv_base::rich_editor::extensions::keymap;

TEST(RichKeymapNames, NormalForms) {
    struct NameCase {
        const char* name;
        bool apple;
        const char* expected;
    };
    const std::vector<NameCase> cases = {
        {"Mod-z", true, "Meta-z"},
        {"Mod-z", false, "Ctrl-z"},
        {"mod-shift-Z", true, "Shift-Meta-Z"},
        {"Alt-Ctrl-Backspace", false, "Ctrl-Alt-Backspace"},
        {"ctrl-alt-Backspace", true, "Ctrl-Alt-Backspace"},
        {"Space", false, " "},
        {"Shift-Space", false, "Shift- "},
        {"space", false, "space"},
        {"-", false, "-"},
        {"Mod--", false, "Ctrl--"},
        {"Mod-", false, "Ctrl-"},
        {"a-s-c-m-x", false, "Shift-Meta-Ctrl-Alt-x"},
        {"CMD-Control-a", false, "Meta-Ctrl-a"},
        {"Shift-Shift-a", false, "Shift-a"},
        {"Ctrl--Alt-x", false, "Ctrl-Alt-x"},
        {"-Alt-x", false, "Alt-x"},
        {"A", false, "A"},
        {"", false, ""},
        {"Mod-é", true, "Meta-é"},
    };
    for (const NameCase& c : cases) {
        auto got = rk::normalize_key_name(c.name, c.apple);
        ASSERT_TRUE(got) << c.name << ": " << got.error().text();
        EXPECT_EQ(got.value(), c.expected) << c.name;
    }
}

TEST(RichKeymapNames, UnknownModifiersNameTheWordAsWritten) {
    auto got = rk::normalize_key_name("Hyper-a", false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "unrecognized modifier `Hyper` in key binding `Hyper-a`");
    EXPECT_EQ(got.error().debug_text(), "UnknownModifier(\"Hyper-a\", \"Hyper\")");
    // The first unknown piece ends the reading; later pieces are not looked at.
    auto second = rk::normalize_key_name("Ctrl-FOO-Bar-a", true);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().modifier, "FOO");
    EXPECT_EQ(second.error().binding, "Ctrl-FOO-Bar-a");
    // A whole build fails on one bad name.
    std::vector<rk::Binding> bindings = {{"Mod-b", rc::CommandFn([](const rcs::EditorState&, rc::Dispatch) { return true; })},
                                         {"Super-b", {}}};
    auto built = rk::Keymap::create(std::move(bindings), std::nullopt);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().modifier, "Super");
}

// Commands that record their name into a shared log and answer as told.
struct KeymapProbe {
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    rc::CommandFn command(std::string name, bool answer = true) const {
        auto log = calls;
        return rc::CommandFn([log, name, answer](const rcs::EditorState&, rc::Dispatch) {
            log->push_back(name);
            return answer;
        });
    }
    std::string joined() const {
        std::string out;
        for (const std::string& c : *calls) out += (out.empty() ? "" : ",") + c;
        return out;
    }
};

rcs::KeyEvent keymap_event(std::string key, bool primary, bool ctrl, bool alt, bool shift, bool meta) {
    return rcs::KeyEvent{std::move(key), primary, ctrl, alt, shift, meta};
}

TEST(RichKeymapHandle, LookupsUnderBothConventions) {
    struct HandleCase {
        const char* what;
        std::vector<std::pair<std::string, bool>> bindings;  // name, the command's answer
        std::optional<bool> platform;
        rcs::KeyEvent event;
        bool handled;
        const char* calls;  // the binding names of the commands called, in order
    };
    const std::vector<HandleCase> cases = {
        {"Command+B runs Mod-b", {{"Mod-b", true}}, std::nullopt, keymap_event("b", true, false, false, false, true), true,
         "Mod-b"},
        {"Ctrl+B as the primary modifier runs Mod-b", {{"Mod-b", true}}, std::nullopt,
         keymap_event("b", true, true, false, false, false), true, "Mod-b"},
        {"Ctrl+B beside Command does not run Mod-b", {{"Mod-b", true}}, std::nullopt,
         keymap_event("b", false, true, false, false, false), false, ""},
        {"Ctrl+A beside Command runs Ctrl-a from the Apple table", {{"Ctrl-a", true}}, std::nullopt,
         keymap_event("a", false, true, false, false, false), true, "Ctrl-a"},
        {"Shift+A finds Shift-a by lower-casing", {{"Shift-a", true}}, std::nullopt,
         keymap_event("A", false, false, false, true, false), true, "Shift-a"},
        {"Shift+a finds Shift-a at once", {{"Shift-a", true}}, std::nullopt,
         keymap_event("a", false, false, false, true, false), true, "Shift-a"},
        {"Shift+A finds A without Shift", {{"A", true}}, std::nullopt, keymap_event("A", false, false, false, true, false),
         true, "A"},
        {"Shift+! finds !", {{"!", true}}, std::nullopt, keymap_event("!", false, false, false, true, false), true, "!"},
        {"Shift+Enter runs Shift-Enter", {{"Shift-Enter", true}, {"Enter", true}}, std::nullopt,
         keymap_event("Enter", false, false, false, true, false), true, "Shift-Enter"},
        {"Enter is no character key: not tried for Shift+Enter", {{"Enter", true}}, std::nullopt,
         keymap_event("Enter", false, false, false, true, false), false, ""},
        {"the event key Space finds a binding written Space", {{"Space", true}}, std::nullopt,
         keymap_event("Space", false, false, false, false, false), true, "Space"},
        {"the event key Space finds a binding written as a space", {{" ", true}}, std::nullopt,
         keymap_event("Space", false, false, false, false, false), true, " "},
        {"Shift+Space looks up only Shift and a space", {{" ", true}}, std::nullopt,
         keymap_event("Space", false, false, false, true, false), false, ""},
        {"a failing command lets the later lookups go on", {{"Shift-A", false}, {"Shift-a", false}, {"A", true}},
         std::nullopt, keymap_event("A", false, false, false, true, false), true, "Shift-A,Shift-a,A"},
        {"every lookup failing answers false", {{"Shift-A", false}, {"A", false}}, std::nullopt,
         keymap_event("A", false, false, false, true, false), false, "Shift-A,A"},
        {"the later of two alike names wins", {{"Mod-z", true}, {"Ctrl-z", true}}, false,
         keymap_event("z", true, true, false, false, false), true, "Ctrl-z"},
        {"a fixed Apple platform reads Mod as Meta", {{"Mod-z", true}}, true,
         keymap_event("z", false, false, false, false, true), true, "Mod-z"},
        {"a fixed other platform ignores the convention", {{"Mod-z", true}}, false,
         keymap_event("z", false, true, false, false, false), true, "Mod-z"},
        {"Alt is looked up on the reported key", {{"Alt-Ctrl-x", true}}, std::nullopt,
         keymap_event("x", true, true, true, false, false), true, "Alt-Ctrl-x"},
        {"the minus key", {{"Mod--", true}}, std::nullopt, keymap_event("-", true, true, false, false, false), true,
         "Mod--"},
        {"a two-character key is no character key", {{"ab", true}}, std::nullopt,
         keymap_event("ab", false, false, false, true, false), false, ""},
        {"Shift with a non-ASCII letter lower-cases it", {{"Shift-é", true}}, std::nullopt,
         keymap_event("É", false, false, false, true, false), true, "Shift-é"},
    };
    const rcs::EditorState state = rc_state(doc({p({"<a>x"})}));
    for (const HandleCase& c : cases) {
        KeymapProbe probe;
        std::vector<rk::Binding> bindings;
        for (const auto& [name, answer] : c.bindings) bindings.emplace_back(name, probe.command(name, answer));
        auto built = rk::Keymap::create(std::move(bindings), c.platform);
        ASSERT_TRUE(built) << c.what;
        EXPECT_EQ(built.value().handle(state, c.event, nullptr), c.handled) << c.what;
        EXPECT_EQ(probe.joined(), c.calls) << c.what;
    }
}

TEST(RichKeymapPlugin, KeysCountUpAndBadBindingsAreDroppedWithAWarning) {
    kiv_core::log::Capture capture;
    KeymapProbe probe;
    auto first = rk::keymap({{"Mod-b", probe.command("bold")}, {"Hyper-x", probe.command("hyper")},
                             {"Enter", probe.command("enter")}});
    auto second = rk::keymap({});
    const std::string a = first->key().text();
    const std::string b = second->key().text();
    ASSERT_EQ(a.rfind("keymap$", 0), 0u);
    ASSERT_EQ(b.rfind("keymap$", 0), 0u);
    EXPECT_EQ(std::stoull(b.substr(7)), std::stoull(a.substr(7)) + 1);
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::extensions::keymap"),
              std::vector<std::string>{"unrecognized modifier `Hyper` in key binding `Hyper-x`"});

    // Installed in a state, the plugin takes key events through its hook and hands on what the
    // command builds.
    auto insert_x = rc::CommandFn([](const rcs::EditorState& s, rc::Dispatch dispatch) {
        if (!dispatch) return true;
        rcs::Transaction tr = s.tr();
        tr.insert_text("X");
        (*dispatch)(std::move(tr));
        return true;
    });
    auto plugin = rk::keymap({{"Mod-i", insert_x}});
    const rcs::EditorState state = rc_state(doc({p({"a<a>b"})}), {plugin, first});
    std::optional<rcs::Transaction> handed;
    const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    EXPECT_TRUE(plugin->handle_key_down(state, keymap_event("i", true, false, false, false, true), &take));
    ASSERT_TRUE(handed);
    auto after = state.apply(std::move(*handed));
    ASSERT_TRUE(after);
    EXPECT_EQ(after.value().doc().text_form(), "doc(paragraph(\"aXb\"))");
    EXPECT_FALSE(plugin->handle_key_down(state, keymap_event("j", true, false, false, false, true), &take));
    EXPECT_TRUE(first->handle_key_down(state, keymap_event("Enter", false, false, false, false, false), nullptr));
    EXPECT_EQ(probe.joined(), "enter");
    // No plugin state.
    EXPECT_EQ(state.plugin_state(plugin->key()), nullptr);
}

}  // namespace
}  // namespace rich_command_test
