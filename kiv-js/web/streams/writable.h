#pragma once
// Writable streams for scripts: the stream, its default controller (with the AbortController whose
// signal a sink watches) and the writer that locks it. Piping and transform streams drive them
// through the operations below; nothing is buffered natively beyond the controller's queue.

#include "kiv-js/web/streams/mod.h"

#include <deque>
#include <optional>
#include <span>

namespace kiv_js::web::streams::writable {

std::span<const Spec> classes();

enum class State : uint8_t { Writable, Closed, Erroring, Errored };

struct PendingAbort {
    js::Deferred promise;
    V reason;
    bool was_already_erroring = false;
};

class Stream final : public Object {
public:
    std::optional<js::Deferred> in_flight_write_request;
    std::optional<js::Deferred> close_request;
    std::optional<js::Deferred> in_flight_close_request;
    std::deque<js::Deferred> write_requests;
    std::optional<PendingAbort> pending_abort_request;
    V stored_error;
    V writer;
    V controller;
    bool backpressure = false;
    State state = State::Writable;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

class Controller final : public Object {
public:
    SizedQueue queue;
    V stream;
    V abort_controller;
    double strategy_hwm = 1;
    V strategy_size;
    Algo write_algorithm;
    Algo close_algorithm;
    Algo abort_algorithm;
    bool started = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

class Writer final : public Object {
public:
    V stream;
    js::Deferred ready_promise;
    js::Deferred closed_promise;
    // This engine cannot tell a promise's state: the writer remembers whether it settled each one.
    bool ready_settled = false;
    bool closed_settled = false;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// The four sink algorithms: start, write, close, abort.
struct Sink {
    Algo start;
    Algo write;
    Algo close;
    Algo abort;
};

struct Made {
    V stream;
    V controller;
};
Result<Made> new_writable_stream(JSContext* ctx, Sink sink, V size, double hwm);
Result<void> setup_controller(JSContext* ctx, JSValueConst stream, Sink sink, V size, double hwm);

bool is_stream(JSContext* ctx, JSValueConst value);
bool is_locked(JSContext* ctx, JSValueConst stream);
State state_of(JSContext* ctx, JSValueConst stream);
V stored_error(JSContext* ctx, JSValueConst stream);
V controller_of(JSContext* ctx, JSValueConst stream);
bool close_queued_or_in_flight(JSContext* ctx, JSValueConst stream);

Result<V> abort_stream(JSContext* ctx, JSValueConst stream, JSValueConst reason);
Result<V> close_stream(JSContext* ctx, JSValueConst stream);
Result<void> start_erroring(JSContext* ctx, JSValueConst stream, JSValueConst reason);
Result<void> finish_erroring(JSContext* ctx, JSValueConst stream);
Result<void> error_if_needed(JSContext* ctx, JSValueConst controller, JSValueConst error);

Result<V> new_writer(JSContext* ctx, JSValueConst new_target, JSValueConst stream);
Result<V> writer_write(JSContext* ctx, JSValueConst writer, JSValueConst chunk);
Result<void> writer_release(JSContext* ctx, JSValueConst writer);
Result<V> writer_close_with_error_propagation(JSContext* ctx, JSValueConst writer);
V writer_closed(JSContext* ctx, JSValueConst writer);
V writer_ready(JSContext* ctx, JSValueConst writer);

}  // namespace kiv_js::web::streams::writable
