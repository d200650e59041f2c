#include "kiv-js/reactive/graph.h"

#include "kiv-core/reactive/graph_impl.h"
#include "kiv-js/reactive/classes.h"
#include "kiv-js/sandbox/sandbox.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/mod.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

template class kiv_core::reactive::Graph<kiv_js::reactive::Js>;

// A list of thousands of rows disposed reads and clears every line of each of its rows.
static_assert(sizeof(kiv_core::reactive::Node<kiv_js::reactive::Js>) <= 192, "a script graph row grew past three cache lines");

namespace kiv_js::reactive {

namespace {

// The graph the last native entry on this thread reached; what `Js::graph` answers for code that
// holds no context (the generic scoped calls).
thread_local JsGraph* t_current = nullptr;

// Whether the error is the engine's forced stop, which no script may catch: it never goes to a
// boundary and it replaces any pending error, so that the stop goes on through `finish`.
bool is_interruption(JSContext* ctx, JSValueConst error) {
    if (!JS_IsError(ctx, error)) return false;
    JSValue name = JS_GetPropertyStr(ctx, error, "name");
    JSValue message = JS_GetPropertyStr(ctx, error, "message");
    bool out = false;
    if (JS_IsString(name) && JS_IsString(message)) {
        const char* n = JS_ToCString(ctx, name);
        const char* m = JS_ToCString(ctx, message);
        out = n && m && std::string_view(n) == "InternalError" && std::string_view(m) == "interrupted";
        JS_FreeCString(ctx, n);
        JS_FreeCString(ctx, m);
    }
    if (JS_IsException(name) || JS_IsException(message)) JS_FreeValue(ctx, JS_GetException(ctx));
    JS_FreeValue(ctx, name);
    JS_FreeValue(ctx, message);
    return out;
}

bool same_text(JSContext* ctx, JSValueConst a, JSValueConst b) {
    size_t la = 0, lb = 0;
    const char* sa = JS_ToCStringLen(ctx, &la, a);
    const char* sb = JS_ToCStringLen(ctx, &lb, b);
    const bool out = sa && sb && la == lb && std::memcmp(sa, sb, la) == 0;
    JS_FreeCString(ctx, sa);
    JS_FreeCString(ctx, sb);
    return out;
}

double number_of(JSValueConst v) {
    return JS_VALUE_GET_TAG(v) == JS_TAG_INT ? double(JS_VALUE_GET_INT(v)) : JS_VALUE_GET_FLOAT64(v);
}

bool is_number_tag(int tag) { return tag == JS_TAG_INT || JS_TAG_IS_FLOAT64(tag); }

}  // namespace

// The engine's `===`: numbers by value (NaN never equal, the zeros equal), strings and big
// integers by content, everything else by identity.
bool strict_equal(JSContext* ctx, JSValueConst a, JSValueConst b) {
    const int ta = JS_VALUE_GET_NORM_TAG(a);
    const int tb = JS_VALUE_GET_NORM_TAG(b);
    if (is_number_tag(ta) && is_number_tag(tb)) return number_of(a) == number_of(b);
    if (ta != tb) return false;
    switch (ta) {
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL:
        return true;
    case JS_TAG_BOOL:
        return JS_VALUE_GET_BOOL(a) == JS_VALUE_GET_BOOL(b);
    case JS_TAG_STRING:
    case JS_TAG_BIG_INT:
        return JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b) || (ctx && same_text(ctx, a, b));
    default:
        return JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b);
    }
}

std::optional<Row> signal_row(const JsGraph& g, JSValueConst object) {
    void* opaque = JS_GetOpaque(object, g.host.signal_class);
    if (!opaque) return std::nullopt;
    const Handle h = from_opaque(opaque);
    if (!live(g, h) || g.nodes[h.row].kind != NodeKind::Signal) return std::nullopt;
    return h.row;
}

void write_row(JsGraph& g, Row row, Ref value) { g.write(row, std::move(value)); }

// --- finding the graph ---

JsGraph* graph_of(JSContext* ctx) {
    state::State* st = ctx ? state::of(ctx) : nullptr;
    JsGraph* g = st ? st->graph.get() : nullptr;
    if (g) t_current = g;
    return g;
}

JsGraph* graph_of_runtime(JSRuntime* rt) {
    state::State* st = state::of_runtime(rt);
    return st ? st->graph.get() : nullptr;
}

