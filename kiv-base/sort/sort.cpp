#include "kiv-base/sort/sort.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "kiv-core/fatal.h"

namespace kiv_base::sort {

namespace {

using Compare = kiv_core::reactive::FunctionRef<Comparison(size_t, size_t)>;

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
        const bool take_right =
            left == left_end || (right < right_end && compare(src[right], src[left]) < 0);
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

// A tournament of losers over the sorted ranges of `src` between consecutive `bounds`: each range
// offers one candidate, the winner of all is taken, the range offers its next one, and that plays its
// way up against the losers kept on its path, one comparison per level. Every element comes into play
// once, where binary merging would bring it in once per level; with elements far apart in memory that
// is what costs. From the front the smallest candidate wins and between equal ones the earlier range;
// from the back the largest wins and between equal ones the later range, so both build the one stable
// order, from its two ends.
class Tournament {
public:
    Tournament(const size_t* src, const std::vector<size_t>& bounds, bool from_back, Compare compare)
        : m_src(src), m_back(from_back), m_compare(compare) {
        const size_t k = bounds.size() - 1;
        while (m_leaves < k) m_leaves *= 2;
        // A range's untaken entries are next[s] .. limit[s] from the front, limit[s] .. next[s] from
        // the back; an unused leaf is empty.
        m_next.assign(m_leaves, 0);
        m_limit.assign(m_leaves, 0);
        for (size_t s = 0; s < k; ++s) {
            m_next[s] = from_back ? bounds[s + 1] : bounds[s];
            m_limit[s] = from_back ? bounds[s] : bounds[s + 1];
        }
        m_candidate.assign(m_leaves, NONE);
        for (size_t s = 0; s < k; ++s) offer(s);
        // loser[node] for the inner nodes 1 .. leaves - 1; node m's children are 2m and 2m + 1, leaf s
        // is node leaves + s.
        m_loser.assign(m_leaves, 0);
        std::vector<size_t> winner(2 * m_leaves);
        for (size_t s = 0; s < m_leaves; ++s) winner[m_leaves + s] = s;
        for (size_t node = m_leaves - 1; node >= 1; --node) {
            const size_t a = winner[2 * node], b = winner[2 * node + 1];
            const bool b_wins = beats(b, a);
            winner[node] = b_wins ? b : a;
            m_loser[node] = b_wins ? a : b;
        }
        m_top = winner[1];
    }

    // Takes the winner and plays the next candidate of its range up the tree.
    size_t take() {
        size_t node = 0;
        const size_t taken = start_take(node);
        while (node >= 1) play(node);
        return taken;
    }

    // The same in steps, for running two tournaments in step: `start_take` takes the winner and
    // names the first node its range's next candidate plays at; each `play` plays one level and moves
    // `node` up, to 0 past the root.
    size_t start_take(size_t& node) {
        node = (m_leaves + m_top) / 2;
        const size_t taken = m_candidate[m_top];
        m_next[m_top] += m_back ? size_t(-1) : 1;
        offer(m_top);
        return taken;
    }
    void play(size_t& node) {
        const size_t other = m_loser[node];
        const bool wins = beats(other, m_top);
        m_loser[node] = wins ? m_top : other;
        m_top = wins ? other : m_top;
        node /= 2;
    }

    // Where range s stands: the front's next entry, or one past the back's last untaken entry.
    size_t next(size_t s) const { return m_next[s]; }

private:
    static constexpr size_t NONE = SIZE_MAX;

    // Range s's candidate, NONE once it is exhausted.
    void offer(size_t s) {
        if (m_next[s] == m_limit[s])
            m_candidate[s] = NONE;
        else
            m_candidate[s] = m_back ? m_src[m_next[s] - 1] : m_src[m_next[s]];
    }
    // Whether range a's candidate goes out before range b's; an exhausted range never does.
    bool beats(size_t a, size_t b) const {
        const size_t x = m_candidate[a], y = m_candidate[b];
        if (y == NONE) return true;
        if (x == NONE) return false;
        if (m_back) {
            const Comparison c = m_compare(y, x);
            return c < 0 || (c == 0 && a > b);
        }
        const Comparison c = m_compare(x, y);
        return c < 0 || (c == 0 && a < b);
    }

