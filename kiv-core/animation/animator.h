#pragma once
// The platform side's one animation object, owned by a surface on the main thread. It owns the
// animation graph, collects the graph's completion reports for the engine, and keeps the bindings
// that connect animated nodes to native views: which view properties follow which nodes, which
// nodes a scroll view's offset and overscroll pull drive, and which nodes pan, pinch and rotate
// gestures drive. It sees every mount item of a batch before the mounter does.

#include "kiv-core/animation/graph.h"
#include "kiv-core/mount/item.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::animation::animator {

// One view property bound to a graph value: its kind, the transform function it drives, its key
// (uniform slot or component property) and the node whose value drives it, with the graph slot that
// node was last found in (so that writing the value out frame after frame looks nothing up).
struct Binding {
    uint8_t kind = 0;
    uint8_t component = 0;
    uint16_t slot = 0;
    uint32_t value = 0;
    mutable uint32_t hint = graph::Handle::UNKNOWN;
    bool operator==(const Binding& o) const {
        return kind == o.kind && component == o.component && slot == o.slot && value == o.value;
    }
};

using Bindings = std::unordered_map<uint32_t, std::vector<Binding>>;
using ComponentNames = std::unordered_map<uint32_t, std::vector<std::shared_ptr<const std::string>>>;

// The nodes a view's gestures drive, and their values when the gesture began.
struct Gestures {
    std::optional<uint32_t> pan_x, pan_y, scale, rotation;
    float start_x = 0, start_y = 0, start_scale = 0, start_rotation = 0;
};

class Animator {
public:
    // Reacts to the animation-related mount items; every other item is ignored.
    void apply(const mount::MountItem& item);
    // How many graph nodes the items of a batch make, as many at once (tables, values).
    static size_t nodes_made(const std::vector<mount::MountItem>& items);
    // Makes room at once for the `made` graph nodes of a batch (`nodes_made`), before it is applied.
    void reserve(size_t made) {
        // A few nodes come one by one: the graph's own growth serves them.
        if (made >= 1024) graph.reserve(made);
    }
    // Advances the running animations to a frame time (media seconds); true when a value changed.
    bool tick(double now);
    // Whether anything runs: drivers, programs or snaps.
    bool running() const;

    // A node's current number: 0 when it is missing or a colour.
    float value(uint32_t node);
    graph::Sample eval(uint32_t node) { return graph.eval(node); }
    // The value a binding reads, found through the slot it was last found in.
    graph::Sample eval(const Binding& binding) {
        graph::Handle handle{binding.value, binding.hint};
        const graph::Sample s = graph.eval(handle);
        binding.hint = handle.hint;
        return s;
    }
    std::optional<float> frame_rate() const { return graph.frame_rate(); }
    std::optional<double> deadline(double now) const { return graph.deadline(now); }
    // The reports collected since the last call, in order.
    std::vector<graph::Finished> take_finished() { return std::exchange(finished, {}); }

    // Scroll views feed their offsets, overscroll pulls and scroll ends in; true when a bound value
    // changed (or, for a scroll end, when headers now snap and need frames).
    bool scrolled(uint32_t view, float x, float y);
    bool pulled(uint32_t view, float distance);
    bool scroll_ended(uint32_t view);

    // Gestures set their nodes absolutely, from the values the nodes had when the gesture began.
    void pan_began(uint32_t view);
    void pan_moved(uint32_t view, float dx, float dy);
    std::pair<std::optional<float>, std::optional<float>> pan_values(uint32_t view);
    void transform_began(uint32_t view, bool rotation);
    void transform_moved(uint32_t view, bool rotation, float amount);

    // A native component's animatable property names, by key.
    void set_component_names(uint32_t view, std::vector<std::shared_ptr<const std::string>> names);
    // A view's record list, of which only each record's kind is read (0 none).
    void set_records(uint32_t view, const std::vector<uint32_t>& kinds);
    // Forgets every binding of a view that went.
    void forget(uint32_t view);
    // The views whose written values may be out of date, each once: views made, bound again or
    // given a drawing, shader layer or native component since the last call, and views bound to a
    // graph value that may have changed since.
    std::vector<uint32_t> take_writes();

    graph::Graph graph;
    std::vector<graph::Finished> finished;
    std::vector<uint32_t> listed_views;
    Bindings prop_bindings;
    std::unordered_map<uint32_t, Gestures> gestures;
    std::unordered_map<uint32_t, std::pair<uint32_t, bool>> scroll_bindings;
    std::unordered_map<uint32_t, uint32_t> pull_bindings;
    ComponentNames component_names;

private:
    void index_bindings(uint32_t view, const std::vector<Binding>& list);
    void unindex_bindings(uint32_t view);
    void mark(uint32_t view);
    float raw_value(std::optional<uint32_t> node, float otherwise);

    // The views bound to each graph value; entries of views bound again or gone stay until the
    // index is rebuilt (a write of a view too many costs only its time).
    // Kept as (value, view) pairs, sorted up to `m_bound_sorted` (those added since are sorted in
    // when next looked up).
    std::vector<std::pair<uint32_t, uint32_t>> m_bound;
    size_t m_bound_sorted = 0;
    size_t m_bound_entries = 0;
    size_t m_stale_bound = 0;
    std::vector<uint32_t> m_marked;
    // Counts the changes of `prop_bindings`: views bound, bound again and gone.
    uint64_t m_bindings_changed = 0;
    // The views the changes of graph walk `m_reached_walk` reached, sorted, while the bindings stay
    // as they were at `m_reached_bindings`.
    std::vector<uint32_t> m_reached;
    uint64_t m_reached_walk = 0;
    uint64_t m_reached_bindings = 0;
    bool m_marked_all = false;
    void set(std::optional<uint32_t> node, float value);
};

}  // namespace kiv_core::animation::animator
