// The standard library a runtime gets: Buffer with guarded allocation, the host's web classes kept,
// process and crypto set up on first use, process.nextTick, and the module "url".
#include "kiv-js/standard/standard.h"
#include "kiv-js/standard/url.h"
#include "kiv-js/tests/module_vm.h"

namespace kiv_js::standard {
namespace {

using kiv_js::testing::ModuleVm;

struct StandardVm : ModuleVm {
    explicit StandardVm(const char* before = "") {
        eval(before);
        EXPECT_TRUE(install(ctx).has_value());
    }
};

TEST(StandardInstall, KeepsTheHostsWebClasses) {
    StandardVm vm("globalThis.URL = class HostUrl { constructor(h) { this.href = String(h); } };"
                  "Object.defineProperty(globalThis, 'Blob', { get() { return 'host blob'; }, configurable: true });");
    EXPECT_EQ(vm.text("URL.name + ' ' + Blob + ' ' + typeof File + ' ' + typeof URLSearchParams"),
              "HostUrl host blob undefined undefined");
    EXPECT_EQ(vm.text("JSON.stringify(Object.getOwnPropertyDescriptor(globalThis, 'URL'), (k, v) => typeof v === 'function' ? 'fn' : v)"),
              "{\"value\":\"fn\",\"writable\":true,\"enumerable\":true,\"configurable\":true}");
}

TEST(StandardInstall, BufferAllocationIsZeroFilledAndGuarded) {
    StandardVm vm;
    struct Row {
        const char* source;
        const char* expected;
    };
    const Row rows[] = {
        {"Array.from(Buffer.allocUnsafe(8)).join('')", "00000000"},
        {"Array.from(Buffer.allocUnsafe(8, 1)).join('')", "00000000"},
        {"Array.from(Buffer.alloc(4, 1)).join('')", "1111"},
        {"Buffer.alloc(4, 'ab').toString()", "abab"},
        {"Buffer.from('héllo').toString('hex')", "68c3a96c6c6f"},
        {"Buffer.from('68c3a96c6c6f', 'hex').toString()", "héllo"},
        {"Buffer.from('hello').toString('base64')", "aGVsbG8="},
        {"Buffer.from('aGVsbG8', 'base64').toString()", "hello"},
        {"Buffer.from([104, 105]).toString('latin1')", "hi"},
        {"Buffer.concat([Buffer.from('a'), Buffer.from('bc')]).toString()", "abc"},
        {"Buffer.byteLength('é')", "2"},
        {"Buffer.isBuffer(Buffer.alloc(1)) && !Buffer.isBuffer(new Uint8Array(1))", "true"},
        {"JSON.stringify(Buffer.from('ab'))", "{\"type\":\"Buffer\",\"data\":[97,98]}"},
        {"Buffer.from('abc').subarray(1) instanceof Buffer", "true"},
        {"try { Buffer.from('x', 'klingon') } catch (e) { e.message }", "Unknown encoding: klingon"},
        {"try { Buffer.alloc(1073741825) } catch (e) { e.code + ' ' + e.message }",
         "ERR_OUT_OF_RANGE Buffer.alloc: the size 1073741825 is over the VM's 1073741824-byte limit"},
        {"try { Buffer.allocUnsafeSlow(2e9) } catch (e) { e.message }",
         "Buffer.allocUnsafeSlow: the size 2000000000 is over the VM's 1073741824-byte limit"},
    };
    for (const Row& row : rows) EXPECT_EQ(vm.text(row.source), row.expected) << row.source;
}

TEST(StandardInstall, BufferAllocationStopsAtASmallHeap) {
    StandardVm vm;
    vm.table->set_heap_limit(1u << 20);
    EXPECT_EQ(vm.text("try { Buffer.allocUnsafe((1 << 20) + 1) } catch (e) { e.message }"),
              "Buffer.allocUnsafe: the size 1048577 is over the VM's 1048576-byte limit");
    JS_SetMemoryLimit(vm.rt, 16u << 20);
    EXPECT_EQ(vm.text("try { const kept = []; for (;;) kept.push(Buffer.alloc(1 << 20)); } catch (e) { String(e) }"),
              "InternalError: out of memory");
    JS_SetMemoryLimit(vm.rt, 0);
}

TEST(StandardLazyGlobals, SetUpOnFirstUseOnce) {
    StandardVm vm;
    EXPECT_EQ(vm.text("typeof Object.getOwnPropertyDescriptor(globalThis, 'crypto').get"), "function");
    EXPECT_EQ(vm.text("typeof SubtleCrypto"), "function");
    EXPECT_EQ(vm.text("typeof Object.getOwnPropertyDescriptor(globalThis, 'crypto').value"), "object");
    EXPECT_EQ(vm.text("globalThis.first = crypto; crypto === first && crypto instanceof Crypto"), "true");
    EXPECT_EQ(vm.text("try { new Crypto() } catch (e) { e.message }"), "Illegal constructor");
    EXPECT_EQ(vm.text("try { crypto.randomBytes(2e9) } catch (e) { e.code }"), "ERR_OUT_OF_RANGE");
    EXPECT_EQ(vm.text("crypto.getRandomValues(new Uint8Array(8)).length"), "8");

    // No runtime registry offers "process": reading it throws and leaves it absent.
    EXPECT_EQ(vm.text("try { process; 'no' } catch (e) { e.name }"), "ReferenceError");
    EXPECT_EQ(vm.text("'process' in globalThis"), "false");
}

TEST(StandardLazyGlobals, AnAssignmentBeforeAnyReadWins) {
    StandardVm vm;
    EXPECT_EQ(vm.text("crypto = 5; crypto"), "5");
    EXPECT_EQ(vm.text("typeof SubtleCrypto"), "function");
}

TEST(StandardModules, ImportingCryptoSetsTheGlobalsUp) {
    StandardVm vm;
    EXPECT_EQ(vm.module("import { randomUUID } from 'crypto'; globalThis.id = randomUUID();"), "");
    EXPECT_EQ(vm.text("typeof Object.getOwnPropertyDescriptor(globalThis, 'crypto').value + ' ' + id.length"), "object 36");
    EXPECT_EQ(vm.module("import { Buffer as B } from 'buffer'; globalThis.same = B === Buffer;", "b.js"), "");
    EXPECT_EQ(vm.text("same"), "true");
}

TEST(StandardProcess, NextTickRunsAfterQueuedReactions) {
    StandardVm vm;
    auto tick = web::js::function(vm.ctx, "nextTick", next_tick, 1);
    ASSERT_TRUE(tick.has_value());
    vm.set_global("nextTick", std::move(*tick));
    vm.text("globalThis.log = []; Promise.resolve().then(() => log.push('reaction'));"
            "nextTick((a, b) => log.push('tick ' + a + b), 1, 2); log.push('script'); 0");
    vm.drain();
    EXPECT_EQ(vm.text("log.join('|')"), "script|reaction|tick 12");
    EXPECT_EQ(vm.text("try { nextTick(5) } catch (e) { e.message }"), "process.nextTick: callback must be a function");
}

struct UrlVm : StandardVm {
    UrlVm()
        : StandardVm("globalThis.URL = class URL { constructor(h) { this.href = String(h); } };"
                     "globalThis.URLSearchParams = class URLSearchParams {};") {
        EXPECT_EQ(module("import * as u from 'url'; import d from 'url'; globalThis.u = u; globalThis.d = d;"), "");
    }
};

TEST(UrlModule, ConvertsLikeNode) {
    UrlVm vm;
    struct Row {
        const char* source;
        const char* expected;
    };
    const Row rows[] = {
        {"u.URL === URL && d.URL === URL && u.format === d.format", "true"},
        {"u.domainToASCII('Bücher.example')", "xn--bcher-kva.example"},
        {"u.domainToUnicode('xn--bcher-kva.example')", "bücher.example"},
        {"u.domainToASCII('127.0.0.1')", ""},
        {"u.domainToASCII('xn--iñvalid.com')", ""},
        {"u.domainToASCII('a b')", ""},
        {"try { u.domainToASCII(5) } catch (e) { e.name }", "TypeError"},
        {"const f = u.pathToFileURL('/tmp/a b'); (f instanceof URL) + ' ' + f.href", "true file:///tmp/a%20b"},
        {"u.pathToFileURL('/x/#?%').href", "file:///x/%23%3F%25"},
        {"u.fileURLToPath('file:///tmp/a%20b')", "/tmp/a b"},
        {"u.fileURLToPath({ toString() { return 'file://localhost/etc/x' } })", "/etc/x"},
        {"try { u.fileURLToPath('http://x/') } catch (e) { e.code }", "ERR_INVALID_URL_SCHEME"},
        {"try { u.fileURLToPath('file://host/x') } catch (e) { e.code }", "ERR_INVALID_FILE_URL_HOST"},
        {"try { u.fileURLToPath('file:///a%2Fb') } catch (e) { e.code }", "ERR_INVALID_FILE_URL_PATH"},
        {"try { u.fileURLToPath('nope') } catch (e) { e.code }", "ERR_INVALID_URL"},
        {"u.format('https://user:pw@xn--bcher-kva.example:8080/p?q=1#h', { auth: false, search: false, fragment: false, unicode: true })",
         "https://bücher.example:8080/p"},
        {"u.format('https://a.example/p?q#h')", "https://a.example/p?q#h"},
        {"JSON.stringify(u.urlToHttpOptions('https://u:p%40@[::1]:8443/a/b?c=d#e'))",
         "{\"protocol\":\"https:\",\"hostname\":\"::1\",\"hash\":\"#e\",\"search\":\"?c=d\",\"pathname\":\"/a/b\","
         "\"path\":\"/a/b?c=d\",\"href\":\"https://u:p%40@[::1]:8443/a/b?c=d#e\",\"port\":8443,\"auth\":\"u:p@\"}"},
    };
    for (const Row& row : rows) EXPECT_EQ(vm.text(row.source), row.expected) << row.source;
}

TEST(UrlModule, NeedsTheHostsUrlClass) {
    StandardVm vm;
    EXPECT_EQ(vm.module("import 'url';"), "TypeError: the global URL is not a constructor");
}

}  // namespace
}  // namespace kiv_js::standard

