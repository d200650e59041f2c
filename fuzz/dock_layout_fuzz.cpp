// Dock layouts from any bytes: the first eight bytes steer edits, the rest is read as layout JSON.
// A document that decodes becomes a working layout in normal form (one size per child, no empty
// container or single-child split below a root, no same-axis nesting, active indices in range,
// unique ids and panels, nesting within the limit); random edits keep it so; and its encoding
// decodes again into an equal layout. The same bytes also go through the decoders of a script's drop
// target and of the panel options: each decodes or says why, and a target's insert keeps its
// group and never carries a length that is not finite and positive. Finally the layout's groups are
// laid out in zones shaped by the steering bytes, with the compact strip over all of them, and a
// drag's pointer resolved over them at places the bytes pick (NaN included): a target names a group
// of the layout at an index it can take, never the dragged tab's own single-panel group by an edge
// or its own centre, and moving the panel there keeps the layout in normal form with every panel.
#include "kiv-base/dock/area.h"
#include "kiv-base/dock/dock_area/drag.h"
#include "kiv-base/dock/dock_area/options.h"
#include "kiv-base/dock/dock_area/target.h"
#include "kiv-base/dock/value.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using kiv_base::dock::Area;
using kiv_base::dock::DockPlacement;
using kiv_base::dock::layout::Insert;
using kiv_base::dock::layout::NodeId;
using kiv_base::dock::layout::PaneNode;
using kiv_base::dock::layout::PaneTree;
using kiv_base::dock::layout::PanelId;
using kiv_base::dock::layout::Placement;
using kiv_base::dock::layout::Points;

