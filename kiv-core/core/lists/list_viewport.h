#pragma once
// Lists laid out in a parent's viewport, over what the lists reach of the core (list_scope.h).
// `scroll/viewports.h` keeps the same entry points over the whole core for its callers.

#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/id_table/id_table.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core {

using IdTable = id_table::IdTable<uint32_t>;
class NodeStore;
struct ListScope;

namespace viewport {

// Switches a list between scrolling itself (false) and being scrolled by an enclosing scroll view
// (true). A list whose view was made in an earlier batch keeps its mode: the view's kind is fixed.
void set_list_viewport(const ListScope& scope, Key list, bool parent);
// Sizes the spacer of a list in its parent's viewport to the list's content length; with `force`
// even when the length did not change.
void sync_spacer(const ListScope& scope, Key list, bool force);
// Logs, once per list and property group, each property the list in its parent's viewport
// cannot honour.
void warn_ignored(const ListScope& scope, Key list);
// The sticky ranges the node's scroll view pins: the list's own, its dependent lists' and the
// view's own sticky views, ordered by header node. Empty for a list in its parent's viewport and
// for a node that does not scroll.
std::vector<StickyRange> sticky_ranges(const ListScope& scope, Key key);
// The sticky header a newly inserted native child of the list goes below: the first sticky row
// (other than the child) that is a created child of the list.
std::optional<uint32_t> below_sticky(const NodeStore& nodes, const IdTable& ids, Key list, Key child);
// Detaches a list from the scroll view whose viewport it was laid out in.
void forget_outer(const ListScope& scope, Key list);
// A released list: it leaves its outer scroll view and its spacer goes with it.
void release_list(const ListScope& scope, Key list);

}  // namespace viewport
}  // namespace kiv_core::core