namespace kiv_js::standard {
namespace {

TEST(PathModule, FollowsNodesPosixRules) {
    kiv_js::testing::ModuleVm vm;
    ASSERT_EQ(vm.module("import path, { join, posix } from 'path'; globalThis.p = path; globalThis.same = join === path.join && posix === path;"), "");
    EXPECT_EQ(vm.text("same"), "true");
    struct Row {
        const char* source;
        const char* expected;
    };
    const Row rows[] = {
        {"p.join('/a', 'b', '../c', './d')", "/a/c/d"},
        {"p.join('', '')", "."},
        {"p.join('a/', 'b/')", "a/b/"},
        {"p.normalize('/../a//b/./c/..')", "/a/b"},
        {"p.normalize('../../x')", "../../x"},
        {"p.normalize('')", "."},
        {"p.resolve('/x', 'y', '../z')", "/x/z"},
        {"p.resolve('/a', '/b', 'c')", "/b/c"},
        {"p.relative('/data/a/b', '/data/c')", "../../c"},
        {"p.relative('/a', '/a')", ""},
        {"p.dirname('/a/b/')", "/a"},
        {"p.dirname('a')", "."},
        {"p.dirname('/a')", "/"},
        {"p.basename('/a/b.txt', '.txt')", "b"},
        {"p.basename('/a/b/')", "b"},
        {"p.extname('x.tar.gz') + '|' + p.extname('.bashrc') + '|' + p.extname('a.')", ".gz||."},
        {"JSON.stringify(p.parse('/home/u/f.txt'))", "{\"root\":\"/\",\"dir\":\"/home/u\",\"base\":\"f.txt\",\"ext\":\".txt\",\"name\":\"f\"}"},
        {"p.format({ dir: '/x', name: 'f', ext: 'md' })", "/x/f.md"},
        {"p.isAbsolute('/a') + ' ' + p.isAbsolute('a')", "true false"},
        {"try { p.join(5) } catch (e) { e.code }", "ERR_INVALID_ARG_TYPE"},
    };
    for (const Row& row : rows) EXPECT_EQ(vm.text(row.source), row.expected) << row.source;
    EXPECT_EQ(vm.text("p.resolve('q').startsWith('/') && p.resolve('q').endsWith('/q')"), "true");
}

}  // namespace
}  // namespace kiv_js::standard
