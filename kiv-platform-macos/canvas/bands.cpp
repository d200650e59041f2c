#include "kiv-platform-macos/canvas/bands.h"

#include "kiv-host/loop/side_by_side.h"
#include "kiv-platform-macos/canvas/damage.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv_platform_macos::canvas {

namespace cc = kiv_core::canvas;
namespace op = kiv_core::canvas::op;
using kiv_host::canvas::Canvas2D;
using kiv_host::canvas::Image;

// The shapes of a drawing by the device columns each may paint. A shape is a path from one
// `beginPath` to the next with the fills and strokes of it, or a rectangle's fill or stroke, or a
// fill or stroke of a path of its own; every other operation only sets the drawing state, which
// every band keeps.
struct BandShapes {
    static constexpr uint32_t STATE = UINT32_MAX;
    // The shape each operation belongs to, or STATE.
    std::vector<uint32_t> shape_of;
    // Each shape's columns [first, second) within the drawn area; empty when it paints none there.
    std::vector<std::pair<int, int>> columns;
    // Whether the shape is an upright rectangle's fill, which a band's image may cut anywhere: each
    // pixel takes its overlap with the rectangle, however far the rest reaches.
    std::vector<uint8_t> cut;
};

// What a split keeps of its drawing for the next (see `BandSplit`): the operations it was found
// for, whether they suit bands and the slots their shapes' places and sizes read, found once, and
// the last binning of them, with the matrix, columns and slot values it was found at.
struct BandBins {
    const CanvasOp* ops = nullptr;
    size_t size = 0, end = 0;
    bool suits = false;
    std::vector<uint16_t> slots;
    bool binned = false, fits = false;
    cairo_matrix_t matrix{};
    int x0 = 0, x1 = 0;
    // The bits of each of `slots`' values as the binning read them.
    std::vector<uint32_t> values;
    BandShapes shapes;
    // The parts the binning is done in side by side: the operation each begins at (the first at 0,
    // each other at a `beginPath`) and the number of its first shape, with the drawing's count of
    // shapes after them; and the operations that change the drawing state the binning follows.
    std::vector<size_t> part_at;
    std::vector<uint32_t> part_shape;
    std::vector<size_t> state_ops;
};

void BandBinsDrop::operator()(BandBins* bins) const { delete bins; }

namespace {

// The most bands a drawing is split in, the fewest columns a band is worth, and the fewest rows a
// drawing split at all must have.
constexpr unsigned BANDS_MAX = 8;
constexpr int BAND_COLUMNS_MIN = 64;
constexpr int BANDS_ROWS_MIN = 48;
// A drawing on a target past this many pixels is drawn whole.
constexpr int64_t BANDS_TARGET_MAX = int64_t(2048) * 2048;
// The columns the bands' images span together, at most, as a multiple of the columns drawn: shapes
// wider than their bands make each band's image wider, and past this the split gains too little.
constexpr int BANDS_SPAN_MAX = 3;
// Device pixels a shape's columns are widened by each side, beyond its bounds' rounding error.
constexpr double BANDS_SHAPE_MARGIN = 2;
// Columns a band's image is made wider than its band asks for.
constexpr int BAND_IMAGE_ROOM = 128;
// The fewest operations a part of the binning is worth.
constexpr size_t BANDS_BIN_PART_OPS = 4096;

// Worker threads that each draw a band while the caller draws the first. Started at first use,
// idle between drawings, joined when the process ends. One drawing at a time: a drawing that
// comes while another is drawn in bands is drawn whole.
class BandWorkers {
public:
    static BandWorkers& get() {
        static BandWorkers workers;
        return workers;
    }
    // The workers and their images for one drawing, or nothing while another drawing has them.
    std::unique_lock<std::mutex> turn() { return m_pool.turn(); }
    // Bands a drawing may be split in: the caller's and one for each worker.
    unsigned bands() const { return m_pool.threads(); }
    // Images for bands 0 to n - 1, each of at least its span's width × height pixels, kept between
    // drawings; one is made BAND_IMAGE_ROOM columns wider than asked for, so that the next drawing's
    // edges, a few columns off, find it fits. One far larger than asked for is made again, so that
    // the images follow what the drawings need, and those of bands past n are let go. When the
    // images kept would together pass `most` pixels, each wider than it would be made is made
    // again: so what is kept is at most `most` pixels or what the drawing asks for with that room,
    // and replay_in_bands asks for at most BANDS_SPAN_MAX times a target's pixels, itself at most
    // BANDS_TARGET_MAX (3 images of 2048 × 2048 pixels, 48 MB, and the room, 8 MB at most).
    std::vector<Image*> images(unsigned n, const std::vector<std::pair<int, int>>& spans, int height, int64_t most) {
        for (size_t i = n; i < m_images.size(); ++i) m_images[i].reset();
        const auto width = [&](unsigned i) { return spans[i].second - spans[i].first; };
        const auto made = [&](unsigned i) { return int64_t(width(i) + BAND_IMAGE_ROOM) * height; };
        const auto fits = [&](unsigned i, bool snug) {
            const auto& kept = m_images[i];
            if (!kept || kept->width() < width(i) || kept->height() < height) return false;
            const int64_t pixels = int64_t(kept->width()) * kept->height();
            return pixels <= (snug ? made(i) : 2 * int64_t(width(i)) * height + 65536);
        };
        int64_t total = 0;
        for (unsigned i = 0; i < n; ++i)
            total += fits(i, false) ? int64_t(m_images[i]->width()) * m_images[i]->height() : made(i);
        const bool snug = total > most;
        std::vector<Image*> out(n, nullptr);
        for (unsigned i = 0; i < n; ++i) {
            auto& kept = m_images[i];
            if (!fits(i, snug)) {
                kept.reset();
                kept = std::make_unique<Image>(width(i) + BAND_IMAGE_ROOM, height);
            }
            out[i] = kept.get();
        }
        return out;
    }
    // Runs task(0) on this thread and task(i) for each band i from 1 to n - 1 on whichever thread
    // is free first, this one too once its own band is drawn; returns once all are done. A band
    // that fails (out of memory building a path) fails the drawing, once every other band is done
    // with the task and its target.
    void run(unsigned n, const std::function<void(unsigned)>& task) {
        m_pool.run(n, [&task](size_t i) { task(unsigned(i)); }, true);
    }

private:
    BandWorkers() : m_pool(BANDS_MAX) { m_images.resize(m_pool.threads()); }

