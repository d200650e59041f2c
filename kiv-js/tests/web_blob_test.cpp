// Blob, File and FormData as scripts use them, the multipart writer and reader, and blob URLs up to
// the image props the DOM runtime hands to the engine.

#include "kiv-js/tests/web_host.h"
#include "kiv-js/web/blob.h"

#include "kiv-core/ops/prop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace kiv_js::testing {
namespace {

namespace blob = web::blob;
using web::js::V;

std::string text_of(std::span<const uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
std::span<const uint8_t> bytes_of_text(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A bare context with the web globals: rows are whole scripts, and promise results are read after
// the jobs ran.
struct BlobVm : WebVm {
    // The settled value of a promise expression as text ("rejects: " and the reason for a rejection).
    std::string settled(std::string_view expression) {
        const std::string source = "globalThis.__settled = 'pending'; Promise.resolve(" + std::string(expression) +
                                   ").then(v => { __settled = String(v) }, e => { __settled = 'rejects: ' + e })";
        eval(source);
        drain();
        return text("__settled");
    }
};

void expect_rows(BlobVm& vm, std::initializer_list<ValueRow> rows) {
    for (const ValueRow& row : rows) EXPECT_EQ(vm.text(row.expression), row.expected) << row.expression;
}

// --- Blob ---

TEST(WebBlob, PartsEndingsAndTypes) {
    BlobVm f;
    expect_rows(f, {
        {"new Blob(['a\\r\\nb', '\\r']).size", "5"},
        {"new Blob(['a\\r\\nb', '\\r'], { endings: 'native' }).size", "4"},
        {"new Blob(['é']).size", "2"},
        {"new Blob([new Uint8Array([1, 2, 3, 4, 5]).subarray(1, 3)]).size", "2"},
        {"new Blob([new DataView(new ArrayBuffer(8), 2, 3), new ArrayBuffer(4)]).size", "7"},
        {"new Blob([new Blob(['ab\\r']), 'c'], { endings: 'native' }).size", "4"},
        {"new Blob([1, null, {}]).size", "20"},
        {"new Blob().size + '|' + new Blob(undefined, null).type", "0|"},
        {"new Blob([], { type: 'Text/HTML' }).type", "text/html"},
        {"new Blob([], { type: 'text/plain\\u0001' }).type", ""},
        {"new Blob([], { type: 'text/é' }).type", ""},
        {"new Blob(null)", "throws: TypeError: blobParts must be a sequence"},
        {"new Blob('abc')", "throws: TypeError: blobParts must be a sequence"},
        {"new Blob({})", "throws: TypeError: value is not iterable"},
        {"new Blob([], 5)", "throws: TypeError: options must be an object"},
        {"new Blob([], { endings: 'NATIVE' })", "throws: TypeError: invalid endings `NATIVE`"},
        {"const order = []; new Blob({ [Symbol.iterator]() { order.push('parts'); return [][Symbol.iterator]() } },"
         " { get endings() { order.push('endings') }, get lastModified() { order.push('modified') },"
         " get type() { order.push('type') } }); order.join()",
         "endings,modified,type,parts"},
        {"new Blob([], { get type() { throw new Error('type') } })", "throws: Error: type"},
        {"let closed = 0; const it = { [Symbol.iterator]() { return { next() { return { value: { toString() { throw new Error('part') } } } },"
         " return() { closed++; return {} } } } }; try { new Blob(it) } catch (e) { String(e) + ' ' + closed }",
         "Error: part 1"},
        {"Blob.length + ' ' + File.length + ' ' + Blob.prototype.slice.length", "0 2 0"},
        {"Object.getPrototypeOf(File.prototype) === Blob.prototype", "true"},
        {"Blob.prototype.stream.length", "0"},
        {"Blob.prototype.stream.call({})", "throws: TypeError: Illegal invocation: not a Blob"},
        {"Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get.call({})", "throws: TypeError: Illegal invocation: not a Blob"},
        {"class MyBlob extends Blob {}; new MyBlob(['x']) instanceof MyBlob", "true"},
    });
}

TEST(WebBlob, SlicesShareAndClamp) {
    BlobVm f;
    ASSERT_EQ(f.text("globalThis.ten = new Blob(['0123456789'], { type: 'text/plain' }); ten.size"), "10");
    const ValueRow reads[] = {
        {"ten.slice(-3)", "789"},
        {"ten.slice(5, 2)", ""},
        {"ten.slice(2.9, 4.1)", "23"},
        {"ten.slice(NaN, Infinity)", "0123456789"},
        {"ten.slice(-Infinity, -8)", "01"},
        {"ten.slice(undefined, 3)", "012"},
        {"ten.slice(2, 8).slice(1, 3)", "34"},
        {"ten.slice(2, 8).slice(-2)", "67"},
        {"ten.slice(8, 100).slice(-100, 1)", "8"},
    };
    for (const ValueRow& row : reads) EXPECT_EQ(f.settled(std::string(row.expression) + ".text()"), row.expected) << row.expression;
    expect_rows(f, {
        {"ten.slice(5, 2).size", "0"},
        {"ten.slice().type + '|' + ten.slice(0, 1, 'TEXT/Plain').type + '|' + ten.slice(0, 1, 'a/\\u00e9').type",
         "|text/plain|"},
        {"new File(['x'], 'n').slice() instanceof File", "false"},
        {"ten.slice({ valueOf() { throw new Error('start') } })", "throws: Error: start"},
        {"Blob.prototype.slice.call({}, 0)", "throws: TypeError: Illegal invocation: not a Blob"},
    });
}

TEST(WebBlob, SlicesOfSlicesShareOneContainer) {
    WebVm vm;
    web::js::V ten = vm.eval("globalThis.ten = new Blob(['0123456789']); ten");
    web::js::V inner_value = vm.eval("ten.slice(2, 8).slice(1, 3)");
    auto outer = blob::blob_of(vm.ctx, ten.get());
    auto inner = blob::blob_of(vm.ctx, inner_value.get());
    ASSERT_TRUE(outer && *outer && inner && *inner);
    EXPECT_TRUE((*inner)->container.same_bytes((*outer)->container));
    EXPECT_EQ((*inner)->start, 3u);
    EXPECT_EQ((*inner)->end, 5u);
    EXPECT_EQ(text_of((*inner)->bytes()), "34");
    web::js::V plain = vm.eval("({})");
    auto not_blob = blob::blob_of(vm.ctx, plain.get());
    EXPECT_TRUE(not_blob && !*not_blob);
}

TEST(WebBlob, ReadersSettleAtOnceAndRejectForeignReceivers) {
    BlobVm f;
    ASSERT_EQ(f.text("globalThis.b = new Blob([new Uint8Array([0xEF, 0xBB, 0xBF, 0x41, 0xFF, 0x42])]); b.size"), "6");
    const ValueRow rows[] = {
        {"b.text().then(t => Array.from(t, c => c.codePointAt(0).toString(16)).join(' '))", "feff 41 fffd 42"},
        {"b.bytes().then(u => u.constructor.name + ':' + u.join(','))", "Uint8Array:239,187,191,65,255,66"},
        {"b.arrayBuffer().then(a => a.constructor.name + ':' + a.byteLength)", "ArrayBuffer:6"},
        {"b.slice(3, 4).bytes().then(u => { u[0] = 9; return b.bytes() }).then(u => 'kept ' + u[3])", "kept 65"},
        {"Blob.prototype.text.call({})", "rejects: TypeError: Illegal invocation: not a Blob"},
        {"Blob.prototype.bytes.call(new FormData())", "rejects: TypeError: Illegal invocation: not a Blob"},
        {"Blob.prototype.arrayBuffer.call(5)", "rejects: TypeError: Illegal invocation: not a Blob"},
        {"new Blob().text().then(t => t.length)", "0"},
        // A stream hands the whole content over as one chunk, then closes; an empty blob gives none.
        {"(async () => { const chunks = []; for await (const c of b.slice(1, 5).stream()) chunks.push(c.constructor.name + ':' + c.join(',')); return chunks.join('|') })()",
         "Uint8Array:187,191,65,255"},
        {"(async () => { const r = new Blob().stream().getReader(); return JSON.stringify(await r.read()) })()", "{\"done\":true}"},
    };
    for (const ValueRow& row : rows) EXPECT_EQ(f.settled(row.expression), row.expected) << row.expression;
    // The promise is settled when the call returns: a reaction sees it at the first job.
    EXPECT_EQ(f.text("globalThis.seen = 'no'; b.text().then(() => { seen = 'yes' }); 'queued'"), "queued");
    JSContext* job_ctx = nullptr;
    ASSERT_EQ(JS_ExecutePendingJob(f.rt, &job_ctx), 1);
    EXPECT_EQ(f.text("seen"), "yes");
}

TEST(WebFile, NamesAndModificationTimes) {
    BlobVm f;
    const double before = kiv_core::time::unix_ms();
    expect_rows(f, {
        {"const file = new File(['abc'], 'a.txt', { type: 'Text/Plain', lastModified: 1.9 });"
         " [file.name, file.size, file.type, file.lastModified, JSON.stringify(file.webkitRelativePath)].join()",
         "a.txt,3,text/plain,1,\"\""},
        {"new File([], 'x', { lastModified: -1.9 }).lastModified", "-1"},
        {"new File([], 'x', { lastModified: 'soon' }).lastModified", "NaN"},
        {"new File([], 'x', { lastModified: -Infinity }).lastModified", "-Infinity"},
        {"new File([], { toString() { return 'named' } }).name", "named"},
        {"Number.isInteger(new File([], 'x').lastModified)", "true"},
        {"new File(['a'])", "throws: TypeError: File needs bits and a name"},
        {"new File([], 'x', { lastModified: Symbol() })", "throws: TypeError: cannot convert symbol to number"},
        {"new File([], 'x') instanceof Blob", "true"},
        {"Object.getOwnPropertyDescriptor(File.prototype, 'name').get.call(new Blob())",
         "throws: TypeError: Illegal invocation: not a File"},
    });
    const double now = std::stod(f.text("new File([], 'x').lastModified"));
    EXPECT_GE(now, std::trunc(before));
}

TEST(WebBlob, SizesAreBoundedBeforeBytesAreCopied) {
    host::HostOptions options;
    options.heap_limit = 8u << 20;
    auto made = host::Host::with_options(std::move(options));
    ASSERT_TRUE(made);
    auto& host = **made;
    auto value = [&](std::string_view expression) {
        std::string source = "(() => { let out; try { out = String((() => { " + std::string(expression) +
                             " })()); } catch (e) { out = String(e) + ' ' + e.code; } throw out; })()";
        auto result = host.eval_script("value.js", source);
        return result ? std::string("<no value>") : result.error();
    };
    EXPECT_EQ(value("globalThis.a = new Uint8Array(3 << 20); return new Blob([a, a]).size"), "6291456");
    EXPECT_EQ(value("return new Blob([a, a, a])"), "RangeError: Blob: the size 9437184 is over the VM's 8388608-byte limit ERR_OUT_OF_RANGE");
    EXPECT_EQ(value("const two = new Blob([a, a]); return new Blob([two, two])"),
              "RangeError: Blob: the size 12582912 is over the VM's 8388608-byte limit ERR_OUT_OF_RANGE");
    // A hostile part count costs time only: 100,000 parts make one blob.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(value("return new Blob(Array.from({ length: 100000 }, (_, i) => i % 10)).size"), "100000");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("100,000 blob parts: %lld ms\n", static_cast<long long>(ms));
}

// --- FormData ---

TEST(WebFormData, EntriesAndValueConversions) {
    BlobVm f;
    expect_rows(f, {
        {"const fd = new FormData(); fd.append('a', 1); fd.append('b', new Blob(['xy'], { type: 'text/plain' }));"
         " const got = fd.get('b'); [got instanceof File, got.name, got.type, got.size, Number.isInteger(got.lastModified)].join()",
         "true,blob,text/plain,2,true"},
        {"const file = new File(['q'], 'q.txt', { lastModified: 42 }); fd.append('c', file); fd.get('c') === file", "true"},
        {"fd.append('d', file, 'renamed.txt'); const d = fd.get('d'); [d === file, d.name, d.lastModified, d.size].join()",
         "false,renamed.txt,42,1"},
        {"fd.append('e', new Blob(['z']), 'z.bin'); fd.get('e').name", "z.bin"},
        {"fd.get('a') + typeof fd.get('a') + fd.get('missing')", "1stringnull"},
        {"fd.append('a', 'two'); fd.append('a', 'three'); fd.getAll('a').join()", "1,two,three"},
        {"fd.set('a', 'one'); [...fd.keys()].join()", "a,b,c,d,e"},
        {"fd.getAll('a').join()", "one"},
        {"fd.set('new', 'x'); fd.delete('b'); [...fd.keys()].join() + ' ' + fd.has('b') + fd.has('new')", "a,c,d,e,new falsetrue"},
        {"fd.append()", "throws: TypeError: a name and a value are required"},
        {"fd.append('x', 'text', 'name.txt')", "throws: TypeError: a filename needs a Blob value"},
        {"fd.set('a', { toString() { throw new Error('value') } })", "throws: Error: value"},
        {"fd.getAll('a').join()", "one"},
        {"new FormData(null)", "throws: TypeError: FormData has no form elements here"},
        {"new FormData(undefined).has('x')", "false"},
        {"fd.has()", "false"},
        {"fd.append(undefined, 'u'); fd.get()", "u"},
        {"FormData.prototype.get.call(new URLSearchParams(), 'x')", "throws: TypeError: Illegal invocation: not a FormData"},
        {"FormData.prototype.get.call(5, { toString() { throw new Error('first') } })", "throws: Error: first"},
        {"fd.forEach(5)", "throws: TypeError: the callback is not a function"},
        {"[...fd].map(([k, v]) => k + '=' + (typeof v === 'string' ? v : v.name)).join('&')",
         "a=one&c=q.txt&d=renamed.txt&e=z.bin&new=x&undefined=u"},
    });
}

TEST(WebFormData, IteratorsSnapshotAndForEachFollowsTheLiveList) {
    BlobVm f;
    expect_rows(f, {
        {"const fd = new FormData(); fd.append('a', '1'); fd.append('b', '2'); const it = fd.values(); fd.append('c', '3');"
         " [...it].join()",
         "1,2"},
        {"const seen = []; fd.forEach(function (v, k, owner) { seen.push(k + v + (owner === fd) + this.tag);"
         " if (k === 'a') { fd.append('d', '4'); fd.delete('b') } }, { tag: '!' }); seen.join(' ')",
         "a1true! c3true! d4true!"},
        {"let n = 0; try { fd.forEach(() => { n++; throw new Error('stop') }) } catch (e) { String(e) + n }", "Error: stop1"},
        {"set = (fd) => { fd.append('x', '1'); fd.append('y', '2'); fd.append('x', '3'); fd.append('x', '4'); fd.set('x', '5');"
         " return [...fd].join(' ') }; set(new FormData())",
         "x,5 y,2"},
    });
}

TEST(WebFormData, ListsAreBounded) {
    BlobVm f;
    // 100,000 entries fit; the limit is a million entries or 64 MiB of text.
    expect_rows(f, {
        {"const fd = new FormData(); for (let i = 0; i < 100000; i++) fd.append('k', 'v'); fd.getAll('k').length", "100000"},
        {"const big = 'x'.repeat(33 << 20); const g = new FormData(); g.append('a', big); try { g.append('b', big) } catch (e) { String(e) }",
         "RangeError: FormData holds at most 1000000 entries and 67108864 bytes of text"},
    });
}

// --- Multipart ---

struct MultipartVm : WebVm {
    V global_value(const char* name) {
        V global = V::take(ctx, JS_GetGlobalObject(ctx));
        return V::take(ctx, JS_GetPropertyStr(ctx, global.get(), name));
    }
};

TEST(WebMultipart, WritesEntriesWithEscapesAndNewlines) {
    MultipartVm vm;
    ASSERT_EQ(vm.text("globalThis.fd = new FormData(); fd.append('a\"b\\nc', 'x\\ny\\r\\nz\\r');"
                      "fd.append('f', new File(['raw\\n'], 'line\\n\"q\".txt'));"
                      "fd.append('t', new File(['<p>'], 'p.html', { type: 'text/html' })); 'ok'"),
              "ok");
    V fd = vm.global_value("fd");
    auto encoded = blob::encode_multipart(vm.ctx, fd.get());
    ASSERT_TRUE(encoded);
    const std::string type = encoded->content_type;
    ASSERT_EQ(type.substr(0, 30), "multipart/form-data; boundary=");
    const std::string boundary = type.substr(30);
    ASSERT_EQ(boundary.size(), 43u);
    EXPECT_EQ(boundary.substr(0, 19), "----kivFormBoundary");
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 19), std::string::npos);
    std::string body = text_of(encoded->body);
    for (size_t at; (at = body.find(boundary)) != std::string::npos;) body.replace(at, boundary.size(), "B");
    EXPECT_EQ(body,
              "--B\r\nContent-Disposition: form-data; name=\"a%22b%0D%0Ac\"\r\n\r\nx\r\ny\r\nz\r\n\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"line%0A%22q%22.txt\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\nraw\n\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"t\"; filename=\"p.html\"\r\nContent-Type: text/html\r\n\r\n<p>\r\n"
              "--B--\r\n");
    // Two writes get two boundaries.
    auto again = blob::encode_multipart(vm.ctx, fd.get());
    ASSERT_TRUE(again);
    EXPECT_NE(again->content_type, type);
    // An empty list writes only the closing line; a foreign value is refused.
    ASSERT_EQ(vm.text("globalThis.empty = new FormData(); 'ok'"), "ok");
    V empty = vm.global_value("empty");
    auto closing = blob::encode_multipart(vm.ctx, empty.get());
    ASSERT_TRUE(closing);
    EXPECT_EQ(text_of(closing->body), "--" + closing->content_type.substr(30) + "--\r\n");
    EXPECT_FALSE(blob::encode_multipart(vm.ctx, JS_NULL));
    EXPECT_EQ(vm.exception(), "TypeError: Illegal invocation: not a FormData");
}

TEST(WebMultipart, RoundTripKeepsTextsFilesAndTypes) {
    MultipartVm vm;
    ASSERT_EQ(vm.text("globalThis.fd = new FormData(); fd.append('name', 'Zoë\\nline'); fd.append('empty', '');"
                      "fd.append('pic', new File([new Uint8Array([0, 13, 10, 45, 45, 255])], 'p%0A.bin', { type: 'Image/PNG' }));"
                      "fd.append('plain', new Blob(['b']), 'b.txt'); 'ok'"),
              "ok");
    V fd = vm.global_value("fd");
    auto encoded = blob::encode_multipart(vm.ctx, fd.get());
    ASSERT_TRUE(encoded);
    auto boundary = blob::header_param(encoded->content_type, "boundary");
    ASSERT_TRUE(boundary);
    auto entries = blob::parse_multipart(vm.ctx, encoded->body, *boundary);
    ASSERT_TRUE(entries && *entries);
    auto made = blob::new_form_data(vm.ctx, std::move(**entries));
    ASSERT_TRUE(made);
    vm.set_global("back", std::move(*made));
    EXPECT_EQ(vm.text("[...back].map(([k, v]) => typeof v === 'string' ? k + '=' + JSON.stringify(v)"
                      " : k + ':' + v.name + ':' + v.type + ':' + v.size + ':' + (v instanceof File)).join(' ')"),
              "name=\"Zoë\\r\\nline\" empty=\"\" pic:p%0A.bin:image/png:6:true plain:b.txt:application/octet-stream:1:true");
    EXPECT_EQ(vm.text("let bytes; back.get('pic').bytes().then(b => bytes = b.join()); bytes"), "undefined");
    vm.drain();
    EXPECT_EQ(vm.text("bytes"), "0,13,10,45,45,255");
}

struct MultipartRow {
    const char* body;
    const char* expected;  // entries as name=value or name:file:type:bytes, or "malformed"
};

std::string describe_read(std::string_view body) {
    auto read = blob::read_multipart(bytes_of_text(body), "XX");
    if (!read) return read.error() == blob::MultipartRefusal::Malformed ? "malformed" : "too many";
    std::string out;
    for (const auto& entry : *read) {
        if (!out.empty()) out += " ";
        if (const auto* text = std::get_if<std::string>(&entry.value))
            out += entry.name + "=" + *text;
        else {
            const auto& file = std::get<blob::ReadFile>(entry.value);
            out += entry.name + ":" + file.name + ":" + file.type + ":" + text_of(file.bytes);
        }
    }
    return out;
}

TEST(WebMultipart, ReadsPartsAndRefusesMalformedBodies) {
    const MultipartRow rows[] = {
        {"preamble\r\n--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XX--\r\nepilogue", "a=1"},
        {"--XX\r\ncontent-DISPOSITION: form-data; name=x; filename=\"a.txt\"\r\nContent-Type:  Text/Plain \r\n\r\nhi\r\n--XX--",
         "x:a.txt:text/plain:hi"},
        {"--XX\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n\"\r\n\r\nraw\r\n--XX--", "f:n::raw"},
        {"--XX\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n\"\r\nContent-Type: t\x01/x\r\n\r\n\r\n--XX--", "f:n::"},
        {"--XX\r\nX-Other: 1\r\nno colon here\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\xFF\r\n--XX--",
         "a=\xEF\xBF\xBD"},
        {"--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XX\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n"
         "two\r\nlines\r\n--XX--",
         "a=1 b=two\r\nlines"},
        {"--XX\r\nContent-Disposition: form-data; name=\"a%22\"\r\n\r\n\r\n--XX--", "a%22="},
        {"--XX\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nv\r\n--XX--", "b=v"},
        {"--XX--", ""},
        {"no delimiter", "malformed"},
        {"--XX", "malformed"},
        {"--XX-", "malformed"},
        {"--XXab", "malformed"},
        {"--XX\r\nContent-Disposition: form-data\r\n\r\nv\r\n--XX--", "malformed"},
        {"--XX\r\nContent-Disposition: form-data; flag; name=\"a\"\r\n\r\nv\r\n--XX--", "malformed"},
        {"--XX\r\nContent-Disposition: form-data; name=\"a\"\r\nv\r\n--XX--", "malformed"},
        {"--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv --XX--", "malformed"},
        {"--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XX", "malformed"},
    };
    for (const MultipartRow& row : rows) EXPECT_EQ(describe_read(row.body), row.expected) << row.body;
}

TEST(WebMultipart, HeaderParameters) {
    struct Row {
        const char* value;
        const char* key;
        const char* expected;
    };
    const Row rows[] = {
        {"multipart/form-data; boundary=abc", "boundary", "abc"},
        {"multipart/form-data;BOUNDARY = \"a b\" ", "boundary", "a b"},
        {"form-data; name=\"x\"; filename=\"a.txt\"", "filename", "a.txt"},
        {"form-data; name=\"x;y\"", "name", "\"x"},
        {"form-data; name=\"", "name", "\""},
        {"form-data; name=\"open", "name", "\"open"},
        {"form-data; name=\"a\\\"b\"", "name", "a\\\"b"},
        {"name=x", "name", "<none>"},
        {"form-data; flag; name=x", "name", "<none>"},
        {"form-data; other=1", "name", "<none>"},
        {"form-data; name=", "name", ""},
    };
    for (const Row& row : rows) {
        auto found = blob::header_param(row.value, row.key);
        EXPECT_EQ(found.value_or("<none>"), row.expected) << row.value;
    }
}

TEST(WebMultipart, HostileBodiesAreBounded) {
    std::string body;
    for (int i = 0; i < 100000; ++i) body += "--XX\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n";
    body += "--XX--\r\n";
    MultipartVm vm;
    const auto start = std::chrono::steady_clock::now();
    auto entries = blob::parse_multipart(vm.ctx, bytes_of_text(body), "XX");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(entries && *entries);
    EXPECT_EQ((*entries)->size(), 100000u);
    std::printf("a multipart body of 100,000 fields (%zu bytes) read in %lld ms\n", body.size(), static_cast<long long>(ms));
    auto made = blob::new_form_data(vm.ctx, std::move(**entries));
    ASSERT_TRUE(made);

    // Past the part limit the reader stops with its own refusal, before it makes the entry.
    std::string tiny;
    const std::string part = "--XX\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n";
    tiny.reserve(part.size() * (blob::MAX_MULTIPART_PARTS + 1) + 8);
    for (size_t i = 0; i <= blob::MAX_MULTIPART_PARTS; ++i) tiny += part;
    tiny += "--XX--";
    auto refused = blob::read_multipart(bytes_of_text(tiny), "XX");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), blob::MultipartRefusal::TooManyParts);
    EXPECT_FALSE(blob::parse_multipart(vm.ctx, bytes_of_text(tiny), "XX"));
    EXPECT_EQ(vm.exception(), "RangeError: the multipart body has more than 1000000 parts");
}

