#include "canvas_support.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/canvas/rect_fill.h"
#include "kiv-platform-macos/canvas/replay.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

// Inside its own namespace: these files are compiled in unity batches with the other tests.
namespace kiv_test::canvas_ops::rect_fill_tests {

namespace hc = kiv_host::canvas;
namespace pc = kiv_platform_macos::canvas;
using kiv_host::geometry::Affine;
using kiv_host::geometry::Point;

namespace {

struct Bar {
    float x, y, w, h;
    uint32_t rgba;
    bool as_path;  // a path's rectangle and a fill, or one rectangle fill
};

// A drawing context on a picture of w × h points whose pixels are all different, premultiplied and
// partly translucent, moved and clipped as the case says.
struct Scene {
    const char* name;
    int w, h;
    double scale;
    Point shift;                        // the context's own translation, in points
    std::optional<kiv_host::geometry::Rect> clip;       // in points, after the shift
    std::array<float, 4> grow{1, 1, 0, 0};  // the drawing's transform: x scale, y scale, x and y offsets
    std::vector<Bar> bars;
    bool stroke_between = false;  // a stroke after the first half of the bars
};

uint32_t scene_next(uint32_t& seed) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
}

std::unique_ptr<hc::Image> background(const Scene& s) {
    auto image = std::make_unique<hc::Image>(int(s.w * s.scale), int(s.h * s.scale), s.scale);
    uint32_t seed = 0x9e3779b9u;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const uint32_t alpha = (x + y) % 3 == 0 ? 255 : scene_next(seed) & 255;
            uint32_t p = alpha << 24;
            for (int c = 0; c < 24; c += 8) p |= (scene_next(seed) % (alpha + 1)) << c;
            image->set_pixel(x, y, p);
        }
    image->mark_dirty();
    return image;
}

void prepare(hc::Canvas2D& c, const Scene& s) {
    c.translate(s.shift.x, s.shift.y);
    if (s.clip) c.clip_rect(*s.clip);
}

// The scene as the replay draws it.
std::unique_ptr<hc::Image> replayed_scene(const Scene& s) {
    auto image = background(s);
    {
        hc::Canvas2D c(*image);
        prepare(c, s);
        std::vector<CanvasOp> ops{save(), cc::op::Transform{{n(s.grow[0]), n(0), n(0), n(s.grow[1]), n(s.grow[2]),
                                                                 n(s.grow[3])}}};
        for (size_t i = 0; i < s.bars.size(); ++i) {
            const Bar& b = s.bars[i];
            ops.push_back(fill_color(b.rgba));
            if (b.as_path) {
                ops.push_back(begin_path());
                ops.push_back(rect(n(b.x), n(b.y), n(b.w), n(b.h)));
                ops.push_back(fill());
            } else {
                ops.push_back(fill_rect(b.x, b.y, b.w, b.h));
            }
            if (s.stroke_between && i == s.bars.size() / 2) {
                ops.push_back(stroke_color(0x20a0f0ff));
                ops.push_back(stroke_rect(1.5f, 1.5f, float(s.w) - 3, float(s.h) - 3));
            }
        }
        ops.push_back(restore());
        const pc::Slots slots;
        const pc::Images images;
        pc::Replay replay(c, slots, images);
        for (const auto& o : ops) replay.op(o);
    }
    image->flush();
    return image;
}

// The scene filled shape by shape with cairo, the points placed as the replay places them.
std::unique_ptr<hc::Image> cairo_scene(const Scene& s) {
    auto image = background(s);
    {
        hc::Canvas2D c(*image);
        prepare(c, s);
        const Affine t{double(s.grow[0]), 0, 0, double(s.grow[1]), double(s.grow[2]), double(s.grow[3])};
        for (size_t i = 0; i < s.bars.size(); ++i) {
            const Bar& b = s.bars[i];
            const double x = b.x, y = b.y, w = b.w, h = b.h;
            hc::Path p;
            p.move_to(t.apply(Point{x, y}));
            p.line_to(t.apply(Point{x + w, y}));
            p.line_to(t.apply(Point{x + w, y + h}));
            p.line_to(t.apply(Point{x, y + h}));
            p.close();
            c.set_fill_color(hc::Color::rgba(b.rgba));
            c.fill_path(p);
            if (s.stroke_between && i == s.bars.size() / 2) {
                c.set_stroke_color(hc::Color::rgba(0x20a0f0ff));
                c.set_line_width(1);
                c.stroke_path(hc::Path::rect({1.5, 1.5, double(s.w) - 3, double(s.h) - 3}));
            }
        }
    }
    image->flush();
    return image;
}

