#include "kiv-base/rich_editor/transform/step_map.h"

#include "kiv-core/fatal.h"

#include <algorithm>

namespace kiv_base::rich_editor::transform {

StepMap::StepMap(std::vector<size_t> ranges, bool inverted) : m_inverted(inverted) {
    if (ranges.size() % 3 != 0) kiv_core::fatal("A step map's ranges come in triples.");
    if (ranges.size() <= kInline) {
        std::copy(ranges.begin(), ranges.end(), m_inline.begin());
        m_count = static_cast<uint8_t>(ranges.size());
    } else {
        m_more = std::move(ranges);
    }
}

StepMap StepMap::single(size_t start, size_t old_size, size_t new_size) {
    StepMap out;
    out.m_inline = {start, old_size, new_size, 0, 0, 0};
    out.m_count = 3;
    return out;
}

MappedPos StepMap::map_inner(size_t pos, int8_t side) const {
    const StepRanges triples = ranges();
    int64_t diff = 0;
    const size_t old_index = m_inverted ? 2 : 1, new_index = m_inverted ? 1 : 2;
    for (size_t i = 0; i < triples.size(); i += 3) {
        // Starts are in the document this map reads from: the inverted map reads the later one.
        size_t start = m_inverted ? static_cast<size_t>(static_cast<int64_t>(triples[i]) - diff) : triples[i];
        if (start > pos) break;
        size_t old_size = triples[i + old_index], new_size = triples[i + new_index];
        size_t end = start + old_size;
        if (pos <= end) {
            int8_t assoc = old_size == 0 ? side : pos == start ? int8_t(-1) : pos == end ? int8_t(1) : side;
            size_t result = static_cast<size_t>(static_cast<int64_t>(start) + diff) + (assoc < 0 ? 0 : new_size);
            size_t side_edge = side < 0 ? start : end;
            std::optional<std::pair<size_t, size_t>> recovery;
            if (pos != side_edge) recovery = std::make_pair(i / 3, pos - start);
            uint8_t del = pos == start ? DELETION_AFTER : pos == end ? DELETION_BEFORE : DELETION_ACROSS;
            if (pos != side_edge) del |= DELETION_SIDE;
            if (old_size == 0) {
                del = 0;
                recovery.reset();
            }
            return MappedPos::make(result, del, recovery);
        }
        diff += static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size);
    }
    return MappedPos::make(static_cast<size_t>(static_cast<int64_t>(pos) + diff), 0, std::nullopt);
}

size_t StepMap::map(size_t pos, int8_t side) const {
    const StepRanges triples = ranges();
    int64_t diff = 0;
    const size_t old_index = m_inverted ? 2 : 1, new_index = m_inverted ? 1 : 2;
    for (size_t i = 0; i < triples.size(); i += 3) {
        size_t start = m_inverted ? static_cast<size_t>(static_cast<int64_t>(triples[i]) - diff) : triples[i];
        if (start > pos) break;
        size_t old_size = triples[i + old_index], new_size = triples[i + new_index];
        size_t end = start + old_size;
        if (pos <= end) {
            int8_t assoc = old_size == 0 ? side : pos == start ? int8_t(-1) : pos == end ? int8_t(1) : side;
            return static_cast<size_t>(static_cast<int64_t>(start) + diff) + (assoc < 0 ? 0 : new_size);
        }
        diff += static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size);
    }
    return static_cast<size_t>(static_cast<int64_t>(pos) + diff);
}

size_t StepMap::recover(size_t index, size_t offset) const {
    const StepRanges triples = ranges();
    if (3 * index >= triples.size()) kiv_core::fatal("A recovery names a range the step map does not have.");
    int64_t growth = 0;
    if (!m_inverted)
        for (size_t k = 0; k < index; ++k)
            growth += static_cast<int64_t>(triples[3 * k + 2]) - static_cast<int64_t>(triples[3 * k + 1]);
    return static_cast<size_t>(static_cast<int64_t>(triples[3 * index]) + growth) + offset;
}

Mapping::Mapping(std::vector<StepMap> maps, std::vector<std::pair<size_t, size_t>> mirror, size_t from, size_t to)
    : m_maps(std::move(maps)), m_mirror(std::move(mirror)), m_from(from), m_to(to) {
    check_window();
    for (const auto& [a, b] : m_mirror)
        if (a >= m_maps.size() || b >= m_maps.size()) kiv_core::fatal("A mirror pair names a map that does not exist.");
}

void Mapping::check_window() const {
    if (m_from > m_to || m_to > m_maps.size()) kiv_core::fatal("A mapping's window lies outside its maps.");
}

void Mapping::append_map(StepMap map, std::optional<size_t> mirrors) {
    m_maps.push_back(std::move(map));
    m_to = m_maps.size();
    if (mirrors) {
        if (*mirrors >= m_maps.size()) kiv_core::fatal("A mirror pair names a map that does not exist.");
        m_mirror.emplace_back(m_maps.size() - 1, *mirrors);
    }
}

std::optional<size_t> Mapping::get_mirror(size_t index) const {
    for (const auto& [a, b] : m_mirror) {
        if (a == index) return b;
        if (b == index) return a;
    }
    return std::nullopt;
}

void Mapping::set_window(size_t from, size_t to) {
    m_from = from;
    m_to = to;
    check_window();
}

MappedPos Mapping::map_inner(size_t pos, int8_t side) const {
    check_window();
    return map_inner_in(pos, side, m_from, m_to);
}

MappedPos Mapping::map_inner_in(size_t pos, int8_t side, size_t from, size_t to) const {
    if (to <= from) return MappedPos::make(pos, 0, std::nullopt);
    if (to > m_maps.size()) kiv_core::fatal("A mapping's window lies outside its maps.");
    uint8_t del = 0;
    if (m_mirror.empty()) {
        for (size_t i = from; i < to; ++i) {
            MappedPos r = m_maps[i].map_inner(pos, side);
            del |= r.deletion;
            pos = r.pos;
        }
        return MappedPos::make(pos, del, std::nullopt);
    }
    for (size_t i = from; i < to;) {
        MappedPos r = m_maps[i].map_inner(pos, side);
        if (r.recovery) {
            std::optional<size_t> corr = get_mirror(i);
            if (corr && *corr > i && *corr < to) {
                pos = m_maps[*corr].recover(r.recovery->first, r.recovery->second);
                i = *corr + 1;
                continue;
            }
        }
        del |= r.deletion;
        pos = r.pos;
        ++i;
    }
    return MappedPos::make(pos, del, std::nullopt);
}

size_t Mapping::map(size_t pos, int8_t side) const {
    check_window();
    return map_in(pos, side, m_from, m_to);
}

size_t Mapping::map_in(size_t pos, int8_t side, size_t from, size_t to) const {
    if (!m_mirror.empty()) return map_inner_in(pos, side, from, to).pos;
    if (to > m_maps.size() || from > to) kiv_core::fatal("A mapping's window lies outside its maps.");
    for (size_t i = from; i < to; ++i) pos = m_maps[i].map(pos, side);
    return pos;
}

Mapping Mapping::slice(size_t from, size_t to) const { return Mapping(m_maps, m_mirror, from, to); }

void Mapping::truncate(size_t n) {
    if (m_maps.size() >= n) m_maps.resize(n);
    std::vector<std::pair<size_t, size_t>> kept;
    for (const auto& pair : m_mirror)
        if (pair.first < n && pair.second < n) kept.push_back(pair);
    m_mirror = std::move(kept);
    m_from = std::min(m_from, n);
    m_to = std::min(m_to, n);
}

}  // namespace kiv_base::rich_editor::transform
