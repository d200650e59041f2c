#pragma once
// The reactive graph of one script VM: the core's push-pull graph instanced over script values.
// A row's value, a computation, a cleanup and a custom equality are script values here; the host
// below calls them, routes what they throw (to the nearest error boundary, else the step's pending
// error) and releases them. Scripts hold rows through callable objects of the classes "Signal" and
// "Memo", whose opaque word is (row, generation); a signal row lives exactly as long as its object.
//
// The graph is the per-VM state's first member: native functions reach it through the context's
// opaque pointer, the collector's hooks through the thread's table of states by runtime.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/reactive/graph.h"
#include "kiv-js/web/js.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv_js::reactive {

using kiv_core::reactive::Comparator;
using kiv_core::reactive::NodeKind;
using kiv_core::reactive::NodeState;
using kiv_core::reactive::Row;

// One reference to a script value, released through its runtime when the holder lets it go.
// Copies take a reference of their own. A default `Ref` is absent and reads as undefined.
class Ref {
public:
    Ref() = default;
    static Ref dup(JSContext* ctx, JSValueConst value) { return Ref(JS_GetRuntime(ctx), JS_DupValue(ctx, value)); }
    static Ref take(JSContext* ctx, JSValue value) { return Ref(JS_GetRuntime(ctx), value); }
    Ref(const Ref& other) : m_rt(other.m_rt), m_value(other.m_rt ? JS_DupValueRT(other.m_rt, other.m_value) : JS_UNDEFINED) {}
    Ref(Ref&& other) noexcept : m_rt(std::exchange(other.m_rt, nullptr)), m_value(std::exchange(other.m_value, JS_UNDEFINED)) {}
    Ref& operator=(const Ref& other) {
        if (this != &other) *this = Ref(other);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            // The old value goes last: releasing it may run finalizers that look at this slot.
            JSRuntime* rt = std::exchange(m_rt, std::exchange(other.m_rt, nullptr));
            JSValue old = std::exchange(m_value, std::exchange(other.m_value, JS_UNDEFINED));
            if (rt) JS_FreeValueRT(rt, old);
        }
        return *this;
    }
    ~Ref() { reset(); }

    explicit operator bool() const { return m_rt != nullptr; }
    // Borrowed; undefined when absent.
    JSValueConst get() const { return m_value; }
    // A new reference for the caller (undefined when absent).
    JSValue dup() const { return m_rt ? JS_DupValueRT(m_rt, m_value) : JS_UNDEFINED; }
    // Hands this reference to the caller.
    JSValue release() {
        m_rt = nullptr;
        return std::exchange(m_value, JS_UNDEFINED);
    }
    void reset() {
        JSRuntime* rt = std::exchange(m_rt, nullptr);
        JSValue old = std::exchange(m_value, JS_UNDEFINED);
        if (rt) JS_FreeValueRT(rt, old);
    }

private:
    friend class Body;
    Ref(JSRuntime* rt, JSValue value) : m_rt(rt), m_value(value) {}
    JSRuntime* m_rt = nullptr;
    JSValue m_value = JS_UNDEFINED;
};

// A computation's body: a script function, or a native body with the values it keeps in the same
// block. The DOM layer's own effects take the native form: a list of thousands of rows then makes
// and frees one block per row where a script function object, its property table and its closure
// record were three. Copies share the native block, since a run holds its body while its row may go.
class Body {
public:
    Body() : m_native(nullptr) {}
    Body(Ref function);  // NOLINT: a script function is a body
    // Empty, with an exception pending, when no block could be had.
    static Body native(JSContext* ctx, std::vector<web::js::V> captured, web::js::Closure call);
    // A script function whose every result an insertion shows: each run calls it with no arguments
    // and hands the result to the host's `show` step, with the parent its row keeps in its
    // comparator slot and what it shows as the row's value. A list of thousands of rows, each
    // showing a text, then keeps no block beside the function for each row.
    static Body shown(Ref function);
    Body(const Body& other);
    Body(Body&& other) noexcept;
    Body& operator=(const Body& other);
    Body& operator=(Body&& other) noexcept;
    ~Body() { reset(); }

    explicit operator bool() const { return m_rt != nullptr || m_native != nullptr; }
    bool shows() const { return (reinterpret_cast<uintptr_t>(m_rt) & SHOWS) != 0; }
    // The script function, borrowed; undefined for a native body.
    JSValueConst function() const { return m_rt ? m_function : JS_UNDEFINED; }
    // One run: a script function gets `previous`, a native body its values. Leaves an exception pending.
    JSValue call(JSContext* ctx, JSValueConst previous) const;
    void reset();

