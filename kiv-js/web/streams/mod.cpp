#include "kiv-js/web/streams/mod.h"

#include "kiv-js/web/streams/readable.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <memory>

namespace kiv_js::web::streams {

namespace {

constexpr size_t BYTE_SIZE_SLOT = 0;
constexpr size_t COUNT_SIZE_SLOT = 1;

JSValue strategies_byte_size(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    return JS_GetPropertyStr(ctx, arg(argc, argv, 0), "byteLength");
}

JSValue strategies_count_size(JSContext* ctx, JSValueConst, int, JSValueConst*) { return JS_NewInt32(ctx, 1); }

JSValue strategies_init(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv, ClassIndex index) {
    JSValueConst init = arg(argc, argv, 0);
    if (!JS_IsObject(init)) return js::type_error(ctx, "the strategy needs { highWaterMark }"), JS_EXCEPTION;
    Result<V> hwm = js::get(ctx, init, "highWaterMark");
    if (!hwm) return JS_EXCEPTION;
    if (hwm->is_undefined()) return js::type_error(ctx, "highWaterMark is required"), JS_EXCEPTION;
    auto [failed, value] = js::to_number(ctx, hwm->get());
    if (failed) return JS_EXCEPTION;
    return finish(instance(ctx, new_target, index, std::make_unique<Strategy>(value)));
}

JSValue strategies_byte_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return strategies_init(ctx, new_target, argc, argv, ClassIndex::ByteLengthQueuingStrategy);
}

JSValue strategies_count_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return strategies_init(ctx, new_target, argc, argv, ClassIndex::CountQueuingStrategy);
}

JSValue strategies_hwm(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto strategy = data<Strategy>(ctx, this_value, "queuing strategy");
    if (!strategy) return JS_EXCEPTION;
    return JS_NewFloat64(ctx, (*strategy)->high_water_mark);
}

const std::array<Accessor, 2> BYTE_STRATEGY_ACCESSORS{{
    {"highWaterMark", strategies_hwm},
    {"size", byte_strategy_size},
}};
const std::array<Accessor, 2> COUNT_STRATEGY_ACCESSORS{{
    {"highWaterMark", strategies_hwm},
    {"size", count_strategy_size},
}};

JSValue noop_reaction(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

JSValue byte_strategy_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto strategy = data<Strategy>(ctx, this_value, "ByteLengthQueuingStrategy");
        if (!strategy) return JS_EXCEPTION;
    }
    return finish(cached_function(ctx, BYTE_SIZE_SLOT, strategies_byte_size));
}

JSValue count_strategy_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto strategy = data<Strategy>(ctx, this_value, "CountQueuingStrategy");
        if (!strategy) return JS_EXCEPTION;
    }
    return finish(cached_function(ctx, COUNT_SIZE_SLOT, strategies_count_size));
}

std::span<const Spec> strategy_classes() {
    static const std::array<Spec, 2> specs{{
        {ClassIndex::ByteLengthQueuingStrategy, std::nullopt, "ByteLengthQueuingStrategy", {}, BYTE_STRATEGY_ACCESSORS,
         {}, {}, strategies_byte_constructor, 1, true},
        {ClassIndex::CountQueuingStrategy, std::nullopt, "CountQueuingStrategy", {}, COUNT_STRATEGY_ACCESSORS, {}, {},
         strategies_count_constructor, 1, true},
    }};
    return specs;
}

std::span<const Spec> internal_classes() {
    static const std::array<Spec, 1> specs{{
        {ClassIndex::Internal, std::nullopt, "Internal", {}, {}, {}, {}, nullptr, 0, false},
    }};
    return specs;
}

Result<V> new_internal(JSContext* ctx, std::unique_ptr<Object> record) {
    return detail::make_instance(ctx, JS_UNDEFINED, ClassIndex::Internal, std::move(record));
}

// --- Strategies ---

Result<QueuingStrategy> QueuingStrategy::read(JSContext* ctx, JSValueConst strategy) {
    QueuingStrategy out;
    if (JS_IsUndefined(strategy) || JS_IsNull(strategy)) return out;
    if (!JS_IsObject(strategy)) return tl::unexpected(js::type_error(ctx, "the queuing strategy must be an object"));
    Result<V> hwm = js::get(ctx, strategy, "highWaterMark");
    if (!hwm) return js::thrown();
    if (!hwm->is_undefined()) {
        auto [failed, value] = js::to_number(ctx, hwm->get());
        if (failed) return js::thrown();
        out.high_water_mark = value;
    }
    Result<V> size = js::get(ctx, strategy, "size");
    if (!size) return js::thrown();
    if (!size->is_undefined()) {
        if (!JS_IsFunction(ctx, size->get())) return tl::unexpected(js::type_error(ctx, "size must be a function"));
        out.size = std::move(*size);
    }
    return out;
}

Result<double> validate_hwm(JSContext* ctx, const std::optional<double>& given, double fallback) {
    const double hwm = given.value_or(fallback);
    if (std::isnan(hwm) || hwm < 0)
        return tl::unexpected(js::range_error(ctx, "highWaterMark must be a non-negative number"));
    return hwm;
}

