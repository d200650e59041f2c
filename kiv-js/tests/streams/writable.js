// Writable streams, their controllers and writers.

promise_test(async () => {
  const ws = new WritableStream();
  const writer = ws.getWriter();
  assert_equals(writer.desiredSize, 1);
  const w = writer.write('a');
  assert_equals(writer.desiredSize, 0);
  await w;
  assert_equals(writer.desiredSize, 1);
  await writer.close();
  await writer.closed;
  const ws2 = new WritableStream();
  await ws2.abort('x');
}, 'a stream without a sink writes, closes and aborts');

test(() => {
  const rows = [
    [() => new WritableStream(5), TypeError, 'the underlying sink must be an object'],
    [() => new WritableStream({ type: null }), RangeError, 'an underlying sink has no type'],
    [() => new WritableStream({ type: 'bytes' }), RangeError, 'an underlying sink has no type'],
    [() => new WritableStream({ write: 1 }), TypeError, 'write is not a function'],
    [() => new WritableStream({ abort: 'x' }), TypeError, 'abort is not a function'],
    [() => new WritableStream({}, { highWaterMark: NaN }), RangeError, 'highWaterMark must be a non-negative number'],
    [() => new WritableStream({ start() { throw new SyntaxError('s'); } }), SyntaxError, 's'],
    [() => new WritableStreamDefaultWriter(), TypeError, 'not a WritableStream'],
    [() => new WritableStreamDefaultWriter(new ReadableStream()), TypeError, 'not a WritableStream'],
    [() => new WritableStreamDefaultController(), TypeError, 'Illegal constructor'],
  ];
  for (const [fn, ctor, message] of rows) assert_throws_js(ctor, fn, message, message);
  new WritableStream({ type: undefined });
}, 'constructor errors');

test(() => {
  const order = [];
  new WritableStream({
    get abort() { order.push('abort'); },
    get close() { order.push('close'); },
    get start() { order.push('start'); },
    get type() { order.push('type'); },
    get write() { order.push('write'); },
  }, { get highWaterMark() { order.push('hwm'); return 1; }, get size() { order.push('size'); } });
  assert_array_equals(order, ['hwm', 'size', 'abort', 'close', 'start', 'type', 'write']);
}, 'strategy members are read before sink members, in order');

promise_test(async () => {
  const ws = new WritableStream();
  const writer = ws.getWriter();
  assert_true(ws.locked);
  assert_throws_js(TypeError, () => ws.getWriter(), 'the WritableStream is locked');
  assert_throws_js(TypeError, () => new WritableStreamDefaultWriter(ws), 'the WritableStream is locked');
  await promise_rejects_js(TypeError, ws.abort(), 'the WritableStream is locked');
  await promise_rejects_js(TypeError, ws.close(), 'the WritableStream is locked');
  writer.releaseLock();
  assert_equals(writer.releaseLock(), undefined);
  assert_false(ws.locked);
  await promise_rejects_js(TypeError, writer.closed, 'the writer was released');
  await promise_rejects_js(TypeError, writer.ready, 'the writer was released');
  await promise_rejects_js(TypeError, writer.write('x'), 'the writer was released');
  await promise_rejects_js(TypeError, writer.close(), 'the writer was released');
  await promise_rejects_js(TypeError, writer.abort(), 'the writer was released');
  assert_throws_js(TypeError, () => writer.desiredSize, 'the writer was released');
  ws.getWriter();
}, 'locking and releasing');

promise_test(async () => {
  const ws = new WritableStream({}, { highWaterMark: 0 });
  const writer = ws.getWriter();
  assert_equals(await state_of(writer.ready), 'pending', 'high-water mark 0 starts with backpressure');
  const inf = new WritableStream({}, { highWaterMark: Infinity });
  const w2 = inf.getWriter();
  for (let i = 0; i < 100; ++i) w2.write(i);
  assert_equals(w2.desiredSize, Infinity);
  assert_equals(await state_of(w2.ready), 'fulfilled');
}, 'backpressure at the extremes');

