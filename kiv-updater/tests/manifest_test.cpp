#include "kiv-package/tests/package_maker.h"
#include "kiv-updater/config.h"
#include "kiv-updater/version.h"

#include <gtest/gtest.h>

namespace kiv_updater {
namespace {

using kiv_package::testing::base64_of;
using kiv_package::testing::bytes_of;
using kiv_package::testing::KeyPair;

std::string sign_manifest(const KeyPair& key, std::string_view manifest) {
    std::string message = std::string(MANIFEST_CONTEXT) + '\0' + std::string(manifest);
    std::vector<uint8_t> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()),
                         message.size(), key.secret_key.data());
    return base64_of(signature);
}

Config signed_config(const KeyPair& key, std::string url = "https://updates.example/app/latest.json",
                     bool packages = true) {
    nlohmann::json c = {
        {"id", "org.example.app"}, {"version", "1.2.0"}, {"url", url}, {"publicKey", key.text()}};
    if (packages) c["packages"] = {{"roots", {KeyPair::make().text()}}};
    return *Config::parse(bytes_of(c.dump()));
}

std::optional<std::span<const uint8_t>> sig(const std::string& s) { return bytes_of(s); }

TEST(UpdaterManifest, RelativeUrlsResolveAgainstTheManifestsDirectory) {
    struct Row {
        std::string base;
        std::string url;
        std::string resolved;
    } rows[] = {
        {"https://h/a/latest.json", "app.tar.gz", "https://h/a/app.tar.gz"},
        {"https://h/a/latest.json?v=1#top", "app.tar.gz", "https://h/a/app.tar.gz"},
        {"https://h/a/latest.json#x?y", "../b", "https://h/a/../b"},
        {"https://h/a/latest.json", "/root", "https://h/a//root"},
        {"https://h/a/latest.json", "https://other/x", "https://other/x"},
        {"https://h/a/latest.json", "weird://x", "weird://x"},
        {"noslash", "x", "x"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(resolve(row.base, row.url), row.resolved) << row.base << " + " << row.url;
}

TEST(UpdaterManifest, SignatureCoversEveryByteOfTheManifest) {
    KeyPair key = KeyPair::make();
    Config config = signed_config(key);
    std::string manifest = R"({"id":"org.example.app","version":"1.3.0"})";
    std::string signature = sign_manifest(key, manifest);
    ASSERT_TRUE(config.open(bytes_of(manifest), sig(signature)));
    ASSERT_TRUE(config.open(bytes_of(manifest), sig("  " + signature + "\n")));
    for (size_t i = 0; i < manifest.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x20), uint8_t(0x80)}) {
            std::string changed = manifest;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            auto opened = config.open(bytes_of(changed), sig(signature));
            ASSERT_FALSE(opened) << i;
            EXPECT_EQ(opened.error().text(),
                      "update manifest: the signature does not match the app's publicKey");
        }
    }
    for (std::string changed : {manifest + "\n", manifest.substr(0, manifest.size() - 1)}) {
        EXPECT_FALSE(config.open(bytes_of(changed), sig(signature)));
    }
}

TEST(UpdaterManifest, SignatureFaultsAllReadAsAMismatch) {
    KeyPair key = KeyPair::make();
    Config config = signed_config(key);
    std::string manifest = R"({"id":"org.example.app","version":"1.3.0"})";
    std::string good = sign_manifest(key, manifest);
    std::vector<uint8_t> raw = *kiv_package::keys::base64(good);
    std::string short_sig = base64_of(std::span<const uint8_t>(raw).first(63));
    for (std::string bad :
         {std::string("\xff\xfe"), std::string("not base64!"), good.substr(0, good.size() - 2), short_sig,
          sign_manifest(KeyPair::make(), manifest), std::string()}) {
        auto opened = config.open(bytes_of(manifest), sig(bad));
        ASSERT_FALSE(opened) << bad;
        EXPECT_EQ(opened.error().text(), "update manifest: the signature does not match the app's publicKey");
    }
    auto unsigned_open = config.open(bytes_of("not json"), std::nullopt);
    ASSERT_FALSE(unsigned_open);
    EXPECT_EQ(unsigned_open.error().text(), "update manifest: the manifest is not signed");
}

