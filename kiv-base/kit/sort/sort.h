#pragma once
// The component library's one stable sort. It sorts a list of indices through a comparison of two
// elements given by their indices, and only then moves the elements, along the cycles of the order
// with swaps: every element type adds just a comparison and a swap, large records are never moved
// while comparing, and one compiled sort serves them all.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "kiv-core/reactive/function.h"

namespace kiv_base::sort {

// Position k holds the index of the element that belongs at position k; an order of n entries made
// here is always a permutation of 0 .. n-1.
using Order = std::vector<size_t>;

// -1 less, 0 equal, 1 greater.
using Comparison = int8_t;

// Indices 0 .. n-1 sorted stably by `compare(i, j)`: an index goes before another exactly when it
// compares less, so equal elements keep their order. Up to 20 entries an insertion sort without
// scratch space; above, a merge sort over natural runs with n entries of scratch.
Order sorted_order(size_t n, kiv_core::reactive::FunctionRef<Comparison(size_t, size_t)> compare);

using Swap = void (*)(void* target, size_t i, size_t j);

// Rearranges the target so that position k holds what was at position order[k], with one call of
// `swap` per move (n minus the number of cycles in all; elements in place are never swapped). An
// order that is not a permutation of 0 .. n-1 (an index at n or above, or one given twice) is a
// fatal error found before the first swap, so the target is left as it was.
void permute(Order order, void* target, Swap swap);

template <typename Target>
void permute(Order order, Target& target, void (*swap)(Target& target, size_t i, size_t j)) {
    // The one erased routine calls back through a trampoline that restores the target's type.
    struct Bound {
        Target* target;
        void (*swap)(Target&, size_t, size_t);
    } bound{&target, swap};
    permute(std::move(order), &bound, [](void* b, size_t i, size_t j) {
        auto* self = static_cast<Bound*>(b);
        self->swap(*self->target, i, j);
    });
}

namespace detail {
[[noreturn]] void index_fault(size_t i, size_t j, size_t n);

// Where the elements behind the indices lie when they are evenly spaced in memory, element i at
// first + i * stride; a null `first` when they are not. The sort and the permutation use it only to
// fetch an element into the caches ahead of the comparison or swap that reads it.
struct Placement {
    const void* first = nullptr;
    size_t stride = 0;
};

// Asks for the element behind `index` to be fetched into the caches; reads nothing and cannot fault,
// so a wrong guess costs only the fetch. Both ends of the element's first 64 bytes, which may lie in
// two cache lines.
inline void fetch_ahead(Placement placement, size_t index) {
    if (placement.first == nullptr) return;
    const char* at = static_cast<const char*>(placement.first) + index * placement.stride;
    __builtin_prefetch(at);
    __builtin_prefetch(at + std::min<size_t>(placement.stride, 64) - 1);
}

// `sorted_order` and `permute`, fetching elements ahead where `placement` says where they lie. A long
// sort hands the buffer it merged from out through `spare`, and the permutation takes it for its own
// bookkeeping when it is long enough: a sort that finds the order and permutes after it asks the
// system for one large buffer fewer, whose fresh pages would each cost a fault.
Order sorted_order_placed(size_t n, kiv_core::reactive::FunctionRef<Comparison(size_t, size_t)> compare,
                          Placement placement, Order* spare);
void permute_placed(Order order, void* target, Swap swap, Placement placement, Order spare);

template <typename Sequence>
Placement placement_of(const Sequence& sequence) {
    if constexpr (requires { requires std::is_pointer_v<decltype(sequence.data())>; }) {
        using Element = std::remove_cvref_t<decltype(*sequence.data())>;
        return {static_cast<const void*>(sequence.data()), sizeof(Element)};
    } else {
        return {};
    }
}

// Rearranges n plain elements at `first` so that position k holds what was at order[k]; `order` is
// a permutation the sort made.
template <typename Element>
void gather(const Order& order, Element* first, Placement placement) {
    const size_t n = order.size();
    std::unique_ptr<Element[]> out(new Element[n]);
    constexpr size_t FETCH_DISTANCE = 16;
    for (size_t k = 0; k < n; ++k) {
        if (k + FETCH_DISTANCE < n) fetch_ahead(placement, order[k + FETCH_DISTANCE]);
        out[k] = first[order[k]];
    }
    std::copy(out.get(), out.get() + n, first);
}

template <typename Sequence>
void swap_erased(void* sequence, size_t i, size_t j) {
    auto& elements = *static_cast<Sequence*>(sequence);
    using std::swap;
    swap(elements[i], elements[j]);
}
}  // namespace detail

// Sorts a sequence (anything with size() and operator[], such as a vector or a span) in place,
// stably, by `compare(a, b)` returning a Comparison. The sequence is only read while the order is
// found.
template <typename Sequence, typename Compare>
void sort_by(Sequence&& sequence, Compare compare) {
    using Seq = std::remove_reference_t<Sequence>;
    const size_t n = sequence.size();
    const detail::Placement placement = detail::placement_of(sequence);
    Order spare;
    Order order = detail::sorted_order_placed(
        n,
        [&](size_t i, size_t j) -> Comparison {
            if (i >= n || j >= n) detail::index_fault(i, j, n);
            return static_cast<Comparison>(compare(std::as_const(sequence)[i], std::as_const(sequence)[j]));
        },
        placement, &spare);
    using Element = std::remove_cvref_t<decltype(std::as_const(sequence)[0])>;
    if constexpr (requires { requires std::is_pointer_v<decltype(sequence.data())>; } &&
                  std::is_trivially_copyable_v<Element> && std::is_trivially_default_constructible_v<Element> &&
                  std::is_copy_assignable_v<Element> && !std::is_const_v<Seq>) {
        // Plain records in one block are gathered into their order and copied back: one read of each
        // from afar and two passes in a row, where swapping along the cycles reads and writes afar.
        if (n > 1) {
            detail::gather(order, sequence.data(), placement);
            return;
        }
    }
    // The swap reaches the sequence straight from the erased target, without a second call through a
    // trampoline: permuting a million elements is a million swaps.
    detail::permute_placed(std::move(order), static_cast<void*>(std::addressof(sequence)),
                           &detail::swap_erased<Seq>, placement, std::move(spare));
}

// Sorts a sequence in place, stably, by the keys `key(element)` in ascending natural order (tuples
// field by field; negate or reverse a key to sort descending). Keys are computed at every comparison.
template <typename Sequence, typename Key>
void sort_by_key(Sequence&& sequence, Key key) {
    sort_by(std::forward<Sequence>(sequence), [&](const auto& a, const auto& b) -> Comparison {
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka < kb) return -1;
        if (kb < ka) return 1;
        return 0;
    });
}

}  // namespace kiv_base::sort
