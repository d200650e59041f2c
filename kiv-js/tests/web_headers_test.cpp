// The Headers class as scripts use it: names and values checked and normalised, combining, set,
// the byte-string rule, initialisers, the immutable guard, sorted iteration and its bounds.

#include "kiv-js/tests/web_host.h"
#include "kiv-js/web/data_url.h"
#include "kiv-js/web/headers.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_js::testing {
namespace {

namespace fetch = web::fetch;

void expect_header_rows(WebVm& vm, std::initializer_list<ValueRow> rows) {
    for (const ValueRow& row : rows) EXPECT_EQ(vm.text(row.expression), row.expected) << row.expression;
}

TEST(WebHeaders, NamesValuesAndCombining) {
    WebVm vm;
    expect_header_rows(vm, {
        {"const h = new Headers(); h.append('Content-Type', ' text/html\\t'); JSON.stringify([...h])",
         "[[\"content-type\",\"text/html\"]]"},
        {"h.get('CONTENT-type') + '|' + h.has('content-TYPE') + '|' + h.get('missing')", "text/html|true|null"},
        {"const c = new Headers(); c.append('a', '1'); c.append('A', '2'); c.get('a')", "1, 2"},
        {"c.append('b', 'x'); c.append('a', '9'); c.set('a', '3'); JSON.stringify([...c])", "[[\"a\",\"3\"],[\"b\",\"x\"]]"},
        {"const o = new Headers(); o.append('b', '1'); o.append('a', '2'); o.append('b', '3'); JSON.stringify([...o])",
         "[[\"a\",\"2\"],[\"b\",\"1, 3\"]]"},
        {"const k = new Headers([['Set-Cookie', 'x=1'], ['set-cookie', 'y=2'], ['a', '0']]);"
         " JSON.stringify([k.getSetCookie(), [...k], k.get('set-cookie')])",
         "[[\"x=1\",\"y=2\"],[[\"a\",\"0\"],[\"set-cookie\",\"x=1\"],[\"set-cookie\",\"y=2\"]],\"x=1, y=2\"]"},
        {"const e = new Headers(); e.append('v', '\u00e9'); e.get('v') === '\u00e9'", "true"},
        {"e.append('v', '\u20ac')", "throws: TypeError: a header must be a ByteString"},
        {"e.append('\u20ac', 'x')", "throws: TypeError: a header must be a ByteString"},
        {"e.append('bad name', '\u20ac')", "throws: TypeError: a header must be a ByteString"},
        {"e.append('x', 'a\\nb')", "throws: TypeError: Invalid header value for \"x\""},
        {"e.append('x', 'a\\0b')", "throws: TypeError: Invalid header value for \"x\""},
        {"e.append('x', '\\n'); JSON.stringify(e.get('x'))", "\"\""},
        {"e.append('', 'v')", "throws: TypeError: Invalid header name: \"\""},
        {"e.append('Bad Name', 'v')", "throws: TypeError: Invalid header name: \"Bad Name\""},
        {"e.append(\"!#$%&'*+-.^_`|~Az09\", 'ok'); e.has(\"!#$%&'*+-.^_`|~az09\")", "true"},
        {"e.get() + '|' + e.has()", "null|false"},
        {"e.append('only'); e.get('only')", "undefined"},
        {"e.delete('v'); e.delete('nothing'); e.has('v')", "false"},
        {"e.delete('a b')", "throws: TypeError: Invalid header name: \"a b\""},
        {"e.get('a b')", "throws: TypeError: Invalid header name: \"a b\""},
        {"Headers.prototype.get.call(new URLSearchParams(), 'x')", "throws: TypeError: Illegal invocation: not a Headers"},
        {"Headers.length + ' ' + Headers.prototype.append.length + ' ' + Headers.prototype.getSetCookie.length", "0 2 0"},
    });
}

TEST(WebHeaders, Initialisers) {
    WebVm vm;
    expect_header_rows(vm, {
        {"JSON.stringify([...new Headers({ 'X-A': 1, b: 'two' })])", "[[\"b\",\"two\"],[\"x-a\",\"1\"]]"},
        {"JSON.stringify([...new Headers({ [Symbol.iterator]: 5, z: 'record' })])",
         "throws: TypeError: the init's Symbol.iterator is not a function"},
        {"const src = new Headers([['a', '1']]); const copy = new Headers(src); src.append('b', '2'); JSON.stringify([...copy])",
         "[[\"a\",\"1\"]]"},
        {"class MyHeaders extends Headers {}; new Headers(new MyHeaders([['m', '1']])).get('m')", "1"},
        {"new Headers(null)", "throws: TypeError: HeadersInit must be an object"},
        {"new Headers('a: b')", "throws: TypeError: HeadersInit must be an object"},
        {"new Headers([['a', 'b', 'c']])", "throws: TypeError: Each header pair must have two items"},
        {"let converted = 0; try { new Headers([[{ toString() { converted++; return 'a' } }]]) } catch (e) { String(e) + converted }",
         "TypeError: Each header pair must have two items1"},
        {"new Headers([5])", "throws: TypeError: value is not iterable"},
        {"new Headers([{ [Symbol.iterator]() { return 1 } }])", "throws: TypeError: iterator is not an object"},
        {"new Headers({ [Symbol.iterator]() { return { next() { return 1 } } } })",
         "throws: TypeError: iterator result is not an object"},
        {"new Headers([['a b', 'v']])", "throws: TypeError: Invalid header name: \"a b\""},
        {"let closes = []; const pair = { [Symbol.iterator]() { return { next() { return { value: { toString() { throw new Error('item') } } } },"
         " return() { closes.push('inner') } } } };"
         " const outer = { [Symbol.iterator]() { let n = 0; return { next() { return n++ ? { done: true } : { value: pair } },"
         " return() { closes.push('outer') } } } };"
         " try { new Headers(outer) } catch (e) { String(e) + ' ' + closes.join() }",
         "Error: item inner,outer"},
        {"new Headers({ a: '\u20ac' })", "throws: TypeError: a header must be a ByteString"},
    });
}

TEST(WebHeaders, IterationSnapshotsAndForEachSeesChanges) {
    WebVm vm;
    expect_header_rows(vm, {
        {"const h = new Headers([['b', '1']]); const it = h.keys(); h.append('a', '2'); [...it].join()", "b"},
        {"[...h.values()].join('|') + ' ' + (h[Symbol.iterator]().next().value.join('='))", "2|1 a=2"},
        {"const seen = []; h.forEach(function (v, k, owner) { seen.push(k + '=' + v + (owner === h) + this.t);"
         " if (k === 'a') h.append('z', 'last') }, { t: '!' }); seen.join(' ')",
         "a=2true! b=1true! z=lasttrue!"},
        {"h.forEach(1)", "throws: TypeError: the callback is not a function"},
        {"Headers.prototype.forEach.call({}, 1)", "throws: TypeError: the callback is not a function"},
        {"Headers.prototype.forEach.call({}, () => {})", "throws: TypeError: Illegal invocation: not a Headers"},
    });
}

// The list-like classes (headers, form data, search parameters) walk their pairs with enumerable
// `forEach`, `entries`, `keys` and `values`; `[Symbol.iterator]` is `entries` itself and is not
// enumerable, so a for-in over an instance lists the walking methods.
TEST(WebHeaders, ListLikeClassesWalkTheirPairsWithEnumerableMethods) {
    WebVm vm;
    const std::string flags = "d => [d.writable, d.enumerable, d.configurable].join('/')";
    for (const char* name : {"Headers", "FormData", "URLSearchParams"}) {
        SCOPED_TRACE(name);
        const std::string proto = std::string(name) + ".prototype";
        EXPECT_EQ(vm.text("['forEach', 'entries', 'keys', 'values'].map(n => (" + flags + ")(Object.getOwnPropertyDescriptor(" +
                          proto + ", n))).join(' ')"),
                  "true/true/true true/true/true true/true/true true/true/true");
        EXPECT_EQ(vm.text("(" + flags + ")(Object.getOwnPropertyDescriptor(" + proto + ", Symbol.iterator))"),
                  "true/false/true");
        EXPECT_EQ(vm.text(proto + "[Symbol.iterator] === " + proto + ".entries"), "true");
        EXPECT_EQ(vm.text("(() => { const seen = []; for (const k in new " + std::string(name) +
                          "()) if (['forEach', 'entries', 'keys', 'values'].includes(k)) seen.push(k); return seen.join(); })()"),
                  "forEach,entries,keys,values");
    }
}

TEST(WebHeaders, ImmutableHeadersRefuseChanges) {
    WebVm vm;
    auto made = fetch::new_headers(vm.ctx, {{"content-type", "text/plain"}}, true);
    ASSERT_TRUE(made);
    vm.set_global("fixed", std::move(*made));
    expect_header_rows(vm, {
        {"fixed.get('Content-Type') + ' ' + fixed.has('content-type')", "text/plain true"},
        {"fixed.append('a', 'b')", "throws: TypeError: the headers are immutable"},
        {"fixed.set('a', 'b')", "throws: TypeError: the headers are immutable"},
        {"fixed.delete('content-type')", "throws: TypeError: the headers are immutable"},
        {"fixed.delete('bad name')", "throws: TypeError: Invalid header name: \"bad name\""},
        {"fixed.append('bad name', 'v')", "throws: TypeError: Invalid header name: \"bad name\""},
        {"const copy = new Headers(fixed); copy.append('a', 'b'); [...copy].length", "2"},
    });
}

TEST(WebHeaders, NativeOperations) {
    const fetch::HeaderList list{{"b", "1"}, {"set-cookie", "s=1"}, {"a", "x"}, {"b", "2"}, {"set-cookie", "t=2"}};
    EXPECT_EQ(fetch::Headers::get(list, "b"), "1, 2");
    EXPECT_EQ(fetch::Headers::get(list, "c"), std::nullopt);
    EXPECT_TRUE(fetch::Headers::has(list, "a"));
    EXPECT_EQ(fetch::Headers::sorted(list),
              (fetch::HeaderList{{"a", "x"}, {"b", "1, 2"}, {"set-cookie", "s=1"}, {"set-cookie", "t=2"}}));
    EXPECT_EQ(fetch::header_value(" \t v a \r\n"), "v a");
    EXPECT_EQ(fetch::header_value("a\rb"), std::nullopt);
    EXPECT_EQ(fetch::header_value(" \f "), "\f");
    EXPECT_TRUE(fetch::is_token("X-Custom_1"));
    EXPECT_FALSE(fetch::is_token("a:b"));
    EXPECT_FALSE(fetch::is_token(""));
}

TEST(WebHeaders, ListsAreBounded) {
    WebVm vm;
    // 100,000 pairs fit (a forEach over them sorts once, not once per pair); one more is refused.
    expect_header_rows(vm, {
        {"const h = new Headers(); for (let i = 0; i < 100000; i++) h.append('k' + (i % 1000), 'v'); let n = 0;"
         " h.forEach(() => n++); n + ' ' + h.get('k7').length",
         "1000 298"},
    });
    EXPECT_EQ(vm.text("h.append('one', 'more')"), "throws: RangeError: Headers holds at most 100000 pairs and 16777216 bytes of text");
    EXPECT_EQ(vm.text("const big = 'x'.repeat(9 << 20); const g = new Headers(); g.append('a', big); g.append('b', big)"),
              "throws: RangeError: Headers holds at most 100000 pairs and 16777216 bytes of text");
    EXPECT_EQ(vm.text("h.set('k1', 'w'); h.append('one', 'more'); h.get('one')"), "more");
}

// --- data: URLs ---

std::string describe_data_url(std::string_view url) {
    auto read = fetch::data_url(url);
    if (!read) return "<failure>";
    return read->mime_type + " [" + std::string(read->body.begin(), read->body.end()) + "]";
}

TEST(WebDataUrl, BodiesAndMediaTypes) {
    struct Row {
        const char* url;
        const char* expected;
    };
    const Row rows[] = {
        {"data:,a%41%4a%zz%", "text/plain;charset=US-ASCII [aAJ%zz%]"},
        {"data:;base64,aGk=", "text/plain;charset=US-ASCII [hi]"},
        {"data:text/plain; BASE64 ,aGk", "text/plain [hi]"},
        {"data:text/plain;xbase64,aGk=", "text/plain;xbase64 [aGk=]"},
        {"data:text/plain;base64x,aGk=", "text/plain;base64x [aGk=]"},
        {"data:Text/HTML;Charset=UTF-8,<b>", "Text/HTML;Charset=UTF-8 [<b>]"},
        {"data:plain,x", "text/plain;charset=US-ASCII [x]"},
        {"data:;charset=utf-8,x", "text/plain;charset=utf-8 [x]"},
        {"data: \t text/csv \n,x", "text/csv [x]"},
        {"data:\xC2\xA0image/gif\xE3\x80\x80;;base64,R0lG", "image/gif [GIF]"},
        {"data:;base64,a G\nk=", "text/plain;charset=US-ASCII [hi]"},
        {"data:;base64,YWI%3D", "text/plain;charset=US-ASCII [ab]"},
        {"data:;base64,YWJj%3D", "<failure>"},
        {"data:;base64,YWJjZA", "text/plain;charset=US-ASCII [abcd]"},
        {"data:;base64,YWJjZ", "<failure>"},
        {"data:;base64,YW=Jj", "<failure>"},
        {"data:;base64,YWJj*A==", "<failure>"},
        {"data:;base64,YQ===", "<failure>"},
        {"data:,body#fragment,x", "text/plain;charset=US-ASCII [body]"},
        {"data:text/plain#,x", "<failure>"},
        {"data:no comma", "<failure>"},
        {"DATA:,x", "<failure>"},
        {"http://x/,y", "<failure>"},
    };
    for (const Row& row : rows) EXPECT_EQ(describe_data_url(row.url), row.expected) << row.url;
}

}  // namespace
}  // namespace kiv_js::testing
