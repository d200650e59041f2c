// Linear-space Myers (forward and backward searches meeting in the middle), over token numbers,
// not forced minimal: past the cost limit a search splits at the furthest point it reached.
#include "kiv-base/diff/model/myers.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kiv_base::diff::model {
namespace {

constexpr int64_t MYERS_UNREACHED_LOW = INT64_MIN / 4;
constexpr int64_t MYERS_UNREACHED_HIGH = INT64_MAX / 4;

struct MyersRange {
    size_t a0, a1, b0, b1;
};

struct MyersSearch {
    const uint32_t* a;
    const uint32_t* b;
    uint8_t* a_changed;
    uint8_t* b_changed;
    int64_t limit;
    // Furthest x per diagonal k = x - y (local to the range), forward and backward, offset so that
    // every diagonal from -M - 1 to N + 1 has a slot.
    std::vector<int64_t> forward, backward;

    // A point strictly inside the range to split it at, both halves smaller than the whole.
    std::pair<int64_t, int64_t> split(const MyersRange& r) {
        const int64_t N = int64_t(r.a1 - r.a0), M = int64_t(r.b1 - r.b0);
        const uint32_t* A = a + r.a0;
        const uint32_t* B = b + r.b0;
        const size_t need = size_t(N + M + 3);
        if (forward.size() < need) {
            forward.resize(need);
            backward.resize(need);
        }
        int64_t* vf = forward.data() + M + 1;
        int64_t* vb = backward.data() + M + 1;
        const int64_t delta = N - M;
        const bool odd = (delta & 1) != 0;
        auto fset = [&](int64_t k) {
            if (k >= -M - 1 && k <= N + 1) vf[k] = MYERS_UNREACHED_LOW;
        };
        auto bset = [&](int64_t k) {
            if (k >= -M - 1 && k <= N + 1) vb[k] = MYERS_UNREACHED_HIGH;
        };
        fset(-1);
        fset(1);
        bset(delta - 1);
        bset(delta + 1);
        {
            int64_t x = 0;
            while (x < N && x < M && A[x] == B[x]) ++x;
            vf[0] = x;
            int64_t bx = N, by = M;
            while (bx > 0 && by > 0 && A[bx - 1] == B[by - 1]) --bx, --by;
            vb[delta] = bx;
        }
        for (int64_t d = 1;; ++d) {
            // Forward step d.
            fset(-d - 1);
            fset(d + 1);
            int64_t lo = std::max(-d, -M), hi = std::min(d, N);
            if (((lo + d) & 1) != 0) ++lo;
            if (((hi + d) & 1) != 0) --hi;
            for (int64_t k = lo; k <= hi; k += 2) {
                int64_t x = MYERS_UNREACHED_LOW;
                // Right from diagonal k - 1, down from diagonal k + 1.
                if (vf[k - 1] != MYERS_UNREACHED_LOW && vf[k - 1] < N) x = vf[k - 1] + 1;
                if (vf[k + 1] != MYERS_UNREACHED_LOW && vf[k + 1] - (k + 1) < M) x = std::max(x, vf[k + 1]);
                if (x != MYERS_UNREACHED_LOW) {
                    int64_t y = x - k;
                    while (x < N && y < M && A[x] == B[y]) ++x, ++y;
                }
                vf[k] = x;
                if (odd && x != MYERS_UNREACHED_LOW && k >= delta - (d - 1) && k <= delta + (d - 1) &&
                    vb[k] != MYERS_UNREACHED_HIGH && x >= vb[k])
                    return inside(N, M, x, x - k);
            }
            // Backward step d.
            bset(delta - d - 1);
            bset(delta + d + 1);
            int64_t blo = std::max(delta - d, -M), bhi = std::min(delta + d, N);
            if (((blo - delta + d) & 1) != 0) ++blo;
            if (((bhi - delta + d) & 1) != 0) --bhi;
            for (int64_t k = blo; k <= bhi; k += 2) {
                int64_t x = MYERS_UNREACHED_HIGH;
                // Left from diagonal k + 1, up from diagonal k - 1.
                if (vb[k + 1] != MYERS_UNREACHED_HIGH && vb[k + 1] > 0) x = vb[k + 1] - 1;
                if (vb[k - 1] != MYERS_UNREACHED_HIGH && vb[k - 1] - (k - 1) > 0) x = std::min(x, vb[k - 1]);
                if (x != MYERS_UNREACHED_HIGH) {
                    int64_t y = x - k;
                    while (x > 0 && y > 0 && A[x - 1] == B[y - 1]) --x, --y;
                }
                vb[k] = x;
                if (!odd && x != MYERS_UNREACHED_HIGH && k >= -d && k <= d && vf[k] != MYERS_UNREACHED_LOW &&
                    vf[k] >= x)
                    return inside(N, M, x, x - k);
            }
            if (d >= limit) {
                // Too costly to finish: split where either search got furthest.
                int64_t best_f = -1, fx = 0, fk = 0, best_b = -1, bx = 0, bk = 0;
                for (int64_t k = lo; k <= hi; k += 2)
                    if (vf[k] != MYERS_UNREACHED_LOW && 2 * vf[k] - k > best_f)
                        best_f = 2 * vf[k] - k, fx = vf[k], fk = k;
                for (int64_t k = blo; k <= bhi; k += 2)
                    if (vb[k] != MYERS_UNREACHED_HIGH && (N + M) - (2 * vb[k] - k) > best_b)
                        best_b = (N + M) - (2 * vb[k] - k), bx = vb[k], bk = k;
                if (best_f >= best_b) return inside(N, M, fx, fx - fk);
                return inside(N, M, bx, bx - bk);
            }
        }
    }

