// The web classes URL and URLSearchParams as scripts use them: construction and its failures, the
// getters and setters, the link between a URL and its search parameters in both directions, and the
// list operations, each as a table of script expressions and the text they give.

#include "kiv-js/tests/js_vm.h"
#include "kiv-js/web/mod.h"
#include "kiv-js/web/url.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_js::testing {
namespace {

// A bare context with the web globals installed.
struct WebUrlVm : JsVm {
    WebUrlVm() { EXPECT_TRUE(web::install(ctx).has_value()); }
};

struct WebUrlRow {
    const char* source;
    const char* expected;
};

void expect_web_url_rows(WebUrlVm& vm, std::initializer_list<WebUrlRow> rows) {
    for (const WebUrlRow& row : rows) EXPECT_EQ(vm.text(row.source), row.expected) << row.source;
}

TEST(WebUrl, ConstructionParsesAgainstABaseOrThrowsWithTheInput) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"new URL('HTTPS://a.example:443/p/../q?x=1#h').href", "https://a.example/q?x=1#h"},
        {"new URL()", "throws: TypeError: Invalid URL: undefined"},
        {"new URL(undefined, 'https://a.example/b/c').href", "https://a.example/b/undefined"},
        {"new URL('x', undefined)", "throws: TypeError: Invalid URL: x"},
        {"new URL('https://a.example/', null)", "throws: TypeError: Invalid URL: https://a.example/"},
        {"new URL('../d', 'https://a.example/b/c/').href", "https://a.example/b/d"},
        {"new URL('/x', 'nope')", "throws: TypeError: Invalid URL: /x"},
        {"new URL('/x')", "throws: TypeError: Invalid URL: /x"},
        {"new URL('https://a/\\uD800').pathname", "/%EF%BF%BD"},
        {"new URL(Symbol()) && 'made'", "throws: TypeError: cannot convert symbol to string"},
        {"URL()", "throws: TypeError: must be called with new"},
        {"URL.parse('nope')", "null"},
        {"URL.canParse('nope')", "false"},
        {"URL.canParse('/x', 'https://a/')", "true"},
        {"URL.canParse('/x', 'nope')", "false"},
        {"URL.parse('/x', 'https://a/').href", "https://a/x"},
        {"URL.parse('https://a/') instanceof URL", "true"},
        {"class MyUrl extends URL {}; const m = new MyUrl('https://a/'); (m instanceof MyUrl) + ' ' + m.href", "true https://a/"},
        {"[URL.length, URL.canParse.length, URL.parse.length, URL.prototype.toString.length].join()", "1,1,1,0"},
    });
}

TEST(WebUrl, GettersReadEachComponent) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"const u = new URL('https://us:pw@[::1]:8443/p/q?s#h');"
         "[u.origin, u.protocol, u.username, u.password, u.host, u.hostname, u.port, u.pathname, u.search, u.hash].join('|')",
         "https://[::1]:8443|https:|us|pw|[::1]:8443|[::1]|8443|/p/q|?s|#h"},
        {"const v = new URL('sc:opaque?#'); [v.origin, v.host, v.pathname, v.search, v.hash, v.href].join('|')",
         "null||opaque|||sc:opaque?#"},
        {"const w = new URL('https://a/x'); w.toString() === w.href && w.toJSON() === w.href && JSON.stringify({w})",
         "{\"w\":\"https://a/x\"}"},
        {"Object.getOwnPropertyDescriptor(URL.prototype, 'href').get.call({})",
         "throws: TypeError: Illegal invocation: not a URL"},
        {"URL.prototype.toString.call(new URLSearchParams())", "throws: TypeError: Illegal invocation: not a URL"},
    });
}

TEST(WebUrl, SettersChangeTheUrlOrIgnoreRefusedValues) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"const u = new URL('https://a:8080/'); u.port = 'abc'; u.href", "https://a:8080/"},
        {"u.port = '99x'; u.href", "https://a:99/"},
        {"u.protocol = 'sc'; u.href", "https://a:99/"},
        {"u.protocol = 'http'; u.username = 'me'; u.password = 'p w'; u.href", "http://me:p%20w@a:99/"},
        {"u.host = 'b.example:1'; u.hostname = 'c.example'; u.href", "http://me:p%20w@c.example:1/"},
        {"u.pathname = '/x y'; u.hash = 'f'; u.href", "http://me:p%20w@c.example:1/x%20y#f"},
        {"u.hash = ''; u.href", "http://me:p%20w@c.example:1/x%20y"},
        {"Object.getOwnPropertyDescriptor(URL.prototype, 'port').set.call({}, 1)",
         "throws: TypeError: Illegal invocation: not a URL"},
        // The value is converted before the receiver is looked at.
        {"Object.getOwnPropertyDescriptor(URL.prototype, 'href').set.call({}, { toString() { throw new Error('first') } })",
         "throws: Error: first"},
        {"u.pathname = { toString() { throw new Error('kept') } }", "throws: Error: kept"},
        {"u.href", "http://me:p%20w@c.example:1/x%20y"},
    });
}

