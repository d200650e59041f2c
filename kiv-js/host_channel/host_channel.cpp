#include "kiv-js/host_channel/host_channel.h"

#include "kiv-js/host/payload.h"

#include "kiv-js/modules/table.h"

#include "kiv-core/access/access.h"
#include "kiv-core/log/log.h"
#include "kiv-core/log/quote.h"
#include "kiv-core/host_channel/host_bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv_js::host_channel {

namespace {

using kiv_core::time::Duration;
using web::js::Throw;
using kiv_core::time::Instant;
namespace js = web::js;

constexpr size_t MAX_DEPTH = 64;
constexpr size_t MAX_ENTRIES = 1'048'576;

std::string shortest(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "inf" : "-inf";
    return fmt::format("{}", n);
}

// The message-name rule: not empty, at most 256 bytes.
Result<std::string> name_arg(JSContext* ctx, JSValueConst value, std::string_view api) {
    if (!JS_IsString(value)) return tl::unexpected(js::type_error(ctx, fmt::format("{}: the name is a string", api)));
    auto name = js::to_string(ctx, value);
    if (!name) return js::thrown();
    if (name->empty()) return tl::unexpected(js::type_error(ctx, fmt::format("{}: a message name is not empty", api)));
    if (name->size() > MAX_NAME_BYTES)
        return tl::unexpected(js::type_error(
            ctx, fmt::format("{}: a message name has at most {} bytes (this one has {})", api, MAX_NAME_BYTES, name->size())));
    return name;
}

Throw throw_error(JSContext* ctx, const ChannelError& error) {
    JS_Throw(ctx, error_value(ctx, error).release());
    return {};
}

Result<void> check_call(JSContext* ctx, const std::string& name) {
    std::optional<ChannelError> error;
    if (!kiv_core::access::valid_host_name(name)) {
        error = ChannelError{fmt::format("kiv/host: invalid function name {} ({})", kiv_core::debug_quote(name),
                                         "1 to 128 of A-Z a-z 0-9 _ . : -, without `..`"),
                             "", "", ""};
        kiv_core::log::warn("js", "{}", error->message);
        return tl::unexpected(js::type_error(ctx, error->message));
    }
    HostChannel* channel = channel_of(ctx);
    if (channel && !channel->access().allows_host(name)) {
        error = ChannelError{fmt::format("kiv/host: `{}` is not granted: add it to capabilities.host in kiv.json", name),
                             "ERR_ACCESS_DENIED", "host", name};
        kiv_core::log::warn("js", "{}", error->message);
        return tl::unexpected(throw_error(ctx, *error));
    }
    return {};
}

Result<V> start_call(JSContext* ctx, js::Args args) {
    auto name = name_arg(ctx, args[0], "host.call");
    if (!name) return js::thrown();
    if (!check_call(ctx, *name)) return js::thrown();
    double timeout = DEFAULT_TIMEOUT_MS;
    if (args.size() >= 3 && !JS_IsUndefined(args[2]) && !JS_IsNull(args[2])) {
        auto member = js::get(ctx, args[2], "timeout");
        if (!member) return js::thrown();
        if (!member->is_undefined()) {
            auto [failed, n] = js::to_number(ctx, member->get());
            if (failed) return js::thrown();
            if (std::isnan(n) || n < 0 || std::isinf(n))
                return tl::unexpected(js::range_error(ctx, "kiv/host: invalid timeout " + shortest(n)));
            timeout = n;
        }
    }
    std::optional<Instant> deadline;
    if (timeout > 0) {
        const double ns = timeout * 1e6;
        if (ns < 1.8e19) {
            const Instant at = kiv_core::time::now().saturating_add(Duration::from_nanos(static_cast<uint64_t>(ns)));
            if (at != Instant::max()) deadline = at;
        }
    }
    auto payload = to_json(ctx, args[1]);
    if (!payload) return js::thrown();
    return begin_call(ctx, *name, std::move(*payload), deadline, false, timeout);
}

Result<V> listen(JSContext* ctx, JSValueConst name_value, JSValueConst listener) {
    auto name = name_arg(ctx, name_value, "host.on");
    if (!name) return js::thrown();
    if (!JS_IsFunction(ctx, listener)) return tl::unexpected(js::type_error(ctx, "host.on: the listener is not a function"));
    HostChannel* channel = channel_of(ctx);
    if (!channel) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    const uint32_t id = ++channel->next_listener_id;
    channel->listeners.push_back({*name, V::dup(ctx, listener), id});
    bool kept = false;
    for (const auto& [event, payload] : channel->inbox) kept = kept || event == *name;
    if (kept) {
        auto job_name = js::string(ctx, *name);
        if (!job_name) return js::thrown();
        JSValueConst arg = job_name->get();
        JS_EnqueueJob(
            ctx,
            [](JSContext* c, int argc, JSValueConst* argv) -> JSValue {
                auto event = js::to_string(c, argc > 0 ? argv[0] : JS_UNDEFINED);
                if (!event) return JS_EXCEPTION;
                for (;;) {
                    HostChannel* ch = channel_of(c);
                    if (!ch) break;
                    bool listening = false;
                    for (const auto& l : ch->listeners) listening = listening || l.name == *event;
                    if (!listening) break;
                    auto found = std::find_if(ch->inbox.begin(), ch->inbox.end(),
                                              [&](const auto& e) { return e.first == *event; });
                    if (found == ch->inbox.end()) break;
                    Json payload = std::move(found->second);
                    ch->inbox.erase(found);
                    deliver(c, *event, payload);
                }
                return JS_UNDEFINED;
            },
            1, &arg);
    }
    return js::closure(
        ctx, {},
        [id](JSContext* c, std::span<V>, js::Args) -> Result<V> {
            if (HostChannel* ch = channel_of(c)) {
                auto found = std::find_if(ch->listeners.begin(), ch->listeners.end(), [&](const auto& l) { return l.id == id; });
                if (found != ch->listeners.end()) {
                    V gone = std::move(found->function);
                    ch->listeners.erase(found);
                }
            }
            return V();
        },
        "", 0);
}

void dispatch(JSContext* ctx, const std::string& name, const Json& payload) {
    HostChannel* channel = channel_of(ctx);
    if (!channel) return;
    std::vector<V> functions;
    for (const auto& l : channel->listeners)
        if (l.name == name) functions.push_back(l.function.copy());
    V value = V::take(ctx, json_to_js(ctx, payload));
    for (const V& f : functions) {
        JSValueConst arg = value.get();
        JSValue out = JS_Call(ctx, f.get(), JS_UNDEFINED, 1, &arg);
        if (JS_IsException(out))
            js::report_exception(ctx);
        else
            JS_FreeValue(ctx, out);
    }
}

Result<Json> to_json_at(JSContext* ctx, JSValueConst value, size_t depth, size_t& entries) {
    if (++entries > MAX_ENTRIES) return tl::unexpected(js::range_error(ctx, "a value holds more than 1048576 entries"));
    if (depth > MAX_DEPTH) return tl::unexpected(js::range_error(ctx, "a value nests deeper than 64 levels"));
    const int tag = JS_VALUE_GET_TAG(value);
    if (tag == JS_TAG_NULL || tag == JS_TAG_UNDEFINED) return Json(nullptr);
    if (tag == JS_TAG_BOOL) return Json(JS_VALUE_GET_BOOL(value) != 0);
    if (tag == JS_TAG_INT) return Json(JS_VALUE_GET_INT(value));
    if (JS_IsNumber(value)) {
        double d = 0;
        JS_ToFloat64(ctx, &d, value);
        if (!std::isfinite(d)) return Json(nullptr);
        if (d == std::trunc(d) && std::fabs(d) < 9.007199254740992e15) return Json(static_cast<int64_t>(d));
        return Json(d);
    }
    if (JS_IsString(value)) {
        auto s = js::to_string(ctx, value);
        if (!s) return js::thrown();
        return Json(std::move(*s));
    }
    if (!JS_IsObject(value) || JS_IsFunction(ctx, value)) return Json(nullptr);
    const int array = JS_IsArray(ctx, value);
    if (array < 0) return js::thrown();
    if (array) {
        auto length_value = js::get(ctx, value, "length");
        if (!length_value) return js::thrown();
        uint32_t length = 0;
        if (JS_ToUint32(ctx, &length, length_value->get()) < 0) return js::thrown();
        if (length > MAX_ENTRIES) return tl::unexpected(js::range_error(ctx, "a value holds more than 1048576 entries"));
        Json out = Json::array();
        for (uint32_t i = 0; i < length; ++i) {
            V item = V::take(ctx, JS_GetPropertyUint32(ctx, value, i));
            if (item.is_exception()) return js::thrown();
            auto converted = to_json_at(ctx, item.get(), depth + 1, entries);
            if (!converted) return js::thrown();
            out.push_back(std::move(*converted));
        }
        return out;
    }
    auto fields = js::record(ctx, value);
    if (!fields) return js::thrown();
    Json out = Json::object();
    for (auto& [key, item] : *fields) {
        if (JS_IsUndefined(item.get()) || JS_IsFunction(ctx, item.get()) || JS_IsSymbol(item.get())) continue;
        auto converted = to_json_at(ctx, item.get(), depth + 1, entries);
        if (!converted) return js::thrown();
        out[key] = std::move(*converted);
    }
    return out;
}

}  // namespace

