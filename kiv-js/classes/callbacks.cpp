#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"

#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/state/state.h"

#include "kiv-core/log/log.h"

#include <fmt/core.h>

namespace kiv_js::classes {

namespace wjs = kiv_js::web::js;
using kiv_core::element::Json;
using kiv_core::element::callback::Exception;
using kiv_core::element::callback::JsCall;

namespace {

constexpr std::string_view COLLECTING =
    "a JS function cannot be called while JS collects garbage (a value dropped by the collector): use `post`";
constexpr std::string_view OTHER_VM = "the function belongs to another VM";

Exception plain_exception(std::string_view message) { return Exception{std::string(message), std::nullopt, std::nullopt}; }

bool holds(const Functions& functions, uint64_t id) { return functions.context && functions.values.contains(id); }

// Sets the pending rethrow, or drops this one when another waits already.
void keep_rethrow(JSContext* ctx, Classes& classes, V exception) {
    (void)ctx;
    if (!classes.rethrow) classes.rethrow = std::move(exception);
}

}  // namespace

// --- held values ---

std::shared_ptr<JsCallback> new_callback(JSContext* ctx, JSValueConst value) {
    Classes* classes = of(ctx);
    if (!classes) broken("a callback made outside an installed VM");
    Functions& functions = *classes->functions;
    if (functions.borrowed) broken("the callback table is borrowed");
    functions.context = ctx;
    const uint64_t id = ++functions.last;
    functions.values.emplace(id, JS_DupValue(ctx, value));
    return std::make_shared<JsCallback>(classes->functions, classes->posts, id);
}

JsCallback::~JsCallback() {
    Functions& functions = *m_functions;
    if (functions.borrowed || !functions.context) return;
    auto found = functions.values.find(m_id);
    if (found == functions.values.end()) return;
    JSValue gone = found->second;
    functions.values.erase(found);
    JS_FreeValueRT(JS_GetRuntime(functions.context), gone);
}

std::optional<JsRaw> JsCallback::value() const {
    const Functions& functions = *m_functions;
    if (!functions.context) return std::nullopt;
    auto found = functions.values.find(m_id);
    if (found == functions.values.end()) return std::nullopt;
    return raw_of(JS_DupValue(functions.context, found->second));
}

void JsCallback::call_now(JsCall call) {
    JSContext* ctx = m_functions->context;
    if (!holds(*m_functions, m_id)) return;
    Classes* classes = of(ctx);
    if (!classes) return;
    if (classes->finalizing > 0) {
        std::move(call).reply(plain_exception(COLLECTING));
        return;
    }
    if (classes->depth == 0)
        broken("`Callback::call` runs the function inside a synchronous call from JS; elsewhere (in a task) use `post` "
               "or `call_async`");
    run_call(ctx, std::move(call));
}

void JsCallback::post(JsCall call) {
    JSContext* ctx = m_functions->context;
    Classes* classes = ctx ? of(ctx) : nullptr;
    if (classes && classes->finalizing == 0 && holds(*m_functions, m_id) && classes->depth > 0) {
        // Behind the element operations this synchronous call has queued so far.
        kiv_core::element::call::ParkedPost parked = m_posts->park(std::move(call));
        kiv_core::element::call::NativeOp op{0, kiv_core::element::call::NativeOp::Release{std::move(parked)}};
        auto queued = push_op(ctx, kiv_core::ops::op::NativeCall{std::make_shared<kiv_core::ops::NativeCall>(std::move(op))});
        if (!queued) JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    m_posts->post(std::move(call));
}

// --- running calls ---

void run_call(JSContext* ctx, JsCall call) {
    Classes* classes = of(ctx);
    auto* callback = call.handle() && call.handle()->type_id() == std::type_index(typeid(JsCallback))
                         ? static_cast<JsCallback*>(call.handle().get())
                         : nullptr;
    if (!classes || !callback || callback->functions() != classes->functions || !holds(*classes->functions, callback->id())) {
        std::move(call).reply(plain_exception(OTHER_VM));
        return;
    }
    V held = V::dup(ctx, classes->functions->values.at(callback->id()));
    CallHost host(ctx);
    auto made = call.args(host);
    if (!made) {
        host.clear_pending();
        std::move(call).reply(plain_exception(made.error()));
        return;
    }
    std::vector<JSValue> args;
    args.reserve(made->size());
    for (const auto& a : *made) args.push_back(value_of(a.raw()));

    V result;
    if (call.awaits() && !JS_IsFunction(ctx, held.get())) {
        result = held.copy();
    } else {
        result = V::take(ctx, JS_Call(ctx, held.get(), JS_UNDEFINED, int(args.size()), args.data()));
    }
    if (result.is_exception()) {
        V exception = wjs::take_exception(ctx);
        if (wjs::is_uncatchable(ctx, exception.get())) {
            std::string message = message_of(ctx, exception.get());
            keep_rethrow(ctx, *classes, std::move(exception));
            std::move(call).reply(plain_exception(message));
        } else if (call.has_receiver()) {
            Exception failure = thrown_of(ctx, exception.get(), call.capture());
            std::move(call).reply(std::move(failure));
        } else {
            wjs::report(ctx, std::move(exception));
        }
        return;
    }
    if (!call.has_receiver()) return;
    if (call.awaits() && wjs::is_promise(ctx, result.get())) {
        auto cell = std::make_shared<std::optional<JsCall>>(std::move(call));
        auto settled = wjs::upon(
            ctx, result.get(), {},
            [cell](JSContext* c, std::span<V>, JSValueConst value) -> wjs::Result<V> {
                if (auto taken = std::exchange(*cell, std::nullopt)) {
                    CallHost reply_host(c);
                    std::move(*taken).reply(kiv_core::element::js::JsIn{reply_host, raw_of(value)});
                    reply_host.clear_pending();
                }
                return V();
            },
            [cell](JSContext* c, std::span<V>, JSValueConst reason) -> wjs::Result<V> {
                if (auto taken = std::exchange(*cell, std::nullopt)) {
                    const bool detail = taken->capture();
                    std::move(*taken).reply(thrown_of(c, reason, detail));
                }
                return V();
            });
        if (!settled) wjs::report_exception(ctx);
        return;
    }
    std::move(call).reply(kiv_core::element::js::JsIn{host, raw_of(result.get())});
    host.clear_pending();
}

bool run_posted(JSContext* ctx) {
    Classes* classes = of(ctx);
    if (!classes || !classes->posts) return false;
    std::vector<JsCall> taken = classes->posts->take_calls();
    for (size_t i = 0; i < taken.size(); ++i) {
        try {
            run_call(ctx, std::move(taken[i]));
        } catch (...) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            kiv_core::log::error("js", "a posted call panicked: {}", panic_message(std::current_exception()));
        }
        classes = of(ctx);
        if (!classes) return false;
        if (classes->rethrow) {
            V again = std::move(*classes->rethrow);
            classes->rethrow.reset();
            JS_Throw(ctx, again.release());
            // The calls after this one are dropped unanswered.
            for (size_t j = i + 1; j < taken.size(); ++j) {
                JsCall dropped = std::move(taken[j]);
                (void)dropped;
            }
            return true;
        }
    }
    return false;
}

// --- failures ---

std::string panic_message(const std::exception_ptr& panic) {
    try {
        if (panic) std::rethrow_exception(panic);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? text : "a panic";
    } catch (...) {
    }
    return "a panic";
}

V error_value(JSContext* ctx, const kiv_core::element::Thrown& thrown) {
    using Form = kiv_core::element::system::JsError::Form;
    const auto& error = thrown.error();
    auto by_class = [&](uint8_t error_class, std::string_view message) -> V {
        if (error_class == 0) return wjs::type_error_value(ctx, message);
        if (error_class == 1) return wjs::range_error_value(ctx, message);
        V made = V::take(ctx, JS_NewError(ctx));
        if (made.is_exception()) return wjs::take_exception(ctx);
        auto text = wjs::string(ctx, message);
        if (!text) return wjs::take_exception(ctx);
        JS_DefinePropertyValueStr(ctx, made.get(), "message", text->release(), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
        return made;
    };
    switch (error.form()) {
    case Form::TypeError: return by_class(0, error.message());
    case Form::RangeError: return by_class(1, error.message());
    case Form::Error: return by_class(2, error.message());
    case Form::WithFields: break;
    }
    const auto* fields = error.fields();
    if (!fields) return by_class(2, error.message());
    V made = by_class(fields->error_class, fields->message);
    if (!made.is_object()) return made;
    for (const auto& [name, value] : fields->fields) {
        JSValue converted = kiv_js::host_channel::json_to_js(ctx, value);
        JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
        if (atom == JS_ATOM_NULL) {
            JS_FreeValue(ctx, converted);
            JS_FreeValue(ctx, JS_GetException(ctx));
            continue;
        }
        if (JS_DefinePropertyValue(ctx, made.get(), atom, converted, JS_PROP_C_W_E) < 0)
            JS_FreeValue(ctx, JS_GetException(ctx));
        JS_FreeAtom(ctx, atom);
    }
    return made;
}

JSValue throw_error(JSContext* ctx, std::string_view message) {
    V made = error_value(ctx, kiv_core::element::Thrown(message));
    return JS_Throw(ctx, made.release());
}

JSValue rejected_with_exception(JSContext* ctx) {
    V exception = wjs::take_exception(ctx);
    if (wjs::is_uncatchable(ctx, exception.get())) return JS_Throw(ctx, exception.release());
    auto promise = wjs::rejected(ctx, exception.get());
    if (!promise) return JS_EXCEPTION;
    return promise->release();
}

std::string message_of(JSContext* ctx, JSValueConst value) {
    if (JS_IsObject(value)) {
        V message = V::take(ctx, JS_GetPropertyStr(ctx, value, "message"));
        if (message.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
        } else if (!message.is_undefined()) {
            if (auto text = wjs::to_string(ctx, message.get())) return *text;
            JS_FreeValue(ctx, JS_GetException(ctx));
        }
    }
    if (auto text = wjs::to_string(ctx, value)) return *text;
    JS_FreeValue(ctx, JS_GetException(ctx));
    return "an exception";
}

Exception thrown_of(JSContext* ctx, JSValueConst value, bool with_data) {
    Exception out;
    if (JS_IsObject(value)) {
        V stack = V::take(ctx, JS_GetPropertyStr(ctx, value, "stack"));
        if (!stack.is_exception() && !stack.is_undefined()) {
            if (auto text = wjs::to_string(ctx, stack.get()); text && !text->empty()) out.stack = std::move(*text);
        }
        JS_FreeValue(ctx, JS_GetException(ctx));
    }
    if (with_data) {
        auto failed = [&]() {
            V exception = wjs::take_exception(ctx);
            if (wjs::is_uncatchable(ctx, exception.get())) JS_Throw(ctx, exception.release());
        };
        std::optional<Json> data;
        bool ok = true;
        if (JS_IsError(ctx, value)) {
            Json object = Json::object();
            JSPropertyEnum* table = nullptr;
            uint32_t count = 0;
            if (JS_GetOwnPropertyNames(ctx, &table, &count, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
                ok = false;
            } else {
                for (uint32_t i = 0; i < count && ok; ++i) {
                    V item = V::take(ctx, JS_GetProperty(ctx, value, table[i].atom));
                    if (item.is_exception()) {
                        ok = false;
                        break;
                    }
                    const int tag = JS_VALUE_GET_TAG(item.get());
                    if (tag == JS_TAG_UNDEFINED || tag == JS_TAG_SYMBOL) continue;
                    if (JS_IsFunction(ctx, item.get()) && !JS_IsConstructor(ctx, item.get())) continue;
                    auto converted = kiv_js::protocol::json(ctx, item.get());
                    if (!converted) {
                        ok = false;
                        break;
                    }
                    const char* name = JS_AtomToCString(ctx, table[i].atom);
                    if (!name) {
                        ok = false;
                        break;
                    }
                    object[wjs::from_wtf8(name)] = std::move(*converted);
                    JS_FreeCString(ctx, name);
                }
                for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, table[i].atom);
                js_free(ctx, table);
            }
            if (ok) data = std::move(object);
        } else {
            auto converted = kiv_js::protocol::json(ctx, value);
            if (converted)
                data = std::move(*converted);
            else
                ok = false;
        }
        if (ok && data && data->is_object() && JS_IsObject(value)) {
            for (const char* key : {"name", "message"}) {
                if (data->contains(key)) continue;
                V item = V::take(ctx, JS_GetPropertyStr(ctx, value, key));
                if (item.is_exception()) {
                    ok = false;
                    break;
                }
                if (!JS_IsString(item.get())) continue;
                if (auto text = wjs::to_string(ctx, item.get())) (*data)[key] = std::move(*text);
            }
        }
        if (ok)
            out.thrown_value = std::move(data);
        else
            failed();
    }
    out.message = message_of(ctx, value);
    return out;
}

std::optional<std::string_view> typed_array_name(int type) {
    static constexpr std::string_view NAMES[] = {
        "Uint8ClampedArray", "Int8Array",     "Uint8Array",     "Int16Array",   "Uint16Array",  "Int32Array",
        "Uint32Array",       "BigInt64Array", "BigUint64Array", "Float16Array", "Float32Array", "Float64Array",
    };
    if (type < 0 || type >= int(std::size(NAMES))) return std::nullopt;
    return NAMES[type];
}

}  // namespace kiv_js::classes
