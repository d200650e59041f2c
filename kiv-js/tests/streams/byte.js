// Byte streams, BYOB readers and requests.

function byte_source(extra = {}) {
  let controller;
  const rs = new ReadableStream(Object.assign({ type: 'bytes', start(c) { controller = c; } }, extra));
  return [rs, () => controller];
}

promise_test(async () => {
  const [rs, ctl] = byte_source();
  const view = new Uint8Array([1, 2, 3, 4]).subarray(1, 3);
  const buffer = view.buffer;
  ctl().enqueue(view);
  assert_equals(buffer.byteLength, 0, 'the enqueued buffer is detached');
  const { value } = await rs.getReader().read();
  assert_true(value instanceof Uint8Array);
  assert_not_equals(value.buffer, buffer);
  assert_equals(value.byteOffset, 1);
  assert_array_equals(Array.from(value), [2, 3]);
}, 'enqueue transfers the chunk buffer');

test(() => {
  const [rs, ctl] = byte_source();
  const rows = [
    [() => ctl().enqueue('x'), TypeError, 'chunk must be an ArrayBufferView'],
    [() => ctl().enqueue(new ArrayBuffer(2)), TypeError, 'chunk must be an ArrayBufferView'],
    [() => ctl().enqueue(new Uint8Array(0)), TypeError, 'the chunk is empty'],
  ];
  for (const [fn, ctor, message] of rows) assert_throws_js(ctor, fn, message, message);
  ctl().enqueue(new Uint8Array(1));
  ctl().close();
  assert_throws_js(TypeError, () => ctl().enqueue(new Uint8Array(1)), 'the stream is closing');
  assert_throws_js(TypeError, () => ctl().close(), 'the stream is already closing');
  const [rs2, ctl2] = byte_source();
  ctl2().close();
  assert_throws_js(TypeError, () => ctl2().enqueue(new Uint8Array(1)), 'the stream is not readable');
  assert_throws_js(TypeError, () => ctl2().close(), 'the stream is not readable');
  const detached = new Uint8Array(4);
  const [rs3, ctl3] = byte_source();
  ctl3().enqueue(detached);
  assert_throws_js(TypeError, () => ctl3().enqueue(detached), 'the chunk is empty');
  assert_throws_js(TypeError, () => new ReadableByteStreamController(), 'Illegal constructor');
}, 'byte controller enqueue and close errors');

promise_test(async () => {
  const [rs, ctl] = byte_source({}, undefined);
  const s = new ReadableStream({ type: 'bytes', start(c) { c.enqueue(new Uint8Array(4)); } }, { highWaterMark: 10 });
  let controller;
  new ReadableStream({ type: 'bytes', start(c) { controller = c; } }, { highWaterMark: 10 });
  controller.enqueue(new Uint8Array(4));
  assert_equals(controller.desiredSize, 6);
  controller.error(new Error('x'));
  assert_equals(controller.desiredSize, null);
}, 'desiredSize counts bytes');

promise_test(async () => {
  let seen;
  const rs = new ReadableStream({
    type: 'bytes',
    autoAllocateChunkSize: 1024,
    pull(c) {
      seen = c.byobRequest;
      assert_equals(seen.view.byteLength, 1024);
      assert_true(seen.view instanceof Uint8Array);
      seen.view[0] = 7;
      seen.respond(10);
    },
  });
  const { value } = await rs.getReader().read();
  assert_equals(value.byteLength, 10);
  assert_equals(value[0], 7);
  assert_equals(seen.view, null, 'the answered request has no view');
  assert_throws_js(TypeError, () => seen.respond(1), 'the request was already answered');
}, 'autoAllocateChunkSize offers a BYOB request to default reads');

promise_test(async () => {
  let request;
  const rs = new ReadableStream({ type: 'bytes', pull(c) { request = c.byobRequest; } });
  const reader = rs.getReader({ mode: 'byob' });
  const view = new Uint8Array(8);
  const read = reader.read(view);
  assert_equals(view.byteLength, 0, 'the caller view is detached');
  await flush();
  assert_throws_js(TypeError, () => request.respond(0), 'bytesWritten must be greater than 0');
  assert_throws_js(RangeError, () => request.respond(9), 'bytesWritten is out of range');
  request.view.set([1, 2, 3]);
  request.respond(3.9);
  const { value, done } = await read;
  assert_false(done);
  assert_array_equals(Array.from(value), [1, 2, 3]);
  assert_equals(value.buffer.byteLength, 8);
}, 'a BYOB read answered by respond');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  controller.enqueue(new Uint8Array([1, 2, 3]));
  const reader = rs.getReader({ mode: 'byob' });
  const { value } = await reader.read(new Uint16Array(2));
  assert_true(value instanceof Uint16Array);
  assert_equals(value.length, 1);
  assert_equals(controller.desiredSize, -1, 'one byte left queued');
  const rest = await reader.read(new Uint8Array(4));
  assert_array_equals(Array.from(rest.value), [3]);
}, 'a BYOB read of whole elements leaves the partial element queued');

