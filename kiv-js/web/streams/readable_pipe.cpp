// Piping a readable stream into a writable stream: one read and one write per chunk, paced by the
// writer's ready promise, with closing, errors and an abort signal propagated both ways. The pipe
// keeps no chunks of its own.

#include "kiv-js/web/streams/readable.h"

#include "kiv-js/web/event.h"
#include "kiv-js/web/streams/writable.h"

namespace kiv_js::web::streams::readable {

namespace {

class Pipe final : public InternalRecord {
public:
    V source;
    V dest;
    V reader;
    V writer;
    V signal;
    V current_write;
    V promise;
    V resolve;
    V reject;
    uint32_t abort_algorithm_id = 0;
    bool abort_algorithm_added = false;
    bool prevent_close = false;
    bool prevent_abort = false;
    bool prevent_cancel = false;
    bool shutting_down = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override {
        for (const V* v : {&source, &dest, &reader, &writer, &signal, &current_write, &promise, &resolve, &reject})
            mark(v->get());
    }
};

void pipe_loop(JSContext* ctx, JSValueConst pipe);

void pipe_finalize(JSContext* ctx, JSValueConst pipe, std::optional<JSValueConst> error) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    V writer = record->writer.copy();
    V reader = record->reader.copy();
    V signal = record->signal.copy();
    V resolve = record->resolve.copy();
    V reject = record->reject.copy();
    const bool added = record->abort_algorithm_added;
    const uint32_t id = record->abort_algorithm_id;
    if (!writable::writer_release(ctx, writer.get())) JS_FreeValue(ctx, JS_GetException(ctx));
    if (ReaderCommon* common = reader_common(ctx, reader.get()); common && !common->stream.is_undefined())
        if (!release_reader(ctx, reader.get())) JS_FreeValue(ctx, JS_GetException(ctx));
    if (added) event::remove_algorithm(ctx, signal.get(), id);
    if (error)
        settle(ctx, reject.get(), *error);
    else
        settle(ctx, resolve.get(), JS_UNDEFINED);
}

// Runs the continuation once the writes already made have settled (at once when there is nothing
// more to wait for).
Result<void> pipe_after_writes(JSContext* ctx, JSValueConst pipe, V continuation) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    V dest = record->dest.copy();
    if (writable::state_of(ctx, dest.get()) != writable::State::Writable ||
        writable::close_queued_or_in_flight(ctx, dest.get())) {
        Result<V> out = js::call(ctx, continuation.get(), JS_UNDEFINED);
        if (!out) return js::thrown();
        return {};
    }
    V current = record->current_write.copy();
    Result<V> chained = js::then(ctx, current.get(), continuation.get(), continuation.get());
    if (!chained) return js::thrown();
    mark_handled(ctx, chained->get());
    return {};
}

// A pipe that shuts down reads no more: the read it has waiting on the source is taken back, so a
// chunk the source enqueues meanwhile stays in the source's queue (for whoever reads it next) and
// no pull is made for the pipe. The reader is the pipe's alone, so every request waiting on it is
// the pipe's own.
void begin_shutdown(JSContext* ctx, JSValueConst pipe) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    record->shutting_down = true;
    if (ReaderCommon* common = reader_common(ctx, record->reader.get())) common->requests.clear();
}

Result<void> pipe_shutdown(JSContext* ctx, JSValueConst pipe, std::optional<JSValueConst> error) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    if (record->shutting_down) return {};
    begin_shutdown(ctx, pipe);
    const bool has_error = error.has_value();
    Result<V> continuation = js::closure(
        ctx, captures(V::dup(ctx, pipe), V::dup(ctx, error.value_or(JS_UNDEFINED))),
        [has_error](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
            pipe_finalize(c, held[0].get(), has_error ? std::optional<JSValueConst>(held[1].get()) : std::nullopt);
            return V();
        },
        "", 1);
    if (!continuation) return js::thrown();
    return pipe_after_writes(ctx, pipe, std::move(*continuation));
}

