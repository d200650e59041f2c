// Large drawings of colour shapes, opaque or translucent, replayed in bands of columns on several
// threads: every pixel comes out as one replay of the whole drawing leaves it, and what cannot band
// is drawn whole.

#include "canvas_support.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/canvas/bands.h"
#include "kiv-platform-macos/canvas/replay.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Inside its own namespace: these files are compiled in unity batches with the other tests.
namespace kiv_test::canvas_ops::bands_tests {

namespace hc = kiv_host::canvas;
namespace pc = kiv_platform_macos::canvas;
using kiv_host::geometry::Point;
using kiv_host::geometry::Rect;

namespace {

uint32_t bands_next(uint32_t& seed) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
}

// A picture whose pixels all differ, premultiplied and partly translucent.
std::unique_ptr<hc::Image> bands_background(int w, int h, double scale) {
    auto image = std::make_unique<hc::Image>(int(w * scale), int(h * scale), scale);
    uint32_t seed = 0x51ed270bu;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const uint32_t alpha = (x + y) % 3 == 0 ? 255 : bands_next(seed) & 255;
            uint32_t p = alpha << 24;
            for (int c = 0; c < 24; c += 8) p |= (bands_next(seed) % (alpha + 1)) << c;
            image->set_pixel(x, y, p);
        }
    image->mark_dirty();
    return image;
}

// `count` shapes in opaque colours over w × h points: dots crowded along a few rows as a dot mark
// draws them (each stroked in a transparent colour), among them ellipses, rounded rectangles,
// wedges, triangles, rectangle fills, turned and scaled shapes, paths of two circles far apart, and
// opaque strokes with caps, joins and dashes. `translucent`, the colours are partly translucent and
// runs of the shapes are drawn at a global alpha below 1, now and then one from slot 0.
std::vector<CanvasOp> opaque_scene(int count, float w, float h, uint32_t seed, bool translucent = false) {
    const auto unit = [&seed] { return float(bands_next(seed) % 100000) / 100000.0f; };
    const uint32_t opaque[] = {0x3366ccff, 0xdd8844ff, 0x119955ff, 0x000000ff};
    const uint32_t seen_through[] = {0x3366cc80, 0xdd8844ff, 0x11995533, 0x000000c0};
    const uint32_t* colours = translucent ? seen_through : opaque;
    std::vector<CanvasOp> ops{stroke_color(0), line_width(n(1))};
    for (int i = 0; i < count; ++i) {
        if (translucent && bands_next(seed) % 40 == 0) {
            const uint32_t pick = bands_next(seed) % 4;
            ops.push_back(alpha(pick == 0 ? slot(0) : n(pick == 1 ? 1.0f : 0.4f)));
        }
        const uint32_t colour = colours[bands_next(seed) % 4];
        const float x = unit() * w, r = 0.5f + unit() * 8;
        const float y = bands_next(seed) % 3 == 0 ? unit() * h : h * float(1 + bands_next(seed) % 5) / 6 + unit() * 2;
        ops.push_back(fill_color(colour));
        switch (bands_next(seed) % 10) {
            case 0:
                ops.insert(ops.end(), {begin_path(), ellipse(x, y, r, r * 0.4f, unit() * PI, 0, 2 * PI), fill()});
                break;
            case 1: ops.insert(ops.end(), {begin_path(), round_rect(x, y, r * 2, r * 1.5f, r * 0.4f), fill()}); break;
            case 2:
                ops.insert(ops.end(), {begin_path(), move_to(n(x), n(y)), arc(n(x), n(y), n(r), unit() * PI, unit() * PI + 2),
                                       close_path(), fill()});
                break;
            case 3:
                ops.insert(ops.end(), {begin_path(), move_to(n(x), n(y)), line_to(n(x + r), n(y + r * 0.7f)),
                                       line_to(n(x - r * 0.3f), n(y + r)), fill()});
                break;
            case 4: ops.push_back(fill_rect(x, y, r * 3, r * 0.6f)); break;
            case 5:
                ops.insert(ops.end(), {save(), translate(n(x), n(y)), rotate(n(unit() * 3)), scale(n(1.5f), n(0.7f)),
                                       begin_path(), arc(n(0), n(0), n(r), 0, 2 * PI), fill(), fill_rect(-r, -r, r, r * 0.5f),
                                       restore()});
                break;
            case 6:
                ops.insert(ops.end(), {save(), stroke_color(colour), line_width(n(0.5f + unit() * 4)),
                                       line_cap(cc::LineCap::Round), line_join(cc::LineJoin::Bevel),
                                       bands_next(seed) % 2 ? dash({3, 2}) : dash({}), begin_path(), move_to(n(x), n(y)),
                                       bezier_to(x + 20, y - 10, x + 30, y + 15, x + 40, y), line_to(n(x + 10), n(y + 12)),
                                       stroke(), restore()});
                break;
            case 7:
                // Two circles far apart in one path: the line between them crosses the rows between.
                ops.insert(ops.end(), {begin_path(), arc(n(x), n(y), n(r), 0, 2 * PI),
                                       arc(n(x + 6), n(h - y), n(r * 0.5f), 1, 5), fill()});
                break;
            default:
                ops.insert(ops.end(), {begin_path(), arc(n(x), n(y), n(r), 0, 2 * PI), fill(), stroke()});
        }
    }
    return ops;
}

