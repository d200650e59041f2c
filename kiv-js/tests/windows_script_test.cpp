// Windows of script applications through a real script host: the window node and the desktop
// commands "kiv/desktop" queues for it, the options, attributes, placements and display ids decoded
// from script values with their messages, the handle's requests, the engine's window reports
// reaching listeners and states, closing, the `Window` component, and the limits.
#include "kiv-core/access/access.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/names.h"
#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-js/tests/script_host_vm.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>

namespace kiv_js::window {
namespace {

namespace kd = kiv_core::desktop;
namespace dw = kd::window;
namespace op = kiv_core::ops::op;
using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;
using kiv_core::platform::OsKind;
using kiv_js::testing::ScriptHostVm;
using Lines = std::vector<std::string>;

constexpr const char* IMPORT = R"(
    import { Window, windows, focusedWindow, currentWindow, windowState, titleBar } from "kiv/desktop";
    import { mount, signal, effect } from "kiv";
    import { element, insert } from "kiv:rt";
    Object.assign(globalThis, { Window, windows, focusedWindow, currentWindow, windowState, titleBar, mount, signal,
                                effect, element, insert });
    globalThis.log = [];
    globalThis.Empty = () => null;
)";

void on_os(ScriptHostVm& vm, OsKind os) {
    kiv_core::platform::Environment e;
    e.os = os;
    vm.host->set_environment(e);
}

ScriptHostVm& desktop_vm(ScriptHostVm& vm) {
    on_os(vm, OsKind::Linux);
    EXPECT_EQ(vm.bundle(IMPORT), "");
    vm.ops();
    return vm;
}

// What the queued operations did to windows since the last look, one line each.
struct Sent {
    std::vector<uint32_t> made;
    std::vector<std::pair<uint32_t, kd::DesktopCommand>> commands;
    std::vector<uint32_t> placed_at_root;
    std::vector<uint32_t> removed;
};

Sent look(ScriptHostVm& vm) {
    Sent sent;
    for (const auto& o : vm.ops()) {
        if (const auto* create = std::get_if<op::Create>(&o); create && create->tag == Tag::Modal)
            sent.made.push_back(create->node);
        else if (const auto* command = std::get_if<op::Command>(&o)) {
            if (const auto* d = std::get_if<kiv_core::ops::command::Desktop>(&command->command); d && d->command)
                sent.commands.emplace_back(command->node, *d->command);
        } else if (const auto* insert = std::get_if<op::Insert>(&o); insert && insert->parent == 1)
            sent.placed_at_root.push_back(insert->child);
        else if (const auto* remove = std::get_if<op::Remove>(&o))
            sent.removed.push_back(remove->child);
    }
    return sent;
}

std::string opt_float(const std::optional<float>& v) { return v ? fmt::format("{}", *v) : "-"; }

// A window request in words.
std::string request_text(const dw::WindowRequest& r) {
    return std::visit(
        [](const auto& q) -> std::string {
            using Q = std::decay_t<decltype(q)>;
            if constexpr (std::is_same_v<Q, dw::request::Show>) return "show";
            else if constexpr (std::is_same_v<Q, dw::request::Hide>) return "hide";
            else if constexpr (std::is_same_v<Q, dw::request::Focus>) return "focus";
            else if constexpr (std::is_same_v<Q, dw::request::Close>) return "close";
            else if constexpr (std::is_same_v<Q, dw::request::Minimize>) return "minimize";
            else if constexpr (std::is_same_v<Q, dw::request::Restore>) return "restore";
            else if constexpr (std::is_same_v<Q, dw::request::SetMode>) return fmt::format("mode {}", kd::name_of(q.mode));
            else if constexpr (std::is_same_v<Q, dw::request::SetBounds>)
                return fmt::format("bounds {} {} {} {}{}", opt_float(q.frame.x), opt_float(q.frame.y),
                                   opt_float(q.frame.width), opt_float(q.frame.height), q.frame.animated ? " animated" : "");
            else if constexpr (std::is_same_v<Q, dw::request::SetPlacement>)
                return fmt::format("placement {} {} {} {} {}", kd::name_of(q.placement.mode),
                                   q.placement.bounds.origin.x.value, q.placement.bounds.origin.y.value,
                                   q.placement.bounds.size.width.value, q.placement.bounds.size.height.value);
            else if constexpr (std::is_same_v<Q, dw::request::Center>)
                return q.display ? fmt::format("center {}", *q.display) : "center";
            else if constexpr (std::is_same_v<Q, dw::request::RequestAttention>)
                return q.critical ? "attention critical" : "attention";
            else return "content size";
        },
        r);
}

std::string command_text(uint32_t node, const kd::DesktopCommand& c) {
    if (const auto* open = std::get_if<kd::command::OpenWindow>(&c.value)) {
        const dw::WindowOptions& o = open->window.options;
        return fmt::format("{} open {} kind={} parent={} title={}", node, o.id, kd::name_of(o.kind), o.parent.value_or("-"),
                           o.attributes.title.value_or("-"));
    }
    if (const auto* set = std::get_if<kd::command::SetAttributes>(&c.value))
        return fmt::format("{} set title={} resizable={}", node, set->attributes.title.value_or("-"),
                           set->attributes.resizable ? (*set->attributes.resizable ? "true" : "false") : "-");
    if (const auto* request = std::get_if<kd::command::Request>(&c.value))
        return fmt::format("{} {}", node, request_text(request->request));
    return fmt::format("{} other", node);
}

Lines commands(const Sent& sent) {
    Lines out;
    for (const auto& [node, c] : sent.commands) out.push_back(command_text(node, c));
    return out;
}

void report(ScriptHostVm& vm, uint32_t node, kiv_core::ops::WindowEvent::Change change) {
    vm.host->dispatch_event(node, EventKind::Window,
                            kiv_core::ops::EventPayload(kiv_core::ops::payload::Window{kiv_core::ops::WindowEvent{std::move(change)}}));
}

kd::window_state::WindowState state_at(float x, float y, float w, float h, bool focused = false) {
    kd::window_state::WindowState s;
    s.bounds.origin = {kiv_core::geometry::Points(x), kiv_core::geometry::Points(y)};
    s.bounds.size = {kiv_core::geometry::Points(w), kiv_core::geometry::Points(h)};
    s.content_bounds = s.bounds;
    s.placement.bounds = s.bounds;
    s.focused = focused;
    return s;
}

// Decoding through `Window.open`: the message each bad options object gives, and what a good one
// decodes to.
TEST(ScriptWindows, OptionsDecodeWithTheirMessages) {
    struct Case {
        const char* options;
        const char* thrown;
    };
    const std::vector<Case> cases = {
        {"{}", "TypeError: Window.open: `id`: a string"},
        {"{ id: null }", "TypeError: Window.open: `id`: a string"},
        {"{ id: 5 }", "TypeError: Window.open: `id`: expected a string, got 5"},
        {"{ id: 'a', kind: 'sheet' }",
         R"(TypeError: Window.open: `kind`: expected one of "normal" | "dialog" | "panel" | "popup" | "overlay", got "sheet")"},
        {"{ id: 'a', modal: 1 }", "TypeError: Window.open: `modal`: expected a boolean, got 1"},
        {"{ id: 'a', defaultSize: { width: 0, height: 300 } }",
         "TypeError: Window.open: `defaultSize`: a positive width and height"},
        {"{ id: 'a', defaultSize: { width: Infinity, height: 300 } }",
         "TypeError: Window.open: `defaultSize`: a positive width and height"},
        {"{ id: 'a', defaultSize: { width: NaN, height: 300 } }",
         "TypeError: Window.open: `defaultSize`: a positive width and height"},
        {"{ id: 'a', defaultPosition: 'middle' }",
         R"(TypeError: Window.open: `defaultPosition`: expected a point, "center" or "parentCenter", got "middle")"},
        {"{ id: 'a', display: '0x1a' }", R"(TypeError: Window.open: `display`: expected a display id, got "0x1a")"},
        {"{ id: 'a', display: '-1' }", R"(TypeError: Window.open: `display`: expected a display id, got "-1")"},
        {"{ id: 'a', display: '+' }", R"(TypeError: Window.open: `display`: expected a display id, got "+")"},
        {"{ id: 'a', display: '10000000000000000' }",
         R"(TypeError: Window.open: `display`: expected a display id, got "10000000000000000")"},
        {"{ id: 'a', display: 7 }", "TypeError: Window.open: `display`: expected a display id, got 7"},
        {"{ id: 'a', defaultMode: 'tiny' }",
         R"(TypeError: Window.open: `defaultMode`: expected one of "normal" | "maximized" | "fullScreen", got "tiny")"},
        {"{ id: 'a', title: 5 }", "TypeError: Window.open: `title`: expected a string, got 5"},
        {"{ id: 'a', title: null }", "TypeError: Window.open: `title`: expected a string, got null"},
        {"{ id: 'a', resizable: null }", "TypeError: Window.open: `resizable`: expected a boolean, got null"},
        {"{ id: 'a', titleBar: { height: 'x' } }",
         R"(TypeError: Window.open: `titleBar`: `height`: expected a number, got "x")"},
        {"{ id: 'a', titleBar: 3 }", "TypeError: Window.open: `titleBar`: expected an object, got 3"},
        {"{ id: 'a', progress: { state: 'done' } }",
         R"(TypeError: Window.open: `progress`: `state`: expected one of "normal" | "indeterminate" | "paused" | "error", got "done")"},
        {"{ id: 'a', sizeToContent: 'depth' }",
         R"(TypeError: Window.open: `sizeToContent`: expected a boolean, "width" or "height", got "depth")"},
        {"{ id: 'a', parent: 3 }", "TypeError: Window.open: `parent`: a WindowRef or a window id"},
        {"{ id: 'a', parent: [] }", "TypeError: Window.open: `parent`: a WindowRef or a window id"},
        {"{ id: 'a', parent: { id: 4 } }", "TypeError: Window.open: `id`: expected a string, got 4"},
        {"{ id: 'a', parent: 3, defaultSize: { width: 0, height: 1 } }",
         "TypeError: Window.open: `parent`: a WindowRef or a window id"},
        {"{ id: 'a', get kind() { throw new RangeError('getter'); } }", "RangeError: getter"},
    };
    for (const Case& c : cases) {
        ScriptHostVm vm;
        desktop_vm(vm);
        EXPECT_EQ(vm.json(fmt::format("Window.open(Empty, {})", c.options)), std::string("throws: ") + c.thrown)
            << c.options;
        EXPECT_TRUE(look(vm).made.empty()) << c.options << ": nothing opens";
    }
    // Good options: every key read, extra keys ignored, a parent handle named by its id.
    ScriptHostVm vm;
    desktop_vm(vm);
    ASSERT_EQ(vm.bundle(R"(
        globalThis.first = Window.open(Empty, { id: "" });
        globalThis.second = Window.open(Empty, {
          id: "prefs", kind: null, parent: first, modal: true, defaultSize: { width: 1e-45, height: 300 },
          defaultPosition: { x: 10, y: 20 }, display: "+1A", defaultMode: "maximized", restoreBounds: true,
          colour: "red", title: "Settings", minSize: null, progress: {}, titleBar: { style: "hidden" },
        });
    )"),
              "");
    Sent sent = look(vm);
    ASSERT_EQ(sent.commands.size(), 2u);
    const auto& open = std::get<kd::command::OpenWindow>(sent.commands[1].second.value).window.options;
    EXPECT_EQ(open.id, "prefs");
    EXPECT_EQ(open.kind, dw::WindowKind::Normal);
    EXPECT_EQ(open.parent, std::optional<std::string>(""));
    EXPECT_TRUE(open.modal);
    ASSERT_TRUE(open.default_size);
    EXPECT_GT(open.default_size->width.value, 0.0f);
    ASSERT_TRUE(open.default_position);
    EXPECT_EQ(open.default_position->kind, dw::WindowPosition::Kind::At);
    EXPECT_EQ(open.default_position->point.y.value, 20.0f);
    EXPECT_EQ(open.display, std::optional<uint64_t>(26));
    EXPECT_EQ(open.default_mode, std::optional(dw::WindowMode::Maximized));
    EXPECT_TRUE(open.restore_bounds);
    EXPECT_EQ(open.attributes.title, std::optional<std::string>("Settings"));
    EXPECT_EQ(open.attributes.min_size, dw::SizeLimit(std::optional<kiv_core::geometry::Size<kiv_core::geometry::Points>>()));
    EXPECT_FALSE(open.attributes.max_size);
    ASSERT_TRUE(open.attributes.progress && *open.attributes.progress);
    EXPECT_FALSE((*open.attributes.progress)->value);
    ASSERT_TRUE(open.attributes.title_bar);
    EXPECT_EQ(open.attributes.title_bar->style, kd::TitleBarStyle::Hidden);
    EXPECT_FALSE(open.attributes.resizable);
    EXPECT_EQ(vm.json("second.parent.id"), R"("")");
    EXPECT_EQ(vm.json("[Window.open(Empty, { id: 'x', display: '00000000000000001' }) !== null]"), "[true]");
}

TEST(ScriptWindows, OpeningMakesAWindowNodeAtTheRootAndOneWindowPerId) {
    ScriptHostVm vm;
    desktop_vm(vm);
    EXPECT_EQ(vm.json("windows().map((w) => [w.id, w.main, w.parent])"), R"([["main",true,null]])");
    ASSERT_EQ(vm.bundle(R"(
        globalThis.seen = [];
        globalThis.prefs = Window.open((props) => {
          seen.push(currentWindow().id, Object.keys(props).length);
          const t = element("text");
          insert(t, "in the window");
          return t;
        }, { id: "prefs", title: "Prefs", parent: "main" });
        globalThis.again = Window.open(Empty, { id: "prefs", title: "Other" });
        globalThis.main = Window.open(Empty, { id: "main" });
    )"),
              "");
    Sent sent = look(vm);
    ASSERT_EQ(sent.made.size(), 1u) << "a second open of the same id opens nothing";
    const uint32_t node = sent.made[0];
    EXPECT_EQ(commands(sent), (Lines{fmt::format("{} open prefs kind=normal parent=main title=Prefs", node)}));
    EXPECT_EQ(sent.placed_at_root, (std::vector<uint32_t>{node}));
    EXPECT_EQ(vm.json("seen"), R"(["prefs",0])");
    EXPECT_TRUE(vm.holds("again === prefs && main === windows()[0] && prefs.parent === main"));
    EXPECT_EQ(vm.json("windows().map((w) => w.id)"), R"(["main","prefs"])");
    EXPECT_TRUE(vm.holds("Window.get('prefs') === prefs && Window.get('main') === main && Window.get('nope') === null"));
    EXPECT_EQ(vm.json("Window.get(5)"), "throws: TypeError: Window.get: the id is a string");
    EXPECT_EQ(vm.json("currentWindow()"),
              "throws: TypeError: currentWindow() reads the window a component renders in: call it while rendering "
              "and keep the WindowRef it returns");
    EXPECT_EQ(vm.json("[Window.length, Window.open.length, Window.get.length, prefs.on.length, prefs.set.length, "
                      "prefs.state.length]"),
              "[1,2,1,2,1,0]");
    EXPECT_EQ(vm.json("Window.open(5, {})"), "throws: TypeError: Window.open: the first argument is a component");
    EXPECT_EQ(vm.json("Window.open(Empty, 'prefs')"), "throws: TypeError: Window.open: options with an id");
    // A component that throws leaves no window behind.
    EXPECT_EQ(vm.json("Window.open(() => { throw new Error('broken'); }, { id: 'bad' })"), "throws: Error: broken");
    EXPECT_EQ(vm.json("windows().map((w) => w.id)"), R"(["main","prefs"])");
}

TEST(ScriptWindows, HandleMethodsSendRequestsToTheWindowNode) {
    ScriptHostVm vm;
    desktop_vm(vm);
    ASSERT_EQ(vm.bundle(R"(globalThis.w = Window.open(Empty, { id: "a" });)"), "");
    const uint32_t node = look(vm).made.at(0);
    ASSERT_EQ(vm.bundle(R"(
        const { show, hide } = w;
        show(); hide.call(null);
        w.focus(); w.minimize(); w.restore();
        w.setMode("fullScreen");
        w.setBounds({ origin: { x: 10, y: 20 }, size: { width: 300, height: 200 }, animated: 1 });
        w.setBounds({ size: { width: 0, height: 300 } });
        w.setBounds({ origin: { x: NaN, y: 5 } });
        w.setBounds({ origin: { x: "7", y: -1e30 }, size: { width: -4, height: Infinity } });
        w.setPlacement({ bounds: { origin: { x: 1, y: 2 }, size: { width: 3, height: 4 } } });
        w.center(); w.center({ display: "ff" }); w.center({ display: null });
        w.requestAttention(); w.requestAttention({ critical: "yes" });
        w.set({ title: "T", resizable: false });
        w.set({});
        w.set({ colour: "red" });
        windows()[0].focus(); windows()[0].close();
    )"),
              "");
    const std::string n = std::to_string(node);
    EXPECT_EQ(commands(look(vm)),
              (Lines{n + " show", n + " hide", n + " focus", n + " minimize", n + " restore", n + " mode fullScreen",
                     n + " bounds 10 20 300 200 animated", n + " bounds - - - 300", n + " bounds - 5 - -",
                     n + " bounds - -1e+30 - -", n + " placement normal 1 2 3 4", n + " center", n + " center 255",
                     n + " center", n + " attention", n + " attention critical", n + " set title=T resizable=false",
                     "1 focus", "1 close"}));
    struct Case {
        const char* call;
        const char* thrown;
    };
    const std::vector<Case> cases = {
        {"w.set(5)", "TypeError: WindowRef.set: expected an object of window attributes, got 5"},
        {"w.set({ level: 'top' })",
         R"(TypeError: WindowRef.set: `level`: expected one of "normal" | "floating" | "aboveDock" | "desktopIcon", got "top")"},
        {"w.setMode('huge')",
         R"(TypeError: WindowRef.setMode: expected one of "normal" | "maximized" | "fullScreen", got "huge")"},
        {"w.setBounds(5)", "TypeError: WindowRef.setBounds: takes { origin?, size?, animated? }"},
        {"w.setPlacement({ mode: 'normal' })", "TypeError: WindowRef.setPlacement: `bounds` is missing"},
        {"w.setPlacement(null)", "TypeError: WindowRef.setPlacement: expected an object, got null"},
        {"w.setPlacement({ mode: 'odd', bounds: {} })",
         R"(TypeError: WindowRef.setPlacement: `mode`: expected one of "normal" | "maximized" | "fullScreen", got "odd")"},
        {"w.center({ display: 'zz' })", R"(TypeError: WindowRef.center: expected a display id, got "zz")"},
        {"w.on('resize', () => {})",
         R"(TypeError: WindowRef.on: the event is "closePress", "close", "focusChange", "modeChange", "boundsChange" or "displayChange")"},
        {"w.on('close', 5)", "TypeError: WindowRef.on: the listener is a function"},
    };
    for (const Case& c : cases) EXPECT_EQ(vm.json(c.call), std::string("throws: ") + c.thrown) << c.call;
    EXPECT_TRUE(look(vm).commands.empty());
}

TEST(ScriptWindows, ReportsReachStatesAndListenersAndAClosedWindowIsGone) {
    ScriptHostVm vm;
    desktop_vm(vm);
    kiv_core::log::Capture capture;
    ASSERT_EQ(vm.bundle(R"(
        globalThis.w = Window.open(Empty, { id: "a" });
        globalThis.states = [];
        effect(() => { const s = w.state(); states.push(s && [s.bounds.width, s.focused, s.display && s.display.name]); });
        globalThis.focused = [];
        effect(() => { const f = focusedWindow(); focused.push(f && f.id); });
        for (const name of ["focusChange", "modeChange", "boundsChange", "displayChange", "closePress", "close"])
          w.on(name, (e) => log.push(`${name} ${JSON.stringify(e)}`));
        w.on("focusChange", () => { throw new Error("listener broke"); });
        w.on("focusChange", () => log.push("after the broken one"));
        const stop = w.on("boundsChange", () => log.push("stopped listener"));
        stop(); stop();
    )"),
              "");
    const uint32_t node = look(vm).made.at(0);
    kd::window_state::Display display;
    display.id = 9;
    display.name = "Side";
    vm.host->set_displays(std::make_shared<const std::vector<kd::window_state::Display>>(std::vector{display}));
    report(vm, node, state_at(0, 0, 300, 200));
    auto moved = state_at(5, 5, 400, 200, true);
    moved.mode = kd::window_state::WindowMode::Maximized;
    moved.display = 9;
    report(vm, node, moved);
    report(vm, node, kiv_core::geometry::Edges<kiv_core::geometry::Points>{kiv_core::geometry::Points(28), {}, {},
                                                                            kiv_core::geometry::Points(70)});
    EXPECT_EQ(vm.json("[w.titleBar(), titleBar()]"), R"([{"height":28,"left":70,"right":0},{"height":0,"left":0,"right":0}])");
    report(vm, node, kiv_core::element::desktop::CloseReason::Shortcut);
    EXPECT_EQ(vm.json("log"),
              R"(["focusChange {\"focused\":true}","after the broken one","modeChange {\"mode\":\"maximized\",\"minimized\":false}",)"
              R"("boundsChange {\"bounds\":{\"x\":5,\"y\":5,\"width\":400,\"height\":200}}",)"
              R"("displayChange {\"display\":{\"id\":9,\"name\":\"Side\",\"bounds\":{\"x\":0,\"y\":0,\"width\":0,\"height\":0},)"
              R"(\"visibleBounds\":{\"x\":0,\"y\":0,\"width\":0,\"height\":0},\"scaleFactor\":1,\"refreshRate\":null,\"primary\":false}}",)"
              R"("closePress {\"reason\":\"shortcut\"}"])");
    EXPECT_EQ(vm.json("states"), R"([null,[300,false,null],[400,true,"Side"]])");
    EXPECT_EQ(vm.json("focused.slice(-1)"), R"(["a"])");
    ASSERT_EQ(vm.errors.size(), 1u);
    EXPECT_NE(vm.errors[0].find("listener broke"), std::string::npos) << vm.errors[0];
    // The platform closed it.
    look(vm);
    report(vm, node, kiv_core::element::desktop::WindowCloseCause::Escape);
    EXPECT_EQ(vm.json("log.slice(-1)"), R"(["close undefined"])");
    EXPECT_EQ(vm.json("[w.state(), Window.get('a'), windows().length, states.slice(-1)[0], focused.slice(-1)[0]]"),
              "[null,null,1,null,null]");
    const Sent after = look(vm);
    EXPECT_EQ(after.removed, (std::vector<uint32_t>{node})) << "the node goes, and with it the native window";
    // A gone window's handle does nothing.
    ASSERT_EQ(vm.bundle(R"(w.show(); w.set({ title: "x" }); w.close(); w.on("close", () => log.push("never"));)"), "");
    EXPECT_TRUE(look(vm).commands.empty());
    report(vm, node, kiv_core::element::desktop::WindowCloseCause::Close);
    EXPECT_EQ(vm.json("log.includes('never')"), "false");
    // The main window's changes come from the environment.
    ASSERT_EQ(vm.bundle(R"(windows()[0].on("boundsChange", (e) => log.push(`main ${e.bounds.width}`));)"), "");
    kiv_core::platform::Environment e;
    e.os = OsKind::Linux;
    e.window_state = state_at(0, 0, 800, 600);
    vm.host->set_environment(e);
    e.window_state = state_at(0, 0, 900, 600);
    vm.host->set_environment(e);
    EXPECT_EQ(vm.json("log.slice(-1)"), R"(["main 900"])");
}

TEST(ScriptWindows, ScriptCloseAndDismissCloseAWindowOpenedByScript) {
    ScriptHostVm vm;
    desktop_vm(vm);
    ASSERT_EQ(vm.bundle(R"(
        globalThis.a = Window.open(Empty, { id: "a" });
        globalThis.b = Window.open(Empty, { id: "b" });
        a.on("close", () => log.push("a closed"));
        b.on("close", () => log.push("b closed"));
        a.close();
    )"),
              "");
    Sent sent = look(vm);
    ASSERT_EQ(sent.made.size(), 2u);
    EXPECT_EQ(sent.removed, (std::vector<uint32_t>{sent.made[0]}));
    vm.host->dispatch_event(sent.made[1], EventKind::Dismiss, kiv_core::ops::EventPayload());
    EXPECT_EQ(vm.json("[log, windows().map((w) => w.id)]"), R"([["a closed","b closed"],["main"]])");
    EXPECT_EQ(look(vm).removed, (std::vector<uint32_t>{sent.made[1]}));
}

TEST(ScriptWindows, TheComponentOpensWhileOpenAndStaysClosedUntilReopened) {
    ScriptHostVm vm;
    desktop_vm(vm);
    kiv_core::log::Capture capture;
    ASSERT_EQ(vm.bundle(R"(
        globalThis.open = signal(true);
        globalThis.title = signal("One");
        globalThis.refd = null;
        mount(() => {
          const page = element("view");
          insert(page, Window({
            id: "tool", kind: "panel",
            get open() { return open(); },
            get title() { return title(); },
            ref: (h) => { refd = h; },
            onOpenChange: (e) => log.push(`change ${e.open} ${e.reason}`),
            onClosePress: (e) => log.push(`press ${e.reason}`),
            onFocusChange: (e) => log.push(`focus ${e.focused}`),
            get children() { const t = element("text"); insert(t, () => windowState() ? "known" : "unknown"); return t; },
          }));
          insert(page, Window({ id: "tool" }));
          insert(page, Window({ id: "main" }));
          insert(page, Window({ id: "closed", defaultOpen: false }));
          insert(page, Window({ id: "late", defaultOpen: "yes" }));
          return page;
        });
    )"),
              "");
    Sent sent = look(vm);
    Lines opened = commands(sent);
    ASSERT_EQ(sent.made.size(), 2u) << fmt::format("{}", fmt::join(opened, "\n"));
    const uint32_t tool = sent.made[0];
    EXPECT_EQ(opened[0], fmt::format("{} open tool kind=panel parent=- title=One", tool));
    EXPECT_EQ(capture.messages("kiv_js::window"),
              (Lines{R"(<Window>: a window with id "tool" is open already; one window per id)",
                     R"(<Window>: a window with id "main" is open already; one window per id)"}));
    EXPECT_TRUE(vm.holds("refd === Window.get('tool') && refd.id === 'tool'"));
    EXPECT_EQ(vm.json("windows().map((w) => w.id)"), R"(["main","tool","late"])");
    // A reactive attribute follows its signal; a value that does not decode is only logged.
    ASSERT_EQ(vm.bundle("title.set(5);"), "");
    EXPECT_TRUE(look(vm).commands.empty());
    EXPECT_EQ(capture.messages("kiv_js::window").back(), "<Window>: `title`: expected a string, got 5");
    ASSERT_EQ(vm.bundle("title.set('Two');"), "");
    EXPECT_EQ(commands(look(vm)), (Lines{fmt::format("{} set title=Two resizable=-", tool)}));
    // The user presses the close button: the press is heard, then the window closes and stays closed.
    report(vm, tool, kiv_core::element::desktop::CloseReason::CloseButton);
    report(vm, tool, kiv_core::element::desktop::WindowCloseCause::ClosePress);
    EXPECT_EQ(vm.json("log"), R"(["press closeButton","change false closePress"])");
    EXPECT_EQ(vm.json("[windows().map((w) => w.id), refd.state()]"), R"([["main","late"],null])");
    EXPECT_EQ(look(vm).removed, (std::vector<uint32_t>{tool}));
    // `open` going false and true again opens it anew.
    ASSERT_EQ(vm.bundle("open.set(false); open.set(true);"), "");
    sent = look(vm);
    ASSERT_EQ(sent.made.size(), 1u);
    EXPECT_EQ(commands(sent)[0], fmt::format("{} open tool kind=panel parent=- title=Two", sent.made[0]));
    // A script close reaches `onOpenChange` with "close"; `open` false takes the window down.
    ASSERT_EQ(vm.bundle("Window.get('tool').close();"), "");
    EXPECT_EQ(vm.json("log.slice(-1)"), R"(["change false close"])");
    EXPECT_EQ(look(vm).removed, (std::vector<uint32_t>{sent.made[0]}));
}

TEST(ScriptWindows, OffTheDesktopWindowsAreUnavailable) {
    ScriptHostVm vm;
    on_os(vm, OsKind::Ios);
    ASSERT_EQ(vm.bundle(IMPORT), "");
    EXPECT_EQ(vm.json("(() => { try { Window.open(Empty, { id: 'a' }); } catch (e) { return [e.message, e.code]; } })()"),
              R"js(["Window.open: windows of the app's own open on the desktops (`isAvailable`)","ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"])js");
    EXPECT_EQ(vm.json("Window({ id: 'a' })"), "null");
    EXPECT_TRUE(look(vm).made.empty());
}

// Hostile amounts: 100,000 opens with the capabilities' limit, and with none; absurd sizes and
// positions reach the engine only as finite numbers the decoder let through.
TEST(ScriptWindows, HostileAmountsStopAtTheLimitsWithTheirMessages) {
    {
        ScriptHostVm vm;
        kiv_core::access::Capabilities caps;
        caps.windows = kiv_core::access::WindowsGrant{};
        caps.windows->max = 3;
        vm.host->set_system_access(std::make_shared<const kiv_core::access::Access>(caps, std::nullopt), nullptr,
                                   kiv_core::element::system::Quotas(), std::nullopt);
        desktop_vm(vm);
        EXPECT_EQ(vm.json(R"((() => {
            let opened = 0, error;
            for (let i = 0; i < 100000; i++) {
              try { Window.open(Empty, { id: `w${i}` }); opened++; } catch (e) { error = error || [i, e.message, e.code, e.permission, e.resource]; }
            }
            return [opened, error];
        })())"),
                  R"([3,[3,"Window.open: capabilities.windows.max windows are open already","ERR_ACCESS_DENIED","windows","w3"]])");
    }
    {
        // Without a limit of its own, 100,000 windows outgrow the script heap (each handle holds
        // fifteen bound methods): the script stops with the heap's message, and nothing is left
        // half-made.
        ScriptHostVm vm;
        desktop_vm(vm);
        const std::string out = vm.json(R"((() => {
            for (let i = 0; i < 100000; i++) Window.open(Empty, { id: `w${i}`, defaultSize: { width: 1e38, height: 1 } });
            return windows().length;
        })())");
        EXPECT_NE(out.find("the script ran out of memory"), std::string::npos) << out;
        const Sent sent = look(vm);
        EXPECT_GT(sent.made.size(), 20'000u);
        EXPECT_LT(sent.made.size(), 100'000u);
        EXPECT_GE(sent.placed_at_root.size() + 1, sent.made.size());
    }
    {
        // 20,000 open and close again, in any order, leaving no record behind.
        ScriptHostVm vm;
        desktop_vm(vm);
        EXPECT_EQ(vm.json(R"((() => {
            for (let i = 0; i < 20000; i++) Window.open(Empty, { id: `w${i}` });
            const all = windows();
            return [all.length, all[all.length - 1].id];
        })())"),
                  R"([20001,"w19999"])");
        EXPECT_EQ(look(vm).made.size(), 20'000u);
        EXPECT_EQ(vm.json("(() => { for (const w of windows().slice(1).reverse()) w.close(); return windows().length; })()"),
                  "1");
        EXPECT_EQ(look(vm).removed.size(), 20'000u);
        EXPECT_EQ(vm.json("Window.get('w5')"), "null");
    }
    {
        // The per-turn change limit stops a flood with its own error.
        ScriptHostVm vm(2000);
        desktop_vm(vm);
        const std::string out = vm.json(R"((() => {
            try { for (let i = 0; i < 100000; i++) Window.open(Empty, { id: `w${i}` }); } catch (e) { return e.name; }
        })())");
        EXPECT_EQ(out, R"("RangeError")");
    }
    {
        ScriptHostVm vm;
        desktop_vm(vm);
        ASSERT_EQ(vm.bundle(R"(
            globalThis.w = Window.open(Empty, { id: "a", defaultPosition: { x: -1e39, y: 1e39 } });
            w.setBounds({ origin: { x: 1e300, y: -1e300 }, size: { width: 1e300, height: 5e-324 } });
        )"),
                  "");
        const Sent sent = look(vm);
        ASSERT_EQ(sent.commands.size(), 2u);
        const auto& position = std::get<kd::command::OpenWindow>(sent.commands[0].second.value).window.options.default_position;
        ASSERT_TRUE(position);
        EXPECT_TRUE(std::isinf(position->point.x.value)) << "the options decode it; the platform centres such a window";
        EXPECT_EQ(command_text(sent.commands[1].first, sent.commands[1].second),
                  fmt::format("{} bounds - - - -", sent.commands[1].first))
            << "numbers beyond the 32-bit range are left out";
    }
}

}  // namespace
}  // namespace kiv_js::window
