#pragma once
// The reactive graph: every signal, memo, effect and owner scope of one runtime is a row of one
// arena. Rows are 32-bit indexes, edges are index pairs with back slots, and nothing refers to a
// row by address, so user code may grow the arena in the middle of any operation.
//
// The graph is generic over a value host `H`, which decides what a value, a computation, a cleanup
// and a custom comparison are. The native host (element/reactive) stores type-erased shared cells;
// the script runtime brings its own host and reuses every operation here unchanged.
//
// A host is a class with only static members:
//   using Value    = ...;  nullable shared handle; a default-constructed Value is "absent"
//   using Compute  = ...;  shared handle to a computation (copyable, testable with `bool`)
//   using Cleanup  = ...;  owned run-once closure
//   using CustomFn = ...;  equality function used by Comparator::Custom (default-constructible)
//   using Data     = ...;  per-graph state of the host
//   static Graph<H>& graph();            the calling thread's current graph, or a Fatal
//   static Graph<H>* try_graph();        the same, or null
//   static bool present(const Value&);
//   static bool same(const Value&, const Value&);   identity of the shared value
// and the six operations the graph calls, in this order:
//   static void run_cleanup(Graph<H>&, Cleanup&&);
//   static bool custom_changed(Graph<H>&, const CustomFn&, Value old, const Value& fresh);
//   static std::optional<Value> call(Graph<H>&, const Compute&, Value previous);   nullopt = failed
//   static void free(Graph<H>&, Value&&);
//   static bool truthy(Graph<H>&, const Value&);
//   static void runaway(Graph<H>&);
// A host may also re-run memos without handing a `Value` back and forth, for bodies that give
// their fresh value back in a plain form of the host's own and compare it with the row's by the
// row's own comparator:
//   using Fresh = ...;                 what such a run gives back (default-constructible)
//   static bool in_place(const Compute&, const Compare<H>&);   whether this body can, under this comparator
//   static bool call_in_place(Graph<H>&, const Compute&, Fresh& fresh);   runs the body; false = failed
//   static bool store_in_place(Graph<H>&, const Compute&, const Fresh& fresh, Value& slot);
//                                      writes the fresh value into `slot` unless equal; true = changed
// and run effects the same way when their bodies give no value and ignore the previous one:
//   static bool gives_no_value(const Compute&);  whether this body is such an effect body
//
// Operation bodies live in graph_impl.h and are instantiated once per host in a .cpp file.

#include "kiv-core/reactive/edge_list.h"
#include "kiv-core/reactive/open_queue.h"
#include "kiv-core/reactive/row_pages.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_core::reactive {

using Row = uint32_t;

inline constexpr Row NO_ROW = 0xFFFFFFFF;
inline constexpr Row DISPOSED_OWNER = 0xFFFFFFFD;
// Rows stay below the first reserved value so that no row ever aliases a sentinel.
inline constexpr Row MAX_ROWS = 0xFFFFFFFD;
// Counted runs allowed in one flush before the graph reports a runaway effect.
inline constexpr uint64_t RUN_LIMIT = 1'000'000;

// Whether a row id names a row (as opposed to NO_ROW, DISPOSED_OWNER or the unused 0xFFFFFFFE).
constexpr bool is_row(Row row) { return row < MAX_ROWS; }

enum class NodeKind : uint8_t { Signal = 0, Memo = 1, RenderEffect = 2, UserEffect = 3, Root = 4, Free = 5 };
enum class NodeState : uint8_t { Clean = 0, Stale = 1, Pending = 2 };
enum class Comparator : uint8_t { Same = 0, Always = 1, Truthy = 2, Custom = 3 };

constexpr bool is_computation(NodeKind kind) {
    return kind == NodeKind::Memo || kind == NodeKind::RenderEffect || kind == NodeKind::UserEffect;
}

