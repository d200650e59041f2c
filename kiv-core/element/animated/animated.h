#pragma once
// Handles on the engine's animation graph: a value a component sets and animates, nodes derived
// from other nodes by interpolation or arithmetic, and composed animations over such values. The
// handles only queue operations for the graph on the executor; an answer a caller may await is
// always filled, also when the operation cannot be sent (the handle's owner or the executor is
// gone), so that no task waits forever.

#include "kiv-core/animation/motion.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/element/animated/node.h"
#include "kiv-core/element/animated/spring.h"
#include "kiv-core/element/animated/timing.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/task/executor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv_core::element::animated {

namespace aops = kiv_core::animation::ops;

// The executor actions this module queues: a graph operation, a graph operation whose completion
// the graph reports into a cell, and a read of a value's current number.
namespace op {
struct Animate {
    aops::AnimationOp op;
};
struct AnimateThen {
    aops::AnimationOp op;
    std::shared_ptr<task::Output<bool>> done;
};
struct ReadValue {
    uint32_t id;
    std::shared_ptr<task::Output<float>> cell;
};
}  // namespace op

// The next graph id of an executor: 2·n + 1, so ids are odd, unique per executor and never 0.
uint32_t next_id(task::Executor& executor);
// A number naming the executor among those whose animated values this process made: never 0,
// and the same for every node of one executor.
uint32_t executor_tag(task::Executor& executor);

// How an interpolation eases and what it does outside its input range.
struct Interpolation {
    aops::Easing easing = aops::easing::Linear{};
    aops::Extrapolate left = aops::Extrapolate::Clamp;
    aops::Extrapolate right = aops::Extrapolate::Clamp;
};

struct TableRun;

// A node derived from another (or a value, seen as a node). The node lives while the owner that
// was current when the handle was made lives; a handle whose owner is gone refers to nothing. The
// handle's row holds its node, or (for values made together) the run of nodes its id is one of.
class AnimatedNode {
public:
    AnimatedNode() = default;
    // `executor` is the tag of the executor the id belongs to (`executor_tag`), 0 when unknown.
    AnimatedNode(reactive::Kept<LiveNode> node, uint32_t id, uint32_t executor = 0)
        : m_node(node), m_id(id), m_executor(executor) {}

    uint32_t id() const { return m_id; }
    // The tag of the executor the node's id belongs to: equal tags, one executor (0: unknown).
    uint32_t executor_tag() const { return m_executor; }
    reactive::Handle handle() const { return m_node.handle(); }
    // The node behind the handle while its owner lives.
    std::optional<LiveNode> live() const;

    // Numeric output, linear easing, clamped on both sides.
    AnimatedNode interpolate(std::span<const float> input, std::span<const float> output) const;
    AnimatedNode interpolate_with(std::span<const float> input, aops::Output output,
                                  const Interpolation& settings) const;
    // With a dark output, used instead when the appearance is dark at this moment.
    AnimatedNode interpolate_derived(std::span<const float> input, aops::Output output,
                                     std::optional<aops::Output> dark, const Interpolation& settings) const;
    // Arithmetic on this node's value with a constant or another node.
    AnimatedNode math(aops::MathOp op, float constant) const;
    AnimatedNode math(aops::MathOp op, const AnimatedNode& operand) const;

    bool operator==(const AnimatedNode& o) const {
        return m_id == o.m_id && m_node.handle() == o.m_node.handle();
    }

private:
    friend class Tables;
    // The open tables this node is one of, if any.
    std::shared_ptr<TableRun> open_run() const;
    // The closed tables this node is one of, if any.
    std::shared_ptr<TableRun> closed_run() const;
    // The open tables the handle's row holds, if any, looked at in place.
    TableRun* open_run_in_place() const;
    // The closed tables the handle's row holds, if any, looked at in place.
    const TableRun* closed_run_in_place() const;
    // Arithmetic joining the open tables of this node or of `operand`; none when neither is in one.
    std::optional<AnimatedNode> join(aops::MathOp op, const AnimatedNode* operand, float constant) const;

    reactive::Kept<LiveNode> m_node;
    uint32_t m_id = 0;
    uint32_t m_executor = 0;
};

// Interpolation tables of one node over one input range (linear, clamped on both sides), made
// together with the arithmetic done on them while they are open: one graph operation makes them
// all, and one removes them all once no handle on any of them is left. The nodes are kept, as one
// run, by one reactive row of the owner that was current when the tables were opened (as a derived
// node is kept by its owner's row) and by every handle on a node of the run taken from its row (a
// drawing's slot, a node derived from one later): they live and go together. Arithmetic on a node
// of the run while the tables are open (`math` with either side in the run, the other a constant,
// a node of the run or any other node) joins the run; after `close` it derives a node as always.
// A table whose outputs are, bit for bit, those of one of closed tables of the same input and
// range, whose owner still lives, is that table, on a handle of the owner current when it is asked
// for, which keeps the other run while that owner lives.
class Tables {
public:
    Tables() = default;
    // Opens tables of `input` over `range`, under the current owner; none (every table an empty
    // node) when the input is gone.
    Tables(const AnimatedNode& input, std::span<const float> range);
    Tables(Tables&& other) noexcept;
    Tables& operator=(Tables&& other) noexcept;
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    // Closes the tables.
    ~Tables();

