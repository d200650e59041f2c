// Menus, the tray and global shortcuts of script applications through a real script host: the
// desktop commands "kiv/desktop" queues on the root, the "onMenu" reports the engine sends back
// (choices, popup closings, tray clicks, registration results), item decoding with its errors and
// limits, and the operating-system rules.
#include "kiv-core/desktop/command.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-js/tests/script_host_vm.h"

#include <fmt/format.h>
#include <gtest/gtest.h>


namespace kiv_js::desktop {
namespace {

namespace kd = kiv_core::desktop;
using kiv_core::ops::EventKind;
using kiv_core::platform::OsKind;
using kiv_js::testing::ScriptHostVm;
using Lines = std::vector<std::string>;

ScriptHostVm& on_os(ScriptHostVm& vm, OsKind os) {
    kiv_core::platform::Environment e;
    e.os = os;
    vm.host->set_environment(e);
    return vm;
}

constexpr const char* IMPORT = R"(
    import { Menu, Tray, GlobalShortcut, isAvailable } from "kiv/desktop";
    globalThis.Menu = Menu; globalThis.Tray = Tray; globalThis.GlobalShortcut = GlobalShortcut;
    globalThis.isAvailable = isAvailable;
    globalThis.log = [];
)";

std::vector<kd::DesktopCommand> commands(ScriptHostVm& vm, bool* listening = nullptr) {
    std::vector<kd::DesktopCommand> out;
    for (const auto& o : vm.ops()) {
        if (const auto* listen = std::get_if<kiv_core::ops::op::Listen>(&o);
            listen && listening && listen->node == 1 && listen->kind == EventKind::Menu)
            *listening = listen->on;
        const auto* command = std::get_if<kiv_core::ops::op::Command>(&o);
        if (!command || command->node != 1) continue;
        if (const auto* d = std::get_if<kiv_core::ops::command::Desktop>(&command->command); d && d->command)
            out.push_back(*d->command);
    }
    return out;
}

std::string shortcut_text(const std::optional<kd::Shortcut>& s) {
    if (!s) return "-";
    std::string key = s->key.kind == kd::Key::Kind::Char ? std::string(1, char(s->key.character))
                      : s->key.kind == kd::Key::Kind::F  ? fmt::format("F{}", s->key.number)
                                                         : fmt::format("k{}", int(s->key.kind));
    return fmt::format("{}{}{}{}{}", s->ctrl ? "ctrl+" : "", s->alt ? "alt+" : "", s->shift ? "shift+" : "",
                       s->meta ? "cmd+" : "", key);
}

void describe(const std::vector<kd::MenuItem>& items, Lines& out, int depth = 0) {
    const std::string pad(size_t(depth) * 2, ' ');
    for (const auto& item : items) {
        if (std::holds_alternative<kd::Separator>(item)) {
            out.push_back(pad + "---");
        } else if (const auto* sub = std::get_if<kd::Submenu>(&item)) {
            out.push_back(fmt::format("{}[{}]{}", pad, sub->label, sub->enabled ? "" : " disabled"));
            describe(sub->items, out, depth + 1);
        } else {
            const auto& a = std::get<kd::MenuAction>(item);
            out.push_back(fmt::format("{}{} '{}' {} when={} role={}{}{}{}", pad, a.id, a.label, shortcut_text(a.shortcut),
                                      int(a.when), a.role ? int(*a.role) : -1, a.enabled ? "" : " disabled",
                                      a.checked ? (*a.checked ? " checked" : " unchecked") : "", a.icon ? " icon" : ""));
        }
    }
}

// The items of the last SetMenu sent.
Lines last_menu(ScriptHostVm& vm) {
    std::optional<Lines> out;
    for (const auto& c : commands(vm))
        if (const auto* set = std::get_if<kd::command::SetMenu>(&c.value)) {
            out = Lines{};
            describe(set->items, *out);
        }
    return out ? *out : Lines{"(nothing sent)"};
}

void menu_event(ScriptHostVm& vm, kiv_core::ops::PayloadFields fields) {
    vm.host->dispatch_event(1, EventKind::Menu, kiv_core::ops::EventPayload::fields(std::move(fields)));
}
kiv_core::ops::PayloadField number_field(const char* name, double value) {
    return {kiv_core::element::SharedString::from_static(name), kiv_core::ops::PayloadValue::number(value)};
}
kiv_core::ops::PayloadField flag_field(const char* name, bool value) {
    return {kiv_core::element::SharedString::from_static(name), kiv_core::ops::PayloadValue::boolean(value)};
}
void choose(ScriptHostVm& vm, uint32_t id) { menu_event(vm, {number_field("id", id)}); }

TEST(ScriptMenus, RolesBringThePlatformsShortcuts) {
    const char* menu = R"(Menu.setApplicationMenu([
        { role: "copy" }, { role: "copy", shortcut: "mod+shift+k" }, { role: "about" }, { role: "quit" },
        { role: "redo" }, { role: "toggleFullScreen" }, { role: "hide" }, { label: "Plain" },
    ]))";
    struct Case {
        OsKind os;
        Lines items;
    };
    const std::vector<Case> cases = {
        {OsKind::Macos,
         {"0 '' cmd+c when=1 role=8", "0 '' shift+cmd+k when=1 role=8", "0 '' - when=1 role=0", "0 '' cmd+q when=1 role=4",
          "0 '' shift+cmd+z when=1 role=6", "0 '' ctrl+cmd+f when=1 role=13", "0 '' cmd+h when=1 role=1",
          "0 'Plain' - when=1 role=-1"}},
        {OsKind::Windows,
         {"0 '' ctrl+c when=1 role=8", "0 '' ctrl+shift+k when=1 role=8", "0 '' - when=1 role=0",
          "0 '' alt+F4 when=1 role=4", "0 '' ctrl+y when=1 role=6", "0 '' F11 when=1 role=13", "0 '' - when=1 role=1",
          "0 'Plain' - when=1 role=-1"}},
    };
    for (const Case& c : cases) {
        ScriptHostVm vm;
        on_os(vm, c.os);
        ASSERT_EQ(vm.bundle(std::string(IMPORT) + menu), "");
        EXPECT_EQ(last_menu(vm), c.items);
    }
}

