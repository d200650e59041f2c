#include "kiv-core/text/measure_cache.h"

#include <cmath>
#include <cstring>

namespace kiv_core::text {

MeasureCache::MeasureCache() { m_current.reserve(GENERATION); }

MeasureCache::Key MeasureCache::key(uint64_t hash, bool has_width, float width) {
    uint32_t bits = UNCONSTRAINED;
    if (has_width) std::memcpy(&bits, &width, 4);
    return Key{hash, bits};
}

void MeasureCache::rotate_if_full() {
    if (m_current.size() < GENERATION) return;
    m_previous = std::move(m_current);
    m_current = Map();
    m_current.reserve(GENERATION);
}

std::optional<geometry::Size<float>> MeasureCache::get(uint64_t hash, bool has_width, float width) {
    Key k = key(hash, has_width, width);
    if (auto it = m_current.find(k); it != m_current.end()) return it->second;
    auto old = m_previous.find(k);
    if (old == m_previous.end()) return std::nullopt;
    geometry::Size<float> value = old->second;
    m_previous.erase(old);
    rotate_if_full();
    m_current.insert_or_assign(k, value);
    return value;
}

void MeasureCache::insert(uint64_t hash, bool has_width, float width, float measured_width,
                          float measured_height) {
    rotate_if_full();
    m_current.insert_or_assign(key(hash, has_width, width), geometry::Size<float>{measured_width, measured_height});
}

void MeasureCache::clear() {
    m_current.clear();
    m_previous.clear();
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
