#include "kiv-js/state/state.h"

#include "kiv-js/classes/classes.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/i18n/i18n.h"
#include "kiv-js/web/format/locale.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/component/registry.h"

#include <unordered_map>

namespace kiv_js::state {

namespace {

thread_local std::unordered_map<JSRuntime*, State*> STATES;
// The last runtime looked up and its state: every finalizer of a long list's objects asks for the
// same one, so the table is searched once rather than once per object.
thread_local JSRuntime* t_last_runtime = nullptr;
thread_local State* t_last_state = nullptr;

}  // namespace

State::State() = default;
State::~State() = default;

void install(JSContext* context, std::shared_ptr<host::Shared> shared,
             std::vector<std::shared_ptr<const kiv_core::element::component::Registry>> registries,
             std::shared_ptr<const kiv_core::element::call::Posts> posts) {
    auto state = std::make_unique<State>();
    state->shared = std::move(shared);
    state->registries = std::move(registries);
    state->posts = std::move(posts);
    state->graph = reactive::new_graph(context);
    state->on_release(Member::Graph, [graph = state->graph.get()](JSContext*) { reactive::free_all(*graph); });
    State* raw = state.release();
    JS_SetContextOpaque(context, raw);
    STATES.insert_or_assign(JS_GetRuntime(context), raw);
    t_last_runtime = nullptr;
}

void uninstall(JSContext* context) {
    std::unique_ptr<State> state(of(context));
    if (!state) return;
    // The native resources the script still holds (sockets, files, processes) close first, while
    // the state is still reachable and the shared record held: their closing may reach either.
    if (state->classes) {
        const std::shared_ptr<host::Shared> shared = state->shared;
        const std::shared_ptr<classes::Classes> classes = state->classes;
        classes->locals.close_all();
    }
    STATES.erase(JS_GetRuntime(context));
    t_last_runtime = nullptr;
    JS_SetContextOpaque(context, nullptr);
    // From here finalizers find no state. Users go before what they depend on.
    for (auto& release : state->releases) {
        if (auto run = std::exchange(release, nullptr)) run(context);
    }
    state->builtin_date.reset();
}

State* of(JSContext* context) { return static_cast<State*>(JS_GetContextOpaque(context)); }

State* of_runtime(JSRuntime* runtime) {
    if (runtime && runtime == t_last_runtime) return t_last_state;
    auto found = STATES.find(runtime);
    State* state = found == STATES.end() ? nullptr : found->second;
    t_last_runtime = runtime;
    t_last_state = state;
    return state;
}

}  // namespace kiv_js::state
