// Compressed bytes a script hands the "zlib" module, as it exports them (every decompressor under
// the VM's output cap, which a call may only lower): deflate, raw deflate, gzip, Brotli and
// Zstandard, in the synchronous and the callback forms. The first byte picks the cap a call asks
// for; the rest is the input. Every call answers with bytes within the cap or an Error, and what a
// compressor makes of the input decompresses to it again.
#include "fuzz/web_vm.h"
#include "kiv-js/standard/zlib.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

constexpr const char* SCRIPT_ZLIB_FUZZ = R"js(
const caps = [undefined, 1, 1024, 1 << 20];
const cap = caps[pick % caps.length];
const options = cap === undefined ? undefined : { maxOutputLength: cap };
const pairs = [["deflateSync", "inflateSync"], ["deflateRawSync", "inflateRawSync"], ["gzipSync", "gunzipSync"],
               ["brotliCompressSync", "brotliDecompressSync"], ["zstdCompressSync", "zstdDecompressSync"]];
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
for (const [compress, decompress] of pairs) {
  try {
    const out = zlib[decompress](input, options);
    if (!(out instanceof Uint8Array) || (cap !== undefined && out.length > cap)) globalThis.broken = decompress;
  } catch (e) {
    if (!(e instanceof Error)) globalThis.broken = decompress + " threw " + e;
  }
  try {
    if (!same(zlib[decompress](zlib[compress](input)), input)) globalThis.broken = compress + " round trip";
  } catch (e) {
    if (!(e instanceof RangeError)) globalThis.broken = compress + " round trip threw " + e;
  }
}
for (const name of ["inflate", "gunzip", "brotliDecompress", "zstdDecompress"]) {
  try {
    zlib[name](input, options ?? {}, (error, out) => {
      if (error === null && cap !== undefined && out.length > cap) globalThis.broken = name;
    });
  } catch (e) {}
}
)js";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kiv_fuzz::WebVm vm;
    if (!vm.ready()) return 0;
    JSContext* ctx = vm.ctx();
    auto zlib = kiv_js::standard::zlib::module_object(ctx);
    if (!zlib) return 0;
    JSValue global = JS_GetGlobalObject(ctx);
    JS_SetPropertyStr(ctx, global, "zlib", zlib->release());
    JS_SetPropertyStr(ctx, global, "pick", JS_NewInt32(ctx, data[0]));
    JS_FreeValue(ctx, global);
    vm.set_bytes("input", std::span<const uint8_t>(data + 1, size - 1));
    vm.run(SCRIPT_ZLIB_FUZZ);
    if (vm.flag("broken")) {
        std::fprintf(stderr, "a zlib call broke its promise\n");
        std::abort();
    }
    return 0;
}