promise_test(async () => {
  let request;
  const rs = new ReadableStream({ type: 'bytes', pull(c) { request = c.byobRequest; } });
  const reader = rs.getReader({ mode: 'byob' });
  const read = reader.read(new Uint16Array(2));
  await flush();
  request.respond(1);
  await flush();
  const c = request;
  let controller;
  const rs2 = new ReadableStream({ type: 'bytes', start(ctl) { controller = ctl; }, pull(ctl) { request = ctl.byobRequest; } });
  const r2 = rs2.getReader({ mode: 'byob' });
  const p2 = r2.read(new Uint16Array(2));
  await flush();
  request.respond(1);
  assert_throws_js(TypeError, () => controller.close(), 'a partial element is left in the BYOB request');
  await promise_rejects_js(TypeError, p2, 'a partial element is left in the BYOB request');
}, 'closing with a partial element errors the stream');

promise_test(async () => {
  const rs = new ReadableStream({ type: 'bytes' });
  const reader = rs.getReader({ mode: 'byob' });
  const view = new Uint8Array(4);
  const rows = [
    [reader.read(), TypeError, 'read needs an ArrayBufferView'],
    [reader.read(new Uint8Array(0)), TypeError, 'the view is empty'],
    [reader.read(new Uint8Array(4), { min: 0 }), TypeError, 'min must be greater than 0'],
    [reader.read(new Uint16Array(2), { min: 3 }), RangeError, 'min is larger than the view'],
    [reader.read(new Uint16Array(4), { min: 5 }), RangeError, 'min is larger than the view'],
  ];
  for (const [p, ctor, message] of rows) await promise_rejects_js(ctor, p, message, message);
  assert_throws_js(TypeError, () => ReadableStreamBYOBReader.prototype.read.call({}, view), 'Illegal invocation: not a ReadableStreamBYOBReader');
  assert_throws_js(TypeError, () => new ReadableStream().getReader({ mode: 'byob' }), 'a BYOB reader needs a byte stream');
  assert_throws_js(TypeError, () => new ReadableStreamBYOBReader(new ReadableStream()), 'a BYOB reader needs a byte stream');
  reader.releaseLock();
  await promise_rejects_js(TypeError, reader.read(new Uint8Array(1)), 'the reader was released');
}, 'BYOB read argument checks');