promise_test(async () => {
  let resolveWrite;
  const ws = new WritableStream({ write() { return new Promise(r => { resolveWrite = r; }); } });
  const writer = ws.getWriter();
  await writer.ready;
  const first = writer.write('a');
  assert_equals(writer.desiredSize, 0);
  const ready = writer.ready;
  assert_equals(await state_of(ready), 'pending');
  resolveWrite();
  await first;
  assert_equals(await state_of(ready), 'fulfilled');
  assert_equals(writer.desiredSize, 1);
}, 'ready waits for a write under backpressure');

promise_test(async () => {
  const log = [];
  let resolveWrite;
  const ws = new WritableStream({
    write(c) { log.push('write ' + c); return new Promise(r => { resolveWrite = r; }); },
    close() { log.push('close'); },
  }, { highWaterMark: 10 });
  const writer = ws.getWriter();
  const writes = [writer.write(1), writer.write(2)];
  const close = writer.close();
  await promise_rejects_js(TypeError, writer.write(3), 'the stream is closing or closed');
  await promise_rejects_js(TypeError, writer.close(), 'the stream is already closing');
  await flush();
  assert_array_equals(log, ['write 1']);
  resolveWrite();
  await flush();
  assert_array_equals(log, ['write 1', 'write 2']);
  resolveWrite();
  await Promise.all(writes);
  await close;
  assert_array_equals(log, ['write 1', 'write 2', 'close']);
  await writer.closed;
  await promise_rejects_js(TypeError, writer.write(4), 'the stream is closing or closed');
  writer.releaseLock();
  await promise_rejects_js(TypeError, ws.close(), 'the stream is closed or errored');
}, 'close waits for queued writes');

promise_test(async () => {
  const error = new Error('sink write');
  const ws = new WritableStream({ write() { throw error; } }, { highWaterMark: 5 });
  const writer = ws.getWriter();
  const a = writer.write('a');
  const b = writer.write('b');
  const close = writer.close();
  await promise_rejects_exactly(error, a);
  await promise_rejects_exactly(error, b);
  await promise_rejects_exactly(error, close);
  await promise_rejects_exactly(error, writer.closed);
  await promise_rejects_exactly(error, writer.write('c'));
}, 'a failing write errors the stream and every queued request');

promise_test(async () => {
  const error = new Error('start');
  const ws = new WritableStream({ start() { return Promise.reject(error); } });
  const writer = ws.getWriter();
  const w = writer.write('x');
  await promise_rejects_exactly(error, w);
  await promise_rejects_exactly(error, writer.closed);
  assert_equals(writer.desiredSize, null);
}, 'a rejected start errors the stream');

promise_test(async () => {
  const log = [];
  let signal;
  const ws = new WritableStream({
    start(c) { signal = c.signal; signal.addEventListener('abort', () => log.push('event ' + signal.reason)); },
    abort(reason) { log.push('sink abort ' + reason + ' ' + signal.aborted); },
  });
  const writer = ws.getWriter();
  await flush();
  const pending = writer.write('never');
  const a1 = writer.abort('why');
  const a2 = writer.abort('again');
  assert_equals(a1, a2, 'a second abort answers with the pending abort\'s promise');
  await a1;
  await a2;
  assert_array_equals(log, ['event why', 'sink abort why true']);
  await pending;
  await promise_rejects_exactly('why', writer.closed);
}, 'abort signals the controller first and runs the sink abort once');

promise_test(async () => {
  let reason = 'unset', signal;
  const ws = new WritableStream({ start(c) { signal = c.signal; }, abort(r) { reason = r; } });
  await ws.abort();
  assert_equals(reason, undefined);
  assert_true(signal.reason instanceof DOMException);
  assert_equals(signal.reason.name, 'AbortError');
}, 'abort without a reason');

