#include "kiv-core/element/class.h"

#include <gtest/gtest.h>

#include "kiv-core/element/json_host.h"
#include "kiv-core/element/later.h"
#include "kiv-core/element/module.h"

namespace kiv_core::element {
namespace {

using class_::ClassDef;
using class_::InstanceCell;
using class_::Member;
using class_::MemberKind;

struct Stats {
    static const ClassDef DEF;
    uint64_t size = 0;
};
struct Other {
    static const ClassDef DEF;
};
const ClassDef Stats::DEF{"Stats", "", [] { return std::type_index(typeid(Stats)); },
                          [] { return std::string_view("kiv_core::runtime::fs::Stats"); }, {}};
const ClassDef Other::DEF{"Other", "", [] { return std::type_index(typeid(Other)); },
                          [] { return std::string_view("Other"); }, {}};

// A JSON host that can also stand instances in for values, as a script host would.
struct InstanceHost : JsonHost {
    using JsonHost::JsonHost;
    mutable std::vector<std::shared_ptr<class_::ClassInstance>> instances;
    JsRaw receiver{};
    bool has_receiver = false;
    mutable std::vector<js::OnceClosure> cleanups;

    JsRaw object_for(std::shared_ptr<class_::ClassInstance> i) const {
        instances.push_back(std::move(i));
        return JsRaw{instances.size() - 1, 1};
    }
    JsKind kind(JsRaw v) const override { return v.b == 1 ? JsKind::Object : JsonHost::kind(v); }
    std::string describe(JsRaw v) const override { return v.b == 1 ? "[object]" : JsonHost::describe(v); }
    std::shared_ptr<class_::ClassInstance> instance(JsRaw v) const override {
        return v.b == 1 ? instances[v.a] : nullptr;
    }
    js::Result<JsRaw> wrap(std::shared_ptr<class_::ClassInstance> i) const override { return object_for(std::move(i)); }
    JsRaw this_() const override { return has_receiver ? receiver : JsonHost::this_(); }
    JsRaw arg(size_t position) const override { return JsonHost::arg(position); }
    js::OnceClosure on_cleanup(js::OnceClosure closure) const override {
        cleanups.push_back(std::move(closure));
        size_t index = cleanups.size() - 1;
        return [this, index] { cleanups[index] = nullptr; };
    }
};

TEST(Class, MembersOnAPlainObjectAreIllegalInvocations) {
    InstanceHost host;
    host.receiver = host.value(Json::object());
    host.has_receiver = true;
    auto r = class_::this_of<Stats>(host, "Stats.mode");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Stats.mode: Illegal invocation: not a Stats");
    EXPECT_EQ(r.error().error().error_class(), 0);
    host.receiver = host.object_for(std::make_shared<InstanceCell<Other>>(Other{}));
    EXPECT_FALSE(class_::this_of<Stats>(host, "Stats.mode"));
}

TEST(Class, DisposedInstancesAndReentrantDisposal) {
    auto cell = std::make_shared<InstanceCell<Stats>>(Stats{7});
    std::optional<std::string> refusal;
    auto size = cell->read([&](Stats& s) {
        refusal = cell->dispose();
        return s.size;
    });
    EXPECT_EQ(*size, 7u);
    EXPECT_EQ(refusal, "Stats used re-entrantly");
    EXPECT_FALSE(cell->disposed());
    EXPECT_EQ(cell->dispose(), std::nullopt);
    EXPECT_TRUE(cell->disposed());
    EXPECT_EQ(cell->dispose(), std::nullopt);
    auto after = cell->read([](Stats& s) { return s.size; });
    EXPECT_EQ(after.error().message(), "Stats is disposed");
}

TEST(Class, ArgumentsAreDecodedBeforeThis) {
    InstanceHost host(std::vector<Json>{Json("big")});
    host.receiver = host.value(Json::object());
    host.has_receiver = true;
    // The glue's order: arguments first, then `this`.
    auto size = class_::arg<uint32_t>(host, 0, "Socket.read", "size");
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().message(), "Socket.read: `size`: expected a number, got \"big\"");
}

TEST(Class, InstanceArgumentsCheckTheirClass) {
    InstanceHost host;
    JsRaw other = host.object_for(std::make_shared<InstanceCell<Other>>(Other{}));
    auto r = class_::Arg<class_::Instance<Stats>>::from_js(JsIn{host, other});
    EXPECT_EQ(r.error().message(), "expected a Stats, got [object]");
    JsRaw stats = host.object_for(std::make_shared<InstanceCell<Stats>>(Stats{}));
    EXPECT_TRUE(class_::Arg<class_::Instance<Stats>>::from_js(JsIn{host, stats}));
    EXPECT_EQ(Stats::DEF.constructor(), nullptr);
}

TEST(Class, ResultsConvertAndErrorsKeepTheirForm) {
    InstanceHost host;
    auto ok = class_::ret_result(tl::expected<std::string, system::JsError>("x"), host);
    EXPECT_EQ(host.describe(ok->raw()), "\"x\"");
    auto bad = class_::ret_result(
        tl::expected<std::string, system::JsError>(tl::make_unexpected(system::JsError::range_error("r").with_code("C"))),
        host);
    EXPECT_EQ(bad.error().error().error_class(), 1);
    EXPECT_EQ(bad.error().error().fields()->fields[0].second, Json("C"));
    auto made = class_::construct_result(tl::expected<Stats, system::JsError>(Stats{3}), host);
    ASSERT_TRUE(made);
    EXPECT_EQ(fmt::format("{}", class_::Thrown("shown")), "shown");
}

TEST(Class, StopFunctionRunsTheUnsubscribeOnce) {
    InstanceHost host;
    int runs = 0;
    system::Stop stop([&] { ++runs; });
    auto f = class_::Ret<system::Stop>::into_js(stop, host);
    ASSERT_TRUE(f);
    auto fn = std::get<JsonHost::Function>(host.val(f->raw()));
    (*fn)();
    (*fn)();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(host.cleanups.size(), 1u);
    EXPECT_FALSE(host.cleanups[0]);  // calling withdrew the cleanup
    // Cleaning up first, then calling, runs nothing more.
    int second = 0;
    auto g = class_::Ret<system::Stop>::into_js(system::Stop([&] { ++second; }), host);
    host.cleanups[1]();
    (*std::get<JsonHost::Function>(host.val(g->raw())))();
    EXPECT_EQ(second, 1);
}

// A class whose members are all made by the one member-call glue.
struct Counter {
    static const ClassDef DEF;
    int32_t total = 0;
    std::function<void()> on_add;  // what a script callback run by `add` would do
};
const class_::Member COUNTER_MEMBERS[] = {
    {module::Sync{[](const JsHost& h) {
         return class_::call_constructor<Counter, int32_t>(h, "Counter", {"start"},
                                                           [](int32_t start) { return Counter{start, nullptr}; });
     }},
     "new", "", {}, nullptr, {}, nullptr, MemberKind::Constructor},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Counter, int32_t>(
             h, "Counter.add", {"amount"}, [](Counter& c, int32_t amount) -> tl::expected<int32_t, system::JsError> {
                 if (amount < 0) return tl::make_unexpected(system::JsError::range_error("amount must not be negative"));
                 c.total += amount;
                 if (c.on_add) c.on_add();
                 return c.total;
             });
     }},
     "add", "", {}, nullptr, {}, nullptr, MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Counter>(h, "Counter.total", {}, [](const Counter& c) { return c.total; });
     }},
     "total", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Counter>(h, "Counter.reset", {}, [](Counter& c) { c.total = 0; });
     }},
     "reset", "", {}, nullptr, {}, nullptr, MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_static<int32_t, int32_t>(h, "Counter.sum", {"a", "b"},
                                                     [](int32_t a, int32_t b) { return a + b; });
     }},
     "sum", "", {}, nullptr, {}, nullptr, MemberKind::Static},
};
const ClassDef Counter::DEF{"Counter", "", [] { return std::type_index(typeid(Counter)); },
                            [] { return std::string_view("tests::Counter"); }, COUNTER_MEMBERS};

