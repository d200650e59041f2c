// Native classes and callbacks as a bundle meets them through the real host: construction, members,
// accessors, disposal, errors with fields, asynchronous members settled by the engine's answer,
// callbacks called at once and posted; and the limits of one context.
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"
#include "kiv-core/runtime/fs/module.h"
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"
#include "kiv-js/tests/classes_vm.h"

#include <gtest/gtest.h>

namespace kiv_js::classes {
namespace {

namespace cls = kiv_core::element::class_;
namespace mod = kiv_core::element::module;
namespace cb = kiv_core::element::callback;
using kiv_core::element::Json;
using kiv_core::element::JsHost;
using kiv_core::element::Thrown;
using kiv_core::element::js::JsRaw;
using kiv_core::element::system::JsError;
using kiv_core::element::class_::ClassInstance;
using testing::ClassesVm;

// --- the classes a test registry offers ---

struct Point {
    double x = 0;
    double y = 0;
    static const ClassDef DEF;
};

struct Counter {
    int32_t count = 0;
    double volume = 1;
    static const ClassDef DEF;
};

// What native code keeps of the scripts between calls.
std::optional<cb::Callback<int32_t>> g_kept;
std::vector<std::string> g_dropper_replies;
int g_unsubscribed = 0;

struct Dropper {
    Dropper() = default;
    Dropper(Dropper&& other) noexcept : armed(std::exchange(other.armed, false)) {}
    Dropper& operator=(Dropper&&) = delete;
    ~Dropper() {
        if (!armed || !g_kept) return;
        auto answer = g_kept->call(1);
        g_dropper_replies.push_back(answer ? "answered" : answer.error().message);
    }
    bool armed = true;
    static const ClassDef DEF;
};

tl::expected<JsRaw, Thrown> point_getter(const JsHost& h, std::string_view label, double Point::*field) {
    return cls::call_member<Point>(h, label, {}, [field](const Point& p) { return p.*field; });
}

const cls::Member POINT_MEMBERS[] = {
    {mod::Sync{[](const JsHost& h) { return point_getter(h, "Point.x", &Point::x); }}, "x", "", {}, nullptr, {}, nullptr,
     cls::MemberKind::Getter},
    {mod::Sync{[](const JsHost& h) { return point_getter(h, "Point.y", &Point::y); }}, "y", "", {}, nullptr, {}, nullptr,
     cls::MemberKind::Getter},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Point>(h, "Point.norm", {}, [](const Point& p) { return std::hypot(p.x, p.y); });
     }},
     "norm", "", {}, nullptr, {}, nullptr, cls::MemberKind::Method},
};
const ClassDef Point::DEF{"Point", "", [] { return std::type_index(typeid(Point)); },
                          [] { return std::string_view("Point"); }, POINT_MEMBERS, true};

constexpr mod::ArgDecl ONE_ARG[] = {{"n", mod::no_type, false}};

tl::expected<JsRaw, Thrown> counter_fail(const JsHost& h) {
    auto kind = cls::arg<std::string>(h, 0, "Counter.fail", "kind");
    if (!kind) return tl::unexpected(std::move(kind.error()));
    if (*kind == "type") return tl::unexpected(Thrown::type_error("a type failure"));
    if (*kind == "range") return tl::unexpected(Thrown(JsError::range_error("a range failure")));
    if (*kind == "plain") return tl::unexpected(Thrown(std::string_view("a plain failure")));
    return tl::unexpected(Thrown(JsError::error("no such file").with_code("ENOENT").with("path", "/nowhere")));
}

tl::expected<JsRaw, Thrown> counter_read(const JsHost& h) {
    // Reads its argument's name; a failed read fails the call.
    auto name = h.field(h.arg(0), "name");
    if (!name) return tl::unexpected(Thrown::type_error("Counter.read: " + name.error()));
    h.free(*name);
    return h.undefined();
}

