#include "kiv-platform-macos/system/environment.h"

#include "kiv-platform-macos/app/shell.h"

#include "kiv-host/system/zone.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::system {

using kiv_core::platform::Environment;
using kiv_core::platform::LocaleSettings;
using kiv_host::system::LocaleFacts;

namespace {

// The shells following the desktop; gone ones drop out on the next pass.
struct Watched {
    std::vector<std::weak_ptr<app::Shell>> shells;
};

Watched& watched() {
    thread_local Watched w;
    return w;
}

std::vector<std::shared_ptr<app::Shell>> live_shells() {
    auto& list = watched().shells;
    std::vector<std::shared_ptr<app::Shell>> out;
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    for (auto& w : list)
        if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
}

}  // namespace

bool right_to_left(std::string_view language) {
    static constexpr std::array<std::string_view, 14> rtl = {"ar", "arc", "ckb", "dv", "fa", "he", "iw",
                                                             "ks", "ps", "sd", "syr", "ug", "ur", "yi"};
    auto primary = language.substr(0, language.find_first_of("-_"));
    return std::find(rtl.begin(), rtl.end(), primary) != rtl.end();
}

LocaleSettings locale_settings(const LocaleFacts& facts) {
    using kiv_core::platform::Languages;
    using kiv_core::platform::Locale;
    using kiv_core::platform::TimeZone;
    // The region's conventions and the identifier's keywords first; then what the desktop states
    // itself replaces them.
    LocaleSettings s = LocaleSettings::parse(facts.locale);
    switch (facts.measurement) {
        case kiv_host::system::MeasurementSystem::Metric:
            s.measurement_system = 0;
            break;
        case kiv_host::system::MeasurementSystem::Us:
            s.measurement_system = 1;
            break;
        case kiv_host::system::MeasurementSystem::Uk:
            s.measurement_system = 2;
            break;
    }
    // Fahrenheit where the region measures in US units.
    s.temperature_unit = s.measurement_system == 1 ? 1 : 0;
    if (auto cycle = kiv_core::platform::hour_cycle_of_pattern(facts.hour_pattern)) s.hour_cycle = *cycle;
    if (facts.first_weekday == 1)
        s.first_day_of_week = 7;
    else if (facts.first_weekday >= 2 && facts.first_weekday <= 7)
        s.first_day_of_week = uint8_t(facts.first_weekday - 1);
    std::vector<std::string_view> tags(facts.languages.begin(), facts.languages.end());
    if (auto languages = Languages::parse(tags))
        s.languages = *languages;
    else
        s.languages = Languages(Locale::parse(facts.locale).value_or(Locale()));
    s.time_zone = TimeZone::parse(facts.time_zone).value_or(TimeZone());
    return s;
}

Environment build_environment(app::Shell& shell) {
    // Local dates on the engine thread ask the host's zone rules for the environment's zone.
    kiv_host::system::install_zone_offsets();
    auto& info = shell.services().system;
    Environment env = shell.link().environment();
    env.dark = shell.appearance == 0 ? info.dark() : shell.appearance == 2;
    const LocaleFacts facts = info.locale();
    env.locale = kiv_core::platform::Locale::parse(facts.locale).value_or(kiv_core::platform::Locale());
    env.locale_settings = locale_settings(facts);
    env.font_scale = 1;
    env.reduce_motion = info.reduce_motion();
    env.screen_reader = info.screen_reader();
    env.layout_rtl = !facts.languages.empty() && right_to_left(facts.languages.front());
    switch (info.app_state()) {
        case kiv_host::system::AppState::Active:
            env.lifecycle = kiv_core::platform::Lifecycle::Active;
            break;
        case kiv_host::system::AppState::Inactive:
            env.lifecycle = kiv_core::platform::Lifecycle::Inactive;
            break;
        case kiv_host::system::AppState::Hidden:
            env.lifecycle = kiv_core::platform::Lifecycle::Background;
            break;
    }
    if (auto* main = shell.windows().main()) {
        env.pixel_ratio = float(main->backing_scale());
    } else {
        auto screens = shell.services().host.screens().screens();
        env.pixel_ratio = screens.empty() ? 2.0f : float(screens.front().scale);
    }
    // The application runs on a Linux desktop: key labels and conventions follow that.
    env.os = kiv_core::platform::OsKind::Linux;
    env.idiom = kiv_core::platform::Idiom::Desktop;
    const auto version = info.os_version();
    env.os_major = version.major;
    env.os_minor = version.minor;
    // Screen colours can be picked where the shell has a sampler and it can show itself on this desktop.
    const auto* sampler = shell.services().color_sampler;
    env.can_pick_screen_color = sampler != nullptr && sampler->can_pick();
    env.safe_area = {};
    env.keyboard_height = kiv_core::geometry::Points(0);
    return env;
}

void update(app::Shell& shell) {
    auto env = build_environment(shell);
    // The window's state and the title bar's insets join the same record, so the engine hears one.
    shell.windows().main_into(env);
    shell.link().set_environment(std::move(env));
}

void watch_environment(app::Shell& shell) {
    auto& w = watched();
    // The host keeps one listener of each kind; setting them again with every shell is harmless and
    // keeps them on the services this shell uses.
    shell.services().system.set_change_listener([](kiv_host::system::SystemChange) { system_changed(); });
    shell.services().host.screens().on_change([] { screens_changed(); });
    if (auto* sampler = shell.services().color_sampler) sampler->set_can_pick_listener([] { system_changed(); });
    std::erase_if(w.shells, [](const auto& s) { return s.expired(); });
    w.shells.push_back(shell.weak_from_this());
    std::weak_ptr<app::Shell> weak = shell.weak_from_this();
    shell.windows().set_main_backing_changed([weak] {
        if (auto s = weak.lock()) update(*s);
    });
    update(shell);
    follow_background(shell, std::nullopt);
}

void system_changed() {
    for (auto& shell : live_shells()) update(*shell);
}

void screens_changed() {
    for (auto& shell : live_shells()) shell->windows().screens_changed();
}

void set_appearance(app::Shell& shell, uint8_t appearance) {
    if (shell.appearance == appearance) return;
    shell.appearance = appearance;
    std::optional<bool> dark;
    if (appearance == 1) dark = false;
    if (appearance == 2) dark = true;
    shell.windows().set_appearance(dark);
    update(shell);
}

void follow_background(app::Shell& shell, std::optional<uint32_t> content_background) {
    if (shell.transparent_window) {
        if (shell.followed_background) {
            shell.followed_background.reset();
            if (auto* main = shell.windows().main()) main->set_background_rgba(0);
        }
        return;
    }
    uint32_t candidate = 0;
    if (content_background && (*content_background & 0xff) == 0xff)
        candidate = *content_background;
    else if (shell.paints_background)
        candidate = shell.link().environment().dark ? 0x0A0A0AFFu : 0xFFFFFFFFu;
    if (shell.followed_background == candidate) return;
    shell.followed_background = candidate;
    shell.windows().set_background(candidate);
    if (auto* main = shell.windows().main(); main && !shell.windows().main_held().transparent)
        main->set_background_rgba(candidate);
}

}  // namespace kiv_platform_macos::system
