// Teeing: one source read serves two branches. Default streams hand both branches the same chunk
// objects; byte streams give the second branch copies, and switch the source between a default and
// a BYOB reader as the branches' reads ask.

#include "kiv-js/web/streams/readable.h"

#include <array>

namespace kiv_js::web::streams::readable {

namespace {

class Tee final : public InternalRecord {
public:
    V stream;
    V reader;
    V reason1;
    V reason2;
    V branch1;
    V branch2;
    V cancel_promise;
    V cancel_resolve;
    V cancel_reject;
    bool reading = false;
    bool read_again = false;
    bool read_again1 = false;
    bool read_again2 = false;
    bool canceled1 = false;
    bool canceled2 = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override {
        for (const V* v : {&stream, &reader, &reason1, &reason2, &branch1, &branch2, &cancel_promise, &cancel_resolve,
                           &cancel_reject})
            mark(v->get());
    }
};

JSValue tee_run_job(JSContext* ctx, int argc, JSValueConst* argv) {
    return JS_Call(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, JS_UNDEFINED, 0, nullptr);
}

// Queues the step through the global queueMicrotask; where the host installed none, through the
// engine's own job queue, which is the same microtask queue.
Result<void> tee_microtask(JSContext* ctx, JSValueConst step) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> queue = js::get(ctx, global.get(), "queueMicrotask");
    if (!queue) return js::thrown();
    if (queue->is_undefined()) {
        if (JS_EnqueueJob(ctx, tee_run_job, 1, &step) < 0) return js::thrown();
        return {};
    }
    JSValueConst args[1] = {step};
    Result<V> out = js::call(ctx, queue->get(), JS_UNDEFINED, args);
    if (!out) return js::thrown();
    return {};
}

V tee_branch_controller(JSContext* ctx, JSValueConst tee, bool second) {
    Tee* record = peek<Tee>(ctx, tee);
    return controller_of(ctx, second ? record->branch2.get() : record->branch1.get());
}

void tee_resolve_cancel_if_needed(JSContext* ctx, JSValueConst tee) {
    Tee* record = peek<Tee>(ctx, tee);
    if (record->canceled1 && record->canceled2) return;
    V resolve = record->cancel_resolve.copy();
    settle(ctx, resolve.get(), JS_UNDEFINED);
}

Result<V> tee_cancel(JSContext* ctx, JSValueConst tee, bool second, JSValueConst reason) {
    Tee* record = peek<Tee>(ctx, tee);
    if (second) {
        record->canceled2 = true;
        record->reason2 = V::dup(ctx, reason);
    } else {
        record->canceled1 = true;
        record->reason1 = V::dup(ctx, reason);
    }
    if (record->canceled1 && record->canceled2) {
        V stream = record->stream.copy();
        V resolve = record->cancel_resolve.copy();
        Result<V> reasons = js::new_array(ctx, captures(record->reason1.copy(), record->reason2.copy()));
        if (!reasons) return js::thrown();
        Result<V> cancelled = cancel_stream(ctx, stream.get(), reasons->get());
        if (!cancelled) return js::thrown();
        settle(ctx, resolve.get(), cancelled->get());
    }
    return peek<Tee>(ctx, tee)->cancel_promise.copy();
}

Result<V> tee_make_cancel(JSContext* ctx, JSValueConst tee, bool second) {
    return js::closure(
        ctx, captures(V::dup(ctx, tee)),
        [second](JSContext* c, std::span<V> held, js::Args args) -> Result<V> {
            return tee_cancel(c, held[0].get(), second, args[0]);
        },
        "cancel", 1);
}

// --- Default tee ---

Result<void> default_tee_pull(JSContext* ctx, JSValueConst tee) {
    Tee* record = peek<Tee>(ctx, tee);
    if (record->reading) {
        record->read_again = true;
        return {};
    }
    record->reading = true;
    V reader = record->reader.copy();
    Result<ReadRequest> request = ReadRequest::steps(
        ctx, captures(V::dup(ctx, tee)),
        [](JSContext* c, std::span<V> held, JSValueConst chunk) -> Result<V> {
            Result<V> step = js::closure(
                c, captures(held[0].copy(), V::dup(c, chunk)),
                [](JSContext* c2, std::span<V> h, js::Args) -> Result<V> {
                    Tee* t = peek<Tee>(c2, h[0].get());
                    t->read_again = false;
                    const bool canceled1 = t->canceled1, canceled2 = t->canceled2;
                    if (!canceled1) {
                        V b1 = tee_branch_controller(c2, h[0].get(), false);
                        if (!dc_enqueue(c2, b1.get(), h[1].get())) return js::thrown();
                    }
                    if (!canceled2) {
                        V b2 = tee_branch_controller(c2, h[0].get(), true);
                        if (!dc_enqueue(c2, b2.get(), h[1].get())) return js::thrown();
                    }
                    t = peek<Tee>(c2, h[0].get());
                    t->reading = false;
                    if (t->read_again && !default_tee_pull(c2, h[0].get())) return js::thrown();
                    return V();
                },
                "", 0);
            if (!step) return js::thrown();
            if (!tee_microtask(c, step->get())) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            Tee* t = peek<Tee>(c, held[0].get());
            t->reading = false;
            const bool canceled1 = t->canceled1, canceled2 = t->canceled2;
            if (!canceled1) {
                V b1 = tee_branch_controller(c, held[0].get(), false);
                if (!dc_close(c, b1.get())) return js::thrown();
            }
            if (!canceled2) {
                V b2 = tee_branch_controller(c, held[0].get(), true);
                if (!dc_close(c, b2.get())) return js::thrown();
            }
            tee_resolve_cancel_if_needed(c, held[0].get());
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            peek<Tee>(c, held[0].get())->reading = false;
            return V();
        });
    if (!request) return js::thrown();
    return default_reader_read(ctx, reader.get(), std::move(*request));
}

// --- Byte tee ---

Result<void> byte_tee_pull(JSContext* ctx, JSValueConst tee, bool second);

Result<V> clone_as_uint8(JSContext* ctx, JSValueConst chunk) {
    std::optional<std::span<uint8_t>> bytes = js::bytes_of(ctx, chunk);
    if (!bytes) return tl::unexpected(js::type_error(ctx, "not an ArrayBufferView"));
    const std::vector<uint8_t> copy(bytes->begin(), bytes->end());
    Result<V> buffer = js::array_buffer(ctx, copy);
    if (!buffer) return js::thrown();
    return js::new_view(ctx, js::ViewKind::Uint8, buffer->get(), 0, copy.size());
}

Result<void> byte_tee_error_both(JSContext* ctx, JSValueConst tee, JSValueConst error) {
    V b1 = tee_branch_controller(ctx, tee, false);
    V b2 = tee_branch_controller(ctx, tee, true);
    if (!bc_error(ctx, b1.get(), error) || !bc_error(ctx, b2.get(), error)) return js::thrown();
    Tee* record = peek<Tee>(ctx, tee);
    V stream = record->stream.copy();
    V resolve = record->cancel_resolve.copy();
    Result<V> cancelled = cancel_stream(ctx, stream.get(), error);
    if (!cancelled) return js::thrown();
    settle(ctx, resolve.get(), cancelled->get());
    return {};
}

Result<void> forward_reader_error(JSContext* ctx, JSValueConst tee, JSValueConst reader) {
    V closed = reader_closed(ctx, reader);
    return js::upon(
        ctx, closed.get(), captures(V::dup(ctx, tee), V::dup(ctx, reader)),
        [](JSContext*, std::span<V>, JSValueConst) -> Result<V> { return V(); },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            Tee* t = peek<Tee>(c, held[0].get());
            if (!same_object(t->reader.get(), held[1].get())) return V();
            V b1 = tee_branch_controller(c, held[0].get(), false);
            V b2 = tee_branch_controller(c, held[0].get(), true);
            if (!bc_error(c, b1.get(), reason) || !bc_error(c, b2.get(), reason)) return js::thrown();
            tee_resolve_cancel_if_needed(c, held[0].get());
            return V();
        });
}

