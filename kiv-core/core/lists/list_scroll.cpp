// A list's scroll model. The platform scrolls the list's native view while the engine also moves
// the offset (to keep rows still, follow the end, reach a target), so the engine keeps the scrolls
// it issued until the platform acknowledges them and replays the rest over every reported offset.

#include "kiv-core/core/lists/list_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::core::list {

void ListState::apply_velocity(float old_offset, float new_offset) {
    float step = new_offset - old_offset;
    if (inverted) step = -step;
    float moved_by = std::fabs(new_offset - old_offset);
    if (std::isnan(velocity)) {
        velocity = step;
    } else {
        bool same_sign = (step > 0 && velocity > 0) || (step < 0 && velocity < 0);
        // Small steps in the same direction are the tail of a fling: let the speed decay rather
        // than drop to the last step, so the window keeps leading in that direction.
        if (std::fabs(velocity) <= viewport && same_sign && moved_by < 0.75f * std::fabs(velocity))
            velocity = std::copysign(0.75f * std::fabs(velocity), velocity);
        else
            velocity = step;
    }
    if (moved_by > 1.0f) moved = true;
    offset = new_offset;
    dirty = true;
}

void ListState::issue_scroll_by(float delta) { issued.push_back({++scroll_seq, 0, delta}); }

void ListState::issue_scroll_to(float to) { issued.push_back({++scroll_seq, 1, to}); }

void ListState::settle_target() {
    if (!target) return;
    if (std::fabs(offset - target_offset) <= 1.0f) {
        if (target_waiting) {
            target_waiting = false;
            dirty = true;
        }
    } else if (!target_waiting) {
        // The user scrolled away while no animated scroll was on its way.
        target.reset();
    }
}

void ListState::reported(uint32_t seq, float reported_offset) {
    std::erase_if(issued, [seq](const IssuedScroll& s) { return s.seq <= seq; });
    float expected = reported_offset;
    for (const IssuedScroll& s : issued) expected = s.kind == 1 ? s.value : expected + s.value;
    if (expected != offset) apply_velocity(offset, expected);
    if (issued.empty()) settle_target();
}

bool ListState::set_outer(bool from_platform, float start, float outer_offset, float visible, float outer_extent) {
    if (!std::isnan(list_start) && target) {
        float d = start - list_start;
        if (d != 0) target_offset -= d;
    }
    list_start = start;
    outer_min = -start;
    outer_max = std::max(outer_extent - start, -start);
    bool changed = viewport != visible;
    viewport = visible;
    float own = outer_offset - start;
    if (own != offset) {
        apply_velocity(offset, own);
        changed = true;
    }
    if (from_platform) settle_target();
    return changed;
}

float ListState::clamped(float o) const {
    if (parent_viewport) return std::clamp(o, outer_min, std::max(outer_min, outer_max));
    return std::clamp(o, 0.0f, std::max(content_len() - viewport, 0.0f));
}

float ListState::target_offset_of(const ScrollTarget& t) const {
    float content_end = float(blocks().content_end);
    if (t.kind == ScrollTarget::Kind::End) {
        if (inverted) return 0;
        float end = (align_end ? std::max(content_end, viewport) : content_end) - viewport;
        if (parent_viewport) return std::clamp(end, outer_min, std::max(outer_min, outer_max));
        return std::max(end, 0.0f);
    }
    uint32_t row = count() == 0 ? 0 : std::min(t.index, count() - 1);
    float e = row_extent(row);
    float p = item_at(row);
    float o;
    if (!inverted)
        o = p + alignment_shift() - t.view_position * (viewport - e) - t.view_offset;
    else
        o = (std::max(content_end, viewport) - p - e) - (1 - t.view_position) * (viewport - e) + t.view_offset;
    return clamped(o);
}

void ListState::jump(float to) {
    offset = to;
    if (inverted) end_anchor = std::max(std::max(float(blocks().content_end), viewport) - viewport, 0.0f);
    dirty = true;
}