Result<void> pipe_shutdown_with_action(JSContext* ctx, JSValueConst pipe, V action, std::optional<JSValueConst> error) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    if (record->shutting_down) return {};
    begin_shutdown(ctx, pipe);
    const bool has_error = error.has_value();
    Result<V> continuation = js::closure(
        ctx, captures(V::dup(ctx, pipe), std::move(action), V::dup(ctx, error.value_or(JS_UNDEFINED))),
        [has_error](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
            Result<V> out = js::call(c, held[1].get(), JS_UNDEFINED);
            Result<V> p = out ? js::resolved(c, out->get()) : [&] {
                V e = js::take_exception(c);
                return js::rejected(c, e.get());
            }();
            if (!p) return js::thrown();
            if (!js::upon(
                    c, p->get(), captures(held[0].copy(), held[2].copy()),
                    [has_error](JSContext* c2, std::span<V> h, JSValueConst) -> Result<V> {
                        pipe_finalize(c2, h[0].get(), has_error ? std::optional<JSValueConst>(h[1].get()) : std::nullopt);
                        return V();
                    },
                    [](JSContext* c2, std::span<V> h, JSValueConst reason) -> Result<V> {
                        pipe_finalize(c2, h[0].get(), reason);
                        return V();
                    }))
                return js::thrown();
            return V();
        },
        "", 1);
    if (!continuation) return js::thrown();
    return pipe_after_writes(ctx, pipe, std::move(*continuation));
}

using PipeAction = Result<V> (*)(JSContext* ctx, std::span<V> held);

Result<V> pipe_action(JSContext* ctx, std::vector<V> held, PipeAction body) {
    return js::closure(
        ctx, std::move(held), [body](JSContext* c, std::span<V> h, js::Args) -> Result<V> { return body(c, h); }, "", 0);
}

Result<void> pipe_source_closed(JSContext* ctx, JSValueConst pipe) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    if (record->prevent_close) return pipe_shutdown(ctx, pipe, std::nullopt);
    Result<V> action = pipe_action(ctx, captures(record->writer.copy()), [](JSContext* c, std::span<V> h) {
        return writable::writer_close_with_error_propagation(c, h[0].get());
    });
    if (!action) return js::thrown();
    return pipe_shutdown_with_action(ctx, pipe, std::move(*action), std::nullopt);
}

Result<void> pipe_source_errored(JSContext* ctx, JSValueConst pipe, JSValueConst error) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    if (record->prevent_abort) return pipe_shutdown(ctx, pipe, error);
    Result<V> action = pipe_action(ctx, captures(record->dest.copy(), V::dup(ctx, error)), [](JSContext* c, std::span<V> h) {
        return writable::abort_stream(c, h[0].get(), h[1].get());
    });
    if (!action) return js::thrown();
    return pipe_shutdown_with_action(ctx, pipe, std::move(*action), error);
}

Result<void> pipe_cancel_source(JSContext* ctx, JSValueConst pipe, JSValueConst error) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    if (record->prevent_cancel) return pipe_shutdown(ctx, pipe, error);
    Result<V> action = pipe_action(ctx, captures(record->source.copy(), V::dup(ctx, error)), [](JSContext* c, std::span<V> h) {
        return cancel_stream(c, h[0].get(), h[1].get());
    });
    if (!action) return js::thrown();
    return pipe_shutdown_with_action(ctx, pipe, std::move(*action), error);
}

Result<void> pipe_dest_closed(JSContext* ctx, JSValueConst pipe) {
    V error = js::type_error_value(ctx, "the destination is closed");
    return pipe_cancel_source(ctx, pipe, error.get());
}

