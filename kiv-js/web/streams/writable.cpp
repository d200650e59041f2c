// Writable streams: construction from an underlying sink, the controller's queue and its write,
// close and abort steps with their reactions, erroring, and the writer.

#include "kiv-js/web/streams/writable.h"

#include "kiv-js/web/event.h"

#include <array>

namespace kiv_js::web::streams::writable {

namespace {

constexpr std::string_view WS_LABEL = "WritableStream";
constexpr std::string_view WS_CONTROLLER_LABEL = "WritableStreamDefaultController";
constexpr std::string_view WS_WRITER_LABEL = "WritableStreamDefaultWriter";

// The marker a close puts into the controller's queue.
class CloseSentinel final : public InternalRecord {
public:
    void trace(const std::function<void(JSValueConst)>&) const override {}
};

void ws_trace_deferred(const js::Deferred& d, const std::function<void(JSValueConst)>& mark) {
    mark(d.promise.get());
    mark(d.resolve_fn.get());
    mark(d.reject_fn.get());
}

void ws_clear_algorithms(Controller& controller, std::vector<V>& dropped) {
    for (Algo* algo : {&controller.write_algorithm, &controller.close_algorithm, &controller.abort_algorithm}) {
        dropped.push_back(std::move(algo->function));
        dropped.push_back(std::move(algo->self));
        algo->clear();
    }
    dropped.push_back(std::move(controller.strategy_size));
    controller.strategy_size = V();
}

void ws_clear_algorithms_of(JSContext* ctx, JSValueConst controller) {
    if (Controller* record = peek<Controller>(ctx, controller)) {
        std::vector<V> dropped;
        ws_clear_algorithms(*record, dropped);
    }
}

bool ws_backpressure_of(Controller& controller) { return controller.strategy_hwm - controller.queue.total() <= 0; }

// --- Writer promise bookkeeping ---

void ws_writer_reject_ready(JSContext* ctx, Writer& writer, JSValueConst error) {
    if (!writer.ready_settled) {
        V reject = writer.ready_promise.reject_fn.copy();
        V promise = writer.ready_promise.promise.copy();
        writer.ready_settled = true;
        settle(ctx, reject.get(), error);
        mark_handled(ctx, promise.get());
        return;
    }
    Result<js::Deferred> replaced = rejected_deferred(ctx, error);
    if (!replaced) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    writer.ready_promise = std::move(*replaced);
}

void ws_writer_reject_closed(JSContext* ctx, Writer& writer, JSValueConst error) {
    if (!writer.closed_settled) {
        V reject = writer.closed_promise.reject_fn.copy();
        V promise = writer.closed_promise.promise.copy();
        writer.closed_settled = true;
        settle(ctx, reject.get(), error);
        mark_handled(ctx, promise.get());
        return;
    }
    Result<js::Deferred> replaced = rejected_deferred(ctx, error);
    if (!replaced) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return;
    }
    writer.closed_promise = std::move(*replaced);
}

void ws_writer_resolve(JSContext* ctx, js::Deferred& deferred, bool& settled) {
    if (settled) return;
    settled = true;
    V resolve = deferred.resolve_fn.copy();
    settle(ctx, resolve.get(), JS_UNDEFINED);
}

Writer* ws_writer_of(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? peek<Writer>(ctx, record->writer.get()) : nullptr;
}

void ws_reject_deferred(JSContext* ctx, const js::Deferred& d, JSValueConst error) {
    settle(ctx, d.reject_fn.get(), error);
}

void ws_resolve_deferred(JSContext* ctx, const js::Deferred& d) { settle(ctx, d.resolve_fn.get(), JS_UNDEFINED); }

// --- Stream steps ---

Result<void> ws_update_backpressure(JSContext* ctx, JSValueConst stream, bool backpressure) {
    Stream* record = peek<Stream>(ctx, stream);
    Writer* writer = peek<Writer>(ctx, record->writer.get());
    if (writer && backpressure != record->backpressure) {
        if (backpressure) {
            Result<js::Deferred> fresh = js::Deferred::make(ctx);
            if (!fresh) return js::thrown();
            writer = ws_writer_of(ctx, stream);
            writer->ready_promise = std::move(*fresh);
            writer->ready_settled = false;
        } else {
            ws_writer_resolve(ctx, writer->ready_promise, writer->ready_settled);
        }
    }
    peek<Stream>(ctx, stream)->backpressure = backpressure;
    return {};
}

Result<void> ws_deal_with_rejection(JSContext* ctx, JSValueConst stream, JSValueConst error) {
    if (state_of(ctx, stream) == State::Writable) return start_erroring(ctx, stream, error);
    return finish_erroring(ctx, stream);
}

void ws_reject_close_and_closed_if_needed(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    V stored = record->stored_error.copy();
    if (record->close_request) {
        js::Deferred close = std::move(*record->close_request);
        record->close_request.reset();
        ws_reject_deferred(ctx, close, stored.get());
    }
    if (Writer* writer = ws_writer_of(ctx, stream)) ws_writer_reject_closed(ctx, *writer, stored.get());
}

void ws_finish_in_flight_write(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record->in_flight_write_request) return;
    js::Deferred write = std::move(*record->in_flight_write_request);
    record->in_flight_write_request.reset();
    ws_resolve_deferred(ctx, write);
}

