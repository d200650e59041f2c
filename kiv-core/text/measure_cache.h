#pragma once
// Remembered text measurements, keyed by the text's layout hash and the width constraint. Two
// generations of 512 entries give least-recently-used behaviour without per-entry bookkeeping:
// entries used at least once per generation survive, at most 1024 exist.
//
// Layout asks it for every text of a pass, so each generation is a fixed open-addressed table that
// never allocates after construction. Beside the slots each table keeps a byte per slot: zero for
// an empty slot, else a few bits of the key's hash with the top bit set. A lookup reads the bytes
// of eight slots from the key's home at once and compares the key's byte with all of them: a key
// that is not there (every text of a first layout) mostly ends there without reaching the slots
// and without a branch that depends on how full the table is. Starting a new generation clears the
// bytes alone.

#include "kiv-core/geometry/shapes.h"

#include <bit>
#include <cstdint>
#include <cstring>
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

    // Inline, by force where a caller asks more than once: asked for every text of a pass, mostly
    // in vain on a first layout, where an answer made out of line and handed back through memory
    // would wait on its own flag.
    [[gnu::always_inline]] std::optional<geometry::Size<float>> get(uint64_t hash, bool has_width, float width) {
        const Key key = key_of(hash, width_key(has_width, width));
        const uint32_t i = m_current.find(key);
        if (i & FOUND) return m_current.slots[i & ~FOUND].size;
        const uint32_t old = m_previous.find(key);
        if (!(old & FOUND)) return std::nullopt;
        return promote(old & ~FOUND, key);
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
    // Slots whose bytes are read at once; the bytes of the first slots are kept again after the
    // last, so that a run read from near the end goes on at the start without a wrap.
    static constexpr uint32_t GROUP = 8;
    // Set in what `Table::find` answers when the key is held (the slot is the rest).
    static constexpr uint32_t FOUND = 0x80000000u;
    static constexpr uint64_t LOW_BITS = 0x0101010101010101ULL;
    static constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
    // Slot j of a group is byte j of the number read.
    static_assert(std::endian::native == std::endian::little);

    struct Slot {
        uint64_t hash = 0;
        uint32_t width_bits = 0;
        geometry::Size<float> size;
    };
    struct Key {
        uint64_t hash;
        uint32_t width_bits;
        // Where its probe run starts, and its byte.
        uint32_t home;
        uint8_t tag;
    };
    struct Table {
        std::unique_ptr<Slot[]> slots;
        // `SLOTS + GROUP - 1` bytes (see `GROUP`).
        std::unique_ptr<uint8_t[]> tags;
        size_t count = 0;

        // The slot holding the key with `FOUND` set, or the empty slot where it would go.
        uint32_t find(const Key& key) const {
            uint64_t group;
            std::memcpy(&group, tags.get() + key.home, sizeof group);
            // An empty slot's byte has its top bit clear; a held one's is set.
            const uint64_t empty = ~group & HIGH_BITS;
            if (empty != 0) [[likely]] {
                // Of the slots before the first empty one (where a held key must lie), those whose
                // byte may be the key's: a zero byte of `same` marks one (a byte after a true
                // match may be marked too, which the slot comparison below sorts out).
                const uint64_t same = group ^ (LOW_BITS * key.tag);
                uint64_t maybe = (same - LOW_BITS) & ~same & HIGH_BITS;
                maybe &= (empty ^ (empty - 1)) >> 8;
                while (maybe != 0) [[unlikely]] {
                    const uint32_t i = (key.home + uint32_t(std::countr_zero(maybe)) / 8) & (SLOTS - 1);
                    const Slot& s = slots[i];
                    if (s.hash == key.hash && s.width_bits == key.width_bits) return i | FOUND;
                    maybe &= maybe - 1;
                }
                return (key.home + uint32_t(std::countr_zero(empty)) / 8) & (SLOTS - 1);
            }
            // Eight held slots in a row: the run is followed slot by slot. At most half the slots
            // are taken, so every probe run ends at an empty slot.
            for (uint32_t i = key.home;; i = (i + 1) & (SLOTS - 1)) {
                if (!holds(i)) return i;
                const Slot& s = slots[i];
                if (s.hash == key.hash && s.width_bits == key.width_bits) return i | FOUND;
            }
        }
        bool holds(uint32_t i) const { return tags[i] != 0; }
        void set_tag(uint32_t i, uint8_t tag) {
            tags[i] = tag;
            if (i < GROUP - 1) tags[SLOTS + i] = tag;
        }
        // Removes the entry in slot i, moving later entries of its probe run back.
        void erase(uint32_t i);
    };

    static uint32_t width_key(bool has_width, float width) {
        return has_width ? std::bit_cast<uint32_t>(width) : UNCONSTRAINED;
    }
    static uint64_t mixed(uint64_t hash, uint32_t width_bits) {
        return (hash ^ (uint64_t(width_bits) * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    }
    // Where a key's probe run starts, in either table: the top bits of the mix; its byte comes
    // from bits below them.
    static uint32_t home(uint64_t hash, uint32_t width_bits) {
        return static_cast<uint32_t>(mixed(hash, width_bits) >> (64 - SLOT_BITS));
    }
    static Key key_of(uint64_t hash, uint32_t width_bits) {
        const uint64_t m = mixed(hash, width_bits);
        return {hash, width_bits, static_cast<uint32_t>(m >> (64 - SLOT_BITS)),
                static_cast<uint8_t>((m >> (56 - SLOT_BITS)) | 0x80u)};
    }
    // Moves the entry in the old table's slot `old` into the young one and gives its size.
    geometry::Size<float> promote(uint32_t old, const Key& key);
    // Empties a table; its slots are left as they are.
    static void restart(Table& table);
    void rotate_if_full();
    void put(const Key& key, geometry::Size<float> size);

    Table m_current;
    Table m_previous;
    std::optional<geometry::Size<float>> m_cell;
    float m_pixel_ratio = 1.0f;
};

}  // namespace kiv_core::text