    std::vector<std::unique_ptr<Image>> m_images;
    // Last, so that its threads are joined before what they draw with goes.
    kiv_host::loop::SideBySide m_pool;
};

// Whether a paint is a colour, literal or animated (whatever its slot holds: the replay reads a
// slot without a colour as transparent).
bool bands_paint_suits(const cc::Paint& paint) {
    return std::holds_alternative<cc::Paint::Color>(paint.kind) || std::holds_alternative<cc::Paint::Animated>(paint.kind);
}

// The pixel rectangle a context draws through, in device pixels, when its target is an image it
// draws on directly, in device pixels, and its clip is that one rectangle of whole pixels.
struct BandsArea {
    cairo_surface_t* target;
    int x0, y0, x1, y1;
};
std::optional<BandsArea> bands_area(cairo_t* cr) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return std::nullopt;
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (dx != 0 || dy != 0 || sx != 1 || sy != 1 || cairo_get_dash_count(cr) != 0) return std::nullopt;
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    if (int64_t(width) * height > BANDS_TARGET_MAX) return std::nullopt;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    std::optional<BandsArea> area;
    if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1) {
        const cairo_rectangle_t& r = list->rectangles[0];
        if (r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
            r.height == std::floor(r.height))
            area = BandsArea{target, int(r.x), int(r.y), int(r.x + r.width), int(r.y + r.height)};
    }
    cairo_rectangle_list_destroy(list);
    return area;
}

// Copies `rows` rows of `width` pixels from one image's pixels to another's.
void bands_copy(const uint8_t* from, int from_stride, uint8_t* to, int to_stride, int width, int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + ptrdiff_t(y) * to_stride, from + ptrdiff_t(y) * from_stride, size_t(width) * 4);
}

// Makes the bytes [from, to) of an image's pixels memory of this process's own, writable, before
// the bands draw over them side by side. An image just made holds pages the system hands over at
// their first touch, and threads that touch the same pages first together wait on one another for
// each: a drawing of a few milliseconds then takes tens. The pages are taken here at once, unless
// all are present already (a check that costs a fraction of taking them).
void bands_settle(uint8_t* from, uint8_t* to) {
    static const uintptr_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? uintptr_t(size) : uintptr_t(4096);
    }();
    if (to <= from) return;
    const uintptr_t first = uintptr_t(from) & ~(page - 1), last = (uintptr_t(to) + page - 1) & ~(page - 1);
    std::vector<unsigned char> in((last - first) / page);
    if (mincore(reinterpret_cast<void*>(first), last - first, in.data()) == 0 &&
        std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }))
        return;
#ifdef MADV_POPULATE_WRITE
    // Taken as written to, without a write: no byte changes, the image's or its neighbours'. Where the
    // system cannot, the bands take the pages as they touch them: slower, never a changed byte (a
    // byte written back as read could race a thread drawing into pixels the image only borrows).
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

// Device coordinates past this, either way, are drawn whole: cairo holds a device coordinate in
// 24.8 fixed point, and a band's image, moved by its offset, would wrap one the target holds.
constexpr double BANDS_DEVICE_MAX = double((1 << 23) - 4096);
// Bounds a bin maps in floats, as the damage scan does, are out by at most this much of the
// magnitudes summed to reach them, beyond how far the float transform is from the replay's.
constexpr double BANDS_FLOAT_ERROR = 1.0 / (1 << 20);

