// The updater end to end over the engine's updater host and the host's libcurl network, against a
// loopback HTTPS server: the signed check, a download with its progress, refusals of a wrong size or
// digest, and the install into a bundle made for the test.
#include "kiv-engine/updater/updater_over_network.h"
#include "kiv-host/net/curl_network.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-package/tests/package_maker.h"
#include "kiv-updater/config.h"
#include "kiv-updater/download.h"
#include "kiv-updater/installation.h"
#include "kiv-updater/tests/archive_maker.h"
#include "kiv-updater/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiv_updater {
namespace {

namespace fs = std::filesystem;
using kiv_host::testing::LoopbackServer;
using kiv_package::testing::KeyPair;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sign_for_manifest(const KeyPair& key, const std::string& manifest) {
    std::string message = std::string(MANIFEST_CONTEXT) + '\0' + manifest;
    std::vector<uint8_t> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()),
                         message.size(), key.secret_key.data());
    return kiv_package::testing::base64_of(signature);
}

class UpdaterOverLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        // The release: a bundle whose executable says "new program".
        fs::path archive_path = tmp.path() / "release.tar.gz";
        testing::write_archive(
            archive_path, testing::Format::TarGz,
            {testing::directory("Example.app"),
             testing::file("Example.app/Contents/MacOS/example", "new program", 0755),
             testing::file("Example.app/Contents/Resources/kiv/app.json", R"({"id":"org.example.app"})")});
        archive = file_text(archive_path);
        digest = hex(kiv_package::keys::sha256(kiv_package::testing::bytes_of(archive)));

        config_text = nlohmann::json{
            {"id", "org.example.app"},
            {"version", "1.0.0"},
            {"url", server.url("/app/latest.json")},
            {"publicKey",
             key.text()}}.dump();
        server.route("/app/release.tar.gz", LoopbackServer::respond(200, {}, archive));

        kiv_host::net::CurlOptions options;
        options.trusted_certificates_pem = server.certificate_pem();
        kiv_engine::UpdaterOverNetwork::Config host_config;
        host_config.network = std::make_shared<kiv_host::net::CurlNetwork>(options);
        host_config.fixed_config =
            std::make_shared<const std::vector<uint8_t>>(config_text.begin(), config_text.end());
        host = kiv_engine::UpdaterOverNetwork::host(host_config);

        // The installed bundle.
        fs::path bundle = tmp.path() / "Applications/Example.app";
        fs::create_directories(bundle / "Contents/MacOS");
        fs::create_directories(bundle / "Contents/Resources/kiv/assets");
        std::ofstream(bundle / "Contents/MacOS/example") << "old program";
        std::ofstream(bundle / "Contents/Resources/kiv/app.json") << R"({"id":"org.example.app"})";
        std::ofstream(bundle / "Contents/Resources/kiv/assets/kiv-updater.json") << config_text;
    }

    // Publishes a manifest offering the release with `size` and `sha256`, signed with the app's key.
    void publish(std::optional<uint64_t> size, const std::string& sha256) {
        nlohmann::json asset = {{"url", "release.tar.gz"}, {"sha256", sha256}};
        if (size) asset["size"] = *size;
        std::string manifest = nlohmann::json{{"id", "org.example.app"},
                                              {"version", "1.1.0"},
                                              {"platforms", {{std::string(platform()), asset}}}}
                                   .dump();
        server.route("/app/latest.json", LoopbackServer::respond(200, {}, manifest));
        server.route("/app/latest.json.sig",
                     LoopbackServer::respond(200, {}, sign_for_manifest(key, manifest) + "\n"));
    }

    tl::expected<std::vector<uint8_t>, std::string> fetch(const std::string& url) {
        std::vector<uint8_t> body;
        auto got = host->get(url,
                             [&](const std::vector<uint8_t>& bytes,
                                 std::optional<uint64_t>) -> tl::expected<void, std::string> {
                                 body.insert(body.end(), bytes.begin(), bytes.end());
                                 return {};
                             });
        if (!got) return tl::unexpected(got.error());
        return body;
    }

    tl::expected<std::optional<Available>, Error> check() {
        Config config = *Config::parse(kiv_package::testing::bytes_of(config_text));
        auto manifest = fetch(config.manifest_url());
        auto signature = fetch(*config.signature_url());
        if (!manifest || !signature) return tl::unexpected(Error::manifest("fetch failed"));
        return config.check(*manifest, std::span<const uint8_t>(*signature), platform());
    }

    // Streams the release to a file through a `Download`; the progress seen, or the refusal.
    tl::expected<std::vector<uint64_t>, std::string> download(const Available& available,
                                                              const fs::path& to) {
        Download verifier(available.sha256.value_or(""), available.size, ARCHIVE_LIMIT);
        std::ofstream out(to, std::ios::binary);
        std::vector<uint64_t> progress;
        auto got = host->get(available.url,
                             [&](const std::vector<uint8_t>& bytes,
                                 std::optional<uint64_t>) -> tl::expected<void, std::string> {
                                 auto received = verifier.update(bytes);
                                 if (!received) return tl::unexpected(received.error().text());
                                 out.write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
                                 progress.push_back(*received);
                                 return {};
                             });
        if (!got) return tl::unexpected(got.error());
        auto finished = std::move(verifier).finish();
        if (!finished) return tl::unexpected(finished.error().text());
        return progress;
    }

    LoopbackServer server{LoopbackServer::Scheme::Https};
    testing::TempDir tmp;
    KeyPair key = KeyPair::make();
    std::string archive;
    std::string digest;
    std::string config_text;
    std::shared_ptr<kiv_engine::UpdaterOverNetwork> host;
};