JsGraph& Js::graph() {
    if (!t_current) kiv_core::fatal("no reactive graph: signals are used on the engine thread, inside a script VM");
    return *t_current;
}

JsGraph* Js::try_graph() { return t_current; }

bool live(const JsGraph& g, Handle h) {
    return h.row < g.nodes.size() && g.nodes[h.row].generation == h.generation &&
           g.nodes[h.row].kind != NodeKind::Free;
}

// --- errors ---

// Keeps the error as the step's pending error unless one is kept already; the forced stop wins.
void keep_pending(JsGraph& g, Ref error) {
    if (!g.host.pending || is_interruption(g.host.context, error.get())) g.host.pending = std::move(error);
}

void keep_pending_exception(JsGraph& g) {
    JSContext* ctx = g.host.context;
    keep_pending(g, Ref::take(ctx, JS_GetException(ctx)));
}

// The boundary signal visible from a frame chain: the value of the first frame keyed by the
// boundary key.
const Ref* boundary_in(const JsGraph& g, const kiv_core::reactive::FrameRef<Js>& frame) {
    for (const auto* f = frame.get(); f; f = f->parent.get())
        if (f->script_key && JS_VALUE_GET_PTR(f->script_key.get()) == JS_VALUE_GET_PTR(g.host.boundary_key.get()) &&
            JS_IsObject(f->script_key.get()))
            return &f->value;
    return nullptr;
}

void catch_into(JsGraph& g, Ref boundary, Ref error) {
    for (const auto& [kept, unused] : g.host.caught)
        if (strict_equal(g.host.context, kept.get(), boundary.get())) return;
    g.host.caught.emplace_back(std::move(boundary), std::move(error));
}

// A computation failed: its exception goes to the boundary provided above the running owner, else
// it becomes the pending error.
void route_failure(JsGraph& g) {
    JSContext* ctx = g.host.context;
    Ref error = Ref::take(ctx, JS_GetException(ctx));
    const Row o = g.owner;
    if (kiv_core::reactive::is_row(o) && o < g.nodes.size() && !is_interruption(ctx, error.get())) {
        if (const Ref* boundary = boundary_in(g, g.nodes[o].context)) {
            catch_into(g, *boundary, std::move(error));
            return;
        }
    }
    keep_pending(g, std::move(error));
}

// --- the host operations ---

// --- computation bodies ---

// A native body's record, its values after it in the same block.
struct Body::Native {
    uint32_t refs = 1;
    size_t count = 0;
    web::js::Closure call;
    web::js::V* values() { return reinterpret_cast<web::js::V*>(reinterpret_cast<std::byte*>(this) + sizeof(Native)); }
};
static_assert(sizeof(Body::Native) % alignof(web::js::V) == 0);

Body::Body(Ref function) : m_native(nullptr) {
    if (!function.m_rt) return;
    m_rt = std::exchange(function.m_rt, nullptr);
    m_function = std::exchange(function.m_value, JS_UNDEFINED);
}

Body Body::native(JSContext* ctx, std::vector<web::js::V> captured, web::js::Closure call) {
    Body body;
    void* block = sandbox::record_block(sizeof(Native) + captured.size() * sizeof(web::js::V));
    if (!block) {
        JS_ThrowOutOfMemory(ctx);
        return body;
    }
    auto* native = new (block) Native{1, captured.size(), std::move(call)};
    web::js::V* values = native->values();
    for (size_t i = 0; i < captured.size(); ++i) new (values + i) web::js::V(std::move(captured[i]));
    body.m_native = native;
    return body;
}

Body Body::shown(Ref function) {
    Body body(std::move(function));
    if (body.m_rt) body.m_rt = reinterpret_cast<JSRuntime*>(reinterpret_cast<uintptr_t>(body.m_rt) | SHOWS);
    return body;
}

Body::Body(const Body& other) : m_rt(other.m_rt), m_native(nullptr) {
    if (m_rt)
        m_function = JS_DupValueRT(runtime(), other.m_function);
    else if ((m_native = other.m_native))
        ++m_native->refs;
}

Body::Body(Body&& other) noexcept : m_rt(std::exchange(other.m_rt, nullptr)), m_native(nullptr) {
    if (m_rt)
        m_function = std::exchange(other.m_function, JS_UNDEFINED);
    else
        m_native = std::exchange(other.m_native, nullptr);
    other.m_native = nullptr;
}

