#pragma once
// Requests, responses and `fetch` for scripts. A `data:` or `blob:` URL is answered at once from the
// context itself; an http(s) or asset URL becomes operations on the engine's network queue, whose
// events come back through the script host one at a time and feed the fetch's promise and its
// response body stream.

#include "kiv-js/web/fetch/body.h"
#include "kiv-js/web/headers.h"

#include "kiv-core/platform/http.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_js::web::fetch {

// The classes of this module, in build order: Request, Response.
std::span<const Spec> classes();
// The global `fetch`.
JSValue fetch_function(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// The native data of a `Request`.
class RequestData final : public Object {
public:
    std::string method = "GET";
    std::string url;
    std::string redirect = "follow";
    std::string credentials = "same-origin";
    std::string cache = "default";
    std::string mode = "cors";
    std::string referrer = "about:client";
    std::string referrer_policy;
    std::string integrity;
    std::string priority = "auto";
    Body body_record;
    js::V headers;
    js::V signal;
    bool keepalive = false;

    Body* body() override { return &body_record; }
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// The native data of a `Response`.
class ResponseData final : public Object {
public:
    std::string url;
    std::string status_text;
    Body body_record;
    std::string type = "default";
    js::V headers;
    uint16_t status = 200;
    bool redirected = false;

    Body* body() override { return &body_record; }
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// Runs the Request constructor's steps; a new target of undefined gives the base prototype.
js::Result<js::V> construct_request(JSContext* ctx, JSValueConst new_target, JSValueConst input, JSValueConst init);
// A new `Response` object (base prototype) holding the record.
js::Result<js::V> new_response(JSContext* ctx, std::unique_ptr<ResponseData> data);
// A complete response over bytes, as a `data:` or `blob:` URL gives it.
js::Result<js::V> local_response(JSContext* ctx, std::string_view url, std::vector<uint8_t> body, std::string mime);

// --- The engine's side ---

// One engine event for a script request; true when a script exception is left pending.
bool event(JSContext* ctx, uint32_t id, kiv_core::platform::FetchEvent event);
// The engine's capability check refused the request; true when an exception is left pending.
bool refused(JSContext* ctx, uint32_t id, std::string_view message, std::string_view resource);
// Queues a cancel for every request whose response was collected unread, and forgets them.
void forget_dropped(JSContext* ctx);

// The per-context table of requests in flight; lives in the web state.
struct Fetches;
void trace_fetches(const Fetches& fetches, const std::function<void(JSValueConst)>& mark);
void free_fetches(std::shared_ptr<Fetches>& fetches);

}  // namespace kiv_js::web::fetch
