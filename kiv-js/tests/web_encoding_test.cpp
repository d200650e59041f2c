// The web classes TextEncoder and TextDecoder as scripts use them: labels and options, decoding with
// byte-order marks, streaming and fatal mode, encoding and encoding into a buffer.

#include "kiv-js/tests/js_vm.h"
#include "kiv-js/web/encoding.h"
#include "kiv-js/web/mod.h"

#include <gtest/gtest.h>

namespace kiv_js::testing {
namespace {

struct WebEncodingVm : JsVm {
    WebEncodingVm() { EXPECT_TRUE(web::install(ctx).has_value()); }
};

struct WebEncodingRow {
    const char* source;
    const char* expected;
};

void expect_web_encoding_rows(WebEncodingVm& vm, std::initializer_list<WebEncodingRow> rows) {
    for (const WebEncodingRow& row : rows) EXPECT_EQ(vm.text(row.source), row.expected) << row.source;
}

TEST(WebTextDecoder, LabelsAndOptions) {
    WebEncodingVm vm;
    expect_web_encoding_rows(vm, {
        {"const d = new TextDecoder(); [d.encoding, d.fatal, d.ignoreBOM].join()", "utf-8,false,false"},
        {"new TextDecoder(' UTF8 ').encoding", "utf-8"},
        {"new TextDecoder('latin1').encoding + ' ' + new TextDecoder('ascii').encoding", "windows-1252 windows-1252"},
        {"new TextDecoder('utf-16').encoding + ' ' + new TextDecoder('UnicodeFFFE').encoding", "utf-16le utf-16be"},
        {"new TextDecoder(undefined, { fatal: 1, ignoreBOM: 'yes' }).fatal", "true"},
        {"new TextDecoder('utf-8', null).ignoreBOM", "false"},
        {"new TextDecoder(' UTF-32 ')", "throws: RangeError: The encoding \" UTF-32 \" is not supported"},
        {"new TextDecoder('GBK')", "throws: RangeError: The encoding \"GBK\" is not supported"},
        {"new TextDecoder(null)", "throws: RangeError: The encoding \"null\" is not supported"},
        {"new TextDecoder('utf-8', 5)", "throws: TypeError: TextDecoder options must be an object"},
        {"const order = []; new TextDecoder('utf-8', { get fatal() { order.push('fatal'); return { valueOf() { order.push('conv') } } },"
         " get ignoreBOM() { order.push('bom') } }); order.join()",
         "fatal,bom"},
        {"new TextDecoder('utf-8', { get fatal() { throw new Error('read') } })", "throws: Error: read"},
        {"TextDecoder.length + ' ' + TextDecoder.prototype.decode.length + ' ' + TextEncoder.prototype.encodeInto.length", "0 0 2"},
        {"Object.getOwnPropertyDescriptor(TextDecoder.prototype, 'encoding').get.call(new TextEncoder())",
         "throws: TypeError: Illegal invocation: not a TextDecoder"},
    });
}

TEST(WebTextDecoder, DecodesWithBomsChunksAndFatalMode) {
    WebEncodingVm vm;
    expect_web_encoding_rows(vm, {
        {"const b = (...x) => new Uint8Array(x); const u = new TextDecoder(); u.decode(b(0xEF, 0xBB, 0xBF, 0x41))", "A"},
        {"new TextDecoder('utf-8', { ignoreBOM: true }).decode(b(0xEF, 0xBB, 0xBF, 0x41)).codePointAt(0).toString(16)", "feff"},
        {"u.decode(b(0xEF, 0xBB, 0xBF, 0x42))", "B"},
        {"u.decode(b(0xE2, 0x82), { stream: true }) + '|' + u.decode(b(0xAC))", "|\xE2\x82\xAC"},
        {"u.decode(b(0xEF, 0xBB), { stream: true }) + '|' + u.decode(b(0xBF, 0x41))", "|A"},
        {"u.decode(b(0xFF, 0xE2, 0x82), { stream: true }) + '|' + u.decode(b(0xAC))", "\xEF\xBF\xBD|\xE2\x82\xAC"},
        {"u.decode(b(0xE2, 0x82), { stream: true }); u.decode()", "\xEF\xBF\xBD"},
        {"const le = new TextDecoder('utf-16le'); le.decode(b(0x41, 0, 0x42))", "A\xEF\xBF\xBD"},
        {"new TextDecoder('utf-16le', { fatal: true }).decode(b(0x41, 0, 0x42))",
         "throws: TypeError: The encoded data was not valid"},
        {"new TextDecoder('utf-16be').decode(b(0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00))", "\xF0\x9F\x98\x80"},
        {"const w = new TextDecoder('windows-1252'); w.decode(b(0x80)) + w.decode(b(0x81)).codePointAt(0)", "\xE2\x82\xAC" "129"},
        {"const f = new TextDecoder('utf-8', { fatal: true }); try { f.decode(b(0xC3), { stream: true }); f.decode(b(0x28)) }"
         " catch (e) { String(e) + '|' + f.decode(b(0xEF, 0xBB, 0xBF, 0x43)) }",
         "TypeError: The encoded data was not valid|C"},
        {"u.decode('text')", "throws: TypeError: The provided value is not an ArrayBuffer or ArrayBufferView"},
        {"u.decode(b(0x61), 5) + u.decode(b(0x62), null)", "ab"},
        {"u.decode(b(0x61), { get stream() { throw new Error('stream') } })", "throws: Error: stream"},
        {"u.decode(undefined) + '|' + u.decode(new ArrayBuffer(2)).length", "|2"},
        {"const bytes = b(0x20, 0x61, 0x62, 0x63, 0x20); u.decode(new DataView(bytes.buffer, 1, 2)) + u.decode(bytes.subarray(3, 4))",
         "abc"},
        {"u.decode(new Uint16Array([0x6968]))", "hi"},
        {"TextDecoder.prototype.decode.call({}, b(1))", "throws: TypeError: Illegal invocation: not a TextDecoder"},
    });
}

TEST(WebTextEncoder, EncodesAndEncodesIntoWholeCharacters) {
    WebEncodingVm vm;
    expect_web_encoding_rows(vm, {
        {"const e = new TextEncoder(); e.encoding", "utf-8"},
        {"const x = e.encode(); (x instanceof Uint8Array) + ' ' + x.length + ' ' + e.encode(undefined).length", "true 0 0"},
        {"Array.from(e.encode(null)).join()", "110,117,108,108"},
        {"Array.from(e.encode('\\u20ac\\uD800')).join()", "226,130,172,239,191,189"},
        {"JSON.stringify(e.encodeInto('a\\u{1F600}', new Uint8Array(4)))", "{\"read\":1,\"written\":1}"},
        {"const dest = new Uint8Array(5); JSON.stringify(e.encodeInto('a\\u{1F600}', dest)) + ' ' + dest.join()",
         "{\"read\":3,\"written\":5} 97,240,159,152,128"},
        {"const whole = new Uint8Array(6).fill(7); e.encodeInto('\\u00e9\\u00e9', whole.subarray(1, 4)); whole.join()",
         "7,195,169,7,7,7"},
        {"JSON.stringify(e.encodeInto(undefined, new Uint8Array(20)))", "{\"read\":9,\"written\":9}"},
        {"e.encodeInto('a', new Uint8ClampedArray(2))", "throws: TypeError: encodeInto needs a Uint8Array"},
        {"e.encodeInto('a', new ArrayBuffer(2))", "throws: TypeError: encodeInto needs a Uint8Array"},
        {"TextEncoder.prototype.encode.call({})", "throws: TypeError: Illegal invocation: not a TextEncoder"},
    });
}

TEST(WebTextEncoder, ADetachedDestinationTakesNothing) {
    WebEncodingVm vm;
    web::js::V buffer = vm.eval("globalThis.gone = new Uint8Array(4); gone.buffer");
    JS_DetachArrayBuffer(vm.ctx, buffer.get());
    EXPECT_EQ(vm.text("JSON.stringify(new TextEncoder().encodeInto('ab', gone))"), "{\"read\":0,\"written\":0}");
}

TEST(WebTextDecoder, DecoderOptionsServeTheTextStreams) {
    WebEncodingVm vm;
    web::js::V label = vm.eval("'utf-16be'");
    web::js::V options = vm.eval("({ fatal: true })");
    auto state = web::encoding::decoder_options(vm.ctx, label.get(), options.get());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->encoding(), kiv_core::encoding::Encoding::Utf16Be);
    EXPECT_TRUE(state->fatal());
    web::encoding::Decoder decoder(*state);
    const uint8_t bytes[] = {0x00, 0x41, 0xD8};
    auto text = decoder.decode(bytes, true);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "A");
    EXPECT_FALSE(decoder.decode({}, false).has_value());

    web::js::V bad = vm.eval("'nope'");
    EXPECT_FALSE(web::encoding::decoder_options(vm.ctx, bad.get(), JS_UNDEFINED).has_value());
    EXPECT_EQ(vm.exception(), "RangeError: The encoding \"nope\" is not supported");
}

}  // namespace
}  // namespace kiv_js::testing
