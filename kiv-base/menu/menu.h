#pragma once
// The drop-down menu: a trigger and a panel of items, separators and submenus that opens from it. A
// press on the trigger opens and closes the panel; while the trigger has focus and the menu is
// closed, Enter and Space open it with the first item highlighted, Down too and Up with the last one
// (except in a vertical bar, whose arrows stay with the bar). Inside a bar such as a toolbar the
// trigger is a member of the bar's ring, and while one menu of the bar is open the pointer moving
// onto another menu's trigger switches to that menu. The panel itself is the menu surface.

#include "kiv-base/kit/popup/part_props.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/menu/event.h"

#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/keywords.h"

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
using kiv_core::ops::Align;

// The props of the menu's panel, its trigger and its children, which the context menu takes too.
#define KIV_MENU_PANEL_PROPS(X)                                                                           \
    X(value, offset, "offset", float, 0.0f, "number")                                                     \
    X(value, margin, "margin", float, 0.0f, "number")                                                     \
    KIV_POPUP_PART_PROPS(X)                                                                               \
    X(value, backdrop_class, "backdropClass", std::optional<SharedString>, std::nullopt, "string")        \
    X(value, backdrop_style, "backdropStyle", Style, Style{}, "Style")                                    \
    X(slot, trigger, "trigger")                                                                           \
    X(children, children, "children")

#define KIV_MENU_PROPS(X)                                                       \
    X(value, open, "open", std::optional<bool>, std::nullopt, "boolean")        \
    X(value, default_open, "defaultOpen", bool, false, "boolean")               \
    X(value, placement, "placement", Placement, Placement::Bottom, "Placement") \
    X(value, align, "align", Align, Align::Start, "Align")                      \
    KIV_MENU_PANEL_PROPS(X)

struct MenuProps {
    KIV_PROPS_RECORD(MenuProps, KIV_MENU_PROPS)
};

struct Menu {
    using Props = MenuProps;
    using Event = MenuEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::Menu";
    // Its items are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::menu