// Identity of a type, used to key context frames and type-keyed maps. One static per type gives
// every type exactly one identity for the life of the process.
struct TypeKey {
    const void* id = nullptr;
    bool operator==(const TypeKey&) const = default;
};

namespace detail {
template <typename T>
struct TypeKeyTag {
    static constexpr char tag = 0;
};
}  // namespace detail

template <typename T>
constexpr TypeKey type_key() {
    return TypeKey{&detail::TypeKeyTag<std::remove_cvref_t<T>>::tag};
}

template <typename H>
class Graph;

// A host must name its graph, test presence and identity of values and provide the six operations.
template <typename H>
concept ValueHost = requires(Graph<H>& g, typename H::Value v, const typename H::Value& cv,
                             typename H::Cleanup c, const typename H::Compute& k,
                             const typename H::CustomFn& f) {
    typename H::Data;
    { H::graph() } -> std::same_as<Graph<H>&>;
    { H::try_graph() } -> std::same_as<Graph<H>*>;
    { H::present(cv) } -> std::same_as<bool>;
    { H::same(cv, cv) } -> std::same_as<bool>;
    H::run_cleanup(g, std::move(c));
    { H::custom_changed(g, f, std::move(v), cv) } -> std::same_as<bool>;
    { H::call(g, k, std::move(v)) } -> std::same_as<std::optional<typename H::Value>>;
    H::free(g, std::move(v));
    { H::truthy(g, cv) } -> std::same_as<bool>;
    H::runaway(g);
};

// One entry of a row's context chain. Frames never change once made; a chain is shared by every
// row that copied it.
template <typename H>
struct Frame {
    std::shared_ptr<const Frame> parent;
    TypeKey key;
    typename H::Value value;
};

template <typename H>
using FrameRef = std::shared_ptr<const Frame<H>>;

// (row, back slot): the back slot is the position of the mirror entry in the other row's list.
struct Edge {
    Row row;
    uint32_t slot;
};

// A row created under an owner, with the generation it had then. Keeping the generation means a
// row that was disposed directly and later reused is never disposed through its old owner.
struct OwnedRow {
    Row row;
    uint32_t generation;
};

template <typename H>
struct Compare {
    Comparator kind = Comparator::Same;
    typename H::CustomFn custom{};
};

// A host that re-runs memos in place (see the top of this file).
template <typename H>
concept InPlaceHost = requires(Graph<H>& g, const typename H::Compute& k, const Compare<H>& c,
                               typename H::Fresh& fresh, typename H::Value& slot) {
    { H::in_place(k, c) } -> std::same_as<bool>;
    { H::call_in_place(g, k, fresh) } -> std::same_as<bool>;
    { H::store_in_place(g, k, fresh, slot) } -> std::same_as<bool>;
};

// The clock value of a row's last completed run, or none. The clock counts batches and never comes
// near the top of 64 bits, so the top value stands for "none" and the stamp takes eight bytes, not
// sixteen: it shares the row's first cache line with the fields marking reads.
class Stamp {
public:
    constexpr Stamp() = default;
    constexpr Stamp(std::nullopt_t) {}
    constexpr Stamp& operator=(uint64_t time) {
        m_time = time;
        return *this;
    }
    constexpr explicit operator bool() const { return m_time != NONE; }
    constexpr bool has_value() const { return m_time != NONE; }
    constexpr uint64_t operator*() const { return m_time; }
    constexpr void reset() { m_time = NONE; }
    constexpr bool operator==(const Stamp&) const = default;

private:
    static constexpr uint64_t NONE = ~uint64_t{0};
    uint64_t m_time = NONE;
};

