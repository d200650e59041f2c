// Async iteration of readable streams, ReadableStream.from over iterables, and reading a byte
// stream to its end for the body readers.

#include "kiv-js/web/streams/readable.h"

#include "kiv-js/standard/bounds.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kiv_js::web::streams::readable {

namespace {

constexpr std::string_view ITER_LABEL = "ReadableStream async iterator";

// The shared state of a stream made from an iterable.
class FromIter final : public InternalRecord {
public:
    V iterator;
    V next_method;
    bool from_sync = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override {
        mark(iterator.get());
        mark(next_method.get());
    }
};

// The promise of the stream's next chunk: fulfilled with the chunk, or with undefined and `ended`
// set once the stream has closed, or rejected with the stream's error. The reader is released
// when the stream ends either way.
Result<V> iter_next_chunk(JSContext* ctx, JSValueConst iterator, const std::shared_ptr<bool>& ended) {
    V reader = peek<AsyncIter>(ctx, iterator)->reader.copy();
    if (!reader_stream(ctx, reader.get())) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        V error = js::type_error_value(ctx, "the iterator's reader was released");
        return js::rejected(ctx, error.get());
    }
    Result<js::Deferred> d = js::Deferred::make(ctx);
    if (!d) return js::thrown();
    V promise = d->promise.copy();
    Result<ReadRequest> request = ReadRequest::steps(
        ctx, captures(reader.copy(), std::move(d->resolve_fn), std::move(d->reject_fn)),
        [](JSContext* c, std::span<V> held, JSValueConst chunk) -> Result<V> {
            settle(c, held[1].get(), chunk);
            return V();
        },
        [ended](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            if (!release_reader(c, held[0].get())) return js::thrown();
            *ended = true;
            settle(c, held[1].get(), JS_UNDEFINED);
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst error) -> Result<V> {
            if (!release_reader(c, held[0].get())) return js::thrown();
            settle(c, held[2].get(), error);
            return V();
        });
    if (!request) return js::thrown();
    if (!default_reader_read(ctx, reader.get(), std::move(*request))) return js::thrown();
    return promise;
}

// Runs the steps of `next` or `return` now when no call is ongoing, else once the ongoing one has
// settled either way; what they give (or the promise that follows them) becomes the ongoing promise.
Result<V> iter_after_ongoing(JSContext* ctx, JSValueConst iterator, V steps) {
    V ongoing = peek<AsyncIter>(ctx, iterator)->ongoing.copy();
    Result<V> promise = ongoing.is_undefined() ? js::call(ctx, steps.get(), JS_UNDEFINED)
                                               : js::then(ctx, ongoing.get(), steps.get(), steps.get());
    if (!promise) return js::thrown();
    peek<AsyncIter>(ctx, iterator)->ongoing = promise->copy();
    return promise;
}

// The read-to-the-end state: the bytes so far and whether a pump loop is running. The bytes gather
// in the script heap itself, so that they count against its limit as they come and become the
// result without a copy.
struct ReadAll {
    explicit ReadAll(JSRuntime* runtime) : rt(runtime) {}
    ~ReadAll() { drop(); }
    ReadAll(const ReadAll&) = delete;
    ReadAll& operator=(const ReadAll&) = delete;

    void drop() {
        if (data) js_free_rt(rt, data);
        data = nullptr;
        size = capacity = 0;
    }
    // Room for `more` bytes within `bound` in all; false when the heap refuses it.
    bool reserve(size_t more, uint64_t bound) {
        if (capacity - size >= more) return true;
        const uint64_t want =
            std::min<uint64_t>(std::max<uint64_t>({uint64_t(capacity) * 2, size + more, 65536}), bound);
        auto* grown = static_cast<uint8_t*>(js_realloc_rt(rt, data, size_t(want)));
        if (!grown) return false;
        data = grown;
        capacity = size_t(want);
        return true;
    }

    JSRuntime* rt;
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool pumping = false;
    bool again = false;
};

// Cancels the reader's stream with `error` (the cancel's own promise is dropped).
void read_all_cancel(JSContext* ctx, JSValueConst reader, JSValueConst error) {
    if (Result<V> stream = reader_stream(ctx, reader)) {
        if (Result<V> cancelled = cancel_stream(ctx, stream->get(), error))
            mark_handled(ctx, cancelled->get());
        else
            JS_FreeValue(ctx, JS_GetException(ctx));
    } else {
        JS_FreeValue(ctx, JS_GetException(ctx));
    }
}

