// Readers of readable streams and the read requests every pending read is: acquiring, reading,
// releasing, and the script members of both reader classes.

#include "kiv-js/web/streams/readable.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_js::web::streams::readable {

namespace {

constexpr std::string_view RD_DEFAULT_LABEL = "ReadableStreamDefaultReader";
constexpr std::string_view RD_BYOB_LABEL = "ReadableStreamBYOBReader";

void rd_run(JSContext* ctx, JSValueConst function, JSValueConst value) {
    JSValue out = JS_Call(ctx, function, JS_UNDEFINED, 1, &value);
    if (JS_IsException(out)) {
        js::report_exception(ctx);
        return;
    }
    JS_FreeValue(ctx, out);
}

void rd_resolve_result(JSContext* ctx, const ReadRequest& request, JSValueConst value, bool done) {
    Result<V> result = js::iter_result(ctx, V::dup(ctx, value), done);
    if (!result) {
        js::report_exception(ctx);
        return;
    }
    rd_run(ctx, request.second.get(), result->get());
}

// Checks that the value is a reader of either class; the registry's errors otherwise.
bool rd_check_reader(JSContext* ctx, JSValueConst value, std::string_view label) {
    Slot* slot = detail::borrow_slot(ctx, value, label);
    if (!slot) return false;
    slot->borrow = 0;
    Object& object = *slot->data;
    if (typeid(object) != typeid(DefaultReader) && typeid(object) != typeid(ByobReader)) {
        detail::illegal_invocation(ctx, label);
        return false;
    }
    return true;
}

Result<V> rd_make_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream, bool byob) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a ReadableStream"));
    if (!record->reader.is_undefined()) return tl::unexpected(js::type_error(ctx, "the ReadableStream is locked"));
    if (byob && !is_byte_controller(ctx, record->controller.get()))
        return tl::unexpected(js::type_error(ctx, "a BYOB reader needs a byte stream"));
    Result<js::Deferred> closed = initial_closed(ctx, stream);
    if (!closed) return js::thrown();
    std::unique_ptr<ReaderCommon> reader;
    if (byob)
        reader = std::make_unique<ByobReader>();
    else
        reader = std::make_unique<DefaultReader>();
    reader->stream = V::dup(ctx, stream);
    reader->closed = std::move(*closed);
    Result<V> object = detail::make_instance(
        ctx, new_target, byob ? ClassIndex::ReadableStreamBYOBReader : ClassIndex::ReadableStreamDefaultReader,
        std::move(reader));
    if (!object) return js::thrown();
    record = peek<Stream>(ctx, stream);
    // Reading the new target's prototype may have run script that locked the stream meanwhile.
    if (!record->reader.is_undefined()) return tl::unexpected(js::type_error(ctx, "the ReadableStream is locked"));
    record->reader = object->copy();
    return object;
}

}  // namespace

// --- Read requests ---

Result<ReadRequest> ReadRequest::promise(JSContext* ctx) {
    Result<js::Deferred> d = js::Deferred::make(ctx);
    if (!d) return js::thrown();
    return ReadRequest{std::move(d->promise), std::move(d->resolve_fn), std::move(d->reject_fn), false};
}

Result<ReadRequest> ReadRequest::steps(JSContext* ctx, const std::vector<V>& captured, Step chunk, Step close,
                                       Step error) {
    auto make = [&](Step step) -> Result<V> {
        std::vector<V> copies;
        copies.reserve(captured.size());
        for (const V& value : captured) copies.push_back(value.copy());
        return js::closure(
            ctx, std::move(copies),
            [step = std::move(step)](JSContext* c, std::span<V> held, js::Args args) { return step(c, held, args[0]); },
            "", 1);
    };
    Result<V> a = make(std::move(chunk));
    if (!a) return js::thrown();
    Result<V> b = make(std::move(close));
    if (!b) return js::thrown();
    Result<V> c = make(std::move(error));
    if (!c) return js::thrown();
    return ReadRequest{std::move(*a), std::move(*b), std::move(*c), true};
}

