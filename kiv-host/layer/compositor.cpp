#include "kiv-host/layer/compositor.h"

#include "kiv-core/time/current_clock.h"
#include "kiv-host/canvas/blur.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/loop/side_by_side.h"
#include "kiv-layout/tree/stack_room.h"

#include <cairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

namespace kiv_host::layer {

using canvas::Color;
using canvas::Image;
using geometry::Affine;
using geometry::Point;
using geometry::Rect;
using geometry::Transform3D;

// The columns [first, last) of one row of a backing that hold any pixel that is not clear; empty
// when first >= last.
struct RowSpan {
    int32_t first = 0, last = 0;
};

// A backing's painted columns, row by row, and (while they are few) their pixels one after another,
// so that laying them over the target reads one run of memory, not a line of each row of the box.
struct PaintedRows {
    std::vector<RowSpan> spans;
    // Where each row begins in `pixels`; empty when not gathered.
    std::vector<uint32_t> at;
    // Row after row: a word with the row's first painted column in its low half and one past its
    // last in its high half, then the pixels between them. Read in order, the rows of a run need
    // nothing but this one stream.
    std::vector<uint32_t> pixels;
    // Whether the backing's last drawing cast a shadow: a part of it is then drawn whole (see
    // `redraw_now`).
    bool shadowed = false;
};

namespace {

// The longest side, in device pixels, of a draw delegate's backing kept whole (see backing_area).
constexpr double DELEGATE_BACKING_SIDE = 4096;
// The bytes all kept delegate backings of one compositor may hold together. Every chart mark canvas or
// text view spans its whole box, so tens of thousands of them would ask for tens of gigabytes (a delegate
// that says what part of its box it paints keeps pixels for that part alone); past this budget a
// delegate draws the part shown into a scratch image each time it is drawn (see draw_backing). What a
// backing's rows gather of its pixels (see gather_rows) comes on top: at most a quarter of these bytes
// more, and 16 bytes a row.
constexpr size_t DELEGATE_BACKING_BUDGET = size_t(256) << 20;

// The values a layer shows at one time: its model values with running animations applied.
struct Presented {
    double opacity = 1;
    Transform3D transform;
    Rect frame;
    Color background;
    Color border_color;
    double corner_radius = 0;
    double fade = 1;  // progress of a cross-fade; 1 without one
};

Presented present(const Layer& l, double time) {
    Presented p{l.opacity(),          l.transform(),    l.frame(),
                l.background_color(), l.border_color(), l.corner_radius()};
    for (const auto& [key, a] : l.animations()) {
        auto v = a.value_at(time);
        if (!v) continue;
        switch (a.property) {
        case AnimatedProperty::Opacity:
            if (auto* d = std::get_if<double>(&*v)) p.opacity = std::clamp(*d, 0.0, 1.0);
            break;
        case AnimatedProperty::Transform:
            if (auto* t = std::get_if<Transform3D>(&*v)) p.transform = *t;
            break;
        case AnimatedProperty::Position:
            if (auto* q = std::get_if<Point>(&*v)) p.frame.x = q->x, p.frame.y = q->y;
            break;
        case AnimatedProperty::BackgroundColor:
            if (auto* c = std::get_if<Color>(&*v)) p.background = *c;
            break;
        case AnimatedProperty::BorderColor:
            if (auto* c = std::get_if<Color>(&*v)) p.border_color = *c;
            break;
        case AnimatedProperty::CornerRadius:
            if (auto* d = std::get_if<double>(&*v)) p.corner_radius = std::max(0.0, *d);
            break;
        }
    }
    if (l.fade()) p.fade = l.fade()->progress(time);
    return p;
}

// A signature of what a layer looks like, compared with the last frame's. A word at a time: each
// word is scrambled on its own before it joins the running value, so that the many numbers of a
// large tree's layers cost a few steps each rather than one per byte.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    static uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    void add(uint64_t v) {
        v *= 0x87c37b91114253d5ull;
        v = rotl(v, 31);
        v *= 0x4cf5ad432745937full;
        h ^= v;
        h = rotl(h, 27) * 5 + 0x52dce729;
    }
    void add(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        add(bits);
    }
    void add(const Transform3D& t) {
        for (auto& row : t.m) {
            for (double d : row) add(d);
        }
    }
    void add(const Rect& r) { add(r.x), add(r.y), add(r.width), add(r.height); }
    void add(const Color& c) { add(c.r), add(c.g), add(c.b), add(c.a); }
};

// Whether a transform maps the plane alone: no depth, no perspective.
bool planar(const Transform3D& t) {
    const auto& m = t.m;
    return m[0][2] == 0 && m[1][2] == 0 && m[2][0] == 0 && m[2][1] == 0 && m[2][2] == 1 && m[2][3] == 0 &&
           m[3][0] == 0 && m[3][1] == 0 && m[3][2] == 0 && m[3][3] == 1;
}

// `a.after(b)`: for two transforms of the plane alone the same sums in the same order, less their
// terms that are zero (so the same values), for the tens of thousands of layers a frame measures.
Transform3D after(const Transform3D& a, const Transform3D& b) {
    if (!planar(a) || !planar(b)) return a.after(b);
    Transform3D r;
    const auto &x = a.m, &y = b.m;
    r.m[0][0] = x[0][0] * y[0][0] + x[0][1] * y[1][0];
    r.m[0][1] = x[0][0] * y[0][1] + x[0][1] * y[1][1];
    r.m[0][3] = x[0][0] * y[0][3] + x[0][1] * y[1][3] + x[0][3];
    r.m[1][0] = x[1][0] * y[0][0] + x[1][1] * y[1][0];
    r.m[1][1] = x[1][0] * y[0][1] + x[1][1] * y[1][1];
    r.m[1][3] = x[1][0] * y[0][3] + x[1][1] * y[1][3] + x[1][3];
    return r;
}

// The layer's transform in its superlayer's child space (anchor, frame origin and transform).
Transform3D local_matrix(const Layer& l, const Presented& p) {
    const double ax = l.anchor_point().x * p.frame.width, ay = l.anchor_point().y * p.frame.height;
    // Most layers have no transform of their own: the product below, its sums as it makes them.
    if (p.transform.is_identity()) return Transform3D::translation(-ax + (p.frame.x + ax), -ay + (p.frame.y + ay));
    return after(after(Transform3D::translation(p.frame.x + ax, p.frame.y + ay), p.transform),
                 Transform3D::translation(-ax, -ay));
}

// From the layer's own space into the space its sublayers' frames are in.
Transform3D child_matrix(const Layer& l, const Presented& p) {
    Transform3D m;
    if (!l.sublayer_transform().is_identity()) {
        const double cx = p.frame.width / 2, cy = p.frame.height / 2;
        m = after(after(Transform3D::translation(cx, cy), l.sublayer_transform()), Transform3D::translation(-cx, -cy));
    }
    return after(m, Transform3D::translation(-l.bounds_origin().x, -l.bounds_origin().y));
}

// Layers of a large tree lie apart in memory, each with the record its compositor keeps (see
// `Layer::composited`) and its drawing's own part in other places: a walk of tens of thousands of
// sublayers asks for the next ones' lines ahead of reaching them, rather than waiting on each.
constexpr size_t RECORD_LINES_BYTES = 384;
void prefetch_lines(const void* p, size_t bytes) {
    const char* at = static_cast<const char*>(p);
    for (size_t i = 0; i < bytes; i += 64) __builtin_prefetch(at + i);
}
// The layer two further on, and the record and drawing of the next one, whose layer the step
// before asked for.
void prefetch_ahead(const Layer* next, const Layer* after) {
    if (after) prefetch_lines(after, sizeof(Layer));
    if (next) {
        if (const void* record = next->composited()) prefetch_lines(record, RECORD_LINES_BYTES);
        __builtin_prefetch(&next->draw_delegate());
    }
}

// Sublayers in drawing order: by z position, ties in list order. Most lists are in order already
// (all at one z), and are walked as they stand: a walk of a large tree would otherwise make a list
// for every layer it passes.
class ordered {
public:
    explicit ordered(const Layer& l) : m_list(l.sublayers()) {
        const auto& list = m_list;
        for (size_t i = 1; i < list.size(); ++i) {
            if (list[i]->z_position() < list[i - 1]->z_position()) {
                m_sorted.reserve(list.size());
                for (auto& s : list) m_sorted.push_back(s.get());
                std::stable_sort(m_sorted.begin(), m_sorted.end(),
                                 [](Layer* a, Layer* b) { return a->z_position() < b->z_position(); });
                break;
            }
        }
    }
    struct iterator {
        const ordered* of;
        size_t i;
        Layer* operator*() const { return of->at(i); }
        iterator& operator++() {
            ++i;
            const size_t n = of->m_list.size();
            if (n > 2) prefetch_ahead(i + 1 < n ? of->at(i + 1) : nullptr, i + 2 < n ? of->at(i + 2) : nullptr);
            return *this;
        }
        // A list that shrinks under a walk ends it where it now ends.
        bool operator!=(const iterator& other) const { return i != other.i && i < of->m_list.size(); }
    };
    iterator begin() const {
        if (m_list.size() > 2) prefetch_ahead(at(1), at(2));
        return {this, 0};
    }
    iterator end() const { return {this, m_list.size()}; }

private:
    Layer* at(size_t i) const { return m_sorted.empty() ? m_list[i].get() : m_sorted[i]; }
    const Layer::Sublayers& m_list;
    std::vector<Layer*> m_sorted;
};

Rect project(const Transform3D& t, const Rect& r, const Rect& clip) {
    Point ps[4] = {{r.x, r.y}, {r.max_x(), r.y}, {r.x, r.max_y()}, {r.max_x(), r.max_y()}};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (auto& p : ps) {
        double w = 1;
        Point q = t.apply(p, &w);
        if (w <= 1e-9) return clip;  // part of it lies behind the eye: assume anywhere
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect round_out(const Rect& r) {
    if (r.empty()) return {};
    const double x0 = std::floor(r.x), y0 = std::floor(r.y);
    return {x0, y0, std::ceil(r.max_x()) - x0, std::ceil(r.max_y()) - y0};
}

canvas::CornerRadii radii_for(const Presented& p) {
    const double half = std::max(0.0, std::min(p.frame.width, p.frame.height)) / 2;
    return canvas::CornerRadii::uniform(std::min(p.corner_radius, half));
}

// How far from the device origin a path point may lie. Cairo holds device coordinates as 24.8 fixed
// point, so past ±2^23 they wrap round: a box that reaches that far (the content of a scroll view
// millions of points long, a text column as tall) would fill or clip a wrong band, or nothing.
constexpr double CAIRO_REACH = 4194304.0;  // 2^22, well inside

// `box` in user space, cut down to the current clip widened by `margin` on each side when a corner
// of it lies out of cairo's reach; else `box` as it is. What is cut off lies outside the clip, where
// nothing of it shows: the margin keeps a cut side's rounded corners out of view too.
Rect within_reach(cairo_t* cr, const Rect& box, double margin) {
    bool far = false;
    for (const double x : {box.x, box.max_x()})
        for (const double y : {box.y, box.max_y()}) {
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            if (!(std::fabs(dx) < CAIRO_REACH && std::fabs(dy) < CAIRO_REACH)) far = true;
        }
    if (!far) return box;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    return box.intersection({x0 - margin, y0 - margin, x1 - x0 + 2 * margin, y1 - y0 + 2 * margin});
}

void rounded_box(cairo_t* cr, const Presented& p) {
    const canvas::CornerRadii radii = radii_for(p);
    const Rect box = within_reach(cr, {0, 0, p.frame.width, p.frame.height}, 2 * radii.top_left + 2);
    canvas::load_path(cr, canvas::Path::rounded_rect(box, radii));
}

void set_color(cairo_t* cr, const Color& c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
}

// The box a contents image of `w`×`h` points takes in a `box` under a gravity.
Rect place_contents(Gravity g, double w, double h, const Rect& box) {
    switch (g) {
    case Gravity::Resize: return box;
    case Gravity::ResizeAspect:
    case Gravity::ResizeAspectFill: {
        if (w <= 0 || h <= 0) return box;
        const double s = g == Gravity::ResizeAspect ? std::min(box.width / w, box.height / h)
                                                    : std::max(box.width / w, box.height / h);
        return {box.x + (box.width - w * s) / 2, box.y + (box.height - h * s) / 2, w * s, h * s};
    }
    default: break;
    }
    double x = box.x + (box.width - w) / 2, y = box.y + (box.height - h) / 2;
    switch (g) {
    case Gravity::Top: y = box.y; break;
    case Gravity::Bottom: y = box.max_y() - h; break;
    case Gravity::Left: x = box.x; break;
    case Gravity::Right: x = box.max_x() - w; break;
    case Gravity::TopLeft: x = box.x, y = box.y; break;
    case Gravity::TopRight: x = box.max_x() - w, y = box.y; break;
    case Gravity::BottomLeft: x = box.x, y = box.max_y() - h; break;
    case Gravity::BottomRight: x = box.max_x() - w, y = box.max_y() - h; break;
    default: break;
    }
    return {x, y, w, h};
}

// The fewest redraws worth handing to the workers. The redraws are independent and each keeps to
// its own pixels, so a frame of many of them finishes sooner with every core: the shared workers
// are as many threads as the machine has cores.
// The most pieces a frame's damage is redrawn in.
constexpr size_t DAMAGE_PIECES_MAX = 16;
constexpr size_t DELEGATE_REDRAWS_SPREAD = 8;
// The redraws a walk finding them hands the workers at a time.
constexpr size_t DELEGATE_REDRAWS_RUN = 16;
// The fewest sublayers of one layer measured in parts side by side, and the fewest in a part.
constexpr size_t MEASURE_SIDE_BY_SIDE_MIN = 4096;
constexpr size_t MEASURE_PART_MIN = 512;
// The bytes of the pieces drawn beside the frame for delegates past the backing budget (see
// `Piece`) that may be handed out and not yet laid on the target at once, each counted by its box
// until drawn and then by what it holds: the workers draw that far ahead of the compositor's
// thread, and no further.
constexpr size_t DELEGATE_PIECES_AHEAD = size_t(256) << 20;
// The rim a piece drawn beside the frame is made with, in device pixels, beyond the part its
// delegate paints: what the compositor reads around each pixel of a layer drawn at its own scale
// (see `draw_transient`). A layer drawn smaller reads further and is drawn in its turn.
constexpr int DELEGATE_PIECE_RIM = 4;
// The most pixels a piece drawn beside the frame may have, and the most drawn in the image each
// worker keeps for them (see `draw_piece`).
constexpr int64_t DELEGATE_PIECE_MAX = int64_t(4096) * 4096;
constexpr int64_t DELEGATE_PIECE_KEPT = int64_t(512) * 512;

// Worker threads that redraw delegates while the compositor's thread redraws its share: the
// process's shared ones. One frame's redraws at a time: a compositor that comes while another has
// them redraws on its own thread.
kiv_host::loop::SideBySide& delegate_workers() { return kiv_host::loop::SideBySide::shared(); }

// The most bands of the target's rows the pieces drawn beside a frame are laid in side by side, the
// fewest rows a band is worth, the fewest pieces and pixels worth laying so, and the bytes of pieces
// that wait to be laid at most. Handing bands out and waiting for them costs a wake of each laying
// thread, which on a busy machine is a wait for a core: far more than laying a few hundred thin
// pieces here. What waits when the walk ends is laid while the frame waits, and what is handed out
// before then is laid while the walk goes on: a frame of a hundred megabytes of pieces hands them
// out in runs of a few thousand.
constexpr unsigned LAY_BANDS_MAX = 8;
constexpr int LAY_BAND_ROWS_MIN = 16;
constexpr size_t LAY_PIECES_MIN = 8;
constexpr size_t LAY_BANDS_PIXELS_MIN = size_t(1) << 20;
constexpr size_t LAY_BAND_PIXELS = size_t(1) << 16;
constexpr size_t LAY_WAITING_MAX = size_t(8) << 20;

// Threads that lay the pieces in bands while the delegate workers go on drawing the next ones:
// a pool of their own, as those are taken for the frame's redraws. One frame's laying at a time.
kiv_host::loop::SideBySide& lay_workers() {
    static kiv_host::loop::SideBySide pool(LAY_BANDS_MAX);
    return pool;
}

// Clears all of an image, unclipped, so that cairo knows it is clear: what is then drawn into it
// rounds its antialiased edges as drawn into a fresh image.
// Through a drawing's own context, unclipped as it is made, before anything is drawn: no context of
// its own is made for it, which goes through a pool all drawing threads share.
void wipe(cairo_t* cr) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

void wipe(Image& image) {
    cairo_t* cr = cairo_create(image.surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// A bit for each of the eight pixels of `row` from `x` on that is clear.
unsigned clear8(const uint32_t* row, int x) {
#if defined(__SSE2__)
    // In two registers: a word at a time goes through memory, which costs the scan of a wide clear
    // row more than reading it does.
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4));
    const unsigned lo = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, zero))));
    const unsigned hi = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, zero))));
    return lo | hi << 4;
#else
    unsigned clear = 0;
    for (int i = 0; i < 8; ++i) clear |= unsigned(row[x + i] == 0) << i;
    return clear;
#endif
}

// Whether the sixteen pixels from `p` on are all clear: a piece of a thin slanted mark is clear
// but for a few pixels of each row, so most of its rows are passed over a cache line at a time.
inline bool clear16(const uint32_t* p) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xffff;
#else
    uint32_t any = 0;
    for (int i = 0; i < 16; ++i) any |= p[i];
    return any == 0;
#endif
}

#if defined(__x86_64__)
// Where the cores have them, 32 pixels are passed over at a time in four wide registers: a thin
// slanted mark's piece is read whole to find its few painted pixels a row, the most a worker does
// for it but its drawing. The first of the 32 that is not clear bounds the run, as `from` or `to`.
__attribute__((target("avx2"))) int clear_from_avx2(const uint32_t* row, int from, int to) {
    for (; from + 32 <= to; from += 32) {
        const __m256i* p = reinterpret_cast<const __m256i*>(row + from);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                                            _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3)));
        if (!_mm256_testz_si256(any, any)) break;
    }
    return from;
}
__attribute__((target("avx2"))) int clear_to_avx2(const uint32_t* row, int from, int to) {
    for (; to - 32 >= from; to -= 32) {
        const __m256i* p = reinterpret_cast<const __m256i*>(row + to - 32);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1)),
                                            _mm256_or_si256(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3)));
        if (!_mm256_testz_si256(any, any)) break;
    }
    return to;
}
const bool WIDE_SCAN = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The first painted (not clear) pixel of row[from, to), or `to` when none is.
int first_painted(const uint32_t* row, int from, int to) {
    // Thirty-two or sixteen clear pixels at a time, then eight at a time; the last few with the
    // eight that end the row, those before them being clear already.
    const int start = from;
#if defined(__x86_64__)
    if (WIDE_SCAN) from = clear_from_avx2(row, from, to);
#endif
    while (from + 16 <= to && clear16(row + from)) from += 16;
    for (; from + 8 <= to; from += 8) {
        if (const unsigned clear = clear8(row, from); clear != 0xff) return from + __builtin_ctz(~clear);
    }
    if (from < to && to - start >= 8) {
        const unsigned clear = clear8(row, to - 8);
        return clear == 0xff ? to : to - 8 + __builtin_ctz(~clear);
    }
    while (from < to && row[from] == 0) ++from;
    return from;
}