TEST(ScriptMenus, ItemFieldsDecodeInto) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Linux);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(Menu.setApplicationMenu([
        { label: "File", submenu: [
            { label: "Open", shortcut: "mod+o", onSelect: () => log.push("open"), when: "notEditing" },
            { type: "separator", label: "ignored", role: "nonsense" },
            { label: 5, disabled: 1, checked: 0, when: "auto" },
            { label: "Icon", icon: "asset:/i.png", checked: null },
            { label: "Deep", disabled: true, submenu: [{ label: "In", onSelect: () => log.push("in") }] },
        ] },
        { label: "Top", onSelect: () => log.push("top") },
    ]))"),
              "");
    bool listening = false;
    std::vector<kd::DesktopCommand> sent = commands(vm, &listening);
    EXPECT_TRUE(listening) << "setting a menu installs the root's onMenu handler";
    ASSERT_EQ(sent.size(), 1u);
    Lines items;
    describe(std::get<kd::command::SetMenu>(sent[0].value).items, items);
    EXPECT_EQ(items, (Lines{"[File]", "  1 'Open' ctrl+o when=2 role=-1", "  ---", "  0 '5' - when=0 role=-1 disabled unchecked",
                            "  0 'Icon' - when=1 role=-1 icon", "  [Deep] disabled", "    2 'In' - when=1 role=-1",
                            "3 'Top' - when=1 role=-1"}));
    for (uint32_t id : {3u, 1u, 2u, 0u, 77u}) choose(vm, id);
    EXPECT_EQ(vm.json("log"), R"(["top","open","in"])");
    EXPECT_TRUE(vm.errors.empty());
}

