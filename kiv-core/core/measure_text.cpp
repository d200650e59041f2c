// Measuring text leaves for layout. Layout asks the same leaf the same question many times per
// pass, so each answer is looked for in the cheapest place first.

#include "kiv-core/core/core.h"

#include <cmath>
#include <limits>

namespace kiv_core::core {

void TextContext::reset_measurements() {
    prepared.reset();
    measured.reset();
    last_has_width.reset();
    fit = false;
    stale = false;
}

namespace {

// Up to the device-pixel grid, never below the measured size: a text box narrower than its text
// would wrap differently when drawn.
float round_up(float side, float scale) {
    float r = std::max(std::ceil(side * scale - 0.001f), 0.0f) / scale;
    if (r < side) r += 1.0f / scale;
    return r;
}

}  // namespace

geometry::Size<float> Core::measure_text(TextContext& tc, bool has_width, float width) {
    if (tc.last_has_width && *tc.last_has_width == has_width && (!has_width || tc.last_width == width))
        return tc.last_size;
    auto remember = [&](geometry::Size<float> size) {
        tc.last_has_width = has_width;
        tc.last_width = width;
        tc.last_size = size;
        tc.generation = resize_generation;
        return size;
    };
    if (tc.fit && has_width && width >= tc.fit_low && width <= tc.fit_high) return remember(tc.fit_size);
    if (auto cached = measure_cache.get(tc.hash, has_width, width)) return remember(*cached);
    if (tc.last_has_width && resizing && tc.generation != resize_generation) {
        tc.stale = true;
        geometry::Size<float> previous = tc.last_size;
        if (has_width) previous.width = std::min(previous.width, width);
        return previous;
    }
    if (!tc.prepared) tc.prepared = text_engine->prepare_aligned(tc.text, text::AttachmentAlignments{});
    geometry::Size<float> measured = text_engine->measure(*tc.prepared, has_width, width);
    geometry::Size<float> size{round_up(measured.width, m_scale), round_up(measured.height, m_scale)};
    measure_cache.insert(tc.hash, has_width, width, size.width, size.height);
    float measured_at = has_width ? width : std::numeric_limits<float>::infinity();
    if (tc.text->number_of_lines == 0 && size.width <= measured_at) {
        tc.fit = true;
        tc.fit_size = size;
        tc.fit_low = size.width;
        tc.fit_high = measured_at;
    }
    return remember(size);
}

void Core::set_resizing(bool on) {
    if (resizing == on) return;
    resizing = on;
    if (on) {
        resize_generation =
            resize_generation == std::numeric_limits<uint32_t>::max() ? 1 : resize_generation + 1;
        return;
    }
    for (Key k = 0; k < m_slots.size(); ++k) {
        if (!m_slots[k].node || !m_slots[k].node->layout_node) continue;
        uint32_t ln = *m_slots[k].node->layout_node;
        auto* context = layout.context(ln);
        auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
        if (!tc || !tc->stale) continue;
        tc->stale = false;
        tc->last_has_width.reset();
        layout.mark_dirty(ln);
        layout_dirty = true;
        relayout_requested = true;
        queue_text(k);
    }
}

}  // namespace kiv_core::core
