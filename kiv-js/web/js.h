#pragma once
// The one layer through which native code on the script side touches QuickJS values: an owned value
// handle that releases itself, `Throw` as the single "an exception is pending" result, promise
// plumbing that follows the WHATWG reaction patterns on a `then` captured at set-up (so a script that
// replaces `Promise.prototype.then` changes nothing native), the error constructors, buffer-source
// access and string conversion with a fixed treatment of unpaired surrogates.
//
// Every operation takes the context first and keeps no state of its own; the per-context values it
// needs (the captured `then`, the promise prototype, the typed-array constructors) are taken once by
// `setup` and live in the context's prototype slot of a private class, so they die with the context.

extern "C" {
#include "quickjs.h"
}

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::web::js {

// An exception is pending in the context; the caller propagates it (a native function returns
// `JS_EXCEPTION`).
struct Throw {};

template <typename T>
using Result = tl::expected<T, Throw>;

inline tl::unexpected<Throw> thrown() { return tl::unexpected(Throw{}); }

// An owned engine value. Dropping it releases one reference through the runtime, so it may be
// dropped without an entered context (a finalizer, a native record torn down late).
class V {
public:
    V() = default;
    // Takes over a reference the caller owns.
    static V take(JSContext* ctx, JSValue value) { return V(JS_GetRuntime(ctx), value); }
    static V take_rt(JSRuntime* rt, JSValue value) { return V(rt, value); }
    // One more reference to a borrowed value.
    static V dup(JSContext* ctx, JSValueConst value) { return V(JS_GetRuntime(ctx), JS_DupValue(ctx, value)); }
    static V undefined() { return V(); }

    V(V&& other) noexcept : m_rt(other.m_rt), m_value(other.m_value) {
        other.m_rt = nullptr;
        other.m_value = JS_UNDEFINED;
    }
    V& operator=(V&& other) noexcept {
        if (this != &other) {
            reset();
            m_rt = other.m_rt;
            m_value = other.m_value;
            other.m_rt = nullptr;
            other.m_value = JS_UNDEFINED;
        }
        return *this;
    }
    V(const V&) = delete;
    V& operator=(const V&) = delete;
    ~V() { reset(); }

    // The value, still owned by this handle.
    JSValueConst get() const { return m_value; }
    // Hands the reference to the caller (a native function's result, a consumed argument).
    JSValue release() {
        JSValue out = m_value;
        m_rt = nullptr;
        m_value = JS_UNDEFINED;
        return out;
    }
    V copy() const { return m_rt ? V(m_rt, JS_DupValueRT(m_rt, m_value)) : V(); }
    JSRuntime* runtime() const { return m_rt; }
    bool is_object() const { return JS_IsObject(m_value); }
    bool is_undefined() const { return JS_IsUndefined(m_value); }
    bool is_exception() const { return JS_IsException(m_value); }

private:
    V(JSRuntime* rt, JSValue value) : m_rt(rt), m_value(value) {}
    void reset() {
        if (m_rt) JS_FreeValueRT(m_rt, m_value);
        m_rt = nullptr;
        m_value = JS_UNDEFINED;
    }

    JSRuntime* m_rt = nullptr;
    JSValue m_value = JS_UNDEFINED;
};

// What the engine lends a native function; an index past the count reads undefined.
struct Args {
    int count = 0;
    JSValueConst* values = nullptr;
    JSValueConst operator[](int index) const { return index < count ? values[index] : JS_UNDEFINED; }
    int size() const { return count; }
};

// A native object that holds script values shows each of them to the collector's mark.
class Trace {
public:
    virtual ~Trace() = default;
    virtual void trace(const std::function<void(JSValueConst)>& mark) const = 0;
};

// Marks each value of a native closure's captures.
void trace_values(std::span<const V> values, const std::function<void(JSValueConst)>& mark);

// Takes the per-context values the toolkit relies on; idempotent. The host calls it while it builds
// a context, before any script runs; the operations that need it call it themselves otherwise.
Result<void> setup(JSContext* ctx);

// --- Values and conversions ---

Result<std::string> to_string(JSContext* ctx, JSValueConst value);
// Undefined is absent; null is "null".
Result<std::optional<std::string>> opt_string(JSContext* ctx, JSValueConst value);
// Whether the bytes are well-formed UTF-8 (no surrogate, nothing overlong).
bool valid_utf8(std::string_view bytes);
// The engine's generalized UTF-8 as UTF-8, each unpaired surrogate as U+FFFD.
std::string from_wtf8(std::string_view bytes);
// The failure flag first: true when the conversion threw.
std::pair<bool, double> to_number(JSContext* ctx, JSValueConst value);
std::pair<bool, uint64_t> to_index(JSContext* ctx, JSValueConst value);
// A copy fit to pass as a C string; one holding a NUL gives the empty text.
std::string cstr(std::string_view text);
Result<V> string(JSContext* ctx, std::string_view text);
Result<V> new_array(JSContext* ctx, std::vector<V> items);
Result<V> iter_result(JSContext* ctx, V value, bool done);

// --- Properties and calls ---

Result<V> get(JSContext* ctx, JSValueConst object, std::string_view name);
// Undefined or null is absent; another non-function throws "{name} is not a function".
Result<std::optional<V>> get_method(JSContext* ctx, JSValueConst object, std::string_view name);
// Defines a writable, configurable own data property; the value is consumed also on failure. A
// property the object refuses (not extensible, or a non-configurable one of that name) throws
// TypeError like any other failure.
Result<void> define_property(JSContext* ctx, JSValueConst object, std::string_view name, V value, bool enumerable);
// The object's own enumerable string-keyed properties in the engine's order, every value read
// first (getters running in that order); a key holding a NUL byte is kept whole.
using Record = std::vector<std::pair<std::string, V>>;
Result<Record> record(JSContext* ctx, JSValueConst object);
// A record argument as the web's bindings convert one: the object's own keys in the engine's order,
// each looked up again and skipped unless it is enumerable then, converted to text (a symbol key
// throws TypeError), then its value read and handed to `value` (which converts it, and may refuse a
// record grown too large) before the next key is looked at. A key whose text equals an earlier one's
// (lone surrogates all read as U+FFFD) gives its value to the earlier entry, keeping that place.
using TextPairs = std::vector<std::pair<std::string, std::string>>;
using RecordValue =
    std::function<Result<std::string>(JSContext* ctx, std::string_view key, JSValueConst value)>;
Result<TextPairs> idl_record(JSContext* ctx, JSValueConst object, const RecordValue& value);
Result<V> call(JSContext* ctx, JSValueConst function, JSValueConst this_value, std::span<const JSValueConst> args = {});
Result<V> invoke(JSContext* ctx, JSValueConst object, std::string_view method, std::span<const JSValueConst> args = {});
Result<V> construct(JSContext* ctx, JSValueConst constructor, std::span<const JSValueConst> args = {});
Result<V> function(JSContext* ctx, std::string_view name, JSCFunction* body, int length);

// A native closure: the captured values, then the call's arguments. A C++ exception escaping it
// becomes a thrown Error saying that a native function failed.
using Closure = std::function<Result<V>(JSContext* ctx, std::span<V> captured, Args args)>;
Result<V> closure(JSContext* ctx, std::vector<V> captured, Closure body, std::string_view name = {}, int length = 0);

// Walks a script iterable; when `each` fails the iterator's `return` runs and the first exception
// stays pending.
Result<void> for_each(JSContext* ctx, JSValueConst iterable, const std::function<Result<void>(JSContext*, V)>& each);

// --- Errors ---

Throw type_error(JSContext* ctx, std::string_view message);
Throw range_error(JSContext* ctx, std::string_view message);
Throw syntax_error(JSContext* ctx, std::string_view message);
Throw internal_error(JSContext* ctx, std::string_view message);
Throw reference_error(JSContext* ctx, std::string_view message);
V type_error_value(JSContext* ctx, std::string_view message);
V range_error_value(JSContext* ctx, std::string_view message);
Result<V> dom_exception(JSContext* ctx, std::string_view message, std::string_view name);
// The pending exception, taken out of the context.
V take_exception(JSContext* ctx);
// Queues a job that throws the value, so it surfaces through the host's report of failed jobs.
void report(JSContext* ctx, V value);
void report_exception(JSContext* ctx);
JSValue rethrow(JSContext* ctx, int argc, JSValueConst* argv);
// The engine's forced stop (a script over its time budget): an InternalError "interrupted", which
// no script catch sees. This engine has no query for it, so the error's shape tells.
bool is_uncatchable(JSContext* ctx, JSValueConst error);

// --- Promises ---

struct Deferred {
    V promise;
    V resolve_fn;
    V reject_fn;

    static Result<Deferred> make(JSContext* ctx);
    void resolve(JSContext* ctx, JSValueConst value) const;
    void reject(JSContext* ctx, JSValueConst value) const;
};

bool is_promise(JSContext* ctx, JSValueConst value);
Result<V> resolved(JSContext* ctx, JSValueConst value);
Result<V> rejected(JSContext* ctx, JSValueConst reason);
Result<V> then(JSContext* ctx, JSValueConst value, JSValueConst on_fulfilled, JSValueConst on_rejected);
// Reacts to a promise (or a value) with two native steps; the derived promise never counts as an
// unhandled rejection.
using Step = std::function<Result<V>(JSContext* ctx, std::span<V> captured, JSValueConst value)>;
Result<void> upon(JSContext* ctx, JSValueConst promise, const std::vector<V>& captured, Step on_fulfilled,
                  Step on_rejected);
// The body of a promise-returning method: a promise it made is the answer itself, another value
// answers as a promise resolved with it, and a failure as a promise rejected with the exception
// (the engine's forced stop stays pending instead, and the exception marker is answered).
V promise_of(JSContext* ctx, const std::function<Result<V>()>& step);
// A failed call becomes a rejected promise, except the engine's forced stop, which keeps going.
JSValue rejecting(JSContext* ctx, JSValue raw);

// --- Buffer sources ---

enum class ViewKind : uint8_t {
    DataView,
    Int8,
    Uint8,
    Uint8Clamped,
    Int16,
    Uint16,
    Int32,
    Uint32,
    BigInt64,
    BigUint64,
    Float32,
    Float64,
};

struct View {
    ViewKind kind = ViewKind::DataView;
    V buffer;
    uint64_t offset = 0;
    uint64_t length = 0;
    uint32_t element_size = 1;
};

Result<V> array_buffer(JSContext* ctx, std::span<const uint8_t> bytes);
std::optional<View> view(JSContext* ctx, JSValueConst value);
// `length` counts elements for a typed array and bytes for a DataView, as their constructors do.
Result<V> new_view(JSContext* ctx, ViewKind kind, JSValueConst buffer, uint64_t offset, uint64_t length);
// Borrowed engine memory: valid until script runs again or the buffer changes.
std::optional<std::span<uint8_t>> bytes_of(JSContext* ctx, JSValueConst value);
Result<V> transfer(JSContext* ctx, JSValueConst value);
bool is_detached(JSContext* ctx, JSValueConst value);
// The kind of a typed array, also when its buffer is detached; none for anything else.
std::optional<ViewKind> view_kind(JSContext* ctx, JSValueConst value);

}  // namespace kiv_js::web::js
