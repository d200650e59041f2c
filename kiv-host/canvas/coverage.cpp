#include "kiv-host/canvas/coverage.h"

#include "kiv-host/canvas/canvas.h"

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <new>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kiv_host::canvas {

namespace {

// Past these a path goes to cairo: the cells of the coverage are memory each drawing thread keeps
// (4 MB at most, a box of a million pixels), and a curve flattened into more lines than this is
// no shape of a chart.
constexpr int64_t MAX_CELLS = int64_t(1) << 20;
constexpr int64_t MAX_LINES = int64_t(1) << 16;
// Cairo holds device coordinates in 24.8 fixed point; a path reaching past that is cairo's.
constexpr double FAR = double(1 << 22);

// One byte times another over 255, rounded as the compositing of the rest of the drawing rounds.
inline uint32_t mul8(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Each byte of a pixel times `m` over 255, two bytes at a time.
inline uint32_t mul_pixel(uint32_t p, uint32_t m) {
    uint32_t rb = (p & 0xff00ffu) * m + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    uint32_t ag = ((p >> 8) & 0xff00ffu) * m + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// The bytes of two pixels added, each held at 255.
inline uint32_t add_pixel(uint32_t a, uint32_t b) {
    uint32_t rb = (a & 0xff00ffu) + (b & 0xff00ffu);
    rb = (rb | (0x1000100u - ((rb >> 8) & 0x10001u))) & 0xff00ffu;
    uint32_t ag = ((a >> 8) & 0xff00ffu) + ((b >> 8) & 0xff00ffu);
    ag = (ag | (0x1000100u - ((ag >> 8) & 0x10001u))) & 0xff00ffu;
    return rb | (ag << 8);
}

// A colour part as cairo takes it to a byte of a premultiplied pixel: to 16 bits, rounded, then
// the high byte.
inline uint32_t byte_of(double v) { return uint32_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8; }

// A winding area as a coverage byte: whole where the path winds round at least once.
inline uint32_t byte_of_cover(float area) {
    const float cover = std::abs(area);
    return cover >= 1 ? 255u : uint32_t(cover * 255.0f + 0.5f);
}

// The coverage of a path over a box of device pixels. Each line crossing a pixel row adds, in
// each cell it passes, its height there times the part of the cell right of it, and the rest of
// its height to the next cell: summed along a row from the left, the cells give each pixel's
// winding area, exact for the lines (where edges of the path meet within a pixel, the areas add).
class Coverage {
public:
    // Readies the cells for a box; throws std::bad_alloc, the cells as they were, when there is
    // no memory for them.
    void begin(int width, int height) {
        const size_t stride = size_t(width) + 2;
        const size_t cells = stride * size_t(height);
        // Kept zero between fills: a fill clears the cells it touched as it reads them.
        if (m_cells.size() < cells) m_cells.resize(cells, 0.0f);
        if (m_mask.size() < size_t(width) + 4) m_mask.resize(size_t(width) + 4);
        m_lo.resize(size_t(height));
        m_hi.resize(size_t(height));
        m_w = width;
        m_h = height;
        m_stride = stride;
        std::fill(m_lo.begin(), m_lo.begin() + height, width + 2);
        std::fill(m_hi.begin(), m_hi.begin() + height, -1);
    }

    // A line in box coordinates (pixel (0, 0) is the box's first).
    void line(double xa, double ya, double xb, double yb) {
        if (ya == yb) return;
        float dir = 1;
        if (ya > yb) {
            std::swap(xa, xb), std::swap(ya, yb);
            dir = -1;
        }
        if (yb <= 0 || ya >= m_h) return;
        const double dxdy = (xb - xa) / (yb - ya);
        const double x_top = ya < 0 ? xa - dxdy * ya : xa, y_top = std::max(ya, 0.0);
        const double y_end = std::min(yb, double(m_h));
        const double x_end = yb > m_h ? xa + dxdy * (m_h - ya) : xb;
        int row = int(y_top);
        const int last = std::min(m_h - 1, int(std::ceil(y_end)) - 1);
        double x = x_top, y = y_top;
        // Most lines lie within the box's columns, and need no splitting at its sides.
        const bool inside = std::min(x_top, x_end) >= 0 && std::max(x_top, x_end) <= m_w;
        for (; row <= last; ++row) {
            const double ny = std::min(y_end, row + 1.0);
            const double nx = ny == y_end ? x_end : xa + dxdy * (ny - ya);
            if (inside)
                in_cells(row, x, y - row, nx, ny - row, dir);
            else
                in_row(row, x, y - row, nx, ny - row, dir);
            x = nx, y = ny;
        }
    }

    // Lays `color` over `pixels` (the box's first pixel, rows `stride` bytes apart) through the
    // coverage, and leaves the cells clear.
    void put_down(uint8_t* pixels, int stride, uint32_t color) {
        uint8_t* mask = m_mask.data();
        // The pixels of a fresh image are memory the system hands over as it is first touched.
        // Read first, a page is the shared page of zeros, and the write after must take that
        // mapping back from every processor the process runs on: each page is touched by a
        // write first instead (adding nothing to a pixel), which maps it as the process's own.
        uintptr_t page = UINTPTR_MAX;
        const auto own_page = [&page](uint32_t* p) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(p) >> 12;
            if (at == page) return;
            page = at;
            __atomic_fetch_add(p, 0u, __ATOMIC_RELAXED);
        };
        for (int r = 0; r < m_h; ++r) {
            const int lo = m_lo[size_t(r)], hi = m_hi[size_t(r)];
            if (hi < lo) continue;
            float* cells = m_cells.data() + size_t(r) * m_stride;
            const int end = std::min(hi, m_w - 1);
            uint32_t* row = reinterpret_cast<uint32_t*>(pixels + size_t(r) * size_t(stride));
            if (end >= lo) {
                own_page(row + lo);
                for (uintptr_t next = (reinterpret_cast<uintptr_t>(row + lo) | 4095) + 1;
                     next <= reinterpret_cast<uintptr_t>(row + end); next += 4096)
                    own_page(reinterpret_cast<uint32_t*>(next));
            }
            float sum = 0;
            if (end - lo < 8) {
                // A row of a thin shape's few pixels: no use setting up four at a time.
                for (int x = lo; x <= end; ++x) {
                    sum += cells[x];
                    cells[x] = 0;
                    const uint32_t m = byte_of_cover(sum);
                    if (m == 0) continue;
                    const uint32_t s = mul_pixel(color, m);
                    row[x] = add_pixel(s, mul_pixel(row[x], 255 - (s >> 24)));
                }
                for (int x = std::max(lo, end + 1); x <= hi; ++x) cells[x] = 0;
                continue;
            }
            for (int x = lo; x <= end; ++x) {
                sum += cells[x];
                mask[x] = uint8_t(byte_of_cover(sum));
            }
            std::fill(cells + lo, cells + hi + 1, 0.0f);
            blend(row, mask, lo, end + 1, color);
        }
    }

    // Drops what was accumulated, leaving the cells clear.
    void abandon() {
        for (int r = 0; r < m_h; ++r) {
            const int lo = m_lo[size_t(r)], hi = m_hi[size_t(r)];
            if (hi >= lo) std::fill(m_cells.data() + size_t(r) * m_stride + lo, m_cells.data() + size_t(r) * m_stride + hi + 1, 0.0f);
        }
    }

private:
    // A piece of a line within row `row`, from (xa, va) to (xb, vb), v the height within the row
    // (va < vb), `dir` whether the line goes down or up. Left of the box a piece counts at its left
    // edge, right of it at its right edge: what lies there reaches the box's pixels only through
    // the winding it adds to those right of it.
    void in_row(int row, double xa, double va, double xb, double vb, float dir) {
        const double w = m_w;
        if (xa >= 0 && xb >= 0 && xa <= w && xb <= w) return in_cells(row, xa, va, xb, vb, dir);
        const auto cross = [&](double at) { return va + (vb - va) * (at - xa) / (xb - xa); };
        // Split where the piece crosses the box's sides.
        if ((xa < 0) != (xb < 0)) {
            const double v = cross(0);
            if (xa < 0) {
                in_cells(row, 0, va, 0, v, dir), xa = 0, va = v;
            } else {
                in_row(row, xa, va, 0, v, dir);
                return in_cells(row, 0, v, 0, vb, dir);
            }
        }
        if ((xa > w) != (xb > w)) {
            const double v = cross(w);
            if (xa > w) {
                in_cells(row, w, va, w, v, dir), xa = w, va = v;
            } else {
                in_cells(row, xa, va, w, v, dir);
                return in_cells(row, w, v, w, vb, dir);
            }
        }
        in_cells(row, std::clamp(xa, 0.0, w), va, std::clamp(xb, 0.0, w), vb, dir);
    }

    // A piece within the box's columns (0 <= x <= width), walked cell by cell.
    void in_cells(int row, double xa, double va, double xb, double vb, float dir) {
        float* cells = m_cells.data() + size_t(row) * m_stride;
        const auto add = [cells, dir](int c, double x0, double v0, double x1, double v1) {
            const float dv = float(v1 - v0) * dir;
            const float f = float((x0 + x1) * 0.5 - c);
            cells[c] += dv * (1 - f);
            cells[c + 1] += dv * f;
        };
        int& lo = m_lo[size_t(row)];
        int& hi = m_hi[size_t(row)];
        {
            // Within one cell, as the pieces of a steep line mostly are.
            const int c = std::min(int(std::min(xa, xb)), m_w);
            if (std::max(xa, xb) <= c + 1) {
                add(c, xa, va, xb, vb);
                lo = std::min(lo, c);
                hi = std::max(hi, c + 1);
                return;
            }
        }
        const int first = xb >= xa ? std::min(int(xa), m_w) : std::max(std::min(int(std::ceil(xa)) - 1, m_w), 0);
        int c = first;
        if (xb > xa) {
            if (xb <= c + 1) {
                add(c, xa, va, xb, vb);
            } else {
                const double dvdx = (vb - va) / (xb - xa);
                double x = xa, v = va;
                while (xb > c + 1) {
                    const double nx = c + 1;
                    const double nv = va + (nx - xa) * dvdx;
                    add(c, x, v, nx, nv);
                    ++c, x = nx, v = nv;
                }
                add(c, x, v, xb, vb);
            }
        } else if (xb < xa && xb < c) {
            const double dvdx = (vb - va) / (xb - xa);
            double x = xa, v = va;
            while (xb < c) {
                const double nx = c;
                const double nv = va + (nx - xa) * dvdx;
                add(c, x, v, nx, nv);
                --c, x = nx, v = nv;
            }
            add(c, x, v, xb, vb);
        } else {
            add(c, xa, va, xb, vb);
        }
        lo = std::min(lo, std::min(first, c));
        hi = std::max(hi, std::max(first, c) + 1);
    }

    // `color` laid over the pixels of `row` from `from` to `to` through their coverage bytes:
    // the colour's parts times the coverage, and what was there times what that leaves of it.
    static void blend(uint32_t* row, const uint8_t* mask, int from, int to, uint32_t color) {
        int x = from;
#if defined(__SSE2__)
        // Four pixels at a time in 16-bit lanes, rounding as one pixel at a time does.
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), full = _mm_set1_epi16(255);
        const __m128i paint = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
        const auto times = [&](__m128i a, __m128i b) {
            const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), half);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        const auto over = [&](__m128i under, __m128i cover) {
            const __m128i s = times(paint, cover);
            const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            return _mm_add_epi16(s, times(under, _mm_sub_epi16(full, sa)));
        };
        for (; x + 4 <= to; x += 4) {
            uint32_t four;
            std::memcpy(&four, mask + x, 4);
            if (four == 0) continue;
            const __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
            const __m128i m2 = _mm_unpacklo_epi16(m, m);
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i lo = over(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(m2, m2));
            const __m128i hi = over(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(m2, m2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; x < to; ++x) {
            const uint32_t m = mask[x];
            if (m == 0) continue;
            const uint32_t s = mul_pixel(color, m);
            row[x] = add_pixel(s, mul_pixel(row[x], 255 - (s >> 24)));
        }
    }

    int m_w = 0, m_h = 0;
    size_t m_stride = 0;
    std::vector<uint8_t> m_mask;
    std::vector<float> m_cells;
    std::vector<int> m_lo, m_hi;
};

// How many lines a cubic flattens into so that none strays more than `tolerance` from it: a line
// across a parameter step h strays at most h² / 8 times the curve's largest second derivative,
// which is at most six times the larger of its control polygon's two second differences.
int lines_of(const geometry::Point p[4], double tolerance) {
    const double ax = p[0].x - 2 * p[1].x + p[2].x, ay = p[0].y - 2 * p[1].y + p[2].y;
    const double bx = p[1].x - 2 * p[2].x + p[3].x, by = p[1].y - 2 * p[2].y + p[3].y;
    const double second = 6 * std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
    const double n = std::ceil(std::sqrt(second / (8 * tolerance)));
    return std::max(1, int(std::min(n, double(MAX_LINES) + 1)));
}

}  // namespace

bool fill_by_coverage(cairo_t* cr, const Path& path, const Color& color) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT)
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != std::floor(ox) || oy != std::floor(oy) || std::abs(ox) > FAR || std::abs(oy) > FAR) return false;
    const double tolerance = cairo_get_tolerance(cr);
    if (!(tolerance > 0)) return false;

    // The path in target pixels, and its reach.
    // Taken to cairo's grid of 1/256 pixel, as its fill takes them: a path moved by whole pixels
    // then covers the same, whatever rounding the move left in the transform.
    const auto snap = [](double v) { return std::nearbyint(v * 256) / 256; };
    const auto device = [&](geometry::Point p) {
        return geometry::Point{snap(m.xx * p.x + m.x0) + ox, snap(m.yy * p.y + m.y0) + oy};
    };
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    int64_t lines = 0;
    // Cairo fills a path of straight sides along the axes, a box, exactly by its own means.
    bool boxes = true;
    {
        geometry::Point at{}, start{};
        for (const auto& c : path.commands()) {
            if (boxes && c.verb != Path::Verb::Close) {
                const geometry::Point p = device(c.p[0]);
                boxes = c.verb == Path::Verb::Move || (c.verb == Path::Verb::Line && (p.x == at.x || p.y == at.y));
            }
            if (boxes && c.verb == Path::Verb::Close) boxes = at.x == start.x || at.y == start.y;
            const int n = c.verb == Path::Verb::Cubic ? 3 : c.verb == Path::Verb::Close ? 0 : 1;
            for (int i = 0; i < n; ++i) {
                const geometry::Point p = device(c.p[i]);
                if (!(std::abs(p.x) < FAR && std::abs(p.y) < FAR)) return false;
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            switch (c.verb) {
            case Path::Verb::Move: lines += 1, at = start = device(c.p[0]); break;
            case Path::Verb::Line: lines += 1, at = device(c.p[0]); break;
            case Path::Verb::Cubic: {
                const geometry::Point q[4] = {at, device(c.p[0]), device(c.p[1]), device(c.p[2])};
                lines += lines_of(q, tolerance);
                at = q[3];
                break;
            }
            case Path::Verb::Close: lines += 1, at = start; break;
            }
            if (lines > MAX_LINES) return false;
        }
    }
    if (!(x1 >= x0)) return true;  // no points: nothing to fill
    if (boxes) return false;

    // The pixels it may change: the target's, within the clip.
    int bx0 = 0, by0 = 0, bx1 = cairo_image_surface_get_width(target), by1 = cairo_image_surface_get_height(target);
    {
        cairo_identity_matrix(cr);
        cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
        cairo_set_matrix(cr, &m);
        const bool one = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles <= 1;
        if (one && clip->num_rectangles == 1) {
            const cairo_rectangle_t& r = clip->rectangles[0];
            bx0 = std::max(bx0, int(r.x + ox)), by0 = std::max(by0, int(r.y + oy));
            bx1 = std::min(bx1, int(r.x + r.width + ox)), by1 = std::min(by1, int(r.y + r.height + oy));
        } else if (one) {
            bx1 = bx0;  // all clipped away
        }
        cairo_rectangle_list_destroy(clip);
        if (!one) return false;
    }
    bx0 = std::max(bx0, int(std::floor(x0))), by0 = std::max(by0, int(std::floor(y0)));
    bx1 = std::min(bx1, int(std::ceil(x1))), by1 = std::min(by1, int(std::ceil(y1)));
    if (bx1 <= bx0 || by1 <= by0) return true;
    const int w = bx1 - bx0, h = by1 - by0;
    if (int64_t(w + 2) * h > MAX_CELLS) return false;

    thread_local Coverage coverage;
    try {
        coverage.begin(w, h);
    } catch (const std::bad_alloc&) {
        return false;  // no memory for the cells: cairo fills it, or fails as it fails
    }
    {
        // The curves are flattened in target pixels, and the lines moved to the box's corner
        // by whole pixels, which is exact: a path covers the same pixels whatever box it is in.
        const auto local = [&](geometry::Point p) { return geometry::Point{p.x - bx0, p.y - by0}; };
        geometry::Point at{}, start{};
        bool open = false;
        const auto to = [&](geometry::Point p) {
            const geometry::Point a = local(at), b = local(p);
            coverage.line(a.x, a.y, b.x, b.y);
            at = p;
        };
        for (const auto& c : path.commands()) {
            switch (c.verb) {
            case Path::Verb::Move:
                if (open) to(start);
                at = start = device(c.p[0]);
                open = true;
                break;
            case Path::Verb::Line: to(device(c.p[0])); break;
            case Path::Verb::Cubic: {
                const geometry::Point q[4] = {at, device(c.p[0]), device(c.p[1]), device(c.p[2])};
                const int n = lines_of(q, tolerance);
                for (int i = 1; i < n; ++i) {
                    const double t = double(i) / n, u = 1 - t;
                    const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
                    to({a * q[0].x + b * q[1].x + cc * q[2].x + d * q[3].x, a * q[0].y + b * q[1].y + cc * q[2].y + d * q[3].y});
                }
                to(q[3]);
                break;
            }
            case Path::Verb::Close:
                to(start);
                break;
            }
        }
        if (open) to(start);
    }

    const double r = std::clamp(color.r, 0.0, 1.0), g = std::clamp(color.g, 0.0, 1.0),
                 b = std::clamp(color.b, 0.0, 1.0), a = std::clamp(color.a, 0.0, 1.0);
    const uint32_t pixel = (byte_of(a) << 24) | (byte_of(r * a) << 16) | (byte_of(g * a) << 8) | byte_of(b * a);
    if (pixel == 0) {
        coverage.abandon();
        return true;  // a transparent colour over what is there changes nothing
    }
    cairo_surface_flush(target);
    uint8_t* data = cairo_image_surface_get_data(target);
    if (!data) {
        coverage.abandon();
        return false;
    }
    const int stride = cairo_image_surface_get_stride(target);
    coverage.put_down(data + size_t(by0) * size_t(stride) + size_t(bx0) * 4, stride, pixel);
    cairo_surface_mark_dirty_rectangle(target, bx0, by0, w, h);
    return true;
}

}  // namespace kiv_host::canvas
