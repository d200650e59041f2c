#pragma once
// Runs the functions of a runtime module the way a script calls them: arguments from a JSON value
// host, the call's work spawned on a core's executor, its actions applied by that core, and the
// settled promise read back as the value host describes it. Like the JSON host it makes no class
// instances: what an instance of a module's class does is played by bundles on the application stage.

#include "kiv-core/access/access.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/system.h"
#include "kiv-core/image/data.h"
#include "kiv-core/tests/events/events_fixture.h"
#include "kiv-core/url_scheme/app_url.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace kiv_core::runtime::testing {

using element::Json;

// The value host of one call, in a runtime with the given access rules.
struct CallHost : element::json_host::JsonHost {
    CallHost(std::vector<Json> args, std::shared_ptr<const access::Access> rules)
        : JsonHost(std::move(args)), access(std::move(rules)) {}
    element::system::System system() const override {
        element::system::System made(access, std::nullopt, {}, element::system::Quotas());
        if (os) made.os = *os;
        made.locals = locals;
        if (app_url) made.app_url = app_url;
        return made;
    }
    std::optional<::kiv_core::image::ImageData> image_blob(std::string_view url) const override {
        for (const auto& [name, bytes] : blobs)
            if (name == url) return bytes;
        return std::nullopt;
    }
    // A string argument "fn:<name>" stands for a script function whose calls are recorded.
    std::shared_ptr<element::callback::CallbackHandle> callback(element::js::JsRaw value) const override;
    void start_task(element::js::NativeTask task) const override {
        if (auto running = executor.lock()) element::task::spawn_raw(running, 0, std::move(task));
    }
    std::shared_ptr<const access::Access> access;
    std::optional<uint8_t> os;
    element::system::Locals locals;
    // The engine's deep-link state, which the runtime shares.
    std::shared_ptr<kiv_core::url_scheme::AppUrlState> app_url;
    // Held weakly: a call's work that never settles stays in the executor, and holds this host.
    std::weak_ptr<element::task::Executor> executor;
    std::shared_ptr<std::vector<std::string>> called;
    std::vector<std::pair<std::string, ::kiv_core::image::ImageData>> blobs;
};

// A script function of the tests: each call is recorded as "name(arguments as JSON)".
class RecordingFunction final : public element::callback::CallbackHandle {
public:
    RecordingFunction(std::string name, std::shared_ptr<std::vector<std::string>> called)
        : m_name(std::move(name)), m_called(std::move(called)) {}
    std::type_index type_id() const override { return typeid(RecordingFunction); }
    void call_now(element::callback::JsCall call) override { post(std::move(call)); }
    void post(element::callback::JsCall call) override {
        element::json_host::JsonHost host;
        auto args = call.args(host);
        std::string text;
        if (args)
            for (const auto& a : *args) text += (text.empty() ? "" : ", ") + host.to_json(a.raw()).value_or(Json()).dump();
        m_called->push_back(m_name + "(" + text + ")");
    }
    std::optional<element::js::JsRaw> value() const override { return std::nullopt; }

private:
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_called;
};

inline std::shared_ptr<element::callback::CallbackHandle> CallHost::callback(element::js::JsRaw value) const {
    auto text = kind(value) == element::js::JsKind::String ? string(value) : std::nullopt;
    if (!text || !text->starts_with("fn:") || !called) return nullptr;
    return std::make_shared<RecordingFunction>(text->substr(3), called);
}

// A thrown error as "Kind: message" with its code, permission and resource when it has them.
inline std::string described(const element::system::JsError& error) {
    static constexpr const char* CLASSES[] = {"TypeError", "RangeError", "Error"};
    std::string text = fmt::format("{}: {}", CLASSES[error.error_class()], error.message());
    if (const auto* fields = error.fields())
        for (const auto& [name, value] : fields->fields)
            text += fmt::format(" [{}={}]", name, value.is_string() ? value.get<std::string>() : value.dump());
    return text;
}