// The host of one script call: its arguments and its `this`.
struct CallHost : InstanceHost {
    mutable std::vector<Json> call_args;
    JsRaw arg(size_t position) const override {
        return position < call_args.size() ? value(call_args[position]) : undefined();
    }
    js::Result<JsRaw> construct(std::shared_ptr<class_::ClassInstance> i) const override {
        return object_for(std::move(i));
    }
    // Calls the member named `name` of `Counter` with `args`, on `self` when it is given.
    tl::expected<Json, std::string> call(std::string_view name, std::vector<Json> args,
                                         std::optional<JsRaw> self = std::nullopt) {
        call_args = std::move(args);
        has_receiver = self.has_value();
        if (self) receiver = *self;
        for (const class_::Member& m : Counter::DEF.members) {
            if (m.name != name) continue;
            auto got = std::get<module::Sync>(m.call).call(*this);
            if (!got) return tl::make_unexpected(got.error().message());
            if (got->b == 1) return Json("instance");
            return describe(*got) == "undefined" ? Json() : Json::parse(describe(*got));
        }
        return tl::make_unexpected(std::string("no member"));
    }
};

TEST(ClassMembers, OneGlueDecodesThenResolvesThisThenBorrowsCallsAndConverts) {
    CallHost host;
    ASSERT_NE(Counter::DEF.constructor(), nullptr);
    EXPECT_EQ(host.call("new", {Json(5)}), Json("instance"));
    const JsRaw counter{host.instances.size() - 1, 1};
    EXPECT_EQ(host.call("add", {Json(2)}, counter), Json(7));
    EXPECT_EQ(host.call("total", {}, counter), Json(7));
    EXPECT_EQ(host.call("sum", {Json(2), Json(3)}), Json(5));
    EXPECT_EQ(host.call("reset", {}, counter), Json());
    EXPECT_EQ(host.call("total", {}, counter), Json(0));
    // A native error keeps its form; the instance is left as it was.
    EXPECT_EQ(host.call("add", {Json(-1)}, counter), tl::make_unexpected(std::string("amount must not be negative")));
    // Arguments are decoded before `this`: a bad argument is reported even on a plain object.
    const JsRaw plain = host.value(Json::object());
    EXPECT_EQ(host.call("add", {Json("two")}, plain),
              tl::make_unexpected(std::string("Counter.add: `amount`: expected a number, got \"two\"")));
    EXPECT_EQ(host.call("add", {Json(1)}, plain),
              tl::make_unexpected(std::string("Counter.add: Illegal invocation: not a Counter")));
    EXPECT_EQ(host.call("sum", {Json(1)}), tl::make_unexpected(std::string("Counter.sum: `b`: expected a number, got undefined")));
}