TEST(UpdaterManifest, ManifestRecordsAndTheirFaults) {
    Config unsigned_config =
        *Config::parse(bytes_of(R"({"id":"org.example.app","version":"1.2.0","github":"o/r"})"));
    struct Row {
        std::string name;
        std::string manifest;
        std::string result;
    } rows[] = {
        {"minimal", R"({"id":"org.example.app","version":"1.3.0"})", ""},
        {"platforms null", R"({"id":"org.example.app","version":"1.3.0","platforms":null,"notes":null})", ""},
        {"letter case of the id", R"({"id":"Org.Example.App","version":"1.3.0"})",
         "update manifest: it is for \"Org.Example.App\", this app is \"org.example.app\""},
        {"no version", R"({"id":"org.example.app"})",
         "update manifest: missing field `version` at line 1 column 24"},
        {"platforms not a map", R"({"id":"org.example.app","version":"1","platforms":[]})",
         "update manifest: invalid type: sequence, expected a map at line 1 column 52"},
        {"asset without url", R"({"id":"org.example.app","version":"1","platforms":{"x":{}}})",
         "update manifest: missing field `url` at line 1 column 57"},
        {"package without sha256",
         R"({"id":"org.example.app","version":"1","package":{"version":"1","build":2,"url":"p","minRuntime":"0"}})",
         "update manifest: missing field `sha256` at line 1 column 100"},
    };
    for (const Row& row : rows) {
        auto opened = unsigned_config.open(bytes_of(row.manifest), sig("ignored without a key"));
        EXPECT_EQ(opened ? "" : opened.error().text(), row.result) << row.name;
    }
}

TEST(UpdaterVersions, SemanticVersionOrder) {
    struct Row {
        std::string lower;
        std::string higher;
    } rows[] = {
        {"1.2.0-beta.2", "1.2.0"},
        {"1.2.0-rc.1", "1.2.0"},
        {"1.2.0-alpha.9", "1.2.0-alpha.10"},
        {"1.2.0-alpha", "1.2.0-alpha.1"},
        {"1.2.0-1", "1.2.0-alpha"},
        {"1.2.0-alpha", "1.2.0-beta"},
        {"1.2.0+1", "1.2.0+2"},
        {"1.2.0", "1.2.0+1"},
        {"1.2.0+9", "1.2.0+10"},
        {"1.2.0+01", "1.2.0+001"},
        {"1.2.0+9", "1.2.0+a"},
        {"1.2.0+a", "1.2.0+a.1"},
        {"1.9.9", "1.10.0"},
        {"0.0.1", "1.0.0-0"},
        {"1.2.0-rc.1+z", "1.2.0"},
        {"18446744073709551614.0.0", "18446744073709551615.0.0"},
    };
    for (const Row& row : rows) {
        auto lower = SemVer::parse(row.lower);
        auto higher = SemVer::parse(row.higher);
        ASSERT_TRUE(lower && higher) << row.lower << " " << row.higher;
        EXPECT_LT(*lower, *higher) << row.lower << " < " << row.higher;
        EXPECT_GT(*higher, *lower) << row.higher << " > " << row.lower;
    }
    EXPECT_EQ(*SemVer::parse("1.2.3-a.1+b.2"), *SemVer::parse("1.2.3-a.1+b.2"));
    for (std::string bad : {"v1.2.0", "1.2", "1", "", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b",
                            "1.2.3 ", "18446744073709551616.0.0", "1.2.3-a_b", "1.2.3.4"}) {
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
    }
    EXPECT_TRUE(SemVer::parse("1.2.3+001.x-y"));
}

TEST(UpdaterChecks, ReleaseCheck) {
    KeyPair key = KeyPair::make();
    Config config = signed_config(key, "https://updates.example/app/latest.json?t=1");
    auto check = [&](const std::string& running, nlohmann::json manifest,
                     std::string_view platform = "linux-x86_64") {
        Config c = config;
        c.version = running;
        std::string text = manifest.dump();
        auto found = c.check(bytes_of(text), sig(sign_manifest(key, text)), platform);
        if (!found) return found.error().text();
        if (!*found) return std::string("nothing");
        return fmt::format("{} {} {} {} {}", (*found)->version, (*found)->url, (*found)->size.value_or(0),
                           (*found)->sha256.value_or("-"), (*found)->installable);
    };
    nlohmann::json platforms = {{"linux-x86_64", {{"url", "app-1.3.tar.gz"}, {"sha256", "AB"}, {"size", 5}}},
                                {"bad", {{"url", "http://example.com/x.tar.gz"}}},
                                {"nodigest", {{"url", "https://cdn.example/x.zip"}}}};
    auto manifest = [&](std::string version) {
        return nlohmann::json{
            {"id", "org.example.app"}, {"version", version}, {"notes", "n"}, {"platforms", platforms}};
    };
    EXPECT_EQ(check("1.2.0", manifest("1.3.0")),
              "1.3.0 https://updates.example/app/app-1.3.tar.gz 5 AB true");
    EXPECT_EQ(check("1.2.0", manifest("1.2.0")), "nothing");
    EXPECT_EQ(check("1.2.0-beta.2", manifest("1.2.0")),
              "1.2.0 https://updates.example/app/app-1.3.tar.gz 5 AB true");
    EXPECT_EQ(check("1.2.0", manifest("1.2.0-rc.1")), "nothing");
    EXPECT_EQ(check("1.2.0-alpha.10", manifest("1.2.0-alpha.9")), "nothing");
    EXPECT_EQ(check("1.2.0+1", manifest("1.2.0+2")),
              "1.2.0+2 https://updates.example/app/app-1.3.tar.gz 5 AB true");
    EXPECT_EQ(check("1.2.0", manifest("1.3.0"), "macos-aarch64"), "nothing");
    EXPECT_EQ(check("1.2.0", manifest("v1.3.0"), "macos-aarch64"),
              "update manifest: version \"v1.3.0\": unexpected character in major version number");
    EXPECT_EQ(check("1.2.0", manifest("1.3"), "macos-aarch64"),
              "update manifest: version \"1.3\": unexpected end of input while parsing patch version number");
    EXPECT_EQ(check("1.2.0", manifest("1.3.0"), "bad"),
              "update manifest: \"http://example.com/x.tar.gz\" is not an https:// URL");
    // A release without a digest is reported but cannot be installed.
    EXPECT_EQ(check("1.2.0", manifest("1.3.0"), "nodigest"), "1.3.0 https://cdn.example/x.zip 0 - false");

    // Through a plain http loopback base, a relative URL stays loopback; any other http host fails.
    Config loop = signed_config(key, "http://127.0.0.1:9/latest.json");
    std::string text = manifest("1.3.0").dump();
    auto found = loop.check(bytes_of(text), sig(sign_manifest(key, text)), "linux-x86_64");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->url, "http://127.0.0.1:9/app-1.3.tar.gz");
}

