#include "kiv-base/kit/sort/sort.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "kiv-core/fatal.h"

namespace kiv_base::sort {

namespace {

using Compare = kiv_core::reactive::FunctionRef<Comparison(size_t, size_t)>;
using detail::Placement;

using detail::fetch_ahead;

// All ones when the comparison says less, else zero.
inline size_t less_mask(Comparison c) { return static_cast<size_t>(static_cast<int64_t>(c) >> 63); }

// Up to this many entries a plain insertion sort: no scratch, at most n(n-1)/2 comparisons.
constexpr size_t INSERTION_LIMIT = 20;
// Natural runs shorter than this are grown to it by binary insertion before merging.
constexpr size_t MIN_RUN = 24;
// Entries sorted as one piece before pieces are merged: the elements of a piece and both halves of
// its order stay in the nearest cache while it is sorted.
constexpr size_t PIECE = 1024;
// Entries sorted as one block, from its pieces, before the blocks are merged all at once. Each
// level the blocks take on costs a pass of merges that stay near in memory, where each level the
// final merge takes on costs a play of its tournament for every entry, through the whole sequence:
// blocks large enough for a final merge of a few dozen ranges at a million entries cost least.
constexpr size_t BLOCK = 32768;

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
// less than, so that equal entries keep their order. The search halves a span whose length depends
// only on where it stands, so its steps take no branch on the comparisons, which are as good as
// random; the entry lands within the prefix whatever the comparison says.
void binary_insertion(size_t* first, size_t sorted, size_t end, Compare compare) {
    for (size_t k = std::max<size_t>(sorted, 1); k < end; ++k) {
        const size_t x = first[k];
        // x goes at some place in [base, base + span - 1] of the k + 1 there are.
        size_t base = 0;
        for (size_t span = k + 1; span > 1;) {
            const size_t half = span / 2;
            base += half & ~less_mask(compare(x, first[base + half - 1]));
            span -= half;
        }
        for (size_t at = k; at > base; --at) first[at] = first[at - 1];
        first[base] = x;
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

// One merge of the sorted ranges src[left, left_end) and src[right, right_end) into dst[front, back),
// the left one winning ties. It goes from both ends at once, the smallest heads to the front and the
// largest tails to the back: the two ends do not wait on each other, so the fetches of the elements
// they compare overlap instead of queuing behind one another.
struct MergeJob {
    size_t left, left_end, right, right_end, front, back;
};

// Moves one entry to each end of the job's output, while both ranges hold at least two entries. The
// comparisons' outcomes are as good as random on unsorted input, so each side is chosen by masks
// rather than by a branch the processor would mispredict half the time.
inline void merge_step(const size_t* src, size_t* dst, MergeJob& job, Compare compare) {
    const size_t l = src[job.left], r = src[job.right];
    const size_t take_right = less_mask(compare(r, l));
    dst[job.front++] = l ^ ((l ^ r) & take_right);
    job.right -= take_right;
    job.left += 1 + take_right;
    // At the back a tie goes to the right range, which comes later.
    const size_t lt = src[job.left_end - 1], rt = src[job.right_end - 1];
    const size_t take_left = less_mask(compare(rt, lt));
    dst[--job.back] = rt ^ ((lt ^ rt) & take_left);
    job.left_end += take_left;
    job.right_end -= 1 + take_left;
}

// The same step once a range may run out. Each end takes only from what the other has not taken, so
// every entry comes out exactly once even if the comparison is inconsistent.
inline void merge_step_checked(const size_t* src, size_t* dst, MergeJob& job, Compare compare) {
    const bool take_right =
        job.left == job.left_end || (job.right < job.right_end && compare(src[job.right], src[job.left]) < 0);
    dst[job.front++] = take_right ? src[job.right] : src[job.left];
    job.right += take_right;
    job.left += !take_right;
    const bool take_left =
        job.right_end == job.right ||
        (job.left_end > job.left && compare(src[job.right_end - 1], src[job.left_end - 1]) < 0);
    job.left_end -= take_left;
    job.right_end -= !take_left;
    dst[--job.back] = take_left ? src[job.left_end] : src[job.right_end];
}

// The steps a job takes, two entries each, and the middle entry an odd job leaves.
inline size_t merge_steps(const MergeJob& job) { return (job.back - job.front) / 2; }
inline void merge_finish(const size_t* src, size_t* dst, const MergeJob& job) {
    if (job.front < job.back) dst[job.front] = job.left < job.left_end ? src[job.left] : src[job.right];
}
// Steps the job can take before either range could run short: a step takes at most two entries from
// either.
inline size_t unchecked_steps(const MergeJob& job) {
    return std::min(job.left_end - job.left, job.right_end - job.right) / 2;
}

// Runs a job's remaining `steps` to the end.
void run_job(const size_t* src, size_t* dst, MergeJob job, size_t steps, Compare compare) {
    for (size_t k; (k = std::min(unchecked_steps(job), steps)) > 0;) {
        steps -= k;
        for (; k > 0; --k) merge_step(src, dst, job, compare);
    }
    for (; steps > 0; --steps) merge_step_checked(src, dst, job, compare);
    merge_finish(src, dst, job);
}

// Runs the jobs two at a time, their steps interleaved: four ends advance side by side, each waiting
// only on its own comparisons.
void run_jobs(const size_t* src, size_t* dst, MergeJob* jobs, size_t count, Compare compare) {
    size_t j = 0;
    for (; j + 1 < count; j += 2) {
        MergeJob a = jobs[j], b = jobs[j + 1];
        size_t steps_a = merge_steps(a), steps_b = merge_steps(b);
        for (size_t k; (k = std::min({unchecked_steps(a), unchecked_steps(b), steps_a, steps_b})) > 0;) {
            steps_a -= k;
            steps_b -= k;
            for (; k > 0; --k) {
                merge_step(src, dst, a, compare);
                merge_step(src, dst, b, compare);
            }
        }
        run_job(src, dst, a, steps_a, compare);
        run_job(src, dst, b, steps_b, compare);
    }
    if (j < count) run_job(src, dst, jobs[j], merge_steps(jobs[j]), compare);
}

// How many of the first `k` entries of the merge of src[left, left_end) and src[right, right_end)
// come from the left range: the fewest such that the right range's last one among them goes before
// the left range's first one after them. Always a split of k within both ranges, even for an
// inconsistent comparison.
size_t split_merge(const size_t* src, size_t left, size_t left_end, size_t right, size_t right_end, size_t k,
                   Compare compare) {
    const size_t left_length = left_end - left, right_length = right_end - right;
    size_t lo = k > right_length ? k - right_length : 0;
    size_t hi = std::min(k, left_length);
    while (lo < hi) {
        const size_t i = lo + (hi - lo) / 2;  // i < left_length, and k - i > 0
        if (compare(src[right + k - i - 1], src[left + i]) < 0) {
            hi = i;
        } else {
            lo = i + 1;
        }
    }
    return lo;
}

// Merges the sorted runs of `order` between consecutive `runs` (count + 1 bounds) two at a time, level
// by level, with `scratch` as the other buffer, until one run is left; the result is left in `order`.
// `runs` is overwritten; `spare` holds as many bounds. A pair already in order (sorted or nearly
// sorted input) costs one comparison and a copy.
void merge_levels(size_t* order, size_t* scratch, size_t* runs, size_t* spare, size_t count, MergeJob* jobs,
                  Compare compare) {
    size_t* src = order;
    size_t* dst = scratch;
    while (count > 1) {
        size_t kept = 0, queued = 0;
        spare[kept++] = runs[0];
        size_t r = 0;
        for (; r + 2 <= count; r += 2) {
            const size_t from = runs[r], mid = runs[r + 1], to = runs[r + 2];
            spare[kept++] = to;
            if (compare(src[mid], src[mid - 1]) >= 0) {
                std::copy(src + from, src + to, dst + from);
            } else {
                jobs[queued++] = {from, mid, mid, to, from, to};
            }
        }
        if (r < count) {  // an odd run out moves over as it is
            std::copy(src + runs[r], src + runs[r + 1], dst + runs[r]);
            spare[kept++] = runs[r + 1];
        }
        if (queued == 1) {
            // A lone merge is cut in two at its middle output, so that it too runs as two.
            const MergeJob whole = jobs[0];
            const size_t half = (whole.back - whole.front) / 2;
            const size_t from_left =
                split_merge(src, whole.left, whole.left_end, whole.right, whole.right_end, half, compare);
            jobs[0] = {whole.left,  whole.left + from_left, whole.right, whole.right + half - from_left,
                       whole.front, whole.front + half};
            jobs[1] = {whole.left + from_left, whole.left_end,     whole.right + half - from_left,
                       whole.right_end,        whole.front + half, whole.back};
            queued = 2;
        }
        run_jobs(src, dst, jobs, queued, compare);
        std::swap(runs, spare);
        count = kept - 1;
        std::swap(src, dst);
    }
    if (src != order) std::copy(src + runs[0], src + runs[count], order + runs[0]);
}

// Sorts order[from, to), at most one piece, by growing its natural runs to MIN_RUN and merging them.
void sort_piece(size_t* order, size_t* scratch, size_t from, size_t to, Compare compare) {
    size_t runs[PIECE / MIN_RUN + 2], spare[PIECE / MIN_RUN + 2];
    MergeJob jobs[PIECE / MIN_RUN / 2 + 2];
    size_t count = 0;
    runs[0] = from;
    for (size_t at = from; at < to;) {
        size_t length = natural_run(order, at, to, compare);
        if (length < MIN_RUN) {
            const size_t grown = std::min(MIN_RUN, to - at);
            binary_insertion(order + at, length, grown, compare);
            length = grown;
        }
        at += length;
        runs[++count] = at;
    }
    merge_levels(order, scratch, runs, spare, count, jobs, compare);
}

// Sorts order[from, to), at most one block: its pieces one by one, then the pieces merged. A piece
// already in order with the one before joins its run, so that sorted stretches are not copied back
// and forth through the merge levels.
void sort_block(size_t* order, size_t* scratch, size_t from, size_t to, Compare compare) {
    size_t runs[BLOCK / PIECE + 2], spare[BLOCK / PIECE + 2];
    MergeJob jobs[BLOCK / PIECE / 2 + 2];
    size_t count = 0;
    runs[0] = from;
    for (size_t at = from; at < to; at += PIECE) {
        const size_t end = std::min(to, at + PIECE);
        sort_piece(order, scratch, at, end, compare);
        if (at > from && compare(order[at], order[at - 1]) >= 0) {
            runs[count] = end;
        } else {
            runs[++count] = end;
        }
    }
    merge_levels(order, scratch, runs, spare, count, jobs, compare);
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
        // The range's entries are read one by one, far apart in time from those of the other
        // ranges: the one after next is asked for a cache line ahead, or reading it would wait.
        if (next + 16 < m_limit[s]) __builtin_prefetch(m_src + next + 16);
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

void merge_sort(Order& order, Compare compare, Placement placement, Order* spare);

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
    merge_sort(
        ranked, [&](size_t a, size_t b) { return compare(src[candidates[a]], src[candidates[b]]); }, {},
        nullptr);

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

void merge_sort(Order& order, Compare compare, Placement placement, Order* spare) {
    const size_t n = order.size();
    {
        // Each block is sorted on its own while its elements are few enough to stay in the caches,
        // with one block's worth of scratch that stays there too.
        std::unique_ptr<size_t[]> scratch(new size_t[std::min(n, BLOCK)]);
        for (size_t from = 0; from < n; from += BLOCK) {
            sort_block(order.data() + from, scratch.get(), 0, std::min(BLOCK, n - from), compare);
        }
    }
    if (n <= BLOCK) return;
    // Blocks already in order with the one before make one range with it.
    std::vector<size_t> bounds{0};
    for (size_t from = BLOCK; from < n; from += BLOCK) {
        if (compare(order[from], order[from - 1]) < 0) bounds.push_back(from);
    }
    bounds.push_back(n);
    if (bounds.size() == 2) return;
    Order merged(n);
    merge_ranges(order.data(), merged.data(), bounds, compare, placement);
    order.swap(merged);
    // The entries merged from are of no more use; the permutation that follows may write into them.
    if (spare != nullptr) *spare = std::move(merged);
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

Order sorted_order(size_t n, Compare compare) { return detail::sorted_order_placed(n, compare, {}, nullptr); }

void permute(Order order, void* target, Swap swap) {
    detail::permute_placed(std::move(order), target, swap, {}, {});
}

namespace detail {

Order sorted_order_placed(size_t n, Compare compare, Placement placement, Order* spare) {
    Order order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    if (n <= INSERTION_LIMIT) {
        insertion_sort(order.data(), n, compare);
    } else {
        merge_sort(order, compare, placement, spare);
    }
    return order;
}

void permute_placed(Order order, void* target, Swap swap, Placement placement, Order spare) {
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
    std::unique_ptr<size_t[]> own;
    size_t* walked = spare.size() >= n ? spare.data() : (own.reset(new size_t[n]), own.get());
    const bool segmented = n >= SEGMENTED_WALK_FROM && far > n / 16;
    const size_t count =
        segmented ? walk_cycles_in_segments(order.data(), n, walked) : walk_cycles(order.data(), n, walked);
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