promise_test(async () => {
  let controller;
  let pulls = 0;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; }, pull() { pulls++; } });
  const reader = rs.getReader({ mode: 'byob' });
  controller.enqueue(new Uint8Array([1, 2]));
  const read = reader.read(new Uint8Array(8), { min: 4 });
  await flush();
  assert_equals(await state_of(read), 'pending');
  assert_true(pulls >= 1);
  controller.enqueue(new Uint8Array([3, 4]));
  const { value } = await read;
  assert_array_equals(Array.from(value), [1, 2, 3, 4]);
  const second = reader.read(new Uint8Array(2), 5);
  controller.enqueue(new Uint8Array([9]));
  assert_array_equals(Array.from((await second).value), [9], 'a number as options reads with min 1');
}, 'a BYOB read with min waits for enough bytes');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  const reader = rs.getReader({ mode: 'byob' });
  const read = reader.read(new Uint16Array(4));
  controller.close();
  controller.byobRequest.respond(0);
  const { value, done } = await read;
  assert_true(done);
  assert_true(value instanceof Uint16Array);
  assert_equals(value.length, 0);
  const after = await reader.read(new Uint8Array(2));
  assert_true(after.done);
  assert_equals(after.value.byteLength, 0);
}, 'closing answers a pending BYOB read with an empty view');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  const reader = rs.getReader({ mode: 'byob' });
  const a = reader.read(new Uint8Array(2));
  const b = reader.read(new Uint8Array(2));
  const err = new Error('bytes failed');
  controller.error(err);
  await promise_rejects_exactly(err, a);
  await promise_rejects_exactly(err, b);
}, 'erroring rejects pending BYOB reads');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  let reader = rs.getReader({ mode: 'byob' });
  const read = reader.read(new Uint8Array(4));
  await flush();
  const request = controller.byobRequest;
  reader.releaseLock();
  await promise_rejects_js(TypeError, read, 'the reader was released');
  request.view.set([5, 6]);
  request.respond(2);
  const r = rs.getReader();
  const { value } = await r.read();
  assert_array_equals(Array.from(value), [5, 6], 'bytes written after release are queued');
}, 'releasing a BYOB reader keeps written bytes');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  assert_equals(controller.byobRequest, null);
  const reader = rs.getReader({ mode: 'byob' });
  reader.read(new Uint8Array(4));
  const first = controller.byobRequest;
  assert_equals(controller.byobRequest, first, 'the same request until answered');
  const view = new Uint8Array(first.view.buffer, first.view.byteOffset, 2);
  view.set([1, 2]);
  assert_throws_js(RangeError, () => first.respondWithNewView(new Uint8Array(new ArrayBuffer(4), 1, 1)), "the view's offset does not match the request");
  assert_throws_js(RangeError, () => first.respondWithNewView(new Uint8Array(new ArrayBuffer(5), 0, 1)), "the view's buffer length does not match the request");
  assert_throws_js(TypeError, () => first.respondWithNewView(5), 'view must be an ArrayBufferView');
  first.respondWithNewView(view);
  assert_equals(controller.byobRequest, null);
}, 'respondWithNewView checks the view');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  const reader = rs.getReader({ mode: 'byob' });
  controller.close();
  const { value, done } = await reader.read(new DataView(new ArrayBuffer(3)));
  assert_true(done);
  assert_true(value instanceof DataView);
  assert_equals(value.byteLength, 0);
}, 'a BYOB read on a closed stream');

promise_test(async () => {
  const chunks = [];
  const rs = new ReadableStream({ type: 'bytes', start(c) { c.enqueue(new Uint8Array([1])); c.enqueue(new Uint8Array([2, 3])); c.close(); } });
  for await (const chunk of rs) chunks.push(Array.from(chunk).join(''));
  assert_array_equals(chunks, ['1', '23']);
}, 'a byte stream read by a default reader');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  const [a, b] = rs.tee();
  const chunk = new Uint8Array([1, 2, 3]);
  controller.enqueue(chunk);
  controller.close();
  const ra = a.getReader();
  const rb = b.getReader();
  const va = (await ra.read()).value;
  const vb = (await rb.read()).value;
  assert_array_equals(Array.from(va), [1, 2, 3]);
  assert_array_equals(Array.from(vb), [1, 2, 3]);
  assert_not_equals(va.buffer, vb.buffer, 'the second branch gets a copy');
  va[0] = 9;
  assert_equals(vb[0], 1);
  assert_true((await ra.read()).done);
  assert_true((await rb.read()).done);
}, 'a byte tee copies chunks for the second branch');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ type: 'bytes', start(c) { controller = c; } });
  const [a, b] = rs.tee();
  const ra = a.getReader({ mode: 'byob' });
  const read = ra.read(new Uint8Array(4));
  await flush();
  controller.byobRequest.view.set([4, 5]);
  controller.byobRequest.respond(2);
  const { value } = await read;
  assert_array_equals(Array.from(value), [4, 5]);
  const vb = (await b.getReader().read()).value;
  assert_array_equals(Array.from(vb), [4, 5]);
  controller.close();
  const closed = await ra.read(new Uint8Array(1));
  assert_true(closed.done);
}, 'a byte tee read through a BYOB reader');

promise_test(async () => {
  const rs = new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 2 ** 50 });
  await promise_rejects_js(RangeError, rs.getReader().read());
  let request;
  const rs2 = new ReadableStream({ type: 'bytes', pull(c) { request = c.byobRequest; } });
  rs2.getReader({ mode: 'byob' }).read(new Uint8Array(4));
  await flush();
  assert_throws_js(RangeError, () => request.respond(2 ** 64), 'bytesWritten is out of range');
  assert_throws_js(TypeError, () => request.respond(Infinity), 'bytesWritten must be greater than 0');
}, 'hostile sizes: a huge automatic chunk and a huge bytesWritten');