Result<void> byte_tee_pull_again(JSContext* ctx, JSValueConst tee) {
    Tee* t = peek<Tee>(ctx, tee);
    t->reading = false;
    if (t->read_again1) return byte_tee_pull(ctx, tee, false);
    if (t->read_again2) return byte_tee_pull(ctx, tee, true);
    return {};
}

Result<void> byte_tee_close_branches(JSContext* ctx, JSValueConst tee) {
    Tee* t = peek<Tee>(ctx, tee);
    const bool canceled1 = t->canceled1, canceled2 = t->canceled2;
    V b1 = tee_branch_controller(ctx, tee, false);
    V b2 = tee_branch_controller(ctx, tee, true);
    if (!canceled1 && !bc_close(ctx, b1.get())) return js::thrown();
    if (!canceled2 && !bc_close(ctx, b2.get())) return js::thrown();
    return {};
}

Result<void> byte_tee_pull_with_default_reader(JSContext* ctx, JSValueConst tee) {
    Tee* record = peek<Tee>(ctx, tee);
    if (peek<ByobReader>(ctx, record->reader.get())) {
        V old = record->reader.copy();
        V stream = record->stream.copy();
        if (!release_reader(ctx, old.get())) return js::thrown();
        Result<V> fresh = new_default_reader(ctx, JS_UNDEFINED, stream.get());
        if (!fresh) return js::thrown();
        peek<Tee>(ctx, tee)->reader = fresh->copy();
        if (!forward_reader_error(ctx, tee, fresh->get())) return js::thrown();
    }
    V reader = peek<Tee>(ctx, tee)->reader.copy();
    Result<ReadRequest> request = ReadRequest::steps(
        ctx, captures(V::dup(ctx, tee)),
        [](JSContext* c, std::span<V> held, JSValueConst chunk) -> Result<V> {
            Result<V> step = js::closure(
                c, captures(held[0].copy(), V::dup(c, chunk)),
                [](JSContext* c2, std::span<V> h, js::Args) -> Result<V> {
                    Tee* t = peek<Tee>(c2, h[0].get());
                    t->read_again1 = t->read_again2 = false;
                    const bool canceled1 = t->canceled1, canceled2 = t->canceled2;
                    V chunk1 = h[1].copy();
                    V chunk2 = h[1].copy();
                    if (!canceled1 && !canceled2) {
                        Result<V> clone = clone_as_uint8(c2, h[1].get());
                        if (!clone) {
                            V error = js::take_exception(c2);
                            if (!byte_tee_error_both(c2, h[0].get(), error.get())) return js::thrown();
                            return V();
                        }
                        chunk2 = std::move(*clone);
                    }
                    if (!canceled1) {
                        V b1 = tee_branch_controller(c2, h[0].get(), false);
                        if (!bc_enqueue(c2, b1.get(), chunk1.get())) return js::thrown();
                    }
                    if (!canceled2) {
                        V b2 = tee_branch_controller(c2, h[0].get(), true);
                        if (!bc_enqueue(c2, b2.get(), chunk2.get())) return js::thrown();
                    }
                    if (!byte_tee_pull_again(c2, h[0].get())) return js::thrown();
                    return V();
                },
                "", 0);
            if (!step) return js::thrown();
            if (!tee_microtask(c, step->get())) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            peek<Tee>(c, held[0].get())->reading = false;
            if (!byte_tee_close_branches(c, held[0].get())) return js::thrown();
            for (bool second : {false, true}) {
                V b = tee_branch_controller(c, held[0].get(), second);
                if (bc_has_pending(c, b.get()) && !bc_respond(c, b.get(), 0)) return js::thrown();
            }
            tee_resolve_cancel_if_needed(c, held[0].get());
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            peek<Tee>(c, held[0].get())->reading = false;
            return V();
        });
    if (!request) return js::thrown();
    return default_reader_read(ctx, reader.get(), std::move(*request));
}

