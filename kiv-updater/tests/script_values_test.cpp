// The updater's host interface and script values: fetching a small document whole with its 1 MiB
// bound, the records scripts receive (nulls explicit, fields in order) and what "runningPackage"
// and "shellInfo" answer for each host and configuration.

#include "kiv-core/element/callback.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/runtime/updater/fetch.h"
#include "kiv-core/runtime/updater/host.h"
#include "kiv-core/runtime/updater/values.h"
#include "kiv-core/access/access.h"
#include "kiv-core/element/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_core::runtime::updater {
namespace {

using element::json_host::JsonHost;

constexpr std::string_view ROOT = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// A host that answers from fixed values; `get` plays its blocks (or fails with `failure` after
// them) and records the totals each block carried.
class FixedHost final : public UpdaterHost {
public:
    std::optional<std::vector<uint8_t>> config_bytes;
    bool runs = false;
    std::optional<std::pair<std::string, uint64_t>> running;
    std::vector<size_t> blocks;
    std::optional<uint64_t> announced;
    std::optional<std::string> failure;
    std::vector<std::string> fetched;

    std::optional<std::vector<uint8_t>> config() override { return config_bytes; }
    tl::expected<void, std::string> get(const std::string& url, const ChunkConsumer& consumer) override {
        fetched.push_back(url);
        for (size_t size : blocks)
            if (auto taken = consumer(std::vector<uint8_t>(size, 'x'), announced); !taken) return taken;
        if (failure) return tl::make_unexpected(*failure);
        return {};
    }
    std::optional<std::pair<std::string, uint64_t>> running_package() const override { return running; }
    bool runs_packages() const override { return runs; }
    tl::expected<uint64_t, std::string> verify_package(const std::filesystem::path&, const std::filesystem::path&,
                                                       const std::string&, const std::vector<std::string>&,
                                                       uint64_t build) const override {
        return build + 1;
    }
    tl::expected<void, std::string> record_package(const std::filesystem::path&, const std::string&,
                                                   uint64_t) const override {
        return {};
    }
};

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A runtime with no grants and no data directory.
element::system::System bare_system() {
    return element::system::System(std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt),
                                   std::nullopt, access::TrustedPaths{}, element::system::Quotas());
}

template <class T>
std::string shown(const T& value) {
    JsonHost host;
    auto made = element::value::JsValue<T>::to_js(value, host);
    if (!made) return "failed: " + made.error();
    return host.describe(made->raw());
}

