#include "kiv-base/menu/event.h"

#include "kiv-core/element/reactive/runtime.h"

#include <string>

namespace kiv_base::menu {

void emit_menu(uint32_t emitter, MenuEvent event) {
    kiv_core::element::reactive::emit(emitter, std::make_unique<MenuEvent>(std::move(event)));
}

}  // namespace kiv_base::menu
