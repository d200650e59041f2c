#include "kiv-platform-macos/tray/tray.h"

#include "kiv-platform-macos/app/shell.h"

namespace kiv_platform_macos::tray {

namespace {

// The item of the process: which shell set it and what it asked for.
struct Item {
    std::weak_ptr<app::Shell> shell;
    uint64_t shell_id = 0;
    uint32_t click = 0;
};

std::optional<Item>& current() {
    thread_local std::optional<Item> item;
    return item;
}

kiv_core::ops::PayloadField tray_field(const char* name, kiv_core::ops::PayloadValue value) {
    return {kiv_core::element::SharedString::from_static(name), std::move(value)};
}

}  // namespace

kiv_host::menu::TrayItem tray_item(const Tray& tray, const std::string& app_name) {
    kiv_host::menu::TrayItem item;
    item.icon = tray.icon;
    item.tooltip = tray.tooltip.empty() ? app_name : tray.tooltip;
    for (const auto& run : tray.title) item.title.push_back({run.text, run.rgba});
    item.title_left = tray.placement == TitlePlacement::Left;
    item.menu = chrome::build_menu(tray.menu, app_name);
    return item;
}

bool set(app::Shell& shell, const std::optional<Tray>& tray) {
    auto& host = shell.services().tray;
    if (!tray) {
        current().reset();
        host.remove();
        return true;
    }
    current() = Item{shell.weak_from_this(), shell.id(), tray->click};
    // With a click id, primary clicks come here; without one the host opens the menu on them.
    if (tray->click != 0) {
        host.set_click_listener([](kiv_host::menu::TrayClick click) {
            auto& item = current();
            if (!item || click != kiv_host::menu::TrayClick::Primary) return;
            auto shell = item->shell.lock();
            if (!shell || item->click == 0) return;
            kiv_core::ops::PayloadFields fields = {tray_field("id", kiv_core::ops::PayloadValue::number(item->click))};
            if (auto frame = shell->services().tray.frame()) {
                const auto& f = *frame;
                fields.push_back(tray_field(
                    "bounds", kiv_core::ops::PayloadValue::bounds(
                                  {{kiv_core::geometry::Points(float(f[0])), kiv_core::geometry::Points(float(f[1]))},
                                   {kiv_core::geometry::Points(float(f[2])), kiv_core::geometry::Points(float(f[3]))}})));
            }
            shell->link().event(1, kiv_core::ops::EventKind::Menu, kiv_core::ops::EventPayload::fields(std::move(fields)));
        });
    } else {
        host.set_click_listener(nullptr);
    }
    host.set_choice_listener([](uint32_t tag) {
        auto& item = current();
        if (!item) return;
        if (auto shell = item->shell.lock()) chrome::chosen(*shell, {tag, kiv_host::menu::StandardAction::None});
    });
    // Where the desktop has no tray nothing shows, and the engine hears no clicks.
    return host.show(tray_item(*tray, shell.app_name));
}

void shell_stopped(uint64_t shell_id, kiv_host::menu::TrayHost& host) {
    auto& item = current();
    if (!item || item->shell_id != shell_id) return;
    item.reset();
    host.remove();
}

}  // namespace kiv_platform_macos::tray