    struct Native;

private:
    // The runtime's lowest bit, free by its alignment, marks a shown function.
    static constexpr uintptr_t SHOWS = 1;
    JSRuntime* runtime() const { return reinterpret_cast<JSRuntime*>(reinterpret_cast<uintptr_t>(m_rt) & ~SHOWS); }

    // A script function while the runtime is set, else the native record (or nothing): one word
    // beside the value, so that a row stays within its three cache lines.
    JSRuntime* m_rt = nullptr;
    union {
        JSValue m_function;
        Native* m_native;
    };
};

struct Js;
using JsGraph = kiv_core::reactive::Graph<Js>;

// What the script host keeps beside the generic graph.
struct JsData {
    JSContext* context = nullptr;
    // The first uncaught exception of the current reactive step, thrown by the `finish` that ends it.
    std::optional<Ref> pending;
    // (boundary signal, error) in arrival order, at most one pair per boundary signal.
    std::vector<std::pair<Ref, Ref>> caught;
    // The context key under which an error boundary provides its boundary signal; used by identity.
    Ref boundary_key;
    // Computation calls in progress: delivery to boundaries waits until none is.
    uint32_t call_depth = 0;
    JSClassID signal_class = 0;
    JSClassID memo_class = 0;
    JSClassID resource_class = 0;
    // The element store's step after a shown function's call (see `Body::shown`): places `result`
    // (passed in) under `parent` in place of what `shown` shows, updating it; false with an
    // exception pending. None before the store is installed.
    bool (*show)(JSContext* ctx, JSValueConst parent, JSValue result, web::js::V& shown) = nullptr;
    // Set when a flush stopped on the run limit; the next `finish` puts the rows it left marked
    // back on their feet (see `finish`). `recovering` is set while it does.
    bool runaway = false;
    bool recovering = false;
};

struct Js {
    using Value = Ref;
    using Compute = Body;
    using Cleanup = Ref;
    using CustomFn = Ref;
    using Data = JsData;

    static JsGraph& graph();
    static JsGraph* try_graph();
    static bool present(const Value& v) { return bool(v); }
    static bool same(const Value& a, const Value& b);

    static void run_cleanup(JsGraph& g, Cleanup&& cleanup);
    static bool custom_changed(JsGraph& g, const CustomFn& equal, Value old, const Value& fresh);
    static std::optional<Value> call(JsGraph& g, const Compute& compute, Value previous);
    static void free(JsGraph& g, Value&& value);
    static bool truthy(JsGraph& g, const Value& value);
    static void runaway(JsGraph& g);
};

}  // namespace kiv_js::reactive

namespace kiv_core::reactive {

// Script contexts are keyed by script values (compared strictly), not by native types: a script
// frame keeps its key beside the value.
template <>
struct Frame<kiv_js::reactive::Js> {
    std::shared_ptr<const Frame> parent;
    TypeKey key;
    kiv_js::reactive::Ref value;
    kiv_js::reactive::Ref script_key;
};

// The script graph's rows in separately allocated pages rather than one reserved stretch, since they
// need one more ability: rows at the end of the table can be given back and emptied pages returned
// (`compact`), as script objects come and go in large numbers and a VM runs for the life of the
// application.
template <>
class RowPages<Node<kiv_js::reactive::Js>, 9> {
public:
    using T = Node<kiv_js::reactive::Js>;
    static constexpr size_t PAGE_BITS = 9;
    static constexpr size_t PAGE = size_t{1} << PAGE_BITS;

    size_t size() const { return m_size; }
    size_t capacity() const { return m_pages.size() * PAGE; }
    T& operator[](size_t i) { return m_pages[i >> PAGE_BITS][i & (PAGE - 1)]; }
    const T& operator[](size_t i) const { return m_pages[i >> PAGE_BITS][i & (PAGE - 1)]; }
    T& emplace_back() {
        if (m_size == capacity()) m_pages.push_back(std::make_unique<T[]>(PAGE));
        return (*this)[m_size++];
    }
    // Removes the last row; its slot is left as a fresh row for the next `emplace_back`.
    void pop_back() {
        --m_size;
        (*this)[m_size] = T{};
    }
    // Returns whole pages beyond both the length and `keep` rows.
    void shrink_to(size_t keep) {
        const size_t rows = std::max(keep, m_size);
        const size_t pages = (rows + PAGE - 1) / PAGE;
        if (pages < m_pages.size()) {
            m_pages.resize(pages);
            m_pages.shrink_to_fit();
        }
    }

private:
    std::vector<std::unique_ptr<T[]>> m_pages;
    size_t m_size = 0;
};

}  // namespace kiv_core::reactive

