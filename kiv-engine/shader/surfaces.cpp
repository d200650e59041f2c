#include "kiv-engine/shader/surfaces.h"

namespace kiv_engine::shader {

Surfaces::Free Surfaces::free(gpu::Device& device) {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const SurfaceSlot& s = m_slots[i];
        const bool used = s.surface.in_use && s.surface.in_use();
        if (s.state->load(std::memory_order_acquire) == SLOT_FREE && !used) return {i, false};
    }
    if (m_slots.size() >= MAX_SLOTS) return {};
    auto made = device.surface_texture(m_width, m_height);
    if (!made || !made->texture) return {std::nullopt, true};
    SurfaceSlot slot;
    slot.surface = std::move(*made);
    slot.view = slot.surface.texture->create_view();
    m_slots.push_back(std::move(slot));
    return {m_slots.size() - 1, false};
}

void Surfaces::submitted(size_t slot, uint64_t number, gpu::Queue& queue) {
    SurfaceSlot& s = m_slots[slot];
    s.number = number;
    s.state->store(SLOT_RENDERING);
    queue.on_submitted_work_done([state = s.state] { state->store(SLOT_DONE); });
}

bool Surfaces::collect() {
    std::optional<size_t> best;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].state->load(std::memory_order_acquire) != SLOT_DONE) continue;
        if (!best || m_slots[i].number >= m_slots[*best].number) best = i;
    }
    if (!best) return false;
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (i != *best && m_slots[i].state->load(std::memory_order_acquire) == SLOT_DONE)
            m_slots[i].state->store(SLOT_FREE);
    if (!m_current || m_slots[*best].number > m_slots[*m_current].number) {
        if (m_current) m_slots[*m_current].state->store(SLOT_FREE);
        m_current = best;
        m_slots[*best].state->store(SLOT_SHOWN);
        return true;
    }
    m_slots[*best].state->store(SLOT_FREE);
    return false;
}

bool Surfaces::pending() const {
    for (const auto& s : m_slots) {
        const uint8_t st = s.state->load(std::memory_order_acquire);
        if (st == SLOT_RENDERING || st == SLOT_DONE) return true;
    }
    return false;
}

}  // namespace kiv_engine::shader
