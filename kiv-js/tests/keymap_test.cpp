// Key maps of script applications through a real script host: what `bind` sends to the engine, the
// key commands the engine delivers back, unbinding (by the script, by owner disposal), the errors
// of bad keystrokes, options and handlers, the platform's reserved keys, and labels per platform.
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/ops/payload.h"
#include "kiv-js/tests/script_host_vm.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_js::keymap {
namespace {

namespace km = kiv_core::keymap;
using kiv_core::platform::Environment;
using kiv_core::platform::OsKind;
using kiv_js::testing::ScriptHostVm;
using Lines = std::vector<std::string>;

ScriptHostVm& on(ScriptHostVm& vm, OsKind os) {
    Environment e;
    e.os = os;
    vm.host->set_environment(e);
    return vm;
}

constexpr const char* IMPORT = R"(
    import { keymap, effect, signal, cleanup } from "kiv";
    globalThis.keymap = keymap; globalThis.effect = effect; globalThis.signal = signal;
    globalThis.fired = [];
)";

// One line per binding of the last key map sent: id, keystroke modifiers and key, flags.
Lines sent(ScriptHostVm& vm, bool* listening = nullptr) {
    std::optional<Lines> last;
    for (const auto& op : vm.ops()) {
        if (const auto* listen = std::get_if<kiv_core::ops::op::Listen>(&op);
            listen && listen->node == 1 && listen->kind == kiv_core::ops::EventKind::KeyCommand && listening)
            *listening = listen->on;
        const auto* set = std::get_if<kiv_core::ops::op::SetProp>(&op);
        if (!set || set->node != 1 || !set->prop) continue;
        const auto* keys = set->prop->get_if<kiv_core::ops::prop::Keymap>();
        if (!keys) continue;
        last = Lines{};
        if (!keys->value.bindings) continue;
        for (const km::KeyBinding& b : *keys->value.bindings) {
            const auto& m = b.keystroke.modifiers;
            last->push_back(fmt::format("{} {}{}{}{}{} editing={} repeat={} pass={}", b.command, m.control ? "ctrl+" : "",
                                        m.alt ? "alt+" : "", m.shift ? "shift+" : "", m.platform ? "cmd+" : "",
                                        b.keystroke.key.kind == km::KeyKind::Char ? fmt::format("{}", char(b.keystroke.key.character))
                                                                                  : fmt::format("k{}", int(b.keystroke.key.kind)),
                                        b.while_editing, b.repeat, b.pass_through));
        }
    }
    return last ? *last : Lines{"(nothing sent)"};
}

void press(ScriptHostVm& vm, uint32_t id) {
    vm.host->dispatch_event(1, kiv_core::ops::EventKind::KeyCommand,
                            kiv_core::ops::EventPayload(kiv_core::ops::payload::Value{kiv_core::ops::PayloadValue::number(id)}));
}

TEST(ScriptKeymap, ModMeansCommandOnMacAndControlElsewhere) {
    for (auto [os, line] : std::vector<std::pair<OsKind, const char*>>{
             {OsKind::Macos, "1 cmd+k editing=true repeat=false pass=false"},
             {OsKind::Windows, "1 ctrl+k editing=true repeat=false pass=false"},
             {OsKind::Linux, "1 ctrl+k editing=true repeat=false pass=false"}}) {
        ScriptHostVm vm;
        on(vm, os);
        ASSERT_EQ(vm.bundle(std::string(IMPORT) + "keymap.bind('mod+k', (e) => fired.push(e.keystroke));"), "");
        bool listening = false;
        EXPECT_EQ(sent(vm, &listening), Lines{line});
        EXPECT_TRUE(listening) << "the first binding installs the root's key-command handler";
        press(vm, 1);
        press(vm, 99);
        EXPECT_EQ(vm.json("fired"), R"(["mod+k"])");
    }
}

