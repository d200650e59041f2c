#include "kiv-platform-macos/canvas/rect_fill.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv_platform_macos::canvas {

namespace {

// Cairo keeps device coordinates in 24.8 fixed point; a rectangle past this many pixels from the
// origin is left to cairo, whatever it makes of it.
constexpr double RECT_FILL_REACH = 1 << 22;
// The largest device offset taken, which keeps a moved rectangle in range too.
constexpr double RECT_FILL_OFFSET_MAX = 1 << 21;

// x·a/255 for each of the two 8-bit channels in the low bytes of each half of `x`, rounded as the
// image compositor rounds it.
inline uint32_t rect_fill_mul2(uint32_t x, uint32_t a) {
    uint32_t t = (x & 0x00ff00ffu) * a + 0x007f007fu;
    t += (t >> 8) & 0x00ff00ffu;
    return (t >> 8) & 0x00ff00ffu;
}

// The opaque colour `s` laid over `d` through a coverage of a/255.
inline uint32_t rect_fill_over(uint32_t s, uint32_t a, uint32_t d) {
    const uint32_t na = 255 - a;
    const uint32_t rb = rect_fill_mul2(s, a) + rect_fill_mul2(d, na);
    const uint32_t ag = rect_fill_mul2(s >> 8, a) + rect_fill_mul2(d >> 8, na);
    return rb | (ag << 8);
}

// A pixel's coverage by a rectangle whose overlaps with its column and row are cx and cy (each in
// 1/256 of a pixel).
inline uint32_t rect_fill_coverage(int32_t cx, int32_t cy) {
    return std::min<uint32_t>(255u, (uint32_t(cx) * uint32_t(cy)) >> 8);
}

int32_t rect_fill_fixed(double v) { return int32_t(std::lrint(v * 256)); }

// `s` over the n pixels from p, through one coverage: the run a thin rectangle covers whole in one
// column of a transposed image. Byte by byte, which the compiler does many at a time.
void rect_fill_run(uint32_t* p, int n, uint32_t s, uint32_t a) {
    if (a == 255) return std::fill(p, p + n, s);
    if (a == 0) return;
    const uint32_t over_nothing = rect_fill_over(s, a, 0);
    uint8_t head[4];
    std::memcpy(head, &over_nothing, 4);
    const uint32_t na = 255 - a;
    uint8_t* b = reinterpret_cast<uint8_t*>(p);
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c) {
            const uint32_t t = uint32_t(b[4 * k + c]) * na + 0x7f;
            b[4 * k + c] = uint8_t(head[c] + ((t + (t >> 8)) >> 8));
        }
}

// A rectangle (clipped to the pixels at hand) on a transposed image: column i of the image is the
// `height` pixels from columns + (i - left) * height, its row `top` first.
void rect_fill_box_transposed(uint32_t* columns, int left, int top, int height, int32_t x0, int32_t y0, int32_t x1,
                              int32_t y1, uint32_t s) {
    const int i0 = x0 >> 8, i1 = (x1 + 255) >> 8, j0 = y0 >> 8, j1 = (y1 + 255) >> 8;
    const int32_t top_cover = std::min(y1, (j0 + 1) << 8) - y0;
    const int32_t bottom_cover = j1 - 1 > j0 ? y1 - ((j1 - 1) << 8) : 0;
    for (int i = i0; i < i1; ++i) {
        const int32_t cx = std::min(x1, (i + 1) << 8) - std::max(x0, i << 8);
        uint32_t* column = columns + ptrdiff_t(i - left) * height - top;
        const auto put = [&](int j, int32_t cy) {
            const uint32_t a = rect_fill_coverage(cx, cy);
            if (a == 255)
                column[j] = s;
            else if (a != 0)
                column[j] = rect_fill_over(s, a, column[j]);
        };
        put(j0, top_cover);
        if (j1 - 1 == j0) continue;
        rect_fill_run(column + j0 + 1, j1 - j0 - 2, s, rect_fill_coverage(cx, 256));
        put(j1 - 1, bottom_cover);
    }
}

