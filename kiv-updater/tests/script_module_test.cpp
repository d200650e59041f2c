// The "kiv/updater" script module's functions as a script calls them, with the engine's updater
// host over the host's libcurl network against a loopback HTTPS server: the checks and what they
// remember, the busy rule, the package download into "next.kivpkg" with its refusals, the
// application download job with its progress, the refusals without a host or a download, and the
// threads the jobs run on.
#include "kiv-core/element/callback.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/task/workers.h"
#include "kiv-core/runtime/updater/jobs.h"
#include "kiv-core/runtime/updater/module.h"
#include "kiv-engine/updater/updater_over_network.h"
#include "kiv-host/net/curl_network.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-package/tests/package_maker.h"
#include "kiv-package/trust.h"
#include "kiv-updater/download.h"
#include "kiv-updater/installation.h"
#include "kiv-updater/tests/archive_maker.h"
#include "kiv-updater/tests/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <set>
#include <typeindex>

namespace kiv_core::runtime::updater {
namespace {

namespace sfs = std::filesystem;
namespace task = element::task;
using element::js::JsRaw;
using element::json_host::JsonHost;
using element::system::JsError;
using element::system::System;
using kiv_host::testing::LoopbackServer;
using kiv_package::testing::KeyPair;
using kiv_package::testing::Maker;
using Json = element::Json;

std::string file_text(const sfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sign_for_manifest(const KeyPair& key, const std::string& manifest) {
    std::string message = std::string(kiv_updater::MANIFEST_CONTEXT) + '\0' + manifest;
    std::vector<uint8_t> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()),
                         message.size(), key.secret_key.data());
    return kiv_package::testing::base64_of(signature);
}

// "Error: message [code=…]" as a script would see the rejection.
std::string described(const JsError& error) {
    static constexpr const char* CLASSES[] = {"TypeError", "RangeError", "Error"};
    std::string out = fmt::format("{}: {}", CLASSES[error.error_class()], error.message());
    if (const auto* fields = error.fields())
        for (const auto& [name, value] : fields->fields)
            out += fmt::format(" [{}={}]", name, value.is_string() ? value.get<std::string>() : value.dump());
    return out;
}

class Woken final : public task::Waker::Target {
public:
    void wake() override {
        std::lock_guard guard(m_lock);
        m_woken = true;
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock guard(m_lock);
        m_cv.wait(guard, [&] { return m_woken; });
        m_woken = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_woken = false;
};

// A script function that writes down the argument of every posted call.
class Recorder final : public element::callback::CallbackHandle {
public:
    explicit Recorder(const JsonHost& host) : m_host(host) {}
    std::type_index type_id() const override { return typeid(Recorder); }
    void call_now(element::callback::JsCall call) override { post(std::move(call)); }
    void post(element::callback::JsCall call) override {
        auto args = call.args(m_host);
        std::string line;
        for (const auto& arg : *args) line += m_host.describe(arg.raw());
        calls.push_back(line);
    }
    std::optional<JsRaw> value() const override { return std::nullopt; }
    std::vector<std::string> calls;

private:
    const JsonHost& m_host;
};

// A call of the module: its arguments and this runtime's context. The text "onProgress" stands for
// a script function, which `recorder` plays.
struct CallHost : JsonHost {
    CallHost(System system, std::vector<Json> args) : JsonHost(std::move(args)), context(std::move(system)) {}
    System context;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(*this);
    System system() const override { return context; }
    std::shared_ptr<element::callback::CallbackHandle> callback(JsRaw value) const override {
        if (string(value) == std::optional<std::string>("onProgress")) return recorder;
        return nullptr;
    }
};

const element::module::Function& function(std::string_view name) {
    for (const auto& f : Updater::FUNCTIONS)
        if (f.name == name) return f;
    throw std::logic_error("no such function");
}

// A promise function's started operation, polled as the engine would.
struct Operation {
    std::unique_ptr<CallHost> host;
    std::optional<task::BoxFuture<element::module::CallResult>> future;
    std::string thrown;
    std::shared_ptr<Woken> woken = std::make_shared<Woken>();

