#include "kiv-core/text/measure_cache.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::text {

MeasureCache::MeasureCache() {
    for (Table* t : {&m_current, &m_previous}) {
        t->slots = std::make_unique<Slot[]>(SLOTS);
        t->tags = std::make_unique<uint8_t[]>(SLOTS + GROUP - 1);
    }
}

MeasureCache::MeasureCache(const MeasureCache& other) : m_cell(other.m_cell), m_pixel_ratio(other.m_pixel_ratio) {
    for (auto [to, from] : {std::pair{&m_current, &other.m_current}, std::pair{&m_previous, &other.m_previous}}) {
        to->slots = std::make_unique<Slot[]>(SLOTS);
        std::copy(from->slots.get(), from->slots.get() + SLOTS, to->slots.get());
        to->tags = std::make_unique<uint8_t[]>(SLOTS + GROUP - 1);
        std::copy(from->tags.get(), from->tags.get() + SLOTS + GROUP - 1, to->tags.get());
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
        set_tag(i, tags[j]);
        i = j;
    }
    set_tag(i, 0);
    --count;
}

void MeasureCache::restart(Table& table) {
    std::fill(table.tags.get(), table.tags.get() + SLOTS + GROUP - 1, uint8_t{0});
    table.count = 0;
}

void MeasureCache::rotate_if_full() {
    if (m_current.count < GENERATION) return;
    std::swap(m_previous, m_current);
    restart(m_current);
}

void MeasureCache::put(const Key& key, geometry::Size<float> size) {
    const uint32_t found = m_current.find(key);
    const uint32_t i = found & ~FOUND;
    Slot& s = m_current.slots[i];
    if (!(found & FOUND)) {
        s.hash = key.hash;
        s.width_bits = key.width_bits;
        m_current.set_tag(i, key.tag);
        ++m_current.count;
    }
    s.size = size;
}

geometry::Size<float> MeasureCache::promote(uint32_t old, const Key& key) {
    // Used again: promoted into the young generation.
    geometry::Size<float> value = m_previous.slots[old].size;
    m_previous.erase(old);
    rotate_if_full();
    put(key, value);
    return value;
}

void MeasureCache::insert(uint64_t hash, bool has_width, float width, float measured_width,
                          float measured_height) {
    rotate_if_full();
    put(key_of(hash, width_key(has_width, width)), geometry::Size<float>{measured_width, measured_height});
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
