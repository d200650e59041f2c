#include "kiv-engine/net/assets.h"

#include "kiv-engine/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace kiv_engine {
namespace {

namespace fs = std::filesystem;

TEST(TrustedPaths, OnlyAbsoluteExistingDirectoriesAnchorGrants) {
    testing::TempDir dir;
    fs::create_directory(dir.path() / "real");
    std::ofstream(dir.path() / "file") << "x";
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    auto canonical_real = fs::canonical(dir.path() / "real");
    EXPECT_EQ(trusted_directory((dir.path() / "link").string()), canonical_real);
    EXPECT_EQ(trusted_directory((dir.path() / "real" / ".." / "real").string()), canonical_real);
    EXPECT_EQ(trusted_directory((dir.path() / "file").string()), std::nullopt);
    EXPECT_EQ(trusted_directory((dir.path() / "missing").string()), std::nullopt);
    EXPECT_EQ(trusted_directory("relative/dir"), std::nullopt);
    EXPECT_EQ(trusted_directory(std::nullopt), std::nullopt);
}

TEST(TrustedPaths, HomeFallsBackFromHomeToUserprofileAndBundleToTheDevDirectory) {
    testing::TempDir dir;
    fs::create_directory(dir.path() / "home");
    fs::create_directory(dir.path() / "profile");
    fs::create_directory(dir.path() / "dev");
    std::ofstream(dir.path() / "file") << "x";
    std::string root = fs::canonical(dir.path()).string();
    std::map<std::string, std::string> env{{"HOME", (dir.path() / "file").string()},
                                           {"USERPROFILE", (dir.path() / "profile").string()},
                                           {"KIV_DEV_APP_DIR", (dir.path() / "dev").string()}};
    auto getenv = [&](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    auto paths = bundle_system_paths({}, getenv);
    EXPECT_EQ(paths.home_dir, root + "/profile");  // HOME names a file, so USERPROFILE is used
    EXPECT_EQ(paths.app_dir, root + "/dev");
    TrustedPathsConfig configured{(dir.path() / "home").string(), (dir.path() / "home").string(), false};
    paths = bundle_system_paths(configured, getenv);
    EXPECT_EQ(paths.home_dir, root + "/home");
    EXPECT_EQ(paths.app_dir, root + "/home");
    paths = bundle_system_paths({std::nullopt, std::nullopt, false}, getenv);
    EXPECT_EQ(paths.app_dir, std::nullopt);
}

}  // namespace
}  // namespace kiv_engine
