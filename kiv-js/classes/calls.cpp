#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"

#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-js/components/components.h"
#include "kiv-js/env/env.h"
#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/standard/standard.h"
#include "kiv-js/state/state.h"

#include <fmt/core.h>

namespace kiv_js::classes {

namespace wjs = kiv_js::web::js;
namespace module = kiv_core::element::module;
using kiv_core::element::Thrown;
using kiv_core::element::call::NativeOp;

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

JSValue sync_body(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int, JSValue* data) {
    Classes* classes = of(ctx);
    if (!classes) return JS_ThrowInternalError(ctx, "native classes are not installed in this context");
    const int32_t position = JS_VALUE_GET_INT(data[0]);
    if (position < 0 || size_t(position) >= classes->natives.size()) broken("a native function past its table");
    CallHost host(ctx, argc, argv, this_value, JS_UNDEFINED);
    return host.run_sync(classes->natives[size_t(position)]);
}

JSValue exported_body(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int, JSValue* data) {
    Classes* classes = of(ctx);
    if (!classes) return JS_ThrowInternalError(ctx, "native classes are not installed in this context");
    const int32_t position = JS_VALUE_GET_INT(data[0]);
    if (position < 0 || size_t(position) >= classes->exported.size()) broken("a module function past its table");
    const Exported& exported = classes->exported[size_t(position)];
    const module::FunctionSpec& function = exported.module->functions[exported.function];
    CallHost host(ctx, argc, argv, this_value, JS_UNDEFINED);
    return host.run(function.call, function.returns_promise());
}

wjs::Result<V> data_function(JSContext* ctx, JSCFunctionData* body, std::string_view name, int length, int32_t position) {
    JSValue data = JS_NewInt32(ctx, position);
    V function = V::take(ctx, JS_NewCFunctionData(ctx, body, std::clamp(length, 0, 255), 0, 1, &data));
    if (function.is_exception()) return wjs::thrown();
    auto text = wjs::string(ctx, name.find('\0') == std::string_view::npos ? name : std::string_view());
    if (!text) return wjs::thrown();
    if (JS_DefinePropertyValueStr(ctx, function.get(), "name", text->release(), JS_PROP_CONFIGURABLE | JS_PROP_THROW) < 0)
        return wjs::thrown();
    return function;
}

}  // namespace

// --- the call path ---

JSValue CallHost::run(const module::Call& call, bool promise) const {
    auto async = [&](auto make) -> JSValue {
        return send(promise, [&]() -> tl::expected<CallBody, Thrown> {
            auto made = make();
            if (!made) return tl::unexpected(std::move(made.error()));
            return std::move(*made);
        });
    };
    return std::visit(
        Overloaded{
            [&](const module::Sync& sync) -> JSValue { return run_sync(sync.call); },
            [&](const module::NativeOp& op) -> JSValue {
                return async([&]() -> tl::expected<CallBody, Thrown> {
                    auto operation = op.call(*this);
                    if (!operation) return tl::unexpected(std::move(operation.error()));
                    return CallBody(NativeOp::Module{std::move(*operation)});
                });
            },
            [&](const module::Task& task) -> JSValue {
                return async([&]() -> tl::expected<CallBody, Thrown> {
                    auto starter = task.call(*this);
                    if (!starter) return tl::unexpected(std::move(starter.error()));
                    return CallBody(NativeOp::Async{std::move(*starter)});
                });
            },
            [&](const module::Start& start) -> JSValue {
                return async([&]() -> tl::expected<CallBody, Thrown> {
                    auto starter = start.call(*this);
                    if (!starter) return tl::unexpected(std::move(starter.error()));
                    return CallBody(NativeOp::Async{std::move(*starter)});
                });
            },
        },
        call);
}

JSValue CallHost::run_sync(NativeFn function) const {
    Classes* classes = of(m_ctx);
    if (classes) ++classes->depth;
    // Native code must not unwind through the engine's frames: a failure that escaped the function
    // is the script's Error.
    NativeResult result = [&]() -> NativeResult {
        try {
            return function(*this);
        } catch (...) {
            return tl::unexpected(Thrown(panic_message(std::current_exception())));
        }
    }();
    classes = of(m_ctx);
    if (classes) --classes->depth;
    return finish(std::move(result));
}

JSValue CallHost::finish(NativeResult result) const {
    Classes* classes = of(m_ctx);
    std::optional<V> rethrow;
    if (classes && classes->rethrow) {
        rethrow = std::move(classes->rethrow);
        classes->rethrow.reset();
    }
    if (rethrow) {
        if (result) free(*result);
        clear_pending();
        return JS_Throw(m_ctx, rethrow->release());
    }
    if (result) {
        clear_pending();
        return owned_value(*result);
    }
    if (m_thrown) {
        // The engine's exception caused the failure: it is the one the script sees.
        m_thrown = false;
        return JS_EXCEPTION;
    }
    V error = error_value(m_ctx, result.error());
    return JS_Throw(m_ctx, error.release());
}