promise_test(async () => {
  let c;
  const rs = new ReadableStream({ type: 'bytes', start(ctl) { c = ctl; } });
  const reader = rs.getReader({ mode: 'byob' });
  const read = reader.read(new Uint8Array(4));
  const request = c.byobRequest;
  const view = request.view;
  c.enqueue(new Uint8Array([1, 2]));
  assert_equals(c.byobRequest, null, 'no request');
  assert_equals(view.byteLength, 0, 'the request view is detached');
  assert_throws_js(TypeError, () => request.respond(1), 'the request was already answered');
  const r = await read;
  assert_array_equals(Array.from(r.value), [1, 2]);
  assert_equals(r.value.buffer.byteLength, 4, 'buffer');
}, 'an enqueue answers a pending BYOB read and ends its request');

promise_test(async () => {
  let c;
  const rs = new ReadableStream({ type: 'bytes', start(ctl) { c = ctl; } });
  const reader = rs.getReader({ mode: 'byob' });
  const read = reader.read(new Uint8Array(4), { min: 4 });
  const first = c.byobRequest;
  c.enqueue(new Uint8Array([1, 2]));
  const second = c.byobRequest;
  assert_true(second !== null && second !== first, 'a new request');
  assert_equals(second.view.byteOffset, 2, 'offset');
  assert_equals(second.view.byteLength, 2, 'length');
  second.view.set([3, 4]);
  second.respond(2);
  const r = await read;
  assert_array_equals(Array.from(r.value), [1, 2, 3, 4]);
}, 'an enqueue short of the minimum leaves a new request for the rest');

promise_test(async () => {
  let c;
  let pulls = 0;
  const rs = new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 16, start(ctl) { c = ctl; }, pull() { pulls++; } });
  const reader = rs.getReader();
  const read = reader.read();
  await flush();
  const request = c.byobRequest;
  assert_equals(request.view.byteLength, 16, 'auto view');
  c.enqueue(new Uint8Array([5]));
  assert_equals(c.byobRequest, null, 'no request after enqueue');
  const r = await read;
  assert_array_equals(Array.from(r.value), [5]);
  assert_equals(r.value.buffer.byteLength, 1, 'enqueued buffer');
  const read2 = reader.read();
  await flush();
  c.byobRequest.view[0] = 9;
  c.byobRequest.respond(1);
  const r2 = await read2;
  assert_array_equals(Array.from(r2.value), [9]);
  assert_equals(r2.value.buffer.byteLength, 16, 'auto buffer');
  const read3 = reader.read();
  await flush();
  const held = c.byobRequest;
  reader.releaseLock();
  await promise_rejects_js(TypeError, read3, 'the reader was released');
  held.view.set([7, 8]);
  held.respond(2);
  const r3 = await rs.getReader().read();
  assert_array_equals(Array.from(r3.value), [7, 8], 'released');
}, 'auto-allocated chunks: enqueued, responded and released');

promise_test(async () => {
  let c;
  const rs = new ReadableStream({ type: 'bytes', start(ctl) { c = ctl; } });
  c.enqueue(new Uint8Array([1, 2, 3]));
  c.close();
  const reader = rs.getReader({ mode: 'byob' });
  const a = await reader.read(new Uint16Array(2));
  assert_false(a.done, 'a done');
  assert_equals(a.value.length, 1, 'a length');
  await promise_rejects_js(TypeError, reader.read(new Uint16Array(2)), 'the stream is closing');
}, 'a BYOB read past a requested close takes whole elements, then errors');

promise_test(async () => {
  let c;
  const rs = new ReadableStream({ type: 'bytes', start(ctl) { c = ctl; } });
  c.enqueue(new Uint8Array([1, 2]));
  c.close();
  const reader = rs.getReader({ mode: 'byob' });
  const a = await reader.read(new Uint8Array(8));
  assert_false(a.done, 'a done');
  assert_array_equals(Array.from(a.value), [1, 2]);
  const view = new Uint8Array(4);
  const b = await reader.read(view);
  assert_true(b.done, 'b done');
  assert_equals(b.value.byteLength, 0, 'b empty');
  assert_equals(b.value.buffer.byteLength, 4, 'b buffer');
  assert_equals(view.byteLength, 0, 'caller view detached');
  const dv = await reader.read(new DataView(new ArrayBuffer(2), 1));
  assert_true(dv.value instanceof DataView, 'dv kind');
  assert_equals(dv.value.byteOffset, 1, 'dv offset');
}, 'BYOB reads after a close: queued bytes, then empty views on the transferred buffers');

