#pragma once
// Remembered text measurements, keyed by the text's layout hash and the width constraint. Two
// generations of 512 entries give least-recently-used behaviour without per-entry bookkeeping:
// entries used at least once per generation survive, at most 1024 exist.
//
// Layout asks it for every text of a pass, so each generation is a fixed open-addressed table that
// never allocates after construction: a slot belongs to a generation by its stamp, so starting a
// new generation empties its table without touching the slots.

#include "kiv-core/geometry/shapes.h"

#include <bit>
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

    // Inline: asked for every text of a pass, mostly in vain on a first layout, where an answer
    // made out of line and handed back through memory would wait on its own flag.
    std::optional<geometry::Size<float>> get(uint64_t hash, bool has_width, float width) {
        const uint32_t bits = width_key(has_width, width);
        const uint32_t start = home(hash, bits);
        const uint32_t i = m_current.find(start, hash, bits);
        if (m_current.holds(i)) return m_current.slots[i].size;
        const uint32_t old = m_previous.find(start, hash, bits);
        if (!m_previous.holds(old)) return std::nullopt;
        return promote(old, hash, bits);
    }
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
    // Four times the generation size: a table at most a quarter full keeps the probe runs of the
    // misses a first layout asks about mostly to one slot.
    static constexpr uint32_t SLOTS = 4 * GENERATION;
    static constexpr uint32_t SLOT_BITS = 11;
    static_assert(SLOTS == uint32_t{1} << SLOT_BITS);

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
        uint32_t find(uint32_t start, uint64_t hash, uint32_t width_bits) const {
            // At most half the slots are taken, so every probe run ends at an empty slot.
            for (uint32_t i = start;; i = (i + 1) & (SLOTS - 1)) {
                const Slot& s = slots[i];
                if (s.stamp != stamp || (s.hash == hash && s.width_bits == width_bits)) return i;
            }
        }
        bool holds(uint32_t i) const { return slots[i].stamp == stamp; }
        // Removes the entry in slot i, moving later entries of its probe run back.
        void erase(uint32_t i);
    };

    static uint32_t width_key(bool has_width, float width) {
        return has_width ? std::bit_cast<uint32_t>(width) : UNCONSTRAINED;
    }
    // Where a key's probe run starts, in either table.
    static uint32_t home(uint64_t hash, uint32_t width_bits) {
        uint64_t mixed = (hash ^ (uint64_t(width_bits) * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
        return static_cast<uint32_t>(mixed >> (64 - SLOT_BITS));
    }
    // Moves the entry in the old table's slot `old` into the young one and gives its size.
    geometry::Size<float> promote(uint32_t old, uint64_t hash, uint32_t width_bits);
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
