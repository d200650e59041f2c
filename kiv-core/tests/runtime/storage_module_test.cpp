// The `Storage` object of scripts: argument decoding with its exact messages, whole calls settled
// into script values by a JSON value host, the quota refusal, and the runtime's store behind it.

#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/runtime/storage/storage.h"
#include "kiv-core/storage/store.h"
#include "kiv-core/tests/fatal_message.h"
#include "kiv-core/tests/runtime/fs_test_support.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::storage {
namespace {

using element::Json;
using element::json_host::JsonHost;
using fs::testing::described;
using kiv_core::storage::Entries;
using kiv_core::storage::StorageBackend;
using kiv_core::storage::StorageChange;
using kiv_core::storage::Store;

const element::module::Function& function_named(std::string_view name) {
    for (const auto& f : Storage::FUNCTIONS)
        if (f.name == name) return f;
    throw std::runtime_error("no such function");
}

// The promise of a call, not yet settled: its work has not run.
element::task::BoxFuture<element::module::CallResult> started(const JsonHost& host, std::string_view name) {
    auto starter = std::get<element::module::Task>(function_named(name).call).call(host);
    if (!starter) throw std::runtime_error("refused at the call: " + described(starter.error().error()));
    return (*starter)();
}

// Calls `name` with `args` and settles its promise: the script value it resolves with, or
// "rejected" and the error.
std::string call(std::string_view name, std::vector<Json> args) {
    JsonHost host(std::move(args));
    auto starter = std::get<element::module::Task>(function_named(name).call).call(host);
    if (!starter) return "rejected " + described(starter.error().error());
    auto future = (*starter)();
    auto answer = fs::testing::run(future);
    if (!answer) return "rejected " + described(answer.error().error());
    auto value = std::move(**answer).to_js_value(host);
    if (!value) return "unconverted " + value.error();
    return host.describe(value->raw());
}

class Recording final : public StorageBackend {
public:
    tl::expected<Entries, std::string> load() override { return Entries{{"kept", "from before"}}; }
    void write(const StorageChange& change) override { changes.push_back(change); }
    std::vector<StorageChange> changes;
};

struct ScriptStorage : ::testing::Test {
    element::reactive::Runtime runtime;
    element::reactive::Entered entered{runtime.enter()};
};

TEST_F(ScriptStorage, BadArgumentsRejectWithTheFunctionAndArgumentNamed) {
    struct Case {
        const char* function;
        std::vector<Json> args;
        std::string rejected;
    };
    const Case cases[] = {
        {"getItem", {Json(5)}, "TypeError: Storage.getItem: `key`: expected a string, got 5"},
        {"getItem", {}, "TypeError: Storage.getItem: `key`: expected a string, got undefined"},
        {"setItem", {Json(nullptr), Json("v")}, "TypeError: Storage.setItem: `key`: expected a string, got null"},
        {"setItem", {Json("k")}, "TypeError: Storage.setItem: `value`: expected a string, got undefined"},
        {"setItem", {Json("k"), Json(1)}, "TypeError: Storage.setItem: `value`: expected a string, got 1"},
        {"removeItem", {Json::array()}, "TypeError: Storage.removeItem: `key`: expected a string, got []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rejected);
        EXPECT_EQ(call(c.function, c.args), "rejected " + c.rejected);
    }
    // The store was not touched.
    EXPECT_EQ(call("keys", {}), "[]");
}

TEST_F(ScriptStorage, CallsSettleIntoScriptValues) {
    EXPECT_EQ(call("getItem", {Json("absent")}), "null");
    EXPECT_EQ(call("setItem", {Json("b"), Json("2")}), "undefined");
    EXPECT_EQ(call("setItem", {Json("a"), Json("1")}), "undefined");
    EXPECT_EQ(call("setItem", {Json("B"), Json("")}), "undefined");
    EXPECT_EQ(call("getItem", {Json("a")}), "\"1\"");
    EXPECT_EQ(call("getItem", {Json("B")}), "\"\"");
    EXPECT_EQ(call("keys", {}), R"(["B","a","b"])");
    EXPECT_EQ(call("removeItem", {Json("a")}), "undefined");
    EXPECT_EQ(call("removeItem", {Json("a")}), "undefined");
    EXPECT_EQ(call("keys", {}), R"(["B","b"])");
    EXPECT_EQ(call("clear", {}), "undefined");
    EXPECT_EQ(call("getItem", {Json("b")}), "null");
    EXPECT_EQ(call("keys", {}), "[]");
}

TEST_F(ScriptStorage, ASetPastTheQuotaRejectsWithItsTotalAndKeepsTheContent) {
    ASSERT_EQ(call("setItem", {Json("k"), Json(std::string(5'242'879 - 4, 'x'))}), "undefined");
    ASSERT_EQ(call("setItem", {Json("more"), Json("")}), "undefined");  // exactly the quota
    EXPECT_EQ(call("setItem", {Json("k"), Json(std::string(5'242'879 - 4 + 1, 'x'))}),
              "rejected Error: storage is full: 5242881 bytes would exceed the quota of 5242880 "
              "[code=ERR_KIV_QUOTA_EXCEEDED]");
    EXPECT_EQ(call("keys", {}), R"(["k","more"])");
    EXPECT_EQ(call("removeItem", {Json("more")}), "undefined");
    EXPECT_EQ(call("setItem", {Json("j"), Json("")}), "undefined");
}

TEST_F(ScriptStorage, TheStoreIsTouchedWhenThePromisesWorkRuns) {
    JsonHost host(std::vector<Json>{Json("k"), Json("v")});
    auto future = started(host, "setItem");
    EXPECT_EQ(call("getItem", {Json("k")}), "null");
    ASSERT_TRUE(fs::testing::run(future));
    EXPECT_EQ(call("getItem", {Json("k")}), "\"v\"");
}

TEST_F(ScriptStorage, TheRuntimesStoreIsTheOneScriptsReadAndChange) {
    // Without a store set, the runtime keeps a private one for its whole life.
    EXPECT_EQ(call("setItem", {Json("k"), Json("v")}), "undefined");
    EXPECT_EQ(call("getItem", {Json("k")}), "\"v\"");

    // The store set on the runtime replaces it: its backend's entries show and changes reach it.
    auto backend = std::make_shared<Recording>();
    runtime.set_storage(Store::open(backend));
    EXPECT_EQ(call("keys", {}), R"(["kept"])");
    EXPECT_EQ(call("setItem", {Json("k"), Json("w")}), "undefined");
    EXPECT_EQ(call("setItem", {Json("k"), Json("w")}), "undefined");
    // Another holder of a store for the same backend sees what scripts wrote.
    EXPECT_EQ(Store::open(backend)->get("k"), "w");
    EXPECT_EQ(backend->changes, std::vector<StorageChange>{StorageChange::set("k", "w")});
}

TEST(ScriptStorageOutsideARuntime, TheWorkStopsWithTheRuntimesFatalError) {
    JsonHost host(std::vector<Json>{Json("k")});
    auto future = started(host, "getItem");
    EXPECT_EQ(kiv_core::testing::fatal_message([&] { fs::testing::run(future); }),
              "no reactive runtime: signals are used on the engine thread, while components run");
}

TEST(ScriptStorageModule, ItsFunctionsAnswerWithPromisesInTheirOrder) {
    auto spec = element::module::ModuleSpec::of<Storage>();
    std::vector<std::string> names;
    for (const auto& f : spec->functions) {
        names.emplace_back(f.name);
        EXPECT_TRUE(f.returns_promise()) << f.name;
        EXPECT_EQ(element::module::function_label(*spec, f.name), "Storage." + std::string(f.name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"getItem", "setItem", "removeItem", "keys", "clear"}));
}

}  // namespace
}  // namespace kiv_core::runtime::storage
