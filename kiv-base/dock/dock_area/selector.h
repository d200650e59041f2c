#pragma once
// Which panel of a group is the one shown, asked per panel: each asker holds a flag of its own, and
// a change of the shown panel flips only the flags of the panel that stops being shown and of the
// one that starts, so a press among thousands of tabs touches two of them.

#include "kiv-base/dock/layout/node.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

#include <memory>
#include <optional>

namespace kiv_base::dock::dock_area {

using layout::PanelId;

class ShownSelector {
public:
    // Follows `source` under the current owner.
    explicit ShownSelector(kiv_core::element::reactive::Memo<std::optional<PanelId>> source);

    // Whether `panel` is the one shown, as a flag that lives as long as the current owner.
    kiv_core::element::reactive::ReadSignal<bool> of(const PanelId& panel) const;

private:
    struct State;
    kiv_core::element::reactive::Memo<std::optional<PanelId>> m_source;
    std::shared_ptr<State> m_state;
};

}  // namespace kiv_base::dock::dock_area
