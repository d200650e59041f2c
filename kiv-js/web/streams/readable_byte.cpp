// The byte stream controller: a queue of byte ranges, the pull-into descriptors of BYOB reads and
// automatically allocated reads, the BYOB request through which a source writes into a reader's
// buffer, and the script members of the controller and the request.

#include "kiv-js/web/streams/readable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace kiv_js::web::streams::readable {

namespace {

constexpr std::string_view BC_LABEL = "ReadableByteStreamController";
constexpr std::string_view BC_REQUEST_LABEL = "ReadableStreamBYOBRequest";

js::Throw bc_raise(JSContext* ctx, V error) {
    JS_Throw(ctx, error.release());
    return {};
}

void bc_clear_algorithms(ByteController& controller, std::vector<V>& dropped) {
    dropped.push_back(std::move(controller.pull_algorithm.function));
    dropped.push_back(std::move(controller.pull_algorithm.self));
    dropped.push_back(std::move(controller.cancel_algorithm.function));
    dropped.push_back(std::move(controller.cancel_algorithm.self));
    controller.pull_algorithm.clear();
    controller.cancel_algorithm.clear();
}

Result<V> bc_zeroed_buffer(JSContext* ctx, uint64_t size) {
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    Result<V> ctor = js::get(ctx, global.get(), "ArrayBuffer");
    if (!ctor) return js::thrown();
    V length = V::take(ctx, JS_NewFloat64(ctx, double(size)));
    JSValueConst args[1] = {length.get()};
    return js::construct(ctx, ctor->get(), args);
}

// A typed array or DataView whose buffer was detached: the engine gives it no window any more.
bool bc_view_is_detached(JSContext* ctx, JSValueConst view) {
    if (std::optional<js::View> info = js::view(ctx, view)) return js::is_detached(ctx, info->buffer.get());
    return js::view_kind(ctx, view).has_value();
}

uint64_t bc_buffer_length(JSContext* ctx, JSValueConst buffer) {
    std::optional<std::span<uint8_t>> bytes = js::bytes_of(ctx, buffer);
    return bytes ? bytes->size() : 0;
}

void bc_invalidate_byob_request(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record || !record->byob_request.is_object()) return;
    V request = std::move(record->byob_request);
    record->byob_request = V();
    if (ByobRequest* answered = peek<ByobRequest>(ctx, request.get())) {
        V old_controller = std::move(answered->controller);
        V old_view = std::move(answered->view);
        answered->controller = V();
        answered->view = V::take(ctx, JS_NULL);
    }
}

void bc_clear_pending(JSContext* ctx, JSValueConst controller) {
    bc_invalidate_byob_request(ctx, controller);
    ByteController* record = peek<ByteController>(ctx, controller);
    std::deque<PullInto> dropped = std::move(record->pending_pull_intos);
    record->pending_pull_intos.clear();
}

void bc_enqueue_chunk(ByteController& record, V buffer, uint64_t offset, uint64_t length) {
    record.queue.push_back(ByteChunk{std::move(buffer), offset, length});
    record.queue_total_size += length;
}

Result<void> bc_enqueue_cloned_chunk(JSContext* ctx, JSValueConst controller, JSValueConst buffer, uint64_t offset,
                                     uint64_t length) {
    std::optional<std::span<uint8_t>> bytes = js::bytes_of(ctx, buffer);
    if (!bytes || js::is_detached(ctx, buffer) || offset > bytes->size() || length > bytes->size() - offset) {
        V error = js::type_error_value(ctx, "the buffer is detached");
        if (!bc_error(ctx, controller, error.get())) return js::thrown();
        return tl::unexpected(bc_raise(ctx, std::move(error)));
    }
    Result<V> clone = js::array_buffer(ctx, bytes->subspan(offset, length));
    if (!clone) return js::thrown();
    bc_enqueue_chunk(*peek<ByteController>(ctx, controller), std::move(*clone), 0, length);
    return {};
}

