// File-root patterns and the path primitives: validation, resolution under the host anchors,
// lexical folding, containment by components, link resolution through the longest existing
// ancestor, and the authorisation of one path against the roots of both layers.

#include "kiv-core/access/access.h"
#include "kiv-core/access/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kiv_core::access {
namespace {

using Text = tl::expected<std::string, std::string>;

constexpr const char* BAD = "filesystem roots must use valid host placeholders and contain no traversal";
constexpr const char* HOME = "use ${homeDir} for the native home directory";

TEST(RootPatterns, ValidationRefusesTraversalPlaceholderMisuseAndHomeShorthands) {
    struct Case {
        std::string pattern;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"", BAD},
        {"~", HOME},
        {"~/docs", HOME},
        {"$HOME", HOME},
        {"${HOME}/x", HOME},
        {"%USERPROFILE%\\x", HOME},
        {"$USERPROFILE/x", HOME},
        {"$HOMEX", std::nullopt},
        {"/srv/*", BAD},
        {std::string("/srv/a\0b", 8), BAD},
        {"${dataDir}cache", BAD},
        {"${dataDir}/${homeDir}", BAD},
        {"/x/${dataDir}", BAD},
        {"${datadir}/x", BAD},
        {"/srv/x/../y", BAD},
        {"${homeDir}/a/../b", BAD},
        {"..", BAD},
        {"/srv/a..b", std::nullopt},
        {"${dataDir}", std::nullopt},
        {"${pluginDir}/x", std::nullopt},
        {"relative/dir", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_path_pattern(c.pattern), c.refusal) << c.pattern;
}

TEST(RootPatterns, RootsResolveUnderTheirAnchors) {
    const TrustedPaths trusted{"/opt/app", "/home/me"};
    const std::optional<std::string> data = "/var/data";
    struct Case {
        std::string pattern;
        TrustedPaths paths;
        std::optional<std::string> data_dir;
        Text result;
    };
    const TrustedPaths none{};
    const Case cases[] = {
        {"${dataDir}", trusted, data, "/var/data"},
        {"${dataDir}/cache//img/", trusted, data, "/var/data/cache/img"},
        {"${dataDir}/./x", trusted, data, "/var/data/x"},
        {"${homeDir}/notes", trusted, data, "/home/me/notes"},
        {"${pluginDir}", trusted, data, "/opt/app"},
        {"/srv/x", trusted, data, "/srv/x"},
        {"$HOMEX", trusted, data, "/opt/app/$HOMEX"},
        {"assets/img", trusted, data, "/opt/app/assets/img"},
        {"${dataDir}/x", trusted, std::nullopt, tl::unexpected(std::string("host anchor ${dataDir} unavailable"))},
        {"${dataDir}/x", trusted, std::string("relative"),
         tl::unexpected(std::string("host anchor ${dataDir} unavailable"))},
        {"${pluginDir}/x", none, data, tl::unexpected(std::string("host anchor ${pluginDir} unavailable"))},
        {"${homeDir}", none, data, tl::unexpected(std::string("host anchor ${homeDir} unavailable"))},
        {"x", none, data,
         tl::unexpected(std::string("host application directory unavailable for relative filesystem root"))},
        {"C:/x", trusted, data, tl::unexpected(std::string("filesystem root `C:/x` leaves its anchor"))},
        {"${dataDir}/../x", trusted, data, tl::unexpected(std::string(BAD))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.paths.resolve_root(c.pattern, c.data_dir), c.result) << c.pattern;
}

TEST(PathPrimitives, LexicalFoldingAndContainmentByComponents) {
    const std::pair<const char*, const char*> folds[] = {
        {"/a/./b/../c", "/a/c"}, {"a/../../b", "b"}, {"/../a", "/a"}, {"/a//b/", "/a/b"},
        {"/", "/"},              {"", ""},           {"./x/.", "x"},  {"/a/b/../../..", "/"},
    };
    for (const auto& [in, out] : folds) EXPECT_EQ(lexical(in), out) << in;

    EXPECT_EQ(inside("/data/x", "/data"), std::optional<std::string>("x"));
    EXPECT_EQ(inside("/data/x/y", "/data/"), std::optional<std::string>("x/y"));
    EXPECT_EQ(inside("/data", "/data"), std::optional<std::string>(""));
    EXPECT_EQ(inside("/database/x", "/data"), std::nullopt);
    EXPECT_EQ(inside("/x", "/"), std::optional<std::string>("x"));
    EXPECT_EQ(inside("data/x", "/data"), std::nullopt);
    EXPECT_EQ(within("/a", "b/./c", "p"), Text("/a/b/c"));
    EXPECT_EQ(within("/a", "/b", "p"), Text(tl::unexpect, "filesystem root `p` leaves its anchor"));
    EXPECT_EQ(within("/a", "b/../c", "p"),
              Text(tl::unexpect, "filesystem root `p` leaves its anchor"));
}

// A temporary tree: real/dir/file.txt, link → real, out/secret, real/dir/escape → ../../out.
struct PathTree : ::testing::Test {
    void SetUp() override {
        base = std::filesystem::temp_directory_path() /
               ("kiv-paths-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "real/dir");
        std::filesystem::create_directories(base / "out");
        std::ofstream(base / "real/dir/file.txt") << "x";
        std::ofstream(base / "out/secret") << "s";
        std::filesystem::create_directory_symlink(base / "real", base / "link");
        std::filesystem::create_directory_symlink("../../out", base / "real/dir/escape");
        root = std::filesystem::canonical(base).string();
    }
    void TearDown() override { std::filesystem::remove_all(base); }
    std::string at(std::string_view rest) const { return root + "/" + std::string(rest); }
    std::filesystem::path base;
    std::string root;
};

TEST_F(PathTree, ResolvedPathsFollowLinksThroughTheLongestExistingAncestor) {
    EXPECT_EQ(resolved_path(at("link/dir/new/file.txt")), Text(at("real/dir/new/file.txt")));
    EXPECT_EQ(resolved_path(at("link/dir/file.txt")), Text(at("real/dir/file.txt")));
    EXPECT_EQ(resolved_path(at("real/dir/escape/secret")), Text(at("out/secret")));
    const std::string parent = "filesystem paths must be absolute and contain no parent traversal";
    EXPECT_EQ(resolved_path("relative/x"), Text(tl::unexpect, parent));
    EXPECT_EQ(resolved_path(at("real/../out")), Text(tl::unexpect, parent));
    // A file in the way is the system's error, not a missing name.
    auto through_file = resolved_path(at("real/dir/file.txt/x"));
    ASSERT_FALSE(through_file);
    EXPECT_NE(through_file.error().find("(os error 20)"), std::string::npos) << through_file.error();
    EXPECT_EQ(resolved(at("link/missing/deeper")), Text(at("real/missing/deeper")));
}

TEST_F(PathTree, OnePathIsAuthorisedAgainstTheRootsOfEveryLayer) {
    Capabilities reader{};
    reader.fs.read = {"${dataDir}", at("link")};
    const TrustedPaths trusted{};
    const std::optional<std::string> data = at("real/dir");
    const Access access(reader, std::nullopt);
    using Result = tl::expected<std::string, FileRefusal>;
    const FileRefusal denied_read{FileRefusal::Kind::Denied, "filesystem read is not granted by capabilities.fs"};
    const FileRefusal denied_write{FileRefusal::Kind::Denied, "filesystem write is not granted by capabilities.fs"};

    EXPECT_EQ(access.authorize_file_with_paths("${dataDir}/notes.txt", data, trusted, false), Result(at("real/dir/notes.txt")));
    EXPECT_EQ(access.authorize_file_with_paths(at("link/dir/file.txt"), data, trusted, false),
              Result(at("real/dir/file.txt")));
    EXPECT_EQ(access.authorize_file_with_paths("/etc/hosts", data, trusted, false), Result(tl::unexpect, denied_read));
    // A link inside a root that leads out of it is judged where it leads.
    EXPECT_EQ(access.authorize_file_with_paths(at("real/dir/escape/secret"), data, trusted, false),
              Result(tl::unexpect, denied_read));
    // Read roots grant no writing.
    EXPECT_EQ(access.authorize_file_with_paths("${dataDir}/notes.txt", data, trusted, true),
              Result(tl::unexpect, denied_write));
    EXPECT_EQ(access.authorize_file_with_paths("${dataDir}/../x", data, trusted, false),
              Result(tl::unexpect, FileRefusal{FileRefusal::Kind::Invalid, BAD}));
    EXPECT_EQ(access.authorize_file_with_paths("${pluginDir}/x", data, trusted, false),
              Result(tl::unexpect, FileRefusal{FileRefusal::Kind::Invalid, "host anchor ${pluginDir} unavailable"}));
    EXPECT_EQ(access.authorize_file_with_paths("x", data, trusted, false),
              Result(tl::unexpect, FileRefusal{FileRefusal::Kind::Invalid,
                                               "filesystem paths must be absolute and contain no parent traversal"}));
    // The ceiling must hold it too; a root that does not resolve is skipped.
    Capabilities narrow{};
    narrow.fs.read = {"${pluginDir}/never", at("real/dir")};
    EXPECT_EQ(Access(reader, narrow).authorize_file_with_paths(at("link/dir/file.txt"), data, trusted, false),
              Result(at("real/dir/file.txt")));
    narrow.fs.read = {at("out")};
    EXPECT_EQ(Access(reader, narrow).authorize_file_with_paths(at("link/dir/file.txt"), data, trusted, false),
              Result(tl::unexpect, denied_read));
    // A root /data holds /data/x but not /database/x.
    Capabilities prefix{};
    prefix.fs.read = {at("real/di")};
    EXPECT_EQ(Access(prefix, std::nullopt).authorize_file_with_paths(at("real/dir/file.txt"), data, trusted, false),
              Result(tl::unexpect, denied_read));
}

}  // namespace
}  // namespace kiv_core::access
