// Transform streams: construction from a transformer, the algorithms installed on the two inner
// streams, backpressure between them, and the one finish promise shared by close, abort and cancel.

#include "kiv-js/web/streams/transform.h"

#include "kiv-js/web/streams/readable.h"
#include "kiv-js/web/streams/writable.h"

#include <fmt/format.h>

#include <array>

namespace kiv_js::web::streams::transform {

namespace {

constexpr std::string_view TS_LABEL = "TransformStream";
constexpr std::string_view TS_CONTROLLER_LABEL = "TransformStreamDefaultController";

void ts_trace_deferred(const js::Deferred& d, const std::function<void(JSValueConst)>& mark) {
    mark(d.promise.get());
    mark(d.resolve_fn.get());
    mark(d.reject_fn.get());
}

V ts_readable_controller(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? readable::controller_of(ctx, record->readable.get()) : V();
}

V ts_writable_controller(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? writable::controller_of(ctx, record->writable.get()) : V();
}

void ts_clear_algorithms(JSContext* ctx, JSValueConst controller) {
    Controller* record = peek<Controller>(ctx, controller);
    if (!record) return;
    Algorithms dropped{std::move(record->transform_algorithm), std::move(record->flush_algorithm),
                       std::move(record->cancel_algorithm)};
    record->transform_algorithm.clear();
    record->flush_algorithm.clear();
    record->cancel_algorithm.clear();
}

Result<void> ts_set_backpressure(JSContext* ctx, JSValueConst stream, bool backpressure) {
    Result<js::Deferred> fresh = js::Deferred::make(ctx);
    if (!fresh) return js::thrown();
    Stream* record = peek<Stream>(ctx, stream);
    std::optional<js::Deferred> old = std::move(record->backpressure_change_promise);
    record->backpressure_change_promise = std::move(*fresh);
    record->backpressure = backpressure;
    if (old) settle(ctx, old->resolve_fn.get(), JS_UNDEFINED);
    return {};
}

Result<void> ts_unblock_write(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    if (record->backpressure && *record->backpressure) return ts_set_backpressure(ctx, stream, false);
    return {};
}

Result<void> ts_error_writable_and_unblock(JSContext* ctx, JSValueConst stream, JSValueConst error) {
    Stream* record = peek<Stream>(ctx, stream);
    V controller = record->controller.copy();
    ts_clear_algorithms(ctx, controller.get());
    V writable_controller = ts_writable_controller(ctx, stream);
    if (!writable::error_if_needed(ctx, writable_controller.get(), error)) return js::thrown();
    return ts_unblock_write(ctx, stream);
}

Result<V> ts_perform_transform(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
    Controller* record = peek<Controller>(ctx, controller);
    V stream = record->stream.copy();
    Algo transform = record->transform_algorithm.clone_ref();
    JSValueConst args[2] = {chunk, controller};
    Result<V> promise = transform.promise(ctx, args);
    if (!promise) return js::thrown();
    Result<V> on_rejected = js::closure(
        ctx, captures(std::move(stream)),
        [](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            if (!error_stream(c, held[0].get(), args[0])) return js::thrown();
            JS_Throw(c, JS_DupValue(c, args[0]));
            return js::thrown();
        },
        "", 1);
    if (!on_rejected) return js::thrown();
    return js::then(ctx, promise->get(), JS_UNDEFINED, on_rejected->get());
}

Result<V> ts_sink_write(JSContext* ctx, JSValueConst stream, JSValueConst chunk) {
    Stream* record = peek<Stream>(ctx, stream);
    V controller = record->controller.copy();
    if (record->backpressure && *record->backpressure && record->backpressure_change_promise) {
        V waiting = record->backpressure_change_promise->promise.copy();
        Result<V> step = js::closure(
            ctx, captures(V::dup(ctx, stream), std::move(controller), V::dup(ctx, chunk)),
            [](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
                Stream* s = peek<Stream>(c, held[0].get());
                V writable_side = s->writable.copy();
                if (writable::state_of(c, writable_side.get()) == writable::State::Erroring) {
                    V error = writable::stored_error(c, writable_side.get());
                    JS_Throw(c, error.release());
                    return js::thrown();
                }
                return ts_perform_transform(c, held[1].get(), held[2].get());
            },
            "", 1);
        if (!step) return js::thrown();
        return js::then(ctx, waiting.get(), step->get(), JS_UNDEFINED);
    }
    return ts_perform_transform(ctx, controller.get(), chunk);
}

enum class FinishKind : uint8_t { Close, Abort, Cancel };

// The first of close, abort and cancel performs its algorithm; every one returns the same promise.
Result<V> ts_finish_with(JSContext* ctx, JSValueConst stream, FinishKind kind, JSValueConst reason) {
    Stream* record = peek<Stream>(ctx, stream);
    V controller = record->controller.copy();
    Controller* c = peek<Controller>(ctx, controller.get());
    if (c->finish_promise) return c->finish_promise->promise.copy();
    Result<js::Deferred> finish = js::Deferred::make(ctx);
    if (!finish) return js::thrown();
    V promise = finish->promise.copy();
    V resolve = finish->resolve_fn.copy();
    V reject = finish->reject_fn.copy();
    c = peek<Controller>(ctx, controller.get());
    c->finish_promise = std::move(*finish);
    Result<V> performed;
    if (kind == FinishKind::Close) {
        Algo flush = c->flush_algorithm.clone_ref();
        JSValueConst args[1] = {controller.get()};
        performed = flush.promise(ctx, args);
    } else {
        Algo cancel = c->cancel_algorithm.clone_ref();
        JSValueConst args[1] = {reason};
        performed = cancel.promise(ctx, args);
    }
    ts_clear_algorithms(ctx, controller.get());
    if (!performed) return js::thrown();
    std::vector<V> held = captures(V::dup(ctx, stream), V::dup(ctx, reason), std::move(resolve), std::move(reject));
    Result<void> attached;
    if (kind == FinishKind::Cancel) {
        attached = js::upon(
            ctx, performed->get(), held,
            [](JSContext* c2, std::span<V> h, JSValueConst) -> Result<V> {
                V writable_side = peek<Stream>(c2, h[0].get())->writable.copy();
                if (writable::state_of(c2, writable_side.get()) == writable::State::Errored) {
                    V error = writable::stored_error(c2, writable_side.get());
                    settle(c2, h[3].get(), error.get());
                    return V();
                }
                V wc = ts_writable_controller(c2, h[0].get());
                if (!writable::error_if_needed(c2, wc.get(), h[1].get()) || !ts_unblock_write(c2, h[0].get())) {
                    V error = js::take_exception(c2);
                    settle(c2, h[3].get(), error.get());
                    return V();
                }
                settle(c2, h[2].get(), JS_UNDEFINED);
                return V();
            },
            [](JSContext* c2, std::span<V> h, JSValueConst r) -> Result<V> {
                V wc = ts_writable_controller(c2, h[0].get());
                if (!writable::error_if_needed(c2, wc.get(), r)) return js::thrown();
                if (!ts_unblock_write(c2, h[0].get())) return js::thrown();
                settle(c2, h[3].get(), r);
                return V();
            });
    } else {
        const bool closing = kind == FinishKind::Close;
        attached = js::upon(
            ctx, performed->get(), held,
            [closing](JSContext* c2, std::span<V> h, JSValueConst) -> Result<V> {
                V readable_side = peek<Stream>(c2, h[0].get())->readable.copy();
                if (readable::state_of(c2, readable_side.get()) == readable::State::Errored) {
                    V error = readable::stored_error(c2, readable_side.get());
                    settle(c2, h[3].get(), error.get());
                    return V();
                }
                V rc = readable::controller_of(c2, readable_side.get());
                Result<void> done = closing ? readable::dc_close(c2, rc.get()) : readable::dc_error(c2, rc.get(), h[1].get());
                if (!done) {
                    V error = js::take_exception(c2);
                    settle(c2, h[3].get(), error.get());
                    return V();
                }
                settle(c2, h[2].get(), JS_UNDEFINED);
                return V();
            },
            [](JSContext* c2, std::span<V> h, JSValueConst r) -> Result<V> {
                V rc = ts_readable_controller(c2, h[0].get());
                if (!readable::dc_error(c2, rc.get(), r)) return js::thrown();
                settle(c2, h[3].get(), r);
                return V();
            });
    }
    if (!attached) return js::thrown();
    return promise;
}

Result<V> ts_source_pull(JSContext* ctx, JSValueConst stream) {
    if (!ts_set_backpressure(ctx, stream, false)) return js::thrown();
    return peek<Stream>(ctx, stream)->backpressure_change_promise->promise.copy();
}

JSValue ts_identity_transform(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    return enqueue(ctx, arg(argc, argv, 1), arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

using TsStep = Result<V> (*)(JSContext*, JSValueConst stream, JSValueConst argument);

Result<V> ts_algorithm(JSContext* ctx, JSValueConst stream, TsStep step, std::string_view name) {
    return js::closure(
        ctx, captures(V::dup(ctx, stream)),
        [step](JSContext* c, std::span<V> held, js::Args args) -> Result<V> { return step(c, held[0].get(), args[0]); },
        name, 1);
}

}  // namespace

void Stream::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(readable.get());
    mark(writable.get());
    mark(controller.get());
    if (backpressure_change_promise) ts_trace_deferred(*backpressure_change_promise, mark);
}

void Controller::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stream.get());
    transform_algorithm.trace(mark);
    flush_algorithm.trace(mark);
    cancel_algorithm.trace(mark);
    if (finish_promise) ts_trace_deferred(*finish_promise, mark);
}

