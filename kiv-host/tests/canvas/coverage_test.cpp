#include "kiv-host/canvas/canvas.h"
#include "kiv-host/canvas/coverage.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace kiv_host::canvas {
namespace {

using geometry::Point;

// A link of a flow chart: two curves between its ends, which are straight and upright.
Path ribbon(Point from, Point to, double thick_from, double thick_to) {
    const double mid = (from.x + to.x) / 2;
    Path p;
    p.move_to(from);
    p.cubic_to({mid, from.y}, {mid, to.y}, to);
    p.line_to({to.x, to.y + thick_to});
    p.cubic_to({mid, to.y + thick_to}, {mid, from.y + thick_from}, {from.x, from.y + thick_from});
    p.close();
    return p;
}

// Something other than clear under the shapes, so that the colour is laid over pixels of all
// kinds: clear, opaque and translucent.
void backdrop(Image& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t a = (x / 7 + y / 5) % 3 == 0 ? 0 : (x / 7 + y / 5) % 3 == 1 ? 255 : 128;
            image.set_pixel(x, y, a << 24 | (a * 3 / 4) << 16 | (a / 2) << 8 | (a / 4));
        }
    image.mark_dirty();
}

struct Fill {
    Image ours, cairos;
    bool took = false;
};

// The shape filled by our coverage and by cairo, each into an image of the backdrop.
void fill_both(Fill& f, const std::function<void(cairo_t*)>& setup, const Path& path, const Color& color) {
    backdrop(f.ours);
    backdrop(f.cairos);
    {
        cairo_t* cr = cairo_create(f.ours.surface());
        setup(cr);
        f.took = fill_by_coverage(cr, path, color);
        cairo_destroy(cr);
    }
    {
        cairo_t* cr = cairo_create(f.cairos.surface());
        setup(cr);
        load_path(cr, path);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        cairo_fill(cr);
        cairo_destroy(cr);
    }
    f.ours.flush();
    f.cairos.flush();
}