Result<void> ws_finish_in_flight_write_with_error(JSContext* ctx, JSValueConst stream, JSValueConst error) {
    Stream* record = peek<Stream>(ctx, stream);
    if (record->in_flight_write_request) {
        js::Deferred write = std::move(*record->in_flight_write_request);
        record->in_flight_write_request.reset();
        ws_reject_deferred(ctx, write, error);
    }
    return ws_deal_with_rejection(ctx, stream, error);
}

void ws_finish_in_flight_close(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    std::optional<js::Deferred> close = std::move(record->in_flight_close_request);
    record->in_flight_close_request.reset();
    std::optional<PendingAbort> abort;
    if (record->state == State::Erroring) {
        V old = std::move(record->stored_error);
        record->stored_error = V();
        abort = std::move(record->pending_abort_request);
        record->pending_abort_request.reset();
    }
    record->state = State::Closed;
    if (close) ws_resolve_deferred(ctx, *close);
    if (abort) ws_resolve_deferred(ctx, abort->promise);
    if (Writer* writer = ws_writer_of(ctx, stream)) ws_writer_resolve(ctx, writer->closed_promise, writer->closed_settled);
}

Result<void> ws_finish_in_flight_close_with_error(JSContext* ctx, JSValueConst stream, JSValueConst error) {
    Stream* record = peek<Stream>(ctx, stream);
    std::optional<js::Deferred> close = std::move(record->in_flight_close_request);
    record->in_flight_close_request.reset();
    std::optional<PendingAbort> abort = std::move(record->pending_abort_request);
    record->pending_abort_request.reset();
    if (close) ws_reject_deferred(ctx, *close, error);
    if (abort) ws_reject_deferred(ctx, abort->promise, error);
    return ws_deal_with_rejection(ctx, stream, error);
}

// --- Controller steps ---

Result<void> ws_controller_error(JSContext* ctx, JSValueConst controller, JSValueConst error) {
    Controller* record = peek<Controller>(ctx, controller);
    V stream = record->stream.copy();
    ws_clear_algorithms_of(ctx, controller);
    return start_erroring(ctx, stream.get(), error);
}

Result<void> ws_advance_queue_if_needed(JSContext* ctx, JSValueConst controller);

Result<void> ws_process_close(JSContext* ctx, JSValueConst controller) {
    Controller* record = peek<Controller>(ctx, controller);
    V stream = record->stream.copy();
    Stream* stream_record = peek<Stream>(ctx, stream.get());
    stream_record->in_flight_close_request = std::move(stream_record->close_request);
    stream_record->close_request.reset();
    V sentinel = record->queue.dequeue();
    Algo close = record->close_algorithm.clone_ref();
    Result<V> promise = close.promise(ctx, {});
    ws_clear_algorithms_of(ctx, controller);
    if (!promise) return js::thrown();
    return js::upon(
        ctx, promise->get(), captures(stream.copy()),
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            ws_finish_in_flight_close(c, held[0].get());
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            if (!ws_finish_in_flight_close_with_error(c, held[0].get(), reason)) return js::thrown();
            return V();
        });
}

