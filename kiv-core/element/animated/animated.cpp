#include "kiv-core/element/animated/animated.h"

#include "kiv-core/animation/graph.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kiv_core::element::animated {

// The tables and arithmetic a run made since its last send.
struct PendingTables {
    std::vector<uint32_t> tables;
    std::vector<aops::op::CreateMath> math;
};

// A row made to keep another run whose table an open run shares, with the owner it was made under.
struct SharedTablesRow {
    const TableRun* run = nullptr;
    reactive::Handle row;
    reactive::Owner owner;
};

namespace {

// The most tables' outputs a run starts with room for, from the run before it.
constexpr size_t MADE_ROOM_MOST = 256;

// One shared derivation: the handles made for each owner that asked for it (the first one in place,
// as most derivations have one owner), and the graph node they share.
struct DerivedNode {
    using Holder = std::pair<reactive::Owner, AnimatedNode>;
    Holder first;
    std::vector<Holder> more;
    std::weak_ptr<Node> node;
};

// Shared derivations by their key, pruned lazily: once the insertions since the last pruning pass
// twice the entries it left (and 64), so that a pass visits no more than one and a half entries per
// insertion.
struct Derived {
    std::unordered_map<std::string, DerivedNode> by_key;
    size_t inserted = 0;
    size_t threshold = 0;
};

uint32_t fresh_executor_tag() {
    static std::atomic<uint32_t> tags{0};
    uint32_t tag = tags.fetch_add(1, std::memory_order_relaxed) + 1;
    // (Past four billion executors the count wraps; 0 stays "unknown".)
    if (tag == 0) tag = tags.fetch_add(1, std::memory_order_relaxed) + 1;
    return tag;
}

// What the executor keeps for animated values: its tag, the id counter and the shared derivations.
// A table some open or closed `Tables` made, found by the hash of its input, range and outputs:
// its run (by its place among the runs the shared tables name), where its outputs stand in the
// run's record of them, and its id.
struct SharedTable {
    uint32_t run = 0;
    uint32_t offset = 0;
    uint32_t id = 0;
};

// A run's place among the runs of the shared tables before it has shared a table.
constexpr uint32_t NO_SHARED_RUN = std::numeric_limits<uint32_t>::max();

// Tables by the hash of what they answer, pruned as the shared derivations are. The entries lie in
// one array probed in line from the hash (a change makes thousands of tables: none of them costs an
// allocation of its own), never more than half full; an entry of id 0 is free (ids are odd). The
// runs the entries name are held once each (a run makes a shape's worth of tables), each run knowing
// its own place among them while it is open.
struct SharedTables {
    struct Entry {
        uint64_t hash = 0;
        SharedTable table;
    };
    std::vector<Entry> entries;
    std::vector<std::weak_ptr<TableRun>> runs;
    size_t size = 0;
    size_t inserted = 0;
    size_t threshold = 0;

    // Starts loading the first entry `each` looks at for `hash`.
    void prefetch(uint64_t hash) const {
        if (!entries.empty()) __builtin_prefetch(&entries[size_t(hash) & (entries.size() - 1)]);
    }
    // Calls `f` on each entry of `hash` until it answers true.
    template <typename F>
    void each(uint64_t hash, F&& f) const {
        if (entries.empty()) return;
        const size_t mask = entries.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const Entry& e = entries[at];
            if (e.table.id == 0) return;
            if (e.hash == hash && f(e.table)) return;
        }
    }
    void add(uint64_t hash, SharedTable table) {
        if (2 * (size + 1) > entries.size()) grow(std::max<size_t>(64, 2 * entries.size()));
        place(hash, std::move(table));
    }
    // Keeps the runs `keep` answers true for (asked once a run, with none for a run that is gone)
    // and their entries, in their order, telling each run kept its new place (`place_of`).
    template <typename Keep, typename Place>
    void prune(Keep&& keep, Place&& place_of) {
        std::vector<std::weak_ptr<TableRun>> old_runs = std::exchange(runs, {});
        std::vector<uint32_t> moved(old_runs.size(), NO_SHARED_RUN);
        for (size_t i = 0; i < old_runs.size(); ++i) {
            const std::shared_ptr<TableRun> run = old_runs[i].lock();
            if (!keep(run)) continue;
            moved[i] = uint32_t(runs.size());
            place_of(*run, moved[i]);
            runs.push_back(std::move(old_runs[i]));
        }
        // An entry free before any is let go: no look-up goes past it.
        size_t start = 0;
        while (start < entries.size() && entries[start].table.id != 0) ++start;
        size_t kept = 0;
        for (Entry& e : entries) {
            if (e.table.id == 0) continue;
            const uint32_t to = moved[e.table.run];
            if (to != NO_SHARED_RUN) {
                e.table.run = to;
                ++kept;
            } else {
                e.table.id = 0;
            }
        }
        size_t room = 64;
        while (room < 2 * kept) room *= 2;
        if (entries.size() != room) {
            std::vector<Entry> old = std::exchange(entries, std::vector<Entry>(room));
            size = 0;
            for (Entry& e : old)
                if (e.table.id != 0) place(e.hash, std::move(e.table));
            return;
        }
        // The same room: the entries left are moved up to where a look-up now meets them, in
        // place. Going round once from that free entry (which every probe starts and ends on one
        // side of), each is taken out and placed again from where its hash starts: the entries
        // between are settled by then, so it lands at the first free entry of its probe, never past
        // where it was, and none it passes moves again.
        size = kept;
        const size_t mask = entries.size() - 1;
        for (size_t step = 1; step < entries.size(); ++step) {
            const size_t at = (start + step) & mask;
            if (entries[at].table.id == 0 || (size_t(entries[at].hash) & mask) == at) continue;
            const Entry moving = entries[at];
            entries[at].table.id = 0;
            size_t to = size_t(moving.hash) & mask;
            while (entries[to].table.id != 0) to = (to + 1) & mask;
            entries[to] = moving;
        }
    }

private:
    void place(uint64_t hash, SharedTable table) {
        const size_t mask = entries.size() - 1;
        size_t at = size_t(hash) & mask;
        while (entries[at].table.id != 0) at = (at + 1) & mask;
        entries[at] = Entry{hash, std::move(table)};
        ++size;
    }
    void grow(size_t room) {
        std::vector<Entry> old = std::exchange(entries, std::vector<Entry>(room));
        size = 0;
        for (Entry& e : old)
            if (e.table.id != 0) place(e.hash, std::move(e.table));
    }
};