int channel_difference(uint32_t a, uint32_t b) {
    int most = 0;
    for (int s = 0; s < 32; s += 8) most = std::max(most, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return most;
}

// Our fill against cairo's, shape by shape: the same pixels but at the edges, where the two
// antialias differently. Each shape is filled once in opaque white over clear, which gives each
// pixel's coverage as the two see it, and once in a translucent colour over the backdrop.
// Where both cover a pixel whole or not at all, the pixels are the same to the bit; elsewhere
// the coverages differ by at most 40 of 255 (cairo counts coverage on a few rows within each
// pixel, we take the exact area), and the colour laid over the backdrop, at 45%, by at most 20.
TEST(CoverageFillTest, FillsAsCairoDoesButForTheAntialiasingOfEdges) {
    struct Case {
        const char* name;
        int w, h;
        Path path;
        double scale = 1;
    };
    Path overlapping;  // a loop crossing itself, and a second shape over the first, the same way round
    overlapping.move_to({10, 10});
    overlapping.cubic_to({70, 0}, {0, 60}, {60, 50});
    overlapping.line_to({15, 45});
    overlapping.cubic_to({40, 20}, {50, 30}, {10, 10});
    overlapping.close();
    overlapping.add_ellipse({20.3, 15.6, 30, 22});
    Path triangle;
    triangle.move_to({3.2, 40.7});
    triangle.line_to({31.9, 2.4});
    triangle.line_to({57.5, 44.1});
    triangle.close();
    Path star_wedges;  // subpaths left open: the fill closes each
    star_wedges.move_to({30, 30});
    star_wedges.line_to({55, 20});
    star_wedges.line_to({50, 40});
    star_wedges.move_to({30, 30});
    star_wedges.line_to({5, 41});
    star_wedges.cubic_to({2, 20}, {8, 12}, {12, 8});
    const Case cases[] = {
        {"ribbon on whole pixels", 80, 60, ribbon({5, 8}, {70, 40}, 9, 6)},
        {"ribbon at fractional offsets", 80, 60, ribbon({5.37, 8.81}, {70.13, 40.46}, 9.29, 6.55)},
        {"thin steep ribbon", 80, 60, ribbon({10.2, 3.3}, {40.7, 55.1}, 1, 1.5)},
        {"thin flat ribbon", 80, 60, ribbon({2.5, 30.25}, {77.5, 31.75}, 0.6, 0.8)},
        {"thick ribbon", 80, 60, ribbon({3, 2}, {76, 9}, 45, 48)},
        {"nearly upright ends", 80, 60, ribbon({20.4, 5.2}, {21.3, 50.7}, 4, 3)},
        {"ribbon past the surface's edges", 80, 60, ribbon({-30.5, -12.25}, {95.5, 50.5}, 20, 25)},
        {"ribbon touching the edge", 80, 60, ribbon({0, 0}, {80, 52}, 8, 8)},
        {"tiny ribbon", 20, 20, ribbon({5.1, 5.2}, {6.4, 5.9}, 0.3, 0.4)},
        {"huge ribbon far past the surface", 120, 90, ribbon({-40000, -30000}, {41000, 30500}, 52000, 48000)},
        {"a path crossing itself", 70, 60, overlapping},
        {"straight sides", 60, 50, triangle},
        {"open subpaths", 60, 50, star_wedges},
        {"ribbon at scale 2", 160, 120, ribbon({5.37, 8.81}, {70.13, 40.46}, 9.29, 6.55), 2},
        {"ribbon at scale 1.5", 120, 90, ribbon({5.37, 8.81}, {70.13, 40.46}, 3.1, 2.2), 1.5},
    };
    for (const Case& k : cases) {
        const auto setup = [&](cairo_t* cr) {
            cairo_translate(cr, 0.25, 0);
            cairo_scale(cr, k.scale, k.scale);
        };
        Fill shape{Image(k.w, k.h), Image(k.w, k.h)};
        fill_both(shape, [&](cairo_t* cr) {
            // Clear, for the coverage alone.
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_restore(cr);
            setup(cr);
        }, k.path, {1, 1, 1, 1});
        ASSERT_TRUE(shape.took) << k.name;
        Fill tinted{Image(k.w, k.h), Image(k.w, k.h)};
        fill_both(tinted, setup, k.path, {0.9, 0.35, 0.1, 0.45});
        ASSERT_TRUE(tinted.took) << k.name;
        int edges = 0, covered = 0, worst_cover = 0, worst_colour = 0;
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) {
                const int ours = int(shape.ours.pixel(x, y) >> 24), cairos = int(shape.cairos.pixel(x, y) >> 24);
                covered += ours > 0;
                const bool whole = (ours == 0 || ours == 255) && ours == cairos;
                if (whole) {
                    EXPECT_EQ(tinted.ours.pixel(x, y), tinted.cairos.pixel(x, y)) << k.name << " at " << x << ", " << y;
                    continue;
                }
                ++edges;
                worst_cover = std::max(worst_cover, std::abs(ours - cairos));
                worst_colour = std::max(worst_colour, channel_difference(tinted.ours.pixel(x, y), tinted.cairos.pixel(x, y)));
            }
        EXPECT_GT(covered, 0) << k.name;
        EXPECT_LE(worst_cover, 40) << k.name << ": " << edges << " edge pixels";
        EXPECT_LE(worst_colour, 20) << k.name << ": " << edges << " edge pixels";
    }
}