TEST(UpdaterFetch, ReadsAWholeBodyOfAtMostOneMebibyte) {
    struct Row {
        const char* name;
        std::vector<size_t> blocks;
        std::optional<std::string> failure;
        std::string result;  // the body's length, or the error text
    } rows[] = {
        {"empty body", {}, std::nullopt, "0"},
        {"blocks in order", {3, 0, 5}, std::nullopt, "8"},
        {"exactly the limit", {1'048'575, 1}, std::nullopt, "1048576"},
        {"one byte over in the last block", {1'048'576, 1}, std::nullopt, "https://h/latest.json: over 1 MiB"},
        {"one block over", {1'048'577}, std::nullopt, "https://h/latest.json: over 1 MiB"},
        {"the host's own failure", {4}, "HTTP 404", "https://h/latest.json: HTTP 404"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FixedHost host;
        host.blocks = row.blocks;
        host.failure = row.failure;
        auto body = native::get_all(host, "https://h/latest.json");
        EXPECT_EQ(body ? std::to_string(body->size()) : body.error(), row.result);
        EXPECT_EQ(host.fetched, std::vector<std::string>{"https://h/latest.json"});
    }
}

TEST(UpdaterValues, RecordsBecomeObjectsWithExplicitNulls) {
    EXPECT_EQ(shown(AppUpdate{"1.2.0", "Faster.", "https://h/a.tar.gz", true}),
              R"({"version":"1.2.0","notes":"Faster.","url":"https://h/a.tar.gz","canInstall":true})");
    EXPECT_EQ(shown(AppUpdate{"1.2.0", std::nullopt, "https://h/a.tar.gz", false}),
              R"({"version":"1.2.0","notes":null,"url":"https://h/a.tar.gz","canInstall":false})");
    EXPECT_EQ(shown(PackageUpdate{"2.0.0", 7, "n", 4096}), R"({"version":"2.0.0","build":7,"notes":"n","size":4096})");
    EXPECT_EQ(shown(PackageUpdate{"2.0.0", 7, std::nullopt, std::nullopt}),
              R"({"version":"2.0.0","build":7,"notes":null,"size":null})");
    EXPECT_EQ(shown(UpdateProgress{512, 2048}), R"({"received":512,"total":2048})");
    EXPECT_EQ(shown(UpdateProgress{512, std::nullopt}), R"({"received":512,"total":null})");
    EXPECT_EQ(shown(RunningPackage{"1.0.0", 3}), R"({"version":"1.0.0","build":3})");
    EXPECT_EQ(shown(ShellInfo{}), R"({"version":null,"build":null,"kivVersion":"0.5.1","packages":false})");
    EXPECT_EQ(shown(ShellInfo{"1.2.0", 1, true}), R"({"version":"1.2.0","build":1,"kivVersion":"0.5.1","packages":true})");
    // A check that found nothing settles with null.
    EXPECT_EQ(shown(std::optional<AppUpdate>()), "null");
    EXPECT_EQ(shown(std::optional<PackageUpdate>()), "null");
}

TEST(UpdaterValues, ProgressIsTheCallbacksSingleArgument) {
    JsonHost host;
    auto args = element::callback::CallbackArgs<UpdateProgress>::into_js_args(UpdateProgress{1, 2}, host);
    ASSERT_TRUE(args);
    ASSERT_EQ(args->size(), 1u);
    EXPECT_EQ(host.describe((*args)[0].raw()), R"({"received":1,"total":2})");
}

TEST(UpdaterValues, ShellInfoReadsTheConfigurationAndTheHost) {
    const std::string base = R"({"id":"org.example.app","version":"1.2.0","github":"o/r")";
    const std::string roots = std::string(R"(,"packages":{"roots":[")") + std::string(ROOT) + "\"]}";
    struct Row {
        const char* name;
        bool has_host;
        std::optional<std::string> config;
        bool runs;
        std::string result;
    } rows[] = {
        {"no host", false, std::nullopt, true, R"({"version":null,"build":null,"kivVersion":"0.5.1","packages":false})"},
        {"no configuration", true, std::nullopt, true,
         R"({"version":null,"build":null,"kivVersion":"0.5.1","packages":false})"},
        {"an invalid configuration", true, R"({"id":"org.example.app"})", true,
         R"({"version":null,"build":null,"kivVersion":"0.5.1","packages":false})"},
        {"no build reads as 1", true, base + "}", true,
         R"({"version":"1.2.0","build":1,"kivVersion":"0.5.1","packages":false})"},
        {"its own build", true, base + R"(,"build":42})", false,
         R"({"version":"1.2.0","build":42,"kivVersion":"0.5.1","packages":false})"},
        {"roots and a host that runs packages", true, base + roots + "}", true,
         R"({"version":"1.2.0","build":1,"kivVersion":"0.5.1","packages":true})"},
        {"roots but a host that does not", true, base + roots + "}", false,
         R"({"version":"1.2.0","build":1,"kivVersion":"0.5.1","packages":false})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto system = bare_system();
        if (row.has_host) {
            auto host = std::make_shared<FixedHost>();
            if (row.config) host->config_bytes = bytes_of(*row.config);
            host->runs = row.runs;
            system = std::move(system).with_updater(host);
        }
        EXPECT_EQ(shown(shell_info(system)), row.result);
    }
}

TEST(UpdaterValues, RunningPackageAsksTheHost) {
    auto system = bare_system();
    EXPECT_EQ(running_package(system), std::nullopt);
    auto host = std::make_shared<FixedHost>();
    system = std::move(system).with_updater(host);
    EXPECT_EQ(shown(running_package(system)), "null");
    host->running = std::pair{std::string("3.1.0"), uint64_t{9}};
    EXPECT_EQ(shown(running_package(system)), R"({"version":"3.1.0","build":9})");
}

}  // namespace
}  // namespace kiv_core::runtime::updater
