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

// Merges the sorted ranges of `src` between consecutive `bounds` into `dst` at once, through a
// tournament of losers: each entry taken is replaced by the next of its range and plays its way up
// against the losers kept on its path, one comparison per level. Between equal entries the earlier
// range wins, which keeps the sort stable. Every element comes into play once, where binary merging
// would bring it in once per level; with elements far apart in memory that is what costs.
void merge_ranges(const size_t* src, size_t* dst, const std::vector<size_t>& bounds, Compare compare) {
    const size_t k = bounds.size() - 1;
    size_t leaves = 1;
    while (leaves < k) leaves *= 2;
    std::vector<size_t> head(leaves), end(leaves);
    for (size_t s = 0; s < leaves; ++s) {
        head[s] = s < k ? bounds[s] : 0;
        end[s] = s < k ? bounds[s + 1] : 0;
    }
    // Whether range a's head goes before range b's; an exhausted range goes after everything.
    auto beats = [&](size_t a, size_t b) {
        if (head[b] == end[b]) return true;
        if (head[a] == end[a]) return false;
        const Comparison c = compare(src[head[a]], src[head[b]]);
        return c < 0 || (c == 0 && a < b);
    };
    // loser[node] for the inner nodes 1 .. leaves - 1; node m's children are 2m and 2m + 1, leaf s
    // is node leaves + s.
    std::vector<size_t> loser(leaves);
    std::vector<size_t> winner(2 * leaves);
    for (size_t s = 0; s < leaves; ++s) winner[leaves + s] = s;
    for (size_t node = leaves - 1; node >= 1; --node) {
        const size_t a = winner[2 * node], b = winner[2 * node + 1];
        if (beats(b, a)) {
            winner[node] = b;
            loser[node] = a;
        } else {
            winner[node] = a;
            loser[node] = b;
        }
    }
    size_t top = winner[1];
    const size_t n = bounds.back() - bounds.front();
    for (size_t out = bounds.front(), last = out + n; out < last; ++out) {
        dst[out] = src[head[top]++];
        for (size_t node = (leaves + top) / 2; node >= 1; node /= 2) {
            const size_t other = loser[node];
            const bool wins = beats(other, top);
            loser[node] = wins ? top : other;
            top = wins ? other : top;
        }
    }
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

    for (size_t start = 0; start < n; ++start) {
        size_t p = start;
        for (;;) {
            const size_t a = order[p];
            order[p] = p;  // done: reads back as itself when a later cycle start reaches it
            if (a == start) break;
            swap(target, p, a);
            p = a;
        }
    }
}

namespace detail {

void index_fault(size_t i, size_t j, size_t n) {
    kiv_core::fatal(fmt::format("a sort compared the elements {} and {} of a sequence of {}", i, j, n));
}

}  // namespace detail

}  // namespace kiv_base::sort
