#include "kiv-core/element/reactive/owner.h"

#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/reactive/scope.h"

namespace kiv_core::element::reactive {

using kiv_core::reactive::is_row;
using kiv_core::reactive::NodeKind;

namespace {
// A handle whose row still holds the occupant it was made for.
bool names_row(const NativeGraph& g, const Owner& o) {
    return !o.is_detached() && o.row() < g.nodes.size() && g.nodes[o.row()].generation == o.generation() &&
           g.nodes[o.row()].kind != NodeKind::Free;
}
}  // namespace

Owner root_owner(Row row) {
    if (row == NO_ROW || row == 0xFFFFFFFE) return Owner::detached();
    if (row == DISPOSED_OWNER) return Owner::row_handle(DISPOSED_OWNER, 0);
    return Owner::row_handle(row, graph().node(row).generation);
}

Owner Owner::current() { return root_owner(graph().owner); }

Owner Owner::current_or_detached() {
    if (!NativeHost::try_graph()) return Owner::detached();
    return current();
}

std::optional<Owner> Owner::parent() const {
    if (is_detached()) return std::nullopt;
    NativeGraph& g = graph();
    if (!names_row(g, *this)) return std::nullopt;
    const Row p = g.nodes[m_row].owner;
    if (p >= 0xFFFFFFFE) return std::nullopt;
    if (p == DISPOSED_OWNER) return Owner::row_handle(DISPOSED_OWNER, 0);
    // The generation the parent had when it took this owner: a row reused since then names
    // another owner, so the handle stays one on the parent that went.
    return Owner::row_handle(p, g.nodes[m_row].owner_generation);
}

bool Owner::is_live() const {
    if (is_detached()) return false;
    NativeGraph& g = graph();
    return names_row(g, *this) && !g.nodes[m_row].disposed;
}

Row Owner::graph_id() const {
    if (is_detached()) return NO_ROW;
    return is_live() ? m_row : DISPOSED_OWNER;
}

void Owner::dispose() const {
    if (is_detached()) return;
    NativeGraph& g = graph();
    if (!names_row(g, *this)) return;
    const Row saved = g.listener;
    g.listener = NO_ROW;
    struct Restore {
        Row listener;
        ~Restore() {
            if (NativeGraph* g = NativeHost::try_graph()) g->listener = listener;
        }
    } restore{saved};
    g.dispose(m_row);
}

void Owner::move_under(const Owner& parent) const {
    if (!is_live()) return;
    NativeGraph& g = graph();
    g.reparent(m_row, parent.is_live() ? parent.row() : NO_ROW);
}

OwnerScope::OwnerScope(const Owner& owner) {
    NativeGraph& g = graph();
    const Row id = owner.graph_id();
    m_graph = &g;
    m_saved = g.owner;
    m_generation = g.generation_of(m_saved);
    g.owner = id;
}

OwnerScope::~OwnerScope() {
    NativeGraph* g = NativeHost::try_graph();
    if (g != m_graph) return;  // the runtime was left meanwhile: nothing of ours is current
    g->owner = g->restored_owner(m_saved, m_generation);
}

void dispose_and_resume(const Owner& owner, Failure failure) {
    owner.dispose();
    std::rethrow_exception(failure);
}

Row root_call(kiv_core::reactive::FunctionRef<void()> f) {
    return kiv_core::reactive::with_root<NativeHost>(f);
}

void owner_call(Row owner, kiv_core::reactive::FunctionRef<void()> f) {
    kiv_core::reactive::with_owner<NativeHost>(owner, f);
}

std::optional<RemovableCleanup> removable_cleanup(UniqueFunction<void()> f) {
    NativeGraph& g = graph();
    auto armed = std::make_shared<bool>(true);
    const uint64_t id = ++g.host.last_cleanup_id;
    const Row owner = g.owner;
    auto back = g.on_cleanup(NativeCleanup(
        [armed, f = std::move(f)]() mutable {
            *armed = false;
            f();
        },
        id));
    if (!back) return RemovableCleanup{armed, id, root_owner(owner)};
    if (owner == DISPOSED_OWNER) NativeHost::run_cleanup(g, std::move(*back));
    return std::nullopt;
}

void take_back(const RemovableCleanup& cleanup) {
    if (!cleanup.armed || !*cleanup.armed) return;
    NativeGraph* g = NativeHost::try_graph();
    if (!g || !cleanup.owner.is_live()) return;
    NativeCleanup removed;
    {
        auto& list = g->nodes[cleanup.owner.row()].cleanups;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->id == cleanup.key) {
                removed = std::move(*it);
                list.erase(it);
                break;
            }
        }
    }
    // `removed` goes here, unrun: its captures are released, its closure never called.
}

void provide_value(TypeKey key, Value value) {
    // With no live owner the value comes back and is dropped: it is not provided.
    graph().provide(key, std::move(value));
}

Value context_value(TypeKey key) {
    NativeGraph& g = graph();
    if (!is_row(g.owner)) return nullptr;
    for (const kiv_core::reactive::Frame<NativeHost>* f = g.node(g.owner).context.get(); f; f = f->parent.get())
        if (f->key == key) return f->value;
    return nullptr;
}

void register_api_value(uint32_t id, Value api) {
    NativeGraph& g = graph();
    Value old;
    auto [it, inserted] = g.host.apis.try_emplace(id, api);
    if (!inserted) old = std::exchange(it->second, std::move(api));
    old.reset();
    cleanup_boxed([id] {
        Value gone;
        NativeGraph& g = graph();
        auto found = g.host.apis.find(id);
        if (found == g.host.apis.end()) return;
        gone = std::move(found->second);
        g.host.apis.erase(found);
    });
}

Value api_value(uint32_t id) {
    NativeGraph& g = graph();
    if (g.host.apis.empty()) return nullptr;
    auto found = g.host.apis.find(id);
    return found == g.host.apis.end() ? nullptr : found->second;
}

std::optional<BoundarySignal> boundary_of(const std::optional<Owner>& owner) {
    if (!owner || owner->is_detached()) return std::nullopt;
    NativeGraph& g = graph();
    Row row = owner->row();
    uint32_t generation = owner->generation();
    for (;;) {
        if (row >= g.nodes.size()) return std::nullopt;
        const auto& n = g.nodes[row];
        if (n.generation != generation || n.kind == NodeKind::Free || n.disposed) return std::nullopt;
        if (!g.host.boundaries.empty()) {
            auto found = g.host.boundaries.find(Owner::row_handle(row, generation));
            if (found != g.host.boundaries.end()) return BoundarySignal(found->second);
        }
        const Row up = n.owner;
        if (up == NO_ROW || up == 0xFFFFFFFE) return std::nullopt;
        if (up == DISPOSED_OWNER) return std::nullopt;
        row = up;
        generation = g.node(up).generation;
    }
}

void register_boundary(BoundarySignal error) {
    NativeGraph& g = graph();
    const Owner owner = root_owner(g.owner);
    g.host.boundaries.insert_or_assign(owner, error.handle());
    cleanup_boxed([owner] { graph().host.boundaries.erase(owner); });
}

}  // namespace kiv_core::element::reactive
