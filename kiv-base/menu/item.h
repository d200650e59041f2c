#pragma once
// The rows of a menu. `MenuItem` is the selectable row: it registers with the menu's item registry
// so the keyboard walker reaches it, becomes the active item while it has focus, closes a sibling
// submenu that is open when the pointer or the focus arrives, and on a press emits "select" and asks
// the menu to close (unless `closeOnSelect` is false). It can carry a check state: its role, its
// accessibility state, an optional indicator element, and in character cells a drawn mark. In a
// bottom sheet, where one level is on show at a time, it hides while its level is not the one on
// show. `MenuSeparator` is the divider between groups of items: never focused, never walked to, a
// rule in character cells.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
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
using kiv_core::ops::AccessibilityRole;

#define KIV_MENU_ITEM_PROPS(X)                                                                               \
    X(value, disabled, "disabled", bool, false, "boolean")                                                   \
    X(value, checked, "checked", std::optional<bool>, std::nullopt, "boolean")                               \
    X(value, checked_style, "checkedStyle", Style, Style{}, "Style")                                         \
    X(value, role, "role", std::optional<AccessibilityRole>, std::nullopt, "AccessibilityRole")              \
    X(value, close_on_select, "closeOnSelect", bool, true, "boolean")                                        \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "string") \
    X(value, indicator_class, "indicatorClass", std::optional<SharedString>, std::nullopt, "string")         \
    X(value, indicator_style, "indicatorStyle", Style, Style{}, "Style")                                     \
    X(slot, indicator, "indicator")                                                                          \
    X(children, children, "children")

struct MenuItemProps {
    KIV_PROPS_RECORD(MenuItemProps, KIV_MENU_ITEM_PROPS)
};

// "select", without data.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_MENU_ITEM_EVENTS(X) X(Select, selected, "select", "void", "value", ())

struct MenuItemEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(MenuItemEvent, KIV_MENU_ITEM_EVENTS)
    Kind kind = Kind::Select;
};

struct MenuItem {
    using Props = MenuItemProps;
    using Event = MenuItemEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::MenuItem";
    static ElNode view(Props& props, uint32_t emitter);
};

struct MenuSeparator {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::MenuSeparator";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::menu