Result<void> read_all_pump(JSContext* ctx, JSValueConst reader, JSValueConst resolve, JSValueConst reject,
                           const std::shared_ptr<ReadAll>& state);

Result<void> read_all_step(JSContext* ctx, JSValueConst reader, JSValueConst resolve, JSValueConst reject,
                           const std::shared_ptr<ReadAll>& state) {
    auto on_chunk = [state](JSContext* c, std::span<V> held, JSValueConst chunk) -> Result<V> {
        std::optional<js::View> info = js::view(c, chunk);
        if (!info) {
            V error = js::type_error_value(c, "the body stream gave a chunk that is not a Uint8Array");
            read_all_cancel(c, held[0].get(), error.get());
            settle(c, held[2].get(), error.get());
            return V();
        }
        if (std::optional<std::span<uint8_t>> bytes = js::bytes_of(c, chunk); bytes && !bytes->empty()) {
            // What the heap can take besides what the body already holds, and never more than one
            // allocation may be: a body past it stops here, before the heap runs out under the script.
            const uint64_t bound = std::min(uint64_t(state->capacity) + standard::bounds::heap_can_take(c),
                                            standard::bounds::allocation_limit(c));
            if (uint64_t(state->size) + bytes->size() > bound || !state->reserve(bytes->size(), bound)) {
                state->drop();
                V error = body_too_large(c, bound);
                read_all_cancel(c, held[0].get(), error.get());
                settle(c, held[2].get(), error.get());
                return V();
            }
            std::memcpy(state->data + state->size, bytes->data(), bytes->size());
            state->size += bytes->size();
        }
        // A chunk delivered while the pump is still inside its read: let the pump issue the next
        // read, so that queued chunks are taken in a loop instead of one nested call each.
        if (state->pumping) {
            state->again = true;
            return V();
        }
        if (!read_all_pump(c, held[0].get(), held[1].get(), held[2].get(), state)) return js::thrown();
        return V();
    };
    auto on_close = [state](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
        const size_t size = state->size;
        uint8_t* data = state->data;
        if (data && size < state->capacity) {
            // Gives the slack back; a refusal keeps the larger block.
            if (auto* fitted = static_cast<uint8_t*>(js_realloc_rt(state->rt, data, size))) data = fitted;
        }
        state->data = nullptr;
        state->size = state->capacity = 0;
        V buffer;
        if (data) {
            buffer = V::take(
                c,
                JS_NewArrayBuffer(
                    c, data, size, [](JSRuntime* rt, void*, void* ptr) { js_free_rt(rt, ptr); }, nullptr, 0));
            if (buffer.is_exception()) {
                js_free_rt(state->rt, data);
                return js::thrown();
            }
        } else {
            Result<V> empty = js::array_buffer(c, {});
            if (!empty) return js::thrown();
            buffer = std::move(*empty);
        }
        Result<V> view = js::new_view(c, js::ViewKind::Uint8, buffer.get(), 0, size);
        if (!view) return js::thrown();
        settle(c, held[1].get(), view->get());
        return V();
    };
    auto on_error = [state](JSContext* c, std::span<V> held, JSValueConst error) -> Result<V> {
        state->drop();
        settle(c, held[2].get(), error);
        return V();
    };
    Result<ReadRequest> request = ReadRequest::steps(
        ctx, captures(V::dup(ctx, reader), V::dup(ctx, resolve), V::dup(ctx, reject)), on_chunk, on_close, on_error);
    if (!request) return js::thrown();
    return default_reader_read(ctx, reader, std::move(*request));
}

Result<void> read_all_pump(JSContext* ctx, JSValueConst reader, JSValueConst resolve, JSValueConst reject,
                           const std::shared_ptr<ReadAll>& state) {
    state->pumping = true;
    do {
        state->again = false;
        if (!read_all_step(ctx, reader, resolve, reject, state)) {
            state->pumping = false;
            return js::thrown();
        }
    } while (state->again);
    state->pumping = false;
    return {};
}

}  // namespace

void AsyncIter::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(reader.get());
    mark(ongoing.get());
}

