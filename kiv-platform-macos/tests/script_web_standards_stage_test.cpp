// The web classes as an application's bundle meets them on the stage, held to what the web
// standards themselves do: the promises the methods of the streams, the bodies, Blob and fetch
// answer with and the turns they settle in, a pipe that stops writing once an abort signal fired
// (with chunks still waiting in the source), readable byte streams answered in the closed state or
// with a buffer another read took, record arguments whose keys hold NUL bytes or lone surrogates, a
// URLSearchParams argument with an iterator of its own, and the global queueMicrotask.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

// Lets the engine run a few turns of its job queue.
constexpr std::string_view WEB_STANDARDS_PRELUDE = R"js(
const turns = async (n = 12) => { for (let i = 0; i < n; ++i) await null; };
)js";

// Runs one bundle on the stage until it logs "done"; answers the console's lines.
std::vector<std::string> web_standards_run(std::string_view bundle,
                                           std::vector<std::string>* uncaught = nullptr) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) +
                                            std::string(WEB_STANDARDS_PRELUDE) + std::string(bundle),
                                        dir, std::nullopt));
    EXPECT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    std::vector<std::string> lines = services::console_lines(capture);
    // What the engine reports of uncaught errors is kept apart from what the bundle logged.
    auto reported = [](const std::string& line) { return line.rfind("uncaught exception: ", 0) == 0; };
    if (uncaught)
        for (const std::string& line : lines)
            if (reported(line)) uncaught->push_back(line.substr(0, line.find('\n')));
    lines.erase(std::remove_if(lines.begin(), lines.end(), reported), lines.end());
    return lines;
}