TEST(UpdaterChecks, UnsignedManifestsAreReportedButNeverInstalled) {
    Config config = *Config::parse(
        bytes_of(R"({"id":"org.example.app","version":"1.2.0","github":"o/r","packages":{"roots":[")" +
                 KeyPair::make().text() + R"("]}})"));
    nlohmann::json manifest = {
        {"id", "org.example.app"},
        {"version", "1.3.0"},
        {"platforms", {{"p", {{"url", "a.tar.gz"}, {"sha256", "ab"}}}}},
        {"package",
         {{"version", "2"}, {"build", 9}, {"url", "p.kivpkg"}, {"sha256", "cd"}, {"minRuntime", "0.1"}}}};
    std::string text = manifest.dump();
    auto found = config.check(bytes_of(text), std::nullopt, "p");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->url, "https://github.com/o/r/releases/latest/download/a.tar.gz");
    EXPECT_FALSE((*found)->installable);
    auto package = config.check_package(bytes_of(text), std::nullopt, 1, "0.5.1");
    ASSERT_TRUE(package && *package);
    EXPECT_FALSE((*package)->downloadable);
}

TEST(UpdaterChecks, PackageCheck) {
    KeyPair key = KeyPair::make();
    Config config = signed_config(key);
    auto check = [&](const Config& c, nlohmann::json package, uint64_t build, std::string runtime = "0.5.1") {
        nlohmann::json manifest = {{"id", "org.example.app"}, {"version", "9.9.9"}};
        if (!package.is_null()) manifest["package"] = package;
        std::string text = manifest.dump();
        auto found = c.check_package(bytes_of(text), sig(sign_manifest(key, text)), build, runtime);
        if (!found) return found.error().text();
        if (!*found) return std::string("nothing");
        return fmt::format("{} {} {} {} {}", (*found)->version, (*found)->build, (*found)->url,
                           (*found)->sha256, (*found)->downloadable);
    };
    auto package = [](uint64_t build, std::string sha, std::string min, std::string url = "p.kivpkg") {
        return nlohmann::json{
            {"version", "2.0"}, {"build", build}, {"url", url}, {"sha256", sha}, {"minRuntime", min}};
    };
    EXPECT_EQ(check(config, package(5, "ab", "0.5"), 4),
              "2.0 5 https://updates.example/app/p.kivpkg ab true");
    EXPECT_EQ(check(config, package(5, "ab", "0.5"), 5), "nothing");
    EXPECT_EQ(check(config, nullptr, 1), "nothing");
    EXPECT_EQ(check(config, package(5, "", "0.6"), 1), "nothing");
    EXPECT_EQ(check(config, package(5, "", "0.5"), 1), "update manifest: the package has no sha256");
    EXPECT_EQ(check(config, package(5, "ab", "0.5", "http://evil/p"), 1),
              "update manifest: \"http://evil/p\" is not an https:// URL");
    EXPECT_EQ(check(config, package(5, "ab", "0.4.1"), 1, "0.4.x"), "nothing");

    Config no_roots = signed_config(key, "https://updates.example/app/latest.json", false);
    auto found = no_roots.check_package(bytes_of("not even json"), std::nullopt, 1, "0.5.1");
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

}  // namespace
}  // namespace kiv_updater
