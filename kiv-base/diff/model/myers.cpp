// Linear-space Myers (forward and backward searches meeting in the middle), over token numbers,
// not forced minimal. A search whose two directions together pass the cost limit cuts its range
// where each direction got furthest: both directions kept the furthest x of every diagonal at every step, so the cheapest
// path to each cut is read back from them at once, and only the range between the cuts remains.
#include "kiv-base/diff/model/myers.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kiv_base::diff::model {
namespace {

// A diagonal not reached: far below every x going forward, far above every x going backward, so
// a step from it stays out of reach.
constexpr int32_t MYERS_FORWARD_NONE = INT32_MIN / 4;
constexpr int32_t MYERS_BACKWARD_NONE = INT32_MAX / 4;

struct MyersRange {
    size_t a0, a1, b0, b1;
};

// The furthest x of the diagonals of one step: `lo`, lo + 2, ..., at `values[at ...]`.
struct MyersStep {
    int32_t lo = 0, hi = -1;
    size_t at = 0;
    size_t count() const { return hi >= lo ? size_t(hi - lo) / 2 + 1 : 0; }
};

// Every step of one direction's search, in order.
struct MyersSteps {
    std::vector<MyersStep> steps;
    std::vector<int32_t> values;
    void clear() { steps.clear(); }
    // Room for the diagonals of step `steps.size()`, returned to be written in order.
    int32_t* begin(int32_t lo, int32_t hi) {
        const size_t at = steps.empty() ? 0 : steps.back().at + steps.back().count();
        steps.push_back({lo, hi, at});
        const size_t need = at + steps.back().count();
        if (values.size() < need) values.resize(std::max(need, values.size() * 2));
        return values.data() + at;
    }
    // The furthest x of diagonal k at step d, or `none` when that step did not reach it.
    int32_t at(size_t d, int32_t k, int32_t none) const {
        const MyersStep& s = steps[d];
        if (k < s.lo || k > s.hi || ((k - s.lo) & 1) != 0) return none;
        return values[s.at + size_t((k - s.lo) / 2)];
    }
};

struct MyersSearch {
    const uint32_t* a;
    const uint32_t* b;
    uint8_t* a_changed;
    uint8_t* b_changed;
    int32_t limit;
    // Furthest x per diagonal k = x - y (local to the range), forward and backward, offset so that
    // every diagonal from -M - 1 to N + 1 has a slot.
    std::vector<int32_t> forward, backward;
    MyersSteps forward_steps, backward_steps;

    // The furthest point forward from diagonal k - 1 (right) or k + 1 (down); negative when
    // neither was reached.
    static int32_t from_forward(int32_t left, int32_t right, int32_t k, int32_t N, int32_t M) {
        return std::max(left < N ? left + 1 : MYERS_FORWARD_NONE, right - k <= M ? right : MYERS_FORWARD_NONE);
    }
    // The furthest point backward from diagonal k + 1 (left) or k - 1 (up); above N when neither
    // was reached.
    static int32_t from_backward(int32_t right, int32_t left, int32_t k) {
        return std::min(right > 0 ? right - 1 : MYERS_BACKWARD_NONE, left - k >= 0 ? left : MYERS_BACKWARD_NONE);
    }

    // Marks the changes of the cheapest path from the range's start to (x, x - k), reached at step d.
    void trace_forward(const MyersRange& r, size_t d, int32_t k) {
        const auto N = int32_t(r.a1 - r.a0), M = int32_t(r.b1 - r.b0);
        for (; d > 0; --d) {
            const int32_t left = forward_steps.at(d - 1, k - 1, MYERS_FORWARD_NONE);
            const int32_t right = forward_steps.at(d - 1, k + 1, MYERS_FORWARD_NONE);
            if (left < N && left + 1 == from_forward(left, right, k, N, M)) {
                a_changed[r.a0 + size_t(left)] = 1;
                --k;
            } else {
                b_changed[r.b0 + size_t(right - (k + 1))] = 1;
                ++k;
            }
        }
    }
    // Marks the changes of the cheapest path from (x, x - k), reached backward at step d, to the end.
    void trace_backward(const MyersRange& r, size_t d, int32_t k) {
        for (; d > 0; --d) {
            const int32_t right = backward_steps.at(d - 1, k + 1, MYERS_BACKWARD_NONE);
            const int32_t left = backward_steps.at(d - 1, k - 1, MYERS_BACKWARD_NONE);
            if (right > 0 && right - 1 == from_backward(right, left, k)) {
                a_changed[r.a0 + size_t(right - 1)] = 1;
                ++k;
            } else {
                b_changed[r.b0 + size_t(left - k)] = 1;
                --k;
            }
        }
    }

