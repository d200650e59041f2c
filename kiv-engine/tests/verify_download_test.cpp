#include "kiv-engine/updates/verify_download.h"
#include "kiv-engine/tests/temp_dir.h"
#include "kiv-engine/updater/updater_over_network.h"
#include "kiv-package/tests/package_maker.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiv_engine::updates {
namespace {

using kiv_package::testing::KeyPair;
using kiv_package::testing::Maker;

class VerifyDownload : public ::testing::Test {
protected:
    std::filesystem::path write_package(const std::vector<uint8_t>& bytes) {
        std::filesystem::path path = dir.path() / "next.kivpkg";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string verdict(const std::filesystem::path& path, std::vector<std::string> roots, uint64_t build,
                        const std::string& app = "org.example.app") {
        auto app_or = verify_download(path, dir.path(), app, roots, build);
        return app_or ? fmt::format("accepted {} build {}", app_or->id, app_or->build) : app_or.error();
    }

    testing::TempDir dir;
    Maker maker;
};

TEST_F(VerifyDownload, JudgesRootsTrustAppAndBuildInOrder) {
    std::filesystem::path package =
        write_package(maker.build(maker.header("org.example.app", 7), Maker::files()));
    std::string root = maker.root.text();
    std::string short_root = kiv_package::testing::base64_of(std::string(31, 'r'));
    struct Row {
        std::string name;
        std::vector<std::string> roots;
        uint64_t build;
        std::string app;
        std::string verdict;
    } rows[] = {
        {"no roots", {}, 1, "org.example.app", "the app trusts no package roots"},
        {"second root not base64",
         {root, "@@@@"},
         1,
         "org.example.app",
         "package root: key: a public key is not base64: invalid symbol `@` at offset 0"},
        {"root of 31 bytes",
         {short_root},
         1,
         "org.example.app",
         "package root: key: a public key must be 32 bytes"},
        {"another root",
         {KeyPair::make().text()},
         1,
         "org.example.app",
         fmt::format("signed by key `{}`, which is not trusted", maker.root.id())},
        {"another app", {root}, 1, "org.other", "it is org.example.app, the app is org.other"},
        {"equal build", {root}, 7, "org.example.app", "its build 7 is not newer than the app's 7"},
        {"one build newer", {root}, 6, "org.example.app", "accepted org.example.app build 7"},
        {"same root twice", {root, root}, 6, "org.example.app", "accepted org.example.app build 7"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(verdict(package, row.roots, row.build, row.app), row.verdict) << row.name;
    }
}

TEST_F(VerifyDownload, MissingFileNamesItsPathAndTheSystemsText) {
    std::filesystem::path missing = dir.path() / "gone.kivpkg";
    EXPECT_EQ(verdict(missing, {maker.root.text()}, 1), missing.string() + ": No such file or directory");
}

TEST_F(VerifyDownload, TrustStateBesideTheDownloadsDecides) {
    std::vector<uint8_t> bytes = maker.build(maker.header("org.example.app", 7), Maker::files());
    std::filesystem::path package = write_package(bytes);
    std::filesystem::create_directory(dir.path() / "trust");
    auto write_state = [&](const std::string& text) {
        std::ofstream(dir.path() / "trust" / "kiv-trust.json") << text;
    };

    write_state(R"({"builds":{"org.example.app":8}})");
    EXPECT_EQ(verdict(package, {maker.root.text()}, 1),
              "app `org.example.app` build 7 is older than build 8, which was accepted before");
    write_state("{");
    EXPECT_EQ(verdict(package, {maker.root.text()}, 1).rfind("trust state: syntax error", 0), 0u);
    write_state(R"({"builds":{}})");
    EXPECT_EQ(verdict(package, {maker.root.text()}, 1), "accepted org.example.app build 7");
}

TEST_F(VerifyDownload, PackageWithoutSourceIsRefusedWithThePackageText) {
    std::filesystem::path package = write_package(maker.build(maker.header(), {{"a.txt", "asset", "a"}}));
    EXPECT_EQ(verdict(package, {maker.root.text()}, 1), "not a valid kiv package: no bundle source");
}

TEST_F(VerifyDownload, UpdaterHostAnswersWithTheSameCheck) {
    std::filesystem::path package =
        write_package(maker.build(maker.header("org.example.app", 7), Maker::files()));
    UpdaterOverNetwork host(UpdaterOverNetwork::Config{});
    EXPECT_TRUE(host.verify_package(package, dir.path(), "org.example.app", {maker.root.text()}, 6));
    auto refused = host.verify_package(package, dir.path(), "org.example.app", {maker.root.text()}, 7);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "its build 7 is not newer than the app's 7");
}

}  // namespace
}  // namespace kiv_engine::updates
