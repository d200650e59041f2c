#include "kiv-base/sort/sort.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "kiv-core/fatal.h"

namespace kiv_base::sort {

namespace {

using Compare = kiv_core::reactive::FunctionRef<Comparison(size_t, size_t)>;
using detail::Placement;

// Asks for the element behind `index` to be fetched into the caches; reads nothing and cannot fault,
// so a wrong guess costs only the fetch. Both ends of the element's first 64 bytes, which may lie in
// two cache lines.
void fetch_ahead(Placement placement, size_t index) {
    if (placement.first == nullptr) return;
    const char* at = static_cast<const char*>(placement.first) + index * placement.stride;
    __builtin_prefetch(at);
    __builtin_prefetch(at + std::min<size_t>(placement.stride, 64) - 1);
}

// Up to this many entries a plain insertion sort: no scratch, at most n(n-1)/2 comparisons.
constexpr size_t INSERTION_LIMIT = 20;
// Natural runs shorter than this are grown to it by binary insertion before merging.
constexpr size_t MIN_RUN = 24;
// Entries sorted as one block by binary merging before the blocks are merged all at once.
constexpr size_t BLOCK = 8192;

void insertion_sort(size_t* first, size_t n, Compare compare) {
    for (size_t k = 1; k < n; ++k) {
        const size_t x = first[k];
        size_t at = k;
        while (at > 0 && compare(x, first[at - 1]) < 0) {
            first[at] = first[at - 1];
            --at;
        }
        first[at] = x;
    }
}

// Inserts first[sorted .. end) into the sorted prefix, each after every entry it does not compare
// less than, so that equal entries keep their order.
void binary_insertion(size_t* first, size_t sorted, size_t end, Compare compare) {
    for (size_t k = sorted; k < end; ++k) {
        const size_t x = first[k];
        size_t lo = 0, hi = k;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (compare(x, first[mid]) < 0) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        std::move_backward(first + lo, first + k, first + k + 1);
        first[lo] = x;
    }
}

// The length of the run that starts at `from`: non-descending as it is, or strictly descending and
// then reversed (no two of its entries are equal, so reversing keeps the sort stable).
size_t natural_run(size_t* order, size_t from, size_t n, Compare compare) {
    size_t end = from + 1;
    if (end == n) return 1;
    if (compare(order[end], order[from]) < 0) {
        while (end + 1 < n && compare(order[end + 1], order[end]) < 0) ++end;
        ++end;
        std::reverse(order + from, order + end);
    } else {
        while (end + 1 < n && compare(order[end + 1], order[end]) >= 0) ++end;
        ++end;
    }
    return end - from;
}

// Merges the sorted ranges [from, mid) and [mid, to) of `src` into the same places of `dst`, the left
// one winning ties. It merges from both ends at once, the smallest heads to the front and the largest
// tails to the back: the two halves do not wait on each other, so the fetches of the elements they
// compare overlap instead of queuing behind one another. Each side takes only from what the other
// has not taken, so every entry comes out exactly once even if the comparison is inconsistent.
void merge(const size_t* src, size_t* dst, size_t from, size_t mid, size_t to, Compare compare) {
    // Already in order (sorted or nearly sorted input): one comparison.
    if (compare(src[mid], src[mid - 1]) >= 0) {
        std::copy(src + from, src + to, dst + from);
        return;
    }
    size_t left = from, right = mid;        // the heads
    size_t left_end = mid, right_end = to;  // one past the tails
    size_t front = from, back = to;
    // The comparisons' outcomes are as good as random on unsorted input, so each side is chosen by
    // arithmetic rather than by a branch the processor would mispredict half the time.
    for (size_t step = (to - from) / 2; step > 0; --step) {
        const bool take_right = left == left_end || (right < right_end && compare(src[right], src[left]) < 0);
        dst[front++] = take_right ? src[right] : src[left];
        right += take_right;
        left += !take_right;
        // At the back a tie goes to the right run, which comes later.
        const bool take_left =
            right_end == right || (left_end > left && compare(src[right_end - 1], src[left_end - 1]) < 0);
        left_end -= take_left;
        right_end -= !take_left;
        dst[--back] = take_left ? src[left_end] : src[right_end];
    }
    if (front < back) dst[front] = left < left_end ? src[left] : src[right];
}

// Sorts order[from, to) by merging its natural runs two at a time, with scratch[from, to) as the
// other buffer; the result is left in `order`.
void merge_runs(size_t* order, size_t* scratch, size_t from, size_t to, Compare compare) {
    // Run boundaries: runs[r] .. runs[r + 1]. A block holds at most BLOCK / MIN_RUN + 1 runs.
    size_t bounds[2][BLOCK / MIN_RUN + 2];
    size_t* runs = bounds[0];
    size_t count = 0;
    runs[count++] = from;
    for (size_t at = from; at < to;) {
        size_t length = natural_run(order, at, to, compare);
        if (length < MIN_RUN) {
            const size_t grown = std::min(MIN_RUN, to - at);
            binary_insertion(order + at, length, grown, compare);
            length = grown;
        }
        at += length;
        runs[count++] = at;
    }
    size_t* src = order;
    size_t* dst = scratch;
    while (count > 2) {
        size_t* merged = runs == bounds[0] ? bounds[1] : bounds[0];
        size_t kept = 0;
        merged[kept++] = from;
        size_t r = 0;
        for (; r + 2 < count; r += 2) {
            merge(src, dst, runs[r], runs[r + 1], runs[r + 2], compare);
            merged[kept++] = runs[r + 2];
        }
        if (r + 1 < count) {  // an odd run out moves over as it is
            std::copy(src + runs[r], src + runs[r + 1], dst + runs[r]);
            merged[kept++] = runs[r + 1];
        }
        runs = merged;
        count = kept;
        std::swap(src, dst);
    }
    if (src != order) std::copy(src + from, src + to, order + from);
}

// A tournament of losers over sorted ranges of `src`: each range offers one candidate, the winner of
// all is taken, its range offers its next one, and that plays its way up against the losers kept on
// its path, one comparison per level. Every entry comes into play once, where binary merging would
// bring it in once per level; with elements far apart in memory that is what costs. The smallest
// candidate wins, and between equal ones the earlier range, so the merge is stable.
class Tournament {
public:
    // The ranges [first[s], last[s]) for s < k, as leaves of a tree of `leaves` (a power of two at
    // least k); the unused leaves stay empty.
    Tournament(const size_t* src, const size_t* first, const size_t* last, size_t k, size_t leaves,
               Compare compare, Placement placement)
        : m_src(src),
          m_compare(compare),
          m_placement(placement),
          m_leaves(leaves),
          m_next(leaves, 0),
          m_limit(leaves, 0),
          m_candidate(leaves, NONE),
          m_loser(leaves, 0) {
        for (size_t s = 0; s < k; ++s) {
            m_next[s] = first[s];
            m_limit[s] = last[s];
            offer(s);
        }
        // loser[node] for the inner nodes 1 .. leaves - 1; node m's children are 2m and 2m + 1, leaf s
        // is node leaves + s.
        std::vector<size_t> winner(2 * m_leaves);
        for (size_t s = 0; s < m_leaves; ++s) winner[m_leaves + s] = s;
        for (size_t node = m_leaves - 1; node >= 1; --node) {
            const size_t a = winner[2 * node], b = winner[2 * node + 1];
            const bool b_wins = beats(b, a) != 0;
            winner[node] = b_wins ? b : a;
            m_loser[node] = b_wins ? a : b;
        }
        m_top = winner[1];
    }

