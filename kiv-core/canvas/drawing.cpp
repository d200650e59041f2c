#include "kiv-core/canvas/drawing.h"

#include <algorithm>

namespace kiv_core::canvas {

uint32_t path_code(const PathOp& op) { return 8 + static_cast<uint32_t>(op.index()); }

uint32_t op_code(const CanvasOp& op) {
    const size_t i = op.index();
    if (std::holds_alternative<op::Path>(op)) return path_code(std::get<op::Path>(op).segment);
    constexpr size_t PATH = 8, FONT_VARIANT = 29;
    // Before the path operation the variant number is the code; after it the ten path codes are
    // skipped, and the numeric font variant, added last to the script protocol, has code 43.
    if (i < PATH) return static_cast<uint32_t>(i);
    if (i == FONT_VARIANT) return 43;
    if (i < FONT_VARIANT) return static_cast<uint32_t>(i + 9);
    return static_cast<uint32_t>(i + 8);
}

bool SharedPath::operator==(const SharedPath& o) const {
    if (ops == o.ops) return true;
    if (!ops || !o.ops) return false;
    return *ops == *o.ops;
}

bool SharedDash::operator==(const SharedDash& o) const {
    if (values == o.values) return true;
    const size_t a = values ? values->size() : 0, b = o.values ? o.values->size() : 0;
    if (a != b) return false;
    for (size_t i = 0; i < a; ++i)
        if (!((*values)[i] == (*o.values)[i])) return false;
    return true;
}

uint32_t Drawing::slot(uint32_t node_id) {
    auto found = std::find(slots.begin(), slots.end(), node_id);
    if (found != slots.end()) return static_cast<uint32_t>(found - slots.begin());
    slots.push_back(node_id);
    return static_cast<uint32_t>(slots.size() - 1);
}

bool Drawing::paints_background() const {
    return std::any_of(paints.begin(), paints.end(), [](const auto& p) {
        return std::holds_alternative<view_paint::Background>(p.second);
    });
}

std::optional<view_paint::Fit> Drawing::fit() const {
    for (const auto& [index, paint] : paints)
        if (auto f = std::get_if<view_paint::Fit>(&paint)) return *f;
    return std::nullopt;
}

bool Drawing::operator==(const Drawing& o) const {
    return ops == o.ops && slots == o.slots && nodes == o.nodes && paints == o.paints;
}

}  // namespace kiv_core::canvas
