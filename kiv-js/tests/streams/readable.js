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

// --- Async iteration ---

promise_test(async () => {
  const rs = new ReadableStream({ start(c) { c.enqueue(1); c.enqueue(2); c.close(); } });
  const seen = [];
  for await (const chunk of rs) seen.push(chunk);
  assert_array_equals(seen, [1, 2]);
  assert_false(rs.locked);
}, 'for await reads every chunk and unlocks');

promise_test(async () => {
  const log = [];
  const rs = new ReadableStream({ start(c) { c.enqueue(1); c.enqueue(2); }, cancel(r) { log.push('cancel ' + r); } });
  for await (const chunk of rs) { if (chunk === 1) break; }
  assert_array_equals(log, ['cancel undefined']);
  const rs2 = new ReadableStream({ start(c) { c.enqueue(1); c.enqueue(2); }, cancel() { log.push('no'); } });
  for await (const chunk of rs2.values({ preventCancel: true })) break;
  assert_false(rs2.locked);
  assert_equals((await rs2.getReader().read()).value, 2);
  assert_equals(log.length, 1);
}, 'breaking out cancels unless preventCancel');

promise_test(async () => {
  for (const options of [5, null, undefined, 'x']) {
    const rs = new ReadableStream({ start(c) { c.enqueue('a'); } });
    const it = rs.values(options);
    await it.return();
    assert_equals(await rs.getReader().closed, undefined, 'cancelled without preventCancel');
  }
  const locked = new ReadableStream();
  locked.getReader();
  assert_throws_js(TypeError, () => locked.values(), 'the ReadableStream is locked');
}, 'values options other than objects');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } });
  const it = rs[Symbol.asyncIterator]();
  assert_equals(it[Symbol.asyncIterator](), it);
  const a = it.next(), b = it.next(), c = it.next();
  controller.enqueue('x');
  controller.enqueue('y');
  controller.close();
  assert_equals((await a).value, 'x');
  assert_equals((await b).value, 'y');
  assert_true((await c).done);
  const r1 = await it.return('v');
  assert_equals(r1.value, 'v');
  assert_true(r1.done);
  const r2 = await it.return('w');
  assert_equals(r2.value, 'w');
}, 'next calls are served in order and return gives its value');

promise_test(async () => {
  let controller;
  const log = [];
  const rs = new ReadableStream({ start(c) { controller = c; }, cancel() { log.push('cancel'); } });
  const it = rs.values();
  const next = it.next();
  const ret = it.return('done');
  await flush();
  assert_array_equals(log, [], 'return waits for the pending next');
  controller.enqueue('last');
  assert_equals((await next).value, 'last');
  assert_equals((await ret).value, 'done');
  assert_array_equals(log, ['cancel']);
}, 'return while a next is pending');

promise_test(async () => {
  const err = new Error('iter');
  const rs = new ReadableStream({ start(c) { c.error(err); } });
  const it = rs.values();
  await promise_rejects_exactly(err, it.next());
  assert_false(rs.locked);
  assert_true((await it.next()).done);
  await promise_rejects_js(TypeError, it.next.call({}), 'Illegal invocation: not a ReadableStream async iterator');
}, 'iteration over an erroring stream');

promise_test(async () => {
  const rs = new ReadableStream();
  const it = rs.values();
  const proto = Object.getPrototypeOf(it);
  rs.locked;
  const reader = ReadableStream.prototype.getReader;
  assert_equals(typeof proto.next, 'function');
}, 'the iterator prototype');

// --- ReadableStream.from ---

promise_test(async () => {
  assert_array_equals(await read_all(ReadableStream.from([1, 2, 3])), [1, 2, 3]);
  assert_array_equals(await read_all(ReadableStream.from([Promise.resolve(1), 2])), [1, 2]);
  async function* gen() { yield 'a'; yield Promise.resolve('b'); }
  const out = await read_all(ReadableStream.from(gen()));
  assert_array_equals(out, ['a', 'b']);
  const p = Promise.resolve(5);
  const asyncIterable = { [Symbol.asyncIterator]() { let i = 0; return { next() { return i++ ? { done: true } : { value: p, done: false }; } }; } };
  const values = await read_all(ReadableStream.from(asyncIterable));
  assert_equals(values[0], p, 'async iterator values are enqueued as they are');
}, 'from iterables');