TEST(ScriptKeymap, TheLaterBindingWinsUntilItIsUnbound) {
    ScriptHostVm vm;
    on(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        keymap.bind('Mod+S', () => fired.push('first'));
        globalThis.undo = keymap.bind('mod+s', () => fired.push('second'), { repeat: 1, passThrough: 'yes' });
    )"),
              "");
    EXPECT_EQ(sent(vm), (Lines{"1 cmd+s editing=true repeat=false pass=false", "2 cmd+s editing=true repeat=true pass=true"}));
    press(vm, 2);
    ASSERT_EQ(vm.json("undo()"), "undefined");
    EXPECT_EQ(sent(vm), (Lines{"1 cmd+s editing=true repeat=false pass=false"}));
    ASSERT_EQ(vm.json("undo()"), "undefined");
    EXPECT_EQ(sent(vm), Lines{"(nothing sent)"}) << "a second unbind removes and sends nothing";
    press(vm, 1);
    EXPECT_EQ(vm.json("fired"), R"(["second","first"])");
}

TEST(ScriptKeymap, TheEditingFlagFollowsWhen) {
    ScriptHostVm vm;
    on(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        const f = () => {};
        keymap.bind({ 'mod+c': f, 'mod+s': f, 'escape': f, 'f5': f, 'x': f });
        keymap.bind('mod+c', f, { when: 'always' });
        keymap.bind('f5', f, { when: 'notEditing' });
    )"),
              "");
    const Lines lines = sent(vm);
    ASSERT_EQ(lines.size(), 7u);
    const std::vector<bool> editing = {false, true, false, true, false, true, false};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(editing[i] ? "editing=true" : "editing=false"), std::string::npos) << lines[i];
}

TEST(ScriptKeymap, BadArgumentsBindNothing) {
    ScriptHostVm vm;
    on(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(IMPORT), "");
    (void)vm.ops();
    struct Row {
        const char* call;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"keymap.bind()", R"(TypeError: keymap.bind: expected a keystroke ("mod+k") or an object of keystrokes and handlers)"},
        {"keymap.bind(null, () => {})", R"(TypeError: keymap.bind: expected a keystroke ("mod+k") or an object of keystrokes and handlers)"},
        {"keymap.bind('mod+k', () => {}, 5)", "TypeError: keymap.bind: options must be an object"},
        {"keymap.bind('mod+k', () => {}, { when: 'Always' })",
         R"(TypeError: keymap.bind: when must be "always" or "notEditing", not "Always")"},
        {"keymap.bind('mod+k', 'no')", R"(TypeError: keymap.bind: the handler of "mod+k" is not a function)"},
        {"keymap.bind('mod+q', () => {})", R"(TypeError: keymap.bind: "mod+q" cannot be bound: it quits the app)"},
        {"keymap.bind('mod+m', () => {})", R"(TypeError: keymap.bind: "mod+m" cannot be bound: it minimizes the window)"},
        {"keymap.bind({ 'mod+1': () => {}, 'mod+2': () => {}, 'mod+nothing': () => {} })", "TypeError: keymap.bind: invalid keystroke"},
        {"keymap.bind({ get 'mod+1'() { throw new Error('getter'); } })", "Error: getter"},
    };
    for (const Row& row : rows) {
        const std::string got = vm.json(row.call);
        EXPECT_TRUE(got.starts_with(std::string("throws: ") + row.error)) << row.call << " gave " << got;
    }
    EXPECT_EQ(sent(vm), Lines{"(nothing sent)"});
    // An empty object binds nothing: the key map has not changed, so nothing is sent.
    EXPECT_EQ(vm.json("typeof keymap.bind({})"), R"("function")");
    EXPECT_EQ(sent(vm), Lines{"(nothing sent)"});
}

TEST(ScriptKeymap, ABindingMadeInAnOwnerGoesWithIt) {
    ScriptHostVm vm;
    on(vm, OsKind::Windows);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        globalThis.on = signal(true);
        effect(() => { if (on()) keymap.bind('mod+o', () => fired.push('o')); });
    )"),
              "");
    bool listening = false;
    EXPECT_EQ(sent(vm, &listening), Lines{"1 ctrl+o editing=true repeat=false pass=false"});
    ASSERT_EQ(vm.json("on.set(false)"), "undefined");
    listening = true;
    EXPECT_EQ(sent(vm, &listening), Lines{});
    EXPECT_FALSE(listening) << "the last binding gone, the root no longer listens";
    press(vm, 1);
    EXPECT_EQ(vm.json("fired"), "[]");
}

