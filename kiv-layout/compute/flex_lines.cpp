// Flex lines and the resolution of flexible lengths (CSS Flexible Box Layout Level 1, 9.3 and 9.7).
#include "kiv-layout/compute/flex_p.h"

#include <cmath>

namespace kiv_layout::detail {

void collect_flex_lines(FlexContext& cx, float inner_main) {
    cx.lines.clear();
    if (!cx.wrap) {
        cx.lines.push_back({0, cx.items.size()});
        return;
    }
    bool each_alone = cx.room_main().kind == AvailableKind::MinContent && !cx.inner_main();
    std::size_t begin = 0;
    float used = 0;
    for (std::size_t i = 0; i < cx.items.size(); ++i) {
        float outer = cx.items[i].outer_hypothetical_main();
        if (i > begin) {
            float next = used + cx.main_gap + outer;
            // A small tolerance keeps sums of fractional sizes from breaking lines that exactly fit.
            if (each_alone || next > inner_main + 1e-3f) {
                cx.lines.push_back({begin, i});
                begin = i;
                used = outer;
                continue;
            }
            used = next;
        } else {
            used = outer;
        }
    }
    cx.lines.push_back({begin, cx.items.size()});
}

void resolve_flexible_lengths(FlexContext& cx, FlexLine& line, float inner_main) {
    std::size_t count = line.end - line.begin;
    if (count == 0) return;
    float gaps = cx.main_gap * static_cast<float>(count - 1);
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) used += cx.items[i].outer_hypothetical_main();
    bool growing = used < inner_main;
    if (used == inner_main) {
        // No free space: every item keeps its hypothetical size.
        for (std::size_t i = line.begin; i < line.end; ++i)
            cx.items[i].target_main = cx.items[i].hypothetical_main;
        return;
    }

    // Size inflexible items.
    for (std::size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = cx.items[i];
        it.target_main = it.hypothetical_main;
        float factor = growing ? it.style->flex_grow : it.style->flex_shrink;
        it.frozen = factor == 0 || (growing && it.flex_basis > it.hypothetical_main) ||
                    (!growing && it.flex_basis < it.hypothetical_main);
    }
    auto free_space = [&] {
        float s = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& it = cx.items[i];
            s += (it.frozen ? it.target_main : it.flex_basis) + it.margin_main();
        }
        return inner_main - s;
    };
    float initial_free = free_space();

    for (std::size_t round = 0; round <= count; ++round) {
        bool any_unfrozen = false;
        float sum_factors = 0, sum_scaled_shrink = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& it = cx.items[i];
            if (it.frozen) continue;
            any_unfrozen = true;
            sum_factors += growing ? it.style->flex_grow : it.style->flex_shrink;
            float inner_basis = it.flex_basis - along(cx.box_of(it).padding_border, cx.main_axis);
            sum_scaled_shrink += it.style->flex_shrink * inner_basis;
        }
        if (!any_unfrozen) break;
        float remaining = free_space();
        if (sum_factors < 1) {
            float scaled = initial_free * sum_factors;
            if (std::fabs(scaled) < std::fabs(remaining)) remaining = scaled;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = cx.items[i];
            if (it.frozen) continue;
            if (remaining == 0 || !std::isfinite(remaining)) {
                it.target_main = it.flex_basis;
            } else if (growing) {
                it.target_main =
                    it.flex_basis + remaining * (sum_factors > 0 ? it.style->flex_grow / sum_factors : 0);
            } else {
                float inner_basis = it.flex_basis - along(cx.box_of(it).padding_border, cx.main_axis);
                float ratio =
                    sum_scaled_shrink > 0 ? it.style->flex_shrink * inner_basis / sum_scaled_shrink : 0;
                it.target_main = it.flex_basis - std::fabs(remaining) * ratio;
            }
        }
        // Fix min/max violations.
        float total_violation = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = cx.items[i];
            if (it.frozen) continue;
            float lo = it.min_main_is_auto ? automatic_min_main(cx, it) : it.min_main.value_or(0.0f);
            float clamped = clamp_size(it.target_main, lo, cx.max_main(it));
            clamped = std::max(clamped, along(cx.box_of(it).padding_border, cx.main_axis));
            it.violation = clamped - it.target_main;
            it.target_main = clamped;
            total_violation += it.violation;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = cx.items[i];
            if (it.frozen) continue;
            if (total_violation == 0 || (total_violation > 0 && it.violation > 0) ||
                (total_violation < 0 && it.violation < 0))
                it.frozen = true;
        }
    }
}

}  // namespace kiv_layout::detail