Result<void> byte_tee_pull_with_byob_reader(JSContext* ctx, JSValueConst tee, JSValueConst view, bool second) {
    Tee* record = peek<Tee>(ctx, tee);
    if (peek<DefaultReader>(ctx, record->reader.get())) {
        V old = record->reader.copy();
        V stream = record->stream.copy();
        if (!release_reader(ctx, old.get())) return js::thrown();
        Result<V> fresh = new_byob_reader(ctx, JS_UNDEFINED, stream.get());
        if (!fresh) return js::thrown();
        peek<Tee>(ctx, tee)->reader = fresh->copy();
        if (!forward_reader_error(ctx, tee, fresh->get())) return js::thrown();
    }
    V reader = peek<Tee>(ctx, tee)->reader.copy();
    Result<ReadRequest> request = ReadRequest::steps(
        ctx, captures(V::dup(ctx, tee)),
        [second](JSContext* c, std::span<V> held, JSValueConst chunk) -> Result<V> {
            Result<V> step = js::closure(
                c, captures(held[0].copy(), V::dup(c, chunk)),
                [second](JSContext* c2, std::span<V> h, js::Args) -> Result<V> {
                    Tee* t = peek<Tee>(c2, h[0].get());
                    t->read_again1 = t->read_again2 = false;
                    const bool byob_canceled = second ? t->canceled2 : t->canceled1;
                    const bool other_canceled = second ? t->canceled1 : t->canceled2;
                    V byob_controller = tee_branch_controller(c2, h[0].get(), second);
                    V other_controller = tee_branch_controller(c2, h[0].get(), !second);
                    if (!other_canceled) {
                        Result<V> clone = clone_as_uint8(c2, h[1].get());
                        if (!clone) {
                            V error = js::take_exception(c2);
                            if (!byte_tee_error_both(c2, h[0].get(), error.get())) return js::thrown();
                            return V();
                        }
                        if (!byob_canceled && !bc_respond_with_new_view(c2, byob_controller.get(), h[1].get()))
                            return js::thrown();
                        if (!bc_enqueue(c2, other_controller.get(), clone->get())) return js::thrown();
                    } else if (!byob_canceled && !bc_respond_with_new_view(c2, byob_controller.get(), h[1].get())) {
                        return js::thrown();
                    }
                    if (!byte_tee_pull_again(c2, h[0].get())) return js::thrown();
                    return V();
                },
                "", 0);
            if (!step) return js::thrown();
            if (!tee_microtask(c, step->get())) return js::thrown();
            return V();
        },
        [second](JSContext* c, std::span<V> held, JSValueConst chunk) -> Result<V> {
            Tee* t = peek<Tee>(c, held[0].get());
            t->reading = false;
            const bool byob_canceled = second ? t->canceled2 : t->canceled1;
            const bool other_canceled = second ? t->canceled1 : t->canceled2;
            V byob_controller = tee_branch_controller(c, held[0].get(), second);
            V other_controller = tee_branch_controller(c, held[0].get(), !second);
            if (!byob_canceled && !bc_close(c, byob_controller.get())) return js::thrown();
            if (!other_canceled && !bc_close(c, other_controller.get())) return js::thrown();
            if (!JS_IsUndefined(chunk)) {
                if (!byob_canceled && !bc_respond_with_new_view(c, byob_controller.get(), chunk)) return js::thrown();
                if (!other_canceled && bc_has_pending(c, other_controller.get()) &&
                    !bc_respond(c, other_controller.get(), 0))
                    return js::thrown();
            }
            tee_resolve_cancel_if_needed(c, held[0].get());
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            peek<Tee>(c, held[0].get())->reading = false;
            return V();
        });
    if (!request) return js::thrown();
    return byob_reader_read(ctx, reader.get(), view, 1, std::move(*request));
}