Result<void> bc_enqueue_detached_pull_into(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    PullInto& first = record->pending_pull_intos.front();
    if (first.bytes_filled > 0) {
        V buffer = first.buffer.copy();
        if (!bc_enqueue_cloned_chunk(ctx, controller, buffer.get(), first.byte_offset, first.bytes_filled))
            return js::thrown();
    }
    record = peek<ByteController>(ctx, controller);
    if (!record->pending_pull_intos.empty()) record->pending_pull_intos.pop_front();
    return {};
}

// Copies queued bytes into the descriptor; whether it has reached its minimum fill.
bool bc_fill_from_queue(JSContext* ctx, ByteController& record, PullInto& into) {
    const uint64_t max_to_copy = std::min(record.queue_total_size, into.byte_length - into.bytes_filled);
    const uint64_t max_filled = into.bytes_filled + max_to_copy;
    uint64_t remaining = max_to_copy;
    bool ready = false;
    const uint64_t aligned = max_filled - max_filled % std::max<uint64_t>(into.element_size, 1);
    if (aligned >= into.minimum_fill) {
        remaining = aligned - into.bytes_filled;
        ready = true;
    }
    while (remaining > 0 && !record.queue.empty()) {
        ByteChunk& head = record.queue.front();
        const uint64_t n = std::min(remaining, head.byte_length);
        const uint64_t dest_start = into.byte_offset + into.bytes_filled;
        std::optional<std::span<uint8_t>> from = js::bytes_of(ctx, head.buffer.get());
        std::optional<std::span<uint8_t>> to = js::bytes_of(ctx, into.buffer.get());
        if (from && to && head.byte_offset <= from->size() && n <= from->size() - head.byte_offset &&
            dest_start <= to->size() && n <= to->size() - dest_start)
            std::memmove(to->data() + dest_start, from->data() + head.byte_offset, n);
        if (head.byte_length == n) {
            record.queue.pop_front();
        } else {
            head.byte_offset += n;
            head.byte_length -= n;
        }
        record.queue_total_size -= n;
        into.bytes_filled += n;
        remaining -= n;
    }
    return ready;
}

std::vector<PullInto> bc_process_pull_intos(JSContext* ctx, JSValueConst controller) {
    std::vector<PullInto> filled;
    ByteController* record = peek<ByteController>(ctx, controller);
    while (!record->pending_pull_intos.empty() && record->queue_total_size > 0) {
        if (!bc_fill_from_queue(ctx, *record, record->pending_pull_intos.front())) break;
        filled.push_back(std::move(record->pending_pull_intos.front()));
        record->pending_pull_intos.pop_front();
    }
    return filled;
}

Result<V> bc_convert_pull_into(JSContext* ctx, const PullInto& into) {
    Result<V> buffer = js::transfer(ctx, into.buffer.get());
    if (!buffer) return js::thrown();
    const uint64_t length =
        into.kind == js::ViewKind::DataView ? into.bytes_filled : into.bytes_filled / std::max<uint64_t>(into.element_size, 1);
    return js::new_view(ctx, into.kind, buffer->get(), into.byte_offset, length);
}

Result<void> bc_commit_pull_into(JSContext* ctx, JSValueConst stream, const PullInto& into) {
    const bool done = state_of(ctx, stream) == State::Closed;
    Result<V> view = bc_convert_pull_into(ctx, into);
    if (!view) return js::thrown();
    fulfill_request(ctx, stream, view->get(), done);
    return {};
}

Result<void> bc_commit_all(JSContext* ctx, JSValueConst stream, std::vector<PullInto> filled) {
    for (const PullInto& into : filled)
        if (!bc_commit_pull_into(ctx, stream, into)) return js::thrown();
    return {};
}

