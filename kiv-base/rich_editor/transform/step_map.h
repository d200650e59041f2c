#pragma once
// How a change moves document positions: a `StepMap` lists the replaced ranges of one step, a
// `Mapping` chains the maps of many steps, with mirror pairs (a map and the map that undoes it) so a
// position deleted by one step and restored by its mirror comes back where it was.
//
// A step map may be inverted: then it maps positions of the document after its step back to the
// document before it (each range's sizes swap, and its starts lie in the other document).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::transform {

inline constexpr uint8_t DELETION_BEFORE = 1;
inline constexpr uint8_t DELETION_AFTER = 2;
inline constexpr uint8_t DELETION_ACROSS = 4;
inline constexpr uint8_t DELETION_SIDE = 8;

struct MappedPos {
    size_t pos = 0;
    uint8_t deletion = 0;
    // (range index counted in triples, offset from that range's start); set with DELETION_SIDE.
    std::optional<std::pair<size_t, size_t>> recovery;
    bool deleted = false;
    bool deleted_before = false;
    bool deleted_after = false;
    bool deleted_across = false;

    static MappedPos make(size_t pos, uint8_t deletion, std::optional<std::pair<size_t, size_t>> recovery) {
        MappedPos out;
        out.pos = pos;
        out.deletion = deletion;
        out.recovery = recovery;
        out.deleted = (deletion & DELETION_SIDE) != 0;
        out.deleted_before = (deletion & (DELETION_BEFORE | DELETION_ACROSS)) != 0;
        out.deleted_after = (deletion & (DELETION_AFTER | DELETION_ACROSS)) != 0;
        out.deleted_across = (deletion & DELETION_ACROSS) != 0;
        return out;
    }
};

// Anything that maps positions: a mapping, or a single step map.
class Mappable {
public:
    virtual ~Mappable() = default;
    virtual size_t map(size_t pos, int8_t side = 1) const = 0;
    virtual MappedPos map_result(size_t pos, int8_t side = 1) const = 0;
};

// The (start, old size, new size) triples of a step map, read in place.
class StepRanges {
public:
    using value_type = size_t;
    using iterator = const size_t*;
    using const_iterator = const size_t*;
    StepRanges(const size_t* data, size_t size) : m_data(data), m_size(size) {}
    const size_t* begin() const { return m_data; }
    const size_t* end() const { return m_data + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t operator[](size_t i) const { return m_data[i]; }
    std::vector<size_t> to_vector() const { return std::vector<size_t>(begin(), end()); }
    friend bool operator==(const StepRanges& a, const StepRanges& b) {
        if (a.m_size != b.m_size) return false;
        for (size_t i = 0; i < a.m_size; ++i)
            if (a.m_data[i] != b.m_data[i]) return false;
        return true;
    }
    friend bool operator==(const StepRanges& a, const std::vector<size_t>& b) {
        return a == StepRanges(b.data(), b.size());
    }

private:
    const size_t* m_data;
    size_t m_size;
};

class StepMap : public Mappable {
public:
    StepMap() = default;
    // `ranges` holds (start, old size, new size) triples in ascending start order.
    explicit StepMap(std::vector<size_t> ranges, bool inverted = false);
    // One range, as most steps have.
    static StepMap single(size_t start, size_t old_size, size_t new_size);
    static StepMap empty() { return StepMap(); }

    // The triples. Maps of up to two ranges (every step's) keep them in place, so making, copying
    // and inverting such a map allocates nothing.
    StepRanges ranges() const {
        return m_more.empty() ? StepRanges(m_inline.data(), m_count) : StepRanges(m_more.data(), m_more.size());
    }
    bool inverted() const { return m_inverted; }
    // The map from the document after the step back to the one before it.
    StepMap invert() const {
        StepMap out = *this;
        out.m_inverted = !m_inverted;
        return out;
    }

    MappedPos map_inner(size_t pos, int8_t side) const;
    size_t map(size_t pos, int8_t side = 1) const override;
    MappedPos map_result(size_t pos, int8_t side = 1) const override { return map_inner(pos, side); }
    size_t recover(size_t index, size_t offset) const;
    // visitor(old start, old end, new start, new end) once per range, in order.
    template <class F>
    void for_each(F&& visitor) const {
        int64_t diff = 0;
        const size_t old_index = m_inverted ? 2 : 1, new_index = m_inverted ? 1 : 2;
        const StepRanges triples = ranges();
        for (size_t i = 0; i < triples.size(); i += 3) {
            size_t start = triples[i];
            size_t old_start = m_inverted ? static_cast<size_t>(static_cast<int64_t>(start) - diff) : start;
            size_t new_start = m_inverted ? start : static_cast<size_t>(static_cast<int64_t>(start) + diff);
            size_t old_size = triples[i + old_index], new_size = triples[i + new_index];
            visitor(old_start, old_start + old_size, new_start, new_start + new_size);
            diff += static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size);
        }
    }

private:
    static constexpr size_t kInline = 6;
    std::array<size_t, kInline> m_inline{};
    std::vector<size_t> m_more;  // the triples of a map with more than two ranges
    uint8_t m_count = 0;         // values held in place
    bool m_inverted = false;
};