TEST(ClassMembers, AMemberThatChangesTheInstanceHoldsItAgainstEveryOtherUse) {
    CallHost host;
    host.call("new", {Json(0)});
    const JsRaw counter{host.instances.size() - 1, 1};
    auto cell = std::static_pointer_cast<InstanceCell<Counter>>(host.instances[counter.a]);
    std::vector<tl::expected<Json, std::string>> inside;
    std::optional<std::string> dispose_inside;
    bool disposed_inside = true;
    cell->read([&](Counter& c) {
        c.on_add = [&] {
            // A script callback run by `add` reading, changing or disposing the same instance.
            inside.push_back(host.call("total", {}, counter));
            inside.push_back(host.call("reset", {}, counter));
            dispose_inside = cell->dispose();
            disposed_inside = cell->disposed();
        };
    });
    EXPECT_EQ(host.call("add", {Json(4)}, counter), Json(4));
    const auto reentrant = tl::make_unexpected(std::string("Counter used re-entrantly"));
    EXPECT_EQ(inside, (std::vector<tl::expected<Json, std::string>>{reentrant, reentrant}));
    EXPECT_EQ(dispose_inside, "Counter used re-entrantly");
    EXPECT_FALSE(disposed_inside);
    // Afterwards the instance is free again, and once disposed every member says so.
    EXPECT_EQ(host.call("total", {}, counter), Json(4));
    EXPECT_EQ(cell->dispose(), std::nullopt);
    EXPECT_EQ(host.call("total", {}, counter), tl::make_unexpected(std::string("Counter is disposed")));
    EXPECT_EQ(host.call("add", {Json(1)}, counter), tl::make_unexpected(std::string("Counter is disposed")));
}

std::string empty_text(value::TsTypes&) { return {}; }

struct Storage {
    static constexpr std::string_view NAME = "Storage";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static inline const module::ArgDecl KEY[] = {{"key", module::no_type, false}};
    static inline const module::Function FUNCTIONS[] = {
        {module::Sync{[](const js::JsHost& h) -> tl::expected<JsRaw, class_::Thrown> { return h.undefined(); }},
         "getItem", "", KEY, nullptr, {}, empty_text, false},
        {module::Start{nullptr}, "load", "", {}, nullptr, {}, nullptr, false},
        {module::NativeOp{nullptr}, "poke", "", {}, nullptr, {}, nullptr, false},
    };
    static inline const module::Constant CONSTANTS[] = {{std::string_view("macos"), "platform", ""}};
};