constexpr std::string_view STREAM_PROMISES_BUNDLE = R"js(
(async () => {
  {
    const stream = new WritableStream();
    const first = stream.abort("once"), second = stream.abort("twice");
    log("stream abort twice gives one promise:", first === second);
    const writer = new WritableStream().getWriter();
    log("writer abort twice gives one promise:", writer.abort("once") === writer.abort("twice"));
  }
  {
    const writer = new WritableStream().getWriter();
    const seen = [];
    writer.closed.then(() => seen.push("writer.closed"));
    writer.close().then(() => seen.push("close()"));
    await turns();
    log("settled in order:", seen.join(", "));
  }
  {
    const reader = new ReadableStream({ start(c) { c.enqueue("chunk"); } }).getReader();
    const seen = [];
    reader.read().then(() => seen.push("read()"));
    Promise.resolve().then(() => seen.push("turn 1")).then(() => seen.push("turn 2"));
    await turns();
    log("a queued chunk:", seen.join(", "));
  }
  {
    const it = new ReadableStream({ start(c) { c.enqueue(1); c.enqueue(2); c.close(); } }).values();
    const seen = [];
    it.next().then((r) => seen.push(`next ${r.value}`));
    Promise.resolve().then(() => seen.push("turn 1")).then(() => seen.push("turn 2"));
    await turns();
    log("iterator next:", seen.join(", "));
    const a = it.next(), b = it.next();
    log("two calls, two promises:", a !== b);
    const [ra, rb] = await Promise.all([a, b]);
    log("results:", JSON.stringify(ra), JSON.stringify(rb));
    log("return after the end:", JSON.stringify(await it.return("bye")));
  }
  await attempt("close() of a plain object", () => WritableStream.prototype.close.call({}));
  const refused = WritableStream.prototype.close.call({});
  refused.catch(() => {});
  log("and it answered with a promise:", refused instanceof Promise);
  await attempt("Response text()", () => new Response("body").text());
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptWebStandards, StreamMethodsAnswerWithTheAlgorithmsOwnPromise) {
    services::expect_console(
        web_standards_run(STREAM_PROMISES_BUNDLE),
        {
            "stream abort twice gives one promise: true",
            "writer abort twice gives one promise: true",
            "settled in order: close(), writer.closed",
            "a queued chunk: read(), turn 1, turn 2",
            "iterator next: turn 1, next 1, turn 2",
            "two calls, two promises: true",
            "results: {\"value\":2,\"done\":false} {\"done\":true}",
            "return after the end: {\"value\":\"bye\",\"done\":true}",
            "close() of a plain object !! TypeError: Illegal invocation: not a WritableStream",
            "and it answered with a promise: true",
            "Response text() -> \"body\"",
            "done",
        });
}

// Every promise-returning member of fetch, the bodies, Blob and the streams, called twice: what it
// answers, whether the two calls gave two promises, how the promise settles, and whether it had
// settled when the call returned (its reaction runs before one queued right after the call).
constexpr std::string_view PROMISE_TABLE_BUNDLE = R"js(
const told = (v) => {
  if (v instanceof Response) return `a Response of ${v.status}`;
  if (v instanceof Blob) return `a Blob of ${v.size} of type "${v.type}"`;
  if (v instanceof ArrayBuffer) return `an ArrayBuffer of ${v.byteLength}`;
  if (v instanceof Uint8Array) return `a Uint8Array of ${v.byteLength}`;
  if (v instanceof FormData) return `a FormData of ${JSON.stringify([...v])}`;
  return JSON.stringify(v);
};
async function row(label, call) {
  const order = [];
  const first = call();
  const outcome = first.then((v) => `fulfilled with ${told(v)}`, (e) => `rejected ${failure(e)}`);
  first.then(() => order.push("it"), () => order.push("it"));
  Promise.resolve().then(() => order.push("next"));
  const second = call();
  second.catch(() => {});
  const kind = first instanceof Promise && first.constructor === Promise ? "a Promise" : "no Promise";
  const when = (await outcome, await turns(), order[0] === "it" ? "settled at the call" : "settled later");
  log(`${label}: ${kind}, ${first !== second ? "two" : "one"}, ${await outcome}, ${when}`);
}
const brand = (cls, name) => Object.getOwnPropertyDescriptor(cls.prototype, name).get;

(async () => {
  const used = new Response("read");
  await used.text();
  const released = new WritableStream().getWriter();
  released.releaseLock();
  const locked = new ReadableStream();
  locked.getReader();
  const rows = [
    ["fetch data:", () => fetch("data:text/plain,hi")],
    ["fetch of no URL", () => fetch("http://[")],
    ["fetch with an aborted signal", () => fetch("data:,hi", { signal: AbortSignal.abort(new Error("gone")) })],
    ["Response text()", () => new Response("body").text()],
    ["Response json()", () => new Response('{"a":1}').json()],
    ["Response bytes()", () => new Response("four").bytes()],
    ["Response arrayBuffer()", () => new Response("four").arrayBuffer()],
    ["Response blob()", () => new Response("four", { headers: { "Content-Type": "Text/Plain" } }).blob()],
    ["Response formData()", () => new Response(new URLSearchParams("a=1")).formData()],
    ["Request text()", () => new Request("http://example.com/", { method: "POST", body: "sent" }).text()],
    ["text() of a used body", () => used.text()],
    ["json() on a plain object", () => Response.prototype.json.call({})],
    ["blob() on a plain object", () => Request.prototype.blob.call({})],
    ["Blob text()", () => new Blob(["abc"]).text()],
    ["Blob bytes()", () => new Blob(["abc"]).bytes()],
    ["Blob arrayBuffer()", () => new Blob(["abc"]).arrayBuffer()],
    ["Blob text() on a plain object", () => Blob.prototype.text.call({})],
    ["cancel() of a locked stream", () => locked.cancel()],
    ["pipeTo a plain object", () => new ReadableStream().pipeTo({})],
    ["write() of a released writer", () => released.write("x")],
    ["reader closed on a plain object", () => brand(ReadableStreamDefaultReader, "closed").call({})],
    ["BYOB reader closed on a plain object", () => brand(ReadableStreamBYOBReader, "closed").call({})],
    ["writer closed on a plain object", () => brand(WritableStreamDefaultWriter, "closed").call({})],
    ["writer ready on a plain object", () => brand(WritableStreamDefaultWriter, "ready").call({})],
  ];
  for (const [label, call] of rows) await row(label, call);
  const reader = new ReadableStream().getReader();
  const writer = new WritableStream().getWriter();
  log("an attribute answers its one promise:", reader.closed === reader.closed, writer.closed === writer.closed,
      writer.ready === writer.ready);
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptWebStandards, PromiseMethodsOfFetchBodiesBlobsAndStreamsSettleAsTheirAlgorithmsSay) {
    services::expect_console(
        web_standards_run(PROMISE_TABLE_BUNDLE),
        {
            "fetch data:: a Promise, two, fulfilled with a Response of 200, settled at the call",
            "fetch of no URL: a Promise, two, rejected TypeError: Invalid URL: http://[, settled at the call",
            "fetch with an aborted signal: a Promise, two, rejected Error: gone, settled at the call",
            "Response text(): a Promise, two, fulfilled with \"body\", settled later",
            "Response json(): a Promise, two, fulfilled with {\"a\":1}, settled later",
            "Response bytes(): a Promise, two, fulfilled with a Uint8Array of 4, settled later",
            "Response arrayBuffer(): a Promise, two, fulfilled with an ArrayBuffer of 4, settled later",
            "Response blob(): a Promise, two, fulfilled with a Blob of 4 of type \"text/plain\", settled "
            "later",
            "Response formData(): a Promise, two, fulfilled with a FormData of [[\"a\",\"1\"]], settled "
            "later",
            "Request text(): a Promise, two, fulfilled with \"sent\", settled later",
            "text() of a used body: a Promise, two, rejected TypeError: Body has already been consumed, "
            "settled at the call",
            "json() on a plain object: a Promise, two, rejected TypeError: Illegal invocation: not a Body, "
            "settled at the call",
            "blob() on a plain object: a Promise, two, rejected TypeError: Illegal invocation: not a "
            "Response, settled at the call",
            "Blob text(): a Promise, two, fulfilled with \"abc\", settled at the call",
            "Blob bytes(): a Promise, two, fulfilled with a Uint8Array of 3, settled at the call",
            "Blob arrayBuffer(): a Promise, two, fulfilled with an ArrayBuffer of 3, settled at the call",
            "Blob text() on a plain object: a Promise, two, rejected TypeError: Illegal invocation: not a "
            "Blob, settled at the call",
            "cancel() of a locked stream: a Promise, two, rejected TypeError: the ReadableStream is locked, "
            "settled at the call",
            "pipeTo a plain object: a Promise, two, rejected TypeError: pipeTo needs a WritableStream, "
            "settled at the call",
            "write() of a released writer: a Promise, two, rejected TypeError: the writer was released, "
            "settled at the call",
            "reader closed on a plain object: a Promise, two, rejected TypeError: Illegal invocation: not a "
            "ReadableStreamDefaultReader, settled at the call",
            "BYOB reader closed on a plain object: a Promise, two, rejected TypeError: Illegal invocation: "
            "not a ReadableStreamDefaultReader, settled at the call",
            "writer closed on a plain object: a Promise, two, rejected TypeError: Illegal invocation: not a "
            "WritableStreamDefaultWriter, settled at the call",
            "writer ready on a plain object: a Promise, two, rejected TypeError: Illegal invocation: not a "
            "WritableStreamDefaultWriter, settled at the call",
            "an attribute answers its one promise: true true true",
            "done",
        });
}

// The turn a write settles in tells how many promises stood between the sink and the writer: an
// underlying object's method answers through a new promise resolved with what it returned, while
// the transform stream's own steps hand on the promise they made.
constexpr std::string_view WRITE_TURNS_BUNDLE = R"js(
async function written(label, stream) {
  const writer = stream.writable.getWriter();
  await turns();
  const seen = [];
  writer.write("a").then(() => seen.push("write"));
  let ladder = Promise.resolve();
  for (let i = 1; i <= 6; ++i) ladder = ladder.then(() => seen.push(`turn ${i}`));
  await turns();
  log(label, seen.join(", "));
}

(async () => {
  const room = { highWaterMark: 2 };
  await written("a sink:", { writable: new WritableStream({ write() {} }) });
  await written("a sink answering a promise:", { writable: new WritableStream({ write() { return Promise.resolve(); } }) });
  await written("the identity transform:", new TransformStream({}, undefined, room));
  await written("a transform:", new TransformStream({ transform(chunk, c) { c.enqueue(chunk); } }, undefined, room));
  await written("a transform answering a promise:", new TransformStream({
    transform(chunk, c) { c.enqueue(chunk); return Promise.resolve(); },
  }, undefined, room));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptWebStandards, AWriteSettlesInTheTurnTheStandardGivesIt) {
    services::expect_console(
        web_standards_run(WRITE_TURNS_BUNDLE),
        {
            "a sink: turn 1, write, turn 2, turn 3, turn 4, turn 5, turn 6",
            "a sink answering a promise: turn 1, turn 2, turn 3, write, turn 4, turn 5, turn 6",
            "the identity transform: turn 1, turn 2, write, turn 3, turn 4, turn 5, turn 6",
            "a transform: turn 1, turn 2, write, turn 3, turn 4, turn 5, turn 6",
            "a transform answering a promise: turn 1, turn 2, turn 3, turn 4, write, turn 5, "
            "turn 6",
            "done",
        });
}

constexpr std::string_view PIPE_ABORT_BUNDLE = R"js(
(async () => {
  const events = [];
  let source;
  const readable = new ReadableStream({
    start(c) { source = c; },
    cancel(reason) { events.push(`cancel ${reason.message}`); },
  });
  const writable = new WritableStream({
    write(chunk) { events.push(`write ${chunk}`); },
    abort(reason) { events.push(`abort ${reason.message}`); },
  });
  const controller = new AbortController();
  const piped = readable.pipeTo(writable, { signal: controller.signal });
  await turns();
  source.enqueue("a");
  await turns();
  // The pipe waits with a read; the chunk that answers it comes after the abort.
  controller.abort(new Error("stop"));
  source.enqueue("b");
  log("pipeTo:", await piped.then(() => "resolved", (e) => `rejected ${e.message}`));
  log("events:", events.join(", "));
  log("both unlocked:", !readable.locked && !writable.locked);
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptWebStandards, APipeWritesNoChunkOnceItsSignalAborted) {
    services::expect_console(web_standards_run(PIPE_ABORT_BUNDLE),
                             {
                                 "pipeTo: rejected stop",
                                 "events: write a, abort stop, cancel stop",
                                 "both unlocked: true",
                                 "done",
                             });
}

// Chunks wait in the source while the destination is busy; the writes the sink answers late end one
// by one after the signal aborted.
constexpr std::string_view PIPE_ABORT_QUEUED_BUNDLE = R"js(
async function queued(label, highWaterMark) {
  const events = [];
  const readable = new ReadableStream({
    start(c) { for (const chunk of ["a", "b", "c", "d"]) c.enqueue(chunk); },
    cancel(reason) { events.push(`cancel ${reason.message}`); },
  });
  const answers = [];
  const writable = new WritableStream({
    write(chunk) { events.push(`write ${chunk}`); return new Promise((resolve) => answers.push(resolve)); },
    abort(reason) { events.push(`abort ${reason.message}`); },
  }, { highWaterMark });
  const controller = new AbortController();
  const piped = readable.pipeTo(writable, { signal: controller.signal });
  await turns();
  events.push("signal");
  controller.abort(new Error("stop"));
  await turns();
  while (answers.length) {
    events.push("a write ends");
    answers.shift()();
    await turns();
  }
  log(label, "pipeTo:", await piped.then(() => "resolved", (e) => `rejected ${e.message}`));
  log(label, "events:", events.join(", "));
}

(async () => {
  await queued("room for one chunk:", 1);
  await queued("room for two chunks:", 2);
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptWebStandards, APipeWritesNoQueuedChunkOnceItsSignalAborted) {
    services::expect_console(
        web_standards_run(PIPE_ABORT_QUEUED_BUNDLE),
        {
            "room for one chunk: pipeTo: rejected stop",
            "room for one chunk: events: write a, signal, a write ends, abort stop, cancel stop",
            "room for two chunks: pipeTo: rejected stop",
            "room for two chunks: events: write a, signal, a write ends, write b, a write ends, "
            "abort stop, cancel stop",
            "done",
        });
}

constexpr std::string_view BYTE_STREAMS_BUNDLE = R"js(
const describe = (e) => `${e.constructor.name}: ${e.message}`;
const outcome = (promise) => promise.then(
  (r) => `done ${r.done}, ${r.value.constructor.name} of ${r.value.byteLength}`, (e) => `rejected ${describe(e)}`);
// A BYOB read of ten bytes whose source closes the stream and answers with `answer`; an answer
// that throws is followed by the plain respond(0) that ends the read, and when that throws too the
// reader lets go, which rejects what it still waits for.
async function closed_answer(label, answer) {
  let reader;
  const stream = new ReadableStream({
    type: "bytes",
    pull(c) {
      const request = c.byobRequest;
      try { answer(c, request, reader); log(label, "answered"); } catch (e) {
        log(label, "!!", describe(e));
        try { request.respond(0); } catch (again) {
          log(label, "then respond(0) !!", describe(again));
          reader.releaseLock();
        }
      }
    },
  });
  reader = stream.getReader({ mode: "byob" });
  log(label, "read:", await outcome(reader.read(new Uint8Array(10))));
}

(async () => {
  await closed_answer("an empty view of the request's buffer", (c, r) => {
    const view = new Uint8Array(r.view.buffer, 0, 0);
    c.close();
    r.respondWithNewView(view);
  });
  await closed_answer("an empty view of a buffer of its own", (c, r) => { c.close(); r.respondWithNewView(new Uint8Array(0)); });
  await closed_answer("an empty view at another offset", (c, r) => {
    const view = new Uint8Array(r.view.buffer, 1, 0);
    c.close();
    r.respondWithNewView(view);
  });
  await closed_answer("a view holding a byte", (c, r) => {
    const view = new Uint8Array(r.view.buffer, 0, 1);
    c.close();
    r.respondWithNewView(view);
  });
  // Reading into the request's own view takes its buffer away.
  await closed_answer("respond(0) once the request's buffer went to another read", (c, r, reader) => {
    c.close();
    outcome(reader.read(r.view)).then((read) => log("the second read:", read));
    r.respond(0);
  });
  await closed_answer("a detached view", (c, r, reader) => {
    const view = new Uint8Array(3);
    outcome(reader.read(view)).then((read) => log("the second read:", read));
    c.close();
    r.respondWithNewView(view);
  });
  // Closing checks no buffer: the request's detached buffer is refused by the answer that follows.
  await closed_answer("close() once the request's buffer went to another read", (c, r, reader) => {
    outcome(reader.read(r.view)).then((read) => log("the second read:", read));
    c.close();
    log("close() returned; the stream is closed:", c.desiredSize === 0);
    r.respond(0);
  });
  {
    let enqueued;
    const stream = new ReadableStream({
      type: "bytes",
      pull(c) {
        const request = c.byobRequest;
        reader.read(request.view).catch(() => {});
        try { c.enqueue(new Uint8Array([1])); enqueued = "enqueued"; } catch (e) { enqueued = describe(e); }
        c.error(new Error("ended"));
      },
    });
    const reader = stream.getReader({ mode: "byob" });
    const read = await outcome(reader.read(new Uint8Array(4)));
    log("enqueue once the request's buffer went to another read:", enqueued, "- the read:", read);
  }
  {
    const stream = new ReadableStream({
      type: "bytes",
      pull(c) {
        c.byobRequest.view[0] = 7;
        c.byobRequest.respond(1);
        try { c.close(); } catch (e) { log("close with half an element !!", describe(e)); }
      },
    });
    log("its read:", await outcome(stream.getReader({ mode: "byob" }).read(new Uint16Array(2))));
  }
  {
    const stream = new ReadableStream({ type: "bytes", pull(c) { c.byobRequest.view[0] = 1; c.byobRequest.respond(1); } });
    const reader = stream.getReader({ mode: "byob" });
    const view = new Uint8Array(4);
    log("first read:", await outcome(reader.read(view)), "- the caller's view now holds", view.byteLength);
    log("second read into it:", await outcome(reader.read(view)));
  }
  {
    let answered;
    const stream = new ReadableStream({
      type: "bytes",
      pull(c) {
        answered = c.byobRequest.view;
        answered[0] = 3;
        c.byobRequest.respond(1);
      },
    });
    const reader = stream.getReader({ mode: "byob" });
    log("a read answered by respond:", await outcome(reader.read(new Uint8Array(2))));
    log("a read into the view respond answered:", await outcome(reader.read(answered)));
    log("and a read into a view of its own:", await outcome(reader.read(new Uint8Array(2))));
  }
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptWebStandards, ByteStreamsAnsweredInTheClosedStateCheckTheViewAsTheStandardDoes) {
    services::expect_console(
        web_standards_run(BYTE_STREAMS_BUNDLE),
        {
            "an empty view of the request's buffer answered",
            "an empty view of the request's buffer read: done true, Uint8Array of 0",
            "an empty view of a buffer of its own !! RangeError: the view's buffer length does not match the "
            "request",
            "an empty view of a buffer of its own read: done true, Uint8Array of 0",
            "an empty view at another offset !! RangeError: the view's offset does not match the request",
            "an empty view at another offset read: done true, Uint8Array of 0",
            "a view holding a byte !! TypeError: the view must be empty for a closed stream",
            "a view holding a byte read: done true, Uint8Array of 0",
            "respond(0) once the request's buffer went to another read !! TypeError: the view's buffer is "
            "detached",
            "respond(0) once the request's buffer went to another read then respond(0) !! TypeError: the "
            "view's "
            "buffer is detached",
            "respond(0) once the request's buffer went to another read read: rejected TypeError: the reader "
            "was "
            "released",
            "the second read: rejected TypeError: the reader was released",
            "a detached view !! TypeError: the view's buffer is detached",
            "a detached view read: done true, Uint8Array of 0",
            "the second read: done true, Uint8Array of 0",
            "close() returned; the stream is closed: true",
            "close() once the request's buffer went to another read !! TypeError: the view's buffer is "
            "detached",
            "close() once the request's buffer went to another read then respond(0) !! TypeError: the view's "
            "buffer is detached",
            "close() once the request's buffer went to another read read: rejected TypeError: the reader was "
            "released",
            "the second read: rejected TypeError: the reader was released",
            "enqueue once the request's buffer went to another read: TypeError: the BYOB request's buffer is "
            "detached - the read: rejected Error: ended",
            "close with half an element !! TypeError: a partial element is left in the BYOB request",
            "its read: rejected TypeError: a partial element is left in the BYOB request",
            "first read: done false, Uint8Array of 1 - the caller's view now holds 0",
            "second read into it: rejected TypeError: the view is empty",
            "a read answered by respond: done false, Uint8Array of 1",
            "a read into the view respond answered: rejected TypeError: the view is empty",
            "and a read into a view of its own: done false, Uint8Array of 1",
            "done",
        });
}

constexpr std::string_view RECORDS_BUNDLE = R"js(
(async () => {
  const nul = new URLSearchParams({ "a\0b": "1" });
  log("a NUL in a key:", JSON.stringify([...nul.keys()]), nul.get("a\0b"), nul.has("a"), nul.toString());
  const own = new URLSearchParams("x=1");
  own[Symbol.iterator] = function* () { yield ["from", "its iterator"]; };
  log("an iterator of its own:", new URLSearchParams(own).toString());
  log("a copy:", new URLSearchParams(new URLSearchParams("a=1&b=2")).toString());
  log("lone surrogates:", new URLSearchParams({ "\uD835x": "1", xx: "2", "\uD83Dx": "3" }).toString());
  const order = [];
  new URLSearchParams({
    get a() { order.push("get a"); return { toString() { order.push("convert a"); return "1"; } }; },
    get b() { order.push("get b"); return "2"; },
  });
  log("read and converted in turn:", order.join(", "));
  const shifting = { get a() { Object.defineProperty(shifting, "b", { enumerable: false }); return "1"; }, b: "2" };
  log("enumerable when its turn comes:", new URLSearchParams(shifting).toString());
  await attempt("a symbol key", () => new URLSearchParams({ [Symbol("s")]: "1" }).toString());
  await attempt("an iterator that is no function", () => new URLSearchParams({ [Symbol.iterator]: 5 }).toString());
  try { new Headers({ "a\0b": "1" }); log("Headers took a NUL in a name"); } catch (e) { log("Headers with a NUL in a name:", e.name); }
  log("Headers from a record:", JSON.stringify([...new Headers({ "X-One": "1", "x-two": "2" })]));
})().catch((e) => log("stopped", failure(e))).finally(() => log("done"));
)js";

TEST(ScriptWebStandards, RecordArgumentsKeepEveryKeyAndIterablesAreIterated) {
    services::expect_console(
        web_standards_run(RECORDS_BUNDLE),
        {
            "a NUL in a key: [\"a\\u0000b\"] 1 false a%00b=1",
            "an iterator of its own: from=its+iterator",
            "a copy: a=1&b=2",
            "lone surrogates: %EF%BF%BDx=3&xx=2",
            "read and converted in turn: get a, convert a, get b",
            "enumerable when its turn comes: a=1",
            "a symbol key !! TypeError: cannot convert symbol to string",
            "an iterator that is no function !! TypeError: the init's Symbol.iterator is not a "
            "function",
            "Headers with a NUL in a name: TypeError",
            "Headers from a record: [[\"x-one\",\"1\"],[\"x-two\",\"2\"]]",
            "done",
        });
}

constexpr std::string_view MICROTASK_BUNDLE = R"js(
const seen = [];
const described = Object.getOwnPropertyDescriptor(globalThis, "queueMicrotask");
log("queueMicrotask:", typeof described.value, described.writable, described.enumerable, described.configurable,
    queueMicrotask.length, queueMicrotask.name);
Promise.resolve().then(() => seen.push("promise 1"));
queueMicrotask(() => seen.push("microtask"));
Promise.resolve().then(() => seen.push("promise 2"));
queueMicrotask(function (...args) { seen.push(`this ${this}, ${args.length} arguments`); });
queueMicrotask(() => { throw new Error("boom"); });
queueMicrotask(() => seen.push("after the throw"));
for (const bad of [5, undefined, {}]) {
  try { queueMicrotask(bad); log("queueMicrotask of", String(bad), "queued"); } catch (e) { log("queueMicrotask of", String(bad), "!!", failure(e)); }
}
log("nothing ran yet:", seen.length === 0);
queueMicrotask(() => {
  log("order:", seen.join(", "));
  log("done");
});
)js";

TEST(ScriptWebStandards, QueueMicrotaskRunsCallbacksInTheJobQueueAndReportsWhatTheyThrow) {
    std::vector<std::string> uncaught;
    services::expect_console(
        web_standards_run(MICROTASK_BUNDLE, &uncaught),
        {
            "queueMicrotask: function true true true 1 queueMicrotask",
            "queueMicrotask of 5 !! TypeError: queueMicrotask: callback must be a function",
            "queueMicrotask of undefined !! TypeError: queueMicrotask: callback must be a function",
            "queueMicrotask of [object Object] !! TypeError: queueMicrotask: callback must be a function",
            "nothing ran yet: true",
            "order: promise 1, microtask, promise 2, this undefined, 0 arguments, after the throw",
            "done",
        });
    EXPECT_EQ(uncaught, (std::vector<std::string>{"uncaught exception: Error: boom"}));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
