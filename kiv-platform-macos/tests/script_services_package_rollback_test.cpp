// A script application that takes its packages from a release server, started again and again as the
// runner starts it: each start shows whether the shipped bundle or a staged package runs, and each
// run checks the server for a newer package and downloads it with "kiv/updater". A package the
// updater accepted is written down as the application's accepted build in its trust file, so an
// older package put in its place afterwards is refused at the next start; a damaged, oversized or
// overfull trust file refuses the update but never the start, and a staged package that is no
// regular file is refused at once instead of holding the start. Last, an application release
// downloaded by the application from inside its own bundle is refused at installation when another
// archive was put in its place. The server is a loopback one; the packages and the manifests are
// signed in the test by keys made there, as the release tools sign them.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-engine/storage/file_storage.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-package/tests/package_maker.h"
#include "kiv-updater/config.h"
#include "kiv-updater/tests/archive_maker.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;
using kiv_host::testing::LoopbackServer;
using kiv_package::testing::KeyPair;
using kiv_package::testing::Maker;
using services::AppDir;

constexpr std::string_view ROLLING_APP_ID = "org.example.rolling";

// The shipped bundle and every package carry the same script: it says what runs, then takes the
// newest package the server offers.
constexpr std::string_view ROLLING_BUNDLE = R"js(
import { checkForPackage, downloadPackage, runningPackage } from "kiv/updater";
(async () => {
  const running = runningPackage();
  log("running", running ? `package build ${running.build}` : "shipped");
  await attempt("checkForPackage", () => checkForPackage());
  await attempt("downloadPackage", () => downloadPackage());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

std::string rolling_file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void rolling_write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string rolling_signed(const KeyPair& key, const std::string& manifest) {
    std::string message = std::string(kiv_updater::MANIFEST_CONTEXT) + '\0' + manifest;
    std::vector<uint8_t> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()),
                         message.size(), key.secret_key.data());
    return kiv_package::testing::base64_of(signature);
}

// What one start showed: the console's lines and what the start logged about the staged package.
struct RollingStart {
    std::vector<std::string> console;
    std::vector<std::string> start_log;
};

class PackageRollback : public ::testing::Test {
protected:
    PackageRollback() {
        // Shipped as build 3, trusting `maker`'s root for its packages and `manifest_key` for the
        // server's manifests.
        dir.write("assets/kiv-updater.json", nlohmann::json{{"id", ROLLING_APP_ID},
                                                            {"version", "1.0.0"},
                                                            {"build", 3},
                                                            {"url", server.url("/app/latest.json")},
                                                            {"publicKey", manifest_key.text()},
                                                            {"packages", {{"roots", {maker.root.text()}}}}}
                                                 .dump());
    }

    // A package of the application, signed under the trusted root.
    std::string package(uint64_t build) const {
        nlohmann::json head = maker.header(ROLLING_APP_ID, build);
        head["app"]["version"] = fmt::format("2.0.{}", build);
        head["minRuntime"] = "0.5";
        const auto bytes = maker.build(
            head,
            {{"bundle.js", "source", std::string(services::BUNDLE_PRELUDE) + std::string(ROLLING_BUNDLE)}});
        return std::string(bytes.begin(), bytes.end());
    }

    // The server offers `build` as the newest package, in a manifest signed with the app's key.
    void offer(uint64_t build) {
        const std::string file = package(build);
        const std::string digest =
            kiv_package::keys::hex(kiv_package::keys::sha256(kiv_package::testing::bytes_of(file)));
        const std::string manifest = nlohmann::json{
            {"id", ROLLING_APP_ID},
            {"version", "1.0.0"},
            {"package",
             {{"version", fmt::format("2.0.{}", build)},
              {"build", build},
              {"url", "next.kivpkg"},
              {"sha256", digest},
              {"size", file.size()},
              {"minRuntime", "0.5"}}}}.dump();
        server.route("/app/next.kivpkg", LoopbackServer::respond(200, {}, file));
        server.route("/app/latest.json", LoopbackServer::respond(200, {}, manifest));
        server.route("/app/latest.json.sig",
                     LoopbackServer::respond(200, {}, rolling_signed(manifest_key, manifest)));
    }

    fs::path updates() const {
        return dir.root / "data" / kiv_engine::storage::app_dir_name(std::string(ROLLING_APP_ID)) / "updates";
    }
    fs::path staged() const { return updates() / "next.kivpkg"; }
    fs::path trust_file() const { return updates() / "trust" / "kiv-trust.json"; }

    // The build the trust file records for the application; none without one.
    std::optional<uint64_t> recorded() const {
        if (!fs::exists(trust_file())) return std::nullopt;
        auto state = nlohmann::json::parse(rolling_file_text(trust_file()));
        auto build = state["builds"].find(ROLLING_APP_ID);
        if (build == state["builds"].end()) return std::nullopt;
        return build->get<uint64_t>();
    }