const cls::Member COUNTER_MEMBERS[] = {
    {mod::Sync{[](const JsHost& h) {
         return cls::call_constructor<Counter, int32_t>(h, "Counter", {"start"},
                                                        [](int32_t n) -> tl::expected<Counter, JsError> {
                                                            if (n < 0)
                                                                return tl::unexpected(JsError::range_error(
                                                                    "Counter: a count is never negative"));
                                                            return Counter{n};
                                                        });
     }},
     "constructor", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Constructor},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter, int32_t>(h, "Counter.add", {"n"}, [](Counter& c, int32_t n) {
             c.count += n;
             return c.count;
         });
     }},
     "add", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter>(h, "Counter.count", {}, [](const Counter& c) { return c.count; });
     }},
     "count", "", {}, nullptr, {}, nullptr, cls::MemberKind::Getter},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter>(h, "Counter.volume", {}, [](const Counter& c) { return c.volume; });
     }},
     "volume", "", {}, nullptr, {}, nullptr, cls::MemberKind::Getter},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter, double>(h, "Counter.volume", {"value"},
                                                  [](Counter& c, double v) { c.volume = v; });
     }},
     "volume", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Setter},
    {mod::Sync{[](const JsHost& h) -> tl::expected<JsRaw, Thrown> {
         auto cell = cls::this_of<Counter>(h, "Counter.self");
         if (!cell) return tl::unexpected(std::move(cell.error()));
         auto made = cls::Ret<cls::Instance<Counter>>::into_js(cls::Instance<Counter>(*cell), h);
         if (!made) return tl::unexpected(Thrown(std::string_view(made.error())));
         return std::move(*made).into_raw();
     }},
     "self", "", {}, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{counter_fail}, "fail", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{counter_read}, "read", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) -> tl::expected<JsRaw, Thrown> {
         auto id = h.node(h.arg(0));
         return id ? h.new_number(*id) : h.null();
     }},
     "nodeId", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) -> tl::expected<JsRaw, Thrown> {
         auto id = cls::arg<uint32_t>(h, 0, "Counter.nodeOf", "id");
         if (!id) return tl::unexpected(std::move(id.error()));
         return h.node_value(*id);
     }},
     "nodeOf", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Static},
    {mod::Sync{[](const JsHost&) -> tl::expected<JsRaw, Thrown> { throw std::runtime_error("native boom"); }}, "explode",
     "", {}, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::NativeOp{[](const JsHost&) -> tl::expected<mod::NativeOperation, Thrown> {
         throw std::runtime_error("native boom later");
     }},
     "explodeLater", "", {}, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter, cb::Callback<int32_t, int32_t>>(
             h, "Counter.each", {"f"}, [](const Counter& c, cb::Callback<int32_t, int32_t> f) -> tl::expected<int32_t, JsError> {
                 auto answer = f.call(c.count);
                 if (!answer) return tl::unexpected(JsError::error(answer.error().message));
                 return *answer;
             });
     }},
     "each", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter, cb::Callback<int32_t>>(
             h, "Counter.notify", {"f"}, [](const Counter& c, cb::Callback<int32_t> f) { f.post(c.count); });
     }},
     "notify", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter, cb::Callback<int32_t>>(h, "Counter.keep", {"f"},
                                                                 [](const Counter&, cb::Callback<int32_t> f) { g_kept = f; });
     }},
     "keep", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::NativeOp{[](const JsHost& h) -> tl::expected<mod::NativeOperation, Thrown> {
         auto n = cls::arg<int32_t>(h, 0, "Counter.later", "n");
         if (!n) return tl::unexpected(std::move(n.error()));
         return mod::NativeOperation([v = *n](mod::ModuleCx&) -> mod::CallResult {
             if (v < 0) return tl::unexpected(Thrown(JsError::error("too early").with_code("EARLY")));
             return kiv_core::element::call::to_js_box(Json(v * 2));
         });
     }},
     "later", "", ONE_ARG, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) {
         return cls::call_member<Counter>(h, "Counter.watch", {}, [](const Counter&) {
             return kiv_core::element::system::Stop([] { ++g_unsubscribed; });
         });
     }},
     "watch", "", {}, nullptr, {}, nullptr, cls::MemberKind::Method},
    {mod::Sync{[](const JsHost& h) -> tl::expected<JsRaw, Thrown> {
         auto made = cls::class_into_js(Point{3, 4}, h);
         if (!made) return tl::unexpected(Thrown(std::string_view(made.error())));
         return std::move(*made).into_raw();
     }},
     "point", "", {}, nullptr, {}, nullptr, cls::MemberKind::Static},
};
const ClassDef Counter::DEF{"Counter", "", [] { return std::type_index(typeid(Counter)); },
                            [] { return std::string_view("Counter"); }, COUNTER_MEMBERS};

const ClassDef Dropper::DEF{"Dropper", "", [] { return std::type_index(typeid(Dropper)); },
                            [] { return std::string_view("Dropper"); }, {}};

// --- a real host with the test registry ---