// --- Async iteration ---

JSValue stream_values(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto stream = data<Stream>(ctx, this_value, "ReadableStream");
        if (!stream) return JS_EXCEPTION;
    }
    bool prevent_cancel = false;
    JSValueConst options = arg(argc, argv, 0);
    if (JS_IsObject(options)) {
        Result<V> flag = js::get(ctx, options, "preventCancel");
        if (!flag) return JS_EXCEPTION;
        prevent_cancel = JS_ToBool(ctx, flag->get()) == 1;
    }
    Result<V> reader = new_default_reader(ctx, JS_UNDEFINED, this_value);
    if (!reader) return JS_EXCEPTION;
    auto record = std::make_unique<AsyncIter>();
    record->reader = std::move(*reader);
    record->prevent_cancel = prevent_cancel;
    return finish(instance(ctx, JS_UNDEFINED, ClassIndex::ReadableStreamAsyncIterator, std::move(record)));
}

Result<V> async_iter_next_steps(JSContext* ctx, JSValueConst iterator) {
    if (peek<AsyncIter>(ctx, iterator)->finished) {
        Result<V> result = js::iter_result(ctx, V(), true);
        if (!result) return js::thrown();
        return js::resolved(ctx, result->get());
    }
    auto ended = std::make_shared<bool>(false);
    Result<V> chunk = iter_next_chunk(ctx, iterator, ended);
    if (!chunk) return js::thrown();
    // The iterator's state changes when the outcome is taken up, one turn after the read settled.
    Result<V> on_chunk = js::closure(
        ctx, captures(V::dup(ctx, iterator)),
        [ended](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            AsyncIter* it = peek<AsyncIter>(c, held[0].get());
            it->ongoing = V();
            if (!*ended) return js::iter_result(c, V::dup(c, args[0]), false);
            it->finished = true;
            return js::iter_result(c, V(), true);
        },
        "", 1);
    if (!on_chunk) return js::thrown();
    Result<V> on_error = js::closure(
        ctx, captures(V::dup(ctx, iterator)),
        [](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            AsyncIter* it = peek<AsyncIter>(c, held[0].get());
            it->ongoing = V();
            it->finished = true;
            JS_Throw(c, JS_DupValue(c, args[0]));
            return js::thrown();
        },
        "", 1);
    if (!on_error) return js::thrown();
    return js::then(ctx, chunk->get(), on_chunk->get(), on_error->get());
}

Result<V> async_iter_return_steps(JSContext* ctx, JSValueConst iterator, JSValueConst value,
                                  const js::Deferred& out) {
    AsyncIter* record = peek<AsyncIter>(ctx, iterator);
    if (record->finished) {
        Result<V> result = js::iter_result(ctx, V::dup(ctx, value), true);
        if (!result) return js::thrown();
        out.resolve(ctx, result->get());
        return out.promise.copy();
    }
    record->finished = true;
    V reader = record->reader.copy();
    const bool prevent_cancel = record->prevent_cancel;
    Result<V> stream = reader_stream(ctx, reader.get());
    if (!stream) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return js::resolved(ctx, JS_UNDEFINED);
    }
    if (prevent_cancel) {
        if (!release_reader(ctx, reader.get())) return js::thrown();
        return js::resolved(ctx, JS_UNDEFINED);
    }
    Result<V> cancelled = cancel_stream(ctx, stream->get(), value);
    if (!cancelled) return js::thrown();
    if (!release_reader(ctx, reader.get())) return js::thrown();
    return cancelled;
}

JSValue async_iter_next(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return js::promise_of(ctx, [&]() -> Result<V> {
               {
                   auto it = data<AsyncIter>(ctx, this_value, ITER_LABEL);
                   if (!it) return js::thrown();
               }
               Result<V> steps = js::closure(
                   ctx, captures(V::dup(ctx, this_value)),
                   [](JSContext* c, std::span<V> held, js::Args) {
                       return async_iter_next_steps(c, held[0].get());
                   },
                   "", 0);
               if (!steps) return js::thrown();
               return iter_after_ongoing(ctx, this_value, std::move(*steps));
           })
        .release();
}