// A row's state, kind and flags, its first four bytes, read as one word (see `head_word`): the
// checks every run and every read make are then one load and one comparison. Bit-fields are laid
// out from the lowest bit up on every platform we build for; a test pins the positions.
inline constexpr uint32_t HEAD_STATE = 0xFF;
inline constexpr uint32_t HEAD_KIND_SHIFT = 8;
inline constexpr uint32_t HEAD_KIND = 0xFF << HEAD_KIND_SHIFT;
inline constexpr uint32_t HEAD_DISPOSED = 1u << 16;
inline constexpr uint32_t HEAD_MAY_OWN = 1u << 18;
inline constexpr uint32_t HEAD_IN_PLACE = 1u << 19;
// A stale effect (render or user) whose body gives no value, owning nothing and holding no cleanup,
// told by its head word: the two effect kinds differ only in the lowest kind bit.
inline constexpr uint32_t EFFECT_IN_PLACE_MASK =
    (HEAD_STATE | HEAD_KIND | HEAD_DISPOSED | HEAD_MAY_OWN | HEAD_IN_PLACE) & ~(uint32_t(1) << HEAD_KIND_SHIFT);
inline constexpr uint32_t EFFECT_IN_PLACE = 1u | 2u << HEAD_KIND_SHIFT | HEAD_IN_PLACE;
static_assert(uint32_t(NodeState::Stale) == 1 && uint32_t(NodeKind::RenderEffect) == 2 &&
              (uint32_t(NodeKind::UserEffect) & ~1u) == uint32_t(NodeKind::RenderEffect));

// Fields every propagation touches come first, within the row's first cache line (for the native
// host): state, links, both edge lists with their first entry inside, the compute handle and the
// stamp. The value follows on the second line; parts used only when owning, disposing or comparing
// specially come after it. The comparator's kind sits in the padding after `calm_owners` and the
// owned rows keep their first entry inside the row, so that a script row, whose handles are larger
// than the native ones, fills three cache lines rather than four: a long list disposed reads and
// clears every line of each of its rows.
template <typename H>
struct alignas(64) Node {
    NodeState state = NodeState::Clean;
    NodeKind kind = NodeKind::Free;
    bool disposed : 1 = false;
    bool keep : 1 = false;
    // Set once the row owns a row or holds a cleanup, cleared when cleaning empties both lists:
    // they sit on the row's last cache line, which cleaning a row that holds neither never reads.
    bool may_own : 1 = false;
    // Set on a memo its host re-runs in place (see the top of this file) once its first run is
    // done, and on an effect whose body gives no value when it is made: the host call is then made
    // without values.
    bool in_place : 1 = false;
    uint32_t generation = 0;
    Row owner = NO_ROW;
    uint32_t owner_generation = 0;
    EdgeList<Edge> sources;
    EdgeList<Edge> observers;
    typename H::Compute compute{};
    Stamp updated_at;
    typename H::Value value{};
    // The graph's count of owner moves (`Graph::reparent`) when a walk up the row's owners found no
    // memo or effect among them, or 0. While the count stays the same no owner can become one: a
    // row's kind and owner change only when it is reused, and then its generation no longer
    // matches the one its owned rows recorded, so their walks stop below it.
    uint32_t calm_owners = 0;
    // The row's comparator: its kind, and the function of a custom one.
    Comparator compare_kind = Comparator::Same;
    typename H::CustomFn custom{};
    EdgeList<OwnedRow> owned;
    std::vector<typename H::Cleanup> cleanups;
    FrameRef<H> context;
};

// The first four bytes of a row, where state, kind and the flags sit (see HEAD_STATE).
template <typename H>
inline uint32_t head_word(const Node<H>& n) {
    static_assert(offsetof(Node<H>, generation) == 4, "state, kind and the flags fill the first word");
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&n), sizeof word);
    return word;
}

// Sets a row's state given its first word as read last (see `head_word`), writing the whole word
// back: the next read of the word, often only a few instructions later (a chain's next row runs
// right after its source told it to), then takes the stored word as it is rather than waiting for
// a one-byte store to reach the cache.
template <typename H>
inline void set_head_state(Node<H>& n, uint32_t head, NodeState state) {
    uint32_t word = (head & ~HEAD_STATE) | uint32_t(state);
    // Hidden from the optimizer, which would otherwise store only the byte that changed when it
    // sees the rest of the word come from the same row.
#if defined(__GNUC__)
    __asm__("" : "+r"(word));
#endif
    std::memcpy(static_cast<void*>(&n), &word, sizeof word);
}

