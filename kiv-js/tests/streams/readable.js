// Readable streams with default controllers and default readers.

test(() => {
  const rs = new ReadableStream();
  assert_false(rs.locked);
  let controller;
  new ReadableStream({ start(c) { controller = c; } });
  assert_equals(controller.desiredSize, 1);
  new ReadableStream(null);
  assert_equals(ReadableStream.length, 0);
  assert_equals(ReadableStream.prototype.pipeTo.length, 1);
  assert_equals(typeof ReadableStream.prototype[Symbol.asyncIterator], 'function');
  assert_throws_js(TypeError, () => new ReadableStreamDefaultController(), 'Illegal constructor');
}, 'a stream without arguments');

test(() => {
  const rows = [
    [() => new ReadableStream(5), TypeError, 'the underlying source must be an object'],
    [() => new ReadableStream({ type: 'bytes' }, { size() { return 1; } }), RangeError, 'a byte stream has no size algorithm'],
    [() => new ReadableStream({ type: 'byte' }), TypeError, 'invalid stream type `byte`'],
    [() => new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 0.5 }), TypeError, 'autoAllocateChunkSize must be greater than 0'],
    [() => new ReadableStream({ type: 'bytes', autoAllocateChunkSize: 0 }), TypeError, 'autoAllocateChunkSize must be greater than 0'],
    [() => new ReadableStream({ start: 1 }), TypeError, 'start is not a function'],
    [() => new ReadableStream({ pull: 'x' }), TypeError, 'pull is not a function'],
    [() => new ReadableStream({ cancel: {} }), TypeError, 'cancel is not a function'],
    [() => new ReadableStream({ start() { throw new RangeError('boom'); } }), RangeError, 'boom'],
  ];
  for (const [fn, ctor, message] of rows) assert_throws_js(ctor, fn, message, message);
  new ReadableStream({ autoAllocateChunkSize: 0.5 });
  new ReadableStream({ start: null, pull: undefined });
}, 'constructor errors');

test(() => {
  const order = [];
  new ReadableStream({
    get autoAllocateChunkSize() { order.push('auto'); },
    get cancel() { order.push('cancel'); },
    get pull() { order.push('pull'); },
    get start() { order.push('start'); },
    get type() { order.push('type'); },
  });
  assert_array_equals(order, ['auto', 'cancel', 'pull', 'start', 'type']);
}, 'source members are read in order');

promise_test(async () => {
  const log = [];
  let startController;
  const rs = new ReadableStream({
    start(c) { startController = c; log.push('start'); },
    pull(c) { log.push('pull'); },
  }, { highWaterMark: 0 });
  assert_array_equals(log, ['start']);
  await flush();
  assert_array_equals(log, ['start'], 'no pull with high-water mark 0 and no read');
  const reader = rs.getReader();
  reader.read();
  await flush();
  assert_array_equals(log, ['start', 'pull']);
}, 'start is synchronous and pull waits for a read at high-water mark 0');

promise_test(async () => {
  let pulls = 0;
  let finishPull;
  const rs = new ReadableStream({
    pull(c) { pulls++; return new Promise(r => { finishPull = () => { c.enqueue(pulls); r(); }; }); },
  }, { highWaterMark: 0 });
  const reader = rs.getReader();
  const a = reader.read();
  const b = reader.read();
  await flush();
  assert_equals(pulls, 1, 'one pull while the first is pending');
  finishPull();
  await flush();
  assert_equals(pulls, 2, 'exactly one more pull after it settled');
  finishPull();
  assert_equals((await a).value, 1);
  assert_equals((await b).value, 2);
  await flush();
  assert_equals(pulls, 2);
}, 'one pull at a time with one remembered');

promise_test(async () => {
  let pulled = false;
  const rs = new ReadableStream({ start() { return new Promise(() => {}); }, pull() { pulled = true; } });
  const reader = rs.getReader();
  const read = reader.read();
  assert_equals(await state_of(read), 'pending');
  assert_false(pulled);
}, 'a start that never settles never pulls');

promise_test(async () => {
  const error = new Error('start failed');
  let pulled = false;
  const rs = new ReadableStream({ start() { return Promise.reject(error); }, pull() { pulled = true; } });
  const reader = rs.getReader();
  await promise_rejects_exactly(error, reader.read());
  await promise_rejects_exactly(error, reader.closed);
  assert_false(pulled);
}, 'a rejected start errors the stream');

