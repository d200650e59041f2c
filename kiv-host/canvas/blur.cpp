#include "kiv-host/canvas/blur.h"

#include "kiv-host/canvas/image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_host::canvas {

namespace {

// Box sizes for three passes approximating a Gaussian of `sigma`.
void box_sizes(double sigma, int sizes[3]) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m_ideal = (12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4);
    const int m = int(std::lround(m_ideal));
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? lower : upper;
}

// One box pass along a line of `n` pixels `step` words apart, from `in` to `out`, channel by channel.
void box_line(const uint32_t* in, uint32_t* out, int n, int step, int radius) {
    if (radius <= 0) {
        for (int i = 0; i < n; ++i) out[i * step] = in[i * step];
        return;
    }
    const int width = 2 * radius + 1;
    uint32_t sum[4] = {0, 0, 0, 0};
    auto add = [&](int i, int sign) {
        if (i < 0 || i >= n) return;  // outside is transparent
        const uint32_t p = in[i * step];
        for (int c = 0; c < 4; ++c) sum[c] += sign * ((p >> (8 * c)) & 255);
    };
    for (int i = -radius; i <= radius; ++i) add(i, 1);
    for (int i = 0; i < n; ++i) {
        uint32_t p = 0;
        for (int c = 0; c < 4; ++c) p |= ((sum[c] + width / 2) / width) << (8 * c);
        out[i * step] = p;
        add(i - radius, -1);
        add(i + radius + 1, 1);
    }
}

}  // namespace

void blur_pixels(uint32_t* pixels, int w, int h, int stride_bytes, double sigma) {
    if (sigma <= 0.1 || w <= 0 || h <= 0) return;
    int sizes[3];
    box_sizes(sigma, sizes);
    const int stride = stride_bytes / 4;
    std::vector<uint32_t> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        const int r = (sizes[pass] - 1) / 2;
        for (int y = 0; y < h; ++y) {
            uint32_t* row = pixels + size_t(y) * stride;
            box_line(row, line.data(), w, 1, r);
            std::copy_n(line.data(), w, row);
        }
        std::vector<uint32_t> column;
        column.resize(size_t(h));
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) column[y] = pixels[size_t(y) * stride + x];
            box_line(column.data(), line.data(), h, 1, r);
            for (int y = 0; y < h; ++y) pixels[size_t(y) * stride + x] = line[y];
        }
    }
}

void blur_image(Image& image, double sigma) {
    image.flush();
    blur_pixels(image.row(0), image.width(), image.height(), image.stride(), sigma);
    image.mark_dirty();
}

}  // namespace kiv_host::canvas