Result<void> error_stream(JSContext* ctx, JSValueConst stream, JSValueConst error) {
    V rc = ts_readable_controller(ctx, stream);
    if (!readable::dc_error(ctx, rc.get(), error)) return js::thrown();
    return ts_error_writable_and_unblock(ctx, stream, error);
}

Result<void> enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
    Controller* record = peek<Controller>(ctx, controller);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a TransformStreamDefaultController"));
    V stream = record->stream.copy();
    V rc = ts_readable_controller(ctx, stream.get());
    if (!readable::dc_can_close_or_enqueue(ctx, rc.get()))
        return tl::unexpected(js::type_error(ctx, "the readable side cannot be enqueued to"));
    if (!readable::dc_enqueue(ctx, rc.get(), chunk)) {
        V error = js::take_exception(ctx);
        if (!ts_error_writable_and_unblock(ctx, stream.get(), error.get())) return js::thrown();
        V readable_side = peek<Stream>(ctx, stream.get())->readable.copy();
        V stored = readable::stored_error(ctx, readable_side.get());
        JS_Throw(ctx, stored.release());
        return js::thrown();
    }
    const bool backpressure = !readable::dc_should_call_pull(ctx, rc.get());
    Stream* s = peek<Stream>(ctx, stream.get());
    if (!s->backpressure || *s->backpressure != backpressure) return ts_set_backpressure(ctx, stream.get(), true);
    return {};
}