TEST(ScriptKeymap, HandlersMayBindAndUnbindWhileCalled) {
    ScriptHostVm vm;
    on(vm, OsKind::Linux);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        globalThis.undo = keymap.bind('ctrl+b', () => { undo(); keymap.bind('ctrl+n', () => fired.push('n')); fired.push('b'); });
    )"),
              "");
    press(vm, 1);
    EXPECT_EQ(sent(vm), Lines{"2 ctrl+n editing=true repeat=false pass=false"});
    press(vm, 2);
    EXPECT_EQ(vm.json("fired"), R"(["b","n"])");
}

TEST(ScriptKeymap, LabelsPerPlatform) {
    struct Row {
        OsKind os;
        const char* text;
    };
    for (const Row& row : std::vector<Row>{{OsKind::Macos, "mod+shift+k"}, {OsKind::Windows, "mod+shift+k"}}) {
        ScriptHostVm vm;
        on(vm, row.os);
        ASSERT_EQ(vm.bundle(IMPORT), "");
        km::Keystroke expected = *km::Keystroke::parse_with(row.text, row.os == OsKind::Macos);
        Environment e;
        // The default environment shows Command as Control.
        if (e.meta_as_control != 0 && expected.modifiers.platform && !expected.modifiers.control) {
            expected.modifiers.platform = false;
            expected.modifiers.control = true;
        }
        EXPECT_EQ(vm.json(fmt::format("keymap.label('{}')", row.text)),
                  fmt::format("\"{}\"", expected.label(row.os, row.os == OsKind::Macos)));
    }
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(IMPORT), "");
    EXPECT_TRUE(vm.json("keymap.label('mod+')").starts_with("throws: TypeError: keymap.label: invalid keystroke"));
    EXPECT_EQ(vm.json("[keymap.bind.length, keymap.label.length]"), "[3,1]");
}

TEST(ScriptKeymap, AHundredThousandBindingsInOneCallAreOneKeyMap) {
    ScriptHostVm vm;
    on(vm, OsKind::Linux);
    // A hundred thousand texts of keystrokes, written in different cases: all distinct record keys.
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        const many = {};
        const mods = "ctrl+alt+shift+";
        for (let i = 0; i < 100000; i++) {
            const mask = Math.floor(i / 26);
            let text = "";
            for (let b = 0, letter = 0; b < mods.length; b++) {
                const c = mods[b];
                text += c !== "+" && (mask >> letter++) & 1 ? c.toUpperCase() : c;
            }
            many[text + String.fromCharCode(97 + i % 26)] = () => fired.push(i);
        }
        globalThis.undo = keymap.bind(many);
    )"),
              "");
    EXPECT_EQ(sent(vm).size(), 100000u);
    press(vm, 100000);
    EXPECT_EQ(vm.json("fired"), "[99999]");
    vm.json("undo()");
    EXPECT_EQ(sent(vm), Lines{});
    // Bindings made one by one, and then undone one by one, in one turn each: the engine hears the
    // list once per turn, as it stands at the end of it.
    ASSERT_EQ(vm.bundle(R"(
        import { keymap } from "kiv";
        globalThis.undos = [];
        for (let i = 0; i < 100000; i++) undos.push(keymap.bind("ctrl+shift+" + (i % 10), () => {}));
    )"),
              "");
    auto key_maps = [](const std::vector<kiv_core::ops::Op>& ops) {
        std::vector<size_t> sizes;
        for (const auto& op : ops)
            if (const auto* set = std::get_if<kiv_core::ops::op::SetProp>(&op); set && set->prop)
                if (const auto* keys = set->prop->get_if<kiv_core::ops::prop::Keymap>())
                    sizes.push_back(keys->value.bindings ? keys->value.bindings->size() : 0);
        return sizes;
    };
    EXPECT_EQ(key_maps(vm.ops()), std::vector<size_t>{100000});
    ASSERT_EQ(vm.json("undos.reverse().forEach((undo) => undo())"), "undefined");
    EXPECT_EQ(key_maps(vm.ops()), std::vector<size_t>{0});
    EXPECT_EQ(key_maps(vm.ops()), std::vector<size_t>{}) << "nothing changed, nothing sent";
}

}  // namespace
}  // namespace kiv_js::keymap