Result<void> bc_handle_queue_drain(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (record->queue_total_size == 0 && record->close_requested) {
        std::vector<V> dropped;
        bc_clear_algorithms(*record, dropped);
        V stream = record->stream.copy();
        return close_stream(ctx, stream.get());
    }
    return bc_call_pull_if_needed(ctx, controller);
}

Result<void> bc_fill_read_request(JSContext* ctx, JSValueConst controller, ReadRequest request) {
    ByteController* record = peek<ByteController>(ctx, controller);
    ByteChunk entry = std::move(record->queue.front());
    record->queue.pop_front();
    record->queue_total_size -= entry.byte_length;
    if (!bc_handle_queue_drain(ctx, controller)) return js::thrown();
    Result<V> view = js::new_view(ctx, js::ViewKind::Uint8, entry.buffer.get(), entry.byte_offset, entry.byte_length);
    if (!view) return js::thrown();
    ReadRequest::chunk(ctx, std::move(request), view->get());
    return {};
}

Result<void> bc_process_read_requests(JSContext* ctx, JSValueConst controller, JSValueConst stream) {
    for (;;) {
        ByteController* record = peek<ByteController>(ctx, controller);
        if (record->queue_total_size == 0) return {};
        Stream* stream_record = peek<Stream>(ctx, stream);
        ReaderCommon* common = reader_common(ctx, stream_record->reader.get());
        if (!common || common->requests.empty()) return {};
        ReadRequest request = std::move(common->requests.front());
        common->requests.pop_front();
        if (!bc_fill_read_request(ctx, controller, std::move(request))) return js::thrown();
    }
}

Result<void> bc_respond_internal(JSContext* ctx, JSValueConst controller, uint64_t bytes_written) {
    bc_invalidate_byob_request(ctx, controller);
    ByteController* record = peek<ByteController>(ctx, controller);
    V stream = record->stream.copy();
    if (state_of(ctx, stream.get()) == State::Closed) {
        if (record->pending_pull_intos.front().reader_type == ReaderType::None) record->pending_pull_intos.pop_front();
        if (has_byob_reader(ctx, stream.get())) {
            while (num_requests(ctx, stream.get()) > 0) {
                record = peek<ByteController>(ctx, controller);
                if (record->pending_pull_intos.empty()) break;
                PullInto into = std::move(record->pending_pull_intos.front());
                record->pending_pull_intos.pop_front();
                if (!bc_commit_pull_into(ctx, stream.get(), into)) return js::thrown();
            }
        }
    } else {
        PullInto& first = record->pending_pull_intos.front();
        first.bytes_filled += bytes_written;
        if (first.reader_type == ReaderType::None) {
            if (!bc_enqueue_detached_pull_into(ctx, controller)) return js::thrown();
            if (!bc_commit_all(ctx, stream.get(), bc_process_pull_intos(ctx, controller))) return js::thrown();
        } else if (first.bytes_filled >= first.minimum_fill) {
            PullInto into = std::move(first);
            record->pending_pull_intos.pop_front();
            const uint64_t remainder = into.bytes_filled % std::max<uint64_t>(into.element_size, 1);
            if (remainder > 0) {
                const uint64_t end = into.byte_offset + into.bytes_filled;
                if (!bc_enqueue_cloned_chunk(ctx, controller, into.buffer.get(), end - remainder, remainder))
                    return js::thrown();
            }
            into.bytes_filled -= remainder;
            std::vector<PullInto> filled = bc_process_pull_intos(ctx, controller);
            if (!bc_commit_pull_into(ctx, stream.get(), into)) return js::thrown();
            if (!bc_commit_all(ctx, stream.get(), std::move(filled))) return js::thrown();
        }
    }
    return bc_call_pull_if_needed(ctx, controller);
}