struct HostFixture {
    HostFixture() : clock(kiv_core::time::Clock::manual()), guard(clock.enter()) {
        g_kept.reset();
        kiv_js::host::HostOptions options;
        options.harden = false;
        options.registries.push_back(std::make_shared<const kiv_core::element::component::Registry>(
            kiv_core::element::component::Registry::module_set("test/classes").class_def(Counter::DEF)));
        auto made = kiv_js::host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
        host->set_rejection_handler([this](std::string text) { rejections.push_back(std::move(text)); });
    }
    ~HostFixture() {
        g_kept.reset();
        host.reset();
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    std::string run(std::string_view source) {
        auto done = host->eval_source(source);
        return done ? std::string() : done.error();
    }
    // Plays the engine: applies the queued native calls and answers each awaited one.
    size_t answer_calls() {
        std::vector<kiv_core::ops::Op> ops;
        host->take_ops(ops);
        size_t answered = 0;
        for (auto& op : ops) {
            auto* call = std::get_if<kiv_core::ops::op::NativeCall>(&op);
            if (!call || !call->request) continue;
            auto* module = std::get_if<kiv_core::element::call::NativeOp::Module>(&call->request->op.body);
            if (!module) continue;
            mod::ModuleCx cx;
            mod::CallResult result = module->run(cx);
            // Settled as the engine settles a call: the native answer goes to the script side as it is.
            tl::expected<kiv_core::core::CallAnswer, JsError> settled =
                result ? tl::expected<kiv_core::core::CallAnswer, JsError>(kiv_core::core::NativeAnswer{
                             std::shared_ptr<kiv_core::element::call::ToJs>(std::move(*result))})
                       : tl::unexpected(result.error().error());
            auto settle = std::make_shared<const kiv_core::core::CallSettle>(
                kiv_core::core::CallSettle{call->request->op.number, std::move(settled)});
            host->deliver(kiv_core::core::JsEvent{0, kiv_core::ops::EventKind::Press, settle});
            ++answered;
        }
        return answered;
    }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<kiv_js::host::Host> host;
    std::vector<std::string> errors, rejections;
};

constexpr std::string_view IMPORT = "import { Counter } from 'test/classes';\n";

TEST(NativeClasses, ABundleConstructsAndCallsANativeClass) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "globalThis.c = new Counter(2); globalThis.sum = c.add(3); c.volume = 0.25;"
                    "class Sub extends Counter { twice() { return this.count * 2; } }"
                    "globalThis.sub = new Sub(4); globalThis.Counter = Counter; globalThis.Sub = Sub;"),
              "");
    struct Case {
        const char* what;
        const char* expression;
    };
    for (const Case& c : std::vector<Case>{
             {"method", "sum === 5 && c.count === 5"},
             {"accessor pair", "c.volume === 0.25"},
             {"one accessor on the prototype",
              "(() => { const d = Object.getOwnPropertyDescriptor(Counter.prototype, 'volume');"
              " return typeof d.get === 'function' && typeof d.set === 'function' && d.enumerable && d.configurable; })()"},
             {"methods are not enumerable",
              "!Object.getOwnPropertyDescriptor(Counter.prototype, 'add').enumerable && Counter.prototype.add.length === 1"},
             {"statics live on the constructor", "typeof Counter.point === 'function' && !('point' in c)"},
             {"names and length", "Counter.name === 'Counter' && Counter.length === 1 && c.add.name === 'add'"},
             {"string tag", "Object.prototype.toString.call(c) === '[object Counter]'"},
             {"one object per instance", "c.self() === c"},
             {"instanceof", "c instanceof Counter && c.constructor === Counter"},
             {"a script subclass keeps its prototype", "sub instanceof Sub && sub.twice() === 8"},
         }) {
        EXPECT_TRUE(f.holds(c.expression)) << c.what;
    }
    EXPECT_TRUE(f.errors.empty());
}

TEST(NativeClasses, MisuseThrowsTheEnginesAndTheClassesErrors) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "const t = (f) => { try { f(); return 'no throw'; } catch (e) { return e.name + ': ' + e.message; } };"
                    "const c = new Counter(1);"
                    "globalThis.out = {"
                    " noNew: t(() => Counter(1)),"
                    " negative: t(() => new Counter(-1)),"
                    " badArg: t(() => c.add('x')),"
                    " wrongThis: t(() => Counter.prototype.add.call({}, 1)),"
                    " pointNew: t(() => { const p = Counter.point(); return new p.constructor(); }),"
                    " disposeOther: t(() => Counter.prototype.dispose.call({})),"
                    " disposePoint: t(() => Counter.prototype.dispose.call(Counter.point())),"
                    " getter: t(() => c.read({ get name() { throw new RangeError('mine'); } })),"
                    " explode: t(() => c.explode()),"
                    "};"),
              "");
    struct Case {
        const char* key;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {"noNew", "TypeError: must be called with new"},
             {"negative", "RangeError: Counter: a count is never negative"},
             {"badArg", "TypeError: Counter.add: `n`: expected a number, got \"x\""},
             {"wrongThis", "TypeError: Counter.add: Illegal invocation: not a Counter"},
             {"pointNew", "TypeError: Illegal constructor: Point is made by its members"},
             {"disposeOther", "TypeError: Counter.dispose: Illegal invocation: not a Counter"},
             {"disposePoint", "TypeError: Counter.dispose: Illegal invocation: not a Counter"},
             {"getter", "RangeError: mine"},
             {"explode", "Error: native boom"},
         }) {
        // Thrown back, the text is the host's error.
        auto shown = f.host->eval_script("read.js", std::string("throw out.") + c.key);
        ASSERT_FALSE(shown) << c.key;
        EXPECT_EQ(shown.error(), c.text) << c.key;
    }
}