HostChannel::HostChannel() : m_access(kiv_core::access::Access::all()) {}
HostChannel::~HostChannel() = default;

void HostChannel::set_access(std::shared_ptr<const kiv_core::access::Access> access) {
    if (access) m_access = std::move(access);
}

void HostChannel::free_all() {
    auto gone_listeners = std::move(listeners);
    listeners.clear();
    auto gone_calls = std::move(pending);
    pending.clear();
}

HostChannel* channel_of(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    return table ? &table->channel() : nullptr;
}

std::shared_ptr<kiv_core::host_channel::HostBridge> bridge(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    return table ? table->bridge() : nullptr;
}

ChannelError host_error(std::string text) { return ChannelError{std::move(text), "ERR_KIV_HOST_ERROR", "", ""}; }

V error_value(JSContext* ctx, const ChannelError& error) {
    V value = V::take(ctx, JS_NewError(ctx));
    if (value.is_exception()) return value;
    auto set = [&](const char* name, const std::string& text) {
        if (auto s = js::string(ctx, text)) JS_DefinePropertyValueStr(ctx, value.get(), name, s->release(), JS_PROP_C_W_E & ~JS_PROP_ENUMERABLE);
    };
    set("message", error.message);
    auto set_field = [&](const char* name, const std::string& text) {
        if (text.empty()) return;
        if (auto s = js::string(ctx, text)) JS_DefinePropertyValueStr(ctx, value.get(), name, s->release(), JS_PROP_C_W_E);
    };
    set_field("code", error.code);
    set_field("permission", error.permission);
    set_field("resource", error.resource);
    return value;
}

