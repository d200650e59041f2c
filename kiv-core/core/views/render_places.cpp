// Which of the places that ask for one slot shows the content, and how places and holders end.

#include "kiv-core/core/views/render_places.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/components_view.h"
#include "kiv-core/core/lists/list_state.h"

namespace kiv_core::core::views {

RenderSlotKey slot_key_of(const element::renderer::RenderPlace& place) {
    return RenderSlotKey{place.owner, std::string(place.slot().view())};
}

}  // namespace kiv_core::core::views

namespace kiv_core::core {

namespace {

// Whether the list holds the child on the way among its freed rows: a cell that no row wants
// now, kept for re-use, whose content is out of sight.
bool render_place_in_freed_row(const ComponentsView& core, Key list, Key child) {
    const auto& state = core.node(list).list();
    return state && state->model && state->model->frees(child);
}

}  // namespace

namespace views {

std::optional<uint32_t> shown_place(const ComponentsView& core, const std::vector<uint32_t>& places) {
    if (places.empty()) return std::nullopt;
    if (places.size() == 1) return places.front();
    bool any_cells = false;
    for (Key k = 0; k < core.slot_end() && !any_cells; ++k)
        if (const Node* n = core.node_store().find_full(k)) any_cells = n->tag == ops::Tag::Cell;
    if (!any_cells) return places.back();
    for (size_t i = places.size(); i-- > 0;) {
        auto k = core.key(places[i]);
        if (!k) return places[i];
        bool hidden = false;
        for (Key child = *k, at = core.node(*k).parent; at != NO_KEY && !hidden; child = at, at = core.node(at).parent)
            hidden = core.node(at).list() && render_place_in_freed_row(core, at, child);
        if (!hidden) return places[i];
    }
    return places.back();
}

void forget_render_place(const ComponentsView& core, uint32_t id) {
    views::Renders& r = core.comps().renders;
    auto found = r.places.find(id);
    if (found == r.places.end()) return;
    views::RenderSlotKey slot_key = views::slot_key_of(*found->second);
    r.places.erase(found);
    std::optional<uint32_t> holder;
    auto slot = r.slots.find(slot_key);
    if (slot != r.slots.end()) {
        if (shown_place(core, slot->second.places) == std::optional<uint32_t>(id)) holder = slot->second.holder;
        std::erase(slot->second.places, id);
    }
    r.pending.push_back(slot_key);
    if (!holder) return;
    if (auto k = core.key(*holder); k && core.node(*k).parent != NO_KEY) core.unlink(*k, true);
}

void remove_render_holder(const ComponentsView& core, uint32_t id, bool forget) {
    views::Renders& r = core.comps().renders;
    auto found = r.holders.find(id);
    if (found == r.holders.end()) {
        if (!forget) core.detach_id(id);
        return;
    }
    views::RenderSlotKey slot_key = found->second;
    if (forget) r.holders.erase(found);
    if (auto slot = r.slots.find(slot_key); slot != r.slots.end() && slot->second.holder == std::optional<uint32_t>(id))
        slot->second.holder.reset();
    if (!forget) core.detach_id(id);
}

}  // namespace views

}  // namespace kiv_core::core
