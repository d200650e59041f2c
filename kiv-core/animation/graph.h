#pragma once
// The run-time store of animated numbers, owned by the main thread's animator. Value nodes are moved
// by drivers; derived nodes (interpolations, diff clamps, arithmetic) are computed from other nodes,
// at most once per tick. The graph runs single animations and composite programs, reports finished
// ones into the list its caller passes, snaps collapsing headers into place when scrolling stops,
// and tells its owner which frame rate it wants and when it next needs a frame.

#include "kiv-core/animation/driver.h"
#include "kiv-core/animation/finished.h"
#include "kiv-core/animation/ops.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::animation::graph {

// How deep evaluation follows inputs; deeper reads answer 0, and are not kept.
inline constexpr uint32_t MAX_READ_DEPTH = 64;

// Animation ids from here up belong to the animations programs start themselves.
inline constexpr uint32_t INTERNAL_IDS = 0x8000'0000u;

// A node's current value: a number, or a packed RGBA colour (red in the top byte).
struct Sample {
    bool is_color = false;
    float number = 0;
    uint32_t color = 0;
    static Sample of(float n) { return {false, n, 0}; }
    static Sample of_color(uint32_t c) { return {true, 0, c}; }
    // The number, with a colour counting as 0.
    float as_number() const { return is_color ? 0.0f : number; }
    bool operator==(const Sample&) const = default;
};

// A node id with the slot it was last found in, so repeated reads of one input are direct.
struct Handle {
    static constexpr uint32_t UNKNOWN = std::numeric_limits<uint32_t>::max();
    uint32_t id = 0;
    uint32_t hint = UNKNOWN;
};

namespace node {
struct Value {
    std::optional<driver::Running> running;
    float value = 0;
    float offset = 0;
    float velocity = 0;
    // Where the node's id stands in the graph's `running` list; `NOT_LISTED` while it is not there.
    static constexpr uint32_t NOT_LISTED = std::numeric_limits<uint32_t>::max();
    uint32_t listed = NOT_LISTED;
};
struct Interpolate {
    ops::Output output;
    // Tables made together answer numbers of one block they share (`output` is then empty): `count`
    // of them from `first` on.
    std::shared_ptr<const std::vector<float>> block;
    uint32_t first = 0;
    uint32_t count = 0;
    // Shared by the tables made together.
    std::shared_ptr<const std::vector<float>> input_range;
    Handle input;
    ops::Easing easing;
    ops::Extrapolate extrapolate_left = ops::Extrapolate::Clamp;
    ops::Extrapolate extrapolate_right = ops::Extrapolate::Clamp;
    bool sorted = false;
};
// A header snapping into place after scrolling: watched node and value tell whether the scroll
// that settled is still where it was.
struct Snap {
    bool started = false;
    double start = 0;
    float from = 0, to = 0;
    uint32_t watched = 0;
    float watched_value = 0;
    float last_input = 0;
    bool done = false;
};
struct DiffClamp {
    Handle input;
    std::optional<Snap> snap_state;
    float min = 0, max = 0;
    bool has_last = false;
    float last = 0;
    float value = 0;
    bool snap = false;
};
struct Operand {
    bool is_node = false;
    Handle node;
    float constant = 0;
};
struct Math {
    Operand a, b;
    ops::MathOp op = ops::MathOp::Add;
};
}  // namespace node

using Node = std::variant<node::Value, node::Interpolate, node::DiffClamp, node::Math>;

struct Slot {
    std::optional<Node> node;
    uint64_t tick = std::numeric_limits<uint64_t>::max();
    Sample cached;
    uint32_t id = 0;
    // The last walk of `take_changed` that reached the node.
    uint64_t walk = 0;
};

// The animation id of a driver nobody waits for: its end, stop or replacement reports nothing.
inline constexpr uint32_t UNREPORTED = 0;

// A completion of an animation a program started, with its exact finish time (seconds).
struct StepRecord {
    uint32_t id = 0;
    bool finished = false;
    double time = 0;
};

// Where an id's entry begins in a table of `size` entries (a power of two) probed in line.
inline size_t probe_home(uint32_t id, size_t size) {
    return size_t((uint64_t(id) * 0x9E3779B97F4A7C15ull) >> 32) & (size - 1);
}