Result<V> extend(JSContext* ctx, V module) {
    auto wrap = [&](const char* member, js::Closure body) -> Result<void> {
        auto native = js::get(ctx, module.get(), member);
        if (!native) return js::thrown();
        std::vector<V> held;
        held.push_back(std::move(*native));
        auto wrapped = js::closure(ctx, std::move(held), std::move(body), member, 0);
        if (!wrapped) return js::thrown();
        if (!js::define_property(ctx, module.get(), member, std::move(*wrapped), true)) return js::thrown();
        return {};
    };
    auto call_native = [](JSContext* c, JSValueConst fn, js::Args args, int count) -> Result<V> {
        std::vector<JSValueConst> list;
        for (int i = 0; i < count; ++i) list.push_back(args[i]);
        return js::call(c, fn, JS_UNDEFINED, list);
    };
    if (!wrap("call", [call_native](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            auto b = bridge(c);
            if (b && b->available()) {
                auto promise = start_call(c, args);
                if (promise) return promise;
                V reason = js::take_exception(c);
                return js::rejected(c, reason.get());
            }
            return call_native(c, held[0].get(), args, args.size());
        }))
        return js::thrown();
    if (!wrap("on", [call_native](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            auto own = listen(c, args[0], args[1]);
            if (!own) return js::thrown();
            auto theirs = call_native(c, held[0].get(), args, 2);
            if (!theirs) return js::thrown();
            std::vector<V> both;
            both.push_back(std::move(*own));
            both.push_back(std::move(*theirs));
            return js::closure(
                c, std::move(both),
                [](JSContext* cc, std::span<V> fns, js::Args) -> Result<V> {
                    if (!js::call(cc, fns[0].get(), JS_UNDEFINED)) return js::thrown();
                    if (JS_IsFunction(cc, fns[1].get()) && !js::call(cc, fns[1].get(), JS_UNDEFINED)) return js::thrown();
                    return V();
                },
                "", 0);
        }))
        return js::thrown();
    Json params = Json::object();
    if (auto b = bridge(ctx)) {
        Json given = b->params();
        if (given.is_object()) params = std::move(given);
    }
    if (!js::define_property(ctx, module.get(), "params", V::take(ctx, json_to_js(ctx, params)), true)) return js::thrown();
    if (!wrap("post", [](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            auto name = name_arg(c, args[0], "host.post");
            if (!name) return js::thrown();
            auto payload = to_json(c, args[1]);
            if (!payload) return js::thrown();
            auto b = bridge(c);
            if (b && b->available()) {
                if (!check_call(c, *name)) return js::thrown();
                b->post(*name, std::move(*payload));
            }
            // Without a bridge the post goes nowhere.
            return V();
        }))
        return js::thrown();
    return module;
}

