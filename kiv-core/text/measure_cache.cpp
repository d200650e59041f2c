#include "kiv-core/text/measure_cache.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::text {

MeasureCache::MeasureCache() {
    m_current.slots = std::make_unique<Slot[]>(SLOTS);
    m_previous.slots = std::make_unique<Slot[]>(SLOTS);
    restart(m_current);
    restart(m_previous);
}

MeasureCache::MeasureCache(const MeasureCache& other)
    : m_stamps(other.m_stamps), m_cell(other.m_cell), m_pixel_ratio(other.m_pixel_ratio) {
    for (auto [to, from] : {std::pair{&m_current, &other.m_current}, std::pair{&m_previous, &other.m_previous}}) {
        to->slots = std::make_unique<Slot[]>(SLOTS);
        std::copy(from->slots.get(), from->slots.get() + SLOTS, to->slots.get());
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
    if (m_stamps == UINT32_MAX) {
        // Stamps ran out: forget everything and count again, so no old slot can look current.
        for (Table* t : {&m_current, &m_previous}) {
            std::fill(t->slots.get(), t->slots.get() + SLOTS, Slot{});
            t->count = 0;
        }
        m_stamps = 0;
        m_current.stamp = ++m_stamps;
        m_previous.stamp = ++m_stamps;
        return;
    }
    table.stamp = ++m_stamps;
    table.count = 0;
}

void MeasureCache::rotate_if_full() {
    if (m_current.count < GENERATION) return;
    std::swap(m_previous, m_current);
    restart(m_current);
}

void MeasureCache::put(uint64_t hash, uint32_t width_bits, geometry::Size<float> size) {
    uint32_t i = m_current.find(home(hash, width_bits), hash, width_bits);
    Slot& s = m_current.slots[i];
    if (!m_current.holds(i)) {
        s.hash = hash;
        s.width_bits = width_bits;
        s.stamp = m_current.stamp;
        ++m_current.count;
    }
    s.size = size;
}

geometry::Size<float> MeasureCache::promote(uint32_t old, uint64_t hash, uint32_t width_bits) {
    // Used again: promoted into the young generation.
    geometry::Size<float> value = m_previous.slots[old].size;
    m_previous.erase(old);
    rotate_if_full();
    put(hash, width_bits, value);
    return value;
}

void MeasureCache::insert(uint64_t hash, bool has_width, float width, float measured_width,
                          float measured_height) {
    rotate_if_full();
    put(hash, width_key(has_width, width), geometry::Size<float>{measured_width, measured_height});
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