// --- Blob URLs ---

TEST(WebBlobUrls, CreateResolveAndRevoke) {
    MultipartVm vm;
    ASSERT_EQ(vm.text("globalThis.b = new Blob(['0123456789'], { type: 'image/png' });"
                      "globalThis.u1 = URL.createObjectURL(b); globalThis.u2 = URL.createObjectURL(b); 'ok'"),
              "ok");
    const std::string u1 = vm.text("u1");
    const std::string u2 = vm.text("u2");
    EXPECT_NE(u1, u2);
    EXPECT_EQ(u1.size(), 15u + 32u);
    EXPECT_EQ(u1.substr(0, 15), "blob:kiv://app/");
    EXPECT_EQ(u1.find_first_not_of("0123456789abcdef", 15), std::string::npos);

    auto found = blob::resolve_blob_url(vm.ctx, u1 + "#frag");
    ASSERT_TRUE(found);
    EXPECT_EQ(text_of(found->bytes()), "0123456789");
    EXPECT_EQ(found->type, "image/png");
    EXPECT_FALSE(blob::resolve_blob_url(vm.ctx, u1 + "x"));
    // Revoking with the fragment leaves the entry; revoking twice is harmless.
    EXPECT_EQ(vm.text("URL.revokeObjectURL(u1 + '#frag')"), "undefined");
    EXPECT_TRUE(blob::resolve_blob_url(vm.ctx, u1));
    EXPECT_EQ(vm.text("URL.revokeObjectURL(u1); URL.revokeObjectURL(u1); URL.revokeObjectURL('blob:none')"), "undefined");
    EXPECT_FALSE(blob::resolve_blob_url(vm.ctx, u1));
    EXPECT_FALSE(blob::resolve_image_url(vm.ctx, u1));
    EXPECT_TRUE(blob::resolve_blob_url(vm.ctx, u2));
    // The script object may go; its URL keeps the bytes.
    EXPECT_EQ(vm.text("b = null; 'gone'"), "gone");
    JS_RunGC(vm.rt);
    EXPECT_TRUE(blob::resolve_blob_url(vm.ctx, u2));

    EXPECT_EQ(vm.text("URL.createObjectURL('blob')"), "throws: TypeError: createObjectURL needs a Blob");
    EXPECT_EQ(vm.text("URL.createObjectURL(new FormData())"), "throws: TypeError: createObjectURL needs a Blob");
    EXPECT_EQ(vm.text("URL.createObjectURL.length + ' ' + URL.revokeObjectURL.length"), "1 1");
    EXPECT_EQ(vm.text("URL.revokeObjectURL({ toString() { throw new Error('url') } })"), "throws: Error: url");
    EXPECT_EQ(vm.text("URL.createObjectURL(new File(['f'], 'f.txt')).startsWith('blob:kiv://app/')"), "true");
}

