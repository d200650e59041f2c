#pragma once
// A list kept in blocks of at most a few thousand items, for the per-row and per-line tables of
// documents of a million lines: replacing a run of items touches only the blocks that hold it and
// renumbers the block starts, and a shift of every item after a point (rows moving down after an
// Enter) is one lazy value per following block, applied when an item is read. Reading item i finds
// its block by halving the block starts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_base::editor::chunked {

// A shift that changes nothing, for lists whose items never move.
template <typename T>
struct NoShift {
    T apply(const T& item) const { return item; }
    void add(const NoShift&) {}
    bool none() const { return true; }
};

template <typename T, typename Shift = NoShift<T>>
class Chunked {
public:
    static constexpr size_t BLOCK = 2048;

    uint64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    static constexpr bool UNSHIFTED = std::is_same_v<Shift, NoShift<T>>;
    // An item of an unshifted list is read in place; one of a shifted list is a copy with its
    // block's shift applied.
    using Item = std::conditional_t<UNSHIFTED, const T&, T>;

    Item operator[](uint64_t i) const {
        const auto [k, at] = find(i);
        if constexpr (UNSHIFTED) {
            return m_blocks[k].items[at];
        } else {
            return m_blocks[k].shift.apply(m_blocks[k].items[at]);
        }
    }
    Item back() const { return (*this)[m_size - 1]; }
    // Items of a list whose items never move, read and written in place.
    const T& at(uint64_t i) const {
        static_assert(UNSHIFTED, "only unshifted lists are read in place");
        const auto [k, offset] = find(i);
        return m_blocks[k].items[offset];
    }
    T& at(uint64_t i) {
        static_assert(UNSHIFTED, "only unshifted lists are written in place");
        const auto [k, offset] = find(i);
        return m_blocks[k].items[offset];
    }
    void set(uint64_t i, T value) { at(i) = std::move(value); }
    // Calls `keep(item)` for the items from `i` on, block by block, while it answers true; the
    // index of the first item it answered false for, or the size. Unshifted lists only.
    template <typename F>
    uint64_t scan_from(uint64_t i, F&& keep) const {
        static_assert(UNSHIFTED, "only unshifted lists are read in place");
        if (i >= m_size) return m_size;
        auto [k, at] = find(i);
        for (; k < m_blocks.size(); ++k, at = 0) {
            const auto& items = m_blocks[k].items;
            for (size_t j = at; j < items.size(); ++j)
                if (!keep(items[j])) return m_starts[k] + j;
        }
        return m_size;
    }
    // Adds copies of `items` (as T) after the last item, filling the last block before making
    // another.
    template <typename U>
    void extend(const std::vector<U>& items) {
        size_t at = 0;
        while (at < items.size()) {
            if (m_blocks.empty() || m_blocks.back().items.size() >= BLOCK || !m_blocks.back().shift.none()) {
                m_starts.push_back(m_size);
                m_blocks.emplace_back();
                m_blocks.back().items.reserve(BLOCK);
            }
            auto& last = m_blocks.back().items;
            const size_t n = std::min(items.size() - at, BLOCK - last.size());
            for (size_t i = at; i < at + n; ++i) last.emplace_back(items[i]);
            at += n;
            m_size += n;
        }
    }
    // Grows or cuts the list to n items, new ones default-made.
    void resize(uint64_t n) {
        if (n < m_size) {
            splice(n, m_size - n, {});
        } else if (n > m_size) {
            splice(m_size, 0, std::vector<T>(size_t(n - m_size)));
        }
    }

    void assign(std::vector<T> all) {
        m_blocks.clear();
        m_starts.clear();
        m_size = all.size();
        for (size_t at = 0; at < all.size(); at += BLOCK) {
            Block b;
            const size_t end = std::min(all.size(), at + BLOCK);
            b.items.assign(std::make_move_iterator(all.begin() + std::ptrdiff_t(at)),
                           std::make_move_iterator(all.begin() + std::ptrdiff_t(end)));
            m_blocks.push_back(std::move(b));
        }
        renumber();
    }

    // Calls f(index, item) for every item in order, block by block.
    template <typename F>
    void for_each(F&& f) const {
        uint64_t i = 0;
        for (const Block& b : m_blocks) {
            for (const T& item : b.items) f(i++, b.shift.apply(item));
        }
    }

    std::vector<T> to_vector() const {
        std::vector<T> out;
        out.reserve(size_t(m_size));
        for (const Block& b : m_blocks) {
            for (const T& item : b.items) out.push_back(b.shift.apply(item));
        }
        return out;
    }