void ReadRequest::chunk(JSContext* ctx, ReadRequest request, JSValueConst value) {
    if (request.is_steps)
        rd_run(ctx, request.first.get(), value);
    else
        rd_resolve_result(ctx, request, value, false);
}

void ReadRequest::close(JSContext* ctx, ReadRequest request, JSValueConst value) {
    if (request.is_steps)
        rd_run(ctx, request.second.get(), value);
    else
        rd_resolve_result(ctx, request, value, true);
}

void ReadRequest::error(JSContext* ctx, ReadRequest request, JSValueConst value) {
    rd_run(ctx, request.third.get(), value);
}

void ReaderCommon::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stream.get());
    mark(closed.promise.get());
    mark(closed.resolve_fn.get());
    mark(closed.reject_fn.get());
    for (const ReadRequest& request : requests) {
        mark(request.first.get());
        mark(request.second.get());
        mark(request.third.get());
    }
}

// --- Reader operations ---

ReaderCommon* reader_common(JSContext* ctx, JSValueConst reader) {
    if (DefaultReader* d = peek<DefaultReader>(ctx, reader)) return d;
    if (ByobReader* b = peek<ByobReader>(ctx, reader)) return b;
    return nullptr;
}

Result<js::Deferred> initial_closed(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    const State state = record ? record->state : State::Readable;
    if (state == State::Closed) return resolved_deferred(ctx);
    if (state == State::Errored) {
        V error = record->stored_error.copy();
        return rejected_deferred(ctx, error.get());
    }
    return js::Deferred::make(ctx);
}

Result<V> new_default_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream) {
    return rd_make_reader(ctx, new_target, stream, false);
}

Result<V> new_byob_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream) {
    return rd_make_reader(ctx, new_target, stream, true);
}

Result<V> reader_stream(JSContext* ctx, JSValueConst reader) {
    ReaderCommon* common = reader_common(ctx, reader);
    if (!common || common->stream.is_undefined())
        return tl::unexpected(js::type_error(ctx, "the reader was released"));
    return common->stream.copy();
}

V reader_closed(JSContext* ctx, JSValueConst reader) {
    ReaderCommon* common = reader_common(ctx, reader);
    return common ? common->closed.promise.copy() : V();
}

bool has_default_reader(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record && peek<DefaultReader>(ctx, record->reader.get());
}

bool has_byob_reader(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record && peek<ByobReader>(ctx, record->reader.get());
}

size_t num_requests(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return 0;
    ReaderCommon* common = reader_common(ctx, record->reader.get());
    return common ? common->requests.size() : 0;
}

void add_request(JSContext* ctx, JSValueConst stream, ReadRequest request) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return;
    if (ReaderCommon* common = reader_common(ctx, record->reader.get())) common->requests.push_back(std::move(request));
}

void fulfill_request(JSContext* ctx, JSValueConst stream, JSValueConst chunk, bool done) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return;
    ReaderCommon* common = reader_common(ctx, record->reader.get());
    if (!common || common->requests.empty()) return;
    ReadRequest request = std::move(common->requests.front());
    common->requests.pop_front();
    if (done)
        ReadRequest::close(ctx, std::move(request), chunk);
    else
        ReadRequest::chunk(ctx, std::move(request), chunk);
}

