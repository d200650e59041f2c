#include "kiv-core/text/measure_cache.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv_core::text {

MeasureCache::MeasureCache() {
    for (Table* t : {&m_current, &m_previous}) {
        t->slots = std::make_unique<Slot[]>(SLOTS);
        t->filter = std::make_unique<uint64_t[]>(FILTER_WORDS);
    }
    restart(m_current);
    restart(m_previous);
}

MeasureCache::MeasureCache(const MeasureCache& other)
    : m_reserved(other.m_reserved), m_stamps(other.m_stamps), m_cell(other.m_cell), m_pixel_ratio(other.m_pixel_ratio) {
    for (auto [to, from] : {std::pair{&m_current, &other.m_current}, std::pair{&m_previous, &other.m_previous}}) {
        to->slots = std::make_unique<Slot[]>(SLOTS);
        std::copy(from->slots.get(), from->slots.get() + SLOTS, to->slots.get());
        to->filter = std::make_unique<uint64_t[]>(FILTER_WORDS);
        std::copy(from->filter.get(), from->filter.get() + FILTER_WORDS, to->filter.get());
        to->stamp = from->stamp;
        to->count = from->count;
    }
}

MeasureCache& MeasureCache::operator=(const MeasureCache& other) {
    if (this != &other) *this = MeasureCache(other);
    return *this;
}

MeasureCache::~MeasureCache() = default;

void MeasureCache::Table::erase(uint32_t i) {
    // Later entries of the run move back into the gap unless their home lies after it.
    for (uint32_t j = (i + 1) & (SLOTS - 1); holds(j); j = (j + 1) & (SLOTS - 1)) {
        uint32_t home = MeasureCache::home(slots[j].hash, slots[j].width_bits);
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        slots[i] = slots[j];
        i = j;
    }
    // Stamp 0 is never a table's.
    slots[i].stamp = 0;
    --count;
}

void MeasureCache::restart(Table& table) {
    m_reserved = Reserved{};
    if (m_stamps == UINT32_MAX) {
        // Stamps ran out: forget everything and count again, so no old slot can look current.
        for (Table* t : {&m_current, &m_previous}) {
            std::fill(t->slots.get(), t->slots.get() + SLOTS, Slot{});
            std::fill(t->filter.get(), t->filter.get() + FILTER_WORDS, uint64_t{0});
            t->count = 0;
        }
        m_stamps = 0;
        m_current.stamp = ++m_stamps;
        m_previous.stamp = ++m_stamps;
        return;
    }
    table.stamp = ++m_stamps;
    table.count = 0;
    std::fill(table.filter.get(), table.filter.get() + FILTER_WORDS, uint64_t{0});
}

void MeasureCache::rotate_if_full() {
    if (m_current.count < GENERATION) return;
    std::swap(m_previous, m_current);
    restart(m_current);
}

void MeasureCache::put(uint64_t hash, const Key& key, geometry::Size<float> size) {
    // The slot a vain probe kept is good for this key only until the next entry goes in.
    const Reserved r = std::exchange(m_reserved, Reserved{});
    const bool reserved = r.stamp == m_current.stamp && r.hash == hash && r.width_bits == key.width_bits;
    const uint32_t i = reserved ? r.slot : m_current.find(key.home, hash, key.width_bits);
    Slot& s = m_current.slots[i];
    if (!m_current.holds(i)) {
        s.hash = hash;
        s.width_bits = key.width_bits;
        s.stamp = m_current.stamp;
        ++m_current.count;
        m_current.filter[key.mark >> 6] |= uint64_t{1} << (key.mark & 63);
    }
    s.size = size;
}

geometry::Size<float> MeasureCache::promote(uint32_t old, const Key& key) {
    // Used again: promoted into the young generation.
    const uint64_t hash = m_previous.slots[old].hash;
    geometry::Size<float> value = m_previous.slots[old].size;
    m_previous.erase(old);
    rotate_if_full();
    put(hash, key, value);
    return value;
}

void MeasureCache::insert(uint64_t hash, bool has_width, float width, float measured_width,
                          float measured_height) {
    rotate_if_full();
    put(hash, key_of(hash, has_width, width), geometry::Size<float>{measured_width, measured_height});
}

void MeasureCache::clear() {
    restart(m_current);
    restart(m_previous);
}

bool MeasureCache::set_pixel_ratio(float ratio) {
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) ratio = 1.0f;
    if (ratio == m_pixel_ratio) return false;
    m_pixel_ratio = ratio;
    clear();
    return true;
}

bool MeasureCache::set_cell(std::optional<geometry::Size<float>> cell) {
    if (cell == m_cell) return false;
    m_cell = cell;
    clear();
    return true;
}

}  // namespace kiv_core::text
