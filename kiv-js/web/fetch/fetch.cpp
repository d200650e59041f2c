#include "kiv-js/web/fetch/fetch.h"

#include "kiv-js/web/blob.h"
#include "kiv-js/web/data_url.h"
#include "kiv-js/web/event.h"
#include "kiv-js/web/streams/readable.h"

#include "kiv-js/state/state.h"

#include "kiv-core/log/log.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace kiv_js::web::fetch {

using js::Result;
using js::V;
using kiv_core::platform::FetchEvent;
using kiv_core::platform::FetchOp;
using kiv_core::platform::HttpRequest;

namespace readable = streams::readable;

// The most bytes of a response body the network may deliver ahead of the reader before the request
// is paused.
constexpr double PAUSE_AFTER_BYTES = 1048576;

// A weak link from a request to its response body's controller: set while the body stream's steps
// live, which is as long as the controller holds them.
struct BodyLink {
    JSValue controller = JS_UNDEFINED;  // not owned
    bool alive = false;
};

struct Inflight {
    std::optional<js::Deferred> promise;
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    std::shared_ptr<BodyLink> body_ref;
    V controller;
    V reader;
    V signal;
    uint32_t algorithm = 0;
    bool head = false;
    bool redirect_error = false;
    bool paused = false;
};

struct Fetches {
    uint32_t next_request = 0;
    std::unordered_map<uint32_t, Inflight> inflight;
};

void trace_fetches(const Fetches& fetches, const std::function<void(JSValueConst)>& mark) {
    for (const auto& [id, record] : fetches.inflight) {
        if (record.promise) {
            mark(record.promise->promise.get());
            mark(record.promise->resolve_fn.get());
            mark(record.promise->reject_fn.get());
        }
        mark(record.controller.get());
        mark(record.reader.get());
        mark(record.signal.get());
    }
}

void free_fetches(std::shared_ptr<Fetches>& fetches) {
    std::shared_ptr<Fetches> gone = std::move(fetches);
    fetches.reset();
    if (!gone) return;
    for (auto& [id, record] : gone->inflight) *record.done = true;
    gone->inflight.clear();
}

namespace {

// Goes when the body stream's pull and cancel steps are collected; a response dropped while its
// request still runs leaves its id for `forget_dropped`.
struct DropGuard {
    std::weak_ptr<host::Shared> shared;
    std::shared_ptr<bool> done;
    std::shared_ptr<BodyLink> link;
    uint32_t id = 0;

    ~DropGuard() {
        link->alive = false;
        link->controller = JS_UNDEFINED;
        if (*done) return;
        if (auto held = shared.lock()) held->dropped.push_back(id);
    }
};

Fetches* fetch_table(JSContext* ctx) {
    Web* state = web(ctx);
    if (!state) return nullptr;
    if (!state->fetches) state->fetches = std::make_shared<Fetches>();
    return state->fetches.get();
}

std::shared_ptr<host::Shared> fetch_shared(JSContext* ctx) {
    state::State* st = state::of(ctx);
    return st ? st->shared : nullptr;
}

void fetch_push(JSContext* ctx, uint32_t id, FetchOp::Kind kind) {
    if (auto shared = fetch_shared(ctx)) shared->network.push_back(FetchOp{id, std::move(kind)});
}

V network_error(JSContext* ctx, std::string_view message) {
    return js::type_error_value(ctx, fmt::format("Network request failed: {}", message));
}

Result<V> fetch_rejected(JSContext* ctx, V reason) { return js::rejected(ctx, reason.get()); }

// The request headers the network writes itself from the request it sends: a script's value for one
// of them would frame the request otherwise than the network does (a body cut short, the rest read
// as the connection's next request) or name another host than the URL.
constexpr std::array<std::string_view, 9> FRAMING_HEADERS = {
    "host",    "content-length", "transfer-encoding", "connection", "keep-alive", "upgrade", "te",
    "trailer", "expect"};

bool fetch_is_framing(std::string_view name) {
    return std::find(FRAMING_HEADERS.begin(), FRAMING_HEADERS.end(), name) != FRAMING_HEADERS.end();
}

bool fetch_is_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Header text as scripts keep it (each byte a character U+0000..U+00FF, in UTF-8) and back.
std::string fetch_latin1_to_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = uint8_t(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string fetch_text_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = uint8_t(text[i]);
        if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
            out.push_back(char(((b & 0x03) << 6) | (uint8_t(text[i + 1]) & 0x3F)));
            ++i;
        } else {
            out.push_back(char(b));
        }
    }
    return out;
}

