#pragma once
// A value host for the process module's tests: JSON values, plus what a script host adds that the
// module uses: the call's `System`, script functions (an object {"fn": name} stands for one), tasks
// it starts and cleanups of the calling owner. Like the JSON host it makes no class instances: what
// a `ChildProcess` does is played by a bundle on the application stage.

#include <memory>
#include <string>
#include <vector>

#include "kiv-core/element/callback.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/tests/process/process_fixture.h"

namespace kiv_core::runtime::process::testing {

using element::JsonHost;
using element::callback::CallbackHandle;
using element::callback::JsCall;

class ProcessHost;

// What the calls of one script share: the calls its functions received, and what its owner
// registered.
struct ScriptState {
    // The calls made so far, in the order the script side would run them.
    std::vector<std::string> calls;
    // Posted calls wait here until `run_posted`, as they wait for the script side.
    std::vector<JsCall> posted;
    std::vector<element::js::NativeTask> tasks;
    std::vector<element::js::OnceClosure> cleanups;
};

// A script function that records every call as "name(arguments as JSON)". It reaches the script's
// state without keeping it: the state holds the calls posted to the function, so a strong reference
// would keep it alive after the test.
struct RecordedFunction final : CallbackHandle {
    RecordedFunction(const ProcessHost& caller, std::shared_ptr<ScriptState> state, std::string name)
        : caller(caller), state(std::move(state)), name(std::move(name)) {}
    std::type_index type_id() const override { return typeid(RecordedFunction); }
    // Only while the call that decoded the function runs, as a script host allows.
    void call_now(JsCall call) override;
    void post(JsCall call) override {
        if (auto s = state.lock()) s->posted.push_back(std::move(call));
    }
    std::optional<element::JsRaw> value() const override { return std::nullopt; }

    const ProcessHost& caller;
    std::weak_ptr<ScriptState> state;
    std::string name;
};

// One call of the script: its arguments and receiver, over the script's shared state.
class ProcessHost : public JsonHost {
public:
    explicit ProcessHost(System system, std::vector<Json> args = {})
        : JsonHost(std::move(args)), m_system(std::move(system)), m_state(std::make_shared<ScriptState>()) {}
    // A later call of the same script.
    ProcessHost(const ProcessHost& script, std::vector<Json> args)
        : JsonHost(std::move(args)), m_system(script.m_system), m_state(script.m_state) {}

    ScriptState& state() const { return *m_state; }
    const std::vector<std::string>& calls() const { return m_state->calls; }

    void record(std::string_view name, JsCall& call) const {
        auto args = call.args(*this);
        std::string text = std::string(name) + "(";
        if (args) {
            for (size_t i = 0; i < args->size(); ++i) {
                if (i) text += ", ";
                text += JsonHost::to_json((*args)[i].raw())->dump();
            }
        }
        m_state->calls.push_back(text + ")");
    }
    void run_posted() const {
        auto taken = std::move(m_state->posted);
        m_state->posted.clear();
        for (JsCall& call : taken) {
            record(static_cast<const RecordedFunction&>(*call.handle()).name, call);
            std::move(call).reply(element::JsIn{*this, undefined()});
        }
    }
    // Runs every cleanup of the calling owner, as when it is disposed.
    void clean_up() const {
        auto taken = std::move(m_state->cleanups);
        m_state->cleanups.clear();
        for (auto& c : taken)
            if (c) c();
    }
    // The value of a script function named `name`.
    Json function(std::string_view name) const { return Json{{"fn", name}}; }

    System system() const override { return m_system; }
    void start_task(element::js::NativeTask task) const override { m_state->tasks.push_back(std::move(task)); }
    element::js::OnceClosure on_cleanup(element::js::OnceClosure closure) const override {
        m_state->cleanups.push_back(std::move(closure));
        const size_t index = m_state->cleanups.size() - 1;
        return [state = m_state, index] {
            if (index < state->cleanups.size()) state->cleanups[index] = nullptr;
        };
    }
    std::shared_ptr<CallbackHandle> callback(JsRaw value) const override {
        auto json = JsonHost::to_json(value);
        if (!json || !json->is_object() || !json->contains("fn")) return nullptr;
        return std::make_shared<RecordedFunction>(*this, m_state, (*json)["fn"].get<std::string>());
    }
private:
    System m_system;
    std::shared_ptr<ScriptState> m_state;
};

inline void RecordedFunction::call_now(JsCall call) {
    caller.record(name, call);
    std::move(call).reply(element::JsIn{caller, caller.undefined()});
}

}  // namespace kiv_core::runtime::process::testing