promise_test(async () => {
  const error = new Error('pull failed');
  const rs = new ReadableStream({ pull() { throw error; } });
  await promise_rejects_exactly(error, rs.getReader().read());
}, 'a throwing pull errors the stream');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } });
  controller.enqueue('a');
  controller.enqueue('b');
  controller.close();
  assert_throws_js(TypeError, () => controller.enqueue('c'), 'the stream cannot be enqueued to');
  assert_throws_js(TypeError, () => controller.close(), 'the stream cannot be closed');
  const reader = rs.getReader();
  assert_equals((await reader.read()).value, 'a');
  assert_equals(controller.desiredSize, 0, 'still readable: 1 - 1');
  const last = await reader.read();
  assert_equals(last.value, 'b');
  assert_equals(controller.desiredSize, 0, 'closed');
  const done = await reader.read();
  assert_true(done.done);
  assert_equals(done.value, undefined);
  await reader.closed;
  controller.error(new Error('ignored'));
  assert_equals(controller.desiredSize, 0);
}, 'close with queued chunks closes after the last read');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } }, { highWaterMark: 3 });
  assert_equals(controller.desiredSize, 3);
  controller.enqueue(1);
  controller.enqueue(2);
  controller.enqueue(3);
  assert_equals(controller.desiredSize, 0);
  controller.enqueue(4);
  assert_equals(controller.desiredSize, -1, 'backpressure');
  const reader = rs.getReader();
  await reader.read();
  await reader.read();
  assert_equals(controller.desiredSize, 1);
  controller.error('bad');
  assert_equals(controller.desiredSize, null);
}, 'desiredSize shows backpressure');

promise_test(async () => {
  let pulls = 0;
  const rs = new ReadableStream({ pull(c) { pulls++; c.enqueue(pulls); } }, { highWaterMark: 4 });
  await flush();
  assert_equals(pulls, 4, 'the queue is filled up to the high-water mark');
  const reader = rs.getReader();
  assert_equals((await reader.read()).value, 1);
  await flush();
  assert_equals(pulls, 5);
}, 'pull fills the queue to the high-water mark');

promise_test(async () => {
  let controller;
  let sizeCalls = 0;
  const rs = new ReadableStream({ start(c) { controller = c; } }, { size() { sizeCalls++; throw new Error('size'); } });
  const reader = rs.getReader();
  const read = reader.read();
  controller.enqueue('direct');
  assert_equals((await read).value, 'direct');
  assert_equals(sizeCalls, 0, 'a chunk for a pending read is not sized');
  assert_throws_js(Error, () => controller.enqueue('queued'), 'size');
  await promise_rejects_js(Error, reader.closed, 'size');
}, 'enqueue hands a chunk to a pending read without sizing it');

promise_test(async () => {
  const rs = new ReadableStream({ start(c) { c.close(); } });
  const reader = rs.getReader();
  const r = await reader.read();
  assert_true(r.done);
  const err = new Error('e');
  const rs2 = new ReadableStream({ start(c) { c.error(err); } });
  await promise_rejects_exactly(err, rs2.getReader().read());
}, 'reads on closed and errored streams');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } });
  const reader = rs.getReader();
  const first = reader.read();
  const second = reader.read();
  controller.enqueue('x');
  controller.enqueue('y');
  assert_equals((await first).value, 'x');
  assert_equals((await second).value, 'y');
}, 'pending reads are answered in order');

promise_test(async () => {
  const rs = new ReadableStream();
  const reader = rs.getReader();
  assert_true(rs.locked);
  assert_throws_js(TypeError, () => rs.getReader(), 'the ReadableStream is locked');
  assert_throws_js(TypeError, () => new ReadableStreamDefaultReader(rs), 'the ReadableStream is locked');
  const a = reader.read();
  const b = reader.read();
  const closed = reader.closed;
  reader.releaseLock();
  assert_false(rs.locked);
  await promise_rejects_js(TypeError, a, 'the reader was released');
  await promise_rejects_js(TypeError, b, 'the reader was released');
  await promise_rejects_js(TypeError, closed, 'the reader was released');
  reader.releaseLock();
  await promise_rejects_js(TypeError, reader.read(), 'the reader was released');
  await promise_rejects_js(TypeError, reader.cancel(), 'the reader was released');
  rs.getReader();
}, 'releasing a reader rejects its reads and unlocks');

promise_test(async () => {
  const rs = new ReadableStream({ start(c) { c.close(); } });
  const reader = rs.getReader();
  const before = reader.closed;
  await before;
  reader.releaseLock();
  const after = reader.closed;
  assert_not_equals(before, after);
  await promise_rejects_js(TypeError, after, 'the reader was released');
}, 'releasing after close replaces the closed promise');

test(() => {
  const rs = new ReadableStream();
  assert_equals(rs.getReader(null).constructor, ReadableStreamDefaultReader);
  const rs2 = new ReadableStream();
  assert_equals(rs2.getReader({}).constructor, ReadableStreamDefaultReader);
  assert_throws_js(TypeError, () => new ReadableStream().getReader(5), 'getReader options must be an object');
  assert_throws_js(TypeError, () => new ReadableStream().getReader({ mode: 'BYOB' }), 'invalid reader mode `BYOB`');
  assert_throws_js(TypeError, () => new ReadableStream().getReader({ mode: 'byob' }), 'a BYOB reader needs a byte stream');
  assert_throws_js(TypeError, () => new ReadableStreamDefaultReader({}), 'not a ReadableStream');
  assert_throws_js(TypeError, () => ReadableStreamDefaultReader.prototype.read.call({}), 'Illegal invocation: not a ReadableStreamDefaultReader');
}, 'getReader options and reader construction');