Result<void> default_reader_read(JSContext* ctx, JSValueConst reader, ReadRequest request) {
    ReaderCommon* common = reader_common(ctx, reader);
    if (!common || common->stream.is_undefined()) {
        V error = js::type_error_value(ctx, "the reader was released");
        ReadRequest::error(ctx, std::move(request), error.get());
        return {};
    }
    V stream = common->stream.copy();
    Stream* record = peek<Stream>(ctx, stream.get());
    record->disturbed = true;
    if (record->state == State::Closed) {
        ReadRequest::close(ctx, std::move(request), JS_UNDEFINED);
        return {};
    }
    if (record->state == State::Errored) {
        V error = record->stored_error.copy();
        ReadRequest::error(ctx, std::move(request), error.get());
        return {};
    }
    V controller = record->controller.copy();
    if (is_byte_controller(ctx, controller.get())) return bc_pull_steps(ctx, controller.get(), std::move(request));
    return dc_pull_steps(ctx, controller.get(), std::move(request));
}

Result<void> byob_reader_read(JSContext* ctx, JSValueConst reader, JSValueConst view, uint64_t min,
                              ReadRequest request) {
    ReaderCommon* common = reader_common(ctx, reader);
    if (!common || common->stream.is_undefined()) {
        V error = js::type_error_value(ctx, "the reader was released");
        ReadRequest::error(ctx, std::move(request), error.get());
        return {};
    }
    V stream = common->stream.copy();
    Stream* record = peek<Stream>(ctx, stream.get());
    record->disturbed = true;
    if (record->state == State::Errored) {
        V error = record->stored_error.copy();
        ReadRequest::error(ctx, std::move(request), error.get());
        return {};
    }
    V controller = record->controller.copy();
    return bc_pull_into(ctx, controller.get(), view, min, std::move(request));
}

Result<void> release_reader(JSContext* ctx, JSValueConst reader) {
    ReaderCommon* common = reader_common(ctx, reader);
    if (!common || common->stream.is_undefined()) return {};
    V stream = common->stream.copy();
    Stream* record = peek<Stream>(ctx, stream.get());
    V error = js::type_error_value(ctx, "the reader was released");
    if (record->state == State::Readable) {
        V reject = common->closed.reject_fn.copy();
        settle(ctx, reject.get(), error.get());
    } else {
        Result<js::Deferred> replaced = js::Deferred::make(ctx);
        if (!replaced) return js::thrown();
        replaced->reject(ctx, error.get());
        common = reader_common(ctx, reader);
        js::Deferred old = std::move(common->closed);
        common->closed = std::move(*replaced);
    }
    common = reader_common(ctx, reader);
    V closed = common->closed.promise.copy();
    mark_handled(ctx, closed.get());
    V controller = record->controller.copy();
    if (is_byte_controller(ctx, controller.get())) bc_release_steps(ctx, controller.get());
    record = peek<Stream>(ctx, stream.get());
    V old_reader = std::move(record->reader);
    record->reader = V();
    common = reader_common(ctx, reader);
    V old_stream = std::move(common->stream);
    common->stream = V();
    std::deque<ReadRequest> taken = std::move(common->requests);
    common->requests.clear();
    V second = js::type_error_value(ctx, "the reader was released");
    for (ReadRequest& request : taken) ReadRequest::error(ctx, std::move(request), second.get());
    return {};
}

// --- Script members ---

JSValue stream_get_reader(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto stream = data<Stream>(ctx, this_value, "ReadableStream");
        if (!stream) return JS_EXCEPTION;
    }
    JSValueConst options = arg(argc, argv, 0);
    if (JS_IsUndefined(options) || JS_IsNull(options)) return finish(new_default_reader(ctx, JS_UNDEFINED, this_value));
    if (!JS_IsObject(options)) return js::type_error(ctx, "getReader options must be an object"), JS_EXCEPTION;
    Result<V> mode = js::get(ctx, options, "mode");
    if (!mode) return JS_EXCEPTION;
    if (mode->is_undefined()) return finish(new_default_reader(ctx, JS_UNDEFINED, this_value));
    Result<std::string> text = js::to_string(ctx, mode->get());
    if (!text) return JS_EXCEPTION;
    if (*text != "byob") return js::type_error(ctx, fmt::format("invalid reader mode `{}`", *text)), JS_EXCEPTION;
    return finish(new_byob_reader(ctx, JS_UNDEFINED, this_value));
}

