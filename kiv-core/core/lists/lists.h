#pragma once
// The lists' part of the core: the list nodes whose rows wait to be laid out, the commit round's
// list state and the virtual lists of the component world. `Core` holds one and keeps the entry
// points the rest of the engine names (`list_round`, `vlists`, `update_list`), which reach in here.
// The round state and the virtual lists are made on first use, so a tree without lists pays for two
// empty pointers; this header names them only, so that `core.h` needs neither definition.

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_core::core {

using Key = uint32_t;
struct ListRound;
namespace components {
struct VirtualLists;
}

struct Lists {
    // List nodes whose rows the next layout pass lays out again.
    std::vector<Key> pending;
    // The lists' queues and round state (list_update.h).
    std::unique_ptr<ListRound> round;
    // The component world's virtual lists (virtual_list.h).
    std::shared_ptr<components::VirtualLists> virtual_lists;

    // The round state, made on first use.
    ListRound& round_state();
};

}  // namespace kiv_core::core