JSValue CallHost::send(bool promise, const CallMaker& maker) const {
    tl::expected<CallBody, Thrown> made = [&]() -> tl::expected<CallBody, Thrown> {
        try {
            return maker();
        } catch (...) {
            return tl::unexpected(Thrown(panic_message(std::current_exception())));
        }
    }();
    if (!made) {
        JSValue thrown_now = finish(tl::unexpected(std::move(made.error())));
        if (!promise) return thrown_now;
        return rejected_with_exception(m_ctx);
    }
    clear_pending();
    Classes* classes = of(m_ctx);
    if (!classes) return JS_ThrowInternalError(m_ctx, "native classes are not installed in this context");
    const uint32_t id = promise ? classes->take_call_id() : 0;
    NativeOp op{id, std::move(*made)};
    auto queued = push_op(m_ctx, kiv_core::ops::op::NativeCall{std::make_shared<kiv_core::ops::NativeCall>(std::move(op))});
    if (!queued) return JS_EXCEPTION;
    if (!promise) return JS_UNDEFINED;
    return classes->file_call(m_ctx, id);
}

uint32_t Classes::take_call_id() {
    // With fewer waiting calls than ids, a free id is at most `calls.size()` steps away.
    for (size_t tries = 0;; ++tries) {
        uint32_t id = last_call + 1;
        if (id == 0) id = 1;
        last_call = id;
        if (!calls.contains(id) || tries > calls.size()) return id;
    }
}

JSValue Classes::file_call(JSContext* ctx, uint32_t id) {
    auto deferred = wjs::Deferred::make(ctx);
    if (!deferred) return JS_EXCEPTION;
    JSValue out = deferred->promise.copy().release();
    // `take_call_id` never hands out an id still waiting, so nothing is replaced here.
    calls.emplace(id, std::move(*deferred));
    return out;
}

wjs::Result<void> push_op(JSContext* ctx, kiv_core::ops::Op op) {
    state::State* st = state::of(ctx);
    if (!st || !st->shared) return tl::unexpected(wjs::internal_error(ctx, "the VM state is not installed"));
    host::Shared& shared = *st->shared;
    const uint64_t limit = shared.limits.change_limit;
    if (limit != 0 && shared.ops.size() >= limit) {
        std::string text = fmt::format("the app made more than {} changes at once and was stopped", limit);
        shared.record_stop(text);
        return tl::unexpected(wjs::range_error(ctx, text));
    }
    shared.ops.push_back(std::move(op));
    return {};
}

namespace {

// How a native answer settles its promise: with its script value, or rejected with a reason.
struct Converted {
    V value;
    bool rejected = false;
};

// The script value of a native answer, made with this VM's host so that class instances come out
// as script instances. A conversion that failed rejects the promise; an interruption during it is
// no failure of the call and is thrown back to the script host (none then).
std::optional<Converted> converted(JSContext* ctx, kiv_core::element::call::ToJs& native) {
    const CallHost host(ctx);
    auto made = std::move(native).to_js_value(host);
    if (made) return Converted{V::take(ctx, owned_value(std::move(*made).into_raw()))};
    if (!host.thrown()) return Converted{error_value(ctx, Thrown(std::string_view(made.error()))), true};
    V exception = wjs::take_exception(ctx);
    if (wjs::is_uncatchable(ctx, exception.get())) {
        JS_Throw(ctx, exception.release());
        return std::nullopt;
    }
    return Converted{std::move(exception), true};
}

}  // namespace

bool settle(JSContext* ctx, const kiv_core::core::CallSettle& answer) {
    Classes* classes = of(ctx);
    if (!classes) return true;
    auto found = classes->calls.find(answer.call);
    if (found == classes->calls.end()) return true;
    wjs::Deferred deferred = std::move(found->second);
    classes->calls.erase(found);
    if (!answer.result) {
        V error = error_value(ctx, Thrown(answer.result.error()));
        deferred.reject(ctx, error.get());
        return true;
    }
    if (const auto* json = std::get_if<kiv_core::element::Json>(&*answer.result)) {
        V value = V::take(ctx, kiv_js::host_channel::json_to_js(ctx, *json));
        deferred.resolve(ctx, value.get());
        return true;
    }
    const auto& native = std::get<kiv_core::core::NativeAnswer>(*answer.result).value;
    if (!native) {
        deferred.resolve(ctx, JS_UNDEFINED);
        return true;
    }
    auto outcome = converted(ctx, *native);
    if (!outcome) return false;
    if (outcome->rejected)
        deferred.reject(ctx, outcome->value.get());
    else
        deferred.resolve(ctx, outcome->value.get());
    return true;
}

// --- module exports ---