void rect_fill_box(uint8_t* data, int stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t s) {
    const int i0 = x0 >> 8, i1 = (x1 + 255) >> 8, j0 = y0 >> 8, j1 = (y1 + 255) >> 8;
    // The overlap of the first and last column; the columns between are covered whole.
    const int32_t first = std::min(x1, (i0 + 1) << 8) - x0;
    const int32_t last = i1 - 1 > i0 ? x1 - ((i1 - 1) << 8) : first;
    for (int j = j0; j < j1; ++j) {
        const int32_t cy = std::min(y1, (j + 1) << 8) - std::max(y0, j << 8);
        uint32_t* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(j) * stride);
        const auto put = [&](int i, int32_t cx) {
            const uint32_t a = rect_fill_coverage(cx, cy);
            if (a == 255)
                row[i] = s;
            else if (a != 0)
                row[i] = rect_fill_over(s, a, row[i]);
        };
        put(i0, first);
        if (i1 - 1 == i0) continue;
        const uint32_t a = rect_fill_coverage(256, cy);
        if (a == 255)
            std::fill(row + i0 + 1, row + i1 - 1, s);
        else if (a != 0)
            for (int i = i0 + 1; i < i1 - 1; ++i) row[i] = rect_fill_over(s, a, row[i]);
        put(i1 - 1, last);
    }
}

// Whether the pixels written here are the ones cairo's fills leave on this system (its image
// compositor's rounding is a property of the pixman build it runs on): a row of rectangles of known
// coverage over known pixels, filled by cairo and compared. Checked once.
bool rect_fill_agrees() {
    static const bool agrees = [] {
        constexpr int N = 256, ROWS = 3;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, N, ROWS);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return false;
        }
        cairo_surface_flush(surface);
        uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<uint32_t> expected(size_t(N) * ROWS);
        uint32_t seed = 0x2545f491u;
        const auto next = [&seed] {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            return seed;
        };
        // Each pixel's rectangle, in 1/256 of a pixel from the pixel's corner.
        struct Cover {
            uint32_t x0, x1, y0, y1;
        };
        std::vector<uint32_t> colours(size_t(N) * ROWS);
        std::vector<Cover> cover(size_t(N) * ROWS);
        for (int j = 0; j < ROWS; ++j) {
            for (int i = 0; i < N; ++i) {
                const size_t k = size_t(j) * N + size_t(i);
                // Row 0: every byte as each channel of a whole pixel; row 1: partial widths over
                // opaque and translucent pixels; row 2: partial widths and heights, the rectangle
                // at the pixel's top left or its bottom right (the edges and corners of a fill).
                const uint32_t v = uint32_t(i);
                colours[k] = j == 0 ? 0xff000000u | (v << 16) | (((v + 85) & 255) << 8) | ((v + 170) & 255)
                                    : 0xff000000u | (next() & 0xffffff);
                const uint32_t cx = j == 0 ? 256 : 1 + next() % 255;
                const uint32_t cy = j == 2 ? 1 + next() % 256 : 256;
                cover[k] = i % 2 && j == 2 ? Cover{256 - cx, 256, 256 - cy, 256} : Cover{0, cx, 0, cy};
                const uint32_t alpha = j >= 1 && i % 3 == 1 ? next() & 255 : 255;
                uint32_t d = alpha << 24;
                for (int c = 0; c < 24; c += 8) d |= (next() % (alpha + 1)) << c;
                reinterpret_cast<uint32_t*>(data + j * stride)[i] = d;
                expected[k] = cx == 256 && cy == 256
                                  ? colours[k]
                                  : rect_fill_over(colours[k], rect_fill_coverage(int32_t(cx), int32_t(cy)), d);
            }
        }
        cairo_surface_mark_dirty(surface);
        cairo_t* cr = cairo_create(surface);
        for (int j = 0; j < ROWS; ++j)
            for (int i = 0; i < N; ++i) {
                const size_t k = size_t(j) * N + size_t(i);
                const uint32_t c = colours[k];
                const Cover& r = cover[k];
                cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, 1);
                cairo_move_to(cr, i + r.x0 / 256.0, j + r.y0 / 256.0);
                cairo_line_to(cr, i + r.x1 / 256.0, j + r.y0 / 256.0);
                cairo_line_to(cr, i + r.x1 / 256.0, j + r.y1 / 256.0);
                cairo_line_to(cr, i + r.x0 / 256.0, j + r.y1 / 256.0);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        bool same = true;
        for (int j = 0; j < ROWS; ++j)
            for (int i = 0; i < N; ++i)
                same = same && reinterpret_cast<const uint32_t*>(data + j * stride)[i] == expected[size_t(j) * N + size_t(i)];
        cairo_surface_destroy(surface);
        return same;
    }();
    return agrees;
}

}  // namespace

