// Lists laid out in a parent's viewport: a list with `viewport` "parent" has no scroll view of its
// own and is windowed by the offset of an enclosing scroll view, so that a page can hold headers,
// a list and footers in one scrolling surface. Here: switching between the two modes, the spacer
// that gives such a list its full length inside the outer scroll view, the warnings for list
// properties it cannot honour, and the bookkeeping between lists, outer views and sticky rows.

#include "kiv-core/core/lists/list_viewport.h"

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/round/round.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/id_table/id_table.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/mount/records.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kiv_core::core::viewport {

namespace {

// The spacer is a plain box as long as the list's content along its axis.
kiv_layout::Style spacer_style(bool horizontal, float length) {
    kiv_layout::Style style;
    const kiv_layout::Length main = kiv_layout::Length::points(std::max(length, 0.0f));
    if (horizontal)
        style.size.width = main;
    else
        style.size.height = main;
    return style;
}

struct IgnoredGroup {
    uint16_t bit;
    std::string_view prop;
    std::string_view reason;
};

constexpr std::string_view OWN_VIEW = "it needs a scroll view of its own (viewport=\"own\")";
constexpr std::string_view OUTER_VIEW = "the scroll view around the list scrolls it";

// In the order the warnings are written.
constexpr std::array<IgnoredGroup, 8> IGNORED_GROUPS{{
    {0x1, "`inverted`", OWN_VIEW},
    {0x2, "`maintainVisibleContentPosition`", OWN_VIEW},
    {0x4, "`alignment`", OWN_VIEW},
    {0x8, "`onScroll` and the other scroll events", OUTER_VIEW},
    {0x10, "`scrollValue`", OUTER_VIEW},
    {0x20, "`refreshing`, `onRefresh`, `pullValue` and `refreshIndicator`", OUTER_VIEW},
    {0x40, "paging, snapping, `contentInset`, `contentOffset`, `bounces`, `scrollable` and `keyboardDismissMode`",
     OUTER_VIEW},
    {0x80, "`scrollbar`", OUTER_VIEW},
}};

// Whether the scroll behaviour the ignored-props warning names differs from the default.
bool scroll_behaviour_set(const ScrollState& s) {
    if (s.keyboard_dismiss != 0) return true;
    if (!s.settings) return false;
    const mount::ScrollSettings& now = *s.settings;
    const mount::ScrollSettings plain;
    return now.paging != plain.paging || now.snap_interval != plain.snap_interval ||
           now.snap_offsets != plain.snap_offsets || now.snap_alignment != plain.snap_alignment ||
           now.content_inset != plain.content_inset || now.bounces != plain.bounces ||
           now.scrollable != plain.scrollable;
}

// The groups of ignored properties the list uses now.
uint16_t ignored_in_use(const Node& n) {
    uint16_t bits = n.list()->ignored | (n.list()->model->ignored & 0x7);
    using ops::EventKind;
    for (EventKind kind : {EventKind::Scroll, EventKind::ScrollEnd, EventKind::ScrollDragStart,
                           EventKind::ScrollDragEnd, EventKind::MomentumStart, EventKind::MomentumEnd})
        if (n.listeners.has(kind)) bits |= 0x8;
    if (n.listeners.has(EventKind::Refresh)) bits |= 0x20;
    if (const ScrollState* s = n.scroll()) {
        if (s->scroll_value) bits |= 0x10;
        if (s->refreshing || s->pull_value) bits |= 0x20;
        if (scroll_behaviour_set(*s)) bits |= 0x40;
        if (s->scrollbar_setting && s->scrollbar_setting->kind != ops::ScrollbarSetting::Kind::Default)
            bits |= 0x80;
    }
    return bits;
}

// The Create item of the node still waiting in the pending batch, if any.
mount::item::Create* pending_create(const ListScope& scope, uint32_t id) {
    for (mount::MountItem& item : scope.mount)
        if (auto* create = std::get_if<mount::item::Create>(&item); create && create->id == id) return create;
    return nullptr;
}

}  // namespace

void set_list_viewport(const ListScope& scope, Key key, bool parent) {
    Node& n = scope.node(key);
    if (!n.list() || n.list()->parent_viewport == parent) return;
    list::ListState& l = *n.list()->model;

    // The native view was made with the kind of its mode: a scroll view of its own, or a plain view.
    mount::item::Create* create = nullptr;
    if (n.created) {
        create = pending_create(scope, n.id);
        if (!create) {
            if (!(l.warned & list::ListState::WARNED_VIEWPORT_FIXED)) {
                l.warned |= list::ListState::WARNED_VIEWPORT_FIXED;
                log::warn("js", "List {}: `viewport` is fixed when the list is made; the change is ignored (render a "
                          "new list)", n.id);
            }
            return;
        }
    }
    if (!n.layout_node) fatal("list layout");
    const uint32_t list_layout = *n.layout_node;
    n.list()->parent_viewport = parent;
    if (parent) {
        // The direction settings the properties gave: the list cannot honour them any more.
        if (n.list()->inverted) n.list()->ignored |= 0x1;
        if (n.list()->follow_end) n.list()->ignored |= 0x2;
        if (n.list()->alignment == 1) n.list()->ignored |= 0x4;
    }
    l.set_parent(parent);
    ListRound& round = scope.round();
    if (parent) {
        const float length = l.content_len();
        const uint32_t spacer = scope.layout.insert(spacer_style(l.horizontal, length), std::nullopt);
        scope.layout.insert_child_at_index(list_layout, scope.layout.children(list_layout).size(), spacer);
        l.spacer = list::ListState::Spacer{spacer, length};
        if (std::find(round.viewport_lists.begin(), round.viewport_lists.end(), key) == round.viewport_lists.end())
            round.viewport_lists.push_back(key);
        round.viewport_lists_changed = true;
    } else {
        if (l.spacer) {
            scope.layout.remove(l.spacer->layout_node);
            l.spacer.reset();
        }
        if (auto at = std::find(round.viewport_lists.begin(), round.viewport_lists.end(), key);
            at != round.viewport_lists.end())
            round.viewport_lists.erase(at);
        forget_outer(scope, key);
    }
    scope.layout.mark_dirty(list_layout);
    scope.layout_dirty = true;
    n.list()->dirty = true;

    if (create) {
        create->view_class = parent ? 0 : view_class(NodeKind::List);
        // The new view hears the node's whole state; a plain view has no scroll settings.
        scope.mark(key, dirty::VIEW_STYLE | dirty::VIEW_PROPS | (parent ? 0u : dirty::SCROLL));
    }
    if (parent) warn_ignored(scope, key);
}

void sync_spacer(const ListScope& scope, Key key, bool force) {
    Node& n = scope.node(key);
    if (!n.list() || !n.list()->model->spacer) return;
    list::ListState& l = *n.list()->model;
    const float length = l.content_len();
    if (!force && length == l.spacer->length) return;
    l.spacer->length = length;
    scope.layout.set_style(l.spacer->layout_node, spacer_style(l.horizontal, length));
    scope.layout_dirty = true;
    scope.cycle.spacer_resized = true;
    scope.round().viewport_lists_changed = true;
}

void warn_ignored(const ListScope& scope, Key key) {
    Node& n = scope.node(key);
    if (!n.list() || !n.list()->parent_viewport) return;
    list::ListState& l = *n.list()->model;
    const uint16_t in_use = ignored_in_use(n);
    for (const IgnoredGroup& group : IGNORED_GROUPS) {
        if (!(in_use & group.bit) || (l.warned & group.bit)) continue;
        l.warned |= group.bit;
        log::warn("js", "List {} (viewport=\"parent\") ignores {}: {}", n.id, group.prop, group.reason);
    }
}

std::vector<StickyRange> sticky_ranges(const ListScope& scope, Key key) {
    const Node& n = scope.node(key);
    if (!n.scroll() || n.is_list_in_parent_viewport()) return {};
    std::vector<StickyRange> ranges;
    if (n.list()) ranges = n.list()->model->sticky_ranges;
    for (Key d : n.scroll()->dependents) {
        if (!scope.contains(d) || !scope.node(d).list()) continue;
        const auto& own = scope.node(d).list()->model->sticky_ranges;
        ranges.insert(ranges.end(), own.begin(), own.end());
    }
    ListRound& round = scope.round();
    if (auto found = round.host_ranges.find(key); found != round.host_ranges.end())
        ranges.insert(ranges.end(), found->second.begin(), found->second.end());
    // Scroll views record no header of their own: the ranges sort by header node alone.
    return order_sticky(std::move(ranges), std::nullopt);
}

std::optional<uint32_t> below_sticky(const NodeStore& nodes, const IdTable& ids, Key key, Key child) {
    const Node& n = nodes.node(key);
    if (!n.list()) return std::nullopt;
    const uint32_t own = nodes.node(child).id;
    for (const StickyRange& range : n.list()->model->sticky_ranges) {
        if (range.node == own) continue;
        auto header = ids.get(range.node);
        if (!header || !nodes.contains(*header)) continue;
        const Node& h = nodes.node(*header);
        if (h.parent == key && h.created) return range.node;
    }
    return std::nullopt;
}

void forget_outer(const ListScope& scope, Key key) {
    Node& n = scope.node(key);
    if (!n.list()) return;
    list::ListState& l = *n.list()->model;
    const bool had_ranges = !l.sticky_ranges.empty();
    l.sticky_ranges.clear();
    ListRound& round = scope.round();
    auto found = round.viewports.find(key);
    if (found == round.viewports.end()) return;
    const Key outer = found->second.node;
    round.viewports.erase(found);
    if (!scope.contains(outer) || !scope.node(outer).scroll()) return;
    auto& dependents = scope.node(outer).scroll()->dependents;
    if (auto at = std::find(dependents.begin(), dependents.end(), key); at != dependents.end()) dependents.erase(at);
    if (had_ranges) round.sticky_changed.push_back(outer);
}

void release_list(const ListScope& scope, Key key) {
    Node& n = scope.node(key);
    if (!n.list()) return;
    forget_outer(scope, key);
    ListRound& round = scope.round();
    std::erase(round.viewport_lists, key);
    if (auto& spacer = n.list()->model->spacer) {
        scope.layout.remove(spacer->layout_node);
        spacer.reset();
    }
}

}  // namespace kiv_core::core::viewport