    // One poll; the settled text, or none while it waits.
    std::optional<std::string> poll() {
        if (!future) return thrown;
        task::Context cx{task::Waker(woken)};
        auto ready = (*future)->poll(cx);
        if (!ready) return std::nullopt;
        if (!*ready) return "rejected " + described(ready->error().error());
        auto value = std::move(*ready->value()).to_js_value(*host);
        if (!value) return "unconverted " + value.error();
        return host->describe(value->raw());
    }
    std::string settle() {
        for (;;) {
            if (auto done = poll()) return *done;
            woken->wait();
        }
    }
};

Operation start(const System& system, std::string_view name, std::vector<Json> args = {}) {
    Operation op{std::make_unique<CallHost>(system, std::move(args)), std::nullopt, {}};
    auto starter = std::get<element::module::Task>(function(name).call).call(*op.host);
    if (!starter)
        op.thrown = "thrown " + described(starter.error().error());
    else
        op.future = (*starter)();
    return op;
}

std::string call(const System& system, std::string_view name, std::vector<Json> args = {}) {
    if (auto* sync = std::get_if<element::module::Sync>(&function(name).call)) {
        CallHost host(system, std::move(args));
        auto value = sync->call(host);
        if (!value) return "thrown " + described(value.error().error());
        return host.describe(*value);
    }
    return start(system, name, std::move(args)).settle();
}

System runtime(std::optional<std::string> data_dir) {
    return System(access::Access::all(), std::move(data_dir), access::TrustedPaths{}, element::system::Quotas());
}

TEST(UpdaterModule, WithoutAHostChecksFindNothingAndTheRestIsRefused) {
    kiv_updater::testing::TempDir dir;
    const System system = runtime(dir.path().string());
    const std::string no_update =
        "rejected Error: no update this run can install: check `canInstall` of `checkForUpdate`'s update, or send "
        "the user to its `url` [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]";
    struct Row {
        const char* name;
        std::vector<Json> args;
        std::string result;
    } rows[] = {
        {"checkForUpdate", {}, "null"},
        {"checkForPackage", {}, "null"},
        {"downloadUpdate", {}, no_update},
        {"downloadUpdate", {Json()}, no_update},
        {"installAndRestart", {}, no_update},
        {"downloadPackage", {},
         "rejected Error: no package to download: checkForPackage found none [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]"},
        {"restartToPackage", {}, "rejected Error: nothing is downloaded: call downloadPackage first"},
        {"runningPackage", {}, "null"},
        {"shellInfo", {}, R"({"version":null,"build":null,"kivVersion":"0.5.1","packages":false})"},
        // A bad callback fails the call itself, before any promise.
        {"downloadUpdate", {Json(3)}, "thrown TypeError: downloadUpdate: `onProgress`: expected a function, got 3"},
        {"downloadPackage", {Json("x")},
         "thrown TypeError: downloadPackage: `onProgress`: expected a function, got \"x\""},
    };
    for (const Row& row : rows) EXPECT_EQ(call(system, row.name, row.args), row.result) << row.name;
    // Without a data directory there is no package to restart into either.
    EXPECT_EQ(call(runtime(std::nullopt), "restartToPackage"),
              "rejected Error: nothing is downloaded: call downloadPackage first");
}

// Passes every call to the engine's host and writes down the name of each thread that made one.
class ThreadNoting final : public UpdaterHost {
public:
    explicit ThreadNoting(std::shared_ptr<UpdaterHost> inner) : m_inner(std::move(inner)) {}
    std::optional<std::vector<uint8_t>> config() override {
        note();
        return m_inner->config();
    }
    tl::expected<void, std::string> get(const std::string& url, const ChunkConsumer& consumer) override {
        note();
        return m_inner->get(url, consumer);
    }
    std::optional<std::pair<std::string, uint64_t>> running_package() const override {
        note();
        return m_inner->running_package();
    }
    bool runs_packages() const override { return m_inner->runs_packages(); }
    tl::expected<uint64_t, std::string> verify_package(const std::filesystem::path& package,
                                                       const std::filesystem::path& updates_dir,
                                                       const std::string& app_id,
                                                       const std::vector<std::string>& roots,
                                                       uint64_t build) const override {
        note();
        return m_inner->verify_package(package, updates_dir, app_id, roots, build);
    }
    tl::expected<void, std::string> record_package(const std::filesystem::path& updates_dir, const std::string& app_id,
                                                   uint64_t build) const override {
        note();
        return m_inner->record_package(updates_dir, app_id, build);
    }
    std::set<std::string> threads() const {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

private:
    void note() const {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard guard(m_lock);
        m_threads.insert(name);
    }
    std::shared_ptr<UpdaterHost> m_inner;
    mutable std::mutex m_lock;
    mutable std::set<std::string> m_threads;
};

class UpdaterModuleOverLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        package = maker.build(maker.header("org.example.app", 7), Maker::files());
        package_text.assign(package.begin(), package.end());
        package_digest = kiv_updater::hex(kiv_package::keys::sha256(package));
        server.route("/app/next.kivpkg", LoopbackServer::respond(200, {}, package_text));
        use_config(nlohmann::json{{"id", "org.example.app"},
                                  {"version", "1.0.0"},
                                  {"build", 3},
                                  {"url", server.url("/app/latest.json")},
                                  {"publicKey", key.text()},
                                  {"packages", {{"roots", {maker.root.text()}}}}});
    }