// --- Sized queue ---

Result<void> SizedQueue::enqueue(JSContext* ctx, V value, double size) {
    if (std::isnan(size) || std::isinf(size) || size < 0) {
        value = V();
        return tl::unexpected(js::range_error(ctx, "the chunk size must be a finite, non-negative number"));
    }
    m_entries.push_back(Entry{std::move(value), size});
    m_total += size;
    return {};
}

V SizedQueue::dequeue() {
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    m_total -= entry.size;
    if (!(m_total > 0)) m_total = 0;
    return std::move(entry.value);
}

std::deque<SizedQueue::Entry> SizedQueue::reset() {
    std::deque<Entry> out = std::move(m_entries);
    m_entries.clear();
    m_total = 0;
    return out;
}

void SizedQueue::trace(const std::function<void(JSValueConst)>& mark) const {
    for (const Entry& entry : m_entries) mark(entry.value.get());
}

// --- Algorithms ---

Result<V> Algo::promise(JSContext* ctx, std::span<const JSValueConst> args) const {
    if (function.is_undefined()) return js::resolved(ctx, JS_UNDEFINED);
    // The record that holds this algorithm may clear it while the call runs: call through copies.
    V fn = function.copy();
    V receiver = self.copy();
    Result<V> out = js::call(ctx, fn.get(), receiver.get(), args);
    if (!out) {
        V reason = js::take_exception(ctx);
        if (js::is_uncatchable(ctx, reason.get())) {
            JS_Throw(ctx, reason.release());
            return js::thrown();
        }
        return js::rejected(ctx, reason.get());
    }
    // A step of our own (no receiver) answers with the algorithm's promise itself; an underlying
    // object's method is a script callback, whose result becomes a new promise resolved with it.
    if (self.is_undefined() && js::is_promise(ctx, out->get())) return std::move(*out);
    return js::resolved(ctx, out->get());
}

Result<V> method(JSContext* ctx, JSValueConst object, std::string_view name) {
    if (!JS_IsObject(object)) return V();
    Result<std::optional<V>> found = js::get_method(ctx, object, name);
    if (!found) return js::thrown();
    if (!*found) return V();
    return std::move(**found);
}

// --- Byte stream over one buffer ---

Result<V> bytes_stream(JSContext* ctx, std::vector<uint8_t> bytes) {
    auto cell = std::make_shared<std::optional<std::vector<uint8_t>>>(std::move(bytes));
    Result<V> pull = js::closure(
        ctx, {},
        [cell](JSContext* c, std::span<V>, js::Args args) -> Result<V> {
            std::optional<std::vector<uint8_t>> taken = std::move(*cell);
            cell->reset();
            JSValueConst controller = args[0];
            if (taken && !taken->empty()) {
                Result<void> enqueued = readable::enqueue_bytes(c, controller, *taken);
                taken.reset();
                if (!enqueued) return js::thrown();
            }
            taken.reset();
            if (!readable::close_controller(c, controller)) return js::thrown();
            return V();
        },
        "pull", 1);
    if (!pull) return js::thrown();
    Result<readable::Made> made = readable::new_byte_stream(ctx, Algo{std::move(*pull), V()}, Algo{}, 0);
    if (!made) return js::thrown();
    return std::move(made->stream);
}

// --- Promise helpers ---

void mark_handled(JSContext* ctx, JSValueConst promise) {
    if (!JS_IsObject(promise)) return;
    V noop = V::take(ctx, JS_NewCFunction(ctx, noop_reaction, "", 1));
    if (noop.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    Result<V> handled = js::then(ctx, promise, JS_UNDEFINED, noop.get());
    if (!handled) JS_FreeValue(ctx, JS_GetException(ctx));
}

Result<js::Deferred> resolved_deferred(JSContext* ctx) {
    Result<js::Deferred> d = js::Deferred::make(ctx);
    if (!d) return js::thrown();
    d->resolve(ctx, JS_UNDEFINED);
    return d;
}

Result<js::Deferred> rejected_deferred(JSContext* ctx, JSValueConst reason) {
    Result<js::Deferred> d = js::Deferred::make(ctx);
    if (!d) return js::thrown();
    d->reject(ctx, reason);
    mark_handled(ctx, d->promise.get());
    return d;
}

void settle(JSContext* ctx, JSValueConst function, JSValueConst value) {
    if (!JS_IsFunction(ctx, function)) return;
    JSValue out = JS_Call(ctx, function, JS_UNDEFINED, 1, &value);
    if (JS_IsException(out)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    JS_FreeValue(ctx, out);
}

JSValue finish(Result<V> out) { return out ? out->release() : JS_EXCEPTION; }

JSValue number(JSContext* ctx, double value) {
    if (std::isfinite(value) && std::trunc(value) == value && value >= -2147483648.0 && value <= 2147483647.0 &&
        !(value == 0 && std::signbit(value)))
        return JS_NewInt32(ctx, static_cast<int32_t>(value));
    return JS_NewFloat64(ctx, value);
}

}  // namespace kiv_js::web::streams
