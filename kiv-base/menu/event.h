#pragma once
// The events of the menu and of the context menu: every open change they ask for ("openChange"),
// the panel having opened and closed ("open", "close"), a dismissal ("cancel"), and where the
// engine placed the desktop panel ("position").

#include "kiv-base/popup/reason.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kiv_base::menu {

using kiv_base::popup::OpenChangeReason;
using kiv_core::ops::Placement;

struct MenuEvent : kiv_core::element::builder::AnyEvent {
    enum class Kind : uint8_t { OpenChange = 0, Open = 1, Close = 2, Cancel = 3, Position = 4 };
    Kind kind = Kind::Open;
    // "openChange": the flag wanted, and why.
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;
    // "position": the side the engine used, the panel's rectangle and the room it had.
    Placement placement = Placement::Bottom;
    float x = 0, y = 0, width = 0, height = 0;
    float available_width = 0, available_height = 0;

    MenuEvent() = default;
    explicit MenuEvent(Kind k) : kind(k) {}
    static MenuEvent open_change(bool wanted, OpenChangeReason why);
    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override;
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

// The component's open request, taking the wanted flag and the reason.
using Request = std::shared_ptr<const std::function<void(bool, OpenChangeReason)>>;
// Emits one of the component's events.
using Emit = std::shared_ptr<const std::function<void(MenuEvent)>>;

// Queues the event for the component instance.
void emit_menu(uint32_t emitter, MenuEvent event);

}  // namespace kiv_base::menu