// What a row holds for its host, given back when the row is freed.
template <typename H>
struct Held {
    typename H::Value value{};
    typename H::Compute compute{};
    std::optional<typename H::CustomFn> custom;
    FrameRef<H> context;
};

template <typename H>
class Graph {
public:
    using Value = typename H::Value;
    using Compute = typename H::Compute;
    using Cleanup = typename H::Cleanup;

    RowPages<Node<H>> nodes;
    std::vector<Row> free;
    typename H::Data host{};
    OpenQueue<Row> updates;
    OpenQueue<Row> effects;
    uint64_t clock = 0;
    uint64_t runs = 0;
    Row listener = NO_ROW;
    Row owner = NO_ROW;
    uint32_t fresh_generation = 1;

    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // The row at `row`, which must be below the node count.
    Node<H>& node(Row row);

    // --- creating, owning, disposing ---
    Row alloc(NodeKind kind);
    std::pair<Row, uint32_t> signal(Value value, Compare<H> compare);
    Row computation(NodeKind kind, Compute compute, Value initial);
    Row memo(Compute compute, Value initial, Compare<H> compare, bool keep);
    // An effect compares nothing: `kept` goes into its comparator's function slot, there for its
    // host's body to read from the row from the first run on.
    Row effect(NodeKind kind, Compute compute, Value initial, typename H::CustomFn kept = {});
    Row new_root();
    // Hands the cleanup back when there is no live owner to hold it.
    std::optional<Cleanup> on_cleanup(Cleanup cleanup);
    // Hands the value back when there is no live owner to provide it on.
    std::optional<Value> provide(TypeKey key, Value value);
    void clean_node(Row row);
    // Cleans `row` before it runs again. When dropping its sources now and recording the same ones
    // again in its run would leave every list as it was, the sources are kept and the run checks
    // its reads against them in place (see `track_read`).
    void clean_for_run(Row row);
    void dispose(Row row);
    // Moves `row` under `owner_row` (a row, or NO_ROW for none). A row its old owner lists among
    // what it owns leaves that list and is listed under the new owner, so that it now goes when the
    // new owner goes; a root, which no owner lists, only takes the new owner as its parent (for
    // failure boundaries and owner walks) and stays a root.
    void reparent(Row row, Row owner_row);
    Held<H> release(Row row);

    // --- propagation ---
    bool changed(Row row, const Value& fresh);
    void write(Row row, Value&& value);
    void mark_downstream(Row row);
    [[gnu::always_inline]] bool marked_lone_effect(Row row);
    template <typename F>
    decltype(auto) run_updates(bool init, F&& call);
    void end_updates(bool nested);
    void run_queued_updates();
    bool count_run();
    void run_top(Row row);
    void look_upstream(Row row, Row ignore);
    void update_computation(Row row);
    void run_computation(Row row, uint64_t time);
    void track_read(Row row);
    // The whole of a tracked read of `read` (the row at `row`) when that read changes nothing but the
    // check's place: the row is up to date and is the next kept source of the row being checked,
    // which is the listener. False when the read needs `track_read`; nothing has changed then.
    // The kept entry matches when it is the read row's last observer: a row's one source is not
    // checked for that before the run (see `keeps_sources`), so the read checks it here.
    [[gnu::always_inline]] bool track_kept_read(Row row, const Node<H>& read) {
        // A row that is not clean is a memo or effect, which a read may have to bring up to date.
        if ((head_word(read) & (HEAD_STATE | HEAD_DISPOSED)) != 0 || listener != m_checked) return false;
        const Edge* at = m_check_at;
        if (at == m_check_end || at->row != row || at->slot + 1 != read.observers.size()) return false;
        m_check_at = at + 1;
        return true;
    }
    // Whether a tracked read of `read` first brings it up to date, which may run anything.
    static bool read_updates(const Node<H>& read) {
        return read.kind == NodeKind::Memo && !read.disposed && read.state != NodeState::Clean;
    }
    // The rest of `track_read` once `track_kept_read` found more to do.
    void track_read_slow(Row row);

