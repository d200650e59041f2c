#include "kiv-core/runtime/desktop/application.h"

#include "kiv-core/desktop/command.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/desktop/window.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/single_instance/second_instance.h"
#include "kiv-core/text/unicode.h"
#include "kiv-core/url_scheme/app_url.h"

#include <algorithm>
#include <optional>

namespace kiv_core::runtime::desktop {

namespace {

namespace module = element::module;
namespace task = element::task;
namespace ambient = element::ambient;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::system::Stop;
using element::value::PropError;

constexpr std::string_view LOG_TARGET = "kiv_core::runtime::desktop";

// Queues the desktop command for the root node.
tl::expected<module::NativeOperation, Thrown> desktop_command(kiv_core::desktop::DesktopCommand command) {
    return module::NativeOperation([command = std::move(command)](module::ModuleCx& cx) mutable -> module::CallResult {
        auto shared = std::make_shared<const kiv_core::desktop::DesktopCommand>(std::move(command));
        cx.queue(task::Action::of(ambient::action::NodeCommand{1, ops::Command(ops::command::Desktop{std::move(shared)})}));
        return element::call::to_js_nothing();
    });
}

tl::expected<module::NativeOperation, Thrown> quit(const JsHost&) {
    return desktop_command({kiv_core::desktop::command::Quit{}});
}

tl::expected<module::NativeOperation, Thrown> restart(const JsHost&) {
    return desktop_command({kiv_core::desktop::command::Restart{}});
}

template <class List>
void post_all(const List& list, const Payload& payload) {
    for (const auto& [id, listener] : list.listeners) listener.post(payload);
}

// Hands every second launch to the listeners, or keeps the newest while there are none; ends with
// the runtime's list.
task::Async<task::Unit> deliver(std::weak_ptr<Launches> weak) {
    for (;;) {
        auto launched = co_await ambient::next_second_instance();
        auto launches = weak.lock();
        if (!launches) co_return;
        // A newer wait took the engine's one waiting cell: this one has nothing to deliver.
        if (!launched || !*launched) continue;
        ApplicationSecondInstance item{(*launched)->args, (*launched)->cwd};
        if (!launches->listeners.empty()) {
            post_all(*launches, Payload(item));
            continue;
        }
        if (launches->pending.size() >= MAX_HELD_LAUNCHES) launches->pending.erase(launches->pending.begin());
        launches->pending.push_back(std::move(item));
    }
}

// Hands every batch of opened files to the listeners, or keeps the newest paths while there are none.
task::Async<task::Unit> deliver_files(std::weak_ptr<Files> weak) {
    for (;;) {
        auto opened = co_await ambient::next_open_files();
        auto files = weak.lock();
        if (!files) co_return;
        if (!opened) continue;
        if (!files->listeners.empty()) {
            post_all(*files, Payload(ApplicationOpenFiles::from_paths(*opened)));
            continue;
        }
        files->pending.insert(files->pending.end(), opened->begin(), opened->end());
        if (files->pending.size() > MAX_HELD_PATHS)
            files->pending.erase(files->pending.begin(), files->pending.end() - MAX_HELD_PATHS);
    }
}

// Waits for the quit listeners' answers in order, logging each failure.
task::Async<task::Unit> finish_quit(std::vector<task::Answer<tl::expected<element::callback::Nothing, std::string>>> answers) {
    for (auto& answer : answers) {
        auto result = co_await answer;
        if (!result) log::error(LOG_TARGET, "a quit listener failed: {}", result.error());
    }
    co_return;
}

// Registers the runtime's one quit listener with the engine and keeps it for as long as this task
// exists; it never finishes.
task::BoxFuture<task::Unit> hold(std::weak_ptr<Quits> weak) {
    auto subscription = std::make_shared<std::optional<element::quit::QuitSubscription>>();
    return task::poll_fn<task::Unit>([weak, subscription](task::Context&) -> std::optional<task::Unit> {
        if (!*subscription) {
            auto listener = std::make_shared<std::function<task::BoxFuture<task::Unit>()>>(
                [weak]() -> task::BoxFuture<task::Unit> {
                    auto quits = weak.lock();
                    if (!quits)
                        return task::poll_fn<task::Unit>(
                            [](task::Context&) { return std::optional<task::Unit>(task::Unit{}); });
                    std::vector<task::Answer<tl::expected<element::callback::Nothing, std::string>>> answers;
                    // Every listener is called before any answer is awaited.
                    for (const auto& [id, listener] : quits->listeners)
                        answers.push_back(listener.call_async(Payload(ApplicationQuit{})));
                    return finish_quit(std::move(answers)).boxed();
                });
            subscription->emplace(element::desktop::add_quit_listener(std::move(listener)));
        }
        return std::nullopt;
    });
}

template <class List>
Stop subscribe(const std::shared_ptr<List>& list, Listener listener) {
    const uint32_t id = list->next_id++;
    list->listeners.emplace_back(id, std::move(listener));
    std::weak_ptr<List> weak = list;
    return Stop([weak, id] {
        if (auto kept = weak.lock())
            std::erase_if(kept->listeners, [id](const auto& entry) { return entry.first == id; });
    });
}

tl::expected<element::js::JsRaw, Thrown> on_call(const JsHost& host) {
    const JsIn event{host, host.arg(0)};
    std::optional<ApplicationEvent> decoded;
    if (event.kind() == JsKind::String) {
        const auto name = host.string(event.raw);
        if (name && *name == "secondInstance") decoded = ApplicationEvent::SecondInstance;
        if (name && *name == "openFiles") decoded = ApplicationEvent::OpenFiles;
        if (name && *name == "quit") decoded = ApplicationEvent::Quit;
    }
    if (!decoded)
        return tl::unexpected(element::class_::bad_arg(
            PropError::expected_text("one of \"secondInstance\" | \"openFiles\" | \"quit\"", host.describe(event.raw)),
            "Application.on", "event"));
    auto listener = element::class_::arg<Listener>(host, 1, "Application.on", "listener");
    if (!listener) return tl::unexpected(std::move(listener.error()));
    Stop stop = on(*decoded, std::move(*listener), host);
    auto made = element::class_::Ret<Stop>::into_js(std::move(stop), host);
    if (!made) return tl::unexpected(Thrown(element::system::JsError::error(std::move(made.error()))));
    return std::move(*made).into_raw();
}

constexpr module::ArgDecl EVENT_LISTENER[] = {{"event"}, {"listener"}};

}  // namespace

ApplicationOpenFiles ApplicationOpenFiles::from_paths(const std::vector<std::string>& paths) {
    ApplicationOpenFiles out;
    out.paths.reserve(paths.size());
    for (const std::string& path : paths) out.paths.push_back(text::to_valid_utf8(path));
    return out;
}

Stop on(ApplicationEvent event, Listener listener, const JsHost& host) {
    const element::system::System system = host.system();
    switch (event) {
    case ApplicationEvent::SecondInstance: {
        auto launches = system.locals.get<Launches>();
        // What came before the first listener goes to the new one, in launch order.
        for (auto& held : std::exchange(launches->pending, {})) listener.post(Payload(std::move(held)));
        Stop stop = subscribe(launches, std::move(listener));
        if (!std::exchange(launches->started, true)) host.start_task(deliver(launches).boxed());
        return stop;
    }
    case ApplicationEvent::OpenFiles: {
        auto files = system.locals.get<Files>();
        auto held = std::exchange(files->pending, {});
        if (!held.empty()) listener.post(Payload(ApplicationOpenFiles::from_paths(held)));
        Stop stop = subscribe(files, std::move(listener));
        if (!std::exchange(files->started, true)) host.start_task(deliver_files(files).boxed());
        return stop;
    }
    case ApplicationEvent::Quit: break;
    }
    auto quits = system.locals.get<Quits>();
    Stop stop = subscribe(quits, std::move(listener));
    if (!std::exchange(quits->started, true)) host.start_task(hold(quits));
    return stop;
}

const module::Function Application::FUNCTIONS[3] = {
    {module::NativeOp{quit}, "quit", "Quits the application.", {}, nullptr, {}, nullptr, false},
    {module::NativeOp{restart}, "restart", "Quits the application and starts it again.", {}, nullptr, {}, nullptr, false},
    {module::Sync{on_call}, "on",
     "Listens for a second launch, files opened with the application, or its quit; answers the function that stops "
     "listening.",
     EVENT_LISTENER, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::desktop

namespace kiv_core::element::callback {

Result<std::vector<JsOwned>> CallbackArgs<runtime::desktop::Payload>::into_js_args(const runtime::desktop::Payload& payload,
                                                                                   const JsHost& host) {
    using namespace runtime::desktop;
    if (std::holds_alternative<ApplicationQuit>(payload)) return std::vector<JsOwned>{};
    Json object;
    if (const auto* launch = std::get_if<ApplicationSecondInstance>(&payload))
        object = Json{{"args", launch->args}, {"cwd", launch->cwd}};
    else
        object = Json{{"paths", std::get<ApplicationOpenFiles>(payload).paths}};
    return CallbackArgs<Json>::into_js_args(object, host);
}

}  // namespace kiv_core::element::callback