// One past the last painted pixel of row[from, to), or `from` when none is.
int last_painted(const uint32_t* row, int from, int to) {
    const int end = to;
#if defined(__x86_64__)
    if (WIDE_SCAN) to = clear_to_avx2(row, from, to);
#endif
    while (to - 16 >= from && clear16(row + to - 16)) to -= 16;
    for (; to - 8 >= from; to -= 8) {
        if (const unsigned clear = clear8(row, to - 8); clear != 0xff)
            return to - 8 + 32 - __builtin_clz(~clear & 0xffu);
    }
    if (to > from && end - from >= 8) {
        const unsigned clear = clear8(row, from);
        return clear == 0xff ? from : from + 32 - __builtin_clz(~clear & 0xffu);
    }
    while (to > from && row[to - 1] == 0) --to;
    return to;
}

#if defined(__x86_64__)
// `painted_span` eight pixels at a time from one end of the row to the other: a piece of a thin
// slanted mark is clear but for a few pixels a row, and one pass over each of its rows costs less
// than looking for the first painted pixel from the left and the last from the right.
__attribute__((target("avx2"))) RowSpan painted_span_avx2(const uint32_t* row, int w) {
    const __m256i zero = _mm256_setzero_si256();
    int first = -1, last = 0, x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const unsigned painted =
            ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero)))) & 0xffu;
        if (painted == 0) continue;
        if (first < 0) first = x + __builtin_ctz(painted);
        last = x + 32 - __builtin_clz(painted);
    }
    for (; x < w; ++x) {
        if (row[x] == 0) continue;
        if (first < 0) first = x;
        last = x + 1;
    }
    if (first < 0) return {w, w};
    return {first, last};
}
#endif

// The painted columns [first, last) of a row of `w` pixels; {w, w} when none is.
RowSpan painted_span(const uint32_t* row, int w) {
#if defined(__x86_64__)
    if (WIDE_SCAN) return painted_span_avx2(row, w);
#endif
    const int first = first_painted(row, 0, w);
    return {first, first < w ? last_painted(row, first, w) : first};
}

// The painted columns of a row whose columns [x0, x1) were just redrawn (`part` holding them from
// x0 on) and whose other pixels are as they were when `was` was its span: those redrawn are looked
// at, and the others only where the span's ends lay among those redrawn.
RowSpan respan(const uint32_t* row, int width, const uint32_t* part, int x0, int x1, RowSpan was) {
    const bool had = was.first < was.last;
    const int in_first = x0 + first_painted(part, 0, x1 - x0);
    const int in_last = in_first < x1 ? x0 + last_painted(part, in_first - x0, x1 - x0) : x0;
    const bool in = in_first < x1;
    int first = 0, last = 0;
    if (had && was.first < x0)
        first = was.first;
    else if (in)
        first = in_first;
    else if (had && was.last > x1)
        first = first_painted(row, x1, width);
    else
        return {};
    if (had && was.last > x1)
        last = was.last;
    else if (in)
        last = in_last;
    else
        last = last_painted(row, first, x0);
    return {first, last};
}

// Gathers the pixels of every row's painted columns, when they are few beside the backing's: a
// backing painted all over is painted whole, and what is gathered stays within a quarter of the
// backing's bytes.
void gather_rows(const Image& image, PaintedRows& rows) {
    rows.at.clear();
    const size_t w = size_t(image.width());
    size_t painted = 0;
    for (const RowSpan& span : rows.spans) painted += size_t(std::max(0, span.last - span.first));
    // A row's columns must fit the halves of its word.
    if (painted * 4 > w * rows.spans.size() || w > 0xffff) {
        rows.pixels.clear();
        return;
    }
    rows.at.resize(rows.spans.size());
    // Written in place: resizing would clear what is written over at once.
    const size_t words = painted + rows.spans.size();
    if (rows.pixels.size() < words) rows.pixels.resize(words);
    uint32_t* out = rows.pixels.data();
    const uint32_t* data = image.row(0);
    const size_t stride = size_t(image.stride()) / 4;
    size_t i = 0;
    for (size_t y = 0; y < rows.spans.size(); ++y) {
        const RowSpan span = rows.spans[y];
        rows.at[y] = uint32_t(i);
        const int first = span.last > span.first ? span.first : 0, last = span.last > span.first ? span.last : 0;
        out[i++] = uint32_t(first) | uint32_t(last) << 16;
        if (last == 0) continue;
        std::memcpy(out + i, data + y * stride + first, size_t(last - first) * 4);
        i += size_t(last - first);
    }
}

// d = s + d × (255 − αs) / 255 per channel of premultiplied pixels, rounded and saturated as the
// image compositor rounds its "over": so that a backing laid over the target here leaves the same
// bits as compositing it does.
inline uint32_t over_pixel(uint32_t s, uint32_t d) {
    const uint32_t ia = 255 - (s >> 24);
    uint32_t rb = (d & 0x00ff00ffu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((d >> 8) & 0x00ff00ffu) * ia + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    // Saturating add, two channels at a time.
    uint32_t lo = rb + (s & 0x00ff00ffu);
    lo |= 0x01000100u - ((lo >> 8) & 0x00ff00ffu);
    lo &= 0x00ff00ffu;
    uint32_t hi = (ag >> 8) + ((s >> 8) & 0x00ff00ffu);
    hi |= 0x01000100u - ((hi >> 8) & 0x00ff00ffu);
    hi &= 0x00ff00ffu;
    return lo | (hi << 8);
}

#if defined(__SSE2__)
// `over_pixel` on four pixels at once, channel by channel in 16-bit lanes: the same products, sums
// and shifts, and the same saturating add, so the same bits. A clear source leaves the target's
// pixel as it was and an opaque one replaces it, as they do one at a time.
inline void over_four(const uint32_t* from, uint32_t* to) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i zero = _mm_setzero_si128();
    // Four clear pixels leave the target as it is: the clear gaps of a row's painted columns (a
    // thin mark's rows) cost a test, not a store.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff) return;
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80);
    // Each pixel's alpha in both halves of its word, then in each lane of its channels.
    __m128i a = _mm_srli_epi32(s, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    const __m128i ia_lo = _mm_sub_epi16(full, _mm_unpacklo_epi32(a, a));
    const __m128i ia_hi = _mm_sub_epi16(full, _mm_unpackhi_epi32(a, a));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ia_lo), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), ia_hi), half);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_adds_epu8(_mm_packus_epi16(lo, hi), s));
}
#endif

void over_row(const uint32_t* from, uint32_t* to, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) over_four(from + i, to + i);
#endif
    for (; i < n; ++i) {
        const uint32_t s = from[i];
        if (s == 0) continue;
        to[i] = (s >> 24) == 255 ? s : over_pixel(s, to[i]);
    }
}

// Whether setting `m` as the context's matrix (the one it has) leaves the context's inverse matrix
// as it stands, bit for bit: cairo keeps an inverse it builds up transform by transform, and setting
// a matrix inverts it afresh. Where it does, a transform made and set back by hand leaves the context
// as a saved and restored state would, without the save (each copies the clip through a pool all
// drawing threads share and takes the target thrice).
bool inverse_kept_by_setting(cairo_t* cr, const cairo_matrix_t& m) {
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    cairo_device_to_user_distance(cr, &xx, &yx);
    cairo_device_to_user_distance(cr, &xy, &yy);
    cairo_device_to_user(cr, &x0, &y0);
    return inverse.xx == xx && inverse.yx == yx && inverse.xy == xy && inverse.yy == yy && inverse.x0 == x0 &&
           inverse.y0 == y0;
}

// Whether setting `m`'s product with `set` back to `set` inverts `set` afresh: cairo keeps the matrix
// when it is set to the one it has, and then the inverse stays as the transform by `m` left it. A
// transform other than the identity that rounds to no change at all (a move by a few units in the
// last place of a far larger one) is so made in a saved state.
bool set_back_inverts(const cairo_matrix_t& m, const cairo_matrix_t& set) {
    cairo_matrix_t product;
    cairo_matrix_multiply(&product, &m, &set);
    if (std::memcmp(&product, &set, sizeof product) != 0) return true;
    return m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1 && m.x0 == 0 && m.y0 == 0;
}

double matrix_scale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double det = std::abs(m.xx * m.yy - m.xy * m.yx);
    return det > 0 ? std::sqrt(det) : 1;
}

}  // namespace

// How a backing's painted rows are laid over a target (see `Compositor::Impl::paint_rows`): the
// rows, where the backing's top-left falls in device pixels, the target's pixels and its device
// offset, and the device pixels laid, as disjoint rectangles.
struct RowsLay {
    const PaintedRows* rows = nullptr;
    cairo_surface_t* target = nullptr;
    uint8_t* data = nullptr;
    int stride = 0, ox = 0, oy = 0, dx = 0, dy = 0;
    std::vector<cairo_rectangle_int_t> clip;
    // The device rows [top, bottom) the rectangles span: a band of rows passes over the pieces
    // outside it without reading their lists.
    int top = 0, bottom = 0;
};

struct Compositor::Impl {
    double scale = 1;
    bool full = true;
    bool take_dirty = true;
    const std::unordered_set<const Layer*>* exclude = nullptr;
    double time = 0;
    uint64_t frame = 0;
    bool animating = false;

    const Layer* at_origin = nullptr;  // a snapshot's layer: drawn as if its frame began at (0, 0)

    Presented present_of(const Layer& l) const {
        Presented p = present(l, time);
        if (&l == at_origin) p.frame.x = p.frame.y = 0;
        return p;
    }

    static constexpr uint32_t NO_REDRAW = std::numeric_limits<uint32_t>::max();
    struct Record {
        std::weak_ptr<const Layer> owner;
        const Impl* by = nullptr;  // the compositor keeping it
        uint64_t signature = 0;
        Rect bounds;                     // device pixels the layer itself touches
        Rect subtree;                    // device pixels the layer and its sublayers touch
        // The device pixels around the part of its box the layer paints, unclipped, and whether the
        // clips of the layers around it leave all of them.
        Rect reach;
        bool uncut = false;
        uint64_t seen = 0;               // the last frame that measured it
        double backdrop_reach = 0;       // device pixels a backdrop blur reads beyond its box; 0 for none
        std::shared_ptr<Image> backing;  // the draw delegate's pixels
        Rect backing_area;               // the part of the layer's box they cover
        bool backing_part = false;       // kept for a delegate's painted part: `backing_area` in pixels
        // The painted columns of each row of the backing, found as it is redrawn; unknown (and the
        // backing painted whole) unless it has a span for each row.
        PaintedRows rows;
        std::shared_ptr<Image> shadow;  // a blurred shadow shape, while its key holds
        uint64_t shadow_key = 0;
        // The place of the delegate's redraw among those running beside the frame being drawn;
        // NO_REDRAW when none runs.
        uint32_t beside = NO_REDRAW;
        // The bytes counted for a backing of `unmade_w` × `unmade_h` pixels that the thread
        // running its redraw makes first (see `keep_backing`); 0 once made or given back.
        size_t unmade = 0;
        int unmade_w = 0, unmade_h = 0;
    };
    std::unordered_map<const Layer*, Record> records;
    // The records the last measure saw, and those of them with a backdrop blur: while all were
    // seen, and none blurs, the walks of every record after it are passed over.
    size_t measured = 0, backdrops = 0;
    // While `listing`, the measure lists the layers whose delegates draw concurrently in drawing
    // order, each with its record (none when it has none), as the walk of `draw` meets them (see
    // `gather`).
    struct Listed {
        Layer* layer;
        Record* record;
    };
    bool listing = false;
    std::vector<Listed> concurrent;
    // Where a measure puts what it finds besides the records: the compositor's own lists, or those
    // of one part of a long list of sublayers measured side by side, which then holds `records`
    // for the map of records.
    struct Sink {
        bool* animating;
        std::vector<Listed>* concurrent;
        std::vector<Rect>* damage;
        size_t* measured;
        size_t* backdrops;
        std::mutex* records;
    };
    std::vector<Rect> damage;
    cairo_region_t* region = nullptr;
    // The targets under the groups being drawn, outermost first: a backdrop reads through them all.
    std::vector<cairo_surface_t*> beneath;
    // The bytes the kept backings hold; each backing gives its bytes back when its last owner lets go
    // (a layer gone, or its backing replaced), even after this compositor.
    std::shared_ptr<size_t> backing_bytes = std::make_shared<size_t>(0);
    // A delegate past the budget draws here, reused by the next such one while the size fits; render
    // drops it at the end of the frame.
    std::unique_ptr<Image> scratch;
    // What a delegate past the budget draws beside the frame, in place of the transient drawing
    // `draw` would make: the device pixels [left, left + width) × [top, top + height) of its box (the
    // part it paints with a rim, within the box), drawn as `draw_transient` draws them, and the
    // painted columns of each of its rows with their pixels. The workers draw it while the walk
    // goes on, and the compositor's thread lays it on the target in its turn and lets it go.
    struct Piece {
        int left = 0, top = 0, width = 0, height = 0;
        // The part drawn, in the box's points: within it the pixels are the delegate's.
        Rect drawn;
        // Its pixels, when its rows could not be gathered; whether it was drawn.
        std::unique_ptr<Image> image;
        PaintedRows rows;
        bool done = false;
        // The bytes counted for it among those handed out: all its box's until drawn (at most
        // what it then holds), what it holds once drawn. Set by the thread drawing it.
        size_t counted = 0;
        size_t bytes() const { return size_t(width) * size_t(height) * 4; }
        size_t held() const {
            if (image) return bytes();
            return room();
        }
        // The room of its lists.
        size_t room() const {
            return (rows.spans.capacity() * sizeof(RowSpan)) + (rows.at.capacity() + rows.pixels.capacity()) * 4;
        }
    };
    // A delegate's redraw into its kept backing: the part `all` of its box, whose origin lies at
    // `origin` in the backing's points; or, with a piece, the piece's drawing.
    struct Redraw {
        Layer* layer;
        Record* record;
        Image* backing;
        Point origin;
        Rect all;
        std::unique_ptr<Piece> piece = nullptr;
    };
    // The redraws the workers run while this thread composites the frame: each layer waits for its
    // own before its pixels are painted, and everything else composites meanwhile.
    struct Beside {
        std::unique_lock<std::mutex> workers;
        std::vector<Redraw> redraws;
        // Whether the workers were started, and how many redraws they were handed: the redraws
        // gathered are handed out in runs as the walk finds them.
        bool started = false;
        size_t handed = 0;
        // The bytes of the pieces handed out and not laid on the target yet (lowered by the threads
        // drawing them once drawn).
        std::atomic<size_t> ahead = 0;
        // Per redraw: RUNNING until its thread is done with it, then DRAWN or FAILED; room for
        // `states` of them.
        std::unique_ptr<std::atomic<uint8_t>[]> state;
        size_t states = 0;
        std::function<void(size_t)> task;
    };
    static constexpr uint8_t RUNNING = 0, DRAWN = 1, FAILED = 2;
    std::unique_ptr<Beside> beside;
    // The last frame's list of redraws and their states, to serve the next.
    std::vector<Redraw> spare_redraws;
    std::unique_ptr<std::atomic<uint8_t>[]> spare_state;
    size_t spare_states = 0;
    // Pieces waiting to be laid on the target, in drawing order, each with how it is laid: laid
    // together (see `lay_waiting`) before anything else draws on the target, and before the
    // pieces waiting pass LAY_WAITING_MAX bytes.
    struct Waiting {
        std::unique_ptr<Piece> piece;
        RowsLay lay;
    };
    std::vector<Waiting> waiting;
    size_t waiting_bytes = 0, waiting_pixels = 0;
    // The clip lists of pieces laid, and a list of waiting pieces laid, to serve the next ones: a
    // frame of tens of thousands of pieces would otherwise ask this thread's heap for a list each.
    static constexpr size_t SPARE_CLIPS_MAX = 1 << 16;
    std::vector<std::vector<cairo_rectangle_int_t>> spare_clips;
    std::vector<Waiting> spare_waiting;
    // The clip of a context as whole device pixels, as cairo last listed it: a frame of tens of
    // thousands of pieces laid under one clip would otherwise have cairo make a region and a list
    // of it for each. Kept while nothing since could have changed the clip: every save, restore,
    // clip and group of the compositor's contexts goes through the calls below, which count.
    struct ClipPixels {
        const cairo_t* cr = nullptr;
        uint64_t epoch = 0;
        // Whether the clip is whole pixels (cairo lists it, and each edge lands on a pixel).
        bool whole = false;
        std::vector<cairo_rectangle_int_t> rects;
    };
    ClipPixels clip_pixels;
    uint64_t clip_epoch = 1;
    void save_state(cairo_t* cr) {
        ++clip_epoch;
        cairo_save(cr);
    }
    void restore_state(cairo_t* cr) {
        ++clip_epoch;
        cairo_restore(cr);
    }
    void clip_state(cairo_t* cr) {
        ++clip_epoch;
        cairo_clip(cr);
    }
    void push_group_state(cairo_t* cr) {
        ++clip_epoch;
        cairo_push_group(cr);
    }
    cairo_pattern_t* pop_group_state(cairo_t* cr) {
        ++clip_epoch;
        return cairo_pop_group(cr);
    }
    // The clip of `cr`, whose matrix is `user` (moving and scaling alone), in whole device pixels;
    // null when it is not whole pixels.
    const std::vector<cairo_rectangle_int_t>* clip_in_pixels(cairo_t* cr, const cairo_matrix_t& user) {
        if (clip_pixels.cr == cr && clip_pixels.epoch == clip_epoch)
            return clip_pixels.whole ? &clip_pixels.rects : nullptr;
        // Cairo lists a clip only when its edges lie on whole pixels; the list is in user space, a
        // scale and a move away, and taken back to device space an edge can miss its whole pixel
        // by a rounding error (at scales that are not powers of two), which is all a nearest whole
        // pixel takes back.
        constexpr double FAR = double(1 << 24);
        const auto pixel = [](double v, int& out) {
            const double n = std::nearbyint(v);
            if (!(std::abs(v - n) <= 1.0 / 1024) || std::abs(n) > FAR) return false;
            out = int(n);
            return true;
        };
        clip_pixels.cr = cr;
        clip_pixels.epoch = clip_epoch;
        clip_pixels.rects.clear();
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        bool whole = list->status == CAIRO_STATUS_SUCCESS;
        for (int i = 0; whole && i < list->num_rectangles; ++i) {
            const cairo_rectangle_t& r = list->rectangles[i];
            int ax = 0, ay = 0, bx = 0, by = 0;
            whole = pixel(user.xx * r.x + user.x0, ax) && pixel(user.yy * r.y + user.y0, ay) &&
                    pixel(user.xx * (r.x + r.width) + user.x0, bx) && pixel(user.yy * (r.y + r.height) + user.y0, by);
            const int x0 = std::min(ax, bx), y0 = std::min(ay, by), x1 = std::max(ax, bx), y1 = std::max(ay, by);
            if (whole && x1 > x0 && y1 > y0) clip_pixels.rects.push_back({x0, y0, x1 - x0, y1 - y0});
        }
        cairo_rectangle_list_destroy(list);
        clip_pixels.whole = whole;
        return whole ? &clip_pixels.rects : nullptr;
    }
    // Keeps the clip lists of `list`'s pieces and the pieces themselves, and empties it.
    void recycle(std::vector<Waiting>& list) {
        for (Waiting& w : list) {
            if (w.lay.clip.capacity() > 0 && w.lay.clip.capacity() <= 64 && spare_clips.size() < SPARE_CLIPS_MAX)
                spare_clips.push_back(std::move(w.lay.clip));
            keep_piece(std::move(w.piece));
        }
        list.clear();
    }
    // Pieces laid, with the room of their lists, to serve the next ones: each of tens of thousands
    // of pieces a frame would otherwise take its lists from a worker's heap and give them back on
    // another thread. Up to SPARE_PIECES_BYTES of room, each piece's at most SPARE_PIECE_BYTES.
    // None is let go while the workers draw: its lists were taken from a worker's heap, and giving
    // them back from here waits on the lock of that heap, which the worker drawing a piece holds
    // time and again (for as long as a busy machine leaves it without a core). A frame keeps as
    // many as it took for the next (see `trim_spare_pieces`).
    static constexpr size_t SPARE_PIECES_BYTES = size_t(256) << 20, SPARE_PIECE_BYTES = size_t(1) << 20;
    std::vector<std::unique_ptr<Piece>> spare_pieces;
    size_t spare_pieces_bytes = 0;
    // The pieces this render took.
    size_t pieces_taken = 0;
    void keep_piece(std::unique_ptr<Piece> piece) {
        if (!piece) return;
        if (piece->image) dropped_images.push_back(std::move(piece->image));
        const size_t room = piece->room();
        if (room > SPARE_PIECE_BYTES || spare_pieces_bytes + room > SPARE_PIECES_BYTES) {
            dropped_pieces.push_back(std::move(piece));
            return;
        }
        spare_pieces_bytes += room;
        spare_pieces.push_back(std::move(piece));
    }
    // Pieces past the room kept, and the images of pieces, let go once the workers are done.
    std::vector<std::unique_ptr<Piece>> dropped_pieces;
    std::vector<std::unique_ptr<Image>> dropped_images;
    // Once the frame's workers are done: lets go of the pieces dropped and of the spare ones past
    // as many as this render took, so that a frame with fewer pieces (none once a move ends)
    // gives the room back.
    void trim_spare_pieces() {
        dropped_pieces.clear();
        dropped_images.clear();
        while (spare_pieces.size() > pieces_taken) {
            spare_pieces_bytes -= spare_pieces.back()->room();
            spare_pieces.pop_back();
        }
        pieces_taken = 0;
    }
    // A piece as made, in the room of one laid when there is one.
    std::unique_ptr<Piece> new_piece() {
        ++pieces_taken;
        if (spare_pieces.empty()) return std::make_unique<Piece>();
        std::unique_ptr<Piece> piece = std::move(spare_pieces.back());
        spare_pieces.pop_back();
        spare_pieces_bytes -= piece->room();
        piece->left = piece->top = piece->width = piece->height = 0;
        piece->drawn = {};
        piece->done = false;
        piece->counted = 0;
        piece->rows.spans.clear();
        piece->rows.at.clear();
        piece->rows.pixels.clear();
        piece->rows.shadowed = false;
        return piece;
    }
    // The pixels of the target laid over by a band; one cache line each, as each band's thread
    // widens its own.
    struct alignas(64) Dirty {
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    };
    // Pieces being laid on the laying threads, in bands of the target's rows side by side: each
    // band lays every piece's rows within it, in order, which leaves each pixel what laying the
    // pieces one after another leaves, since a pixel laid over depends on nothing but itself and
    // the piece.
    struct Laying {
        std::unique_lock<std::mutex> turn;
        std::vector<Waiting> pieces;
        size_t bytes = 0;
        std::vector<Dirty> dirty;
        std::function<void(size_t)> task;
    };
    std::unique_ptr<Laying> laying;
    // While set, delegate redraws into kept backings are gathered here instead of drawn, and
    // nothing is composited (see `redraw_beside`).
    Beside* gathering = nullptr;
    // The host's things drawn among the layers this render, by their anchors, and the target's
    // pixels they may reach.
    std::unordered_map<const Layer*, std::vector<const Overlay*>> overlays;
    Rect target_pixels;
    // Where they drew last render: redrawn too, as one may be gone or moved since.
    std::vector<Rect> overlays_were;

