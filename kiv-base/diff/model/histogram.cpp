// The histogram diff: within a region, the common run built around the rarest lines (each seen at
// most HISTOGRAM_MAX_CHAIN times in the old side) anchors the comparison, and the regions before and
// after it are compared the same way. A region whose common lines are all more frequent goes to
// Myers, as does everything left once the work budget is spent. Myers sees only the lines of its
// region that the other side has too: the others are changed whatever the script, and without them
// its cost limit goes to lines that can match.
//
// Where the two sides are mostly unrelated (a file against its reverse, or rewritten), the rare
// lines they share are coincidences, and anchoring on them cuts away the many matches of the
// common lines (blank lines, braces, repeated statements) that run across them. So afterwards every
// stretch where changes outweigh the unchanged lines between them is compared again by Myers as a
// whole, and its script replaces the histogram's when it changes clearly fewer lines.
#include "kiv-base/diff/model/myers.h"

#include <algorithm>

namespace kiv_base::diff::model {
namespace {

constexpr uint32_t HISTOGRAM_MAX_CHAIN = 64;
constexpr uint32_t HISTOGRAM_NONE = UINT32_MAX;

// Myers' script replaces the histogram's over a stretch only when it changes fewer than this share
// of the lines: where both are about as good, the histogram's anchors read better.
constexpr double HISTOGRAM_RECOMPARE_GAIN = 0.98;

struct HistogramRegion {
    size_t a0, a1, b0, b1;
};

// Myers over the lines of a region that both of its sides have; the rest is marked changed.
struct HistogramDense {
    const std::vector<uint32_t>& a;
    const std::vector<uint32_t>& b;
    uint8_t* ac;
    uint8_t* bc;
    std::vector<uint32_t> in_a, in_b;
    uint32_t epoch = 0;
    std::vector<uint32_t> sa, sb, ia, ib;
    std::vector<uint8_t> ma, mb;

    HistogramDense(const std::vector<uint32_t>& a_, const std::vector<uint32_t>& b_, uint8_t* ac_, uint8_t* bc_,
                   uint32_t ids)
        : a(a_), b(b_), ac(ac_), bc(bc_), in_a(ids, 0), in_b(ids, 0) {}

    void run(const HistogramRegion& r) {
        ++epoch;
        for (size_t i = r.a0; i < r.a1; ++i) in_a[a[i]] = epoch;
        for (size_t j = r.b0; j < r.b1; ++j) in_b[b[j]] = epoch;
        sa.clear(), sb.clear(), ia.clear(), ib.clear();
        for (size_t i = r.a0; i < r.a1; ++i) {
            if (in_b[a[i]] == epoch)
                sa.push_back(a[i]), ia.push_back(uint32_t(i));
            else
                ac[i] = 1;
        }
        for (size_t j = r.b0; j < r.b1; ++j) {
            if (in_a[b[j]] == epoch)
                sb.push_back(b[j]), ib.push_back(uint32_t(j));
            else
                bc[j] = 1;
        }
        ma.assign(sa.size(), 0);
        mb.assign(sb.size(), 0);
        myers_range(sa.data(), sb.data(), ma.data(), mb.data(), 0, sa.size(), 0, sb.size());
        for (size_t k = 0; k < sa.size(); ++k)
            if (ma[k]) ac[ia[k]] = 1;
        for (size_t k = 0; k < sb.size(); ++k)
            if (mb[k]) bc[ib[k]] = 1;
    }
};

size_t histogram_hunk_size(const TokenHunk& h) { return size_t(h.old_end - h.old_begin) + (h.new_end - h.new_begin); }

// Compares again, as one, each stretch of hunks whose unchanged gaps are shorter than twice the
// changes on either side of them, keeping Myers' script where it is clearly smaller. The stretches
// are disjoint, so this costs at most one more Myers pass over the texts.
void histogram_recompare(Marks& marks, HistogramDense& dense) {
    const std::vector<TokenHunk> hunks = hunks_of(marks);
    std::vector<uint8_t> kept_a, kept_b;
    for (size_t h = 0; h < hunks.size();) {
        size_t e = h, changed = histogram_hunk_size(hunks[h]);
        while (e + 1 < hunks.size()) {
            const size_t gap = hunks[e + 1].old_begin - hunks[e].old_end;
            const size_t around = histogram_hunk_size(hunks[e]) + histogram_hunk_size(hunks[e + 1]);
            if (gap >= 2 * around) break;
            changed += histogram_hunk_size(hunks[++e]);
        }
        if (e > h) {
            const HistogramRegion r{hunks[h].old_begin, hunks[e].old_end, hunks[h].new_begin, hunks[e].new_end};
            uint8_t* ac = marks.old_changed.data();
            uint8_t* bc = marks.new_changed.data();
            kept_a.assign(ac + r.a0, ac + r.a1);
            kept_b.assign(bc + r.b0, bc + r.b1);
            std::fill(ac + r.a0, ac + r.a1, uint8_t(0));
            std::fill(bc + r.b0, bc + r.b1, uint8_t(0));
            dense.run(r);
            const auto now = size_t(std::count(ac + r.a0, ac + r.a1, uint8_t(1)) +
                                    std::count(bc + r.b0, bc + r.b1, uint8_t(1)));
            if (double(now) >= double(changed) * HISTOGRAM_RECOMPARE_GAIN) {
                std::copy(kept_a.begin(), kept_a.end(), ac + r.a0);
                std::copy(kept_b.begin(), kept_b.end(), bc + r.b0);
            }
        }
        h = e + 1;
    }
}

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
    HistogramDense dense(a, b, ac, bc, ids);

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
            dense.run(r);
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
            dense.run(r);
        } else {
            std::fill(ac + r.a0, ac + r.a1, uint8_t(1));
            std::fill(bc + r.b0, bc + r.b1, uint8_t(1));
        }
    }
    histogram_recompare(marks, dense);
    return marks;
}

}  // namespace kiv_base::diff::model