Result<Made> new_transform(JSContext* ctx, JSValueConst new_target, Algorithms algorithms, double writable_hwm,
                           V writable_size, double readable_hwm, V readable_size) {
    Result<V> stream = detail::make_instance(ctx, new_target, ClassIndex::TransformStream, std::make_unique<Stream>());
    if (!stream) return js::thrown();
    Result<js::Deferred> start = js::Deferred::make(ctx);
    if (!start) return js::thrown();
    JSValueConst s = stream->get();
    Result<V> start_fn = js::closure(
        ctx, captures(start->promise.copy()),
        [](JSContext*, std::span<V> held, js::Args) -> Result<V> { return held[0].copy(); }, "start", 1);
    Result<V> write_fn = ts_algorithm(ctx, s, ts_sink_write, "write");
    Result<V> abort_fn = ts_algorithm(
        ctx, s, [](JSContext* c, JSValueConst st, JSValueConst r) { return ts_finish_with(c, st, FinishKind::Abort, r); },
        "abort");
    Result<V> close_fn = ts_algorithm(
        ctx, s,
        [](JSContext* c, JSValueConst st, JSValueConst) { return ts_finish_with(c, st, FinishKind::Close, JS_UNDEFINED); },
        "close");
    Result<V> pull_fn = ts_algorithm(
        ctx, s, [](JSContext* c, JSValueConst st, JSValueConst) { return ts_source_pull(c, st); }, "pull");
    Result<V> cancel_fn = ts_algorithm(
        ctx, s, [](JSContext* c, JSValueConst st, JSValueConst r) { return ts_finish_with(c, st, FinishKind::Cancel, r); },
        "cancel");
    if (!start_fn || !write_fn || !abort_fn || !close_fn || !pull_fn || !cancel_fn) return js::thrown();
    writable::Sink sink{Algo{start_fn->copy(), V()}, Algo{std::move(*write_fn), V()}, Algo{std::move(*close_fn), V()},
                        Algo{std::move(*abort_fn), V()}};
    Result<writable::Made> writable_side =
        writable::new_writable_stream(ctx, std::move(sink), std::move(writable_size), writable_hwm);
    if (!writable_side) return js::thrown();
    Result<readable::Made> readable_side =
        readable::new_default_stream(ctx, Algo{std::move(*start_fn), V()}, Algo{std::move(*pull_fn), V()},
                                     Algo{std::move(*cancel_fn), V()}, std::move(readable_size), readable_hwm);
    if (!readable_side) return js::thrown();
    Stream* record = peek<Stream>(ctx, s);
    record->readable = std::move(readable_side->stream);
    record->writable = std::move(writable_side->stream);
    if (!ts_set_backpressure(ctx, s, true)) return js::thrown();
    auto controller_record = std::make_unique<Controller>();
    controller_record->stream = V::dup(ctx, s);
    controller_record->transform_algorithm = std::move(algorithms.transform);
    controller_record->flush_algorithm = std::move(algorithms.flush);
    controller_record->cancel_algorithm = std::move(algorithms.cancel);
    Result<V> controller =
        instance(ctx, JS_UNDEFINED, ClassIndex::TransformStreamDefaultController, std::move(controller_record));
    if (!controller) return js::thrown();
    peek<Stream>(ctx, s)->controller = controller->copy();
    return Made{std::move(*stream), std::move(*controller), std::move(*start)};
}