// `count` bars side by side over `width` points from x, of random heights up from `base`, in
// the colours given in turn.
std::vector<Bar> bars_over(float x, float width, int count, float base, float tallest, std::vector<uint32_t> colours,
                           bool as_path, uint32_t seed) {
    std::vector<Bar> out;
    const float step = width / float(count);
    for (int i = 0; i < count; ++i) {
        const float h = tallest * float(scene_next(seed) % 1000) / 1000.0f;
        out.push_back({x + float(i) * step, base - h, step * 0.9f, h, colours[size_t(i) % colours.size()], as_path});
    }
    return out;
}

std::vector<Bar> scattered(int count, float w, float h, uint32_t seed) {
    std::vector<Bar> out;
    const auto unit = [&seed] { return float(scene_next(seed) % 100000) / 100000.0f; };
    for (int i = 0; i < count; ++i) {
        const uint32_t rgb = scene_next(seed) & 0xffffff00u;
        out.push_back({unit() * w * 1.2f - w * 0.1f, unit() * h * 1.2f - h * 0.1f, (unit() - 0.2f) * w * 0.5f,
                       (unit() - 0.2f) * h * 0.5f, rgb | 0xff, i % 2 == 0});
    }
    return out;
}

}  // namespace

// Opaque upright rectangles are written straight into the pixels; every pixel must come out as
// cairo's own fill of each rectangle in turn leaves it, over translucent pixels, through clips and
// transforms, beside shapes that still go through cairo.
TEST(CanvasRectFill, EveryPixelAsCairoFillsEachRectangle) {
    const std::vector<uint32_t> palette{0x3366ccff, 0xdd8844ff, 0x119955ff};
    std::vector<Scene> scenes;
    scenes.push_back({"thin dense bars", 40, 30, 1, {0, 0}, std::nullopt, {1, 1, 0, 0},
                      bars_over(2, 12, 500, 28, 26, palette, true, 7)});
    scenes.push_back({"thin bars at twice the pixels, moved by a fraction", 40, 30, 2, {0.3, 0.7}, std::nullopt,
                      {1, 1, 0, 0}, bars_over(1, 30, 900, 29, 28, palette, false, 11)});
    scenes.push_back({"thin bars growing out of their base", 40, 30, 1, {0, 0}, std::nullopt, {1, 0.37f, 0, 17.64f},
                      bars_over(3, 20, 300, 28, 27, palette, true, 13)});
    scenes.push_back({"wide rectangles, overlapping, turned inside out, past the edges", 50, 40, 1, {0, 0},
                      std::nullopt, {1, 1, 0, 0}, scattered(60, 50, 40, 17)});
    scenes.push_back({"the same at twice the pixels, scaled by the drawing", 50, 40, 2, {1.25, 0.5}, std::nullopt,
                      {1.3f, 0.8f, -2.1f, 3.3f}, scattered(60, 50, 40, 19)});
    scenes.push_back({"clipped to whole pixels", 40, 30, 1, {2, 3}, kiv_host::geometry::Rect{4, 2, 20, 15}, {1, 1, 0, 0},
                      bars_over(0, 36, 400, 26, 25, palette, true, 23)});
    scenes.push_back({"clipped between pixels", 40, 30, 1, {0, 0}, kiv_host::geometry::Rect{4.5, 2.25, 20, 15}, {1, 1, 0, 0},
                      bars_over(0, 36, 400, 26, 25, palette, true, 29)});
    Scene mixed{"translucent bars and a stroke among them", 40, 30, 2, {0, 0}, std::nullopt, {1, 1, 0, 0},
                bars_over(1, 36, 600, 29, 28, {0x3366ccff, 0xdd884480, 0x119955ff}, true, 31)};
    mixed.stroke_between = true;
    scenes.push_back(std::move(mixed));
    for (const Scene& s : scenes) {
        const auto fast = replayed_scene(s);
        const auto slow = cairo_scene(s);
        int differ = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < fast->height(); ++y)
            for (int x = 0; x < fast->width(); ++x)
                if (fast->pixel(x, y) != slow->pixel(x, y) && differ++ == 0) first_x = x, first_y = y;
        EXPECT_EQ(differ, 0) << s.name << ": first at " << first_x << ", " << first_y;
    }
}

