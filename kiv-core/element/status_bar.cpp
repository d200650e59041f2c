#include "kiv-core/element/status_bar.h"

#include <algorithm>

namespace kiv_core::element::status_bar {

uint64_t StatusBars::add(ops::StatusBarSetting setting) {
    entries.emplace_back(++next_id, std::move(setting));
    changed = true;
    return next_id;
}

void StatusBars::set(uint64_t id, ops::StatusBarSetting setting) {
    for (auto& [entry, s] : entries) {
        if (entry == id) {
            s = std::move(setting);
            changed = true;
            return;
        }
    }
}

void StatusBars::remove(uint64_t id) {
    std::erase_if(entries, [id](const auto& e) { return e.first == id; });
    changed = true;
}

std::optional<ops::StatusBarConfig> StatusBars::take_changed() {
    if (!changed) return std::nullopt;
    changed = false;
    ops::StatusBarSetting merged = base;
    for (const auto& [id, s] : entries) {
        if (s.style) merged.style = s.style;
        if (s.hidden) merged.hidden = s.hidden;
        if (s.animated) merged.animated = s.animated;
    }
    ops::StatusBarConfig config;
    config.style = merged.style.value_or(ops::StatusBarStyle::Default);
    config.hidden = merged.hidden.value_or(false);
    config.animated = merged.animated.value_or(false);
    if (delivered && *delivered == config) return std::nullopt;
    delivered = config;
    return config;
}

}  // namespace kiv_core::element::status_bar
