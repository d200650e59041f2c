// pipeTo and pipeThrough.

function source_of(chunks, extra = {}) {
  return new ReadableStream(Object.assign({
    start(c) { for (const chunk of chunks) c.enqueue(chunk); c.close(); },
  }, extra));
}

promise_test(async () => {
  const ws = recording_writable();
  await source_of([1, 2, 3]).pipeTo(ws);
  assert_equals(ws.events.map(e => e.join(' ')).join(','), 'write 1,write 2,write 3,close');
  assert_false(ws.locked);
}, 'a pipe copies every chunk and closes the destination');

promise_test(async () => {
  const rs = new ReadableStream();
  await promise_rejects_js(TypeError, rs.pipeTo({}), 'pipeTo needs a WritableStream');
  rs.getReader();
  await promise_rejects_js(TypeError, rs.pipeTo(5), 'pipeTo needs a WritableStream', 'the destination is looked at first');
  const rows = [
    [5, 'pipe options must be an object'],
    ['x', 'pipe options must be an object'],
    [{ signal: null }, 'signal is not an AbortSignal'],
    [{ signal: {} }, 'signal is not an AbortSignal'],
  ];
  for (const [options, message] of rows) {
    await promise_rejects_js(TypeError, rs.pipeTo(new WritableStream(), options), message, message);
  }
  await promise_rejects_js(TypeError, rs.pipeTo(new WritableStream()), 'the ReadableStream is locked');
  const ws = new WritableStream();
  ws.getWriter();
  await promise_rejects_js(TypeError, new ReadableStream().pipeTo(ws), 'the WritableStream is locked');
  await promise_rejects_js(TypeError, ReadableStream.prototype.pipeTo.call({}, ws), 'Illegal invocation: not a ReadableStream');
}, 'pipeTo argument checks in order');

test(() => {
  const rows = [
    [() => new ReadableStream().pipeThrough(), TypeError, 'pipeThrough needs { writable, readable }'],
    [() => new ReadableStream().pipeThrough(null), TypeError, 'pipeThrough needs { writable, readable }'],
    [() => new ReadableStream().pipeThrough({ readable: new ReadableStream() }), TypeError, 'writable is not a WritableStream'],
    [() => new ReadableStream().pipeThrough({ writable: new WritableStream() }), TypeError, 'readable is not a ReadableStream'],
    [() => new ReadableStream().pipeThrough(new TransformStream(), 5), TypeError, 'pipe options must be an object'],
    [() => ReadableStream.prototype.pipeThrough.call({}, new TransformStream()), TypeError, 'Illegal invocation: not a ReadableStream'],
  ];
  for (const [fn, ctor, message] of rows) assert_throws_js(ctor, fn, message, message);
  const pair = { readable: new ReadableStream(), writable: new WritableStream() };
  assert_equals(new ReadableStream().pipeThrough(pair), pair.readable);
  const locked = new ReadableStream();
  locked.getReader();
  assert_throws_js(TypeError, () => locked.pipeThrough(new TransformStream()), 'the ReadableStream is locked');
}, 'pipeThrough argument checks');

promise_test(async () => {
  const out = await read_all(source_of(['a', 'b']).pipeThrough(new TransformStream({ transform(c, ctl) { ctl.enqueue(c + c); } })));
  assert_array_equals(out, ['aa', 'bb']);
}, 'pipeThrough returns the readable side');

promise_test(async () => {
  const ws = recording_writable();
  await source_of([1]).pipeTo(ws, { preventClose: true });
  assert_equals(ws.events.length, 1);
  const writer = ws.getWriter();
  await writer.write(2);
  assert_equals(ws.events.length, 2, 'the destination stays open and unlocked');
}, 'preventClose');

promise_test(async () => {
  const error = new Error('source');
  const rs = new ReadableStream({ start(c) { c.error(error); } });
  const ws = recording_writable();
  await promise_rejects_exactly(error, rs.pipeTo(ws));
  assert_equals(ws.events[0][0], 'abort');
  assert_equals(ws.events[0][1], error);
  const ws2 = recording_writable();
  const rs2 = new ReadableStream({ start(c) { c.error(error); } });
  await promise_rejects_exactly(error, rs2.pipeTo(ws2, { preventAbort: true }));
  assert_equals(ws2.events.length, 0);
  await ws2.getWriter().write('still writable');
  const other = new Error('abort failed');
  const rs3 = new ReadableStream({ start(c) { c.error(error); } });
  const ws3 = new WritableStream({ abort() { throw other; } });
  await promise_rejects_exactly(other, rs3.pipeTo(ws3), 'the failing action decides');
}, 'a source error aborts the destination');

promise_test(async () => {
  const log = [];
  const error = new Error('dest');
  let controller;
  const rs = new ReadableStream({ cancel(r) { log.push(r); } });
  const ws = new WritableStream({ start(c) { controller = c; } });
  const piped = rs.pipeTo(ws);
  await flush();
  controller.error(error);
  await promise_rejects_exactly(error, piped);
  assert_equals(log[0], error);
  const rs2 = new ReadableStream({ cancel(r) { log.push('second'); } });
  const ws2 = new WritableStream({ start(c) { c.error(error); } });
  await flush();
  await promise_rejects_exactly(error, rs2.pipeTo(ws2, { preventCancel: true }));
  assert_equals(log.length, 1);
}, 'a destination error cancels the source');