TEST(NativeClasses, DisposingByEitherNameEndsTheInstance) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "const a = new Counter(1), b = new Counter(1);"
                    "const t = (f) => { try { f(); return 'no throw'; } catch (e) { return e.message; } };"
                    "a[Symbol.dispose](); b.dispose();"
                    "globalThis.out = [t(() => a.add(1)), t(() => b.add(1)), typeof Symbol.dispose,"
                    " Counter.prototype[Symbol.dispose] === Counter.prototype.dispose];"),
              "");
    EXPECT_TRUE(f.holds("out[0] === 'Counter is disposed' && out[1] === 'Counter is disposed'"));
    EXPECT_TRUE(f.holds("out[2] === 'symbol' && out[3] === true"));
    EXPECT_TRUE(f.holds("Symbol.dispose.description === 'Symbol.dispose'"));
}

TEST(NativeClasses, NativeFailuresArriveWithTheirKindAndOwnFields) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "const c = new Counter(1);"
                    "const caught = (kind) => { try { c.fail(kind); } catch (e) { return e; } };"
                    "globalThis.errors = ['type', 'range', 'plain', 'fields'].map(caught);"),
              "");
    EXPECT_TRUE(f.holds("errors[0] instanceof TypeError && errors[0].message === 'a type failure'"));
    EXPECT_TRUE(f.holds("errors[1] instanceof RangeError && errors[1].message === 'a range failure'"));
    EXPECT_TRUE(f.holds("errors[2].constructor === Error && errors[2].message === 'a plain failure'"
                        " && !Object.getOwnPropertyDescriptor(errors[2], 'message').enumerable"));
    EXPECT_TRUE(f.holds("errors[3] instanceof Error && errors[3].message === 'no such file'"
                        " && errors[3].code === 'ENOENT' && errors[3].path === '/nowhere'"
                        " && Object.keys(errors[3]).join() === 'code,path'"));
}

TEST(NativeClasses, ARecordClassCarriesItsValuesAsOwnProperties) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) + "globalThis.p = Counter.point();"), "");
    EXPECT_TRUE(f.holds("JSON.stringify(p) === '{\"x\":3,\"y\":4}'"));
    EXPECT_TRUE(f.holds("Object.keys(p).join() === 'x,y' && p.norm() === 5 && !p.hasOwnProperty('norm')"));
}

TEST(NativeClasses, FileStatsSerialiseTheirGettersButNotTheirMethods) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    kiv_core::runtime::fs::StatsObject stats;
    stats.record.size = 12;
    stats.record.mode = 0644;
    stats.record.mtime_ms = 1000;
    stats.record.is_file = true;
    auto wrapped = host.wrap(std::make_shared<cls::InstanceCell<kiv_core::runtime::fs::StatsObject>>(std::move(stats)));
    ASSERT_TRUE(wrapped);
    vm.set_global("stats", V::take(vm.ctx, value_of(*wrapped)));
    EXPECT_EQ(vm.text("Object.keys(stats).join()"), "size,mode,mtimeMs,atimeMs,birthtimeMs,mtime,atime,birthtime");
    EXPECT_EQ(vm.text("const j = JSON.parse(JSON.stringify(stats)); [j.size, j.mode, j.mtimeMs, j.mtime].join()"),
              "12,420,1000,1970-01-01T00:00:01.000Z");
    EXPECT_EQ(vm.text("stats.isFile() && !stats.hasOwnProperty('isFile') && !('isFile' in JSON.parse(JSON.stringify(stats)))"),
              "true");
}

TEST(NativeClasses, NodesPassBetweenScriptsAndNativeCodeById) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "import { element } from 'kiv:rt';"
                    "const c = new Counter(0); const view = element('view');"
                    "globalThis.out = [c.nodeId(view), c.nodeId({}), Counter.nodeOf(c.nodeId(view)) === view,"
                    " Counter.nodeOf(999)];"),
              "");
    EXPECT_TRUE(f.holds("out[0] === 2 && out[1] === null && out[2] === true && out[3] === null"));
}

TEST(NativeClasses, AsynchronousMembersAnswerWithPromisesTheEngineSettles) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "const c = new Counter(1);"
                    "globalThis.result = {};"
                    "c.later(4).then(v => result.value = v);"
                    "c.later(-1).catch(e => result.error = e);"
                    "globalThis.decoding = c.later('x');"
                    "decoding.catch(e => result.decoding = e);"
                    "c.explodeLater().catch(e => result.exploded = e.message);"),
              "");
    EXPECT_TRUE(f.holds("decoding instanceof Promise"));
    EXPECT_TRUE(f.holds("result.decoding instanceof TypeError && result.decoding.message.startsWith('Counter.later: `n`')"));
    EXPECT_TRUE(f.holds("result.value === undefined"));
    EXPECT_TRUE(f.holds("result.exploded === 'native boom later'"));
    EXPECT_EQ(f.answer_calls(), 2u);
    EXPECT_TRUE(f.holds("result.value === 8"));
    EXPECT_TRUE(f.holds("result.error instanceof Error && result.error.code === 'EARLY' && result.error.message === 'too early'"));
    EXPECT_TRUE(f.rejections.empty());
}