promise_test(async () => {
  const log = [];
  const rs = new ReadableStream({ cancel(reason) { log.push(['cancel', reason]); return 'ignored'; } });
  assert_equals(await rs.cancel('why'), undefined);
  assert_equals(log.length, 1);
  assert_equals(log[0][1], 'why');
  assert_equals(await rs.cancel(), undefined, 'closed: resolves');
  const err = new Error('x');
  const errored = new ReadableStream({ start(c) { c.error(err); } });
  await promise_rejects_exactly(err, errored.cancel());
  const locked = new ReadableStream();
  locked.getReader();
  await promise_rejects_js(TypeError, locked.cancel(), 'the ReadableStream is locked');
  await promise_rejects_js(TypeError, ReadableStream.prototype.cancel.call({}), 'Illegal invocation: not a ReadableStream');
  const failing = new ReadableStream({ cancel() { throw new RangeError('cancel failed'); } });
  await promise_rejects_js(RangeError, failing.cancel(), 'cancel failed');
}, 'cancel outcomes');

promise_test(async () => {
  const log = [];
  const rs = new ReadableStream({ cancel() { log.push('cancel'); } });
  const reader = rs.getReader();
  const read = reader.read().then(r => log.push('read ' + r.done));
  await reader.cancel('r');
  await read;
  assert_array_equals(log, ['cancel', 'read true']);
  let controller;
  const rs2 = new ReadableStream({ start(c) { controller = c; } });
  const r2 = rs2.getReader();
  const pending = r2.read();
  let doneBeforeCancel = false;
  const rs3 = new ReadableStream({ cancel() { pending.then(() => { doneBeforeCancel = true; }); } });
  await r2.cancel();
  assert_true((await pending).done);
}, 'cancelling resolves pending reads with done');

promise_test(async () => {
  const N = 100000;
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } }, { highWaterMark: Infinity });
  for (let i = 0; i < N; ++i) controller.enqueue(i);
  controller.close();
  const reader = rs.getReader();
  let count = 0, sum = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    count++;
    sum += value;
  }
  assert_equals(count, N);
  assert_equals(sum, N * (N - 1) / 2);
}, 'a stream of 100,000 queued chunks reads to the end');

promise_test(async () => {
  const N = 100000;
  let i = 0;
  const rs = new ReadableStream({ pull(c) { if (i < N) c.enqueue(i++); else c.close(); } });
  const reader = rs.getReader();
  let count = 0;
  while (!(await reader.read()).done) count++;
  assert_equals(count, N);
}, 'a pulled stream of 100,000 chunks reads to the end');

promise_test(async () => {
  const log = [];
  let controller;
  const rs = new ReadableStream({
    start(c) { controller = c; },
    pull(c) { log.push('pull'); },
  }, {
    size(chunk) {
      log.push('size ' + chunk);
      if (chunk === 'outer') controller.enqueue('inner');
      return 1;
    },
    highWaterMark: 10,
  });
  controller.enqueue('outer');
  const reader = rs.getReader();
  const a = await reader.read();
  const b = await reader.read();
  assert_array_equals([a.value, b.value], ['inner', 'outer']);
}, 'a size function that enqueues into its own stream');

promise_test(async () => {
  let reader;
  let pulled = 0;
  const rs = new ReadableStream({
    pull(c) {
      pulled++;
      if (pulled === 1) {
        reader.read().then(r => c.enqueue('after'));
        c.enqueue('first');
      }
    },
  }, { highWaterMark: 0 });
  reader = rs.getReader();
  const r = await reader.read();
  assert_equals(r.value, 'first');
}, 'a pull that reads from its own stream');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } });
  const reader = rs.getReader();
  const p = reader.read().then(r => { reader.releaseLock(); return r; });
  controller.enqueue('x');
  assert_equals((await p).value, 'x');
  assert_false(rs.locked);
  controller.enqueue('y');
  assert_equals((await rs.getReader().read()).value, 'y');
}, 'a read step that releases its reader');

promise_test(async () => {
  const order = [];
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } });
  const reader = rs.getReader();
  reader.closed.then(() => order.push('closed'));
  reader.read().then(r => order.push('read ' + r.done));
  controller.close();
  await flush();
  assert_array_equals(order, ['closed', 'read true']);
}, 'the closed promise settles before pending reads resolve');

test(() => {
  const desc = (name) => Object.getOwnPropertyDescriptor(ReadableStreamDefaultController.prototype, name);
  assert_throws_js(TypeError, () => desc('desiredSize').get.call({}), 'Illegal invocation: not a ReadableStreamDefaultController');
  assert_throws_js(TypeError, () => ReadableStreamDefaultController.prototype.enqueue.call(new ReadableStream()), 'Illegal invocation: not a ReadableStreamDefaultController');
  assert_throws_js(TypeError, () => Object.getOwnPropertyDescriptor(ReadableStream.prototype, 'locked').get.call({}), 'Illegal invocation: not a ReadableStream');
}, 'members check their receiver');
