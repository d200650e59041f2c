#include "kiv-core/image/data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::image {
namespace {

TEST(ImageData, CopiesShareTheBytesTheyWereMadeFrom) {
    std::vector<uint8_t> bytes(10, 7);
    const uint8_t* where = bytes.data();
    const ImageData data = ImageData::from(std::move(bytes));
    EXPECT_EQ(data.bytes().data(), where) << "the vector is taken over, not copied";
    const ImageData copy = data;
    EXPECT_TRUE(copy.same_bytes(data));
    EXPECT_EQ(copy.bytes().data(), where);
    EXPECT_FALSE(copy.same_bytes(ImageData::from(std::vector<uint8_t>(10, 7)))) << "equal bytes are not the same bytes";
    EXPECT_EQ(data.debug(), "ImageData(10 bytes)");
    EXPECT_EQ(ImageData().debug(), "ImageData(0 bytes)");
    EXPECT_TRUE(ImageData().empty());
}

// Bytes that live inside a larger buffer (a cache entry's body after its header) are handed out
// where they lie; the buffer lives as long as any value that views it.
TEST(ImageData, SharedBytesKeepTheirOwnerAlive) {
    auto whole = std::make_shared<const std::string>("header|body");
    std::weak_ptr<const std::string> watch = whole;
    const auto* start = reinterpret_cast<const uint8_t*>(whole->data());
    ImageData body = ImageData::shared(whole, std::span<const uint8_t>(start + 7, 4));
    whole.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(std::string(body.bytes().begin(), body.bytes().end()), "body");
    body = ImageData();
    EXPECT_TRUE(watch.expired());
}

TEST(ImageData, PixelsTravelBesideNoBytes) {
    const ImageData data = ImageData::rgba({255, 0, 0, 128, 0, 255, 0, 255}, 2, 1);
    ASSERT_TRUE(data.rgba());
    EXPECT_EQ(data.rgba()->width, 2u);
    EXPECT_EQ(data.rgba()->height, 1u);
    EXPECT_EQ(data.rgba()->rgba.size(), 8u);
    EXPECT_EQ(data.rgba()->rgba[3], 128);
    EXPECT_TRUE(data.bytes().empty()) << "pixels are never the bytes";
    EXPECT_EQ(data.debug(), "ImageData(2x1 RGBA)");
    EXPECT_FALSE(ImageData::from({1, 2, 3}).rgba());
}

}  // namespace
}  // namespace kiv_core::image
