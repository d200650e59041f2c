// Pictures decoded toward the size they are kept at: rows gathered into a smaller image as they arrive
// (turned upright on the way), animation screens sampled at the size their frames are kept at, and what
// a picture costs the image memory budget before any of its pixels exist.

#include "kiv-core/image/memory.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/image/picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kiv_platform_macos::image::formats {

using kiv_host::canvas::Image;

Place upright(uint8_t o, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    switch (o) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {h - 1 - y, x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {y, w - 1 - x};
    default: return {x, y};
    }
}

uint32_t gather_step(uint32_t side, uint32_t longest) {
    if (longest == 0 || side <= longest) return 1;
    return std::max(1u, side / longest);
}

Gather::Gather(uint32_t width, uint32_t height, uint32_t step, uint8_t orientation, bool any_order)
    : m_width(width), m_height(height), m_step(std::max(step, 1u)), m_orientation(orientation),
      m_any_order(any_order) {
    m_columns = (width + m_step - 1) / m_step;
    m_rows = (height + m_step - 1) / m_step;
    if (m_columns == 0 || m_rows == 0) return;
    const bool swap = orientation >= 5 && orientation <= 8;
    auto out = std::make_shared<Image>(int(swap ? m_rows : m_columns), int(swap ? m_columns : m_rows));
    if (uint32_t(out->width()) != (swap ? m_rows : m_columns) || uint32_t(out->height()) != (swap ? m_columns : m_rows))
        return;
    out->flush();
    if (m_step > 1) m_sums.assign(size_t(m_columns) * 4 * (any_order ? m_rows : 1), 0);
    if (m_step > SAMPLED) {
        // Each block's own samples: its length split in SAMPLED equal parts, the middle of each.
        auto samples = [&](uint32_t total, auto&& take) {
            for (uint32_t start = 0; start < total; start += m_step) {
                const uint32_t length = std::min(m_step, total - start);
                if (length <= SAMPLED) {
                    for (uint32_t k = 0; k < length; ++k) take(start + k);
                } else {
                    for (uint32_t k = 0; k < SAMPLED; ++k) take(start + uint32_t((uint64_t(k) * 2 + 1) * length / (2 * SAMPLED)));
                }
            }
        };
        samples(width, [&](uint32_t x) { m_sampled_x.push_back(x); });
        m_row_sampled.assign(height, 0);
        samples(height, [&](uint32_t y) { m_row_sampled[y] = 1; });
    }
    m_out = std::move(out);
}

uint32_t Gather::counted(uint32_t length) const { return m_step > SAMPLED ? std::min(length, SAMPLED) : length; }

namespace {

inline void add_pixel(uint64_t* sum, uint32_t v) {
    sum[0] += v >> 16 & 255;
    sum[1] += v >> 8 & 255;
    sum[2] += v & 255;
    sum[3] += v >> 24;
}

}  // namespace

void Gather::put(uint32_t y, const uint32_t* argb, uint32_t x0, uint32_t dx, uint32_t count) {
    if (!m_out || y >= m_height) return;
    if (x0 >= m_width) return;
    count = std::min(count, (m_width - x0 + dx - 1) / dx);
    if (m_step == 1) {
        if (m_orientation == 1 && dx == 1) {
            std::memcpy(m_out->row(int(y)) + x0, argb, size_t(count) * 4);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Place p = upright(m_orientation, m_width, m_height, x0 + i * dx, y);
            m_out->row(int(p.y))[p.x] = argb[i];
        }
        return;
    }
    const uint32_t row = y / m_step;
    if (!m_any_order && row != m_current) {
        emit(m_current, m_sums.data());
        std::fill(m_sums.begin(), m_sums.end(), 0);
        m_current = row;
    }
    uint64_t* sums = m_sums.data() + (m_any_order ? size_t(row) * m_columns * 4 : 0);
    if (!m_sampled_x.empty()) {
        if (!m_row_sampled[y]) return;
        const uint32_t end = x0 + (count - 1) * dx;
        for (auto it = std::lower_bound(m_sampled_x.begin(), m_sampled_x.end(), x0);
             it != m_sampled_x.end() && *it <= end; ++it) {
            const uint32_t x = *it;
            if ((x - x0) % dx == 0) add_pixel(sums + size_t(x / m_step) * 4, argb[(x - x0) / dx]);
        }
        return;
    }
    if (dx == 1) {
        // Column by column of the small picture, so that no pixel needs a division.
        uint32_t x = x0, i = 0;
        while (i < count) {
            const uint32_t column = x / m_step;
            const uint32_t run = std::min(count - i, (column + 1) * m_step - x);
            uint64_t* sum = sums + size_t(column) * 4;
            for (uint32_t k = 0; k < run; ++k) add_pixel(sum, argb[i + k]);
            i += run;
            x += run;
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) add_pixel(sums + size_t((x0 + i * dx) / m_step) * 4, argb[i]);
}

void Gather::emit(uint32_t row, const uint64_t* sums) {
    if (row >= m_rows) return;
    const uint32_t rows = counted(std::min(m_step, m_height - row * m_step));
    for (uint32_t x = 0; x < m_columns; ++x) {
        const uint64_t covered = uint64_t(counted(std::min(m_step, m_width - x * m_step))) * rows;
        const uint64_t* sum = sums + size_t(x) * 4;
        auto mean = [&](int c) { return uint32_t((sum[c] + covered / 2) / covered); };
        const Place p = upright(m_orientation, m_columns, m_rows, x, row);
        m_out->row(int(p.y))[p.x] = mean(3) << 24 | mean(0) << 16 | mean(1) << 8 | mean(2);
    }
}

std::shared_ptr<Image> Gather::finish() {
    if (!m_out) return nullptr;
    if (m_step > 1) {
        if (m_any_order) {
            for (uint32_t y = 0; y < m_rows; ++y) emit(y, m_sums.data() + size_t(y) * m_columns * 4);
        } else {
            emit(m_current, m_sums.data());
        }
        m_sums.clear();
        m_sums.shrink_to_fit();
    }
    m_out->mark_dirty();
    return std::move(m_out);
}

Grid Grid::of(uint32_t W, uint32_t H, uint32_t w, uint32_t h) {
    Grid g;
    g.W = W, g.H = H, g.w = std::min(w, W), g.h = std::min(h, H);
    g.xs.resize(g.w);
    g.ys.resize(g.h);
    for (uint32_t x = 0; x < g.w; ++x) g.xs[x] = uint32_t(std::min<uint64_t>((uint64_t(x) * 2 + 1) * W / (2 * uint64_t(g.w)), W - 1));
    for (uint32_t y = 0; y < g.h; ++y) g.ys[y] = uint32_t(std::min<uint64_t>((uint64_t(y) * 2 + 1) * H / (2 * uint64_t(g.h)), H - 1));
    return g;
}

uint32_t Grid::column_from(uint32_t x) const { return uint32_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin()); }
uint32_t Grid::row_from(uint32_t y) const { return uint32_t(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin()); }

