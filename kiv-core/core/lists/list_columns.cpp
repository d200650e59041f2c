// The rows of lists are not layout children of their list: each is laid out as a root of its own,
// across the width its column gives it (the height for a horizontal list) and as long as its
// content wants along the list's axis. The list then measures and places them (list_update.cpp).

#include "kiv-core/core/lists/list_columns.h"

#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/lists.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

namespace {

// Padding and border of the laid-out box on the axis across the list.
float list_columns_cross_edges(const kiv_layout::Layout& l, bool horizontal) {
    return horizontal ? l.padding.top + l.padding.bottom + l.border.top + l.border.bottom
                      : l.padding.left + l.padding.right + l.border.left + l.border.right;
}

}  // namespace

void lay_out_list_rows(const ListScope& scope) {
    LayoutTree& layout = scope.layout;
    const bool cells = layout.cell_mode();
    const float sx = cells ? 1.0f / layout.grid()->cell_width : scope.scale;
    const float sy = cells ? 1.0f / layout.grid()->cell_height : scope.scale;
    for (Key k : scope.lists.pending) {
        if (!scope.contains(k)) continue;
        Node& n = scope.node(k);
        if (!n.layout_node) continue;
        if (!n.list()) fatal("list");
        list::ListState& l = *n.list()->model;
        const uint32_t ln = *n.layout_node;
        const bool horizontal = l.horizontal;

        auto [ox, oy] = layout_origin(layout, ln);
        const kiv_layout::Layout& raw = layout.layout(ln);
        const kiv_layout::Layout box = rounded(raw, ox, oy, sx, sy);
        const float cross = horizontal ? box.size.height : box.size.width;
        // A list in its parent's viewport has no scroll view of its own: its rows sit inside its
        // padding. A list that scrolls itself lays its rows out over its whole box.
        const float inner = n.list()->parent_viewport
                                ? std::max(cross - list_columns_cross_edges(raw, horizontal), 0.0f)
                                : cross;
        const float step = cells ? (horizontal ? layout.grid()->cell_height : layout.grid()->cell_width) : 0.0f;
        const float column = l.column(0, cells, inner, step).second;
        // NaN (the columns changed) never equals: every row is laid out again.
        const bool changed = !(l.cross_extent == inner);
        l.cross_extent = inner;
        // Header, footer and the empty cell span the columns, inside the content's cross padding.
        const float spanning = std::max(inner - l.cross_start_padding() - l.cross_end_padding(), 0.0f);

        const std::optional<Key> bar = n.scroll() ? n.scroll()->scrollbar : std::nullopt;
        for (Key c : n.children) {
            if (bar && *bar == c) continue;
            Node& row = scope.node(c);
            if (!row.layout_node) continue;
            const uint32_t row_ln = *row.layout_node;
            layout.set_host(row_ln, ln);
            if (!changed && !layout.dirty(row_ln)) continue;
            const std::optional<ops::ListSlot>& slot = row.extras().slot;
            const bool in_column = !slot || slot->kind == ops::ListSlot::Kind::Item;
            const auto across = kiv_layout::AvailableSpace::definite(in_column ? column : spanning);
            const auto along = kiv_layout::AvailableSpace::max_content();
            const auto row_room = horizontal ? kiv_layout::Size<kiv_layout::AvailableSpace>{along, across}
                                             : kiv_layout::Size<kiv_layout::AvailableSpace>{across, along};
            if (!lay_out_detached(layout, scope.layout_records, row_ln, row_room)) continue;
            row.row_relaid = true;
            // Its extent may have changed while nothing else of the list did (its content grew):
            // the list measures and places its rows again in this round.
            l.dirty = true;
        }
    }
}

}  // namespace kiv_core::core