    ~Impl() {
        abandon_laying();
        (void)close_beside();
        for (auto it = records.begin(); it != records.end();) forget(it++);
        if (region) cairo_region_destroy(region);
    }

    // The record a layer keeps (see `Layer::composited`) when it is this compositor's: a layer
    // keeps the record of the last compositor that measured it, and each forgets the layers'
    // records it lets go.
    Record* kept_record(const Layer& l) const {
        auto* kept = static_cast<Record*>(l.composited());
        return kept && kept->by == this ? kept : nullptr;
    }

    Record& record(const Layer& l) {
        // Kept in the layer itself: the layer's own record.
        if (Record* kept = kept_record(l)) return *kept;
        auto& r = records[&l];
        auto owner = r.owner.lock();
        if (owner.get() != &l) {  // a new layer, or another one at a reused address
            give_back_unmade(r);
            r = Record{};
            r.owner = l.weak_from_this();
            r.by = this;
        }
        l.composited() = &r;
        return r;
    }

    // The layer's record, if it has one.
    Record* record_of(const Layer& l) {
        if (Record* kept = kept_record(l)) return kept;
        auto found = records.find(&l);
        return found == records.end() ? nullptr : &found->second;
    }

    // Forgets the record of a layer that may be gone.
    void forget(std::unordered_map<const Layer*, Record>::iterator it) {
        if (auto owner = it->second.owner.lock(); owner && owner->composited() == &it->second)
            owner->composited() = nullptr;
        records.erase(it);
    }

    bool excluded(const Layer& l) const { return exclude && exclude->count(&l); }

    void add_damage(const Rect& r) {
        if (!r.empty()) damage.push_back(r);
    }

    // Measures the subtree: bounds and a signature per layer; a layer whose signature changed damages
    // where it was and where it is. Answers the subtree's device bounds.
    Rect measure(const Layer& l, const Transform3D& parent, uint64_t inherited, const Layer* below,
                 const Rect& clip) {
        Sink own{&animating, &concurrent, &damage, &measured, &backdrops, nullptr};
        return measure(l, parent, inherited, below, clip, own);
    }
    Rect measure(const Layer& l, const Transform3D& parent, uint64_t inherited, const Layer* below,
                 const Rect& clip, Sink& sink) {
        if (l.hidden() || excluded(l)) return {};
        *sink.animating = const_cast<Layer&>(l).prune_animations(time) || *sink.animating;
        const Presented p = present_of(l);
        if (p.opacity <= 0) return {};
        const Transform3D local = local_matrix(l, p);
        const Transform3D t = after(parent, local);
        // Its place among the delegates `draw` may reach, in drawing order, while they are listed.
        const size_t listed = sink.concurrent->size();
        const bool lists = listing && local.is_affine() && l.draw_delegate() && l.draws_concurrently();
        if (lists) sink.concurrent->push_back({const_cast<Layer*>(&l), nullptr});

        Hash h;
        h.add(inherited);
        // What is drawn just before it: a change of order redraws the layers it concerns.
        h.add(uint64_t(reinterpret_cast<uintptr_t>(below)));
        h.add(l.version());
        h.add(t);
        h.add(p.opacity), h.add(p.frame), h.add(p.background), h.add(p.border_color), h.add(p.corner_radius);
        h.add(p.fade);
        h.add(clip);

        const Rect box{0, 0, p.frame.width, p.frame.height};
        Rect own = painted_part(l, p, box);
        const auto& sh = l.shadow();
        if (sh.opacity > 0 && sh.color.a > 0) {
            const double spread = sh.radius * 2 + 2;
            Rect cast = sh.path ? sh.path->bounds() : box;
            own = own.united(cast.offset(sh.offset.x, sh.offset.y).inset(-spread, -spread));
        }
        if (l.kind() == Layer::Kind::Shape) {
            auto& shape = static_cast<const ShapeLayer&>(l);
            const double half = shape.stroke_color() ? shape.line_width() / 2 + shape.line_width() * 2 : 0;
            own = own.united(shape.path().bounds().inset(-half - 1, -half - 1));
        }

        const bool flat = !t.is_affine();
        const Rect reach = project(t, own, clip);
        Rect bounds = round_out(reach.intersection(clip));
        Rect subtree = bounds;

        // Descendants inherit the signature so that a change of any ancestor redraws them too.
        Hash child_hash;
        child_hash.add(h.h);
        const Rect child_clip =
            l.masks_to_bounds() ? round_out(project(t, box, clip)).intersection(clip) : clip;
        if (flat) {
            // Under perspective the subtree is drawn flat and warped as one piece.
            Hash deep;
            deep.add(h.h);
            hash_subtree(l, deep);
            h.h = deep.h;
            Rect local = own.united(local_subtree_bounds(l, p));
            // Clipped to its box, which holds its sublayers as well as the part it paints itself.
            if (l.masks_to_bounds()) local = own.united(box);
            subtree = bounds = round_out(project(t, local, clip).intersection(clip));
        } else {
            const Transform3D ct = after(t, child_matrix(l, p));
            if (sink.records || l.sublayers().size() < MEASURE_SIDE_BY_SIDE_MIN ||
                !measure_side_by_side(l, ct, child_hash.h, child_clip, sink, subtree)) {
                const Layer* previous = nullptr;
                for (Layer* child : ordered(l)) {
                    // Layer trees are as deep as the views the application nests.
                    const uint64_t inherited = child_hash.h;
                    subtree = subtree.united(kiv_layout::with_stack_room(
                        [&] { return measure(*child, ct, inherited, previous, child_clip, sink); }));
                    previous = child;
                }
            }
            // A shadow cast by the composited layer follows its sublayers too.
            if (sh.opacity > 0 && sh.color.a > 0 && !sh.path && !l.sublayers().empty()) {
                const double spread = (sh.radius * 2 + 2) * matrix_scale_of(t);
                const Rect cast =
                    subtree.offset(sh.offset.x * matrix_scale_of(t), sh.offset.y * matrix_scale_of(t));
                bounds = round_out(bounds.united(cast.inset(-spread, -spread)).intersection(clip));
                subtree = subtree.united(bounds);
            }
        }
        if (l.mask()) {
            hash_subtree(*l.mask(), h);
        }
        // A layer that touches no pixel keeps no record: a long list has many times more layers
        // outside the window than in it. One that had a record damages where it was.
        const auto damages = [&](const Rect& r) {
            if (!r.empty()) sink.damage->push_back(r);
        };
        if (subtree.empty()) {
            std::unique_lock<std::mutex> held;
            if (sink.records) held = std::unique_lock(*sink.records);
            if (Record* kept = kept_record(l)) {
                damages(kept->subtree);
                l.composited() = nullptr;
                records.erase(&l);
            } else if (auto found = records.find(&l); found != records.end()) {
                damages(found->second.subtree);
                forget(found);
            }
            return subtree;
        }
        Record* kept = kept_record(l);
        if (!kept) {
            std::unique_lock<std::mutex> held;
            if (sink.records) held = std::unique_lock(*sink.records);
            kept = &record(l);
        }
        Record& rec = *kept;
        rec.seen = frame;
        ++*sink.measured;
        if (lists) (*sink.concurrent)[listed].record = &rec;
        rec.backdrop_reach =
            l.backdrop_blur() > 0 ? std::ceil(l.backdrop_blur() * matrix_scale_of(t) * 1.5) + 1 : 0;
        if (rec.backdrop_reach > 0) ++*sink.backdrops;
        if (rec.signature != h.h || !(rec.subtree == subtree)) {
            damages(rec.subtree);
            damages(subtree);
        }
        rec.signature = h.h;
        rec.bounds = bounds;
        rec.subtree = subtree;
        rec.reach = round_out(reach);
        rec.uncut = !flat && rec.reach.x >= clip.x && rec.reach.y >= clip.y && rec.reach.max_x() <= clip.max_x() &&
                    rec.reach.max_y() <= clip.max_y();
        return subtree;
    }

    // Measures the sublayers of a layer with many of them in parts side by side on the shared
    // workers, each part into lists of its own joined in order after, as measured one after another:
    // a frame of tens of thousands of moving views measures each of them. False, having measured
    // none, while the workers are another caller's.
    bool measure_side_by_side(const Layer& l, const Transform3D& ct, uint64_t inherited, const Rect& clip, Sink& sink,
                              Rect& subtree) {
        auto& pool = delegate_workers();
        if (pool.threads() < 2) return false;
        const auto turn = pool.turn();
        if (!turn) return false;
        std::vector<Layer*> children;
        children.reserve(l.sublayers().size());
        for (Layer* child : ordered(l)) children.push_back(child);
        // Parts of about as many layers each, counting each child's sublayers too: a list of marks
        // may hold groups of hundreds of them beside single ones.
        std::vector<size_t> weight(children.size() + 1, 0);
        for (size_t j = 0; j < children.size(); ++j) {
            if (j + 4 < children.size()) __builtin_prefetch(children[j + 4]);
            weight[j + 1] = weight[j] + 1 + children[j]->sublayers().size();
        }
        const size_t parts = std::clamp<size_t>(weight.back() / MEASURE_PART_MIN, 1, size_t(pool.threads()) * 4);
        std::vector<size_t> starts(parts + 1, children.size());
        for (size_t i = 0; i < parts; ++i)
            starts[i] = size_t(std::lower_bound(weight.begin(), weight.end() - 1, weight.back() * i / parts) - weight.begin());
        struct Part {
            bool animating = false;
            std::vector<Listed> concurrent;
            std::vector<Rect> damage;
            size_t measured = 0, backdrops = 0;
            Rect subtree;
        };
        std::vector<Part> out(parts);
        std::mutex records_lock;
        pool.run(parts, [&](size_t i) {
            Part& part = out[i];
            Sink into{&part.animating, &part.concurrent, &part.damage, &part.measured, &part.backdrops, &records_lock};
            const size_t from = starts[i], to = std::max(starts[i], starts[i + 1]);
            for (size_t j = from; j < to; ++j) {
                prefetch_ahead(j + 1 < to ? children[j + 1] : nullptr, j + 2 < to ? children[j + 2] : nullptr);
                const Layer* previous = j > 0 ? children[j - 1] : nullptr;
                part.subtree = part.subtree.united(kiv_layout::with_stack_room(
                    [&] { return measure(*children[j], ct, inherited, previous, clip, into); }));
            }
        }, true);
        for (Part& part : out) {
            // Whole device pixels each, so joined in any grouping the same.
            subtree = subtree.united(part.subtree);
            *sink.animating = *sink.animating || part.animating;
            sink.concurrent->insert(sink.concurrent->end(), part.concurrent.begin(), part.concurrent.end());
            sink.damage->insert(sink.damage->end(), part.damage.begin(), part.damage.end());
            *sink.measured += part.measured;
            *sink.backdrops += part.backdrops;
        }
        return true;
    }

    // What of its box a layer paints by itself: all of it, unless its delegate alone paints and says
    // where (a shadow, a background or a border would cover the box).
    static Rect painted_part(const Layer& l, const Presented& p, const Rect& box) {
        const auto& drawn = l.drawn_area();
        if (!drawn || !l.draw_delegate() || l.kind() != Layer::Kind::Plain || l.contents() || l.fade() ||
            p.background.a > 0 || (l.border_width() > 0 && p.border_color.a > 0) || l.backdrop_blur() > 0 ||
            (l.shadow().opacity > 0 && l.shadow().color.a > 0))
            return box;
        return box.intersection(*drawn);
    }

    static double matrix_scale_of(const Transform3D& t) {
        const double det = std::abs(t.m[0][0] * t.m[1][1] - t.m[0][1] * t.m[1][0]);
        return det > 0 ? std::sqrt(det) : 1;
    }

    void hash_subtree(const Layer& l, Hash& h) {
        const Presented p = present_of(l);
        h.add(l.version());
        h.add(p.opacity), h.add(p.frame), h.add(p.transform), h.add(p.background), h.add(p.fade);
        for (auto& s : l.sublayers()) kiv_layout::with_stack_room([&] { hash_subtree(*s, h); });
        if (l.mask()) hash_subtree(*l.mask(), h);
    }

    Rect local_subtree_bounds(const Layer& l, const Presented& p) {
        Rect out{0, 0, p.frame.width, p.frame.height};
        const Transform3D ct = child_matrix(l, p);
        for (auto& s : l.sublayers()) {
            if (s->hidden()) continue;
            const Presented sp = present_of(*s);
            const Transform3D st = after(ct, local_matrix(*s, sp));
            Rect inner = kiv_layout::with_stack_room([&] { return local_subtree_bounds(*s, sp); });
            if (st.is_affine()) out = out.united(st.to_affine().apply(inner));
        }
        return out;
    }