Size working_screen(uint32_t W, uint32_t H, uint32_t longest) {
    const uint32_t side = std::max(W, H);
    if (longest == 0 || longest >= side) return {W, H};
    const Size roomy = fit_longest(W, H, uint32_t(std::min<uint64_t>(side, uint64_t(longest) * 4)));
    if (uint64_t(roomy.width) * roomy.height * 4 <= working_limit()) return roomy;
    return fit_longest(W, H, longest);
}

std::shared_ptr<Image> scaled(const Image& image, Size size) {
    if (int(size.width) == image.width() && int(size.height) == image.height()) {
        image.flush();
        return image.copy();
    }
    auto out = std::make_shared<Image>(int(size.width), int(size.height));
    if (uint32_t(out->width()) != size.width || uint32_t(out->height()) != size.height) return nullptr;
    kiv_host::canvas::Canvas2D c(*out);
    c.set_composite(kiv_host::canvas::Composite::Copy);
    c.draw_image(image, {0, 0, double(size.width), double(size.height)});
    out->flush();
    return out;
}

namespace {

constexpr uint64_t BUDGET_MOST = std::numeric_limits<uint64_t>::max();

uint64_t budget_times(uint64_t a, uint64_t b) { return a != 0 && b > BUDGET_MOST / a ? BUDGET_MOST : a * b; }

}  // namespace

uint64_t frames_cost(uint32_t w, uint32_t h, uint64_t frames) {
    // As the picture will be charged: each frame's rows rounded up to whole pages, twice over.
    const uint64_t page = page_size();
    const uint64_t bytes = uint64_t(w) * 4 * h;
    const uint64_t pages = bytes / page + (bytes % page != 0);
    return budget_times(budget_times(budget_times(pages, page), 2), frames);
}

std::optional<std::string> screen_over_budget(uint32_t w, uint32_t h, uint32_t screens) {
    const uint64_t bytes = budget_times(uint64_t(w) * 4 * h, screens), limit = working_limit();
    if (bytes <= limit) return std::nullopt;
    return fmt::format("the image does not fit in the image memory budget: composing an animation of {}×{} pixels "
                       "takes {} bytes (at most {})",
                       w, h, bytes, limit);
}

uint64_t budget_limit() { return kiv_core::image::memory::budget()->limit(); }

uint64_t working_limit() { return budget_limit() / 4; }

std::optional<std::string> over_budget(uint32_t w, uint32_t h, uint64_t frames) {
    const uint64_t cost = frames_cost(w, h, frames), limit = budget_limit();
    if (cost <= limit) return std::nullopt;
    if (frames > 1)
        return fmt::format("the image does not fit in the image memory budget: {} frames of {}×{} pixels take {} "
                           "bytes (at most {})",
                           frames, w, h, cost, limit);
    return fmt::format("the image does not fit in the image memory budget: {}×{} pixels take {} bytes (at most {})",
                       w, h, cost, limit);
}

}  // namespace kiv_platform_macos::image::formats