TEST(ScriptMenus, BadMenusThrowTheirTextAndKeepTheMenuThatStands) {
    struct Case {
        const char* menu;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"{}", "a menu is an array of items"},
        {"[5]", "a menu item is an object"},
        {"[{ label: 'a', icon: 5 }]", "an item's `icon` is a URL or an imported image"},
        {"[{ submenu: [] }]", "a submenu needs a label"},
        {"[{ submenu: [5] }]", "a submenu needs a label"},
        {"[{ label: 's', submenu: [5] }]", "a menu item is an object"},
        {"[{ role: 'Copy' }]", "unknown menu role `Copy`"},
        {"[{ disabled: true }]", "a menu item needs a label or a role"},
        {"[{ label: 'a', shortcut: 'mod+k mod+s' }]", "?"},
        {"[{ label: 'a', when: 'sometimes' }]", R"(when must be "always", "auto" or "notEditing", not "sometimes")"},
        {"[{ label: 'a', when: 'a\"b' }]", R"(when must be "always", "auto" or "notEditing", not "a\"b")"},
    };
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + "Menu.setApplicationMenu([{ label: 'Kept', onSelect: () => log.push('kept') }]);"),
              "");
    (void)vm.ops();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        const std::string thrown = vm.json(fmt::format("Menu.setApplicationMenu({})", c.menu));
        if (std::string_view(c.error) == "?")
            EXPECT_EQ(thrown.rfind("throws: TypeError: kiv/desktop: ", 0), 0u) << thrown;
        else
            EXPECT_EQ(thrown, fmt::format("throws: TypeError: kiv/desktop: {}", c.error));
        EXPECT_EQ(last_menu(vm), Lines{"(nothing sent)"});
    }
    // The menu that stood answers still; the ids the failed decodings gave out answer nothing.
    choose(vm, 1);
    for (uint32_t id = 2; id < 20; ++id) choose(vm, id);
    EXPECT_EQ(vm.json("log"), R"(["kept"])");
}

TEST(ScriptMenus, SixtyFiveArraysNestButNotSixtySix) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        globalThis.nested = (levels) => {
          let menu = [{ label: "leaf" }];
          for (let i = 0; i < levels; ++i) menu = [{ label: "L" + i, submenu: menu }];
          return menu;
        };
    )"),
              "");
    EXPECT_EQ(vm.json("Menu.setApplicationMenu(nested(64))"), "undefined");
    const Lines deepest = last_menu(vm);
    ASSERT_EQ(deepest.size(), 65u);
    EXPECT_EQ(deepest.back(), std::string(128, ' ') + "0 'leaf' - when=1 role=-1");
    EXPECT_EQ(vm.json("Menu.setApplicationMenu(nested(65))"), "throws: TypeError: kiv/desktop: submenus nested too deeply");
}

// Hostile sizes: ten thousand levels stop at the nesting limit; a hundred thousand items decode; past
// the item budget the decoding stops with the budget's text.
TEST(ScriptMenus, HostileMenusAreBounded) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        let deep = [{ label: "leaf" }];
        for (let i = 0; i < 10000; ++i) deep = [{ label: "L", submenu: deep }];
        globalThis.deep = deep;
        globalThis.wide = Array.from({ length: 100000 }, (_, i) => ({ label: "item " + i, onSelect: () => log.push(i) }));
        globalThis.huge = []; huge.length = 2000000;
    )"),
              "");
    EXPECT_EQ(vm.json("Menu.setApplicationMenu(deep)"), "throws: TypeError: kiv/desktop: submenus nested too deeply");
    EXPECT_EQ(vm.json("Menu.setApplicationMenu(wide)"), "undefined");
    const Lines wide = last_menu(vm);
    ASSERT_EQ(wide.size(), 100000u);
    EXPECT_EQ(wide.back(), "100000 'item 99999' - when=1 role=-1");
    choose(vm, 100000);
    EXPECT_EQ(vm.json("log"), "[99999]");
    const std::string huge = vm.json("Menu.setApplicationMenu(huge)");
    EXPECT_EQ(huge.rfind("throws: TypeError: kiv/desktop: kiv: arrays of more than", 0), 0u) << huge;
}

TEST(ScriptMenus, ClearingTheMenuReleasesItsCallbacks) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Windows);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + "Menu.setApplicationMenu([{ label: 'A', onSelect: () => log.push('a') }]);"),
              "");
    (void)vm.ops();
    EXPECT_EQ(vm.json("Menu.setApplicationMenu(null)"), "undefined");
    const auto sent = commands(vm);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::get<kd::command::SetMenu>(sent[0].value).items.empty());
    choose(vm, 1);
    EXPECT_EQ(vm.json("log"), "[]");
}