// One call in flight: "pending" until its promise settles, then "= value" or "! error".
class Call {
public:
    std::string state() const { return *m_state; }

private:
    friend class ModuleStage;
    std::shared_ptr<std::string> m_state = std::make_shared<std::string>("pending");
    std::shared_ptr<CallHost> m_host;
};

class ModuleStage : public core::events_test::EventsTest {
public:
    std::shared_ptr<const access::Access> rules = std::make_shared<const access::Access>();
    // The platform the runtime reports (this machine's when unset), and the blobs its host knows.
    std::optional<uint8_t> os;
    // The runtime's local resources, shared by every call; the calls of the tests' script functions.
    element::system::Locals locals;
    std::shared_ptr<std::vector<std::string>> called = std::make_shared<std::vector<std::string>>();
    std::vector<std::pair<std::string, ::kiv_core::image::ImageData>> blobs;

    // Calls `function` of the module table `functions` with `args`: a refusal at the call is
    // "thrown " and the error; a synchronous answer is "= value"; otherwise the call's work is
    // spawned and its promise settles into the returned call.
    template <class Table>
    Call call(const Table& functions, std::string_view function, std::vector<Json> args) {
        const element::module::Call* found = nullptr;
        for (const auto& f : functions)
            if (f.name == function) found = &f.call;
        return run(found, std::move(args));
    }

    // Calls the member `name` of kind `kind` of a class, one that takes no instance (a constructor or
    // a static member): `this` is undefined.
    Call member(const element::class_::ClassDef& def, std::string_view name, element::class_::MemberKind kind,
                std::vector<Json> args) {
        const element::module::Call* found = nullptr;
        for (const auto& m : def.members)
            if (m.name == name && m.member_kind == kind) found = &m.call;
        return run(found, std::move(args));
    }

    // Lets the core run its tasks and apply the actions they queued, twice over so that what an
    // answer wakes also runs.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            h.core.run_component_tasks();
            h.core.apply_actions();
        }
    }

private:
    Call run(const element::module::Call* found, std::vector<Json> args) {
        Call call;
        call.m_host = std::make_shared<CallHost>(std::move(args), rules);
        call.m_host->os = os;
        call.m_host->locals = locals;
        call.m_host->app_url = ev.app_url;
        call.m_host->executor = c.executor;
        call.m_host->called = called;
        call.m_host->blobs = blobs;
        if (!found) {
            *call.m_state = "no such function";
            return call;
        }
        std::visit([&](const auto& variant) { begin(call, variant); }, *found);
        settle();
        return call;
    }

    void begin(Call& call, const element::module::Sync& sync) {
        auto value = sync.call(*call.m_host);
        *call.m_state = value ? "= " + call.m_host->describe(*value) : "thrown " + described(value.error().error());
    }
    void begin(Call& call, const element::module::NativeOp& op) {
        auto operation = op.call(*call.m_host);
        if (!operation) {
            *call.m_state = "thrown " + described(operation.error().error());
            return;
        }
        element::module::ModuleCx cx;
        auto result = (*operation)(cx);
        for (auto& action : cx.take_actions()) h.core.apply_action(std::move(action));
        finish(call, std::move(result));
    }
    template <class Deferred>
    void begin(Call& call, const Deferred& deferred) {
        auto starter = deferred.call(*call.m_host);
        if (!starter) {
            *call.m_state = "thrown " + described(starter.error().error());
            return;
        }
        auto future = (*starter)();
        element::task::spawn_raw(
            c.executor, 0,
            element::task::poll_fn<element::task::Unit>(
                [future = std::move(future), call](element::task::Context& cx) mutable
                -> std::optional<element::task::Unit> {
                    auto ready = future->poll(cx);
                    if (!ready) return std::nullopt;
                    finish(call, std::move(*ready));
                    return element::task::Unit{};
                }));
    }
    static void finish(const Call& call, element::module::CallResult result) {
        if (!result) {
            *call.m_state = "! " + described(result.error().error());
            return;
        }
        auto value = std::move(**result).to_js_value(*call.m_host);
        *call.m_state = value ? "= " + call.m_host->describe(value->raw()) : "unconverted " + value.error();
    }
};

}  // namespace kiv_core::runtime::testing