TEST(NativeClasses, TheFrameworksNativeModulesLoadThroughTheHost) {
    HostFixture f;
    ASSERT_EQ(f.run("import os from 'os'; import { arch } from 'os';"
                    "globalThis.platform = os.platform(); globalThis.arch = arch();"),
              "");
    EXPECT_TRUE(f.holds("typeof platform === 'string' && platform.length > 0 && typeof arch === 'string'"));
}

TEST(NativeClasses, ScriptObjectsOfOneInstanceAreOneUntilCollected) {
    ClassesVm vm;
    CallHost host(vm.ctx);
    auto cell = std::make_shared<cls::InstanceCell<Counter>>(Counter{7});
    auto first = host.wrap(cell);
    auto second = host.wrap(cell);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(JS_VALUE_GET_PTR(value_of(*first)), JS_VALUE_GET_PTR(value_of(*second)));
    EXPECT_EQ(host.instance(*first), cell);
    JS_SetPropertyStr(vm.ctx, value_of(*first), "mark", JS_TRUE);
    host.free(*first);
    host.free(*second);
    JS_RunGC(vm.rt);
    EXPECT_TRUE(vm.classes().instances->objects.empty());
    EXPECT_EQ(cell.use_count(), 1);
    auto again = host.wrap(cell);
    ASSERT_TRUE(again);
    vm.set_global("again", V::take(vm.ctx, value_of(*again)));
    EXPECT_EQ(vm.text("again.mark === undefined && again.count"), "7");
}

struct Holder {
    static const ClassDef DEF;
};
const ClassDef Holder::DEF{"Holder", "", [] { return std::type_index(typeid(Holder)); },
                           [] { return std::string_view("Holder"); }, {}};

// An instance that keeps a script callback and shows it to the collector.
class HolderInstance final : public ClassInstance {
public:
    explicit HolderInstance(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
    ~HolderInstance() override { *m_alive = false; }
    std::type_index type_id() const override { return typeid(HolderInstance); }
    const ClassDef& def() const override { return Holder::DEF; }
    std::optional<std::string> dispose() override { return std::nullopt; }
    bool disposed() const override { return false; }
    void trace(const std::function<void(const cb::CallbackHandle&)>& visitor) const override {
        if (kept) visitor(*kept);
    }
    std::shared_ptr<cb::CallbackHandle> kept;

private:
    std::shared_ptr<bool> m_alive;
};

TEST(NativeClasses, ACycleThroughANativeInstanceIsCollectable) {
    for (const bool native_holds : {false, true}) {
        SCOPED_TRACE(native_holds ? "native code holds the instance" : "only the script object holds it");
        auto alive = std::make_shared<bool>(true);
        std::shared_ptr<HolderInstance> outside;
        {
            ClassesVm vm;
            CallHost host(vm.ctx);
            auto instance = std::make_shared<HolderInstance>(alive);
            auto object = host.wrap(instance);
            ASSERT_TRUE(object);
            // object -> instance -> callback -> function -> object
            V make = vm.eval("(o) => () => o");
            JSValue arg = value_of(*object);
            V function = V::take(vm.ctx, JS_Call(vm.ctx, make.get(), JS_UNDEFINED, 1, &arg));
            instance->kept = host.callback(raw_of(function.get()));
            if (native_holds) outside = instance;
            instance.reset();
            host.free(*object);
            function = V();
            make = V();
            JS_RunGC(vm.rt);
            EXPECT_EQ(*alive, native_holds);
            EXPECT_EQ(vm.classes().functions->values.size(), native_holds ? 1u : 0u);
        }
        outside.reset();
        EXPECT_FALSE(*alive);
    }
}

TEST(NativeClasses, AContextMakesAtMost32768Classes) {
    ClassesVm vm;
    auto& list = vm.classes().list;
    list.assign(MAX_CLASSES, &Point::DEF);
    auto refused = built(vm.ctx, Counter::DEF);
    ASSERT_FALSE(refused);
    EXPECT_EQ(vm.exception(), "RangeError: Counter: a context makes at most 32768 native classes");
    list.resize(MAX_CLASSES - 1);
    EXPECT_TRUE(built(vm.ctx, Counter::DEF));
    EXPECT_EQ(list.size(), MAX_CLASSES);
    // Made once: a second request is the cached class.
    auto cached = built(vm.ctx, Counter::DEF);
    ASSERT_TRUE(cached);
    EXPECT_EQ(list.size(), MAX_CLASSES);
}

tl::expected<JsRaw, Thrown> nothing_member(const JsHost& h) { return h.undefined(); }

struct Wide {
    static const ClassDef DEF;
    static const ClassDef WIDER;
};
const std::vector<cls::Member>& wide_members(size_t count) {
    static std::map<size_t, std::vector<cls::Member>> made;
    auto& members = made[count];
    if (members.empty())
        members.assign(count, cls::Member{mod::Sync{nothing_member}, "m", "", {}, nullptr, {}, nullptr,
                                          cls::MemberKind::Method});
    return members;
}
const ClassDef Wide::DEF{"Wide", "", [] { return std::type_index(typeid(Wide)); }, [] { return std::string_view("Wide"); },
                         wide_members(65'536)};
const ClassDef Wide::WIDER{"Wider", "", [] { return std::type_index(typeid(int)); },
                           [] { return std::string_view("Wider"); }, wide_members(65'537)};

TEST(NativeClasses, AClassHasAtMost65536Members) {
    ClassesVm vm;
    EXPECT_TRUE(built(vm.ctx, Wide::DEF));
    auto refused = built(vm.ctx, Wide::WIDER);
    ASSERT_FALSE(refused);
    EXPECT_EQ(vm.exception(), "RangeError: Wider: a class has at most 65535 members");
}

// --- callbacks ---

TEST(ScriptCallbacks, ASynchronousMemberCallsAScriptFunctionAtOnce) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "const c = new Counter(4);"
                    "globalThis.out = [c.each(x => x * 10)];"
                    "try { c.each(x => { throw new Error('inner'); }); } catch (e) { out.push(e.message); }"),
              "");
    EXPECT_TRUE(f.holds("out[0] === 40 && out[1] === 'inner'"));
}

TEST(ScriptCallbacks, APostFromASynchronousCallWaitsForTheOperationsBeforeIt) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "const c = new Counter(6); globalThis.seen = [];"
                    "c.notify(v => seen.push(v));"),
              "");
    // Parked behind the call's operations: nothing runs before the engine has taken them.
    EXPECT_FALSE(f.host->has_posted());
    f.host->run_posted();
    EXPECT_TRUE(f.holds("seen.length === 0"));
    std::vector<kiv_core::ops::Op> ops;
    f.host->take_ops(ops);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_FALSE(f.host->has_posted());
    ops.clear();  // the engine applied the release
    EXPECT_TRUE(f.host->has_posted());
    f.host->run_posted();
    EXPECT_TRUE(f.holds("seen.length === 1 && seen[0] === 6"));
}