// The largest magnitude among a path operation's coordinates, with its radii and sizes added.
float bands_reach(const PathOp& any, const Slots& slots) {
    namespace path = kiv_core::canvas::path;
    const auto v = [&](const Num& n) { return std::abs(resolve(n, slots)); };
    const auto most = [&](std::initializer_list<Num> nums) {
        float r = 0;
        for (const Num& n : nums) r = std::max(r, v(n));
        return r;
    };
    return std::visit(
        [&](const auto& o) -> float {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, path::MoveTo> || std::is_same_v<T, path::LineTo>) return most({o.x, o.y});
            else if constexpr (std::is_same_v<T, path::QuadraticCurveTo>) return most({o.cpx, o.cpy, o.x, o.y});
            else if constexpr (std::is_same_v<T, path::BezierCurveTo>)
                return most({o.cp1x, o.cp1y, o.cp2x, o.cp2y, o.x, o.y});
            else if constexpr (std::is_same_v<T, path::Arc>) return most({o.x, o.y}) + v(o.radius);
            else if constexpr (std::is_same_v<T, path::ArcTo>) return most({o.x1, o.y1, o.x2, o.y2}) + v(o.radius);
            else if constexpr (std::is_same_v<T, path::Ellipse>) return most({o.x, o.y}) + most({o.radius_x, o.radius_y});
            else if constexpr (std::is_same_v<T, path::Rect>) return most({o.x, o.y}) + most({o.w, o.h});
            else if constexpr (std::is_same_v<T, path::RoundRect>) return most({o.x, o.y}) + most({o.w, o.h});
            else return 0;
        },
        any);
}

// How far, in the context's coordinates, a point reaching `reach` may be put by the float
// transform `t` from where the replay's transform `exact` puts it.
double bands_float_error(const kiv_core::canvas::Affine2& t, const kiv_host::geometry::Affine& exact, double reach) {
    const double terms = (std::abs(double(t.a)) + std::abs(double(t.b)) + std::abs(double(t.c)) + std::abs(double(t.d))) * reach +
                         std::abs(double(t.tx)) + std::abs(double(t.ty));
    const double drift = (std::abs(t.a - exact.a) + std::abs(t.b - exact.b) + std::abs(t.c - exact.c) + std::abs(t.d - exact.d)) *
                             reach +
                         std::abs(t.tx - exact.tx) + std::abs(t.ty - exact.ty);
    return BANDS_FLOAT_ERROR * terms + drift;
}

// The columns of the drawn area [x0, x1) a box in the context's coordinates reaches through the
// context's matrix, widened by the margin and by `error` each way; all of them when the box is not
// finite. `far` is set when the box reaches past the device coordinates a band can draw.
std::pair<int, int> bands_columns_of(const Bounds& b, double error, const cairo_matrix_t& m, int x0, int x1, bool& far) {
    if (b.empty()) return {0, 0};
    if (!b.finite()) return {x0, x1};
    double lo = HUGE_VAL, hi = -HUGE_VAL, rows = 0;
    for (const auto& [x, y] : {std::pair{b.min_x, b.min_y}, std::pair{b.max_x, b.min_y}, std::pair{b.min_x, b.max_y},
                               std::pair{b.max_x, b.max_y}}) {
        const double dx = m.xx * double(x) + m.xy * double(y) + m.x0;
        const double dy = m.yx * double(x) + m.yy * double(y) + m.y0;
        lo = std::min(lo, dx), hi = std::max(hi, dx), rows = std::max(rows, std::abs(dy));
    }
    // The box is in floats: room for their rounding as well.
    const double slack = BANDS_SHAPE_MARGIN + 1e-5 * (std::abs(lo) + std::abs(hi)) + error * (std::abs(m.xx) + std::abs(m.xy));
    rows += error * (std::abs(m.yx) + std::abs(m.yy));
    lo = std::floor(lo - slack), hi = std::ceil(hi + slack);
    if (!(std::max(-lo, std::max(hi, rows)) <= BANDS_DEVICE_MAX)) far = true;
    if (!(lo < double(x1)) || !(hi > double(x0))) return {0, 0};
    return {int(std::max(lo, double(x0))), int(std::min(hi, double(x1)))};
}

using ScanState = kiv_core::canvas::damage::State;
using Exact = kiv_host::geometry::Affine;

// The drawing state the binning follows: the transform in floats, as the damage scan keeps it,
// and in doubles beside, as the replay keeps it; the line settings; the states saved.
struct BinState {
    ScanState st;
    Exact exact;
    std::vector<std::pair<ScanState, Exact>> stack;
};

// The operations that change the binning's drawing state.
template <class T>
constexpr bool BANDS_STATE_OP = std::is_same_v<T, op::Save> || std::is_same_v<T, op::Restore> ||
                                std::is_same_v<T, op::Translate> || std::is_same_v<T, op::Scale> ||
                                std::is_same_v<T, op::Rotate> || std::is_same_v<T, op::Transform> ||
                                std::is_same_v<T, op::SetTransform> || std::is_same_v<T, op::LineWidth> ||
                                std::is_same_v<T, op::SetLineCap> || std::is_same_v<T, op::SetLineJoin> ||
                                std::is_same_v<T, op::MiterLimit>;

bool bands_state_op(const CanvasOp& any) {
    return std::visit([](const auto& o) { return BANDS_STATE_OP<std::decay_t<decltype(o)>>; }, any);
}

