#include "kiv-base/menu/event.h"

#include "kiv-base/lib/event_payload.h"

#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"

#include <string>

namespace kiv_base::menu {

KIV_EVENTS_DEFINE(MenuEvent, KIV_MENU_EVENTS)

void emit_menu(uint32_t emitter, MenuEvent event) {
    kiv_core::element::reactive::emit(emitter, std::make_unique<MenuEvent>(std::move(event)));
}

}  // namespace kiv_base::menu