Body& Body::operator=(const Body& other) {
    if (this != &other) *this = Body(other);
    return *this;
}

Body& Body::operator=(Body&& other) noexcept {
    if (this != &other) {
        // The old body goes last: releasing it may run finalizers that look at this slot.
        Body old(std::move(*this));
        m_rt = std::exchange(other.m_rt, nullptr);
        if (m_rt)
            m_function = std::exchange(other.m_function, JS_UNDEFINED);
        else
            m_native = std::exchange(other.m_native, nullptr);
        other.m_native = nullptr;
    }
    return *this;
}

void Body::reset() {
    if (JSRuntime* rt = runtime()) {
        m_rt = nullptr;
        const JSValue function = m_function;
        m_native = nullptr;
        JS_FreeValueRT(rt, function);
        return;
    }
    Native* native = std::exchange(m_native, nullptr);
    if (!native || --native->refs != 0) return;
    // As a native closure goes: its function first, then its values in their order.
    const size_t count = native->count;
    web::js::V* values = native->values();
    native->~Native();
    for (size_t i = 0; i < count; ++i) values[i].~V();
    sandbox::release_record_block(native);
}

JSValue Body::call(JSContext* ctx, JSValueConst previous) const {
    if (m_rt) return JS_Call(ctx, m_function, JS_UNDEFINED, shows() ? 0 : 1, &previous);
    if (!m_native) return JS_UNDEFINED;
    // Held for the run: the body may dispose its own row.
    Body held(*this);
    return web::call_native(ctx, held.m_native->call, {held.m_native->values(), held.m_native->count}, {});
}

bool Js::same(const Value& a, const Value& b) {
    return strict_equal(t_current ? t_current->host.context : nullptr, a.get(), b.get());
}

void Js::run_cleanup(JsGraph& g, Cleanup&& cleanup) {
    JSContext* ctx = g.host.context;
    Ref function = std::move(cleanup);
    JSValue result = JS_Call(ctx, function.get(), JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(result))
        keep_pending_exception(g);
    else
        JS_FreeValue(ctx, result);
}

bool Js::custom_changed(JsGraph& g, const CustomFn& equal, Value old, const Value& fresh) {
    JSContext* ctx = g.host.context;
    JSValueConst args[2] = {old.get(), fresh.get()};
    JSValue result = JS_Call(ctx, equal.get(), JS_UNDEFINED, 2, args);
    if (JS_IsException(result)) {
        keep_pending_exception(g);
        return true;
    }
    const int same_value = JS_ToBool(ctx, result);
    JS_FreeValue(ctx, result);
    return same_value <= 0;
}

namespace {

// A shown function's run: the function, then the element store's step showing its result. The
// graph runs a computation as the current owner, which is how its row is known here.
std::optional<Ref> call_shown(JsGraph& g, const Body& compute, Ref previous) {
    JSContext* ctx = g.host.context;
    const Row row = g.owner;
    if (!kiv_core::reactive::is_row(row) || row >= g.nodes.size() || !g.host.show) return previous;
    auto& n = g.nodes[row];
    const uint32_t generation = n.generation;
    // Held for the run: the function may dispose its own row.
    const Ref parent = n.custom;
    // What it shows is held by the run alone, so that a node it lets go is released at once.
    n.value.reset();
    ++g.host.call_depth;
    JSValue result = JS_Call(ctx, compute.function(), JS_UNDEFINED, 0, nullptr);
    web::js::V shown = web::js::V::take(ctx, previous.release());
    const bool ran = !JS_IsException(result) && g.host.show(ctx, parent.get(), result, shown);
    --g.host.call_depth;
    if (ran) return Ref::take(ctx, shown.release());
    route_failure(g);
    // What it shows after a failed step stays the row's, as long as the row is still this one's.
    if (n.generation == generation && !n.disposed && n.kind != NodeKind::Free) n.value = Ref::take(ctx, shown.release());
    return std::nullopt;
}

}  // namespace

std::optional<Ref> Js::call(JsGraph& g, const Compute& compute, Value previous) {
    if (compute.shows()) return call_shown(g, compute, std::move(previous));
    JSContext* ctx = g.host.context;
    JSValueConst argument = previous.get();
    ++g.host.call_depth;
    JSValue result = compute.call(ctx, argument);
    --g.host.call_depth;
    previous.reset();
    if (!JS_IsException(result)) return Ref::take(ctx, result);
    route_failure(g);
    return std::nullopt;
}

