#pragma once
// The drawing a canvas node hands the platform: the placeholders a painter left in it (fill and
// stroke that follow the element's style, the fit of a view box, the element's background) are
// resolved from the node's style and size at the moment the drawing is mounted.

#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/nodes_view.h"
#include "kiv-core/style/style.h"

#include <memory>
#include <vector>

namespace kiv_core::canvas {
class Drawing;
}
namespace kiv_core::effects {
struct Gradient;
}

namespace kiv_core::core {

class Core;

// The node's paint with every unset field taken from its nearest ancestor that sets it.
style::PaintStyle resolved_paint(const NodesView& core, Key key);

// The drawing with its placeholders resolved for the node; a drawing without placeholders, or
// whose placeholders all resolve to the operations recorded in their place, is handed back as it
// is (the same shared drawing, its placeholder list kept: the platform reads only the operations).
std::shared_ptr<const canvas::Drawing> mounted_drawing(const NodesView& core, Key key,
                                                       const std::shared_ptr<const canvas::Drawing>& drawing);

}  // namespace kiv_core::core
