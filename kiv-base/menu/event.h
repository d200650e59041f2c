#pragma once
// The events of the menu and of the context menu: every open change they ask for ("openChange"),
// the panel having opened and closed ("open", "close"), a dismissal ("cancel"), and where the
// engine placed the desktop panel ("position").

#include "kiv-base/kit/popup/event.h"

#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kiv_base::menu {

using kiv_base::popup::OpenChangeReason;
using kiv_core::ops::Placement;

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_MENU_EVENTS(X)                              \
    KIV_POPUP_OPEN_CHANGE_EVENT(X)                      \
    X(Open, opened, "open", "void", "value", ())        \
    X(Close, closed, "close", "void", "value", ())      \
    X(Cancel, cancelled, "cancel", "void", "value", ()) \
    KIV_POPUP_POSITION_EVENT(X)

struct MenuEvent : popup::PlacedPopupEvent {
    KIV_EVENTS_RECORD(MenuEvent, KIV_MENU_EVENTS)
    Kind kind = Kind::Open;

    MenuEvent() : PlacedPopupEvent(OpenChangeReason::TriggerPress) {}
    explicit MenuEvent(Kind k) : PlacedPopupEvent(OpenChangeReason::TriggerPress), kind(k) {}
};

// The component's open request, taking the wanted flag and the reason.
using Request = std::shared_ptr<const std::function<void(bool, OpenChangeReason)>>;
// Emits one of the component's events.
using Emit = std::shared_ptr<const std::function<void(MenuEvent)>>;

// Queues the event for the component instance.
void emit_menu(uint32_t emitter, MenuEvent event);

}  // namespace kiv_base::menu
