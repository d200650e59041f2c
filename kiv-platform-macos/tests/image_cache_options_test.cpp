// The engine configuration's image cache options, as the surface's image context opens the disk
// cache from them: the default place and size, a given directory and size, and either turned off.

#include "kiv-core/image/cache.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/testing/cache_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace kiv_platform_macos::image_cache_options_test {
namespace {

namespace fs = std::filesystem;
using kiv_engine::cache::CacheOptions;


TEST(ImageCacheOptions, TheEngineConfigurationPlacesAndSizesTheImageDiskCache) {
    kiv_platform_macos::testing::ScopedCacheHome home("kiv-image-cache-options");
    const fs::path given = home.dir() / "elsewhere";
    struct Case {
        const char* what;
        CacheOptions options;
        std::optional<fs::path> directory;  // none: no disk cache
        uint64_t limit;
    };
    CacheOptions sized;
    sized.limit = uint64_t(1) << 20;
    CacheOptions placed;
    placed.directory = given;
    placed.limit = uint64_t(4096);
    CacheOptions no_limit;
    no_limit.limit = CacheOptions::Off{};
    const Case cases[] = {
        {"the defaults", CacheOptions{}, home.dir() / "com.example.cached" / "images", CacheOptions::DEFAULT_LIMIT},
        {"a size of its own", sized, home.dir() / "com.example.cached" / "images", uint64_t(1) << 20},
        {"a directory and size of its own", placed, given / "com.example.cached" / "images", 4096},
        {"the size turned off", no_limit, std::nullopt, 0},
        {"the directory turned off", CacheOptions::off(), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kiv_engine::driver::EngineConfig config;
        config.storage.app_id = "com.example.cached";
        config.cache = c.options;
        auto images = image::loader::images_for(config);
        ASSERT_TRUE(images);
        const auto& context = images->context;
        ASSERT_EQ(context.disk_cache.has_value(), c.directory.has_value());
        if (!c.directory) continue;
        EXPECT_EQ(context.disk_cache->limit(), c.limit);
        EXPECT_EQ(context.disk_cache->path("https://example.com/a.png").parent_path(), *c.directory);
    }
}

}  // namespace
}  // namespace kiv_platform_macos::image_cache_options_test
