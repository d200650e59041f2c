#include "kiv-core/element/component/root.h"

#include "kiv-core/element/status_bar.h"
#include "kiv-core/log/log.h"

#include "kiv-core/element/json.h"

namespace kiv_core::element::component {

void Root::set_main_window_json(std::string_view json) {
    std::string message;
    try {
        auto value = kiv_core::element::Json::parse(json);
        auto options = ::kiv_core::desktop::window::MainWindowOptions::from_json(value);
        if (options) {
            main_window = std::move(*options);
            return;
        }
        message = std::move(options.error());
    } catch (const nlohmann::json::exception& e) {
        message = e.what();
    }
    log::warn("kiv_core::element::component", "kiv.json: window: {}", message);
}

Root Root::main_window_json(std::string_view json) && {
    set_main_window_json(json);
    return std::move(*this);
}

builder::ElNode Root::element() const {
    if (!element_factory) return builder::ElNode{};
    return (*element_factory)();
}

void apply_status_bar(const ops::StatusBarSetting& setting, status_bar::StatusBars& bars) {
    if (setting.style) bars.base.style = setting.style;
    if (setting.hidden) bars.base.hidden = setting.hidden;
    if (setting.animated) bars.base.animated = setting.animated;
    bars.changed = true;
}

}  // namespace kiv_core::element::component