TEST(WebUrl, HrefAndSearchSettersRereadTheSameSearchParams) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"const u = new URL('https://a/?q=1'); const p = u.searchParams; p === u.searchParams", "true"},
        {"u.search = 'a=1&b=2'; p.get('b') + ' ' + p.size + ' ' + (p === u.searchParams)", "2 2 true"},
        {"u.hash = 'x'; p.get('a') + ' ' + u.href", "1 https://a/?a=1&b=2#x"},
        {"try { u.href = 'nope' } catch (e) { String(e) + ' ' + u.href + ' ' + p.get('a') }",
         "TypeError: Invalid URL: nope https://a/?a=1&b=2#x 1"},
        {"u.href = 'https://b/?r=%20+2'; p.get('a') + ' ' + p.get('r') + ' ' + u.search", "null   2 ?r=%20+2"},
        // Reading the query into the pairs does not write it back.
        {"u.search = '?c=%41+'; u.href + ' ' + p.get('c')", "https://b/?c=%41+ A "},
        {"u.search = ''; u.href + ' ' + p.size", "https://b/ 0"},
    });
}

TEST(WebUrl, SearchParamsChangesWriteTheQuery) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"const u = new URL('https://a/p'); u.searchParams.append('k', 'v w'); u.href + ' ' + u.search",
         "https://a/p?k=v+w ?k=v+w"},
        {"u.searchParams.delete('k'); u.href + '|' + u.search", "https://a/p|"},
        {"const e = new URL('https://a/?#f'); e.searchParams.delete('nothing'); e.href", "https://a/#f"},
        {"const s = new URL('https://a/?b=1&a=2'); s.searchParams.sort(); s.href", "https://a/?a=2&b=1"},
        {"s.searchParams.set('a', '~'); s.search", "?a=%7E&b=1"},
        {"const d = new URL('data:space ?q'); d.searchParams.delete('q'); d.href",
         "data:space%20"},
    });
}

TEST(WebUrlSearchParams, ConstructionReadsStringsRecordsAndSequences) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"new URLSearchParams().size + '|' + new URLSearchParams().toString()", "0|"},
        {"new URLSearchParams(undefined).size", "0"},
        {"new URLSearchParams('??a=1').toString()", "%3Fa=1"},
        {"new URLSearchParams('?a=b+c&d').get('a') + '|' + new URLSearchParams('?a=b+c&d').get('d')", "b c|"},
        {"new URLSearchParams(null).toString()", "null="},
        {"new URLSearchParams(12).toString()", "12="},
        {"new URLSearchParams({a: 1, b: [2, 3]}).toString()", "a=1&b=2%2C3"},
        {"new URLSearchParams({2: 'x', 1: 'y', z: 'w'}).toString()", "1=y&2=x&z=w"},
        {"new URLSearchParams([['a', 1], new Set(['b', 'c'])]).toString()", "a=1&b=c"},
        {"new URLSearchParams(['xy']).toString()", "x=y"},
        {"new URLSearchParams([['a']])", "throws: TypeError: Each pair must have two items"},
        {"new URLSearchParams([['a', 'b', 'c']])", "throws: TypeError: Each pair must have two items"},
        {"new URLSearchParams([1])", "throws: TypeError: value is not iterable"},
        {"new URLSearchParams([null])", "throws: TypeError: value is not iterable"},
        {"new URLSearchParams({ [Symbol.iterator]() { return 1 } })", "throws: TypeError: iterator is not an object"},
        {"new URLSearchParams({ [Symbol.iterator]() { return { next() { return 1 } } } })",
         "throws: TypeError: iterator result is not an object"},
        {"new URLSearchParams({ a: { toString() { throw new Error('record') } } })", "throws: Error: record"},
        {"class MyParams extends URLSearchParams {}; const m = new MyParams('a=1');"
         "(m instanceof MyParams) + ' ' + new URLSearchParams(m).toString()",
         "true a=1"},
        {"[URLSearchParams.length, URLSearchParams.prototype.append.length, URLSearchParams.prototype.delete.length,"
         " URLSearchParams.prototype.forEach.length, URLSearchParams.prototype.entries.length].join()",
         "0,2,1,1,0"},
    });
}

TEST(WebUrlSearchParams, FailingSequencesCloseTheirIterators) {
    WebUrlVm vm;
    // The outer iterator is closed when an element fails; the element's own when one of its items
    // fails to convert; a failing `return` never hides the first error.
    expect_web_url_rows(vm, {
        {"globalThis.log = [];"
         "const closing = (name, items) => ({ [Symbol.iterator]() { let i = 0; return {"
         "  next() { return i < items.length ? { value: items[i++], done: false } : { done: true } },"
         "  return() { log.push(name); throw new Error('return of ' + name) } } } });"
         "try { new URLSearchParams(closing('outer', [closing('inner', ['a', { toString() { throw new Error('item') } }])])) }"
         "catch (e) { log.push(String(e)) } log.join()",
         "inner,outer,Error: item"},
        {"log.length = 0; try { new URLSearchParams(closing('outer', [['a', 'b'], 5])) } catch (e) { log.push(String(e)) } log.join()",
         "outer,TypeError: value is not iterable"},
        {"log.length = 0; try { new URLSearchParams(closing('outer', [closing('inner', ['a'])])) } catch (e) { log.push(String(e)) } log.join()",
         "outer,TypeError: Each pair must have two items"},
    });
}