Result<void> ws_process_write(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
    Controller* record = peek<Controller>(ctx, controller);
    V stream = record->stream.copy();
    Stream* stream_record = peek<Stream>(ctx, stream.get());
    if (!stream_record->write_requests.empty()) {
        stream_record->in_flight_write_request = std::move(stream_record->write_requests.front());
        stream_record->write_requests.pop_front();
    }
    Algo write = record->write_algorithm.clone_ref();
    JSValueConst args[2] = {chunk, controller};
    Result<V> promise = write.promise(ctx, args);
    if (!promise) return js::thrown();
    return js::upon(
        ctx, promise->get(), captures(stream.copy(), V::dup(ctx, controller)),
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            JSValueConst s = held[0].get();
            JSValueConst ctl = held[1].get();
            ws_finish_in_flight_write(c, s);
            Controller* rec = peek<Controller>(c, ctl);
            if (!rec->queue.empty()) {
                V dropped = rec->queue.dequeue();
            }
            if (!close_queued_or_in_flight(c, s) && state_of(c, s) == State::Writable)
                if (!ws_update_backpressure(c, s, ws_backpressure_of(*peek<Controller>(c, ctl)))) return js::thrown();
            if (!ws_advance_queue_if_needed(c, ctl)) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            if (state_of(c, held[0].get()) == State::Writable) ws_clear_algorithms_of(c, held[1].get());
            if (!ws_finish_in_flight_write_with_error(c, held[0].get(), reason)) return js::thrown();
            return V();
        });
}

Result<void> ws_advance_queue_if_needed(JSContext* ctx, JSValueConst controller) {
    Controller* record = peek<Controller>(ctx, controller);
    if (!record || !record->started) return {};
    V stream = record->stream.copy();
    Stream* stream_record = peek<Stream>(ctx, stream.get());
    if (stream_record->in_flight_write_request) return {};
    const State state = stream_record->state;
    if (state == State::Closed || state == State::Errored) return {};
    if (state == State::Erroring) return finish_erroring(ctx, stream.get());
    if (record->queue.empty()) return {};
    V front = record->queue.front().value.copy();
    if (peek<CloseSentinel>(ctx, front.get())) return ws_process_close(ctx, controller);
    return ws_process_write(ctx, controller, front.get());
}

Result<void> ws_controller_write(JSContext* ctx, JSValueConst controller, JSValueConst chunk, double size) {
    Controller* record = peek<Controller>(ctx, controller);
    if (!record->queue.enqueue(ctx, V::dup(ctx, chunk), size)) {
        V error = js::take_exception(ctx);
        return error_if_needed(ctx, controller, error.get());
    }
    V stream = record->stream.copy();
    if (!close_queued_or_in_flight(ctx, stream.get()) && state_of(ctx, stream.get()) == State::Writable)
        if (!ws_update_backpressure(ctx, stream.get(), ws_backpressure_of(*peek<Controller>(ctx, controller))))
            return js::thrown();
    return ws_advance_queue_if_needed(ctx, controller);
}

}  // namespace

void Stream::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stored_error.get());
    mark(writer.get());
    mark(controller.get());
    for (const std::optional<js::Deferred>* d : {&close_request, &in_flight_close_request, &in_flight_write_request})
        if (*d) ws_trace_deferred(**d, mark);
    if (pending_abort_request) {
        ws_trace_deferred(pending_abort_request->promise, mark);
        mark(pending_abort_request->reason.get());
    }
    for (const js::Deferred& d : write_requests) ws_trace_deferred(d, mark);
}

void Controller::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stream.get());
    mark(abort_controller.get());
    mark(strategy_size.get());
    write_algorithm.trace(mark);
    close_algorithm.trace(mark);
    abort_algorithm.trace(mark);
    queue.trace(mark);
}

void Writer::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stream.get());
    ws_trace_deferred(ready_promise, mark);
    ws_trace_deferred(closed_promise, mark);
}

// --- Queries ---

bool is_stream(JSContext* ctx, JSValueConst value) { return peek<Stream>(ctx, value) != nullptr; }

bool is_locked(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record && !record->writer.is_undefined();
}

State state_of(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? record->state : State::Errored;
}

V stored_error(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? record->stored_error.copy() : V();
}

V controller_of(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? record->controller.copy() : V();
}

bool close_queued_or_in_flight(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record && (record->close_request || record->in_flight_close_request);
}

// --- Operations ---

Result<void> start_erroring(JSContext* ctx, JSValueConst stream, JSValueConst reason) {
    Stream* record = peek<Stream>(ctx, stream);
    V controller = record->controller.copy();
    record->state = State::Erroring;
    record->stored_error = V::dup(ctx, reason);
    if (Writer* writer = ws_writer_of(ctx, stream)) ws_writer_reject_ready(ctx, *writer, reason);
    record = peek<Stream>(ctx, stream);
    Controller* controller_record = peek<Controller>(ctx, controller.get());
    if (!record->in_flight_write_request && !record->in_flight_close_request && controller_record &&
        controller_record->started)
        return finish_erroring(ctx, stream);
    return {};
}

