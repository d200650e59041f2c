// The primitive edits that insert and detach panels.

#include "kiv-base/dock/layout/tree.h"

#include "kiv-core/fatal.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::dock::layout {

namespace {

bool vertical_side(Placement side) { return side == Placement::Top || side == Placement::Bottom; }
bool after_side(Placement side) { return side == Placement::Bottom || side == Placement::Right; }

std::optional<Points> usable_length(std::optional<Points> size) {
    if (size && std::isfinite(size->value) && size->value > 0.0f) return size;
    return std::nullopt;
}

}  // namespace

bool PaneTree::apply_insert(PanelId panel, const Insert& insert) {
    if (const auto* tab = std::get_if<Insert::Tab>(&insert.value)) {
        auto path = path_of_node(tab->group);
        if (!path) return false;
        auto* t = node_at(*path).as_tabs();
        if (!t) return false;
        const bool was_empty = t->panels.empty();
        const size_t at = tab->index ? std::min(*tab->index, t->panels.size()) : t->panels.size();
        auto& panels = t->panels.edit();
        panels.insert(panels.begin() + static_cast<std::ptrdiff_t>(at), std::move(panel));
        if (tab->activate)
            t->active_ix = at;
        else if (!was_empty && at <= t->active_ix)
            t->active_ix += 1;
        return true;
    }
    const auto& split = std::get<Insert::Split>(insert.value);
    auto path = path_of_node(split.target);
    if (!path) return false;
    const std::optional<Points> size = usable_length(split.size);
    PaneNode group = PaneNode::tabs(fresh_node_id(), {std::move(panel)}, 0);
    const Axis axis = vertical_side(split.side) ? Axis::Vertical : Axis::Horizontal;
    const bool after = after_side(split.side);

    if (!path->empty()) {
        std::vector<size_t> parent_path(path->begin(), path->end() - 1);
        const size_t slot = path->back();
        auto* parent = node_at(parent_path).as_split();
        if (parent && parent->axis == axis) {
            std::optional<Points> group_size = size;
            if (!size && parent->sizes[slot]) {
                // Halves that vanish (a length a hair above 0) leave both flexible.
                parent->sizes[slot] = usable_length(Points(parent->sizes[slot]->value * 0.5f));
                group_size = parent->sizes[slot];
            }
            const size_t at = after ? slot + 1 : slot;
            parent->children.insert(at, std::move(group));
            parent->sizes.insert(parent->sizes.begin() + static_cast<std::ptrdiff_t>(at), group_size);
            return true;
        }
    }
    PaneNode& target = node_at(*path);
    PaneNode old = std::move(target);
    std::vector<PaneNode> children;
    std::vector<std::optional<Points>> sizes;
    if (after) {
        children.push_back(std::move(old));
        children.push_back(std::move(group));
        sizes = {std::nullopt, size};
    } else {
        children.push_back(std::move(group));
        children.push_back(std::move(old));
        sizes = {size, std::nullopt};
    }
    target = PaneNode::split(fresh_node_id(), axis, std::move(children), std::move(sizes));
    return true;
}

bool PaneTree::detach_panel(std::string_view panel) {
    const auto place = place_of_panel(panel);
    if (!place) return false;
    detach_at(*place);
    return true;
}

void PaneTree::detach_at(const PanelPlace& place) {
    auto* t = node_at(place.path).as_tabs();
    if (!t || place.index >= t->panels.size())
        kiv_core::fatal("internal error: entered unreachable code: a panel's place names no panel of a group");
    auto& panels = t->panels.edit();
    panels.erase(panels.begin() + static_cast<std::ptrdiff_t>(place.index));
    if (place.index < t->active_ix) t->active_ix -= 1;
}

}  // namespace kiv_base::dock::layout
