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

struct MenuEvent : popup::NamedPopupEvent<MenuEvent, popup::PlacedPopupEvent> {
    enum class Kind : uint8_t { OpenChange = 0, Open = 1, Close = 2, Cancel = 3, Position = 4 };
    static constexpr std::string_view NAMES[] = {"openChange", "open", "close", "cancel", "position"};
    Kind kind = Kind::Open;

    MenuEvent() : NamedPopupEvent(OpenChangeReason::TriggerPress) {}
    explicit MenuEvent(Kind k) : NamedPopupEvent(OpenChangeReason::TriggerPress), kind(k) {}
};

// The component's open request, taking the wanted flag and the reason.
using Request = std::shared_ptr<const std::function<void(bool, OpenChangeReason)>>;
// Emits one of the component's events.
using Emit = std::shared_ptr<const std::function<void(MenuEvent)>>;

// Queues the event for the component instance.
void emit_menu(uint32_t emitter, MenuEvent event);

}  // namespace kiv_base::menu