    bool touches(const Rect& r) const {
        if (r.empty()) return false;
        cairo_rectangle_int_t ri{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.width)) + 1,
                                 int(std::ceil(r.height)) + 1};
        return cairo_region_contains_rectangle(region, &ri) != CAIRO_REGION_OVERLAP_OUT;
    }

    // Draws one layer and its sublayers; the context's matrix maps the superlayer's child space.
    void draw(cairo_t* cr, Layer& l) {
        if (l.hidden() || excluded(l)) return;
        Record* const found = record_of(l);
        if (!found) return;  // not measured: hidden or transparent this frame
        Record& rec = *found;
        if (rec.seen != frame || !touches(rec.subtree)) return;
        const Presented p = present_of(l);
        if (p.opacity <= 0) return;

        cairo_matrix_t parent;
        cairo_get_matrix(cr, &parent);
        const Transform3D own = local_matrix(l, p);
        const Transform3D device =
            after(Transform3D::from_affine({parent.xx, parent.yx, parent.xy, parent.yy, parent.x0, parent.y0}), own);
        if (!device.is_affine()) {
            lay_waiting();
            draw_warped(cr, l, p, device, rec);
            return;
        }
        const Affine local = own.to_affine();
        cairo_matrix_t m{local.a, local.b, local.c, local.d, local.tx, local.ty};
        // A body that changes nothing of the context but its matrix is drawn under the layer's
        // transform set back by hand: a thousand small views cost no save each.
        if (body_keeps_context(l, p) && set_back_inverts(m, parent) && inverse_kept_by_setting(cr, parent)) {
            cairo_transform(cr, &m);
            draw_body(cr, l, p, rec);
            cairo_set_matrix(cr, &parent);
        } else {
            save_state(cr);
            cairo_transform(cr, &m);
            draw_body(cr, l, p, rec);
            restore_state(cr);
        }
        if (!overlays.empty()) draw_overlays(cr, l);
    }

    // The host's things anchored at `l`, over what `l` drew. Each draws into a piece of its own
    // the size of its frame, painted in place in the target's pixels: inside a group those are the
    // group's, so a group's opacity or mask around the anchor applies to them too.
    void draw_overlays(cairo_t* cr, const Layer& l) {
        const auto found = overlays.find(&l);
        if (found == overlays.end()) return;
        lay_waiting();
        for (const Overlay* o : found->second) {
            const Rect pixels =
                round_out(Rect{o->frame.x * scale, o->frame.y * scale, o->frame.width * scale, o->frame.height * scale})
                    .intersection(target_pixels);
            if (pixels.empty() || !o->draw) continue;
            Image piece(int(pixels.width), int(pixels.height), scale);
            {
                canvas::Canvas2D canvas(piece, {pixels.x, pixels.y});
                o->draw(canvas);
            }
            save_state(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, piece.surface(), pixels.x, pixels.y);
            cairo_rectangle(cr, pixels.x, pixels.y, pixels.width, pixels.height);
            cairo_fill(cr);
            restore_state(cr);
        }
    }

    // Whether the layer's box, rounded as it is, holds all the clip leaves: clipping to it then
    // leaves the same pixels, and a full-size view among tens of thousands needs no saved state for
    // it. The clip's extents in the layer's space bound what it leaves.
    static bool box_holds_clip(cairo_t* cr, const Presented& p) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const double r = radii_for(p).top_left;
        return x2 > x1 && y2 > y1 && x1 >= r && y1 >= r && x2 <= p.frame.width - r && y2 <= p.frame.height - r;
    }

    // The sublayers in a saved state, clipped to the box when the layer masks to it and `clip`.
    void draw_sublayers(cairo_t* cr, Layer& l, const Presented& p, bool clip = true) {
        save_state(cr);
        if (clip && l.masks_to_bounds()) {
            rounded_box(cr, p);
            clip_state(cr);
        }
        const Affine cm = child_matrix(l, p).to_affine();
        cairo_matrix_t m{cm.a, cm.b, cm.c, cm.d, cm.tx, cm.ty};
        cairo_transform(cr, &m);
        for (Layer* child : ordered(l)) kiv_layout::with_stack_room([&] { draw(cr, *child); });
        restore_state(cr);
    }

    // Whether `draw_body` leaves every part of the context but its matrix as it found it: no clip
    // path, group, shadow, backdrop, background or border of its own. What it draws clipped to its
    // bounds (its contents, shape or delegate, and its sublayers) it draws in a state of its own, and
    // a delegate's pixels drawn unclipped and each sublayer leave the context as they found it.
    bool body_keeps_context(const Layer& l, const Presented& p) const {
        return !l.clip_path() && !l.mask() && !l.fade() && p.opacity >= 1 &&
               l.blend_mode() == canvas::BlendMode::Normal && !(l.shadow().opacity > 0 && l.shadow().color.a > 0) &&
               !(l.backdrop_blur() > 0) && !(p.background.a > 0) && !(l.border_width() > 0 && p.border_color.a > 0);
    }

    // Draws a layer in its own space (the context's matrix already maps it).
    void draw_body(cairo_t* cr, Layer& l, const Presented& p, Record& rec) {
        const Rect box{0, 0, p.frame.width, p.frame.height};
        if (l.clip_path()) {
            canvas::load_path(cr, *l.clip_path());
            cairo_set_fill_rule(cr, l.clip_rule() == canvas::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                               : CAIRO_FILL_RULE_WINDING);
            clip_state(cr);
        }

        const auto& sh = l.shadow();
        const bool shadow = sh.opacity > 0 && sh.color.a > 0;
        const bool simple_shape = !l.contents() && !l.draw_delegate() && l.kind() == Layer::Kind::Plain &&
                                  !l.mask() && !l.clip_path() && sublayers_inside_box(l, p);
        const bool shape_shadow = shadow && (sh.path || simple_shape);
        const bool alpha_shadow = shadow && !shape_shadow;
        const bool group =
            p.opacity < 1 || l.blend_mode() != canvas::BlendMode::Normal || l.mask() || alpha_shadow;

        // What is drawn on the target here goes over the pieces waiting, which are laid first.
        if (shape_shadow || group) lay_waiting();
        if (shape_shadow) draw_shape_shadow(cr, l, p, rec);
        if (group) {
            // A group is as large as the clip: keep it to what the layer can touch.
            if (!rec.subtree.empty()) {
                cairo_matrix_t m;
                cairo_get_matrix(cr, &m);
                cairo_identity_matrix(cr);
                cairo_rectangle(cr, rec.subtree.x, rec.subtree.y, rec.subtree.width, rec.subtree.height);
                cairo_set_matrix(cr, &m);
                clip_state(cr);
            }
            beneath.push_back(cairo_get_group_target(cr));
            push_group_state(cr);
        }
        // Inside the layer's own group, so that its mask and opacity shape the blurred backdrop too.
        if (l.backdrop_blur() > 0) {
            lay_waiting();
            draw_backdrop(cr, l, p);
        }

        // Background.
        Color bg = p.background;
        if (l.fade() && p.fade < 1) {
            const Color from = l.fade()->from_background;
            const double f = p.fade;
            bg = {from.r + (bg.r - from.r) * f, from.g + (bg.g - from.g) * f, from.b + (bg.b - from.b) * f,
                  from.a + (bg.a - from.a) * f};
        }
        if (bg.a > 0) {
            lay_waiting();
            rounded_box(cr, p);
            set_color(cr, bg);
            cairo_fill(cr);
        }

        // Own content: contents image, the delegate's drawing, a shape or a gradient. Most layers
        // of a view tree have none, and need no clip for it.
        const bool fading_from = l.fade() && p.fade < 1 && l.fade()->from_contents;
        if (l.draw_delegate() && !fading_from && !l.contents() && l.kind() == Layer::Kind::Plain &&
            !l.masks_to_bounds()) {
            // A delegate's pixels alone, unclipped: drawing them leaves the context as it was, so
            // no state is saved for them (each save copies the clip through a shared pool).
            draw_backing(cr, l, p, box, rec);
        } else if (fading_from || l.contents() || l.draw_delegate() || l.kind() != Layer::Kind::Plain) {
            lay_waiting();
            save_state(cr);
            if (l.masks_to_bounds()) {
                rounded_box(cr, p);
                clip_state(cr);
            }
            if (fading_from) draw_contents(cr, l, *l.fade()->from_contents, box, 1 - p.fade);
            if (l.contents()) draw_contents(cr, l, *l.contents(), box, l.fade() ? p.fade : 1);
            if (l.draw_delegate()) draw_backing(cr, l, p, box, rec);
            if (l.kind() == Layer::Kind::Shape) draw_shape(cr, static_cast<ShapeLayer&>(l));
            if (l.kind() == Layer::Kind::Gradient) draw_gradient(cr, static_cast<GradientLayer&>(l), p);
            restore_state(cr);
        }

        // Sublayers. Unclipped, under a transform set back by hand when that leaves the context as
        // a restore would (see `draw`).
        if (!l.sublayers().empty() && (!l.masks_to_bounds() || box_holds_clip(cr, p))) {
            cairo_matrix_t own;
            cairo_get_matrix(cr, &own);
            const Affine cm = child_matrix(l, p).to_affine();
            const cairo_matrix_t m{cm.a, cm.b, cm.c, cm.d, cm.tx, cm.ty};
            if (set_back_inverts(m, own) && inverse_kept_by_setting(cr, own)) {
                cairo_transform(cr, &m);
                for (Layer* child : ordered(l)) kiv_layout::with_stack_room([&] { draw(cr, *child); });
                cairo_set_matrix(cr, &own);
            } else {
                draw_sublayers(cr, l, p, false);
            }
        } else if (!l.sublayers().empty()) {
            draw_sublayers(cr, l, p);
        }

        // The border goes over the sublayers, inside the box.
        if (l.border_width() > 0 && p.border_color.a > 0) {
            const double w = std::min(l.border_width(), std::min(box.width, box.height) / 2);
            const double r = radii_for(p).top_left;
            const Rect edge = w > 0 ? within_reach(cr, box, 2 * r + w + 2) : Rect{};
            if (!edge.empty()) {
                lay_waiting();
                auto outer = canvas::Path::rounded_rect(edge, radii_for(p));
                outer.add_rounded_rect(edge.inset(w, w), canvas::CornerRadii::uniform(std::max(0.0, r - w)));
                canvas::load_path(cr, outer);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                set_color(cr, p.border_color);
                cairo_fill(cr);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            }
        }

        if (!group) return;
        lay_waiting();
        beneath.pop_back();
        if (l.mask()) {
            cairo_pattern_t* content = pop_group_state(cr);
            push_group_state(cr);
            draw_mask(cr, *l.mask());
            cairo_pattern_t* mask = pop_group_state(cr);
            push_group_state(cr);
            cairo_set_source(cr, content);
            cairo_mask(cr, mask);
            cairo_pattern_destroy(mask);
            cairo_pattern_destroy(content);
        }
        cairo_pattern_t* content = pop_group_state(cr);
        if (alpha_shadow) draw_alpha_shadow(cr, content, l, p);
        canvas::paint_group(cr, content, l.blend_mode(), p.opacity);
        cairo_pattern_destroy(content);
    }

    // Whether the composited layer's alpha is exactly its rounded box: an opaque background with
    // sublayers that stay where it is already opaque. Its shadow can then come from the box alone,
    // which is blurred once and kept, instead of from the composited pixels every frame.
    bool sublayers_inside_box(const Layer& l, const Presented& p) {
        if (l.sublayers().empty()) return true;
        if (p.background.a < 1 || !l.sublayer_transform().is_identity() || l.bounds_origin() != Point{})
            return false;
        const Rect box{0, 0, p.frame.width, p.frame.height};
        const double r = radii_for(p).top_left;
        const Rect wide = box.inset(0, r), tall = box.inset(r, 0);
        auto within = [](const Rect& inner, const Rect& outer) {
            return inner.x >= outer.x && inner.y >= outer.y && inner.max_x() <= outer.max_x() &&
                   inner.max_y() <= outer.max_y();
        };
        for (const auto& s : l.sublayers()) {
            if (s->hidden()) continue;
            const Presented sp = present_of(*s);
            const bool draws_outside_frame = (s->kind() == Layer::Kind::Shape && !s->masks_to_bounds()) ||
                                             !s->sublayers().empty() || s->shadow().opacity > 0 ||
                                             !sp.transform.is_identity();
            if (draws_outside_frame) return false;
            if (!within(sp.frame, wide) && !within(sp.frame, tall)) return false;
        }
        return true;
    }

    // A mask layer is drawn in its owner's space like a sublayer, without damage culling.
    void draw_mask(cairo_t* cr, Layer& mask) {
        settle_beside();
        Compositor::Impl inner;
        inner.scale = scale;
        inner.time = time;
        inner.take_dirty = false;
        inner.backing_bytes = backing_bytes;
        inner.frame = 1;
        inner.region = cairo_region_create_rectangle(
            ptr(cairo_rectangle_int_t{-(1 << 28), -(1 << 28), 1 << 29, 1 << 29}));
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        inner.measure(mask, Transform3D::from_affine({m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}), 0, nullptr,
                      Rect{-1e7, -1e7, 2e7, 2e7});
        inner.draw(cr, mask);
    }

    static const cairo_rectangle_int_t* ptr(const cairo_rectangle_int_t& r) { return &r; }

    void draw_contents(cairo_t* cr, const Layer& l, const Image& image, const Rect& box, double alpha) {
        if (alpha <= 0 || image.width() == 0 || image.height() == 0) return;
        const double s = image.scale() > 0 ? image.scale() : 1;
        const Rect dest = place_contents(l.contents_gravity(), image.width() / s, image.height() / s, box);
        if (dest.empty()) return;
        image.flush();
        save_state(cr);
        cairo_rectangle(cr, dest.x, dest.y, dest.width, dest.height);
        clip_state(cr);
        cairo_translate(cr, dest.x, dest.y);
        cairo_scale(cr, dest.width / image.width(), dest.height / image.height());
        cairo_set_source_surface(cr, image.surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr, alpha);
        restore_state(cr);
    }

    // The part of `box` the delegate's pixels are kept for: all of it, unless that is more than
    // DELEGATE_BACKING_SIDE device pixels on a side (a long text wrapped into thousands of lines, a page of
    // a huge scroll content); then only the part inside the current clip, on whole device pixels, so
    // the backing stays within what an image surface can hold and what the window can show.
    Rect backing_area(cairo_t* cr, const Rect& box) const {
        if (box.width * scale <= DELEGATE_BACKING_SIDE && box.height * scale <= DELEGATE_BACKING_SIDE)
            return box;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        Rect shown = box.intersection(Rect{x1, y1, x2 - x1, y2 - y1});
        if (shown.empty()) return shown;
        const double left = std::floor(shown.x * scale) / scale, top = std::floor(shown.y * scale) / scale;
        const double right = std::ceil(shown.max_x() * scale) / scale;
        const double bottom = std::ceil(shown.max_y() * scale) / scale;
        return Rect{left, top, right - left, bottom - top}.intersection(box);
    }

    // The whole device pixels around the part of `box` a delegate says it paints: a backing placed
    // on them composites as the box's whole backing would, the pixels beyond them being clear there.
    Rect painted_pixels(const Rect& box, const Rect& drawn) const {
        const Rect part = box.intersection(drawn);
        if (part.empty()) return {};
        const double left = std::floor(part.x * scale), top = std::floor(part.y * scale);
        const double right = std::ceil(part.max_x() * scale), bottom = std::ceil(part.max_y() * scale);
        return {left, top, right - left, bottom - top};
    }

    // Gives the record a fresh backing of w × h device pixels, its bytes counted against the budget
    // (the old one's given back first: a backing that shrank fits where it stood). False, keeping
    // none, when the budget or the memory at hand cannot hold it: the caller draws without one.
    // With `later`, the image itself is made by whichever thread runs the redraw into it (see
    // `make_backing`): its memory is then cleared and first touched there, not on this thread.
    bool keep_backing(Record& rec, int w, int h, double scale, bool later = false) {
        rec.backing.reset();
        give_back_unmade(rec);
        rec.rows = {};
        rec.backing_part = false;
        const size_t bytes = size_t(w) * size_t(h) * 4;
        if (*backing_bytes + bytes > DELEGATE_BACKING_BUDGET) return false;
        *backing_bytes += bytes;
        rec.unmade = bytes;
        rec.unmade_w = w, rec.unmade_h = h;
        // A fresh backing is clear on every row.
        rec.rows.spans.assign(size_t(h), RowSpan{});
        if (w <= 0xffff) {
            rec.rows.pixels.assign(size_t(h), 0);
            rec.rows.at.resize(size_t(h));
            for (size_t y = 0; y < rec.rows.at.size(); ++y) rec.rows.at[y] = uint32_t(y);
        }
        if (later) return true;
        if (make_backing(rec, backing_bytes, scale)) return true;
        give_back_unmade(rec);
        rec.rows = {};
        return false;
    }

    // Makes the backing `keep_backing` counted for the record; false, keeping none, when the memory
    // at hand cannot hold it. The bytes are given back when its last owner lets go, on the thread that
    // composites (each redraw's own thread only makes it).
    static bool make_backing(Record& rec, const std::shared_ptr<size_t>& kept, double scale) {
        std::unique_ptr<Image> made(new Image(rec.unmade_w, rec.unmade_h, scale));
        if (made->width() <= 0) return false;
        rec.backing = std::shared_ptr<Image>(made.release(), [kept, bytes = rec.unmade](Image* i) {
            *kept -= bytes;
            delete i;
        });
        rec.unmade = 0;
        return true;
    }

    void give_back_unmade(Record& rec) {
        *backing_bytes -= rec.unmade;
        rec.unmade = 0;
    }

    void draw_backing(cairo_t* cr, Layer& l, const Presented& p, const Rect& box, Record& rec) {
        if (cr) await(rec);
        if (cr && beside && rec.beside != NO_REDRAW && beside->redraws[rec.beside].piece) {
            if (take_dirty) (void)l.take_dirty_bounds();
            lay_piece(cr, l, painted_part(l, p, box), box, rec);
            return;
        }
        if (cr) lay_waiting();
        // A part past the longest side kept whole is kept as the box's backing would be: for what
        // is shown of it alone.
        const Rect painted = painted_part(l, p, box);
        if (!(painted == box)) {
            const Rect pixels = painted_pixels(box, painted);
            if (pixels.width <= DELEGATE_BACKING_SIDE && pixels.height <= DELEGATE_BACKING_SIDE) {
                draw_painted_part(cr, l, box, painted, pixels, rec);
                return;
            }
        }
        const Rect area = backing_area(cr, box);
        const int w = int(std::ceil(area.width * scale)), h = int(std::ceil(area.height * scale));
        if (w <= 0 || h <= 0) return;
        std::optional<Rect> dirty;
        if (take_dirty) dirty = l.take_dirty_bounds();
        if (!rec.backing || rec.backing_part || rec.backing->width() != w || rec.backing->height() != h ||
            rec.backing_area != area || !take_dirty) {
            if (!keep_backing(rec, w, h, scale)) {
                if (cr)
                    draw_transient(cr, l, box, box, !alongside(l));
                else
                    put_off_piece(l, rec, box, box);
                return;
            }
            rec.backing_area = area;
            dirty = area;
        }
        if (dirty) {
            const Rect all = whole_pixels(*dirty, {area.x, area.y}).intersection(area);
            if (!all.empty()) redraw(l, rec, rec.backing.get(), {area.x, area.y}, all);
        }
        if (!cr) return;
        paint_backing(cr, rec, area.x * scale, area.y * scale);
    }

    // A part of a box to redraw into a backing whose top-left lies at `origin` (in the box's points),
    // grown to whole pixels of the backing: each pixel redrawn is then cleared and drawn whole, as in a
    // fresh backing, rather than blended with what it held where the part's edge crosses it.
    Rect whole_pixels(const Rect& r, const Point& origin) const {
        if (r.empty()) return r;
        const double x0 = std::floor((r.x - origin.x) * scale), y0 = std::floor((r.y - origin.y) * scale);
        const double x1 = std::ceil((r.max_x() - origin.x) * scale),
                     y1 = std::ceil((r.max_y() - origin.y) * scale);
        return {origin.x + x0 / scale, origin.y + y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale};
    }

    // The device pixels a part's backing is made for: the part's, an eighth of its size further each
    // way where the box (on whole device pixels) and the longest side kept allow, so that the backing
    // stays within twice the part's pixels.
    Rect with_room(const Rect& box, const Rect& pixels) const {
        const double right = std::ceil(box.width * scale), bottom = std::ceil(box.height * scale);
        const double mx = std::floor(pixels.width / 8), my = std::floor(pixels.height / 8);
        const double x0 = std::max(0.0, pixels.x - mx), y0 = std::max(0.0, pixels.y - my);
        const double x1 = std::min({right, pixels.max_x() + mx, x0 + DELEGATE_BACKING_SIDE});
        const double y1 = std::min({bottom, pixels.max_y() + my, y0 + DELEGATE_BACKING_SIDE});
        if (x0 > pixels.x || y0 > pixels.y || x1 < pixels.max_x() || y1 < pixels.max_y()) return pixels;
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Paints a kept backing with its top-left at (x, y) in device pixels of the layer's box, as
    // compositing it whole does.
    void paint_backing(cairo_t* cr, const Record& rec, double x, double y) {
        // Laid over row by row without a state saved and restored for it: a save copies the clip
        // through a pool all threads drawing share.
        cairo_matrix_t user;
        cairo_get_matrix(cr, &user);
        cairo_matrix_t pixels = user;
        cairo_matrix_scale(&pixels, 1 / scale, 1 / scale);
        if (paint_rows(cr, rec.rows, rec.backing->width(), rec.backing->height(), x, y, user, pixels)) return;
        save_state(cr);
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_surface(cr, rec.backing->surface(), x, y);
        cairo_paint(cr);
        restore_state(cr);
    }

    // Lays the painted columns of each row of a backing over the target by hand, when that leaves
    // the bits compositing the whole backing leaves: its pixels fall on whole target pixels (the
    // context moves it by whole pixels alone), it goes "over" an image, and the clip is whole
    // pixels. Past its painted columns a backing is clear, which "over" leaves as it was; so a
    // thin slanted mark on a large box costs its own pixels rather than its box's. False, having
    // painted nothing, otherwise. `user` is the context's matrix and `m` the backing's pixels' (the
    // context's scaled to them).
    // `rows` are those of a backing of w × h pixels.
    bool paint_rows(cairo_t* cr, const PaintedRows& rows, int w, int h, double x, double y,
                    const cairo_matrix_t& user, const cairo_matrix_t& m) {
        RowsLay lay;
        if (!plan_rows(cr, rows, w, h, x, y, user, m, lay)) return false;
        if (lay.clip.empty()) return true;
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        lay_rows(lay, INT32_MIN, INT32_MAX, left, top, right, bottom);
        if (right > left) cairo_surface_mark_dirty_rectangle(lay.target, left, top, right - left, bottom - top);
        return true;
    }

    // Finds how `paint_rows` lays a backing's rows: false where it cannot (see `paint_rows`); else
    // the device pixels it lays, none when the clip shows none.
    bool plan_rows(cairo_t* cr, const PaintedRows& rows, int w, int h, double x, double y,
                   const cairo_matrix_t& user, const cairo_matrix_t& m, RowsLay& lay) {
        // Gathered rows (which a piece keeps without the spans they were gathered by).
        if (rows.at.size() != size_t(h) ||
            cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
            return false;
        if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || user.xy != 0 || user.yx != 0) return false;
        const double fx = m.x0 + x, fy = m.y0 + y;
        constexpr double FAR = double(1 << 24);
        if (fx != std::floor(fx) || fy != std::floor(fy) || std::abs(fx) > FAR || std::abs(fy) > FAR)
            return false;
        cairo_surface_t* target = cairo_get_group_target(cr);
        if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
            return false;
        double sx = 1, sy = 1, tdx = 0, tdy = 0;
        cairo_surface_get_device_scale(target, &sx, &sy);
        cairo_surface_get_device_offset(target, &tdx, &tdy);
        if (sx != 1 || sy != 1 || tdx != std::floor(tdx) || tdy != std::floor(tdy) || std::abs(tdx) > FAR ||
            std::abs(tdy) > FAR)
            return false;
        const int ox = int(fx), oy = int(fy), dx = int(tdx), dy = int(tdy);
        const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
        // The clip in device space, as rectangles of whole pixels within the backing and the
        // target's pixels, made disjoint.
        const std::vector<cairo_rectangle_int_t>* shown = clip_in_pixels(cr, user);
        if (!shown) return false;
        std::vector<cairo_rectangle_int_t>& clip = lay.clip;
        clip.clear();
        for (const cairo_rectangle_int_t& r : *shown) {
            const int x0 = std::max({r.x, ox, -dx}), y0 = std::max({r.y, oy, -dy});
            const int x1 = std::min({r.x + r.width, ox + w, tw - dx});
            const int y1 = std::min({r.y + r.height, oy + h, th - dy});
            if (x1 > x0 && y1 > y0) clip.push_back({x0, y0, x1 - x0, y1 - y0});
        }
        if (clip.empty()) return true;
        if (clip.size() > 1) {
            cairo_region_t* region = cairo_region_create_rectangles(clip.data(), int(clip.size()));
            clip.resize(size_t(cairo_region_num_rectangles(region)));
            for (size_t i = 0; i < clip.size(); ++i) cairo_region_get_rectangle(region, int(i), &clip[i]);
            cairo_region_destroy(region);
        }
        lay.top = INT32_MAX, lay.bottom = INT32_MIN;
        for (const auto& c : clip) lay.top = std::min(lay.top, c.y), lay.bottom = std::max(lay.bottom, c.y + c.height);
        cairo_surface_flush(target);
        lay.rows = &rows;
        lay.target = target;
        lay.data = cairo_image_surface_get_data(target);
        lay.stride = cairo_image_surface_get_stride(target);
        lay.ox = ox, lay.oy = oy, lay.dx = dx, lay.dy = dy;
        return true;
    }

    // Lays the planned rows of the pieces in `list` within device rows [from, to) over the target,
    // in order, widening `d` to the pixels laid. The pieces were drawn on other cores, each in
    // memory of its own: the rows of the next ones are asked for while one is laid, in three
    // steps (where its rows are, where the first of those laid begins, its pixels there).
    static void lay_list(const std::vector<Waiting>& list, int from, int to, Dirty& d) {
        const auto in = [&](size_t i) { return i < list.size() && list[i].lay.bottom > from && list[i].lay.top < to; };
        const auto at = [&](size_t i) {
            const RowsLay& lay = list[i].lay;
            return lay.rows->at.data() + (std::max(from, lay.top) - lay.oy);
        };
        for (size_t i = 0; i < list.size(); ++i) {
            if (in(i + 3)) __builtin_prefetch(list[i + 3].lay.rows);
            if (in(i + 2)) __builtin_prefetch(at(i + 2));
            if (in(i + 1)) {
                const uint32_t* pixels = list[i + 1].lay.rows->pixels.data() + *at(i + 1);
                __builtin_prefetch(pixels);
                __builtin_prefetch(pixels + 16);
            }
            lay_rows(list[i].lay, from, to, d.left, d.top, d.right, d.bottom);
        }
    }

    // Lays the planned rows of device rows [from, to) over the target, widening [left, right) ×
    // [top, bottom) to the pixels laid.
    static void lay_rows(const RowsLay& lay, int from, int to, int& left_out, int& top_out, int& right_out,
                         int& bottom_out) {
        if (lay.bottom <= from || lay.top >= to) return;
        // Widened here and told once: the pixels written could be the caller's bounds as far as
        // the compiler knows, which would have it store and load them again for every row.
        int left = left_out, top = top_out, right = right_out, bottom = bottom_out;
        const PaintedRows& rows = *lay.rows;
        uint8_t* const data = lay.data;
        const int stride = lay.stride, ox = lay.ox, oy = lay.oy, dx = lay.dx, dy = lay.dy;
        const uint32_t* const stream = rows.pixels.data();
        for (const auto& c : lay.clip) {
            const int y0 = std::max(c.y, from), y1 = std::min(c.y + c.height, to);
            if (y1 <= y0) continue;
            // The rows of the run one after another from the first one's word on.
            const uint32_t* at = stream + rows.at[size_t(y0 - oy)];
            for (int ty = y0; ty < y1; ++ty) {
                const uint32_t word = *at;
                const int first = int(word & 0xffff), last = int(word >> 16);
                const uint32_t* pixels = at + 1;
                at = pixels + (last - first);
                // Rows a few further on lie about where this one does.
                if (ty + 4 < y1 && last > first)
                    __builtin_prefetch(data + ptrdiff_t(ty + 4 + dy) * stride + ptrdiff_t(ox + first + dx) * 4, 1);
                const int x0 = std::max(c.x, ox + first), x1 = std::min(c.x + c.width, ox + last);
                if (x1 <= x0) continue;
                over_row(pixels + (x0 - ox - first),
                         reinterpret_cast<uint32_t*>(data + ptrdiff_t(ty + dy) * stride) + (x0 + dx), x1 - x0);
                left = std::min(left, x0), right = std::max(right, x1);
                top = std::min(top, ty), bottom = std::max(bottom, ty + 1);
            }
        }
        left_out = left, top_out = top, right_out = right, bottom_out = bottom;
    }

    // A delegate that paints only part of its box keeps pixels for that part (on whole device pixels of
    // the box's own backing), so a small mark on a large box costs what the mark's area costs. A kept
    // backing serves while it still covers the part and is not much larger than it.
    void draw_painted_part(cairo_t* cr, Layer& l, const Rect& box, const Rect& painted, const Rect& pixels,
                           Record& rec) {
        // The parts waiting, as one.
        std::optional<Rect> dirty;
        if (take_dirty) dirty = l.take_dirty_bounds();
        if (pixels.empty()) {
            rec.backing.reset();
            give_back_unmade(rec);
            return;
        }
        const auto covers = [&](const Rect& kept) {
            return kept.x <= pixels.x && kept.y <= pixels.y && kept.max_x() >= pixels.max_x() &&
                   kept.max_y() >= pixels.max_y() &&
                   kept.width * kept.height <= 2 * pixels.width * pixels.height;
        };
        // While a backing is kept, `backing_area` holds its device pixels.
        if (!rec.backing || !rec.backing_part || !take_dirty || !covers(rec.backing_area)) {
            // Made with room around the part, within the box, so that a mark moving or growing a
            // little from frame to frame keeps it: a fresh image's pixels cost the first drawing
            // into them far more than drawing them again does.
            const Rect room = with_room(box, pixels);
            const bool later = !cr && gathering && gathering->redraws.size() < gathering->redraws.capacity();
            if (!keep_backing(rec, int(room.width), int(room.height), scale, later)) {
                if (cr)
                    draw_transient(cr, l, box, painted, !alongside(l));
                else
                    put_off_piece(l, rec, box, painted);
                return;
            }
            rec.backing_area = room;
            rec.backing_part = true;
            // The room is clear as made: the delegate draws the whole pixels of its part alone.
            dirty = Rect{pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale};
        }
        const Rect kept = rec.backing_area;
        const Rect kept_points{kept.x / scale, kept.y / scale, kept.width / scale, kept.height / scale};
        if (dirty) {
            const Rect all =
                whole_pixels(*dirty, {kept_points.x, kept_points.y}).intersection(kept_points).intersection(box);
            if (!all.empty()) redraw(l, rec, rec.backing.get(), {kept_points.x, kept_points.y}, all);
        }
        // A backing whose redraw was not put off is made here (one put off is the redraw's thread's
        // to make meanwhile).
        if (rec.beside == NO_REDRAW && rec.unmade && !make_backing(rec, backing_bytes, scale)) {
            give_back_unmade(rec);
            rec.rows = {};
            if (cr) draw_transient(cr, l, box, painted, !alongside(l));
            return;
        }
        if (!cr) return;
        paint_backing(cr, rec, kept.x, kept.y);
    }

    // Redraws the part `all` of a delegate's box into its kept backing, or puts the redraw off while
    // redraws are gathered. A delegate that throws leaves the part waiting for the next frame.
    // A null `backing` is the record's unmade one.
    void redraw(Layer& l, Record& rec, Image* backing, const Point& origin, const Rect& all) {
        if (gathering && gathering->redraws.size() < gathering->redraws.capacity()) {
            put_off(Redraw{&l, &rec, backing, origin, all});
            return;
        }
        // Delegates that may not draw beside others draw once the workers are done.
        settle_beside();
        if (!backing) {
            if (!make_backing(rec, backing_bytes, scale)) return;  // drawn without one
            backing = rec.backing.get();
        }
        try {
            redraw_now(l, *backing, origin, all, rec.rows);
        } catch (...) {
            l.set_needs_display_in_rect(all);
            throw;
        }
    }

    // Puts a redraw off while redraws are gathered: handed to the workers in runs, from the first
    // few on, while the walk goes on.
    void put_off(Redraw redraw) {
        Beside& run = *gathering;
        redraw.record->beside = uint32_t(run.redraws.size());
        run.redraws.push_back(std::move(redraw));
        const size_t waiting = run.redraws.size() - run.handed;
        if ((!run.started && run.redraws.size() >= DELEGATE_REDRAWS_SPREAD) ||
            (run.started && waiting >= DELEGATE_REDRAWS_RUN))
            hand_out(run);
    }

    // Hands the workers the gathered redraws after those handed already, starting them at the
    // first: all of them, but that the pieces handed out and not laid yet stay within
    // DELEGATE_PIECES_AHEAD bytes, and those below `must` whatever they hold.
    static void hand_out(Beside& run, size_t must = 0) {
        size_t end = run.handed, added = 0;
        const size_t ahead = run.ahead.load(std::memory_order_relaxed);
        while (end < run.redraws.size()) {
            const Piece* piece = run.redraws[end].piece.get();
            const size_t bytes = piece ? piece->bytes() : 0;
            if (end >= must && ahead + added > 0 && ahead + added + bytes > DELEGATE_PIECES_AHEAD) break;
            added += bytes;
            ++end;
        }
        // A few more are not worth waking the workers for, unless they are needed now or the last.
        if (end == run.handed ||
            (run.started && must <= run.handed && end - run.handed < DELEGATE_REDRAWS_RUN && end < run.redraws.size()))
            return;
        for (size_t i = run.handed; i < end; ++i)
            if (Piece* piece = run.redraws[i].piece.get()) piece->counted = piece->bytes();
        run.ahead.fetch_add(added, std::memory_order_relaxed);
        if (!run.started) {
            run.started = true;
            delegate_workers().start(end, run.task);
        } else {
            delegate_workers().add(end - run.handed);
        }
        run.handed = end;
    }

    // Plans the drawing of a delegate that keeps no backing as a piece drawn beside the frame, while
    // redraws are gathered: the part of its box it paints, on whole device pixels, with the rim.
    // One too large, or past the room for redraws, is left to `draw`, which draws it in its turn.
    void put_off_piece(Layer& l, Record& rec, const Rect& box, const Rect& painted) {
        if (!gathering || gathering->redraws.size() >= gathering->redraws.capacity()) return;
        // Only a part no clip cuts (see `lay_piece`): the layers' around it, nor the damage's.
        const cairo_rectangle_int_t reach{int(rec.reach.x), int(rec.reach.y), int(rec.reach.width),
                                          int(rec.reach.height)};
        if (!rec.uncut || rec.reach.empty() || cairo_region_contains_rectangle(region, &reach) != CAIRO_REGION_OVERLAP_IN)
            return;
        constexpr double MOST = 1 << 30;
        const int box_w = int(std::min(std::ceil(box.width * scale), MOST));
        const int box_h = int(std::min(std::ceil(box.height * scale), MOST));
        const Rect pixels = painted_pixels(box, painted);
        if (pixels.empty()) return;
        // In double first: a box too wide for an int is cut to what a piece may hold.
        const double left = std::max(0.0, pixels.x - DELEGATE_PIECE_RIM), top = std::max(0.0, pixels.y - DELEGATE_PIECE_RIM);
        const double right = std::min(double(box_w), pixels.max_x() + DELEGATE_PIECE_RIM);
        const double bottom = std::min(double(box_h), pixels.max_y() + DELEGATE_PIECE_RIM);
        if (!(right > left && bottom > top) || (right - left) * (bottom - top) > double(DELEGATE_PIECE_MAX)) return;
        std::unique_ptr<Piece> piece = new_piece();
        piece->left = int(left), piece->top = int(top);
        piece->width = int(right - left), piece->height = int(bottom - top);
        const Rect part{piece->left / scale, piece->top / scale, piece->width / scale, piece->height / scale};
        piece->drawn = part.intersection(box);
        if (piece->drawn.empty()) return;
        const Rect all = piece->drawn;
        put_off(Redraw{&l, &rec, nullptr, {}, all, std::move(piece)});
    }

    // Draws a piece as `draw_transient` draws its part: into an image clear as cairo knows, clipped
    // at the box's edges; then finds the painted columns of its rows and gathers their pixels, so
    // that it is laid row by row. A piece of at most DELEGATE_PIECE_KEPT pixels is drawn in a part
    // of an image its thread keeps, cleared whole first as a fresh one is clear: tens of thousands
    // of images made and let go each frame would each be memory the system hands over and takes
    // back. The piece keeps an image of its own only when its rows are too full to gather.
    static void draw_piece(Layer& l, Piece& piece, double k) {
        thread_local std::unique_ptr<Image> kept;
        const int w = piece.width, h = piece.height;
        std::unique_ptr<Image> own, view;
        if (int64_t(w) * h <= DELEGATE_PIECE_KEPT) {
            const int kw = kept ? std::max(kept->width(), w) : w, kh = kept ? std::max(kept->height(), h) : h;
            if (!kept || kept->width() < w || kept->height() < h)
                kept = std::make_unique<Image>(int64_t(kw) * kh <= 4 * DELEGATE_PIECE_KEPT ? kw : w,
                                               int64_t(kw) * kh <= 4 * DELEGATE_PIECE_KEPT ? kh : h, k);
            if (kept->width() >= w && kept->height() >= h) {
                view = Image::part_of(*kept, 0, 0, w, h);
                view->set_scale(k);
            }
        }
        if (!view) own = std::make_unique<Image>(w, h, k);
        Image& into = view ? *view : *own;
        if (into.width() < w || into.height() < h) return;  // no memory for it
        {
            canvas::Canvas2D canvas(into);
            if (view) wipe(canvas.context());
            canvas.translate(-piece.left / k, -piece.top / k);
            // Wiped or fresh, the image is clear as cairo knows: nothing more is cleared.
            canvas.clip_rect(piece.drawn);
            l.draw_delegate()(canvas, piece.drawn);
        }
        into.flush();
        // The painted columns serve the gathering alone, in a list the thread keeps: what is laid
        // reads the gathered rows.
        thread_local std::vector<RowSpan> spans;
        spans.resize(size_t(h));
        for (int y = 0; y < h; ++y) spans[size_t(y)] = painted_span(into.row(y), w);
        std::swap(piece.rows.spans, spans);
        gather_rows(into, piece.rows);
        std::swap(piece.rows.spans, spans);
        if (piece.rows.at.size() != size_t(h)) {
            if (own) {
                piece.image = std::move(own);
            } else {
                piece.image = std::make_unique<Image>(w, h, k);
                if (piece.image->width() < w || piece.image->height() < h) return;
                for (int y = 0; y < h; ++y) std::memcpy(piece.image->row(y), into.row(y), size_t(w) * 4);
                piece.image->mark_dirty();
            }
        }
        piece.done = true;
    }

    // A piece's pixels as an image of its own, from its gathered rows (clear past their painted
    // columns, as drawn); none when the memory cannot hold it.
    static std::unique_ptr<Image> image_of_rows(const Piece& piece, double k) {
        auto image = std::make_unique<Image>(piece.width, piece.height, k);
        if (image->width() < piece.width || image->height() < piece.height) return nullptr;
        const uint32_t* stream = piece.rows.pixels.data();
        for (int y = 0; y < piece.height; ++y) {
            const uint32_t* at = stream + piece.rows.at[size_t(y)];
            const int first = int(*at & 0xffff), last = int(*at >> 16);
            if (last > first) std::memcpy(image->row(y) + first, at + 1, size_t(last - first) * 4);
        }
        image->mark_dirty();
        return image;
    }

    static void redraw_now(Layer& l, Image& backing, const Point& origin, const Rect& all,
                           PaintedRows& rows) {
        const double k = backing.scale();
        const int bw = backing.width(), bh = backing.height();
        const int x0 = std::clamp(int(std::floor((all.x - origin.x) * k)), 0, bw);
        const int y0 = std::clamp(int(std::floor((all.y - origin.y) * k)), 0, bh);
        const int x1 = std::clamp(int(std::ceil((all.max_x() - origin.x) * k)), x0, bw);
        const int y1 = std::clamp(int(std::ceil((all.max_y() - origin.y) * k)), y0, bh);
        if (x1 == x0 || y1 == y0) return;
        const bool known = rows.spans.size() == size_t(bh);
        // The shadows of the shapes outside a part fall into it too, and drawn through the part's
        // clip they are missing there: a drawing that cast one is drawn whole.
        if (rows.shadowed && !(x0 == 0 && y0 == 0 && x1 == bw && y1 == bh))
            return redraw_now(l, backing, origin, Rect{origin.x, origin.y, bw / k, bh / k}, rows);
        if (x0 == 0 && y0 == 0 && x1 == bw && y1 == bh) {
            // The whole backing: cleared whole, so that the drawing knows it is clear, and drawn in
            // place.
            // The rows' buffers serve again once drawn; meanwhile the rows are unknown.
            PaintedRows found;
            std::swap(found.at, rows.at);
            std::swap(found.pixels, rows.pixels);
            std::swap(found.spans, rows.spans);
            rows = {};
            {
                canvas::Canvas2D canvas(backing);
                wipe(canvas.context());
                canvas.translate(-origin.x, -origin.y);
                canvas.clip_rect(all);
                l.draw_delegate()(canvas, all);
                rows.shadowed = canvas.cast_shadow();
            }
            if (!known) return;
            found.shadowed = rows.shadowed;
            found.spans.resize(size_t(bh));
            const uint32_t* data = backing.row(0);
            const size_t stride = size_t(backing.stride()) / 4;
            for (int y = 0; y < bh; ++y) {
                const uint32_t* row = data + size_t(y) * stride;
                const int first = first_painted(row, 0, bw);
                found.spans[size_t(y)] = {first, first < bw ? last_painted(row, first, bw) : first};
            }
            gather_rows(backing, found);
            std::swap(rows, found);
            return;
        }
        // Drawn in place, through an image of the part's own size over the backing's pixels there:
        // cleared whole first, so that the drawing knows it is clear as it knows a fresh image is,
        // and so leaves the bits a fresh backing drawn whole holds there.
        const std::unique_ptr<Image> in = Image::part_of(backing, x0, y0, x1 - x0, y1 - y0);
        Image& part = *in;
        if (part.width() != x1 - x0 || part.height() != y1 - y0) throw std::bad_alloc();
        uint32_t* data = backing.row(0);
        const size_t stride = size_t(backing.stride()) / 4;
        // The painted columns of the rows redrawn are found again once drawn.
        PaintedRows kept;
        if (known) std::swap(kept, rows);
        const auto respan_part = [&] {
            backing.mark_dirty();
            if (!known) return;
            for (int y = y0; y < y1; ++y) {
                const uint32_t* row = data + size_t(y) * stride;
                kept.spans[size_t(y)] = respan(row, bw, row + x0, x0, x1, kept.spans[size_t(y)]);
            }
            gather_rows(backing, kept);
            std::swap(rows, kept);
        };
        bool shadowed = false;
        try {
            // The part's pixels stand where they stand in the backing: the drawing sees the
            // transform it sees drawn into the whole backing (one it sets outright included).
            canvas::Canvas2D canvas(part, {double(x0), double(y0)});
            wipe(canvas.context());
            canvas.translate(-origin.x, -origin.y);
            canvas.clip_rect(all);
            l.draw_delegate()(canvas, all);
            shadowed = canvas.cast_shadow();
        } catch (...) {
            // The part holds what the drawing left of it, which its rows tell; it waits for the
            // next frame, as the caller leaves it.
            part.flush();
            respan_part();
            throw;
        }
        part.flush();
        respan_part();
        // A drawing that casts a shadow for the first time is drawn again whole.
        if (shadowed) {
            rows.shadowed = true;
            redraw_now(l, backing, origin, Rect{origin.x, origin.y, bw / k, bh / k}, rows);
        }
    }

    // Starts bringing the kept backings of the layers `draw` reaches whose delegates draw
    // concurrently up to date, side by side on the worker threads, while this thread composites the
    // frame: each is redrawn as `draw` would redraw it, into pixels of its own, and `draw` waits for a
    // layer's redraw before it paints that layer's pixels (taking on redraws no worker has taken yet
    // meanwhile), so the picture is the same. A delegate that keeps no backing, or one `draw` would
    // not reach as here, is left to `draw`, which lets the workers finish before it runs one of
    // those. A few redraws are done here at once. When a delegate throws, the frame fails with it,
    // and each redraw that did not finish leaves its part waiting for its layer, as the walk of
    // `draw` leaves those it does not reach.
    void redraw_beside() {
        auto workers = delegate_workers().turn();
        if (!workers || delegate_workers().threads() < 2) return;
        auto run = std::make_unique<Beside>();
        run->workers = std::move(workers);
        // A layer has one redraw at most, and only those the measure listed have one: room for one
        // each, so that the list never moves while the workers read it. In the last frame's list
        // and states while they are not far larger: a frame of tens of thousands of redraws would
        // otherwise take fresh memory for them from the system each time.
        const size_t most = concurrent.size();
        if (spare_redraws.capacity() <= 4 * most + 64) run->redraws = std::move(spare_redraws);
        std::vector<Redraw>().swap(spare_redraws);
        run->redraws.clear();
        run->redraws.reserve(most);
        if (spare_state && spare_states >= most && spare_states <= 4 * most + 64) {
            run->state = std::move(spare_state);
            run->states = spare_states;
            for (size_t i = 0; i < most; ++i) run->state[i].store(RUNNING, std::memory_order_relaxed);
        } else {
            run->state = std::make_unique<std::atomic<uint8_t>[]>(most);
            run->states = most;
        }
        spare_state.reset();
        // Each redraw reads the time on the clock this thread runs on, as drawn here.
        Beside* const at = run.get();
        run->task = [at, clock = kiv_core::time::current_clock(), kept = backing_bytes, k = scale](size_t i) {
            const auto entered = clock.enter();
            const Redraw& r = at->redraws[i];
            try {
                // A backing the memory cannot hold is left unmade, for `draw` to draw without one.
                if (r.piece) {
                    draw_piece(*r.layer, *r.piece, k);
                    // What it holds now counts, not its whole box: the rows of a thin mark are
                    // a few of its pixels.
                    const size_t held = std::min(r.piece->held(), r.piece->counted);
                    at->ahead.fetch_sub(r.piece->counted - held, std::memory_order_relaxed);
                    r.piece->counted = held;
                } else if (r.backing || make_backing(*r.record, kept, k))
                    redraw_now(*r.layer, r.backing ? *r.backing : *r.record->backing, r.origin, r.all,
                               r.record->rows);
            } catch (...) {
                at->state[i].store(FAILED, std::memory_order_release);
                at->state[i].notify_all();
                throw;
            }
            at->state[i].store(DRAWN, std::memory_order_release);
            at->state[i].notify_all();
        };
        gathering = run.get();
        struct Gathered {
            Beside*& gathering;
            ~Gathered() { gathering = nullptr; }
        } gathered{gathering};
        // Set by each redraw done here once it finished.
        std::vector<char> finished;
        try {
            gather();
            gathering = nullptr;
            if (!run->started) {
                if (run->redraws.size() < DELEGATE_REDRAWS_SPREAD) {
                    finished.assign(run->redraws.size(), 0);
                    for (size_t i = 0; i < run->redraws.size(); ++i) {
                        const Redraw& r = run->redraws[i];
                        r.record->beside = NO_REDRAW;
                        // A piece is left to `draw`, which draws it in its turn.
                        if (!r.piece) {
                            if (r.backing || make_backing(*r.record, backing_bytes, scale))
                                redraw_now(*r.layer, r.backing ? *r.backing : *r.record->backing, r.origin,
                                           r.all, r.record->rows);
                            else
                                give_back_unmade(*r.record);
                        }
                        finished[i] = 1;
                    }
                    return;
                }
            }
            hand_out(*run);
        } catch (...) {
            if (run->started) {
                // Those handed out finish; the rest wait for the next frame.
                beside = std::move(run);
                (void)close_beside();
                throw;
            }
            finished.resize(run->redraws.size(), 0);
            for (size_t i = 0; i < run->redraws.size(); ++i) {
                run->redraws[i].record->beside = NO_REDRAW;
                give_back_unmade(*run->redraws[i].record);
                if (!finished[i]) run->redraws[i].layer->set_needs_display_in_rect(run->redraws[i].all);
            }
            throw;
        }
        beside = std::move(run);
    }

    // Waits for the redraw of a layer's backing running beside the frame, if one does; a failed one
    // fails the frame.
    void await(Record& rec) {
        if (!beside || rec.beside == NO_REDRAW) return;
        // The workers are kept ahead of the walk: as drawn pieces free their room, more go out.
        if (beside->handed < beside->redraws.size()) hand_out(*beside, size_t(rec.beside) + 1);
        std::atomic<uint8_t>& state = beside->state[rec.beside];
        uint8_t now = state.load(std::memory_order_acquire);
        while (now == RUNNING) {
            if (!delegate_workers().help()) state.wait(RUNNING, std::memory_order_acquire);
            now = state.load(std::memory_order_acquire);
        }
        if (now == FAILED) settle_beside();
    }

    // Lets the redraws running beside the frame finish; each that did not leaves its part waiting
    // for its layer. Answers the first failure.
    std::exception_ptr close_beside() {
        if (!beside) return nullptr;
        const std::unique_ptr<Beside> run = std::move(beside);
        std::exception_ptr failed = delegate_workers().finish();
        for (size_t i = 0; i < run->redraws.size(); ++i) {
            const Redraw& r = run->redraws[i];
            r.record->beside = NO_REDRAW;
            if (run->state[i].load(std::memory_order_acquire) != DRAWN)
                r.layer->set_needs_display_in_rect(r.all);
            // A backing its redraw did not make is counted no longer; `draw` keeps one afresh.
            give_back_unmade(*r.record);
        }
        run->redraws.clear();
        spare_redraws = std::move(run->redraws);
        spare_state = std::move(run->state);
        spare_states = run->states;
        return failed;
    }

    // Whether a layer's delegate may draw while the redraws beside the frame run.
    bool alongside(const Layer& l) const { return beside && l.draws_concurrently(); }

    void settle_beside() {
        if (auto failed = close_beside()) std::rethrow_exception(failed);
    }

    // The layers whose delegates draw concurrently that the walk of `draw` reaches, in its order:
    // each updates its backing as `draw_backing` would, its redraw put off. Those the measure listed:
    // `draw` reaches a layer the measure reached (shown, not transparent, not under a perspective
    // that draws it flat) whose pixels the damage touches, which then touches those of each layer
    // above it, as a layer's pixels are within its superlayer's.
    void gather() {
        constexpr size_t AHEAD = 4;
        for (size_t i = 0; i < concurrent.size(); ++i) {
            const Listed& listed = concurrent[i];
            if (i + AHEAD < concurrent.size()) {
                prefetch_lines(concurrent[i + AHEAD].layer, sizeof(Layer));
                if (concurrent[i + AHEAD].record) prefetch_lines(concurrent[i + AHEAD].record, RECORD_LINES_BYTES);
            }
            if (!listed.record) continue;
            Layer& l = *listed.layer;
            Record& rec = *listed.record;
            if (rec.seen != frame || !touches(rec.subtree)) continue;
            const Presented p = present_of(l);
            const Rect box{0, 0, p.frame.width, p.frame.height};
            // A box past the longest side kept whole keeps the part the clip shows, which `draw` finds.
            const bool whole =
                box.width * scale <= DELEGATE_BACKING_SIDE && box.height * scale <= DELEGATE_BACKING_SIDE;
            const Rect painted = painted_part(l, p, box);
            const Rect pixels = painted == box ? Rect{} : painted_pixels(box, painted);
            const bool part = !(painted == box) && pixels.width <= DELEGATE_BACKING_SIDE &&
                              pixels.height <= DELEGATE_BACKING_SIDE;
            if (part || whole) draw_backing(nullptr, l, p, box, rec);
        }
    }

    // Draws a delegate without keeping its pixels: the part of its box inside the clip, on whole device
    // pixels of the backing it would have kept and with a rim the filter may read, goes into the
    // scratch image and is painted as that backing would be, so the picture is the same.
    // Only `painted`, the part of the box the delegate paints, need be drawn. A delegate that
    // draws concurrently draws so beside the workers' redraws (`settle`: false); any other once
    // they are done.
    void draw_transient(cairo_t* cr, Layer& l, const Rect& box, const Rect& painted, bool settle = true) {
        if (settle) settle_beside();
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const Rect shown = painted.intersection(Rect{x1, y1, x2 - x1, y2 - y1});
        if (shown.empty()) return;
        // A layer drawn smaller than its points reads further around each pixel.
        const int rim = 2 + int(std::ceil(2 * scale / std::max(matrix_scale(cr), 1e-6)));
        // In double first: a box too wide for an int is cut to what any clip can show.
        constexpr double MOST = 1 << 30;
        const int box_w = int(std::min(std::ceil(box.width * scale), MOST));
        const int box_h = int(std::min(std::ceil(box.height * scale), MOST));
        const int left = std::max(0, int(std::floor(shown.x * scale)) - rim);
        const int top = std::max(0, int(std::floor(shown.y * scale)) - rim);
        const int right = std::min(box_w, int(std::ceil(shown.max_x() * scale)) + rim);
        const int bottom = std::min(box_h, int(std::ceil(shown.max_y() * scale)) + rim);
        const int w = right - left, h = bottom - top;
        if (w <= 0 || h <= 0) return;
        // A fresh image is clear and cairo knows it, so it draws into it as into a new backing: its
        // antialiased edges then round the same. A small part takes one of its own size; a whole box
        // reuses the scratch image, cleared whole and unclipped to the same effect.
        std::unique_ptr<Image> own;
        Image* into = nullptr;
        if (!(painted == box)) {
            own = std::make_unique<Image>(w, h, scale);
            into = own.get();
        } else {
            if (!scratch || scratch->width() < w || scratch->height() < h) {
                scratch = std::make_unique<Image>(std::max(w, scratch ? scratch->width() : 0),
                                                  std::max(h, scratch ? scratch->height() : 0), scale);
            }
            wipe(*scratch);
            into = scratch.get();
        }
        if (into->width() < w || into->height() < h) return;  // no memory for it
        const Rect part{left / scale, top / scale, w / scale, h / scale};
        // Clipped at the box's own edges, as a kept backing is, where they fall inside a pixel.
        const Rect drawn = part.intersection(box);
        if (drawn.empty()) return;
        {
            canvas::Canvas2D canvas(*into);
            canvas.translate(-part.x, -part.y);
            canvas.clip_rect(drawn);
            canvas.clear_rect(drawn);
            l.draw_delegate()(canvas, drawn);
        }
        into->flush();
        // Only the part drawn: past its edges the pixels read are clear, as past a backing's.
        cairo_surface_t* piece = cairo_surface_create_for_rectangle(into->surface(), 0, 0, w, h);
        save_state(cr);
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_surface(cr, piece, left, top);
        cairo_paint(cr);
        restore_state(cr);
        cairo_surface_destroy(piece);
    }

    // Lays the piece drawn beside the frame for a layer on the target, as `draw_transient` would
    // lay its drawing: the same device pixels of the box, from the pixels the piece holds there
    // (row by row where it can), and lets the piece go. Where the piece does not hold all that
    // drawing reads (a layer drawn smaller than its points, or one the memory could not hold), the
    // layer is drawn as `draw_transient` draws it.
    void lay_piece(cairo_t* cr, Layer& l, const Rect& painted, const Rect& box, Record& rec) {
        std::unique_ptr<Piece> piece = std::move(beside->redraws[rec.beside].piece);
        // A piece laid or let go here leaves room for the workers to draw further ahead.
        const auto done = [&] {
            beside_laid(piece->counted);
            keep_piece(std::move(piece));
        };
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const Rect shown = painted.intersection(Rect{x1, y1, x2 - x1, y2 - y1});
        if (shown.empty()) return done();
        // The pixels `draw_transient` draws and lays: the piece's, unless the clip cuts the part
        // or the layer is drawn at another scale. Cairo rounds the edges of a shape drawn through
        // a clip that cuts it a little otherwise than drawn whole, so the piece serves only where
        // it is the very drawing `draw_transient` makes; elsewhere that is made here.
        const int rim = 2 + int(std::ceil(2 * scale / std::max(matrix_scale(cr), 1e-6)));
        constexpr double MOST = 1 << 30;
        const double box_w = std::min(std::ceil(box.width * scale), MOST);
        const double box_h = std::min(std::ceil(box.height * scale), MOST);
        const double left = std::max(0.0, std::floor(shown.x * scale) - rim);
        const double top = std::max(0.0, std::floor(shown.y * scale) - rim);
        const double right = std::min(box_w, std::ceil(shown.max_x() * scale) + rim);
        const double bottom = std::min(box_h, std::ceil(shown.max_y() * scale) + rim);
        if (!piece->done || left != piece->left || top != piece->top || right != piece->left + piece->width ||
            bottom != piece->top + piece->height) {
            done();
            lay_waiting();
            draw_transient(cr, l, box, painted, false);
            return;
        }
        cairo_matrix_t user;
        cairo_get_matrix(cr, &user);
        cairo_matrix_t pixels = user;
        cairo_matrix_scale(&pixels, 1 / scale, 1 / scale);
        RowsLay lay;
        if (!spare_clips.empty()) {
            lay.clip = std::move(spare_clips.back());
            spare_clips.pop_back();
        }
        if (plan_rows(cr, piece->rows, piece->width, piece->height, piece->left, piece->top, user, pixels, lay)) {
            if (lay.clip.empty()) {
                spare_clips.push_back(std::move(lay.clip));
                return done();
            }
            // The pieces waiting are laid on one target.
            if (!waiting.empty() && waiting.front().lay.target != lay.target) lay_waiting();
            waiting_bytes += piece->counted;
            waiting_pixels += piece->rows.pixels.size();
            waiting.push_back({std::move(piece), std::move(lay)});
            if (waiting_bytes > LAY_WAITING_MAX) lay_waiting_later();
            return;
        }
        // As `draw_transient` lays its drawing.
        lay_waiting();
        if (!piece->image) piece->image = image_of_rows(*piece, scale);
        if (!piece->image) {
            done();
            draw_transient(cr, l, box, painted, false);
            return;
        }
        piece->image->flush();
        cairo_surface_t* part = cairo_surface_create_for_rectangle(piece->image->surface(), 0, 0, piece->width,
                                                                   piece->height);
        save_state(cr);
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_surface(cr, part, piece->left, piece->top);
        cairo_paint(cr);
        restore_state(cr);
        cairo_surface_destroy(part);
        done();
    }

    // Counts `bytes` of pieces as laid, and hands the workers the redraws that now fit.
    void beside_laid(size_t bytes) {
        if (!beside) return;
        size_t ahead = beside->ahead.load(std::memory_order_relaxed);
        while (!beside->ahead.compare_exchange_weak(ahead, ahead - std::min(ahead, bytes), std::memory_order_relaxed)) {
        }
        hand_out(*beside);
    }

    // The device rows [top, bottom) the waiting pieces lay.
    std::pair<int, int> waiting_rows() const {
        int y0 = INT32_MAX, y1 = INT32_MIN;
        for (const Waiting& w : waiting) y0 = std::min(y0, w.lay.top), y1 = std::max(y1, w.lay.bottom);
        return {y0, y1};
    }

    // Lays the pieces waiting on the target, and waits for those being laid: before anything else
    // draws on the target. In bands of its rows side by side when there is enough to lay (see
    // `Laying`), else here.
    void lay_waiting() {
        finish_laying();
        if (waiting.empty()) return;
        const auto [y0, y1] = waiting_rows();
        if (waiting.size() >= LAY_PIECES_MIN && waiting_pixels >= LAY_BANDS_PIXELS_MIN &&
            y1 - y0 >= 2 * LAY_BAND_ROWS_MIN && start_laying(y0, y1, true)) {
            finish_laying();
            return;
        }
        Dirty d;
        lay_list(waiting, y0, y1, d);
        if (d.right > d.left)
            cairo_surface_mark_dirty_rectangle(waiting.front().lay.target, d.left, d.top, d.right - d.left,
                                               d.bottom - d.top);
        const size_t bytes = waiting_bytes;
        recycle(waiting);
        waiting_bytes = waiting_pixels = 0;
        beside_laid(bytes);
    }

    // Hands the pieces waiting to the laying threads, which lay them while this thread goes on
    // walking the tree and gathering the next ones: nothing else draws on the target meanwhile,
    // as whatever does lays the pieces waiting first (`lay_waiting`), which waits for these.
    void lay_waiting_later() {
        finish_laying();
        if (waiting.empty()) return;
        const auto [y0, y1] = waiting_rows();
        if (!start_laying(y0, y1)) lay_waiting();
    }

    // Starts laying the pieces waiting in bands of the rows [y0, y1) on the laying threads; false
    // when another compositor has them. `here`: this thread waits for them at once, and so lays
    // bands too (those no laying thread has taken when it waits).
    bool start_laying(int y0, int y1, bool here = false) {
        auto& pool = lay_workers();
        if (pool.threads() < 2) return false;
        auto turn = pool.turn();
        if (!turn) return false;
        auto run = std::make_unique<Laying>();
        run->turn = std::move(turn);
        run->pieces = std::move(waiting);
        run->bytes = waiting_bytes;
        waiting = std::move(spare_waiting);
        waiting.clear();
        waiting_bytes = 0;
        // A band per laying thread, each of a few thousand pixels at least and some rows.
        const size_t by_work = waiting_pixels / LAY_BAND_PIXELS + 1;
        waiting_pixels = 0;
        const int64_t most = here ? pool.threads() : pool.threads() - 1;
        const unsigned n = unsigned(std::clamp<int64_t>(
            std::min<int64_t>((y1 - y0) / LAY_BAND_ROWS_MIN, std::min<int64_t>(int64_t(by_work), most)), 1, most));
        run->dirty.resize(n);
        Laying* const at = run.get();
        run->task = [at, n, y0, y1](size_t i) {
            const int from = y0 + int(int64_t(y1 - y0) * int64_t(i) / n);
            const int to = y0 + int(int64_t(y1 - y0) * int64_t(i + 1) / n);
            Dirty& d = at->dirty[i];
            lay_list(at->pieces, from, to, d);
        };
        pool.start(n, run->task);
        laying = std::move(run);
        return true;
    }

    // Waits for the pieces being laid, after a failure: what they laid is let be.
    void abandon_laying() {
        if (!laying) return;
        const std::unique_ptr<Laying> run = std::move(laying);
        (void)lay_workers().finish();
    }

    // Waits for the pieces being laid, and marks the pixels they laid.
    void finish_laying() {
        if (!laying) return;
        const std::unique_ptr<Laying> run = std::move(laying);
        std::exception_ptr failed = lay_workers().finish();
        Dirty all;
        for (const Dirty& d : run->dirty) {
            all.left = std::min(all.left, d.left), all.top = std::min(all.top, d.top);
            all.right = std::max(all.right, d.right), all.bottom = std::max(all.bottom, d.bottom);
        }
        if (all.right > all.left && !run->pieces.empty())
            cairo_surface_mark_dirty_rectangle(run->pieces.front().lay.target, all.left, all.top,
                                               all.right - all.left, all.bottom - all.top);
        // The pieces and their lists serve again.
        recycle(run->pieces);
        if (spare_waiting.capacity() < run->pieces.capacity()) spare_waiting = std::move(run->pieces);
        beside_laid(run->bytes);
        if (failed) std::rethrow_exception(failed);
    }

    void draw_shape(cairo_t* cr, const ShapeLayer& s) {
        if (s.path().empty()) return;
        if (auto fill = s.fill_color(); fill && fill->a > 0) {
            canvas::load_path(cr, s.path());
            cairo_set_fill_rule(cr, s.fill_rule() == canvas::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                               : CAIRO_FILL_RULE_WINDING);
            set_color(cr, *fill);
            cairo_fill(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        if (auto stroke = s.stroke_color(); stroke && stroke->a > 0 && s.line_width() > 0) {
            canvas::load_path(cr, s.path());
            cairo_set_line_width(cr, s.line_width());
            cairo_set_line_cap(cr, s.line_cap() == canvas::LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                   : s.line_cap() == canvas::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                             : CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, s.line_join() == canvas::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                    : s.line_join() == canvas::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                               : CAIRO_LINE_JOIN_MITER);
            std::vector<double> dashes;
            for (double d : s.dash_pattern()) {
                if (d >= 0 && std::isfinite(d)) dashes.push_back(d);
            }
            if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
            if (std::all_of(dashes.begin(), dashes.end(), [](double d) { return d == 0; })) dashes.clear();
            cairo_set_dash(cr, dashes.data(), int(dashes.size()), s.dash_phase());
            set_color(cr, *stroke);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
    }

    void draw_gradient(cairo_t* cr, const GradientLayer& g, const Presented& p) {
        const auto stops = g.stops();
        if (stops.empty()) return;
        const double w = p.frame.width, h = p.frame.height;
        save_state(cr);
        rounded_box(cr, p);
        clip_state(cr);
        // Gradients draw through a canvas on the same context, so the conic one shares our own code.
        const Point s{g.start_point().x * w, g.start_point().y * h};
        const Point e{g.end_point().x * w, g.end_point().y * h};
        cairo_pattern_t* pattern = nullptr;
        switch (g.type()) {
        case GradientType::Axial: pattern = cairo_pattern_create_linear(s.x, s.y, e.x, e.y); break;
        case GradientType::Radial: {
            // An ellipse centred on `start` whose radii are `end`'s distances from it along each axis;
            // with one distance zero, the circle of the unit square through `end` in the box's
            // proportions.
            const double dx = std::abs(g.end_point().x - g.start_point().x);
            const double dy = std::abs(g.end_point().y - g.start_point().y);
            double rx = dx * w, ry = dy * h;
            if (dx == 0 || dy == 0) {
                const double r = std::max(dx, dy);
                rx = r * w, ry = r * h;
            }
            if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) {
                // No area to spread over: the last colour covers the box.
                set_color(cr, stops.back().color);
                cairo_paint(cr);
                restore_state(cr);
                return;
            }
            // The drawing's fixed-point arithmetic holds radii of a hundredth of a point to ten
            // thousand points; beyond that it draws nothing at all, and no box tells the difference.
            rx = std::clamp(rx, 1e-2, 1e4);
            ry = std::clamp(ry, 1e-2, 1e4);
            // A unit circle at the origin, seen through the box's coordinates.
            pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
            cairo_matrix_t m;
            cairo_matrix_init_scale(&m, 1 / rx, 1 / ry);
            cairo_matrix_translate(&m, -s.x, -s.y);
            cairo_pattern_set_matrix(pattern, &m);
            break;
        }
        case GradientType::Conic: {
            draw_conic(cr, s, std::atan2(e.y - s.y, e.x - s.x), stops);
            restore_state(cr);
            return;
        }
        }
        for (const auto& st : stops) {
            cairo_pattern_add_color_stop_rgba(pattern, std::clamp(st.offset, 0.0, 1.0), st.color.r,
                                              st.color.g, st.color.b, st.color.a);
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
        restore_state(cr);
    }

    void draw_conic(cairo_t* cr, Point center, double start, const std::vector<canvas::GradientStop>& stops) {
        // Sweep gradients are ours: colour each device pixel of the clip by its angle in layer space.
        double x0, y0, x1, y1;
        save_state(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        restore_state(cr);
        const int left = int(std::floor(x0)), top = int(std::floor(y0));
        const int w = int(std::ceil(x1)) - left, h = int(std::ceil(y1)) - top;
        if (w <= 0 || h <= 0) return;
        cairo_matrix_t inv;
        cairo_get_matrix(cr, &inv);
        if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;
        auto sorted = stops;
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
        Image sweep(w, h);
        for (int y = 0; y < h; ++y) {
            uint32_t* row = sweep.row(y);
            for (int x = 0; x < w; ++x) {
                double ux = left + x + 0.5, uy = top + y + 0.5;
                cairo_matrix_transform_point(&inv, &ux, &uy);
                double turn = (std::atan2(uy - center.y, ux - center.x) - start) / (2 * M_PI);
                turn -= std::floor(turn);
                row[x] = conic_color(sorted, turn);
            }
        }
        sweep.mark_dirty();
        save_state(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, sweep.surface(), left, top);
        cairo_paint(cr);
        restore_state(cr);
    }

    static uint32_t conic_color(const std::vector<canvas::GradientStop>& stops, double t) {
        auto pre = [](const Color& c, double* v) {
            v[0] = c.a, v[1] = c.r * c.a, v[2] = c.g * c.a, v[3] = c.b * c.a;
        };
        double v[4];
        if (t <= stops.front().offset)
            pre(stops.front().color, v);
        else if (t >= stops.back().offset)
            pre(stops.back().color, v);
        else {
            size_t i = 1;
            while (i < stops.size() && stops[i].offset < t) ++i;
            const double span = stops[i].offset - stops[i - 1].offset;
            const double f = span > 0 ? (t - stops[i - 1].offset) / span : 1;
            double a[4], b[4];
            pre(stops[i - 1].color, a);
            pre(stops[i].color, b);
            for (int k = 0; k < 4; ++k) v[k] = a[k] + (b[k] - a[k]) * f;
        }
        auto byte = [](double x) { return uint32_t(std::clamp(std::lround(x * 255), 0L, 255L)); };
        return (byte(v[0]) << 24) | (byte(v[1]) << 16) | (byte(v[2]) << 8) | byte(v[3]);
    }

    // Blurs what is drawn so far under the layer's box, through every group being drawn, and puts it
    // back inside the box.
    void draw_backdrop(cairo_t* cr, const Layer& l, const Presented& p) {
        cairo_surface_t* target = beneath.empty() ? cairo_get_group_target(cr) : beneath.front();
        if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
        double dx = 0, dy = 0;
        cairo_surface_get_device_offset(target, &dx, &dy);
        const Rect box{0, 0, p.frame.width, p.frame.height};
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const Rect dev = Affine{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}.apply(box);
        const double k = matrix_scale(cr);
        const int margin = int(std::ceil(l.backdrop_blur() * k * 1.5));
        const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
        const int left = std::max(0, int(std::floor(dev.x + dx)) - margin);
        const int top = std::max(0, int(std::floor(dev.y + dy)) - margin);
        const int right = std::min(tw, int(std::ceil(dev.max_x() + dx)) + margin);
        const int bottom = std::min(th, int(std::ceil(dev.max_y() + dy)) + margin);
        if (right <= left || bottom <= top) return;
        cairo_surface_flush(target);
        Image behind(right - left, bottom - top);
        const uint8_t* data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        for (int y = top; y < bottom; ++y) {
            std::memcpy(behind.row(y - top), data + size_t(y) * stride + size_t(left) * 4,
                        size_t(right - left) * 4);
        }
        behind.mark_dirty();
        if (!beneath.empty()) {
            // What the groups above the outermost target hold so far lies over it.
            std::vector<cairo_surface_t*> groups(beneath.begin() + 1, beneath.end());
            groups.push_back(cairo_get_group_target(cr));
            cairo_t* bc = cairo_create(behind.surface());
            for (cairo_surface_t* g : groups) {
                if (cairo_surface_get_type(g) != CAIRO_SURFACE_TYPE_IMAGE) continue;
                double gx = 0, gy = 0;
                cairo_surface_get_device_offset(g, &gx, &gy);
                cairo_surface_flush(g);
                // The group's pixels without its offset: pixel = device + offset on both sides.
                cairo_surface_t* plain = cairo_image_surface_create_for_data(
                    cairo_image_surface_get_data(g), cairo_image_surface_get_format(g),
                    cairo_image_surface_get_width(g), cairo_image_surface_get_height(g),
                    cairo_image_surface_get_stride(g));
                cairo_set_source_surface(bc, plain, -gx - (left - dx), -gy - (top - dy));
                cairo_paint(bc);
                cairo_surface_destroy(plain);
            }
            cairo_destroy(bc);
            behind.mark_dirty();
        }
        canvas::blur_image(behind, l.backdrop_blur() * k / 2);
        save_state(cr);
        rounded_box(cr, p);
        clip_state(cr);
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, behind.surface(), left - dx, top - dy);
        cairo_paint(cr);
        restore_state(cr);
    }

    void paint_shadow_image(cairo_t* cr, const Image& shade, double k, double pad, const ShadowStyle& sh) {
        save_state(cr);
        cairo_translate(cr, sh.offset.x, sh.offset.y);
        cairo_scale(cr, 1 / k, 1 / k);
        cairo_set_source_rgba(cr, sh.color.r, sh.color.g, sh.color.b, sh.color.a * sh.opacity);
        cairo_mask_surface(cr, shade.surface(), -pad, -pad);
        restore_state(cr);
    }

    // A shadow cast by a known shape: blurred once and kept while the shape and scale hold.
    void draw_shape_shadow(cairo_t* cr, const Layer& l, const Presented& p, Record& rec) {
        const auto& sh = l.shadow();
        const double k = matrix_scale(cr);
        const canvas::Path shape =
            sh.path ? *sh.path
                    : canvas::Path::rounded_rect({0, 0, p.frame.width, p.frame.height}, radii_for(p));
        const Rect b = shape.bounds();
        const double sigma = sh.radius * k / 2;
        const int pad = int(std::ceil(sigma * 3)) + 1;
        Hash key;
        key.add(k), key.add(sigma), key.add(b);
        for (const auto& c : shape.commands()) key.add(c.p[0].x), key.add(c.p[0].y), key.add(c.p[2].x);
        if (!rec.shadow || rec.shadow_key != key.h) {
            const int w = int(std::ceil(b.width * k)) + 2 * pad, h = int(std::ceil(b.height * k)) + 2 * pad;
            auto img = std::make_shared<Image>(w, h);
            cairo_t* sc = cairo_create(img->surface());
            cairo_translate(sc, pad, pad);
            cairo_scale(sc, k, k);
            cairo_translate(sc, -b.x, -b.y);
            canvas::load_path(sc, shape);
            cairo_set_source_rgba(sc, 0, 0, 0, 1);
            cairo_fill(sc);
            cairo_destroy(sc);
            canvas::blur_image(*img, sigma);
            rec.shadow = img;
            rec.shadow_key = key.h;
        }
        save_state(cr);
        cairo_translate(cr, b.x, b.y);
        paint_shadow_image(cr, *rec.shadow, k, pad, sh);
        restore_state(cr);
    }

    // A shadow cast by whatever the layer composited to.
    void draw_alpha_shadow(cairo_t* cr, cairo_pattern_t* content, const Layer& l, const Presented&) {
        cairo_surface_t* s = nullptr;
        if (cairo_pattern_get_surface(content, &s) != CAIRO_STATUS_SUCCESS) return;
        const auto& sh = l.shadow();
        const double k = matrix_scale(cr);
        const double sigma = sh.radius * k / 2;
        const int pad = int(std::ceil(sigma * 3)) + 1;
        cairo_surface_flush(s);
        double gdx = 0, gdy = 0;
        cairo_surface_get_device_offset(s, &gdx, &gdy);
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        Image shade(w + 2 * pad, h + 2 * pad);
        const uint8_t* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y) {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            uint32_t* out = shade.row(y + pad) + pad;
            for (int x = 0; x < w; ++x) out[x] = in[x] & 0xff000000u;
        }
        shade.mark_dirty();
        canvas::blur_image(shade, sigma);
        save_state(cr);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Offsets are in the layer's space; the group lies in device space.
        double ox = sh.offset.x, oy = sh.offset.y;
        cairo_user_to_device_distance(cr, &ox, &oy);
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, sh.color.r, sh.color.g, sh.color.b, sh.color.a * sh.opacity);
        cairo_surface_t* target = cairo_get_group_target(cr);
        double tdx = 0, tdy = 0;
        cairo_surface_get_device_offset(target, &tdx, &tdy);
        cairo_mask_surface(cr, shade.surface(), -gdx - pad + ox, -gdy - pad + oy);
        restore_state(cr);
    }

    // Draws a subtree flat into its own image and warps that onto the target through the projective
    // map of `device` (layer space → device pixels).
    void draw_warped(cairo_t* cr, Layer& l, const Presented& p, const Transform3D& device, Record& rec) {
        // Its delegates draw here.
        settle_beside();
        Rect local = l.masks_to_bounds()
                         ? Rect{0, 0, p.frame.width, p.frame.height}
                         : Rect{0, 0, p.frame.width, p.frame.height}.united(local_subtree_bounds(l, p));
        local = round_out(local);
        const double k = std::max(1.0, matrix_scale_of(device));
        const int w = int(std::ceil(local.width * k)), h = int(std::ceil(local.height * k));
        if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
        Image flat(w, h);
        {
            Compositor::Impl inner;
            inner.scale = scale;
            inner.time = time;
            inner.exclude = exclude;
            inner.take_dirty = take_dirty;
            // The layer's own backings count against the window's budget.
            inner.backing_bytes = backing_bytes;
            inner.frame = 1;
            inner.region = cairo_region_create_rectangle(ptr(cairo_rectangle_int_t{0, 0, w, h}));
            cairo_t* fc = cairo_create(flat.surface());
            cairo_scale(fc, k, k);
            cairo_translate(fc, -local.x, -local.y);
            const Transform3D base =
                Transform3D::scaling(k, k).after(Transform3D::translation(-local.x, -local.y));
            // Measured and drawn as if the layer sat untransformed at the origin.
            const Rect everywhere{-1e7, -1e7, 2e7, 2e7};
            inner.at_origin = at_origin;
            inner.measure_flat(l, p, base, everywhere);
            inner.draw_body(fc, l, p, inner.record(l));
            cairo_destroy(fc);
            // Keep the delegate's backing across frames.
            if (auto it = inner.records.find(&l); it != inner.records.end() && it->second.backing) {
                rec.backing = it->second.backing;
                rec.rows = std::move(it->second.rows);
            }
        }
        flat.flush();

        // Homography from flat pixels (u, v) to device: device · translate(local) · scale(1/k).
        const Transform3D to_device = device.after(Transform3D::translation(local.x, local.y))
                                          .after(Transform3D::scaling(1 / k, 1 / k));
        const auto& T = to_device.m;
        double H[3][3] = {
            {T[0][0], T[0][1], T[0][3]}, {T[1][0], T[1][1], T[1][3]}, {T[3][0], T[3][1], T[3][3]}};
        double det = H[0][0] * (H[1][1] * H[2][2] - H[1][2] * H[2][1]) -
                     H[0][1] * (H[1][0] * H[2][2] - H[1][2] * H[2][0]) +
                     H[0][2] * (H[1][0] * H[2][1] - H[1][1] * H[2][0]);
        if (std::abs(det) < 1e-12) return;
        double I[3][3];
        I[0][0] = (H[1][1] * H[2][2] - H[1][2] * H[2][1]) / det;
        I[0][1] = (H[0][2] * H[2][1] - H[0][1] * H[2][2]) / det;
        I[0][2] = (H[0][1] * H[1][2] - H[0][2] * H[1][1]) / det;
        I[1][0] = (H[1][2] * H[2][0] - H[1][0] * H[2][2]) / det;
        I[1][1] = (H[0][0] * H[2][2] - H[0][2] * H[2][0]) / det;
        I[1][2] = (H[0][2] * H[1][0] - H[0][0] * H[1][2]) / det;
        I[2][0] = (H[1][0] * H[2][1] - H[1][1] * H[2][0]) / det;
        I[2][1] = (H[0][1] * H[2][0] - H[0][0] * H[2][1]) / det;
        I[2][2] = (H[0][0] * H[1][1] - H[0][1] * H[1][0]) / det;

        double cx0, cy0, cx1, cy1;
        save_state(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        restore_state(cr);
        const Rect dev = rec.bounds.intersection({cx0, cy0, cx1 - cx0, cy1 - cy0});
        if (dev.empty()) return;
        const int left = int(std::floor(dev.x)), top = int(std::floor(dev.y));
        const int ow = int(std::ceil(dev.max_x())) - left, oh = int(std::ceil(dev.max_y())) - top;
        Image out(ow, oh);
        auto sample = [&](double u, double v) -> uint32_t {
            // Bilinear, transparent outside.
            u -= 0.5, v -= 0.5;
            const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
            const double fx = u - x0, fy = v - y0;
            double acc[4] = {0, 0, 0, 0};
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const int x = x0 + i, y = y0 + j;
                    if (x < 0 || y < 0 || x >= w || y >= h) continue;
                    const double wt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
                    const uint32_t px = flat.pixel(x, y);
                    for (int c = 0; c < 4; ++c) acc[c] += wt * ((px >> (8 * c)) & 255);
                }
            }
            uint32_t r = 0;
            for (int c = 0; c < 4; ++c) r |= uint32_t(std::clamp(std::lround(acc[c]), 0L, 255L)) << (8 * c);
            return r;
        };
        for (int y = 0; y < oh; ++y) {
            uint32_t* row = out.row(y);
            for (int x = 0; x < ow; ++x) {
                const double X = left + x + 0.5, Y = top + y + 0.5;
                const double uw = I[2][0] * X + I[2][1] * Y + I[2][2];
                if (std::abs(uw) < 1e-12) continue;
                const double u = (I[0][0] * X + I[0][1] * Y + I[0][2]) / uw;
                const double v = (I[1][0] * X + I[1][1] * Y + I[1][2]) / uw;
                // Only points in front of the eye show.
                if (H[2][0] * u + H[2][1] * v + H[2][2] <= 0) continue;
                row[x] = sample(u, v);
            }
        }
        out.mark_dirty();
        save_state(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, out.surface(), left, top);
        cairo_paint(cr);
        restore_state(cr);
    }

    // Measures a layer's sublayers as if the layer itself sat at the origin of `base`.
    void measure_flat(const Layer& l, const Presented& p, const Transform3D& base, const Rect& clip) {
        auto& rec = record(l);
        rec.seen = frame;
        rec.subtree = rec.bounds = clip;
        const Transform3D ct = base.after(child_matrix(l, p));
        const Layer* previous = nullptr;
        for (Layer* child : ordered(l)) {
            measure(*child, ct, 0, previous, clip);
            previous = child;
        }
    }
};

