// `Image.getSize` and `Image.prefetch` through the engine: decoding of URLs, blobs and imported
// images, scale variants and declared sizes, the media grant, engine failures and blob headers.

#include "kiv-core/platform/environment.h"
#include "kiv-core/runtime/image/image.h"
#include "kiv-core/tests/runtime/module_stage.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::image {
namespace {

using element::Json;
using testing::ModuleStage;

class ImageModule : public ModuleStage {
public:
    ImageModule() {
        platform::Environment environment;
        environment.pixel_ratio = 2;
        h.core.set_environment(environment);
    }
    // The URLs the core asked the platform to measure.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& [node, command] : h.core.commands)
            if (auto* info = std::get_if<ops::command::ImageInfo>(&static_cast<const ops::CommandVariant&>(command)))
                out.push_back(info->uri);
        return out;
    }
    void answer(uint32_t id, tl::expected<element::task::ImageSize, std::string> size) {
        auto cell = ev.image_infos.take(id);
        ASSERT_TRUE(cell);
        (*cell)->deliver(std::move(size));
        settle();
    }
};

// A 4 x 3 PNG header.
std::vector<uint8_t> png_header() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 4, 0, 0, 0, 3};
}

TEST_F(ImageModule, SourcesThatAreNeitherAUrlNorAnImportedImageAreRefusedByName) {
    struct Case {
        Json src;
        std::string expected;
    };
    const Case cases[] = {
        {Json(3), "thrown TypeError: Image.getSize: `src`: expected a URL or an imported image, got 3"},
        {Json::object(), "thrown TypeError: Image.getSize: `src`: expected a URL or an imported image, got {}"},
        {Json{{"url", 5}}, "thrown TypeError: Image.getSize: `src`: expected a URL or an imported image, got {\"url\":5}"},
        {Json(nullptr), "thrown TypeError: Image.getSize: `src`: expected a URL or an imported image, got null"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(Image::FUNCTIONS, "getSize", {c.src}).state(), c.expected);
    EXPECT_EQ(call(Image::FUNCTIONS, "prefetch", {Json(true)}).state(),
              "thrown TypeError: Image.prefetch: `src`: expected a URL or an imported image, got true");
    EXPECT_TRUE(asked().empty());
}

TEST_F(ImageModule, ImportedImagesReadScalesAndADeclaredSizeOnlyForAssetVariants) {
    struct Case {
        Json src;
        std::string url;
        uint8_t scales;
        std::optional<std::pair<int32_t, int32_t>> size;
    };
    const Json size{{"width", 10.5}, {"height", 20}};
    const Case cases[] = {
        {Json{{"url", "asset:/a.png"}, {"scales", {1, 2, 7}}, {"size", size}}, "asset:/a.png", 0b101, {{11, 20}}},
        // Only the first eight elements count.
        {Json{{"url", "asset:/a.png"}, {"scales", {9, 9, 9, 9, 9, 9, 9, 9, 3}}, {"size", size}}, "asset:/a.png", 0, {}},
        {Json{{"url", "asset:/a.png?v=1"}, {"scales", {2}}, {"size", size}}, "asset:/a.png?v=1", 0b100, {}},
        {Json{{"url", "https://x.example/a.png"}, {"scales", {2}}, {"size", size}}, "https://x.example/a.png", 0b100, {}},
        {Json{{"url", "asset:/a.png"}, {"scales", {2}}, {"size", {{"width", 0}, {"height", 5}}}}, "asset:/a.png", 0b100,
         {}},
        {Json{{"url", "asset:/a.png"}, {"scales", {2}}, {"size", {{"width", 2147483648.0}, {"height", 5}}}},
         "asset:/a.png", 0b100, {}},
        {Json{{"url", "asset:/a.png"}, {"scales", "2"}}, "asset:/a.png", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src.dump());
        element::json_host::JsonHost host;
        auto decoded = ImageUrl::from_js(element::js::JsIn{host, host.value(c.src)});
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->url, c.url);
        EXPECT_EQ(decoded->scales.bits != 0, c.scales != 0);
        EXPECT_EQ(decoded->size, c.size);
    }
}

