// The "zlib" and "crypto" modules: every codec round-trips, decompressors stop at their cap while
// they stream, and allocation-style calls refuse sizes over the VM's limit.
#include "kiv-js/standard/bounds.h"
#include "kiv-js/standard/zlib.h"
#include "kiv-js/tests/module_vm.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

namespace kiv_js::standard {
namespace {

using kiv_js::testing::ModuleVm;
using web::js::V;

struct ZlibVm : ModuleVm {
    explicit ZlibVm(uint64_t heap_limit = 0) {
        table->set_heap_limit(heap_limit);
        EXPECT_EQ(module("import * as z from 'zlib'; import c from 'crypto'; globalThis.zlib = z.default; "
                         "globalThis.named = z; globalThis.crypto_ = c;"),
                  "");
    }
    void set_bytes(const char* name, const std::vector<uint8_t>& bytes) {
        auto buffer = web::js::array_buffer(ctx, bytes);
        ASSERT_TRUE(buffer.has_value());
        auto view = web::js::new_view(ctx, web::js::ViewKind::Uint8, buffer->get(), 0, bytes.size());
        ASSERT_TRUE(view.has_value());
        set_global(name, std::move(*view));
    }
};

// A small input that expands to `size` zero bytes.
std::vector<uint8_t> bomb(const std::string& codec, size_t size) {
    const std::vector<uint8_t> zeros(size, 0);
    std::vector<uint8_t> out;
    if (codec == "zstd") {
        out.resize(ZSTD_compressBound(size));
        out.resize(ZSTD_compress(out.data(), out.size(), zeros.data(), size, 1));
    } else if (codec == "brotli") {
        size_t n = BrotliEncoderMaxCompressedSize(size);
        out.resize(n);
        BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size, zeros.data(), &n, out.data());
        out.resize(n);
    } else {
        z_stream s{};
        deflateInit2(&s, 9, Z_DEFLATED, codec == "gzip" ? 31 : codec == "raw" ? -15 : 15, 9, Z_DEFAULT_STRATEGY);
        out.resize(deflateBound(&s, size));
        s.next_in = const_cast<Bytef*>(zeros.data());
        s.avail_in = static_cast<uInt>(size);
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        deflate(&s, Z_FINISH);
        out.resize(s.total_out);
        deflateEnd(&s);
    }
    return out;
}

TEST(ZlibModule, EveryCodecRoundTrips) {
    ZlibVm vm;
    EXPECT_EQ(vm.text("Object.keys(named).length + ' ' + Object.keys(zlib).length"), "21 20");
    struct Row {
        const char* compress;
        const char* decompress;
    };
    const Row rows[] = {
        {"deflateSync", "inflateSync"}, {"deflateRawSync", "inflateRawSync"}, {"gzipSync", "gunzipSync"},
        {"brotliCompressSync", "brotliDecompressSync"}, {"zstdCompressSync", "zstdDecompressSync"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vm.text(std::string("String.fromCharCode(...zlib.") + row.decompress + "(zlib." + row.compress +
                          "('hello hello hello')))"),
                  "hello hello hello")
            << row.compress;
    }
}

TEST(ZlibModule, CallbackFormsAnswerLater) {
    ZlibVm vm;
    EXPECT_EQ(vm.text(R"(
        globalThis.log = [];
        zlib.gzip('abc', (err, packed) => {
            log.push('gzip ' + err);
            zlib.gunzip(packed, (err2, out) => log.push('gunzip ' + String.fromCharCode(...out)));
        });
        zlib.inflate(new Uint8Array([1, 2, 3]), {}, (err) => log.push(err.code));
        log.length)"), "0");
    vm.drain();
    EXPECT_EQ(vm.text("log.join('|')"), "gzip null|Z_DATA_ERROR|gunzip abc");
}

TEST(ZlibModule, DecompressorsStopAtTheirCapWhileStreaming) {
    // A 1 MiB heap limit makes the cap 1 MiB; each bomb would grow to 8 MiB.
    ZlibVm vm(1u << 20);
    struct Row {
        const char* codec;
        const char* function;
    };
    const Row rows[] = {
        {"deflate", "inflateSync"}, {"raw", "inflateRawSync"}, {"gzip", "gunzipSync"},
        {"brotli", "brotliDecompressSync"}, {"zstd", "zstdDecompressSync"},
    };
    for (const Row& row : rows) {
        vm.set_bytes("bomb", bomb(row.codec, 8u << 20));
        const std::string fn = std::string("zlib.") + row.function;
        EXPECT_EQ(vm.text("try { " + fn + "(bomb); 'no' } catch (e) { e.code + ' ' + e.message }"),
                  "ERR_BUFFER_TOO_LARGE Cannot create a Buffer larger than 1048576 bytes")
            << row.codec;
        EXPECT_EQ(vm.text("try { " + fn + "(bomb, { maxOutputLength: 10 }); 'no' } catch (e) { e.message }"),
                  "Cannot create a Buffer larger than 10 bytes")
            << row.codec;
        EXPECT_EQ(vm.text("try { " + fn + "(bomb, { maxOutputLength: 1e12 }); 'no' } catch (e) { e.message }"),
                  "Cannot create a Buffer larger than 1048576 bytes")
            << row.codec;
        vm.set_bytes("fits", bomb(row.codec, 1u << 20));
        EXPECT_EQ(vm.text(fn + "(fits).length"), "1048576") << row.codec;
    }
}

TEST(ZlibModule, WithoutAHeapLimitTheCapIs64MiB) {
    ZlibVm vm;
    vm.set_bytes("bomb", bomb("zstd", 65u << 20));
    EXPECT_EQ(vm.text("try { zlib.zstdDecompressSync(bomb); 'no' } catch (e) { e.message }"),
              "Cannot create a Buffer larger than 67108864 bytes");
}

TEST(ZlibModule, BombsUnderASmallHeapStopAtTheLimit) {
    ZlibVm vm(16u << 20);
    vm.set_bytes("bomb", bomb("gzip", 32u << 20));
    JS_SetMemoryLimit(vm.rt, 16u << 20);
    const std::string out = vm.text("try { zlib.gunzipSync(bomb); 'no' } catch (e) { e.message }");
    EXPECT_TRUE(out == "Cannot create a Buffer larger than 16777216 bytes" || out == "out of memory") << out;
    JS_SetMemoryLimit(vm.rt, 0);
}

TEST(ZlibModule, MaxOutputLengthIsChecked) {
    ZlibVm vm;
    vm.set_bytes("small", bomb("deflate", 100));
    struct Row {
        const char* options;
        const char* expected;
    };
    const Row rows[] = {
        {"{ maxOutputLength: -1 }", "RangeError: options.maxOutputLength must be a non-negative number"},
        {"{ maxOutputLength: NaN }", "RangeError: options.maxOutputLength must be a non-negative number"},
        {"{ maxOutputLength: '5' }", "TypeError: options.maxOutputLength must be a number"},
        {"{ maxOutputLength: 100 }", "100"},
        {"{ maxOutputLength: Infinity }", "100"},
        {"{}", "100"},
        {"null", "100"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(vm.text(std::string("try { zlib.inflateSync(small, ") + row.options + ").length } catch (e) { String(e) }"),
                  row.expected)
            << row.options;
    // Compressors are not capped.
    EXPECT_EQ(vm.text("zlib.deflateSync(new Uint8Array(1 << 20), { maxOutputLength: 1 }).length > 0"), "true");
}

TEST(ZlibModule, OtherOptionsReachTheLibrary) {
    ZlibVm vm;
    EXPECT_EQ(vm.text("zlib.deflateSync(new Uint8Array(4096), { level: 0 }).length > 4096"), "true");
    EXPECT_EQ(vm.text("try { zlib.deflateSync('x', { level: 12 }) } catch (e) { e.message }"),
              "zlib: the level lies between -1 and 9");
    EXPECT_EQ(vm.text("try { zlib.inflateSync('xxxx', { maxOutputLength: 5000 }) } catch (e) { e.code + ' ' + e.message }"),
              "Z_DATA_ERROR incorrect header check");
    EXPECT_EQ(vm.text("try { zlib.inflateSync('x') } catch (e) { e.code + ' ' + e.message }"),
              "Z_BUF_ERROR unexpected end of file");
    EXPECT_EQ(vm.text("try { zlib.inflateSync(5) } catch (e) { e.name }"), "TypeError");
}

TEST(CryptoModule, RandomBytesIsGuardedByTheVmLimit) {
    ZlibVm vm(4096);
    EXPECT_EQ(vm.text("crypto_.randomBytes(16).length"), "16");
    EXPECT_EQ(vm.text("try { crypto_.randomBytes(4097); 'no' } catch (e) { e.code + ' ' + e.message }"),
              "ERR_OUT_OF_RANGE crypto.randomBytes: the size 4097 is over the VM's 4096-byte limit");
    vm.text("globalThis.got = []; crypto_.randomBytes(8, (err, bytes) => got.push(err, bytes.length))");
    vm.drain();
    EXPECT_EQ(vm.text("got.join()"), ",8");
    EXPECT_EQ(vm.text("/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(crypto_.randomUUID())"), "true");
    EXPECT_EQ(vm.text("crypto_.getRandomValues(new Uint32Array(4)).length"), "4");
}

TEST(CryptoModule, TheDefaultLimitIsOneGibibyte) {
    ModuleVm vm;
    auto target = vm.eval("(function (size) { globalThis.reached = size; return size; })");
    auto wrapped = bounds::guarded(vm.ctx, "Buffer.alloc", std::move(target), false);
    ASSERT_TRUE(wrapped.has_value());
    vm.set_global("alloc", std::move(*wrapped));
    EXPECT_EQ(vm.text("alloc(1073741824)"), "1073741824");
    EXPECT_EQ(vm.text("try { alloc(1073741825) } catch (e) { e.message }"),
              "Buffer.alloc: the size 1073741825 is over the VM's 1073741824-byte limit");
    EXPECT_EQ(vm.text("alloc(-1) + ' ' + alloc('big') + ' ' + alloc(NaN)"), "-1 big NaN");
}

}  // namespace
}  // namespace kiv_js::standard