Result<void> byte_tee_pull(JSContext* ctx, JSValueConst tee, bool second) {
    Tee* record = peek<Tee>(ctx, tee);
    if (record->reading) {
        (second ? record->read_again2 : record->read_again1) = true;
        return {};
    }
    record->reading = true;
    V controller = tee_branch_controller(ctx, tee, second);
    Result<V> request = bc_byob_request(ctx, controller.get());
    if (!request) return js::thrown();
    if (!request->is_object()) return byte_tee_pull_with_default_reader(ctx, tee);
    Result<V> view = js::get(ctx, request->get(), "view");
    if (!view) return js::thrown();
    return byte_tee_pull_with_byob_reader(ctx, tee, view->get(), second);
}

Result<V> tee_new_record(JSContext* ctx, JSValueConst stream, V reader) {
    Result<js::Deferred> cancel = js::Deferred::make(ctx);
    if (!cancel) return js::thrown();
    auto record = std::make_unique<Tee>();
    record->stream = V::dup(ctx, stream);
    record->reader = std::move(reader);
    record->cancel_promise = std::move(cancel->promise);
    record->cancel_resolve = std::move(cancel->resolve_fn);
    record->cancel_reject = std::move(cancel->reject_fn);
    return new_internal(ctx, std::move(record));
}