// A context on `image` shifted by a fraction of a point and clipped to whole pixels, as a
// compositor hands a view its backing.
void bands_prepare(hc::Canvas2D& c, Point shift, std::optional<Rect> clip) {
    c.translate(shift.x, shift.y);
    if (clip) c.clip_rect(*clip);
}

int bands_differ(const hc::Image& a, const hc::Image& b, int& first_x, int& first_y) {
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && differ++ == 0) first_x = x, first_y = y;
    return differ;
}

bool bands_threads() { return std::thread::hardware_concurrency() >= 2; }

}  // namespace

TEST(CanvasBands, DrawingsInBandsComeOutAsDrawnWhole) {
    if (!bands_threads()) GTEST_SKIP() << "one core: drawings are never split";
    struct Case {
        const char* name;
        int w, h;
        double scale;
        Point shift;
        std::optional<Rect> clip;  // in points, whole pixels
        int count;
        uint32_t seed;
        bool translucent;
    };
    const Case cases[] = {
        {"crowded rows of shapes", 300, 400, 1, {0, 0}, std::nullopt, 3000, 3, false},
        {"at twice the pixels, moved by a fraction", 200, 300, 2, {0.4, 0.65}, std::nullopt, 2500, 5, false},
        {"clipped", 300, 400, 1, {0, 0}, Rect{17, 31, 240, 301}, 4000, 7, false},
        {"clipped at twice the pixels", 200, 300, 2, {0.5, 0}, Rect{10.5, 20, 150, 230.5}, 2200, 11, false},
        {"bands of a few rows each", 300, 200, 1, {0, 0.3}, std::nullopt, 2400, 13, false},
        {"translucent shapes over one another", 300, 400, 1, {0, 0}, std::nullopt, 3000, 31, true},
        {"translucent, at twice the pixels, moved by a fraction", 200, 300, 2, {0.4, 0.65}, std::nullopt, 2500, 37, true},
        {"translucent, clipped", 300, 400, 1, {0, 0}, Rect{17, 31, 240, 301}, 4000, 43, true},
    };
    pc::Slots slots(1);
    slots[0] = kiv_core::canvas::AnimatedPropValue::of(0.6f);
    const pc::Images images;
    for (const Case& k : cases) {
        const std::vector<CanvasOp> ops = opaque_scene(k.count, float(k.w), float(k.h), k.seed, k.translucent);
        auto whole = bands_background(k.w, k.h, k.scale);
        {
            hc::Canvas2D c(*whole);
            bands_prepare(c, k.shift, k.clip);
            pc::Replay replay(c, slots, images);
            for (const auto& o : ops) replay.op(o);
        }
        whole->flush();
        // Split evenly first, then where the first split's counts put the edges.
        pc::BandSplit split;
        for (const char* pass : {"even bands", "bands evened out by their shapes"}) {
            auto banded = bands_background(k.w, k.h, k.scale);
            {
                hc::Canvas2D c(*banded);
                bands_prepare(c, k.shift, k.clip);
                EXPECT_TRUE(pc::replay_in_bands(c, ops, ops.size(), slots, images, {}, split)) << k.name;
            }
            banded->flush();
            int x = -1, y = -1;
            EXPECT_EQ(bands_differ(*whole, *banded, x, y), 0) << k.name << ", " << pass << ": first at " << x << ", " << y;
        }
    }
}

