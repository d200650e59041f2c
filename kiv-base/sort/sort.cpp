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
    for (size_t step = (to - from) / 2; step > 0; --step) {
        if (left == left_end || (right < right_end && compare(src[right], src[left]) < 0)) {
            dst[front++] = src[right++];
        } else {
            dst[front++] = src[left++];
        }
        // At the back a tie goes to the right run, which comes later.
        if (right_end == right || (left_end > left && compare(src[right_end - 1], src[left_end - 1]) < 0)) {
            dst[--back] = src[--left_end];
        } else {
            dst[--back] = src[--right_end];
        }
    }
    if (front < back) dst[front] = left < left_end ? src[left] : src[right];
}

void merge_sort(Order& order, Compare compare) {
    const size_t n = order.size();
    // Run boundaries: runs[r] .. runs[r + 1].
    std::vector<size_t> runs{0};
    for (size_t from = 0; from < n;) {
        size_t length = natural_run(order.data(), from, n, compare);
        if (length < MIN_RUN) {
            const size_t grown = std::min(MIN_RUN, n - from);
            binary_insertion(order.data() + from, length, grown, compare);
            length = grown;
        }
        from += length;
        runs.push_back(from);
    }
    Order scratch(n);
    Order* src = &order;
    Order* dst = &scratch;
    while (runs.size() > 2) {
        std::vector<size_t> merged{0};
        size_t r = 0;
        for (; r + 2 < runs.size(); r += 2) {
            merge(src->data(), dst->data(), runs[r], runs[r + 1], runs[r + 2], compare);
            merged.push_back(runs[r + 2]);
        }
        if (r + 1 < runs.size()) {  // an odd run out moves over as it is
            std::copy(src->data() + runs[r], src->data() + runs[r + 1], dst->data() + runs[r]);
            merged.push_back(runs[r + 1]);
        }
        runs = std::move(merged);
        std::swap(src, dst);
    }
    if (src != &order) order.swap(scratch);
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