promise_test(async () => {
  const rows = [
    [() => ReadableStream.from(), 'ReadableStream.from needs an iterable'],
    [() => ReadableStream.from(null), 'ReadableStream.from needs an iterable'],
    [() => ReadableStream.from(5), 'the value is not iterable'],
    [() => ReadableStream.from({ [Symbol.asyncIterator]: 1 }), 'Symbol.asyncIterator is not a function'],
    [() => ReadableStream.from({ [Symbol.iterator]() { return 5; } }), 'the iterator is not an object'],
  ];
  for (const [fn, message] of rows) assert_throws_js(TypeError, fn, message, message);
  const bad = ReadableStream.from({ [Symbol.iterator]() { return { next() { return 5; } }; } });
  await promise_rejects_js(TypeError, bad.getReader().read(), 'the iterator result is not an object');
  const rejecting = ReadableStream.from([Promise.reject(new RangeError('element'))]);
  await promise_rejects_js(RangeError, rejecting.getReader().read(), 'element');
}, 'from errors');

promise_test(async () => {
  const log = [];
  const it = { [Symbol.iterator]() { return { next() { return { value: 1, done: false }; }, return(r) { log.push(r); return {}; } }; } };
  await ReadableStream.from(it).cancel('stop');
  assert_array_equals(log, ['stop']);
  const quiet = { [Symbol.iterator]() { return { next() { return { value: 1, done: false }; } }; } };
  assert_equals(await ReadableStream.from(quiet).cancel('x'), undefined);
  const badReturn = { [Symbol.iterator]() { return { next() { return { done: false }; }, return() { return 5; } }; } };
  await promise_rejects_js(TypeError, ReadableStream.from(badReturn).cancel(), "the iterator's return result is not an object");
  const strReturn = { [Symbol.iterator]() { return { next() { return { done: false }; }, return: 'no' }; } };
  await promise_rejects_js(TypeError, ReadableStream.from(strReturn).cancel(), 'return is not a function');
}, 'cancelling a from stream');

// --- tee ---

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } });
  const branches = rs.tee();
  assert_true(Array.isArray(branches));
  assert_equals(branches.length, 2);
  assert_true(rs.locked);
  const chunk = { n: 1 };
  controller.enqueue(chunk);
  controller.close();
  const a = await read_all(branches[0]);
  const b = await read_all(branches[1]);
  assert_equals(a[0], chunk);
  assert_equals(b[0], chunk, 'both branches get the same object');
  const locked = new ReadableStream();
  locked.getReader();
  assert_throws_js(TypeError, () => locked.tee(), 'the ReadableStream is locked');
}, 'a default tee shares chunks');

promise_test(async () => {
  const log = [];
  const rs = new ReadableStream({ start(c) { c.enqueue(1); }, cancel(r) { log.push(r); } });
  const [a, b] = rs.tee();
  const c1 = a.cancel('r1');
  assert_equals(await state_of(c1), 'pending');
  assert_array_equals(log, []);
  const c2 = b.cancel('r2');
  await c1;
  await c2;
  assert_equals(log.length, 1);
  assert_array_equals(log[0], ['r1', 'r2']);
}, 'a tee cancels its source when both branches cancel');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } });
  const [a, b] = rs.tee();
  const cancel = a.cancel('one');
  const err = new Error('source failed');
  controller.error(err);
  await promise_rejects_exactly(err, b.getReader().closed);
  assert_equals(await cancel, undefined);
}, 'a source error errors both branches');

promise_test(async () => {
  let pulls = 0;
  const rs = new ReadableStream({ pull(c) { pulls++; c.enqueue(pulls); } }, { highWaterMark: 0 });
  const [a] = rs.tee();
  const reader = a.getReader();
  assert_equals((await reader.read()).value, 1);
  assert_equals((await reader.read()).value, 2);
  assert_true(pulls <= 3, 'the tee reads one chunk per branch pull: ' + pulls);
}, 'a tee reads on demand');

promise_test(async () => {
  const order = [];
  const original = globalThis.queueMicrotask;
  globalThis.queueMicrotask = (fn) => { order.push('queued'); Promise.resolve().then(fn); };
  const rs = new ReadableStream({ start(c) { c.enqueue('x'); c.close(); } });
  const [a, b] = rs.tee();
  assert_array_equals(await read_all(a), ['x']);
  assert_true(order.length >= 1, 'the global queueMicrotask schedules the chunk');
  globalThis.queueMicrotask = original;
}, 'a tee schedules chunks through queueMicrotask');