Result<void> pipe_abort(JSContext* ctx, JSValueConst pipe) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    V signal = record->signal.copy();
    event::Signal* signal_record = peek<event::Signal>(ctx, signal.get());
    V error = signal_record ? signal_record->reason.copy() : V();
    const bool prevent_abort = record->prevent_abort;
    const bool prevent_cancel = record->prevent_cancel;
    Result<V> action = js::closure(
        ctx, captures(record->source.copy(), record->dest.copy(), error.copy()),
        [prevent_abort, prevent_cancel](JSContext* c, std::span<V> h, js::Args) -> Result<V> {
            std::vector<V> promises;
            if (!prevent_abort) {
                Result<V> p = writable::state_of(c, h[1].get()) == writable::State::Writable
                                  ? writable::abort_stream(c, h[1].get(), h[2].get())
                                  : js::resolved(c, JS_UNDEFINED);
                if (!p) return js::thrown();
                promises.push_back(std::move(*p));
            }
            if (!prevent_cancel) {
                Result<V> p = state_of(c, h[0].get()) == State::Readable ? cancel_stream(c, h[0].get(), h[2].get())
                                                                         : js::resolved(c, JS_UNDEFINED);
                if (!p) return js::thrown();
                promises.push_back(std::move(*p));
            }
            Result<V> list = js::new_array(c, std::move(promises));
            if (!list) return js::thrown();
            V global = V::take(c, JS_GetGlobalObject(c));
            Result<V> promise_ctor = js::get(c, global.get(), "Promise");
            if (!promise_ctor) return js::thrown();
            JSValueConst args[1] = {list->get()};
            return js::invoke(c, promise_ctor->get(), "all", args);
        },
        "", 0);
    if (!action) return js::thrown();
    return pipe_shutdown_with_action(ctx, pipe, std::move(*action), error.get());
}

// Writes a chunk the pipe has read and makes it the current write.
Result<void> pipe_write_chunk(JSContext* ctx, JSValueConst pipe, JSValueConst chunk) {
    V writer = peek<Pipe>(ctx, pipe)->writer.copy();
    Result<V> written = writable::writer_write(ctx, writer.get(), chunk);
    if (!written) return js::thrown();
    mark_handled(ctx, written->get());
    peek<Pipe>(ctx, pipe)->current_write = std::move(*written);
    pipe_loop(ctx, pipe);
    return {};
}

JSValue pipe_run_job(JSContext* ctx, int argc, JSValueConst* argv) {
    return JS_Call(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, JS_UNDEFINED, 0, nullptr);
}

// A chunk handed to a pipe can reach the next pipe of a chain within the same call (a transform
// enqueues into a readable side whose pipe is waiting with a read), so a long chain of pipes would
// nest one call per stage. Past this many nested hand-overs the write moves to a job of its own;
// the current write stands for it meanwhile, so a shutdown still waits for it.
constexpr uint32_t PIPE_NESTED_WRITES = 32;
thread_local uint32_t g_pipe_nested_writes = 0;

Result<void> pipe_take_chunk(JSContext* ctx, JSValueConst pipe, JSValueConst chunk) {
    if (g_pipe_nested_writes < PIPE_NESTED_WRITES) {
        ++g_pipe_nested_writes;
        Result<void> out = pipe_write_chunk(ctx, pipe, chunk);
        --g_pipe_nested_writes;
        return out;
    }
    Result<js::Deferred> stand_in = js::Deferred::make(ctx);
    if (!stand_in) return js::thrown();
    Result<V> job = js::closure(
        ctx, captures(V::dup(ctx, pipe), V::dup(ctx, chunk), stand_in->resolve_fn.copy()),
        [](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
            if (peek<Pipe>(c, held[0].get())->shutting_down) {
                settle(c, held[2].get(), JS_UNDEFINED);
                return V();
            }
            if (!pipe_write_chunk(c, held[0].get(), held[1].get())) return js::thrown();
            V written = peek<Pipe>(c, held[0].get())->current_write.copy();
            settle(c, held[2].get(), written.get());
            return V();
        },
        "", 0);
    if (!job) return js::thrown();
    peek<Pipe>(ctx, pipe)->current_write = stand_in->promise.copy();
    JSValueConst job_value = job->get();
    if (JS_EnqueueJob(ctx, pipe_run_job, 1, &job_value) < 0) return js::thrown();
    return {};
}

void pipe_loop(JSContext* ctx, JSValueConst pipe) {
    Pipe* record = peek<Pipe>(ctx, pipe);
    if (record->shutting_down) return;
    V ready = writable::writer_ready(ctx, record->writer.get());
    Result<void> attached = js::upon(
        ctx, ready.get(), captures(V::dup(ctx, pipe)),
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            Pipe* p = peek<Pipe>(c, held[0].get());
            if (p->shutting_down) return V();
            V reader = p->reader.copy();
            Result<ReadRequest> request = ReadRequest::steps(
                c, captures(held[0].copy()),
                [](JSContext* c2, std::span<V> h, JSValueConst chunk) -> Result<V> {
                    // A read still pending when the pipe began to shut down brings its chunk too
                    // late: from then on the pipe writes nothing.
                    if (peek<Pipe>(c2, h[0].get())->shutting_down) return V();
                    if (!pipe_take_chunk(c2, h[0].get(), chunk)) return js::thrown();
                    return V();
                },
                [](JSContext*, std::span<V>, JSValueConst) -> Result<V> { return V(); },
                [](JSContext*, std::span<V>, JSValueConst) -> Result<V> { return V(); });
            if (!request) return js::thrown();
            if (!default_reader_read(c, reader.get(), std::move(*request))) return js::thrown();
            return V();
        },
        [](JSContext*, std::span<V>, JSValueConst) -> Result<V> { return V(); });
    if (!attached) JS_FreeValue(ctx, JS_GetException(ctx));
}

}  // namespace

