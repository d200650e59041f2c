#pragma once
// A list that takes runs of inserts and erases near one place in constant time each: a ring of
// slots holding the elements in order with one run of free slots, the gap, between two of them.
// An insert or erase moves the gap to its place first, which costs the elements passed over; a
// script adding children one at a time adds them at the same place or next to the last one, at
// either end, or takes one from the end and puts it at the front, and each of those passes over
// none or one. The two ends meet in the ring, so a gap at the end of the list is also at its
// front: appends, prepends and moves from the end to the front are all next to the gap.
//
// It reads as a vector does (size, subscript, iterators in order, front and back); what it lacks is
// one contiguous run of its elements, as the gap may sit anywhere.
//
// Most lists of a long list's nodes hold one element (a text's one run of characters, a badge's one
// text): a list whose room is for one small element keeps it in the words of the pointer, and only a
// second one makes room outside.

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <new>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_core::core {

template <class T>
class GapList {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;

    template <bool Const>
    class Iter {
    public:
        using List = std::conditional_t<Const, const GapList, GapList>;
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iter() = default;
        Iter(List* list, size_t at) : m_list(list), m_at(at) {}
        // A list's iterator reads as its const iterator.
        operator Iter<true>() const { return {m_list, m_at}; }

        reference operator*() const { return (*m_list)[m_at]; }
        pointer operator->() const { return &(*m_list)[m_at]; }
        reference operator[](difference_type n) const { return (*m_list)[size_t(difference_type(m_at) + n)]; }
        Iter& operator++() {
            ++m_at;
            return *this;
        }
        Iter operator++(int) {
            Iter was = *this;
            ++m_at;
            return was;
        }
        Iter& operator--() {
            --m_at;
            return *this;
        }
        Iter operator--(int) {
            Iter was = *this;
            --m_at;
            return was;
        }
        Iter& operator+=(difference_type n) {
            m_at = size_t(difference_type(m_at) + n);
            return *this;
        }
        Iter& operator-=(difference_type n) {
            m_at = size_t(difference_type(m_at) - n);
            return *this;
        }
        friend Iter operator+(Iter it, difference_type n) { return it += n; }
        friend Iter operator+(difference_type n, Iter it) { return it += n; }
        friend Iter operator-(Iter it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) {
            return difference_type(a.m_at) - difference_type(b.m_at);
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.m_at <=> b.m_at; }

        // The place in the list.
        size_t index() const { return m_at; }

    private:
        List* m_list = nullptr;
        size_t m_at = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    GapList() = default;
    GapList(std::initializer_list<T> items) { assign(items.begin(), items.end(), items.size()); }
    GapList(const std::vector<T>& items) { assign(items.begin(), items.end(), items.size()); }
    GapList(std::vector<T>&& items) {
        assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()), items.size());
    }
    GapList(const GapList& other) { assign(other.begin(), other.end(), other.size()); }
    GapList(GapList&& other) noexcept
        : m_store(std::exchange(other.m_store, Store{})),
          m_capacity(std::exchange(other.m_capacity, 0)),
          m_size(std::exchange(other.m_size, 0)),
          m_base(std::exchange(other.m_base, 0)),
          m_gap(std::exchange(other.m_gap, 0)) {}
    GapList& operator=(const GapList& other) {
        if (this != &other) {
            GapList copy(other);
            swap(copy);
        }
        return *this;
    }
    GapList& operator=(GapList&& other) noexcept {
        GapList taken(std::move(other));
        swap(taken);
        return *this;
    }
    GapList& operator=(std::vector<T> items) {
        GapList taken(std::move(items));
        swap(taken);
        return *this;
    }
    ~GapList() {
        if (!held_in_place()) delete[] m_store.heap;
    }

    void swap(GapList& other) noexcept {
        std::swap(m_store, other.m_store);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
        std::swap(m_base, other.m_base);
        std::swap(m_gap, other.m_gap);
    }

    // The elements in order, as a vector.
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
    explicit operator std::vector<T>() const { return to_vector(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }

    T& operator[](size_t at) { return slots()[slot_of(at)]; }
    const T& operator[](size_t at) const { return slots()[slot_of(at)]; }
    T& at(size_t at) {
        if (at >= m_size) throw std::out_of_range("GapList::at");
        return (*this)[at];
    }
    const T& at(size_t at) const {
        if (at >= m_size) throw std::out_of_range("GapList::at");
        return (*this)[at];
    }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[m_size - 1]; }
    const T& back() const { return (*this)[m_size - 1]; }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, m_size}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    void reserve(size_t count) {
        if (count > m_capacity) regrow(count, m_gap);
    }
    void clear() {
        T* room = slots();
        for (size_t i = 0; i < m_capacity; ++i) room[i] = T{};
        m_size = m_base = m_gap = 0;
    }

    iterator insert(const_iterator where, T item) { return emplace(where, std::move(item)); }
    template <class It>
    iterator insert(const_iterator where, It first, It last) {
        size_t at = where.index();
        for (size_t i = at; first != last; ++first, ++i) emplace_at(i, *first);
        return {this, at};
    }
    template <class... Args>
    iterator emplace(const_iterator where, Args&&... args) {
        const size_t at = where.index();
        emplace_at(at, std::forward<Args>(args)...);
        return {this, at};
    }
    void push_back(T item) { emplace_at(m_size, std::move(item)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        emplace_at(m_size, std::forward<Args>(args)...);
        return back();
    }
    void pop_back() { erase_run(m_size - 1, m_size); }
    iterator erase(const_iterator where) {
        erase_run(where.index(), where.index() + 1);
        return {this, where.index()};
    }
    iterator erase(const_iterator first, const_iterator last) {
        erase_run(first.index(), last.index());
        return {this, first.index()};
    }
    void resize(size_t count) {
        if (count < m_size) erase_run(count, m_size);
        while (m_size < count) emplace_at(m_size);
    }

    // Calls `f(first, count)` for each stretch of the elements that lies in one piece of room, in
    // order: at most four (the run before the gap and the run after it, each cut where the ring
    // wraps). A walk over the elements then reads plain arrays, without working out each one's slot.
    template <class F>
    void for_each_stretch(F&& f) const {
        const T* room = slots();
        const size_t mask = size_t(m_capacity) - 1;
        auto emit = [&](size_t slot, size_t count) {
            while (count > 0) {
                slot &= mask;
                const size_t n = std::min(count, size_t(m_capacity) - slot);
                f(room + slot, n);
                count -= n;
                slot += n;
            }
        };
        emit(size_t(m_base), size_t(m_gap));
        emit(size_t(m_base) + size_t(m_gap) + (size_t(m_capacity) - size_t(m_size)), size_t(m_size) - size_t(m_gap));
    }

    friend bool operator==(const GapList& a, const GapList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const GapList& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        bool same = true;
        const T* at = b.data();
        a.for_each_stretch([&](const T* first, size_t count) {
            same = same && std::equal(first, first + count, at);
            at += count;
        });
        return same;
    }

    // Erases every element that `pick` picks, keeping the others in order.
    template <class Pick>
    friend size_t erase_if(GapList& list, Pick pick) {
        auto kept = std::remove_if(list.begin(), list.end(), pick);
        const size_t count = size_t(list.end() - kept);
        list.erase(kept, list.end());
        return count;
    }

private:
    // Slot of the element at `at`: those before the gap follow the base, those after it follow the
    // gap. The capacity is a power of two, so the ring wraps with a mask.
    size_t slot_of(size_t at) const {
        const size_t gap = at >= m_gap ? m_capacity - m_size : 0;
        return (size_t(m_base) + at + gap) & (size_t(m_capacity) - 1);
    }

    template <class It>
    void assign(It first, It last, size_t count) {
        if (count == 0) return;
        make_room(uint32_t(std::bit_ceil(count)));
        T* room = slots();
        for (size_t i = 0; first != last; ++first, ++i) room[i] = *first;
        m_size = uint32_t(count);
        m_gap = m_size;
    }

    // Moves the gap to stand before the element at `at`, the shorter way round the ring: a gap
    // at the end stands at the front too.
    void move_gap(size_t at) {
        if (at == m_gap || m_capacity == m_size) {
            m_gap = uint32_t(at);
            return;
        }
        const size_t mask = size_t(m_capacity) - 1;
        const size_t free = m_capacity - m_size;
        T* const room = slots();
        // Element k stands at base + k before the gap and at base + k + free after it.
        auto shift_down = [&](size_t from, size_t to) {  // the gap goes from `from` down to `to`
            for (size_t k = from; k-- > to;)
                room[(m_base + k + free) & mask] = std::move(room[(m_base + k) & mask]);
        };
        auto shift_up = [&](size_t from, size_t to) {  // the gap goes from `from` up to `to`
            for (size_t k = from; k < to; ++k)
                room[(m_base + k) & mask] = std::move(room[(m_base + k + free) & mask]);
        };
        const size_t gap = m_gap;
        if (at < gap) {
            // Down directly, or up to the end, round to the front and up from there.
            if (gap - at <= m_size - gap + at) {
                shift_down(gap, at);
            } else {
                shift_up(gap, m_size);
                m_base = uint32_t((m_base - free) & mask);
                shift_up(0, at);
            }
        } else {
            if (at - gap <= gap + (m_size - at)) {
                shift_up(gap, at);
            } else {
                shift_down(gap, 0);
                m_base = uint32_t((m_base + free) & mask);
                shift_down(m_size, at);
            }
        }
        m_gap = uint32_t(at);
    }

    // How many elements a move of the gap to `at` passes over.
    size_t gap_cost(size_t at) const {
        const size_t apart = at < m_gap ? m_gap - at : at - m_gap;
        return std::min(apart, m_size - apart);
    }

    // Lays the elements out afresh in room for at least `count`, base at the first slot and the
    // gap before the element at `at`.
    void regrow(size_t count, size_t at) {
        // Room for one is asked only of an empty list, which holds that one in place.
        if (ONE_IN_PLACE && count == 1 && m_capacity == 0) {
            make_room(1);
            m_base = 0;
            m_gap = uint32_t(at);
            return;
        }
        const uint32_t capacity = uint32_t(std::bit_ceil(std::max<size_t>(count, 4)));
        T* grown = new T[capacity];
        const size_t free = capacity - m_size;
        for (size_t k = 0; k < m_size; ++k) grown[k < at ? k : k + free] = std::move((*this)[k]);
        if (!held_in_place()) delete[] m_store.heap;
        m_store.heap = grown;
        m_capacity = capacity;
        m_base = 0;
        m_gap = uint32_t(at);
    }

    template <class... Args>
    void emplace_at(size_t at, Args&&... args) {
        T item(std::forward<Args>(args)...);
        if (m_size == m_capacity)
            regrow(m_capacity == 0 ? 1 : size_t(m_capacity) * 2, at);
        else
            move_gap(at);
        slots()[(size_t(m_base) + at) & (size_t(m_capacity) - 1)] = std::move(item);
        ++m_gap;
        ++m_size;
    }

    // Erases the elements from `first` up to `last`: the gap comes to one side of them and takes
    // them in.
    void erase_run(size_t first, size_t last) {
        if (first >= last) return;
        const size_t mask = size_t(m_capacity) - 1;
        const size_t count = last - first;
        T* const room = slots();
        if (gap_cost(last) <= gap_cost(first)) {
            // Gap after the run: the run is the last elements before the gap.
            move_gap(last);
            for (size_t k = first; k < last; ++k) room[(m_base + k) & mask] = T{};
            m_gap = uint32_t(first);
        } else {
            // Gap before the run: the run is the first elements after the gap.
            move_gap(first);
            const size_t free = m_capacity - m_size;
            for (size_t k = first; k < last; ++k) room[(m_base + k + free) & mask] = T{};
        }
        m_size -= uint32_t(count);
    }

    // An element small enough to fit in the pointer's words is kept there while the room is for
    // one alone.
    static constexpr bool ONE_IN_PLACE = std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(T*) &&
                                         alignof(T) <= alignof(T*);
    bool held_in_place() const { return ONE_IN_PLACE && m_capacity == 1; }
    T* slots() {
        if (held_in_place()) return std::launder(reinterpret_cast<T*>(m_store.one));
        return m_store.heap;
    }
    const T* slots() const { return const_cast<GapList*>(this)->slots(); }
    // Makes room for `capacity` elements, in place when that is one small one, in a list that
    // holds no room yet.
    void make_room(uint32_t capacity) {
        m_capacity = capacity;
        // Compiled only for elements that fit the pointer's words.
        if constexpr (ONE_IN_PLACE) {
            if (capacity == 1) {
                ::new (static_cast<void*>(m_store.one)) T();
                return;
            }
        }
        m_store.heap = new T[capacity];
    }

    union Store {
        T* heap = nullptr;
        alignas(T*) std::byte one[sizeof(T*)];
    };
    Store m_store;
    uint32_t m_capacity = 0;  // a power of two, or none
    uint32_t m_size = 0;
    // The slot of the first element, when it stands before the gap.
    uint32_t m_base = 0;
    // How many elements stand before the gap.
    uint32_t m_gap = 0;
};

// Where the element that `match` picks stands in `list`, or none. Runs of edits to one list land
// at its ends or next to the place of the last one, so the search walks in from both ends and out
// from `hint` (which it then sets to the place found) at once: such a place is found in a few
// steps however long the list, and any other in one pass over the list.
template <class List, class Hint, class Match>
std::optional<size_t> find_near(const List& list, Hint& hint, Match&& match) {
    const size_t size = list.size();
    if (size == 0) return std::nullopt;
    const size_t from = std::min(size_t(hint), size - 1);
    auto found = [&](size_t at) {
        hint = Hint(at);
        return std::optional<size_t>(at);
    };
    for (size_t step = 0; step <= (size - 1) / 2; ++step) {
        if (match(list[size - 1 - step])) return found(size - 1 - step);
        if (match(list[step])) return found(step);
        if (from + step < size && match(list[from + step])) return found(from + step);
        if (step < from && match(list[from - 1 - step])) return found(from - 1 - step);
    }
    return std::nullopt;
}

}  // namespace kiv_core::core