    static std::pair<int64_t, int64_t> inside(int64_t N, int64_t M, int64_t x, int64_t y) {
        if ((x == 0 && y == 0) || (x == N && y == M)) return {1, 0};
        return {x, y};
    }

    void run(MyersRange whole) {
        std::vector<MyersRange> stack{whole};
        while (!stack.empty()) {
            MyersRange r = stack.back();
            stack.pop_back();
            while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a0] == b[r.b0]) ++r.a0, ++r.b0;
            while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a1 - 1] == b[r.b1 - 1]) --r.a1, --r.b1;
            if (r.a0 == r.a1) {
                std::fill(b_changed + r.b0, b_changed + r.b1, uint8_t(1));
                continue;
            }
            if (r.b0 == r.b1) {
                std::fill(a_changed + r.a0, a_changed + r.a1, uint8_t(1));
                continue;
            }
            const auto [x, y] = split(r);
            stack.push_back({r.a0 + size_t(x), r.a1, r.b0 + size_t(y), r.b1});
            stack.push_back({r.a0, r.a0 + size_t(x), r.b0, r.b0 + size_t(y)});
        }
    }
};

}  // namespace

int64_t myers_cost_limit(size_t n, size_t m) {
    const auto root = int64_t(std::sqrt(double(n) + double(m)));
    return std::max<int64_t>(256, root);
}

void myers_range(const uint32_t* a, const uint32_t* b, uint8_t* a_changed, uint8_t* b_changed, size_t a0,
                 size_t a1, size_t b0, size_t b1) {
    MyersSearch search{a, b, a_changed, b_changed, myers_cost_limit(a1 - a0, b1 - b0), {}, {}};
    search.run({a0, a1, b0, b1});
}

Marks myers_marks(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Marks marks{std::vector<uint8_t>(a.size(), 0), std::vector<uint8_t>(b.size(), 0)};
    myers_range(a.data(), b.data(), marks.old_changed.data(), marks.new_changed.data(), 0, a.size(), 0,
                b.size());
    return marks;
}

}  // namespace kiv_base::diff::model