// Where our fill is not exact, it leaves the shape to cairo and draws nothing; where the clip
// leaves no pixel, it has nothing to draw.
TEST(CoverageFillTest, LeavesToCairoWhatItCannotFillExactly) {
    const Color color{0.2, 0.4, 0.8, 0.5};
    struct Case {
        const char* name;
        std::function<void(cairo_t*)> setup;
        bool takes;
        // Whether it changes pixels (none where it leaves the fill to cairo).
        bool draws = takes;
        cairo_format_t format = CAIRO_FORMAT_ARGB32;
        Path path = ribbon({5.5, 8.5}, {50, 30}, 6, 4);
        int width = 60, height = 50;
    };
    Path boxes;
    boxes.add_rect({3.5, 4.25, 20, 10});
    boxes.add_rect({30, 5, 12.5, 7});
    Path far;
    far.move_to({0, 0});
    far.cubic_to({1e7, 0}, {0, 1e7}, {20, 20});
    far.close();
    Path winding;  // a curve so long that it flattens into more lines than a chart's shape has
    winding.move_to({0, 0});
    for (int i = 0; i < 400; ++i) winding.cubic_to({1e5, 0}, {-1e5, 3e5}, {double(i % 50), 30});
    winding.close();
    const Case cases[] = {
        {"plain", [](cairo_t*) {}, true},
        {"moved and scaled", [](cairo_t* cr) { cairo_translate(cr, 3.3, -2.1), cairo_scale(cr, 1.7, 0.8); }, true},
        {"clipped to whole pixels", [](cairo_t* cr) { cairo_rectangle(cr, 10, 5, 20, 20), cairo_clip(cr); }, true},
        {"clipped away", [](cairo_t* cr) { cairo_rectangle(cr, 55, 45, 4, 4), cairo_clip(cr); }, true, false},
        {"in a group", [](cairo_t* cr) { cairo_rectangle(cr, 2, 3, 40, 30), cairo_clip(cr), cairo_push_group(cr); }, true},
        {"rotated", [](cairo_t* cr) { cairo_rotate(cr, 0.1); }, false},
        {"skewed", [](cairo_t* cr) { cairo_matrix_t m{1, 0, 0.3, 1, 0, 0}; cairo_transform(cr, &m); }, false},
        {"clipped between pixels", [](cairo_t* cr) { cairo_rectangle(cr, 10.5, 5, 20, 20), cairo_clip(cr); }, false},
        {"clipped to two rectangles",
         [](cairo_t* cr) { cairo_rectangle(cr, 0, 0, 20, 20), cairo_rectangle(cr, 30, 0, 20, 20), cairo_clip(cr); }, false},
        {"clipped to a curve", [](cairo_t* cr) { cairo_arc(cr, 30, 20, 15, 0, 6.3), cairo_clip(cr); }, false},
        {"without antialiasing", [](cairo_t* cr) { cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); }, false},
        {"another operator", [](cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_ADD); }, false},
        {"an alpha-only target", [](cairo_t*) {}, false, false, CAIRO_FORMAT_A8},
        {"boxes", [](cairo_t*) {}, false, false, CAIRO_FORMAT_ARGB32, boxes},
        {"coordinates past cairo's reach", [](cairo_t*) {}, false, false, CAIRO_FORMAT_ARGB32, far},
        {"too many lines", [](cairo_t*) {}, false, false, CAIRO_FORMAT_ARGB32, winding},
        {"more pixels than its cells hold", [](cairo_t* cr) { cairo_scale(cr, 24, 40); }, false, false,
         CAIRO_FORMAT_ARGB32, ribbon({0, 0}, {50, 30}, 4, 6), 1200, 1000},
        {"as many as they hold", [](cairo_t* cr) { cairo_scale(cr, 20, 32); }, true, true,
         CAIRO_FORMAT_ARGB32, ribbon({0, 0}, {50, 30}, 4, 6), 1000, 1000},
    };
    for (const Case& k : cases) {
        cairo_surface_t* target = cairo_image_surface_create(k.format, k.width, k.height);
        cairo_t* cr = cairo_create(target);
        k.setup(cr);
        cairo_surface_t* drawn_on = cairo_get_group_target(cr);
        cairo_surface_flush(drawn_on);
        const auto pixels = [&] {
            return std::string(reinterpret_cast<const char*>(cairo_image_surface_get_data(drawn_on)),
                               size_t(cairo_image_surface_get_stride(drawn_on)) * size_t(cairo_image_surface_get_height(drawn_on)));
        };
        const std::string under = pixels();
        EXPECT_EQ(fill_by_coverage(cr, k.path, color), k.takes) << k.name;
        cairo_surface_flush(drawn_on);
        EXPECT_EQ(pixels() != under, k.draws) << k.name;
        if (drawn_on != target) cairo_pattern_destroy(cairo_pop_group(cr));
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    }
}

// A canvas fills through our coverage on its running path: a plain translucent fill, a fill in
// a layer at an alpha, and the even-odd rule (which stays cairo's) each give what filling the
// same path by hand gives.
TEST(CoverageFillTest, ACanvasFillGoesThroughTheCoverageWhereItIsExact) {
    const Path shape = ribbon({4.3, 6.6}, {55.2, 33.9}, 7, 5);
    const Color color{0.3, 0.6, 0.2, 0.6};
    struct Case {
        const char* name;
        FillRule rule;
        bool ours;
    };
    for (const Case k : {Case{"nonzero", FillRule::NonZero, true}, Case{"even-odd", FillRule::EvenOdd, false}}) {
        Image canvas(64, 48), by_hand(64, 48);
        backdrop(canvas);
        backdrop(by_hand);
        {
            Canvas2D c(canvas);
            c.translate(0.5, 0.25);
            c.set_fill_color(color);
            c.fill_path(shape, k.rule);
        }
        {
            cairo_t* cr = cairo_create(by_hand.surface());
            cairo_translate(cr, 0.5, 0.25);
            if (k.ours) {
                EXPECT_TRUE(fill_by_coverage(cr, shape, color));
            } else {
                load_path(cr, shape);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
                cairo_fill(cr);
            }
            cairo_destroy(cr);
        }
        canvas.flush();
        by_hand.flush();
        int differing = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) differing += canvas.pixel(x, y) != by_hand.pixel(x, y);
        EXPECT_EQ(differing, 0) << k.name;
    }
}

}  // namespace
}  // namespace kiv_host::canvas