promise_test(async () => {
  const log = [];
  const rs = new ReadableStream({ cancel(r) { log.push(r); } });
  const ws = new WritableStream();
  const w = ws.getWriter();
  await w.close();
  w.releaseLock();
  const error = await promise_rejects_js(TypeError, rs.pipeTo(ws), 'the destination is closed');
  assert_equals(log[0], error);
}, 'a closed destination cancels the source');

promise_test(async () => {
  const log = [];
  const controller = new AbortController();
  const reason = new Error('stop');
  controller.abort(reason);
  const rs = new ReadableStream({ cancel(r) { log.push(['cancel', r]); } });
  const ws = new WritableStream({ abort(r) { log.push(['abort', r]); } });
  await promise_rejects_exactly(reason, rs.pipeTo(ws, { signal: controller.signal }));
  assert_equals(log.map(e => e[0]).join(), 'abort,cancel');
  assert_false(rs.locked);
  assert_false(ws.locked);
  const rs2 = new ReadableStream({ cancel() { log.push('no'); } });
  const ws2 = new WritableStream({ abort() { log.push('no'); } });
  await promise_rejects_exactly(reason, rs2.pipeTo(ws2, { signal: controller.signal, preventAbort: true, preventCancel: true }));
  assert_equals(log.length, 2);
}, 'an already aborted signal');

promise_test(async () => {
  const controller = new AbortController();
  let enqueue;
  const rs = new ReadableStream({ start(c) { enqueue = c; } });
  const ws = recording_writable();
  const piped = rs.pipeTo(ws, { signal: controller.signal });
  enqueue.enqueue('a');
  await flush();
  controller.abort('later');
  await promise_rejects_exactly('later', piped);
  assert_equals(ws.events.map(e => e[0]).join(), 'write,abort');
  controller.abort('twice');
}, 'aborting the signal during the pipe');

promise_test(async () => {
  for (const options of [{ preventCancel: true }, { preventCancel: true, preventAbort: true }]) {
    const controller = new AbortController();
    let source;
    let pulls = 0;
    const rs = new ReadableStream({ start(c) { source = c; }, pull() { pulls++; } }, { highWaterMark: 0 });
    const ws = recording_writable();
    const piped = rs.pipeTo(ws, Object.assign({ signal: controller.signal }, options));
    source.enqueue('a');
    await flush();
    const pulled = pulls;
    controller.abort('stop');
    source.enqueue('b');
    await promise_rejects_exactly('stop', piped);
    assert_equals(pulls, pulled, 'no pull for the pipe after the abort');
    assert_false(rs.locked);
    const next = await rs.getReader().read();
    assert_equals(next.value, 'b', 'the next chunk stays in the source');
    assert_equals(ws.events.map(e => e.join(' ')).join(), options.preventAbort ? 'write a' : 'write a,abort stop');
  }
}, 'a pipe aborted through its signal reads no further from its source');

promise_test(async () => {
  const writes = [];
  let resolveWrite;
  let pulls = 0;
  const rs = new ReadableStream({ pull(c) { pulls++; c.enqueue(pulls); } }, { highWaterMark: 0 });
  const ws = new WritableStream({ write(c) { writes.push(c); return new Promise(r => { resolveWrite = r; }); } }, { highWaterMark: 1 });
  rs.pipeTo(ws);
  await flush(40);
  const before = pulls;
  assert_true(before <= 3, 'a slow destination stops the reads: ' + before);
  resolveWrite();
  await flush(40);
  assert_true(pulls > before);
  assert_true(pulls <= before + 2);
}, 'the pipe respects backpressure');

for (const N of [1, 3, 100]) promise_test(async () => {
  let rs = source_of(['x', 'y']);
  for (let i = 0; i < N; ++i) rs = rs.pipeThrough(new TransformStream());
  const out = await read_all(rs);
  assert_array_equals(out, ['x', 'y']);
}, 'a chain of ' + N + ' pipeThrough transforms');

promise_test(async () => {
  const N = 10000;
  let rs = source_of(['x', 'y']);
  for (let i = 0; i < N; ++i) rs = rs.pipeThrough(new TransformStream());
  const out = await read_all(rs);
  assert_array_equals(out, ['x', 'y']);
}, 'a chain of 10,000 pipeThrough transforms');

promise_test(async () => {
  const error = new Error('deep');
  let rs = new ReadableStream({ start(c) { c.error(error); } });
  for (let i = 0; i < 2000; ++i) rs = rs.pipeThrough(new TransformStream());
  await promise_rejects_exactly(error, rs.getReader().read());
}, 'an error travels down a chain of 2,000 transforms');

promise_test(async () => {
  const rs = new ReadableStream();
  const piped = rs.pipeTo(new WritableStream());
  const through = new ReadableStream({ start(c) { c.error(new Error('quiet')); } }).pipeThrough(new TransformStream());
  await promise_rejects_js(Error, through.getReader().closed, 'quiet');
}, 'a failed pipeThrough is not an unhandled rejection');

promise_test(async () => {
  let chunks = 0;
  const N = 1000;
  let i = 0;
  const rs = new ReadableStream({ pull(c) { if (i < N) c.enqueue(new Uint8Array(64)); else c.close(); i++; } });
  const ws = new WritableStream({ write() { chunks++; } });
  await rs.pipeTo(ws);
  assert_equals(chunks, N);
}, 'a pulled source piped to the end');