Result<PipeOptions> pipe_options(JSContext* ctx, JSValueConst value) {
    PipeOptions out;
    if (JS_IsUndefined(value) || JS_IsNull(value)) return out;
    if (!JS_IsObject(value)) return tl::unexpected(js::type_error(ctx, "pipe options must be an object"));
    for (auto [name, flag] : {std::pair<const char*, bool*>{"preventAbort", &out.prevent_abort},
                              {"preventCancel", &out.prevent_cancel},
                              {"preventClose", &out.prevent_close}}) {
        Result<V> got = js::get(ctx, value, name);
        if (!got) return js::thrown();
        *flag = JS_ToBool(ctx, got->get()) == 1;
    }
    Result<V> signal = js::get(ctx, value, "signal");
    if (!signal) return js::thrown();
    if (!signal->is_undefined()) {
        if (!event::is_signal(ctx, signal->get()))
            return tl::unexpected(js::type_error(ctx, "signal is not an AbortSignal"));
        out.signal = std::move(*signal);
    }
    return out;
}

Result<V> pipe_to(JSContext* ctx, JSValueConst source, JSValueConst dest, PipeOptions options) {
    Result<V> reader = new_default_reader(ctx, JS_UNDEFINED, source);
    if (!reader) return js::thrown();
    Result<V> writer = writable::new_writer(ctx, JS_UNDEFINED, dest);
    if (!writer) {
        V error = js::take_exception(ctx);
        if (!release_reader(ctx, reader->get())) JS_FreeValue(ctx, JS_GetException(ctx));
        JS_Throw(ctx, error.release());
        return js::thrown();
    }
    peek<Stream>(ctx, source)->disturbed = true;
    Result<js::Deferred> d = js::Deferred::make(ctx);
    if (!d) return js::thrown();
    Result<V> first_write = js::resolved(ctx, JS_UNDEFINED);
    if (!first_write) return js::thrown();
    auto record = std::make_unique<Pipe>();
    record->source = V::dup(ctx, source);
    record->dest = V::dup(ctx, dest);
    record->reader = reader->copy();
    record->writer = writer->copy();
    record->signal = options.signal.copy();
    record->current_write = std::move(*first_write);
    record->promise = d->promise.copy();
    record->resolve = d->resolve_fn.copy();
    record->reject = d->reject_fn.copy();
    record->prevent_close = options.prevent_close;
    record->prevent_abort = options.prevent_abort;
    record->prevent_cancel = options.prevent_cancel;
    Result<V> pipe = new_internal(ctx, std::move(record));
    if (!pipe) return js::thrown();
    JSValueConst p = pipe->get();
    if (options.signal.is_object()) {
        Result<V> step = js::closure(
            ctx, captures(pipe->copy()),
            [](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
                if (!pipe_abort(c, held[0].get())) return js::thrown();
                return V();
            },
            "", 0);
        if (!step) return js::thrown();
        event::Signal* signal_record = peek<event::Signal>(ctx, options.signal.get());
        if (signal_record && signal_record->aborted) {
            if (!pipe_abort(ctx, p)) return js::thrown();
            return std::move(d->promise);
        }
        event::AlgorithmAdded added = event::add_algorithm(ctx, options.signal.get(), std::move(*step));
        if (added.kind == event::AlgorithmAdded::Added) {
            Pipe* r = peek<Pipe>(ctx, p);
            r->abort_algorithm_id = added.id;
            r->abort_algorithm_added = true;
        }
    }
    V reader_closed_promise = reader_closed(ctx, reader->get());
    if (!js::upon(
            ctx, reader_closed_promise.get(), captures(pipe->copy()),
            [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
                if (!pipe_source_closed(c, held[0].get())) return js::thrown();
                return V();
            },
            [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
                if (!pipe_source_errored(c, held[0].get(), reason)) return js::thrown();
                return V();
            }))
        return js::thrown();
    V writer_closed_promise = writable::writer_closed(ctx, writer->get());
    if (!js::upon(
            ctx, writer_closed_promise.get(), captures(pipe->copy()),
            [](JSContext*, std::span<V>, JSValueConst) -> Result<V> { return V(); },
            [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
                if (!pipe_cancel_source(c, held[0].get(), reason)) return js::thrown();
                return V();
            }))
        return js::thrown();
    if (state_of(ctx, source) == State::Errored) {
        V error = stored_error(ctx, source);
        if (!pipe_source_errored(ctx, p, error.get())) return js::thrown();
    } else if (writable::state_of(ctx, dest) == writable::State::Errored) {
        V error = writable::stored_error(ctx, dest);
        if (!pipe_cancel_source(ctx, p, error.get())) return js::thrown();
    } else if (state_of(ctx, source) == State::Closed) {
        if (!pipe_source_closed(ctx, p)) return js::thrown();
    }
    if (writable::close_queued_or_in_flight(ctx, dest) || writable::state_of(ctx, dest) == writable::State::Closed)
        if (!pipe_dest_closed(ctx, p)) return js::thrown();
    pipe_loop(ctx, p);
    return std::move(d->promise);
}