// How much an operation of tables came to, joined runs and all: the room the next one starts with,
// within `TAIL_ROOM_MOST` (a change of more shapes grows past it as it goes, but after a huge change
// one small run takes no huge block).
struct TailRoom {
    size_t tables = 0;
    size_t outputs = 0;
    size_t math = 0;
};
constexpr TailRoom TAIL_ROOM_MOST{size_t(1) << 16, size_t(1) << 21, size_t(1) << 16};

// The most a spare list of what runs make keeps room for: a shape's worth many times over, never
// what one huge run came to.
constexpr size_t SPARE_PENDING_MOST = 1024;

struct State {
    uint32_t tag = fresh_executor_tag();
    uint32_t counter = 0;
    Derived derived;
    SharedTables tables;
    // How many outputs the last closed run made: the room a new run's outputs start with, in
    // tables of its outputs at most `MADE_ROOM_MOST`.
    size_t made_room = 0;
    // How much the last operation of tables came to, joined runs and all.
    TailRoom tail_room;
    // The range the last tables were opened over, with its hash from their input: the runs of a
    // change mostly share one input and range, which they keep once between them.
    std::shared_ptr<const std::vector<float>> last_range;
    uint32_t last_input = 0;
    uint64_t last_range_hash = 0;
    // The lists of a run's last send, emptied, whose room the next run fills: most sends join an
    // operation already queued, so the lists would otherwise be made and let go once a run.
    PendingTables spare_pending;
    // The same for the rows an open run made to keep the runs it shares tables of.
    std::vector<SharedTablesRow> spare_shared_rows;
    bool in_use = false;
};

// Runs `f` with the executor's state borrowed exclusively.
template <typename F>
decltype(auto) with_state(task::Executor& executor, F&& f) {
    std::shared_ptr<State> state = executor.registry<State>();
    if (state->in_use) fatal("the animated values of an executor are used re-entrantly");
    state->in_use = true;
    struct Release {
        State* state;
        ~Release() { state->in_use = false; }
    } release{state.get()};
    return f(*state);
}

uint32_t take_id(State& state) { return 2 * state.counter++ + 1; }

// The nodes `make_many` makes together, in one shared block and one reactive row: node k has id
// `first` + 2·k. A node handed out is an alias of the run, so it keeps the whole run alive; the run
// (and so every node of it) goes with the last handle on any of them.
struct NodeRun {
    uint32_t first = 0;
    std::vector<std::optional<Node>> nodes;

    NodeRun(uint32_t first_id, size_t count, const std::shared_ptr<task::Executor>& executor)
        : first(first_id), nodes(count) {
        uint32_t id = first_id;
        for (std::optional<Node>& n : nodes) {
            n.emplace(id, executor);
            id += 2;
        }
    }
};
using RunHandle = std::shared_ptr<NodeRun>;

// The node of `id` in a run, none when the run has no such id.
std::optional<LiveNode> node_in_run(const RunHandle& run, uint32_t id) {
    if (!run || id < run->first || (id - run->first) % 2 != 0) return std::nullopt;
    const size_t k = (id - run->first) / 2;
    if (k >= run->nodes.size()) return std::nullopt;
    return LiveNode(run, &*run->nodes[k]);
}

// The executor a node's operations go to, when it still runs.
std::shared_ptr<task::Executor> reach(const std::optional<LiveNode>& node) {
    if (!node || !*node) return nullptr;
    return (*node)->executor().lock();
}

void send(task::Executor& executor, aops::AnimationOp op) {
    executor.act(task::Action::of(op::Animate{std::move(op)}));
}

// --- derivation keys: the derivation's fields written out byte for byte, floats by their bits, so
// that equality and the hash agree ---

class KeyWriter {
public:
    // `bytes`: about how long the key is, so that it is written without growing.
    explicit KeyWriter(size_t bytes = 32) { m_bytes.reserve(bytes); }