promise_test(async () => {
  let aborted = false;
  const ws = new WritableStream({ abort() { aborted = true; } });
  const writer = ws.getWriter();
  await writer.close();
  await writer.abort('late');
  assert_false(aborted, 'a closed stream is not aborted');
}, 'abort after close');

promise_test(async () => {
  const log = [];
  let resolveWrite;
  const ws = new WritableStream({
    write() { log.push('write'); return new Promise(r => { resolveWrite = r; }); },
    abort(r) { log.push('abort ' + r); },
  });
  const writer = ws.getWriter();
  const w = writer.write('x');
  await flush();
  const a = writer.abort('r');
  await flush();
  assert_array_equals(log, ['write'], 'the sink abort waits for the write in flight');
  resolveWrite();
  await w;
  await a;
  assert_array_equals(log, ['write', 'abort r']);
}, 'abort waits for an in-flight write');

promise_test(async () => {
  const error = new Error('abort failed');
  const ws = new WritableStream({ abort() { throw error; } });
  await promise_rejects_exactly(error, ws.abort('r'));
  const writer = ws.getWriter();
  await promise_rejects_exactly('r', writer.closed, 'the stored error stays the abort reason');
}, 'a failing sink abort');

promise_test(async () => {
  let controller, resolveWrite;
  const ws = new WritableStream({ start(c) { controller = c; }, write() { return new Promise(r => { resolveWrite = r; }); } }, { highWaterMark: 3 });
  const writer = ws.getWriter();
  const write = writer.write('a');
  const queued = writer.write('b');
  const close = writer.close();
  await flush();
  const e = new Error('controller error');
  controller.error(e);
  assert_equals(writer.desiredSize, null);
  assert_equals(await state_of(writer.closed), 'pending', 'erroring waits for the write in flight');
  resolveWrite();
  await write;
  await promise_rejects_exactly(e, queued);
  await promise_rejects_exactly(e, close);
  await promise_rejects_exactly(e, writer.closed);
  controller.error(new Error('ignored'));
  assert_equals(controller.error(), undefined);
}, 'the controller error method');

promise_test(async () => {
  const ws = new WritableStream({}, { size() { return -1; } });
  const writer = ws.getWriter();
  await promise_rejects_js(RangeError, writer.write('x'), 'the chunk size must be a finite, non-negative number');
  await promise_rejects_js(RangeError, writer.write('y'), 'the chunk size must be a finite, non-negative number');
  const thrown = new Error('size');
  const ws2 = new WritableStream({}, { size() { throw thrown; } });
  await promise_rejects_exactly(thrown, ws2.getWriter().write('z'));
}, 'bad chunk sizes error the stream');

promise_test(async () => {
  let writer;
  const ws = new WritableStream({}, { size() { writer.releaseLock(); return 1; } });
  writer = ws.getWriter();
  await promise_rejects_js(TypeError, writer.write('x'), 'the writer was released');
  const w2 = ws.getWriter();
  await w2.write('ok');
}, 'a size function that releases the writer');

promise_test(async () => {
  const errored = new WritableStream({ start(c) { c.error('boom'); } });
  await flush();
  const w = errored.getWriter();
  await promise_rejects_exactly('boom', w.ready);
  await promise_rejects_exactly('boom', w.closed);
  const closed = new WritableStream();
  const w1 = closed.getWriter();
  await w1.close();
  w1.releaseLock();
  const w2 = closed.getWriter();
  await w2.ready;
  await w2.closed;
}, 'writers on errored and closed streams');

promise_test(async () => {
  const original = globalThis.AbortController;
  class Mine extends original {}
  globalThis.AbortController = Mine;
  let signal;
  new WritableStream({ start(c) { signal = c.signal; } });
  assert_true(signal instanceof AbortSignal);
  delete globalThis.AbortController;
  assert_throws_js(TypeError, () => new WritableStream());
  globalThis.AbortController = original;
}, 'the controller uses the current global AbortController');