// Takes the record out; sets `done` and takes the abort algorithm off the signal.
std::optional<Inflight> fetch_finish(JSContext* ctx, uint32_t id) {
    Fetches* table = fetch_table(ctx);
    if (!table) return std::nullopt;
    auto found = table->inflight.find(id);
    if (found == table->inflight.end()) return std::nullopt;
    Inflight record = std::move(found->second);
    table->inflight.erase(found);
    *record.done = true;
    if (JS_IsObject(record.signal.get())) event::remove_algorithm(ctx, record.signal.get(), record.algorithm);
    return record;
}

Inflight* fetch_record(JSContext* ctx, uint32_t id) {
    Fetches* table = fetch_table(ctx);
    if (!table) return nullptr;
    auto found = table->inflight.find(id);
    return found == table->inflight.end() ? nullptr : &found->second;
}

// The response body's controller: the strong one, else the weak link's.
V fetch_controller(JSContext* ctx, const Inflight& record) {
    if (!record.controller.is_undefined()) return record.controller.copy();
    if (record.body_ref && record.body_ref->alive) return V::dup(ctx, record.body_ref->controller);
    return V();
}

// Fails the fetch: rejects a pending promise and errors the body; false with an exception pending.
bool fetch_fail(JSContext* ctx, uint32_t id, JSValueConst error) {
    std::optional<Inflight> record = fetch_finish(ctx, id);
    if (!record) return true;
    if (record->promise) record->promise->reject(ctx, error);
    V controller = fetch_controller(ctx, *record);
    if (!controller.is_undefined()) return readable::error_controller(ctx, controller.get(), error).has_value();
    return true;
}

// The streamed request body failed: the request is cancelled, and its response, whose body would
// now never end, fails with the body's error. False with an exception pending.
bool fetch_fail_request_body(JSContext* ctx, uint32_t id, JSValueConst error) {
    std::optional<Inflight> record = fetch_finish(ctx, id);
    if (!record) return true;
    fetch_push(ctx, id, FetchOp::Cancel{});
    if (record->promise) record->promise->reject(ctx, error);
    V controller = fetch_controller(ctx, *record);
    if (!controller.is_undefined())
        return readable::error_controller(ctx, controller.get(), error).has_value();
    return true;
}

// Runs when the request's signal aborts; false with an exception pending.
bool fetch_abort(JSContext* ctx, uint32_t id, JSValueConst reason) {
    Fetches* table = fetch_table(ctx);
    if (!table) return true;
    auto found = table->inflight.find(id);
    if (found == table->inflight.end()) return true;
    Inflight record = std::move(found->second);
    table->inflight.erase(found);
    *record.done = true;
    if (auto shared = fetch_shared(ctx)) {
        auto& queue = shared->network;
        const bool start_queued = std::any_of(queue.begin(), queue.end(), [&](const FetchOp& op) {
            return op.number == id && std::holds_alternative<FetchOp::Start>(op.kind);
        });
        if (start_queued)
            std::erase_if(queue, [&](const FetchOp& op) { return op.number == id; });
        else
            queue.push_back(FetchOp{id, FetchOp::Cancel{}});
    }
    if (record.promise) record.promise->reject(ctx, reason);
    V controller = fetch_controller(ctx, record);
    if (!controller.is_undefined() && !readable::error_controller(ctx, controller.get(), reason)) return false;
    if (!record.reader.is_undefined()) {
        Result<V> stream = readable::reader_stream(ctx, record.reader.get());
        if (!stream) return false;
        Result<V> cancelled = readable::cancel_stream(ctx, stream->get(), reason);
        if (!cancelled) return false;
        streams::mark_handled(ctx, cancelled->get());
    }
    return true;
}

