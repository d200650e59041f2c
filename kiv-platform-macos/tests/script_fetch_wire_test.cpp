// What a script's `fetch` puts on the wire and how its requests end, played on the application stage
// against servers on this machine that record every request byte for byte: the framing headers are
// the network's own, credentials stay with their origin across redirects, a redirect leaves the web
// only as a failure, a request body gets no content type it did not ask for, header names with a NUL
// are refused, a request whose upload fails or whose server stalls ends as the script sees it, a body
// the script heap cannot take stops before it does, and a value nested too deeply for JSON fails
// without taking the application down.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-host/testing/loopback_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using kiv_host::testing::LoopbackRequest;
using kiv_host::testing::LoopbackServer;
using kiv_host::testing::Reply;
using services::AppDir;

// One run of a bundle (after the services prelude) until it logs "done": what the console said, and
// the warnings of the "js" log apart.
struct WireRun {
    std::vector<std::string> console;
    std::vector<std::string> warnings;
};

struct WireOptions {
    std::optional<std::string> kiv_json;
    uint64_t heap_limit = 0;  // 0: the default options' limit
    std::chrono::milliseconds wait = std::chrono::seconds(60);
    // Steps the stage before the run is waited for to its end.
    std::function<void(AppStage&, const kiv_core::log::Capture&)> during;
};

WireRun wire_run(std::string bundle, WireOptions wire = {}) {
    AppDir dir;
    kiv_core::log::Capture capture;
    StageOptions options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + bundle, dir, std::move(wire.kiv_json));
    options.wait = wire.wait;
    if (wire.heap_limit != 0)
        options.options = [limit = wire.heap_limit](app::AppOptions& app) { app.heap_limit = limit; };
    AppStage stage(component::Root{}, std::move(options));
    EXPECT_TRUE(stage.started()) << stage.listing();
    if (wire.during) wire.during(stage, capture);
    EXPECT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    WireRun run;
    for (const auto& line : capture.lines()) {
        if (line.target != "js") continue;
        if (line.level == kiv_core::log::Level::Warn)
            run.warnings.push_back(line.message);
        else
            run.console.push_back(line.message);
    }
    return run;
}

std::string wire_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

const LoopbackRequest* wire_request(const std::vector<LoopbackRequest>& seen, std::string_view target) {
    for (const auto& request : seen)
        if (request.target == target) return &request;
    return nullptr;
}

bool wire_has_header(const LoopbackRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return header.first.size() == name.size() &&
               std::equal(name.begin(), name.end(), header.first.begin(), [](char a, char b) {
                   return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
               });
    });
}

// --- Framing headers ---