Result<void> finish_erroring(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    record->state = State::Errored;
    V controller = record->controller.copy();
    std::deque<SizedQueue::Entry> dropped_chunks;
    if (Controller* c = peek<Controller>(ctx, controller.get())) dropped_chunks = c->queue.reset();
    record = peek<Stream>(ctx, stream);
    V stored = record->stored_error.copy();
    std::deque<js::Deferred> writes = std::move(record->write_requests);
    record->write_requests.clear();
    for (const js::Deferred& write : writes) ws_reject_deferred(ctx, write, stored.get());
    record = peek<Stream>(ctx, stream);
    if (!record->pending_abort_request) {
        ws_reject_close_and_closed_if_needed(ctx, stream);
        return {};
    }
    PendingAbort abort = std::move(*record->pending_abort_request);
    record->pending_abort_request.reset();
    if (abort.was_already_erroring) {
        ws_reject_deferred(ctx, abort.promise, stored.get());
        ws_reject_close_and_closed_if_needed(ctx, stream);
        return {};
    }
    Controller* c = peek<Controller>(ctx, controller.get());
    Algo algo = c->abort_algorithm.clone_ref();
    JSValueConst args[1] = {abort.reason.get()};
    Result<V> promise = algo.promise(ctx, args);
    ws_clear_algorithms_of(ctx, controller.get());
    if (!promise) return js::thrown();
    return js::upon(
        ctx, promise->get(),
        captures(V::dup(ctx, stream), abort.promise.resolve_fn.copy(), abort.promise.reject_fn.copy()),
        [](JSContext* c2, std::span<V> held, JSValueConst) -> Result<V> {
            settle(c2, held[1].get(), JS_UNDEFINED);
            ws_reject_close_and_closed_if_needed(c2, held[0].get());
            return V();
        },
        [](JSContext* c2, std::span<V> held, JSValueConst reason) -> Result<V> {
            settle(c2, held[2].get(), reason);
            ws_reject_close_and_closed_if_needed(c2, held[0].get());
            return V();
        });
}

Result<void> error_if_needed(JSContext* ctx, JSValueConst controller, JSValueConst error) {
    Controller* record = peek<Controller>(ctx, controller);
    if (!record) return {};
    if (state_of(ctx, record->stream.get()) != State::Writable) return {};
    return ws_controller_error(ctx, controller, error);
}

Result<V> abort_stream(JSContext* ctx, JSValueConst stream, JSValueConst reason) {
    State state = state_of(ctx, stream);
    if (state == State::Closed || state == State::Errored) return js::resolved(ctx, JS_UNDEFINED);
    V controller = controller_of(ctx, stream);
    Controller* c = peek<Controller>(ctx, controller.get());
    V abort_controller = c->abort_controller.copy();
    Result<V> signal = js::get(ctx, abort_controller.get(), "signal");
    if (!signal) return js::thrown();
    if (!event::abort(ctx, signal->get(), reason)) return js::thrown();
    state = state_of(ctx, stream);
    if (state == State::Closed || state == State::Errored) return js::resolved(ctx, JS_UNDEFINED);
    Stream* record = peek<Stream>(ctx, stream);
    if (record->pending_abort_request) return record->pending_abort_request->promise.promise.copy();
    const bool was_already_erroring = state == State::Erroring;
    Result<js::Deferred> deferred = js::Deferred::make(ctx);
    if (!deferred) return js::thrown();
    V promise = deferred->promise.copy();
    record = peek<Stream>(ctx, stream);
    record->pending_abort_request =
        PendingAbort{std::move(*deferred), was_already_erroring ? V() : V::dup(ctx, reason), was_already_erroring};
    if (!was_already_erroring && !start_erroring(ctx, stream, reason)) return js::thrown();
    return promise;
}