promise_test(async () => {
  const N = 100000;
  let count = 0;
  const ws = new WritableStream({ write() { count++; } }, { highWaterMark: 16 });
  const writer = ws.getWriter();
  for (let i = 0; i < N; ++i) {
    await writer.ready;
    writer.write(i);
  }
  await writer.close();
  assert_equals(count, N);
}, '100,000 writes respecting backpressure');

test(() => {
  assert_throws_js(TypeError, () => WritableStreamDefaultWriter.prototype.releaseLock.call({}), 'Illegal invocation: not a WritableStreamDefaultWriter');
  assert_throws_js(TypeError, () => Object.getOwnPropertyDescriptor(WritableStream.prototype, 'locked').get.call(new ReadableStream()), 'Illegal invocation: not a WritableStream');
}, 'receiver checks');

promise_test(async () => {
  await promise_rejects_js(TypeError, WritableStream.prototype.abort.call({}), 'Illegal invocation: not a WritableStream');
  await promise_rejects_js(TypeError, WritableStreamDefaultWriter.prototype.write.call({}), 'Illegal invocation: not a WritableStreamDefaultWriter');
}, 'promise methods reject a bad receiver');

promise_test(async () => {
  let writer;
  const log = [];
  const ws = new WritableStream({
    write(chunk) {
      log.push(chunk);
      if (chunk === 1) writer.write(2);
      if (chunk === 2) writer.releaseLock();
    },
  }, { highWaterMark: 4 });
  writer = ws.getWriter();
  await writer.write(1);
  await flush();
  assert_array_equals(log, [1, 2]);
  assert_false(ws.locked);
}, 'a sink that writes to its own stream and releases the writer');

promise_test(async () => {
  let writer;
  let abortCalled = false;
  const ws = new WritableStream({ close() { writer.abort('from close'); }, abort() { abortCalled = true; } });
  writer = ws.getWriter();
  await writer.close();
  await writer.closed;
  assert_false(abortCalled, 'the close in flight wins over the abort it started');
}, 'a sink close that aborts its own stream');

promise_test(async () => {
  let controller;
  const ws = new WritableStream({ start(c) { controller = c; }, write() { controller.error(new Error('from write')); } });
  const writer = ws.getWriter();
  await writer.write('x');
  await promise_rejects_js(Error, writer.closed, 'from write');
}, 'a sink write that errors its own controller');

promise_test(async () => {
  const order = [];
  let resolveClose;
  const ws = new WritableStream({ close() { return new Promise(r => { resolveClose = r; }); } });
  const writer = ws.getWriter();
  const close = writer.close().then(() => order.push('close'));
  await flush();
  const abort = writer.abort('late').then(() => order.push('abort'));
  writer.closed.then(() => order.push('closed'));
  resolveClose();
  await close;
  await abort;
  await flush();
  assert_equals(order.length, 3);
  assert_array_equals(order.filter(e => e !== 'closed'), ['close', 'abort'], 'the close request settles before the abort');
}, 'settlement order when a close in flight fulfils under a waiting abort');

promise_test(async () => {
  const order = [];
  let resolveStart;
  const ws = new WritableStream({
    start() { return new Promise(r => { resolveStart = r; }); },
    abort(r) { order.push('sink abort ' + r); },
  }, { highWaterMark: 0 });
  const writer = ws.getWriter();
  writer.ready.catch(() => order.push('ready'));
  writer.write('a').catch(() => order.push('write a'));
  writer.write('b').catch(() => order.push('write b'));
  writer.closed.catch(() => order.push('closed'));
  const abort = writer.abort('r').then(() => order.push('abort'));
  writer.close().catch(() => order.push('close'));
  resolveStart();
  await abort;
  await flush();
  const direct = order.filter(e => ['ready', 'sink abort r', 'closed'].includes(e));
  assert_array_equals(direct, ['ready', 'sink abort r', 'closed'], 'the ready promise, the sink and the closed promise');
  assert_true(order.indexOf('write a') < order.indexOf('write b'), 'queued writes reject oldest first');
  assert_equals(order.length, 7);
}, 'settlement order of an abort with queued writes and a queued close');
