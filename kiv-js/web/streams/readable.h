#pragma once
// Readable streams for scripts and for native producers and consumers: the stream, its default and
// byte controllers, both readers and the BYOB request, the async iterator, tee, pipe, from and
// reading to the end. Native code makes streams with `new_default_stream` / `new_byte_stream`,
// feeds them with `enqueue_bytes`, `close_controller`, `error_controller`, and consumes them with a
// reader and native read requests, `tee` or `read_all_bytes`.

#include "kiv-js/web/streams/mod.h"

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace kiv_js::web::streams::readable {

std::span<const Spec> classes();

enum class State : uint8_t { Readable, Closed, Errored };

class Stream final : public Object {
public:
    V stored_error;
    V reader;
    V controller;
    State state = State::Readable;
    bool disturbed = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// One pending read: a promise with its settling functions, or three step functions.
struct ReadRequest {
    V first;   // promise, or chunk steps
    V second;  // resolve, or close steps
    V third;   // reject, or error steps
    bool is_steps = false;

    using Step = std::function<Result<V>(JSContext* ctx, std::span<V> captured, JSValueConst value)>;
    static Result<ReadRequest> promise(JSContext* ctx);
    static Result<ReadRequest> steps(JSContext* ctx, const std::vector<V>& captured, Step chunk, Step close,
                                     Step error);
    // Each runs one step; a step's exception surfaces from a queued job of its own.
    static void chunk(JSContext* ctx, ReadRequest request, JSValueConst value);
    static void close(JSContext* ctx, ReadRequest request, JSValueConst value);
    static void error(JSContext* ctx, ReadRequest request, JSValueConst value);
};

class ReaderCommon : public Object {
public:
    std::deque<ReadRequest> requests;
    V stream;
    js::Deferred closed;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};
class DefaultReader final : public ReaderCommon {};
class ByobReader final : public ReaderCommon {};

class DefaultController final : public Object {
public:
    SizedQueue queue;
    V stream;
    double strategy_hwm = 1;
    V strategy_size;
    Algo pull_algorithm;
    Algo cancel_algorithm;
    bool started = false;
    bool close_requested = false;
    bool pull_again = false;
    bool pulling = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

struct ByteChunk {
    V buffer;
    uint64_t byte_offset = 0;
    uint64_t byte_length = 0;
};

enum class ReaderType : uint8_t { Default, Byob, None };

struct PullInto {
    js::ViewKind kind = js::ViewKind::Uint8;
    V buffer;
    uint64_t buffer_byte_length = 0;
    uint64_t byte_offset = 0;
    uint64_t byte_length = 0;
    uint64_t bytes_filled = 0;
    uint64_t minimum_fill = 1;
    uint64_t element_size = 1;
    ReaderType reader_type = ReaderType::Default;
};

class ByteController final : public Object {
public:
    std::optional<uint64_t> auto_allocate_chunk_size;
    std::deque<ByteChunk> queue;
    std::deque<PullInto> pending_pull_intos;
    V stream;
    uint64_t queue_total_size = 0;
    double strategy_hwm = 0;
    V byob_request;
    Algo pull_algorithm;
    Algo cancel_algorithm;
    bool started = false;
    bool close_requested = false;
    bool pull_again = false;
    bool pulling = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

class ByobRequest final : public Object {
public:
    V controller;
    V view;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

class AsyncIter final : public Object {
public:
    V reader;
    V ongoing;
    bool prevent_cancel = false;
    bool finished = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// --- Streams and controllers ---

struct Made {
    V stream;
    V controller;
};
Result<Made> new_default_stream(JSContext* ctx, Algo start, Algo pull, Algo cancel, V size, double hwm);
Result<Made> new_byte_stream(JSContext* ctx, Algo pull, Algo cancel, double hwm);
Result<void> enqueue_bytes(JSContext* ctx, JSValueConst controller, std::span<const uint8_t> bytes);
Result<void> close_controller(JSContext* ctx, JSValueConst controller);
Result<void> error_controller(JSContext* ctx, JSValueConst controller, JSValueConst error);
// None when the stream is errored.
Result<std::optional<double>> desired_size(JSContext* ctx, JSValueConst controller);

Result<void> setup_default_controller(JSContext* ctx, JSValueConst stream, const Algo& start, Algo pull,
                                      Algo cancel, V size, double hwm);
Result<void> dc_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk);
Result<void> dc_close(JSContext* ctx, JSValueConst controller);
Result<void> dc_error(JSContext* ctx, JSValueConst controller, JSValueConst error);
std::optional<double> dc_desired_size(JSContext* ctx, JSValueConst controller);
bool dc_can_close_or_enqueue(JSContext* ctx, JSValueConst controller);
bool dc_should_call_pull(JSContext* ctx, JSValueConst controller);
Result<void> dc_call_pull_if_needed(JSContext* ctx, JSValueConst controller);
Result<void> dc_pull_steps(JSContext* ctx, JSValueConst controller, ReadRequest request);

Result<V> cancel_stream(JSContext* ctx, JSValueConst stream, JSValueConst reason);
Result<void> close_stream(JSContext* ctx, JSValueConst stream);
Result<void> error_stream(JSContext* ctx, JSValueConst stream, JSValueConst error);
V stored_error(JSContext* ctx, JSValueConst stream);
State state_of(JSContext* ctx, JSValueConst stream);
bool is_stream(JSContext* ctx, JSValueConst value);
Result<bool> is_locked(JSContext* ctx, JSValueConst value);
bool is_byte_controller(JSContext* ctx, JSValueConst value);
// The stream's controller (a new reference).
V controller_of(JSContext* ctx, JSValueConst stream);

// --- Readers ---

Result<V> new_default_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream);
Result<V> new_byob_reader(JSContext* ctx, JSValueConst new_target, JSValueConst stream);
Result<void> default_reader_read(JSContext* ctx, JSValueConst reader, ReadRequest request);
Result<void> byob_reader_read(JSContext* ctx, JSValueConst reader, JSValueConst view, uint64_t min,
                              ReadRequest request);
Result<void> release_reader(JSContext* ctx, JSValueConst reader);
ReaderCommon* reader_common(JSContext* ctx, JSValueConst reader);
Result<V> reader_stream(JSContext* ctx, JSValueConst reader);
V reader_closed(JSContext* ctx, JSValueConst reader);
bool has_default_reader(JSContext* ctx, JSValueConst stream);
bool has_byob_reader(JSContext* ctx, JSValueConst stream);
size_t num_requests(JSContext* ctx, JSValueConst stream);
void add_request(JSContext* ctx, JSValueConst stream, ReadRequest request);
void fulfill_request(JSContext* ctx, JSValueConst stream, JSValueConst chunk, bool done);
Result<js::Deferred> initial_closed(JSContext* ctx, JSValueConst stream);

// --- Byte controller ---

Result<void> setup_byte_controller(JSContext* ctx, JSValueConst stream, const Algo& start, Algo pull, Algo cancel,
                                   std::optional<uint64_t> auto_allocate, double hwm);
Result<void> bc_enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk);
Result<void> bc_close(JSContext* ctx, JSValueConst controller);
Result<void> bc_error(JSContext* ctx, JSValueConst controller, JSValueConst error);
Result<void> bc_respond(JSContext* ctx, JSValueConst controller, uint64_t bytes_written);
Result<void> bc_respond_with_new_view(JSContext* ctx, JSValueConst controller, JSValueConst view);
Result<V> bc_byob_request(JSContext* ctx, JSValueConst controller);
std::optional<double> bc_desired_size(JSContext* ctx, JSValueConst controller);
Result<void> bc_call_pull_if_needed(JSContext* ctx, JSValueConst controller);
Result<void> bc_pull_steps(JSContext* ctx, JSValueConst controller, ReadRequest request);
Result<V> bc_cancel_steps(JSContext* ctx, JSValueConst controller, JSValueConst reason);
void bc_release_steps(JSContext* ctx, JSValueConst controller);
bool bc_has_pending(JSContext* ctx, JSValueConst controller);
Result<void> bc_pull_into(JSContext* ctx, JSValueConst controller, JSValueConst view, uint64_t min,
                          ReadRequest request);

// --- Consumers ---

struct Branches {
    V first;
    V second;
};
Result<Branches> tee(JSContext* ctx, JSValueConst stream);
// Reads the stream to its end into one Uint8Array; a body larger than the script heap can still
// take cancels the stream and rejects with `body_too_large`.
Result<V> read_all_bytes(JSContext* ctx, JSValueConst stream);
// The RangeError of a body read whole that the script heap cannot take: "the body is larger than
// {} bytes" with the bound, code "ERR_KIV_QUOTA_EXCEEDED".
V body_too_large(JSContext* ctx, uint64_t bound);
Result<V> async_iter_next_steps(JSContext* ctx, JSValueConst iterator);
Result<V> async_iter_return_steps(JSContext* ctx, JSValueConst iterator, JSValueConst value,
                                  const js::Deferred& out);
Result<V> stream_from(JSContext* ctx, JSValueConst iterable);

struct PipeOptions {
    bool prevent_close = false;
    bool prevent_abort = false;
    bool prevent_cancel = false;
    V signal;
};
Result<PipeOptions> pipe_options(JSContext* ctx, JSValueConst value);
Result<V> pipe_to(JSContext* ctx, JSValueConst source, JSValueConst dest, PipeOptions options);

// Script members defined in the step files.
JSValue stream_get_reader(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue stream_tee(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue stream_pipe_to(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue stream_pipe_through(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue stream_values(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue stream_from_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue default_reader_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv);
JSValue byob_reader_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv);
JSValue default_reader_read_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue byob_reader_read_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue reader_release_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue reader_cancel_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue reader_closed_getter(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue bc_enqueue_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue bc_close_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue bc_error_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue bc_byob_request_getter(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue bc_desired_size_getter(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue byob_request_view(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue byob_request_respond(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue byob_request_respond_with_new_view(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue async_iter_next(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue async_iter_return(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue async_iter_self(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::web::streams::readable