TEST(ScriptMenus, OffTheDesktopMenusDoNothingAndPopupsFulfilAtOnce) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Ios);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        Menu.setApplicationMenu([{ label: 'A' }]);
        Menu.popup([{ label: 'B' }]).then((v) => log.push('popup ' + v));
        Tray.set({ tooltip: 'x' });
        GlobalShortcut.register('mod+k', () => {}).then((v) => log.push('register ' + v));
    )"),
              "");
    EXPECT_TRUE(commands(vm).empty());
    EXPECT_EQ(vm.json("log"), R"(["popup undefined","register false"])");
    EXPECT_EQ(vm.json("isAvailable"), "false");
    // The menu bar mode is checked and sent on every system.
    EXPECT_EQ(vm.json("Menu.setMenuBar('autoHide')"), "undefined");
    EXPECT_EQ(commands(vm).size(), 1u);
    EXPECT_EQ(vm.json("Menu.setMenuBar('hidden')"),
              R"(throws: TypeError: Menu.setMenuBar: the mode is "shown" or "autoHide")");
    EXPECT_EQ(vm.json("Menu.setMenuBar()"), R"(throws: TypeError: Menu.setMenuBar: the mode is "shown" or "autoHide")");
}

TEST(ScriptMenus, APopupSettlesWhenItClosesOrASecondReplacesIt) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        Menu.popup([{ label: 'One', onSelect: () => log.push('one') }], { x: 10, y: '20' }).then((v) => log.push('first ' + v));
    )"),
              "");
    auto sent = commands(vm);
    ASSERT_EQ(sent.size(), 1u);
    const auto& first = std::get<kd::command::PopupMenu>(sent[0].value);
    ASSERT_TRUE(first.at);
    EXPECT_EQ(first.at->x.value, 10.f);
    EXPECT_EQ(first.at->y.value, 20.f);
    EXPECT_EQ(vm.json("log"), "[]");
    ASSERT_EQ(vm.json("Menu.popup([{ label: 'Two', onSelect: () => log.push('two') }]).then((v) => log.push('second ' + v)), 0"), "0");
    // Promise reactions run at the end of a turn that did not throw.
    ASSERT_TRUE(vm.holds("1"));
    EXPECT_EQ(vm.json("log"), R"(["first undefined"])");
    sent = commands(vm);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(std::get<kd::command::PopupMenu>(sent[0].value).at);
    // Choosing calls the item; closing settles the promise.
    choose(vm, 2);
    choose(vm, 1);
    EXPECT_EQ(vm.json("log"), R"(["first undefined","two"])");
    menu_event(vm, {number_field("id", 0), flag_field("closed", true)});
    EXPECT_EQ(vm.json("log"), R"(["first undefined","two","second undefined"])");
    // A bad menu rejects.
    ASSERT_EQ(vm.json("Menu.popup(5).catch((e) => log.push(String(e))), 0"), "0");
    ASSERT_TRUE(vm.holds("1"));
    EXPECT_EQ(vm.json("log[3]"), R"("TypeError: kiv/desktop: a menu is an array of items")");
}

TEST(ScriptTray, ATrayDescriptionBecomesTheTrayCommand) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        Tray.set({});
        Tray.set({ icon: "asset:/tray.png", title: [{ text: "CPU " }, { text: "42%", color: "#ff0000" }, { text: "!", color: null }],
                   titlePlacement: "left", tooltip: 7,
                   menu: [{ label: "Show", onSelect: () => log.push("show") }],
                   onClick: (e) => log.push(JSON.stringify(e)) });
    )"),
              "");
    const auto sent = commands(vm);
    ASSERT_EQ(sent.size(), 2u);
    const auto& empty = std::get<kd::command::SetTray>(sent[0].value);
    ASSERT_TRUE(empty.tray);
    EXPECT_EQ(*empty.tray, kd::Tray{}) << "an empty description is an empty tray, title on the right, no click";
    const auto& full = std::get<kd::command::SetTray>(sent[1].value);
    ASSERT_TRUE(full.tray);
    EXPECT_TRUE(full.tray->icon);
    EXPECT_EQ(full.tray->tooltip, "7");
    EXPECT_EQ(full.tray->placement, kd::TitlePlacement::Left);
    ASSERT_EQ(full.tray->title.size(), 3u);
    EXPECT_FALSE(full.tray->title[0].color);
    EXPECT_TRUE(full.tray->title[1].color);
    EXPECT_FALSE(full.tray->title[2].color);
    ASSERT_TRUE(full.tray->menu);
    EXPECT_EQ(full.tray->click, 2u) << "the click id follows the menu's ids";
    choose(vm, 1);
    menu_event(vm, {number_field("id", 2), {kiv_core::element::SharedString::from_static("bounds"),
                                            kiv_core::ops::PayloadValue::bounds(kiv_core::ops::PageBounds{
                                                {kiv_core::geometry::Points(1), kiv_core::geometry::Points(2)},
                                                {kiv_core::geometry::Points(3), kiv_core::geometry::Points(4)}})}});
    choose(vm, 2);
    EXPECT_EQ(vm.json("log.length"), "3");
    EXPECT_EQ(vm.json("log[0]"), R"("show")");
    EXPECT_EQ(vm.json("log[2]"), R"("{\"bounds\":null}")");
    // Removing the tray lets its functions go.
    EXPECT_EQ(vm.json("Tray.set(null)"), "undefined");
    const auto removed = commands(vm);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_FALSE(std::get<kd::command::SetTray>(removed[0].value).tray);
    choose(vm, 1);
    choose(vm, 2);
    EXPECT_EQ(vm.json("log.length"), "3");
}