namespace {

void check_node(const PaneNode& node, bool is_root, bool collapses, std::unordered_set<NodeId>& ids,
                std::unordered_set<PanelId>& panels) {
    if (!ids.insert(node.id).second) std::abort();
    if (const auto* t = node.as_tabs()) {
        if (!is_root && t->panels.empty()) std::abort();
        if (t->active_ix > (t->panels.empty() ? 0 : t->panels.size() - 1)) std::abort();
        for (const PanelId& p : t->panels)
            if (!panels.insert(p).second) std::abort();
        return;
    }
    const auto& s = *node.as_split();
    if (s.sizes.size() != s.children.size()) std::abort();
    if (is_root && collapses && s.children.size() == 1) std::abort();
    for (const PaneNode& child : s.children) {
        if (child.is_empty()) std::abort();
        if (const auto* inner = child.as_split()) {
            if (inner->children.size() == 1 || inner->axis == s.axis) std::abort();
        }
        check_node(child, false, collapses, ids, panels);
    }
}

void check_area(const Area& area) {
    std::unordered_set<NodeId> ids;
    std::unordered_set<PanelId> panels;
    if (!area.center.root.as_split() || area.center.root_collapses) std::abort();
    check_node(area.center.root, true, false, ids, panels);
    int last_rank = -1;
    for (const auto& pane : area.docks) {
        const int rank = kiv_base::dock::state::dock_rank(pane.placement);
        if (rank <= last_rank || !pane.tree.root_collapses) std::abort();
        last_rank = rank;
        if (!(pane.dock.size >= 100.0f) || !std::isfinite(pane.dock.size)) std::abort();
        check_node(pane.tree.root, true, true, ids, panels);
    }
    if (area.depth() > kiv_base::dock::layout::MAX_DEPTH) std::abort();
}

// Any node id of the area, picked by a byte.
NodeId some_node(const Area& area, uint8_t pick) {
    std::vector<NodeId> ids;
    for (const auto& [placement, tree] : area.trees()) {
        std::vector<const PaneNode*> stack{&tree->root};
        while (!stack.empty()) {
            const PaneNode* n = stack.back();
            stack.pop_back();
            ids.push_back(n->id);
            if (const auto* s = n->as_split())
                for (const auto& c : s->children) stack.push_back(&c);
        }
    }
    return ids[pick % ids.size()];
}

PanelId some_panel(const Area& area, uint8_t pick) {
    auto panels = area.panels();
    if (panels.empty() || pick % 4 == 0) return PanelId("fuzz-" + std::to_string(pick));
    return panels[pick % panels.size()];
}

void edit(Area& area, uint8_t op, uint8_t a, uint8_t b) {
    static constexpr DockPlacement placements[] = {DockPlacement::Center, DockPlacement::Left, DockPlacement::Bottom,
                                                   DockPlacement::Right};
    static constexpr Placement sides[] = {Placement::Top, Placement::Bottom, Placement::Left, Placement::Right};
    switch (op % 6) {
        case 0: area.add_panel(some_panel(area, a), placements[b % 4], static_cast<float>(b) * 3.0f); break;
        case 1:
            area.move_panel(some_panel(area, a), Insert{Insert::Tab{some_node(area, b), b % 3, (b & 8) != 0}});
            break;
        case 2:
            area.move_panel(some_panel(area, a),
                            Insert{Insert::Split{some_node(area, b), sides[b % 4],
                                                 b & 16 ? std::optional<Points>(Points(b - 100.0f)) : std::nullopt}});
            break;
        case 3: area.remove_panel(some_panel(area, a).view()); break;
        case 4: area.select_panel(some_panel(area, a).view()); break;
        case 5: {
            const NodeId id = some_node(area, a);
            if (auto shape = area.shape(id); shape && shape->value.index() == 0) {
                std::vector<std::optional<Points>> sizes(std::get<0>(shape->value).children.size());
                for (size_t i = 0; i < sizes.size(); ++i)
                    if ((b >> (i % 8)) & 1) sizes[i] = Points(static_cast<float>(b) + 1.0f);
                area.set_split_sizes(id, sizes);
            }
            break;
        }
    }
}

void check_other_decoders(std::string_view text) {
    using kiv_core::element::Json;
    if (text.size() > 65536) return;
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return;
    auto target = kiv_core::element::json_host::from_json<kiv_base::dock::dock_area::DockTarget>(doc);
    if (!target) {
        if (target.error().message().empty()) std::abort();
    } else {
        const Insert insert = target->to_insert();
        if (insert.target() != target->group) std::abort();
        if (const auto* split = std::get_if<Insert::Split>(&insert.value)) {
            if (!target->side) std::abort();
            if (split->size && !(std::isfinite(split->size->value) && split->size->value > 0.0f)) std::abort();
        } else if (target->side) {
            std::abort();
        }
    }
    auto options = kiv_core::element::json_host::from_json<std::vector<kiv_base::dock::dock_area::DockPanelOptions>>(doc);
    if (!options) {
        if (options.error().message().empty()) std::abort();
    } else if (!doc.is_array() || options->size() != doc.size()) {
        std::abort();
    }
}


// Zones for every group of the area, sized and placed by the steering bytes, and the compact strip.
std::vector<kiv_base::dock::dock_area::Zone> drop_zones(const Area& area, const uint8_t* steer) {
    using kiv_base::dock::dock_area::DragBounds;
    using kiv_base::dock::dock_area::Zone;
    const auto box = [](float x, float y, float w, float h) { return DragBounds{{Points(x), Points(y)}, {Points(w), Points(h)}}; };
    std::vector<Zone> zones;
    const float w = 20.0f + float(steer[0] % 200), h = 20.0f + float(steer[1] % 200), bar = float(steer[2] % 40);
    const bool vertical_bars = (steer[3] & 1) != 0;
    size_t i = 0;
    for (const auto& group : area.groups()) {
        const float x = float(i % 4) * w, y = float(i / 4) * (h + bar);
        Zone zone;
        zone.group = group.id;
        zone.bar = vertical_bars ? box(x, y, bar, h) : box(x, y, w, bar);
        if ((steer[4] >> (i % 8)) & 1) zone.body = box(x, y + bar, w, h);
        const float step = group.panels.empty() ? 0.0f : w / float(group.panels.size());
        for (size_t t = 0; t < group.panels.size(); ++t)
            zone.tabs.emplace_back(group.panels[t], box(x + float(t) * step, y, step, bar));
        zones.push_back(std::move(zone));
        ++i;
    }
    Zone strip;
    strip.bar = box(-500.0f, -40.0f, 500.0f, 40.0f);
    const auto all = area.panels();
    for (size_t t = 0; t < all.size(); ++t) strip.tabs.emplace_back(all[t], box(-500.0f + float(t) * 7.0f, -40.0f, 7.0f, 40.0f));
    if (steer[5] & 1) zones.push_back(std::move(strip));
    return zones;
}

void check_drops(const Area& area, const uint8_t* steer) {
    using namespace kiv_base::dock::dock_area;
    const auto panels = area.panels();
    if (panels.empty()) return;
    const auto zones = drop_zones(area, steer);
    DropFacts facts;
    facts.locked = (steer[6] & 3) == 3;
    facts.zoomed = (steer[6] & 12) == 12;
    facts.panel_count = [&area](NodeId g) -> std::optional<size_t> {
        const auto found = area.group(g);
        if (!found) return std::nullopt;
        return found->panels.size();
    };
    facts.group_of = [&area](std::string_view panel) -> std::optional<std::pair<NodeId, std::vector<PanelId>>> {
        for (const auto& [placement, tree] : area.trees())
            if (const auto id = tree->find_panel_node(panel))
                if (const auto g = area.group(*id)) return std::make_pair(g->id, g->panels);
        return std::nullopt;
    };
    const PanelId dragged = panels[steer[7] % panels.size()];
    const auto from = facts.group_of(dragged.view());
    const TabDrag drag{dragged, from ? std::optional<NodeId>(from->first) : std::nullopt, 0, 0, std::nullopt};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t k = 0; k < 8; ++k) {
        const uint8_t a = steer[k], b = steer[(k + 3) % 8];
        float x = float(a) * 3.0f - 520.0f, y = float(b) * 4.0f - 50.0f;
        if (a == 255) x = nan;
        if (b == 255) y = std::numeric_limits<float>::infinity();
        const auto at = resolve_drop(zones, drag, x, y, facts);
        if (!at) continue;
        if (facts.locked || std::isnan(x) || std::isnan(y)) std::abort();
        const auto count = facts.panel_count(at->group);
        if (!count) std::abort();
        if (at->side) {
            if (at->index) std::abort();
            if (facts.zoomed) std::abort();
            if (drag.from == at->group && *count == 1) std::abort();
        } else {
            if (at->index && *at->index > *count) std::abort();
            if (!at->index && drag.from == at->group) std::abort();
        }
        Area moved = area;
        (void)moved.move_panel(dragged, at->to_insert());
        check_area(moved);
        auto before = area.panels(), after = moved.panels();
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        if (before != after) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
    check_other_decoders(text);
    auto decoded = kiv_base::dock::value::layout_from_json_text(text);
    if (!decoded) {
        if (decoded.error().message().empty()) std::abort();
        return 0;
    }
    Area area = Area::from_layout(*decoded);
    check_area(area);
    for (size_t i = 0; i + 2 < 8; i += 3) {
        edit(area, data[i], data[i + 1], data[i + 2]);
        check_area(area);
    }
    check_drops(area, data);
    const std::string encoded = kiv_base::dock::value::layout_to_json(area.to_layout()).dump();
    auto again = kiv_base::dock::value::layout_from_json_text(encoded);
    if (!again) std::abort();
    if (!(Area::from_layout(*again) == area)) std::abort();
    return 0;
}
