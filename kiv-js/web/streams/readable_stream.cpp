// The readable stream and its default controller: construction from an underlying source, the
// controller's queue and pulls, closing, erroring and cancelling, and the native entries that other
// parts of the runtime feed streams through.

#include "kiv-js/web/streams/readable.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

namespace kiv_js::web::streams::readable {

namespace {

constexpr std::string_view RS_LABEL = "ReadableStream";
constexpr std::string_view RS_DC_LABEL = "ReadableStreamDefaultController";

JSValue rs_noop(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// Throws the pending exception again after erroring the controller with it.
Result<void> rs_error_and_rethrow(JSContext* ctx, JSValueConst controller) {
    V error = js::take_exception(ctx);
    if (!dc_error(ctx, controller, error.get())) return js::thrown();
    JS_Throw(ctx, error.release());
    return js::thrown();
}

void rs_dc_clear_algorithms(DefaultController& controller, std::vector<V>& dropped) {
    dropped.push_back(std::move(controller.pull_algorithm.function));
    dropped.push_back(std::move(controller.pull_algorithm.self));
    dropped.push_back(std::move(controller.cancel_algorithm.function));
    dropped.push_back(std::move(controller.cancel_algorithm.self));
    dropped.push_back(std::move(controller.strategy_size));
    controller.pull_algorithm.clear();
    controller.cancel_algorithm.clear();
    controller.strategy_size = V();
}

}  // namespace

void Stream::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stored_error.get());
    mark(reader.get());
    mark(controller.get());
}

void DefaultController::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stream.get());
    queue.trace(mark);
    mark(strategy_size.get());
    pull_algorithm.trace(mark);
    cancel_algorithm.trace(mark);
}

// --- Queries ---

bool is_stream(JSContext* ctx, JSValueConst value) { return peek<Stream>(ctx, value) != nullptr; }

Result<bool> is_locked(JSContext* ctx, JSValueConst value) {
    auto stream = data<Stream>(ctx, value, RS_LABEL);
    if (!stream) return js::thrown();
    return !(*stream)->reader.is_undefined();
}

bool is_byte_controller(JSContext* ctx, JSValueConst value) { return peek<ByteController>(ctx, value) != nullptr; }

V controller_of(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? record->controller.copy() : V();
}

V stored_error(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? record->stored_error.copy() : V();
}

State state_of(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    return record ? record->state : State::Errored;
}

// --- Stream operations ---

Result<void> close_stream(JSContext* ctx, JSValueConst stream) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return {};
    record->state = State::Closed;
    V reader = record->reader.copy();
    if (reader.is_undefined()) return {};
    ReaderCommon* common = reader_common(ctx, reader.get());
    if (!common) return {};
    std::deque<ReadRequest> taken;
    if (peek<DefaultReader>(ctx, reader.get())) {
        taken = std::move(common->requests);
        common->requests.clear();
    }
    V resolve = common->closed.resolve_fn.copy();
    settle(ctx, resolve.get(), JS_UNDEFINED);
    for (ReadRequest& request : taken) ReadRequest::close(ctx, std::move(request), JS_UNDEFINED);
    return {};
}

Result<void> error_stream(JSContext* ctx, JSValueConst stream, JSValueConst error) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return {};
    record->state = State::Errored;
    V old = std::move(record->stored_error);
    record->stored_error = V::dup(ctx, error);
    V reader = record->reader.copy();
    if (reader.is_undefined()) return {};
    ReaderCommon* common = reader_common(ctx, reader.get());
    if (!common) return {};
    V reject = common->closed.reject_fn.copy();
    V promise = common->closed.promise.copy();
    std::deque<ReadRequest> taken = std::move(common->requests);
    common->requests.clear();
    settle(ctx, reject.get(), error);
    mark_handled(ctx, promise.get());
    for (ReadRequest& request : taken) ReadRequest::error(ctx, std::move(request), error);
    return {};
}