void Js::free(JsGraph&, Value&& value) { value.reset(); }

bool Js::truthy(JsGraph& g, const Value& value) {
    if (!value) return false;
    return JS_ToBool(g.host.context, value.get()) > 0;
}

void Js::runaway(JsGraph& g) {
    g.host.runaway = true;
    if (g.host.pending) return;
    JSContext* ctx = g.host.context;
    JSValue error = JS_NewError(ctx);
    if (JS_IsException(error)) {
        keep_pending_exception(g);
        return;
    }
    JS_DefinePropertyValueStr(ctx, error, "message", JS_NewString(ctx, RUNAWAY_MESSAGE),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    g.host.pending = Ref::take(ctx, error);
}

// --- ending a step ---

namespace {

// Computations left marked outside any queue: a flush stopped by the run limit drops its queues,
// and a marked row is never queued again by a later write, so it would never run again.
std::vector<Row> stranded_rows(const JsGraph& g) {
    std::vector<Row> rows;
    for (size_t r = 0; r < g.nodes.size(); ++r) {
        const auto& n = g.nodes[r];
        if (kiv_core::reactive::is_computation(n.kind) && !n.disposed && n.state != NodeState::Clean)
            rows.push_back(Row(r));
    }
    return rows;
}

// After a runaway: the rows the stopped flush left marked run once more in a flush of their own,
// so that work queued beside the runaway effect is not lost. A row that runs away again there is
// stopped for good: what is still marked then is set clean, to run on its next change.
void recover(JsGraph& g) {
    g.host.runaway = false;
    std::vector<Row> rows = stranded_rows(g);
    if (rows.empty()) return;
    g.host.recovering = true;
    g.run_updates(false, [&] {
        for (Row r : rows) {
            auto& n = g.nodes[r];
            if (n.disposed || !kiv_core::reactive::is_computation(n.kind)) continue;
            n.state = NodeState::Stale;
            if (n.kind == NodeKind::Memo)
                g.updates->push_back(r);
            else
                g.effects->push_back(r);
        }
    });
    g.host.recovering = false;
    if (g.host.runaway) {
        g.host.runaway = false;
        for (Row r : stranded_rows(g)) g.nodes[r].state = NodeState::Clean;
    }
}

// Delivery passes allowed in one step: each pass writes boundary signals, whose effects may catch
// errors again; a boundary that keeps catching what its own writes raise stops here.
constexpr uint32_t DELIVERY_PASSES = 100'000;

void deliver(JsGraph& g) {
    JSContext* ctx = g.host.context;
    for (uint32_t pass = 0;; ++pass) {
        std::vector<std::pair<Ref, Ref>> list = std::move(g.host.caught);
        g.host.caught.clear();
        if (list.empty()) return;
        if (pass == DELIVERY_PASSES) {
            Js::runaway(g);
            g.host.runaway = false;
            return;
        }
        for (auto& [boundary, error] : list) {
            void* opaque = JS_GetOpaque(boundary.get(), g.host.signal_class);
            if (!opaque) continue;
            const Handle h = from_opaque(opaque);
            if (!live(g, h) || g.nodes[h.row].kind != NodeKind::Signal) continue;
            JSValue array = JS_NewArray(ctx);
            if (JS_IsException(array) || JS_SetPropertyUint32(ctx, array, 0, error.release()) < 0) {
                JS_FreeValue(ctx, array);
                keep_pending_exception(g);
                continue;
            }
            g.write(h.row, Ref::take(ctx, array));
        }
    }
}

}  // namespace

JSValue finish(JSContext* ctx, JSValue value) {
    JsGraph* g = graph_of(ctx);
    if (!g || g->updates) return value;
    g->runs = 0;
    if (g->host.runaway && !g->host.recovering && g->host.call_depth == 0) recover(*g);
    if (g->host.call_depth == 0) deliver(*g);
    if (g->host.pending) {
        Ref error = std::move(*g->host.pending);
        g->host.pending.reset();
        JS_FreeValue(ctx, value);
        return JS_Throw(ctx, error.release());
    }
    return value;
}

// --- the graph's life ---

std::unique_ptr<JsGraph> new_graph(JSContext* ctx) {
    auto g = std::make_unique<JsGraph>();
    g->host.context = ctx;
    const ClassIds ids = register_classes(ctx);
    g->host.signal_class = ids.signal;
    g->host.memo_class = ids.memo;
    g->host.resource_class = ids.resource;
    g->host.boundary_key = Ref::take(ctx, JS_NewObject(ctx));
    return g;
}

void free_all(JsGraph& g) {
    if (t_current == &g) t_current = nullptr;
    for (size_t r = 0; r < g.nodes.size(); ++r) {
        // Free rows too: a row freed during a write may still hold the value written into it.
        auto& n = g.nodes[r];
        n.kind = NodeKind::Free;
        n.keep = false;
        Ref value = std::exchange(n.value, Ref{});
        Body compute = std::exchange(n.compute, Body{});
        Ref custom = std::exchange(n.custom, Ref{});
        n.compare_kind = Comparator::Same;
        std::vector<Ref> cleanups = std::move(n.cleanups);
        n.cleanups.clear();
        auto context = std::move(n.context);
        n.context.reset();
    }
    g.host.pending.reset();
    std::vector<std::pair<Ref, Ref>> caught = std::move(g.host.caught);
    g.host.caught.clear();
    caught.clear();
    g.host.boundary_key.reset();
}

void compact(JsGraph& g) {
    if (g.updates || g.effects || g.free.empty()) return;
    size_t length = g.nodes.size();
    while (length > 0 && g.nodes[length - 1].kind == NodeKind::Free) {
        const uint32_t generation = g.nodes[length - 1].generation;
        if (generation != 0xFFFFFFFFu && generation + 1 > g.fresh_generation) g.fresh_generation = generation + 1;
        if (g.fresh_generation < 1) g.fresh_generation = 1;
        g.nodes.pop_back();
        length = g.nodes.size();
    }
    std::erase_if(g.free, [&](Row r) { return r >= g.nodes.size(); });
    if (g.free.size() <= 20) {
        for (size_t i = 1; i < g.free.size(); ++i)
            for (size_t j = i; j > 0 && g.free[j - 1] < g.free[j]; --j) std::swap(g.free[j - 1], g.free[j]);
    } else {
        std::sort(g.free.begin(), g.free.end(), std::greater<Row>());
    }
    constexpr size_t FLOOR = 1024;
    const size_t rows = g.nodes.size();
    if (g.nodes.capacity() > FLOOR && g.nodes.capacity() > 2 * rows) g.nodes.shrink_to(std::max(FLOOR, rows + rows / 4));
    const size_t frees = g.free.size();
    if (g.free.capacity() > FLOOR && g.free.capacity() > 2 * frees) {
        std::vector<Row> trimmed;
        trimmed.reserve(std::max(FLOOR, frees + frees / 4));
        trimmed.assign(g.free.begin(), g.free.end());
        g.free.swap(trimmed);
    }
}

// --- native operations ---

JSValueConst peek(JSContext* ctx, JSValueConst signal_object) {
    JsGraph* g = graph_of(ctx);
    if (!g) return JS_UNDEFINED;
    void* opaque = JS_GetOpaque(signal_object, g->host.signal_class);
    if (!opaque) return JS_UNDEFINED;
    const Handle h = from_opaque(opaque);
    if (!live(*g, h)) return JS_UNDEFINED;
    return g->nodes[h.row].value.get();
}

std::optional<double> peek_number(JSContext* ctx, JSValueConst signal_object) {
    JSValueConst v = peek(ctx, signal_object);
    if (!is_number_tag(JS_VALUE_GET_NORM_TAG(v))) return std::nullopt;
    return number_of(v);
}

void set_signal(JSContext* ctx, JSValueConst signal_object, JSValue value) {
    JsGraph* g = graph_of(ctx);
    void* opaque = g ? JS_GetOpaque(signal_object, g->host.signal_class) : nullptr;
    const Handle h = opaque ? from_opaque(opaque) : Handle{};
    if (!g || !opaque || !live(*g, h)) {
        JS_FreeValue(ctx, value);
        return;
    }
    g->write(h.row, Ref::take(ctx, value));
}

void add_cleanup(JSContext* ctx, JSValue function) {
    JsGraph* g = graph_of(ctx);
    const Row o = g ? g->owner : kiv_core::reactive::NO_ROW;
    if (!g || !kiv_core::reactive::is_row(o) || o >= g->nodes.size() || g->nodes[o].disposed) {
        JS_FreeValue(ctx, function);
        return;
    }
    (void)g->on_cleanup(Ref::take(ctx, function));
}

bool has_owner(JSContext* ctx) {
    JsGraph* g = graph_of(ctx);
    if (!g) return false;
    const Row o = g->owner;
    return kiv_core::reactive::is_row(o) && o < g->nodes.size() && !g->nodes[o].disposed;
}

void dispose_owner(JSContext* ctx, Row row) {
    JsGraph* g = graph_of(ctx);
    if (!g || !kiv_core::reactive::is_row(row) || row >= g->nodes.size()) return;
    const Row listener = std::exchange(g->listener, kiv_core::reactive::NO_ROW);
    g->dispose(row);
    g->listener = listener;
}

void provide(JSContext* ctx, JSValueConst key, JSValueConst value) {
    JsGraph* g = graph_of(ctx);
    if (!g) return;
    const Row o = g->owner;
    if (!kiv_core::reactive::is_row(o) || o >= g->nodes.size()) return;
    auto frame = std::make_shared<kiv_core::reactive::Frame<Js>>();
    frame->parent = g->nodes[o].context;
    frame->script_key = Ref::dup(ctx, key);
    frame->value = Ref::dup(ctx, value);
    g->nodes[o].context = std::move(frame);
}

std::optional<Ref> find(JSContext* ctx, const kiv_core::reactive::FrameRef<Js>& frame, JSValueConst key) {
    for (const auto* f = frame.get(); f; f = f->parent.get())
        if (strict_equal(ctx, f->script_key.get(), key)) return f->value;
    return std::nullopt;
}

void catch_error(JSContext* ctx, JSValue boundary, JSValue error) {
    JsGraph* g = graph_of(ctx);
    if (!g) {
        JS_FreeValue(ctx, boundary);
        JS_FreeValue(ctx, error);
        return;
    }
    catch_into(*g, Ref::take(ctx, boundary), Ref::take(ctx, error));
}

bool catch_pending(JSContext* ctx, Row row, uint32_t generation) {
    JsGraph* g = graph_of(ctx);
    if (!g || !live(*g, Handle{row, generation}) || g->nodes[row].disposed) return false;
    const Ref* boundary = boundary_in(*g, g->nodes[row].context);
    if (!boundary) return false;
    Ref error = Ref::take(ctx, JS_GetException(ctx));
    catch_into(*g, *boundary, std::move(error));
    JSValue done = finish(ctx, JS_UNDEFINED);
    if (JS_IsException(done)) return false;
    return true;
}

namespace {

std::pair<Row, JSValue> root_under(JSContext* ctx, Row parent, const std::function<JSValue()>& closure, bool untracked) {
    JsGraph* g = graph_of(ctx);
    if (!g) return {kiv_core::reactive::NO_ROW, closure()};
    const Row outer_listener = g->listener;
    if (untracked) g->listener = kiv_core::reactive::NO_ROW;
    const Row previous = g->owner;
    const uint32_t previous_generation = g->generation_of(previous);
    const bool parent_live = kiv_core::reactive::is_row(parent) && parent < g->nodes.size() &&
                             g->nodes[parent].kind != NodeKind::Free && !g->nodes[parent].disposed;
    g->owner = parent_live ? parent : kiv_core::reactive::NO_ROW;
    const Row under = g->owner;
    const uint32_t under_generation = g->generation_of(under);
    const Row root = g->new_root();
    const Row listener = g->listener;
    g->owner = root;
    g->listener = kiv_core::reactive::NO_ROW;
    JSValue result = g->run_updates(true, closure);
    g->listener = listener;
    g->owner = g->restored_owner(under, under_generation);
    g->owner = g->restored_owner(previous, previous_generation);
    if (untracked) g->listener = outer_listener;
    return {root, result};
}

}  // namespace

std::pair<Row, JSValue> with_root_under(JSContext* ctx, Row parent, const std::function<JSValue()>& closure) {
    return root_under(ctx, parent, closure, false);
}

std::pair<Row, JSValue> untracked_with(JSContext* ctx, Row parent, const std::function<JSValue()>& closure) {
    return root_under(ctx, parent, closure, true);
}

}  // namespace kiv_js::reactive