Result<V> close_stream(JSContext* ctx, JSValueConst stream) {
    const State state = state_of(ctx, stream);
    if (state == State::Closed || state == State::Errored) {
        V error = js::type_error_value(ctx, "the stream is closed or errored");
        return js::rejected(ctx, error.get());
    }
    Result<js::Deferred> deferred = js::Deferred::make(ctx);
    if (!deferred) return js::thrown();
    V promise = deferred->promise.copy();
    Stream* record = peek<Stream>(ctx, stream);
    record->close_request = std::move(*deferred);
    if (Writer* writer = ws_writer_of(ctx, stream))
        if (record->backpressure && state == State::Writable)
            ws_writer_resolve(ctx, writer->ready_promise, writer->ready_settled);
    V controller = controller_of(ctx, stream);
    Result<V> sentinel = new_internal(ctx, std::make_unique<CloseSentinel>());
    if (!sentinel) return js::thrown();
    if (!peek<Controller>(ctx, controller.get())->queue.enqueue(ctx, std::move(*sentinel), 0)) return js::thrown();
    if (!ws_advance_queue_if_needed(ctx, controller.get())) return js::thrown();
    return promise;
}

Result<void> setup_controller(JSContext* ctx, JSValueConst stream, Sink sink, V size, double hwm) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> ac_ctor = js::get(ctx, global.get(), "AbortController");
    if (!ac_ctor) return js::thrown();
    Result<V> abort_controller = js::construct(ctx, ac_ctor->get());
    if (!abort_controller) return js::thrown();
    auto record = std::make_unique<Controller>();
    record->stream = V::dup(ctx, stream);
    record->abort_controller = std::move(*abort_controller);
    record->strategy_hwm = hwm;
    record->strategy_size = std::move(size);
    record->write_algorithm = std::move(sink.write);
    record->close_algorithm = std::move(sink.close);
    record->abort_algorithm = std::move(sink.abort);
    Result<V> controller = instance(ctx, JS_UNDEFINED, ClassIndex::WritableStreamDefaultController, std::move(record));
    if (!controller) return js::thrown();
    peek<Stream>(ctx, stream)->controller = controller->copy();
    if (!ws_update_backpressure(ctx, stream, hwm <= 0)) return js::thrown();
    V start_result;
    if (!sink.start.function.is_undefined()) {
        JSValueConst args[1] = {controller->get()};
        Result<V> out = js::call(ctx, sink.start.function.get(), sink.start.self.get(), args);
        if (!out) return js::thrown();
        start_result = std::move(*out);
    }
    Result<V> started = js::resolved(ctx, start_result.get());
    if (!started) return js::thrown();
    return js::upon(
        ctx, started->get(), captures(controller->copy()),
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            if (Controller* rec = peek<Controller>(c, held[0].get())) rec->started = true;
            if (!ws_advance_queue_if_needed(c, held[0].get())) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            Controller* rec = peek<Controller>(c, held[0].get());
            if (!rec) return V();
            rec->started = true;
            V s = rec->stream.copy();
            if (!ws_deal_with_rejection(c, s.get(), reason)) return js::thrown();
            return V();
        });
}

Result<Made> new_writable_stream(JSContext* ctx, Sink sink, V size, double hwm) {
    Result<V> stream = instance(ctx, JS_UNDEFINED, ClassIndex::WritableStream, std::make_unique<Stream>());
    if (!stream) return js::thrown();
    if (!setup_controller(ctx, stream->get(), std::move(sink), std::move(size), hwm)) return js::thrown();
    V controller = controller_of(ctx, stream->get());
    return Made{std::move(*stream), std::move(controller)};
}

// --- Writer ---

Result<V> new_writer(JSContext* ctx, JSValueConst new_target, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a WritableStream"));
    if (!record->writer.is_undefined()) return tl::unexpected(js::type_error(ctx, "the WritableStream is locked"));
    auto writer = std::make_unique<Writer>();
    writer->stream = V::dup(ctx, stream);
    const State state = record->state;
    V stored = record->stored_error.copy();
    Result<js::Deferred> ready = js::Deferred::make(ctx);
    Result<js::Deferred> closed = js::Deferred::make(ctx);
    if (!ready || !closed) return js::thrown();
    record = peek<Stream>(ctx, stream);
    const bool closing = record->close_request || record->in_flight_close_request;
    switch (state) {
    case State::Writable:
        if (!(record->backpressure && !closing)) {
            ready->resolve(ctx, JS_UNDEFINED);
            writer->ready_settled = true;
        }
        break;
    case State::Erroring:
        ready->reject(ctx, stored.get());
        mark_handled(ctx, ready->promise.get());
        writer->ready_settled = true;
        break;
    case State::Closed:
        ready->resolve(ctx, JS_UNDEFINED);
        closed->resolve(ctx, JS_UNDEFINED);
        writer->ready_settled = writer->closed_settled = true;
        break;
    case State::Errored:
        ready->reject(ctx, stored.get());
        mark_handled(ctx, ready->promise.get());
        closed->reject(ctx, stored.get());
        mark_handled(ctx, closed->promise.get());
        writer->ready_settled = writer->closed_settled = true;
        break;
    }
    writer->ready_promise = std::move(*ready);
    writer->closed_promise = std::move(*closed);
    Result<V> object = detail::make_instance(ctx, new_target, ClassIndex::WritableStreamDefaultWriter, std::move(writer));
    if (!object) return js::thrown();
    record = peek<Stream>(ctx, stream);
    if (!record->writer.is_undefined()) return tl::unexpected(js::type_error(ctx, "the WritableStream is locked"));
    record->writer = object->copy();
    return object;
}