TEST(Module, ResolvesFunctionsInTableOrder) {
    auto spec = module::ModuleSpec::of<Storage>();
    ASSERT_EQ(spec->functions.size(), 3u);
    EXPECT_EQ(spec->functions[0].result, std::optional<std::string>(""));
    EXPECT_EQ(spec->functions[1].result, std::nullopt);
    EXPECT_EQ(spec->functions[0].call_kind, 0);
    EXPECT_EQ(spec->functions[1].call_kind, 2);
    EXPECT_EQ(spec->functions[2].call_kind, 1);
    EXPECT_TRUE(spec->functions[1].returns_promise());
    EXPECT_FALSE(spec->functions[2].returns_promise());
    EXPECT_EQ(spec->functions[0].length(), 1u);
    EXPECT_TRUE(spec->types.empty());
    EXPECT_EQ(module::function_label(*spec, "getItem"), "Storage.getItem");
    module::ModuleSpec flat;
    flat.flat = true;
    EXPECT_EQ(module::function_label(flat, "readFile"), "readFile");
}

template <class T>
std::optional<T> poll_once(task::Future<T>& f) {
    task::Context cx;
    return f.poll(cx);
}

TEST(Module, CatchingTurnsAFatalErrorIntoAThrownError) {
    auto fails = module::catching(task::poll_fn<module::CallResult>([](task::Context&) -> std::optional<module::CallResult> {
        throw Fatal("the index is out of range");
    }));
    auto r = poll_once(*fails);
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error().message(), "the index is out of range");
    EXPECT_EQ(r->error().form(), system::JsError::Form::Error);
    auto odd = module::catching(task::poll_fn<module::CallResult>([](task::Context&) -> std::optional<module::CallResult> {
        throw 42;
    }));
    EXPECT_EQ(poll_once(*odd)->error().message(), "a panic");
}

TEST(Later, AnswersWithTheValueOrTheErrorAndRefusesASecondPoll) {
    JsonHost host;
    auto ready = system::Later<std::string>(task::poll_fn<tl::expected<std::string, system::JsError>>(
        [](task::Context&) { return std::optional<tl::expected<std::string, system::JsError>>("done"); }));
    auto starter = system::start_result(tl::expected<system::Later<std::string>, system::JsError>(std::move(ready)));
    ASSERT_TRUE(starter);
    auto future = (*starter)();
    auto answer = poll_once(*future);
    ASSERT_TRUE(answer && *answer);
    auto value = std::move(*(**answer)).to_js_value(host);
    EXPECT_EQ(host.describe(value->raw()), "\"done\"");
    EXPECT_THROW(poll_once(*future), Fatal);

    auto failing = system::Later<task::Unit>(task::poll_fn<tl::expected<task::Unit, system::JsError>>([](task::Context&) {
        return std::optional<tl::expected<task::Unit, system::JsError>>(
            tl::make_unexpected(system::JsError::error("missing").with_code("ENOENT")));
    }));
    auto f2 = std::move(failing).into_future();
    auto a2 = poll_once(*f2);
    EXPECT_EQ(a2->error().error().fields()->fields[0].second, Json("ENOENT"));

    auto early = system::start_result(tl::expected<system::Later<bool>, system::JsError>(
        tl::make_unexpected(system::JsError::type_error("bad"))));
    EXPECT_EQ(early.error().form(), system::JsError::Form::TypeError);
    EXPECT_EQ(system::next_call_number(UINT32_MAX), 1u);
    EXPECT_EQ(system::next_call_number(1), 2u);
}

TEST(Later, NothingAnswersUndefined) {
    JsonHost host;
    auto later = system::Later<task::Unit>(task::poll_fn<tl::expected<task::Unit, system::JsError>>(
        [](task::Context&) { return std::optional<tl::expected<task::Unit, system::JsError>>(task::Unit{}); }));
    auto f = std::move(later).into_future();
    auto a = poll_once(*f);
    auto v = std::move(*(**a)).to_js_value(host);
    EXPECT_EQ(host.kind(v->raw()), JsKind::Undefined);
}

}  // namespace
}  // namespace kiv_core::element
