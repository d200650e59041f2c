#include "kiv-platform-macos/image/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_platform_macos::image::blur {

using kiv_host::canvas::Image;

void blur_line(uint8_t* bytes, size_t start, size_t step, size_t count, int r, std::array<uint32_t, 4>* stack) {
    if (count == 0 || r <= 0) return;
    using Px = std::array<uint32_t, 4>;
    const size_t length = size_t(2 * r + 1);
    const uint32_t divisor = uint32_t(r + 1) * uint32_t(r + 1);
    auto read = [&](size_t i) {
        const uint8_t* p = bytes + start + i * step;
        return Px{p[0], p[1], p[2], p[3]};
    };
    Px sum_in{}, sum_out{}, total{};
    const Px first = read(0);
    for (int k = 0; k <= r; ++k) {
        stack[k] = first;
        for (int c = 0; c < 4; ++c) {
            sum_out[c] += first[c];
            total[c] += uint32_t(k + 1) * first[c];
        }
    }
    for (int i = 1; i <= r; ++i) {
        const Px p = read(std::min<size_t>(size_t(i), count - 1));
        stack[r + i] = p;
        for (int c = 0; c < 4; ++c) {
            sum_in[c] += p[c];
            total[c] += uint32_t(r + 1 - i) * p[c];
        }
    }
    size_t pointer = size_t(r);
    for (size_t x = 0; x < count; ++x) {
        uint8_t* out = bytes + start + x * step;
        for (int c = 0; c < 4; ++c) out[c] = uint8_t(total[c] / divisor);
        const Px p = read(std::min(x + size_t(r) + 1, count - 1));
        const size_t leaving = (pointer + size_t(r) + 1) % length;
        const Px m = stack[leaving];
        stack[leaving] = p;
        pointer = (pointer + 1) % length;
        const Px s = stack[pointer];
        for (int c = 0; c < 4; ++c) {
            total[c] += sum_in[c] + p[c] - sum_out[c];
            sum_out[c] += s[c] - m[c];
            sum_in[c] += p[c] - s[c];
        }
    }
}

namespace {

uint8_t to_byte(double v) { return uint8_t(std::min(std::round(v * 255.0), 255.0)); }

void apply_matrix(Image& image, const ColorMatrix& m) {
    for (int y = 0; y < image.height(); ++y) {
        uint32_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t p = row[x];
            const double A = double(p >> 24) / 255.0;
            if (A == 0 && m[19] == 0) continue;
            double R = 0, G = 0, B = 0;
            if (A > 0) {
                R = std::min(double((p >> 16) & 255) / 255.0 / A, 1.0);
                G = std::min(double((p >> 8) & 255) / 255.0 / A, 1.0);
                B = std::min(double(p & 255) / 255.0 / A, 1.0);
            }
            auto row_of = [&](int k) {
                double v = m[k] * R + m[k + 1] * G + m[k + 2] * B + m[k + 3] * A + m[k + 4];
                return std::clamp(v, 0.0, 1.0);
            };
            const double r2 = row_of(0), g2 = row_of(5), b2 = row_of(10), a2 = row_of(15);
            row[x] = uint32_t(to_byte(a2)) << 24 | uint32_t(to_byte(r2 * a2)) << 16 | uint32_t(to_byte(g2 * a2)) << 8 |
                     uint32_t(to_byte(b2 * a2));
        }
    }
}

}  // namespace

std::shared_ptr<Image> filtered(const Image& source, const std::optional<ColorMatrix>& matrix, double radius) {
    const int r = int(std::clamp(std::round(radius), 0.0, double(MAX_RADIUS)));
    if (source.width() <= 0 || source.height() <= 0) return nullptr;
    if (r == 0 && !matrix) return nullptr;
    source.flush();
    std::shared_ptr<Image> out = source.copy();
    if (!out) return nullptr;
    out->flush();
    const int w = out->width(), h = out->height();
    const size_t stride = size_t(out->stride());
    auto* bytes = reinterpret_cast<uint8_t*>(out->row(0));
    if (r > 0) {
        // One stack for every line of the call.
        std::vector<std::array<uint32_t, 4>> stack(size_t(2 * r + 1));
        for (int y = 0; y < h; ++y) blur_line(bytes, size_t(y) * stride, 4, size_t(w), r, stack.data());
        for (int x = 0; x < w; ++x) blur_line(bytes, size_t(x) * 4, stride, size_t(h), r, stack.data());
    }
    if (matrix) apply_matrix(*out, *matrix);
    out->mark_dirty();
    return out;
}

}  // namespace kiv_platform_macos::image::blur
