#pragma once
// A drop target given by a script (`movePanel`): a group, and with a side a split beside that node
// instead of a place in its tab bar; an index, whether to activate the panel, and the new group's
// size. It converts into the pane tree's insert.

#include "kiv-base/dock/layout/tree.h"
#include "kiv-core/element/value.h"
#include "kiv-core/ops/keywords.h"

#include <optional>

namespace kiv_base::dock::dock_area {

struct DockTarget {
    layout::NodeId group = 0;
    std::optional<kiv_core::ops::Placement> side;
    std::optional<size_t> index;
    std::optional<bool> activate;
    std::optional<layout::Points> size;
    bool operator==(const DockTarget&) const = default;

    // With a side, a split beside `group` (a size that is not finite and positive counts as
    // absent); without, a tab insert that activates the panel unless told otherwise.
    layout::Insert to_insert() const;
};

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::dock::dock_area::DockTarget> {
    static Decoded<kiv_base::dock::dock_area::DockTarget> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