    // The application started once, as the runner starts it, until its script is done.
    RollingStart start() {
        kiv_core::log::Capture capture;
        StageOptions options = services::bundle_app(
            std::string(services::BUNDLE_PRELUDE) + std::string(ROLLING_BUNDLE), dir, std::nullopt);
        options.options = [this](app::AppOptions& app) {
            app.id = std::string(ROLLING_APP_ID);
            app.data_dir = dir.root / "data";
        };
        AppStage stage(component::Root{}, std::move(options));
        EXPECT_TRUE(stage.started()) << stage.listing();
        EXPECT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
        return {services::console_lines(capture), capture.messages("kiv_engine::updates")};
    }

    std::string found(uint64_t build) const {
        return fmt::format(R"(checkForPackage -> {{"version":"2.0.{}","build":{},"notes":null,"size":{}}})",
                           build, build, package(build).size());
    }

    LoopbackServer server{LoopbackServer::Scheme::Http};
    AppDir dir;
    Maker maker;
    KeyPair manifest_key = KeyPair::make();
};

TEST_F(PackageRollback, AnAcceptedBuildIsRecordedAndAnOlderOneStagedInItsPlaceIsRefused) {
    offer(9);
    RollingStart first = start();
    EXPECT_EQ(first.console, (std::vector<std::string>{"running shipped", found(9),
                                                       "downloadPackage -> undefined", "done"}));
    EXPECT_EQ(recorded(), std::optional<uint64_t>(9));
    EXPECT_EQ(start().console,
              (std::vector<std::string>{"running package build 9", "checkForPackage -> null",
                                        "downloadPackage !! Error: no package to download: "
                                        "checkForPackage found none [ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]",
                                        "done"}));

    // A validly signed build 5, newer than the shipped 3, put where build 9 was staged.
    rolling_write(staged(), package(5));
    RollingStart swapped = start();
    ASSERT_EQ(swapped.start_log.size(), 1u) << fmt::format("{}", fmt::join(swapped.start_log, "\n"));
    EXPECT_EQ(swapped.start_log[0],
              staged().string() +
                  " refused and removed: app `org.example.rolling` build 5 is older than build 9, "
                  "which was accepted before");
    // The shipped bundle runs and takes build 9 again.
    EXPECT_EQ(swapped.console, (std::vector<std::string>{"running shipped", found(9),
                                                         "downloadPackage -> undefined", "done"}));
    EXPECT_EQ(start().console.front(), "running package build 9");
}

// With no trust file the state is empty, as when nothing was ever accepted: the shipped build is then
// the only floor. The next package the updater accepts writes the file anew.
TEST_F(PackageRollback, WithTheTrustFileDeletedTheNextAcceptedPackageWritesItAgain) {
    offer(9);
    start();
    ASSERT_EQ(recorded(), std::optional<uint64_t>(9));
    fs::remove(trust_file());
    rolling_write(staged(), package(5));
    RollingStart after = start();
    EXPECT_TRUE(after.start_log.empty() || after.start_log[0].starts_with("starting from"))
        << fmt::format("{}", fmt::join(after.start_log, "\n"));
    EXPECT_EQ(after.console, (std::vector<std::string>{"running package build 5", found(9),
                                                       "downloadPackage -> undefined", "done"}));
    EXPECT_EQ(recorded(), std::optional<uint64_t>(9));
    rolling_write(staged(), package(5));
    EXPECT_EQ(start().console.front(), "running shipped");
}