// Follows an operation that changes the binning's drawing state, as the replay does; true when it
// is one, false (changing nothing) for every other.
bool bands_step(BinState& state, const CanvasOp& any, const Slots& slots) {
    const auto v = [&](const Num& n) { return resolve(n, slots); };
    return std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (!BANDS_STATE_OP<T>) {
                return false;
            } else {
                auto& st = state.st;
                auto& t = st.transform;
                auto& e = state.exact;
                if constexpr (std::is_same_v<T, op::Save>) {
                    state.stack.emplace_back(st, e);
                } else if constexpr (std::is_same_v<T, op::Restore>) {
                    if (!state.stack.empty()) {
                        st = state.stack.back().first;
                        e = state.stack.back().second;
                        state.stack.pop_back();
                    }
                } else if constexpr (std::is_same_v<T, op::Translate>) {
                    const float x = v(o.x), y = v(o.y);
                    t.tx += x * t.a + y * t.c;
                    t.ty += x * t.b + y * t.d;
                    e.tx += double(x) * e.a + double(y) * e.c;
                    e.ty += double(x) * e.b + double(y) * e.d;
                } else if constexpr (std::is_same_v<T, op::Scale>) {
                    const float x = v(o.x), y = v(o.y);
                    t.a *= x, t.b *= x, t.c *= y, t.d *= y;
                    e.a *= x, e.b *= x, e.c *= y, e.d *= y;
                } else if constexpr (std::is_same_v<T, op::Rotate>) {
                    const float angle = v(o.angle), sn = std::sin(angle), k = std::cos(angle);
                    const float a = t.a, b = t.b, c = t.c, d = t.d;
                    t.a = k * a + sn * c, t.b = k * b + sn * d;
                    t.c = k * c - sn * a, t.d = k * d - sn * b;
                    const double esn = std::sin(double(angle)), ek = std::cos(double(angle));
                    const double ea = e.a, eb = e.b, ec = e.c, ed = e.d;
                    e.a = ek * ea + esn * ec, e.b = ek * eb + esn * ed;
                    e.c = ek * ec - esn * ea, e.d = ek * ed - esn * eb;
                } else if constexpr (std::is_same_v<T, op::Transform>) {
                    float f[6];
                    for (int k = 0; k < 6; ++k) f[k] = v(o.m[k]);
                    const float a = t.a, b = t.b, c = t.c, d = t.d;
                    t.a = f[0] * a + f[1] * c, t.b = f[0] * b + f[1] * d;
                    t.c = f[2] * a + f[3] * c, t.d = f[2] * b + f[3] * d;
                    t.tx += f[4] * a + f[5] * c, t.ty += f[4] * b + f[5] * d;
                    double g[6];
                    for (int k = 0; k < 6; ++k) g[k] = f[k];
                    const double ea = e.a, eb = e.b, ec = e.c, ed = e.d;
                    e.a = g[0] * ea + g[1] * ec, e.b = g[0] * eb + g[1] * ed;
                    e.c = g[2] * ea + g[3] * ec, e.d = g[2] * eb + g[3] * ed;
                    e.tx += g[4] * ea + g[5] * ec, e.ty += g[4] * eb + g[5] * ed;
                } else if constexpr (std::is_same_v<T, op::SetTransform>) {
                    t = {v(o.m[0]), v(o.m[1]), v(o.m[2]), v(o.m[3]), v(o.m[4]), v(o.m[5])};
                    e = {t.a, t.b, t.c, t.d, t.tx, t.ty};
                } else if constexpr (std::is_same_v<T, op::LineWidth>) {
                    const float w = v(o.width);
                    if (std::isfinite(w) && w > 0) st.line_width = w;
                } else if constexpr (std::is_same_v<T, op::SetLineCap>) {
                    st.line_cap = uint8_t(o.cap);
                } else if constexpr (std::is_same_v<T, op::SetLineJoin>) {
                    st.line_join = uint8_t(o.join);
                } else if constexpr (std::is_same_v<T, op::MiterLimit>) {
                    st.miter_limit = o.limit;
                }
                return true;
            }
        },
        any);
}

// The shapes an operation begins: one for a `beginPath`, for a fill or stroke of a path of its own
// and for a rectangle's fill or stroke; one for a path operation, or a fill or stroke of the
// current path, while no `beginPath` has begun a shape for the current path (`open` says whether
// one has); none for any other.
uint32_t bands_shapes_begun(const CanvasOp& any, bool& open) {
    return std::visit(
        [&](const auto& o) -> uint32_t {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::BeginPath>) {
                open = true;
                return 1;
            } else if constexpr (std::is_same_v<T, op::Fill> || std::is_same_v<T, op::Stroke>) {
                if (o.path && o.path->ops) return 1;
                return std::exchange(open, true) ? 0 : 1;
            } else if constexpr (std::is_same_v<T, op::Path>) {
                return std::exchange(open, true) ? 0 : 1;
            } else if constexpr (std::is_same_v<T, op::FillRect> || std::is_same_v<T, op::StrokeRect>) {
                return 1;
            } else {
                return 0;
            }
        },
        any);
}