// A compositor redraws a part of a view's backing on an image made for it, whose pages the bands
// take over side by side: opaque shapes come out as drawn whole on such an image, each placed
// through the transform the operations before it leave.
TEST(CanvasBands, DrawingsInBandsOnFreshImagesComeOutAsDrawnWhole) {
    if (!bands_threads()) GTEST_SKIP() << "one core: drawings are never split";
    struct Case {
        const char* name;
        int w, h;
        double scale;
        uint32_t seed;
    };
    const Case cases[] = {
        {"opaque shapes", 300, 400, 1, 17},
        {"opaque shapes at twice the pixels", 400, 500, 2, 19},
    };
    const pc::Slots slots;
    const pc::Images images;
    for (const Case& k : cases) {
        std::vector<CanvasOp> ops{save(), translate(n(3.25f), n(-2.5f)), scale(n(1.1f), n(0.9f))};
        const std::vector<CanvasOp> shapes = opaque_scene(4000, float(k.w), float(k.h), k.seed);
        ops.insert(ops.end(), shapes.begin(), shapes.end());
        ops.push_back(restore());
        const auto fresh = [&] { return std::make_unique<hc::Image>(int(k.w * k.scale), int(k.h * k.scale), k.scale); };
        auto whole = fresh();
        {
            hc::Canvas2D c(*whole);
            pc::Replay replay(c, slots, images);
            for (const auto& o : ops) replay.op(o);
        }
        whole->flush();
        auto banded = fresh();
        pc::BandSplit split;
        {
            hc::Canvas2D c(*banded);
            EXPECT_TRUE(pc::replay_in_bands(c, ops, ops.size(), slots, images, {}, split)) << k.name;
        }
        banded->flush();
        int x = -1, y = -1;
        EXPECT_EQ(bands_differ(*whole, *banded, x, y), 0) << k.name << ": first at " << x << ", " << y;
    }
}

namespace {

// `count` opaque bars side by side over w × h points growing out of a base, as a bar mark draws
// them under a grow-in (the y scale and offset of the transform), alternately filled as
// rectangles and as rectangle paths, over a rectangle wider than the drawing when `ground` is set;
// a few wide rectangles and a line across them when `wide` is set.
std::vector<CanvasOp> bars_scene(int count, float w, float h, uint32_t seed, bool wide, bool ground = false) {
    const uint32_t colours[] = {0x3366ccff, 0xdd8844ff, 0x119955ff};
    std::vector<CanvasOp> ops;
    if (ground) ops.insert(ops.end(), {fill_color(0xeeeeeeff), fill_rect(-10.25f, 3.5f, w + 20, h - 7.25f)});
    ops.insert(ops.end(), {save(), cc::op::Transform{{n(1), n(0), n(0), n(0.37f), n(0), n(h * 0.63f)}}});
    const float step = w / float(count);
    for (int i = 0; i < count; ++i) {
        const float tall = h * float(bands_next(seed) % 1000) / 1000.0f, x = float(i) * step;
        ops.push_back(fill_color(colours[size_t(i) % 3]));
        if (i % 2)
            ops.push_back(fill_rect(x, h - tall, step * 0.9f, tall));
        else
            ops.insert(ops.end(), {begin_path(), rect(n(x), n(h - tall), n(step * 0.9f), n(tall)), fill()});
        if (wide && i % (count / 3) == 0)
            ops.insert(ops.end(), {fill_color(0x000000ff), fill_rect(0, float(i) / float(count) * h, w, 1.5f),
                                   stroke_color(0x204080ff), begin_path(), move_to(n(-5), n(h / 2)),
                                   line_to(n(w + 5), n(h / 2 + 3)), stroke()});
    }
    ops.push_back(restore());
    return ops;
}

}  // namespace

