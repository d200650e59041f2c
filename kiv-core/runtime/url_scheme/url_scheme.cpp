#include "kiv-core/runtime/url_scheme/url_scheme.h"

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/system.h"
#include "kiv-core/url_scheme/app_url.h"
#include "kiv-core/url_scheme/checks.h"

namespace kiv_core::runtime::url_scheme {

namespace {

namespace module = element::module;
namespace task = element::task;
namespace ambient = element::ambient;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::js::JsRaw;
using element::system::JsError;
using element::value::PropError;

constexpr std::string_view REASONS[] = {"back", "forward", "address"};

void post_all(const std::vector<std::pair<uint32_t, Links::Listener>>& listeners, const Json& payload) {
    for (const auto& [id, listener] : listeners) listener.post(payload);
}

// Hands each link opened with the application to every "open" listener, or holds it while there is
// none; ends once the runtime's links are gone.
task::Async<task::Unit> deliver(std::weak_ptr<Links> weak) {
    for (;;) {
        auto link = co_await ambient::next_url_scheme_open();
        auto links = weak.lock();
        if (!links) co_return;
        // A newer wait took the engine's one waiting cell: nothing came for this one.
        if (!link) continue;
        if (links->open_listeners.empty()) {
            if (links->pending.size() >= HELD_LINKS) links->pending.erase(links->pending.begin());
            links->pending.push_back(std::move(*link));
            continue;
        }
        post_all(links->open_listeners, Json{{"url", *link}});
    }
}

// Hands each change of the app URL to the "change" listeners there are; none keeps nothing.
task::Async<task::Unit> deliver_changes(std::weak_ptr<Links> weak) {
    for (;;) {
        auto change = co_await ambient::next_app_url_change();
        auto links = weak.lock();
        if (!links) co_return;
        if (!change || !*change || (*change)->kind >= std::size(REASONS)) continue;
        post_all(links->change_listeners, Json{{"url", (*change)->url}, {"reason", std::string(REASONS[(*change)->kind])}});
    }
}

tl::expected<JsRaw, Thrown> stop_value(const JsHost& host, std::weak_ptr<Links> weak, uint32_t id) {
    element::system::Stop stop([weak = std::move(weak), id] {
        auto links = weak.lock();
        if (!links) return;
        auto same = [id](const auto& entry) { return entry.first == id; };
        std::erase_if(links->open_listeners, same);
        std::erase_if(links->change_listeners, same);
    });
    auto made = element::class_::Ret<element::system::Stop>::into_js(std::move(stop), host);
    if (!made) return tl::unexpected(Thrown(JsError::error(std::move(made.error()))));
    return std::move(*made).into_raw();
}

tl::expected<JsRaw, Thrown> on(const JsHost& host) {
    const JsIn event{host, host.arg(0)};
    const std::optional<std::string> name = event.kind() == JsKind::String ? host.string(event.raw) : std::nullopt;
    if (name != "open" && name != "change")
        return tl::unexpected(element::class_::bad_arg(
            PropError::expected_text("one of \"open\" | \"change\"", host.describe(event.raw)), "UrlScheme.on", "event"));
    auto listener = element::class_::arg<Links::Listener>(host, 1, "UrlScheme.on", "listener");
    if (!listener) return tl::unexpected(std::move(listener.error()));
    std::shared_ptr<Links> links = host.system().locals.get<Links>();
    const uint32_t id = links->next_id++;
    if (*name == "open") {
        for (std::string& link : std::exchange(links->pending, {})) listener->post(Json{{"url", std::move(link)}});
        links->open_listeners.emplace_back(id, std::move(*listener));
        if (!std::exchange(links->open_started, true)) host.start_task(deliver(links).boxed());
    } else {
        links->change_listeners.emplace_back(id, std::move(*listener));
        if (!std::exchange(links->change_started, true)) host.start_task(deliver_changes(links).boxed());
    }
    return stop_value(host, links, id);
}

tl::expected<JsRaw, Thrown> url(const JsHost& host) {
    const auto cell = host.system().app_url;
    if (!cell || !cell->url) return host.null();
    auto made = element::value::JsValue<std::string>::to_js(*cell->url, host);
    if (!made) return tl::unexpected(Thrown(JsError::error(std::move(made.error()))));
    return std::move(*made).into_raw();
}

// Whether the options ask for a new history entry: "push"; undefined, null, no "history" and
// "replace" mean replacing the current one.
tl::expected<bool, Thrown> push_of(const JsHost& host) {
    const JsIn options{host, host.arg(1)};
    if (options.is_nullish()) return false;
    auto refused = [&](PropError error) {
        return tl::unexpected(element::class_::bad_arg(std::move(error), "UrlScheme.setUrl", "options"));
    };
    if (options.kind() != JsKind::Object) return refused(PropError::expected_text("an object", host.describe(options.raw)));
    auto history = host.field(options.raw, "history");
    if (!history) return refused(PropError(std::move(history.error())));
    const element::js::JsOwned owned = host.own(*history);
    const JsIn value = owned.in();
    if (value.is_nullish()) return false;
    const std::optional<std::string> text = value.kind() == JsKind::String ? host.string(value.raw) : std::nullopt;
    if (text == "push") return true;
    if (text == "replace") return false;
    return refused(PropError::expected_text("one of \"replace\" | \"push\"", host.describe(value.raw)).at_field("history"));
}

// Asks the engine once to set the app URL, which keeps it on the page's origin.
task::BoxFuture<task::Unit> request_set(std::string address, bool push) {
    return task::poll_fn<task::Unit>([address = std::move(address), push](task::Context&) -> std::optional<task::Unit> {
        ambient::act(task::Action::of(core::actions::SetAppUrl{address, push}));
        return task::Unit{};
    });
}

tl::expected<JsRaw, Thrown> set_url(const JsHost& host) {
    auto address = element::class_::arg<std::string>(host, 0, "UrlScheme.setUrl", "url");
    if (!address) return tl::unexpected(std::move(address.error()));
    auto push = push_of(host);
    if (!push) return tl::unexpected(std::move(push.error()));
    if (auto checked = kiv_core::url_scheme::check_address(*address); !checked)
        return tl::unexpected(Thrown(JsError::error(std::move(checked.error()))));
    if (const auto cell = host.system().app_url) cell->url = *address;
    host.start_task(request_set(std::move(*address), *push));
    return host.undefined();
}

constexpr module::ArgDecl EVENT_LISTENER[] = {{"event"}, {"listener"}};
constexpr module::ArgDecl URL_OPTIONS[] = {{"url"}, {"options", module::no_type, true}};

}  // namespace

const module::Function UrlScheme::FUNCTIONS[3] = {
    {module::Sync{on}, "on",
     "Listens for links opened with the application (\"open\") or changes of the app URL (\"change\"); answers the "
     "function that stops listening.",
     EVENT_LISTENER, nullptr, {}, module::no_type, false},
    {module::Sync{url}, "url", "The current app URL, or null.", {}, nullptr, {}, module::no_type, false},
    {module::Sync{set_url}, "setUrl", "Sets the app URL, replacing the page's history entry or pushing a new one.",
     URL_OPTIONS, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::url_scheme
