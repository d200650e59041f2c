// Request, Response, their bodies and fetch as scripts use them on a real script host: local data:
// and blob: responses, and engine requests through the host's network queue, with the engine's
// side played through the host's own entry points (taking the queue, delivering events and
// refusals) as the engine's network pump calls them.

#include "kiv-js/tests/web_host.h"

#include "kiv-core/platform/http.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_js::testing {
namespace {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::FetchOp;
using kiv_core::platform::HttpHead;

// A script host with a base URL (or none) and a heap limit, whose engine side the test plays.
struct FetchHost {
    explicit FetchHost(std::optional<std::string> base = std::string("https://app.example/dir/page"),
                       uint64_t heap_limit = 256ull << 20)
        : clock(kiv_core::time::Clock::manual()), guard(clock.enter()) {
        host::HostOptions options;
        options.base_url = std::move(base);
        options.heap_limit = heap_limit;
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(text.substr(0, text.find('\n'))); });
        host->set_rejection_handler([this](std::string text) { rejections.push_back(std::move(text)); });
    }

    std::string run(std::string_view source) {
        auto result = host->eval_script("test.js", source);
        if (!result) return result.error().substr(0, result.error().find('\n'));
        return {};
    }
    std::string value(std::string_view expression) {
        std::string source = "(() => { let out; try { out = String((" + std::string(expression) +
                             ")); } catch (e) { out = 'throws: ' + String(e); } throw out; })()";
        auto result = host->eval_script("value.js", source);
        if (result) return "<no value>";
        return result.error();
    }
    // Starts a promise expression; `settled(name)` reads how it ended.
    void start(std::string_view name, std::string_view expression) {
        EXPECT_EQ(run(fmt::format("globalThis.{0} = 'pending'; Promise.resolve({1}).then(__v => {{ globalThis.{0} = String(__v) }}, "
                                  "__e => {{ globalThis.{0} = 'rejects: ' + __e }})",
                                  name, expression)),
                  "");
    }
    std::string settled(std::string_view name) { return value(name); }
    // The expression's settled value, when it settles without the engine.
    std::string local(std::string_view expression) {
        start("__local", expression);
        return settled("__local");
    }

    // What the engine would take now, one line per operation.
    std::vector<std::string> take() {
        std::vector<FetchOp> ops;
        host->take_network(ops);
        taken.insert(taken.end(), ops.begin(), ops.end());
        std::vector<std::string> out;
        for (const FetchOp& op : ops) {
            if (auto* s = std::get_if<FetchOp::Start>(&op.kind)) {
                std::string line = fmt::format("start {} {} {}", op.number, s->request.method, s->request.url);
                if (auto* bytes = std::get_if<std::vector<uint8_t>>(&s->request.body))
                    line += " body=" + std::string(bytes->begin(), bytes->end());
                if (s->request.streams_body()) line += " streamed";
                if (!s->request.follow_redirects) line += " nofollow";
                out.push_back(line);
            } else if (auto* send = std::get_if<FetchOp::Send>(&op.kind)) {
                out.push_back(fmt::format("send {} {}", op.number, std::string(send->bytes.begin(), send->bytes.end())));
            } else if (std::holds_alternative<FetchOp::Finish>(op.kind)) {
                out.push_back(fmt::format("finish {}", op.number));
            } else if (auto* pause = std::get_if<FetchOp::Pause>(&op.kind)) {
                out.push_back(fmt::format("pause {} {}", op.number, pause->paused));
            } else {
                out.push_back(fmt::format("cancel {}", op.number));
            }
        }
        return out;
    }
    // The request of the last start taken.
    kiv_core::platform::HttpRequest last_request() const {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            if (auto* s = std::get_if<FetchOp::Start>(&it->kind)) return s->request;
        return {};
    }

    void head(uint32_t id, uint16_t status, kiv_core::platform::Headers headers = {}, bool redirected = false) {
        HttpHead h;
        h.status = status;
        h.status_text = status == 200 ? "OK" : "Status";
        h.url = "https://net.example/final";
        h.headers = std::move(headers);
        h.redirected = redirected;
        host->fetch_event(id, FetchEvent{FetchEvent::Head{std::move(h)}});
    }
    void data(uint32_t id, std::string_view bytes) {
        host->fetch_event(id, FetchEvent{FetchEvent::Chunk{std::vector<uint8_t>(bytes.begin(), bytes.end())}});
    }
    void end(uint32_t id) { host->fetch_event(id, FetchEvent{FetchEvent::Finished{}}); }
    void fail(uint32_t id, std::string message) {
        host->fetch_event(id, FetchEvent{FetchEvent::Failed{std::move(message)}});
    }
    void body_wanted(uint32_t id) { host->fetch_event(id, FetchEvent{FetchEvent::BodyWanted{}}); }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;
    std::vector<std::string> rejections;
    std::vector<FetchOp> taken;
};

void expect_values(FetchHost& f, std::initializer_list<ValueRow> rows) {
    for (const ValueRow& row : rows) EXPECT_EQ(f.value(row.expression), row.expected) << row.expression;
}

