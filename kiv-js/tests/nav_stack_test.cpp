// Navigation stacks of script applications through a real script host: the six stack operations,
// the reconciliation of `setRoutes` that keeps the screens of routes that stay, the `Stack` and
// `Screen` nodes `NavStack` and `NavPage` make, a screen the platform dismisses, back requests,
// header items, the insets a screen gives its children, and the stack's limits.
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-js/tests/script_host_vm.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace kiv_js::navigation {
namespace {

using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;
using kiv_js::testing::ScriptHostVm;
namespace op = kiv_core::ops::op;

constexpr const char* IMPORT = R"(
    import { element, insert, prop } from "kiv:rt";
    import { createNavStack, NavStack, NavPage, mount, safeAreaInsets } from "kiv";
    globalThis.createNavStack = createNavStack; globalThis.NavStack = NavStack; globalThis.NavPage = NavPage;
    globalThis.element = element; globalThis.insert = insert; globalThis.mount = mount;
    globalThis.safeAreaInsets = safeAreaInsets;
    globalThis.log = [];
)";

TEST(ScriptNavStack, StackOperationsFollowTheirRules) {
    struct Case {
        const char* start;
        const char* operation;
        const char* routes;
    };
    const std::vector<Case> cases = {
        {"['a']", "s.pop()", R"(["a"])"},
        {"['a','b','c']", "s.pop(5)", R"(["a"])"},
        {"['a','b','c']", "s.pop(2)", R"(["a"])"},
        {"['a','b','c']", "s.pop(1.9)", R"(["a","b"])"},
        {"['a','b','c']", "s.pop(0)", R"(["a","b","c"])"},
        {"['a','b','c']", "s.pop(NaN)", R"(["a","b","c"])"},
        {"['a','b','c']", "s.pop(-3)", R"(["a","b","c"])"},
        {"['a','b','c']", "s.pop('1')", R"(["a","b"])"},
        {"[]", "s.pop()", "[]"},
        {"[]", "s.popToRoot()", "[]"},
        {"['a','b','c']", "s.popToRoot()", R"(["a"])"},
        {"[]", "s.replace('r')", R"(["r"])"},
        {"['a','b']", "s.replace('r')", R"(["a","r"])"},
        {"['a']", "s.push({ id: 1 })", R"(["a",{"id":1}])"},
        {"['a','b','c','b']", "s.remove('b')", R"(["a","b","c"])"},
        {"['a','b']", "s.remove('z')", R"(["a","b"])"},
        {"['a','b']", "s.setRoutes('not an array')", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} then {}", c.start, c.operation));
        ScriptHostVm vm;
        ASSERT_EQ(vm.bundle(std::string(IMPORT) + fmt::format("globalThis.s = createNavStack({}); globalThis.before = s.__kivEntries();", c.start)), "");
        EXPECT_EQ(vm.json(c.operation), "undefined");
        EXPECT_EQ(vm.json("s.routes()"), c.routes);
        EXPECT_TRUE(vm.holds("s.__kivEntries() !== before")) << "every operation writes a new array";
    }
}

TEST(ScriptNavStack, TheStackObjectHasItsShape) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + "globalThis.s = createNavStack(['a']);"), "");
    EXPECT_EQ(vm.json("Object.keys(s)"), R"(["push","pop","popToRoot","replace","setRoutes","remove","routes"])");
    EXPECT_EQ(vm.json("['push','pop','popToRoot','replace','setRoutes','remove'].map((k) => s[k].length)"), "[1,1,0,1,1,1]");
    EXPECT_EQ(vm.json("(({ writable, enumerable, configurable }) => [writable, enumerable, configurable])("
                      "Object.getOwnPropertyDescriptor(s, '__kivEntries'))"),
              "[false,false,false]");
    for (const char* bad : {"createNavStack()", "createNavStack('a')", "createNavStack({ length: 1 })"})
        EXPECT_EQ(vm.json(bad), "throws: TypeError: createNavStack: an array of routes") << bad;
}

// setRoutes keeps the entry objects (and with them the screens) of routes that stay: strings by
// content, objects by identity, other values by strict equality, occurrences in order.
TEST(ScriptNavStack, SetRoutesReusesTheEntriesOfRoutesThatStay) {
    struct Case {
        const char* start;
        const char* next;
        // For each new entry: the index of the old entry it is, or -1 for a new one.
        const char* reused;
    };
    const std::vector<Case> cases = {
        {"['a','c','a']", "['a','b','a']", "[0,-1,2]"},
        {"['a','b']", "['b','a']", "[1,0]"},
        {"[o1, o2]", "[o2, { k: 1 }]", "[1,-1]"},
        {"[1]", "[1, 1]", "[0,-1]"},
        {"[NaN]", "[NaN]", "[-1]"},
        {"[null, undefined, true]", "[true, undefined, null]", "[2,1,0]"},
        {"['1']", "[1]", "[-1]"},
        {"['a']", "[]", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} to {}", c.start, c.next));
        ScriptHostVm vm;
        ASSERT_EQ(vm.bundle(std::string(IMPORT) + fmt::format(R"(
            const o1 = {{ k: 1 }}, o2 = {{ k: 2 }};
            globalThis.s = createNavStack({});
            const before = s.__kivEntries();
            s.setRoutes({});
            globalThis.reused = s.__kivEntries().map((e) => before.indexOf(e));
        )",
                                                               c.start, c.next)),
                  "");
        EXPECT_EQ(vm.json("reused"), c.reused);
    }
}