Compositor::Compositor(double scale) : m_impl(std::make_unique<Impl>()) {
    m_impl->scale = scale > 0 ? scale : 1;
}
Compositor::~Compositor() = default;

double Compositor::scale() const { return m_impl->scale; }
void Compositor::invalidate() { m_impl->full = true; }

CompositeResult Compositor::render(Layer& root, Image& target, double time) { return render(root, target, time, {}); }

CompositeResult Compositor::render(Layer& root, Image& target, double time, const std::vector<Overlay>& overlays) {
    Impl& d = *m_impl;
    d.time = time;
    d.frame += 1;
    d.animating = false;
    d.damage.clear();
    const Rect whole{0, 0, double(target.width()), double(target.height())};
    d.target_pixels = whole;
    d.overlays.clear();
    struct Clear {
        std::unordered_map<const Layer*, std::vector<const Overlay*>>& overlays;
        ~Clear() { overlays.clear(); }
    } clear_overlays{d.overlays};
    d.measured = d.backdrops = 0;
    d.concurrent.clear();
    d.listing = d.take_dirty && Layer::drawing_concurrently() > 0;
    d.measure(root, Transform3D::scaling(d.scale, d.scale), 0, nullptr, whole);
    d.listing = false;
    // What an overlay shows changes without the layers: where each is and was is drawn again.
    for (const Rect& r : d.overlays_were) d.add_damage(r);
    d.overlays_were.clear();
    for (const Overlay& o : overlays) {
        if (!o.anchor || o.frame.empty()) continue;
        d.overlays[o.anchor].push_back(&o);
        const Rect pixels = round_out(
            Rect{o.frame.x * d.scale, o.frame.y * d.scale, o.frame.width * d.scale, o.frame.height * d.scale});
        d.add_damage(pixels);
        d.overlays_were.push_back(pixels);
    }
    // Layers gone since the last frame leave damage where they were.
    for (auto it = d.records.begin(); d.measured != d.records.size() && it != d.records.end();) {
        if (it->second.seen != d.frame) {
            d.add_damage(it->second.subtree);
            d.give_back_unmade(it->second);
            const auto gone = it++;
            d.forget(gone);
        } else {
            ++it;
        }
    }
    if (d.full) {
        d.damage = {whole};
        d.full = false;
    }
    if (d.region) cairo_region_destroy(d.region);
    d.region = cairo_region_create();
    // Damage in many pieces is redrawn as the box around them: each piece added to the region
    // costs as many as it holds, and every layer painted is clipped to each of them, so past a few
    // pieces both cost more than the pixels between them.
    if (d.damage.size() > DAMAGE_PIECES_MAX) {
        Rect around;
        for (const auto& r : d.damage) {
            const Rect c = r.intersection(whole);
            if (!c.empty()) around = around.empty() ? c : around.united(c);
        }
        d.damage = {around};
    }
    for (const auto& r : d.damage) {
        const Rect c = round_out(r.intersection(whole));
        if (c.empty()) continue;
        cairo_rectangle_int_t ri{int(c.x), int(c.y), int(c.width), int(c.height)};
        cairo_region_union_rectangle(d.region, &ri);
    }
    // A backdrop blur reads what lies behind it, up to its reach beyond its box: damage there redraws
    // the whole reach, so that what it reads is what a full frame would have drawn before it.
    for (bool grew = d.backdrops > 0; grew;) {
        grew = false;
        for (auto& [layer, rec] : d.records) {
            if (rec.backdrop_reach <= 0 || rec.bounds.empty()) continue;
            const Rect reach =
                round_out(rec.bounds.inset(-rec.backdrop_reach, -rec.backdrop_reach).intersection(whole));
            cairo_rectangle_int_t area{int(reach.x), int(reach.y), int(reach.width), int(reach.height)};
            const auto overlap = cairo_region_contains_rectangle(d.region, &area);
            if (overlap == CAIRO_REGION_OVERLAP_PART) {
                cairo_region_union_rectangle(d.region, &area);
                grew = true;
            }
        }
    }
    CompositeResult result;
    result.animating = d.animating;
    const int n = cairo_region_num_rectangles(d.region);
    if (n == 0) return result;

    cairo_t* cr = cairo_create(target.surface());
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t ri;
        cairo_region_get_rectangle(d.region, i, &ri);
        cairo_rectangle(cr, ri.x, ri.y, ri.width, ri.height);
        result.damage.push_back({double(ri.x), double(ri.y), double(ri.width), double(ri.height)});
    }
    d.clip_state(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, d.scale, d.scale);
    try {
        if (d.take_dirty && Layer::drawing_concurrently() > 0) d.redraw_beside();
        d.draw(cr, root);
        d.lay_waiting();
        d.settle_beside();
        d.trim_spare_pieces();
    } catch (...) {
        d.abandon_laying();
        d.waiting.clear();
        d.waiting_bytes = d.waiting_pixels = 0;
        (void)d.close_beside();
        d.trim_spare_pieces();
        // A failure inside a group leaves its entry behind; the next frame must not take it for
        // one of its own (its surface goes with the context).
        d.beneath.clear();
        cairo_destroy(cr);
        d.scratch.reset();
        throw;
    }
    cairo_destroy(cr);
    d.scratch.reset();
    target.flush();
    return result;
}

