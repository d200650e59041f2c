// Transform streams.

promise_test(async () => {
  const ts = new TransformStream();
  const writer = ts.writable.getWriter();
  const reader = ts.readable.getReader();
  const chunk = { id: 1 };
  const write = writer.write(chunk);
  assert_equals(await state_of(write), 'pending', 'the first write waits for a read');
  const read = await reader.read();
  assert_equals(read.value, chunk, 'identity passes the same object');
  await write;
  writer.close();
  assert_true((await reader.read()).done);
}, 'the identity transform');

test(() => {
  const rows = [
    [() => new TransformStream(5), TypeError, 'the transformer must be an object'],
    [() => new TransformStream({ readableType: 'bytes' }), RangeError, 'readableType is not supported'],
    [() => new TransformStream({ writableType: 'x' }), RangeError, 'writableType is not supported'],
    [() => new TransformStream({ transform: 5 }), TypeError, 'transform is not a function'],
    [() => new TransformStream({ flush: 'x' }), TypeError, 'flush is not a function'],
    [() => new TransformStream({ start() { throw new URIError('start'); } }), URIError, 'start'],
    [() => new TransformStreamDefaultController(), TypeError, 'Illegal constructor'],
  ];
  for (const [fn, ctor, message] of rows) assert_throws_js(ctor, fn, message, message);
  const order = [];
  try {
    new TransformStream({ get cancel() { order.push('cancel'); }, get flush() { order.push('flush'); },
      get readableType() { order.push('readableType'); return 'bytes'; }, get start() { order.push('start'); } });
  } catch (e) {}
  assert_array_equals(order, ['cancel', 'flush', 'readableType']);
}, 'constructor errors and member order');

promise_test(async () => {
  let controller;
  const ts = new TransformStream({ start(c) { controller = c; } });
  assert_equals(controller.desiredSize, 0);
  controller.enqueue('direct');
  assert_equals(controller.desiredSize, -1);
  const reader = ts.readable.getReader();
  assert_equals((await reader.read()).value, 'direct');
  controller.terminate();
  assert_throws_js(TypeError, () => controller.enqueue('late'), 'the readable side cannot be enqueued to');
  assert_true((await reader.read()).done);
  await promise_rejects_js(TypeError, ts.writable.getWriter().write('x'), 'the TransformStream was terminated');
}, 'enqueue and terminate from the controller');

promise_test(async () => {
  const ts = new TransformStream({
    transform(chunk, c) { c.enqueue(chunk.toUpperCase()); c.enqueue(chunk); },
    flush(c) { c.enqueue('end'); },
  });
  const writer = ts.writable.getWriter();
  writer.write('a');
  writer.write('b');
  writer.close();
  const out = await read_all(ts.readable);
  assert_array_equals(out, ['A', 'a', 'B', 'b', 'end']);
}, 'transform and flush enqueue in order');

promise_test(async () => {
  const error = new Error('transform failed');
  const ts = new TransformStream({ transform() { throw error; } });
  const writer = ts.writable.getWriter();
  const reader = ts.readable.getReader();
  const write = writer.write('x');
  const read = reader.read();
  await promise_rejects_exactly(error, write);
  await promise_rejects_exactly(error, read);
  await promise_rejects_exactly(error, writer.closed);
}, 'a failing transform errors both sides');

promise_test(async () => {
  const error = new Error('flush failed');
  const ts = new TransformStream({ flush() { return Promise.reject(error); } });
  const writer = ts.writable.getWriter();
  const reader = ts.readable.getReader();
  const close = writer.close();
  await promise_rejects_exactly(error, close);
  await promise_rejects_exactly(error, reader.closed);
}, 'a failing flush');

promise_test(async () => {
  let controller;
  const ts = new TransformStream({ start(c) { controller = c; } });
  const e = new Error('err');
  controller.error(e);
  controller.error(new Error('second'));
  await promise_rejects_exactly(e, ts.readable.getReader().closed);
  await promise_rejects_exactly(e, ts.writable.getWriter().closed);
  assert_equals(controller.desiredSize, null);
}, 'the controller error method errors both sides once');

promise_test(async () => {
  const log = [];
  let resolveCancel;
  const ts = new TransformStream({ cancel(reason) { log.push('cancel ' + reason); return new Promise(r => { resolveCancel = r; }); } });
  const writer = ts.writable.getWriter();
  await flush();
  const blocked = writer.write('blocked');
  const cancel = ts.readable.cancel('why');
  const abort = writer.abort('abort');
  await flush();
  assert_array_equals(log, ['cancel why'], 'cancel runs once');
  resolveCancel();
  await cancel;
  await abort;
  await promise_rejects_exactly('abort', blocked, 'the abort started erroring before the cancel finished');
  await promise_rejects_exactly('abort', writer.closed);
}, 'cancelling the readable side shares the finish promise');

