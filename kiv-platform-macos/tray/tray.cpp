#include "kiv-platform-macos/tray/tray.h"

#include "kiv-core/log/log.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/image/icon.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <set>

namespace kiv_platform_macos::tray {

namespace {

constexpr const char* TARGET = "kiv_platform_macos::tray";

// The item of the process: which shell set it and what it asked for, and its icon.
struct Item {
    std::weak_ptr<app::Shell> shell;
    uint64_t shell_id = 0;
    uint32_t click = 0;
    Tray shown;
    std::optional<kiv_core::ops::ImageSource> icon_source;
    std::optional<kiv_host::menu::TrayIcon> icon;
    // Dropped with the item or by the next source, which cancels the fetch.
    std::optional<image::Load> icon_load;
};

std::optional<Item>& current() {
    thread_local std::optional<Item> item;
    return item;
}

// The shells told already that the desktop shows no tray: each hears it once.
std::set<uint64_t>& warned_shells() {
    thread_local std::set<uint64_t> shells;
    return shells;
}

void no_tray(const app::Shell& shell) {
    if (!warned_shells().insert(shell.id()).second) return;
    kiv_core::log::log(kiv_core::log::Level::Warn, TARGET, "the desktop has no tray: the tray item cannot show");
}

kiv_core::ops::PayloadField tray_field(const char* name, kiv_core::ops::PayloadValue value) {
    return {kiv_core::element::SharedString::from_static(name), std::move(value)};
}

// Fetches the current item's icon; the arrival shows it on the item that asked, if it still stands.
void start_icon(app::Shell& shell) {
    auto& item = current();
    if (!item || !item->icon_source) return;
    const auto source = *item->icon_source;
    auto* surface = dynamic_cast<view::SurfaceLink*>(&shell.link());
    const image::loader::Context context = surface ? image::context(*surface, source.uri.view()) : kiv_core::image::loader::context();
    auto& host = shell.services().host;
    const float scale = image::menu_icon_scale(host.screens());
    item->icon_load = image::load_icon(context, &host.run_loop(), source, ICON_POINTS, scale, [source](image::IconResult result) {
        auto& now = current();
        if (!result) {
            kiv_core::log::log(kiv_core::log::Level::Warn, TARGET, "tray icon {}: {}", source.uri.view(), result.error());
            if (!now || now->icon_source != source) return;
            now->icon_load.reset();
            // The item keeps the picture it shows; one that shows none has the application's icon
            // (an item without an icon of its own) and is shown again so that the desktop draws it.
            if (now->icon) return;
            now->shown.icon.reset();
            if (auto shell = now->shell.lock()) shell->services().tray.show(tray_item(now->shown, shell->app_name));
            return;
        }
        if (!now || now->icon_source != source) return;
        now->icon_load.reset();
        now->icon = std::move(*result);
        now->shown.icon = now->icon;
        if (auto shell = now->shell.lock()) shell->services().tray.show(tray_item(now->shown, shell->app_name));
    });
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
    // The icon goes on from the previous item when its source did not change.
    Item next{shell.weak_from_this(), shell.id(), tray->click, *tray, std::nullopt, std::nullopt, std::nullopt};
    bool fetch_icon = false;
    if (auto& previous = current(); previous && previous->icon_source == tray->icon_source) {
        next.icon_source = previous->icon_source;
        next.icon = previous->icon;
        next.icon_load = std::move(previous->icon_load);
    } else {
        next.icon_source = tray->icon_source;
        fetch_icon = tray->icon_source.has_value();
        // A new picture replaces the one shown only when it arrives; without a source the item
        // shows the application's icon.
        if (previous && fetch_icon) next.icon = previous->icon;
    }
    if (next.icon) next.shown.icon = next.icon;
    current() = std::move(next);
    if (fetch_icon) start_icon(shell);
    // The menu's icons show once they arrive.
    chrome::fetch_icons(shell, tray->menu, [](app::Shell&) {
        auto& now = current();
        if (!now) return;
        if (auto owner = now->shell.lock()) owner->services().tray.show(tray_item(now->shown, owner->app_name));
    });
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
    auto& item = current();
    const bool shown = host.show(tray_item(item ? item->shown : *tray, shell.app_name));
    if (!shown) no_tray(shell);
    return shown;
}

void shell_stopped(uint64_t shell_id, kiv_host::menu::TrayHost& host) {
    warned_shells().erase(shell_id);
    auto& item = current();
    if (!item || item->shell_id != shell_id) return;
    item.reset();
    host.remove();
}

}  // namespace kiv_platform_macos::tray