// The slot of each node id, in a table probed in line from the id (a node made or dropped costs no
// allocation of its own), at most half full; a removal moves later entries of the run back, so no
// entry is ever marked gone.
class IdSlots {
public:
    const uint32_t* find(uint32_t id) const {
        if (m_entries.empty()) return nullptr;
        for (size_t at = home(id);; at = next(at)) {
            const Entry& e = m_entries[at];
            if (e.slot == FREE) return nullptr;
            if (e.id == id) return &e.slot;
        }
    }
    bool contains(uint32_t id) const { return find(id) != nullptr; }
    // The slot entry of `id`, made with `slot` when there is none; whether it was made.
    std::pair<uint32_t*, bool> try_emplace(uint32_t id, uint32_t slot);
    void erase(uint32_t id);
    void clear();
    size_t size() const { return m_size; }
    // The entries the table has room for, used or free.
    size_t capacity() const { return m_entries.size(); }
    // Calls `f(id, slot)` for every entry, in no particular order.
    template <typename F>
    void each(F&& f) const {
        for (const Entry& e : m_entries)
            if (e.slot != FREE) f(e.id, e.slot);
    }

private:
    static constexpr uint32_t FREE = std::numeric_limits<uint32_t>::max();
    struct Entry {
        uint32_t id = 0;
        uint32_t slot = FREE;
    };
    size_t home(uint32_t id) const { return probe_home(id, m_entries.size()); }
    size_t next(size_t at) const { return (at + 1) & (m_entries.size() - 1); }
    void grow();

    std::vector<Entry> m_entries;
    size_t m_size = 0;
};

// The derived nodes that read each id: one chain per id, in the order they were added, its links
// in one array and the chains' ends in a table probed in line from the id, so that the thousands
// of nodes a change makes cost no allocation each.
class ReaderIndex {
public:
    // Calls `f` with each reader of `input` (which it may update), in the order they were added.
    template <typename F>
    void each(uint32_t input, F&& f) {
        const Head* head = find(input);
        for (uint32_t at = head ? head->first : NONE; at != NONE; at = m_links[at].next) f(m_links[at].reader);
    }
    void add(uint32_t input, Handle reader);
    // Adds each reader of `list` to the readers of `input`, in its order.
    void add(uint32_t input, const std::vector<Handle>& list);
    void clear();
    // How many readers are listed, those since replaced or dropped included.
    size_t entries() const { return m_links.size(); }

private:
    static constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
    struct Link {
        Handle reader;
        uint32_t next = NONE;
    };
    // A chain's first and last links; a free entry has no first.
    struct Head {
        uint32_t input = 0;
        uint32_t first = NONE;
        uint32_t last = NONE;
    };
    size_t home(uint32_t input) const { return probe_home(input, m_heads.size()); }
    const Head* find(uint32_t input) const {
        if (m_heads.empty()) return nullptr;
        for (size_t at = home(input);; at = (at + 1) & (m_heads.size() - 1)) {
            const Head& h = m_heads[at];
            if (h.first == NONE) return nullptr;
            if (h.input == input) return &h;
        }
    }
    void grow();
    // Puts the chain of links `first` … `last` after the readers of `input`.
    void chain(uint32_t input, uint32_t first, uint32_t last);

    std::vector<Link> m_links;
    std::vector<Head> m_heads;
    size_t m_used = 0;
};

class Graph;
struct Step;

enum class Outcome : uint8_t { Running, Finished, Stopped };

// What advancing a step gives: its outcome and, once finished, when it finished.
struct Advance {
    Outcome outcome = Outcome::Running;
    double time = 0;
};

namespace step {
struct Animate {
    bool started = false;
    uint32_t internal = 0;
    ops::Driver driver;
    uint32_t node = 0;
};
struct Sequence {
    std::vector<Step> children;
    size_t current = 0;
    std::optional<double> child_start;
};
struct Child {
    Outcome status = Outcome::Running;
    double time = 0;
};
struct Parallel {
    std::vector<Step> children;
    std::vector<Child> status;
    bool stop_together = false;
    std::optional<double> start;
};
struct Delay {
    float ms = 0;
    std::optional<double> deadline;
};
struct Loop {
    std::optional<double> start;
    std::optional<std::vector<std::pair<uint32_t, float>>> snapshot;
    std::optional<uint32_t> iterations;
    ops::Composite child;
    std::unique_ptr<Step> current;
    uint32_t count = 0;
    bool reset = false;
};
}  // namespace step

