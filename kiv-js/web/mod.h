#pragma once
// The web class registry: static class descriptions become script classes inside each context of
// the script host, built together the first time any of them is needed, and exposed as lazily
// materialised globals. Every native web type becomes a script object the same way (a "WebObject"
// carrying a `Slot` with the native record) and is recognised and borrowed again when a script calls
// one of its members.
//
// Adding a class (a module of its own, e.g. `url`):
//   1. Give the class its fixed slot from `ClassIndex`.
//   2. Implement the native record as a `final` subclass of `Object` whose `trace` reports every
//      script value the record holds (nothing, if it holds none).
//   3. Write the members as plain engine native functions (`JSCFunction`). Each one borrows its
//      receiver with `data<T>(ctx, this_value, "Label")` (or `role<event::Target>` for event targets)
//      and returns `JS_EXCEPTION` when that gives none: the TypeError is already pending. Release the
//      guard before calling any script code.
//   4. The constructor is a `JSCFunction` too: its `this` is the new-target; after reading the
//      arguments it returns `instance(ctx, this_value, ClassIndex::X, std::make_unique<T>(...))`.
//   5. Describe the class with a `Spec` (members as `static const` arrays) and return all specs of the
//      module from one function, e.g. `std::span<const Spec> url::classes()`; add that function to
//      `class_lists()` in mod.cpp at the module's place in the build order (event, iterator, url,
//      encoding, blob, ...). A class with `global` set becomes a lazy global at once.
//   6. A list-like class (`entries`, `keys`, `values`, `[Symbol.iterator]`) copies its pairs under its
//      borrow, releases it and returns `iterator::make(ctx, pairs, kind)` (kiv-js/web/iterator.h).
//   7. Script functions that carry native state: `new_closure` (or `js::closure`). Events: make them
//      with `event::trusted`, dispatch with `event::dispatch`; signals: `event::new_signal`,
//      `event::abort`, `event::add_algorithm` (kiv-js/web/event.h).
// Everything here runs on the engine thread of the context it is called for.

#include "kiv-js/web/js.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <typeinfo>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_js::web {

namespace event {
class Target;
}
namespace blob {
struct Blob;
struct BlobUrls;
}
namespace fetch {
class Body;
struct Fetches;
}

// The fixed slot of every web class in the context's prototype and constructor lists.
enum class ClassIndex : uint8_t {
    EventTarget,
    Event,
    CustomEvent,
    AbortSignal,
    AbortController,
    Iterator,
    URLSearchParams,
    URL,
    TextEncoder,
    TextDecoder,
    Blob,
    File,
    FormData,
    ByteLengthQueuingStrategy,
    CountQueuingStrategy,
    ReadableStream,
    ReadableStreamDefaultReader,
    ReadableStreamBYOBReader,
    ReadableStreamDefaultController,
    ReadableByteStreamController,
    ReadableStreamBYOBRequest,
    ReadableStreamAsyncIterator,
    Internal,
    WritableStream,
    WritableStreamDefaultWriter,
    WritableStreamDefaultController,
    TransformStream,
    TransformStreamDefaultController,
    TextEncoderStream,
    TextDecoderStream,
    Headers,
    Request,
    Response,
    WebSocket,
    NumberFormat,
    DateTimeFormat,
};
inline constexpr size_t CLASS_COUNT = size_t(ClassIndex::DateTimeFormat) + 1;

// --- Class descriptions ---

enum class WellKnown : uint8_t { Iterator, AsyncIterator };

// A method's key: a name, or `Symbol.iterator` / `Symbol.asyncIterator`.
struct MethodKey {
    constexpr MethodKey(const char* key) : name(key) {}
    constexpr MethodKey(WellKnown key) : symbol(key), is_symbol(true) {}
    const char* name = nullptr;
    WellKnown symbol = WellKnown::Iterator;
    bool is_symbol = false;
};

struct Method {
    MethodKey key;
    JSCFunction* function;
    int32_t length;
    // The methods of a list-like class that walk its pairs (`forEach`, `entries`, `keys`, `values`)
    // are enumerable, as the platform defines them; other methods, and `[Symbol.iterator]`, are not.
    bool enumerable = false;
};

struct Accessor {
    const char* name;
    JSCFunction* getter;
    JSCFunction* setter = nullptr;
};

struct StaticMethod {
    const char* name;
    JSCFunction* function;
    int32_t length;
};

// Defined on the constructor and on the prototype, read-only.
struct Constant {
    const char* name;
    double value;
};

