// Damage estimates checked against what cairo actually paints: the ink of text runs set in real
// fonts, wide glyphs and several scripts included, and the pixels of filled rectangles under a
// transform, must all lie inside the estimated bounds.

#include "kiv-core/canvas/damage.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace cv = kiv_core::canvas;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

bool inside(const cv::Bounds& b, double x0, double y0, double x1, double y1) {
    return b.min_x <= x0 && b.min_y <= y0 && x1 <= b.max_x && y1 <= b.max_y;
}

TEST(CanvasDamageCairo, TextInkLiesInsideTheTextBounds) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4), cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), cairo_destroy);
    const char* texts[] = {"WWWWMMMM", "iiii", "Ågjy|", "\xE2\x80\x94\xE2\x80\x94", "مرحبا", "漢字かな", "x", ""};
    const char* families[] = {"sans-serif", "serif", "monospace"};
    for (const char* family : families) {
        for (int weight : {CAIRO_FONT_WEIGHT_NORMAL, CAIRO_FONT_WEIGHT_BOLD}) {
            cairo_select_font_face(cr.get(), family, CAIRO_FONT_SLANT_ITALIC, cairo_font_weight_t(weight));
            for (float size : {7.0f, 16.0f, 48.0f}) {
                cairo_set_font_size(cr.get(), size);
                for (const char* text : texts) {
                    cairo_text_extents_t ink;
                    cairo_text_extents(cr.get(), text, &ink);
                    for (uint8_t align = 0; align < 5; ++align) {
                        cv::damage::State s;
                        s.font_size = size;
                        s.text_align = align;
                        const float x = 200, y = 100;
                        // Where a left-to-right run starts for each alignment; start and end may
                        // also run the other way, which the bounds allow for by reaching both ways.
                        double origin = x;
                        if (align == 1 || align == 3) origin = x - ink.x_advance;
                        if (align == 4) origin = x - ink.x_advance / 2;
                        const cv::Bounds b = cv::damage::text_bounds(s, text, x, y, std::nullopt);
                        if (ink.width == 0) continue;
                        EXPECT_TRUE(inside(b, origin + ink.x_bearing, y + ink.y_bearing, origin + ink.x_bearing + ink.width,
                                           y + ink.y_bearing + ink.height))
                            << family << " " << size << " \"" << text << "\" align " << int(align);
                        // A right-to-left run puts start on the right and end on the left.
                        if (align > 1) continue;
                        const double mirrored = align == 0 ? x - ink.x_advance : x;
                        EXPECT_TRUE(inside(b, mirrored + ink.x_bearing, y + ink.y_bearing,
                                           mirrored + ink.x_bearing + ink.width, y + ink.y_bearing + ink.height))
                            << family << " " << size << " \"" << text << "\" right to left, align " << int(align);
                    }
                }
            }
        }
    }
}

TEST(CanvasDamageCairo, FilledRectanglesLieInsideTheirBounds) {
    constexpr int W = 120, H = 120;
    const cv::Affine2 transforms[] = {{}, {1.5f, 0.5f, -0.4f, 1.2f, 20, 10}, {0.7071f, 0.7071f, -0.7071f, 0.7071f, 60, 0}};
    for (const cv::Affine2& t : transforms) {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, W, H), cairo_surface_destroy);
        Context cr(cairo_create(surface.get()), cairo_destroy);
        const cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
        cairo_set_matrix(cr.get(), &m);
        cairo_rectangle(cr.get(), 10, 15, 40, 25);
        cairo_fill(cr.get());
        cairo_surface_flush(surface.get());
        const cv::Bounds b = cv::damage::rect(t, 10, 15, 40, 25);
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        int painted = 0;
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px)
                if (data[py * stride + px] != 0) {
                    ++painted;
                    // A touched pixel overlaps the bounds (antialiasing reaches into it).
                    EXPECT_TRUE(px + 1 > b.min_x && px < b.max_x && py + 1 > b.min_y && py < b.max_y) << px << "," << py;
                }
        EXPECT_GT(painted, 100);
    }
}

}  // namespace