TEST(ScriptCallbacks, CallsPostedByNativeCodeRunInOrderAndReportFailures) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "globalThis.seen = [];"
                    "new Counter(0).keep(v => { if (v < 0) throw new Error('negative ' + v); seen.push(v); });"),
              "");
    ASSERT_TRUE(g_kept);
    g_kept->post(1);
    g_kept->post(-2);
    g_kept->post(3);
    EXPECT_TRUE(f.host->has_posted());
    f.host->run_posted();
    EXPECT_TRUE(f.holds("seen.join() === '1,3'"));
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_NE(f.errors[0].find("negative -2"), std::string::npos);
}

TEST(ScriptCallbacks, AwaitedCallsReplyWithTheSettledValueOrTheFailureRecord) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "new Counter(0).keep(v => v > 0 ? Promise.resolve(v * 3)"
                    " : Promise.reject(Object.assign(new Error('refused'), { code: 'E' + -v, f() {} })));"),
              "");
    ASSERT_TRUE(g_kept);
    std::vector<std::string> replies;
    auto receiver = [&](cb::Outcome outcome) {
        if (auto* value = std::get_if<kiv_core::element::js::JsIn>(&outcome)) {
            replies.push_back("value " + value->host.describe(value->raw));
        } else {
            auto& e = std::get<cb::Exception>(outcome);
            replies.push_back("error " + e.message + " " + (e.thrown_value ? e.thrown_value->dump() : "-") +
                              (e.stack ? " stack" : ""));
        }
    };
    auto converter = [](int32_t v) {
        return [v](const JsHost& h) -> kiv_core::element::js::Result<std::vector<kiv_core::element::js::JsOwned>> {
            std::vector<kiv_core::element::js::JsOwned> out;
            out.push_back(h.own(h.new_number(v)));
            return out;
        };
    };
    g_kept->handle()->post(cb::JsCall(g_kept->handle(), converter(5), receiver, true));
    cb::JsCall detailed(g_kept->handle(), converter(-7), receiver, true);
    detailed.set_capture(true);
    g_kept->handle()->post(std::move(detailed));
    g_kept->handle()->post(cb::JsCall(g_kept->handle(), converter(-8), receiver, true));
    f.host->run_posted();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "value 15");
    EXPECT_EQ(replies[1], R"(error refused {"code":"E7","name":"Error","message":"refused"} stack)");
    EXPECT_EQ(replies[2], "error refused - stack");
    EXPECT_TRUE(f.rejections.empty());
}