// Bars written straight into each band's pixels (on images holding a part of the target, moved by
// whole pixels) come out as drawn whole; a rectangle under them all is cut at the bands' edges,
// while other shapes as wide as the drawing split it in fewer bands.
TEST(CanvasBands, BarsInBandsComeOutAsDrawnWhole) {
    if (!bands_threads()) GTEST_SKIP() << "one core: drawings are never split";
    struct Case {
        const char* name;
        double scale;
        Point shift;
        std::optional<Rect> clip;
        bool wide, ground;
        size_t most_bands;  // 0: as many as the first case
    };
    const Case cases[] = {
        {"thin bars", 1, {0, 0}, std::nullopt, false, false, 0},
        {"at twice the pixels, moved by a fraction", 2, {0.3, 0.7}, std::nullopt, false, false, 0},
        {"clipped", 2, {0, 0}, Rect{13, 21, 250, 170}, false, false, 0},
        {"over a rectangle wider than the drawing", 1, {0.5, 0.25}, std::nullopt, false, true, 0},
        {"with bars and a line across them all", 1, {0, 0.5}, std::nullopt, true, false, 2},
    };
    const pc::Slots slots;
    const pc::Images images;
    size_t first = 0;  // the edges of the first case's split
    for (const Case& k : cases) {
        const std::vector<CanvasOp> ops = bars_scene(3000, 300, 200, 41, k.wide, k.ground);
        auto whole = bands_background(300, 200, k.scale);
        {
            hc::Canvas2D c(*whole);
            bands_prepare(c, k.shift, k.clip);
            pc::Replay replay(c, slots, images);
            for (const auto& o : ops) replay.op(o);
        }
        whole->flush();
        pc::BandSplit split;
        for (const char* pass : {"even bands", "bands evened out by their shapes"}) {
            auto banded = bands_background(300, 200, k.scale);
            {
                hc::Canvas2D c(*banded);
                bands_prepare(c, k.shift, k.clip);
                EXPECT_TRUE(pc::replay_in_bands(c, ops, ops.size(), slots, images, {}, split)) << k.name;
            }
            banded->flush();
            int x = -1, y = -1;
            EXPECT_EQ(bands_differ(*whole, *banded, x, y), 0) << k.name << ", " << pass << ": first at " << x << ", " << y;
            EXPECT_GE(split.rows.size(), 3u) << k.name;
            if (first == 0) first = split.rows.size();
            if (k.most_bands != 0) {
                EXPECT_LE(split.rows.size(), k.most_bands + 1) << k.name;
            } else if (k.scale == 1) {
                EXPECT_EQ(split.rows.size(), first) << k.name;
            }
        }
    }
}

TEST(CanvasBands, BandEdgesEvenOutTheShapesOfTheLastSplit) {
    struct Case {
        const char* name;
        int y0, y1;
        unsigned n;
        pc::BandSplit last;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {"no last split", 0, 200, 2, {}, {0, 100, 200}},
        {"more shapes in the first band", 0, 200, 2, {{0, 100, 200}, {30, 10}}, {0, 67, 200}},
        {"no shapes at all", 10, 210, 2, {{10, 150, 210}, {0, 0}}, {10, 110, 210}},
        {"all shapes in the first band, each band kept to its least rows", 0, 400, 4,
         {{0, 100, 200, 300, 400}, {1000, 0, 0, 0}}, {0, 48, 96, 144, 400}},
        {"all shapes in the last band", 0, 400, 4, {{0, 100, 200, 300, 400}, {0, 0, 0, 1000}}, {0, 256, 304, 352, 400}},
        {"a split of other rows", 0, 300, 2, {{0, 100, 200}, {30, 10}}, {0, 150, 300}},
        {"a split in other bands", 0, 200, 2, {{0, 50, 100, 200}, {5, 5, 5}}, {0, 100, 200}},
    };
    for (const Case& k : cases) EXPECT_EQ(pc::band_edges(k.y0, k.y1, k.n, 48, k.last), k.edges) << k.name;
}