Result<V> cancel_stream(JSContext* ctx, JSValueConst stream, JSValueConst reason) {
    Stream* record = peek<Stream>(ctx, stream);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a ReadableStream"));
    record->disturbed = true;
    if (record->state == State::Closed) return js::resolved(ctx, JS_UNDEFINED);
    if (record->state == State::Errored) {
        V error = record->stored_error.copy();
        return js::rejected(ctx, error.get());
    }
    if (!close_stream(ctx, stream)) return js::thrown();
    record = peek<Stream>(ctx, stream);
    V reader = record->reader.copy();
    if (peek<ByobReader>(ctx, reader.get())) {
        ReaderCommon* common = reader_common(ctx, reader.get());
        std::deque<ReadRequest> taken = std::move(common->requests);
        common->requests.clear();
        for (ReadRequest& request : taken) ReadRequest::close(ctx, std::move(request), JS_UNDEFINED);
    }
    V controller = controller_of(ctx, stream);
    Result<V> source_cancel;
    if (is_byte_controller(ctx, controller.get())) {
        source_cancel = bc_cancel_steps(ctx, controller.get(), reason);
    } else if (DefaultController* dc = peek<DefaultController>(ctx, controller.get())) {
        std::deque<SizedQueue::Entry> dropped_chunks = dc->queue.reset();
        Algo cancel = dc->cancel_algorithm.clone_ref();
        JSValueConst args[1] = {reason};
        source_cancel = cancel.promise(ctx, args);
        if (DefaultController* again = peek<DefaultController>(ctx, controller.get())) {
            std::vector<V> dropped;
            rs_dc_clear_algorithms(*again, dropped);
        }
    } else {
        source_cancel = js::resolved(ctx, JS_UNDEFINED);
    }
    if (!source_cancel) return js::thrown();
    V to_undefined = V::take(ctx, JS_NewCFunction(ctx, rs_noop, "", 1));
    if (to_undefined.is_exception()) return js::thrown();
    return js::then(ctx, source_cancel->get(), to_undefined.get(), JS_UNDEFINED);
}

// --- Default controller ---

bool dc_can_close_or_enqueue(JSContext* ctx, JSValueConst controller) {
    DefaultController* record = peek<DefaultController>(ctx, controller);
    if (!record || record->close_requested) return false;
    return state_of(ctx, record->stream.get()) == State::Readable;
}

std::optional<double> dc_desired_size(JSContext* ctx, JSValueConst controller) {
    DefaultController* record = peek<DefaultController>(ctx, controller);
    if (!record) return std::nullopt;
    switch (state_of(ctx, record->stream.get())) {
    case State::Errored:
        return std::nullopt;
    case State::Closed:
        return 0.0;
    case State::Readable:
        break;
    }
    return record->strategy_hwm - record->queue.total();
}

bool dc_should_call_pull(JSContext* ctx, JSValueConst controller) {
    if (!dc_can_close_or_enqueue(ctx, controller)) return false;
    DefaultController* record = peek<DefaultController>(ctx, controller);
    if (!record->started) return false;
    Stream* stream = peek<Stream>(ctx, record->stream.get());
    if (stream && !stream->reader.is_undefined() && num_requests(ctx, record->stream.get()) > 0) return true;
    std::optional<double> desired = dc_desired_size(ctx, controller);
    return desired && *desired > 0;
}

Result<void> dc_call_pull_if_needed(JSContext* ctx, JSValueConst controller) {
    if (!dc_should_call_pull(ctx, controller)) return {};
    DefaultController* record = peek<DefaultController>(ctx, controller);
    if (record->pulling) {
        record->pull_again = true;
        return {};
    }
    record->pulling = true;
    Algo pull = record->pull_algorithm.clone_ref();
    JSValueConst args[1] = {controller};
    Result<V> promise = pull.promise(ctx, args);
    if (!promise) return js::thrown();
    return js::upon(
        ctx, promise->get(), captures(V::dup(ctx, controller)),
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            DefaultController* dc = peek<DefaultController>(c, held[0].get());
            if (!dc) return V();
            const bool again = dc->pull_again;
            dc->pulling = false;
            dc->pull_again = false;
            if (again && !dc_call_pull_if_needed(c, held[0].get())) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            if (!dc_error(c, held[0].get(), reason)) return js::thrown();
            return V();
        });
}