Result<V> fetch_on_pull(JSContext* ctx, uint32_t id, JSValueConst controller) {
    Inflight* record = fetch_record(ctx, id);
    if (!record) return V();
    if (record->controller.is_undefined()) record->controller = V::dup(ctx, controller);
    if (record->paused) {
        record->paused = false;
        fetch_push(ctx, id, FetchOp::Pause{false});
    }
    return V();
}

// One read of a streamed request body for the engine.
Result<void> fetch_send_body_chunk(JSContext* ctx, uint32_t id, JSValueConst reader) {
    auto on_chunk = [id](JSContext* c, std::span<V>, JSValueConst chunk) -> Result<V> {
        std::optional<js::View> view = js::view(c, chunk);
        if (!view) {
            V error = js::type_error_value(c, "a request body chunk must be a Uint8Array");
            if (!fetch_fail_request_body(c, id, error.get())) return js::thrown();
            return V();
        }
        std::optional<std::span<uint8_t>> bytes = js::bytes_of(c, chunk);
        std::vector<uint8_t> copy;
        if (bytes) copy.assign(bytes->begin(), bytes->end());
        if (fetch_record(c, id)) fetch_push(c, id, FetchOp::Send{std::move(copy)});
        return V();
    };
    auto on_close = [id](JSContext* c, std::span<V>, JSValueConst) -> Result<V> {
        if (fetch_record(c, id)) fetch_push(c, id, FetchOp::Finish{});
        return V();
    };
    auto on_error = [id](JSContext* c, std::span<V>, JSValueConst error) -> Result<V> {
        if (!fetch_fail_request_body(c, id, error)) return js::thrown();
        return V();
    };
    Result<readable::ReadRequest> request = readable::ReadRequest::steps(ctx, {}, on_chunk, on_close, on_error);
    if (!request) return js::thrown();
    return readable::default_reader_read(ctx, reader, std::move(*request));
}

// The response body stream of an engine request, with its drop guard.
Result<readable::Made> fetch_body_stream(JSContext* ctx, uint32_t id, Inflight& record) {
    auto link = std::make_shared<BodyLink>();
    auto guard = std::make_shared<DropGuard>();
    guard->shared = fetch_shared(ctx);
    guard->done = record.done;
    guard->link = link;
    guard->id = id;
    Result<V> pull = js::closure(
        ctx, {},
        [guard](JSContext* c, std::span<V>, js::Args args) -> Result<V> { return fetch_on_pull(c, guard->id, args[0]); },
        "pull", 1);
    if (!pull) return js::thrown();
    Result<V> cancel = js::closure(
        ctx, {},
        [guard](JSContext* c, std::span<V>, js::Args) -> Result<V> {
            if (fetch_finish(c, guard->id)) fetch_push(c, guard->id, FetchOp::Cancel{});
            return V();
        },
        "cancel", 1);
    if (!cancel) return js::thrown();
    Result<readable::Made> made =
        readable::new_byte_stream(ctx, streams::Algo{std::move(*pull), V()}, streams::Algo{std::move(*cancel), V()}, 0);
    if (!made) return js::thrown();
    link->controller = made->controller.get();
    link->alive = true;
    record.body_ref = std::move(link);
    return made;
}