// The running form of a composite.
struct Step {
    using Kind = std::variant<step::Animate, step::Sequence, step::Parallel, step::Delay, step::Loop>;
    Kind kind;

    static Step make(const ops::Composite& composite);
    Advance advance(Graph& graph, std::vector<Finished>& reports, double now, double start);
    void stop(Graph& graph, std::vector<Finished>& reports);
    bool endless() const;
    std::optional<double> deadline(const Graph& graph, double now) const;
};

// One composite in progress.
struct Program {
    std::optional<double> start;
    Step step;
    std::optional<float> frame_rate;
    uint32_t id = 0;
    uint32_t key = 0;
};

class Graph {
public:
    // Applies one operation; reports of animations it ends go to `reports`.
    void apply(const ops::AnimationOp& op, std::vector<Finished>& reports) { apply(op, nullptr, reports); }
    // The same for an operation held shared: the tables it makes read their outputs where the
    // operation holds them, keeping it alive, instead of a copy of their own.
    void apply(const std::shared_ptr<const AnimationOp>& op, std::vector<Finished>& reports) {
        if (op) apply(op->op, &op, reports);
    }
    // Makes room for `count` more nodes at once (a batch that makes thousands grows the slots once).
    void reserve(size_t count);
    // Advances every animation to `now` (seconds); true when any value node or snap changed.
    bool tick(std::vector<Finished>& reports, double now);
    // The node's current sample; the number 0 for an id that is not in the graph.
    Sample eval(uint32_t id);
    // The same, for a handle: its slot is tried first, and kept.
    Sample eval(Handle& handle) {
        uncacheable = false;
        const Sample s = read(handle, 0);
        uncacheable = false;
        return s;
    }
    // Sets a node's value at once, stopping its driver.
    void set(uint32_t id, std::vector<Finished>& reports, float value);
    // Starts a driver on a value node; false when the node is missing or derived.
    bool start(uint32_t id, uint32_t animation, ops::Driver driver, bool from_program,
               std::vector<Finished>& reports, double time);
    // Scrolling of the scroll-bound node ended: snaps headers; true when any snap started.
    bool settle(uint32_t id);
    std::optional<float> frame_rate() const;
    std::optional<double> deadline(double now) const;

    // Lookups.
    std::optional<uint32_t> find(Handle& handle) const {
        if (handle.hint < slots.size() && slots[handle.hint].node && slots[handle.hint].id == handle.id)
            return handle.hint;
        return find_again(handle);
    }
    std::optional<uint32_t> slot(uint32_t id) const;
    Node* node_mut(uint32_t id);
    const Node* node(uint32_t id) const;
    node::Value* value_node(uint32_t id);
    // Puts a node under `id`: in its slot when the id exists, else in a free or new slot.
    void insert(uint32_t id, Node&& node);
    // Steps one node's driver; (changed, done).
    std::pair<bool, bool> step_node(uint32_t id, std::vector<Finished>& reports, double now) {
        return step_value(id, value_node(id), reports, now);
    }
    // Whether node `a` reads node `b`, directly or through other nodes.
    bool depends(uint32_t a, uint32_t b, uint32_t depth = 0);
    Sample compute(uint32_t slot, uint32_t depth);
    // Stops a node's driver (reported not finished); true when one ran.
    bool stop_node(uint32_t id, std::vector<Finished>& reports);
    // Moves the reports of internal animations into `finished_steps`, keeping the others' order.
    void move_internal(std::vector<Finished>& reports);
    uint32_t take_internal_id();
    size_t live() const { return ids.size(); }
    // The ids whose value may have changed since the last call, each once: the nodes changed
    // directly (set, stepped, made, dropped) and every node that reads one of them, however deep.
    // After more changes than the graph has nodes between two calls it answers every live id.
    std::vector<uint32_t> take_changed();
    // The walk the last `take_changed` answered: answers under one number hold the same ids; 0 for
    // an answer no walk gave (nothing changed, or every live id).
    uint64_t last_walk() const { return m_answered; }
    // Takes the changes since the last `take_changed` when they reach exactly the ids walk `walk`
    // answered: the same ids changed directly, in the same order, and no node made, made again or
    // dropped since. Answers false, taking nothing, otherwise.
    bool take_changed_again(uint64_t walk);
    // Takes the changes since the last `take_changed` without walking them, for a caller that
    // needs none of the ids they reach.
    void drop_changed() {
        touched.clear();
        m_touched_slots.clear();
        touched_all = false;
        m_answered = 0;
    }

