#include "kiv-layout/tree/cache.h"

namespace kiv_layout {

namespace {

// Inputs that must give the same answer: everything but the run mode and the requested axis (the
// algorithms always size both axes).
bool same_question(const LayoutInput& a, const LayoutInput& b) {
    return a.known_dimensions == b.known_dimensions && a.available_space == b.available_space &&
           a.parent_size == b.parent_size && a.sizing_mode == b.sizing_mode &&
           a.vertical_margins_are_collapsible == b.vertical_margins_are_collapsible;
}

}  // namespace

std::optional<LayoutOutput> Cache::get(const LayoutInput& input) const {
    if ((m_filled & LAYOUT_BIT) && same_question(m_layout_input, input)) return m_layout;
    if (input.run_mode == RunMode::PerformLayout) return std::nullopt;
    for (int i = 0; i < MEASURE_SLOTS; ++i) {
        if (!(m_filled & (1u << i)) || !same_question(m_inputs[i], input)) continue;
        const Sizes& s = m_measures[i];
        LayoutOutput out;
        out.size = s.size;
        out.content_size = s.content_size;
        out.first_baselines = s.first_baselines;
        out.top_margin = s.top_margin;
        out.bottom_margin = s.bottom_margin;
        out.margins_can_collapse_through = s.margins_can_collapse_through;
        return out;
    }
    return std::nullopt;
}

void Cache::store(const LayoutInput& input, const LayoutOutput& output) {
    if (input.run_mode == RunMode::PerformLayout) {
        m_layout_input = input;
        m_layout = output;
        m_filled |= LAYOUT_BIT;
        return;
    }
    if (input.run_mode != RunMode::ComputeSize) return;
    const Sizes sizes{output.size,       output.content_size,  output.first_baselines,
                      output.top_margin, output.bottom_margin, output.margins_can_collapse_through};
    for (int i = 0; i < MEASURE_SLOTS; ++i) {
        if ((m_filled & (1u << i)) && same_question(m_inputs[i], input)) {
            m_measures[i] = sizes;
            return;
        }
    }
    m_inputs[m_next] = input;
    m_measures[m_next] = sizes;
    m_filled |= static_cast<uint8_t>(1u << m_next);
    m_next = static_cast<uint8_t>((m_next + 1) % MEASURE_SLOTS);
}

void Cache::clear() {
    // The stored layout's candidates go with it, as a reset entry's did.
    if (m_filled & LAYOUT_BIT) m_layout.out_of_flow = {};
    m_filled = 0;
    m_next = 0;
}

}  // namespace kiv_layout