// The response for a head; none when the head was refused (the promise is settled then).
bool fetch_head(JSContext* ctx, uint32_t id, kiv_core::platform::HttpHead head) {
    Inflight* record = fetch_record(ctx, id);
    if (!record || !record->promise) return true;
    js::Deferred promise = std::move(*record->promise);
    record->promise.reset();
    if (record->redirect_error && fetch_is_redirect(head.status)) {
        fetch_finish(ctx, id);
        fetch_push(ctx, id, FetchOp::Cancel{});
        V error = network_error(ctx, "the response was a redirect and redirect is \"error\"");
        promise.reject(ctx, error.get());
        return true;
    }
    // A head beyond what a header list may hold fails the request instead of growing native memory.
    size_t text = 0;
    for (const auto& [name, value] : head.headers) text += name.size() + value.size();
    if (head.headers.size() > MAX_HEADER_PAIRS || text > MAX_HEADER_TEXT) {
        fetch_finish(ctx, id);
        fetch_push(ctx, id, FetchOp::Cancel{});
        V error = network_error(ctx, fmt::format("the response has more than {} headers or {} bytes of header text",
                                                 MAX_HEADER_PAIRS, MAX_HEADER_TEXT));
        promise.reject(ctx, error.get());
        return true;
    }
    HeaderList pairs;
    pairs.reserve(head.headers.size());
    for (auto& [name, value] : head.headers) {
        std::string lower = fetch_latin1_to_text(name);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        pairs.emplace_back(std::move(lower), fetch_latin1_to_text(value));
    }
    Result<V> headers = new_headers(ctx, std::move(pairs), true);
    if (!headers) return false;
    auto out = std::make_unique<ResponseData>();
    const bool null_body = record->head || head.status == 101 || head.status == 103 || head.status == 204 ||
                           head.status == 205 || head.status == 304;
    if (!null_body) {
        Result<readable::Made> made = fetch_body_stream(ctx, id, *record);
        if (!made) return false;
        out->body_record.stream = std::move(made->stream);
    }
    out->url = std::move(head.url);
    out->status_text = fetch_latin1_to_text(head.status_text);
    out->headers = std::move(*headers);
    out->type = "basic";
    out->status = head.status;
    out->redirected = head.redirected;
    Result<V> response = new_response(ctx, std::move(out));
    if (!response) return false;
    promise.resolve(ctx, response->get());
    return true;
}

bool fetch_data(JSContext* ctx, uint32_t id, std::vector<uint8_t> bytes) {
    Inflight* record = fetch_record(ctx, id);
    if (!record || record->head) return true;
    V controller = fetch_controller(ctx, *record);
    if (controller.is_undefined()) {
        if (fetch_finish(ctx, id)) fetch_push(ctx, id, FetchOp::Cancel{});
        return true;
    }
    if (!readable::enqueue_bytes(ctx, controller.get(), bytes)) return false;
    Result<std::optional<double>> desired = readable::desired_size(ctx, controller.get());
    if (!desired) return false;
    record = fetch_record(ctx, id);
    if (record && *desired && **desired < -PAUSE_AFTER_BYTES && !record->paused) {
        record->paused = true;
        fetch_push(ctx, id, FetchOp::Pause{true});
    }
    return true;
}

