// The web class registry: lazy globals, built classes with their chains and members, receiver and
// re-entrancy errors, native closures, list iterators and the collector hooks.
#include "kiv-js/tests/js_vm.h"
#include "kiv-js/tests/web_host.h"
#include "kiv-js/web/event.h"
#include "kiv-js/web/iterator.h"
#include "kiv-js/web/mod.h"

#include <stdexcept>

namespace kiv_js::web {
namespace {

using js::Args;
using js::Result;
using js::V;
using kiv_js::testing::expect_rows;
using kiv_js::testing::WebHost;
using kiv_js::testing::WebVm;

TEST(WebClasses, GlobalsAreLazyAccessorsUntilTheFirstReadMaterialisesThemAll) {
    WebHost f;
    expect_rows(f, {
        {"JSON.stringify(Object.keys(Object.getOwnPropertyDescriptor(globalThis, 'AbortController')))",
         R"(["get","set","enumerable","configurable"])"},
        {"Object.getOwnPropertyDescriptor(globalThis, 'Event').enumerable", "false"},
        {"Object.getOwnPropertyDescriptor(globalThis, 'Event').configurable", "true"},
        {"Object.keys(globalThis).includes('EventTarget')", "false"},
    });
    EXPECT_EQ(f.run("globalThis.first = Event;"), "");
    expect_rows(f, {
        {"['EventTarget', 'Event', 'CustomEvent', 'AbortSignal', 'AbortController'].map(n => { const d = "
         "Object.getOwnPropertyDescriptor(globalThis, n); return [typeof d.value, d.writable, d.enumerable, "
         "d.configurable].join('/'); }).join(' ')",
         "function/true/false/true function/true/false/true function/true/false/true function/true/false/true "
         "function/true/false/true"},
        {"first === Event && Event.name", "Event"},
        {"'Iterator' in globalThis && globalThis.Iterator === undefined", "false"},
    });
}

TEST(WebClasses, HardenedHostsMaterialiseTheGlobalsToo) {
    WebHost f(true);
    EXPECT_EQ(f.bundle("const c = new AbortController(); c.abort();"
                       "if (!(c.signal.reason instanceof DOMException) || c.signal.reason.code !== 20) throw new Error('reason');"
                       "const d = Object.getOwnPropertyDescriptor(globalThis, 'EventTarget');"
                       "if (typeof d.value !== 'function' || d.enumerable) throw new Error('descriptor');"),
              "");
}

TEST(WebClasses, AssignedDeletedAndRedefinedGlobalsFollowTheScript) {
    WebHost f;
    EXPECT_EQ(f.run("AbortController = 5; delete globalThis.CustomEvent;"
                    "Object.defineProperty(globalThis, 'EventTarget', { get() { return 'mine'; }, configurable: true });"),
              "");
    expect_rows(f, {
        {"typeof Event", "function"},
        {"AbortController", "5"},
        {"'CustomEvent' in globalThis", "false"},
        // An accessor a script defined under a listed name loses to the registry's value.
        {"typeof EventTarget", "function"},
        {"AbortController", "5"},
    });
}

TEST(WebClasses, ConstructorsChainsTagsAndConstants) {
    WebHost f;
    EXPECT_EQ(f.run("class Mine extends EventTarget { constructor() { super(); this.own = 1; } }"
                    "globalThis.mine = new Mine(); globalThis.seen = 0;"
                    "mine.addEventListener('x', () => { seen++; }); mine.dispatchEvent(new Event('x'));"
                    "globalThis.Mine = Mine;"),
              "");
    expect_rows(f, {
        {"new AbortSignal()", "throws: TypeError: Illegal constructor"},
        {"EventTarget()", "throws: TypeError: must be called with new"},
        {"Object.getPrototypeOf(mine) === Mine.prototype && seen === 1 && mine.own", "1"},
        {"Object.getPrototypeOf(CustomEvent) === Event && Object.getPrototypeOf(CustomEvent.prototype) === "
         "Event.prototype",
         "true"},
        {"Object.getPrototypeOf(AbortSignal) === EventTarget && Object.getPrototypeOf(AbortSignal.prototype) === "
         "EventTarget.prototype",
         "true"},
        {"Object.prototype.toString.call(new CustomEvent('x'))", "[object CustomEvent]"},
        {"Object.prototype.toString.call(AbortSignal.abort())", "[object AbortSignal]"},
        {"[Event.AT_TARGET, new Event('x').AT_TARGET, Event.NONE, Event.BUBBLING_PHASE].join()", "2,2,0,3"},
        {"(() => { 'use strict'; try { Event.AT_TARGET = 7; } catch (e) { return e.name + Event.AT_TARGET; } })()",
         "TypeError2"},
        {"Object.keys(Event.prototype).join()",
         "type,target,srcElement,currentTarget,eventPhase,bubbles,cancelable,defaultPrevented,composed,isTrusted,"
         "timeStamp,returnValue,cancelBubble,NONE,CAPTURING_PHASE,AT_TARGET,BUBBLING_PHASE"},
        {"[Event.length, CustomEvent.length, EventTarget.length, AbortSignal.length, AbortController.length].join()",
         "1,1,0,0,0"},
        {"[EventTarget.prototype.addEventListener.length, Event.prototype.initEvent.length, AbortSignal.timeout.length, "
         "AbortSignal.any.length].join()",
         "2,1,1,1"},
        {"(d => d.get.name + ':' + d.set.name + ':' + d.set.length)(Object.getOwnPropertyDescriptor(Event.prototype, "
         "'returnValue'))",
         "returnValue:returnValue:1"},
        {"Object.getOwnPropertyDescriptor(Event.prototype, 'type').set", "undefined"},
        {"Event.prototype.constructor === Event && Object.getOwnPropertyDescriptor(Event, 'prototype').writable",
         "false"},
    });
}

TEST(WebClasses, MembersOnTheWrongReceiverThrowTheRegistrysErrors) {
    WebHost f;
    expect_rows(f, {
        {"Object.getOwnPropertyDescriptor(Event.prototype, 'type').get.call({})",
         "throws: TypeError: Illegal invocation: not a Event"},
        {"Object.getOwnPropertyDescriptor(Event.prototype, 'type').get.call(new EventTarget())",
         "throws: TypeError: Illegal invocation: not a Event"},
        {"AbortController.prototype.abort.call(AbortSignal.abort())",
         "throws: TypeError: Illegal invocation: not a AbortController"},
        {"AbortSignal.prototype.throwIfAborted.call(new EventTarget())",
         "throws: TypeError: Illegal invocation: not a AbortSignal"},
        {"EventTarget.prototype.dispatchEvent.call(new Event('x'), new Event('y'))",
         "throws: TypeError: Illegal invocation: not a EventTarget"},
        {"Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'onabort').get.call(new Event('x'))",
         "throws: TypeError: Illegal invocation: not a EventTarget"},
        {"Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted').get.call(5)",
         "throws: TypeError: Illegal invocation: not a AbortSignal"},
        // The target part of a signal answers the event-target role.
        {"(() => { const s = new AbortController().signal; let n = 0; "
         "EventTarget.prototype.addEventListener.call(s, 'x', () => n++); s.dispatchEvent(new Event('x')); return n; })()",
         "1"},
    });
}

TEST(WebClasses, ABorrowedRecordRefusesReentryAndIsNotRecognised) {
    WebVm vm;
    V signal = vm.eval("globalThis.s = new AbortController().signal; s");
    ASSERT_TRUE(signal.is_object());
    EXPECT_TRUE(is<event::Signal>(vm.ctx, signal.get()));
    EXPECT_FALSE(is<event::Target>(vm.ctx, signal.get()));
    {
        auto held = data<event::Signal>(vm.ctx, signal.get(), "AbortSignal");
        ASSERT_TRUE(held.has_value());
        EXPECT_FALSE(is<event::Signal>(vm.ctx, signal.get()));
        EXPECT_EQ(vm.text("s.aborted"), "throws: TypeError: AbortSignal used re-entrantly");
        EXPECT_EQ(vm.text("s.addEventListener('x', () => {})"), "throws: TypeError: EventTarget used re-entrantly");
    }
    EXPECT_TRUE(is<event::Signal>(vm.ctx, signal.get()));
    EXPECT_EQ(vm.text("s.aborted"), "false");
    // The wrong type leaves the object free again.
    EXPECT_FALSE(data<event::Controller>(vm.ctx, signal.get(), "AbortController").has_value());
    EXPECT_EQ(vm.exception(), "TypeError: Illegal invocation: not a AbortController");
    EXPECT_EQ(vm.text("s.aborted"), "false");
}

TEST(WebClasses, ABuildReachedAgainFromScriptDuringTheBuildReturnsAtOnce) {
    WebVm vm;
    // Reading Promise.prototype.then runs the script's getter, which reads a lazy global again.
    EXPECT_EQ(vm.text("Object.defineProperty(Promise.prototype, 'then', { get() { try { typeof Event; globalThis.inner = "
                      "'built'; } catch (e) { globalThis.inner = e.message; } return function () {}; } }); typeof AbortController"),
              "function");
    EXPECT_EQ(vm.text("inner"), "this web class is not available");
    EXPECT_EQ(vm.text("typeof new EventTarget().addEventListener"), "function");
}

// --- Native closures ---

TEST(WebClosures, ClosuresAreNamelessFunctionsThatSurviveFailures) {
    WebVm vm;
    auto counted = new_closure(vm.ctx, Closure{{}, [](JSContext* c, std::span<V>, Args args) -> Result<V> {
                                                   if (args.size() == 1 && JS_IsNull(args[0])) throw std::runtime_error("boom");
                                                   return V::take(c, JS_NewInt32(c, args.size()));
                                               }});
    ASSERT_TRUE(counted.has_value());
    vm.set_global("f", std::move(*counted));
    EXPECT_EQ(vm.text("[typeof f, JSON.stringify(f.name), f.length, f(), f(1, 2, 3)].join()"), "function,\"\",0,0,3");
    EXPECT_EQ(vm.text("new f()"), "throws: TypeError: not a constructor");
    EXPECT_EQ(vm.text("try { f(null) } catch (e) { e instanceof Error ? e.message : 'other' }"),
              "a native function panicked: boom");
    EXPECT_EQ(vm.text("f(4)"), "1");
}

JSValue web_size_one(JSContext*, JSValueConst, int, JSValueConst*) { return JS_NewInt32(nullptr, 1); }
JSValue web_size_two(JSContext*, JSValueConst, int, JSValueConst*) { return JS_NewInt32(nullptr, 2); }

TEST(WebClosures, CachedFunctionsAreMadeOncePerSlot) {
    WebVm vm;
    auto first = cached_function(vm.ctx, 1, web_size_one);
    auto again = cached_function(vm.ctx, 1, web_size_one);
    auto other = cached_function(vm.ctx, 0, web_size_two);
    ASSERT_TRUE(first && again && other);
    EXPECT_TRUE(same_object(first->get(), again->get()));
    EXPECT_FALSE(same_object(first->get(), other->get()));
    vm.set_global("one", std::move(*first));
    vm.set_global("two", std::move(*other));
    EXPECT_EQ(vm.text("[one.name, one.length, one(), two()].join()"), "size,1,1,2");
}

// A record that tells when it is dropped and whether that happened inside a finaliser.
struct WebDropTally {
    int count = 0;
    bool finalizing = false;
};

class WebWatchedRecord final : public Object {
public:
    explicit WebWatchedRecord(WebDropTally* dropped) : m_dropped(dropped) {}
    ~WebWatchedRecord() override {
        ++m_dropped->count;
        m_dropped->finalizing = FINALIZING > 0;
    }
    void trace(const std::function<void(JSValueConst)>& mark) const override { mark(held.get()); }
    V held;

private:
    WebDropTally* m_dropped;
};

TEST(WebClosures, ACycleThroughNativeDataIsCollectedInsideTheFinaliser) {
    WebVm vm;
    WebDropTally dropped;
    {
        auto object = instance(vm.ctx, JS_UNDEFINED, ClassIndex::EventTarget, std::make_unique<WebWatchedRecord>(&dropped));
        ASSERT_TRUE(object.has_value());
        vm.set_global("o", object->copy());
        // A script function that refers to the object, reachable only through the object's record.
        V function = vm.eval("(() => { const me = o; return () => me; })()");
        auto record = data<WebWatchedRecord>(vm.ctx, object->get(), "WebWatchedRecord");
        ASSERT_TRUE(record.has_value());
        (*record)->held = std::move(function);
    }
    vm.eval("delete globalThis.o");
    EXPECT_EQ(dropped.count, 0);
    JS_RunGC(vm.rt);
    EXPECT_EQ(dropped.count, 1);
    EXPECT_TRUE(dropped.finalizing);
    EXPECT_EQ(FINALIZING, 0u);
}

// --- List iterators ---

TEST(WebIterators, ListIteratorsServeASnapshotOnceAndInheritTheLanguagesIterator) {
    WebVm vm;
    struct Case {
        iterator::PairKind kind;
        const char* expected;
    };
    const Case cases[] = {
        {iterator::PairKind::Entries, R"([["a","1"],["b","2"],["a","3"]])"},
        {iterator::PairKind::Keys, R"(["a","b","a"])"},
        {iterator::PairKind::Values, R"(["1","2","3"])"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, V>> pairs;
        for (auto [name, value] : {std::pair{"a", "1"}, {"b", "2"}, {"a", "3"}})
            pairs.emplace_back(name, *js::string(vm.ctx, value));
        auto it = iterator::make(vm.ctx, std::move(pairs), c.kind);
        ASSERT_TRUE(it.has_value());
        vm.set_global("it", std::move(*it));
        EXPECT_EQ(vm.text("JSON.stringify([...it])"), c.expected);
        EXPECT_EQ(vm.text("JSON.stringify([...it, it.next(), it.next()])"),
                  R"([{"done":true},{"done":true}])");
    }
    EXPECT_EQ(vm.text("it[Symbol.iterator]() === it"), "true");
    EXPECT_EQ(vm.text("Object.prototype.toString.call(it)"), "[object Iterator]");
    EXPECT_EQ(vm.text("Object.getPrototypeOf(Object.getPrototypeOf(it)) === "
                      "Object.getPrototypeOf(Object.getPrototypeOf([].values()))"),
              "true");
    EXPECT_EQ(vm.text("(C => C.name + ':' + (() => { try { new C(); } catch (e) { return e.message; } })())"
                      "(Object.getPrototypeOf(it).constructor)"),
              "Iterator:Illegal constructor");
    EXPECT_EQ(vm.text("Object.getPrototypeOf(it).next.call({})"), "throws: TypeError: Illegal invocation: not a Iterator");
    auto empty = iterator::make(vm.ctx, {}, iterator::PairKind::Entries);
    ASSERT_TRUE(empty.has_value());
    vm.set_global("none", std::move(*empty));
    EXPECT_EQ(vm.text("JSON.stringify(none.next())"), R"({"done":true})");
}

TEST(WebIterators, EntriesAreFreshArrays) {
    WebVm vm;
    std::vector<std::pair<std::string, V>> pairs;
    pairs.emplace_back("k", *js::string(vm.ctx, "v"));
    auto it = iterator::make(vm.ctx, std::move(pairs), iterator::PairKind::Entries);
    ASSERT_TRUE(it.has_value());
    vm.set_global("it", std::move(*it));
    EXPECT_EQ(vm.text("const [e] = it; e.push('x'); Array.isArray(e) && e.length"), "3");
}

}  // namespace
}  // namespace kiv_js::web