bool RectFills::ready() {
    if (m_ready) return *m_ready;
    m_ready = false;
    m_clips.clear();
    if (!rect_fill_agrees()) return false;
    cairo_t* cr = m_context.context();
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    // A device offset of whole pixels (an image holding a part of a larger one) moves every pixel
    // alike; the rectangles keep the coordinates they have without it.
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (dx != std::floor(dx) || dy != std::floor(dy) || !(std::abs(dx) <= RECT_FILL_OFFSET_MAX) ||
        !(std::abs(dy) <= RECT_FILL_OFFSET_MAX) || sx != 1 || sy != 1)
        return false;
    m_dx = int32_t(dx), m_dy = int32_t(dy);
    if (cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    // The clip in pixels, met with the image's bounds so that no clip at all is one rectangle too.
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, -m_dx, -m_dy, width, height);
    cairo_clip(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool whole = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                r.height == std::floor(r.height);
        // In the image's own pixels.
        const int x0 = std::max(int(r.x) + m_dx, 0), y0 = std::max(int(r.y) + m_dy, 0);
        const int x1 = std::min(int(r.x + r.width) + m_dx, width), y1 = std::min(int(r.y + r.height) + m_dy, height);
        if (whole && x1 > x0 && y1 > y0) m_clips.push_back({x0, y0, x1, y1});
    }
    cairo_rectangle_list_destroy(list);
    if (!whole) m_clips.clear();
    m_ready = whole;
    return whole;
}

bool RectFills::add(double x0, double y0, double x1, double y1, uint32_t argb) {
    if ((argb >> 24) != 255 || !ready()) return false;
    cairo_t* cr = m_context.context();
    // The corners as cairo places the path's points: the same transform, the same rounding.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    for (double v : {x0, y0, x1, y1})
        if (!(std::abs(v) < RECT_FILL_REACH)) return false;
    const int32_t ox = m_dx * 256, oy = m_dy * 256;
    Box b{rect_fill_fixed(std::min(x0, x1)) + ox, rect_fill_fixed(std::min(y0, y1)) + oy,
          rect_fill_fixed(std::max(x0, x1)) + ox, rect_fill_fixed(std::max(y0, y1)) + oy, argb};
    if (b.x1 > b.x0 && b.y1 > b.y0) m_boxes.push_back(b);
    return true;
}

void RectFills::write() {
    cairo_surface_t* target = cairo_get_group_target(m_context.context());
    cairo_surface_flush(target);
    uint8_t* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    std::vector<Box> clipped;
    for (const Clip& c : m_clips) {
        const int32_t cx0 = c.x0 << 8, cy0 = c.y0 << 8, cx1 = c.x1 << 8, cy1 = c.y1 << 8;
        clipped.clear();
        int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
        // Pixels of rectangles one or two pixels wide, which row by row cost a step to the next
        // row each.
        double thin = 0;
        for (const Box& box : m_boxes) {
            const Box k{std::max(box.x0, cx0), std::max(box.y0, cy0), std::min(box.x1, cx1), std::min(box.y1, cy1),
                        box.argb};
            if (k.x1 <= k.x0 || k.y1 <= k.y0) continue;
            clipped.push_back(k);
            const int i0 = k.x0 >> 8, i1 = (k.x1 + 255) >> 8, j0 = k.y0 >> 8, j1 = (k.y1 + 255) >> 8;
            l = std::min(l, i0), t = std::min(t, j0), r = std::max(r, i1), b = std::max(b, j1);
            if (i1 - i0 <= 2) thin += double(i1 - i0) * double(j1 - j0);
        }
        if (clipped.empty()) continue;
        left = std::min(left, l), top = std::min(top, t), right = std::max(right, r), bottom = std::max(bottom, b);
        const int w = r - l, h = b - t;
        if (thin <= 2.0 * double(w) * double(h)) {
            for (const Box& k : clipped) rect_fill_box(data, stride, k.x0, k.y0, k.x1, k.y1, k.argb);
            continue;
        }
        // Mostly thin rectangles: drawn on the area turned on its side, where each one's column is
        // one run of neighbouring pixels.
        m_columns.resize(size_t(w) * size_t(h));
        for (int j = 0; j < h; ++j) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(data + ptrdiff_t(t + j) * stride) + l;
            for (int i = 0; i < w; ++i) m_columns[size_t(i) * size_t(h) + size_t(j)] = row[i];
        }
        for (const Box& k : clipped) rect_fill_box_transposed(m_columns.data(), l, t, h, k.x0, k.y0, k.x1, k.y1, k.argb);
        for (int j = 0; j < h; ++j) {
            uint32_t* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(t + j) * stride) + l;
            for (int i = 0; i < w; ++i) row[i] = m_columns[size_t(i) * size_t(h) + size_t(j)];
        }
    }
    m_boxes.clear();
    // Marked in device space, which the offset moves onto the image's pixels.
    if (right > left) cairo_surface_mark_dirty_rectangle(target, left - m_dx, top - m_dy, right - left, bottom - top);
}

}  // namespace kiv_platform_macos::canvas
