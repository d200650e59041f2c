#include "kiv-base/dock/dock_area/selector.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_base::dock::dock_area {

namespace reactive = kiv_core::element::reactive;

struct ShownSelector::State {
    std::optional<PanelId> current;
    std::unordered_map<std::string, std::vector<reactive::Signal<bool>>> flags;

    void mark(const std::optional<PanelId>& panel, bool on) {
        if (!panel) return;
        const auto found = flags.find(std::string(panel->view()));
        if (found == flags.end()) return;
        // A copy: a write may run code that asks for or drops flags.
        const auto targets = found->second;
        for (const auto& flag : targets) flag.try_set(on);
    }
};

ShownSelector::ShownSelector(reactive::Memo<std::optional<PanelId>> source)
    : m_source(source), m_state(std::make_shared<State>()) {
    const auto state = m_state;
    reactive::render_effect([source, state] {
        auto now = source.get();
        if (now == state->current) return;
        auto before = std::exchange(state->current, now);
        reactive::untracked([&] {
            state->mark(before, false);
            state->mark(now, true);
        });
    });
}

reactive::ReadSignal<bool> ShownSelector::of(const PanelId& panel) const {
    const auto shown = m_source.get_untracked();
    const auto flag = reactive::Signal<bool>::new_(shown && *shown == panel);
    std::string key(panel.view());
    m_state->flags[key].push_back(flag);
    std::weak_ptr<State> weak = m_state;
    reactive::cleanup_boxed([weak, key, flag] {
        const auto state = weak.lock();
        if (!state) return;
        const auto found = state->flags.find(key);
        if (found == state->flags.end()) return;
        std::erase(found->second, flag);
        if (found->second.empty()) state->flags.erase(found);
    });
    return flag.read_only();
}

}  // namespace kiv_base::dock::dock_area