// Bins operations [begin, end) by the columns they paint, from the drawing state `state` the
// operations before them leave, following the transform and the line settings as the replay does:
// in floats, as the damage scan does, each shape widened by as far as floats may put it from where
// the replay's doubles do, for which the replay's transform is kept beside. The operations begin
// the drawing or a path (a `beginPath`); their shapes are numbered from `first` (as
// `bands_shapes_begun` counts them) into `out`, sized for the whole drawing. Sets `far` when a
// shape reaches device coordinates a band cannot draw as drawn whole. Returns the number after the
// last shape made; it stops, past `limit`, at the first shape that would go past the shapes the part
// owns (the next part's), so the answer is then not `limit`.
uint32_t bands_bin_part(const std::vector<CanvasOp>& ops, size_t begin, size_t end, const Slots& slots,
                        const cairo_matrix_t& m, int x0, int x1, BinState state, uint32_t first, uint32_t limit,
                        BandShapes& out, bool& far) {
    PathBounds current;
    double current_error = 0;
    bool open = false;
    uint32_t next = first, path_shape = BandShapes::STATE;
    const auto v = [&](const Num& n) { return resolve(n, slots); };
    const auto paints = [&](uint32_t s, const Bounds& b, double error) {
        const auto [lo, hi] = bands_columns_of(b, error, m, x0, x1, far);
        if (lo >= hi) return;
        auto& c = out.columns[s];
        c = c.first < c.second ? std::pair{std::min(c.first, lo), std::max(c.second, hi)} : std::pair{lo, hi};
    };
    for (size_t i = begin; i < end; ++i) {
        out.shape_of[i] = BandShapes::STATE;
        if (bands_step(state, ops[i], slots)) continue;
        // The shape this operation begins, when it begins one.
        const uint32_t made = next;
        next += bands_shapes_begun(ops[i], open);
        if (next > limit) return next;
        const bool begun = next != made;
        if (begun) out.columns[made] = {0, 0}, out.cut[made] = 0;
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                const auto& st = state.st;
                const auto& t = st.transform;
                const auto& e = state.exact;
                if constexpr (std::is_same_v<T, op::BeginPath>) {
                    current = PathBounds{};
                    current_error = 0;
                    path_shape = made;
                    out.shape_of[i] = path_shape;
                } else if constexpr (std::is_same_v<T, op::Path>) {
                    if (begun) path_shape = made;
                    add_path_bounds(current, o.segment, t, slots);
                    current_error = std::max(current_error, bands_float_error(t, e, bands_reach(o.segment, slots)));
                    out.shape_of[i] = path_shape;
                } else if constexpr (std::is_same_v<T, op::Fill> || std::is_same_v<T, op::Stroke>) {
                    uint32_t s = 0;
                    Bounds b;
                    double error = 0;
                    if (o.path && o.path->ops) {
                        s = made;
                        PathBounds own;
                        float reach = 0;
                        for (const auto& segment : *o.path->ops) {
                            add_path_bounds(own, segment, t, slots);
                            reach = std::max(reach, bands_reach(segment, slots));
                        }
                        b = own.bounds;
                        error = bands_float_error(t, e, reach);
                    } else {
                        if (begun) path_shape = made;
                        s = path_shape;
                        b = current.bounds;
                        error = current_error;
                    }
                    if constexpr (std::is_same_v<T, op::Stroke>) b = b.inflated(stroke_margin(st));
                    paints(s, b, error);
                    out.shape_of[i] = s;
                } else if constexpr (std::is_same_v<T, op::FillRect> || std::is_same_v<T, op::StrokeRect>) {
                    const uint32_t s = made;
                    const float x = v(o.x), y = v(o.y), w = v(o.w), h = v(o.h);
                    Bounds b = kiv_core::canvas::damage::rect(t, x, y, w, h);
                    if constexpr (std::is_same_v<T, op::StrokeRect>)
                        b = b.inflated(stroke_margin(st));
                    else
                        out.cut[s] = t.b == 0 && t.c == 0 && m.xy == 0 && m.yx == 0;
                    const float reach = std::max({std::abs(x), std::abs(y), 0.0f}) + std::max({std::abs(w), std::abs(h), 0.0f});
                    paints(s, b, bands_float_error(t, e, reach));
                    out.shape_of[i] = s;
                }
            },
            ops[i]);
    }
    return next;
}

// Bins operations [0, end) by the columns they paint into `bins.shapes`, in the parts its plan
// splits them in, side by side on the workers: each part from the drawing state the operations
// before it leave, found here first. False when a shape reaches device coordinates a band cannot
// draw as drawn whole.
bool bands_bin(BandBins& bins, const std::vector<CanvasOp>& ops, size_t end, const Slots& slots,
               const cairo_matrix_t& m, int x0, int x1, BandWorkers& workers) {
    BandShapes& out = bins.shapes;
    const size_t parts = bins.part_at.size();
    const uint32_t shapes = bins.part_shape.back();
    out.shape_of.resize(end);
    out.columns.resize(shapes);
    out.cut.resize(shapes);
    std::vector<BinState> states(parts);
    {
        BinState state;
        size_t next = 0;
        for (size_t k = 0; k < parts; ++k) {
            for (; next < bins.state_ops.size() && bins.state_ops[next] < bins.part_at[k]; ++next)
                bands_step(state, ops[bins.state_ops[next]], slots);
            states[k] = state;
        }
    }
    // Per part: whether a shape reaches too far, and whether it made the shapes the plan counts.
    std::vector<uint8_t> far(parts, 0), counted(parts, 0);
    const std::function<void(unsigned)> task = [&](unsigned k) {
        const size_t to = k + 1 < parts ? bins.part_at[k + 1] : end;
        bool reaches = false;
        const uint32_t last = bands_bin_part(ops, bins.part_at[k], to, slots, m, x0, x1, std::move(states[k]),
                                             bins.part_shape[k], bins.part_shape[k + 1], out, reaches);
        far[k] = reaches;
        counted[k] = last == bins.part_shape[k + 1];
    };
    if (parts == 1)
        task(0);
    else
        workers.run(unsigned(parts), task);
    for (size_t k = 0; k < parts; ++k)
        if (far[k] || !counted[k]) return false;
    return true;
}