// One split kept from drawing to drawing, as a canvas view keeps it: what it found of where the
// shapes stand is taken again only while they stand there. Each pass comes out as the same
// drawing replayed whole: after a change of the global alpha alone, after the slots that move
// the shapes change, after the context moves, and for other operations.
TEST(CanvasBands, AKeptSplitFollowsTheShapesWhereverTheyMove) {
    if (!bands_threads()) GTEST_SKIP() << "one core: drawings are never split";
    const auto scene = [](uint32_t seed) {
        // Moved by slots 1 and 2, runs of the shapes faded by slot 0.
        std::vector<CanvasOp> ops{save(), translate(slot(1), slot(2))};
        const std::vector<CanvasOp> dots = opaque_scene(3000, 300, 300, seed, true);
        ops.insert(ops.end(), dots.begin(), dots.end());
        ops.push_back(restore());
        return ops;
    };
    const std::vector<CanvasOp> first = scene(53), second = scene(59);
    struct Pass {
        const char* name;
        const std::vector<CanvasOp>& ops;
        float alpha, x, y;
        Point shift;
    };
    const Pass passes[] = {
        {"first", first, 0.6f, 0, 0, {0, 0}},
        {"faded further", first, 0.3f, 0, 0, {0, 0}},
        {"moved right by the slots", first, 0.3f, 97, 0, {0, 0}},
        {"moved down by the slots, less faded", first, 0.9f, 97, 11.5f, {0, 0}},
        {"as before", first, 0.9f, 97, 11.5f, {0, 0}},
        {"in a context moved left", first, 0.9f, 97, 11.5f, {-61, 0}},
        {"moved back by the slots", first, 0.9f, 0, 0, {-61, 0}},
        {"other shapes", second, 0.9f, 0, 0, {-61, 0}},
        {"the first shapes again", first, 0.5f, 0, 0, {0, 0}},
    };
    const pc::Images images;
    pc::BandSplit split;
    for (const Pass& k : passes) {
        pc::Slots slots(3);
        slots[0] = kiv_core::canvas::AnimatedPropValue::of(k.alpha);
        slots[1] = kiv_core::canvas::AnimatedPropValue::of(k.x);
        slots[2] = kiv_core::canvas::AnimatedPropValue::of(k.y);
        auto whole = bands_background(300, 300, 1);
        {
            hc::Canvas2D c(*whole);
            bands_prepare(c, k.shift, std::nullopt);
            pc::Replay replay(c, slots, images);
            for (const auto& o : k.ops) replay.op(o);
        }
        whole->flush();
        auto banded = bands_background(300, 300, 1);
        {
            hc::Canvas2D c(*banded);
            bands_prepare(c, k.shift, std::nullopt);
            EXPECT_TRUE(pc::replay_in_bands(c, k.ops, k.ops.size(), slots, images, {}, split)) << k.name;
        }
        banded->flush();
        int x = -1, y = -1;
        EXPECT_EQ(bands_differ(*whole, *banded, x, y), 0) << k.name << ": first at " << x << ", " << y;
    }
}

// The same for slots that size the shapes rather than move them: a stroke's width and a circle's
// radius growing past a band's columns widen the columns each shape paints, so the split kept
// from the last pass is found again.
TEST(CanvasBands, AKeptSplitFollowsShapesThatGrow) {
    if (!bands_threads()) GTEST_SKIP() << "one core: drawings are never split";
    // Stroked circles, their radius from slot 1 and the stroke's width from slot 0.
    std::vector<CanvasOp> ops{stroke_color(0x11995580), fill_color(0x3366cc80), line_width(slot(0))};
    uint32_t seed = 71;
    for (int i = 0; i < int(pc::BANDS_MIN_PAINTS) + 200; ++i) {
        const float x = float(bands_next(seed) % 300), y = float(bands_next(seed) % 300);
        ops.insert(ops.end(), {begin_path(), arc(n(x), n(y), slot(1), 0, 2 * PI), fill(), stroke()});
    }
    struct Pass {
        const char* name;
        float width, radius;
    };
    const Pass passes[] = {
        {"thin and small", 1, 2},      {"as before", 1, 2},          {"wide strokes", 150, 2},
        {"thin again", 1, 2},          {"large circles", 1, 70},     {"both large", 90, 70},
        {"back to the first", 1, 2},
    };
    const pc::Images images;
    pc::BandSplit split;
    for (const Pass& k : passes) {
        pc::Slots slots(2);
        slots[0] = kiv_core::canvas::AnimatedPropValue::of(k.width);
        slots[1] = kiv_core::canvas::AnimatedPropValue::of(k.radius);
        auto whole = bands_background(300, 300, 1);
        {
            hc::Canvas2D c(*whole);
            bands_prepare(c, {0, 0}, std::nullopt);
            pc::Replay replay(c, slots, images);
            for (const auto& o : ops) replay.op(o);
        }
        whole->flush();
        auto banded = bands_background(300, 300, 1);
        {
            hc::Canvas2D c(*banded);
            bands_prepare(c, {0, 0}, std::nullopt);
            // Shapes too wide beside the bands are drawn whole, as a canvas view draws them.
            if (!pc::replay_in_bands(c, ops, ops.size(), slots, images, {}, split)) {
                pc::Replay replay(c, slots, images);
                for (const auto& o : ops) replay.op(o);
            }
        }
        banded->flush();
        int x = -1, y = -1;
        EXPECT_EQ(bands_differ(*whole, *banded, x, y), 0) << k.name << ": first at " << x << ", " << y;
    }
}

