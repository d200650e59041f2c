#include "kiv-core/element/reactive/runtime.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/component/error.h"
#include "kiv-core/log/log.h"
#include "kiv-core/reactive/graph_impl.h"

#include <cstdlib>

template class kiv_core::reactive::Graph<kiv_core::element::reactive::NativeHost>;

namespace kiv_core::element::reactive {

namespace detail {
constinit thread_local NativeGraph* t_current_graph = nullptr;
}  // namespace detail

namespace {
constexpr const char* NO_RUNTIME =
    "no reactive runtime: signals are used on the engine thread, while components run";

void record_failure(NativeGraph& g, std::exception_ptr failure) {
    std::string message = component::panic_message(std::move(failure));
    NativeGraph& current = detail::t_current_graph ? *detail::t_current_graph : g;
    current.host.failures.emplace_back(current.owner, std::move(message));
}
}  // namespace

NativeHostData::NativeHostData() : ambient(std::make_unique<ambient::Ambient>()) {}
NativeHostData::~NativeHostData() = default;
NativeHostData::NativeHostData(NativeHostData&&) noexcept = default;
NativeHostData& NativeHostData::operator=(NativeHostData&&) noexcept = default;

void detail::no_runtime() { fatal(NO_RUNTIME); }

// --- reads and writes through handles ---
// They sit beside the graph's instantiation so that the graph steps of a read (the row lookup and
// recording the dependency) are inlined into it: a memo chain makes one such read per run.

namespace {
[[noreturn, gnu::cold]] void no_value() { fatal("a signal always holds a value"); }
[[noreturn, gnu::cold]] void wrong_type() { fatal("a handle reads the type it was made with"); }

// The row's value after the checks; the reference holds until the graph next runs anything.
const Value& checked_value(NativeGraph& g, Row row, bool tracked, TypeKey type) {
    if (tracked) g.track_read(row);
    const Value& value = g.node(row).value;
    if (!value) [[unlikely]]
        no_value();
    if (value.type() != type) [[unlikely]]
        wrong_type();
    return value;
}
}  // namespace

ReadValue read_any(Row row, bool tracked, TypeKey type) { return checked_value(graph(), row, tracked, type); }

namespace {
// A read through a handle in the order the graph gives it: the liveness check, the tracked read
// (which may bring a memo up to date and run anything), then the type of the value it then holds.
[[gnu::noinline]] const Value& read_handle_fully(Handle handle, std::string_view kind, bool tracked,
                                                 TypeKey type) {
    NativeGraph& g = graph();
    if (handle.row >= g.nodes.size()) [[unlikely]]
        detail::dead_handle(kind);
    // Rows never move: the row looked up here is still the handle's after a read that brought a
    // memo up to date, which may have run anything.
    const auto& n = g.nodes[handle.row];
    if (n.generation != handle.generation || n.kind == kiv_core::reactive::NodeKind::Free) [[unlikely]]
        detail::dead_handle(kind);
    if (tracked) g.track_read(handle.row);
    const Value& value = n.value;
    if (value.type() != type) [[unlikely]] {
        if (!value) no_value();
        wrong_type();
    }
    return value;
}

// The rest of a tracked read of a live row holding the type asked for, once it is not simply the
// next kept source: a read that needs no bringing up to date records the dependency, and the value
// stays where it was; any other is read in full.
[[gnu::noinline]] const Value& read_tracked_rest(Handle handle, std::string_view kind, TypeKey type) {
    NativeGraph& g = *detail::t_current_graph;
    if (NativeGraph::read_updates(g.nodes[handle.row])) return read_handle_fully(handle, kind, true, type);
    g.track_read_slow(handle.row);
    return g.nodes[handle.row].value;
}
}  // namespace

// The read behind every typed handle. Nearly every read is of a live row holding the type asked
// for that needs no bringing up to date: its tracked read runs nothing, so its checks may come in
// any order, and it is done here. Most such reads only check the row against the running row's
// kept sources. Anything else takes the read in full, from the start.
const Value& read_handle_in_place(Handle handle, std::string_view kind, bool tracked, TypeKey type) {
    NativeGraph* g = detail::t_current_graph;
    if (g && handle.row < g->nodes.size()) [[likely]] {
        const auto& n = g->nodes[handle.row];
        if (n.generation == handle.generation && n.kind != kiv_core::reactive::NodeKind::Free &&
            n.value.type() == type) [[likely]] {
            if (!tracked || g->track_kept_read(handle.row, n)) [[likely]]
                return n.value;
            return read_tracked_rest(handle, kind, type);
        }
    }
    return read_handle_fully(handle, kind, tracked, type);
}

ReadValue read_handle(Handle handle, std::string_view kind, bool tracked, TypeKey type) {
    return read_handle_in_place(handle, kind, tracked, type);
}

void write_row(Row row, Value value) { graph().write(row, std::move(value)); }

void write_handle(Handle handle, std::string_view kind, Value value) {
    NativeGraph& g = graph();
    if (!live_in(g, handle)) [[unlikely]]
        detail::dead_handle(kind);
    g.write(handle.row, std::move(value));
}

void NativeHost::run_cleanup(NativeGraph& g, Cleanup&& cleanup) {
    Cleanup owned = std::move(cleanup);
    try {
        if (owned.run) owned.run();
    } catch (...) {
        record_failure(g, std::current_exception());
    }
}

bool NativeHost::custom_changed(NativeGraph&, const CustomFn& equal, Value old, const Value& fresh) {
    if (!old) return fresh != nullptr;
    if (!fresh) return true;
    // A memo that kept its cell either wrote a new value into it or found the value equal.
    if (old.same_cell(fresh)) return fresh.take_rewritten();
    return !equal(old, fresh);
}

std::optional<Value> NativeHost::call(NativeGraph& g, const Compute& compute, Value previous) {
    const uint64_t saved_clock = std::exchange(g.host.run_clock, g.clock);
    try {
        Value fresh = compute->run(std::move(previous));
        g.host.run_clock = saved_clock;
        return fresh;
    } catch (...) {
        g.host.run_clock = saved_clock;
        record_failure(g, std::current_exception());
        return std::nullopt;
    }
}

// Bodies run in place never ask for the clock of their run (`rewritable` is for bodies that hand
// back a cell), so the run clock stays that of the run around them.
inline bool NativeHost::call_in_place(NativeGraph& g, const Compute& compute, Fresh& fresh) {
    try {
        fresh = compute->run_in_place();
        return true;
    } catch (...) {
        record_failure(g, std::current_exception());
        return false;
    }
}

void NativeHost::free(NativeGraph&, Value&& value) { value.reset(); }

bool NativeHost::truthy(NativeGraph&, const Value& value) {
    if (!value) return false;
    if (value.holds<bool>()) return value.as<bool>();
    return true;
}

void NativeHost::runaway(NativeGraph&) {
    log::error("js", "potential infinite loop: an effect keeps changing what it reads");
}

// --- runtime ---

Entered::~Entered() {
    detail::t_current_graph = m_previous;
    --m_runtime->m_entered;
}

Runtime::Runtime() : m_graph(std::make_unique<NativeGraph>()) {}

Runtime::~Runtime() {
    // A guard still alive would leave this thread (or another) pointing at a freed graph.
    if (m_entered > 0 || detail::t_current_graph == m_graph.get()) {
        log::error("kiv_core::element::reactive", "a reactive runtime was released while it was entered");
        std::abort();
    }
    NativeGraph* saved = detail::t_current_graph;
    detail::t_current_graph = m_graph.get();
    NativeGraph& g = *m_graph;
    // Release without running anything: no cleanup, memo or effect runs when a runtime goes.
    for (size_t row = 0; row < g.nodes.size(); ++row) {
        auto& n = g.nodes[row];
        if (n.kind == kiv_core::reactive::NodeKind::Free) continue;
        Value value = std::move(n.value);
        n.value.reset();
        NativeHost::Compute compute = std::move(n.compute);
        n.compute.reset();
        std::vector<NativeHost::Cleanup> cleanups = std::move(n.cleanups);
        n.cleanups.clear();
        kiv_core::reactive::FrameRef<NativeHost> context = std::move(n.context);
        n.context.reset();
        n.kind = kiv_core::reactive::NodeKind::Free;
        value.reset();
        compute.reset();
        cleanups.clear();
        context.reset();
    }
    detail::t_current_graph = saved;
}

Entered Runtime::enter() const {
    NativeGraph* previous = detail::t_current_graph;
    detail::t_current_graph = m_graph.get();
    ++m_entered;
    return Entered(const_cast<Runtime*>(this), previous);
}

std::vector<std::pair<uint32_t, std::unique_ptr<builder::AnyEvent>>> Runtime::take_emits() const {
    return std::exchange(m_graph->host.emits, {});
}

std::vector<std::pair<Owner, std::string>> Runtime::take_failures() const {
    auto failures = std::exchange(m_graph->host.failures, {});
    NativeGraph* saved = detail::t_current_graph;
    detail::t_current_graph = m_graph.get();
    struct Restore {
        NativeGraph* saved;
        ~Restore() { detail::t_current_graph = saved; }
    } restore{saved};
    std::vector<std::pair<Owner, std::string>> out;
    out.reserve(failures.size());
    for (auto& [row, message] : failures) out.emplace_back(root_owner(row), std::move(message));
    return out;
}

void emit(uint32_t target, std::unique_ptr<builder::AnyEvent> event) {
    graph().host.emits.emplace_back(target, std::move(event));
}

}  // namespace kiv_core::element::reactive