// Calls `f` with the slot of each number operation `any` reads that the binning follows: the
// transform's, the line width's, the paths' and the rectangles'; those of the paints and the
// global alpha, which only say how a shape is laid, not where, are left out.
template <class F>
void bands_place_slots(const CanvasOp& any, F&& f) {
    namespace path = kiv_core::canvas::path;
    const auto num = [&](const Num& n) {
        if (n.kind == Num::Kind::Slot) f(n.slot_index);
    };
    const auto nums = [&](std::initializer_list<Num> list) {
        for (const Num& n : list) num(n);
    };
    const auto segment = [&](const PathOp& p) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, path::MoveTo> || std::is_same_v<T, path::LineTo>) nums({o.x, o.y});
                else if constexpr (std::is_same_v<T, path::QuadraticCurveTo>) nums({o.cpx, o.cpy, o.x, o.y});
                else if constexpr (std::is_same_v<T, path::BezierCurveTo>)
                    nums({o.cp1x, o.cp1y, o.cp2x, o.cp2y, o.x, o.y});
                else if constexpr (std::is_same_v<T, path::Arc>) nums({o.x, o.y, o.radius, o.start_angle, o.end_angle});
                else if constexpr (std::is_same_v<T, path::ArcTo>) nums({o.x1, o.y1, o.x2, o.y2, o.radius});
                else if constexpr (std::is_same_v<T, path::Ellipse>)
                    nums({o.x, o.y, o.radius_x, o.radius_y, o.rotation, o.start_angle, o.end_angle});
                else if constexpr (std::is_same_v<T, path::Rect>) nums({o.x, o.y, o.w, o.h});
                else if constexpr (std::is_same_v<T, path::RoundRect>) {
                    nums({o.x, o.y, o.w, o.h});
                    for (const Num& r : o.radii) num(r);
                }
            },
            p);
    };
    const auto own_path = [&](const std::optional<cc::SharedPath>& p) {
        if (p && p->ops)
            for (const PathOp& o : *p->ops) segment(o);
    };
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, op::Translate> || std::is_same_v<T, op::Scale>) nums({o.x, o.y});
            else if constexpr (std::is_same_v<T, op::Rotate>) num(o.angle);
            else if constexpr (std::is_same_v<T, op::Transform> || std::is_same_v<T, op::SetTransform>) {
                for (const Num& n : o.m) num(n);
            } else if constexpr (std::is_same_v<T, op::LineWidth>) num(o.width);
            else if constexpr (std::is_same_v<T, op::LineDashOffset>) num(o.offset);
            else if constexpr (std::is_same_v<T, op::Path>) segment(o.segment);
            else if constexpr (std::is_same_v<T, op::Fill> || std::is_same_v<T, op::Stroke> || std::is_same_v<T, op::Clip>)
                own_path(o.path);
            else if constexpr (std::is_same_v<T, op::FillRect> || std::is_same_v<T, op::StrokeRect> ||
                               std::is_same_v<T, op::ClearRect>)
                nums({o.x, o.y, o.w, o.h});
        },
        any);
}

// The bits of a slot's number as the binning reads it.
uint32_t bands_slot_bits(uint16_t slot, const Slots& slots) {
    return std::bit_cast<uint32_t>(resolve(Num::slot(slot), slots));
}

// The bins kept for operations [0, end) of `ops`, made again for other operations: whether they
// suit bands, the slots their places read and the plan of the binning's parts (at most `threads`),
// found once for them.
BandBins& bands_kept(BandSplit& split, const std::vector<CanvasOp>& ops, size_t end, unsigned threads) {
    if (!split.bins) split.bins.reset(new BandBins());
    BandBins& bins = *split.bins;
    if (bins.ops == ops.data() && bins.size == ops.size() && bins.end == end) return bins;
    bins.ops = ops.data();
    bins.size = ops.size();
    bins.end = end;
    bins.binned = false;
    bins.slots.clear();
    bins.suits = bands_suit(ops, end);
    if (!bins.suits) return bins;
    std::vector<uint8_t> seen;
    for (size_t i = 0; i < end; ++i)
        bands_place_slots(ops[i], [&](uint16_t slot) {
            if (slot >= seen.size()) seen.resize(size_t(slot) + 1, 0);
            if (!std::exchange(seen[slot], 1)) bins.slots.push_back(slot);
        });
    // Parts of about as many operations each, each but the first from a `beginPath` on.
    const size_t parts = std::clamp<size_t>(end / BANDS_BIN_PART_OPS, 1, std::max(threads, 1u));
    bins.part_at.assign(1, 0);
    bins.part_shape.assign(1, 0);
    bins.state_ops.clear();
    bool open = false;
    uint32_t shapes = 0;
    for (size_t i = 0; i < end; ++i) {
        const size_t k = bins.part_at.size();
        if (k < parts && i * parts >= end * k && std::holds_alternative<op::BeginPath>(ops[i])) {
            bins.part_at.push_back(i);
            bins.part_shape.push_back(shapes);
        }
        if (bands_state_op(ops[i])) bins.state_ops.push_back(i);
        shapes += bands_shapes_begun(ops[i], open);
    }
    bins.part_shape.push_back(shapes);
    return bins;
}