namespace {

// One walk of the tree in drawing order for `Compositor::covering`: a cover starts collecting once its
// anchor, the anchor's sublayers and its border are drawn.
struct CoverWalk {
    const std::vector<Cover>& covers;
    double time;
    std::unordered_map<const Layer*, std::vector<size_t>> at;
    std::vector<std::optional<std::vector<Rect>>> out;
    std::vector<size_t> open;  // the covers collecting

    void paints(const Rect& r) {
        if (r.empty()) return;
        for (const size_t i : open) {
            const Rect piece = r.intersection(covers[i].area);
            if (!piece.empty()) out[i]->push_back(piece);
        }
    }

    // A shape paints its fill and stroke only (a border's ring, not the box inside): where, is found
    // by drawing it at one sample per point over the part of each area its bounds cross.
    void paints_shape(const ShapeLayer& shape, const Transform3D& t, const Rect& bounds) {
        if (bounds.empty()) return;
        if (!t.is_affine()) return paints(bounds);
        const Affine m = t.to_affine();
        for (const size_t i : open) {
            const Rect part = round_out(bounds.intersection(covers[i].area));
            if (part.empty()) continue;
            const int w = int(part.width), h = int(part.height);
            // An editor is small; a larger part is taken whole rather than drawn.
            if (w > 4096 || h > 4096) {
                out[i]->push_back(part.intersection(covers[i].area));
                continue;
            }
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            cairo_t* cr = cairo_create(surface);
            cairo_translate(cr, -part.x, -part.y);
            const cairo_matrix_t matrix{m.a, m.b, m.c, m.d, m.tx, m.ty};
            cairo_transform(cr, &matrix);
            canvas::load_path(cr, shape.path());
            if (shape.fill_color()) {
                cairo_set_fill_rule(cr, shape.fill_rule() == canvas::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                       : CAIRO_FILL_RULE_WINDING);
                cairo_fill_preserve(cr);
            }
            if (shape.stroke_color()) {
                cairo_set_line_width(cr, shape.line_width());
                cairo_stroke(cr);
            }
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            // Runs of painted samples, row by row; a run the next row repeats grows downwards.
            std::vector<Rect> growing, runs;
            for (int y = 0; y <= h; ++y) {
                runs.clear();
                if (y < h) {
                    const unsigned char* row = data + size_t(y) * size_t(stride);
                    for (int x = 0; x < w;) {
                        if (!row[x]) {
                            ++x;
                            continue;
                        }
                        const int from = x;
                        while (x < w && row[x]) ++x;
                        runs.push_back({part.x + from, part.y + y, double(x - from), 1});
                    }
                }
                std::vector<Rect> next;
                for (Rect& run : runs) {
                    const auto same = std::find_if(growing.begin(), growing.end(), [&](const Rect& g) {
                        return g.x == run.x && g.width == run.width && g.max_y() == run.y;
                    });
                    if (same != growing.end()) {
                        run = {same->x, same->y, same->width, same->height + 1};
                        same->width = 0;  // taken on
                    }
                    next.push_back(run);
                }
                for (const Rect& g : growing)
                    if (g.width > 0) out[i]->push_back(g);
                growing = std::move(next);
            }
            cairo_surface_destroy(surface);
        }
    }

