#include "kiv-core/core/lists/lists.h"

#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/list_update.h"

namespace kiv_core::core {

ListRound& Lists::round_state() {
    if (!round) round = std::make_unique<ListRound>();
    return *round;
}

ListRound& ListScope::round() const { return lists.round_state(); }

}  // namespace kiv_core::core
