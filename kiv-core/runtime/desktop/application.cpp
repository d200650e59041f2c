#include "kiv-core/runtime/desktop/application.h"

#include "kiv-core/desktop/command.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/desktop/window.h"
#include "kiv-core/element/system.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/unicode.h"

namespace kiv_core::runtime::desktop {

namespace {

namespace module = element::module;
namespace task = element::task;
namespace ambient = element::ambient;
namespace quit = element::quit;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::js::JsRaw;
using element::system::JsError;
using element::value::PropError;

constexpr uint32_t ROOT_NODE = 1;

template <class List>
void post_all(const List& listeners, const Json& payload) {
    for (const auto& [id, listener] : listeners) listener.post(payload);
}

template <class T>
void hold_newest(std::vector<T>& held, size_t limit) {
    if (held.size() > limit) held.erase(held.begin(), held.begin() + std::ptrdiff_t(held.size() - limit));
}

// Hands each second launch to every listener, or holds it while there is none.
task::Async<task::Unit> deliver(std::weak_ptr<Launches> weak) {
    for (;;) {
        auto launch = co_await ambient::next_second_instance();
        auto launches = weak.lock();
        if (!launches) co_return;
        if (!launch || !*launch) continue;
        if (launches->listeners.empty()) {
            launches->pending.push_back(std::move(*launch));
            hold_newest(launches->pending, HELD_LAUNCHES);
            continue;
        }
        post_all(launches->listeners, launch_payload(**launch));
    }
}

// Hands each batch of opened files to every listener, or holds the paths while there is none.
task::Async<task::Unit> deliver_files(std::weak_ptr<Files> weak) {
    for (;;) {
        auto paths = co_await ambient::next_open_files();
        auto files = weak.lock();
        if (!files) co_return;
        if (!paths) continue;
        if (files->listeners.empty()) {
            files->pending.insert(files->pending.end(), paths->begin(), paths->end());
            hold_newest(files->pending, HELD_FILES);
            continue;
        }
        post_all(files->listeners, files_payload(*paths));
    }
}

// The engine's quit listener of a runtime: calls every "quit" listener and waits for their
// answers in turn, logging the failures; done at once when the runtime's list is gone.
quit::Listener quit_listener(std::weak_ptr<Quits> weak) {
    return std::make_shared<std::function<task::BoxFuture<task::Unit>()>>([weak]() -> task::BoxFuture<task::Unit> {
        using Answer = task::Answer<tl::expected<element::callback::Nothing, std::string>>;
        auto answers = std::make_shared<std::vector<Answer>>();
        if (auto quits = weak.lock())
            for (const auto& [id, listener] : quits->listeners) answers->push_back(listener.call_async({}));
        auto next = std::make_shared<size_t>(0);
        return task::poll_fn<task::Unit>([answers, next](task::Context& cx) -> std::optional<task::Unit> {
            for (; *next < answers->size(); ++*next) {
                auto answered = (*answers)[*next].poll(cx);
                if (!answered) return std::nullopt;
                if (!*answered)
                    log::error("kiv_core::runtime::desktop", "a quit listener failed: {}", answered->error());
            }
            return task::Unit{};
        });
    });
}

// Keeps the runtime's one engine quit listener registered for as long as the task lives.
task::BoxFuture<task::Unit> hold(std::weak_ptr<Quits> weak) {
    auto subscription = std::make_shared<std::optional<quit::QuitSubscription>>();
    return task::poll_fn<task::Unit>([weak, subscription](task::Context&) -> std::optional<task::Unit> {
        if (!*subscription) subscription->emplace(element::desktop::add_quit_listener(quit_listener(weak)));
        return std::nullopt;
    });
}

template <class List>
tl::expected<JsRaw, Thrown> stop_value(const JsHost& host, std::weak_ptr<List> weak, uint32_t id) {
    element::system::Stop stop([weak = std::move(weak), id] {
        if (auto list = weak.lock())
            std::erase_if(list->listeners, [id](const auto& entry) { return entry.first == id; });
    });
    auto made = element::class_::Ret<element::system::Stop>::into_js(std::move(stop), host);
    if (!made) return tl::unexpected(Thrown(JsError::error(std::move(made.error()))));
    return std::move(*made).into_raw();
}

tl::expected<JsRaw, Thrown> on(const JsHost& host) {
    const JsIn event{host, host.arg(0)};
    const std::optional<std::string> name = event.kind() == JsKind::String ? host.string(event.raw) : std::nullopt;
    if (name != "secondInstance" && name != "openFiles" && name != "quit")
        return tl::unexpected(element::class_::bad_arg(
            PropError::expected_text("one of \"secondInstance\" | \"openFiles\" | \"quit\"", host.describe(event.raw)),
            "Application.on", "event"));
    const element::system::System system = host.system();
    if (*name == "quit") {
        auto listener = element::class_::arg<QuitListener>(host, 1, "Application.on", "listener");
        if (!listener) return tl::unexpected(std::move(listener.error()));
        std::shared_ptr<Quits> quits = system.locals.get<Quits>();
        const uint32_t id = quits->next_id++;
        quits->listeners.emplace_back(id, std::move(*listener));
        if (!std::exchange(quits->started, true)) host.start_task(hold(quits));
        return stop_value(host, std::weak_ptr<Quits>(quits), id);
    }
    auto listener = element::class_::arg<Listener>(host, 1, "Application.on", "listener");
    if (!listener) return tl::unexpected(std::move(listener.error()));
    if (*name == "secondInstance") {
        std::shared_ptr<Launches> launches = system.locals.get<Launches>();
        const uint32_t id = launches->next_id++;
        for (const auto& launch : std::exchange(launches->pending, {})) listener->post(launch_payload(*launch));
        launches->listeners.emplace_back(id, std::move(*listener));
        if (!std::exchange(launches->started, true)) host.start_task(deliver(launches).boxed());
        return stop_value(host, std::weak_ptr<Launches>(launches), id);
    }
    std::shared_ptr<Files> files = system.locals.get<Files>();
    const uint32_t id = files->next_id++;
    if (auto held = std::exchange(files->pending, {}); !held.empty()) listener->post(files_payload(held));
    files->listeners.emplace_back(id, std::move(*listener));
    if (!std::exchange(files->started, true)) host.start_task(deliver_files(files).boxed());
    return stop_value(host, std::weak_ptr<Files>(files), id);
}

template <class Command>
tl::expected<module::NativeOperation, Thrown> ask(const JsHost&) {
    return module::NativeOperation([](module::ModuleCx& cx) -> module::CallResult {
        auto command = std::make_shared<const kiv_core::desktop::DesktopCommand>(kiv_core::desktop::DesktopCommand{Command{}});
        cx.queue(task::Action::of(
            ambient::action::NodeCommand{ROOT_NODE, ops::Command(ops::command::Desktop{std::move(command)})}));
        return element::call::to_js_nothing();
    });
}

constexpr module::ArgDecl EVENT_LISTENER[] = {{"event"}, {"listener"}};

}  // namespace

Json launch_payload(const kiv_core::url_scheme::SecondInstance& launch) { return Json{{"args", launch.args}, {"cwd", launch.cwd}}; }

Json files_payload(const std::vector<std::string>& paths) {
    Json list = Json::array();
    for (const std::string& path : paths) list.push_back(text::to_valid_utf8(path));
    return Json{{"paths", std::move(list)}};
}

const module::Function Application::FUNCTIONS[3] = {
    {module::NativeOp{ask<kiv_core::desktop::command::Quit>}, "quit", "Asks the application to quit.", {}, nullptr, {},
     nullptr, false},
    {module::NativeOp{ask<kiv_core::desktop::command::Restart>}, "restart",
     "Asks the application to quit and start again.", {}, nullptr, {}, nullptr, false},
    {module::Sync{on}, "on",
     "Listens for second launches (\"secondInstance\"), opened files (\"openFiles\") or the quit (\"quit\"); answers "
     "the function that stops listening.",
     EVENT_LISTENER, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::desktop
