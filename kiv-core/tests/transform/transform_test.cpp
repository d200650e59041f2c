#include "kiv-core/transform/transform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv_core::transform;
using TKind = TransformKind;
using Ops = std::vector<TransformOp>;

TEST(TransformParse, ReadsFunctionLists) {
    for (const char* empty : {"none", "", "   "}) EXPECT_EQ(parse_css(empty), Ops{}) << empty;
    EXPECT_EQ(parse_css("rotate(45deg) scale(1.5)"), (Ops{{45, TKind::Rotate}, {1.5f, TKind::Scale}}));
    EXPECT_EQ(parse_css("rotate(45deg)scale(1.5)"), (Ops{{45, TKind::Rotate}, {1.5f, TKind::Scale}}));
    EXPECT_EQ(parse_css("translate(10px, 50%)"),
              (Ops{{10, TKind::TranslateX}, {0.5f, TKind::TranslateYFraction}}));
    EXPECT_EQ(parse_css("translate(10px)"), (Ops{{10, TKind::TranslateX}}));
    EXPECT_EQ(parse_css("translateY(2rem)"), (Ops{{32, TKind::TranslateY}}));
    EXPECT_EQ(parse_css("scale(50%)"), (Ops{{0.5f, TKind::Scale}}));
    EXPECT_EQ(parse_css("scale(2, 3)"), (Ops{{2, TKind::ScaleX}, {3, TKind::ScaleY}}));
    EXPECT_EQ(parse_css("skew(10deg, 20deg)"), (Ops{{10, TKind::SkewX}, {20, TKind::SkewY}}));
    EXPECT_EQ(parse_css("skew(10deg)"), (Ops{{10, TKind::SkewX}}));
    EXPECT_EQ(parse_css("perspective(500px)"), (Ops{{500, TKind::Perspective}}));
    for (const char* bad : {"scale(1, 2, 3)", "matrix(1, 0, 0, 1, 0, 0)", "translate3d(1px, 2px, 3px)",
                            "Rotate(45deg)", "rotate(45deg", "rotate(45)", "rotate()"}) {
        EXPECT_FALSE(parse_css(bad)) << bad;
    }
}

TEST(TransformParse, IndividualKeys) {
    EXPECT_EQ(parse_rotate("y 30deg"), (Ops{{30, TKind::RotateY}}));
    EXPECT_FALSE(parse_rotate("Y 30deg"));
    EXPECT_EQ(parse_scale("2 3"), (Ops{{2, TKind::ScaleX}, {3, TKind::ScaleY}}));
    EXPECT_EQ(parse_translate("10px 20%"), (Ops{{10, TKind::TranslateX}, {0.2f, TKind::TranslateYFraction}}));
    EXPECT_EQ(parse_translate(" none "), Ops{});
    EXPECT_FALSE(parse_translate("1px 2px 3px"));
    EXPECT_EQ(parse_kind("rotateZ"), TKind::Rotate);
    EXPECT_FALSE(parse_kind("translate"));
}

TEST(TransformRecord, IdentityAndFractions) {
    Transform t;
    EXPECT_TRUE(t.is_identity());
    t.push({1, TKind::Scale});
    t.push({0, TKind::TranslateX});
    EXPECT_TRUE(t.is_identity());
    Transform p;
    p.push({1, TKind::Scale});
    p.push({500, TKind::Perspective});
    EXPECT_FALSE(p.is_identity());
    Transform frac;
    frac.push({0.5f, TKind::TranslateXFraction});
    EXPECT_TRUE(frac.has_fractions());
    EXPECT_FALSE(p.has_fractions());
    Transform full;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(full.push({0, TKind::TranslateX}));
    EXPECT_FALSE(full.push({0, TKind::TranslateX}));
}

TEST(TransformMatrix, SingleOperations) {
    EXPECT_EQ(Matrix::of(TKind::Perspective, 0), Matrix::identity());
    Matrix r = Matrix::of(TKind::Rotate, 90);
    // (1, 0) as a row vector: x' = m11, y' = m12.
    EXPECT_NEAR(r.m[0], 0, 1e-12);
    EXPECT_NEAR(r.m[1], 1, 1e-12);
    Matrix t = Matrix::of(TKind::TranslateX, 5);
    Matrix both = Matrix::mul(Matrix::of(TKind::Scale, 2), t);  // scale first, then translate
    EXPECT_EQ(both.m[0], 2);
    EXPECT_EQ(both.m[12], 5);
    EXPECT_EQ(Matrix::of(TKind::Perspective, 500).m[11], -1.0 / 500);
}