    // Takes the winner and names the first node its range's next candidate plays at; each `play`
    // then plays one level and moves `node` up, to 0 past the root. Taking in steps lets several
    // tournaments run level by level side by side.
    size_t start_take(size_t& node) {
        node = (m_leaves + m_top) / 2;
        const size_t taken = m_candidate[m_top];
        ++m_next[m_top];
        offer(m_top);
        return taken;
    }
    void play(size_t& node) {
        const size_t other = m_loser[node], top = m_top;
        // Who wins is as good as random, so the two trade places by arithmetic rather than by a
        // branch the processor would mispredict every other time.
        const size_t trade = (other ^ top) & beats(other, top);
        m_top = top ^ trade;
        m_loser[node] = other ^ trade;
        node /= 2;
    }

private:
    static constexpr size_t NONE = SIZE_MAX;

    // Range s's candidate, NONE once it is exhausted. The one after it is fetched now: it plays as
    // soon as this one is taken, and by then its element is at hand.
    void offer(size_t s) {
        const size_t next = m_next[s];
        if (next == m_limit[s]) {
            m_candidate[s] = NONE;
            return;
        }
        m_candidate[s] = m_src[next];
        if (next + 1 < m_limit[s]) fetch_ahead(m_placement, m_src[next + 1]);
    }
    // All ones when range a's candidate goes out before range b's, else zero; an exhausted range
    // never goes out first. A candidate goes out first when it compares less, or equal from an
    // earlier range: when c - (a < b) is negative, which the sign gives without a branch.
    size_t beats(size_t a, size_t b) const {
        const size_t x = m_candidate[a], y = m_candidate[b];
        // NONE is the one candidate with the top bit set: one test finds either.
        if (static_cast<int64_t>(x | y) < 0) [[unlikely]]
            return y == NONE ? ~size_t(0) : 0;
        const int64_t c = m_compare(x, y);
        return static_cast<size_t>((c - static_cast<int64_t>(a < b)) >> 63);
    }