    void walk(const Layer& l, const Transform3D& parent, const std::optional<Rect>& clip) {
        if (l.hidden()) return;
        const Presented p = present(l, time);
        if (p.opacity <= 0) return;
        const Transform3D t = parent.after(local_matrix(l, p));
        const Rect box{0, 0, p.frame.width, p.frame.height};
        const Rect unclipped = clip ? *clip : Rect{-1e12, -1e12, 2e12, 2e12};
        const auto placed = [&](const Rect& r) { return project(t, r, unclipped).intersection(unclipped); };

        if (!open.empty()) {
            // What it paints under its sublayers.
            const auto& sh = l.shadow();
            if (sh.opacity > 0 && sh.color.a > 0) {
                const Rect cast = sh.path ? sh.path->bounds() : box;
                paints(placed(cast.offset(sh.offset.x, sh.offset.y).inset(-sh.radius * 2, -sh.radius * 2)));
            }
            if (l.kind() == Layer::Kind::Shape) {
                auto& shape = static_cast<const ShapeLayer&>(l);
                const double half = shape.stroke_color() ? shape.line_width() / 2 + 1 : 0;
                if (shape.fill_color() || shape.stroke_color())
                    paints_shape(shape, t, placed(shape.path().bounds().inset(-half, -half)));
            }
            const bool delegate_only = l.draw_delegate() && l.drawn_area() && l.kind() == Layer::Kind::Plain &&
                                       !l.contents() && !(p.background.a > 0) && !(l.backdrop_blur() > 0);
            if (delegate_only) {
                paints(placed(l.drawn_area()->intersection(box)));
            } else if (p.background.a > 0 || l.contents() || l.draw_delegate() || l.backdrop_blur() > 0 ||
                       l.kind() == Layer::Kind::Gradient || (l.fade() && l.fade()->from_contents)) {
                paints(placed(box));
            }
        }

        const std::optional<Rect> inner = l.masks_to_bounds() ? std::optional<Rect>(placed(box)) : clip;
        if (!l.sublayers().empty() && !(inner && inner->empty())) {
            const Transform3D ct = t.after(child_matrix(l, p));
            for (const Layer* child : ordered(l))
                kiv_layout::with_stack_room([&] { walk(*child, ct, inner); });
        }

        // The border goes over the sublayers: over an anchor inside too, at its edges only.
        if (!open.empty() && l.border_width() > 0 && p.border_color.a > 0) {
            const double w = std::min(l.border_width(), std::min(box.width, box.height) / 2);
            paints(placed({0, 0, box.width, w}));
            paints(placed({0, box.height - w, box.width, w}));
            paints(placed({0, w, w, box.height - 2 * w}));
            paints(placed({box.width - w, w, w, box.height - 2 * w}));
        }

        if (const auto found = at.find(&l); found != at.end())
            for (const size_t i : found->second) {
                if (out[i]) continue;
                out[i].emplace();
                open.push_back(i);
            }
    }
};

}  // namespace