    void use_config(const nlohmann::json& config) {
        std::string text = config.dump();
        kiv_host::net::CurlOptions options;
        options.trusted_certificates_pem = server.certificate_pem();
        kiv_engine::UpdaterOverNetwork::Config host_config;
        host_config.network = std::make_shared<kiv_host::net::CurlNetwork>(options);
        host_config.fixed_config = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
        host = kiv_engine::UpdaterOverNetwork::host(host_config);
        system = runtime(data.path().string()).with_updater(host);
    }

    // Publishes a signed manifest with the application release and, when given, a package entry.
    void publish(std::optional<nlohmann::json> package_entry) {
        nlohmann::json m = {{"id", "org.example.app"},
                            {"version", "1.1.0"},
                            {"platforms",
                             {{std::string(kiv_updater::platform()),
                               {{"url", "release.tar.gz"}, {"sha256", std::string(64, 'a')}, {"size", 10}}}}}};
        if (package_entry) m["package"] = *package_entry;
        std::string manifest = m.dump();
        server.route("/app/latest.json", LoopbackServer::respond(200, {}, manifest));
        server.route("/app/latest.json.sig", LoopbackServer::respond(200, {}, sign_for_manifest(key, manifest)));
    }
    nlohmann::json package_entry(std::string sha256) const {
        return {{"version", "2.0.0"},      {"build", 7},          {"url", "next.kivpkg"},
                {"sha256", std::move(sha256)}, {"size", package.size()}, {"minRuntime", "0.5"}};
    }

    sfs::path updates() const { return data.path() / "updates"; }