PinStep ListState::follow_pin(float shift) {
    if (!target || viewport <= 0) return {PinStep::Kind::Nothing, shift};
    float t = target_offset_of(*target);
    if (target_waiting) {
        float expected = target_offset + shift;
        if (std::fabs(t - expected) > 1.0f) {
            // Rows measured on the way moved the target: the animation must aim again.
            target_offset = t;
            return {PinStep::Kind::Animate, t};
        }
        target_offset = expected;
        return {PinStep::Kind::Nothing, t};
    }
    float change = t - offset;
    if (change != 0) {
        offset = t;
        dirty = true;
        if (inverted) end_anchor = std::max(std::max(float(blocks().content_end), viewport) - viewport, 0.0f);
    }
    // Estimated rows in view may still change size; keep the target until they are measured.
    bool unmeasured = false;
    float nat = natural_offset();
    if (auto range = items_in(nat, nat + viewport))
        for (uint32_t r = range->first; r <= range->second && !unmeasured; ++r)
            unmeasured = std::isnan(measured_extent(r));
    if (!unmeasured) target.reset();
    target_offset = t;
    target_waiting = false;
    return {change != 0 ? PinStep::Kind::Jumped : PinStep::Kind::Nothing, change};
}

float ListState::anchor_end(float shift) {
    pending_shift = 0;
    if (viewport <= 0) return 0;
    float max_offset = std::max(content_len() - viewport, 0.0f);
    float old = end_anchor;
    auto go_to_end = [&] {
        float d = max_offset - offset;
        offset = max_offset;
        return d;
    };
    if (inverted) {
        float d = max_offset - (std::isnan(old) ? offset : old);
        end_anchor = max_offset;
        offset += d;
        return d;
    }
    if (!align_end && follow_end) {
        end_anchor = max_offset;
        if (std::isnan(old)) return 0;
        float distance = old - (offset - shift);
        if (max_offset > old && distance <= *follow_end) return go_to_end();
        return 0;
    }
    if (align_end) {
        float h = follow_end.value_or(1.0f);
        if (!std::isnan(old) && count() > 0 && std::isnan(measured_extent(count() - 1)) &&
            item_at(count() - 1) - natural_offset() < 2 * viewport) {
            // Following waits until the last row is measured.
            end_anchor = old + shift;
            return 0;
        }
        end_anchor = max_offset;
        if (std::isnan(old)) return go_to_end();
        float distance = old - (offset - shift);
        if (distance <= h && (max_offset > old || (distance >= 0 && distance <= 1.0f))) return go_to_end();
        return 0;
    }
    return 0;
}

std::optional<ListScrollPosition> ListState::scroll_position() const {
    if (count() == 0 || viewport <= 0) return std::nullopt;
    float nat = natural_offset();
    double rows_start = m_sizes.rows_start();
    uint32_t line = std::min(m_sizes.search(std::max(double(nat) - rows_start, 0.0)), lines() - 1);
    uint32_t row = std::min(line * columns(), count() - 1);
    return ListScrollPosition{row, float(nat - (rows_start + m_sizes.prefix(row / columns())))};
}

StickyRange ListState::sticky_range(uint32_t row, uint32_t node, float extent) const {
    float start = item_at(row) - sticky_offset;
    float end;
    auto next = std::upper_bound(sticky.begin(), sticky.end(), row);
    if (next != sticky.end() && *next < count()) {
        // The next header pushes this one away.
        end = std::max(item_at(*next) - extent - sticky_offset, start);
    } else if (parent_viewport) {
        end = std::max(float(blocks().content_end) - end_padding() - extent - sticky_offset, start);
    } else {
        end = std::numeric_limits<float>::infinity();
    }
    if (parent_viewport) {
        start += list_start;
        end += list_start;
    }
    return StickyRange{sticky_tag, node, start, end};
}

}  // namespace kiv_core::core::list