    // Items pos .. pos + remove become `insert`; then every item after them gets `shift`.
    void splice(uint64_t pos, uint64_t remove, std::vector<T> insert, const Shift& shift = Shift{}) {
        pos = std::min(pos, m_size);
        remove = std::min(remove, m_size - pos);
        if (m_blocks.empty()) {
            m_blocks.emplace_back();
            m_starts.push_back(0);
        }
        // Items added at the end (a table growing line by line as a pass reaches new lines) fill the
        // last block and then new ones, without rebuilding the last block for every item.
        if (pos == m_size && remove == 0 && m_blocks.back().shift.none()) {
            append(std::move(insert));
            return;
        }
        // The blocks that hold the run, the last one included (the last block for the end).
        auto [k0, at0] = find_for_insert(pos);
        size_t k1 = k0;
        uint64_t at1 = at0 + remove;
        while (at1 > m_blocks[k1].items.size() && k1 + 1 < m_blocks.size()) {
            at1 -= m_blocks[k1].items.size();
            ++k1;
        }
        // Items of the touched blocks with their shifts applied, so the new run needs none.
        std::vector<T> merged;
        merged.reserve(size_t(at0) + insert.size() + (m_blocks[k1].items.size() - size_t(at1)));
        for (size_t i = 0; i < at0; ++i) merged.push_back(take(m_blocks[k0], i));
        for (T& item : insert) merged.push_back(std::move(item));
        for (size_t i = size_t(at1); i < m_blocks[k1].items.size(); ++i) {
            merged.push_back(take(m_blocks[k1], i, shift));
        }
        // Small leftovers join the next block instead of staying as a fragment.
        size_t last = k1;
        if (merged.size() < BLOCK / 4 && last + 1 < m_blocks.size()) {
            ++last;
            for (size_t i = 0; i < m_blocks[last].items.size(); ++i) merged.push_back(take(m_blocks[last], i, shift));
        }
        std::vector<Block> fresh;
        if (!merged.empty()) {
            const size_t parts = (merged.size() + BLOCK - 1) / BLOCK;
            const size_t per = (merged.size() + parts - 1) / parts;
            for (size_t at = 0; at < merged.size(); at += per) {
                Block b;
                const size_t end = std::min(merged.size(), at + per);
                b.items.assign(std::make_move_iterator(merged.begin() + std::ptrdiff_t(at)),
                               std::make_move_iterator(merged.begin() + std::ptrdiff_t(end)));
                fresh.push_back(std::move(b));
            }
        }
        const size_t placed = fresh.size();
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(k0), m_blocks.begin() + std::ptrdiff_t(last + 1));
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(k0), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        if (!shift.none()) {
            for (size_t k = k0 + placed; k < m_blocks.size(); ++k) m_blocks[k].shift.add(shift);
        }
        if (m_blocks.empty()) m_blocks.emplace_back();
        renumber();
    }

private:
    struct Block {
        std::vector<T> items;
        Shift shift;
    };

    // An item of a block the splice replaces, with the block's shift and then `after` applied. The
    // block is dropped afterwards, so an unshifted list moves its items out instead of copying them
    // (a line's saved parse state owns its stacks).
    T take(Block& b, size_t i, const Shift& after = Shift{}) {
        if constexpr (UNSHIFTED) {
            return std::move(b.items[i]);
        } else {
            return after.apply(b.shift.apply(b.items[i]));
        }
    }

    // Adds the items after the last one; the last block has no shift of its own.
    void append(std::vector<T> insert) {
        for (T& item : insert) {
            if (m_blocks.back().items.size() >= BLOCK) {
                m_blocks.emplace_back();
                m_starts.push_back(m_size);
            }
            m_blocks.back().items.push_back(std::move(item));
            ++m_size;
        }
    }

    // Block and offset of an existing item.
    std::pair<size_t, size_t> find(uint64_t i) const {
        const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), i);
        const size_t k = size_t(it - m_starts.begin()) - 1;
        return {k, size_t(i - m_starts[k])};
    }
    // Block and offset where an item at `pos` would go; the end of the last block for the end.
    std::pair<size_t, uint64_t> find_for_insert(uint64_t pos) const {
        if (pos >= m_size) return {m_blocks.size() - 1, m_blocks.back().items.size()};
        const auto [k, at] = find(pos);
        return {k, at};
    }
    void renumber() {
        m_starts.resize(m_blocks.size());
        uint64_t at = 0;
        m_size = 0;
        for (size_t k = 0; k < m_blocks.size(); ++k) {
            m_starts[k] = at;
            at += m_blocks[k].items.size();
        }
        m_size = at;
    }

    std::vector<Block> m_blocks;
    std::vector<uint64_t> m_starts;
    uint64_t m_size = 0;
};

}  // namespace kiv_base::editor::chunked