TEST_F(UpdaterOverLoopback, SignedReleaseIsFoundDownloadedAndInstalled) {
    publish(archive.size(), digest);
    auto found = check();
    ASSERT_TRUE(found && *found) << (found ? "nothing" : found.error().text());
    const Available& available = **found;
    EXPECT_EQ(available.url, server.url("/app/release.tar.gz"));
    EXPECT_TRUE(available.installable);

    fs::path file = tmp.path() / "download-1";
    auto progress = download(available, file);
    ASSERT_TRUE(progress) << progress.error();
    ASSERT_FALSE(progress->empty());
    EXPECT_TRUE(std::is_sorted(progress->begin(), progress->end()));
    EXPECT_EQ(progress->back(), archive.size());

    std::string config_copy = config_text;
    auto installation = Installation::of(tmp.path() / "Applications/Example.app/Contents/MacOS/example",
                                         "org.example.app", kiv_package::testing::bytes_of(config_copy));
    ASSERT_TRUE(installation);
    ASSERT_TRUE(installation->can_install());
    auto installed = installation->install(file, *available.sha256, available.size);
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(file_text(tmp.path() / "Applications/Example.app/Contents/MacOS/example"), "new program");
}

TEST_F(UpdaterOverLoopback, WrongSizeOrDigestStopsTheDownload) {
    struct Row {
        std::string name;
        std::optional<uint64_t> size;
        std::string sha256;
        std::string error;
    } rows[] = {
        {"announced too short", archive.size() - 1, digest,
         fmt::format("update download: more than the {} bytes the manifest says", archive.size() - 1)},
        {"announced too long", archive.size() + 1, digest,
         fmt::format("update download: {} bytes, the manifest says {}", archive.size(), archive.size() + 1)},
        {"another digest", std::nullopt, std::string(64, '0'),
         fmt::format("update download: SHA-256 {}, the manifest says {}", digest, std::string(64, '0'))},
    };
    for (const Row& row : rows) {
        publish(row.size, row.sha256);
        auto found = check();
        ASSERT_TRUE(found && *found) << row.name;
        auto progress = download(**found, tmp.path() / "download-2");
        ASSERT_FALSE(progress) << row.name;
        EXPECT_EQ(progress.error(), row.error) << row.name;
    }
}

TEST_F(UpdaterOverLoopback, ManifestSignedWithAnotherKeyIsRefused) {
    std::string manifest = nlohmann::json{{"id", "org.example.app"}, {"version", "1.1.0"}}.dump();
    server.route("/app/latest.json", LoopbackServer::respond(200, {}, manifest));
    server.route("/app/latest.json.sig",
                 LoopbackServer::respond(200, {}, sign_for_manifest(KeyPair::make(), manifest)));
    auto found = check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), "update manifest: the signature does not match the app's publicKey");
}

}  // namespace
}  // namespace kiv_updater
