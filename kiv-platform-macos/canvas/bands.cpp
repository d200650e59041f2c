#include "kiv-platform-macos/canvas/bands.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kiv_platform_macos::canvas {

namespace cc = kiv_core::canvas;
namespace op = kiv_core::canvas::op;
using kiv_host::canvas::Canvas2D;
using kiv_host::canvas::Image;

namespace {

// The most bands a drawing is split in, and the fewest rows a band is worth.
constexpr unsigned BANDS_MAX = 4;
constexpr int BAND_ROWS_MIN = 48;
// Each worker keeps a copy as large as the target (only its band's rows of it are touched), kept
// between frames; a drawing on a target past this many pixels is drawn whole instead.
constexpr int64_t BANDS_TARGET_MAX = int64_t(2048) * 2048;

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
    std::unique_lock<std::mutex> turn() { return std::unique_lock(m_turn, std::try_to_lock); }
    // Bands a drawing may be split in: the caller's and one for each worker.
    unsigned bands() const { return unsigned(m_threads.size()) + 1; }
    // A copy of the target, as large, for band i (from 1); its pixels outside the band are unused.
    Image& image(unsigned i, int width, int height) {
        auto& kept = m_images[i - 1];
        if (!kept || kept->width() != width || kept->height() != height) kept = std::make_unique<Image>(width, height);
        return *kept;
    }
    // Runs task(0) on this thread and task(i) for each band i from 1 to n - 1 on whichever thread
    // is free first, this one too once its own band is drawn; returns once all are done.
    void run(unsigned n, const std::function<void(unsigned)>& task) {
        std::unique_lock lock(m_lock);
        m_task = &task;
        m_count = n;
        m_next = 1;
        m_done = 1;
        ++m_round;
        m_wake.notify_all();
        lock.unlock();
        // A band that fails (out of memory building a path) fails the drawing, once every other
        // band is done with the task and its target.
        std::exception_ptr failed;
        try {
            task(0);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        take(lock);
        m_finished.wait(lock, [&] { return m_done == m_count; });
        m_task = nullptr;
        if (!failed) failed = std::exchange(m_failed, nullptr);
        m_failed = nullptr;
        lock.unlock();
        if (failed) std::rethrow_exception(failed);
    }

    ~BandWorkers() {
        {
            std::lock_guard lock(m_lock);
            m_closing = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }

private:
    BandWorkers() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned workers = std::min(cores, BANDS_MAX) - 1;
        m_images.resize(workers);
        for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { work(); });
    }

    void work() {
        uint64_t seen = 0;
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [&] { return m_closing || (m_round != seen && m_next < m_count); });
            if (m_closing) return;
            seen = m_round;
            take(lock);
        }
    }

    // Draws the bands no thread has taken yet, one at a time.
    void take(std::unique_lock<std::mutex>& lock) {
        while (m_next < m_count) {
            const unsigned i = m_next++;
            const std::function<void(unsigned)>* task = m_task;
            lock.unlock();
            std::exception_ptr failed;
            try {
                (*task)(i);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed && !m_failed) m_failed = failed;
            if (++m_done == m_count) m_finished.notify_one();
        }
    }

    std::mutex m_turn;
    std::mutex m_lock;
    // The first failure of a worker's band in this drawing, rethrown by the caller.
    std::exception_ptr m_failed;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void(unsigned)>* m_task = nullptr;
    unsigned m_count = 0, m_next = 0, m_done = 0;
    uint64_t m_round = 0;
    bool m_closing = false;
    std::vector<std::unique_ptr<Image>> m_images;
    std::vector<std::thread> m_threads;
};

