// The platform's answers and the kinds the core handles before any listener: dialogs, clipboard
// reads, host replies, picks, back presses, shortcuts, menus, links and the rest.

#include "kiv-core/audio/payload.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/dispatch.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/events/events_view.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/color/color.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/style/color.h"
#include "kiv-core/element/desktop/live_windows.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/system.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/web_evaluation/web_evaluation.h"

#include <cmath>

namespace kiv_core::core::dispatch {

namespace {

using ops::EventKind;

element::Registries& registries_here(const EventsView& core) { return *core.comps().executor->registry<element::Registries>(); }

// Runs a callback of the core's own under the failure guard; a failure is logged with `what`.
template <typename F>
bool run_guarded(std::string_view what, F&& f) {
    auto done = element::reactive::shield(f);
    if (!done) {
        log::error("js", "{} failed: {}", what, failure_text(done.error()));
        return false;
    }
    return true;
}

std::optional<bool> back_press(const EventsView& core) {
    // The top open overlay that listens for Cancel takes the back press before anyone else.
    if (overlay::cancel(core)) return true;
    std::vector<element::back::Listener> listeners;
    {
        auto back = registries_here(core).back->borrow();
        listeners = back->newest_first();
    }
    for (const auto& listener : listeners) {
        bool handled = false;
        auto done = element::reactive::shield([&] { handled = listener && *listener && (*listener)(); });
        if (!done) {
            log::error("js", "a back press listener failed: {}", failure_text(done.error()));
            handled = false;
        }
        core.apply_actions();
        if (handled) return true;
    }
    if (core.event_state().root_back_press) return std::nullopt;
    core.commands.emplace_back(ops::ROOT_NODE, ops::Command(ops::command::Back{}));
    return true;
}

std::optional<bool> key_command(const EventsView& core, const ops::EventPayload& payload) {
    const auto* value = payload.get_if<ops::payload::Value>();
    if (!value) return std::nullopt;
    auto n = value->value.as_number();
    if (!n) return std::nullopt;
    uint32_t id = to_u32(*n);
    if (id < element::keys::VIEW_KEY_BASE) return std::nullopt;
    if (id == element::keys::ESCAPE_BINDING) {
        overlay::escape(core);
        return true;
    }
    std::shared_ptr<const std::string> text;
    std::shared_ptr<std::function<void(std::string_view)>> handler;
    {
        auto keys = registries_here(core).keys->borrow();
        if (auto found = keys->handler(id)) std::tie(text, handler) = *found;
    }
    if (handler && *handler) {
        run_guarded("a keyboard shortcut", [&] { (*handler)(text ? std::string_view(*text) : std::string_view()); });
        core.apply_actions();
    }
    return true;
}

std::optional<bool> menu(const EventsView& core, const ops::EventPayload& payload) {
    if (auto closed = boolean(payload, "closed"); closed && *closed) {
        registries_here(core).menus->borrow()->settle_popup();
        return std::nullopt;
    }
    auto n = number(payload, "id");
    if (!n) return std::nullopt;
    uint32_t id = to_u32(*n);
    if (id < element::keys::VIEW_KEY_BASE) return std::nullopt;
    if (auto registered = boolean(payload, "registered")) {
        registries_here(core).menus->borrow()->registered(id, *registered);
        core.apply_actions();
        return true;
    }
    std::shared_ptr<std::function<void(std::optional<geometry::Bounds<geometry::Points>>)>> tray;
    element::menus::Handler item;
    {
        auto menus = registries_here(core).menus->borrow();
        tray = menus->tray_click(id);
        if (!tray) item = menus->handler(id);
    }
    if (tray && *tray) {
        std::optional<geometry::Bounds<geometry::Points>> at = bounds(payload, "bounds");
        if (!at) at = geometry::Bounds<geometry::Points>{};
        run_guarded("the tray's click", [&] { (*tray)(at); });
    } else if (item && *item) {
        run_guarded("a menu item", [&] { (*item)(); });
    }
    core.apply_actions();
    return true;
}

// A whole number from 1 to `max` given as an unsigned or signed integer or a float without fraction.
std::optional<uint64_t> whole_id(const element::Json& value, uint64_t max) {
    if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        if (v >= 1 && v <= max) return v;
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        if (v >= 1 && uint64_t(v) <= max) return uint64_t(v);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        double v = value.get<double>();
        if (std::isfinite(v) && v >= 1 && v <= double(max) && std::floor(v) == v) return uint64_t(v);
    }
    return std::nullopt;
}

std::optional<bool> host_reply(const EventsView& core, const ops::EventPayload& payload) {
    const auto* json = payload.get_if<ops::payload::Json>();
    if (!json || !json->value) return std::nullopt;
    const element::Json& v = *json->value;
    if (!v.is_object()) return std::nullopt;
    auto type = v.find("type");
    if (type == v.end() || !type->is_string() || type->get<std::string>() != "reply") return std::nullopt;
    std::optional<uint64_t> id;
    if (auto it = v.find("id"); it != v.end()) id = whole_id(*it, (uint64_t(1) << 53) - 1);
    if (!id) {
        log::debug("js", "kiv/host: dropped a reply without a call's id: {}", v.dump());
        return true;
    }
    auto ok = v.find("ok");
    if (ok != v.end() && ok->is_boolean() && ok->get<bool>()) {
        auto value = v.find("value");
        core.answer_host(*id, value == v.end() ? element::Json(nullptr) : *value);
    } else {
        auto error = v.find("error");
        std::string text = error != v.end() && error->is_string() ? error->get<std::string>()
                                                                  : std::string("kiv/host: the call failed");
        core.answer_host(*id, tl::unexpected(events::host_error(std::move(text))));
    }
    return true;
}

std::optional<bool> notification(const EventsView& core, const ops::EventPayload& payload) {
    events::EventState& ev = core.event_state();
    const ops::PayloadFields* fields = payload.field_list();
    if (!fields) return true;
    std::optional<double> id = number(payload, "id");
    for (const ops::PayloadField& f : *fields) {
        const std::string_view key = f.name.view();
        if (key == "pressed") {
            if (const std::string* pressed = f.value.as_text())
                events::deliver_or_queue(ev.notification_presses, *pressed, std::numeric_limits<size_t>::max());
        } else if (key == "permission" && id) {
            if (const std::string* name = f.value.as_text())
                if (auto entry = ev.notification_permissions.take(to_u32(*id)))
                    (*entry)->deliver(notifications::permission_from_name(*name).value_or(
                        notifications::NotificationPermission::Unavailable));
        } else if (key == "shown" && id) {
            if (auto shown = f.value.as_bool())
                if (auto entry = ev.shown_notifications.take(to_u32(*id))) (*entry)->deliver(*shown);
        }
    }
    return true;
}

std::optional<bool> url_scheme_event(const EventsView& core, const ops::EventPayload& payload) {
    const std::string* url = text(payload, "url");
    if (!url) return std::nullopt;
    bool page = boolean(payload, "page").value_or(false);
    bool quiet = boolean(payload, "quiet").value_or(false);
    uint8_t kind = 255;
    if (const std::string* change = text(payload, "change")) {
        if (*change == "back")
            kind = uint8_t(url_scheme::AppUrlChangeReason::Back);
        else if (*change == "forward")
            kind = uint8_t(url_scheme::AppUrlChangeReason::Forward);
        else if (*change == "address")
            kind = uint8_t(url_scheme::AppUrlChangeReason::Address);
        else
            quiet = true;  // an unknown reason is only recorded, never announced
    }
    if (const std::string* base = text(payload, "base"); base && events::parses_as_url(*base))
        core.event_state().app_url->page_base = *base;
    core.url_scheme(*url, page, quiet, kind);
    return true;
}

std::optional<bool> second_instance(const EventsView& core, const ops::EventPayload& payload) {
    auto message = events::second_instance_from(payload);
    if (!message) return std::nullopt;
    events::deliver_or_queue(core.event_state().second_instances, std::move(message), 16);
    return true;
}

std::optional<bool> web_evaluation(const EventsView& core, uint32_t node, const ops::EventPayload& payload) {
    if (!payload.field_list()) return true;
    auto n = number(payload, "id");
    if (!n || !(*n >= 1 && *n <= 4294967295.0) || std::floor(*n) != *n) return true;
    uint32_t id = uint32_t(*n);
    events::EventState& ev = core.event_state();
    events::PendingEvaluation* entry = ev.evaluations.find(id);
    if (!entry || entry->node != node) return true;
    auto pending = ev.evaluations.take(id);
    tl::expected<element::Json, element::system::JsError> answer =
        tl::unexpected(events::coded_error("ERR_KIV_WEBVIEW_SCRIPT", "the web view answered no result"));
    // The page's answer is an envelope: its value, or the error the page reports.
    if (const std::string* data = text(payload, "data")) answer = platform::web_evaluation::decode(*data);
    pending->timeout.reset();
    if (pending->deliver) pending->deliver(std::move(answer));
    return true;
}

}  // namespace