namespace {

// --- Script members ---

JSValue ts_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    JSValueConst transformer = arg(argc, argv, 0);
    if (!JS_IsUndefined(transformer) && !JS_IsNull(transformer) && !JS_IsObject(transformer))
        return js::type_error(ctx, "the transformer must be an object"), JS_EXCEPTION;
    Result<QueuingStrategy> writable_strategy = QueuingStrategy::read(ctx, arg(argc, argv, 1));
    if (!writable_strategy) return JS_EXCEPTION;
    Result<QueuingStrategy> readable_strategy = QueuingStrategy::read(ctx, arg(argc, argv, 2));
    if (!readable_strategy) return JS_EXCEPTION;
    V cancel, flush, start, transform;
    if (JS_IsObject(transformer)) {
        Result<V> c = method(ctx, transformer, "cancel");
        if (!c) return JS_EXCEPTION;
        Result<V> f = method(ctx, transformer, "flush");
        if (!f) return JS_EXCEPTION;
        for (const char* name : {"readableType", "writableType"}) {
            Result<V> type = js::get(ctx, transformer, name);
            if (!type) return JS_EXCEPTION;
            if (!type->is_undefined()) return js::range_error(ctx, fmt::format("{} is not supported", name)), JS_EXCEPTION;
        }
        Result<V> s = method(ctx, transformer, "start");
        if (!s) return JS_EXCEPTION;
        Result<V> t = method(ctx, transformer, "transform");
        if (!t) return JS_EXCEPTION;
        cancel = std::move(*c);
        flush = std::move(*f);
        start = std::move(*s);
        transform = std::move(*t);
    }
    Result<double> readable_hwm = validate_hwm(ctx, readable_strategy->high_water_mark, 0);
    if (!readable_hwm) return JS_EXCEPTION;
    Result<double> writable_hwm = validate_hwm(ctx, writable_strategy->high_water_mark, 1);
    if (!writable_hwm) return JS_EXCEPTION;
    Algorithms algorithms;
    if (transform.is_undefined()) {
        Result<V> identity = js::function(ctx, "transform", ts_identity_transform, 2);
        if (!identity) return JS_EXCEPTION;
        algorithms.transform = Algo{std::move(*identity), V()};
    } else {
        algorithms.transform = Algo{std::move(transform), V::dup(ctx, transformer)};
    }
    algorithms.flush = Algo{std::move(flush), V::dup(ctx, transformer)};
    algorithms.cancel = Algo{std::move(cancel), V::dup(ctx, transformer)};
    Result<Made> made = new_transform(ctx, new_target, std::move(algorithms), *writable_hwm,
                                      std::move(writable_strategy->size), *readable_hwm,
                                      std::move(readable_strategy->size));
    if (!made) return JS_EXCEPTION;
    V start_result;
    if (!start.is_undefined()) {
        JSValueConst args[1] = {made->controller.get()};
        Result<V> out = js::call(ctx, start.get(), transformer, args);
        if (!out) return JS_EXCEPTION;
        start_result = std::move(*out);
    }
    made->start.resolve(ctx, start_result.get());
    return made->stream.release();
}