// Whether the kept binning was made at this matrix and these columns, with the slots its places
// read holding what they held then.
bool bands_still(const BandBins& bins, const cairo_matrix_t& m, int x0, int x1, const Slots& slots) {
    if (!bins.binned || std::memcmp(&bins.matrix, &m, sizeof m) != 0 || bins.x0 != x0 || bins.x1 != x1) return false;
    for (size_t k = 0; k < bins.slots.size(); ++k)
        if (bands_slot_bits(bins.slots[k], slots) != bins.values[k]) return false;
    return true;
}

}  // namespace

bool bands_suit(const std::vector<CanvasOp>& ops, size_t end) {
    size_t paints = 0;
    for (size_t i = 0; i < end; ++i) {
        const bool suits = std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, op::Fill> || std::is_same_v<T, op::Stroke> ||
                              std::is_same_v<T, op::FillRect> || std::is_same_v<T, op::StrokeRect>) {
                    ++paints;
                    return true;
                } else if constexpr (std::is_same_v<T, op::FillStyle> || std::is_same_v<T, op::StrokeStyle>) {
                    return bands_paint_suits(o.paint);
                } else if constexpr (std::is_same_v<T, op::GlobalAlpha>) {
                    return true;
                } else if constexpr (std::is_same_v<T, op::GlobalCompositeOperation>) {
                    return o.mode == cc::Composite::SourceOver;
                } else {
                    return std::is_same_v<T, op::Save> || std::is_same_v<T, op::Restore> ||
                           std::is_same_v<T, op::Translate> || std::is_same_v<T, op::Scale> ||
                           std::is_same_v<T, op::Rotate> || std::is_same_v<T, op::Transform> ||
                           std::is_same_v<T, op::SetTransform> || std::is_same_v<T, op::BeginPath> ||
                           std::is_same_v<T, op::Path> || std::is_same_v<T, op::LineWidth> ||
                           std::is_same_v<T, op::SetLineCap> || std::is_same_v<T, op::SetLineJoin> ||
                           std::is_same_v<T, op::MiterLimit> || std::is_same_v<T, op::LineDash> ||
                           std::is_same_v<T, op::LineDashOffset>;
                }
            },
            ops[i]);
        if (!suits) return false;
    }
    return paints >= BANDS_MIN_PAINTS;
}

std::vector<int> band_edges(int y0, int y1, unsigned n, int least, const BandSplit& last) {
    std::vector<int> edges(n + 1);
    const int64_t rows = y1 - y0;
    for (unsigned i = 0; i <= n; ++i) edges[i] = y0 + int(rows * i / n);
    const bool same = last.rows.size() == n + 1 && last.drawn.size() == n && last.rows.front() == y0 &&
                      last.rows.back() == y1;
    if (!same) return edges;
    // Each band's count spread over its rows, with one shape more spread over all the rows, so that
    // bands without shapes weigh their rows.
    const auto weight = [&](size_t b) { return double(last.drawn[b]) + double(last.rows[b + 1] - last.rows[b]) / double(rows); };
    double total = 0;
    for (size_t b = 0; b < n; ++b) total += weight(b);
    size_t band = 0;
    double before = 0;  // the weight of the bands before `band`
    for (unsigned i = 1; i < n; ++i) {
        const double want = total * i / n;
        while (band + 1 < n && before + weight(band) < want) before += weight(band++);
        const double share = (want - before) / weight(band);
        const double at = last.rows[band] + std::clamp(share, 0.0, 1.0) * (last.rows[band + 1] - last.rows[band]);
        // At least `least` rows for this band and for each after it.
        const int lo = edges[i - 1] + least, hi = y1 - int(n - i) * least;
        edges[i] = std::clamp(int(std::lround(at)), lo, std::max(lo, hi));
    }
    return edges;
}