TEST(ScriptCallbacks, AnUncatchableFailureStopsThePostedCallsAfterIt) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "globalThis.seen = [];"
                    "new Counter(0).keep(v => { if (v === 2) throw new InternalError('interrupted'); seen.push(v); });"),
              "");
    ASSERT_TRUE(g_kept);
    std::vector<std::string> replies;
    auto receiver = [&](cb::Outcome outcome) {
        replies.push_back(std::holds_alternative<cb::Exception>(outcome) ? std::get<cb::Exception>(outcome).message
                                                                          : "value");
    };
    auto converter = [](int32_t v) {
        return [v](const JsHost& h) -> kiv_core::element::js::Result<std::vector<kiv_core::element::js::JsOwned>> {
            std::vector<kiv_core::element::js::JsOwned> out;
            out.push_back(h.own(h.new_number(v)));
            return out;
        };
    };
    for (int32_t v : {1, 2, 3}) g_kept->handle()->post(cb::JsCall(g_kept->handle(), converter(v), receiver, false));
    f.host->run_posted();
    EXPECT_EQ(replies, (std::vector<std::string>{"value", "interrupted", std::string(cb::NOT_CALLED_STOPPED)}));
    EXPECT_TRUE(f.holds("seen.join() === '1'"));
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_NE(f.errors[0].find("interrupted"), std::string::npos);
}

TEST(ScriptCallbacks, ACleanupOfAModulesTopLevelRunsWhenHotReloadEvaluatesItAgain) {
    g_unsubscribed = 0;
    HostFixture f;
    ASSERT_EQ(f.run("import { hot } from 'kiv:hot'; import { Counter } from 'test/classes';"
                    "globalThis.h = hot; globalThis.c = new Counter(0);"
                    "globalThis.loose = c.watch();"
                    "hot.define('main.js', () => { globalThis.stop = c.watch(); });"
                    "hot.start('main.js');"),
              "");
    EXPECT_EQ(g_unsubscribed, 0);
    // Evaluated again: what the last evaluation registered is undone first.
    ASSERT_TRUE(f.holds("h.update({ 'main.js': () => { globalThis.stop = c.watch(); } })"));
    EXPECT_EQ(g_unsubscribed, 1);
    // Called first, the function withdraws its cleanup: the next evaluation undoes nothing more.
    ASSERT_TRUE(f.holds("stop() === undefined"));
    EXPECT_EQ(g_unsubscribed, 2);
    ASSERT_TRUE(f.holds("h.update({ 'main.js': () => { globalThis.stop = c.watch(); } })"));
    EXPECT_EQ(g_unsubscribed, 2);
    // With no module being evaluated the cleanup is never registered, while the function still works.
    f.host->collect_garbage();
    EXPECT_EQ(g_unsubscribed, 2);
    ASSERT_TRUE(f.holds("loose() === undefined"));
    EXPECT_EQ(g_unsubscribed, 3);
    EXPECT_TRUE(f.errors.empty());
}

TEST(ScriptCallbacks, ACleanupUnderAReactiveOwnerRunsWhenTheOwnerRunsAgain) {
    g_unsubscribed = 0;
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "import { signal, effect } from 'kiv';"
                    "const c = new Counter(0); globalThis.on = signal(1);"
                    "effect(() => { if (on() > 0) globalThis.stop = c.watch(); });"),
              "");
    EXPECT_EQ(g_unsubscribed, 0);
    // The effect runs again: its owner's cleanups, ours among them, run first.
    ASSERT_TRUE(f.holds("on.set(2), true"));
    EXPECT_EQ(g_unsubscribed, 1);
    // Called first, the function withdraws its cleanup from the owner.
    ASSERT_TRUE(f.holds("stop(), true"));
    EXPECT_EQ(g_unsubscribed, 2);
    ASSERT_TRUE(f.holds("on.set(0), true"));
    EXPECT_EQ(g_unsubscribed, 2);
    EXPECT_TRUE(f.errors.empty());
}

TEST(ScriptCallbacks, AHandleOfAnotherVmIsRefused) {
    ClassesVm one, two;
    CallHost host(one.ctx);
    auto handle = host.callback(one.raw("() => 1"));
    ASSERT_TRUE(handle);
    std::optional<std::string> reply;
    run_call(two.ctx, cb::JsCall(handle, [](const JsHost&) { return kiv_core::element::js::Result<std::vector<kiv_core::element::js::JsOwned>>(); },
                                 [&](cb::Outcome outcome) {
                                     if (auto* e = std::get_if<cb::Exception>(&outcome)) reply = e->message;
                                 },
                                 false));
    EXPECT_EQ(reply, std::optional<std::string>("the function belongs to another VM"));
}