TEST(WebUrlSearchParams, ListOperations) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"const p = new URLSearchParams('a=1&b=2&a=3&a=4'); p.set('a', 'x'); p.set('c', 'y'); p.toString()", "a=x&b=2&c=y"},
        {"const s = new URLSearchParams('b=1&a=2&b=0'); s.sort(); s.toString()", "a=2&b=1&b=0"},
        {"const t = new URLSearchParams(); t.append('\\uE000', 'p'); t.append('\\u{1F600}', 's'); t.sort();"
         "[...t.keys()].map(k => k.codePointAt(0).toString(16)).join()",
         "1f600,e000"},
        {"const h = new URLSearchParams('a=1&a=2'); h.has('a', undefined) + ' ' + h.has('a', '3') + ' ' + h.has('a', 2)",
         "true false true"},
        {"h.delete('a', undefined); h.size", "0"},
        {"const d = new URLSearchParams('a=1&a=2&b=1'); d.delete('a', '2'); d.toString()", "a=1&b=1"},
        {"JSON.stringify(new URLSearchParams('a=1').getAll('z')) + ' ' + new URLSearchParams('a=1').get('z')", "[] null"},
        {"JSON.stringify(new URLSearchParams('a=1&a=2').getAll('a'))", "[\"1\",\"2\"]"},
        {"const o = new URLSearchParams(); o.append('a'); o.toString()", "a=undefined"},
        {"const q = new URLSearchParams(); q.append('a b', '+&=\\u00e9*-._~'); q.toString()", "a+b=%2B%26%3D%C3%A9*-._%7E"},
        {"const n = new URLSearchParams('%zz=%41&\\u00e9=%C3'); [...n.entries()].join('|')", "%zz,A|\xC3\xA9,\xEF\xBF\xBD"},
        {"URLSearchParams.prototype.append.call({}, 'a', 'b')", "throws: TypeError: Illegal invocation: not a URLSearchParams"},
        {"URLSearchParams.prototype.get.call(new URL('https://a/'), 'a')",
         "throws: TypeError: Illegal invocation: not a URLSearchParams"},
    });
}

TEST(WebUrlSearchParams, IterationTakesASnapshotAndForEachSeesAppends) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"const p = new URLSearchParams('a=1&b=2'); const it = p.entries(); p.delete('a'); JSON.stringify([...it])",
         "[[\"a\",\"1\"],[\"b\",\"2\"]]"},
        {"const q = new URLSearchParams('a=1&b=2'); JSON.stringify([[...q.keys()], [...q.values()], [...q]])",
         "[[\"a\",\"b\"],[\"1\",\"2\"],[[\"a\",\"1\"],[\"b\",\"2\"]]]"},
        {"const f = new URLSearchParams('a=1'); const seen = [];"
         "f.forEach((v, k, o) => { seen.push(k + v + (o === f)); if (seen.length === 1) f.append('b', '2'); }); seen.join()",
         "a1true,b2true"},
        {"const g = new URLSearchParams('a=1&b=2&c=3'); const got = [];"
         "g.forEach((v, k) => { got.push(k); if (k === 'a') g.delete('a'); }); got.join()",
         "a,c"},
        {"new URLSearchParams().forEach(1)", "throws: TypeError: the callback is not a function"},
        {"let self; new URLSearchParams('a=1').forEach(function () { 'use strict'; self = this }, 'x'); typeof self + self",
         "stringx"},
        {"try { new URLSearchParams('a=1').forEach(() => { throw new Error('stop') }) } catch (e) { String(e) }", "Error: stop"},
    });
}

TEST(WebUrlSearchParams, AHundredThousandPairsAndTheTextLimit) {
    WebUrlVm vm;
    expect_web_url_rows(vm, {
        {"const big = new URLSearchParams(); for (let i = 0; i < 100000; i++) big.append('k' + i, 'v'); big.size", "100000"},
        {"big.sort(); [...big.keys()].slice(0, 3).join()", "k0,k1,k10"},
        {"new URLSearchParams(big.toString()).size", "100000"},
        {"const long = 'x'.repeat(1 << 20); const full = new URLSearchParams();"
         "try { for (let i = 0; i < 100; i++) full.append(long, '') } catch (e) { String(e) + ' ' + full.size }",
         "RangeError: URLSearchParams holds at most 1000000 pairs and 67108864 bytes of text 64"},
    });
}

TEST(WebUrlSearchParams, ParamsStringReadsOnlySearchParams) {
    WebUrlVm vm;
    web::js::V params = vm.eval("new URLSearchParams([['a b', 'c']])");
    auto text = web::url::params_string(vm.ctx, params.get());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "a+b=c");
    web::js::V other = vm.eval("({})");
    EXPECT_FALSE(web::url::params_string(vm.ctx, other.get()).has_value());
    EXPECT_EQ(vm.exception(), "TypeError: Illegal invocation: not a URLSearchParams");
}

}  // namespace
}  // namespace kiv_js::testing
