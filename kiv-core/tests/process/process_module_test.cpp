// The "process" module as scripts call it: argument decoding, refusals, `exit`, `env`, `dataDir`
// and the build constants. What a spawned `ChildProcess` does is played by a bundle on the
// application stage, where the child is a real script instance.

#include <gtest/gtest.h>

#include <cmath>

#include "kiv-core/element/later.h"
#include "kiv-core/runtime/process/process.h"
#include "kiv-core/tests/process/process_host.h"

namespace kiv_core::runtime::process::testing {
namespace {

const element::module::Function& function_named(std::string_view name) {
    for (const auto& f : Process::FUNCTIONS)
        if (f.name == name) return f;
    throw std::runtime_error("no such function");
}

// Calls a function answering at once: its value as JSON, or the thrown error.
std::string call_now(const ProcessHost& host, std::string_view name) {
    auto result = std::get<element::module::Sync>(function_named(name).call).call(host);
    if (!result) return error_text(result.error().error());
    return host.to_json(*result)->dump();
}

// Calls `run` and settles its promise.
std::string call_run(const ProcessHost& host) {
    auto starter = std::get<element::module::Start>(function_named("run").call).call(host);
    if (!starter) return "thrown: " + error_text(starter.error().error());
    auto future = (*starter)();
    auto result = block_on(*future);
    if (!result) return error_text(result.error().error());
    auto value = std::move(**result).to_js_value(host);
    return host.to_json(value->raw())->dump();
}

TEST(ProcessModule, TimeLimits) {
    struct Row {
        double ms;
        std::optional<time::Duration> limit;
    };
    const std::vector<Row> table = {
        {0, std::nullopt},
        {-5, std::nullopt},
        {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
        {4294967296.0, std::nullopt},
        {4294967295.0, time::Duration{4294967, 295000000}},
        {1.5, time::Duration{0, 1500000}},
        {30000, time::Duration{30, 0}},
        {1e-7, time::Duration{0, 0}},
        {5e-324, time::Duration{0, 0}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.ms);
        auto limit = timeout_of(row.ms);
        if (row.limit) {
            ASSERT_TRUE(limit);
            EXPECT_EQ(*limit, *row.limit);
        } else {
            ASSERT_FALSE(limit);
            EXPECT_EQ(error_text(limit.error()), "TypeError|process timeoutMs must be a positive number of milliseconds");
        }
    }
}

TEST(ProcessModule, ArgumentRefusals) {
    ScratchDir dir;
    const std::string program = child_program();
    System system = linux_system({program}, dir / "data");
    struct Row {
        const char* function;
        std::vector<Json> args;
        std::string expected;
    };
    const std::vector<Row> table = {
        {"run", {5}, "TypeError|run: `command`: expected a string, got 5"},
        {"run", {program, "x"}, "TypeError|run: `args`: expected an array, got \"x\""},
        {"run", {program, Json::array({1})}, "TypeError|run: `args`: [0]: expected a string, got 1"},
        {"run", {program, nullptr, "x"}, "TypeError|run: `options`: expected an object, got \"x\""},
        {"run", {program, nullptr, {{"timeoutMs", "1"}}},
         "TypeError|run: `options`: `timeoutMs`: expected a number, got \"1\""},
        {"run", {program, nullptr, {{"cwd", 1}}}, "TypeError|run: `options`: `cwd`: expected a string, got 1"},
        {"run", {program, nullptr, {{"timeoutMs", 0}}},
         "TypeError|process timeoutMs must be a positive number of milliseconds"},
        {"run", {program, nullptr, {{"timeoutMs", -5}}},
         "TypeError|process timeoutMs must be a positive number of milliseconds"},
        {"run", {program, nullptr, {{"timeoutMs", 4294967296.0}}},
         "TypeError|process timeoutMs must be a positive number of milliseconds"},
        {"run", {"/bin/sh"},
         R"(Error|`/bin/sh` is not granted by capabilities.process.execute|{"code":"ERR_ACCESS_DENIED","permission":"process","resource":"/bin/sh"})"},
        {"spawn", {5}, "TypeError|spawn: `command`: expected a string, got 5"},
        {"spawn", {program, nullptr, Json::array()}, "TypeError|spawn: `options`: expected an object, got []"},
        {"spawn", {program, nullptr, {{"stdin", "inherit"}}},
         R"(TypeError|spawn: `options`: `stdin`: expected one of "pipe" | "null", got "inherit")"},
        {"spawn", {program, nullptr, {{"lines", 1}}}, "TypeError|spawn: `options`: `lines`: expected a boolean, got 1"},
        {"spawn", {program, nullptr, {{"timeoutMs", 0}}},
         "TypeError|process timeoutMs must be a positive number of milliseconds"},
        {"exit", {"3"}, "TypeError|exit: `code`: expected a number, got \"3\""},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.expected);
        ProcessHost host(system, row.args);
        // `run` never throws: every refusal rejects its promise.
        if (std::string_view(row.function) == "run")
            EXPECT_EQ(call_run(host), row.expected);
        else
            EXPECT_EQ(call_now(host, row.function), row.expected);
    }
    EXPECT_EQ(system.quotas.in_use("process.children"), std::nullopt);
}

TEST(ProcessModule, RunWithOnlyACommand) {
    ScratchDir dir;
    const std::string program = child_program();
    for (std::vector<Json> args : {std::vector<Json>{program}, std::vector<Json>{program, nullptr, nullptr}}) {
        ProcessHost host(linux_system({program}, dir / "data"), args);
        // The child starts in the data directory, made for it.
        EXPECT_EQ(call_run(host), R"({"code":64,"signal":null,"stdout":"","stderr":"unknown request\n"})");
        EXPECT_TRUE(fs::is_directory(dir.path() / "data"));
    }
    ProcessHost with_options(linux_system({program}, dir / "data", {dir.path().string()}),
                             {program, Json::array({"cwd"}), {{"cwd", dir.path().string()}, {"timeoutMs", 60000}}});
    EXPECT_EQ(call_run(with_options), R"({"code":0,"signal":null,"stdout":")" + dir.path().string() + R"(\n","stderr":""})");
}

TEST(ProcessModule, ExitNeedsTheGrantAndAHandler) {
    std::vector<int32_t> requested;
    auto handler = std::make_shared<const std::function<void(int32_t)>>([&](int32_t code) { requested.push_back(code); });
    access::Capabilities exit_granted;
    exit_granted.process.exit = true;
    auto with_rules = [&](std::optional<access::Capabilities> granted, std::optional<access::Capabilities> ceiling) {
        System system(std::make_shared<const access::Access>(granted.value_or(access::Capabilities{}), ceiling),
                      std::nullopt, {}, element::system::Quotas());
        return system;
    };
    const std::string denied =
        R"(Error|process.exit() is not granted; set capabilities.process.exit to true in the manifest|{"code":"ERR_ACCESS_DENIED","permission":"process","resource":"exit"})";
    EXPECT_EQ(call_now(ProcessHost(std::move(with_rules(std::nullopt, std::nullopt)).with_exit(handler)), "exit"), denied);
    EXPECT_EQ(call_now(ProcessHost(std::move(with_rules(exit_granted, access::Capabilities{})).with_exit(handler)), "exit"),
              denied);
    EXPECT_EQ(call_now(ProcessHost(with_rules(exit_granted, std::nullopt)), "exit"),
              R"(Error|process.exit() is granted but this host installed no exit request handler|{"code":"ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"})");
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(call_now(ProcessHost(std::move(with_rules(exit_granted, exit_granted)).with_exit(handler)), "exit"), "null");
    EXPECT_EQ(call_now(ProcessHost(std::move(with_rules(exit_granted, std::nullopt)).with_exit(handler), {3}), "exit"),
              "null");
    EXPECT_EQ(requested, (std::vector<int32_t>{0, 3}));
}

TEST(ProcessModule, EnvironmentDataDirectoryAndBuildConstants) {
    EnvGuard term("TERM", "xterm");
    EnvGuard lang("LANG", "de_DE.UTF-8");
    EnvGuard lc("LC_ALL", "C");
    EnvGuard listed("KIV_TEST_LISTED", "yes");
    EnvGuard secret("KIV_TEST_SECRET", "no");
    EnvGuard bad_value("KIV_TEST_BAD", "\xFF");
    ProcessHost host(linux_system({}, std::nullopt, {}, {"KIV_TEST_LISTED", "KIV_TEST_BAD"}));
    const std::string first = call_now(host, "env");
    Json env = Json::parse(first);
    EXPECT_EQ(env["LANG"], "de_DE.UTF-8");
    EXPECT_EQ(env["KIV_TEST_LISTED"], "yes");
    EXPECT_FALSE(env.contains("KIV_TEST_SECRET"));
    EXPECT_FALSE(env.contains("KIV_TEST_BAD"));
    EXPECT_FALSE(env.contains("PATH"));
    EXPECT_FALSE(env.contains("HOME"));
    // Keys come in ascending byte order.
    std::vector<std::string> keys;
    auto view = environment_view(*host.system().access);
    for (const auto& [name, value] : view) keys.push_back(name);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    auto at = [&](std::string_view name) { return std::find(keys.begin(), keys.end(), name) - keys.begin(); };
    EXPECT_LT(at("LANG"), at("LC_ALL"));
    EXPECT_LT(at("LC_ALL"), at("TERM"));
    // A later read sees a later environment.
    EnvGuard later("KIV_TEST_LISTED", "changed");
    EXPECT_EQ(Json::parse(call_now(host, "env"))["KIV_TEST_LISTED"], "changed");

    EXPECT_EQ(call_now(host, "dataDir"), "null");
    ProcessHost with_data(linux_system({}, std::string("/data/\xFFx")));
    EXPECT_EQ(call_now(with_data, "dataDir"), "\"/data/\xEF\xBF\xBDx\"");

    EXPECT_EQ(std::get<std::string_view>(Process::CONSTANTS[0].value), "linux");
    EXPECT_EQ(Process::CONSTANTS[0].name, "platform");
    EXPECT_EQ(Process::CONSTANTS[1].name, "arch");
    EXPECT_FALSE(std::get<std::string_view>(Process::CONSTANTS[1].value).empty());
    // Only `run` answers with a promise; the two accessors run on every read.
    auto spec = element::module::ModuleSpec::of<Process>();
    EXPECT_EQ(spec->name, "Process");
    std::vector<std::string> shapes;
    for (const auto& f : spec->functions)
        shapes.push_back(fmt::format("{}/{}{}{}", f.name, f.length(), f.returns_promise() ? " promise" : "",
                                     f.getter ? " getter" : ""));
    EXPECT_EQ(shapes, (std::vector<std::string>{"run/3 promise", "spawn/3", "exit/1", "env/0 getter", "dataDir/0 getter"}));
    std::vector<std::string_view> members;
    for (const auto& m : ChildProcess::DEF.members) members.push_back(m.name);
    EXPECT_EQ(members, (std::vector<std::string_view>{"pid", "on", "write", "end", "kill"}));
}

}  // namespace
}  // namespace kiv_core::runtime::process::testing