    template <typename T>
    void raw(T value) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_bytes.append(bytes, sizeof(T));
    }
    void floats(std::span<const float> values) {
        raw<uint64_t>(values.size());
        // The bytes of each float in a row, as writing them one by one would.
        m_bytes.append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
    }
    void easing(const aops::Easing& e) {
        raw<uint8_t>(static_cast<uint8_t>(e.index()));
        if (const auto* b = std::get_if<aops::easing::Bezier>(&e)) {
            raw(b->x1), raw(b->y1), raw(b->x2), raw(b->y2);
        } else if (const auto* c = std::get_if<aops::easing::Curve>(&e)) {
            raw<uint8_t>(static_cast<uint8_t>(c->curve.index()));
            std::visit(
                [this](const auto& curve) {
                    using C = std::decay_t<decltype(curve)>;
                    if constexpr (std::is_same_v<C, aops::curve::Poly>) raw(curve.n);
                    if constexpr (std::is_same_v<C, aops::curve::Elastic>) raw(curve.bounciness);
                    if constexpr (std::is_same_v<C, aops::curve::Back>) raw(curve.s);
                },
                c->curve);
            raw(c->mode);
        } else if (const auto* s = std::get_if<aops::easing::Steps>(&e)) {
            raw(s->count), raw(s->position);
        }
    }
    void output(const aops::Output& out) {
        raw<uint8_t>(static_cast<uint8_t>(out.index()));
        if (const auto* numbers = std::get_if<std::vector<float>>(&out)) {
            floats(*numbers);
        } else {
            const auto& colours = std::get<std::vector<aops::Rgba8>>(out);
            raw<uint64_t>(colours.size());
            for (const aops::Rgba8& c : colours) raw(c.r), raw(c.g), raw(c.b), raw(c.a);
        }
    }
    std::string take() && { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Makes (or shares) the node of one derivation of `source` (and `operand`, for arithmetic on two
// nodes). `make_op` gives the graph operation for a new node id.
template <typename MakeOp>
AnimatedNode derive(const AnimatedNode& source, const AnimatedNode* operand, std::string key, const MakeOp& make_op) {
    std::optional<LiveNode> src = source.live();
    if (!src || !*src) return {};
    std::vector<LiveNode> inputs{*src};
    if (operand) {
        std::optional<LiveNode> other = operand->live();
        if (!other || !*other) return {};
        inputs.push_back(*other);
    }
    std::shared_ptr<task::Executor> executor = (*src)->executor().lock();
    if (!executor) return {};

    return with_state(*executor, [&](State& state) -> AnimatedNode {
        Derived& derived = state.derived;
        const reactive::Owner owner = reactive::Owner::current();
        auto [at, made] = derived.by_key.try_emplace(std::move(key));
        DerivedNode& entry = at->second;
        if (!made) {
            if (LiveNode shared = entry.node.lock()) {
                if (entry.first.second.live() && entry.first.first == owner) return entry.first.second;
                std::erase_if(entry.more, [](const DerivedNode::Holder& holder) { return !holder.second.live(); });
                for (const auto& [holder, handle] : entry.more)
                    if (holder == owner) return handle;
                AnimatedNode handle(reactive::Kept<LiveNode>::make(shared), shared->id(), state.tag);
                if (!entry.first.second.live())
                    entry.first = {owner, handle};
                else
                    entry.more.emplace_back(owner, handle);
                return handle;
            }
            // The node the key had is gone: the entry is made anew below.
            entry.more.clear();
        }
        const uint32_t id = take_id(state);
        send(*executor, make_op(id));
        auto node = std::make_shared<Node>(id, executor, std::move(inputs));
        AnimatedNode handle(reactive::Kept<LiveNode>::make(node), id, state.tag);
        entry.first = {owner, handle};
        entry.node = node;
        node.reset();

        if (++derived.inserted > std::max<size_t>(64, derived.threshold)) {
            std::erase_if(derived.by_key, [](const auto& e) { return e.second.node.expired(); });
            derived.inserted = 0;
            derived.threshold = 2 * derived.by_key.size();
        }
        return handle;
    });
}

}  // namespace

namespace {

// One step of a table's hash: the high half folded down before the multiply, which carries bits
// only upwards (without it a flipped top bit would stay the same difference at every later step, and
// tables differing by an even count of such bits would always collide).
inline uint64_t table_hash_step(uint64_t hash, uint64_t word) {
    hash ^= word;
    return (hash ^ (hash >> 32)) * 1099511628211ull;
}

// The hash of a table's numbers going on from `seed`, by their bits: two numbers a step, in four
// lanes that do not wait on each other (a change hashes thousands of tables of 65 numbers), joined
// by the same step, the bits spread over the whole hash at the end.
uint64_t table_hash(uint64_t seed, std::span<const float> numbers) {
    uint64_t lanes[4] = {seed, seed ^ 0x9e3779b97f4a7c15ull, seed ^ 0xc2b2ae3d27d4eb4full,
                         seed ^ 0x165667b19e3779f9ull};
    const size_t pairs = numbers.size() / 2;
    const auto word = [&](size_t k) {
        uint64_t w;
        std::memcpy(&w, numbers.data() + 2 * k, sizeof(w));
        return w;
    };
    size_t k = 0;
    for (; k + 4 <= pairs; k += 4)
        for (size_t j = 0; j < 4; ++j) lanes[j] = table_hash_step(lanes[j], word(k + j));
    for (; k < pairs; ++k) lanes[0] = table_hash_step(lanes[0], word(k));
    uint64_t hash = lanes[0];
    for (size_t j = 1; j < 4; ++j) hash = table_hash_step(hash, lanes[j]);
    if (numbers.size() % 2 != 0) hash = (hash ^ std::bit_cast<uint32_t>(numbers.back())) * 1099511628211ull;
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

// Whether two lists of numbers are the same bits: tables of such outputs answer alike.
bool same_floats(std::span<const float> a, std::span<const float> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

}  // namespace

// The node objects of a run, made only when a handle is first read for its node (a drawing reads
// one node of a run it keeps, and names the others by their ids): at addresses that stay put while
// the run lives, one per id however often it is asked for. The first one made lies in place.
class RunNodes {
public:
    RunNodes() = default;
    RunNodes(const RunNodes&) = delete;
    RunNodes& operator=(const RunNodes&) = delete;

    // The node of the run's `index`th id, made now if it was not yet.
    Node& at(size_t index, uint32_t id, const std::weak_ptr<task::Executor>& executor) {
        if (m_first && m_first_index == index) return *m_first;
        if (!m_first) {
            m_first.emplace(id, executor, Node::InRun{});
            m_first_index = index;
            return *m_first;
        }
        if (m_more.size() <= index) m_more.resize(index + 1);
        if (!m_more[index]) m_more[index] = std::make_unique<Node>(id, executor, Node::InRun{});
        return *m_more[index];
    }
    void at(size_t, uint32_t, std::weak_ptr<task::Executor>&&) = delete;
    // The node of the `index`th id if it was made; none otherwise.
    const Node* made(size_t index) const {
        if (m_first && m_first_index == index) return &*m_first;
        return index < m_more.size() ? m_more[index].get() : nullptr;
    }

private:
    std::optional<Node> m_first;
    size_t m_first_index = 0;
    // By the index of their ids, once more than one is asked for.
    std::vector<std::unique_ptr<Node>> m_more;
};

// The nodes one `Tables` made, in one shared block kept by one reactive row: their ids in the order
// they were made, the nodes at addresses that stay put while more are made, the nodes outside the
// run that they read, and the creation not yet sent. A node handed out is an alias of the run; the
// last handle on any of them removes them all from the graph in one operation.
struct TableRun {
    std::weak_ptr<task::Executor> executor;
    reactive::Handle row;
    uint32_t input = 0;
    // Shared with the runs opened over the same input and range just before.
    std::shared_ptr<const std::vector<float>> range;
    std::vector<uint32_t> ids;
    // Made as handles are read (on the engine thread only, as the rows holding the run are).
    mutable RunNodes nodes;
    // The nodes outside the run that its arithmetic reads, and (let go before them) the node the
    // tables read.
    std::vector<LiveNode> inputs;
    LiveNode source;
    // The tables and arithmetic made since the last send.
    using Pending = PendingTables;
    std::optional<Pending> pending;
    // The outputs of every table the run made, in the order made (those from `sent` on not sent
    // yet), and the hash of the input and range that a table's hash goes on from.
    std::vector<float> made;
    size_t sent = 0;
    uint64_t range_hash = 0;
    bool open = true;
    // While the run is open, the rows made to keep other runs whose tables it shares, with the owner
    // each was made under: a run shared again under that owner is kept by the same row (a live row
    // holds its run, so the address names it while the row lives).
    using SharedRow = SharedTablesRow;
    std::vector<SharedRow> shared_rows;
    // Where the run stands among the runs of the shared tables, once it has made a table.
    uint32_t shared_place = NO_SHARED_RUN;
    // While the run is open, the animated values' state of its executor, so that the arithmetic
    // joining it takes its ids without looking the state up.
    std::shared_ptr<void> state;
    // Whether the run may read, however deep, tables that were open when it was made (set also
    // for some that read only closed ones): no other run keeps a node of such a run, as the open
    // tables it reads may come to keep that node.
    bool reads_open = false;

    TableRun() = default;
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;
    ~TableRun() {
        if (ids.empty()) return;
        if (auto ex = executor.lock()) send(*ex, aops::op::DropNodes{std::move(ids)});
    }

    // The node of `id`, none when the run has no such id. Ids rise in the order made unless the
    // executor's counter wrapped while the run grew.
    std::optional<LiveNode> node(const std::shared_ptr<TableRun>& self, uint32_t id) const {
        const size_t at = index_of(id);
        if (at == ids.size()) return std::nullopt;
        return LiveNode(self, &nodes.at(at, id, executor));
    }
    bool has(uint32_t id) const { return index_of(id) != ids.size(); }
    // A new node of the run under a fresh id.
    uint32_t add(State& state) {
        const uint32_t id = take_id(state);
        // Room for the numbers of a shape, which a run mostly holds.
        if (ids.capacity() == 0) ids.reserve(48);
        ids.push_back(id);
        return id;
    }
    Pending& batch(State& state) {
        if (!pending) {
            // The room the last send left, or room for the numbers of a shape, which are sent
            // together.
            pending.emplace(std::exchange(state.spare_pending, {}));
            if (pending->tables.capacity() == 0) pending->tables.reserve(32);
            if (pending->math.capacity() == 0) pending->math.reserve(16);
        }
        return *pending;
    }
    // Sends what was made since the last send. Tables over the same input and range as an operation
    // of tables that is still the executor's last action join it (tables first, then the arithmetic
    // in the order made, as each run's own operation would have them): a change's many shapes cost
    // one operation rather than one each.
    // `held`: the run's executor, when the caller holds it.
    void flush(task::Executor* held = nullptr) {
        if (!pending) return;
        Pending batch = std::move(*pending);
        pending.reset();
        const std::span<const float> outputs(made.data() + sent, made.size() - sent);
        sent = made.size();
        std::shared_ptr<task::Executor> locked;
        if (!held) locked = executor.lock();
        task::Executor* const ex = held ? held : locked.get();
        if (!ex) return;
        State* const st = static_cast<State*>(state.get());
        // Joined only while the operation is the executor's last action and not yet taken: anything
        // queued after it (whatever sent it) keeps the runs apart, so no operation comes to be
        // applied before one queued ahead of it.
        if (op::Animate* const last = ex->last_action<op::Animate>()) {
            auto* into = std::get_if<aops::op::CreateTables>(&last->op);
            if (into && into->input == input && same_floats(into->input_range, *range)) {
                into->tables.insert(into->tables.end(), batch.tables.begin(), batch.tables.end());
                into->outputs.insert(into->outputs.end(), outputs.begin(), outputs.end());
                into->math.insert(into->math.end(), batch.math.begin(), batch.math.end());
                if (st) {
                    st->tail_room = {into->tables.size(), into->outputs.size(), into->math.size()};
                    if (batch.tables.capacity() <= SPARE_PENDING_MOST && batch.math.capacity() <= SPARE_PENDING_MOST) {
                        batch.tables.clear();
                        batch.math.clear();
                        st->spare_pending = std::move(batch);
                    }
                }
                return;
            }
        }
        aops::op::CreateTables made_op{input, *range, std::move(batch.tables), {}, std::move(batch.math)};
        if (st) {
            // Room for as much as the last operation came to, which the runs of a change mostly
            // fill again: a thousand shapes joining it then copy their numbers once.
            const TailRoom& room = st->tail_room;
            made_op.tables.reserve(std::min(room.tables, TAIL_ROOM_MOST.tables));
            made_op.outputs.reserve(std::max(std::min(room.outputs, TAIL_ROOM_MOST.outputs), outputs.size()));
            made_op.math.reserve(std::min(room.math, TAIL_ROOM_MOST.math));
            st->tail_room = {made_op.tables.size(), outputs.size(), made_op.math.size()};
        }
        made_op.outputs.insert(made_op.outputs.end(), outputs.begin(), outputs.end());
        send(*ex, std::move(made_op));
    }
    size_t index_of(uint32_t id) const {
        auto at = std::lower_bound(ids.begin(), ids.end(), id);
        if (at == ids.end() || *at != id) at = std::find(ids.begin(), ids.end(), id);
        return size_t(at - ids.begin());
    }
    // Whether `n` is the node the tables read or one the run's arithmetic reads outside it.
    bool keeps(const Node* n) const {
        return n && (n == source.get() ||
                     std::any_of(inputs.begin(), inputs.end(), [n](const LiveNode& i) { return i.get() == n; }));
    }
    void keep(const LiveNode& n) {
        if (n == source || std::find(inputs.begin(), inputs.end(), n) != inputs.end()) return;
        // Room for the few a shape's arithmetic reads.
        if (inputs.capacity() == 0) inputs.reserve(8);
        inputs.push_back(n);
    }
};

namespace {

using TableRunHandle = std::shared_ptr<TableRun>;

// Whether `n` and every node it reads, however deep, are outside all table runs. Only such a node
// is kept by a run, so that no run keeps itself (or another run that keeps it) alive.
bool outside_runs(const Node& n) { return !n.reads_run(); }

// The node of `n` looked at in place, when its row holds it (alone, among values made together, or
// among tables whose node for it was read already); none otherwise, and when the row is gone.
const Node* made_node_in_place(const AnimatedNode& n) {
    const std::optional<const Node*> at =
        reactive::Kept<LiveNode>(n.handle()).raw([id = n.id()](const reactive::Value& cell) -> const Node* {
            if (cell.holds<LiveNode>()) return cell.as<LiveNode>().get();
            if (cell.holds<TableRunHandle>()) {
                const TableRunHandle& tables = cell.as<TableRunHandle>();
                if (!tables) return nullptr;
                const size_t index = tables->index_of(id);
                return index == tables->ids.size() ? nullptr : tables->nodes.made(index);
            }
            if (!cell.holds<RunHandle>()) return nullptr;
            const RunHandle& run = cell.as<RunHandle>();
            if (!run || id < run->first || (id - run->first) % 2 != 0) return nullptr;
            const size_t k = (id - run->first) / 2;
            return k < run->nodes.size() ? &*run->nodes[k] : nullptr;
        });
    return at ? *at : nullptr;
}

}  // namespace

uint32_t next_id(task::Executor& executor) {
    return with_state(executor, [](State& state) { return take_id(state); });
}

uint32_t executor_tag(task::Executor& executor) {
    return with_state(executor, [](State& state) { return state.tag; });
}

size_t derived_entries(task::Executor& executor) {
    return with_state(executor, [](State& state) {
        return state.derived.by_key.size();
    });
}

Node::~Node() {
    if (m_in_run) return;
    if (auto executor = m_executor.lock()) send(*executor, aops::op::DropNode{m_id});
}

// --- AnimatedNode ---

std::optional<LiveNode> AnimatedNode::live() const {
    // Read in place: every set, glide and painter slot asks, so no copy of the cell is made. The
    // row holds the node itself, or the run of nodes made together that holds it.
    std::optional<std::optional<LiveNode>> node =
        m_node.raw([id = m_id](const reactive::Value& cell) -> std::optional<LiveNode> {
            if (cell.holds<LiveNode>()) return cell.as<LiveNode>();
            if (cell.holds<RunHandle>()) return node_in_run(cell.as<RunHandle>(), id);
            if (cell.holds<TableRunHandle>()) {
                const TableRunHandle& run = cell.as<TableRunHandle>();
                return run ? run->node(run, id) : std::nullopt;
            }
            return std::nullopt;
        });
    if (!node) return std::nullopt;
    return std::move(*node);
}

AnimatedNode AnimatedNode::interpolate(std::span<const float> input, std::span<const float> output) const {
    return interpolate_with(input, std::vector<float>(output.begin(), output.end()), Interpolation{});
}

AnimatedNode AnimatedNode::interpolate_with(std::span<const float> input, aops::Output output,
                                            const Interpolation& settings) const {
    return interpolate_derived(input, std::move(output), std::nullopt, settings);
}

AnimatedNode AnimatedNode::interpolate_derived(std::span<const float> input, aops::Output output,
                                               std::optional<aops::Output> dark,
                                               const Interpolation& settings) const {
    if (dark && reactive::untracked([] { return ambient::dark(); })) output = std::move(*dark);
    // A table of an open run's node is derived after the run's nodes are sent.
    if (const std::shared_ptr<TableRun> run = open_run()) run->flush();
    // The tag, ids, lengths and settings come to well under 64 bytes besides the two tables.
    const size_t table_bytes = std::visit([](const auto& v) { return v.size() * sizeof(v.front()); }, output);
    KeyWriter key(64 + table_bytes + input.size_bytes());
    key.raw<uint8_t>(0);
    key.raw(m_id);
    key.output(output);
    key.floats(input);
    key.easing(settings.easing);
    key.raw(settings.left), key.raw(settings.right);
    const uint32_t source = m_id;
    return derive(*this, nullptr, std::move(key).take(), [&](uint32_t id) -> aops::AnimationOp {
        // Called once at most, after the key is written: the output moves into the operation.
        return aops::op::CreateInterpolate{std::move(output),
                                           std::vector<float>(input.begin(), input.end()),
                                           settings.easing,
                                           source,
                                           id,
                                           settings.left,
                                           settings.right};
    });
}

std::shared_ptr<TableRun> AnimatedNode::open_run() const {
    std::shared_ptr<TableRun> out;
    (void)m_node.raw([&](const reactive::Value& cell) {
        if (cell.holds<TableRunHandle>() && cell.as<TableRunHandle>() && cell.as<TableRunHandle>()->open)
            out = cell.as<TableRunHandle>();
        return 0;
    });
    return out;
}

std::shared_ptr<TableRun> AnimatedNode::closed_run() const {
    std::shared_ptr<TableRun> out;
    (void)m_node.raw([&](const reactive::Value& cell) {
        if (cell.holds<TableRunHandle>() && cell.as<TableRunHandle>() && !cell.as<TableRunHandle>()->open)
            out = cell.as<TableRunHandle>();
        return 0;
    });
    return out;
}

const TableRun* AnimatedNode::closed_run_in_place() const {
    const std::optional<const TableRun*> run = m_node.raw([](const reactive::Value& cell) -> const TableRun* {
        if (!cell.holds<TableRunHandle>()) return nullptr;
        const TableRunHandle& held = cell.as<TableRunHandle>();
        return held && !held->open ? held.get() : nullptr;
    });
    return run ? *run : nullptr;
}

TableRun* AnimatedNode::open_run_in_place() const {
    const std::optional<TableRun*> run = m_node.raw([](const reactive::Value& cell) -> TableRun* {
        if (!cell.holds<TableRunHandle>()) return nullptr;
        const TableRunHandle& held = cell.as<TableRunHandle>();
        return held && held->open ? held.get() : nullptr;
    });
    return run ? *run : nullptr;
}

std::optional<AnimatedNode> AnimatedNode::join(aops::MathOp op, const AnimatedNode* operand, float constant) const {
    // The runs are looked at in place: the rows holding them hold them for the length of the call.
    TableRun* const mine = open_run_in_place();
    TableRun* const theirs = operand ? operand->open_run_in_place() : nullptr;
    // Arithmetic within one open run (on two of its nodes, or one and a constant) reads nothing
    // outside it: it joins the run as below, without handles on the nodes taken to look at them.
    if (mine && (!operand || theirs == mine) && mine->has(m_id) && (!operand || mine->has(operand->id()))) {
        if (mine->executor.expired() || !mine->state) return AnimatedNode{};
        State& state = *static_cast<State*>(mine->state.get());
        if (state.in_use) fatal("the animated values of an executor are used re-entrantly");
        const uint32_t id = mine->add(state);
        mine->batch(state).math.push_back(aops::op::CreateMath{
            aops::Operand::of_node(m_id),
            operand ? aops::Operand::of_node(operand->id()) : aops::Operand::of_constant(constant), id, op});
        return AnimatedNode(reactive::Kept<LiveNode>(mine->row), id, state.tag);
    }
    TableRun* const run = mine ? mine : theirs;
    const bool source_in = mine != nullptr;
    if (!run) return std::nullopt;
    // A node in the run is live while the run has it; one outside is taken a handle on, as the run
    // keeps it, unless the run keeps it already (the run's arithmetic mostly reads a few nodes
    // outside it many times).
    if (source_in && !mine->has(m_id)) return AnimatedNode{};
    if (operand && theirs == run && !run->has(operand->id())) return AnimatedNode{};
    // The node outside the run (if any) is kept by it, as a derived node keeps its inputs; one that
    // is or reads a node of any run derives the node apart, unless the run keeps it already (its
    // tables' input, sent before the run was made, or a node its arithmetic was let read before).
    const AnimatedNode* const outside_handle = !source_in ? this : operand && theirs != run ? operand : nullptr;
    std::optional<LiveNode> outside_live;
    const LiveNode* outside = nullptr;
    if (outside_handle && !run->keeps(made_node_in_place(*outside_handle))) {
        outside_live = outside_handle->live();
        if (!outside_live || !*outside_live) return AnimatedNode{};
        outside = &*outside_live;
        // A node of a closed run may be kept too, unless that run reads tables that were open when
        // it was made: a run keeps only runs closed before it, so no two runs keep each other.
        const TableRun* const closed = outside_handle->closed_run_in_place();
        if (!outside_runs(**outside) && (!closed || closed->reads_open)) {
            // Derived apart, after the nodes of open runs it reads are sent.
            run->flush();
            if (source_in && theirs) theirs->flush();
            return std::nullopt;
        }
    }
    if (run->executor.expired() || !run->state) return AnimatedNode{};
    if (outside) run->keep(*outside);
    State& state = *static_cast<State*>(run->state.get());
    if (state.in_use) fatal("the animated values of an executor are used re-entrantly");
    const uint32_t id = run->add(state);
    run->batch(state).math.push_back(aops::op::CreateMath{
        aops::Operand::of_node(m_id),
        operand ? aops::Operand::of_node(operand->id()) : aops::Operand::of_constant(constant), id, op});
    return AnimatedNode(reactive::Kept<LiveNode>(run->row), id, state.tag);
}

AnimatedNode AnimatedNode::math(aops::MathOp op, float constant) const {
    if (auto joined = join(op, nullptr, constant)) return *joined;
    KeyWriter key;
    key.raw<uint8_t>(1);
    key.raw(m_id);
    key.raw(op);
    key.raw<uint8_t>(0);
    key.raw(constant);
    const uint32_t source = m_id;
    return derive(*this, nullptr, std::move(key).take(), [&](uint32_t id) -> aops::AnimationOp {
        return aops::op::CreateMath{aops::Operand::of_node(source), aops::Operand::of_constant(constant), id,
                                    op};
    });
}

AnimatedNode AnimatedNode::math(aops::MathOp op, const AnimatedNode& operand) const {
    if (auto joined = join(op, &operand, 0.0f)) return *joined;
    KeyWriter key;
    key.raw<uint8_t>(1);
    key.raw(m_id);
    key.raw(op);
    key.raw<uint8_t>(1);
    key.raw(operand.id());
    const uint32_t source = m_id, other = operand.id();
    return derive(*this, &operand, std::move(key).take(), [&](uint32_t id) -> aops::AnimationOp {
        return aops::op::CreateMath{aops::Operand::of_node(source), aops::Operand::of_node(other), id, op};
    });
}

// --- Tables ---

Tables::Tables(const AnimatedNode& input, std::span<const float> range) {
    const std::optional<LiveNode> src = input.live();
    if (!src || !*src) return;
    std::shared_ptr<task::Executor> executor = (*src)->executor().lock();
    if (!executor) return;
    std::shared_ptr<State> state = executor->registry<State>();
    auto run = std::make_shared<TableRun>();
    run->executor = executor;
    run->input = input.id();
    if (!state->last_range || state->last_input != run->input ||
        !same_floats(*state->last_range, range)) {
        state->last_range = std::make_shared<const std::vector<float>>(range.begin(), range.end());
        state->last_input = run->input;
        state->last_range_hash = table_hash(1469598103934665603ull ^ run->input, *state->last_range);
    }
    run->range = state->last_range;
    run->range_hash = state->last_range_hash;
    // Tables over a node of open tables are sent after them; tables over a node that reads tables
    // (a closed run's node, or one derived from tables) are taken to read open ones when those may.
    if (const std::shared_ptr<TableRun> open = input.open_run()) {
        open->flush();
        run->reads_open = true;
    } else if (const std::shared_ptr<TableRun> closed = input.closed_run()) {
        run->reads_open = closed->reads_open;
    } else {
        run->reads_open = (*src)->reads_run();
    }
    run->source = *src;
    m_row = reactive::Kept<TableRunHandle>::make(run).handle();
    run->row = m_row;
    m_tag = state->tag;
    run->state = state;
    m_state = std::move(state);
    m_executor = std::move(executor);
    m_run = std::move(run);
}

Tables::Tables(Tables&& other) noexcept
    : m_run(std::move(other.m_run)), m_executor(std::move(other.m_executor)), m_state(std::move(other.m_state)),
      m_row(other.m_row), m_tag(other.m_tag) {}

Tables& Tables::operator=(Tables&& other) noexcept {
    if (this != &other) {
        close();
        m_run = std::move(other.m_run);
        m_executor = std::move(other.m_executor);
        m_state = std::move(other.m_state);
        m_row = other.m_row;
        m_tag = other.m_tag;
    }
    return *this;
}

Tables::~Tables() { close(); }

namespace {

// A table's outputs padded to the range's length `n` (missing outputs repeat the last one): what
// the table answers. Outputs of that length are their own; others are written into `room`, or into
// `more` when longer than it.
std::span<const float> padded_outputs(std::span<const float> outputs, size_t n, std::array<float, 128>& room,
                                      std::vector<float>& more) {
    if (outputs.size() == n) return outputs;
    float* to = n <= room.size() ? room.data() : (more.resize(n), more.data());
    for (size_t i = 0; i < n; ++i)
        to[i] = i < outputs.size() ? outputs[i] : outputs.empty() ? 0.0f : outputs.back();
    return std::span<const float>(to, n);
}

}  // namespace

AnimatedNode Tables::table(std::span<const float> outputs) {
    if (!m_run || !m_run->open) return {};
    std::array<float, 128> padded_room;
    std::vector<float> padded_more;
    const std::span<const float> own =
        padded_outputs(outputs, m_run->range->size(), padded_room, padded_more);
    return table_of(own, table_hash(m_run->range_hash, own));
}

uint64_t Tables::look_ahead(std::span<const float> outputs) const {
    if (!m_run || !m_run->open) return 0;
    std::array<float, 128> padded_room;
    std::vector<float> padded_more;
    const std::span<const float> own =
        padded_outputs(outputs, m_run->range->size(), padded_room, padded_more);
    const uint64_t hash = table_hash(m_run->range_hash, own);
    static_cast<const State*>(m_state.get())->tables.prefetch(hash);
    return hash;
}

AnimatedNode Tables::table(std::span<const float> outputs, uint64_t key) {
    if (!m_run || !m_run->open) return {};
    std::array<float, 128> padded_room;
    std::vector<float> padded_more;
    return table_of(padded_outputs(outputs, m_run->range->size(), padded_room, padded_more), key);
}

AnimatedNode Tables::table_of(std::span<const float> own, uint64_t hash) {
    State& state = *static_cast<State*>(m_state.get());
    if (state.in_use) fatal("the animated values of an executor are used re-entrantly");
    const size_t n = own.size();
    // An equal table of another closed run whose owner still lives is shared: many shapes of one
    // change draw some numbers alike (a slice's corners follow its span alone).
    std::optional<AnimatedNode> shared;
    state.tables.each(hash, [&](const SharedTable& entry) {
        if (entry.run == m_run->shared_place) return false;
        const std::shared_ptr<TableRun> theirs = state.tables.runs[entry.run].lock();
        if (!theirs || theirs == m_run || theirs->open || !theirs->row.live()) return false;
        if (theirs->input != m_run->input || theirs->range_hash != m_run->range_hash ||
            (theirs->range != m_run->range && !same_floats(*theirs->range, *m_run->range)))
            return false;
        if (!same_floats(own, std::span<const float>(theirs->made).subspan(entry.offset, own.size())))
            return false;
        // Kept by a row of the asking owner, so that the table lives while that owner does.
        const reactive::Owner owner = reactive::Owner::current_or_detached();
        auto& rows = m_run->shared_rows;
        if (rows.capacity() == 0) rows = std::exchange(state.spare_shared_rows, {});
        auto known = std::find_if(rows.begin(), rows.end(), [&](const TableRun::SharedRow& r) {
            return r.row.live() && r.run == theirs.get() && r.owner == owner;
        });
        if (known == rows.end())
            known = rows.insert(rows.end(), TableRun::SharedRow{theirs.get(), reactive::Kept<TableRunHandle>::make(theirs).handle(), owner});
        shared.emplace(reactive::Kept<LiveNode>(known->row), entry.id, m_tag);
        return true;
    });
    if (shared) return std::move(*shared);
    const uint32_t id = m_run->add(state);
    m_run->batch(state).tables.push_back(id);
    if (m_run->shared_place == NO_SHARED_RUN) {
        m_run->shared_place = uint32_t(state.tables.runs.size());
        state.tables.runs.push_back(m_run);
    }
    state.tables.add(hash, SharedTable{m_run->shared_place, uint32_t(m_run->made.size()), id});
    // A run starts with the room the last one used (runs of one executor mostly make alike shapes),
    // but no more than a few hundred tables' worth: after one huge run, the runs open together
    // would each take its size.
    if (m_run->made.capacity() == 0)
        m_run->made.reserve(std::max(std::min(state.made_room, MADE_ROOM_MOST * n), 4 * n));
    m_run->made.insert(m_run->made.end(), own.begin(), own.end());
    if (++state.tables.inserted > std::max<size_t>(64, state.tables.threshold)) {
        // A closed run whose own row is gone is shared no more: the outputs it kept to compare go.
        state.tables.prune(
            [](const std::shared_ptr<TableRun>& run) {
                if (run && (run->open || run->row.live())) return true;
                if (run) run->made = {};
                return false;
            },
            [](TableRun& run, uint32_t place) { run.shared_place = place; });
        state.tables.inserted = 0;
        state.tables.threshold = 2 * state.tables.size;
    }
    return AnimatedNode(reactive::Kept<LiveNode>(m_row), id, m_tag);
}

void Tables::close() {
    if (!m_run) return;
    m_run->flush(m_executor.get());
    m_run->open = false;
    if (m_state) static_cast<State*>(m_state.get())->made_room = m_run->made.size();
    if (m_state && m_run->shared_rows.capacity() != 0 && m_run->shared_rows.capacity() <= SPARE_PENDING_MOST) {
        m_run->shared_rows.clear();
        static_cast<State*>(m_state.get())->spare_shared_rows = std::move(m_run->shared_rows);
    }
    m_run->shared_rows = {};
    m_run->state.reset();
    // The room made for a shape's outputs is given back where it mostly went unused: a closed run
    // keeps its outputs as long as other tables may share them.
    if (m_run->made.capacity() > 2 * m_run->made.size()) m_run->made.shrink_to_fit();
    m_run.reset();
    m_state.reset();
    m_executor.reset();
}

// --- AnimatedValue ---

AnimatedValue AnimatedValue::make(const std::shared_ptr<task::Executor>& executor, float initial) {
    const auto [id, tag] = with_state(*executor, [](State& state) { return std::pair(take_id(state), state.tag); });
    send(*executor, aops::op::CreateValue{id, initial});
    AnimatedValue v;
    v.m_node = AnimatedNode(reactive::Kept<LiveNode>::make(std::make_shared<Node>(id, executor)), id, tag);
    return v;
}

void AnimatedValue::make_many(const std::shared_ptr<task::Executor>& executor, std::span<const float> initial,
                              std::span<AnimatedValue> out) {
    if (initial.size() != out.size()) fatal("make_many: one value per initial number");
    if (initial.empty()) return;
    // Ids taken in a row are first, first + 2, ...: the graph makes them from the first alone.
    const auto [first, tag] = with_state(*executor, [&](State& state) {
        const uint32_t id = take_id(state);
        for (size_t k = 1; k < initial.size(); ++k) (void)take_id(state);
        return std::pair(id, state.tag);
    });
    send(*executor, aops::op::CreateValues{first, std::vector<float>(initial.begin(), initial.end())});
    // One row keeps the run: the handles share it, each naming its node by its id.
    const reactive::Handle row =
        reactive::Kept<RunHandle>::make(std::make_shared<NodeRun>(first, initial.size(), executor)).handle();
    uint32_t id = first;
    for (AnimatedValue& v : out) {
        v.m_node = AnimatedNode(reactive::Kept<LiveNode>(row), id, tag);
        id += 2;
    }
}

void AnimatedValue::set(float value) const {
    if (auto executor = reach(live())) send(*executor, aops::op::SetValue{id(), value});
}

void AnimatedValue::stop() const {
    if (auto executor = reach(live())) send(*executor, aops::op::StopNode{id()});
}

task::Answer<bool> AnimatedValue::start(aops::Driver driver) const {
    task::Answer<bool> done;
    auto executor = reach(live());
    if (!executor) {
        done.deliver(false);
        return done;
    }
    const uint32_t run = next_id(*executor);
    executor->act(task::Action::of(
        op::AnimateThen{aops::op::StartAnimation{std::move(driver), id(), run}, done.cell()}));
    return done;
}

task::Answer<bool> AnimatedValue::timing(aops::Easing easing, float target, float duration_ms) const {
    return start(aops::driver::Timing{target, duration_ms, std::move(easing), 0, std::nullopt});
}

task::Answer<bool> AnimatedValue::timing_with(const Timing& t, float target) const {
    return start(aops::driver::Timing{target, t.duration, t.easing, t.delay, t.frame_rate});
}

void AnimatedValue::glide(const Timing& t, float target) const {
    if (auto executor = reach(live()))
        send(*executor, aops::op::StartAnimation{aops::driver::Timing{target, t.duration, t.easing, t.delay, t.frame_rate},
                                                 id(), animation::graph::UNREPORTED});
}

void Glides::add(const AnimatedValue& value, float target) {
    if (value.id() == 0) return;
    // The value's executor is known by its tag; a tag met first (or none) is looked up through the
    // value's node, which finds the executor for the values after it.
    const uint32_t tag = value.node().executor_tag();
    if (m_batches.empty() || tag == 0 || m_batches[m_current].tag != tag) {
        const auto found = std::find_if(m_batches.begin(), m_batches.end(),
                                        [tag](const Batch& b) { return tag != 0 && b.tag == tag; });
        if (found != m_batches.end()) {
            m_current = static_cast<size_t>(found - m_batches.begin());
        } else {
            std::optional<LiveNode> node = value.live();
            if (!node || !*node) return;
            const std::weak_ptr<task::Executor>& executor = (*node)->executor();
            const auto same = std::find_if(m_batches.begin(), m_batches.end(), [&executor](const Batch& b) {
                return !b.executor.owner_before(executor) && !executor.owner_before(b.executor);
            });
            m_current = static_cast<size_t>(same - m_batches.begin());
            if (same == m_batches.end()) {
                m_batches.push_back(Batch{tag, executor, {}});
                if (m_batches.size() == 1) m_batches.back().targets.reserve(m_reserve);
            }
        }
    }
    m_batches[m_current].targets.emplace_back(value.id(), target);
    ++m_size;
}

void Glides::send(const Timing& t) {
    std::vector<Batch> batches = std::exchange(m_batches, {});
    m_size = 0;
    m_current = 0;
    for (Batch& b : batches)
        if (auto executor = b.executor.lock())
            executor->act(task::Action::of(op::Animate{aops::op::StartTimings{
                aops::driver::Timing{0, t.duration, t.easing, t.delay, t.frame_rate}, std::move(b.targets)}}));
}

task::Answer<bool> AnimatedValue::spring(const Spring& s, float target) const {
    return start(aops::driver::Spring{target, s.stiffness, s.damping, s.mass, s.velocity, s.frame_rate});
}

task::Answer<float> AnimatedValue::value() const {
    task::Answer<float> answer;
    auto executor = reach(live());
    if (!executor) {
        answer.deliver(std::numeric_limits<float>::quiet_NaN());
        return answer;
    }
    executor->act(task::Action::of(op::ReadValue{id(), answer.cell()}));
    return answer;
}

// --- Animation ---

Run::~Run() {
    if (id == 0) return;
    if (auto ex = executor.lock()) send(*ex, aops::op::ReleaseComposite{id});
}

struct Animation::Composed {
    std::vector<LiveNode> nodes;
    aops::Composite composite;
    Run run;
    uint32_t current = 0;
};

Animation::Animation(aops::Composite composite, std::vector<LiveNode> nodes)
    : m_composed(std::make_shared<Composed>()) {
    m_composed->composite = std::move(composite);
    m_composed->nodes = std::move(nodes);
    if (!m_composed->nodes.empty() && m_composed->nodes.front())
        m_composed->run.executor = m_composed->nodes.front()->executor();
}

Animation Animation::delay(float ms) { return Animation(aops::composite::Delay{ms}, {}); }

Animation Animation::keyframes(const AnimatedNode& target,
                               const std::vector<animation::motion::Keyframe>& frames,
                               const animation::motion::MotionTiming& options) {
    std::vector<LiveNode> nodes;
    if (auto node = target.live()) nodes.push_back(std::move(*node));
    return Animation(animation::motion::keyframes(target.id(), frames, options), std::move(nodes));
}

Animation Animation::group(std::vector<Animation> animations, GroupKind kind) {
    std::vector<aops::Composite> composites;
    std::vector<LiveNode> nodes;
    // The ids of the nodes kept so far: each child's nodes cost a look-up each, however many the
    // group drives. (A null node is kept as it comes.)
    std::unordered_set<uint32_t> seen;
    composites.reserve(animations.size());
    for (Animation& child : animations) {
        auto [composite, driven] = std::move(child).into_parts();
        composites.push_back(std::move(composite));
        for (LiveNode& node : driven)
            if (!node || seen.insert(node->id()).second) nodes.push_back(std::move(node));
    }
    animations.clear();
    if (kind == GroupKind::Sequence)
        return Animation(aops::composite::Sequence{std::move(composites)}, std::move(nodes));
    return Animation(
        aops::composite::Parallel{std::move(composites), kind == GroupKind::ParallelStopTogether},
        std::move(nodes));
}

task::Answer<bool> Animation::start() const {
    task::Answer<bool> done;
    Composed& c = *m_composed;
    if (c.nodes.empty()) {
        done.deliver(true);
        return done;
    }
    auto executor = c.run.executor.lock();
    if (!executor) {
        done.deliver(false);
        return done;
    }
    stop();
    if (c.run.id == 0) c.run.id = next_id(*executor);
    c.current = next_id(*executor);
    executor->act(task::Action::of(
        op::AnimateThen{aops::op::StartComposite{c.composite, c.current, c.run.id}, done.cell()}));
    return done;
}

void Animation::stop() const {
    Composed& c = *m_composed;
    if (c.current == 0) return;
    const uint32_t run = std::exchange(c.current, 0);
    if (auto executor = c.run.executor.lock()) send(*executor, aops::op::StopComposite{run});
}

std::pair<aops::Composite, std::vector<LiveNode>> Animation::into_parts() && {
    std::shared_ptr<Composed> composed = std::move(m_composed);
    if (composed.use_count() == 1) return {std::move(composed->composite), std::move(composed->nodes)};
    return {composed->composite, composed->nodes};
}

uint32_t Animation::animation_id() const { return m_composed->run.id; }
uint32_t Animation::current_run() const { return m_composed->current; }
const aops::Composite& Animation::composite() const { return m_composed->composite; }
const std::vector<LiveNode>& Animation::nodes() const { return m_composed->nodes; }

}  // namespace kiv_core::element::animated
