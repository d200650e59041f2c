#pragma once
// The runtime: one reactive graph over the native value host, made current for the engine thread
// while it is entered. Failures of compute steps and cleanups are caught here and collected with
// the owner that was current, for the core to route to error boundaries.

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/reactive/graph.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::element::ambient {
struct Ambient;
}
namespace kiv_core::element::tokens {
class Tokens;
}
namespace kiv_core::platform {
struct Environment;
}
namespace kiv_core::desktop::window_state {
struct Display;
struct WindowPlacement;
}  // namespace kiv_core::desktop::window_state
namespace kiv_core::storage {
class Store;
}
namespace kiv_core::canvas {
struct CanvasFont;
struct TextMetrics;
}  // namespace kiv_core::canvas

namespace kiv_core::element::reactive {

struct NativeHost;
using NativeGraph = kiv_core::reactive::Graph<NativeHost>;

// A cleanup as the native host keeps it: the closure, and the id of a cleanup that may be taken
// back before it runs (0 for the others). Ids are never reused, unlike addresses.
struct NativeCleanup {
    UniqueFunction<void()> run;
    uint64_t id = 0;

    NativeCleanup() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, NativeCleanup> &&
                                                      std::is_invocable_v<std::decay_t<F>&>>>
    NativeCleanup(F&& f) : run(std::forward<F>(f)) {}
    NativeCleanup(UniqueFunction<void()> f, uint64_t cleanup_id) : run(std::move(f)), id(cleanup_id) {}
};

struct NativeHostData {
    NativeHostData();
    ~NativeHostData();
    NativeHostData(NativeHostData&&) noexcept;
    NativeHostData& operator=(NativeHostData&&) noexcept;

    std::vector<std::pair<Row, std::string>> failures;
    std::vector<std::pair<uint32_t, std::unique_ptr<builder::AnyEvent>>> emits;
    std::unique_ptr<ambient::Ambient> ambient;
    std::unordered_map<uint32_t, Value> apis;
    std::unordered_map<Owner, Handle, OwnerHash> boundaries;
    // The last id given to a removable cleanup.
    uint64_t last_cleanup_id = 0;
    // The graph's clock when the innermost computation now running through `call` started.
    uint64_t run_clock = 0;
};

struct NativeHost {
    using Value = reactive::Value;
    using Compute = LocalRef<reactive::Compute>;
    using Cleanup = NativeCleanup;
    using CustomFn = CompareFn;
    using Data = NativeHostData;

    static NativeGraph& graph();
    static NativeGraph* try_graph();
    static bool present(const Value& v) { return v != nullptr; }
    static bool same(const Value& a, const Value& b) { return a == b; }

    static void run_cleanup(NativeGraph& g, Cleanup&& cleanup);
    static bool custom_changed(NativeGraph& g, const CustomFn& equal, Value old, const Value& fresh);
    static std::optional<Value> call(NativeGraph& g, const Compute& compute, Value previous);
    static void free(NativeGraph& g, Value&& value);
    static bool truthy(NativeGraph& g, const Value& value);
    static void runaway(NativeGraph& g);