promise_test(async () => {
  const log = [];
  const ts = new TransformStream({ cancel(reason) { log.push(reason); } });
  const reader = ts.readable.getReader();
  await ts.writable.abort('gone');
  await promise_rejects_exactly('gone', reader.closed);
  assert_array_equals(log, ['gone']);
}, 'aborting the writable side calls cancel and errors the readable side');

promise_test(async () => {
  let controller;
  const ts = new TransformStream({ start(c) { controller = c; } });
  const e = new Error('readable errored');
  const writer = ts.writable.getWriter();
  controller.error(e);
  await promise_rejects_exactly(e, writer.abort('late'));
}, 'abort after the readable side errored');

promise_test(async () => {
  const order = [];
  const ts = new TransformStream({ transform(chunk, c) { order.push(chunk); c.enqueue(chunk); } }, undefined, { highWaterMark: 0 });
  const writer = ts.writable.getWriter();
  const writes = [writer.write(1), writer.write(2), writer.write(3)];
  await flush();
  assert_array_equals(order, [], 'backpressure holds every write');
  const reader = ts.readable.getReader();
  assert_equals((await reader.read()).value, 1);
  assert_equals((await reader.read()).value, 2);
  assert_equals((await reader.read()).value, 3);
  await Promise.all(writes);
  assert_array_equals(order, [1, 2, 3]);
}, 'writes wait for pulls and transform in write order');

promise_test(async () => {
  const error = new Error('start rejected');
  const ts = new TransformStream({ start() { return Promise.reject(error); } });
  await promise_rejects_exactly(error, ts.readable.getReader().closed);
  await promise_rejects_exactly(error, ts.writable.getWriter().closed);
}, 'a rejected start errors both sides');

promise_test(async () => {
  const ts = new TransformStream({}, undefined, { size() { throw new Error('size'); }, highWaterMark: 1 });
  const writer = ts.writable.getWriter();
  const w = writer.write('queued');
  await promise_rejects_js(Error, w, 'size');
  await promise_rejects_js(Error, writer.closed, 'size');
  await promise_rejects_js(Error, ts.readable.getReader().closed, 'size');
}, 'a readable size function that throws errors the writable side');

promise_test(async () => {
  let transforms = 0;
  const ts = new TransformStream({ transform(chunk, c) { transforms++; c.enqueue(chunk); } });
  const N = 100000;
  const writer = ts.writable.getWriter();
  const reader = ts.readable.getReader();
  const reading = (async () => { let n = 0; while (!(await reader.read()).done) n++; return n; })();
  for (let i = 0; i < N; ++i) { await writer.ready; writer.write(i); }
  await writer.close();
  assert_equals(await reading, N);
  assert_equals(transforms, N);
}, '100,000 chunks through a transform');

promise_test(async () => {
  let resolveCancel;
  const ts = new TransformStream({ cancel() { return new Promise(r => { resolveCancel = r; }); } });
  const writer = ts.writable.getWriter();
  const queued = writer.write('queued before start');
  const cancel = ts.readable.cancel('why');
  const abort = writer.abort('abort');
  await flush();
  resolveCancel();
  await promise_rejects_exactly('abort', cancel, 'the writable side errored first');
  await promise_rejects_exactly('abort', abort);
  await promise_rejects_exactly('abort', queued);
}, 'an abort that errors the writable side before the cancel settles');

promise_test(async () => {
  const ts = new TransformStream({
    transform(chunk, c) {
      c.enqueue(chunk);
      c.terminate();
      assert_throws_js(TypeError, () => c.enqueue('more'), 'the readable side cannot be enqueued to');
    },
  });
  const writer = ts.writable.getWriter();
  const reader = ts.readable.getReader();
  const read = reader.read();
  await writer.write('only');
  assert_equals((await read).value, 'only');
  assert_true((await reader.read()).done);
  await promise_rejects_js(TypeError, writer.write('late'), 'the TransformStream was terminated');
}, 'a transform that terminates its own stream');

promise_test(async () => {
  let reader;
  const ts = new TransformStream({
    transform(chunk, c) { c.enqueue(chunk); reader.releaseLock(); },
  }, undefined, { highWaterMark: 2 });
  reader = ts.readable.getReader();
  await ts.writable.getWriter().write('a');
  assert_false(ts.readable.locked);
  assert_equals((await ts.readable.getReader().read()).value, 'a');
}, 'a transform that releases the reader of its readable side');