void expect_settled(FetchHost& f, std::initializer_list<ValueRow> rows) {
    for (const ValueRow& row : rows) EXPECT_EQ(f.local(row.expression), row.expected) << row.expression;
}

using Lines = std::vector<std::string>;

// --- Request ---

TEST(WebRequest, ConstructorChecksItsArguments) {
    FetchHost f;
    expect_values(f, {
        {"new Request()", "throws: TypeError: Request needs an input"},
        {"Request.length", "1"},
        {"new Request('https://a.example/', 5)", "throws: TypeError: RequestInit must be an object"},
        {"new Request('https://a.example/', null).method", "GET"},
        {"new Request('https://a.example/x#frag').url", "https://a.example/x#frag"},
        {"new Request('x/y').url", "https://app.example/dir/x/y"},
        {"new Request('https://u@a.example/')", "throws: TypeError: a request URL cannot have credentials"},
        {"new Request('https://:p@a.example/')", "throws: TypeError: a request URL cannot have credentials"},
        {"new Request('https://a.example/', { method: 'patch' }).method", "PATCH"},
        {"new Request('https://a.example/', { method: 'delete' }).method", "DELETE"},
        {"new Request('https://a.example/', { method: 'cUstom' }).method", "cUstom"},
        {"new Request('https://a.example/', { method: 'Get', body: 'x' })",
         "throws: TypeError: Request with GET/HEAD method cannot have body"},
        {"new Request('https://a.example/', { method: 'connect' })", "throws: TypeError: method `connect` is forbidden"},
        {"new Request('https://a.example/', { method: 'TrAcK' })", "throws: TypeError: method `TrAcK` is forbidden"},
        {"new Request('https://a.example/', { method: 'a b' })", "throws: TypeError: invalid method `a b`"},
        {"new Request('https://a.example/', { cache: 'Reload' })", "throws: TypeError: invalid cache `Reload`"},
        {"new Request('https://a.example/', { mode: null })", "throws: TypeError: invalid mode `null`"},
        {"new Request('https://a.example/', { mode: 'navigate' })", "throws: TypeError: mode `navigate` is not allowed"},
        {"new Request('https://a.example/', { cache: 'only-if-cached', mode: 'cors' }).cache", "only-if-cached"},
        {"new Request('https://a.example/', { referrer: '' }).referrer", ""},
        {"new Request('https://a.example/', { referrer: 'about:client' }).referrer", "about:client"},
        {"new Request('https://a.example/', { referrer: 'r' }).referrer", "https://app.example/dir/r"},
        {"new Request('https://a.example/', { referrer: 'http://[' })", "throws: TypeError: invalid referrer `http://[`"},
        {"new Request('https://a.example/', { signal: 1 })", "throws: TypeError: signal is not an AbortSignal"},
        {"new Request('https://a.example/', { integrity: 5, keepalive: 1 }).integrity", "5"},
        {"new Request('https://a.example/', { keepalive: 1 }).keepalive", "true"},
        {"new Request('https://a.example/', { referrerPolicy: 'origin' }).referrerPolicy", "origin"},
    });
    FetchHost bare(std::nullopt);
    EXPECT_EQ(bare.value("new Request('x/y')"), "throws: TypeError: Invalid URL: x/y");
}

TEST(WebRequest, DefaultsAndGetters) {
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.r = new Request('https://a.example/')"), "");
    expect_values(f, {
        {"[r.method, r.redirect, r.credentials, r.cache, r.mode, r.referrer, r.referrerPolicy, r.integrity].join('|')",
         "GET|follow|same-origin|default|cors|about:client||"},
        {"[r.destination, r.duplex, r.isReloadNavigation, r.isHistoryNavigation, r.keepalive].join('|')",
         "|half|false|false|false"},
        {"r.headers === r.headers && r.signal === r.signal", "true"},
        {"r.signal.aborted", "false"},
        {"r.body === null && !r.bodyUsed", "true"},
        {"'priority' in r", "false"},
        {"Object.getOwnPropertyDescriptor(Request.prototype, 'method').get.call({})",
         "throws: TypeError: Illegal invocation: not a Request"},
    });
}

TEST(WebRequest, SignalsFollowTheirSource) {
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.c = new AbortController(); globalThis.r = new Request('https://a.example/', "
                    "{ signal: c.signal }); globalThis.r2 = new Request(r); globalThis.r3 = new Request(r, { signal: "
                    "null });"),
              "");
    EXPECT_EQ(f.value("r.signal !== c.signal && !r.signal.aborted"), "true");
    ASSERT_EQ(f.run("c.abort('stop')"), "");
    EXPECT_EQ(f.value("[r.signal.aborted, r.signal.reason, r2.signal.aborted, r3.signal.aborted].join('|')"),
              "true|stop|true|false");
}