TEST(ScriptTray, BadDescriptionsThrowAndKeepTheTray) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"5", "kiv/desktop: Tray.set takes an object or null"},
        {"'tray'", "kiv/desktop: Tray.set takes an object or null"},
        {"{ icon: {} }", "kiv/desktop: the tray's `icon` is a URL or an imported image"},
        {"{ title: 'x' }", "kiv/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string"},
        {"{ title: [{ text: 5 }] }", "kiv/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string"},
        {"{ title: [5] }", "kiv/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string"},
        {"{ title: [{ text: 'a', color: 'blurple' }] }", "kiv/desktop: the tray's title color `blurple` is not a CSS color"},
        {"{ titlePlacement: 'middle' }", R"(kiv/desktop: the tray's `titlePlacement` is "right" or "left")"},
        {"{ menu: [{}] }", "kiv/desktop: a menu item needs a label or a role"},
    };
    ScriptHostVm vm;
    on_os(vm, OsKind::Linux);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + "Tray.set({ onClick: () => log.push('kept') });"), "");
    (void)vm.ops();
    for (const auto& [description, error] : cases) {
        SCOPED_TRACE(description);
        EXPECT_EQ(vm.json(fmt::format("Tray.set({})", description)), fmt::format("throws: TypeError: {}", error));
        EXPECT_TRUE(commands(vm).empty());
    }
    choose(vm, 1);
    EXPECT_EQ(vm.json("log"), R"(["kept"])");
}

TEST(ScriptGlobalShortcut, RegistrationsSettleByTheEnginesAnswer) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        GlobalShortcut.register("mod+shift+k", () => log.push("first")).then((v) => log.push("first " + v));
        GlobalShortcut.register("Mod+Shift+K", () => log.push("second")).then((v) => log.push("second " + v));
        GlobalShortcut.register("mod+j", () => log.push("j")).then((v) => log.push("j " + v));
    )"),
              "");
    const auto sent = commands(vm);
    ASSERT_EQ(sent.size(), 4u);
    const auto& first = std::get<kd::command::RegisterGlobalShortcut>(sent[0].value);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(shortcut_text(first.shortcut), "shift+cmd+k");
    EXPECT_EQ(std::get<kd::command::UnregisterGlobalShortcut>(sent[1].value).id, 1u)
        << "registering the same shortcut again drops the first";
    EXPECT_EQ(std::get<kd::command::RegisterGlobalShortcut>(sent[2].value).id, 2u);
    EXPECT_EQ(std::get<kd::command::RegisterGlobalShortcut>(sent[3].value).id, 3u);
    EXPECT_EQ(vm.json("log"), R"(["first false"])");
    // The engine grants the second and refuses the third (another program holds the key).
    menu_event(vm, {number_field("id", 2), flag_field("registered", true)});
    menu_event(vm, {number_field("id", 3), flag_field("registered", false)});
    EXPECT_EQ(vm.json("log"), R"(["first false","second true","j false"])");
    // Presses reach the live registration only.
    for (uint32_t id : {1u, 2u, 3u}) choose(vm, id);
    EXPECT_EQ(vm.json("log.slice(3)"), R"(["second"])");
    // Unregistering tells the engine and ends the presses.
    EXPECT_EQ(vm.json("GlobalShortcut.unregister('mod+shift+k')"), "undefined");
    const auto gone = commands(vm);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(std::get<kd::command::UnregisterGlobalShortcut>(gone[0].value).id, 2u);
    choose(vm, 2);
    EXPECT_EQ(vm.json("log.length"), "4");
}

