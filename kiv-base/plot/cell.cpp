#include "kiv-base/plot/cell.h"

#include <algorithm>
#include <string_view>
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
