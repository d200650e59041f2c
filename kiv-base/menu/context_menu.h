#pragma once
// The context menu: a menu that opens where the user asks for one on its trigger region, at the
// pointer on a secondary click (or the accessibility show-menu action, which also highlights the
// first item), and at the finger after a long press of one direct touch. Once open it is the same
// panel as the drop-down menu's. While `disabled` holds, nothing opens it.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/menu/event.h"
#include "kiv-base/menu/menu.h"

#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::menu {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;

#define KIV_CONTEXT_MENU_PROPS(X)                                        \
    X(value, open, "open", std::optional<bool>, std::nullopt, "boolean") \
    X(value, disabled, "disabled", bool, false, "boolean")               \
    KIV_MENU_PANEL_PROPS(X)

struct ContextMenuProps {
    KIV_PROPS_RECORD(ContextMenuProps, KIV_CONTEXT_MENU_PROPS)
};

struct ContextMenu {
    using Props = ContextMenuProps;
    using Event = MenuEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::ContextMenu";
    // Its items are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::menu