JSValue async_iter_return(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst value = arg(argc, argv, 0);
    return js::promise_of(ctx, [&]() -> Result<V> {
               {
                   auto it = data<AsyncIter>(ctx, this_value, ITER_LABEL);
                   if (!it) return js::thrown();
               }
               Result<js::Deferred> out = js::Deferred::make(ctx);
               if (!out) return js::thrown();
               Result<V> steps = js::closure(
                   ctx,
                   captures(V::dup(ctx, this_value), V::dup(ctx, value), out->promise.copy(),
                            out->resolve_fn.copy(), out->reject_fn.copy()),
                   [](JSContext* c, std::span<V> held, js::Args) {
                       const js::Deferred d{held[2].copy(), held[3].copy(), held[4].copy()};
                       return async_iter_return_steps(c, held[0].get(), held[1].get(), d);
                   },
                   "", 0);
               if (!steps) return js::thrown();
               Result<V> after = iter_after_ongoing(ctx, this_value, std::move(*steps));
               if (!after) return js::thrown();
               // Whatever the return steps give, the call answers with the value it was given.
               if (!js::upon(
                       ctx, after->get(),
                       captures(V::dup(ctx, value), out->resolve_fn.copy(), out->reject_fn.copy()),
                       [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
                           Result<V> result = js::iter_result(c, held[0].copy(), true);
                           if (!result) return js::thrown();
                           settle(c, held[1].get(), result->get());
                           return V();
                       },
                       [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
                           settle(c, held[2].get(), reason);
                           return V();
                       }))
                   return js::thrown();
               return std::move(out->promise);
           })
        .release();
}

JSValue async_iter_self(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return JS_DupValue(ctx, this_value);
}

// --- ReadableStream.from ---