bool bc_should_call_pull(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record) return false;
    V stream = record->stream.copy();
    if (state_of(ctx, stream.get()) != State::Readable || record->close_requested || !record->started) return false;
    if ((has_default_reader(ctx, stream.get()) || has_byob_reader(ctx, stream.get())) &&
        num_requests(ctx, stream.get()) > 0)
        return true;
    std::optional<double> desired = bc_desired_size(ctx, controller);
    return desired && *desired > 0;
}

}  // namespace

void ByteController::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(stream.get());
    for (const ByteChunk& chunk : queue) mark(chunk.buffer.get());
    for (const PullInto& into : pending_pull_intos) mark(into.buffer.get());
    mark(byob_request.get());
    pull_algorithm.trace(mark);
    cancel_algorithm.trace(mark);
}

void ByobRequest::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(controller.get());
    mark(view.get());
}

// --- Operations ---

Result<void> setup_byte_controller(JSContext* ctx, JSValueConst stream, const Algo& start, Algo pull, Algo cancel,
                                   std::optional<uint64_t> auto_allocate, double hwm) {
    auto record = std::make_unique<ByteController>();
    record->stream = V::dup(ctx, stream);
    record->strategy_hwm = hwm;
    record->auto_allocate_chunk_size = auto_allocate;
    record->byob_request = V::take(ctx, JS_NULL);
    record->pull_algorithm = std::move(pull);
    record->cancel_algorithm = std::move(cancel);
    Result<V> controller = instance(ctx, JS_UNDEFINED, ClassIndex::ReadableByteStreamController, std::move(record));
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
            if (ByteController* bc = peek<ByteController>(c, held[0].get())) bc->started = true;
            if (!bc_call_pull_if_needed(c, held[0].get())) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            if (!bc_error(c, held[0].get(), reason)) return js::thrown();
            return V();
        });
}

std::optional<double> bc_desired_size(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record) return std::nullopt;
    switch (state_of(ctx, record->stream.get())) {
    case State::Errored:
        return std::nullopt;
    case State::Closed:
        return 0.0;
    case State::Readable:
        break;
    }
    return record->strategy_hwm - double(record->queue_total_size);
}

bool bc_has_pending(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    return record && !record->pending_pull_intos.empty();
}

Result<void> bc_call_pull_if_needed(JSContext* ctx, JSValueConst controller) {
    if (!bc_should_call_pull(ctx, controller)) return {};
    ByteController* record = peek<ByteController>(ctx, controller);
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
            ByteController* bc = peek<ByteController>(c, held[0].get());
            if (!bc) return V();
            const bool again = bc->pull_again;
            bc->pulling = false;
            bc->pull_again = false;
            if (again && !bc_call_pull_if_needed(c, held[0].get())) return js::thrown();
            return V();
        },
        [](JSContext* c, std::span<V> held, JSValueConst reason) -> Result<V> {
            if (!bc_error(c, held[0].get(), reason)) return js::thrown();
            return V();
        });
}

Result<void> bc_pull_steps(JSContext* ctx, JSValueConst controller, ReadRequest request) {
    ByteController* record = peek<ByteController>(ctx, controller);
    V stream = record->stream.copy();
    if (record->queue_total_size > 0) return bc_fill_read_request(ctx, controller, std::move(request));
    if (record->auto_allocate_chunk_size) {
        const uint64_t size = *record->auto_allocate_chunk_size;
        Result<V> buffer = bc_zeroed_buffer(ctx, size);
        if (!buffer) {
            V error = js::take_exception(ctx);
            ReadRequest::error(ctx, std::move(request), error.get());
            return {};
        }
        record = peek<ByteController>(ctx, controller);
        PullInto into;
        into.kind = js::ViewKind::Uint8;
        into.buffer = std::move(*buffer);
        into.buffer_byte_length = size;
        into.byte_length = size;
        record->pending_pull_intos.push_back(std::move(into));
    }
    add_request(ctx, stream.get(), std::move(request));
    return bc_call_pull_if_needed(ctx, controller);
}

