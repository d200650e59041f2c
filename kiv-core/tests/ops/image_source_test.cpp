#include "kiv-core/ops/image_source.h"

#include <gtest/gtest.h>

#include "kiv-core/element/json.h"
#include "kiv-core/image/data_uri.h"
#include "kiv-core/style/object_position.h"

namespace kiv_core::ops {
namespace {

using element::Json;
using geometry::DefiniteLength;
using geometry::Points;

ImageSource asset(const char* uri, std::initializer_list<float> scales) {
    ImageSource s = ImageSource::of(SharedString(uri));
    for (float r : scales) s.scales = s.scales.with(r);
    return s;
}

TEST(ImageScales, OnlyTheFiveRatiosHaveBits) {
    EXPECT_EQ(ImageScales{}.with(1).bits, 1);
    EXPECT_EQ(ImageScales{}.with(1.5f).bits, 2);
    EXPECT_EQ(ImageScales{}.with(2).bits, 4);
    EXPECT_EQ(ImageScales{}.with(3).bits, 8);
    EXPECT_EQ(ImageScales{}.with(4).bits, 16);
    EXPECT_EQ(ImageScales{}.with(2.5f).bits, 0);
    EXPECT_EQ(ImageScales{}.with(0).bits, 0);
    EXPECT_EQ(ImageScales{}.with(NAN).bits, 0);
}

TEST(ImageSource, VariantPicksTheSmallestScaleNotBelowTheRatio) {
    struct Case {
        std::initializer_list<float> scales;
        float ratio;
        ImageVariant expected;
    };
    const Case cases[] = {
        {{1, 2}, 1, {false, 1}},
        {{1, 2}, 1.25f, {true, 2}},
        {{1, 2}, 2, {true, 2}},
        {{1, 2}, 3, {true, 2}},
        {{1, 1.5f, 2}, 1.2f, {true, 1.5f}},
        {{1, 2, 3}, 5, {true, 3}},
        {{1}, 3, {false, 1}},
        {{1}, 0.5f, {false, 1}},
        {{2, 3}, 1, {true, 2}},
        {{}, 2, {false, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asset("asset:/img/logo.png", c.scales).variant(c.ratio), c.expected) << c.ratio;
    }
}

TEST(ImageSource, OnlyPlainAssetsHaveVariants) {
    for (const char* uri : {"asset:/a.png?v=2", "asset:/a.png#x", "https://x/a.png", "asset:", "asset:a.png",
                            "data:image/png;base64,AA", "Asset:/a.png"}) {
        EXPECT_FALSE(asset(uri, {1, 2}).variant(2).used) << uri;
        EXPECT_EQ(asset(uri, {1, 2}).uri_for(2), SharedString(uri));
    }
}

TEST(ImageSource, UriForInsertsTheScaleBeforeTheExtension) {
    struct Case {
        const char* uri;
        float ratio;
        const char* expected;
    };
    const Case cases[] = {
        {"asset:/img/logo.png", 2, "asset:/img/logo@2x.png"},
        {"asset:/img/logo.png", 1.5f, "asset:/img/logo@1.5x.png"},
        {"asset:/img/logo.tar.gz", 3, "asset:/img/logo.tar@3x.gz"},
        {"asset:/img/logo", 2, "asset:/img/logo@2x"},
        {"asset:/img/.hidden", 2, "asset:/img/.hidden@2x"},
        {"asset:/img.d/logo", 4, "asset:/img.d/logo@4x"},
        {"asset:/img/logo.png", 1, "asset:/img/logo.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asset(c.uri, {1, 1.5f, 2, 3, 4}).uri_for(c.ratio).view(), c.expected) << c.uri;
    }
}

TEST(ImageSource, UriWithoutVariantIsTheSameSharedText) {
    ImageSource s = asset("asset:/img/logo.png", {1});
    EXPECT_EQ(s.uri_for(2).data(), s.uri.data());
}

TEST(ImageSource, AtPixelRatioKeepsTheScalesAndResolvedEmptiesThem) {
    ImageSource s = asset("asset:/a.png", {1, 2});
    s.size = geometry::Size<Points>{Points(10), Points(20)};
    ImageSource at = s.at_pixel_ratio(2);
    EXPECT_EQ(at.uri.view(), "asset:/a@2x.png");
    EXPECT_EQ(at.scales, s.scales);
    EXPECT_EQ(at.size, s.size);
    ImageSource r = s.resolved(2);
    EXPECT_EQ(r.uri.view(), "asset:/a@2x.png");
    EXPECT_TRUE(r.scales.empty());
    EXPECT_EQ(r.size, s.size);
}

TEST(ImageSource, WithBytesNamesTheSourceByItsContent) {
    ImageSource s = asset("asset:/a.png", {2});
    auto bytes = image::ImageData::from({1, 2, 3});
    ImageSource held = s.with_bytes("image/png;x=y", bytes);
    EXPECT_EQ(held.uri.view(), image::data_key("image/png", bytes.bytes()));
    EXPECT_TRUE(held.data->same_bytes(bytes));
    EXPECT_EQ(held.scales, s.scales);
    // Equal bytes in another holder: same key, but the sources differ by holder.
    ImageSource other = s.with_bytes("image/png", image::ImageData::from({1, 2, 3}));
    EXPECT_EQ(other.uri, held.uri);
    EXPECT_NE(other, held);
    EXPECT_EQ(held, ImageSource(held));
}

TEST(ImageSource, InlinedTurnsDataUrisIntoHeldBytes) {
    ImageSource s = ImageSource::of("data:image/png;base64,AAEC");
    s.size = geometry::Size<Points>{Points(1), Points(1)};
    ImageSource in = s.inlined();
    ASSERT_TRUE(in.data);
    EXPECT_EQ(std::vector<uint8_t>(in.data->bytes().begin(), in.data->bytes().end()),
              (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(in.uri.view(), image::data_key("image/png", in.data->bytes()));
    EXPECT_EQ(in.size, s.size);

    ImageSource bad = ImageSource::of("data:image/png;base64,!!").inlined();
    EXPECT_EQ(bad.uri.view(), "data:,");
    EXPECT_FALSE(bad.data);

    EXPECT_EQ(ImageSource::of("https://x/a.png").inlined(), ImageSource::of("https://x/a.png"));
    EXPECT_EQ(ImageSource::of("data").inlined(), ImageSource::of("data"));
    EXPECT_EQ(in.inlined(), in);  // already holds its bytes
}

TEST(ImageSource, ReadFromJson) {
    auto from = [](const char* json) { return ImageSource::from_json(Json::parse(json)); };
    EXPECT_EQ(from(R"("asset:/a.png")"), ImageSource::of("asset:/a.png"));
    auto full = from(R"({"url":"a.png","size":{"width":3,"height":4.5},"scales":[1,2,5,"3",3]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->uri.view(), "a.png");
    EXPECT_EQ(full->size, (geometry::Size<Points>{Points(3), Points(4.5f)}));
    EXPECT_EQ(full->scales.bits, 1 | 4 | 8);
    EXPECT_EQ(from(R"({"url":"a.png","size":{"width":3}})")->size, std::nullopt);
    EXPECT_EQ(from(R"({"url":"a.png","size":{"width":3,"height":"4"}})")->size, std::nullopt);
    EXPECT_EQ(from(R"({"uri":"a.png"})"), std::nullopt);
    EXPECT_EQ(from(R"({"url":1})"), std::nullopt);
    EXPECT_EQ(from("3"), std::nullopt);
    EXPECT_EQ(from("null"), std::nullopt);
    EXPECT_EQ(from("[]"), std::nullopt);
}

TEST(ImageSource, EqualityComparesSizesAsFloats) {
    ImageSource a = ImageSource::of("a");
    a.size = geometry::Size<Points>{Points(0.0f), Points(1)};
    ImageSource b = ImageSource::of("a");
    b.size = geometry::Size<Points>{Points(-0.0f), Points(1)};
    EXPECT_EQ(a, b);
    a.size->width = Points(NAN);
    EXPECT_NE(a, a);
}

style::ObjectPosition centred() { return style::ObjectPosition{}; }

geometry::Bounds<Points> box(float x, float y, float w, float h) {
    return {{Points(x), Points(y)}, {Points(w), Points(h)}};
}

TEST(ResizeMode, FitPlacesContentInItsBox) {
    struct Case {
        ResizeMode mode;
        float cw, ch, bw, bh;
        geometry::Bounds<Points> expected;
    };
    const Case cases[] = {
        {ResizeMode::Contain, 200, 100, 100, 100, box(0, 25, 100, 50)},
        {ResizeMode::Cover, 200, 100, 100, 100, box(-50, 0, 200, 100)},
        {ResizeMode::Fill, 200, 100, 100, 100, box(0, 0, 100, 100)},
        {ResizeMode::None, 200, 100, 100, 100, box(-50, 0, 200, 100)},
        {ResizeMode::ScaleDown, 10, 10, 100, 100, box(45, 45, 10, 10)},
        {ResizeMode::ScaleDown, 200, 100, 100, 100, box(0, 25, 100, 50)},
        {ResizeMode::Contain, 0, 100, 100, 80, box(0, 0, 100, 80)},
        {ResizeMode::Cover, 100, -1, 100, 80, box(0, 0, 100, 80)},
        {ResizeMode::Cover, NAN, 10, 100, 80, box(0, 0, 100, 80)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit(c.mode, centred(), c.cw, c.ch, c.bw, c.bh), c.expected) << static_cast<int>(c.mode);
    }
}

TEST(ResizeMode, PositionsCountInPointsRemsOrFractionsFromEitherEdge) {
    style::ObjectPosition p;
    p.x = DefiniteLength::points(10);
    p.y = DefiniteLength::rems(1);
    EXPECT_EQ(fit(ResizeMode::None, p, 50, 50, 100, 100), box(10, 16, 50, 50));
    p.x_from_end = true;
    p.y = DefiniteLength::fraction(0.25f);
    p.y_from_end = true;
    EXPECT_EQ(fit(ResizeMode::None, p, 50, 50, 100, 100), box(40, 37.5f, 50, 50));
}

}  // namespace
}  // namespace kiv_core::ops