Result<void> dc_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
    if (!dc_can_close_or_enqueue(ctx, controller)) return {};
    DefaultController* record = peek<DefaultController>(ctx, controller);
    V stream = record->stream.copy();
    Stream* stream_record = peek<Stream>(ctx, stream.get());
    if (stream_record && !stream_record->reader.is_undefined() && num_requests(ctx, stream.get()) > 0) {
        fulfill_request(ctx, stream.get(), chunk, false);
    } else {
        double size = 1;
        V size_fn = record->strategy_size.copy();
        if (!size_fn.is_undefined()) {
            JSValueConst args[1] = {chunk};
            Result<V> out = js::call(ctx, size_fn.get(), JS_UNDEFINED, args);
            if (!out) return rs_error_and_rethrow(ctx, controller);
            auto [failed, value] = js::to_number(ctx, out->get());
            if (failed) return rs_error_and_rethrow(ctx, controller);
            size = value;
        }
        record = peek<DefaultController>(ctx, controller);
        if (!record->queue.enqueue(ctx, V::dup(ctx, chunk), size)) return rs_error_and_rethrow(ctx, controller);
    }
    return dc_call_pull_if_needed(ctx, controller);
}

Result<void> dc_close(JSContext* ctx, JSValueConst controller) {
    if (!dc_can_close_or_enqueue(ctx, controller)) return {};
    DefaultController* record = peek<DefaultController>(ctx, controller);
    record->close_requested = true;
    if (!record->queue.empty()) return {};
    std::vector<V> dropped;
    rs_dc_clear_algorithms(*record, dropped);
    V stream = record->stream.copy();
    return close_stream(ctx, stream.get());
}

Result<void> dc_error(JSContext* ctx, JSValueConst controller, JSValueConst error) {
    DefaultController* record = peek<DefaultController>(ctx, controller);
    if (!record) return {};
    V stream = record->stream.copy();
    if (state_of(ctx, stream.get()) != State::Readable) return {};
    std::deque<SizedQueue::Entry> chunks = record->queue.reset();
    std::vector<V> dropped;
    rs_dc_clear_algorithms(*record, dropped);
    return error_stream(ctx, stream.get(), error);
}

Result<void> dc_pull_steps(JSContext* ctx, JSValueConst controller, ReadRequest request) {
    DefaultController* record = peek<DefaultController>(ctx, controller);
    V stream = record->stream.copy();
    if (!record->queue.empty()) {
        V chunk = record->queue.dequeue();
        if (record->close_requested && record->queue.empty()) {
            std::vector<V> dropped;
            rs_dc_clear_algorithms(*record, dropped);
            if (!close_stream(ctx, stream.get())) return js::thrown();
        } else if (!dc_call_pull_if_needed(ctx, controller)) {
            return js::thrown();
        }
        ReadRequest::chunk(ctx, std::move(request), chunk.get());
        return {};
    }
    add_request(ctx, stream.get(), std::move(request));
    return dc_call_pull_if_needed(ctx, controller);
}

Result<void> setup_default_controller(JSContext* ctx, JSValueConst stream, const Algo& start, Algo pull, Algo cancel,
                                      V size, double hwm) {
    auto record = std::make_unique<DefaultController>();
    record->stream = V::dup(ctx, stream);
    record->strategy_hwm = hwm;
    record->strategy_size = std::move(size);
    record->pull_algorithm = std::move(pull);
    record->cancel_algorithm = std::move(cancel);
    Result<V> controller =
        instance(ctx, JS_UNDEFINED, ClassIndex::ReadableStreamDefaultController, std::move(record));
    if (!controller) return js::thrown();
    peek<Stream>(ctx, stream)->controller = controller->copy();
    V start_result;
    if (!start.function.is_undefined()) {
        JSValueConst args[1] = {controller->get()};
        Algo call = start.clone_ref();
        Result<V> out = js::call(ctx, call.function.get(), call.self.get(), args);
        if (!out) return js::thrown();
        start_result = std::move(*out);
    }
    Result<V> started = js::resolved(ctx, start_result.get());
    if (!started) return js::thrown();
    return js::upon(
        ctx, started->get(), captures(controller->copy()),
        [](JSContext* c, std::span<V> held, JSValueConst) -> Result<V> {
            if (DefaultController* dc = peek<DefaultController>(c, held[0].get())) dc->started = true;
            if (!dc_call_pull_if_needed(c, held[0].get())) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            if (!dc_error(c, held[0].get(), reason)) return js::thrown();
            return V();
        });
}