Result<V> bc_cancel_steps(JSContext* ctx, JSValueConst controller, JSValueConst reason) {
    bc_clear_pending(ctx, controller);
    ByteController* record = peek<ByteController>(ctx, controller);
    std::deque<ByteChunk> chunks = std::move(record->queue);
    record->queue.clear();
    record->queue_total_size = 0;
    Algo cancel = record->cancel_algorithm.clone_ref();
    JSValueConst args[1] = {reason};
    Result<V> promise = cancel.promise(ctx, args);
    if (ByteController* again = peek<ByteController>(ctx, controller)) {
        std::vector<V> dropped;
        bc_clear_algorithms(*again, dropped);
    }
    return promise;
}

void bc_release_steps(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record || record->pending_pull_intos.empty()) return;
    PullInto first = std::move(record->pending_pull_intos.front());
    first.reader_type = ReaderType::None;
    std::deque<PullInto> dropped = std::move(record->pending_pull_intos);
    record->pending_pull_intos.clear();
    record->pending_pull_intos.push_back(std::move(first));
}

Result<void> bc_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a byte stream controller"));
    V stream = record->stream.copy();
    if (record->close_requested || state_of(ctx, stream.get()) != State::Readable) return {};
    std::optional<js::View> info = js::view(ctx, chunk);
    if (!info) return tl::unexpected(js::type_error(ctx, "chunk must be an ArrayBufferView"));
    if (js::is_detached(ctx, info->buffer.get())) return tl::unexpected(js::type_error(ctx, "the chunk's buffer is detached"));
    Result<V> transferred = js::transfer(ctx, info->buffer.get());
    if (!transferred) return js::thrown();
    record = peek<ByteController>(ctx, controller);
    if (!record->pending_pull_intos.empty()) {
        if (js::is_detached(ctx, record->pending_pull_intos.front().buffer.get()))
            return tl::unexpected(js::type_error(ctx, "the BYOB request's buffer is detached"));
        bc_invalidate_byob_request(ctx, controller);
        record = peek<ByteController>(ctx, controller);
        V old = record->pending_pull_intos.front().buffer.copy();
        Result<V> moved = js::transfer(ctx, old.get());
        if (!moved) return js::thrown();
        record = peek<ByteController>(ctx, controller);
        record->pending_pull_intos.front().buffer = std::move(*moved);
        if (record->pending_pull_intos.front().reader_type == ReaderType::None)
            if (!bc_enqueue_detached_pull_into(ctx, controller)) return js::thrown();
    }
    if (has_default_reader(ctx, stream.get())) {
        if (!bc_process_read_requests(ctx, controller, stream.get())) return js::thrown();
        record = peek<ByteController>(ctx, controller);
        if (num_requests(ctx, stream.get()) == 0) {
            bc_enqueue_chunk(*record, std::move(*transferred), info->offset, info->length);
        } else {
            if (!record->pending_pull_intos.empty()) record->pending_pull_intos.pop_front();
            Result<V> view = js::new_view(ctx, js::ViewKind::Uint8, transferred->get(), info->offset, info->length);
            if (!view) return js::thrown();
            fulfill_request(ctx, stream.get(), view->get(), false);
        }
    } else if (has_byob_reader(ctx, stream.get())) {
        bc_enqueue_chunk(*record, std::move(*transferred), info->offset, info->length);
        if (!bc_commit_all(ctx, stream.get(), bc_process_pull_intos(ctx, controller))) return js::thrown();
    } else {
        bc_enqueue_chunk(*record, std::move(*transferred), info->offset, info->length);
    }
    return bc_call_pull_if_needed(ctx, controller);
}

