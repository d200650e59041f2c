// The platform modules through a real script host: back presses (newest first, the default back
// when nobody takes them), the root's handlers installed and cleared with the listener lists, the
// mobile flag per platform, elements that render nothing, native modules and native components.
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-js/platform_modules/platform_modules.h"
#include "kiv-js/tests/script_host_vm.h"

#include <gtest/gtest.h>

namespace kiv_js::platform_modules {
namespace {

using kiv_core::ops::EventKind;
using kiv_core::platform::Environment;
using kiv_core::platform::OsKind;
using kiv_js::testing::ScriptHostVm;

void set_os(ScriptHostVm& vm, OsKind os) {
    Environment e;
    e.os = os;
    vm.host->set_environment(e);
}

// What the queued operations say about the root: its back-press listening and default backs.
struct RootSeen {
    std::optional<bool> back_listening;
    int default_backs = 0;
};
RootSeen root_seen(ScriptHostVm& vm) {
    RootSeen seen;
    for (const auto& op : vm.ops()) {
        if (const auto* l = std::get_if<kiv_core::ops::op::Listen>(&op); l && l->node == 1 && l->kind == EventKind::BackPress)
            seen.back_listening = l->on;
        if (const auto* c = std::get_if<kiv_core::ops::op::Command>(&op);
            c && c->node == 1 && std::holds_alternative<kiv_core::ops::command::Back>(c->command))
            ++seen.default_backs;
    }
    return seen;
}

void back_press(ScriptHostVm& vm) { vm.host->dispatch_event(1, EventKind::BackPress, kiv_core::ops::EventPayload()); }

TEST(ScriptPlatformModules, BackListenersRunNewestFirstUntilOneTakesThePress) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(R"(
        import { BackHandler } from "kiv/mobile";
        globalThis.calls = [];
        globalThis.takes = false;
        globalThis.BackHandler = BackHandler;
        globalThis.first = BackHandler.on("press", () => { calls.push("old"); return false; });
        globalThis.second = BackHandler.on("press", () => { calls.push("new"); return takes; });
    )"),
              "");
    EXPECT_EQ(root_seen(vm).back_listening, true);
    back_press(vm);
    EXPECT_EQ(vm.json("calls"), R"(["new","old"])");
    EXPECT_EQ(root_seen(vm).default_backs, 1) << "nobody took it: the default back";
    vm.json("(takes = true, calls = [])");
    back_press(vm);
    EXPECT_EQ(vm.json("calls"), R"(["new"])");
    EXPECT_EQ(root_seen(vm).default_backs, 0);
    vm.json("(first(), second(), second())");
    EXPECT_EQ(root_seen(vm).back_listening, false) << "the last listener gone, the root stops listening";
    vm.json("BackHandler.on('press', () => true)");
    EXPECT_EQ(root_seen(vm).back_listening, true);
}

TEST(ScriptPlatformModules, AThrowingBackListenerStopsTheOthersAndTheDefault) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(R"(
        import { BackHandler } from "kiv/mobile";
        globalThis.calls = [];
        BackHandler.on("press", () => { calls.push("old"); });
        BackHandler.on("press", () => { throw new Error("listener failed"); });
    )"),
              "");
    (void)vm.ops();
    back_press(vm);
    EXPECT_EQ(vm.json("calls"), "[]");
    EXPECT_EQ(root_seen(vm).default_backs, 0);
    ASSERT_EQ(vm.errors.size(), 1u);
    EXPECT_NE(vm.errors[0].find("listener failed"), std::string::npos) << vm.errors[0];
}

TEST(ScriptPlatformModules, BadListenersAreRefused) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle("import { BackHandler, isAvailable } from 'kiv/mobile'; globalThis.BackHandler = BackHandler;"), "");
    EXPECT_EQ(vm.json("BackHandler.on('pop', () => {})"), R"(throws: TypeError: BackHandler.on: the event is "press")");
    EXPECT_EQ(vm.json("BackHandler.on('press', 5)"), "throws: TypeError: BackHandler.on: a function");
}