TEST(WebRequest, AnotherRequestAsInput) {
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.a = new Request('https://a.example/', { method: 'POST', body: 'hi', mode: 'same-origin',"
                    " credentials: 'omit', referrer: '', referrerPolicy: 'no-referrer', headers: { 'x-a': '1' } })"),
              "");
    ASSERT_EQ(f.run("globalThis.b = new Request(a, { method: 'PUT' })"), "");
    expect_values(f, {
        {"[b.method, b.mode, b.credentials, b.referrer, b.referrerPolicy, b.headers.get('x-a')].join('|')",
         "PUT|same-origin|omit||no-referrer|1"},
        {"b.headers.get('content-type')", "text/plain;charset=UTF-8"},
        {"a.bodyUsed + '|' + b.bodyUsed", "true|false"},
        {"new Request(a)", "throws: TypeError: the input request's body was used"},
        {"new Request(a, { body: null }).bodyUsed", "false"},
    });
    EXPECT_EQ(f.local("b.text()"), "hi");
    // An explicit null body takes nothing from the input.
    ASSERT_EQ(f.run("globalThis.c = new Request('https://a.example/', { method: 'POST', body: 'x' }); "
                    "globalThis.d = new Request(c, { body: null });"),
              "");
    EXPECT_EQ(f.value("c.bodyUsed + '|' + (d.body === null)"), "false|true");
    // A GET made from a request with a body must not take it.
    EXPECT_EQ(f.value("new Request(c, { method: 'GET' })"),
              "throws: TypeError: Request with GET/HEAD method cannot have body");
}

TEST(WebRequest, BodyContentTypesAndStreams) {
    FetchHost f;
    expect_values(f, {
        {"(() => { const fd = new FormData(); fd.append('a', '1'); return new Request('https://a.example/', { method: "
         "'POST', body: fd, headers: { 'content-type': 'text/x' } }).headers.get('content-type').startsWith("
         "'multipart/form-data; boundary=') })()",
         "true"},
        {"new Request('https://a.example/', { method: 'POST', body: 's', headers: { 'content-type': 'text/x' } "
         "}).headers.get('content-type')",
         "text/x"},
        {"new Request('https://a.example/', { method: 'POST', body: new ReadableStream() })",
         "throws: TypeError: a ReadableStream body needs duplex: \"half\""},
        {"new Request('https://a.example/', { method: 'POST', body: new ReadableStream(), duplex: 'full' })",
         "throws: TypeError: a ReadableStream body needs duplex: \"half\""},
        {"(() => { const a = new Request('https://a.example/', { method: 'POST', body: new ReadableStream(), duplex: "
         "'half' }); return new Request(a).body instanceof ReadableStream })()",
         "true"},
    });
}

TEST(WebRequest, CloneCopiesHeadersAndRefusesAReadBody) {
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.a = new Request('https://a.example/', { method: 'POST', body: 'abc', headers: { x: '1' } "
                    "}); globalThis.b = a.clone(); b.headers.set('x', '2');"),
              "");
    EXPECT_EQ(f.value("a.headers.get('x') + b.headers.get('x')"), "12");
    EXPECT_EQ(f.local("Promise.all([a.text(), b.text()]).then(v => v.join('|'))"), "abc|abc");
    EXPECT_EQ(f.value("a.clone()"), "throws: TypeError: Body has already been consumed");
    EXPECT_EQ(f.value("(class extends Request {}, Object.getPrototypeOf(new (class R extends Request {})('https://a.example/').clone()) === Request.prototype)"),
              "true");
}

// --- Response ---