// Coordinates far from the drawing's pixels: a timeline of epoch milliseconds scaled down and moved
// back by a translation as large, whose dots land a few pixels from where single-precision
// arithmetic puts them, and a line from a point near the least coordinate a band's image can hold.
TEST(CanvasBands, FarCoordinatesComeOutAsDrawnWhole) {
    if (!bands_threads()) GTEST_SKIP() << "one core: drawings are never split";
    // Ellipses 3 pixels round along a timeline: one unit of the float coordinates apart, about 13
    // pixels after the scale, on ten rows.
    std::vector<CanvasOp> timeline{set_transform(1e-4f, 0, 0, 1, -1.7e8f, 0), fill_color(0x3366ccff)};
    for (int i = 0; i < int(pc::BANDS_MIN_PAINTS); ++i) {
        const float x = std::nextafter(1700000301056.0f, 0.0f);
        float at = x;
        for (int k = 0; k < i % 48; ++k) at = std::nextafter(at, 2e12f);
        timeline.insert(timeline.end(), {begin_path(), ellipse(at, 6 + float(i / 48 % 10) * 11, 30000, 3, 0, 0, 2 * PI), fill()});
    }
    std::vector<CanvasOp> far_line = opaque_scene(int(pc::BANDS_MIN_PAINTS), 1000, 120, 23);
    far_line.insert(far_line.end(), {stroke_color(0x2040a0ff), line_width(n(3)), begin_path(), move_to(n(-8388400), n(20)),
                                     line_to(n(590), n(70)), stroke()});
    struct Case {
        const char* name;
        const std::vector<CanvasOp>& ops;
        int w, h;
        Point shift;
        std::optional<Rect> clip;
    };
    const Case cases[] = {
        {"a timeline", timeline, 512, 120, {0, 0}, std::nullopt},
        {"a timeline moved by 40 points", timeline, 512, 120, {40, 0}, std::nullopt},
        {"a timeline moved by 5.5 points", timeline, 512, 120, {5.5, 0}, std::nullopt},
        {"a timeline moved by 9 points", timeline, 512, 120, {9, 0}, std::nullopt},
        {"a line from far left, clipped to the right", far_line, 1000, 120, {0, 0}, Rect{400, 0, 600, 120}},
    };
    const pc::Slots slots;
    const pc::Images images;
    for (const Case& k : cases) {
        auto whole = bands_background(k.w, k.h, 1);
        {
            hc::Canvas2D c(*whole);
            bands_prepare(c, k.shift, k.clip);
            pc::Replay replay(c, slots, images);
            for (const auto& o : k.ops) replay.op(o);
        }
        whole->flush();
        // Drawn in bands, or whole where bands cannot draw it as it is drawn whole.
        auto banded = bands_background(k.w, k.h, 1);
        {
            hc::Canvas2D c(*banded);
            bands_prepare(c, k.shift, k.clip);
            pc::BandSplit split;
            if (!pc::replay_in_bands(c, k.ops, k.ops.size(), slots, images, {}, split)) {
                pc::Replay replay(c, slots, images);
                for (const auto& o : k.ops) replay.op(o);
            }
        }
        banded->flush();
        int x = -1, y = -1;
        EXPECT_EQ(bands_differ(*whole, *banded, x, y), 0) << k.name << ": first at " << x << ", " << y;
    }
}