    const size_t* m_src;
    Compare m_compare;
    Placement m_placement;
    size_t m_leaves;
    std::vector<size_t> m_next, m_limit, m_candidate, m_loser;
    size_t m_top = 0;
};

// Parts of the final merge run side by side, each its own tournament: a play waits on the one before
// it in its tournament, and the plays of the parts overlap. The elements come in fetched ahead (see
// `offer`), so a few parts are enough, and few keep the tournaments in the nearest cache.
constexpr size_t MERGE_LANES = 4;

void merge_sort(Order& order, Compare compare, Placement placement);

// Where entry `q` of `src` goes in the sorted range [first, last) of `src`: after every entry that
// compares less, and after the equal ones that come before it in `src`, which keeps it stable.
size_t cut_before(const size_t* src, size_t first, size_t last, size_t q, Compare compare) {
    const size_t pivot = src[q];
    while (first < last) {
        const size_t mid = first + (last - first) / 2;
        const Comparison c = compare(src[mid], pivot);
        if (c < 0 || (c == 0 && mid < q)) {
            first = mid + 1;
        } else {
            last = mid;
        }
    }
    return first;
}

// Merges the sorted ranges of `src` between consecutive `bounds` into the same places of `dst` at
// once. The output is cut into parts at pivots taken from every range; each range is cut where a
// pivot goes in it, and the parts are merged side by side. The cuts never go backwards and each
// part takes each of its entries once, so every entry comes out exactly once even if the
// comparison is inconsistent.
void merge_ranges(const size_t* src, size_t* dst, const std::vector<size_t>& bounds, Compare compare,
                  Placement placement) {
    const size_t k = bounds.size() - 1;
    // Candidates for pivots at even steps through every range, in the order of `src`; sorted
    // stably, evenly spaced ones among them cut the whole into parts of about equal size.
    std::vector<size_t> candidates;
    for (size_t s = 0; s < k; ++s) {
        const size_t length = bounds[s + 1] - bounds[s];
        for (size_t j = 1; j < MERGE_LANES; ++j) candidates.push_back(bounds[s] + length * j / MERGE_LANES);
    }
    Order ranked(candidates.size());
    for (size_t c = 0; c < ranked.size(); ++c) ranked[c] = c;
    merge_sort(ranked, [&](size_t a, size_t b) { return compare(src[candidates[a]], src[candidates[b]]); },
               {});

    // cuts[j * k + s]: where part j begins in range s.
    std::vector<size_t> cuts((MERGE_LANES + 1) * k);
    for (size_t s = 0; s < k; ++s) {
        cuts[s] = bounds[s];
        cuts[MERGE_LANES * k + s] = bounds[s + 1];
    }
    for (size_t j = 1; j < MERGE_LANES; ++j) {
        const size_t pivot = candidates[ranked[ranked.size() * j / MERGE_LANES]];
        for (size_t s = 0; s < k; ++s) {
            cuts[j * k + s] = cut_before(src, cuts[(j - 1) * k + s], bounds[s + 1], pivot, compare);
        }
    }

    size_t leaves = 1;
    while (leaves < k) leaves *= 2;
    struct Lane {
        Tournament tournament;
        size_t* out;
        size_t left;
        size_t node;
    };
    std::vector<Lane> lanes;
    lanes.reserve(MERGE_LANES);
    size_t* out = dst + bounds.front();
    for (size_t j = 0; j < MERGE_LANES; ++j) {
        const size_t* first = &cuts[j * k];
        const size_t* last = &cuts[(j + 1) * k];
        size_t length = 0;
        for (size_t s = 0; s < k; ++s) length += last[s] - first[s];
        if (length > 0)
            lanes.push_back({Tournament(src, first, last, k, leaves, compare, placement), out, length, 0});
        out += length;
    }
    // All tournaments have the same depth, so their plays go level by level across the parts: each
    // part's new candidate is fetched in the first level, all of them at once.
    while (!lanes.empty()) {
        for (Lane& lane : lanes) *lane.out++ = lane.tournament.start_take(lane.node);
        for (size_t level = leaves; level > 1; level /= 2) {
            for (Lane& lane : lanes) lane.tournament.play(lane.node);
        }
        for (size_t j = 0; j < lanes.size();) {
            if (--lanes[j].left == 0) {
                lanes.erase(lanes.begin() + static_cast<ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
}

void merge_sort(Order& order, Compare compare, Placement placement) {
    const size_t n = order.size();
    Order scratch(n);
    // Each block is sorted on its own while its elements are few enough to stay in the caches.
    for (size_t from = 0; from < n; from += BLOCK) {
        merge_runs(order.data(), scratch.data(), from, std::min(n, from + BLOCK), compare);
    }
    if (n <= BLOCK) return;
    // Blocks already in order with the one before make one range with it.
    std::vector<size_t> bounds{0};
    for (size_t from = BLOCK; from < n; from += BLOCK) {
        if (compare(order[from], order[from - 1]) < 0) bounds.push_back(from);
    }
    bounds.push_back(n);
    if (bounds.size() == 2) return;
    merge_ranges(order.data(), scratch.data(), bounds, compare, placement);
    order.swap(scratch);
}

// The first position of each cycle in a walk carries this bit; no index of an order reaches it.
constexpr size_t CYCLE_START = size_t(1) << (sizeof(size_t) * 8 - 1);
// Marks a position whose entry a segmented walk has read; no index of an order reaches it either.
constexpr size_t VISITED = size_t(1) << (sizeof(size_t) * 8 - 2);

// Walks the cycle of `order` through `start` (its smallest position) from there along order[p],
// appending its positions to `walked` from `count` on, and marks them done (order[p] = p). Returns
// the new count.
size_t walk_one_cycle(size_t* order, size_t start, size_t* walked, size_t count) {
    walked[count++] = start | CYCLE_START;
    size_t p = start;
    for (;;) {
        const size_t a = order[p];
        order[p] = p;  // done: reads back as itself when a later cycle start reaches it
        if (a == start) break;
        walked[count++] = a;
        p = a;
    }
    return count;
}

// Writes the positions of every cycle of `order` into `walked` in the order the swaps take them:
// cycles by their smallest position, each from there along order[p]. Returns how many it wrote.
size_t walk_cycles(size_t* order, size_t n, size_t* walked) {
    size_t count = 0;
    for (size_t start = 0; start < n; ++start) {
        if (order[start] != start) count = walk_one_cycle(order, start, walked, count);
    }
    return count;
}

// From this many entries on, cycles are walked in segments side by side.
constexpr size_t SEGMENTED_WALK_FROM = size_t(1) << 15;
// Segments walked side by side: each waits on its own uncached read, and these overlap.
constexpr size_t WALK_LANES = 16;
// An order entry this close to its position points near: both lie within a few pages.
constexpr size_t NEAR_ENTRIES = 4096;

// About one position in 64 starts a segment; the positions are spread by a hash, so that no
// regular shape of an order (every 64th position on one long cycle, say) leaves long segments.
bool starts_segment(size_t p) { return (uint64_t(p) * 0x9E3779B97F4A7C15ull) >> 58 == 0; }

// A piece of a cycle from one segment start up to the next one along the cycle.
struct WalkSegment {
    size_t start;
    size_t length = 0;
    size_t next = 0;  // the segment that follows on the cycle
    size_t min = 0;   // the smallest position of the segment, and its step from the start
    size_t min_step = 0;
    size_t cycle = 0;   // the cycle the segment lies on
    size_t offset = 0;  // where its start goes within the cycle's walk
};

struct WalkCycle {
    size_t min;
    size_t length;
    size_t base = 0;  // where the cycle's walk begins in `walked`
};

// The same walk as `walk_cycles`, for a long order. Following one long cycle is a chain of reads,
// each waiting for the one before, and in a long order each misses the caches. So the cycles that
// reach a segment start are cut there into short segments that are followed side by side, their
// reads overlapping; then each cycle's segments are stitched in order from its smallest position and
// followed again, side by side, to write the walk. Cycles that reach no segment start are short and
// walked on their own.
size_t walk_cycles_in_segments(size_t* order, size_t n, size_t* walked) {
    std::vector<WalkSegment> segments;
    for (size_t p = 0; p < n; ++p) {
        if (starts_segment(p) && order[p] != p) segments.push_back({p});
    }

    // First pass: each segment's length, its successor and its smallest position; every position read
    // is marked so that the sweep below passes over it.
    struct Lane {
        size_t segment, p, step, min, min_step;
    };
    Lane lanes[WALK_LANES];
    size_t active = 0, started = 0;
    while (active < WALK_LANES && started < segments.size()) {
        lanes[active++] = {started, segments[started].start, 0, segments[started].start, 0};
        ++started;
    }
    while (active > 0) {
        for (size_t l = 0; l < active;) {
            Lane& lane = lanes[l];
            const size_t a = order[lane.p];
            order[lane.p] = a | VISITED;
            if (!starts_segment(a)) {
                // This lane reads order[a] when its turn comes round again; asked for now, the read
                // is under way while the other lanes take their turns.
                __builtin_prefetch(&order[a]);
                lane.p = a;
                ++lane.step;
                if (a < lane.min) {
                    lane.min = a;
                    lane.min_step = lane.step;
                }
                ++l;
                continue;
            }
            WalkSegment& segment = segments[lane.segment];
            segment.length = lane.step + 1;
            segment.next = a;
            segment.min = lane.min;
            segment.min_step = lane.min_step;
            if (started < segments.size()) {
                lane = {started, segments[started].start, 0, segments[started].start, 0};
                ++started;
                ++l;
            } else {
                lane = lanes[--active];
            }
        }
    }

    // Stitching: segments by their start positions, in ascending order as gathered.
    for (WalkSegment& segment : segments) {
        segment.next = static_cast<size_t>(
            std::lower_bound(segments.begin(), segments.end(), segment.next,
                             [](const WalkSegment& s, size_t position) { return s.start < position; }) -
            segments.begin());
    }
    std::vector<WalkCycle> cycles;
    std::vector<bool> stitched(segments.size());
    for (size_t first = 0; first < segments.size(); ++first) {
        if (stitched[first]) continue;
        size_t lowest = first, length = 0, s = first;
        do {
            stitched[s] = true;
            length += segments[s].length;
            if (segments[s].min < segments[lowest].min) lowest = s;
            s = segments[s].next;
        } while (s != first);
        // The walk starts at the smallest position, partway into its segment; that segment's steps
        // before it come last.
        const size_t cycle = cycles.size();
        const size_t skipped = segments[lowest].min_step;
        size_t along = 0;
        s = lowest;
        do {
            segments[s].cycle = cycle;
            segments[s].offset = (along + length - skipped) % length;
            along += segments[s].length;
            s = segments[s].next;
        } while (s != lowest);
        cycles.push_back({segments[lowest].min, length});
    }
    // Stitched cycles are numbered as found; the sweep takes them by their smallest positions.
    std::vector<size_t> by_min(cycles.size());
    for (size_t c = 0; c < cycles.size(); ++c) by_min[c] = c;
    std::sort(by_min.begin(), by_min.end(),
              [&](size_t a, size_t b) { return cycles[a].min < cycles[b].min; });

    // The sweep: cycles in the order of their smallest positions; those cut into segments get their
    // place, the others are walked at once.
    size_t count = 0, next_cycle = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t entry = order[i];
        if (entry & VISITED) {
            if (next_cycle < by_min.size() && cycles[by_min[next_cycle]].min == i) {
                WalkCycle& cycle = cycles[by_min[next_cycle++]];
                cycle.base = count;
                count += cycle.length;
            }
        } else if (entry != i) {
            count = walk_one_cycle(order, i, walked, count);
        }
    }

    // Second pass: every segment followed again, writing its positions where they go.
    struct WriteLane {
        size_t p, left, at, base, length;
    };
    WriteLane writers[WALK_LANES];
    active = 0;
    started = 0;
    auto writer_for = [&](size_t s) -> WriteLane {
        const WalkCycle& cycle = cycles[segments[s].cycle];
        return {segments[s].start, segments[s].length, segments[s].offset, cycle.base, cycle.length};
    };
    while (active < WALK_LANES && started < segments.size()) writers[active++] = writer_for(started++);
    while (active > 0) {
        for (size_t l = 0; l < active;) {
            WriteLane& w = writers[l];
            walked[w.base + w.at] = w.p | (w.at == 0 ? CYCLE_START : 0);
            if (--w.left > 0) {
                w.p = order[w.p] & ~VISITED;
                __builtin_prefetch(&order[w.p]);
                if (++w.at == w.length) w.at = 0;
                ++l;
            } else if (started < segments.size()) {
                w = writer_for(started++);
                ++l;
            } else {
                w = writers[--active];
            }
        }
    }
    return count;
}

}  // namespace

Order sorted_order(size_t n, Compare compare) { return detail::sorted_order_placed(n, compare, {}); }

void permute(Order order, void* target, Swap swap) {
    detail::permute_placed(std::move(order), target, swap, {});
}

namespace detail {

Order sorted_order_placed(size_t n, Compare compare, Placement placement) {
    Order order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    if (n <= INSERTION_LIMIT) {
        insertion_sort(order.data(), n, compare);
    } else {
        merge_sort(order, compare, placement);
    }
    return order;
}

void permute_placed(Order order, void* target, Swap swap, Placement placement) {
    const size_t n = order.size();
    // Checked before any swap: a repeated index would make a cycle that never closes, and either
    // fault found halfway would leave the target half permuted. An index out of bounds anywhere is
    // the fault named before a repeat. The indices seen are kept in a bit set of n bits, small
    // enough to stay in the caches where a mark in the order itself would not. The same pass counts
    // the entries that point far away, which decides how the cycles are walked.
    const auto out_of_bounds = [&] {
        for (size_t k = 0; k < n; ++k) {
            if (order[k] >= n)
                kiv_core::fatal(
                    fmt::format("an order of {} entries holds the index {}, at position {}", n, order[k], k));
        }
    };
    size_t far = 0;
    {
        std::vector<uint64_t> seen((n + 63) / 64);
        for (size_t k = 0; k < n; ++k) {
            const size_t index = order[k];
            if (index >= n) out_of_bounds();
            const uint64_t bit = uint64_t(1) << (index % 64);
            if (seen[index / 64] & bit) {
                out_of_bounds();
                kiv_core::fatal(fmt::format(
                    "an order of {} entries holds the index {} twice, again at position {}", n, index, k));
            }
            seen[index / 64] |= bit;
            far += index - k + NEAR_ENTRIES > 2 * NEAR_ENTRIES;
        }
    }

    // The cycles are walked first, each position of a cycle written down after the one before it,
    // and swapped along afterwards: the swaps know their positions ahead, so the fetches of several
    // of them overlap instead of each waiting for the walk. Where few entries point far away (a
    // nearly sorted sequence), the cycles are short and near, and walked one by one.
    std::unique_ptr<size_t[]> walked(new size_t[n]);
    const bool segmented = n >= SEGMENTED_WALK_FROM && far > n / 16;
    const size_t count = segmented ? walk_cycles_in_segments(order.data(), n, walked.get())
                                   : walk_cycles(order.data(), n, walked.get());
    // Each swap reaches one element not touched before; where the cycles reach far, it is fetched a
    // few swaps ahead (near ones the processor finds in time by itself).
    constexpr size_t FETCH_DISTANCE = 16;
    if (!segmented) placement = {};
    for (size_t k = 1; k < count; ++k) {
        if (k + FETCH_DISTANCE < count) fetch_ahead(placement, walked[k + FETCH_DISTANCE] & ~CYCLE_START);
        if (walked[k] & CYCLE_START) continue;
        swap(target, walked[k - 1] & ~CYCLE_START, walked[k]);
    }
}

void index_fault(size_t i, size_t j, size_t n) {
    kiv_core::fatal(fmt::format("a sort compared the elements {} and {} of a sequence of {}", i, j, n));
}

}  // namespace detail

}  // namespace kiv_base::sort
