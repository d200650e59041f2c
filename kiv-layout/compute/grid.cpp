#include "kiv-layout/compute/compute.h"
namespace kiv_layout {
LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
    return compute_flow_root_layout(tree, node, input);
}
}  // namespace kiv_layout