    // The owner to put back after a scoped call: the saved one, unless it died meanwhile.
    Row restored_owner(Row saved, uint32_t saved_generation) const;
    uint32_t generation_of(Row row) const { return is_row(row) ? nodes[row].generation : 0; }

    // Rows at or beyond this count are refused; lowered only by tests that check the refusal.
    void set_row_limit_for_testing(Row limit) { m_row_limit = limit; }

private:
    // The steps of every re-run and every marking, forced inline into their callers.
    [[gnu::always_inline]] void queue_row(Row row, NodeKind kind);
    [[gnu::always_inline]] void mark_written(const Node<H>& n);
    [[gnu::always_inline]] bool owners_may_wait(Node<H>& n, uint64_t time);
    void run_owner_chain(Row row, uint64_t time);
    void run_memos();
    [[gnu::always_inline]] void run_memos_here();
    [[gnu::always_inline]] void flush(bool nested);
    [[gnu::always_inline]] void run_queued_effect(Row row);
    [[gnu::always_inline]] void run_queued(Row row);
    [[gnu::noinline]] void run_queued_rest(Row row);
    [[gnu::always_inline]] void run_queued_general(Row row);
    [[gnu::always_inline]] void begin_check(Row row, const Node<H>& n);
    [[gnu::always_inline]] bool keeps_sources(const Node<H>& n, Row row) const;
    [[gnu::always_inline]] void run_effect_in_place(Row row, Node<H>& n, uint64_t time);
    void run_effect_round();
    void verify_in_own_batch(Row row, Row ignore);
    void swap_remove_edge(Row row, uint32_t slot, EdgeList<Edge> Node<H>::*list,
                          EdgeList<Edge> Node<H>::*back);
    void remove_observer_at(Row source, uint32_t slot);
    void remove_source_at(Row observer, uint32_t slot);
    void adopt(Row row, Row owner);
    void release_held(Held<H>&& held);
    Held<H> take_held(Node<H>& n);
    [[gnu::always_inline]] void rerun_in_place(Row row, Node<H>& n, uint64_t time);
    template <typename Fresh>
    [[gnu::always_inline]] bool called_in_place(Row row, Node<H>& n, const Compute& compute, uint64_t time,
                                                Fresh& fresh);
    [[gnu::always_inline]] void release_owned(Row row);
    bool begin_dispose(Row row);
    void dispose_walk(Row row, Row child);
    void end_dispose(Row row);
    void free_root(Row row, Node<H>& n);
    void free_signal(Row row, Node<H>& n);
    void free_computation(Row row, Node<H>& n);
    bool sources_at_tails(Row row) const;
    bool kept_at_tail(const Edge* at) const;
    void move_to_tail(Edge& source, Node<H>& read);
    void drop_sources_from(Row row, uint32_t keep);
    [[gnu::always_inline]] void settle_checked();
    [[gnu::always_inline]] void open_sources_for_run(Row row, Node<H>& n);
    [[gnu::always_inline]] void end_checked(Row row);
    void settle_checked_now();
    void failed_run(Row row, uint64_t time);
    // Keeps the compute handle of a row that is losing it while in-place runs are in progress
    // (see `m_in_place_runs`).
    [[gnu::always_inline]] void park_compute(const Compute& compute) {
        if ((m_in_place_runs & ~NOTHING_PARKED) != 0 && compute) [[unlikely]] {
            m_parked.push_back(compute);
            m_in_place_runs &= ~NOTHING_PARKED;
        }
    }
    // The count reaches zero only when the last run is over with handles parked.
    [[gnu::always_inline]] void leave_in_place_run() {
        if (--m_in_place_runs == 0) [[unlikely]]
            release_parked();
    }
    void release_parked();

