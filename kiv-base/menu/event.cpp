#include "kiv-base/menu/event.h"

#include "kiv-core/element/reactive/runtime.h"

#include <string>

namespace kiv_base::menu {

namespace {

constexpr std::string_view MENU_EVENTS[] = {"openChange", "open", "close", "cancel", "position"};

}  // namespace

MenuEvent MenuEvent::open_change(bool wanted, OpenChangeReason why) {
    return asking(MenuEvent(Kind::OpenChange), wanted, why);
}

std::vector<kiv_core::element::component::EventSpec> MenuEvent::spec(kiv_core::element::component::TsTypes&) {
    return popup::event_rows(MENU_EVENTS);
}

std::string_view MenuEvent::name() const { return MENU_EVENTS[static_cast<uint8_t>(kind)]; }

tl::expected<kiv_core::element::js::JsOwned, std::string> MenuEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    return placed_js(host, kind == Kind::OpenChange, kind == Kind::Position);
}

void emit_menu(uint32_t emitter, MenuEvent event) {
    kiv_core::element::reactive::emit(emitter, std::make_unique<MenuEvent>(std::move(event)));
}

}  // namespace kiv_base::menu