// --- Native entries ---

Result<Made> new_default_stream(JSContext* ctx, Algo start, Algo pull, Algo cancel, V size, double hwm) {
    Result<V> stream = instance(ctx, JS_UNDEFINED, ClassIndex::ReadableStream, std::make_unique<Stream>());
    if (!stream) return js::thrown();
    if (!setup_default_controller(ctx, stream->get(), start, std::move(pull), std::move(cancel), std::move(size), hwm))
        return js::thrown();
    V controller = controller_of(ctx, stream->get());
    return Made{std::move(*stream), std::move(controller)};
}

Result<Made> new_byte_stream(JSContext* ctx, Algo pull, Algo cancel, double hwm) {
    Result<V> stream = instance(ctx, JS_UNDEFINED, ClassIndex::ReadableStream, std::make_unique<Stream>());
    if (!stream) return js::thrown();
    if (!setup_byte_controller(ctx, stream->get(), Algo{}, std::move(pull), std::move(cancel), std::nullopt, hwm))
        return js::thrown();
    V controller = controller_of(ctx, stream->get());
    return Made{std::move(*stream), std::move(controller)};
}

Result<void> enqueue_bytes(JSContext* ctx, JSValueConst controller, std::span<const uint8_t> bytes) {
    Result<V> buffer = js::array_buffer(ctx, bytes);
    if (!buffer) return js::thrown();
    Result<V> view = js::new_view(ctx, js::ViewKind::Uint8, buffer->get(), 0, bytes.size());
    if (!view) return js::thrown();
    return bc_enqueue(ctx, controller, view->get());
}

Result<void> close_controller(JSContext* ctx, JSValueConst controller) {
    if (peek<DefaultController>(ctx, controller)) return dc_close(ctx, controller);
    if (!is_byte_controller(ctx, controller)) return tl::unexpected(js::type_error(ctx, "not a stream controller"));
    if (!bc_close(ctx, controller)) return js::thrown();
    if (bc_has_pending(ctx, controller)) return bc_respond(ctx, controller, 0);
    return {};
}

Result<void> error_controller(JSContext* ctx, JSValueConst controller, JSValueConst error) {
    if (peek<DefaultController>(ctx, controller)) return dc_error(ctx, controller, error);
    if (is_byte_controller(ctx, controller)) return bc_error(ctx, controller, error);
    return tl::unexpected(js::type_error(ctx, "not a stream controller"));
}

Result<std::optional<double>> desired_size(JSContext* ctx, JSValueConst controller) {
    if (peek<DefaultController>(ctx, controller)) return dc_desired_size(ctx, controller);
    if (is_byte_controller(ctx, controller)) return bc_desired_size(ctx, controller);
    return tl::unexpected(js::type_error(ctx, "not a stream controller"));
}

