#pragma once
// A toolbar: a bar of controls laid out along one axis, with labelled groups and separators between
// them. The toolbar owns the focus ring of its bar and publishes it with its axis and disabled flag;
// the library's controls inside it (also inside its groups) join the ring by themselves, so the arrow
// keys of its axis move across all of them and Tab reaches exactly one.

#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::toolbar {

using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;
using kiv_core::element::PropError;
using kiv_core::geometry::Axis;
using Label = std::optional<kiv_core::element::SharedString>;

// `axis` is read once, when the toolbar is built.
#define KIV_TOOLBAR_PROPS(X)                                                     \
    X(value, axis, "axis", Axis, Axis::Horizontal, "")                           \
    X(value, disabled, "disabled", bool, false, "")                              \
    X(value, accessibility_label, "accessibilityLabel", Label, std::nullopt, "") \
    X(children, children, "children")

struct ToolbarProps {
    KIV_PROPS_RECORD(ToolbarProps, KIV_TOOLBAR_PROPS)
};

struct Toolbar {
    using Props = ToolbarProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::toolbar::Toolbar";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

#define KIV_TOOLBAR_GROUP_PROPS(X)                                               \
    X(value, disabled, "disabled", bool, false, "")                              \
    X(value, accessibility_label, "accessibilityLabel", Label, std::nullopt, "") \
    X(children, children, "children")

struct ToolbarGroupProps {
    KIV_PROPS_RECORD(ToolbarGroupProps, KIV_TOOLBAR_GROUP_PROPS)
};

struct ToolbarGroup {
    using Props = ToolbarGroupProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::toolbar::ToolbarGroup";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

struct ToolbarSeparator {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::toolbar::ToolbarSeparator";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

// Whether a vertical separator laid out at `x` opens a row of its toolbar: it then keeps its cell
// but is not drawn.
bool opens_row(float x, float cell_width);

}  // namespace kiv_base::toolbar