extern template class kiv_core::reactive::Graph<kiv_js::reactive::Js>;

namespace kiv_js::reactive {

// A (row, generation) pair as a script object's opaque word: row low, generation high.
struct Handle {
    Row row = kiv_core::reactive::NO_ROW;
    uint32_t generation = 0;
};
inline void* to_opaque(Handle h) { return reinterpret_cast<void*>(uintptr_t(h.row) | (uintptr_t(h.generation) << 32)); }
inline Handle from_opaque(void* p) {
    const auto word = reinterpret_cast<uintptr_t>(p);
    return Handle{Row(word & 0xFFFFFFFFu), uint32_t(word >> 32)};
}
// Whether the handle names a row that still holds the occupant it was made for.
bool live(const JsGraph& g, Handle h);

// --- the graph of a VM ---

// Makes the VM's graph: registers the classes "Signal", "Memo" and "Resource" and makes the
// boundary key. The per-VM state owns the result.
std::unique_ptr<JsGraph> new_graph(JSContext* ctx);
// The graph of the context's VM, or null when it has none (a bare context, or one being released).
JsGraph* graph_of(JSContext* ctx);
JsGraph* graph_of_runtime(JSRuntime* rt);
// Releases every script value the graph holds, at VM stop.
void free_all(JsGraph& g);
// Trims free rows off the end of the table and returns memory; nothing while a batch is open.
void compact(JsGraph& g);

// Ends a reactive step: delivers caught errors to their boundaries and throws the pending error in
// place of `value` (whose reference passes in). Inside an open batch the value passes unchanged.
JSValue finish(JSContext* ctx, JSValue value);

// --- native operations for the other script modules ---

// Strict equality (===) of two script values.
bool strict_equal(JSContext* ctx, JSValueConst a, JSValueConst b);

JSValue signal(JSContext* ctx, int argc, JSValueConst* argv);
// A Memo over a new memo (initial value undefined; comparator truthiness when `truthy`); no finish.
JSValue memo(JSContext* ctx, JSValueConst compute, bool truthy);
// Writes into a Signal object; a dead handle only releases the value. No finish.
void set_signal(JSContext* ctx, JSValueConst signal_object, JSValue value);
// The current value, borrowed; undefined for a dead handle or a non-Signal.
JSValueConst peek(JSContext* ctx, JSValueConst signal_object);
std::optional<double> peek_number(JSContext* ctx, JSValueConst signal_object);
// Appends to the current owner's cleanups; without a live owner the function is released.
void add_cleanup(JSContext* ctx, JSValue function);
bool has_owner(JSContext* ctx);
void dispose_owner(JSContext* ctx, Row row);
// Pushes a context frame on the current owner; without one both are released (borrowed here).
void provide(JSContext* ctx, JSValueConst key, JSValueConst value);
// The value under the first frame whose key is strictly equal, from `frame` towards the root.
std::optional<Ref> find(JSContext* ctx, const kiv_core::reactive::FrameRef<Js>& frame, JSValueConst key);
// Registers (boundary signal, error), both passed in, unless that boundary holds one already.
void catch_error(JSContext* ctx, JSValue boundary, JSValue error);
// Hands the pending exception to the boundary visible from the row and finishes; false when no
// boundary is visible (the exception stays pending) or when finishing threw.
bool catch_pending(JSContext* ctx, Row row, uint32_t generation);
// Runs `closure` as a new root under `parent` with no listener, in an update scope; the root row and
// the closure's result.
std::pair<Row, JSValue> with_root_under(JSContext* ctx, Row parent, const std::function<JSValue()>& closure);
// The same with the listener cleared for the whole call.
std::pair<Row, JSValue> untracked_with(JSContext* ctx, Row parent, const std::function<JSValue()>& closure);

// --- script exports of "kiv" ---

JSValue js_signal(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_computed(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_effect(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_batch(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_untracked(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_cleanup(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// The message of the run-limit stop.
inline constexpr const char* RUNAWAY_MESSAGE = "potential infinite loop: an effect keeps changing what it reads";

}  // namespace kiv_js::reactive
