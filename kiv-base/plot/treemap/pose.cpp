#include "kiv-base/plot/treemap/pose.h"

#include <fmt/format.h>

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kiv_base::plot::treemap::pose {

namespace {

float treemap_mix(float a, float b, float t) { return a + (b - a) * t; }

template <class T>
const T* treemap_entry(const Shared<T>& list, size_t row) {
    return list && row < list->size() ? &(*list)[row] : nullptr;
}

}  // namespace

Spot Spot::scaled(float t) const {
    Spot s = *this;
    const float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    s.rect = {cx + (rect.x0 - cx) * t, cy + (rect.y0 - cy) * t, cx + (rect.x1 - cx) * t, cy + (rect.y1 - cy) * t};
    return s;
}

TreemapPose TreemapPose::of(const layout::Layout& layout, const SpotSources& sources) {
    std::unordered_map<size_t, size_t> top_slot;
    top_slot.reserve(layout.tops.size());
    for (size_t i = 0; i < layout.tops.size(); ++i) top_slot.emplace(layout.tops[i], i);
    std::vector<Spot> spots;
    spots.reserve(layout.nodes.size());
    size_t slot = 0;
    for (size_t k = 0; k < layout.nodes.size(); ++k) {
        const layout::Node& n = layout.nodes[k];
        if (n.depth == 0) {
            auto it = top_slot.find(k);
            slot = it == top_slot.end() ? 0 : it->second;
        }
        Spot s;
        if (sources.ids) {
            const SharedString* id = treemap_entry(sources.ids, n.row);
            s.key = id ? *id : SharedString("");
        } else {
            s.key = SharedString(fmt::format("{}", n.row));
        }
        const SharedString* cls = treemap_entry(n.group ? sources.group_classes : sources.leaf_classes, n.row);
        s.class_name = cls ? *cls : SharedString("");
        const auto* color = treemap_entry(sources.colors, n.row);
        if (color && *color) s.color = *color;
        else if (const auto* shade = treemap_entry(sources.shades, n.row)) s.color = *shade;
        s.row = n.row;
        s.rect = n.rect;
        s.depth = n.depth;
        s.slot = slot;
        s.first = k;
        s.last = n.last;
        s.band = n.band;
        s.group = n.group;
        spots.push_back(std::move(s));
    }
    return TreemapPose{share(std::move(spots))};
}

TreemapPose TreemapPose::lerp(const TreemapPose& from, const TreemapPose& to, float t) {
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(from.spots->size());
    for (size_t i = 0; i < from.spots->size(); ++i) index[(*from.spots)[i].key.view()] = i;  // the last wins
    std::unordered_set<std::string_view> targets;
    targets.reserve(to.spots->size());
    std::vector<Spot> out;
    out.reserve(to.spots->size());
    for (const Spot& b : *to.spots) {
        targets.insert(b.key.view());
        auto it = index.find(b.key.view());
        if (it == index.end()) {
            out.push_back(b.scaled(t));
            continue;
        }
        const Spot& a = (*from.spots)[it->second];
        Spot s = b;
        s.rect = {treemap_mix(a.rect.x0, b.rect.x0, t), treemap_mix(a.rect.y0, b.rect.y0, t),
                  treemap_mix(a.rect.x1, b.rect.x1, t), treemap_mix(a.rect.y1, b.rect.y1, t)};
        if (a.color && b.color) s.color = b.color->mix_oklab(*a.color, t);
        out.push_back(std::move(s));
    }
    for (const Spot& a : *from.spots)
        if (!targets.contains(a.key.view())) out.push_back(a.scaled(1 - t));
    return TreemapPose{share(std::move(out))};
}

}  // namespace kiv_base::plot::treemap::pose