TEST(ScriptGlobalShortcut, UnregisterAllFulfilsWhatIsPendingWithFalse) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Windows);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        GlobalShortcut.register("ctrl+1", () => {}).then((v) => log.push("1 " + v));
        GlobalShortcut.register("ctrl+2", () => {}).then((v) => log.push("2 " + v));
        GlobalShortcut.unregisterAll();
    )"),
              "");
    const auto sent = commands(vm);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(std::get<kd::command::UnregisterGlobalShortcut>(sent[2].value).id, 1u);
    EXPECT_EQ(std::get<kd::command::UnregisterGlobalShortcut>(sent[3].value).id, 2u);
    EXPECT_EQ(vm.json("log"), R"(["1 false","2 false"])");
    // A late grant for a removed id settles nothing more.
    menu_event(vm, {number_field("id", 1), flag_field("registered", true)});
    EXPECT_EQ(vm.json("log.length"), "2");
}

TEST(ScriptGlobalShortcut, BadArgumentsThrow) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"GlobalShortcut.register()", R"(kiv/desktop: GlobalShortcut.register takes a keystroke such as "mod+shift+k")"},
        {"GlobalShortcut.register(null, () => {})", R"(kiv/desktop: GlobalShortcut.register takes a keystroke such as "mod+shift+k")"},
        {"GlobalShortcut.register('mod+k')", "kiv/desktop: GlobalShortcut.register takes a function to call at each press"},
        {"GlobalShortcut.unregister(undefined)", R"(kiv/desktop: GlobalShortcut.unregister takes a keystroke such as "mod+shift+k")"},
        {"GlobalShortcut.register(Symbol(), () => {})", R"(kiv/desktop: GlobalShortcut.register takes a keystroke such as "mod+shift+k")"},
    };
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(IMPORT), "");
    for (const auto& [call, error] : cases) EXPECT_EQ(vm.json(call), fmt::format("throws: TypeError: {}", error)) << call;
    const std::string parse = vm.json("GlobalShortcut.register('mod+k mod+s', () => {})");
    EXPECT_EQ(parse.rfind("throws: TypeError: kiv/desktop: GlobalShortcut.register: ", 0), 0u) << parse;
    EXPECT_TRUE(commands(vm).empty());
}

// An icon named by a blob URL travels with the blob's bytes, so the platform never has to ask the
// script for them; any other URL travels as it is.
TEST(ScriptMenus, BlobUrlIconsCarryTheirBytes) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        const url = URL.createObjectURL(new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" }));
        Menu.setApplicationMenu([{ label: "Blob", icon: url }, { label: "Asset", icon: { url: "asset:/a.png" } }, { label: "None", icon: "" }]);
        Tray.set({ icon: url });
    )"),
              "");
    const auto sent = commands(vm);
    ASSERT_EQ(sent.size(), 2u);
    const auto& items = std::get<kd::command::SetMenu>(sent[0].value).items;
    ASSERT_EQ(items.size(), 3u);
    const auto& blob = std::get<kd::MenuAction>(items[0]).icon;
    ASSERT_TRUE(blob && blob->data);
    EXPECT_EQ(blob->data->bytes().size(), 4u);
    const auto& asset = std::get<kd::MenuAction>(items[1]).icon;
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->uri.view(), "asset:/a.png");
    EXPECT_FALSE(asset->data);
    EXPECT_FALSE(std::get<kd::MenuAction>(items[2]).icon) << "the empty string is no icon";
    const auto& tray = std::get<kd::command::SetTray>(sent[1].value).tray;
    ASSERT_TRUE(tray && tray->icon && tray->icon->data);
}

TEST(ScriptMenus, IdsAreUniqueAcrossMenusTheTrayAndShortcuts) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        Menu.setApplicationMenu([{ label: 'A', onSelect: () => log.push('app') }]);
        Menu.popup([{ label: 'P', onSelect: () => log.push('popup') }]);
        Tray.set({ menu: [{ label: 'T', onSelect: () => log.push('tray') }], onClick: () => log.push('click') });
        GlobalShortcut.register('mod+g', () => log.push('global'));
    )"),
              "");
    for (uint32_t id = 1; id <= 5; ++id) choose(vm, id);
    EXPECT_EQ(vm.json("log"), R"(["app","popup","tray","click","global"])");
}

}  // namespace
}  // namespace kiv_js::desktop