// A trust file that cannot be read as one stops every package check: the staged package is refused
// and the shipped bundle starts, and the updater refuses to take a package rather than write over a
// file it cannot read. The file is left as it was.
TEST_F(PackageRollback, ADamagedOversizedOrOverfullTrustFileRefusesTheUpdateButNotTheStart) {
    std::string padded = R"({"builds":{},"padding":")" + std::string(10'000'000, 'x') + R"("})";
    // 100,000 applications under 1 MiB: only their number is refused.
    std::string crowded = R"({"builds":{)";
    for (int i = 0; i < 100000; ++i) crowded += fmt::format(R"({}"{}":1)", i ? "," : "", i);
    crowded += "}}";
    ASSERT_LT(crowded.size(), 1024u * 1024);
    struct Row {
        std::string name;
        std::optional<std::string> text;  // none: a FIFO
        std::string reason;
    } rows[] = {
        {"not JSON", "{\"builds\":", "trust state: "},
        {"no builds", "{}", "trust state: missing field `builds` at line 1 column 2"},
        {"10 MB", padded, "trust state: more than the 1048576 bytes a trust file may hold"},
        {"100,000 app ids", crowded, "trust state: more than the 10000 app builds a trust file may hold"},
        {"a FIFO", std::nullopt, "trust state: not a regular file"},
    };
    offer(9);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(updates());
        rolling_write(staged(), package(9));
        fs::create_directories(trust_file().parent_path());
        if (row.text)
            rolling_write(trust_file(), *row.text);
        else
            ASSERT_EQ(::mkfifo(trust_file().c_str(), 0600), 0);
        RollingStart refused = start();
        ASSERT_EQ(refused.start_log.size(), 1u) << fmt::format("{}", fmt::join(refused.start_log, "\n"));
        EXPECT_TRUE(
            refused.start_log[0].starts_with(staged().string() + " refused and removed: " + row.reason))
            << refused.start_log[0];
        ASSERT_EQ(refused.console.size(), 4u) << fmt::format("{}", fmt::join(refused.console, "\n"));
        EXPECT_EQ(refused.console[0], "running shipped");
        EXPECT_EQ(refused.console[1], found(9));
        EXPECT_TRUE(
            refused.console[2].starts_with("downloadPackage !! Error: package refused: " + row.reason))
            << refused.console[2];
        EXPECT_FALSE(fs::exists(staged()));
        EXPECT_FALSE(fs::exists(updates() / "next.kivpkg.part"));
        if (row.text)
            EXPECT_EQ(rolling_file_text(trust_file()), *row.text);
        else
            EXPECT_TRUE(fs::is_fifo(trust_file()));
    }
}

// Opening a FIFO for reading waits for a writer: a staged package that is no regular file is refused
// without being opened for good, and the start goes on.
TEST_F(PackageRollback, AStagedPackageThatIsNoRegularFileIsRefusedAndTheStartGoesOn) {
    const fs::path elsewhere = dir.root / "elsewhere.kivpkg";
    rolling_write(elsewhere, package(9));
    struct Row {
        std::string name;
        std::function<void()> stage;
    } rows[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(staged().c_str(), 0600), 0); }},
        {"a link to a valid package", [&] { fs::create_symlink(elsewhere, staged()); }},
    };
    offer(9);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(updates());
        fs::create_directories(updates());
        row.stage();
        RollingStart refused = start();
        ASSERT_EQ(refused.start_log.size(), 1u) << fmt::format("{}", fmt::join(refused.start_log, "\n"));
        EXPECT_EQ(refused.start_log[0], fmt::format("{} refused and removed: {}: not a regular file",
                                                    staged().string(), staged().string()));
        EXPECT_EQ(refused.console, (std::vector<std::string>{"running shipped", found(9),
                                                             "downloadPackage -> undefined", "done"}));
        // What the link pointed at is left alone.
        EXPECT_EQ(rolling_file_text(elsewhere), package(9));
        EXPECT_EQ(start().console.front(), "running package build 9");
    }
}

// An application release installed by the running application over its own bundle: the test program
// is linked into an app bundle made for the test and started from there, so that it finds itself
// installed, as a shipped application does. Its script checks, downloads the release and checks again
// (which leaves the downloaded archive pending); the server swaps another archive into the download's
// place as that second check asks for the manifest, and the installation refuses it. The bundled run
// writes its console lines to a file the test reads.

constexpr std::string_view BUNDLED_APP_ID = "org.example.bundled";
constexpr std::string_view BUNDLED_DIR_ENV = "KIV_TEST_BUNDLED_UPDATE_DIR";
constexpr std::string_view BUNDLED_CHILD = "BundledUpdate.RunFromInsideItsBundle";