Result<V> writer_write(JSContext* ctx, JSValueConst writer, JSValueConst chunk) {
    Writer* record = peek<Writer>(ctx, writer);
    V stream = record ? record->stream.copy() : V();
    if (stream.is_undefined()) {
        V error = js::type_error_value(ctx, "the writer was released");
        return js::rejected(ctx, error.get());
    }
    V controller = controller_of(ctx, stream.get());
    double size = 1;
    {
        Controller* c = peek<Controller>(ctx, controller.get());
        V size_fn = c->strategy_size.copy();
        if (!size_fn.is_undefined()) {
            JSValueConst args[1] = {chunk};
            Result<V> out = js::call(ctx, size_fn.get(), JS_UNDEFINED, args);
            bool failed = !out;
            if (out) {
                auto [conversion_failed, value] = js::to_number(ctx, out->get());
                failed = conversion_failed;
                size = value;
            }
            if (failed) {
                V error = js::take_exception(ctx);
                if (!error_if_needed(ctx, controller.get(), error.get())) return js::thrown();
                size = 1;
            }
        }
    }
    record = peek<Writer>(ctx, writer);
    if (!record || !same_object(record->stream.get(), stream.get())) {
        V error = js::type_error_value(ctx, "the writer was released");
        return js::rejected(ctx, error.get());
    }
    const State state = state_of(ctx, stream.get());
    if (state == State::Errored) {
        V error = stored_error(ctx, stream.get());
        return js::rejected(ctx, error.get());
    }
    if (close_queued_or_in_flight(ctx, stream.get()) || state == State::Closed) {
        V error = js::type_error_value(ctx, "the stream is closing or closed");
        return js::rejected(ctx, error.get());
    }
    if (state == State::Erroring) {
        V error = stored_error(ctx, stream.get());
        return js::rejected(ctx, error.get());
    }
    Result<js::Deferred> deferred = js::Deferred::make(ctx);
    if (!deferred) return js::thrown();
    V promise = deferred->promise.copy();
    peek<Stream>(ctx, stream.get())->write_requests.push_back(std::move(*deferred));
    if (!ws_controller_write(ctx, controller.get(), chunk, size)) return js::thrown();
    return promise;
}

Result<void> writer_release(JSContext* ctx, JSValueConst writer) {
    Writer* record = peek<Writer>(ctx, writer);
    if (!record || record->stream.is_undefined()) return {};
    V stream = record->stream.copy();
    V error = js::type_error_value(ctx, "the writer was released");
    ws_writer_reject_ready(ctx, *record, error.get());
    record = peek<Writer>(ctx, writer);
    ws_writer_reject_closed(ctx, *record, error.get());
    Stream* stream_record = peek<Stream>(ctx, stream.get());
    V old_writer = std::move(stream_record->writer);
    stream_record->writer = V();
    record = peek<Writer>(ctx, writer);
    V old_stream = std::move(record->stream);
    record->stream = V();
    return {};
}

Result<V> writer_close_with_error_propagation(JSContext* ctx, JSValueConst writer) {
    Writer* record = peek<Writer>(ctx, writer);
    V stream = record ? record->stream.copy() : V();
    if (stream.is_undefined()) {
        V error = js::type_error_value(ctx, "the writer was released");
        return js::rejected(ctx, error.get());
    }
    const State state = state_of(ctx, stream.get());
    if (close_queued_or_in_flight(ctx, stream.get()) || state == State::Closed) return js::resolved(ctx, JS_UNDEFINED);
    if (state == State::Errored) {
        V error = stored_error(ctx, stream.get());
        return js::rejected(ctx, error.get());
    }
    return close_stream(ctx, stream.get());
}