Result<V> fetch_start(JSContext* ctx, JSValueConst input, JSValueConst init) {
    forget_dropped(ctx);
    Result<V> request = construct_request(ctx, JS_UNDEFINED, input, init);
    if (!request) return js::thrown();
    V signal;
    std::string method;
    std::string url;
    std::string redirect;
    {
        auto record = data<RequestData>(ctx, request->get(), "Request");
        if (!record) return js::thrown();
        signal = (*record)->signal.copy();
        method = (*record)->method;
        url = (*record)->url;
        redirect = (*record)->redirect;
    }
    {
        auto aborted = data<event::Signal>(ctx, signal.get(), "AbortSignal");
        if (!aborted) return js::thrown();
        if ((*aborted)->aborted) {
            V reason = (*aborted)->reason.copy();
            aborted->release();
            return js::rejected(ctx, reason.get());
        }
    }
    std::string scheme = url.substr(0, std::min(url.size(), url.find(':')));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');

    if (scheme == "data") {
        std::optional<DataUrl> decoded = data_url(url);
        if (!decoded) return fetch_rejected(ctx, network_error(ctx, "invalid data: URL"));
        Result<V> response = local_response(ctx, url, std::move(decoded->body), std::move(decoded->mime_type));
        if (!response) return js::thrown();
        return js::resolved(ctx, response->get());
    }
    if (scheme == "blob") {
        std::optional<blob::Blob> found = method == "GET" ? blob::resolve_blob_url(ctx, url) : std::nullopt;
        if (!found) return fetch_rejected(ctx, network_error(ctx, "no such blob"));
        std::span<const uint8_t> bytes = found->bytes();
        Result<V> response = local_response(ctx, url, std::vector<uint8_t>(bytes.begin(), bytes.end()), found->type);
        if (!response) return js::thrown();
        return js::resolved(ctx, response->get());
    }
    if (scheme != "http" && scheme != "https" && scheme != "asset")
        return fetch_rejected(ctx, network_error(ctx, fmt::format("unsupported URL scheme `{}`", scheme)));

    std::shared_ptr<host::Shared> shared = fetch_shared(ctx);
    Fetches* table = fetch_table(ctx);
    if (!shared || !table) return fetch_rejected(ctx, network_error(ctx, "this host has no network stack"));

    HttpRequest sent;
    sent.method = method;
    sent.url = url.substr(0, std::min(url.size(), url.find('#')));
    sent.follow_redirects = redirect == "follow";
    V headers;
    V body_stream;
    {
        auto record = data<RequestData>(ctx, request->get(), "Request");
        if (!record) return js::thrown();
        headers = (*record)->headers.copy();
        const Body& body = (*record)->body_record;
        if (!body.stream.is_undefined()) {
            body_stream = body.stream.copy();
        } else if (body.source && !body.source->empty()) {
            sent.body = *body.source;
        }
    }
    {
        auto list = data<Headers>(ctx, headers.get(), "Headers");
        if (!list) return js::thrown();
        bool has_accept = false;
        std::vector<std::string_view> left_off;
        sent.headers.reserve((*list)->list.size() + 1);
        for (const auto& [name, value] : (*list)->list) {
            if (fetch_is_framing(name)) {
                if (std::find(left_off.begin(), left_off.end(), name) == left_off.end())
                    left_off.push_back(name);
                continue;
            }
            has_accept = has_accept || name == "accept";
            sent.headers.emplace_back(fetch_text_to_latin1(name), fetch_text_to_latin1(value));
        }
        for (std::string_view name : left_off)
            kiv_core::log::warn(
                "js", "fetch {} {}: the `{}` header is the network's to set; the script's value is not sent",
                method, sent.url, name);
        if (!has_accept) sent.headers.emplace_back("accept", "*/*");
    }
    if (!body_stream.is_undefined()) {
        auto* stream = streams::peek<readable::Stream>(ctx, body_stream.get());
        if (!stream || stream->disturbed || !JS_IsUndefined(stream->reader.get()))
            return tl::unexpected(js::type_error(ctx, "the request body was used"));
        sent.body = kiv_core::platform::StreamedBody{};
    }
    const uint32_t id = ++table->next_request;
    Result<js::Deferred> deferred = js::Deferred::make(ctx);
    if (!deferred) return js::thrown();
    V reader;
    if (!body_stream.is_undefined()) {
        Result<V> made = readable::new_default_reader(ctx, JS_UNDEFINED, body_stream.get());
        if (!made) return js::thrown();
        reader = std::move(*made);
    }
    {
        auto record = data<RequestData>(ctx, request->get(), "Request");
        if (!record) return js::thrown();
        (*record)->body_record.used = true;
    }
    std::vector<V> held_signal;
    held_signal.push_back(signal.copy());
    Result<V> algorithm = js::closure(
        ctx, std::move(held_signal),
        [id](JSContext* c, std::span<V> held, js::Args) -> Result<V> {
            V reason;
            {
                auto record = data<event::Signal>(c, held[0].get(), "AbortSignal");
                if (!record) return js::thrown();
                reason = (*record)->reason.copy();
            }
            if (!fetch_abort(c, id, reason.get())) return js::thrown();
            return V();
        },
        "abort", 0);
    if (!algorithm) return js::thrown();
    event::AlgorithmAdded added = event::add_algorithm(ctx, signal.get(), std::move(*algorithm));
    table = fetch_table(ctx);
    if (!table) return js::thrown();
    Inflight record;
    record.promise = js::Deferred{deferred->promise.copy(), deferred->resolve_fn.copy(), deferred->reject_fn.copy()};
    record.reader = std::move(reader);
    record.signal = std::move(signal);
    record.algorithm = added.id;
    record.head = method == "HEAD";
    record.redirect_error = redirect == "error";
    table->inflight.insert_or_assign(id, std::move(record));
    shared->network.push_back(FetchOp{id, FetchOp::Start{std::move(sent)}});
    return std::move(deferred->promise);
}

}  // namespace

