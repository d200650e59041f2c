// Queuing strategies and the strategy argument of the stream constructors.

test(() => {
  assert_equals(new CountQueuingStrategy({ highWaterMark: -1 }).highWaterMark, -1);
  assert_equals(new CountQueuingStrategy({ highWaterMark: '8' }).highWaterMark, 8);
  assert_true(Number.isNaN(new CountQueuingStrategy({ highWaterMark: NaN }).highWaterMark));
  assert_equals(new ByteLengthQueuingStrategy({ highWaterMark: -0 }).highWaterMark, -0);
}, 'the high-water mark is kept as given');

test(() => {
  for (const ctor of [ByteLengthQueuingStrategy, CountQueuingStrategy]) {
    assert_throws_js(TypeError, () => new ctor(), 'the strategy needs { highWaterMark }');
    assert_throws_js(TypeError, () => new ctor(null), 'the strategy needs { highWaterMark }');
    assert_throws_js(TypeError, () => new ctor(5), 'the strategy needs { highWaterMark }');
    assert_throws_js(TypeError, () => new ctor({}), 'highWaterMark is required');
    assert_throws_js(Error, () => new ctor({ get highWaterMark() { throw new Error('getter'); } }), 'getter');
  }
}, 'bad strategy arguments');

test(() => {
  const a = new ByteLengthQueuingStrategy({ highWaterMark: 1 }).size;
  const b = new ByteLengthQueuingStrategy({ highWaterMark: 2 }).size;
  assert_equals(a, b, 'same byte size function');
  assert_equals(a.name, 'size');
  assert_equals(a.length, 1);
  const c = new CountQueuingStrategy({ highWaterMark: 1 }).size;
  assert_equals(c, new CountQueuingStrategy({ highWaterMark: 3 }).size, 'same count size function');
  assert_not_equals(a, c);
  assert_equals(a(new Uint8Array(5)), 5);
  assert_equals(a({}), undefined);
  assert_throws_js(TypeError, () => a(undefined));
  assert_equals(c(), 1);
  assert_equals(c('anything'), 1);
}, 'the shared size functions');

test(() => {
  const get = (cls, name) => Object.getOwnPropertyDescriptor(cls.prototype, name).get;
  assert_throws_js(TypeError, () => get(CountQueuingStrategy, 'highWaterMark').call({}), 'Illegal invocation: not a queuing strategy');
  assert_equals(get(CountQueuingStrategy, 'highWaterMark').call(new ByteLengthQueuingStrategy({ highWaterMark: 4 })), 4);
  assert_throws_js(TypeError, () => get(ByteLengthQueuingStrategy, 'size').call({}), 'Illegal invocation: not a ByteLengthQueuingStrategy');
  assert_throws_js(TypeError, () => get(CountQueuingStrategy, 'size').call(5), 'Illegal invocation: not a CountQueuingStrategy');
  assert_equals(ByteLengthQueuingStrategy.length, 1);
  assert_equals(Object.prototype.toString.call(new CountQueuingStrategy({ highWaterMark: 1 })), '[object CountQueuingStrategy]');
}, 'getters check their receiver');

test(() => {
  const rows = [
    [() => new ReadableStream({}, 5), TypeError, 'the queuing strategy must be an object'],
    [() => new ReadableStream({}, { size: null }), TypeError, 'size must be a function'],
    [() => new ReadableStream({}, { size: 1 }), TypeError, 'size must be a function'],
    [() => new ReadableStream({}, { highWaterMark: -1 }), RangeError, 'highWaterMark must be a non-negative number'],
    [() => new ReadableStream({}, { highWaterMark: NaN }), RangeError, 'highWaterMark must be a non-negative number'],
    [() => new WritableStream({}, 'x'), TypeError, 'the queuing strategy must be an object'],
    [() => new WritableStream({}, { highWaterMark: -1 }), RangeError, 'highWaterMark must be a non-negative number'],
    [() => new TransformStream({}, { size: 'no' }), TypeError, 'size must be a function'],
    [() => new TransformStream({}, undefined, { highWaterMark: -5 }), RangeError, 'highWaterMark must be a non-negative number'],
  ];
  for (const [fn, ctor, message] of rows) assert_throws_js(ctor, fn, message, message);
  new ReadableStream({}, { highWaterMark: undefined, size: undefined });
  new ReadableStream({}, null);
  new WritableStream({}, { highWaterMark: Infinity });
}, 'strategy arguments of the stream constructors');

test(() => {
  const order = [];
  const strategy = {
    get highWaterMark() { order.push('hwm'); return { valueOf() { order.push('convert'); return 2; } }; },
    get size() { order.push('size'); return undefined; },
  };
  new ReadableStream({ get start() { order.push('start'); } }, strategy);
  assert_array_equals(order, ['hwm', 'convert', 'size', 'start']);
}, 'strategy members are read and converted before the source');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } }, new ByteLengthQueuingStrategy({ highWaterMark: 10 }));
  controller.enqueue(new Uint8Array(4));
  assert_equals(controller.desiredSize, 6);
  controller.enqueue(new Uint8Array(0));
  assert_equals(controller.desiredSize, 6);
  const counted = new ReadableStream({ start(c) { controller = c; } }, new CountQueuingStrategy({ highWaterMark: 3 }));
  controller.enqueue('a');
  controller.enqueue('b');
  assert_equals(controller.desiredSize, 1);
}, 'desiredSize follows the strategy');

promise_test(async () => {
  let controller;
  const rs = new ReadableStream({ start(c) { controller = c; } }, { size() { return -0; } });
  controller.enqueue('zero');
  assert_equals(controller.desiredSize, 1);
  for (const bad of [-1, Infinity, NaN]) {
    let c2;
    const s = new ReadableStream({ start(c) { c2 = c; } }, { size() { return bad; } });
    assert_throws_js(RangeError, () => c2.enqueue('x'), 'the chunk size must be a finite, non-negative number');
    await promise_rejects_js(RangeError, s.getReader().closed, 'the chunk size must be a finite, non-negative number');
    assert_equals(c2.desiredSize, null);
  }
}, 'chunk sizes are validated');
