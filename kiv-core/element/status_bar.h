#pragma once
// Status-bar settings contributed by mounted nodes, merged over the application's own setting into
// the configuration the platform is given. The same configuration is never delivered twice in a row.

#include "kiv-core/ops/command.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/values.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::element::status_bar {

class StatusBars {
public:
    std::vector<std::pair<uint64_t, ops::StatusBarSetting>> entries;
    uint64_t next_id = 0;
    bool changed = false;
    ops::StatusBarSetting base;
    std::optional<ops::StatusBarConfig> delivered;

    uint64_t add(ops::StatusBarSetting setting);
    void set(uint64_t id, ops::StatusBarSetting setting);
    void remove(uint64_t id);
    // The merged configuration when it changed since the last delivery.
    std::optional<ops::StatusBarConfig> take_changed();
};

}  // namespace kiv_core::element::status_bar