// What bands: colours, literal or animated, opaque or not, at any global alpha; anything whose
// pixels depend on more than the pixels it covers, or that draws through shared state, is drawn
// whole.
TEST(CanvasBands, OnlyColourShapesBand) {
    const std::vector<CanvasOp> dots = opaque_scene(2000, 300, 300, 17);
    pc::Slots slots(2);
    slots[0] = kiv_core::canvas::AnimatedPropValue::rgba(0x204080ff);
    slots[1] = kiv_core::canvas::AnimatedPropValue::rgba(0x20408080);
    struct Case {
        const char* name;
        std::vector<CanvasOp> added;
        bool bands;
    };
    const Case cases[] = {
        {"opaque shapes", {}, true},
        {"a transparent colour", {fill_color(0x12345600), fill_rect(1, 1, 5, 5)}, true},
        {"full alpha", {alpha(n(1))}, true},
        {"an animated opaque colour", {fill_slot(0), fill_rect(1, 1, 5, 5)}, true},
        {"an animated translucent colour", {fill_slot(1), fill_rect(1, 1, 5, 5)}, true},
        {"an animated colour not yet written", {fill_slot(7)}, true},
        {"a translucent colour", {fill_color(0x3366cc80)}, true},
        {"a translucent stroke", {stroke_color(0x3366ccfe)}, true},
        {"a gradient", {fill_paint(gradient(cc::CanvasGradient::Linear{0, 0, 10, 0}, {{0, 0xff0000ff}, {1, 0x0000ffff}}))}, false},
        {"half alpha", {alpha(n(0.5f))}, true},
        {"an animated alpha", {alpha(slot(0))}, true},
        {"another composite", {composite(cc::Composite::Multiply)}, false},
        {"plain composite", {composite(cc::Composite::SourceOver)}, true},
        {"a shadow", {shadow_blur(3)}, false},
        {"a clip", {begin_path(), rect(n(0), n(0), n(10), n(10)), clip()}, false},
        {"a cleared rectangle", {clear_rect(0, 0, 4, 4)}, false},
        {"text", {font(12), fill_text("a", n(3), n(3))}, false},
        {"a picture", {draw_image("p.png", n(0), n(0))}, false},
    };
    for (const Case& k : cases) {
        std::vector<CanvasOp> ops = dots;
        ops.insert(ops.end(), k.added.begin(), k.added.end());
        EXPECT_EQ(pc::bands_suit(ops, ops.size()), k.bands) << k.name;
    }
    // Too few shapes to be worth it; and the operations past `end` are not looked at.
    const std::vector<CanvasOp> few = opaque_scene(int(pc::BANDS_MIN_PAINTS) / 2, 300, 300, 19);
    EXPECT_FALSE(pc::bands_suit(few, few.size()));
    std::vector<CanvasOp> tail = dots;
    const size_t end = tail.size();
    tail.push_back(shadow_blur(3));
    EXPECT_TRUE(pc::bands_suit(tail, end));
}

// A context that is not plainly an image's in whole device pixels is drawn whole by the caller:
// nothing is drawn in bands.
TEST(CanvasBands, ContextsThatDoNotBandAreLeftUntouched) {
    const std::vector<CanvasOp> ops = opaque_scene(2000, 200, 200, 23);
    const pc::Slots slots;
    const pc::Images images;
    struct Case {
        const char* name;
        void (*prepare)(hc::Canvas2D&);
    };
    const Case cases[] = {
        {"a clip through part of a pixel", [](hc::Canvas2D& c) { c.clip_rect({0, 0.5, 150, 150}); }},
        {"a turned clip", [](hc::Canvas2D& c) {
             c.rotate(0.3);
             c.clip_rect({10, 10, 100, 100});
             c.rotate(-0.3);
         }},
        {"inside a layer", [](hc::Canvas2D& c) { c.begin_group(); }},
        {"too few rows", [](hc::Canvas2D& c) { c.clip_rect({0, 0, 200, 40}); }},
    };
    for (const Case& k : cases) {
        auto image = bands_background(200, 200, 1);
        auto before = image->copy();
        {
            hc::Canvas2D c(*image);
            k.prepare(c);
            pc::BandSplit split;
            EXPECT_FALSE(pc::replay_in_bands(c, ops, ops.size(), slots, images, {}, split)) << k.name;
            if (std::string(k.name) == "inside a layer") c.end_group();
        }
        image->flush();
        int x = -1, y = -1;
        EXPECT_EQ(bands_differ(*before, *image, x, y), 0) << k.name << ": first at " << x << ", " << y;
    }
}

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;