namespace {

// One curved shape of a batch scene and how it is filled.
struct Curved {
    std::vector<CanvasOp> path;
    uint32_t rgba;
    float alpha;
};

std::vector<Curved> curved_shapes(int count, float w, float h, uint32_t seed) {
    std::vector<Curved> out;
    const auto unit = [&seed] { return float(scene_next(seed) % 100000) / 100000.0f; };
    const uint32_t colours[] = {0x3366ccff, 0xdd8844ff, 0x11995599};
    for (int i = 0; i < count; ++i) {
        const float x = unit() * w, y = unit() * h, r = 0.5f + unit() * 9;
        Curved c{{}, colours[scene_next(seed) % 2 == 0 ? 0 : 1 + scene_next(seed) % 2], unit() < 0.8f ? 1.0f : 0.5f};
        switch (scene_next(seed) % 5) {
            case 0: c.path = {arc(n(x), n(y), n(r), 0, 2 * PI)}; break;
            case 1: c.path = {ellipse(x, y, r, r * 0.4f, unit() * PI, 0, 2 * PI)}; break;
            case 2: c.path = {round_rect(x, y, r * 2, r * 1.5f, r * 0.4f)}; break;
            case 3: c.path = {move_to(n(x), n(y)), arc(n(x), n(y), n(r), unit() * PI, unit() * PI + 2), close_path()}; break;
            default:
                // A triangle among them: a shape without curves, which is filled on its own.
                c.path = {move_to(n(x), n(y)), line_to(n(x + r), n(y + r * 0.7f)), line_to(n(x - r * 0.3f), n(y + r))};
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<CanvasOp> curved_ops(const Curved& c) {
    std::vector<CanvasOp> ops{fill_color(c.rgba), alpha(n(c.alpha)), begin_path()};
    ops.insert(ops.end(), c.path.begin(), c.path.end());
    ops.push_back(fill());
    // The dot mark strokes each dot in an unset (transparent) stroke colour.
    ops.push_back(stroke_color(0));
    ops.push_back(stroke());
    return ops;
}

}  // namespace

// Curved shapes the replay fills in one colour are put down together while no two of them reach
// the same row of pixels; every pixel must come out as filling each in turn leaves it.
// The rasterizer here fills as the pixel writes model it, edges, corners and blends alike (its
// check at first use), so the rectangles above went down the written path, not cairo's.
TEST(CanvasRectFill, TheFillsHereAreTheOnesThePixelWritesModel) {
    hc::Image image(16, 16, 1);
    hc::Canvas2D c(image);
    pc::RectFills fills(c);
    EXPECT_TRUE(fills.add(0.25, 0.5, 3.75, 4.125, 0xff336699));
    fills.flush();
}

TEST(CanvasFillBatch, CurvedShapesFilledTogetherAsOneByOne) {
    struct Case {
        const char* name;
        double scale;
        Point shift;
        std::optional<kiv_host::geometry::Rect> clip;
        int count;
        uint32_t seed;
    };
    const Case cases[] = {
        {"a tall column of shapes", 1, {0, 0}, std::nullopt, 120, 3},
        {"at twice the pixels, moved by a fraction", 2, {0.4, 0.65}, std::nullopt, 120, 5},
        {"clipped", 1, {0, 0}, kiv_host::geometry::Rect{6, 30, 40, 300}, 160, 7},
        {"crowded, most of them overlapping", 1, {0, 0}, std::nullopt, 400, 9},
    };
    for (const Case& k : cases) {
        Scene s{k.name, 60, 400, k.scale, k.shift, k.clip};
        const std::vector<Curved> shapes = curved_shapes(k.count, 60, 400, k.seed);
        const pc::Slots slots;
        const pc::Images images;
        // All in one replay; and each in a replay of its own, which fills it as it ends.
        auto together = background(s);
        {
            hc::Canvas2D c(*together);
            prepare(c, s);
            pc::Replay replay(c, slots, images);
            for (size_t i = 0; i < shapes.size(); ++i) {
                for (const auto& o : curved_ops(shapes[i])) replay.op(o);
                // Now and then a rectangle between them, which goes to the pixels by other means.
                if (i % 25 == 24)
                    for (const auto& o : {fill_color(0x222222ff), alpha(n(1)), fill_rect(5, float(i), 50, 3.3f)})
                        replay.op(o);
            }
        }
        together->flush();
        auto apart = background(s);
        {
            hc::Canvas2D c(*apart);
            prepare(c, s);
            for (size_t i = 0; i < shapes.size(); ++i) {
                {
                    pc::Replay replay(c, slots, images);
                    for (const auto& o : curved_ops(shapes[i])) replay.op(o);
                }
                if (i % 25 == 24) {
                    pc::Replay replay(c, slots, images);
                    for (const auto& o : {fill_color(0x222222ff), alpha(n(1)), fill_rect(5, float(i), 50, 3.3f)})
                        replay.op(o);
                }
            }
        }
        apart->flush();
        int differ = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < together->height(); ++y)
            for (int x = 0; x < together->width(); ++x)
                if (together->pixel(x, y) != apart->pixel(x, y) && differ++ == 0) first_x = x, first_y = y;
        EXPECT_EQ(differ, 0) << k.name << ": first at " << first_x << ", " << first_y;
    }
}

}  // namespace kiv_test::canvas_ops::rect_fill_tests