// Whether a paint leaves pixels as an opaque or a wholly transparent colour does.
bool bands_paint_suits(const cc::Paint& paint, const Slots& slots) {
    uint32_t packed = 0;  // 0xRRGGBBAA
    if (const auto* c = std::get_if<cc::Paint::Color>(&paint.kind)) {
        packed = c->color.value;
    } else if (const auto* a = std::get_if<cc::Paint::Animated>(&paint.kind)) {
        // As the replay reads it: transparent unless the slot holds a colour.
        if (a->slot < slots.size() && slots[a->slot] && slots[a->slot]->kind == AnimatedPropValue::Kind::Color)
            packed = slots[a->slot]->color;
    } else {
        return false;
    }
    const uint32_t alpha = packed & 255;
    return alpha == 0 || alpha == 255;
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

// Copies the rows [y0, y1) of the columns [x0, x1) between two images of one size and stride.
void bands_copy(const uint8_t* from, uint8_t* to, int stride, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        std::memcpy(to + ptrdiff_t(y) * stride + 4 * x0, from + ptrdiff_t(y) * stride + 4 * x0, size_t(x1 - x0) * 4);
}

}  // namespace

bool bands_suit(const std::vector<CanvasOp>& ops, size_t end, const Slots& slots) {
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
                    return bands_paint_suits(o.paint, slots);
                } else if constexpr (std::is_same_v<T, op::GlobalAlpha>) {
                    // The replay keeps the alpha it has for a value outside 0..1.
                    const float a = resolve(o.alpha, slots);
                    return !(a >= 0 && a < 1);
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
    const int rows = area->y1 - area->y0;
    const unsigned n = std::min(workers.bands(), unsigned(std::max(rows / BAND_ROWS_MIN, 0)));
    if (n < 2 || !bands_suit(ops, end, slots)) return false;

    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const double tolerance = cairo_get_tolerance(cr);
    const cairo_antialias_t antialias = cairo_get_antialias(cr);
    cairo_surface_t* target = area->target;
    cairo_surface_flush(target);
    uint8_t* pixels = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    std::vector<Image*> copies(n, nullptr);
    for (unsigned i = 1; i < n; ++i) {
        copies[i] = &workers.image(i, width, height);
        if (copies[i]->width() != width || copies[i]->height() != height || copies[i]->stride() != stride) return false;
    }
    const std::vector<int> edges = band_edges(area->y0, area->y1, n, BAND_ROWS_MIN, split);
    std::vector<size_t> drawn(n, 0);
    const auto band_rows = [&](unsigned i) { return std::pair{edges[i], edges[i + 1]}; };
    // Each band draws through a clip of its rows, with the context's transform and settings.
    const auto draw = [&](Canvas2D& on, unsigned i, int y0, int y1) {
        cairo_t* c = on.context();
        cairo_save(c);
        cairo_identity_matrix(c);
        cairo_rectangle(c, area->x0, y0, area->x1 - area->x0, y1 - y0);
        cairo_clip(c);
        cairo_set_matrix(c, &matrix);
        cairo_set_tolerance(c, tolerance);
        cairo_set_antialias(c, antialias);
        {
            Replay replay(on, slots, images, base, {double(y0), double(y1)});
            for (size_t k = 0; k < end; ++k) replay.op(ops[k]);
            drawn[i] = replay.drawn();
        }
        cairo_restore(c);
    };
    const std::function<void(unsigned)> task = [&](unsigned i) {
        const auto [y0, y1] = band_rows(i);
        if (i == 0) return draw(context, 0, y0, y1);
        Image& copy = *copies[i];
        copy.flush();
        uint8_t* own = cairo_image_surface_get_data(copy.surface());
        bands_copy(pixels, own, stride, area->x0, y0, area->x1, y1);
        copy.mark_dirty();
        {
            Canvas2D on(copy);
            draw(on, i, y0, y1);
        }
        bands_copy(own, pixels, stride, area->x0, y0, area->x1, y1);
    };
    workers.run(n, task);
    cairo_surface_mark_dirty_rectangle(target, area->x0, band_rows(1).first, area->x1 - area->x0,
                                       area->y1 - band_rows(1).first);
    split.rows = edges;
    split.drawn = std::move(drawn);
    return true;
}

}  // namespace kiv_platform_macos::canvas
