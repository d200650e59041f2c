#include "kiv-core/runtime/notifications/notifications.h"

#include "kiv-core/access/access.h"
#include "kiv-core/core/actions/actions.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/system.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_core::runtime::notifications {

namespace {

namespace module = element::module;
namespace task = element::task;
namespace ambient = element::ambient;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::system::JsError;
using element::value::Decoded;
using element::value::PropError;
using kiv_core::notifications::NotificationPermission;
using module::CallResult;

task::BoxFuture<CallResult> settled(CallResult result) {
    return task::poll_fn<CallResult>([result = std::make_shared<CallResult>(std::move(result))](task::Context&) {
        return std::optional<CallResult>(std::move(*result));
    });
}

CallResult rejected(JsError error) { return tl::unexpected(Thrown(std::move(error))); }

// The call's work: rejected without the capability, else `work` once the promise's work runs.
template <class Work>
module::Starter guarded(const JsHost& host, Work work) {
    auto allowed = check(*host.system().access);
    std::optional<JsError> refused;
    if (!allowed) refused = std::move(allowed.error());
    return module::Starter([refused = std::move(refused), work = std::move(work)]() mutable -> task::BoxFuture<CallResult> {
        if (refused) return settled(rejected(std::move(*refused)));
        return work();
    });
}

// Waits for an answer asked for when the promise's work first runs.
template <class T, class Ask, class Convert>
task::BoxFuture<CallResult> answer(Ask ask, Convert convert) {
    return task::poll_fn<CallResult>(
        [answer = std::optional<task::Answer<T>>(), ask = std::move(ask),
         convert = std::move(convert)](task::Context& cx) mutable -> std::optional<CallResult> {
            if (!answer) answer = ask();
            auto ready = answer->poll(cx);
            if (!ready) return std::nullopt;
            return convert(std::move(*ready));
        });
}

CallResult permission_result(NotificationPermission permission) {
    return CallResult(element::call::to_js_box(std::string(kiv_core::notifications::permission_name(permission))));
}

tl::expected<module::Starter, Thrown> permission(const JsHost& host) {
    return guarded(host, [] {
        return answer<NotificationPermission>(ambient::notification_permission, permission_result);
    });
}

tl::expected<module::Starter, Thrown> request_permission(const JsHost& host) {
    return guarded(host, [] {
        return answer<NotificationPermission>(ambient::request_notification_permission, permission_result);
    });
}

tl::expected<module::Starter, Thrown> show(const JsHost& host) {
    auto options = ShowNotificationOptions::from_js(JsIn{host, host.arg(0)});
    if (!options)
        return tl::unexpected(element::class_::bad_arg(std::move(options.error()), "Notifications.show", "options"));
    return guarded(host, [options = std::move(*options)]() mutable -> task::BoxFuture<CallResult> {
        auto notification = ShowNotificationOptions::notification(std::move(options));
        if (!notification) return settled(rejected(std::move(notification.error())));
        return answer<bool>([notification = std::move(*notification)] { return ambient::show_notification(notification); },
                            [](bool shown) { return CallResult(element::call::to_js_box(shown)); });
    });
}

tl::expected<module::Starter, Thrown> close(const JsHost& host) {
    auto id = element::class_::arg<std::string>(host, 0, "Notifications.close", "id");
    if (!id) return tl::unexpected(std::move(id.error()));
    return guarded(host, [id = std::move(*id)]() mutable {
        ambient::act(task::Action::of(core::actions::WithdrawNotification{std::move(id)}));
        return settled(CallResult(element::call::to_js_nothing()));
    });
}

tl::expected<module::Starter, Thrown> set_badge(const JsHost& host) {
    auto count = element::class_::arg<double>(host, 0, "Notifications.setBadge", "count");
    if (!count) return tl::unexpected(std::move(count.error()));
    return guarded(host, [count = *count]() -> task::BoxFuture<CallResult> {
        if (!(count >= 0 && count <= 4294967295.0 && std::floor(count) == count))
            return settled(rejected(JsError::range_error(bad_badge_message(count))));
        ambient::act(task::Action::of(core::actions::NotificationBadge{uint32_t(count)}));
        return settled(CallResult(element::call::to_js_nothing()));
    });
}

// Hands every press to the runtime's listeners, or keeps it while there are none; ends with the
// runtime's presses.
task::Async<task::Unit> deliver(std::weak_ptr<Presses> weak) {
    for (;;) {
        auto pressed = co_await ambient::next_notification_press();
        auto presses = weak.lock();
        if (!presses) co_return;
        // A newer wait took the engine's one waiting cell: this one has nothing to deliver.
        if (!pressed) continue;
        if (presses->listeners.empty()) {
            presses->pending.push_back(std::move(*pressed));
            continue;
        }
        for (const auto& [id, listener] : presses->listeners) listener(*pressed);
    }
}

tl::expected<element::js::JsRaw, Thrown> on(const JsHost& host) {
    const JsIn event{host, host.arg(0)};
    if (event.kind() != JsKind::String || *host.string(event.raw) != "press")
        return tl::unexpected(element::class_::bad_arg(PropError::expected_text("one of \"press\"", host.describe(event.raw)),
                                                       "Notifications.on", "event"));
    auto listener = element::class_::arg<element::callback::Callback<Json>>(host, 1, "Notifications.on", "listener");
    if (!listener) return tl::unexpected(std::move(listener.error()));
    element::system::System system = host.system();
    if (auto allowed = check(*system.access); !allowed) return tl::unexpected(Thrown(std::move(allowed.error())));
    std::shared_ptr<Presses> presses = system.locals.get<Presses>();
    const uint64_t id = presses->next_id++;
    Presses::Listener call = [callback = std::move(*listener)](const std::string& press) {
        callback.post(Json{{"id", press}});
    };
    for (const std::string& press : std::exchange(presses->pending, {})) call(press);
    presses->listeners.emplace_back(id, std::move(call));
    if (!presses->delivering) {
        presses->delivering = true;
        host.start_task(deliver(presses).boxed());
    }
    std::weak_ptr<Presses> weak = presses;
    element::system::Stop stop([weak, id] {
        if (auto kept = weak.lock())
            std::erase_if(kept->listeners, [id](const auto& entry) { return entry.first == id; });
    });
    auto made = element::class_::Ret<element::system::Stop>::into_js(std::move(stop), host);
    if (!made) return tl::unexpected(Thrown(JsError::error(std::move(made.error()))));
    return std::move(*made).into_raw();
}

constexpr module::ArgDecl OPTIONS[] = {{"options"}};
constexpr module::ArgDecl ID[] = {{"id"}};
constexpr module::ArgDecl COUNT[] = {{"count"}};
constexpr module::ArgDecl EVENT_LISTENER[] = {{"event"}, {"listener"}};

}  // namespace

