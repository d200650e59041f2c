#pragma once
// `resolve_box` in the caller's own code, for the few callers that resolve a box on every request
// (a leaf's measurement): made in place, the fields the caller never reads are never written, and
// the record is not handed back through memory.

#include "kiv-layout/compute/common.h"

#include <cstddef>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kiv_layout::detail {

namespace box_detail {

inline float non_negative(float v) { return v > 0 ? v : 0.0f; }

// Whether all four sides are given in points (most boxes): their values are then used as they are.
inline bool all_points(const Rect<Length>& r) {
    return (static_cast<unsigned>(r.left.kind) | static_cast<unsigned>(r.right.kind) |
            static_cast<unsigned>(r.top.kind) | static_cast<unsigned>(r.bottom.kind)) ==
           static_cast<unsigned>(LengthKind::Points);
}

// Paddings and borders: points or a percentage of the width, never negative.
[[gnu::always_inline]] inline Rect<float> resolve_edges(const Rect<Length>& r, OptF w) {
    if (all_points(r)) {
#if defined(__SSE2__)
        // The four values at once: they sit every other float, after each side's kind. The maximum
        // with zero answers as `non_negative` does (zero for a negative amount, a negative zero and
        // NaN), without a branch per side.
        static_assert(sizeof(Length) == 2 * sizeof(float) && offsetof(Length, value) == sizeof(float) &&
                      sizeof(Rect<Length>) == 4 * sizeof(Length) && sizeof(Rect<float>) == 4 * sizeof(float));
        const float* at = reinterpret_cast<const float*>(&r);
        const __m128 values = _mm_shuffle_ps(_mm_loadu_ps(at), _mm_loadu_ps(at + 4), _MM_SHUFFLE(3, 1, 3, 1));
        Rect<float> out;
        _mm_storeu_ps(&out.left, _mm_max_ps(values, _mm_setzero_ps()));
        return out;
#else
        return {non_negative(r.left.value), non_negative(r.right.value), non_negative(r.top.value),
                non_negative(r.bottom.value)};
#endif
    }
    return {non_negative(r.left.resolve_or_zero(w)), non_negative(r.right.resolve_or_zero(w)),
            non_negative(r.top.resolve_or_zero(w)), non_negative(r.bottom.resolve_or_zero(w))};
}

inline OptF resolve_size(const Length& l, OptF basis, float adjust) {
    if (l.kind == LengthKind::Points) return l.value + adjust;
    if (l.kind == LengthKind::Percent && basis) return l.value * *basis + adjust;
    return std::nullopt;
}

}  // namespace box_detail

[[gnu::always_inline]] inline BoxModel resolve_box_here(const Style& style, const Size<OptF>& parent_size,
                                                        SizingMode mode) {
    using namespace box_detail;
    // The box is made at the end from its parts, in the caller's room: a box made empty first and
    // filled in after is cleared whole before every resolution, a long store for a short record.
    OptF w = parent_size.width;
    Rect<float> margin;
    Rect<bool> margin_auto;
    if (all_points(style.margin)) {
        margin = {style.margin.left.value, style.margin.right.value, style.margin.top.value,
                  style.margin.bottom.value};
    } else {
        auto side = [&](const Length& l, float& out, bool& is_auto) {
            is_auto = l.is_auto();
            out = is_auto ? 0.0f : l.resolve_or_zero(w);
        };
        side(style.margin.left, margin.left, margin_auto.left);
        side(style.margin.right, margin.right, margin_auto.right);
        side(style.margin.top, margin.top, margin_auto.top);
        side(style.margin.bottom, margin.bottom, margin_auto.bottom);
    }
    const Rect<float> padding = resolve_edges(style.padding, w);
    const Rect<float> border = resolve_edges(style.border, w);
    // Scroll bars sit inside the border, beside the padding, on the right and at the bottom.
    Size<float> scrollbar{0.0f, 0.0f};
    if (style.overflow.x == Overflow::Scroll || style.overflow.y == Overflow::Scroll) {
        scrollbar = {style.overflow.y == Overflow::Scroll ? style.scrollbar_width() : 0.0f,
                     style.overflow.x == Overflow::Scroll ? style.scrollbar_width() : 0.0f};
    }
    const Size<float> padding_border{padding.left + padding.right + border.left + border.right + scrollbar.width,
                                     padding.top + padding.bottom + border.top + border.bottom + scrollbar.height};
    if (mode == SizingMode::ContentSize)
        return BoxModel{margin, margin_auto, padding, border, scrollbar, padding_border, {}, {}, {}, std::nullopt, {}};

    Size<float> box_adjust =
        style.box_sizing == BoxSizing::ContentBox ? padding_border : Size<float>{0.0f, 0.0f};
    const Size<OptF> size{resolve_size(style.size.width, parent_size.width, box_adjust.width),
                          resolve_size(style.size.height, parent_size.height, box_adjust.height)};
    const Size<OptF> min_size{resolve_size(style.min_size.width, parent_size.width, box_adjust.width),
                              resolve_size(style.min_size.height, parent_size.height, box_adjust.height)};
    // Most boxes set neither a maximum size nor an aspect ratio: their shared default record says so.
    if (!style.extras.allocated())
        return BoxModel{margin, margin_auto, padding, border, scrollbar, padding_border, size, min_size, {},
                        std::nullopt, {}};
    const Size<Length>& max = style.max_size();
    const Size<OptF> max_size{resolve_size(max.width, parent_size.width, box_adjust.width),
                              resolve_size(max.height, parent_size.height, box_adjust.height)};
    OptF aspect_ratio;
    Size<float> ratio_adjust{0.0f, 0.0f};
    if (style.aspect_ratio() && std::isfinite(*style.aspect_ratio()) && *style.aspect_ratio() > 0) {
        aspect_ratio = style.aspect_ratio();
        ratio_adjust = box_adjust;
    }
    return BoxModel{margin, margin_auto, padding, border, scrollbar, padding_border, size, min_size, max_size,
                    aspect_ratio, ratio_adjust};
}

}  // namespace kiv_layout::detail