bool replay_in_bands(Canvas2D& context, const std::vector<CanvasOp>& ops, size_t end, const Slots& slots,
                     const Images& images, const kiv_host::geometry::Affine& base, BandSplit& split) {
    BandWorkers& workers = BandWorkers::get();
    const std::unique_lock turn = workers.turn();
    if (!turn || workers.bands() < 2) return false;
    cairo_t* cr = context.context();
    const std::optional<BandsArea> area = bands_area(cr);
    if (!area) return false;
    const int columns = area->x1 - area->x0, rows = area->y1 - area->y0;
    unsigned n = std::min(workers.bands(), unsigned(std::max(columns / BAND_COLUMNS_MIN, 0)));
    if (n < 2 || rows < BANDS_ROWS_MIN) return false;
    BandBins& bins = bands_kept(split, ops, end, workers.bands());
    if (!bins.suits) return false;

    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const double tolerance = cairo_get_tolerance(cr);
    const cairo_antialias_t antialias = cairo_get_antialias(cr);
    // Each shape goes to the bands whose columns it may paint, once, here, or as the last split
    // found where the shapes still stand.
    if (!bands_still(bins, matrix, area->x0, area->x1, slots)) {
        // Not kept until binned whole: a binning that fails part of the way leaves none.
        bins.binned = false;
        bins.fits = bands_bin(bins, ops, end, slots, matrix, area->x0, area->x1, workers);
        bins.binned = true;
        bins.matrix = matrix;
        bins.x0 = area->x0;
        bins.x1 = area->x1;
        bins.values.resize(bins.slots.size());
        for (size_t k = 0; k < bins.slots.size(); ++k) bins.values[k] = bands_slot_bits(bins.slots[k], slots);
    }
    if (!bins.fits) return false;
    const BandShapes& shapes = bins.shapes;
    // Each band draws on an image of its own the columns of every shape it draws: a shape is cut
    // only where the drawing's clip cuts it, as drawn whole, and the band's own columns of the
    // image are then exactly the target's. Shapes wide beside the bands (but upright rectangles,
    // which are cut) widen their images: then the drawing is split in fewer bands, or drawn whole.
    std::vector<int> edges;
    std::vector<std::pair<int, int>> spans;
    for (;; n /= 2) {
        if (n < 2) return false;
        edges = band_edges(area->x0, area->x1, n, BAND_COLUMNS_MIN, split);
        spans.resize(n);
        for (unsigned i = 0; i < n; ++i) spans[i] = {edges[i], edges[i + 1]};
        for (size_t k = 0; k < shapes.columns.size(); ++k) {
            const auto [lo, hi] = shapes.columns[k];
            if (lo >= hi || shapes.cut[k]) continue;
            const auto first = unsigned(std::upper_bound(edges.begin(), edges.end(), lo) - edges.begin()) - 1;
            for (unsigned i = first; i < n && edges[i] < hi; ++i)
                spans[i] = {std::min(spans[i].first, lo), std::max(spans[i].second, hi)};
        }
        int64_t spanned = 0;
        for (const auto& [lo, hi] : spans) spanned += hi - lo;
        if (spanned <= int64_t(BANDS_SPAN_MAX) * columns) break;
    }
    const std::vector<Image*> images_of = workers.images(n, spans, rows, int64_t(BANDS_SPAN_MAX) * columns * rows);
    for (unsigned i = 0; i < n; ++i)
        if (images_of[i]->width() < spans[i].second - spans[i].first || images_of[i]->height() < rows) return false;

    cairo_surface_t* target = area->target;
    cairo_surface_flush(target);
    uint8_t* pixels = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    bands_settle(pixels + ptrdiff_t(area->y0) * stride, pixels + ptrdiff_t(area->y1) * stride);
    std::vector<size_t> drawn(n, 0);
    const std::function<void(unsigned)> task = [&](unsigned i) {
        const int c0 = edges[i], c1 = edges[i + 1], left = spans[i].first;
        Image& image = *images_of[i];
        image.flush();
        cairo_surface_t* own = image.surface();
        uint8_t* own_pixels = cairo_image_surface_get_data(own);
        const int own_stride = cairo_image_surface_get_stride(own);
        uint8_t* at_target = pixels + ptrdiff_t(area->y0) * stride + ptrdiff_t(c0) * 4;
        uint8_t* at_own = own_pixels + ptrdiff_t(c0 - left) * 4;
        // Only the band's own columns are taken and given back: what else the image holds is left
        // as it is, since no pixel's colour depends on another's.
        bands_copy(at_target, stride, at_own, own_stride, c1 - c0, rows);
        image.mark_dirty();
        cairo_surface_set_device_offset(own, -left, -area->y0);
        {
            Canvas2D on(image);
            cairo_t* c = on.context();
            cairo_rectangle(c, area->x0, area->y0, columns, rows);
            cairo_clip(c);
            cairo_set_matrix(c, &matrix);
            cairo_set_tolerance(c, tolerance);
            cairo_set_antialias(c, antialias);
            Replay replay(on, slots, images, base);
            for (size_t k = 0; k < end; ++k) {
                const uint32_t s = shapes.shape_of[k];
                if (s != BandShapes::STATE) {
                    const auto [lo, hi] = shapes.columns[s];
                    if (lo >= hi || hi <= c0 || lo >= c1) continue;
                }
                replay.op(ops[k]);
            }
            drawn[i] = replay.drawn();
        }
        cairo_surface_set_device_offset(own, 0, 0);
        bands_copy(at_own, own_stride, at_target, stride, c1 - c0, rows);
    };
    workers.run(n, task);
    cairo_surface_mark_dirty_rectangle(target, area->x0, area->y0, columns, rows);
    split.rows = edges;
    split.drawn = std::move(drawn);
    return true;
}

}  // namespace kiv_platform_macos::canvas