constexpr std::string_view BUNDLED_SCRIPT = R"js(
import { checkForUpdate, downloadUpdate, installAndRestart } from "kiv/updater";
(async () => {
  await attempt("checkForUpdate", () => checkForUpdate());
  await attempt("downloadUpdate", () => downloadUpdate());
  await attempt("checkForUpdate again", () => checkForUpdate());
  await attempt("installAndRestart", () => installAndRestart());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

fs::path bundled_app(const fs::path& dir) { return dir / "Example.app"; }
fs::path bundled_resources(const fs::path& dir) {
    return bundled_app(dir) / "Contents" / "Resources" / "kiv";
}
fs::path bundled_updates(const fs::path& dir) {
    return dir / "data" / kiv_engine::storage::app_dir_name(std::string(BUNDLED_APP_ID)) / "updates";
}

// The downloaded archives in the updates folder.
std::vector<fs::path> bundled_downloads(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(bundled_updates(dir), error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().starts_with("download-")) out.push_back(it->path());
    return out;
}

std::string bundled_archive(const fs::path& at, const std::string& program) {
    kiv_updater::testing::write_archive(
        at, kiv_updater::testing::Format::TarGz,
        {kiv_updater::testing::directory("Example.app"),
         kiv_updater::testing::file("Example.app/Contents/MacOS/kiv_platform_macos_tests", program, 0755),
         kiv_updater::testing::file("Example.app/Contents/Resources/kiv/app.json",
                                    nlohmann::json{{"id", BUNDLED_APP_ID}}.dump())});
    return rolling_file_text(at);
}

// Runs only as the program started from the bundle.
TEST(BundledUpdate, RunFromInsideItsBundle) {
    const char* given = std::getenv(std::string(BUNDLED_DIR_ENV).c_str());
    if (!given) GTEST_SKIP() << "run by BundledUpdate.AnArchiveSwappedAfterItsDownloadIsNotInstalled";
    const fs::path dir = given;
    kiv_core::log::Capture capture;
    StageOptions options;
    options.width = 400;
    options.height = 120;
    options.name = "Bundled";
    options.app_dir = bundled_resources(dir);
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(services::BUNDLE_PRELUDE) + std::string(BUNDLED_SCRIPT);
    options.script = std::move(script);
    options.options = [&dir](app::AppOptions& app) {
        app.id = std::string(BUNDLED_APP_ID);
        app.data_dir = dir / "data";
    };
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    std::ofstream out(dir / "console.txt", std::ios::binary);
    for (const std::string& line : services::console_lines(capture)) out << line << "\n";
}

TEST(BundledUpdate, AnArchiveSwappedAfterItsDownloadIsNotInstalled) {
    LoopbackServer server(LoopbackServer::Scheme::Http);
    AppDir dir;
    const KeyPair key = KeyPair::make();
    const std::string config = nlohmann::json{
        {"id", BUNDLED_APP_ID},
        {"version", "1.0.0"},
        {"url", server.url("/app/latest.json")},
        {"publicKey", key.text()}}.dump();
    // The installed application: this test program, under the bundle's executable name.
    const fs::path exe = bundled_app(dir.root) / "Contents" / "MacOS" / "kiv_platform_macos_tests";
    fs::create_directories(exe.parent_path());
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), exe);
    rolling_write(bundled_resources(dir.root) / "app.json", nlohmann::json{{"id", BUNDLED_APP_ID}}.dump());
    rolling_write(bundled_resources(dir.root) / "assets" / "kiv-updater.json", config);

    const std::string release = bundled_archive(dir.root / "release.tar.gz", "new program");
    const std::string swapped = bundled_archive(dir.root / "swapped.tar.gz", "bad program");
    auto digest_of = [](const std::string& bytes) {
        return kiv_package::keys::hex(kiv_package::keys::sha256(kiv_package::testing::bytes_of(bytes)));
    };
    const std::string manifest =
        nlohmann::json{{"id", BUNDLED_APP_ID},
                       {"version", "1.1.0"},
                       {"platforms",
                        {{std::string(kiv_updater::platform()),
                          {{"url", "release.tar.gz"}, {"sha256", digest_of(release)}}}}}}
            .dump();
    server.route("/app/release.tar.gz", LoopbackServer::respond(200, {}, release));
    server.route("/app/latest.json.sig", LoopbackServer::respond(200, {}, rolling_signed(key, manifest)));
    // From the second check on, another archive stands where the download was verified.
    auto checks = std::make_shared<std::atomic<int>>(0);
    const fs::path root = dir.root;
    server.route("/app/latest.json",
                 [checks, root, manifest, swapped](const kiv_host::testing::LoopbackRequest& request,
                                                   kiv_host::testing::Reply& reply) {
                     if (checks->fetch_add(1) > 0) {
                         for (const fs::path& download : bundled_downloads(root)) {
                             rolling_write(root / "swap", swapped);
                             fs::rename(root / "swap", download);
                         }
                     }
                     LoopbackServer::respond(200, {}, manifest)(request, reply);
                 });

    // Everything the started program is given is made before it is forked.
    const std::string program = exe.string();
    const std::string filter = "--gtest_filter=" + std::string(BUNDLED_CHILD);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> environment = {std::string(BUNDLED_DIR_ENV) + "=" + dir.root.string()};
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string url = server.url("/app/release.tar.gz");
    const std::string found =
        fmt::format(R"({{"version":"1.1.0","notes":null,"url":"{}","canInstall":true}})", url);
    EXPECT_EQ(
        rolling_file_text(dir.root / "console.txt"),
        fmt::format("checkForUpdate -> {}\ndownloadUpdate -> undefined\ncheckForUpdate again -> {}\n"
                    "installAndRestart !! Error: update download: SHA-256 {}, the manifest says {}\ndone\n",
                    found, found, digest_of(swapped), digest_of(release)));
    // The bundle is as it was, nothing is left beside it, and the refused archive stays.
    EXPECT_TRUE(fs::equivalent(exe, fs::read_symlink("/proc/self/exe")));
    for (const auto& entry : fs::directory_iterator(dir.root))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".kiv-updater-")) << entry.path();
    const auto downloads = bundled_downloads(dir.root);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(rolling_file_text(downloads[0]), swapped);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