constexpr float BANDS_SIDE = 240;

// The two drawings the page shows one above the other; set before its stage starts.
const std::vector<CanvasOp>* g_left = nullptr;
const std::vector<CanvasOp>* g_right = nullptr;

struct BandsPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::CanvasBandsPage";
    static builder::ElNode view(Props&, uint32_t) {
        host::Painter left, right;
        left.drawing.ops = *g_left;
        right.drawing.ops = *g_right;
        return builder::View()
            .style_with([](kiv_core::element::style::StyleRefinement& r) {
                r.number(kiv_core::style::StyleKey::FlexGrow, 1);
            })
            .bg(kiv_core::element::style::AdaptiveColor::rgb(0xf0f0f4, 0xf0f0f4))
            .child(host::CanvasView(std::move(left)).w(BANDS_SIDE).h(BANDS_SIDE))
            .child(host::CanvasView(std::move(right)).w(BANDS_SIDE).h(BANDS_SIDE));
    }
};

}  // namespace

// On the screen of a running application: a canvas of thousands of dots, some translucent over
// others and runs of them at a global alpha, which the surface draws in bands, shows the pixels of the same dots drawn whole under it (a shadow blur
// in the transparent shadow colour draws nothing different, but keeps that canvas whole).
TEST(CanvasBands, ABandedCanvasOnScreenMatchesOneDrawnWhole) {
    const std::vector<CanvasOp> dots = opaque_scene(3000, BANDS_SIDE, BANDS_SIDE, 29, true);
    std::vector<CanvasOp> whole{shadow_blur(3)};
    whole.insert(whole.end(), dots.begin(), dots.end());
    ASSERT_TRUE(pc::bands_suit(dots, dots.size()));
    ASSERT_FALSE(pc::bands_suit(whole, whole.size()));
    g_left = &dots;
    g_right = &whole;
    kiv_platform_macos::testing::StageOptions options;
    options.width = BANDS_SIDE;
    options.height = 2 * BANDS_SIDE;
    kiv_platform_macos::testing::AppStage stage(
        kiv_core::element::component::Root::of<BandsPage>([] { return component::NoProps{}; }), std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto shot = stage.screenshot();
    ASSERT_EQ(shot->height(), int(2 * BANDS_SIDE));
    int differ = 0, painted = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < int(BANDS_SIDE); ++y)
        for (int x = 0; x < int(BANDS_SIDE); ++x) {
            const uint32_t a = shot->pixel(x, y), b = shot->pixel(x, y + int(BANDS_SIDE));
            if (a != b && differ++ == 0) first_x = x, first_y = y;
            painted += a != 0xfff0f0f4u;
        }
    EXPECT_EQ(differ, 0) << "first at " << first_x << ", " << first_y;
    EXPECT_GT(painted, int(BANDS_SIDE * BANDS_SIDE) / 4);
    // The surface drew the first canvas in bands (on a machine with more than one core) and the
    // second whole: each canvas view keeps the split its last drawing made.
    size_t canvases = 0, banded = 0;
    std::vector<kiv_platform_macos::view::KivView*> pending{stage.root_view().get()};
    while (!pending.empty()) {
        kiv_platform_macos::view::KivView* v = pending.back();
        pending.pop_back();
        if (!v) continue;
        if (const auto& canvas = v->state().parts().canvas) {
            ++canvases;
            banded += canvas->band_split.rows.size() > 2;
        }
        for (const auto& child : v->child_views()) pending.push_back(child.get());
    }
    EXPECT_EQ(canvases, 2u);
    EXPECT_EQ(banded, std::thread::hardware_concurrency() > 1 ? 1u : 0u);
    g_left = g_right = nullptr;
}

}  // namespace kiv_test::canvas_ops::bands_tests
