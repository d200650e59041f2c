// Text damage estimated without measuring: wide enough for any glyph, either direction and the
// alignment, and the union of damaged areas.

#include "kiv-core/canvas/damage.h"

#include <gtest/gtest.h>

namespace {

namespace cv = kiv_core::canvas;

TEST(CanvasDamage, TextBoundsByAlignment) {
    struct Case {
        const char* name;
        uint8_t align;
        const char* text;
        std::optional<float> max_width;
        cv::Bounds want;
    };
    // 10-pixel font at (100, 50): a character counts 15 pixels, half an em (5) pads each side.
    const Case cases[] = {
        {"start reaches both ways", 0, "ab", std::nullopt, {65, 35, 135, 65}},
        {"end reaches both ways", 1, "ab", std::nullopt, {65, 35, 135, 65}},
        {"left", 2, "ab", std::nullopt, {95, 35, 135, 65}},
        {"right", 3, "ab", std::nullopt, {65, 35, 105, 65}},
        {"center", 4, "ab", std::nullopt, {80, 35, 120, 65}},
        {"a maximum width narrows it", 2, "ab", 10.0f, {95, 35, 115, 65}},
        {"a negative maximum is none", 2, "ab", -1.0f, {95, 35, 135, 65}},
        {"characters, not bytes", 2, "\xC3\xA9\xF0\x9F\x98\x80", std::nullopt, {95, 35, 135, 65}},
        {"empty text still has its padding", 2, "", std::nullopt, {95, 35, 105, 65}},
    };
    for (const Case& c : cases) {
        cv::damage::State s;
        s.font_size = 10;
        s.text_align = c.align;
        EXPECT_EQ(cv::damage::text_bounds(s, c.text, 100, 50, c.max_width), c.want) << c.name;
    }
    cv::damage::State scaled;
    scaled.text_align = 2;
    scaled.transform = cv::Affine2{2, 0, 0, 2, 1, 1};
    EXPECT_EQ(cv::damage::text_bounds(scaled, "a", 0, 0, std::nullopt), (cv::Bounds{-9, -29, 41, 31}));
}

TEST(CanvasDamage, Union) {
    using D = cv::Damage;
    EXPECT_EQ(D::unite(D::none(), D::rect(1, 2, 3, 4)), D::rect(1, 2, 3, 4));
    EXPECT_EQ(D::unite(D::rect(1, 2, 3, 4), D::none()), D::rect(1, 2, 3, 4));
    EXPECT_EQ(D::unite(D::rect(1, 2, 3, 4), D::everything()), D::everything());
    EXPECT_EQ(D::unite(D::rect(0, 0, 2, 2), D::rect(5, 1, 1, 10)), D::rect(0, 0, 6, 11));
}

}  // namespace