promise_test(async () => {
  let c;
  const rs = new ReadableStream({ type: 'bytes', start(ctl) { c = ctl; } });
  const reader = rs.getReader({ mode: 'byob' });
  const a = reader.read(new Uint8Array(4));
  const b = reader.read(new Uint16Array(2));
  c.byobRequest.view[0] = 1;
  c.byobRequest.respond(1);
  c.close();
  c.byobRequest.respond(0);
  const ra = await a;
  const rb = await b;
  assert_false(ra.done, 'a done');
  assert_array_equals(Array.from(ra.value), [1]);
  assert_true(rb.done, 'b done');
  assert_true(rb.value instanceof Uint16Array, 'b kind');
}, 'pending BYOB reads past a close: the filled one, then done');

// The exact results the byte stream algorithms give, case by case.

promise_test(async () => {
  const kinds = [
    [Uint8Array, 1], [Int16Array, 2], [Uint32Array, 4], [Float64Array, 8], [BigInt64Array, 8], [DataView, 1],
  ];
  for (const [Kind, size] of kinds) {
    const what = Kind.name;
    // A read on a stream already closed.
    let c;
    const rs = new ReadableStream({ type: 'bytes', start(ctl) { c = ctl; } });
    c.close();
    const reader = rs.getReader({ mode: 'byob' });
    const buffer = new ArrayBuffer(32);
    const view = Kind === DataView ? new DataView(buffer, 8, 8) : new Kind(buffer, 8, 8 / size);
    const { value, done } = await reader.read(view);
    assert_true(done, what + ' done');
    assert_equals(value.constructor, Kind, what + ' kind');
    assert_equals(value.byteOffset, 8, what + ' offset');
    assert_equals(value.byteLength, 0, what + ' length');
    assert_equals(value.buffer.byteLength, 32, what + ' buffer length');
    assert_not_equals(value.buffer, buffer, what + ' a transferred buffer');
    assert_equals(buffer.byteLength, 0, what + ' the given buffer is detached');
    // Reads pending when the source closes: the request stays until it answers with 0 bytes, then
    // every pending read is done, each with its own buffer type.
    let c2;
    const rs2 = new ReadableStream({ type: 'bytes', start(ctl) { c2 = ctl; } });
    const reader2 = rs2.getReader({ mode: 'byob' });
    const first = reader2.read(Kind === DataView ? new DataView(new ArrayBuffer(16), 4) : new Kind(new ArrayBuffer(16), size));
    const second = reader2.read(new Uint8Array(4));
    c2.close();
    const request = c2.byobRequest;
    assert_not_equals(request, null, what + ' a request after the close');
    assert_throws_js(TypeError, () => request.respond(1), 'bytesWritten must be 0 for a closed stream', what);
    assert_equals(await state_of(first), 'pending', what + ' pending until answered');
    request.respond(0);
    const a = await first;
    assert_true(a.done, what + ' first done');
    assert_equals(a.value.constructor, Kind, what + ' first kind');
    assert_equals(a.value.byteLength, 0, what + ' first empty');
    assert_equals(a.value.byteOffset, Kind === DataView ? 4 : size, what + ' first offset');
    assert_equals(a.value.buffer.byteLength, 16, what + ' first buffer');
    const b = await second;
    assert_true(b.done, what + ' second done');
    assert_true(b.value instanceof Uint8Array, what + ' second kind');
    assert_equals(b.value.byteLength, 0, what + ' second empty');
    assert_equals(b.value.buffer.byteLength, 4, what + ' second buffer');
    assert_equals(c2.byobRequest, null, what + ' no request once answered');
  }
}, 'BYOB reads after a close: an empty view of each kind on its transferred buffer, done');