Result<void> bc_close(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a byte stream controller"));
    V stream = record->stream.copy();
    if (record->close_requested || state_of(ctx, stream.get()) != State::Readable) return {};
    if (record->queue_total_size > 0) {
        record->close_requested = true;
        return {};
    }
    if (!record->pending_pull_intos.empty()) {
        const PullInto& first = record->pending_pull_intos.front();
        if (first.bytes_filled % std::max<uint64_t>(first.element_size, 1) != 0) {
            V error = js::type_error_value(ctx, "a partial element is left in the BYOB request");
            if (!bc_error(ctx, controller, error.get())) return js::thrown();
            return tl::unexpected(bc_raise(ctx, std::move(error)));
        }
    }
    std::vector<V> dropped;
    bc_clear_algorithms(*record, dropped);
    return close_stream(ctx, stream.get());
}

Result<void> bc_error(JSContext* ctx, JSValueConst controller, JSValueConst error) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record) return {};
    V stream = record->stream.copy();
    if (state_of(ctx, stream.get()) != State::Readable) return {};
    bc_clear_pending(ctx, controller);
    record = peek<ByteController>(ctx, controller);
    std::deque<ByteChunk> chunks = std::move(record->queue);
    record->queue.clear();
    record->queue_total_size = 0;
    std::vector<V> dropped;
    bc_clear_algorithms(*record, dropped);
    return error_stream(ctx, stream.get(), error);
}

Result<void> bc_respond(JSContext* ctx, JSValueConst controller, uint64_t bytes_written) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record || record->pending_pull_intos.empty()) return tl::unexpected(js::type_error(ctx, "no pending read"));
    const PullInto& first = record->pending_pull_intos.front();
    if (state_of(ctx, record->stream.get()) == State::Closed) {
        if (bytes_written != 0)
            return tl::unexpected(js::type_error(ctx, "bytesWritten must be 0 for a closed stream"));
    } else {
        if (bytes_written == 0) return tl::unexpected(js::type_error(ctx, "bytesWritten must be greater than 0"));
        if (bytes_written > first.byte_length - first.bytes_filled)
            return tl::unexpected(js::range_error(ctx, "bytesWritten is out of range"));
    }
    V old = first.buffer.copy();
    Result<V> moved = js::transfer(ctx, old.get());
    if (!moved) return js::thrown();
    peek<ByteController>(ctx, controller)->pending_pull_intos.front().buffer = std::move(*moved);
    return bc_respond_internal(ctx, controller, bytes_written);
}

Result<void> bc_respond_with_new_view(JSContext* ctx, JSValueConst controller, JSValueConst view) {
    if (bc_view_is_detached(ctx, view))
        return tl::unexpected(js::type_error(ctx, "the view's buffer is detached"));
    std::optional<js::View> info = js::view(ctx, view);
    if (!info) return tl::unexpected(js::type_error(ctx, "view must be an ArrayBufferView"));
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record || record->pending_pull_intos.empty()) return tl::unexpected(js::type_error(ctx, "no pending read"));
    const PullInto& first = record->pending_pull_intos.front();
    if (state_of(ctx, record->stream.get()) == State::Closed) {
        if (info->length != 0) return tl::unexpected(js::type_error(ctx, "the view must be empty for a closed stream"));
    } else if (info->length == 0) {
        return tl::unexpected(js::type_error(ctx, "the view must not be empty"));
    }
    if (first.byte_offset + first.bytes_filled != info->offset)
        return tl::unexpected(js::range_error(ctx, "the view's offset does not match the request"));
    if (first.buffer_byte_length != bc_buffer_length(ctx, info->buffer.get()))
        return tl::unexpected(js::range_error(ctx, "the view's buffer length does not match the request"));
    if (first.bytes_filled + info->length > first.byte_length)
        return tl::unexpected(js::range_error(ctx, "the view is too long"));
    const uint64_t written = info->length;
    Result<V> moved = js::transfer(ctx, info->buffer.get());
    if (!moved) return js::thrown();
    peek<ByteController>(ctx, controller)->pending_pull_intos.front().buffer = std::move(*moved);
    return bc_respond_internal(ctx, controller, written);
}