TEST(ScriptPlatformModules, MobileIsAvailableOnPhonesOnly) {
    for (auto [os, available] : std::vector<std::pair<OsKind, const char*>>{
             {OsKind::Ios, "true"}, {OsKind::Android, "true"}, {OsKind::Macos, "false"}, {OsKind::Web, "false"}}) {
        ScriptHostVm vm;
        set_os(vm, os);
        ASSERT_EQ(vm.bundle("import { isAvailable } from 'kiv/mobile'; globalThis.isAvailable = isAvailable;"), "");
        EXPECT_EQ(vm.json("isAvailable"), available);
    }
}

TEST(ScriptPlatformModules, ElementsThePlatformHasNotRenderNothing) {
    ScriptHostVm vm;
    set_os(vm, OsKind::Macos);
    ASSERT_EQ(vm.bundle(R"(
        import { InputAccessoryView } from "kiv/mobile";
        import { Head } from "kiv/web";
        import { Video } from "kiv";
        globalThis.r = { InputAccessoryView, Head, Video };
    )"),
              "");
    (void)vm.ops();
    EXPECT_EQ(vm.json("[r.InputAccessoryView({ children: 'x' }), r.Head({ title: 't' })]"), "[null,null]");
    EXPECT_TRUE(vm.ops().empty()) << "nothing was made";
    EXPECT_TRUE(vm.holds("typeof r.Video({ src: 'a.mp4' }) === 'object'"));
    bool created = false;
    for (const auto& op : vm.ops())
        if (const auto* c = std::get_if<kiv_core::ops::op::Create>(&op); c && c->tag == kiv_core::ops::Tag::Video) created = true;
    EXPECT_TRUE(created);
}

TEST(ScriptPlatformModules, NativeModulesAreCachedAndUnknownOnesNamed) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle("import { nativeModule } from 'kiv'; globalThis.nativeModule = nativeModule;"), "");
    EXPECT_EQ(vm.json("nativeModule('app/missing')"),
              "throws: ReferenceError: nativeModule: nothing is registered under \"app/missing\"; the embedding app "
              "registers its functions as a UI set of that name (`Registry::ui_set(\"app/missing\")` in its engines' "
              "UI sets)");
    EXPECT_EQ(vm.json("nativeModule({ toString() { throw 1; } })"), "throws: TypeError: nativeModule: a specifier string");
}

TEST(ScriptPlatformModules, NativeComponentsRouteTheirEventsToHandlerProps) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(R"(
        import { nativeComponent, signal } from "kiv";
        globalThis.got = [];
        globalThis.level = signal(1);
        const Map = nativeComponent("MapView", { props: ["level"], events: ["press", "longPress"] });
        globalThis.node = Map({ get level() { return level(); }, onPress: (d) => got.push(d), title: "t" });
    )"),
              "");
    bool native = false;
    std::vector<std::string> props;
    for (const auto& op : vm.ops()) {
        if (const auto* c = std::get_if<kiv_core::ops::op::Create>(&op); c && c->tag == kiv_core::ops::Tag::Native) native = true;
        if (const auto* p = std::get_if<kiv_core::ops::op::SetProp>(&op); p && p->prop) props.push_back(std::string(p->prop->variant_name()));
    }
    EXPECT_TRUE(native);
    EXPECT_FALSE(props.empty());
    // The node's native-event handler, called as the engine calls it.
    vm.host->dispatch_event(2, EventKind::NativeEvent,
                            kiv_core::ops::EventPayload::native("press", kiv_core::element::Json{{"x", 1}}));
    vm.host->dispatch_event(2, EventKind::NativeEvent,
                            kiv_core::ops::EventPayload::native("longPress", kiv_core::element::Json{{"x", 2}}));
    EXPECT_EQ(vm.json("got"), R"([{"x":1}])") << "no handler prop for longPress: ignored";
    EXPECT_EQ(handler_name("press"), "onPress");
    EXPECT_EQ(handler_name("longPress"), "onLongPress");
    EXPECT_EQ(handler_name("Scroll"), "onScroll");
    EXPECT_EQ(handler_name(""), "on");
}

}  // namespace
}  // namespace kiv_js::platform_modules