std::optional<bool> platform_event(const EventsView& core, uint32_t node, ops::EventKind kind, const ops::EventPayload& payload) {
    events::EventState& ev = core.event_state();
    const bool root = node == ops::ROOT_NODE;
    switch (kind) {
    case EventKind::Insets: {
        std::array<float, 4> insets{};
        if (payload.field_list()) {
            insets = {float(number(payload, "top").value_or(0)), float(number(payload, "right").value_or(0)),
                      float(number(payload, "bottom").value_or(0)), float(number(payload, "left").value_or(0))};
        }
        ev.insets[node] = insets;
        return std::nullopt;
    }
    case EventKind::BackPress:
        if (!root) return std::nullopt;
        return back_press(core);
    case EventKind::Dialog: {
        auto id = number(payload, "id");
        if (!id) return std::nullopt;
        auto entry = ev.dialogs.take(to_u32(*id));
        if (!entry) return std::nullopt;
        auto index = number(payload, "index");
        (*entry)->deliver(index ? round_half_away(std::trunc(*index)) : -1);
        return true;
    }
    case EventKind::ImageInfo: {
        if (!root) return std::nullopt;
        auto id = number(payload, "id");
        if (!id) return std::nullopt;
        auto width = number(payload, "width");
        auto height = number(payload, "height");
        const std::string* error = text(payload, "error");
        if (width && height && !error)
            core.answer_image_info(to_u32(*id), element::task::ImageSize{round_half_away(*width), round_half_away(*height)});
        else
            core.answer_image_info(to_u32(*id), tl::unexpected(error ? *error : std::string("no size")));
        return true;
    }
    case EventKind::Clipboard: {
        if (!root) return std::nullopt;
        auto id = number(payload, "id");
        if (!id) return std::nullopt;
        core.answer_clipboard(to_u32(*id), events::ClipboardAnswer::from_payload(payload));
        return true;
    }
    case EventKind::KeyCommand:
        if (!root) return std::nullopt;
        return key_command(core, payload);
    case EventKind::Menu:
        if (!root) return std::nullopt;
        return menu(core, payload);
    case EventKind::Host:
        if (!root) return std::nullopt;
        return host_reply(core, payload);
    case EventKind::Pick: {
        const auto* pick = payload.get_if<ops::payload::Pick>();
        if (!root || !pick) return std::nullopt;
        if (auto entry = ev.picks.take(pick->request)) entry->second->deliver(entry->first.finish(pick->files));
        return true;
    }
    case EventKind::OpenUrl: {
        if (!root) return std::nullopt;
        auto id = number(payload, "id");
        if (!id) return std::nullopt;
        auto opened = boolean(payload, "opened");
        core.answer_open_url(to_u32(*id), opened && *opened);
        return true;
    }
    case EventKind::ScreenColor: {
        if (!root) return std::nullopt;
        auto id = number(payload, "id");
        if (!id) return std::nullopt;
        if (auto entry = ev.screen_colors.take(to_u32(*id))) {
            auto color = number(payload, "color");
            (*entry)->deliver(color ? std::optional<color::Hsla>(color::Hsla::from(style::Color(uint32_t(int64_t(*color)))))
                                    : std::nullopt);
        }
        return true;
    }
    case EventKind::FileRequest: {
        const auto* request = payload.get_if<ops::payload::FileRequest>();
        if (!root || !request) return std::nullopt;
        if (auto entry = ev.file_requests.take(request->request)) std::move(*entry).deliver(request->paths, request->error);
        return true;
    }
    case EventKind::Audio: {
        // An event of a sound or player goes to its id's sink while the id lives.
        if (!root) return std::nullopt;
        auto reported = audio::from_payload(payload);
        if (!reported) return true;
        if (auto sink = ev.audio_sinks.find(reported->first); sink != ev.audio_sinks.end())
            sink->second.send(std::move(reported->second));
        return true;
    }
    case EventKind::Speech: {
        const auto* speech = payload.get_if<ops::payload::Speech>();
        if (!root || !speech) return std::nullopt;
        events::speech_event(core, speech->session, *speech->event);
        return true;
    }
    case EventKind::Notification:
        if (!root) return std::nullopt;
        return notification(core, payload);
    case EventKind::UrlScheme:
        if (!root) return std::nullopt;
        return url_scheme_event(core, payload);
    case EventKind::SecondInstance:
        if (!root) return std::nullopt;
        return second_instance(core, payload);
    case EventKind::Window: {
        const auto* window = payload.get_if<ops::payload::Window>();
        if (!window) return std::nullopt;
        if (root)
            if (const auto* reason = std::get_if<element::desktop::CloseReason>(&window->event.change);
                reason && *reason == element::desktop::CloseReason::CloseButton)
                core.comps().runtime.main_close_pressed(true);
        if (const auto* state = std::get_if<desktop::window_state::WindowState>(&window->event.change))
            core.keep_window_placement(node, state->placement, state->visible);
        return std::nullopt;
    }
    case EventKind::WebEvaluation: return web_evaluation(core, node, payload);
    default: return std::nullopt;
    }
}

}  // namespace kiv_core::core::dispatch