struct Spec {
    ClassIndex class_index;
    std::optional<ClassIndex> parent;
    const char* name;
    std::span<const Method> methods;
    std::span<const Accessor> accessors;
    std::span<const StaticMethod> statics;
    std::span<const Constant> constants;
    // None: the class cannot be constructed by scripts ("Illegal constructor").
    JSCFunction* constructor = nullptr;
    int32_t length = 0;
    bool global = true;
    // The constructor also makes an instance when called without `new`.
    bool callable = false;
};

// A global function that materialises with the lazy globals.
struct Function {
    const char* name;
    JSCFunction* function;
    int32_t length;
};

// Every module's class list, in build order (a parent comes before its children).
std::span<const std::span<const Spec>> class_lists();
// The global functions.
std::span<const Function> global_functions();
// The lazy globals in their fixed order: the global classes in build order, then the functions.
const std::vector<std::string_view>& global_names();
// The description of the global class with that exact name.
const Spec* global_value(std::string_view name);
// The description of a class, when its module is part of the registry.
const Spec* spec_of(ClassIndex index);

// --- Native records ---

// What every native web type implements. Its dynamic type is its identity: `data<T>` accepts exactly
// `T`, while a role (`target`, `blob`, `body`) is answered by every record that carries that part.
class Object : public js::Trace {
public:
    virtual event::Target* target() { return nullptr; }
    virtual blob::Blob* blob() { return nullptr; }
    virtual fetch::Body* body() { return nullptr; }
};

// The native side of one web object: the record and its borrow count (0 free, -1 held by a running
// native operation, n > 0 shared by the collector's mark hook or `is`).
struct Slot {
    intptr_t borrow = 0;
    std::unique_ptr<Object> data;
};

// Counts the web finalisers running on this thread: native code must not call script while it is
// not 0.
extern thread_local uint32_t FINALIZING;

// The per-context web state, made on first use and released with the context (or earlier through
// `Web::free_all`, which the host's state release runs).
struct Web {
    std::vector<js::V> prototypes;
    std::vector<js::V> constructors;
    js::V promise_then;
    JSClassID object_class = 0;
    JSClassID function_class = 0;
    bool built = false;
    // Functions made once per context, by slot (undefined: not made yet).
    std::vector<js::V> cached_functions;
    // The well-known symbols, taken before any script runs.
    js::V iterator_symbol;
    js::V async_iterator_symbol;
    js::V to_string_tag_symbol;
    js::V function_proto;
    // The context's blob URLs, made on first registration.
    std::shared_ptr<blob::BlobUrls> blob_urls;
    // The engine's own `Date` and two of its methods, taken before any script runs, so that date
    // formatting reads time values and offsets whatever scripts later put in their place.
    js::V intrinsic_date;
    js::V date_get_time;
    js::V date_get_timezone_offset;
    // The context's script requests in flight, made by the first one.
    std::shared_ptr<fetch::Fetches> fetches;

    void free_all();
    void trace(const std::function<void(JSValueConst)>& mark) const;
};

// The context's web state; none only when the engine cannot make its holder (an exception pending).
Web* web(JSContext* ctx);

// --- Building and installing ---