    std::vector<Slot> slots;
    std::vector<uint32_t> free;
    IdSlots ids;
    std::vector<uint32_t> running;
    std::vector<Program> programs;
    std::vector<StepRecord> finished_steps;
    std::vector<uint32_t> started;
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, float>>> snapshots;
    std::vector<uint32_t> snaps;
    uint64_t ticks = 0;
    uint32_t next_internal_id = INTERNAL_IDS;
    bool uncacheable = false;
    // Ids changed directly since the last `take_changed`.
    std::vector<uint32_t> touched;
    bool touched_all = false;
    uint64_t walks = 0;
    // The derived nodes that read each id, the id present or not, each with the slot it was put in
    // (checked before use: slots move when the table is compacted); entries of nodes since replaced
    // or dropped stay until the index is rebuilt, and are checked when walked.
    ReaderIndex readers;
    size_t stale_readers = 0;

private:
    // Counts the nodes made, made again and dropped: a walk's answer holds while it stays.
    uint64_t m_shape = 0;
    // The last walk: the ids changed directly it started from, the graph's shape then, its number
    // and its answer.
    std::vector<uint32_t> m_walked_from;
    uint64_t m_walked_shape = 0;
    uint64_t m_walked = 0;
    std::vector<uint32_t> m_walk_answer;
    uint64_t m_answered = 0;
    // The ids without a node a walk has seen (those dropped since the last), kept between walks so
    // that the thousands a change drops cost no allocation each.
    IdSlots m_gone;

    // The segment last found of a sorted input range (kept alive, so that its address names it) and
    // the part of it the input lies at: the many tables made together over one range read one input,
    // and find the same one in a tick.
    struct Found {
        std::shared_ptr<const std::vector<float>> range;
        size_t count = 0;
        float at = 0;
        size_t segment = 0;
        float along = 0;
    } m_found;

    // The input range the last tables were made over: the tables of the operations that follow with
    // the same range share it (so that finding the input's segment once serves them all).
    std::shared_ptr<const std::vector<float>> m_last_range;
    // The tables of an operation that join their input's readers together (kept between operations).
    std::vector<Handle> m_joining;
    // The curve the drivers stepped last eased: the values of one move, started together on one
    // timing, ease it once a frame.
    driver::EaseMemo m_eased;
    // The slot of each entry of `touched` when it was touched (`Handle::UNKNOWN` when not at hand),
    // checked before use; ignored unless it lists as many.
    std::vector<uint32_t> m_touched_slots;
    // The slot each entry of `running` was last found in, by its place in the list (checked before
    // use, and found again when the list or the slots moved).
    std::vector<uint32_t> m_running_slots;

    // A slot for a new id: the last one freed, or a new one at the end.
    uint32_t take_slot();
    void apply(const ops::AnimationOp& op, const std::shared_ptr<const AnimationOp>* owner,
               std::vector<Finished>& reports);
    void touch(uint32_t id) { touch(id, Handle::UNKNOWN); }
    // The same for a node whose slot is at hand.
    void touch(uint32_t id, uint32_t slot);
    void add_readers(uint32_t id, uint32_t slot, const Node& n);
    void rebuild_readers();
    Sample read(Handle& input, uint32_t depth) {
        if (depth > MAX_READ_DEPTH) return too_deep();
        auto s = find(input);
        if (!s) return Sample::of(0);
        // A node computed in this tick answers what it answered.
        if (slots[*s].tick == ticks) return slots[*s].cached;
        return compute(*s, depth);
    }
    Sample too_deep();
    std::optional<uint32_t> find_again(Handle& handle) const;
    float read_number(Handle& input, uint32_t depth) { return read(input, depth).as_number(); }
    void drop(uint32_t id, std::vector<Finished>& reports);
    // Puts a value node's id into `running` once, or takes it out, in constant time.
    void list(uint32_t id, node::Value& v);
    void unlist(uint32_t id, node::Value* v);
    void compact();
    std::pair<bool, bool> step_value(uint32_t id, node::Value* v, std::vector<Finished>& reports, double now,
                                     uint32_t slot = Handle::UNKNOWN);
    // The value node of the `at`th running id, through the slot it was last found in.
    node::Value* running_value(size_t at);
    void run_programs(std::vector<Finished>& reports, double now, bool& changed);
    bool step_snaps(double now);
};

}  // namespace kiv_core::animation::graph