Result<V> begin_call(JSContext* ctx, const std::string& name, Json payload, std::optional<Instant> deadline,
                     bool through_fake, double timeout_ms) {
    HostChannel* channel = channel_of(ctx);
    if (!channel) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    if (channel->pending.size() >= MAX_PENDING_CALLS)
        return tl::unexpected(throw_error(
            ctx, ChannelError{fmt::format("host.call({}): {} calls already wait for the embedding app's answers",
                                          kiv_core::debug_quote(name), MAX_PENDING_CALLS),
                              "ERR_KIV_QUOTA_EXCEEDED", "", ""}));
    auto deferred = js::Deferred::make(ctx);
    if (!deferred) return js::thrown();
    const uint64_t id = ++channel->next_call_id;
    auto b = bridge(ctx);
    if (!b) {
        deferred->reject(ctx, error_value(ctx, ChannelError{"kiv/host: this platform has no host",
                                                            "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM", "", ""})
                                  .get());
        return std::move(deferred->promise);
    }
    auto started = through_fake ? b->call_module_fake(id, name, std::move(payload)) : b->call(id, name, std::move(payload));
    if (!started) {
        deferred->reject(ctx, error_value(ctx, host_error(started.error())).get());
        return std::move(deferred->promise);
    }
    V promise = deferred->promise.copy();
    channel->pending.emplace(id, HostChannel::PendingCall{std::move(*deferred), name, deadline, timeout_ms});
    return promise;
}

void finish(JSContext* ctx, uint64_t id, const tl::expected<Json, ChannelError>& outcome) {
    HostChannel* channel = channel_of(ctx);
    if (!channel) return;
    auto found = channel->pending.find(id);
    if (found == channel->pending.end()) return;
    HostChannel::PendingCall call = std::move(found->second);
    channel->pending.erase(found);
    if (outcome) {
        V value = V::take(ctx, json_to_js(ctx, *outcome));
        call.deferred.resolve(ctx, value.get());
    } else {
        call.deferred.reject(ctx, error_value(ctx, outcome.error()).get());
    }
}

void deliver(JSContext* ctx, const std::string& name, const Json& payload) {
    HostChannel* channel = channel_of(ctx);
    if (!channel) return;
    for (const auto& l : channel->listeners)
        if (l.name == name) {
            dispatch(ctx, name, payload);
            return;
        }
    if (channel->inbox.size() >= KEPT_EVENTS) {
        kiv_core::log::warn("js",
                            "kiv/host: the app did not listen to the embedding app's events; the oldest kept ({}) was dropped",
                            kiv_core::debug_quote(channel->inbox.front().first));
        channel->inbox.pop_front();
    }
    channel->inbox.emplace_back(name, payload);
}

std::optional<Instant> next_deadline(JSContext* ctx) {
    HostChannel* channel = channel_of(ctx);
    if (!channel) return std::nullopt;
    std::optional<Instant> earliest;
    for (const auto& [id, call] : channel->pending)
        if (call.deadline && (!earliest || *call.deadline < *earliest)) earliest = call.deadline;
    return earliest;
}

void expire(JSContext* ctx, Instant now) {
    HostChannel* channel = channel_of(ctx);
    if (!channel) return;
    std::vector<std::pair<uint64_t, ChannelError>> due;
    for (const auto& [id, call] : channel->pending)
        if (call.deadline && *call.deadline <= now)
            due.emplace_back(id, ChannelError{fmt::format("kiv/host: {} timed out after {} ms", call.name,
                                                          static_cast<uint64_t>(call.timeout_ms)),
                                              "ETIMEDOUT", "", ""});
    for (const auto& [id, error] : due) finish(ctx, id, tl::unexpected(error));
}

Result<V> stand_in(JSContext* ctx, JSValueConst value, const kiv_core::host_channel::ModuleFake& fake) {
    using Handler = kiv_core::host_channel::ModuleFake::Handler;
    if (const auto* handler = std::get_if<Handler>(&fake.answer)) {
        return js::closure(
            ctx, {},
            [name = handler->name](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
                Json list = Json::array();
                for (int i = 0; i < args.size(); ++i) {
                    auto item = to_json(c, args[i]);
                    if (!item) {
                        V reason = js::take_exception(c);
                        return js::rejected(c, reason.get());
                    }
                    list.push_back(std::move(*item));
                }
                return begin_call(c, name, std::move(list), std::nullopt, true, 0);
            },
            "", 0);
    }
    const Json& answer = std::get<Json>(fake.answer);
    if (JS_IsFunction(ctx, value))
        return js::closure(
            ctx, {}, [answer](JSContext* c, std::span<V>, js::Args) -> Result<V> { return V::take(c, json_to_js(c, answer)); },
            "", 0);
    return V::take(ctx, json_to_js(ctx, answer));
}

Result<Json> to_json(JSContext* ctx, JSValueConst value) {
    size_t entries = 0;
    return to_json_at(ctx, value, 0, entries);
}

JSValue json_to_js(JSContext* ctx, const Json& json) {
    auto value = host::json_value(ctx, json);
    if (!value) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return JS_UNDEFINED;
    }
    return value->release();
}

}  // namespace kiv_js::host_channel