Result<V> bc_byob_request(JSContext* ctx, JSValueConst controller) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record) return tl::unexpected(js::type_error(ctx, "not a byte stream controller"));
    if (!record->byob_request.is_object() && !record->pending_pull_intos.empty()) {
        const PullInto& first = record->pending_pull_intos.front();
        V buffer = first.buffer.copy();
        const uint64_t offset = first.byte_offset + first.bytes_filled;
        const uint64_t length = first.byte_length - first.bytes_filled;
        Result<V> view = js::new_view(ctx, js::ViewKind::Uint8, buffer.get(), offset, length);
        if (!view) return js::thrown();
        auto request = std::make_unique<ByobRequest>();
        request->controller = V::dup(ctx, controller);
        request->view = std::move(*view);
        Result<V> object = instance(ctx, JS_UNDEFINED, ClassIndex::ReadableStreamBYOBRequest, std::move(request));
        if (!object) return js::thrown();
        peek<ByteController>(ctx, controller)->byob_request = object->copy();
        return object;
    }
    if (!record->byob_request.is_object()) return V::take(ctx, JS_NULL);
    return record->byob_request.copy();
}

Result<void> bc_pull_into(JSContext* ctx, JSValueConst controller, JSValueConst view, uint64_t min,
                          ReadRequest request) {
    ByteController* record = peek<ByteController>(ctx, controller);
    if (!record) return tl::unexpected(js::type_error(ctx, "a BYOB reader needs a byte stream"));
    V stream = record->stream.copy();
    std::optional<js::View> info = js::view(ctx, view);
    if (!info) return tl::unexpected(js::type_error(ctx, "view must be an ArrayBufferView"));
    PullInto into;
    into.kind = info->kind;
    into.element_size = std::max<uint32_t>(info->element_size, 1);
    into.minimum_fill = min * into.element_size;
    into.byte_offset = info->offset;
    into.byte_length = info->length;
    into.reader_type = ReaderType::Byob;
    Result<V> buffer = js::transfer(ctx, info->buffer.get());
    if (!buffer) {
        V error = js::take_exception(ctx);
        ReadRequest::error(ctx, std::move(request), error.get());
        return {};
    }
    into.buffer = std::move(*buffer);
    into.buffer_byte_length = bc_buffer_length(ctx, into.buffer.get());
    record = peek<ByteController>(ctx, controller);
    if (!record->pending_pull_intos.empty()) {
        record->pending_pull_intos.push_back(std::move(into));
        add_request(ctx, stream.get(), std::move(request));
        return {};
    }
    if (state_of(ctx, stream.get()) == State::Closed) {
        Result<V> empty = js::new_view(ctx, into.kind, into.buffer.get(), into.byte_offset, 0);
        if (!empty) return js::thrown();
        ReadRequest::close(ctx, std::move(request), empty->get());
        return {};
    }
    if (record->queue_total_size > 0) {
        if (bc_fill_from_queue(ctx, *record, into)) {
            Result<V> filled = bc_convert_pull_into(ctx, into);
            if (!filled) return js::thrown();
            if (!bc_handle_queue_drain(ctx, controller)) return js::thrown();
            ReadRequest::chunk(ctx, std::move(request), filled->get());
            return {};
        }
        if (record->close_requested) {
            V error = js::type_error_value(ctx, "the stream is closing");
            if (!bc_error(ctx, controller, error.get())) return js::thrown();
            ReadRequest::error(ctx, std::move(request), error.get());
            return {};
        }
    }
    record->pending_pull_intos.push_back(std::move(into));
    add_request(ctx, stream.get(), std::move(request));
    return bc_call_pull_if_needed(ctx, controller);
}

// --- Script members ---

