#include "kiv-base/plot/cell.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kiv_base::plot {

std::optional<scale::Domain> cell::cell_extent(std::span<const CellEntry> entries) {
    scale::Extent fold;
    for (const CellEntry& e : entries) {
        if (!e.values.handle().live()) continue;
        const Shared<double> values = e.values.get();
        if (values) fold.add(*values);
    }
    return fold.result();
}

Shared<SharedString> band_categories(std::span<const cell::CellEntry> entries, Axis axis) {
    if (axis == Axis::Y2) return nullptr;
    bool supplied = false;
    std::vector<SharedString> out;
    std::unordered_set<std::string_view> seen;
    for (const cell::CellEntry& e : entries) {
        const auto& list = axis == Axis::X ? e.x : e.y;
        if (!list.handle().live()) continue;
        const Shared<SharedString> names = list.get();
        if (!names) continue;
        supplied = true;
        for (const SharedString& n : *names)
            if (!n.empty() && seen.insert(n.view()).second) out.push_back(n);
    }
    if (!supplied) return nullptr;
    return share(std::move(out));
}

}  // namespace kiv_base::plot

// --- the cell mark's geometry ---

namespace kiv_base::plot::cell {

std::optional<std::vector<std::optional<uint32_t>>> indices(const Shared<SharedString>& texts,
                                                            const Shared<SharedString>& domain) {
    if (!texts || !domain) return std::nullopt;
    std::unordered_map<std::string_view, uint32_t> first;
    first.reserve(domain->size());
    for (size_t i = 0; i < domain->size() && i < UINT32_MAX; ++i)
        first.emplace((*domain)[i].view(), static_cast<uint32_t>(i));
    std::vector<std::optional<uint32_t>> out;
    out.reserve(texts->size());
    for (const SharedString& t : *texts) {
        const auto found = first.find(t.view());
        out.push_back(found == first.end() ? std::nullopt : std::optional<uint32_t>(found->second));
    }
    return out;
}

std::optional<std::pair<float, float>> band_span(size_t index, size_t count, float start, float extent, float inner,
                                                 float outer, std::optional<float> max, bool reverse) {
    if (index >= count) return std::nullopt;
    const float c = static_cast<float>(count);
    const float step = extent / std::max(c - inner + 2.0f * outer, 1.0f);
    const float offset = start + (extent - (c - inner) * step) * 0.5f;
    const float bandwidth = (1.0f - inner) * step;
    const float width = max ? std::min(bandwidth, *max) : bandwidth;
    const size_t k = reverse ? count - 1 - index : index;
    return std::pair{offset + step * static_cast<float>(k) + (bandwidth - width) * 0.5f, width};
}

std::optional<uint32_t> cell_at(std::span<const PlacedCell> cells, Point at, float radius) {
    std::optional<uint32_t> best;
    float nearest = 0.0f;
    for (const PlacedCell& c : cells) {
        const float dx = std::max({c.rect.x - at.x, at.x - (c.rect.x + c.rect.w), 0.0f});
        const float dy = std::max({c.rect.y - at.y, at.y - (c.rect.y + c.rect.h), 0.0f});
        const float d = std::hypot(dx, dy);
        if (!(d <= radius)) continue;
        if (!best || d < nearest) {
            best = c.row;
            nearest = d;
        }
    }
    return best;
}

bool is_dark(const scale::Hsla& color) {
    const kiv_core::color::Rgba rgb = kiv_core::color::Rgba::from(color);
    const auto linear = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    const float r = linear(rgb.r), g = linear(rgb.g), b = linear(rgb.b);
    const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    const float lightness = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    return lightness < 0.65f;
}

}  // namespace kiv_base::plot::cell