Decoded<ShowNotificationOptions> ShowNotificationOptions::from_js(JsIn value) {
    const JsHost& host = value.host;
    if (value.kind() != JsKind::Object) return tl::unexpected(PropError::expected_text("an object", host.describe(value.raw)));
    auto keys = host.keys(value.raw);
    if (!keys) return tl::unexpected(PropError(std::move(keys.error())));
    for (const std::string& key : *keys)
        if (key != "id" && key != "body" && key != "title" && key != "silent")
            return tl::unexpected(PropError(fmt::format("unknown field `{}`", key)));
    ShowNotificationOptions out;
    const auto text = [&](std::string_view name) -> tl::expected<std::optional<std::string>, PropError> {
        auto field = host.field(value.raw, name);
        if (!field) return tl::unexpected(PropError(std::move(field.error())));
        const element::js::JsOwned owned = host.own(*field);
        const JsIn in = owned.in();
        if (in.is_nullish()) return std::optional<std::string>();
        auto decoded = element::value::JsValue<std::string>::from_js(in);
        if (!decoded) return tl::unexpected(std::move(decoded.error()).at_field(name));
        return std::optional<std::string>(std::move(*decoded));
    };
    auto id = text("id");
    if (!id) return tl::unexpected(std::move(id.error()));
    if (!*id) return tl::unexpected(PropError("`id` is missing"));
    auto title = text("title");
    if (!title) return tl::unexpected(std::move(title.error()));
    if (!*title) return tl::unexpected(PropError("`title` is missing"));
    auto body = text("body");
    if (!body) return tl::unexpected(std::move(body.error()));
    auto silent = host.field(value.raw, "silent");
    if (!silent) return tl::unexpected(PropError(std::move(silent.error())));
    const element::js::JsOwned silent_owned = host.own(*silent);
    const JsIn silent_in = silent_owned.in();
    if (!silent_in.is_nullish()) {
        auto decoded = element::value::JsValue<bool>::from_js(silent_in);
        if (!decoded) return tl::unexpected(std::move(decoded.error()).at_field("silent"));
        out.silent = *decoded;
    }
    out.id = std::move(**id);
    out.title = std::move(**title);
    out.body = std::move(*body);
    return out;
}

tl::expected<kiv_core::notifications::Notification, JsError> ShowNotificationOptions::notification(
    ShowNotificationOptions options) {
    if (options.id.empty() || options.title.empty())
        return tl::unexpected(JsError::range_error("Notifications.show: `id` and `title` must not be empty"));
    return kiv_core::notifications::Notification{std::move(options.id), std::move(options.title),
                                                 options.body.value_or(""), options.silent.value_or(false)};
}

tl::expected<void, JsError> check(const access::Access& access) {
    if (access.allows_notifications()) return {};
    return tl::unexpected(JsError::access_denied(
        "notifications are not granted: add `\"notifications\": true` to capabilities in kiv.json", "notifications", ""));
}

std::string bad_badge_message(double count) {
    std::string shown;
    if (std::isnan(count))
        shown = "NaN";
    else if (std::isinf(count))
        shown = count > 0 ? "inf" : "-inf";
    else
        shown = fmt::format("{}", count);
    return fmt::format("Notifications.setBadge: count must be a whole number from 0, not {}", shown);
}

const module::Function Notifications::FUNCTIONS[6] = {
    {module::Task{permission}, "permission", "The permission to show notifications.", {}, nullptr, {}, module::no_type,
     false},
    {module::Task{request_permission}, "requestPermission", "Asks the user for the permission to show notifications.",
     {}, nullptr, {}, module::no_type, false},
    {module::Task{show}, "show", "Shows a notification; answers whether it was shown.", OPTIONS, nullptr, {},
     module::no_type, false},
    {module::Task{close}, "close", "Withdraws a notification by its id.", ID, nullptr, {}, module::no_type, false},
    {module::Task{set_badge}, "setBadge", "Shows a count on the application's badge (0 clears it).", COUNT, nullptr, {},
     module::no_type, false},
    {module::Sync{on}, "on", "Listens for presses on notifications; answers the function that stops listening.",
     EVENT_LISTENER, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::notifications
