#pragma once
// Bodies of the graph operations. Include this only in the one .cpp file per host that
// instantiates `Graph<H>` (`template class kiv_core::reactive::Graph<MyHost>;`).
//
// Rule that every body here follows: host operations run user code that may create, write,
// dispose or reuse rows. Rows never move (the arena grows by pages), so a `Node&` held across a
// host call or another graph operation still names the same slot, but nothing read through it
// before holds afterwards: state, lists and even the occupant (its generation) are read again.

#include "kiv-core/fatal.h"
#include "kiv-core/reactive/freed_rows.h"
#include "kiv-core/reactive/graph.h"

#include <fmt/format.h>

namespace kiv_core::reactive {

// Kept out of line so that the check in `node` stays a compare and a branch in hot loops.
[[noreturn, gnu::noinline, gnu::cold]] inline void fatal_no_row(Row row, size_t count) {
    fatal(fmt::format("the reactive graph has no row {}: it holds {} rows", row, count));
}

// Runs `f` in a call of its own that is never inlined: the rare or long branches of the steps every
// re-run takes, so that those steps stay small enough to be inlined where they are used.
template <typename F>
[[gnu::noinline]] void out_of_line(F&& f) {
    f();
}

// `value`, of which the optimizer may assume nothing: a guess checked against it stays a branch
// (the walk goes on with the guess while the check waits) instead of becoming a wait for the value.
template <typename T>
[[gnu::always_inline]] inline T opaque(T value) {
#if defined(__GNUC__)
    __asm__("" : "+r"(value));
#endif
    return value;
}

template <typename H>
inline Node<H>& Graph<H>::node(Row row) {
    if (row >= nodes.size()) [[unlikely]]
        fatal_no_row(row, nodes.size());
    return nodes[row];
}

template <typename H>
Held<H> Graph<H>::take_held(Node<H>& n) {
    Held<H> held;
    // A root holds no value, body or comparator: its second line, where they sit, is not read.
    if (n.kind == NodeKind::Root) {
        held.context = std::move(n.context);
        n.context.reset();
        return held;
    }
    held.value = std::exchange(n.value, Value{});
    park_compute(n.compute);
    held.compute = std::exchange(n.compute, Compute{});
    // Taken whatever the comparator: an effect's slot may hold what its host's body keeps.
    held.custom = std::exchange(n.custom, typename H::CustomFn{});
    n.compare_kind = Comparator::Same;
    held.context = std::move(n.context);
    n.context.reset();
    return held;
}

template <typename H>
void Graph<H>::release_held(Held<H>&& held) {
    H::free(*this, std::move(held.value));
    held.compute = Compute{};
    held.custom.reset();
    held.context.reset();
}

template <typename H>
Row Graph<H>::alloc(NodeKind kind) {
    if (!free.empty()) {
        const Row r = free.back();
        free.pop_back();
        Node<H>& n = nodes[r];
        const uint32_t generation = n.generation == 0xFFFFFFFF ? 1 : n.generation + 1;
        // A freed row gave up its parts when it was disposed; whatever is left (a stray value or
        // list entries) is released only after the row is reset, because releasing runs user code.
        Held<H> leftovers = take_held(n);
        std::vector<typename H::Cleanup> cleanups = std::move(n.cleanups);
        n.cleanups.clear();
        n.updated_at.reset();
        n.sources.clear();
        n.observers.clear();
        n.owned.clear();
        n.may_own = false;
        n.in_place = false;
        n.generation = generation;
        n.owner = NO_ROW;
        n.owner_generation = 0;
        n.calm_owners = 0;
        n.keep = false;
        n.disposed = false;
        n.kind = kind;
        n.state = NodeState::Clean;
        release_held(std::move(leftovers));
        cleanups.clear();
        return r;
    }
    if (nodes.size() >= m_row_limit) fatal("the reactive graph holds too many rows");
    const Row r = static_cast<Row>(nodes.size());
    Node<H>& n = nodes.emplace_back();
    n.generation = fresh_generation;
    n.kind = kind;
    return r;
}

template <typename H>
void Graph<H>::adopt(Row row, Row owner_row) {
    Node<H>& o = nodes[owner_row];
    const uint32_t generation = o.generation;
    o.owned.push_back(OwnedRow{row, nodes[row].generation});
    o.may_own = true;
    Node<H>& n = nodes[row];
    n.owner = owner_row;
    n.owner_generation = generation;
}

template <typename H>
void Graph<H>::reparent(Row row, Row owner_row) {
    if (!is_row(row)) return;
    const Row old = node(row).owner;
    // Whatever walks found above this row and the rows below it no longer holds. When the count
    // comes round, no row keeps a count it could be mistaken for.
    if (++m_owner_moves == 0) {
        m_owner_moves = 1;
        for (size_t r = 0; r < nodes.size(); ++r) nodes[r].calm_owners = 0;
    }
    const uint32_t generation = nodes[row].generation;
    bool listed = false;
    if (is_row(old) && old < nodes.size() && nodes[old].generation == nodes[row].owner_generation) {
        auto& owned = nodes[old].owned;
        for (size_t i = 0; i < owned.size(); ++i) {
            if (owned[i].row != row || owned[i].generation != generation) continue;
            for (size_t j = i; j + 1 < owned.size(); ++j) owned[j] = owned[j + 1];
            owned.pop_back();
            listed = true;
            break;
        }
    }
    if (listed && is_row(owner_row)) {
        adopt(row, owner_row);
        return;
    }
    Node<H>& n = nodes[row];
    n.owner = is_row(owner_row) ? owner_row : NO_ROW;
    n.owner_generation = is_row(owner_row) ? nodes[owner_row].generation : 0;
}

template <typename H>
std::pair<Row, uint32_t> Graph<H>::signal(Value value, Compare<H> compare) {
    const Row r = alloc(NodeKind::Signal);
    Node<H>& n = nodes[r];
    n.value = std::move(value);
    n.compare_kind = compare.kind;
    n.custom = std::move(compare.custom);
    if (is_row(owner)) adopt(r, owner);
    const uint32_t generation = nodes[r].generation;
    if (owner == DISPOSED_OWNER) dispose(r);
    return {r, generation};
}

template <typename H>
Row Graph<H>::computation(NodeKind kind, Compute compute, Value initial) {
    const Row r = alloc(kind);
    const Row o = owner;
    Node<H>& n = nodes[r];
    n.compute = std::move(compute);
    n.value = std::move(initial);
    n.state = NodeState::Stale;
    if (is_row(o)) {
        nodes[r].context = nodes[o].context;
        adopt(r, o);
    }
    return r;
}

template <typename H>
Row Graph<H>::memo(Compute compute, Value initial, Compare<H> compare, bool keep) {
    const Row o = owner;
    const Row r = computation(NodeKind::Memo, std::move(compute), std::move(initial));
    bool in_place = false;
    if constexpr (InPlaceHost<H>) in_place = H::in_place(nodes[r].compute, compare);
    nodes[r].compare_kind = compare.kind;
    nodes[r].custom = std::move(compare.custom);
    nodes[r].keep = keep;
    const uint32_t generation = nodes[r].generation;
    if (o == DISPOSED_OWNER)
        dispose(r);
    else
        update_computation(r);
    // Marked only now, once the first run has stamped the row (a failed run stamps it too), so that
    // every memo marked so has run: the re-runs of `run_queued` rely on it.
    if (in_place && nodes[r].generation == generation) nodes[r].in_place = true;
    return r;
}

template <typename H>
Row Graph<H>::effect(NodeKind kind, Compute compute, Value initial, typename H::CustomFn kept) {
    const Row o = owner;
    const Row r = computation(kind, std::move(compute), std::move(initial));
    nodes[r].custom = std::move(kept);
    if constexpr (requires(const Compute& c) { H::gives_no_value(c); }) {
        Node<H>& n = nodes[r];
        n.in_place = !n.value && H::gives_no_value(n.compute);
    }
    if (o == DISPOSED_OWNER)
        dispose(r);
    else if (kind == NodeKind::UserEffect && effects)
        effects->push_back(r);
    else
        update_computation(r);
    return r;
}

template <typename H>
Row Graph<H>::new_root() {
    const Row o = owner;
    if (o == DISPOSED_OWNER) return DISPOSED_OWNER;
    const Row r = alloc(NodeKind::Root);
    nodes[r].owner = o;
    if (is_row(o)) {
        nodes[r].context = nodes[o].context;
        nodes[r].owner_generation = nodes[o].generation;
    }
    return r;
}

template <typename H>
std::optional<typename H::Cleanup> Graph<H>::on_cleanup(Cleanup cleanup) {
    if (!is_row(owner)) return std::optional<Cleanup>(std::move(cleanup));
    nodes[owner].cleanups.push_back(std::move(cleanup));
    nodes[owner].may_own = true;
    return std::nullopt;
}

template <typename H>
std::optional<typename H::Value> Graph<H>::provide(TypeKey key, Value value) {
    if (!is_row(owner)) return std::optional<Value>(std::move(value));
    Node<H>& o = nodes[owner];
    auto frame = std::make_shared<Frame<H>>();
    frame->parent = o.context;
    frame->key = key;
    frame->value = std::move(value);
    o.context = std::move(frame);
    return std::nullopt;
}

// Swap-removes entry `slot` of one side of an edge list and repoints the back slot of the entry that
// moved into its place; `list` and `back` name the two sides (sources and observers, either way round).
template <typename H>
void Graph<H>::swap_remove_edge(Row row, uint32_t slot, EdgeList<Edge> Node<H>::*list,
                                EdgeList<Edge> Node<H>::*back) {
    auto& edges = nodes[row].*list;
    if (edges.empty()) return;
    if (slot + 1 >= edges.size()) {
        edges.pop_back();
        return;
    }
    edges[slot] = edges.back();
    edges.pop_back();
    const Edge moved = edges[slot];
    (nodes[moved.row].*back)[moved.slot].slot = slot;
}

template <typename H>
void Graph<H>::remove_observer_at(Row source, uint32_t slot) {
    swap_remove_edge(source, slot, &Node<H>::observers, &Node<H>::sources);
}

template <typename H>
void Graph<H>::remove_source_at(Row observer, uint32_t slot) {
    swap_remove_edge(observer, slot, &Node<H>::sources, &Node<H>::observers);
}

// Every re-run cleans its row first; most rows own nothing and hold no cleanup, so letting those go
// is kept out of line.
template <typename H>
inline void Graph<H>::clean_node(Row row) {
    node(row);
    settle_checked();
    drop_sources_from(row, 0);
    release_owned(row);
    nodes[row].state = NodeState::Clean;
}

template <typename H>
inline void Graph<H>::release_owned(Row row) {
    if (nodes[row].may_own) [[unlikely]] {
        out_of_line([this, row] {
            // Cleared first: a cleanup that makes the row own something again sets it again.
            nodes[row].may_own = false;
            while (!nodes[row].owned.empty()) {
                const OwnedRow child = nodes[row].owned.back();
                nodes[row].owned.pop_back();
                if (child.row < nodes.size() && nodes[child.row].generation == child.generation)
                    dispose(child.row);
            }
            while (!nodes[row].cleanups.empty()) {
                Cleanup cleanup = std::move(nodes[row].cleanups.back());
                nodes[row].cleanups.pop_back();
                H::run_cleanup(*this, std::move(cleanup));
            }
        });
    }
}

// Whether dropping the row's sources, last first, would take each entry off the end of its source's
// observers: every entry after the row's own is the row's, recorded by a later read. Recording the
// same reads again then puts every entry back where it was, so keeping them changes nothing.
template <typename H>
inline bool Graph<H>::sources_at_tails(Row row) const {
    const auto& sources = nodes[row].sources;
    for (uint32_t i = sources.size(); i-- > 0;) {
        const Edge e = sources[i];
        const auto& observers = nodes[e.row].observers;
        const uint32_t count = observers.size();
        if (e.slot + 1 == count) [[likely]]
            continue;
        for (uint32_t j = e.slot + 1; j < count; ++j)
            if (observers[j].row != row || observers[j].slot <= i) return false;
    }
    return true;
}

// Whether the row keeps its sources for its next run. Most rows read one row: that one is kept
// unchecked, and the read that matches it checks that the row is its last observer (see
// `kept_at_tail`), for it to be read where it was. Until then nothing changes an edge list without
// settling the check first, which drops the source as a full clean would have: a source that is
// not at its tail is dropped when it is read, or when the check settles, and nothing sees it
// meanwhile. Longer lists are checked whole here.
template <typename H>
inline bool Graph<H>::keeps_sources(const Node<H>& n, Row row) const {
    const uint32_t reads = n.sources.size();
    if (reads == 1) [[likely]]
        return true;
    return reads > 0 && sources_at_tails(row);
}

// Whether the checked row's kept entry `at` is where recording its read again would put it: after
// it the read row lists only later reads of the checked row, as `sources_at_tails` asks of every
// source of a longer list. For a row's one source, that is being its source's last observer.
template <typename H>
inline bool Graph<H>::kept_at_tail(const Edge* at) const {
    const auto& observers = nodes[at->row].observers;
    if (at->slot + 1 == observers.size()) return true;
    if (nodes[m_checked].sources.size() == 1) return false;
    const auto index = static_cast<uint32_t>(at - nodes[m_checked].sources.data());
    for (uint32_t j = at->slot + 1; j < observers.size(); ++j)
        if (observers[j].row != m_checked || observers[j].slot <= index) return false;
    return true;
}

template <typename H>
inline void Graph<H>::begin_check(Row row, const Node<H>& n) {
    m_checked = row;
    m_check_at = n.sources.data();
    m_check_end = m_check_at + n.sources.size();
}

template <typename H>
inline void Graph<H>::clean_for_run(Row row) {
    Node<H>& n = node(row);
    settle_checked();
    if (keeps_sources(n, row)) [[likely]] {
        // Set before the owned rows and cleanups go: whatever they do to edges settles the check
        // first, so they see the lists as a full clean leaves them.
        begin_check(row, n);
    } else {
        drop_sources_from(row, 0);
    }
    if (n.may_own) [[unlikely]]
        release_owned(row);
    n.state = NodeState::Clean;
}

// Drops the sources of `row` from position `keep` on, last first.
template <typename H>
void Graph<H>::drop_sources_from(Row row, uint32_t keep) {
    while (nodes[row].sources.size() > keep) {
        const Edge e = nodes[row].sources.back();
        nodes[row].sources.pop_back();
        remove_observer_at(e.row, e.slot);
    }
}

template <typename H>
void Graph<H>::settle_checked_now() {
    const Row row = m_checked;
    const auto matched = static_cast<uint32_t>(m_check_at - nodes[row].sources.data());
    m_checked = NO_ROW;
    m_check_at = m_check_end;
    drop_sources_from(row, matched);
}

template <typename H>
inline void Graph<H>::settle_checked() {
    if (m_checked != NO_ROW) [[unlikely]]
        settle_checked_now();
}

// The end of a run: the sources its reads did not match are dropped. The check is the row's own or
// none: a run nested in it settled the row's check before beginning its own and ended that too, and
// while no row is checked both pointers are equal.
template <typename H>
inline void Graph<H>::end_checked(Row) {
    if (m_check_at == m_check_end) [[likely]]
        m_checked = NO_ROW;
    else
        settle_checked_now();
}

// Moves the entry of `source` in the observers of `read` (the row it names) to their end, as
// removing it and adding it again would: the last observer takes its place.
template <typename H>
void Graph<H>::move_to_tail(Edge& source, Node<H>& read) {
    auto& observers = read.observers;
    const uint32_t last = observers.size() - 1;
    const Edge own = observers[source.slot];
    const Edge moved = observers[last];
    observers[source.slot] = moved;
    nodes[moved.row].sources[moved.slot].slot = source.slot;
    observers[last] = own;
    source.slot = last;
}

// Disposes the row and, depth first, what it owns: each owned row (the last made first) with all it
// owns and its cleanups before the next, then the row's own cleanups, as `clean_node` orders them.
template <typename H>
void Graph<H>::dispose(Row row) {
    if (!is_row(row)) return;
    if (node(row).disposed) return;
    if (!begin_dispose(row)) {
        end_dispose(row);
        return;
    }
    // Most owners own only rows that own nothing themselves (a list row's root and its effects):
    // those go one after another, as the walk would take them, without the walk's stack. The first
    // owned row that owns rows or holds cleanups of its own hands the rest to the walk. The row's own
    // cleanups run last; what they make it own again stays, as after a clean.
    while (!nodes[row].owned.empty()) {
        const OwnedRow child = nodes[row].owned.back();
        nodes[row].owned.pop_back();
        if (child.row >= nodes.size() || nodes[child.row].generation != child.generation ||
            nodes[child.row].disposed)
            continue;
        if (begin_dispose(child.row)) {
            dispose_walk(row, child.row);
            return;
        }
        end_dispose(child.row);
    }
    while (!nodes[row].cleanups.empty()) {
        Cleanup cleanup = std::move(nodes[row].cleanups.back());
        nodes[row].cleanups.pop_back();
        H::run_cleanup(*this, std::move(cleanup));
    }
    nodes[row].state = NodeState::Clean;
    end_dispose(row);
}

// The rest of `dispose` once an owned row that owns rows or holds cleanups is reached (`child`, begun
// already): the walk keeps its place on `m_disposing` rather than on the call stack.
template <typename H>
void Graph<H>::dispose_walk(Row row, Row child) {
    const size_t base = m_disposing.size();
    m_disposing.push_back(row);
    m_disposing.push_back(child);
    try {
        while (m_disposing.size() > base) {
            const Row top = m_disposing.back();
            if (!nodes[top].owned.empty()) {
                const OwnedRow child = nodes[top].owned.back();
                nodes[top].owned.pop_back();
                if (child.row >= nodes.size() || nodes[child.row].generation != child.generation ||
                    !is_row(child.row) || node(child.row).disposed)
                    continue;
                if (begin_dispose(child.row))
                    m_disposing.push_back(child.row);
                else
                    end_dispose(child.row);
                continue;
            }
            // Everything it owned is gone: its cleanups run, last registered first. What they make
            // the row own again stays, as after a clean.
            m_disposing.pop_back();
            while (!nodes[top].cleanups.empty()) {
                Cleanup cleanup = std::move(nodes[top].cleanups.back());
                nodes[top].cleanups.pop_back();
                H::run_cleanup(*this, std::move(cleanup));
            }
            nodes[top].state = NodeState::Clean;
            end_dispose(top);
        }
    } catch (...) {
        m_disposing.resize(base);
        throw;
    }
}

// The first steps of disposing a row, up to what it owns: marked disposed, no longer the current
// owner, its sources dropped. True when it may own rows or hold cleanups, which then go first.
template <typename H>
bool Graph<H>::begin_dispose(Row row) {
    nodes[row].disposed = true;
    if (owner == row) owner = DISPOSED_OWNER;
    settle_checked();
    drop_sources_from(row, 0);
    if (!nodes[row].may_own) {
        nodes[row].state = NodeState::Clean;
        return false;
    }
    // Cleared first: a cleanup that makes the row own something again sets it again.
    nodes[row].may_own = false;
    return true;
}

// The last steps, once what it owned and its cleanups are gone: its observers let go of it, and
// the row is freed (or kept for the host).
template <typename H>
void Graph<H>::end_dispose(Row row) {
    while (!nodes[row].observers.empty()) {
        const Edge e = nodes[row].observers.back();
        nodes[row].observers.pop_back();
        remove_source_at(e.row, e.slot);
    }
    Node<H>& n = nodes[row];
    n.state = NodeState::Clean;
    if (n.keep) {
        park_compute(n.compute);
        Compute compute = std::exchange(n.compute, Compute{});
        FrameRef<H> context = std::move(n.context);
        n.context.reset();
        return;  // compute and context are released here, after the row is settled
    }
    if (n.kind == NodeKind::Root) {
        free_root(row, n);
        return;
    }
    if (n.kind == NodeKind::Signal && !n.may_own) [[likely]] {
        free_signal(row, n);
        return;
    }
    free_computation(row, n);
}

// Any other row (a computation, or a signal that owns rows): its parts are taken one by one and,
// once the row is freed, given back in the order `release_held` gives them, without a `Held`
// between. Its comparator slot is taken whatever the comparator: an effect's slot may hold what
// its host's body keeps.
template <typename H>
void Graph<H>::free_computation(Row row, Node<H>& n) {
    Value value = std::exchange(n.value, Value{});
    park_compute(n.compute);
    Compute compute = std::exchange(n.compute, Compute{});
    [[maybe_unused]] typename H::CustomFn custom = std::exchange(n.custom, typename H::CustomFn{});
    n.compare_kind = Comparator::Same;
    FrameRef<H> context = std::move(n.context);
    n.kind = NodeKind::Free;
    n.keep = false;
    trim_freed(n);
    free.push_back(row);
    H::free(*this, std::move(value));
    compute = Compute{};
    custom = typename H::CustomFn{};
    context.reset();
}

// A root holds no value, body or comparator: only its context goes, once the row is freed, and its
// second line, where the others sit, is not read.
template <typename H>
void Graph<H>::free_root(Row row, Node<H>& n) {
    FrameRef<H> context = std::move(n.context);
    n.kind = NodeKind::Free;
    n.keep = false;
    trim_freed(n);
    free.push_back(row);
}

// A signal that owns nothing holds its value and, under a custom comparator, the function, and
// nothing on its last line: no body, no cleanup, no context, and owned and cleanup lists as short
// as when the row was made (only owning rows grows them). That line is neither read nor written;
// whatever a stray occupant left there is released when the row is made again.
template <typename H>
void Graph<H>::free_signal(Row row, Node<H>& n) {
    Value value = std::exchange(n.value, Value{});
    std::optional<typename H::CustomFn> custom;
    if (n.custom) [[unlikely]]
        custom.emplace(std::exchange(n.custom, typename H::CustomFn{}));
    n.compare_kind = Comparator::Same;
    n.kind = NodeKind::Free;
    n.keep = false;
    trim_freed_edges(n);
    free.push_back(row);
    H::free(*this, std::move(value));
    custom.reset();
}

template <typename H>
Held<H> Graph<H>::release(Row row) {
    Node<H>& n = node(row);
    Held<H> held = take_held(n);
    n.kind = NodeKind::Free;
    n.keep = false;
    trim_freed(n);
    free.push_back(row);
    return held;
}

template <typename H>
Row Graph<H>::restored_owner(Row saved, uint32_t saved_generation) const {
    if (!is_row(saved)) return saved;
    if (saved >= nodes.size()) return DISPOSED_OWNER;
    const Node<H>& n = nodes[saved];
    if (n.generation != saved_generation || n.disposed) return DISPOSED_OWNER;
    return saved;
}

// --- propagation ---
// The path every queued row takes in a flush (run_top, cleaning, the run, marking what it changed,
// and the reads the run makes) holds the row it works on instead of looking it up at every step:
// rows never move, and each step reads again through the held row whatever user code may change.

template <typename H>
inline bool Graph<H>::changed(Row row, const Value& fresh) {
    Node<H>& n = node(row);
    // Most rows compare by identity: that test comes before the others.
    if (n.compare_kind == Comparator::Same) [[likely]]
        return !H::same(n.value, fresh);
    switch (n.compare_kind) {
    case Comparator::Same: return !H::same(n.value, fresh);
    case Comparator::Always: return true;
    case Comparator::Truthy: {
        const bool before = H::truthy(*this, nodes[row].value);
        return before != H::truthy(*this, fresh);
    }
    case Comparator::Custom: {
        auto custom = n.custom;
        Value old = n.value;
        return H::custom_changed(*this, custom, std::move(old), fresh);
    }
    }
    return true;
}

template <typename H>
void Graph<H>::write(Row row, Value&& value) {
    if (!changed(row, value)) {
        H::free(*this, std::move(value));
        return;
    }
    Node<H>& n = nodes[row];
    Value old = std::exchange(n.value, std::move(value));
    H::free(*this, std::move(old));
    if (n.observers.empty()) return;
    if (updates) {
        mark_written(n);
        return;
    }
    // The batch `run_updates` opens, with the marking inline: a write outside any batch is the
    // commonest, and the marking is most of it.
    updates.emplace();
    const bool nested = effects.has_value();
    if (!nested) [[likely]]
        effects.emplace();
    ++clock;
    try {
        mark_written(n);
    } catch (...) {
        end_updates(nested);
        throw;
    }
    flush(nested);
}

template <typename H>
inline void Graph<H>::queue_row(Row row, NodeKind kind) {
    if (kind == NodeKind::Memo) {
        if (!updates) updates.emplace();
        updates.push_back(row);
    } else {
        if (!effects) effects.emplace();
        effects.push_back(row);
    }
}

template <typename H>
inline void Graph<H>::mark_written(const Node<H>& n) {
    settle_checked();
    // Marking runs no user code: the lists stay as they are during the walk.
    const auto& observers = n.observers;
    const Edge* edges = observers.data();
    const uint32_t count = observers.size();
    for (uint32_t i = 0; i < count; ++i) {
        const Row o = edges[i].row;
        Node<H>& on = nodes[o];
        // States are written as whole head words: the run that reads the word next would otherwise
        // wait for a one-byte store to land.
        const uint32_t head = head_word(on);
        if (head & HEAD_DISPOSED) continue;
        if ((head & HEAD_STATE) != uint32_t(NodeState::Clean)) {
            set_head_state(on, head, NodeState::Stale);
            continue;
        }
        // Marking happens in a batch, whose update queue is open.
        const auto kind = static_cast<NodeKind>((head & HEAD_KIND) >> HEAD_KIND_SHIFT);
        if (kind == NodeKind::Memo) [[likely]]
            updates.push_back(o);
        else
            queue_row(o, kind);
        if (!marked_lone_effect(o) && !on.observers.empty()) mark_downstream(o);
        // Marking below changes only states, and the row's own is set now.
        set_head_state(on, head, NodeState::Stale);
    }
}

// A memo read by one effect that nothing reads (a signal's memo feeding what shows it): the effect
// waits, as the walk would leave it, without the walk. False when the memo is read otherwise.
template <typename H>
inline bool Graph<H>::marked_lone_effect(Row row) {
    if (!nodes[row].observers.one_inside()) return false;
    const Row only = nodes[row].observers.only().row;
    Node<H>& on = nodes[only];
    const uint32_t head = head_word(on);
    const auto kind = static_cast<NodeKind>((head & HEAD_KIND) >> HEAD_KIND_SHIFT);
    if (kind == NodeKind::Memo || !on.observers.empty()) return false;
    if ((head & (HEAD_STATE | HEAD_DISPOSED)) == uint32_t(NodeState::Clean)) [[likely]] {
        set_head_state(on, head, NodeState::Pending);
        queue_row(only, kind);
    }
    return true;
}

template <typename H>
void Graph<H>::mark_downstream(Row row) {
    // Depth first in list order. The list being walked is held here with the next observer to
    // look at; a row that has observers left when the walk goes down into one of them waits on an
    // explicit stack, so that long chains cannot exhaust the thread's stack and a chain is walked
    // without the stack growing and shrinking at every step. Marking runs no user code, so the lists
    // cannot change under the walk.
    if (marked_lone_effect(row)) [[likely]]
        return;
    std::vector<MarkStep>& stack = m_mark_stack;
    stack.clear();
    // Marking happens inside a batch, whose update queue is open: opened here only in case.
    if (!updates) [[unlikely]]
        updates.emplace();
    // The update queue's storage and count are held here while the walk appends to it (see
    // `OpenQueue::set_size`).
    Row* queued = updates.begin();
    uint32_t count = updates.size();
    uint32_t room = updates.capacity();
    Row at_row = row;
    Row reached = row;
    const Edge* it = nodes[row].observers.begin();
    const Edge* end = nodes[row].observers.end();
    for (;;) {
        if (it == end) {
            if (stack.empty()) {
                updates.set_size(count);
                return;
            }
            const MarkStep waiting = stack.back();
            stack.pop_back();
            at_row = waiting.row;
            const auto& observers = nodes[at_row].observers;
            it = observers.begin() + waiting.next;
            end = observers.end();
            continue;
        }
        // Rows are mostly made in the order this walk reaches them (a chain, each row reading the
        // one made before it; a component's rows, made depth first): with the next entry guessed
        // to be the row after the one reached last, the walk goes on without waiting for the entry
        // to load, each row's address following from the last one's, and a wrong guess costs one
        // mispredicted branch.
        const Row guess = reached + 1;
        const Row read = (it++)->row;
        Row o = guess;
        if (opaque(read ^ guess) != 0) [[unlikely]]
            o = opaque(read);
        reached = o;
        Node<H>& on = nodes[o];
        const uint32_t head = head_word(on);
        if ((head & (HEAD_STATE | HEAD_DISPOSED)) != uint32_t(NodeState::Clean)) continue;
        set_head_state(on, head, NodeState::Pending);
        if ((head & HEAD_KIND) == uint32_t(NodeKind::Memo) << HEAD_KIND_SHIFT) [[likely]] {
            if (count == room) [[unlikely]] {
                updates.grow_to(count);
                queued = updates.begin();
                room = updates.capacity();
            }
            queued[count++] = o;
        } else {
            // The count is written back before anything that may fail to allocate, so that the
            // queue always holds every row marked so far.
            updates.set_size(count);
            queue_row(o, on.kind);
        }
        // A row read by one observer, kept inside it (each step along a chain), goes on to that one
        // without looking its list up.
        const bool one = on.observers.one_inside();
        if (!one) [[unlikely]] {
            if (on.observers.empty()) continue;
        }
        if (it != end) [[unlikely]] {
            updates.set_size(count);
            stack.push_back(MarkStep{at_row, static_cast<uint32_t>(it - nodes[at_row].observers.begin())});
        }
        at_row = o;
        if (one) {
            it = &on.observers.only();
            end = it + 1;
        } else {
            it = on.observers.begin();
            end = on.observers.end();
        }
    }
}

// Runs the queued memos in queue order, those queued meanwhile included; the queue stays open. A
// closed queue holds no entries, so the length alone ends the loop.
template <typename H>
inline void Graph<H>::run_memos_here() {
    for (uint32_t i = 0; i < updates.size(); ++i) {
        if (!count_run()) break;
        run_queued(updates[i]);
    }
}

template <typename H>
void Graph<H>::run_memos() {
    run_memos_here();
}

template <typename H>
void Graph<H>::end_updates(bool nested) {
    flush(nested);
}

// The end of a batch: its memos run, then (for the outermost batch) its effects round by round.
// Inlined into `write`, whose batch ends so nearly every time.
template <typename H>
inline void Graph<H>::flush(bool nested) {
    run_memos_here();
    if (nested) {
        updates.reset();
        return;
    }
    // Each round takes the effects queued so far out of the effect queue, which then collects the
    // effects they queue in turn for the next round. A round of one effect (a signal read by one
    // effect, the commonest write) runs it without taking it out.
    // A closed queue holds no entries: the count alone tells whether a round is left.
    for (uint32_t count; (count = effects.size()) != 0;) {
        if (count == 1) [[likely]] {
            const Row row = effects[0];
            effects.clear();
            updates.emplace();
            ++clock;
            // Queued rows are all below the row count.
            if (count_run()) run_queued_effect(row);
            // Nearly always none: an effect that writes what a memo reads queues that memo, one that
            // writes what an effect reads queues that effect.
            if (!updates.empty()) [[unlikely]]
                run_memos();
            if (effects.empty()) [[likely]]
                break;
        } else {
            run_effect_round();
        }
    }
    updates.reset();
    effects.reset();
    runs = 0;
}

// A round of several effects, render effects first, then user effects, then the memos they queued.
// The round's list lives in `m_taken`; a flush that starts while another walks its round (possible
// only after a runaway closed that round's queues) walks a list of its own.
template <typename H>
void Graph<H>::run_effect_round() {
    OpenQueue<Row> own;
    const bool outer = !m_taking;
    OpenQueue<Row>& taken = outer ? m_taken : own;
    m_taking = true;
    struct Done {
        Graph* graph;
        bool outer;
        ~Done() {
            if (!outer) return;
            graph->m_taken.clear();
            graph->m_taking = false;
        }
    } done{this, outer};
    taken.swap_entries(effects);
    effects.clear();
    updates.emplace();
    ++clock;
    // Queued rows are all below the row count.
    for (uint32_t i = 0; i < taken.size(); ++i) {
        const Row row = taken[i];
        if (nodes[row].kind != NodeKind::UserEffect && count_run()) run_queued_effect(row);
    }
    for (uint32_t i = 0; i < taken.size(); ++i) {
        const Row row = taken[i];
        if (nodes[row].kind == NodeKind::UserEffect && count_run()) run_queued_effect(row);
    }
    run_memos();
}

template <typename H>
void Graph<H>::run_queued_updates() {
    run_memos();
    updates.reset();
}

template <typename H>
inline bool Graph<H>::count_run() {
    ++runs;
    if (runs <= RUN_LIMIT) [[likely]]
        return true;
    out_of_line([this] {
        updates.emplace();
        effects.reset();
        H::runaway(*this);
    });
    return false;
}

template <typename H>
void Graph<H>::verify_in_own_batch(Row row, Row ignore) {
    // The batch's update queue takes storage put aside by an earlier verification, and the queue it
    // replaces comes back afterwards.
    OpenQueue<Row> saved = std::move(updates);
    if (!m_spare_queues.empty()) {
        updates = std::move(m_spare_queues.back());
        m_spare_queues.pop_back();
    }
    updates.emplace();
    const bool nested = effects.has_value();
    if (!nested) effects.emplace();
    ++clock;
    const auto restore = [&] {
        updates.reset();
        if (updates.capacity() > 0 && m_spare_queues.size() < 8) m_spare_queues.push_back(std::move(updates));
        updates = std::move(saved);
    };
    try {
        look_upstream(row, ignore);
        end_updates(nested);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// The walk up a stale row's owners before it runs: whether one of them is a memo or effect waiting
// to run (not clean, and not yet run at `time` or later). The walk only reads; when it went all the
// way up without meeting any memo or effect, the row notes so.
template <typename H>
inline bool Graph<H>::owners_may_wait(Node<H>& n, uint64_t time) {
    const size_t count = nodes.size();
    bool runner = false;
    for (const Node<H>* c = &n;;) {
        const Row up = c->owner;
        if (up >= count) break;  // also NO_ROW and DISPOSED_OWNER
        const Node<H>& u = nodes[up];
        if (u.kind == NodeKind::Free || u.generation != c->owner_generation) break;
        if (is_computation(u.kind)) {
            if (u.updated_at && *u.updated_at >= time) return false;
            if (u.state != NodeState::Clean) return true;
            runner = true;
        } else if (u.updated_at && *u.updated_at >= time) {
            return false;
        }
        c = &u;
    }
    if (!runner) n.calm_owners = m_owner_moves;
    return false;
}

// The chain of a stale row and the owners waiting above it runs outermost first. It lives on a
// shared stack; nested calls push above this call's entries and pop back to them before returning.
template <typename H>
void Graph<H>::run_owner_chain(Row row, uint64_t t) {
    const size_t count = nodes.size();
    const size_t base = m_chain.size();
    m_chain.push_back(row);
    for (const Node<H>* below = &nodes[row];;) {
        const Row above = below->owner;
        if (above >= count) break;
        const Node<H>& a = nodes[above];
        if (a.kind == NodeKind::Free || a.generation != below->owner_generation) break;
        if (a.updated_at && *a.updated_at >= t) break;
        if (a.state != NodeState::Clean && is_computation(a.kind)) m_chain.push_back(above);
        below = &a;
    }
    try {
        for (size_t i = m_chain.size(); i-- > base;) {
            const Row entry = m_chain[i];
            const Node<H>& en = nodes[entry];
            if (en.disposed) continue;
            if (en.state == NodeState::Stale)
                update_computation(entry);
            else if (en.state == NodeState::Pending)
                verify_in_own_batch(entry, row);
        }
    } catch (...) {
        m_chain.resize(base);
        throw;
    }
    m_chain.resize(base);
}

template <typename H>
void Graph<H>::run_top(Row row) {
    node(row);
    run_queued(row);
}

// `run_top` of a row below the row count (as every queued row is), inlined into the loop over the
// update queue.
template <typename H>
inline void Graph<H>::run_queued(Row row) {
    if constexpr (InPlaceHost<H>) {
        // The commonest run by far, told by one word: a stale memo its host re-runs in place (which
        // has run before), owns nothing and holds no cleanup, with no memo or effect above it since
        // owners last moved. Such a memo holds its compute handle: only disposing it takes that.
        // Every other run is out of line, so that this one runs straight through.
        Node<H>& n = nodes[row];
        constexpr uint32_t mask = HEAD_STATE | HEAD_KIND | HEAD_DISPOSED | HEAD_MAY_OWN | HEAD_IN_PLACE;
        constexpr uint32_t memo =
            uint32_t(NodeState::Stale) | uint32_t(NodeKind::Memo) << HEAD_KIND_SHIFT | HEAD_IN_PLACE;
        const uint32_t head = head_word(n);
        if ((head & mask) != memo || n.calm_owners != m_owner_moves) [[unlikely]] {
            run_queued_rest(row);
            return;
        }
        open_sources_for_run(row, n);
        set_head_state(n, head, NodeState::Clean);
        rerun_in_place(row, n, clock);
    } else {
        run_queued_general(row);
    }
}

// Opens a run's check of the sources the row read last time, or drops them when the run cannot
// keep them in place.
template <typename H>
inline void Graph<H>::open_sources_for_run(Row row, Node<H>& n) {
    settle_checked();
    if (keeps_sources(n, row)) [[likely]]
        begin_check(row, n);
    else
        drop_sources_from(row, 0);
}

template <typename H>
void Graph<H>::run_queued_rest(Row row) {
    run_queued_general(row);
}

// Every run of `run_queued` but the commonest memo run.
template <typename H>
inline void Graph<H>::run_queued_general(Row row) {
    Node<H>& n = nodes[row];
    if constexpr (InPlaceHost<H>) {
        const uint32_t head = head_word(n);
        // The next commonest: a stale effect (render or user) whose body gives no value, owning
        // nothing, with no memo or effect above it. Its kind bits differ only in the lowest.
        if ((head & EFFECT_IN_PLACE_MASK) == EFFECT_IN_PLACE && n.calm_owners == m_owner_moves && n.compute &&
            n.updated_at)
            [[likely]] {
            open_sources_for_run(row, n);
            set_head_state(n, head, NodeState::Clean);
            run_effect_in_place(row, n, clock);
            return;
        }
    }
    if (n.state == NodeState::Clean || n.disposed || !is_computation(n.kind)) return;
    if (n.state == NodeState::Pending) {
        look_upstream(row, NO_ROW);
        return;
    }
    // Stale. Owners that wait to run go first, so that a row their new run disposes never runs
    // itself. Nearly always none above the row waits, and most rows have no memo or effect above
    // them at all, which a walk notes in the row until an owner moves.
    const uint64_t t = clock;
    if (n.calm_owners != m_owner_moves && owners_may_wait(n, t)) [[unlikely]] {
        out_of_line([this, row, t] { run_owner_chain(row, t); });
        return;
    }
    // Cleaned and run as `clean_for_run` and `run_computation` do, on the row held here.
    open_sources_for_run(row, n);
    if (n.may_own) [[unlikely]]
        release_owned(row);
    n.state = NodeState::Clean;
    if constexpr (InPlaceHost<H>) {
        if (n.in_place && n.compute && n.updated_at) [[likely]] {
            if (n.kind == NodeKind::Memo)
                rerun_in_place(row, n, t);
            else
                run_effect_in_place(row, n, t);
            return;
        }
    }
    run_computation(row, t);
}

// `run_queued` of a row taken from the effect queue, which holds effects: the test for the
// commonest effect run comes first.
template <typename H>
inline void Graph<H>::run_queued_effect(Row row) {
    if constexpr (InPlaceHost<H>) {
        Node<H>& n = nodes[row];
        const uint32_t head = head_word(n);
        // A live row holds its compute handle: only disposing it takes that.
        if ((head & EFFECT_IN_PLACE_MASK) != EFFECT_IN_PLACE || n.calm_owners != m_owner_moves || !n.updated_at)
            [[unlikely]] {
            run_queued_rest(row);
            return;
        }
        open_sources_for_run(row, n);
        set_head_state(n, head, NodeState::Clean);
        run_effect_in_place(row, n, clock);
    } else {
        run_queued(row);
    }
}

// Verifies a pending row: each memo it reads, in order (the list read again at every step), is
// verified first when pending, or run when stale. A chain of pending memos is walked on
// `m_upstream`, each entry with the next source to look at.
template <typename H>
void Graph<H>::look_upstream(Row row, Row ignore) {
    node(row).state = NodeState::Clean;
    const size_t base = m_upstream.size();
    m_upstream.emplace_back(row, 0);
    try {
        while (m_upstream.size() > base) {
            const auto [r, i] = m_upstream.back();
            if (i >= nodes[r].sources.size()) {
                m_upstream.pop_back();
                continue;
            }
            m_upstream.back().second = i + 1;
            const Row s = nodes[r].sources[i].row;
            const Node<H>& sn = nodes[s];
            if (sn.kind != NodeKind::Memo) continue;
            if (sn.state == NodeState::Pending) {
                node(s).state = NodeState::Clean;
                m_upstream.emplace_back(s, 0);
            } else if (sn.state == NodeState::Stale && s != ignore &&
                       (!sn.updated_at || *sn.updated_at < clock)) {
                run_top(s);
            }
        }
    } catch (...) {
        m_upstream.resize(base);
        throw;
    }
}

template <typename H>
inline void Graph<H>::update_computation(Row row) {
    const Node<H>& n = node(row);
    if (n.disposed || n.kind == NodeKind::Free) return;
    clean_for_run(row);
    run_computation(row, clock);
}

// Releasing a body may run any destructor, which may run and dispose rows in turn: the list is
// taken first, and handles parked meanwhile go to a list of their own.
template <typename H>
void Graph<H>::release_parked() {
    m_in_place_runs = NOTHING_PARKED;
    std::vector<Compute> parked = std::move(m_parked);
    m_parked.clear();
    while (!parked.empty()) parked.pop_back();
}

template <typename H>
void Graph<H>::failed_run(Row row, uint64_t time) {
    if (nodes[row].kind == NodeKind::Memo) {
        nodes[row].state = NodeState::Stale;
        EdgeList<OwnedRow> owned = std::move(nodes[row].owned);
        nodes[row].owned.clear();
        for (const OwnedRow& child : owned)
            if (child.row < nodes.size() && nodes[child.row].generation == child.generation)
                dispose(child.row);
    }
    nodes[row].updated_at = time + 1;
}

// The body of a row its host runs in place, called with the row as listener and owner, both put
// back afterwards; what it gives back goes into `fresh`. Answers whether the run counts: false
// when the row changed occupant meanwhile, the body failed, the row was disposed, or a later run
// already counted; otherwise the run is recorded at `time`.
template <typename H>
template <typename Fresh>
inline bool Graph<H>::called_in_place(Row row, Node<H>& n, const Compute& compute, uint64_t time,
                                      Fresh& fresh) {
    if constexpr (InPlaceHost<H>) {
        const uint32_t generation = n.generation;
        const Row saved_listener = listener;
        const Row saved_owner = owner;
        // A flush started by a write outside any component runs with no owner around it.
        uint32_t saved_generation = 0;
        if (is_row(saved_owner)) [[unlikely]]
            saved_generation = nodes[saved_owner].generation;
        listener = row;
        owner = row;
        ++m_in_place_runs;
        bool ran;
        try {
            ran = H::call_in_place(*this, compute, fresh);
        } catch (...) {
            end_checked(row);
            listener = saved_listener;
            owner = restored_owner(saved_owner, saved_generation);
            leave_in_place_run();
            throw;
        }
        end_checked(row);
        listener = saved_listener;
        Row restored = saved_owner;
        if (is_row(saved_owner)) [[unlikely]]
            restored = restored_owner(saved_owner, saved_generation);
        owner = restored;
        leave_in_place_run();
        if (n.generation != generation) return false;
        if (!ran) {
            failed_run(row, time);
            return false;
        }
        // The row ran before (both callers ask), and only a new occupant loses its stamp.
        if (n.disposed || *n.updated_at > time) return false;
        n.updated_at = time;
        return true;
    } else {
        return false;
    }
}

// The re-run of a memo whose host keeps the fresh value in the body: the same steps as the
// general run and `write`, without a value handed back, copied for the comparison and swapped in.
template <typename H>
inline void Graph<H>::rerun_in_place(Row row, Node<H>& n, uint64_t time) {
    if constexpr (InPlaceHost<H>) {
        // The row's own handle: a run that clears it leaves the body parked until the run is over,
        // and stores nothing then (the row was disposed).
        const Compute& compute = n.compute;
        typename H::Fresh fresh{};
        if (!called_in_place(row, n, compute, time, fresh)) return;
        // Storing may release the old value's cell, which runs its destructor: the row's lists are
        // read again afterwards.
        if (!H::store_in_place(*this, compute, fresh, n.value)) return;
        // The commonest change by far: one observer, which marking found waiting already (pending or
        // stale, and not disposed), so that it now only learns it must run. No row is checked once a
        // run is over (see `end_checked`), so the lists stand settled.
        if (updates && n.observers.one_inside()) [[likely]] {
            Node<H>& on = nodes[n.observers.only().row];
            const uint32_t head = head_word(on);
            if ((head & HEAD_DISPOSED) == 0 && (head & HEAD_STATE) != uint32_t(NodeState::Clean)) [[likely]] {
                set_head_state(on, head, NodeState::Stale);
                return;
            }
        }
        if (n.observers.empty()) return;
        if (updates)
            mark_written(n);
        else
            run_updates(false, [&] { mark_written(n); });
    }
}

// The run of an effect whose body gives no value: the steps of the general run, with no value
// handed to the body or back. The row holds no value either, unless something stored one since.
template <typename H>
inline void Graph<H>::run_effect_in_place(Row row, Node<H>& n, uint64_t time) {
    if constexpr (InPlaceHost<H>) {
        typename H::Fresh none{};
        if (!called_in_place(row, n, n.compute, time, none)) return;
        if (n.value) [[unlikely]] {
            Value old = std::exchange(n.value, Value{});
            H::free(*this, std::move(old));
        }
    }
}

// A row its host runs in place takes the short way; any other row the general one.
template <typename H>
void Graph<H>::run_computation(Row row, uint64_t time) {
    Node<H>& n = node(row);
    if (!n.compute) {
        end_checked(row);
        return;
    }
    if constexpr (InPlaceHost<H>) {
        if (n.in_place && n.updated_at) [[likely]] {
            if (n.kind == NodeKind::Memo)
                rerun_in_place(row, n, time);
            else
                run_effect_in_place(row, n, time);
            return;
        }
    }
    // The general run: the host gets the compute handle and the previous value and hands back the
    // new value, which is compared and stored here.
    Compute compute = n.compute;
    Value previous = n.value;
    const uint32_t generation = n.generation;
    const Row saved_listener = listener;
    const Row saved_owner = owner;
    const uint32_t saved_generation = generation_of(saved_owner);
    listener = row;
    owner = row;
    std::optional<Value> result = [&]() -> std::optional<Value> {
        try {
            return H::call(*this, compute, std::move(previous));
        } catch (...) {
            end_checked(row);
            listener = saved_listener;
            owner = restored_owner(saved_owner, saved_generation);
            throw;
        }
    }();
    end_checked(row);
    compute = Compute{};
    listener = saved_listener;
    owner = restored_owner(saved_owner, saved_generation);

    if (result) {
        // A row disposed during its run may have been given to another occupant since: the
        // result belongs to neither.
        if (n.disposed || n.generation != generation || (n.updated_at && *n.updated_at > time)) {
            H::free(*this, std::move(*result));
        } else if (!n.updated_at) {
            n.updated_at = time;
            Value old = std::exchange(n.value, std::move(*result));
            H::free(*this, std::move(old));
        } else {
            n.updated_at = time;
            if (n.kind == NodeKind::Memo) {
                write(row, std::move(*result));
            } else {
                Value old = std::exchange(n.value, std::move(*result));
                H::free(*this, std::move(old));
            }
        }
        return;
    }
    if (n.generation != generation) return;
    failed_run(row, time);
}

// Every tracked read comes here. A run that kept its sources checks each read against the next kept
// one: that is the whole of a read whose row is up to date and read in the same order as before
// (`track_kept_read`). Anything else (bringing a memo up to date, a read that differs from the kept
// sources, recording a new edge) is out of line.
template <typename H>
inline void Graph<H>::track_read(Row row) {
    if (!track_kept_read(row, node(row))) [[unlikely]]
        track_read_slow(row);
}

template <typename H>
void Graph<H>::track_read_slow(Row row) {
    Node<H>& rn = nodes[row];
    if (rn.kind == NodeKind::Memo && !rn.disposed && rn.state != NodeState::Clean) {
        if (rn.state == NodeState::Stale)
            update_computation(row);
        else
            verify_in_own_batch(row, NO_ROW);
    }
    // The checked row is a live computation while it is checked: disposing any row, and any
    // change to edges, settles the check first. A read of the source just matched adds nothing.
    if (listener == m_checked && is_row(m_checked) && !rn.disposed) {
        const Edge* at = m_check_at;
        if (at != m_check_end && at->row == row) {
            // Only a row's one source is kept without being at its tail: it moves there, as
            // dropping it and recording the read again would put it.
            if (!kept_at_tail(at)) move_to_tail(nodes[m_checked].sources.front(), rn);
            m_check_at = at + 1;
            return;
        }
        if (at != nodes[m_checked].sources.data() && at[-1].row == row) return;
    }
    const Row l = listener;
    if (rn.disposed || !is_row(l) || l >= nodes.size()) return;
    Node<H>& ln = nodes[l];
    if (ln.disposed || !is_computation(ln.kind)) return;
    settle_checked();
    if (!ln.sources.empty() && ln.sources.back().row == row) return;
    const auto source_slot = static_cast<uint32_t>(ln.sources.size());
    const auto observer_slot = static_cast<uint32_t>(rn.observers.size());
    ln.sources.push_back(Edge{row, observer_slot});
    rn.observers.push_back(Edge{l, source_slot});
}

}  // namespace kiv_core::reactive
