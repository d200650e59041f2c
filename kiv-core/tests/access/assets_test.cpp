#include "kiv-core/access/assets.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::access {
namespace {

TEST(IsInsideAssets, AcceptsPlainRelativePathsOnly) {
    std::pair<std::string, bool> cases[] = {
        {"asset:/kiv-updater.json", true},
        {"ASSET:/img/logo.png", true},
        {"asset:/a/.../b", true},
        {"asset:/a.b/c-d_e", true},
        {"asset:/", false},
        {"asset:", false},
        {"asset:x", false},
        {"asset://host/x", false},
        {"asset:///etc/passwd", false},
        {"asset:/a/", false},
        {"asset:/a//b", false},
        {"asset:/../secret", false},
        {"asset:/a/../../b", false},
        {"asset:/./a", false},
        {"asset:/%2e%2e/x", false},
        {"asset:/.%2E/x", false},
        {"asset:/%2E/x", false},
        {"asset:/C:/Windows", false},
        {"asset:/a\\..\\b", false},
        {"asset:/a%2f..%2fb", false},
        {"asset:/a%5Cb", false},
        {"asset:/a%00", false},
        {"asset:/a%3Ab", false},
        {std::string("asset:/a\0b", 10), false},
        {"https://example.com/a", false},
    };
    for (const auto& [url, inside] : cases) EXPECT_EQ(is_inside_assets(url), inside) << url;
}

}  // namespace
}  // namespace kiv_core::access
