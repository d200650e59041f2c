#pragma once
// A menu level inside a menu: a trigger row in its parent level that opens a level of its own. On a
// desktop the row joins the parent level's keyboard walk and opens the submenu on pointer entry, a
// press, Right, Enter and Space; its items show in a panel beside the row, and Left or Escape go
// back. In a bottom sheet the row drills down: the parent level's rows hide and the submenu's items
// show in their place, headed by an optional back row. Every change of the submenu's open flag that
// follows a new request reaches the owner as "openChange".

#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::menu {

using kiv_base::popup::OpenChangeReason;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::prop::Prop;

#define KIV_SUBMENU_PROPS(X)                               \
    X(value, disabled, "disabled", bool, false, "boolean") \
    X(value, offset, "offset", float, 0.0f, "number")      \
    X(slot, trigger, "trigger")                            \
    X(slot, back, "back")                                  \
    X(children, children, "children")

struct SubmenuProps {
    KIV_PROPS_RECORD(SubmenuProps, KIV_SUBMENU_PROPS)
};

// "openChange" with the flag and the reason.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_SUBMENU_EVENTS(X)                                                                         \
    X(OpenChange, open_change, "openChange", "", "event", ((bool, open), (OpenChangeReason, reason)), \
      (put, "open", open), (made, "reason", popup::reason_to_js(reason, host)))

struct SubmenuEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(SubmenuEvent, KIV_SUBMENU_EVENTS)
    Kind kind = Kind::OpenChange;
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;

    SubmenuEvent() = default;
    SubmenuEvent(bool o, OpenChangeReason r) : open(o), reason(r) {}
};

struct Submenu {
    using Props = SubmenuProps;
    using Event = SubmenuEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::Submenu";
    // Its items are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::menu