std::vector<std::optional<std::vector<Rect>>> Compositor::covering(const Layer& root, const std::vector<Cover>& covers,
                                                                   double time) {
    CoverWalk walk{covers, time, {}, std::vector<std::optional<std::vector<Rect>>>(covers.size()), {}};
    for (size_t i = 0; i < covers.size(); ++i)
        if (covers[i].anchor) walk.at[covers[i].anchor].push_back(i);
    if (!walk.at.empty()) walk.walk(root, Transform3D{}, std::nullopt);
    return std::move(walk.out);
}

std::shared_ptr<Image> Compositor::snapshot(Layer& layer, double scale,
                                            const std::unordered_set<const Layer*>& exclude, double time) {
    scale = scale > 0 ? scale : 1;
    const Rect f = layer.frame();
    auto image =
        std::make_shared<Image>(int(std::ceil(f.width * scale)), int(std::ceil(f.height * scale)), scale);
    if (image->width() == 0 || image->height() == 0 || exclude.count(&layer)) return image;
    Compositor c(scale);
    c.m_impl->take_dirty = false;
    c.m_impl->exclude = &exclude;
    // Drawn as if the layer's frame sat at the image's origin, its own transform included.
    c.m_impl->at_origin = &layer;
    c.render(layer, *image, time);
    return image;
}

}  // namespace kiv_host::layer