JSValue default_reader_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return finish(new_default_reader(ctx, new_target, arg(argc, argv, 0)));
}

JSValue byob_reader_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    return finish(new_byob_reader(ctx, new_target, arg(argc, argv, 0)));
}

JSValue default_reader_read_method(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto reader = data<DefaultReader>(ctx, this_value, RD_DEFAULT_LABEL);
        if (!reader) return JS_EXCEPTION;
    }
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!reader_stream(ctx, this_value)) return js::thrown();
               Result<ReadRequest> request = ReadRequest::promise(ctx);
               if (!request) return js::thrown();
               V promise = request->first.copy();
               if (!default_reader_read(ctx, this_value, std::move(*request))) return js::thrown();
               return promise;
           })
        .release();
}

JSValue byob_reader_read_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto reader = data<ByobReader>(ctx, this_value, RD_BYOB_LABEL);
        if (!reader) return JS_EXCEPTION;
    }
    JSValueConst view = arg(argc, argv, 0);
    JSValueConst options = arg(argc, argv, 1);
    return js::promise_of(ctx, [&]() -> Result<V> {
               std::optional<js::View> info = js::view(ctx, view);
               if (!info && js::view_kind(ctx, view)) return tl::unexpected(js::type_error(ctx, "the view is empty"));
               if (!info) return tl::unexpected(js::type_error(ctx, "read needs an ArrayBufferView"));
               if (info->length == 0) return tl::unexpected(js::type_error(ctx, "the view is empty"));
               std::optional<std::span<uint8_t>> whole = js::bytes_of(ctx, info->buffer.get());
               if (!whole || whole->empty() || js::is_detached(ctx, info->buffer.get()))
                   return tl::unexpected(js::type_error(ctx, "the view's buffer is empty or detached"));
               uint64_t min = 1;
               if (JS_IsObject(options)) {
                   Result<V> given = js::get(ctx, options, "min");
                   if (!given) return js::thrown();
                   if (!given->is_undefined()) {
                       auto [failed, value] = js::to_number(ctx, given->get());
                       if (failed) return js::thrown();
                       min = (std::isfinite(value) && value >= 1) ? static_cast<uint64_t>(std::min(value, 9.0e15)) : 0;
                       if (min == 0) return tl::unexpected(js::type_error(ctx, "min must be greater than 0"));
                   }
               }
               const uint64_t count = info->length / std::max<uint64_t>(info->element_size, 1);
               if (min > count) return tl::unexpected(js::range_error(ctx, "min is larger than the view"));
               if (!reader_stream(ctx, this_value)) return js::thrown();
               Result<ReadRequest> request = ReadRequest::promise(ctx);
               if (!request) return js::thrown();
               V promise = request->first.copy();
               if (!byob_reader_read(ctx, this_value, view, min, std::move(*request))) return js::thrown();
               return promise;
           })
        .release();
}

JSValue reader_release_method(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!rd_check_reader(ctx, this_value, RD_DEFAULT_LABEL)) return JS_EXCEPTION;
    return release_reader(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue reader_cancel_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst reason = arg(argc, argv, 0);
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!rd_check_reader(ctx, this_value, RD_DEFAULT_LABEL)) return js::thrown();
               Result<V> stream = reader_stream(ctx, this_value);
               if (!stream) return js::thrown();
               return cancel_stream(ctx, stream->get(), reason);
           })
        .release();
}

// A promise-valued attribute: a receiver of another class rejects the promise instead of throwing.
JSValue reader_closed_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return js::promise_of(ctx, [&]() -> Result<V> {
               if (!rd_check_reader(ctx, this_value, RD_DEFAULT_LABEL)) return js::thrown();
               return reader_closed(ctx, this_value);
           })
        .release();
}

}  // namespace kiv_js::web::streams::readable