JSValue bc_enqueue_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto controller = data<ByteController>(ctx, this_value, BC_LABEL);
        if (!controller) return JS_EXCEPTION;
    }
    JSValueConst chunk = arg(argc, argv, 0);
    std::optional<js::View> info = js::view(ctx, chunk);
    // A typed array over a detached buffer has no view window left: it reads as empty.
    if (!info && js::view_kind(ctx, chunk)) return js::type_error(ctx, "the chunk is empty"), JS_EXCEPTION;
    if (!info) return js::type_error(ctx, "chunk must be an ArrayBufferView"), JS_EXCEPTION;
    if (info->length == 0) return js::type_error(ctx, "the chunk is empty"), JS_EXCEPTION;
    if (bc_buffer_length(ctx, info->buffer.get()) == 0 || js::is_detached(ctx, info->buffer.get()))
        return js::type_error(ctx, "the chunk's buffer is empty"), JS_EXCEPTION;
    ByteController* record = peek<ByteController>(ctx, this_value);
    if (record->close_requested) return js::type_error(ctx, "the stream is closing"), JS_EXCEPTION;
    if (state_of(ctx, record->stream.get()) != State::Readable)
        return js::type_error(ctx, "the stream is not readable"), JS_EXCEPTION;
    return bc_enqueue(ctx, this_value, chunk) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue bc_close_method(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto controller = data<ByteController>(ctx, this_value, BC_LABEL);
        if (!controller) return JS_EXCEPTION;
    }
    ByteController* record = peek<ByteController>(ctx, this_value);
    if (record->close_requested) return js::type_error(ctx, "the stream is already closing"), JS_EXCEPTION;
    if (state_of(ctx, record->stream.get()) != State::Readable)
        return js::type_error(ctx, "the stream is not readable"), JS_EXCEPTION;
    return bc_close(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue bc_error_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    {
        auto controller = data<ByteController>(ctx, this_value, BC_LABEL);
        if (!controller) return JS_EXCEPTION;
    }
    return bc_error(ctx, this_value, arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue bc_byob_request_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto controller = data<ByteController>(ctx, this_value, BC_LABEL);
        if (!controller) return JS_EXCEPTION;
    }
    return finish(bc_byob_request(ctx, this_value));
}

JSValue bc_desired_size_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto controller = data<ByteController>(ctx, this_value, BC_LABEL);
        if (!controller) return JS_EXCEPTION;
    }
    std::optional<double> size = bc_desired_size(ctx, this_value);
    return size ? number(ctx, *size) : JS_NULL;
}

JSValue byob_request_view(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto request = data<ByobRequest>(ctx, this_value, BC_REQUEST_LABEL);
    if (!request) return JS_EXCEPTION;
    return (*request)->view.copy().release();
}

JSValue byob_request_respond(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    auto [failed, value] = js::to_number(ctx, arg(argc, argv, 0));
    if (failed) return JS_EXCEPTION;
    uint64_t written = 0;
    if (std::isfinite(value) && value > 0)
        written = value >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(value);
    V controller, view;
    {
        auto request = data<ByobRequest>(ctx, this_value, BC_REQUEST_LABEL);
        if (!request) return JS_EXCEPTION;
        controller = (*request)->controller.copy();
        view = (*request)->view.copy();
    }
    if (controller.is_undefined()) return js::type_error(ctx, "the request was already answered"), JS_EXCEPTION;
    if (bc_view_is_detached(ctx, view.get()))
        return js::type_error(ctx, "the view's buffer is detached"), JS_EXCEPTION;
    return bc_respond(ctx, controller.get(), written) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue byob_request_respond_with_new_view(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    V controller;
    {
        auto request = data<ByobRequest>(ctx, this_value, BC_REQUEST_LABEL);
        if (!request) return JS_EXCEPTION;
        controller = (*request)->controller.copy();
    }
    if (controller.is_undefined()) return js::type_error(ctx, "the request was already answered"), JS_EXCEPTION;
    return bc_respond_with_new_view(ctx, controller.get(), arg(argc, argv, 0)) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace kiv_js::web::streams::readable
