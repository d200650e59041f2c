// The histogram diff: within a region, the common run built around the rarest lines (each seen at
// most HISTOGRAM_MAX_CHAIN times in the old side) anchors the comparison, and the regions before and
// after it are compared the same way. A region whose common lines are all more frequent goes to
// Myers, as does everything left once the work budget is spent.
#include "kiv-base/diff/model/myers.h"

#include <algorithm>

namespace kiv_base::diff::model {
namespace {

constexpr uint32_t HISTOGRAM_MAX_CHAIN = 64;
constexpr uint32_t HISTOGRAM_NONE = UINT32_MAX;

struct HistogramRegion {
    size_t a0, a1, b0, b1;
};

}  // namespace

Marks histogram_marks(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Marks marks{std::vector<uint8_t>(a.size(), 0), std::vector<uint8_t>(b.size(), 0)};
    uint32_t ids = 0;
    for (uint32_t id : a) ids = std::max(ids, id + 1);
    for (uint32_t id : b) ids = std::max(ids, id + 1);
    std::vector<uint32_t> stamp(ids, 0), count(ids, 0), head(ids, HISTOGRAM_NONE),
        next(a.size(), HISTOGRAM_NONE);
    uint32_t epoch = 0;
    const uint64_t budget = 24 * uint64_t(a.size() + b.size()) + (uint64_t(1) << 20);
    uint64_t work = 0;
    uint8_t* ac = marks.old_changed.data();
    uint8_t* bc = marks.new_changed.data();

    std::vector<HistogramRegion> stack{{0, a.size(), 0, b.size()}};
    while (!stack.empty()) {
        HistogramRegion r = stack.back();
        stack.pop_back();
        while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a0] == b[r.b0]) ++r.a0, ++r.b0;
        while (r.a0 < r.a1 && r.b0 < r.b1 && a[r.a1 - 1] == b[r.b1 - 1]) --r.a1, --r.b1;
        if (r.a0 == r.a1) {
            std::fill(bc + r.b0, bc + r.b1, uint8_t(1));
            continue;
        }
        if (r.b0 == r.b1) {
            std::fill(ac + r.a0, ac + r.a1, uint8_t(1));
            continue;
        }
        if (work > budget) {
            myers_range(a.data(), b.data(), ac, bc, r.a0, r.a1, r.b0, r.b1);
            continue;
        }
        ++epoch;
        for (size_t i = r.a0; i < r.a1; ++i) {
            const uint32_t id = a[i];
            if (stamp[id] != epoch) stamp[id] = epoch, count[id] = 0, head[id] = HISTOGRAM_NONE;
            next[i] = head[id];
            head[id] = uint32_t(i);
            ++count[id];
        }
        work += (r.a1 - r.a0) + (r.b1 - r.b0);

        bool found = false, any_common = false;
        size_t best_as = 0, best_ae = 0, best_bs = 0, best_be = 0;
        uint32_t low = HISTOGRAM_MAX_CHAIN + 1;
        for (size_t j = r.b0; j < r.b1;) {
            const uint32_t id = b[j];
            size_t next_j = j + 1;
            if (stamp[id] == epoch) {
                any_common = true;
                if (count[id] <= HISTOGRAM_MAX_CHAIN && count[id] <= low) {
                    for (uint32_t i = head[id]; i != HISTOGRAM_NONE; i = next[i]) {
                        size_t as = i, ae = size_t(i) + 1, bs = j, be = j + 1;
                        uint32_t rc = count[id];
                        while (as > r.a0 && bs > r.b0 && a[as - 1] == b[bs - 1])
                            --as, --bs, rc = std::min(rc, count[a[as]]);
                        while (ae < r.a1 && be < r.b1 && a[ae] == b[be])
                            rc = std::min(rc, count[a[ae]]), ++ae, ++be;
                        work += ae - as;
                        if (!found || rc < low || (rc == low && be - bs > best_be - best_bs)) {
                            found = true;
                            low = rc;
                            best_as = as, best_ae = ae, best_bs = bs, best_be = be;
                        }
                        next_j = std::max(next_j, be);
                    }
                }
            }
            j = next_j;
        }
        if (found) {
            stack.push_back({best_ae, r.a1, best_be, r.b1});
            stack.push_back({r.a0, best_as, r.b0, best_bs});
        } else if (any_common) {
            myers_range(a.data(), b.data(), ac, bc, r.a0, r.a1, r.b0, r.b1);
        } else {
            std::fill(ac + r.a0, ac + r.a1, uint8_t(1));
            std::fill(bc + r.b0, bc + r.b1, uint8_t(1));
        }
    }
    return marks;
}

}  // namespace kiv_base::diff::model
