#pragma once
// The overview ruler: a 14-point strip along the editor's right edge showing, scaled to the
// viewport, where the decorations that ask for it lie in the whole text; display only.

#include "kiv-base/editor/controller.h"

#include "kiv-core/element/builder/el_node.h"

namespace kiv_base::editor::view {

kiv_core::element::builder::ElNode overview_ruler(const Ed& ed);

}  // namespace kiv_base::editor::view