// Registers "WebObject" and "WebFunction" for the context's runtime once.
void register_classes(JSContext* ctx);
// Builds every class once per context. True when building failed (an exception pending).
bool build(JSContext* ctx);
// The lazy globals and their companions, before any script runs.
js::Result<void> install(JSContext* ctx);
JSValue lazy_get(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic, JSValue* data);
JSValue lazy_set(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic, JSValue* data);
JSValue illegal_constructor(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// The built prototype or constructor of a class; failure (exception pending) when the class is not
// available in this context.
js::Result<js::V> prototype_of(JSContext* ctx, ClassIndex index);
js::Result<js::V> constructor_of(JSContext* ctx, ClassIndex index);

// --- Web objects ---

namespace detail {
js::Result<js::V> make_instance(JSContext* ctx, JSValueConst new_target, ClassIndex index, std::unique_ptr<Object> data);
js::Result<js::V> make_instance_of_proto(JSContext* ctx, JSValueConst proto, std::unique_ptr<Object> data);
// The slot of a web object, exclusively borrowed; none with a TypeError pending.
Slot* borrow_slot(JSContext* ctx, JSValueConst value, std::string_view label);
// The slot of a web object, without borrowing or throwing.
Slot* peek_slot(JSContext* ctx, JSValueConst value);
void illegal_invocation(JSContext* ctx, std::string_view label);
}  // namespace detail

// Makes a web object of a class holding the native data. Constructors pass their new-target (so
// subclasses get their own prototype); native code passes undefined.
template <typename T>
js::Result<js::V> instance(JSContext* ctx, JSValueConst new_target, ClassIndex index, std::unique_ptr<T> data) {
    return detail::make_instance(ctx, new_target, index, std::move(data));
}
// A web object with the given prototype, no class lookup.
template <typename T>
js::Result<js::V> instance_of_proto(JSContext* ctx, JSValueConst proto, std::unique_ptr<T> data) {
    return detail::make_instance_of_proto(ctx, proto, std::move(data));
}

// Exclusive access to (a part of) a web object's native data; the borrow ends when it is dropped.
// It keeps the object alive meanwhile. Release it before calling script code.
template <typename T>
class Borrowed {
public:
    Borrowed(Slot* slot, T* part, js::V keep) : m_slot(slot), m_part(part), m_keep(std::move(keep)) {}
    Borrowed(Borrowed&& other) noexcept
        : m_slot(std::exchange(other.m_slot, nullptr)), m_part(other.m_part), m_keep(std::move(other.m_keep)) {}
    Borrowed& operator=(Borrowed&&) = delete;
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    ~Borrowed() { release(); }

    T* operator->() const { return m_part; }
    T& operator*() const { return *m_part; }
    // Ends the borrow early.
    void release() {
        if (m_slot) m_slot->borrow = 0;
        m_slot = nullptr;
        m_keep = js::V();
    }

private:
    Slot* m_slot;
    T* m_part;
    js::V m_keep;
};

// Borrows the native data of a web object whose record is exactly `T`; none with TypeError
// "Illegal invocation: not a {label}" or "{label} used re-entrantly" pending.
template <typename T>
std::optional<Borrowed<T>> data(JSContext* ctx, JSValueConst value, std::string_view label) {
    Slot* slot = detail::borrow_slot(ctx, value, label);
    if (!slot) return std::nullopt;
    Object& object = *slot->data;
    if (typeid(object) != typeid(T)) {
        slot->borrow = 0;
        detail::illegal_invocation(ctx, label);
        return std::nullopt;
    }
    return Borrowed<T>(slot, static_cast<T*>(&object), js::V::dup(ctx, value));
}

// Borrows the part of any web object that answers the role of `Part` (`event::Target`,
// `blob::Blob`, `fetch::Body`).
template <typename Part>
std::optional<Borrowed<Part>> role(JSContext* ctx, JSValueConst value, std::string_view label) {
    Slot* slot = detail::borrow_slot(ctx, value, label);
    if (!slot) return std::nullopt;
    Part* part = nullptr;
    if constexpr (std::is_same_v<Part, event::Target>)
        part = slot->data->target();
    else if constexpr (std::is_same_v<Part, blob::Blob>)
        part = slot->data->blob();
    else
        part = slot->data->body();
    if (!part) {
        slot->borrow = 0;
        detail::illegal_invocation(ctx, label);
        return std::nullopt;
    }
    return Borrowed<Part>(slot, part, js::V::dup(ctx, value));
}

// Whether the value is a web object whose record is exactly `T` and not borrowed at the moment.
template <typename T>
bool is(JSContext* ctx, JSValueConst value) {
    Slot* slot = detail::peek_slot(ctx, value);
    if (!slot || slot->borrow == -1) return false;
    ++slot->borrow;
    const Object& object = *slot->data;
    const bool same = typeid(object) == typeid(T);
    --slot->borrow;
    return same;
}

// --- Native closures ---

// The record behind a native closure function: the values it keeps alive and the body, which gets
// them on every call.
struct Closure {
    std::vector<js::V> captured;
    js::Closure call;
};

// Wraps a closure as a script function (no own name or length; not a constructor).
js::Result<js::V> new_closure(JSContext* ctx, Closure closure);
// The context's function for a cache slot, named "size" with length 1, made on first use.
js::Result<js::V> cached_function(JSContext* ctx, size_t slot, JSCFunction* body);

// The engine hooks of the two classes.
void mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_func);
void finalize(JSRuntime* rt, JSValue value);
void mark_closure(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark_func);
void finalize_closure(JSRuntime* rt, JSValue value);
JSValue call_closure(JSContext* ctx, JSValueConst function, JSValueConst this_value, int argc, JSValueConst* argv,
                     int flags);
// One call of a native body over its captured values, as a script function made by `new_closure`
// runs it: a body that throws a C++ exception throws "a native function panicked" to the script.
JSValue call_native(JSContext* ctx, const js::Closure& call, std::span<js::V> captured, js::Args args);

// Whether two values are the same object.
bool same_object(JSValueConst a, JSValueConst b);

}  // namespace kiv_js::web