TEST(WebResponse, ConstructorAndStatics) {
    FetchHost f;
    expect_values(f, {
        {"(() => { const r = new Response(); return [r.status, r.ok, r.statusText, r.type, r.url, r.redirected, r.body].join('|') })()",
         "200|true||default||false|"},
        {"Response.length", "0"},
        {"new Response(null, 5)", "throws: TypeError: ResponseInit must be an object"},
        {"new Response(null, { status: 199.9 })", "throws: RangeError: Invalid status: 199"},
        {"new Response(null, { status: 599.9 }).status", "599"},
        {"new Response(null, { status: 'x' })", "throws: RangeError: Invalid status: NaN"},
        {"new Response(null, { status: 65736 })", "throws: RangeError: Invalid status: 65736"},
        {"new Response(null, { status: -5 })", "throws: RangeError: Invalid status: -5"},
        {"new Response(null, { status: 1e21 })", "throws: RangeError: Invalid status: 1000000000000000000000"},
        {"new Response(null, { status: Infinity })", "throws: RangeError: Invalid status: inf"},
        {"new Response(null, { statusText: 'a\\tb é €' }).statusText", "a\tb é €"},
        {"new Response(null, { statusText: 'a\\nb' })", "throws: TypeError: invalid statusText"},
        {"new Response(null, { status: 204 }).status", "204"},
        {"new Response('', { status: 204 })", "throws: TypeError: a 204 response cannot have a body"},
        {"new Response('x').headers.get('content-type')", "text/plain;charset=UTF-8"},
        {"new Response('x', { headers: { 'content-type': 'a/b' } }).headers.get('content-type')", "a/b"},
        {"(() => { const fd = new FormData(); return new Response(fd, { headers: { 'content-type': 'a/b' } "
         "}).headers.get('content-type') })()",
         "a/b"},
        {"(() => { const r = Response.error(); return [r.type, r.status, r.ok].join('|') })()", "error|0|false"},
        {"Response.error().headers.append('a', 'b')", "throws: TypeError: the headers are immutable"},
        {"(() => { const r = Response.redirect('/next'); return [r.status, [...r.headers].join(';')].join('|') })()",
         "302|location,https://app.example/next"},
        {"Response.redirect('/n', 301.9).status", "301"},
        {"Response.redirect('/n', 300)", "throws: RangeError: Invalid redirect status: 300"},
        {"Response.redirect('/n', -5)", "throws: RangeError: Invalid redirect status: 0"},
        {"Response.redirect('http://[', 300)", "throws: TypeError: Invalid URL: http://["},
        {"[...Response.json({ a: 1 }, { headers: { x: '1' } }).headers].join(';')", "content-type,application/json;x,1"},
        {"Response.json(() => 1)", "throws: TypeError: the value cannot be serialized to JSON"},
        {"Response.json()", "throws: TypeError: the value cannot be serialized to JSON"},
        {"Response.json(1, { status: 204 })", "throws: TypeError: a 204 response cannot have a body"},
        {"Response.json(1, { headers: { 'content-type': 'a/b' } }).headers.get('content-type')", "a/b"},
        {"(() => { const c = Response.error().clone(); return c.type + '|' + (() => { try { c.headers.set('a', 'b') } catch (e) { return e.message } })() })()",
         "error|the headers are immutable"},
        {"(() => { const r = new Response('x', { headers: { a: '1' } }); const c = r.clone(); return (c.headers !== r.headers) + '|' + c.headers.get('a') })()",
         "true|1"},
    });
    EXPECT_EQ(f.local("Response.json({ a: [1] }).json().then(v => v.a[0])"), "1");
}

// --- Bodies ---

TEST(WebBody, ExtractionAndReading) {
    FetchHost f;
    expect_settled(f, {
        {"(() => { const r = new Response('héllo'); return r.headers.get('content-type') + '|' })() + 'x'",
         "text/plain;charset=UTF-8|x"},
        {"new Response('héllo').arrayBuffer().then(b => b.byteLength)", "6"},
        {"new Response(new URLSearchParams('a=1&b=2')).headers.get('content-type')",
         "application/x-www-form-urlencoded;charset=UTF-8"},
        {"new Response(new Blob(['x'])).headers.get('content-type')", "null"},
        {"new Response(new Blob(['x'], { type: 'image/png' })).headers.get('content-type')", "image/png"},
        {"(() => { const r = new Response(null); return Promise.all([r.text(), r.text()]).then(v => JSON.stringify(v) + r.bodyUsed) })()",
         "[\"\",\"\"]false"},
        {"(async () => { const r = new Response('abc'); await r.text(); const s = r.body; const x = await s.getReader().read(); return [r.bodyUsed, x.done].join('|') })()",
         "true|true"},
        {"(async () => { const r = new Response('abc'); const s = r.body; const t = await r.text(); let second; try { await r.text() } catch (e) { second = e.message } return [t, second].join('|') })()",
         "abc|Body has already been consumed"},
        {"new Response(new Uint8Array([0xEF, 0xBB, 0xBF, 0x41, 0xFF])).text().then(t => Array.from(t, c => c.codePointAt(0).toString(16)).join(' '))",
         "41 fffd"},
        {"new Response(new Uint8Array([0xEF, 0xBB, 0xBF, 0x61, 0x3D, 0x31]), { headers: { 'content-type': 'application/x-www-form-urlencoded' } }).formData().then(f => [...f.keys()][0].length)",
         "2"},
        {"new Response('?a=1&b=2', { headers: { 'content-type': 'application/x-www-form-urlencoded' } }).formData().then(f => f.get('a') + f.get('b'))",
         "12"},
        {"new Response('x', { headers: { 'content-type': 'text/plain' } }).formData()",
         "rejects: TypeError: the body is not form data"},
        {"new Response('x', { headers: { 'content-type': 'multipart/form-data' } }).formData()",
         "rejects: TypeError: the multipart body has no boundary"},
        {"new Response('x', { headers: { 'content-type': 'multipart/form-data; boundary=b' } }).formData()",
         "rejects: TypeError: the multipart body is malformed"},
        {"(async () => { const fd = new FormData(); fd.append('k', 'v'); const r = new Response(fd); const ct = r.headers.get('content-type').replace('multipart/form-data', 'Multipart/Form-Data  '); return (await new Response(await r.arrayBuffer(), { headers: { 'content-type': ct } }).formData()).get('k') })()",
         "v"},
        // An empty form is only the closing delimiter of its boundary, for a response and a request alike.
        {"(async () => { const rows = []; for (const r of [new Response(new FormData()), new Request('https://a.example/', "
         "{ method: 'POST', body: new FormData() })]) { const b = r.headers.get('content-type').slice(30); const t = await "
         "r.text(); rows.push([b.length, t.length, t === '--' + b + '--\\r\\n', /^----kivFormBoundary[0-9a-f]{24}$/.test(b)].join()) } "
         "return rows.join('|') })()",
         "43,49,true,true|43,49,true,true"},
        {"new Response('x', { headers: { 'content-type': 'Text/Plain; Charset=UTF-8' } }).blob().then(b => b.type + ':' + b.size)",
         "text/plain; charset=utf-8:1"},
        {"new Response('{\"a\":2}').json().then(v => v.a)", "2"},
        {"new Response('{').json()", "rejects: SyntaxError: expecting property name"},
        {"new Response('ab').bytes().then(u => u.constructor.name + u.join(','))", "Uint8Array97,98"},
        {"Response.prototype.text.call({})", "rejects: TypeError: Illegal invocation: not a Body"},
        {"Response.prototype.blob.call(new Request('https://a.example/', { method: 'POST', body: 'q' })).then(b => b.size)",
         "1"},
        {"(async () => { const r = new Response('shared'); const c = r.clone(); return (await r.text()) + (await c.text()) })()",
         "sharedshared"},
        {"(async () => { const r = new Response('tee'); r.body; const c = r.clone(); return (await r.text()) + (await c.text()) })()",
         "teetee"},
        {"(() => { const r = new Response('x'); r.body.getReader(); try { r.clone() } catch (e) { return e.message } })()",
         "the body is locked"},
        {"(() => { const s = new ReadableStream(); s.getReader(); try { new Response(s) } catch (e) { return e.message } })()",
         "the body stream is disturbed or locked"},
        {"(async () => { const s = new ReadableStream({ start(c) { c.enqueue(new Uint8Array([104, 105])); c.close() } }); return new Response(s).text() })()",
         "hi"},
    });
}

