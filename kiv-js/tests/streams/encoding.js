// TextEncoderStream and TextDecoderStream.

async function encode_chunks(chunks, close = true) {
  const ts = new TextEncoderStream();
  const writer = ts.writable.getWriter();
  const reader = ts.readable.getReader();
  const out = [];
  const reading = (async () => { for (;;) { const r = await reader.read(); if (r.done) return; out.push(Array.from(r.value).map(b => b.toString(16).padStart(2, '0')).join(' ')); } })();
  for (const c of chunks) await writer.write(c);
  if (close) await writer.close(); else { await flush(); reader.cancel(); }
  await reading;
  return out;
}

async function decode_chunks(label, options, chunks) {
  const ds = new TextDecoderStream(label, options);
  const writer = ds.writable.getWriter();
  const reader = ds.readable.getReader();
  const out = [];
  const reading = (async () => { for (;;) { const r = await reader.read(); if (r.done) return; out.push(r.value); } })();
  for (const c of chunks) writer.write(new Uint8Array(c));
  writer.close();
  await reading;
  return out;
}

promise_test(async () => {
  assert_array_equals(await encode_chunks(['\uD83D', '\uDE00']), ['f0 9f 98 80']);
  assert_array_equals(await encode_chunks(['\uD83D']), ['ef bf bd']);
  assert_array_equals(await encode_chunks(['\uD83D', 'a']), ['ef bf bd 61']);
  assert_array_equals(await encode_chunks(['', 'h\u00e9']), ['68 c3 a9']);
  assert_array_equals(await encode_chunks(['a\uDE00b']), ['61 ef bf bd 62']);
  assert_array_equals(await encode_chunks([42, undefined]), ['34 32', '75 6e 64 65 66 69 6e 65 64']);
}, 'the encoder stream carries a lead surrogate across chunks');

promise_test(async () => {
  const ts = new TextEncoderStream();
  assert_equals(ts.encoding, 'utf-8');
  assert_true(ts.readable instanceof ReadableStream);
  assert_true(ts.writable instanceof WritableStream);
  const ds = new TextDecoderStream();
  assert_equals(ds.encoding, 'utf-8');
  assert_false(ds.fatal);
  assert_false(ds.ignoreBOM);
  const le = new TextDecoderStream('utf-16', { fatal: true, ignoreBOM: true });
  assert_equals(le.encoding, 'utf-16le');
  assert_true(le.fatal);
  assert_true(le.ignoreBOM);
  assert_equals(new TextDecoderStream('latin1').encoding, 'windows-1252');
  assert_throws_js(RangeError, () => new TextDecoderStream('utf-32'), 'The encoding "utf-32" is not supported');
  assert_throws_js(TypeError, () => new TextDecoderStream('utf-8', 5), 'TextDecoder options must be an object');
  const get = name => Object.getOwnPropertyDescriptor(TextDecoderStream.prototype, name).get;
  assert_throws_js(TypeError, () => get('encoding').call({}), 'Illegal invocation: not a text stream');
  assert_equals(get('encoding').call(ts), 'utf-8', 'the getters are shared by both classes');
  assert_equals(TextDecoderStream.length, 0);
}, 'text stream attributes');

promise_test(async () => {
  assert_array_equals(await decode_chunks(undefined, undefined, [[0xC3], [0xA9]]), ['\u00e9']);
  assert_array_equals(await decode_chunks(undefined, undefined, [[0x61, 0xFF, 0x62]]), ['a\uFFFDb']);
  assert_array_equals(await decode_chunks(undefined, undefined, [[0xE2, 0x82]]), ['\uFFFD'], 'flush ends an incomplete sequence');
  assert_array_equals(await decode_chunks('utf-16be', undefined, [[0xD8], [0x3D, 0xDE], [0x00]]), ['\uD83D\uDE00']);
}, 'the decoder stream keeps incomplete sequences between chunks');

promise_test(async () => {
  const ds = new TextDecoderStream('utf-8', { fatal: true });
  const writer = ds.writable.getWriter();
  const reader = ds.readable.getReader();
  const w = writer.write(new Uint8Array([0xFF]));
  const read = reader.read();
  await promise_rejects_js(TypeError, w, 'The encoded data was not valid');
  await promise_rejects_js(TypeError, read, 'The encoded data was not valid');
  const ds2 = new TextDecoderStream();
  const w2 = ds2.writable.getWriter();
  const read2 = ds2.readable.getReader().read();
  await promise_rejects_js(TypeError, w2.write('text'), 'The provided value is not an ArrayBuffer or ArrayBufferView');
  await promise_rejects_js(TypeError, read2, 'The provided value is not an ArrayBuffer or ArrayBufferView');
}, 'decoder stream errors');

promise_test(async () => {
  const text = 'a\u00e9\u20ac\uD83D\uDE00z';
  const utf8 = Array.from(new TextEncoder().encode(text));
  for (let i = 0; i <= utf8.length; ++i)
    for (let j = i; j <= utf8.length; ++j) {
      const parts = [utf8.slice(0, i), utf8.slice(i, j), utf8.slice(j)];
      assert_equals((await decode_chunks(undefined, undefined, parts)).join(''), text, `utf-8 split ${i} ${j}`);
    }
  const utf16 = [];
  for (let k = 0; k < text.length; ++k) { const u = text.charCodeAt(k); utf16.push(u & 0xFF, u >> 8); }
  for (let i = 0; i <= utf16.length; ++i)
    for (let j = i; j <= utf16.length; ++j) {
      const parts = [utf16.slice(0, i), utf16.slice(i, j), utf16.slice(j)];
      assert_equals((await decode_chunks('utf-16le', undefined, parts)).join(''), text, `utf-16 split ${i} ${j}`);
    }
  const oneShot = new TextDecoder().decode(new Uint8Array([0xF0, 0x9F, 0x98]));
  assert_equals((await decode_chunks(undefined, undefined, [[0xF0], [0x9F, 0x98]])).join(''), oneShot);
}, 'every split of UTF-8 and UTF-16 input decodes as one-shot decoding does');

promise_test(async () => {
  const text = 'x\uD83D\uDE00\u00e9';
  for (let i = 0; i <= text.length; ++i) {
    const chunks = await encode_chunks([text.slice(0, i), text.slice(i)]);
    const bytes = chunks.join(' ').split(' ').filter(Boolean).map(h => parseInt(h, 16));
    assert_equals(new TextDecoder().decode(new Uint8Array(bytes)), text, `split at ${i}`);
  }
}, 'every split of a string encodes as one-shot encoding does');
