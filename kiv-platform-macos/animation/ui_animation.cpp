#include "kiv-platform-macos/animation/ui_animation.h"

#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/view/pick_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_platform_macos::animation {

using kiv_core::style::Color;

namespace {

// A number bound to a colour property is taken as the packed colour itself.
Color color_of(const Sample& s) {
    if (s.is_color) return Color(s.color);
    double n = double(s.number);
    if (!(n > 0)) return Color(0);
    if (n >= double(std::numeric_limits<uint32_t>::max())) return Color(std::numeric_limits<uint32_t>::max());
    return Color(uint32_t(n));
}

float number_of(const Sample& s) { return s.is_color ? 0.0f : s.number; }

}  // namespace

std::pair<Change, bool> between(const view::AnimatedOverrides& a, const view::AnimatedOverrides& b) {
    Change change = Change::None;
    if (a.components != b.components)
        change = Change::Placement;
    else if (a.opacity != b.opacity || a.background != b.background || a.border != b.border || a.text != b.text)
        change = Change::Style;
    bool redraw = a.text && b.text ? *a.text != *b.text : (a.text || b.text);
    return {change, redraw};
}

namespace {

// The nodes listed and the ones waiting from earlier, each once, in order; empties `waiting`.
std::vector<uint32_t> with_waiting(const std::vector<uint32_t>& nodes, std::unordered_set<uint32_t>& waiting) {
    if (waiting.empty()) return nodes;
    std::vector<uint32_t> all = nodes;
    all.insert(all.end(), waiting.begin(), waiting.end());
    waiting.clear();
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

}  // namespace

void UiAnimation::write(mount::Mounter& mounter, const Bindings& bindings, const std::vector<uint32_t>& nodes,
                        const Evaluate& evaluate,
                        const std::function<void(view::KivView&, const std::vector<std::pair<uint16_t, Sample>>&)>& uniforms) {
    static const std::vector<Binding> NONE;
    // One list of uniform values, filled for each node in turn.
    std::vector<std::pair<uint16_t, Sample>> slots;
    for (const uint32_t node : with_waiting(nodes, m_viewless)) {
        const auto bound = bindings.find(node);
        const std::vector<Binding>& list = bound == bindings.end() ? NONE : bound->second;
        // Found in the mounter's flat index: tens of thousands of moving views hash nothing.
        view::KivView* found = mounter.find(node);
        if (!found) {
            if (!list.empty()) m_viewless.insert(node);
            continue;
        }
        view::KivView& v = *found;
        view::AnimatedOverrides next;
        slots.clear();
        // Whether a binding writes the record at all (a canvas's arguments alone leave it as it is).
        bool overrides = false;
        for (const auto& b : list) {
            overrides = overrides || b.kind <= kind::TRANSFORM;
            switch (b.kind) {
            case kind::OPACITY: next.opacity = number_of(evaluate(b)); break;
            case kind::BACKGROUND: next.background = color_of(evaluate(b)); break;
            case kind::BORDER: next.border = color_of(evaluate(b)); break;
            case kind::TEXT: next.text = color_of(evaluate(b)); break;
            case kind::TRANSFORM:
                if (b.component < next.components.size()) next.components[b.component] = number_of(evaluate(b));
                break;
            case kind::UNIFORM: slots.emplace_back(b.slot, evaluate(b)); break;
            default: break;  // not written to node views
            }
        }
        // No record written, none kept: nothing changes.
        if (!overrides && v.state().extras().animated.empty()) {
            if (!slots.empty() && uniforms) uniforms(v, slots);
            continue;
        }
        auto [change, redraw] = between(*v.state().extras().animated, next);
        if (v.state().has_extras() || !(next == view::AnimatedOverrides{})) v.state().extras_mut().animated = next;
        if (change == Change::Placement) {
            // An animated transform moves where the view takes hits.
            view::pick_index::child_changed(v);
            v.moved();
        }
        if (change == Change::Style) v.restyle();
        if (change != Change::None) {
            if (redraw) v.redraw();
            text_input::animated(v, next.text ? std::optional<uint32_t>(next.text->value) : std::nullopt);
        }
        if (!slots.empty() && uniforms) uniforms(v, slots);
    }
}

std::vector<ComponentWrite> UiAnimation::write_components(
    const Bindings& bindings, const std::unordered_map<uint32_t, std::vector<std::shared_ptr<const std::string>>>& names,
    const std::vector<uint32_t>& nodes, const Evaluate& evaluate, const std::function<bool(uint32_t)>& live) {
    std::vector<ComponentWrite> out;
    for (const uint32_t node : with_waiting(nodes, m_unsent)) {
        auto named = names.find(node);
        auto bound = bindings.find(node);
        if (named == names.end() || bound == bindings.end()) continue;
        bool waits = false;
        for (const auto& b : bound->second) {
            if (b.kind != kind::COMPONENT || b.slot >= named->second.size() || !named->second[b.slot]) continue;
            Sample s = evaluate(b);
            AnimatedPropValue value = s.is_color ? AnimatedPropValue{true, s.color, 0} : AnimatedPropValue{false, 0, double(s.number)};
            auto key = std::make_pair(node, b.slot);
            auto sent = m_sent.find(key);
            if (sent != m_sent.end() && sent->second == value) continue;
            if (!live || !live(node)) {
                waits = true;
                continue;
            }
            m_sent[key] = value;
            out.push_back({node, *named->second[b.slot], value});
        }
        if (waits) m_unsent.insert(node);
    }
    return out;
}

void UiAnimation::rebound(uint32_t node, const std::vector<Binding>& bindings) {
    for (auto it = m_sent.lower_bound({node, 0}); it != m_sent.end() && it->first.first == node;) {
        const uint16_t slot = it->first.second;
        const bool bound = std::any_of(bindings.begin(), bindings.end(),
                                       [&](const Binding& b) { return b.kind == kind::COMPONENT && b.slot == slot; });
        it = bound ? std::next(it) : m_sent.erase(it);
    }
}

void UiAnimation::forget(uint32_t node) {
    m_viewless.erase(node);
    m_unsent.erase(node);
    for (auto it = m_sent.lower_bound({node, 0}); it != m_sent.end() && it->first.first == node;) it = m_sent.erase(it);
}

}  // namespace kiv_platform_macos::animation