// --- Local responses ---

TEST(WebFetchLocal, DataUrls) {
    FetchHost f;
    expect_settled(f, {
        {"fetch('data:,A%41%').then(r => r.headers.get('content-type') + '|' + r.text()).then(x => x)",
         "text/plain;charset=US-ASCII|[object Promise]"},
        {"fetch('data:,A%41%').then(r => r.text())", "AA%"},
        {"fetch('data:;base64,aGk=').then(r => r.headers.get('content-type'))", "text/plain;charset=US-ASCII"},
        {"fetch('data:;base64,aGk=').then(r => r.text())", "hi"},
        {"fetch('data:text/plain; BaSe64,aGk').then(r => r.text())", "hi"},
        {"fetch('data:text/plain;xbase64,aGk').then(r => r.text())", "aGk"},
        {"fetch('data:Text/HTML;charset=X,a').then(r => r.headers.get('content-type'))", "Text/HTML;charset=X"},
        {"fetch('data:plain,a').then(r => r.headers.get('content-type'))", "text/plain;charset=US-ASCII"},
        {"fetch('data:;charset=utf-8,a').then(r => r.headers.get('content-type'))", "text/plain;charset=utf-8"},
        {"fetch('data:;base64,a G\\nk=').then(r => r.text())", "hi"},
        {"fetch('data:;base64,aGkaa')", "rejects: TypeError: Network request failed: invalid data: URL"},
        {"fetch('data:nocomma')", "rejects: TypeError: Network request failed: invalid data: URL"},
        {"fetch('data:,a#b').then(r => r.url + '|' + [...r.headers].length)", "data:,a#b|1"},
        {"fetch('data:,a#b').then(r => r.text())", "a"},
        {"fetch('data:,a').then(r => [r.status, r.statusText, r.type, r.ok, r.redirected].join('|'))",
         "200|OK|basic|true|false"},
    });
}

TEST(WebFetchLocal, BlobUrls) {
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.u = URL.createObjectURL(new Blob(['bytes!'], { type: 'Text/X' })); globalThis.e = "
                    "URL.createObjectURL(new Blob(['']));"),
              "");
    expect_settled(f, {
        {"fetch(u).then(r => JSON.stringify([...r.headers]) + r.status + r.statusText + r.type)",
         "[[\"content-length\",\"6\"],[\"content-type\",\"text/x\"]]200OKbasic"},
        {"fetch(u).then(r => r.text())", "bytes!"},
        {"fetch(e).then(r => r.headers.get('content-type') === '')", "true"},
        {"fetch(u, { method: 'POST', body: 'x' })", "rejects: TypeError: Network request failed: no such blob"},
        {"fetch('blob:kiv://app/00000000000000000000000000000000')",
         "rejects: TypeError: Network request failed: no such blob"},
    });
}

// --- Engine requests ---

TEST(WebFetch, FailuresRejectAndNeverThrow) {
    FetchHost f;
    EXPECT_EQ(f.value("typeof fetch('http://[')"), "object");
    expect_settled(f, {
        {"fetch('http://[')", "rejects: TypeError: Invalid URL: http://["},
        {"fetch('ftp://a.example/')", "rejects: TypeError: Network request failed: unsupported URL scheme `ftp`"},
        {"(() => { const c = new AbortController(); c.abort('early'); return fetch('https://a.example/', { signal: c.signal }) })()",
         "rejects: early"},
    });
    EXPECT_EQ(f.take(), Lines{});
    EXPECT_EQ(f.value("fetch.length"), "1");
}