TEST(WebBlobUrls, ImageSourcesCarryTheBlobBytesWithoutCopies) {
    MultipartVm vm;
    ASSERT_EQ(vm.text("globalThis.whole = new Blob(['PNGBYTES'], { type: 'image/png' });"
                      "globalThis.uw = URL.createObjectURL(whole); globalThis.us = URL.createObjectURL(whole.slice(3, 8, 'image/png'));"
                      "'ok'"),
              "ok");
    const std::string uw = vm.text("uw");
    const std::string us = vm.text("us");
    auto first = blob::resolve_image_url(vm.ctx, uw);
    ASSERT_TRUE(first && first->data);
    auto blob_record = blob::resolve_blob_url(vm.ctx, uw);
    ASSERT_TRUE(blob_record);
    // A whole blob hands its container itself to the image.
    EXPECT_TRUE(first->data->same_bytes(blob_record->container));
    EXPECT_EQ(first->uri.view().substr(0, 23), "data:image/png;kiv-key=");
    auto second = blob::resolve_image_url(vm.ctx, uw + "#again");
    ASSERT_TRUE(second && second->data);
    EXPECT_TRUE(second->data->same_bytes(*first->data));
    EXPECT_EQ(second->uri, first->uri);
    // A slice's image holds exactly its range, made once and reused.
    auto slice = blob::resolve_image_url(vm.ctx, us);
    ASSERT_TRUE(slice && slice->data);
    EXPECT_EQ(text_of(slice->data->bytes()), "BYTES");
    auto slice_again = blob::resolve_image_url(vm.ctx, us);
    EXPECT_TRUE(slice_again->data->same_bytes(*slice->data));
    EXPECT_FALSE(blob::resolve_image_url(vm.ctx, "https://example.com/a.png"));
    EXPECT_FALSE(blob::resolve_image_url(vm.ctx, "blob:kiv://app/0000"));
}