// What the queued operations say about the element tree since the last look.
struct Tree {
    std::map<uint32_t, Tag> created;
    std::vector<uint32_t> screens;
    std::vector<uint32_t> removed;
    std::vector<std::pair<uint32_t, EventKind>> listening;
    std::vector<uint32_t> header_slots;
};

Tree tree(ScriptHostVm& vm) {
    Tree t;
    for (const auto& o : vm.ops()) {
        if (const auto* create = std::get_if<op::Create>(&o)) {
            t.created[create->node] = create->tag;
            if (create->tag == Tag::Screen) t.screens.push_back(create->node);
        } else if (const auto* remove = std::get_if<op::Remove>(&o)) {
            t.removed.push_back(remove->child);
        } else if (const auto* listen = std::get_if<op::Listen>(&o); listen && listen->on) {
            t.listening.emplace_back(listen->node, listen->kind);
        } else if (const auto* set = std::get_if<op::SetProp>(&o); set && set->prop) {
            if (set->prop->script_name() == "headerSlot") t.header_slots.push_back(set->node);
        }
    }
    return t;
}

bool listens(const Tree& t, uint32_t node, EventKind kind) {
    return std::find(t.listening.begin(), t.listening.end(), std::make_pair(node, kind)) != t.listening.end();
}

constexpr const char* STACK_PAGE = R"(
    globalThis.s = createNavStack(["home"]);
    const text = (value) => { const t = element("text"); insert(t, value); return t; };
    mount(() => NavStack({
      state: s,
      onChange: (e) => log.push("change " + e.routes.join()),
      children: (route) => NavPage({
        get children() { return text(route); },
        headerTitle: route === "home" ? false : text("Title " + route),
        onBackPress: route === "detail" ? () => log.push("back " + route) : undefined,
        onDismiss: () => log.push("dismissed " + route),
      }),
    }));
)";

TEST(ScriptNavStack, AStackRendersAScreenPerEntryAndFollowsItsOperations) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + STACK_PAGE), "");
    Tree first = tree(vm);
    ASSERT_EQ(first.screens.size(), 1u);
    EXPECT_TRUE(std::any_of(first.created.begin(), first.created.end(), [](const auto& e) { return e.second == Tag::Stack; }));
    EXPECT_TRUE(first.header_slots.empty()) << "a false header prop shows no header item";
    EXPECT_EQ(vm.json("log"), "[]") << "onChange does not hear the first routes";
    const uint32_t home = first.screens[0];
    EXPECT_TRUE(listens(first, home, EventKind::Dismiss));
    EXPECT_FALSE(listens(first, home, EventKind::BackRequest)) << "no onBackPress, no back handler";

    ASSERT_EQ(vm.json("s.push('detail')"), "undefined");
    Tree pushed = tree(vm);
    ASSERT_EQ(pushed.screens.size(), 1u);
    const uint32_t detail = pushed.screens[0];
    EXPECT_EQ(pushed.header_slots.size(), 1u);
    EXPECT_TRUE(listens(pushed, detail, EventKind::BackRequest));
    EXPECT_EQ(vm.json("log"), R"(["change home,detail"])");

    vm.host->dispatch_event(detail, EventKind::BackRequest, kiv_core::ops::EventPayload{});
    EXPECT_EQ(vm.json("log[1]"), R"("back detail")");

    // The platform dismissed the top screen (a swipe back): its entry goes, then onDismiss hears it.
    vm.host->dispatch_event(detail, EventKind::Dismiss, kiv_core::ops::EventPayload{});
    EXPECT_EQ(vm.json("s.routes()"), R"(["home"])");
    EXPECT_EQ(vm.json("log.slice(2)"), R"(["change home","dismissed detail"])");
    Tree popped = tree(vm);
    EXPECT_NE(std::find(popped.removed.begin(), popped.removed.end(), detail), popped.removed.end());
    EXPECT_TRUE(popped.screens.empty());

    // setRoutes keeps the home screen and makes one for the new route.
    ASSERT_EQ(vm.json("s.setRoutes(['home', 'other'])"), "undefined");
    Tree routed = tree(vm);
    EXPECT_EQ(routed.screens.size(), 1u);
    EXPECT_TRUE(routed.removed.empty());
    EXPECT_TRUE(vm.errors.empty());
}