TEST(WebFetch, TheRequestGoesOutAsTheEngineWantsIt) {
    FetchHost f;
    f.start("a", "fetch('https://a.example/p?q=1#frag', { headers: { 'X-A': 'é' } })");
    f.start("b", "fetch('https://a.example/b', { method: 'post', body: '', headers: { accept: 'text/html' } })");
    f.start("c", "fetch('https://a.example/c', { method: 'PUT', body: 'payload', redirect: 'manual' })");
    EXPECT_EQ(f.take(), (Lines{"start 1 GET https://a.example/p?q=1", "start 2 POST https://a.example/b",
                               "start 3 PUT https://a.example/c body=payload nofollow"}));
    auto first = std::get<FetchOp::Start>(f.taken[0].kind).request;
    EXPECT_EQ(first.headers, (kiv_core::platform::Headers{{"x-a", "\xE9"}, {"accept", "*/*"}}));
    auto second = std::get<FetchOp::Start>(f.taken[1].kind).request;
    EXPECT_EQ(second.headers, (kiv_core::platform::Headers{{"accept", "text/html"}, {"content-type", "text/plain;charset=UTF-8"}}));
    EXPECT_FALSE(second.has_body());
}

TEST(WebFetch, HeadBodyAndEnd) {
    FetchHost f;
    f.start("r", "fetch('https://a.example/').then(async r => [r.status, r.statusText, r.url, r.type, r.redirected, "
                 "r.headers.get('x-b'), await r.text()].join('|'))");
    ASSERT_EQ(f.take(), Lines{"start 1 GET https://a.example/"});
    EXPECT_EQ(f.settled("r"), "pending");
    f.head(1, 200, {{"X-B", "caf\xE9"}}, true);
    f.data(1, "hel");
    f.data(1, "lo");
    f.end(1);
    EXPECT_EQ(f.settled("r"), "200|OK|https://net.example/final|basic|true|café|hello");
    // Events of a finished request, and of ids never started, are ignored.
    f.data(1, "late");
    f.head(77, 200);
    f.end(77);
    EXPECT_EQ(f.take(), Lines{});
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
}

TEST(WebFetch, NullBodiesAndIgnoredEvents) {
    FetchHost f;
    f.start("h", "fetch('https://a.example/', { method: 'HEAD' }).then(r => String(r.body))");
    f.start("n", "fetch('https://a.example/n').then(r => String(r.body) + r.status)");
    f.take();
    f.head(1, 200);
    f.data(1, "ignored");
    f.end(1);
    f.head(2, 204);
    f.head(2, 200);  // a second head is ignored
    f.end(2);
    EXPECT_EQ(f.settled("h"), "null");
    EXPECT_EQ(f.settled("n"), "null204");
    EXPECT_EQ(f.take(), Lines{});
}

TEST(WebFetch, RedirectModes) {
    FetchHost f;
    f.start("e", "fetch('https://a.example/', { redirect: 'error' })");
    f.start("m", "fetch('https://a.example/', { redirect: 'manual' }).then(r => r.status + r.type + r.headers.get('location'))");
    EXPECT_EQ(f.take(), (Lines{"start 1 GET https://a.example/ nofollow", "start 2 GET https://a.example/ nofollow"}));
    f.head(1, 302, {{"Location", "/x"}});
    f.head(2, 302, {{"Location", "/x"}});
    EXPECT_EQ(f.settled("e"), "rejects: TypeError: Network request failed: the response was a redirect and redirect is \"error\"");
    EXPECT_EQ(f.settled("m"), "302basic/x");
    EXPECT_EQ(f.take(), Lines{"cancel 1"});
}

TEST(WebFetch, EngineErrorsAndRefusals) {
    FetchHost f;
    f.start("a", "fetch('https://a.example/')");
    f.start("b", "fetch('https://b.example/').then(r => r.text())");
    f.start("c", "fetch('https://c.example/').catch(e => [e.message, e.code, e.permission, e.resource, Object.keys(e).join()].join('|'))");
    f.take();
    f.fail(1, "too many redirects");
    f.head(2, 200);
    f.fail(2, "connection reset");
    f.host->fetch_refused(3, "fetch GET https://c.example/ is not granted: add `c.example` to capabilities.network in kiv.json",
                          "https://c.example/");
    EXPECT_EQ(f.settled("a"), "rejects: TypeError: Network request failed: too many redirects");
    EXPECT_EQ(f.settled("b"), "rejects: TypeError: Network request failed: connection reset");
    EXPECT_EQ(f.settled("c"),
              "Network request failed: fetch GET https://c.example/ is not granted: add `c.example` to "
              "capabilities.network in kiv.json|ERR_ACCESS_DENIED|network|https://c.example/|code,permission,resource");
}