    const size_t* m_src;
    bool m_back;
    Compare m_compare;
    size_t m_leaves = 1;
    std::vector<size_t> m_next, m_limit, m_loser, m_candidate;
    size_t m_top = 0;
};

// Merges the sorted ranges of `src` between consecutive `bounds` into `dst` at once. Two tournaments
// run side by side, the front one taking the smaller half in order and the back one the larger half
// from the end: neither waits on the other, so the fetches of the elements they compare overlap. With
// a consistent comparison the halves meet exactly; should an inconsistent one make them take an entry
// twice, one tournament from the front alone merges again, so every entry still comes out once.
void merge_ranges(const size_t* src, size_t* dst, const std::vector<size_t>& bounds, Compare compare) {
    const size_t from = bounds.front(), n = bounds.back() - from;
    Tournament front(src, bounds, false, compare);
    Tournament back(src, bounds, true, compare);
    size_t* low = dst + from;
    size_t* high = dst + from + n;
    // Both tournaments have the same depth, so their plays alternate level by level: the new
    // candidates of both are fetched at once, and each comparison of one overlaps one of the other.
    for (size_t step = n / 2; step > 0; --step) {
        size_t front_node = 0, back_node = 0;
        *low++ = front.start_take(front_node);
        *--high = back.start_take(back_node);
        while (front_node >= 1) {
            front.play(front_node);
            back.play(back_node);
        }
    }
    if (low < high) *--high = back.take();
    bool met = true;
    for (size_t s = 0; s + 1 < bounds.size(); ++s) met = met && front.next(s) <= back.next(s);
    if (met) return;
    Tournament alone(src, bounds, false, compare);
    for (size_t out = 0; out < n; ++out) dst[from + out] = alone.take();
}

void merge_sort(Order& order, Compare compare) {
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
    if (bounds.size() == 3) {
        merge(order.data(), scratch.data(), 0, bounds[1], n, compare);
    } else {
        merge_ranges(order.data(), scratch.data(), bounds, compare);
    }
    order.swap(scratch);
}

}  // namespace

Order sorted_order(size_t n, Compare compare) {
    Order order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    if (n <= INSERTION_LIMIT) {
        insertion_sort(order.data(), n, compare);
    } else {
        merge_sort(order, compare);
    }
    return order;
}

void permute(Order order, void* target, Swap swap) {
    const size_t n = order.size();
    // Checked before any swap: a repeated index would make a cycle that never closes, and either
    // fault found halfway would leave the target half permuted. A seen position is marked in the top
    // bit of its entry, which no valid index uses.
    constexpr size_t SEEN = size_t(1) << (sizeof(size_t) * 8 - 1);
    for (size_t k = 0; k < n; ++k) {
        if (order[k] >= n)
            kiv_core::fatal(
                fmt::format("an order of {} entries holds the index {}, at position {}", n, order[k], k));
    }
    for (size_t k = 0; k < n; ++k) {
        const size_t index = order[k] & ~SEEN;
        if (order[index] & SEEN)
            kiv_core::fatal(fmt::format(
                "an order of {} entries holds the index {} twice, again at position {}", n, index, k));
        order[index] |= SEEN;
    }
    for (size_t& entry : order) entry &= ~SEEN;

    // The cycles are walked first, each position of a cycle written down after the one before it,
    // and swapped along afterwards. Walking is a chain of dependent reads through the order; apart
    // from it, the swaps know their positions ahead, so the fetches of several of them overlap instead
    // of each waiting for the walk. A cycle's first position carries the top bit.
    std::unique_ptr<size_t[]> walked(new size_t[n]);
    size_t count = 0;
    for (size_t start = 0; start < n; ++start) {
        if (order[start] == start) continue;  // in place, or on a cycle walked already
        walked[count++] = start | SEEN;
        size_t p = start;
        for (;;) {
            const size_t a = order[p];
            order[p] = p;  // done: reads back as itself when a later cycle start reaches it
            if (a == start) break;
            walked[count++] = a;
            p = a;
        }
    }
    for (size_t k = 1; k < count; ++k) {
        if (walked[k] & SEEN) continue;
        swap(target, walked[k - 1] & ~SEEN, walked[k]);
    }
}

namespace detail {

void index_fault(size_t i, size_t j, size_t n) {
    kiv_core::fatal(fmt::format("a sort compared the elements {} and {} of a sequence of {}", i, j, n));
}

}  // namespace detail

}  // namespace kiv_base::sort