constexpr std::string_view FRAMING_BUNDLE = R"js(
const framing = {
  "host": "evil.example", "content-length": "1", "transfer-encoding": "chunked", "connection": "close",
  "keep-alive": "timeout=5", "upgrade": "h2c", "te": "trailers", "trailer": "x-after", "expect": "100-continue",
};
(async () => {
  const request = new Request("@URL@/echo", { method: "POST", body: "hello world", headers: { ...framing, "x-kept": "yes" } });
  log("the script reads", request.headers.get("host"), request.headers.get("content-length"), request.headers.get("te"));
  const response = await fetch(request);
  log("answer", response.status, await response.text());
  const next = await fetch("@URL@/echo", { method: "POST", body: "second" });
  log("next", next.status, await next.text());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// A POST of eleven bytes that says it has one, to a host of the script's naming, with the rest of
// the framing headers set as well: the network frames the request itself, so the server reads the
// whole body as one request for the host the URL names, and the connection, kept for the next
// request, carries nothing of the script's making into it. The script still reads the headers it
// set; each one left off the wire is named in one warning.
TEST(ScriptFetchWire, TheNetworkFramesTheRequestItself) {
    LoopbackServer server;
    server.keep_connections(true);
    server.route("/echo", LoopbackServer::echo());
    const std::string origin = server.url("");
    const WireRun run = wire_run(services::with_value(std::string(FRAMING_BUNDLE), "@URL@", origin));
    EXPECT_EQ(run.console,
              (std::vector<std::string>{"the script reads evil.example 1 trailers",
                                        "answer 200 POST hello world", "next 200 POST second", "done"}))
        << wire_lines(run.console);
    std::vector<std::string> warned;
    for (std::string_view name : {"host", "content-length", "transfer-encoding", "connection", "keep-alive",
                                  "upgrade", "te", "trailer", "expect"})
        warned.push_back(
            fmt::format("fetch POST {}/echo: the `{}` header is the network's to set; the script's "
                        "value is not sent",
                        origin, name));
    EXPECT_EQ(run.warnings, warned) << wire_lines(run.warnings);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    const std::string expected = fmt::format(
        "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAccept-Encoding: deflate, gzip, br, zstd\r\nx-kept: "
        "yes\r\n"
        "content-type: text/plain;charset=UTF-8\r\naccept: */*\r\nContent-Length: 11\r\n\r\nhello world",
        server.port());
    EXPECT_EQ(seen[0].raw, expected);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(std::string(seen[1].body.begin(), seen[1].body.end()), "second");
}

// --- Credentials across redirects ---

constexpr std::string_view REDIRECT_BUNDLE = R"js(
const secrets = { "authorization": "Bearer secret", "cookie": "session=1", "proxy-authorization": "Basic cHJveHk=", "x-trace": "7" };
const send = (path) => fetch("@URL@" + path, { method: "POST", body: "payload", headers: secrets })
  .then(async (r) => `${r.status} ${r.redirected} ${await r.text()}`);
(async () => {
  for (const path of ["/same", "/away", "/back", "/file", "/data", "/ftp"]) await attempt(path, () => send(path));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// A redirect within the origin keeps the request's credentials; one to another origin (another
// port) drops authorization, cookie and proxy-authorization and keeps the rest, also when a later
// hop comes back; a redirect to anything but http(s) fails. The same whether the engine checks
// every hop against grants or the application declared none.
TEST(ScriptFetchWire, CredentialsStayWithTheirOrigin) {
    for (bool granted : {false, true}) {
        SCOPED_TRACE(granted ? "with grants" : "without grants");
        LoopbackServer home;
        LoopbackServer other;
        home.route("/same", LoopbackServer::redirect(307, "/land"));
        home.route("/away", LoopbackServer::redirect(307, other.url("/land")));
        home.route("/back", LoopbackServer::redirect(308, other.url("/return")));
        other.route("/return", LoopbackServer::redirect(307, home.url("/returned")));
        home.route("/file", LoopbackServer::redirect(302, "file:///etc/passwd"));
        home.route("/data", LoopbackServer::redirect(302, "data:text/plain,hi"));
        home.route("/ftp", LoopbackServer::redirect(302, "ftp://127.0.0.1/x"));
        for (auto* server : {&home, &other}) {
            server->route("/land", LoopbackServer::echo());
            server->route("/returned", LoopbackServer::echo());
        }
        std::optional<std::string> manifest;
        if (granted) manifest = R"({"capabilities": {"network": {"http": [{"host": "127.0.0.1"}]}}})";
        const WireRun run =
            wire_run(services::with_value(std::string(REDIRECT_BUNDLE), "@URL@", home.url("")),
                     {.kiv_json = manifest});
        EXPECT_EQ(run.console, (std::vector<std::string>{
                                   "/same -> \"200 true POST payload\"",
                                   "/away -> \"200 true POST payload\"",
                                   "/back -> \"200 true POST payload\"",
                                   "/file !! TypeError: Network request failed: cannot follow a redirect to "
                                   "a `file:///etc/passwd` URL",
                                   "/data !! TypeError: Network request failed: cannot follow a redirect to "
                                   "a `data:text/plain,hi` URL",
                                   "/ftp !! TypeError: Network request failed: cannot follow a redirect to a "
                                   "`ftp://127.0.0.1/x` URL",
                                   "done",
                               }))
            << wire_lines(run.console);
        const auto at_home = home.requests();
        const auto at_other = other.requests();
        const LoopbackRequest* same = wire_request(at_home, "/land");
        const LoopbackRequest* away = wire_request(at_other, "/land");
        const LoopbackRequest* returned = wire_request(at_home, "/returned");
        ASSERT_TRUE(same && away && returned);
        for (std::string_view name : {"authorization", "cookie", "proxy-authorization"}) {
            EXPECT_TRUE(wire_has_header(*same, name)) << name;
            EXPECT_FALSE(wire_has_header(*away, name)) << name;
            EXPECT_FALSE(wire_has_header(*returned, name)) << name;
            EXPECT_FALSE(wire_has_header(*wire_request(at_other, "/return"), name)) << name;
        }
        EXPECT_EQ(same->header("authorization"), "Bearer secret");
        for (const auto* request : {same, away, returned}) {
            EXPECT_EQ(request->header("x-trace"), "7");
            EXPECT_EQ(std::string(request->body.begin(), request->body.end()), "payload");
        }
    }
}

// --- Content types ---

constexpr std::string_view LABELS_BUNDLE = R"js(
const bytes = new Uint8Array([104, 105]);
const stream = () => new ReadableStream({ start(c) { c.enqueue(new Uint8Array([115, 116])); c.close(); } });
const sent = (path, init) => fetch("@URL@" + path, init).then((r) => r.text());
(async () => {
  await attempt("bytes", () => sent("/bytes", { method: "POST", body: bytes }));
  await attempt("buffer", () => sent("/buffer", { method: "PATCH", body: bytes.buffer }));
  await attempt("stream", () => sent("/stream", { method: "PUT", body: stream(), duplex: "half" }));
  await attempt("blob", () => sent("/blob", { method: "POST", body: new Blob(["png"], { type: "image/png" }) }));
  await attempt("text", () => sent("/text", { method: "POST", body: "plain" }));
  await attempt("own", () => sent("/own", { method: "POST", body: bytes, headers: { "content-type": "application/x-thing" } }));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// A body of bytes or a stream goes out with no content type; a Blob's type, a string's and the
// script's own go out as they are.
TEST(ScriptFetchWire, ABodyCarriesOnlyTheContentTypeItsOwnRulesGive) {
    LoopbackServer server;
    for (std::string_view path : {"/bytes", "/buffer", "/stream", "/blob", "/text", "/own"})
        server.route(std::string(path), LoopbackServer::echo());
    const WireRun run = wire_run(services::with_value(std::string(LABELS_BUNDLE), "@URL@", server.url("")));
    EXPECT_EQ(run.console, (std::vector<std::string>{"bytes -> \"POST hi\"", "buffer -> \"PATCH hi\"",
                                                     "stream -> \"PUT st\"", "blob -> \"POST png\"",
                                                     "text -> \"POST plain\"", "own -> \"POST hi\"", "done"}))
        << wire_lines(run.console);
    const auto seen = server.requests();
    struct LabelCase {
        std::string_view target;
        std::string_view content_type;  // empty: none at all
    };
    for (const LabelCase& c :
         {LabelCase{"/bytes", ""}, LabelCase{"/buffer", ""}, LabelCase{"/stream", ""},
          LabelCase{"/blob", "image/png"}, LabelCase{"/text", "text/plain;charset=UTF-8"},
          LabelCase{"/own", "application/x-thing"}}) {
        const LoopbackRequest* request = wire_request(seen, c.target);
        ASSERT_TRUE(request) << c.target;
        EXPECT_EQ(wire_has_header(*request, "content-type"), !c.content_type.empty()) << c.target << "\n"
                                                                                      << request->raw;
        EXPECT_EQ(request->header("content-type"), c.content_type) << c.target;
    }
    EXPECT_EQ(wire_request(seen, "/bytes")->raw,
              fmt::format(
                  "POST /bytes HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAccept-Encoding: deflate, gzip, br, zstd\r\n"
                  "accept: */*\r\nContent-Length: 2\r\n\r\nhi",
                  server.port()));
    EXPECT_TRUE(wire_request(seen, "/stream")->chunked);
}

// --- Header names with a NUL ---

constexpr std::string_view NUL_BUNDLE = R"js(
const tries = [
  ["record", () => new Headers({ "a\0b": "1" })],
  ["pairs", () => new Headers([["a\0b", "1"]])],
  ["append", () => new Headers().append("a\0b", "1")],
  ["set", () => new Headers().set("\0", "1")],
  ["request", () => new Request("@URL@/nul", { headers: { "x\0": "1" } })],
];
for (const [label, make] of tries) {
  try { make(); log(label, "made"); } catch (e) { log(label, e.name, JSON.stringify(e.message)); }
}
(async () => {
  await attempt("fetch", () => fetch("@URL@/nul", { headers: { "a\0b": "1" } }).then((r) => r.status));
  await attempt("fine", () => fetch("@URL@/nul", { headers: { "a-b": "1" } }).then((r) => r.status));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// A name with a NUL in it is no token: a record key, a pair, an argument and a request's headers all
// fail with the invalid-name TypeError naming it whole, and no request goes out.
TEST(ScriptFetchWire, AHeaderNameWithANulIsRefused) {
    LoopbackServer server;
    server.route("/nul", LoopbackServer::respond(200, {}, "ok"));
    const WireRun run = wire_run(services::with_value(std::string(NUL_BUNDLE), "@URL@", server.url("")));
    EXPECT_EQ(run.console,
              (std::vector<std::string>{
                  R"(record TypeError "Invalid header name: \"a\u0000b\"")",
                  R"(pairs TypeError "Invalid header name: \"a\u0000b\"")",
                  R"(append TypeError "Invalid header name: \"a\u0000b\"")",
                  R"(set TypeError "Invalid header name: \"\u0000\"")",
                  R"(request TypeError "Invalid header name: \"x\u0000\"")",
                  R"(fetch !! TypeError: Invalid header name: "a)" + std::string(1, '\0') + R"(b")",
                  "fine -> 200",
                  "done",
              }))
        << wire_lines(run.console);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("a-b"), "1");
}

// --- Endings ---

constexpr std::string_view UPLOAD_BUNDLE = R"js(
let upload;
const body = new ReadableStream({ start(c) { upload = c; c.enqueue(new TextEncoder().encode("first part")); } });
(async () => {
  const response = await fetch("@URL@/early", { method: "POST", body, duplex: "half" });
  log("head", response.status);
  const text = response.text();
  upload.error(new Error("the upload broke"));
  await attempt("body", () => text);
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// The server answers on the head and holds its body open while the upload goes on; the script's
// upload then fails. The request is cancelled and the response body, which would never end now,
// fails with the upload's error.
TEST(ScriptFetchWire, AnUploadThatFailsAfterTheHeadFailsTheResponseBody) {
    LoopbackServer server;
    server.route_on_head("/early", [](const LoopbackRequest&, Reply& reply) {
        reply.head(200, {{"Content-Length", "100"}});
        reply.write("early");
        reply.wait_for_close();
    });
    const WireRun run = wire_run(services::with_value(std::string(UPLOAD_BUNDLE), "@URL@", server.url("")));
    EXPECT_EQ(run.console, (std::vector<std::string>{"head 200", "body !! Error: the upload broke", "done"}))
        << wire_lines(run.console);
    EXPECT_TRUE(server.wait_for_client_gone());
}

constexpr std::string_view HEADLESS_BUNDLE = R"js(
(async () => {
  for (const path of ["/interim", "/cut"]) await attempt(path, () => fetch("@URL@" + path).then((r) => r.status));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// A server that ends its answer before a final head (after an interim one, or in the middle of the
// head) fails the fetch with the network's reason instead of leaving it pending.
TEST(ScriptFetchWire, AResponseThatEndsBeforeItsHeadFails) {
    LoopbackServer server;
    server.route("/interim", [](const LoopbackRequest&, Reply& reply) {
        reply.write("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n");
    });
    server.route("/cut", [](const LoopbackRequest&, Reply& reply) {
        reply.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n");
    });
    const WireRun run = wire_run(services::with_value(std::string(HEADLESS_BUNDLE), "@URL@", server.url("")));
    EXPECT_EQ(run.console,
              (std::vector<std::string>{
                  "/interim !! TypeError: Network request failed: Empty reply from server",
                  "/cut !! TypeError: Network request failed: transfer closed with 5 bytes remaining to read",
                  "done"}))
        << wire_lines(run.console);
}

constexpr std::string_view STALL_BUNDLE = R"js(
const controller = new AbortController();
setTimeout(() => (async () => {
  const response = await fetch("@URL@/stall", { signal: controller.signal });
  const reader = response.body.getReader();
  const first = await reader.read();
  log("first", new TextDecoder().decode(first.value));
  setTimeout(() => controller.abort(new Error("the script gave up")), 600000);
  await attempt("rest", () => reader.read());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done")), 1000);
)js";

// A server that sends part of a body and then nothing: no time-out ends the request on the
// script's behalf. Nine minutes on it still waits; at ten the script aborts it, which fails the
// read with the script's reason and closes the connection.
TEST(ScriptFetchWire, AStalledServerHoldsTheRequestUntilTheScriptAborts) {
    LoopbackServer server;
    server.route("/stall", [](const LoopbackRequest&, Reply& reply) {
        reply.head(200, {{"Content-Length", "100"}});
        reply.write("some");
        reply.wait_for_close();
    });
    std::vector<std::string> nine_minutes_on;
    WireOptions options;
    // The stage cannot settle while the request waits: each wait for it ends after this long.
    options.wait = std::chrono::seconds(2);
    options.during = [&](AppStage& stage, const kiv_core::log::Capture& capture) {
        stage.advance(kiv_core::time::Duration::from_secs(1));
        stage.advance(kiv_core::time::Duration::from_secs(540));
        nine_minutes_on = services::console_lines(capture);
        stage.advance(kiv_core::time::Duration::from_secs(60));
    };
    const WireRun run =
        wire_run(services::with_value(std::string(STALL_BUNDLE), "@URL@", server.url("")), options);
    EXPECT_EQ(nine_minutes_on, std::vector<std::string>{"first some"});
    EXPECT_EQ(run.console,
              (std::vector<std::string>{"first some", "rest !! Error: the script gave up", "done"}))
        << wire_lines(run.console);
    EXPECT_TRUE(server.wait_for_client_gone());
}

// --- Body bound ---

constexpr std::string_view BOUND_BUNDLE = R"js(
const read = (path, how) => fetch("@URL@" + path).then((r) => r[how]());
(async () => {
  await attempt("fits", () => read("/fits", "arrayBuffer").then((b) => b.byteLength));
  await attempt("fits as text", () => read("/fits", "text").then((t) => t.length));
  await attempt("too big", () => read("/big", "arrayBuffer").then((b) => b.byteLength));
  let held = new Uint8Array(@HELD@);
  await attempt("with some held", () => read("/fits", "bytes").then((b) => b.length));
  held = null;
  await attempt("read after", () => read("/small", "text"));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// Under a 32 MiB script heap an 8 MiB body is read whole, as bytes and as text; one of 48 MiB stops
// with the quota error and its request is cancelled; and with 22 MiB held by the script, the 8 MiB
// body no longer fits either: the bound is what the heap can still take. The application runs on
// after each.
TEST(ScriptFetchWire, ABodyStopsAtWhatTheScriptHeapCanStillTake) {
    constexpr uint64_t HEAP = 32ull << 20;
    constexpr size_t FITS = 8u << 20;
    constexpr size_t HELD = 22u << 20;
    LoopbackServer server;
    server.route("/fits", LoopbackServer::large(FITS));
    server.route("/big", LoopbackServer::large(48u << 20));
    server.route("/small", LoopbackServer::respond(200, {}, "small"));
    std::string bundle = services::with_value(std::string(BOUND_BUNDLE), "@URL@", server.url(""));
    bundle = services::with_value(bundle, "@HELD@", std::to_string(HELD));
    const WireRun run = wire_run(bundle, {.heap_limit = HEAP});
    ASSERT_EQ(run.console.size(), 6u) << wire_lines(run.console);
    EXPECT_EQ(run.console[0], fmt::format("fits -> {}", FITS));
    EXPECT_EQ(run.console[1], fmt::format("fits as text -> {}", FITS));
    const auto bound_of = [](const std::string& line, std::string_view label) -> uint64_t {
        const std::string prefix = fmt::format("{} !! RangeError: the body is larger than ", label);
        const std::string_view suffix = " bytes [ERR_KIV_QUOTA_EXCEEDED]";
        if (!line.starts_with(prefix) || !line.ends_with(suffix)) return 0;
        return std::stoull(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    };
    const uint64_t whole = bound_of(run.console[2], "too big");
    EXPECT_GT(whole, FITS) << run.console[2];
    EXPECT_LT(whole, HEAP) << run.console[2];
    const uint64_t with_held = bound_of(run.console[3], "with some held");
    EXPECT_GT(with_held, 0u) << run.console[3];
    EXPECT_LT(with_held, HEAP - HELD) << run.console[3];
    EXPECT_EQ(run.console[4], "read after -> \"small\"");
    EXPECT_TRUE(server.wait_for_client_gone());
}

// --- Depth ---

constexpr std::string_view DEPTH_BUNDLE = R"js(
let deep = [];
for (let i = 0; i < 100000; i++) deep = [deep];
(async () => {
  await attempt("Response.json", () => Response.json(deep).text().then((t) => t.length));
  await attempt("json()", () => new Response("[".repeat(100000) + "]".repeat(100000)).json().then(() => "parsed"));
  let shallow = [];
  for (let i = 0; i < 1000; i++) shallow = [shallow];
  await attempt("1000 deep", () => Response.json(shallow).json().then((v) => Array.isArray(v)));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

// A value nested 100,000 levels deep is too deep to write or read as JSON: both fail with the
// engine's stack error, and the application runs on.
TEST(ScriptFetchWire, JsonOfAHundredThousandLevelsFailsWithoutEndingTheApplication) {
    const WireRun run = wire_run(std::string(DEPTH_BUNDLE));
    EXPECT_EQ(run.console, (std::vector<std::string>{"Response.json !! RangeError: stack overflow",
                                                     "json() !! SyntaxError: stack overflow",
                                                     "1000 deep -> true", "done"}))
        << wire_lines(run.console);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