TEST(WebFetch, AbortingBeforeAndAfterTheEngineTookTheRequest) {
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.c1 = new AbortController(); globalThis.c2 = new AbortController(); "
                    "globalThis.c3 = new AbortController();"),
              "");
    f.start("a", "fetch('https://a.example/', { signal: c1.signal })");
    ASSERT_EQ(f.run("c1.abort('before')"), "");
    EXPECT_EQ(f.settled("a"), "rejects: before");
    EXPECT_EQ(f.take(), Lines{});

    f.start("b", "fetch('https://a.example/', { signal: c2.signal })");
    EXPECT_EQ(f.take(), Lines{"start 2 GET https://a.example/"});
    ASSERT_EQ(f.run("c2.abort('later'); c2.abort('again')"), "");
    EXPECT_EQ(f.settled("b"), "rejects: later");
    EXPECT_EQ(f.take(), Lines{"cancel 2"});

    // After the head the body errors with the reason.
    f.start("c", "fetch('https://a.example/', { signal: c3.signal }).then(r => { globalThis.resp = r; return 'ok' })");
    f.take();
    f.head(3, 200);
    f.data(3, "part");
    EXPECT_EQ(f.settled("c"), "ok");
    ASSERT_EQ(f.run("c3.abort('mid-body')"), "");
    EXPECT_EQ(f.local("resp.text()"), "rejects: mid-body");
    EXPECT_EQ(f.take(), Lines{"cancel 3"});
    f.data(3, "more");
    f.end(3);
    EXPECT_EQ(f.take(), Lines{});
}

TEST(WebFetch, FlowControlPausesOnceAndResumesOnThePull) {
    FetchHost f;
    f.start("r", "fetch('https://a.example/').then(r => { globalThis.resp = r; return 'ok' })");
    f.take();
    f.head(1, 200);
    EXPECT_EQ(f.settled("r"), "ok");
    ASSERT_EQ(f.run("globalThis.reader = resp.body.getReader()"), "");
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 40; ++i) f.data(1, chunk);  // 2.5 MiB unread
    EXPECT_EQ(f.take(), Lines{"pause 1 true"});
    // Reading until the queue is empty pulls again, which resumes the request.
    ASSERT_EQ(f.run("globalThis.got = 0; (async () => { for (let i = 0; i < 41; ++i) { const x = await reader.read(); "
                    "if (x.done) break; got += x.value.length; } })()"),
              "");
    EXPECT_EQ(f.value("got"), std::to_string(40 * chunk.size()));
    EXPECT_EQ(f.take(), Lines{"pause 1 false"});
    f.data(1, "tail");
    f.end(1);
    EXPECT_EQ(f.take(), Lines{});
}

TEST(WebFetch, CancellingTheBodyCancelsTheRequest) {
    FetchHost f;
    f.start("r", "fetch('https://a.example/').then(r => r.body.cancel('enough')).then(() => 'cancelled')");
    f.take();
    f.head(1, 200);
    EXPECT_EQ(f.settled("r"), "cancelled");
    EXPECT_EQ(f.take(), Lines{"cancel 1"});
    f.data(1, "after");
    f.end(1);
    EXPECT_EQ(f.take(), Lines{});
}

TEST(WebFetch, AResponseCollectedUnreadCancelsItsRequest) {
    FetchHost f;
    f.start("r", "fetch('https://a.example/').then(r => r.status)");
    f.take();
    f.head(1, 200);
    EXPECT_EQ(f.settled("r"), "200");
    f.data(1, "unread");
    f.host->collect_garbage();
    EXPECT_EQ(f.take(), Lines{"cancel 1"});
    f.data(1, "more");
    f.end(1);
    EXPECT_EQ(f.take(), Lines{});
    // A response whose body is being read is kept.
    f.start("k", "fetch('https://a.example/k').then(r => r.text())");
    f.take();
    f.head(2, 200);
    f.data(2, "kept");
    f.host->collect_garbage();
    EXPECT_EQ(f.take(), Lines{});
    f.end(2);
    EXPECT_EQ(f.settled("k"), "kept");
}

// The engine delivers a head before the end; an end without one fails the fetch instead of leaving
// it pending for good.
TEST(WebFetch, AnEndBeforeTheHeadFailsTheFetch) {
    FetchHost f;
    f.start("r", "fetch('https://a.example/')");
    f.take();
    f.end(1);
    EXPECT_EQ(f.settled("r"),
              "rejects: TypeError: Network request failed: the response ended before its head");
    f.head(1, 200);
    EXPECT_EQ(f.settled("r"),
              "rejects: TypeError: Network request failed: the response ended before its head");
    EXPECT_EQ(f.take(), Lines{});
}