JSValue fetch_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<V> started = fetch_start(ctx, argc > 0 ? argv[0] : JS_UNDEFINED, argc > 1 ? argv[1] : JS_UNDEFINED);
    if (!started) {
        V reason = js::take_exception(ctx);
        if (js::is_uncatchable(ctx, reason.get())) return JS_Throw(ctx, reason.release());
        Result<V> rejected = js::rejected(ctx, reason.get());
        if (!rejected) return JS_EXCEPTION;
        return rejected->release();
    }
    // The request's own promise is the answer: a wrapper would settle turns after the response.
    if (js::is_promise(ctx, started->get())) return started->release();
    Result<V> resolved = js::resolved(ctx, started->get());
    if (!resolved) return JS_EXCEPTION;
    return resolved->release();
}

void forget_dropped(JSContext* ctx) {
    std::shared_ptr<host::Shared> shared = fetch_shared(ctx);
    if (!shared || shared->dropped.empty()) return;
    std::vector<uint32_t> ids = std::exchange(shared->dropped, {});
    for (uint32_t id : ids) shared->network.push_back(FetchOp{id, FetchOp::Cancel{}});
    Fetches* table = fetch_table(ctx);
    if (!table) return;
    std::vector<Inflight> gone;
    for (uint32_t id : ids) {
        auto found = table->inflight.find(id);
        if (found == table->inflight.end()) continue;
        *found->second.done = true;
        gone.push_back(std::move(found->second));
        table->inflight.erase(found);
    }
    // A signal that outlives its responses keeps no algorithm for them.
    for (const Inflight& record : gone)
        if (JS_IsObject(record.signal.get()))
            event::remove_algorithm(ctx, record.signal.get(), record.algorithm);
}

bool event(JSContext* ctx, uint32_t id, FetchEvent event) {
    forget_dropped(ctx);
    Inflight* record = fetch_record(ctx, id);
    if (!record) return false;
    bool ok = true;
    if (std::holds_alternative<FetchEvent::BodyWanted>(event.kind)) {
        if (!record->reader.is_undefined()) {
            V reader = record->reader.copy();
            ok = fetch_send_body_chunk(ctx, id, reader.get()).has_value();
        }
    } else if (auto* head = std::get_if<FetchEvent::Head>(&event.kind)) {
        ok = fetch_head(ctx, id, std::move(head->head));
    } else if (auto* chunk = std::get_if<FetchEvent::Chunk>(&event.kind)) {
        ok = fetch_data(ctx, id, std::move(chunk->bytes));
    } else if (std::holds_alternative<FetchEvent::Finished>(event.kind)) {
        std::optional<Inflight> finished = fetch_finish(ctx, id);
        if (finished && finished->promise) {
            // The answer ended with no head to make a response of: the fetch fails rather than waits.
            V error = network_error(ctx, "the response ended before its head");
            finished->promise->reject(ctx, error.get());
        } else if (finished) {
            V controller = fetch_controller(ctx, *finished);
            if (!controller.is_undefined()) ok = readable::close_controller(ctx, controller.get()).has_value();
        }
    } else if (auto* failed = std::get_if<FetchEvent::Failed>(&event.kind)) {
        V error = network_error(ctx, failed->message);
        ok = fetch_fail(ctx, id, error.get());
    }
    return !ok;
}

bool refused(JSContext* ctx, uint32_t id, std::string_view message, std::string_view resource) {
    forget_dropped(ctx);
    if (!fetch_record(ctx, id)) return false;
    V error = network_error(ctx, message);
    Result<V> code = js::string(ctx, "ERR_ACCESS_DENIED");
    Result<V> permission = js::string(ctx, "network");
    Result<V> what = js::string(ctx, resource);
    if (!code || !permission || !what) return true;
    // `define` answers true when it failed.
    if (!js::define_property(ctx, error.get(), "code", std::move(*code), true) ||
        !js::define_property(ctx, error.get(), "permission", std::move(*permission), true) ||
        !js::define_property(ctx, error.get(), "resource", std::move(*what), true))
        return true;
    return !fetch_fail(ctx, id, error.get());
}

}  // namespace kiv_js::web::fetch
