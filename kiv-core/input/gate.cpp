#include "kiv-core/input/gate.h"

#include "kiv-core/log/log.h"
#include "kiv-core/mount/item.h"

#include <string>
#include <utility>

namespace kiv_core::input {

bool has_press(const mount::EventSet& set) {
    using ops::EventKind;
    return set.has(EventKind::Press) || set.has(EventKind::LongPress) || set.has(EventKind::PressDown) ||
           set.has(EventKind::PressUp);
}

std::optional<Gate::Pending> Gate::decide(float dx, float dy) {
    std::optional<Pending> pending = std::exchange(m_pending, std::nullopt);
    if (!pending) return std::nullopt;
    switch (pending->rule.decide(dx, dy)) {
    case ops::PanDecision::Wait: m_pending = std::move(pending); return std::nullopt;
    case ops::PanDecision::Fail: return std::nullopt;
    case ops::PanDecision::Activate: break;
    }
    log::write(log::Level::Debug, "kiv::input", "panActivation of " + std::to_string(pending->node) + " activated");
    return pending;
}

}  // namespace kiv_core::input