V writer_closed(JSContext* ctx, JSValueConst writer) {
    Writer* record = peek<Writer>(ctx, writer);
    return record ? record->closed_promise.promise.copy() : V();
}

V writer_ready(JSContext* ctx, JSValueConst writer) {
    Writer* record = peek<Writer>(ctx, writer);
    return record ? record->ready_promise.promise.copy() : V();
}

namespace {

// --- Script members ---

JSValue ws_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    JSValueConst sink = arg(argc, argv, 0);
    if (!JS_IsUndefined(sink) && !JS_IsNull(sink) && !JS_IsObject(sink))
        return js::type_error(ctx, "the underlying sink must be an object"), JS_EXCEPTION;
    Result<QueuingStrategy> strategy = QueuingStrategy::read(ctx, arg(argc, argv, 1));
    if (!strategy) return JS_EXCEPTION;
    V abort, close, start, write;
    if (JS_IsObject(sink)) {
        Result<V> a = method(ctx, sink, "abort");
        if (!a) return JS_EXCEPTION;
        Result<V> c = method(ctx, sink, "close");
        if (!c) return JS_EXCEPTION;
        Result<V> s = method(ctx, sink, "start");
        if (!s) return JS_EXCEPTION;
        Result<V> type = js::get(ctx, sink, "type");
        if (!type) return JS_EXCEPTION;
        if (!type->is_undefined()) return js::range_error(ctx, "an underlying sink has no type"), JS_EXCEPTION;
        Result<V> w = method(ctx, sink, "write");
        if (!w) return JS_EXCEPTION;
        abort = std::move(*a);
        close = std::move(*c);
        start = std::move(*s);
        write = std::move(*w);
    }
    Result<double> hwm = validate_hwm(ctx, strategy->high_water_mark, 1);
    if (!hwm) return JS_EXCEPTION;
    Result<V> stream = instance(ctx, new_target, ClassIndex::WritableStream, std::make_unique<Stream>());
    if (!stream) return JS_EXCEPTION;
    auto bound = [&](V& function) { return Algo{std::move(function), V::dup(ctx, sink)}; };
    Sink algorithms{bound(start), bound(write), bound(close), bound(abort)};
    if (!setup_controller(ctx, stream->get(), std::move(algorithms), std::move(strategy->size), *hwm))
        return JS_EXCEPTION;
    return stream->release();
}

bool ws_check(JSContext* ctx, JSValueConst value) { return data<Stream>(ctx, value, WS_LABEL).has_value(); }

JSValue ws_locked(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!ws_check(ctx, this_value)) return JS_EXCEPTION;
    return JS_NewBool(ctx, is_locked(ctx, this_value));
}

JSValue ws_abort(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst reason = arg(argc, argv, 0);
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!ws_check(ctx, this_value)) return js::thrown();
               if (is_locked(ctx, this_value))
                   return tl::unexpected(js::type_error(ctx, "the WritableStream is locked"));
               return abort_stream(ctx, this_value, reason);
           })
        .release();
}

JSValue ws_close(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!ws_check(ctx, this_value)) return js::thrown();
               if (is_locked(ctx, this_value))
                   return tl::unexpected(js::type_error(ctx, "the WritableStream is locked"));
               if (close_queued_or_in_flight(ctx, this_value))
                   return tl::unexpected(js::type_error(ctx, "the stream is already closing"));
               return close_stream(ctx, this_value);
           })
        .release();
}

JSValue ws_get_writer(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!ws_check(ctx, this_value)) return JS_EXCEPTION;
    return finish(new_writer(ctx, JS_UNDEFINED, this_value));
}

JSValue ws_controller_signal(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    V abort_controller;
    {
        auto controller = data<Controller>(ctx, this_value, WS_CONTROLLER_LABEL);
        if (!controller) return JS_EXCEPTION;
        abort_controller = (*controller)->abort_controller.copy();
    }
    return finish(js::get(ctx, abort_controller.get(), "signal"));
}

JSValue ws_controller_error_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    V stream;
    {
        auto controller = data<Controller>(ctx, this_value, WS_CONTROLLER_LABEL);
        if (!controller) return JS_EXCEPTION;
        stream = (*controller)->stream.copy();
    }
    if (state_of(ctx, stream.get()) != State::Writable) return JS_UNDEFINED;
    return ws_controller_error(ctx, this_value, arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue ws_writer_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return finish(new_writer(ctx, new_target, arg(argc, argv, 0)));
}