Result<V> stream_from(JSContext* ctx, JSValueConst iterable) {
    if (JS_IsUndefined(iterable) || JS_IsNull(iterable))
        return tl::unexpected(js::type_error(ctx, "ReadableStream.from needs an iterable"));
    Web* state = web(ctx);
    if (!state) return js::thrown();
    auto get_symbol = [&](const V& symbol) -> Result<V> {
        JSAtom atom = JS_ValueToAtom(ctx, symbol.get());
        if (atom == JS_ATOM_NULL) return js::thrown();
        V out = V::take(ctx, JS_GetProperty(ctx, iterable, atom));
        JS_FreeAtom(ctx, atom);
        if (out.is_exception()) return js::thrown();
        return out;
    };
    V async_symbol = state->async_iterator_symbol.copy();
    V sync_symbol = state->iterator_symbol.copy();
    Result<V> method = get_symbol(async_symbol);
    if (!method) return js::thrown();
    bool from_sync = false;
    if (method->is_undefined() || JS_IsNull(method->get())) {
        Result<V> sync = get_symbol(sync_symbol);
        if (!sync) return js::thrown();
        if (!JS_IsFunction(ctx, sync->get())) return tl::unexpected(js::type_error(ctx, "the value is not iterable"));
        method = std::move(sync);
        from_sync = true;
    } else if (!JS_IsFunction(ctx, method->get())) {
        return tl::unexpected(js::type_error(ctx, "Symbol.asyncIterator is not a function"));
    }
    Result<V> iterator = js::call(ctx, method->get(), iterable);
    if (!iterator) return js::thrown();
    if (!iterator->is_object()) return tl::unexpected(js::type_error(ctx, "the iterator is not an object"));
    Result<V> next = js::get(ctx, iterator->get(), "next");
    if (!next) return js::thrown();
    auto record = std::make_unique<FromIter>();
    record->iterator = std::move(*iterator);
    record->next_method = std::move(*next);
    record->from_sync = from_sync;
    Result<V> shared = new_internal(ctx, std::move(record));
    if (!shared) return js::thrown();
    Result<V> pull = js::closure(
        ctx, captures(shared->copy()),
        [](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            FromIter* from = peek<FromIter>(c, held[0].get());
            V next_fn = from->next_method.copy();
            V it = from->iterator.copy();
            const bool sync = from->from_sync;
            Result<V> result = js::call(c, next_fn.get(), it.get());
            if (!result) {
                V error = js::take_exception(c);
                return js::rejected(c, error.get());
            }
            Result<V> wrapped = js::resolved(c, result->get());
            if (!wrapped) return js::thrown();
            Result<V> step = js::closure(
                c, captures(V::dup(c, args[0])),
                [sync](JSContext* c2, std::span<V> h, js::Args a) -> Result<V> {
                    JSValueConst iter_result = a[0];
                    if (!JS_IsObject(iter_result))
                        return tl::unexpected(js::type_error(c2, "the iterator result is not an object"));
                    Result<V> done = js::get(c2, iter_result, "done");
                    if (!done) return js::thrown();
                    const int truthy = JS_ToBool(c2, done->get());
                    if (truthy < 0) return js::thrown();
                    if (truthy) {
                        if (!dc_close(c2, h[0].get())) return js::thrown();
                        return V();
                    }
                    Result<V> value = js::get(c2, iter_result, "value");
                    if (!value) return js::thrown();
                    if (!sync) {
                        if (!dc_enqueue(c2, h[0].get(), value->get())) return js::thrown();
                        return V();
                    }
                    Result<V> enqueue_step = js::closure(
                        c2, captures(h[0].copy()),
                        [](JSContext* c3, std::span<V> h3, js::Args a3) -> Result<V> {
                            if (!dc_enqueue(c3, h3[0].get(), a3[0])) return js::thrown();
                            return V();
                        },
                        "", 1);
                    if (!enqueue_step) return js::thrown();
                    return js::then(c2, value->get(), enqueue_step->get(), JS_UNDEFINED);
                },
                "", 1);
            if (!step) return js::thrown();
            return js::then(c, wrapped->get(), step->get(), JS_UNDEFINED);
        },
        "pull", 1);
    if (!pull) return js::thrown();
    Result<V> cancel = js::closure(
        ctx, captures(shared->copy()),
        [](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            V it = peek<FromIter>(c, held[0].get())->iterator.copy();
            Result<std::optional<V>> ret = js::get_method(c, it.get(), "return");
            if (!ret) {
                V error = js::take_exception(c);
                return js::rejected(c, error.get());
            }
            if (!*ret) return js::resolved(c, JS_UNDEFINED);
            JSValueConst call_args[1] = {args[0]};
            Result<V> result = js::call(c, (*ret)->get(), it.get(), call_args);
            if (!result) {
                V error = js::take_exception(c);
                return js::rejected(c, error.get());
            }
            Result<V> wrapped = js::resolved(c, result->get());
            if (!wrapped) return js::thrown();
            Result<V> step = js::closure(
                c, {},
                [](JSContext* c2, std::span<V>, js::Args a) -> Result<V> {
                    if (!JS_IsObject(a[0]))
                        return tl::unexpected(js::type_error(c2, "the iterator's return result is not an object"));
                    return V();
                },
                "", 1);
            if (!step) return js::thrown();
            return js::then(c, wrapped->get(), step->get(), JS_UNDEFINED);
        },
        "cancel", 1);
    if (!cancel) return js::thrown();
    Result<Made> made = new_default_stream(ctx, Algo{}, Algo{std::move(*pull), V()}, Algo{std::move(*cancel), V()}, V(), 0);
    if (!made) return js::thrown();
    return std::move(made->stream);
}

JSValue stream_from_method(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    return finish(stream_from(ctx, arg(argc, argv, 0)));
}

// --- Reading to the end ---

V body_too_large(JSContext* ctx, uint64_t bound) {
    V error = js::range_error_value(ctx, fmt::format("the body is larger than {} bytes", bound));
    if (Result<V> code = js::string(ctx, "ERR_KIV_QUOTA_EXCEEDED"))
        js::define_property(ctx, error.get(), "code", std::move(*code), true);
    else
        JS_FreeValue(ctx, JS_GetException(ctx));
    return error;
}

Result<V> read_all_bytes(JSContext* ctx, JSValueConst stream) {
    Result<V> reader = new_default_reader(ctx, JS_UNDEFINED, stream);
    if (!reader) return js::thrown();
    Result<js::Deferred> d = js::Deferred::make(ctx);
    if (!d) return js::thrown();
    auto state = std::make_shared<ReadAll>(JS_GetRuntime(ctx));
    if (!read_all_pump(ctx, reader->get(), d->resolve_fn.get(), d->reject_fn.get(), state)) return js::thrown();
    return std::move(d->promise);
}

}  // namespace kiv_js::web::streams::readable