JSValue stream_pipe_to(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst dest = arg(argc, argv, 0);
    JSValueConst options = arg(argc, argv, 1);
    return js::promise_of(ctx, [&]() -> Result<V> {
               {
                   auto stream = data<Stream>(ctx, this_value, "ReadableStream");
                   if (!stream) return js::thrown();
               }
               if (!writable::is_stream(ctx, dest))
                   return tl::unexpected(js::type_error(ctx, "pipeTo needs a WritableStream"));
               Result<PipeOptions> parsed = pipe_options(ctx, options);
               if (!parsed) return js::thrown();
               if (!peek<Stream>(ctx, this_value)->reader.is_undefined())
                   return tl::unexpected(js::type_error(ctx, "the ReadableStream is locked"));
               if (writable::is_locked(ctx, dest))
                   return tl::unexpected(js::type_error(ctx, "the WritableStream is locked"));
               return pipe_to(ctx, this_value, dest, std::move(*parsed));
           })
        .release();
}

JSValue stream_pipe_through(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto stream = data<Stream>(ctx, this_value, "ReadableStream");
        if (!stream) return JS_EXCEPTION;
    }
    JSValueConst transform = arg(argc, argv, 0);
    if (argc < 1 || !JS_IsObject(transform))
        return js::type_error(ctx, "pipeThrough needs { writable, readable }"), JS_EXCEPTION;
    Result<V> readable_side = js::get(ctx, transform, "readable");
    if (!readable_side) return JS_EXCEPTION;
    if (!is_stream(ctx, readable_side->get()))
        return js::type_error(ctx, "readable is not a ReadableStream"), JS_EXCEPTION;
    Result<V> writable_side = js::get(ctx, transform, "writable");
    if (!writable_side) return JS_EXCEPTION;
    if (!writable::is_stream(ctx, writable_side->get()))
        return js::type_error(ctx, "writable is not a WritableStream"), JS_EXCEPTION;
    Result<PipeOptions> parsed = pipe_options(ctx, arg(argc, argv, 1));
    if (!parsed) return JS_EXCEPTION;
    if (!peek<Stream>(ctx, this_value)->reader.is_undefined())
        return js::type_error(ctx, "the ReadableStream is locked"), JS_EXCEPTION;
    if (writable::is_locked(ctx, writable_side->get()))
        return js::type_error(ctx, "the WritableStream is locked"), JS_EXCEPTION;
    Result<V> promise = pipe_to(ctx, this_value, writable_side->get(), std::move(*parsed));
    if (!promise) return JS_EXCEPTION;
    mark_handled(ctx, promise->get());
    return readable_side->release();
}

}  // namespace kiv_js::web::streams::readable