    LoopbackServer server{LoopbackServer::Scheme::Https};
    kiv_updater::testing::TempDir data;
    KeyPair key = KeyPair::make();
    Maker maker;
    std::vector<uint8_t> package;
    std::string package_text;
    std::string package_digest;
    std::shared_ptr<kiv_engine::UpdaterOverNetwork> host;
    System system = runtime(std::nullopt);
};

TEST_F(UpdaterModuleOverLoopback, AReleaseThisRunCannotReplaceIsOnlyReported) {
    publish(std::nullopt);
    // The test program is no app bundle, so nothing can be installed over it.
    EXPECT_EQ(call(system, "checkForUpdate"),
              fmt::format(R"({{"version":"1.1.0","notes":null,"url":"{}","canInstall":false}})",
                          server.url("/app/release.tar.gz")));
    EXPECT_EQ(call(system, "downloadUpdate"),
              "rejected Error: no update this run can install: check `canInstall` of `checkForUpdate`'s update, or "
              "send the user to its `url` [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
    EXPECT_EQ(call(system, "shellInfo"), R"({"version":"1.0.0","build":3,"kivVersion":"0.5.1","packages":true})");
    EXPECT_EQ(call(system, "runningPackage"), "null");
}

TEST_F(UpdaterModuleOverLoopback, ManifestsOverOneMebibyteFailTheCheckWithTheirUrl) {
    server.route("/app/latest.json", LoopbackServer::respond(200, {}, std::string(1'048'577, ' ')));
    EXPECT_EQ(call(system, "checkForUpdate"),
              fmt::format("rejected Error: {}: over 1 MiB", server.url("/app/latest.json")));
    EXPECT_EQ(call(system, "checkForPackage"),
              fmt::format("rejected Error: {}: over 1 MiB", server.url("/app/latest.json")));
}

TEST_F(UpdaterModuleOverLoopback, AFoundPackageIsDownloadedVerifiedAndBecomesTheNextOne) {
    publish(package_entry(package_digest));
    EXPECT_EQ(call(system, "checkForPackage"),
              fmt::format(R"({{"version":"2.0.0","build":7,"notes":null,"size":{}}})", package.size()));
    // A stale part file of an interrupted run goes first.
    sfs::create_directories(updates());
    std::ofstream(updates() / "next.kivpkg.part") << "stale";
    EXPECT_EQ(call(system, "downloadPackage", {Json()}), "undefined");
    EXPECT_EQ(file_text(updates() / "next.kivpkg"), package_text);
    EXPECT_FALSE(sfs::exists(updates() / "next.kivpkg.part"));
    // The accepted build is written down beside the downloads, and nothing else is left there.
    auto trust = kiv_package::TrustStore::open(updates() / "trust");
    ASSERT_TRUE(trust) << trust.error().text();
    EXPECT_EQ(trust->builds(), (std::map<std::string, uint64_t>{{"org.example.app", 7}}));
    EXPECT_EQ(std::distance(sfs::directory_iterator(updates() / "trust"), sfs::directory_iterator()), 1);

    // With a callback each progress message taken before the job ended reaches it, in order, with
    // the manifest's size as the total.
    Operation again = start(system, "downloadPackage", {Json("onProgress")});
    EXPECT_EQ(again.settle(), "undefined");
    uint64_t last = 0;
    for (const std::string& line : again.host->recorder->calls) {
        auto progress = nlohmann::json::parse(line);
        EXPECT_EQ(progress["total"], package.size()) << line;
        EXPECT_GT(progress["received"].get<uint64_t>(), last) << line;
        last = progress["received"].get<uint64_t>();
    }
    EXPECT_LE(last, package.size());
    EXPECT_EQ(file_text(updates() / "next.kivpkg"), package_text);
}

TEST_F(UpdaterModuleOverLoopback, ARefusedPackageLeavesTheEarlierNextOneAlone) {
    sfs::create_directories(updates());
    std::ofstream(updates() / "next.kivpkg") << "earlier";
    Maker stranger;
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string result;
    } rows[] = {
        {"another digest", [&] { publish(package_entry(std::string(64, '0'))); },
         fmt::format("rejected Error: package refused: update download: SHA-256 {}, the manifest says {}",
                     package_digest, std::string(64, '0'))},
        {"not on the server",
         [&] {
             publish(package_entry(package_digest));
             server.route("/app/next.kivpkg", LoopbackServer::respond(404, {}, "gone"));
         },
         "rejected Error: package refused: HTTP 404"},
        {"signed by a key the configuration does not trust",
         [&] {
             package = stranger.build(stranger.header("org.example.app", 7), Maker::files());
             package_text.assign(package.begin(), package.end());
             package_digest = kiv_updater::hex(kiv_package::keys::sha256(package));
             server.route("/app/next.kivpkg", LoopbackServer::respond(200, {}, package_text));
             publish(package_entry(package_digest));
         },
         fmt::format("rejected Error: package refused: signed by key `{}`, which is not trusted", stranger.root.id())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        ASSERT_TRUE(call(system, "checkForPackage").starts_with("{"));
        EXPECT_EQ(call(system, "downloadPackage"), row.result);
        EXPECT_EQ(file_text(updates() / "next.kivpkg"), "earlier");
        EXPECT_FALSE(sfs::exists(updates() / "next.kivpkg.part"));
        // A refused package is never recorded as accepted.
        EXPECT_FALSE(sfs::exists(updates() / "trust"));
    }
}

TEST_F(UpdaterModuleOverLoopback, OneOperationAtATime) {
    publish(package_entry(package_digest));
    ASSERT_TRUE(call(system, "checkForPackage").starts_with("{"));
    Operation download = start(system, "downloadPackage");
    ASSERT_EQ(download.poll(), std::nullopt);
    EXPECT_EQ(call(system, "checkForUpdate"), "rejected Error: an update operation is already in progress");
    EXPECT_EQ(call(system, "restartToPackage"), "rejected Error: an update operation is already in progress");
    // The running download goes on and settles; then the runtime is free again.
    EXPECT_EQ(download.settle(), "undefined");
    EXPECT_TRUE(call(system, "checkForUpdate").starts_with("{"));
    // A dropped operation frees the runtime too.
    {
        Operation dropped = start(system, "checkForPackage");
        ASSERT_EQ(dropped.poll(), std::nullopt);
    }
    EXPECT_TRUE(call(system, "checkForPackage").starts_with("{"));
}

TEST_F(UpdaterModuleOverLoopback, AConfigurationThatDoesNotValidateRejectsBothChecks) {
    // A custom host without a key: nothing it serves could be trusted.
    use_config(nlohmann::json{{"id", "org.example.app"},
                              {"version", "1.0.0"},
                              {"url", server.url("/app/latest.json")},
                              {"packages", {{"roots", {maker.root.text()}}}}});
    publish(package_entry(package_digest));
    const std::string refused =
        "rejected Error: update configuration: url: a custom host needs publicKey (`kiv keygen`'s .pub): whoever "
        "controls the host would otherwise control what the app runs";
    EXPECT_EQ(call(system, "checkForUpdate"), refused);
    EXPECT_EQ(call(system, "checkForPackage"), refused);
    EXPECT_EQ(call(system, "shellInfo"), R"({"version":null,"build":null,"kivVersion":"0.5.1","packages":false})");
    EXPECT_EQ(call(system, "downloadPackage"),
              "rejected Error: no package to download: checkForPackage found none "
              "[code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
}

TEST_F(UpdaterModuleOverLoopback, JobsRunOnTheTaskRuntimeOfThePollingThreadElseOnThreadsOfTheirOwn) {
    publish(package_entry(package_digest));
    element::task::Workers workers(1, "kiv-tasks");
    struct Row {
        const char* name;
        element::task::WorkerRuntime* runtime;
        std::string thread;
    } rows[] = {
        // The engine thread runs the script inside its task runtime.
        {"polled inside a task runtime", &workers, "kiv-tasks"},
        {"polled outside any", nullptr, "kiv-files"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto noting = std::make_shared<ThreadNoting>(host);
        const System checked = System(system).with_updater(noting);
        const element::task::WorkerRuntime::Enter inside(row.runtime);
        EXPECT_TRUE(call(checked, "checkForUpdate").starts_with("{"));
        EXPECT_TRUE(call(checked, "checkForPackage").starts_with("{"));
        EXPECT_EQ(call(checked, "downloadPackage"), "undefined");
        EXPECT_EQ(noting->threads(), std::set<std::string>{row.thread});
    }
    EXPECT_EQ(file_text(updates() / "next.kivpkg"), package_text);
}

TEST_F(UpdaterModuleOverLoopback, TheApplicationDownloadStreamsToANewFileWithProgress) {
    std::string archive(200'000, 'r');
    std::string digest = kiv_updater::hex(kiv_package::keys::sha256(kiv_package::testing::bytes_of(archive)));
    server.route("/app/release.tar.gz", LoopbackServer::respond(200, {}, archive));
    struct Row {
        const char* name;
        std::optional<uint64_t> size;
        std::string sha256;
        std::string error;
    } rows[] = {
        {"verified", archive.size(), digest, ""},
        {"no size given", std::nullopt, digest, ""},
        {"another digest", std::nullopt, std::string(64, '0'),
         fmt::format("update download: SHA-256 {}, the manifest says {}", digest, std::string(64, '0'))},
        {"announced too short", archive.size() - 1, digest,
         fmt::format("update download: more than the {} bytes the manifest says", archive.size() - 1)},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto [sender, receiver] = process::channel<UpdateProgress>();
        native::AppDownload job{row.size,     updates(), fmt::format("download-{}", n++), row.sha256,
                                server.url("/app/release.tar.gz"), host};
        auto written = native::download_app(job, sender);
        sender.reset();
        std::vector<UpdateProgress> seen;
        for (;;) {
            auto got = receiver.receive();
            if (got.kind != process::Received<UpdateProgress>::Kind::Value) break;
            seen.push_back(*got.value);
        }
        const sfs::path path = updates() / job.file_name;
        if (!row.error.empty()) {
            ASSERT_FALSE(written);
            EXPECT_EQ(described(written.error()), "Error: " + row.error);
            EXPECT_FALSE(sfs::exists(path));
            continue;
        }
        ASSERT_TRUE(written) << described(written.error());
        EXPECT_EQ(*written, path);
        EXPECT_EQ(file_text(path), archive);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().received, archive.size());
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].received, seen[i].received);
        // The manifest's size when it gives one, else the announced length.
        for (const UpdateProgress& p : seen) EXPECT_EQ(p.total, std::optional<uint64_t>(archive.size()));
    }
    // A name that exists already is never written over.
    std::ofstream(updates() / "download-taken") << "mine";
    auto [sender, receiver] = process::channel<UpdateProgress>();
    auto taken = native::download_app(native::AppDownload{std::nullopt, updates(), "download-taken", digest,
                                                          server.url("/app/release.tar.gz"), host},
                                      sender);
    ASSERT_FALSE(taken);
    EXPECT_EQ(described(taken.error()), "Error: File exists");
    EXPECT_EQ(file_text(updates() / "download-taken"), "mine");
}

// The install job takes the archive the download job left in the updates folder. What lies at that
// path when it installs must still be the verified bytes: a release archive swapped in after the
// download is refused with the download's digest message, and the bundle stays as it was.
TEST_F(UpdaterModuleOverLoopback, AnArchiveSwappedAfterItsDownloadIsNotInstalled) {
    const sfs::path bundle = data.path() / "Applications" / "Example.app";
    sfs::create_directories(bundle / "Contents/MacOS");
    sfs::create_directories(bundle / "Contents/Resources/kiv");
    std::ofstream(bundle / "Contents/MacOS/example") << "old program";
    std::ofstream(bundle / "Contents/Resources/kiv/app.json") << R"({"id":"org.example.app"})";
    const kiv_updater::Installation installation{bundle, "Contents/MacOS/example", "org.example.app"};
    auto release_of = [&](const std::string& program) {
        const sfs::path at = data.path() / ("release-" + program);
        kiv_updater::testing::write_archive(
            at, kiv_updater::testing::Format::TarGz,
            {kiv_updater::testing::directory("Example.app"),
             kiv_updater::testing::file("Example.app/Contents/MacOS/example", program, 0755),
             kiv_updater::testing::file("Example.app/Contents/Resources/kiv/app.json", R"({"id":"org.example.app"})")});
        return file_text(at);
    };
    const std::string archive = release_of("new program");
    const std::string digest = kiv_updater::hex(kiv_package::keys::sha256(kiv_package::testing::bytes_of(archive)));
    const std::string swapped = release_of("bad program");
    const std::string swapped_digest =
        kiv_updater::hex(kiv_package::keys::sha256(kiv_package::testing::bytes_of(swapped)));
    server.route("/app/release.tar.gz", LoopbackServer::respond(200, {}, archive));

    auto [sender, receiver] = process::channel<UpdateProgress>();
    auto downloaded = native::download_app(
        native::AppDownload{archive.size(), updates(), "download-7-0", digest, server.url("/app/release.tar.gz"), host},
        sender);
    ASSERT_TRUE(downloaded) << described(downloaded.error());
    // Another release renamed into the verified file's place; the manifest gave no size, so only the
    // digest can tell.
    std::ofstream(updates() / "swap", std::ios::binary) << swapped;
    sfs::rename(updates() / "swap", *downloaded);
    auto refused = native::install(installation, native::AppInstall{*downloaded, digest, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(described(refused.error()),
              fmt::format("Error: update download: SHA-256 {}, the manifest says {}", swapped_digest, digest));
    EXPECT_EQ(file_text(bundle / "Contents/MacOS/example"), "old program");
    // A failed install leaves the archive.
    EXPECT_EQ(file_text(*downloaded), swapped);

    // The verified bytes back in place install, and the archive goes.
    std::ofstream(*downloaded, std::ios::binary | std::ios::trunc) << archive;
    auto installed = native::install(installation, native::AppInstall{*downloaded, digest, archive.size()});
    ASSERT_TRUE(installed) << described(installed.error());
    EXPECT_EQ(file_text(bundle / "Contents/MacOS/example"), "new program");
    EXPECT_FALSE(sfs::exists(*downloaded));
}

}  // namespace
}  // namespace kiv_core::runtime::updater
