#pragma once
// The tree: an expandable hierarchical list shown as a flat, virtualised list of rows, with nesting
// levels, one selection, keyboard navigation and type-ahead, and an optional custom row renderer.
// Expansion and selection are each the tree's own or controlled by a prop; a controlled tree only
// reports what the user asks for and shows what its owner gives back.

#include "kiv-base/tree/props.h"

#include <cstdint>
#include <string_view>

namespace kiv_base::tree {

struct Tree {
    using Props = TreeProps;
    using Event = TreeEvent;
    using Api = TreeApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::tree::Tree";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::tree