wjs::Result<V> sync_function(JSContext* ctx, std::string_view name, NativeFn function, int length) {
    Classes* classes = of(ctx);
    if (!classes) return tl::unexpected(wjs::internal_error(ctx, "native classes are not installed in this context"));
    classes->natives.push_back(function);
    return data_function(ctx, sync_body, name, length, int32_t(classes->natives.size() - 1));
}

wjs::Result<V> module_function(JSContext* ctx, const module::ModuleSpec& spec, size_t function) {
    Classes* classes = of(ctx);
    if (!classes) return tl::unexpected(wjs::internal_error(ctx, "native classes are not installed in this context"));
    if (function >= spec.functions.size()) return tl::unexpected(wjs::internal_error(ctx, "no such module function"));
    classes->exported.push_back(Exported{&spec, function});
    const module::FunctionSpec& f = spec.functions[function];
    return data_function(ctx, exported_body, f.name, int(f.length()), int32_t(classes->exported.size() - 1));
}

namespace {

// The values of registry exports this runtime makes: native module functions and classes.
// Components are the component bridge's; re-exported engine values other than `nextTick` are not
// part of this build.
class Makers final : public modules::RegistryMakers {
public:
    JSValue component(JSContext* ctx, const kiv_core::element::component::ComponentSpec& spec,
                      const module::ModuleSpec* module) const override {
        return components::component(ctx, std::make_shared<const kiv_core::element::component::ComponentSpec>(spec),
                                     module);
    }

    JSValue module_function(JSContext* ctx, const module::ModuleSpec& spec, std::string_view name) const override {
        for (size_t i = 0; i < spec.functions.size(); ++i) {
            if (spec.functions[i].name != name) continue;
            auto made = classes::module_function(ctx, spec, i);
            if (!made) return JS_EXCEPTION;
            return made->release();
        }
        wjs::reference_error(ctx, fmt::format("the module '{}' has no function '{}'", spec.name, name));
        return JS_EXCEPTION;
    }

    bool add_functions(JSContext* ctx, JSValueConst object, const module::ModuleSpec& spec) const override {
        for (size_t i = 0; i < spec.functions.size(); ++i) {
            const module::FunctionSpec& f = spec.functions[i];
            auto made = classes::module_function(ctx, spec, i);
            if (!made) return true;
            JSAtom atom = JS_NewAtomLen(ctx, f.name.data(), f.name.size());
            if (atom == JS_ATOM_NULL) return true;
            const int done = f.getter ? JS_DefinePropertyGetSet(ctx, object, atom, made->release(), JS_UNDEFINED,
                                                                JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE | JS_PROP_THROW)
                                      : JS_DefinePropertyValue(ctx, object, atom, made->release(),
                                                               JS_PROP_C_W_E | JS_PROP_THROW);
            JS_FreeAtom(ctx, atom);
            if (done < 0) return true;
        }
        for (const module::Constant& constant : spec.constants) {
            JSValue value = std::visit(
                Overloaded{
                    [](std::monostate) -> JSValue { return JS_UNDEFINED; },
                    [&](std::string_view text) -> JSValue { return JS_NewStringLen(ctx, text.data(), text.size()); },
                    [&](double number) -> JSValue { return JS_NewFloat64(ctx, number); },
                    [&](bool flag) -> JSValue { return JS_NewBool(ctx, flag); },
                },
                constant.value);
            if (JS_IsException(value)) return true;
            JSAtom atom = JS_NewAtomLen(ctx, constant.name.data(), constant.name.size());
            if (atom == JS_ATOM_NULL) {
                JS_FreeValue(ctx, value);
                return true;
            }
            const int done = JS_DefinePropertyValue(ctx, object, atom, value, JS_PROP_C_W_E | JS_PROP_THROW);
            JS_FreeAtom(ctx, atom);
            if (done < 0) return true;
        }
        return false;
    }

    JSValue class_value(JSContext* ctx, const kiv_core::element::component::ClassSpec& spec) const override {
        if (!spec.def) {
            wjs::reference_error(ctx, fmt::format("the class '{}' has no definition", spec.name));
            return JS_EXCEPTION;
        }
        auto made = built(ctx, *spec.def);
        if (!made) return JS_EXCEPTION;
        return made->second.release();
    }

    JSValue reexport(JSContext* ctx, std::string_view name) const override {
        if (env::reexports(name)) return env::reexport(ctx, name);
        // The engine values of the standard library that registries re-export.
        // Not read back from the global `process`: building that very object asks for this value.
        if (name == "nextTick") return JS_NewCFunction(ctx, standard::next_tick, "nextTick", 1);
        return env::reexport(ctx, name);
    }

    bool makes(const modules::Made& made) const override {
        if (const auto* value = std::get_if<modules::NativeValueMade>(&made)) return value->name == "nextTick" || env::reexports(value->name);
        return true;
    }
};

}  // namespace

std::shared_ptr<const modules::RegistryMakers> makers() {
    static const std::shared_ptr<const modules::RegistryMakers> shared = std::make_shared<Makers>();
    return shared;
}

}  // namespace kiv_js::classes
