#pragma once
// Remembered text measurements, keyed by the text's layout hash and the width constraint. Two
// generations of 512 entries give least-recently-used behaviour without per-entry bookkeeping:
// entries used at least once per generation survive, at most 1024 exist.

#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace kiv_core::text {

class MeasureCache {
public:
    static constexpr size_t GENERATION = 512;
    // The width bits of an unconstrained measurement (a quiet NaN, which no real width has).
    static constexpr uint32_t UNCONSTRAINED = 0x7FC00000u;

    MeasureCache();

    std::optional<geometry::Size<float>> get(uint64_t hash, bool has_width, float width);
    void insert(uint64_t hash, bool has_width, float width, float measured_width, float measured_height);
    void clear();

    // A ratio that is not positive and finite becomes 1. True when the stored ratio changed (and
    // the cache was emptied).
    bool set_pixel_ratio(float ratio);
    // True when the cell size changed (and the cache was emptied).
    bool set_cell(std::optional<geometry::Size<float>> cell);

    float pixel_ratio() const { return m_pixel_ratio; }
    const std::optional<geometry::Size<float>>& cell() const { return m_cell; }
    size_t size() const { return m_current.size() + m_previous.size(); }

private:
    struct Key {
        uint64_t hash;
        uint32_t width_bits;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return k.hash ^ (uint64_t(k.width_bits) * 0x9E3779B97F4A7C15ULL); }
    };
    using Map = std::unordered_map<Key, geometry::Size<float>, KeyHash>;

    static Key key(uint64_t hash, bool has_width, float width);
    void rotate_if_full();

    Map m_current;
    Map m_previous;
    std::optional<geometry::Size<float>> m_cell;
    float m_pixel_ratio = 1.0f;
};

}  // namespace kiv_core::text