class Mapping : public Mappable {
public:
    Mapping() = default;
    Mapping(std::vector<StepMap> maps, std::vector<std::pair<size_t, size_t>> mirror, size_t from, size_t to);

    const std::vector<StepMap>& maps() const { return m_maps; }
    const std::vector<std::pair<size_t, size_t>>& mirror() const { return m_mirror; }
    size_t from() const { return m_from; }
    size_t to() const { return m_to; }

    // Appends a map and extends the window over it.
    void append_map(StepMap map, std::optional<size_t> mirrors = std::nullopt);
    void set_mirror(size_t a, size_t b) { m_mirror.emplace_back(a, b); }
    void reserve(size_t maps) { m_maps.reserve(maps); }
    std::optional<size_t> get_mirror(size_t index) const;
    void set_window(size_t from, size_t to);

    MappedPos map_inner(size_t pos, int8_t side) const;
    MappedPos map_result(size_t pos, int8_t side = 1) const override { return map_inner(pos, side); }
    size_t map(size_t pos, int8_t side = 1) const override;

    // Mapping through maps [from, to) alone (a window inside this mapping's maps), read in place.
    MappedPos map_inner_in(size_t pos, int8_t side, size_t from, size_t to) const;
    size_t map_in(size_t pos, int8_t side, size_t from, size_t to) const;

    Mapping slice(size_t from, size_t to) const;
    Mapping slice_from(size_t from) const { return slice(from, m_maps.size()); }
    void truncate(size_t n);

private:
    void check_window() const;
    std::vector<StepMap> m_maps;
    std::vector<std::pair<size_t, size_t>> m_mirror;
    size_t m_from = 0;
    size_t m_to = 0;
};

// Maps positions of the document before maps [from, …) of a growing mapping through all of them,
// for walks that ask in ascending order just past the changes made so far: such a position only
// shifts by the maps' total growth, answered at once; any other is mapped as the mapping maps it.
// A walk that steps each node it visits thus maps in constant time per node instead of time in the
// number of steps made. Between questions the mapping may grow, or be cut back below the maps
// already counted (a failed operation rolling back), not both.
class ForwardMapper {
public:
    ForwardMapper(const Mapping& mapping, size_t from) : m_mapping(mapping), m_from(from), m_done(from) {}
    size_t map(size_t pos, int8_t side = 1) {
        const auto& maps = m_mapping.maps();
        if (maps.size() < m_done) {
            // The mapping was cut back: count again from the start.
            m_done = m_from;
            m_shift = 0;
            m_after = 0;
        }
        for (; m_done < maps.size(); ++m_done) {
            // Past this map's last change, a position moves by its growth. The end of a replaced
            // range maps past its replacement on either side; an insertion point, or any end where
            // mirrored maps could recover a position, only beyond it.
            const bool mirrored = !m_mapping.mirror().empty();
            maps[m_done].for_each([&](size_t old_start, size_t old_end, size_t, size_t new_end) {
                const int64_t end = static_cast<int64_t>(old_end) - m_shift;
                const int64_t after = end + (old_end == old_start || mirrored ? 1 : 0);
                if (after > m_after) m_after = after;
                m_pending = static_cast<int64_t>(new_end) - static_cast<int64_t>(old_end);
            });
            m_shift += m_pending;
            m_pending = 0;
        }
        if (static_cast<int64_t>(pos) >= m_after) return static_cast<size_t>(static_cast<int64_t>(pos) + m_shift);
        return m_mapping.map_in(pos, side, m_from, maps.size());
    }

private:
    const Mapping& m_mapping;
    size_t m_from;
    size_t m_done;
    int64_t m_shift = 0;    // the growth of maps [from, done)
    int64_t m_after = 0;    // positions from here on lie past every change of those maps
    int64_t m_pending = 0;
};

// Maps [from, to) of a mapping as one mappable, read in place: what `slice` maps, without copying
// the maps (a transaction maps its selection through the steps after it was set, often).
class MappingWindow final : public Mappable {
public:
    MappingWindow(const Mapping& mapping, size_t from, size_t to) : m_mapping(mapping), m_from(from), m_to(to) {}
    size_t map(size_t pos, int8_t side = 1) const override { return m_mapping.map_in(pos, side, m_from, m_to); }
    MappedPos map_result(size_t pos, int8_t side = 1) const override {
        return m_mapping.map_inner_in(pos, side, m_from, m_to);
    }

private:
    const Mapping& m_mapping;
    size_t m_from;
    size_t m_to;
};

}  // namespace kiv_base::rich_editor::transform