Result<Branches> default_tee(JSContext* ctx, JSValueConst stream) {
    Result<V> reader = new_default_reader(ctx, JS_UNDEFINED, stream);
    if (!reader) return js::thrown();
    Result<V> tee = tee_new_record(ctx, stream, reader->copy());
    if (!tee) return js::thrown();
    Result<V> pull = js::closure(
        ctx, captures(tee->copy()),
        [](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
            if (!default_tee_pull(c, held[0].get())) return js::thrown();
            return js::resolved(c, JS_UNDEFINED);
        },
        "pull", 1);
    if (!pull) return js::thrown();
    Result<V> cancel1 = tee_make_cancel(ctx, tee->get(), false);
    Result<V> cancel2 = tee_make_cancel(ctx, tee->get(), true);
    if (!cancel1 || !cancel2) return js::thrown();
    Result<Made> b1 = new_default_stream(ctx, Algo{}, Algo{pull->copy(), V()}, Algo{std::move(*cancel1), V()}, V(), 1);
    if (!b1) return js::thrown();
    Result<Made> b2 = new_default_stream(ctx, Algo{}, Algo{std::move(*pull), V()}, Algo{std::move(*cancel2), V()}, V(), 1);
    if (!b2) return js::thrown();
    Tee* record = peek<Tee>(ctx, tee->get());
    record->branch1 = b1->stream.copy();
    record->branch2 = b2->stream.copy();
    V closed = reader_closed(ctx, reader->get());
    if (!js::upon(
            ctx, closed.get(), captures(tee->copy()),
            [](JSContext*, std::span<V>, JSValueConst) -> Result<V> { return V(); },
            [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
                V b1c = tee_branch_controller(c, held[0].get(), false);
                V b2c = tee_branch_controller(c, held[0].get(), true);
                if (!dc_error(c, b1c.get(), reason) || !dc_error(c, b2c.get(), reason)) return js::thrown();
                tee_resolve_cancel_if_needed(c, held[0].get());
                return V();
            }))
        return js::thrown();
    return Branches{std::move(b1->stream), std::move(b2->stream)};
}

Result<Branches> byte_tee(JSContext* ctx, JSValueConst stream) {
    Result<V> reader = new_default_reader(ctx, JS_UNDEFINED, stream);
    if (!reader) return js::thrown();
    Result<V> tee = tee_new_record(ctx, stream, reader->copy());
    if (!tee) return js::thrown();
    std::array<V, 2> branches;
    for (bool second : {false, true}) {
        Result<V> pull = js::closure(
            ctx, captures(tee->copy()),
            [second](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
                if (!byte_tee_pull(c, held[0].get(), second)) return js::thrown();
                return js::resolved(c, JS_UNDEFINED);
            },
            "pull", 1);
        if (!pull) return js::thrown();
        Result<V> cancel = tee_make_cancel(ctx, tee->get(), second);
        if (!cancel) return js::thrown();
        Result<Made> branch = new_byte_stream(ctx, Algo{std::move(*pull), V()}, Algo{std::move(*cancel), V()}, 0);
        if (!branch) return js::thrown();
        branches[second ? 1 : 0] = std::move(branch->stream);
    }
    Tee* record = peek<Tee>(ctx, tee->get());
    record->branch1 = branches[0].copy();
    record->branch2 = branches[1].copy();
    if (!forward_reader_error(ctx, tee->get(), reader->get())) return js::thrown();
    return Branches{std::move(branches[0]), std::move(branches[1])};
}

}  // namespace

Result<Branches> tee(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a ReadableStream"));
    if (is_byte_controller(ctx, record->controller.get())) return byte_tee(ctx, stream);
    return default_tee(ctx, stream);
}

JSValue stream_tee(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto stream = data<Stream>(ctx, this_value, "ReadableStream");
        if (!stream) return JS_EXCEPTION;
    }
    Result<Branches> branches = tee(ctx, this_value);
    if (!branches) return JS_EXCEPTION;
    return finish(js::new_array(ctx, captures(std::move(branches->first), std::move(branches->second))));
}

}  // namespace kiv_js::web::streams::readable
