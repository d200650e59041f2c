#include "kiv-base/editor/types.h"

#include <tuple>

#include "kiv-base/kit/sort/sort.h"

namespace kiv_base::editor::types {

void Selections::normalize() {
    if (list.empty()) {
        list.push_back(Selection::caret(0));
        primary = 0;
        return;
    }
    primary = std::min<uint64_t>(primary, list.size() - 1);
    const std::vector<Selection>& in = list;
    const sort::Order order = sort::sorted_order(in.size(), [&](size_t i, size_t j) -> sort::Comparison {
        const auto a = std::make_tuple(in[i].start(), in[i].end());
        const auto b = std::make_tuple(in[j].start(), in[j].end());
        return a < b ? -1 : (b < a ? 1 : 0);
    });
    std::vector<Selection> out;
    out.reserve(in.size());
    uint64_t new_primary = 0;
    for (const size_t index : order) {
        const Selection& s = in[index];
        const bool is_primary = index == primary;
        if (!out.empty()) {
            Selection& p = out.back();
            const uint64_t lo = s.start();
            const uint64_t hi = s.end();
            const uint64_t plo = p.start();
            const uint64_t phi = p.end();
            if (lo < phi || (lo == plo && plo == phi && phi == hi)) {
                const uint64_t mlo = std::min(plo, lo);
                const uint64_t mhi = std::max(phi, hi);
                const bool backward = is_primary ? s.backward() : p.backward();
                p = backward ? Selection::span(mhi, mlo) : Selection::span(mlo, mhi);
                if (is_primary) new_primary = out.size() - 1;
                continue;
            }
        }
        out.push_back(s);
        if (is_primary) new_primary = out.size() - 1;
    }
    list = std::move(out);
    primary = new_primary;
}

}  // namespace kiv_base::editor::types
