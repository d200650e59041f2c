// A small promise-test harness: cases register with `test` / `promise_test`; the runner starts one
// case by index with `__run(i)` and reads `__result` once the job queue is empty.
const __cases = [];
function test(fn, name) { __cases.push({ name, fn }); }
function promise_test(fn, name) { __cases.push({ name, fn }); }
function __describe(v) {
  if (typeof v === 'string') return JSON.stringify(v);
  if (typeof v === 'number' && Object.is(v, -0)) return '-0';
  if (Array.isArray(v)) return '[' + v.map(__describe).join(', ') + ']';
  return String(v);
}
class AssertionError extends Error {}
function __fail(message) { throw new AssertionError(message); }
function assert_equals(actual, expected, what) {
  if (!Object.is(actual, expected)) __fail(`${what || 'value'}: expected ${__describe(expected)} but got ${__describe(actual)}`);
}
function assert_not_equals(actual, unexpected, what) {
  if (Object.is(actual, unexpected)) __fail(`${what || 'value'}: got ${__describe(actual)}`);
}
function assert_true(value, what) { if (value !== true) __fail(`${what || 'condition'}: expected true but got ${__describe(value)}`); }
function assert_false(value, what) { if (value !== false) __fail(`${what || 'condition'}: expected false but got ${__describe(value)}`); }
function assert_array_equals(actual, expected, what) {
  if (actual.length !== expected.length) __fail(`${what || 'array'}: expected ${__describe(Array.from(expected))} but got ${__describe(Array.from(actual))}`);
  for (let i = 0; i < expected.length; ++i)
    if (!Object.is(actual[i], expected[i])) __fail(`${what || 'array'}: expected ${__describe(Array.from(expected))} but got ${__describe(Array.from(actual))}`);
}
function __check_error(e, ctor, message, what) {
  if (!(e instanceof ctor)) __fail(`${what || 'error'}: expected a ${ctor.name} but got ${__describe(e)}`);
  if (message !== undefined && e.message !== message) __fail(`${what || 'error'}: expected message ${__describe(message)} but got ${__describe(e.message)}`);
}
function assert_throws_js(ctor, fn, message, what) {
  let thrown = false, error;
  try { fn(); } catch (e) { thrown = true; error = e; }
  if (!thrown) __fail(`${what || 'call'}: expected a ${ctor.name} to be thrown`);
  __check_error(error, ctor, message, what);
}
async function promise_rejects_js(ctor, promise, message, what) {
  let rejected = false, error;
  try { await promise; } catch (e) { rejected = true; error = e; }
  if (!rejected) __fail(`${what || 'promise'}: expected a rejection with a ${ctor.name}`);
  __check_error(error, ctor, message, what);
  return error;
}
async function promise_rejects_exactly(value, promise, what) {
  let rejected = false, error;
  try { await promise; } catch (e) { rejected = true; error = e; }
  if (!rejected) __fail(`${what || 'promise'}: expected a rejection`);
  if (!Object.is(error, value)) __fail(`${what || 'promise'}: rejected with ${__describe(error)} instead of ${__describe(value)}`);
}
// Resolves after the given number of engine jobs (microtask turns); never waits on time.
async function flush(turns = 20) { for (let i = 0; i < turns; ++i) await Promise.resolve(); }
// Whether a promise has settled by now (after a few turns), and how.
async function state_of(promise, turns = 20) {
  let state = 'pending';
  promise.then(() => { state = 'fulfilled'; }, () => { state = 'rejected'; });
  await flush(turns);
  return state;
}
// A recording writable stream.
function recording_writable(sink_extra = {}, strategy) {
  const events = [];
  const ws = new WritableStream(Object.assign({
    write(chunk) { events.push(['write', chunk]); },
    close() { events.push(['close']); },
    abort(reason) { events.push(['abort', reason]); },
  }, sink_extra), strategy);
  ws.events = events;
  return ws;
}
async function read_all(stream) {
  const reader = stream.getReader();
  const out = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    out.push(value);
  }
  reader.releaseLock();
  return out;
}
globalThis.__result = 'not started';
globalThis.__names = () => JSON.stringify(__cases.map(c => c.name));
globalThis.__run = (index) => {
  const c = __cases[index];
  __result = 'pending';
  Promise.resolve().then(() => c.fn()).then(
    () => { __result = 'ok'; },
    e => { __result = 'fail: ' + (e instanceof Error ? `${e.name}: ${e.message}` : __describe(e)) + (e && e.stack ? '\n' + e.stack : ''); });
};
