#include "kiv-core/core/lists/lists.h"

#include "kiv-core/core/lists/list_round_scope.h"
#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/list_update.h"

namespace kiv_core::core {

ListRound& Lists::round_state() {
    if (!round) round = std::make_unique<ListRound>();
    return *round;
}

ListScope Lists::scope() {
    return {m_nodes, m_ids, m_layout, m_layout_records, *this, m_mount, m_marked, m_recull, m_layout_dirty, m_cycle,
            m_scale};
}

ListRoundScope Lists::round_scope() {
    return {scope(),  m_commands, m_events, m_sticky_nodes,       m_sticky_changed,
            m_tree_changed, m_root, {m_width, m_height}, m_mounting, m_services};
}

ListRound& ListScope::round() const { return lists.round_state(); }

}  // namespace kiv_core::core