namespace {

// --- Script members ---

uint64_t rs_chunk_size_of(double value) {
    if (!std::isfinite(value) || !(value > 0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}

JSValue rs_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    JSValueConst source = arg(argc, argv, 0);
    if (!JS_IsUndefined(source) && !JS_IsNull(source) && !JS_IsObject(source))
        return js::type_error(ctx, "the underlying source must be an object"), JS_EXCEPTION;
    Result<QueuingStrategy> strategy = QueuingStrategy::read(ctx, arg(argc, argv, 1));
    if (!strategy) return JS_EXCEPTION;
    std::optional<uint64_t> auto_allocate;
    V cancel, pull, start;
    std::optional<std::string> type;
    if (JS_IsObject(source)) {
        Result<V> chunk_size = js::get(ctx, source, "autoAllocateChunkSize");
        if (!chunk_size) return JS_EXCEPTION;
        if (!chunk_size->is_undefined()) {
            auto [failed, value] = js::to_number(ctx, chunk_size->get());
            if (failed) return JS_EXCEPTION;
            auto_allocate = rs_chunk_size_of(value);
        }
        Result<V> c = method(ctx, source, "cancel");
        if (!c) return JS_EXCEPTION;
        Result<V> p = method(ctx, source, "pull");
        if (!p) return JS_EXCEPTION;
        Result<V> s = method(ctx, source, "start");
        if (!s) return JS_EXCEPTION;
        cancel = std::move(*c);
        pull = std::move(*p);
        start = std::move(*s);
        Result<V> type_value = js::get(ctx, source, "type");
        if (!type_value) return JS_EXCEPTION;
        if (!type_value->is_undefined()) {
            Result<std::string> text = js::to_string(ctx, type_value->get());
            if (!text) return JS_EXCEPTION;
            type = std::move(*text);
        }
    }
    Result<V> stream = instance(ctx, new_target, ClassIndex::ReadableStream, std::make_unique<Stream>());
    if (!stream) return JS_EXCEPTION;
    auto bound = [&](V& function) { return Algo{std::move(function), V::dup(ctx, source)}; };
    if (!type) {
        Result<double> hwm = validate_hwm(ctx, strategy->high_water_mark, 1);
        if (!hwm) return JS_EXCEPTION;
        if (!setup_default_controller(ctx, stream->get(), bound(start), bound(pull), bound(cancel),
                                      std::move(strategy->size), *hwm))
            return JS_EXCEPTION;
        return stream->release();
    }
    if (*type != "bytes") return js::type_error(ctx, fmt::format("invalid stream type `{}`", *type)), JS_EXCEPTION;
    if (!strategy->size.is_undefined())
        return js::range_error(ctx, "a byte stream has no size algorithm"), JS_EXCEPTION;
    Result<double> hwm = validate_hwm(ctx, strategy->high_water_mark, 0);
    if (!hwm) return JS_EXCEPTION;
    if (auto_allocate && *auto_allocate == 0)
        return js::type_error(ctx, "autoAllocateChunkSize must be greater than 0"), JS_EXCEPTION;
    if (!setup_byte_controller(ctx, stream->get(), bound(start), bound(pull), bound(cancel), auto_allocate, *hwm))
        return JS_EXCEPTION;
    return stream->release();
}

JSValue rs_locked(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    Result<bool> locked = is_locked(ctx, this_value);
    if (!locked) return JS_EXCEPTION;
    return JS_NewBool(ctx, *locked);
}

JSValue rs_cancel(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst reason = arg(argc, argv, 0);
    return js::promise_of(ctx, [&]() -> Result<V> {
               Result<bool> locked = is_locked(ctx, this_value);
               if (!locked) return js::thrown();
               if (*locked) return tl::unexpected(js::type_error(ctx, "the ReadableStream is locked"));
               return cancel_stream(ctx, this_value, reason);
           })
        .release();
}

bool rs_dc_check(JSContext* ctx, JSValueConst this_value) {
    auto controller = data<DefaultController>(ctx, this_value, RS_DC_LABEL);
    return controller.has_value();
}

JSValue rs_dc_close(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!rs_dc_check(ctx, this_value)) return JS_EXCEPTION;
    if (!dc_can_close_or_enqueue(ctx, this_value)) return js::type_error(ctx, "the stream cannot be closed"), JS_EXCEPTION;
    return dc_close(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue rs_dc_enqueue(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    if (!rs_dc_check(ctx, this_value)) return JS_EXCEPTION;
    if (!dc_can_close_or_enqueue(ctx, this_value))
        return js::type_error(ctx, "the stream cannot be enqueued to"), JS_EXCEPTION;
    return dc_enqueue(ctx, this_value, arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue rs_dc_error(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    if (!rs_dc_check(ctx, this_value)) return JS_EXCEPTION;
    return dc_error(ctx, this_value, arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue rs_dc_desired_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    if (!rs_dc_check(ctx, this_value)) return JS_EXCEPTION;
    std::optional<double> size = dc_desired_size(ctx, this_value);
    return size ? number(ctx, *size) : JS_NULL;
}

const std::array<Method, 7> RS_METHODS{{
    {"cancel", rs_cancel, 0},
    {"getReader", stream_get_reader, 0},
    {"pipeThrough", stream_pipe_through, 1},
    {"pipeTo", stream_pipe_to, 1},
    {"tee", stream_tee, 0},
    {"values", stream_values, 0},
    {WellKnown::AsyncIterator, stream_values, 0},
}};
const std::array<Accessor, 1> RS_ACCESSORS{{{"locked", rs_locked}}};
const std::array<StaticMethod, 1> RS_STATICS{{{"from", stream_from_method, 1}}};

const std::array<Method, 3> RS_DEFAULT_READER_METHODS{{
    {"read", default_reader_read_method, 0},
    {"releaseLock", reader_release_method, 0},
    {"cancel", reader_cancel_method, 0},
}};
const std::array<Method, 3> RS_BYOB_READER_METHODS{{
    {"read", byob_reader_read_method, 1},
    {"releaseLock", reader_release_method, 0},
    {"cancel", reader_cancel_method, 0},
}};
const std::array<Accessor, 1> RS_READER_ACCESSORS{{{"closed", reader_closed_getter}}};

const std::array<Method, 3> RS_DC_METHODS{{
    {"close", rs_dc_close, 0},
    {"enqueue", rs_dc_enqueue, 0},
    {"error", rs_dc_error, 0},
}};
const std::array<Accessor, 1> RS_DC_ACCESSORS{{{"desiredSize", rs_dc_desired_size}}};

const std::array<Method, 3> RS_BC_METHODS{{
    {"close", bc_close_method, 0},
    {"enqueue", bc_enqueue_method, 1},
    {"error", bc_error_method, 0},
}};
const std::array<Accessor, 2> RS_BC_ACCESSORS{{
    {"byobRequest", bc_byob_request_getter},
    {"desiredSize", bc_desired_size_getter},
}};

const std::array<Method, 2> RS_BYOB_REQUEST_METHODS{{
    {"respond", byob_request_respond, 1},
    {"respondWithNewView", byob_request_respond_with_new_view, 1},
}};
const std::array<Accessor, 1> RS_BYOB_REQUEST_ACCESSORS{{{"view", byob_request_view}}};

const std::array<Method, 3> RS_ITER_METHODS{{
    {"next", async_iter_next, 0},
    {"return", async_iter_return, 0},
    {WellKnown::AsyncIterator, async_iter_self, 0},
}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 7> specs{{
        {ClassIndex::ReadableStream, std::nullopt, "ReadableStream", RS_METHODS, RS_ACCESSORS, RS_STATICS, {},
         rs_constructor, 0, true},
        {ClassIndex::ReadableStreamDefaultReader, std::nullopt, "ReadableStreamDefaultReader",
         RS_DEFAULT_READER_METHODS, RS_READER_ACCESSORS, {}, {}, default_reader_constructor, 1, true},
        {ClassIndex::ReadableStreamBYOBReader, std::nullopt, "ReadableStreamBYOBReader", RS_BYOB_READER_METHODS,
         RS_READER_ACCESSORS, {}, {}, byob_reader_constructor, 1, true},
        {ClassIndex::ReadableStreamDefaultController, std::nullopt, "ReadableStreamDefaultController", RS_DC_METHODS,
         RS_DC_ACCESSORS, {}, {}, nullptr, 0, true},
        {ClassIndex::ReadableByteStreamController, std::nullopt, "ReadableByteStreamController", RS_BC_METHODS,
         RS_BC_ACCESSORS, {}, {}, nullptr, 0, true},
        {ClassIndex::ReadableStreamBYOBRequest, std::nullopt, "ReadableStreamBYOBRequest", RS_BYOB_REQUEST_METHODS,
         RS_BYOB_REQUEST_ACCESSORS, {}, {}, nullptr, 0, true},
        {ClassIndex::ReadableStreamAsyncIterator, std::nullopt, "ReadableStream AsyncIterator", RS_ITER_METHODS, {},
         {}, {}, nullptr, 0, false},
    }};
    return specs;
}

}  // namespace kiv_js::web::streams::readable