TEST(ScriptCallbacks, NoScriptRunsWhileTheCollectorLetsAnInstanceGo) {
    g_dropper_replies.clear();
    ClassesVm vm;
    CallHost host(vm.ctx);
    g_kept = cb::Callback<int32_t>(host.callback(vm.raw("() => { globalThis.ran = true; }")));
    auto wrapped = host.wrap(std::make_shared<cls::InstanceCell<Dropper>>(Dropper{}));
    ASSERT_TRUE(wrapped);
    host.free(*wrapped);
    JS_RunGC(vm.rt);
    ASSERT_EQ(g_dropper_replies.size(), 1u);
    EXPECT_EQ(g_dropper_replies[0],
              "a JS function cannot be called while JS collects garbage (a value dropped by the collector): use `post`");
    EXPECT_EQ(vm.text("globalThis.ran"), "undefined");
    g_kept.reset();
}

TEST(ScriptCallbacks, StoppingTheVmReleasesHeldValuesAndAnswersWaitingCalls) {
    std::vector<std::string> replies;
    {
        HostFixture f;
        ASSERT_EQ(f.run(std::string(IMPORT) + "new Counter(0).keep(v => v);"), "");
        ASSERT_TRUE(g_kept);
        g_kept->handle()->post(cb::JsCall(
            g_kept->handle(), [](const JsHost&) { return kiv_core::element::js::Result<std::vector<kiv_core::element::js::JsOwned>>(); },
            [&](cb::Outcome outcome) {
                replies.push_back(std::holds_alternative<cb::Exception>(outcome) ? std::get<cb::Exception>(outcome).message
                                                                                  : "value");
            },
            false));
        f.host->stop("test over");
        f.host->run_posted();
        // The handle outlives the VM and lets go of nothing twice.
        EXPECT_FALSE(g_kept->handle()->value());
    }
    EXPECT_EQ(replies, (std::vector<std::string>{std::string(cb::NOT_CALLED_STOPPED)}));
}

// The reference count of an engine object, read from its header.
int ref_count_of(JSValueConst value) { return static_cast<JSRefCountHeader*>(JS_VALUE_GET_PTR(value))->ref_count; }

TEST(NativeClasses, AMemberCallLeavesItsReceiverAndArgumentsHeldAsBefore) {
    // The receiver and the arguments are the engine's: a member that reads them through owned
    // handles (as `this_of` and the argument decoders do) must not release the engine's reference.
    ClassesVm vm;
    CallHost maker(vm.ctx);
    auto made = maker.wrap(std::make_shared<cls::InstanceCell<Counter>>(Counter{2}));
    ASSERT_TRUE(made);
    V counter = V::take(vm.ctx, value_of(*made));
    V named = vm.eval("({ name: 'n' })");
    struct Case {
        const char* member;
        JSValueConst argument;
    };
    for (const Case& c : std::vector<Case>{
             {"add", JS_NewInt32(vm.ctx, 3)},
             {"count", JS_UNDEFINED},
             {"self", JS_UNDEFINED},
             {"read", named.get()},
             {"each", counter.get()},
         }) {
        const auto member = std::find_if(std::begin(COUNTER_MEMBERS), std::end(COUNTER_MEMBERS),
                                         [&](const cls::Member& m) { return m.name == c.member; });
        ASSERT_NE(member, std::end(COUNTER_MEMBERS)) << c.member;
        const int receiver_before = ref_count_of(counter.get());
        const int named_before = ref_count_of(named.get());
        JSValue argv[1] = {c.argument};
        CallHost host(vm.ctx, 1, argv, counter.get(), JS_UNDEFINED);
        JSValue out = host.run(member->call, true);
        JS_FreeValue(vm.ctx, JS_IsException(out) ? JS_GetException(vm.ctx) : out);
        EXPECT_EQ(ref_count_of(counter.get()), receiver_before) << c.member;
        EXPECT_EQ(ref_count_of(named.get()), named_before) << c.member;
    }
    EXPECT_EQ(vm.classes().instances->objects.size(), 1u);
}

TEST(NativeClasses, AnObjectCalledManyTimesOutlivesTheCallsAndACollection) {
    HostFixture f;
    ASSERT_EQ(f.run(std::string(IMPORT) +
                    "const c = new Counter(0);"
                    "for (let i = 0; i < 1000; ++i) { c.add(1); c.count; c.self(); }"
                    "globalThis.c = c; globalThis.d = new Counter(5); d.add(c.count);"),
              "");
    f.host->collect_garbage();
    EXPECT_TRUE(f.holds("c.count === 1000 && c.self() === c && d.count === 1005"));
    EXPECT_TRUE(f.errors.empty());
}

}  // namespace
}  // namespace kiv_js::classes
