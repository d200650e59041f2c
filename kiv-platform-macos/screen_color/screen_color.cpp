#include "kiv-platform-macos/screen_color/screen_color.h"

#include "kiv-core/ops/payload.h"
#include "kiv-platform-macos/app/shell.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace kiv_platform_macos::screen_color {

namespace {

using kiv_core::element::SharedString;
using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadValue;
using Color = std::optional<std::array<double, 4>>;

void answer_color(app::Shell& shell, uint32_t id, std::optional<uint32_t> color) {
    kiv_core::ops::PayloadFields fields{{SharedString::from_static("id"), PayloadValue::number(id)}};
    if (color) fields.push_back({SharedString::from_static("color"), PayloadValue::number(double(*color))});
    shell.link().event(1, EventKind::ScreenColor, EventPayload::fields(std::move(fields)));
}

uint32_t color_channel(double value) {
    if (std::isnan(value)) value = 0;
    value = std::clamp(value, 0.0, 1.0);
    return uint32_t(std::round(value * 255));
}

// One pick through the portal: the request's answer arrives as a signal on a path of our choosing.
struct PortalPick {
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    std::function<void(Color)> done;
    int refs = 2;  // the call's reply and the response signal

    void finish(Color color) {
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, std::exchange(subscription, 0));
        if (auto d = std::exchange(done, nullptr)) d(color);
    }
    void release() {
        if (--refs > 0) return;
        if (bus) g_object_unref(bus);
        delete this;
    }
};

void on_color_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* pick = static_cast<PortalPick*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    Color color;
    double r = 0, g = 0, b = 0;
    if (response == 0 && results && g_variant_lookup(results, "color", "(ddd)", &r, &g, &b))
        color = std::array<double, 4>{r, g, b, 1};
    if (results) g_variant_unref(results);
    pick->finish(color);
}

void on_color_called(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pick = static_cast<PortalPick*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        g_clear_error(&error);
        // No portal: the response will never come (ending the subscription lets go of its hold).
        pick->finish(std::nullopt);
    }
    pick->release();
}

class PortalSampler final : public kiv_host::system::ColorSampler {
public:
    void pick(std::function<void(Color)> done) override {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            g_clear_error(&error);
            return done(std::nullopt);
        }
        static std::atomic<uint32_t> next{1};
        const std::string token = "kiv_color_" + std::to_string(next++);
        std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
        if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.') c = '_';
        const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

        auto* pick = new PortalPick{bus, 0, std::move(done)};
        pick->subscription = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_color_response, pick, [](gpointer data) { static_cast<PortalPick*>(data)->release(); });
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.Screenshot", "PickColor",
                               g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, on_color_called, pick);
    }
};

}  // namespace

uint32_t pack(const std::array<double, 4>& rgba) {
    return color_channel(rgba[0]) << 24 | color_channel(rgba[1]) << 16 | color_channel(rgba[2]) << 8 | color_channel(rgba[3]);
}

std::unique_ptr<kiv_host::system::ColorSampler> portal_sampler() { return std::make_unique<PortalSampler>(); }

void pick_screen_color(app::Shell& shell, uint32_t id) {
    if (!shell.link().engine_running()) return;
    auto* sampler = shell.services().color_sampler;
    if (!sampler) return answer_color(shell, id, std::nullopt);
    sampler->pick([weak = shell.weak_from_this(), id](Color color) {
        auto shell = weak.lock();
        if (!shell) return;
        answer_color(*shell, id, color ? std::optional<uint32_t>(pack(*color)) : std::nullopt);
    });
}

}  // namespace kiv_platform_macos::screen_color