TEST_F(ImageModule, AMeasuredSizeIsScaledByTheVariantOrReplacedByTheDeclaredOne) {
    auto plain = call(Image::FUNCTIONS, "getSize", {Json("https://x.example/a.png")});
    auto declared = call(Image::FUNCTIONS, "getSize",
                         {Json{{"url", "asset:/a.png"}, {"scales", {1, 2}}, {"size", {{"width", 7}, {"height", 9}}}}});
    auto prefetched = call(Image::FUNCTIONS, "prefetch", {Json("https://x.example/b.png")});
    // The display's ratio is 2: the @2x variant loads, and its pixels count half.
    auto variant = call(Image::FUNCTIONS, "getSize", {Json{{"url", "asset:/b.png"}, {"scales", {1, 2}}}});
    ASSERT_EQ(asked().size(), 4u);
    EXPECT_EQ(asked()[0], "https://x.example/a.png");
    EXPECT_EQ(asked()[3], "asset:/b@2x.png");
    answer(0, element::task::ImageSize{101, 50});
    answer(1, element::task::ImageSize{1000, 1000});
    answer(2, element::task::ImageSize{1, 1});
    answer(3, element::task::ImageSize{201, 100});
    EXPECT_EQ(plain.state(), "= {\"width\":101,\"height\":50}");
    EXPECT_EQ(declared.state(), "= {\"width\":7,\"height\":9}");
    EXPECT_EQ(variant.state(), "= {\"width\":101,\"height\":50}");
    EXPECT_EQ(prefetched.state(), "= undefined");
}

TEST_F(ImageModule, EngineFailuresBecomeScriptErrors) {
    auto terminal = call(Image::FUNCTIONS, "getSize", {Json("https://x.example/a.png")});
    auto broken = call(Image::FUNCTIONS, "prefetch", {Json("https://x.example/b.png")});
    answer(0, tl::unexpected(std::string("a terminal decodes no images")));
    answer(1, tl::unexpected(std::string("the image did not decode")));
    EXPECT_EQ(terminal.state(),
              "! Error: Image.getSize: a terminal decodes no images [code=ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
    EXPECT_EQ(broken.state(), "! Error: the image did not decode");
}

TEST_F(ImageModule, BlobsAreMeasuredFromTheirHeaderWithoutTheEngine) {
    blobs = {{"blob:one", ::kiv_core::image::ImageData::from(png_header())},
             {"blob:junk", ::kiv_core::image::ImageData::from({1, 2, 3})}};
    EXPECT_EQ(call(Image::FUNCTIONS, "getSize", {Json("blob:one")}).state(), "= {\"width\":4,\"height\":3}");
    EXPECT_EQ(call(Image::FUNCTIONS, "prefetch", {Json("blob:junk")}).state(), "= undefined");
    EXPECT_EQ(call(Image::FUNCTIONS, "getSize", {Json("blob:junk")}).state(),
              "! Error: Image.getSize: blob:junk is not an image whose header gives its size (PNG, JPEG, GIF, WebP, "
              "HEIC, AVIF, TIFF, BMP)");
    EXPECT_TRUE(asked().empty());
    // A blob URL the host does not know is an ordinary URL.
    EXPECT_EQ(call(Image::FUNCTIONS, "getSize", {Json("blob:unknown")}).state(), "pending");
    EXPECT_EQ(asked(), std::vector<std::string>{"blob:unknown"});
}

TEST_F(ImageModule, AWebImageNeedsTheNetworkGrant) {
    rules = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    const std::string refused = call(Image::FUNCTIONS, "getSize", {Json("https://x.example/a.png")}).state();
    EXPECT_TRUE(refused.starts_with("! Error: Image.getSize / prefetch of https://x.example/a.png is not granted: "))
        << refused;
    EXPECT_TRUE(refused.ends_with("[code=ERR_ACCESS_DENIED] [permission=network] [resource=https://x.example/a.png]"))
        << refused;
    EXPECT_EQ(call(Image::FUNCTIONS, "prefetch", {Json("asset:/a.png")}).state(), "pending");
    EXPECT_EQ(asked(), std::vector<std::string>{"asset:/a.png"});
}

}  // namespace
}  // namespace kiv_core::runtime::image