    struct MarkStep {
        Row row;
        uint32_t next;
    };

    // The running row whose kept sources its reads are being checked against, or NO_ROW, and its
    // sources from `m_check_at` on: that is the next one a read must match, those before it (from
    // the start of the row's list) are matched. Only the innermost run checks: anything else that
    // adds, drops or walks edges first settles the check (`settle_checked`), dropping the sources not
    // yet read again, so every list then stands as if the row had dropped them all before it ran;
    // nothing changes the checked row's list until then, so the pointers hold. While no row is
    // checked both pointers are equal, so no read matches; they are then only compared, never
    // read through.
    Row m_checked = NO_ROW;
    const Edge* m_check_at = nullptr;
    const Edge* m_check_end = nullptr;
    Row m_row_limit = MAX_ROWS;
    // Counts the calls of `reparent`, from 1, so that a row's `calm_owners` of an earlier count no
    // longer holds (see `run_top`).
    uint32_t m_owner_moves = 1;
    std::vector<MarkStep> m_mark_stack;
    // The effects a round of the flush runs, taken out of the effect queue; `m_taking` while a
    // flush walks them.
    OpenQueue<Row> m_taken;
    bool m_taking = false;
    // Update queues put aside while a pending row is verified in a batch of its own.
    std::vector<OpenQueue<Row>> m_spare_queues;
    std::vector<Row> m_chain;
    // The rows `dispose` is inside, outermost first, and the rows `look_upstream` is verifying with
    // the next source each reads: owner and source chains are as deep as the user's nesting, so
    // both walks keep their place here rather than on the call stack. Nested calls (from cleanups
    // and runs) push above their caller's entries and pop back to them before returning.
    std::vector<Row> m_disposing;
    std::vector<std::pair<Row, uint32_t>> m_upstream;
    // The in-place runs in progress, and the compute handles rows gave up meanwhile. A body run in
    // place is called through its row's own handle, without a count of its own on the body: a
    // handle a row gives up while any such run is in progress (the row disposed by its own run, or
    // by one nested in it) is kept here until the last of those runs is over.
    // The count of those runs, plus NOTHING_PARKED while `m_parked` is empty.
    static constexpr uint32_t NOTHING_PARKED = 0x80000000;
    uint32_t m_in_place_runs = NOTHING_PARKED;
    std::vector<Compute> m_parked;
};

template <typename H>
template <typename F>
decltype(auto) Graph<H>::run_updates(bool init, F&& call) {
    using R = std::invoke_result_t<F&>;
    if (updates) return static_cast<R>(call());
    if (!init) updates.emplace();
    const bool nested = effects.has_value();
    if (!nested) effects.emplace();
    ++clock;
    // A failure escaping the call still closes the batch this call opened, so the graph never
    // stays in a half-open batch where writes only mark and nothing flushes.
    if constexpr (std::is_void_v<R>) {
        try {
            call();
        } catch (...) {
            end_updates(nested);
            throw;
        }
        end_updates(nested);
    } else {
        R result = [&]() -> R {
            try {
                return call();
            } catch (...) {
                end_updates(nested);
                throw;
            }
        }();
        end_updates(nested);
        return static_cast<R>(std::move(result));
    }
}

// Free-function spellings of the graph operations, for code that reads better that way.
template <typename H>
void dispose(Graph<H>& g, Row row) {
    g.dispose(row);
}
template <typename H>
void write(Graph<H>& g, Row row, typename H::Value value) {
    g.write(row, std::move(value));
}
template <typename H>
void track_read(Graph<H>& g, Row row) {
    g.track_read(row);
}
template <typename H>
void clean_node(Graph<H>& g, Row row) {
    g.clean_node(row);
}

}  // namespace kiv_core::reactive
