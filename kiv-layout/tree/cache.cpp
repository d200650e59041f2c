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
    if (m_layout && same_question(m_layout->input, input)) return m_layout->output;
    if (input.run_mode == RunMode::PerformLayout) return std::nullopt;
    for (const auto& e : m_measures)
        if (e && same_question(e->input, input)) return e->output;
    return std::nullopt;
}

void Cache::store(const LayoutInput& input, const LayoutOutput& output) {
    if (input.run_mode == RunMode::PerformLayout) {
        m_layout = Entry{input, output};
        return;
    }
    if (input.run_mode != RunMode::ComputeSize) return;
    for (auto& e : m_measures) {
        if (e && same_question(e->input, input)) {
            e->output = output;
            return;
        }
    }
    m_measures[m_next] = Entry{input, output};
    m_next = static_cast<uint8_t>((m_next + 1) % MEASURE_SLOTS);
}

void Cache::clear() {
    m_layout.reset();
    for (auto& e : m_measures) e.reset();
    m_next = 0;
}

bool Cache::empty() const {
    if (m_layout) return false;
    for (const auto& e : m_measures)
        if (e) return false;
    return true;
}

}  // namespace kiv_layout