JSValue ts_readable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto stream = data<Stream>(ctx, this_value, TS_LABEL);
    if (!stream) return JS_EXCEPTION;
    return (*stream)->readable.copy().release();
}

JSValue ts_writable(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto stream = data<Stream>(ctx, this_value, TS_LABEL);
    if (!stream) return JS_EXCEPTION;
    return (*stream)->writable.copy().release();
}

// The stream of a controller after the receiver check; undefined with the exception pending.
V ts_controller_stream(JSContext* ctx, JSValueConst this_value) {
    auto controller = data<Controller>(ctx, this_value, TS_CONTROLLER_LABEL);
    if (!controller) return V();
    return (*controller)->stream.copy();
}

JSValue ts_controller_desired_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V stream = ts_controller_stream(ctx, this_value);
    if (stream.is_undefined()) return JS_EXCEPTION;
    V rc = ts_readable_controller(ctx, stream.get());
    std::optional<double> size = readable::dc_desired_size(ctx, rc.get());
    return size ? number(ctx, *size) : JS_NULL;
}

JSValue ts_controller_enqueue(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    if (ts_controller_stream(ctx, this_value).is_undefined()) return JS_EXCEPTION;
    return enqueue(ctx, this_value, arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue ts_controller_error(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    V stream = ts_controller_stream(ctx, this_value);
    if (stream.is_undefined()) return JS_EXCEPTION;
    return error_stream(ctx, stream.get(), arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue ts_controller_terminate(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V stream = ts_controller_stream(ctx, this_value);
    if (stream.is_undefined()) return JS_EXCEPTION;
    V rc = ts_readable_controller(ctx, stream.get());
    if (!readable::dc_close(ctx, rc.get())) return JS_EXCEPTION;
    V error = js::type_error_value(ctx, "the TransformStream was terminated");
    return ts_error_writable_and_unblock(ctx, stream.get(), error.get()) ? JS_UNDEFINED : JS_EXCEPTION;
}

const std::array<Accessor, 2> TS_ACCESSORS{{
    {"readable", ts_readable},
    {"writable", ts_writable},
}};
const std::array<Method, 3> TS_CONTROLLER_METHODS{{
    {"enqueue", ts_controller_enqueue, 0},
    {"error", ts_controller_error, 0},
    {"terminate", ts_controller_terminate, 0},
}};
const std::array<Accessor, 1> TS_CONTROLLER_ACCESSORS{{{"desiredSize", ts_controller_desired_size}}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 2> specs{{
        {ClassIndex::TransformStream, std::nullopt, "TransformStream", {}, TS_ACCESSORS, {}, {}, ts_constructor, 0,
         true},
        {ClassIndex::TransformStreamDefaultController, std::nullopt, "TransformStreamDefaultController",
         TS_CONTROLLER_METHODS, TS_CONTROLLER_ACCESSORS, {}, {}, nullptr, 0, true},
    }};
    return specs;
}

}  // namespace kiv_js::web::streams::transform
