#include "kiv-base/menu/event.h"

#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"

#include <string>

namespace kiv_base::menu {

MenuEvent MenuEvent::open_change(bool wanted, OpenChangeReason why) {
    MenuEvent e(Kind::OpenChange);
    e.open = wanted;
    e.reason = why;
    return e;
}

std::vector<kiv_core::element::component::EventSpec> MenuEvent::spec(kiv_core::element::component::TsTypes&) {
    using kiv_core::element::component::EventSpec;
    return {EventSpec{"", "openChange", "event", ""}, EventSpec{"void", "open", "value", ""},
            EventSpec{"void", "close", "value", ""}, EventSpec{"void", "cancel", "value", ""},
            EventSpec{"", "position", "event", ""}};
}

std::string_view MenuEvent::name() const {
    static constexpr std::string_view NAMES[] = {"openChange", "open", "close", "cancel", "position"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<kiv_core::element::js::JsOwned, std::string> MenuEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    using kiv_core::element::Json;
    Json data;
    if (kind == Kind::OpenChange) {
        data = Json{{"open", open}, {"reason", std::string(popup::reason_name(reason))}};
    } else if (kind == Kind::Position) {
        data = Json{{"placement", std::string(kiv_core::ops::keyword_name(placement))},
                    {"bounds", Json{{"origin", Json{{"x", x}, {"y", y}}}, {"size", Json{{"width", width}, {"height", height}}}}},
                    {"available", Json{{"width", available_width}, {"height", available_height}}}};
    } else {
        return AnyEvent::data_js(host);
    }
    auto made = host.json(data);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

void emit_menu(uint32_t emitter, MenuEvent event) {
    kiv_core::element::reactive::emit(emitter, std::make_unique<MenuEvent>(std::move(event)));
}

}  // namespace kiv_base::menu