    // Re-running memos of values held in the handle in place, when the row compares by the
    // body's own equality.
    static bool in_place(const Compute& compute, const kiv_core::reactive::Compare<NativeHost>& compare) {
        const CompareFn fn = compute->in_place_compare();
        return fn && compare.kind == Comparator::Custom && compare.custom == fn;
    }
    // What an in-place run gives back: the bytes of the fresh value.
    using Fresh = Value::Bytes;
    // Defined beside the graph's instantiation, whose in-place runs alone call it.
    [[gnu::always_inline]] static inline bool call_in_place(NativeGraph& g, const Compute& compute,
                                                            Fresh& fresh);
    // A fresh value whose equality is that of its bytes is compared with a row value held in the
    // handle by type and bytes, the verdict of its type's equality, and written in here.
    [[gnu::always_inline]] static bool store_in_place(NativeGraph&, const Compute& compute,
                                                      const Fresh& fresh, Value& slot) {
        if (compute->equal_by_bytes() && slot.held_here()) [[likely]] {
            const TypeKey type = compute->held_type();
            if (slot.same_held_here(type, fresh)) return false;
            slot.assign_held_here(Value::held(type, fresh));
            return true;
        }
        return compute->store_in_place(slot, fresh);
    }
    static bool gives_no_value(const Compute& compute) { return compute->gives_no_value(); }
};

namespace detail {
// The graph entered on this thread, or null. Constant-initialised, so every read is one load from
// the thread's block: the reads and writes of the typed handles look it up inline on every call.
extern constinit thread_local NativeGraph* t_current_graph;
[[noreturn, gnu::cold]] void no_runtime();
// The fatal error "{kind} read or written after its owner was disposed".
[[noreturn, gnu::cold]] void dead_handle(std::string_view kind);
}  // namespace detail

// The current graph of this thread; the fatal error "no reactive runtime: signals are used on the
// engine thread, while components run" when no runtime is entered.
inline NativeGraph& graph() {
    NativeGraph* g = detail::t_current_graph;
    if (!g) [[unlikely]]
        detail::no_runtime();
    return *g;
}

inline NativeGraph& NativeHost::graph() { return reactive::graph(); }
inline NativeGraph* NativeHost::try_graph() { return detail::t_current_graph; }

// Whether `handle` names a row of `g` that still holds the occupant it was made for.
inline bool live_in(const NativeGraph& g, Handle handle) {
    return handle.row < g.nodes.size() && g.nodes[handle.row].generation == handle.generation &&
           g.nodes[handle.row].kind != kiv_core::reactive::NodeKind::Free;
}

// The commonest tracked read, made inline where the handle is read: a live row holding `type` that
// is the next kept source of the running row (see `Graph::track_kept_read`). Null when the read
// needs more; nothing has changed then, and the read goes the full way.
inline const Value* read_kept(Handle handle, TypeKey type) {
    NativeGraph* g = detail::t_current_graph;
    if (!g || handle.row >= g->nodes.size()) [[unlikely]]
        return nullptr;
    // A freed row of this graph was disposed first, which the check of the read turns away.
    const auto& n = g->nodes[handle.row];
    if (n.generation != handle.generation || n.value.type() != type) [[unlikely]]
        return nullptr;
    if (!g->track_kept_read(handle.row, n)) [[unlikely]]
        return nullptr;
    return &n.value;
}

class Runtime;

// Keeps a runtime's graph current until dropped; enters nest and are dropped in reverse order.
class [[nodiscard]] Entered {
public:
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
    ~Entered();

private:
    friend class Runtime;
    Entered(Runtime* runtime, NativeGraph* previous) : m_runtime(runtime), m_previous(previous) {}
    Runtime* m_runtime;
    NativeGraph* m_previous;
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Entered enter() const;
    std::vector<std::pair<uint32_t, std::unique_ptr<builder::AnyEvent>>> take_emits() const;
    std::vector<std::pair<Owner, std::string>> take_failures() const;

    NativeGraph& graph_of() const { return *m_graph; }

    // What the engine core feeds in. Each enters the runtime for the length of the call.
    void set_environment(const platform::Environment& environment) const;
    void set_tokens(std::shared_ptr<const tokens::Tokens> tokens) const;
    void set_displays(
        std::shared_ptr<const std::vector<::kiv_core::desktop::window_state::Display>> displays) const;
    void set_insets(uint32_t host, geometry::Edges<geometry::Points> insets) const;
    void forget_host(uint32_t host) const;
    std::vector<uint32_t> inset_hosts() const;
    void set_measure(
        std::function<canvas::TextMetrics(const canvas::CanvasFont&, std::string_view)> measure) const;
    void set_storage(std::shared_ptr<storage::Store> storage) const;
    void set_data_dir(std::string path) const;
    void set_perf_monitor(bool on) const;
    void main_close_pressed(bool value) const;
    // The placement fitted onto the current displays.
    ::kiv_core::desktop::window_state::WindowPlacement fit_window_placement(
        const ::kiv_core::desktop::window_state::WindowPlacement& placement) const;

private:
    friend class Entered;
    std::unique_ptr<NativeGraph> m_graph;
    mutable uint32_t m_entered = 0;
};

// Queues an event for the core to deliver at `target` after the current work.
void emit(uint32_t target, std::unique_ptr<builder::AnyEvent> event);

}  // namespace kiv_core::element::reactive

extern template class kiv_core::reactive::Graph<kiv_core::element::reactive::NativeHost>;