    // A new table with one output per point of the range (missing outputs repeat the last one).
    AnimatedNode table(std::span<const float> outputs);
    // The key the table of `outputs` is looked for by among the shared ones, with its place there
    // fetched ahead: a shape that makes many tables at once asks for each before making any, so
    // that their look-ups wait on memory together rather than one after another. 0 when closed.
    uint64_t look_ahead(std::span<const float> outputs) const;
    // As `table(outputs)`, with the key `look_ahead` gave for the same outputs on these tables.
    AnimatedNode table(std::span<const float> outputs, uint64_t key);
    // Sends what was made since the last send, and ends the joining of arithmetic.
    void close();

private:
    // The table of outputs already of the range's length, found among the shared ones by `key`.
    AnimatedNode table_of(std::span<const float> own, uint64_t key);

    std::shared_ptr<TableRun> m_run;
    // The executor and its animated values' state while the tables are open: each table takes its
    // id without looking them up.
    std::shared_ptr<task::Executor> m_executor;
    std::shared_ptr<void> m_state;
    reactive::Handle m_row;
    uint32_t m_tag = 0;
};

class AnimatedValue {
public:
    AnimatedValue() = default;
    // Queues the value's creation on `executor`; the node lives as long as the current owner.
    static AnimatedValue make(const std::shared_ptr<task::Executor>& executor, float initial);
    // Makes one value per initial number into `out` (of the same length), as `make` does each,
    // with one creation queued for all of them and one reactive row keeping them: the values live
    // and go together.
    static void make_many(const std::shared_ptr<task::Executor>& executor, std::span<const float> initial,
                          std::span<AnimatedValue> out);

    uint32_t id() const { return m_node.id(); }
    std::optional<LiveNode> live() const { return m_node.live(); }
    // The value seen as a node, to derive from or to bind.
    const AnimatedNode& node() const { return m_node; }

    void set(float value) const;
    void stop() const;
    // Starts `driver`; the answer is false at once when the start cannot be sent.
    task::Answer<bool> start(aops::Driver driver) const;
    task::Answer<bool> timing(aops::Easing easing, float target, float duration_ms) const;
    task::Answer<bool> timing_with(const Timing& timing, float target) const;
    task::Answer<bool> spring(const Spring& spring, float target) const;
    // Moves from where the value is to `target` over `timing`, with no answer: for the many values
    // of one move that a single awaited animation already times.
    void glide(const Timing& timing, float target) const;
    // The current number; NaN at once when the read cannot be sent.
    task::Answer<float> value() const;

    AnimatedNode interpolate(std::span<const float> input, std::span<const float> output) const {
        return m_node.interpolate(input, output);
    }
    AnimatedNode interpolate_with(std::span<const float> input, aops::Output output,
                                  const Interpolation& settings) const {
        return m_node.interpolate_with(input, std::move(output), settings);
    }

    bool operator==(const AnimatedValue&) const = default;

private:
    AnimatedNode m_node;
};

// The values of one move gathered to glide together: each from where it is to its own target over
// one timing, sent to the graph as a single operation however many values move (one `glide` each
// would queue, apply, commit and start every value on its own). The values go to the executor
// their nodes belong to, one operation per executor, known by the tag each value carries: only
// the first value of an executor is looked up. A value whose owner is gone is passed over by the
// graph once its node is dropped there; a value made together with others keeps its node while any
// node of its run is still held elsewhere (a derived node of a sibling), and then glides unseen for
// the timing's length. One no executor can be found for is passed over at once.
class Glides {
public:
    void add(const AnimatedValue& value, float target);
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    // Room for this many values of the first executor.
    void reserve(size_t values) {
        m_reserve = values;
        if (!m_batches.empty()) m_batches.front().targets.reserve(values);
    }
    // Sends the batch (nothing for values whose executor is gone) and empties it.
    void send(const Timing& timing);

private:
    struct Batch {
        uint32_t tag = 0;
        std::weak_ptr<task::Executor> executor;
        std::vector<std::pair<uint32_t, float>> targets;
    };
    std::vector<Batch> m_batches;
    size_t m_current = 0;  // the batch of the last value added
    size_t m_size = 0;
    size_t m_reserve = 0;
};

// How the animations of a group run.
enum class GroupKind : uint8_t { Sequence, Parallel, ParallelStopTogether };

// The executor link and graph id of an animation (0 until its first start); dropping a `Run`
// with an id releases that id in the graph.
struct Run {
    std::weak_ptr<task::Executor> executor;
    uint32_t id = 0;

    Run() = default;
    explicit Run(std::weak_ptr<task::Executor> link) : executor(std::move(link)) {}
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

// A composed animation: its description, the values it drives (kept alive while it exists) and
// its runs. Copies share one animation.
class Animation {
public:
    Animation(aops::Composite composite, std::vector<LiveNode> nodes);
    // A pause of `ms` milliseconds, driving nothing.
    static Animation delay(float ms);
    // The keyframe motion of `target`, driving it while it lives.
    static Animation keyframes(const AnimatedNode& target,
                               const std::vector<animation::motion::Keyframe>& frames,
                               const animation::motion::MotionTiming& options);
    // The animations' composites under one group, driving each of their nodes once.
    static Animation group(std::vector<Animation> animations, GroupKind kind);

    // Stops the run in progress and starts a new one. Without nodes the answer is true at once;
    // when the executor is gone it is false at once.
    task::Answer<bool> start() const;
    void stop() const;
    // The composite and nodes: taken out when this is the last handle (its id is released),
    // copied when the animation is shared.
    std::pair<aops::Composite, std::vector<LiveNode>> into_parts() &&;

    uint32_t animation_id() const;
    uint32_t current_run() const;
    const aops::Composite& composite() const;
    const std::vector<LiveNode>& nodes() const;

private:
    struct Composed;
    std::shared_ptr<Composed> m_composed;
};

// How many shared derivations an executor keeps (for tests of pruning).
size_t derived_entries(task::Executor& executor);

}  // namespace kiv_core::element::animated