TEST(WebBlobUrls, ImagePropsTakeTheBytesOnTheDomPath) {
    WebHost f;
    ASSERT_EQ(f.bundle(R"(
        import { element, prop } from "kiv:rt";
        const img = element("image"), other = element("image");
        globalThis.u = URL.createObjectURL(new Blob(["IMG"], { type: "image/png" }));
        prop(img, "src", u + "#frag");
        prop(img, "placeholder", { url: u, size: { width: 4, height: 3 } });
        prop(other, "src", "blob:kiv://app/unknown");
        globalThis.keep = [img, other];
    )"),
              "");
    std::vector<kiv_core::ops::Op> ops;
    f.host->take_ops(ops);
    std::vector<const kiv_core::ops::ImageSource*> sources;
    for (const kiv_core::ops::Op& op : ops) {
        const auto* set = std::get_if<kiv_core::ops::op::SetProp>(&op);
        if (!set) continue;
        if (const auto* src = set->prop->get_if<kiv_core::ops::prop::Src>()) {
            if (src->value) sources.push_back(&*src->value);
        } else if (const auto* image = set->prop->get_if<kiv_core::ops::prop::Image>()) {
            if (const auto* placeholder = image->value.get_if<kiv_core::ops::image_prop::Placeholder>())
                if (placeholder->value) sources.push_back(&*placeholder->value);
        }
    }
    ASSERT_EQ(sources.size(), 3u);
    for (int i : {0, 1}) {
        ASSERT_TRUE(sources[i]->data) << i;
        EXPECT_EQ(text_of(sources[i]->data->bytes()), "IMG");
        EXPECT_EQ(sources[i]->uri.view().substr(0, 23), "data:image/png;kiv-key=");
    }
    // The placeholder keeps the size its object gave; both props share the one image of the URL.
    EXPECT_TRUE(sources[1]->size.has_value());
    EXPECT_TRUE(sources[0]->data->same_bytes(*sources[1]->data));
    // A URL that names no blob is left for the image loader as written.
    EXPECT_FALSE(sources[2]->data);
    EXPECT_EQ(sources[2]->uri.view(), "blob:kiv://app/unknown");
}

}  // namespace
}  // namespace kiv_js::testing