TEST(ScriptNavStack, ChildrenMayHandBackFunctionsOrPlainContent) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        globalThis.s = createNavStack(["wrapped", "deep"]);
        const text = (value) => { const t = element("text"); insert(t, value); return t; };
        mount(() => NavStack({
          state: s,
          children: (route) => route === "deep" ? () => () => NavPage({ children: text("deep") }) : text(route),
        }));
    )"),
              "");
    const Tree t = tree(vm);
    EXPECT_EQ(t.screens.size(), 2u) << "plain content is wrapped in a page; the functions unwrap to the page";
    EXPECT_TRUE(vm.errors.empty());
}

// Whether a screen takes back requests is settled when it is made: a handler added to the props later
// is never installed, and one given at first is read afresh at each request.
TEST(ScriptNavStack, TheBackHandlerIsDecidedWhenTheScreenIsMade) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        globalThis.late = {};
        globalThis.early = { onBackPress: () => log.push("first") };
        mount(() => { const v = element("view"); insert(v, [NavPage(late), NavPage(early)]); return v; });
        late.onBackPress = () => log.push("late");
        early.onBackPress = () => log.push("second");
    )"),
              "");
    const Tree t = tree(vm);
    ASSERT_EQ(t.screens.size(), 2u);
    EXPECT_FALSE(listens(t, t.screens[0], EventKind::BackRequest));
    EXPECT_TRUE(listens(t, t.screens[1], EventKind::BackRequest));
    vm.host->dispatch_event(t.screens[0], EventKind::BackRequest, kiv_core::ops::EventPayload{});
    vm.host->dispatch_event(t.screens[1], EventKind::BackRequest, kiv_core::ops::EventPayload{});
    EXPECT_EQ(vm.json("log"), R"(["second"])");
}

TEST(ScriptNavStack, AScreensChildrenSeeItsInsetsWithoutTheTop) {
    ScriptHostVm vm;
    kiv_core::platform::Environment e;
    e.safe_area = {kiv_core::geometry::Points(44), kiv_core::geometry::Points(1), kiv_core::geometry::Points(34),
                   kiv_core::geometry::Points(2)};
    vm.host->set_environment(e);
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        mount(() => NavPage({ get children() { globalThis.insets = safeAreaInsets(); return element("view"); } }));
    )"),
              "");
    EXPECT_EQ(vm.json("insets()"), R"({"top":0,"right":1,"bottom":34,"left":2})");
    const Tree t = tree(vm);
    ASSERT_EQ(t.screens.size(), 1u);
    kiv_core::ops::PayloadFields fields;
    for (auto [name, value] : std::vector<std::pair<const char*, double>>{{"top", 9}, {"right", 8}, {"bottom", 7}, {"left", 6}})
        fields.push_back({kiv_core::element::SharedString(std::string(name)), kiv_core::ops::PayloadValue::number(value)});
    vm.host->dispatch_event(t.screens[0], EventKind::Insets, kiv_core::ops::EventPayload::fields(std::move(fields)));
    EXPECT_EQ(vm.json("insets()"), R"({"top":9,"right":8,"bottom":7,"left":6})");
}

// Hostile sizes: a stack at its limit refuses one more screen and stays as it was; route arrays past
// the reading budget are refused whole.
TEST(ScriptNavStack, AStackIsBoundedAndLongRouteArraysAreRefused) {
    ScriptHostVm vm;
    ASSERT_EQ(vm.bundle(std::string(IMPORT) + R"(
        globalThis.full = createNavStack(Array.from({ length: 1048576 }, (_, i) => i));
        globalThis.huge = []; huge.length = 2000000;
    )"),
              "");
    EXPECT_EQ(vm.json("full.push('one more')"), "throws: RangeError: kiv: a navigation stack holds at most 1048576 screens");
    EXPECT_EQ(vm.json("full.routes().length"), "1048576");
    EXPECT_EQ(vm.json("full.pop(1048575), full.routes()"), "[0]");
    const std::string made = vm.json("createNavStack(huge)");
    EXPECT_EQ(made.rfind("throws: RangeError: kiv: arrays of more than", 0), 0u) << made;
    const std::string routed = vm.json("full.setRoutes(huge)");
    EXPECT_EQ(routed.rfind("throws: RangeError: kiv: arrays of more than", 0), 0u) << routed;
    EXPECT_EQ(vm.json("full.routes()"), "[0]") << "a refused setRoutes changes nothing";
    // Children that keep handing back functions stop at a bound.
    std::string failure = vm.bundle(R"(
        const s = createNavStack(["loop"]);
        const forever = () => forever;
        mount(() => NavStack({ state: s, children: () => forever }));
    )");
    for (const std::string& e : vm.errors) failure += e;
    EXPECT_NE(failure.find("more than 1024 levels deep"), std::string::npos) << failure;
}

}  // namespace
}  // namespace kiv_js::navigation