bool ws_writer_check(JSContext* ctx, JSValueConst value) { return data<Writer>(ctx, value, WS_WRITER_LABEL).has_value(); }

// The promise-valued attributes: a receiver of another class rejects the promise instead of
// throwing.
JSValue ws_writer_closed(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!ws_writer_check(ctx, this_value)) return js::thrown();
               return writer_closed(ctx, this_value);
           })
        .release();
}

JSValue ws_writer_ready(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!ws_writer_check(ctx, this_value)) return js::thrown();
               return writer_ready(ctx, this_value);
           })
        .release();
}

JSValue ws_writer_desired_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!ws_writer_check(ctx, this_value)) return JS_EXCEPTION;
    V stream = peek<Writer>(ctx, this_value)->stream.copy();
    if (stream.is_undefined()) return js::type_error(ctx, "the writer was released"), JS_EXCEPTION;
    switch (state_of(ctx, stream.get())) {
    case State::Erroring:
    case State::Errored:
        return JS_NULL;
    case State::Closed:
        return JS_NewInt32(ctx, 0);
    case State::Writable:
        break;
    }
    V controller = controller_of(ctx, stream.get());
    Controller* c = peek<Controller>(ctx, controller.get());
    return number(ctx, c->strategy_hwm - c->queue.total());
}

JSValue ws_writer_abort(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst reason = arg(argc, argv, 0);
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!ws_writer_check(ctx, this_value)) return js::thrown();
               V stream = peek<Writer>(ctx, this_value)->stream.copy();
               if (stream.is_undefined()) return tl::unexpected(js::type_error(ctx, "the writer was released"));
               return abort_stream(ctx, stream.get(), reason);
           })
        .release();
}

JSValue ws_writer_close(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!ws_writer_check(ctx, this_value)) return js::thrown();
               V stream = peek<Writer>(ctx, this_value)->stream.copy();
               if (stream.is_undefined()) return tl::unexpected(js::type_error(ctx, "the writer was released"));
               if (close_queued_or_in_flight(ctx, stream.get()))
                   return tl::unexpected(js::type_error(ctx, "the stream is already closing"));
               return close_stream(ctx, stream.get());
           })
        .release();
}

JSValue ws_writer_release_lock(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!ws_writer_check(ctx, this_value)) return JS_EXCEPTION;
    return writer_release(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue ws_writer_write(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst chunk = arg(argc, argv, 0);
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!ws_writer_check(ctx, this_value)) return js::thrown();
               return writer_write(ctx, this_value, chunk);
           })
        .release();
}

const std::array<Method, 3> WS_METHODS{{
    {"abort", ws_abort, 0},
    {"close", ws_close, 0},
    {"getWriter", ws_get_writer, 0},
}};
const std::array<Accessor, 1> WS_ACCESSORS{{{"locked", ws_locked}}};
const std::array<Method, 1> WS_CONTROLLER_METHODS{{{"error", ws_controller_error_method, 0}}};
const std::array<Accessor, 1> WS_CONTROLLER_ACCESSORS{{{"signal", ws_controller_signal}}};
const std::array<Method, 4> WS_WRITER_METHODS{{
    {"abort", ws_writer_abort, 0},
    {"close", ws_writer_close, 0},
    {"releaseLock", ws_writer_release_lock, 0},
    {"write", ws_writer_write, 0},
}};
const std::array<Accessor, 3> WS_WRITER_ACCESSORS{{
    {"closed", ws_writer_closed},
    {"ready", ws_writer_ready},
    {"desiredSize", ws_writer_desired_size},
}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 3> specs{{
        {ClassIndex::WritableStream, std::nullopt, "WritableStream", WS_METHODS, WS_ACCESSORS, {}, {}, ws_constructor,
         0, true},
        {ClassIndex::WritableStreamDefaultWriter, std::nullopt, "WritableStreamDefaultWriter", WS_WRITER_METHODS,
         WS_WRITER_ACCESSORS, {}, {}, ws_writer_constructor, 1, true},
        {ClassIndex::WritableStreamDefaultController, std::nullopt, "WritableStreamDefaultController",
         WS_CONTROLLER_METHODS, WS_CONTROLLER_ACCESSORS, {}, {}, nullptr, 0, true},
    }};
    return specs;
}

}  // namespace kiv_js::web::streams::writable
