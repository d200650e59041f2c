#pragma once
// The context menu: a menu that opens where the user asks for one on its trigger region, at the
// pointer on a secondary click (or the accessibility show-menu action, which also highlights the
// first item), and at the finger after a long press of one direct touch. Once open it is the same
// panel as the drop-down menu's. While `disabled` holds, nothing opens it.

#include "kiv-base/lib/props_list.h"
#include "kiv-base/menu/event.h"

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

#define KIV_CONTEXT_MENU_PROPS(X)                                                                         \
    X(value, open, "open", std::optional<bool>, std::nullopt, "boolean")                                  \
    X(value, disabled, "disabled", bool, false, "boolean")                                                \
    X(value, offset, "offset", float, 0.0f, "number")                                                     \
    X(value, margin, "margin", float, 0.0f, "number")                                                     \
    X(value, popup_class, "popupClass", std::optional<SharedString>, std::nullopt, "string")              \
    X(value, popup_style, "popupStyle", Style, Style{}, "Style")                                          \
    X(value, popup_starting_class, "popupStartingClass",                                                  \
      std::optional<SharedString>, std::nullopt, "string")                                                \
    X(value, popup_starting_style, "popupStartingStyle", Style, Style{}, "Style")                         \
    X(value, popup_ending_class, "popupEndingClass", std::optional<SharedString>, std::nullopt, "string") \
    X(value, popup_ending_style, "popupEndingStyle", Style, Style{}, "Style")                             \
    X(value, backdrop_class, "backdropClass", std::optional<SharedString>, std::nullopt, "string")        \
    X(value, backdrop_style, "backdropStyle", Style, Style{}, "Style")                                    \
    X(slot, trigger, "trigger")                                                                           \
    X(children, children, "children")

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
