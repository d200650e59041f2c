#include "kiv-core/shader/layer.h"

#include <bit>
#include <cmath>
#include <limits>

namespace kiv_core::shader {

namespace {

uint32_t as_i32(float n) {
    if (std::isnan(n)) return 0;
    if (n <= float(std::numeric_limits<int32_t>::min())) return uint32_t(std::numeric_limits<int32_t>::min());
    if (n >= float(std::numeric_limits<int32_t>::max())) return uint32_t(std::numeric_limits<int32_t>::max());
    return uint32_t(int32_t(n));
}

uint32_t as_u32(float n) {
    if (std::isnan(n) || n <= 0) return 0;
    if (n >= float(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return uint32_t(n);
}

}  // namespace

void ShaderLayer::write_slot(const std::vector<Slot>& slots, std::vector<uint32_t>& words, uint16_t index,
                             SlotValue value) {
    if (index >= slots.size()) return;
    const Slot& slot = slots[index];
    const bool colour_slot = slot.kind == Slot::Rgb || slot.kind == Slot::Rgba;
    const size_t count = slot.kind == Slot::Rgb ? 3 : slot.kind == Slot::Rgba ? 4 : 1;
    if (slot.offset == PROGRESS_SLOT || uint64_t(slot.offset) + count > words.size()) return;
    if (colour_slot) {
        if (!value.is_color) return;
        for (size_t c = 0; c < count; ++c) {
            const uint32_t channel = (value.rgba >> (24 - 8 * c)) & 0xff;
            words[slot.offset + c] = std::bit_cast<uint32_t>(float(channel) / 255.0f);
        }
        return;
    }
    const float n = value.is_color ? 0.0f : value.number;
    uint32_t word = 0;
    switch (slot.kind) {
    case Slot::I32: word = as_i32(n); break;
    case Slot::U32: word = as_u32(n); break;
    default: word = std::bit_cast<uint32_t>(n); break;
    }
    words[slot.offset] = word;
}

}  // namespace kiv_core::shader