    // Splits the range: pushes what is left to compare, marking what the cut resolved.
    void split(const MyersRange& r, std::vector<MyersRange>& stack) {
        const auto N = int32_t(r.a1 - r.a0), M = int32_t(r.b1 - r.b0);
        const uint32_t* A = a + r.a0;
        const uint32_t* B = b + r.b0;
        const size_t need = size_t(N) + size_t(M) + 3;
        if (forward.size() < need) {
            forward.resize(need);
            backward.resize(need);
        }
        int32_t* vf = forward.data() + M + 1;
        int32_t* vb = backward.data() + M + 1;
        std::fill(forward.data(), forward.data() + need, MYERS_FORWARD_NONE);
        std::fill(backward.data(), backward.data() + need, MYERS_BACKWARD_NONE);
        forward_steps.clear();
        backward_steps.clear();
        const int32_t delta = N - M;
        const bool odd = (delta & 1) != 0;
        auto at_point = [&](int32_t x, int32_t y) {
            if ((x == 0 && y == 0) || (x == N && y == M)) x = 1, y = 0;
            stack.push_back({r.a0 + size_t(x), r.a1, r.b0 + size_t(y), r.b1});
            stack.push_back({r.a0, r.a0 + size_t(x), r.b0, r.b0 + size_t(y)});
        };
        {
            int32_t x = 0;
            while (x < N && x < M && A[x] == B[x]) ++x;
            vf[0] = x;
            *forward_steps.begin(0, 0) = x;
            int32_t bx = N, by = M;
            while (bx > 0 && by > 0 && A[bx - 1] == B[by - 1]) --bx, --by;
            vb[delta] = bx;
            *backward_steps.begin(delta, delta) = bx;
        }
        for (int32_t d = 1;; ++d) {
            int32_t lo = std::max(-d, -M), hi = std::min(d, N);
            if (((lo + d) & 1) != 0) ++lo;
            if (((hi + d) & 1) != 0) --hi;
            int32_t* kept = forward_steps.begin(lo, hi);
            for (int32_t k = lo; k <= hi; k += 2) {
                int32_t x = from_forward(vf[k - 1], vf[k + 1], k, N, M);
                if (x >= 0) {
                    const int32_t end = std::min(N, M + k);
                    while (x < end && A[x] == B[x - k]) ++x;
                }
                vf[k] = x;
                *kept++ = x;
                if (odd && vb[k] <= x) return at_point(x, x - k);
            }
            int32_t blo = std::max(delta - d, -M), bhi = std::min(delta + d, N);
            if (((blo - delta + d) & 1) != 0) ++blo;
            if (((bhi - delta + d) & 1) != 0) --bhi;
            kept = backward_steps.begin(blo, bhi);
            for (int32_t k = blo; k <= bhi; k += 2) {
                int32_t x = from_backward(vb[k + 1], vb[k - 1], k);
                if (x <= N) {
                    const int32_t end = std::max(0, k);
                    while (x > end && A[x - 1] == B[x - 1 - k]) --x;
                }
                vb[k] = x;
                *kept++ = x;
                if (!odd && vf[k] >= x) return at_point(x, x - k);
            }
            // Both directions together have now covered every script of cost up to 2d.
            if (2 * int64_t(d) < limit) continue;
            // Too costly to finish: cut where each direction got furthest.
            int64_t best_f = -1, best_b = -1;
            int32_t fx = 0, fk = 0, bx = N, bk = delta;
            for (int32_t k = lo; k <= hi; k += 2)
                if (vf[k] >= 0 && 2 * int64_t(vf[k]) - k > best_f)
                    best_f = 2 * int64_t(vf[k]) - k, fx = vf[k], fk = k;
            for (int32_t k = blo; k <= bhi; k += 2)
                if (vb[k] <= N && int64_t(N) + M - (2 * int64_t(vb[k]) - k) > best_b)
                    best_b = int64_t(N) + M - (2 * int64_t(vb[k]) - k), bx = vb[k], bk = k;
            const int32_t fy = fx - fk, by = bx - bk;
            const bool forward_cut = best_f >= 0, backward_cut = best_b >= 0;
            if (forward_cut && backward_cut && fx <= bx && fy <= by) {
                trace_forward(r, size_t(d), fk);
                trace_backward(r, size_t(d), bk);
                stack.push_back({r.a0 + size_t(fx), r.a0 + size_t(bx), r.b0 + size_t(fy), r.b0 + size_t(by)});
            } else if (forward_cut && best_f >= best_b) {
                trace_forward(r, size_t(d), fk);
                stack.push_back({r.a0 + size_t(fx), r.a1, r.b0 + size_t(fy), r.b1});
            } else {
                trace_backward(r, size_t(d), bk);
                stack.push_back({r.a0, r.a0 + size_t(bx), r.b0, r.b0 + size_t(by)});
            }
            return;
        }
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
            split(r, stack);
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
    // Ranges stay far below the diagonals' out-of-reach marks: texts are bounded well under 2^28
    // lines, and the limit grows only as the square root.
    const auto limit = int32_t(std::min<int64_t>(myers_cost_limit(a1 - a0, b1 - b0), 1 << 20));
    MyersSearch search{a, b, a_changed, b_changed, limit, {}, {}, {}, {}};
    search.run({a0, a1, b0, b1});
}

Marks myers_marks(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Marks marks{std::vector<uint8_t>(a.size(), 0), std::vector<uint8_t>(b.size(), 0)};
    myers_range(a.data(), b.data(), marks.old_changed.data(), marks.new_changed.data(), 0, a.size(), 0,
                b.size());
    return marks;
}

}  // namespace kiv_base::diff::model