promise_test(async () => {
  const answers = [
    ['respond', (request) => request.respond(1)],
    ['respondWithNewView', (request, view) => request.respondWithNewView(view)],
  ];
  for (const [name, answer] of answers) {
    for (const mode of ['byob', 'default']) {
      const what = `${name} (${mode})`;
      let c;
      const rs = new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 8, start(ctl) { c = ctl; } });
      const reader = rs.getReader(mode === 'byob' ? { mode } : undefined);
      const read = mode === 'byob' ? reader.read(new Uint8Array(8)) : reader.read();
      await flush();
      const request = c.byobRequest;
      const view = request.view;
      const kept = new Uint8Array(view.buffer, view.byteOffset, 1);
      c.enqueue(new Uint8Array([4, 5, 6]));
      assert_equals(request.view, null, what + ': the request has no view');
      assert_equals(view.byteLength, 0, what + ': the request view is detached');
      assert_equals(c.byobRequest, null, what + ': the controller has no request');
      assert_throws_js(TypeError, () => answer(request, kept), 'the request was already answered', what);
      const { value, done } = await read;
      assert_false(done, what + ' done');
      assert_array_equals(Array.from(value), [4, 5, 6], what + ' value');
      assert_equals(value.buffer.byteLength, mode === 'byob' ? 8 : 3, what + ' buffer');
    }
  }
}, 'an enqueue with a pending request ends the request: answering it then throws');

promise_test(async () => {
  let c;
  const rows = [
    // [bytes the source writes, how]
    [3, 'respond'],
    [8, 'respond'],
    [2, 'respondWithNewView'],
  ];
  const rs = new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 8, start(ctl) { c = ctl; } });
  const reader = rs.getReader();
  const buffers = [];
  for (const [n, how] of rows) {
    const read = reader.read();
    await flush();
    const request = c.byobRequest;
    assert_not_equals(request, null, 'a request for a default read');
    assert_true(request.view instanceof Uint8Array, 'a byte view');
    assert_equals(request.view.byteOffset, 0, 'offset');
    assert_equals(request.view.byteLength, 8, 'length');
    assert_equals(request.view.buffer.byteLength, 8, 'buffer length');
    for (let i = 0; i < n; ++i) request.view[i] = i + 1;
    if (how === 'respond') request.respond(n);
    else request.respondWithNewView(new Uint8Array(request.view.buffer, 0, n));
    const { value, done } = await read;
    assert_false(done, `${n} done`);
    assert_true(value instanceof Uint8Array, `${n} kind`);
    assert_equals(value.byteOffset, 0, `${n} offset`);
    assert_equals(value.byteLength, n, `${n} exactly the bytes written`);
    assert_equals(value.buffer.byteLength, 8, `${n} on a buffer of the chunk size`);
    assert_array_equals(Array.from(value), Array.from({ length: n }, (_, i) => i + 1), `${n} bytes`);
    assert_equals(c.byobRequest, null, `${n} no request once answered`);
    buffers.push(value.buffer);
  }
  assert_true(buffers[0] !== buffers[1] && buffers[1] !== buffers[2], 'a fresh buffer for each read');
  assert_throws_js(TypeError, () => new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 0 }));
  // A BYOB reader's request is its own view, not an automatic one.
  let c2;
  const rs2 = new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 8, start(ctl) { c2 = ctl; } });
  rs2.getReader({ mode: 'byob' }).read(new Uint8Array(new ArrayBuffer(5), 1, 3));
  assert_equals(c2.byobRequest.view.byteLength, 3, 'the BYOB view');
  assert_equals(c2.byobRequest.view.buffer.byteLength, 5, 'the BYOB buffer');
}, 'auto-allocated chunks: default reads get exactly the bytes written, on a fresh buffer of the chunk size');

promise_test(async () => {
  let c;
  const rs = new ReadableStream({ type: 'bytes', start(ctl) { c = ctl; } });
  const reader = rs.getReader({ mode: 'byob' });
  const pending = reader.read(new Uint16Array(4));
  await reader.cancel('enough');
  const a = await pending;
  assert_true(a.done, 'pending done');
  assert_equals(a.value, undefined, 'a read cancelled while pending has no view');
  assert_equals(c.byobRequest, null, 'no request after the cancel');
  const buffer = new ArrayBuffer(6);
  const b = await reader.read(new Uint16Array(buffer, 2, 2));
  assert_true(b.done, 'later done');
  assert_true(b.value instanceof Uint16Array, 'later kind');
  assert_equals(b.value.byteOffset, 2, 'later offset');
  assert_equals(b.value.length, 0, 'later length');
  assert_equals(b.value.buffer.byteLength, 6, 'later buffer');
  assert_equals(buffer.byteLength, 0, 'the given buffer is detached');
}, 'a BYOB read pending at a cancel is done with no view; one after it gets an empty view');
