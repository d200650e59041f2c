#pragma once
// Builders and a one-line notation for pane trees, for the dock area's model tests: `tabs` and
// `split` make nodes with given ids, `describe` prints a node as, for example,
// "H1[T2(a*,b):100,V3[T4(c*):-,T5(d*):-]:-]" (axis and id, children with their sizes, "-" for a
// flexible share; a tab group's active panel is starred).

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/layout/tree.h"
#include "kiv-base/dock/value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::testing {
class WidgetStage;
}
namespace kiv_base::dock::dock_area {
struct DockAreaApi;
}

namespace kiv_base::dock::testing {

using layout::Axis;
using layout::NodeId;
using layout::PaneNode;
using layout::PaneTree;
using layout::PanelId;
using layout::Points;

using Sizes = std::vector<std::optional<Points>>;
inline constexpr std::optional<Points> FLEX = std::nullopt;
inline std::optional<Points> pt(float v) { return Points(v); }

PaneNode tabs(NodeId id, std::vector<std::string> panels, size_t active = 0);
PaneNode split(NodeId id, Axis axis, std::vector<PaneNode> children, Sizes sizes = {});
inline PaneNode hsplit(NodeId id, std::vector<PaneNode> children, Sizes sizes = {}) {
    return split(id, Axis::Horizontal, std::move(children), std::move(sizes));
}
inline PaneNode vsplit(NodeId id, std::vector<PaneNode> children, Sizes sizes = {}) {
    return split(id, Axis::Vertical, std::move(children), std::move(sizes));
}

std::string describe(const PaneNode& node);
std::string describe(const PaneTree& tree);
// The center, then each dock as "left=…", "right=…", "bottom=…" with its size, open and collapsible.
std::string describe(const area::Area& area);

// Ids of the nodes below, depth-first pre-order.
std::vector<NodeId> ids_of(const PaneNode& node);

// Reads a layout from JSON text through the decoder; fails the test on a decoding error.
value::DockAreaLayout layout_of(std::string_view json);
// Decoding's error message, or "decoded" when it decodes.
std::string layout_error(std::string_view json);

// Moves the id counter past every id the test writes by hand.
void reserve_test_ids();

// Runs `f` with the mounted area's native methods on the engine thread, as a ref's owner calls
// them, then settles unless told not to.
bool dock_api(kiv_base::testing::WidgetStage& stage, const std::function<void(const dock_area::DockAreaApi&)>& f,
              bool settle = true);

}  // namespace kiv_base::dock::testing