// Responses dropped unread while their controller lives on: once their requests are cancelled,
// nothing of them stays behind, neither the abort algorithm on the request's own signal nor that
// signal on the controller's, so a long-lived controller does not grow with every dropped response.
TEST(WebFetch, ADroppedResponseTakesItsAbortAlgorithmOffTheSignal) {
    constexpr int COUNT = 1000;
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.c = new AbortController();"), "");
    f.host->collect_garbage();
    const uint64_t before = f.host->heap_usage().objects;
    ASSERT_EQ(f.run(fmt::format(
                  "for (let i = 0; i < {}; i++) fetch('https://a.example/' + i, {{ signal: c.signal }})"
                  ".then(r => r.status)",
                  COUNT)),
              "");
    ASSERT_EQ(f.take().size(), size_t(COUNT));
    for (int id = 1; id <= COUNT; ++id) f.head(uint32_t(id), 200);
    f.host->collect_garbage();
    EXPECT_EQ(f.take().size(), size_t(COUNT));
    f.host->collect_garbage();
    const uint64_t after = f.host->heap_usage().objects;
    EXPECT_LT(after, before + 50) << "objects before: " << before << ", after: " << after;
    // The signal still aborts, and nothing of the dropped requests runs.
    ASSERT_EQ(f.run("c.abort('late')"), "");
    EXPECT_EQ(f.take(), Lines{});
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
}

TEST(WebFetch, StreamedRequestBodies) {
    FetchHost f;
    ASSERT_EQ(f.run("globalThis.parts = ['one', 'two']; globalThis.s = new ReadableStream({ pull(c) { const p = "
                    "parts.shift(); if (p) c.enqueue(new TextEncoder().encode(p)); else c.close() } });"),
              "");
    f.start("r", "fetch('https://a.example/up', { method: 'POST', body: s, duplex: 'half' }).then(r => r.status)");
    EXPECT_EQ(f.take(), Lines{"start 1 POST https://a.example/up streamed"});
    EXPECT_EQ(f.value("s.locked"), "true");
    f.body_wanted(1);
    f.body_wanted(1);
    f.body_wanted(1);
    EXPECT_EQ(f.take(), (Lines{"send 1 one", "send 1 two", "finish 1"}));
    f.head(1, 201);
    f.end(1);
    EXPECT_EQ(f.settled("r"), "201");
    // A used stream is refused; a chunk that is no byte view fails the fetch.
    EXPECT_EQ(f.local("fetch('https://a.example/up', { method: 'POST', body: s, duplex: 'half' })"),
              "rejects: TypeError: the body stream is disturbed or locked");
    f.start("bad", "fetch('https://a.example/up', { method: 'POST', body: new ReadableStream({ pull(c) { c.enqueue('text') } }), duplex: 'half' })");
    EXPECT_EQ(f.take(), Lines{"start 2 POST https://a.example/up streamed"});
    f.body_wanted(2);
    EXPECT_EQ(f.settled("bad"), "rejects: TypeError: a request body chunk must be a Uint8Array");
    EXPECT_EQ(f.take(), Lines{"cancel 2"});
}

// --- Hostile sizes ---

TEST(WebFetch, ABodyLargerThanTheHeapLimitStopsAtTheLimit) {
    FetchHost f(std::string("https://app.example/"), 8ull << 20);
    f.start("r", "fetch('https://a.example/big').then(r => r.text()).catch(e => e.name + ': ' + e.message + ' ' + e.code)");
    f.take();
    f.head(1, 200);
    const std::string chunk(256 * 1024, 'z');
    for (int i = 0; i < 40; ++i) f.data(1, chunk);  // 10 MiB against an 8 MiB heap
    const std::string ended = f.settled("r");
    EXPECT_TRUE(ended.starts_with("RangeError: the body is larger than ") &&
                ended.ends_with(" bytes ERR_KIV_QUOTA_EXCEEDED"))
        << ended;
    EXPECT_EQ(f.take(), Lines{"cancel 1"});
}

TEST(WebFetch, HundredThousandHeaders) {
    FetchHost f;
    f.start("h", "fetch('https://a.example/').then(r => { let n = 0; r.headers.forEach(() => ++n); return n + '|' + "
                 "r.headers.get('h99999') })");
    f.start("over", "fetch('https://a.example/')");
    f.take();
    kiv_core::platform::Headers many;
    for (int i = 0; i < 100'000; ++i) many.emplace_back(fmt::format("H{}", i), "v");
    f.head(1, 200, many);
    many.emplace_back("one", "more");
    f.head(2, 200, many);
    f.end(1);
    EXPECT_EQ(f.settled("h"), "100000|v");
    EXPECT_EQ(f.settled("over"),
              "rejects: TypeError: Network request failed: the response has more than 100000 headers or 16777216 bytes "
              "of header text");
    EXPECT_EQ(f.take(), Lines{"cancel 2"});
}

TEST(WebFetch, HundredThousandChunks) {
    FetchHost f;
    f.start("c", "fetch('https://a.example/').then(r => r.text()).then(t => t.length)");
    f.take();
    f.head(1, 200);
    for (int i = 0; i < 100'000; ++i) f.data(1, "0123456789");
    f.end(1);
    EXPECT_EQ(f.settled("c"), "1000000");
}

}  // namespace
}  // namespace kiv_js::testing
