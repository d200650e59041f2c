#pragma once
// Remembered text measurements, keyed by the text's layout hash and the width constraint. Two
// generations of 512 entries give least-recently-used behaviour without per-entry bookkeeping:
// entries used at least once per generation survive, at most 1024 exist.
//
// Layout asks it for every text of a pass, so each generation is a fixed open-addressed table that
// never allocates after construction: a slot belongs to a generation by its stamp, so starting a
// new generation empties its table without touching the slots.

#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kiv_core::text {

class MeasureCache {
public:
    static constexpr size_t GENERATION = 512;
    // The width bits of an unconstrained measurement (a quiet NaN, which no real width has).
    static constexpr uint32_t UNCONSTRAINED = 0x7FC00000u;

    MeasureCache();
    MeasureCache(const MeasureCache& other);
    MeasureCache& operator=(const MeasureCache& other);
    MeasureCache(MeasureCache&&) noexcept = default;
    MeasureCache& operator=(MeasureCache&&) noexcept = default;
    ~MeasureCache();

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
    size_t size() const { return m_current.count + m_previous.count; }

private:
    // Twice the generation size: probe runs stay short.
    static constexpr uint32_t SLOTS = 2 * GENERATION;

    struct Slot {
        uint64_t hash = 0;
        uint32_t width_bits = 0;
        // The stamp of the generation the slot holds an entry for; any other stamp is empty.
        uint32_t stamp = 0;
        geometry::Size<float> size;
    };
    struct Table {
        std::unique_ptr<Slot[]> slots;
        uint32_t stamp = 0;
        size_t count = 0;

        // The slot holding the key, or the empty slot where it would go.
        uint32_t find(uint64_t hash, uint32_t width_bits) const;
        bool holds(uint32_t i) const { return slots[i].stamp == stamp; }
        // Removes the entry in slot i, moving later entries of its probe run back.
        void erase(uint32_t i);
    };

    static uint32_t width_key(bool has_width, float width);
    // Empties a table by giving it a stamp no slot carries.
    void restart(Table& table);
    void rotate_if_full();
    void put(uint64_t hash, uint32_t width_bits, geometry::Size<float> size);

    Table m_current;
    Table m_previous;
    // The last stamp handed to a table.
    uint32_t m_stamps = 0;
    std::optional<geometry::Size<float>> m_cell;
    float m_pixel_ratio = 1.0f;
};

}  // namespace kiv_core::text
