#pragma once
// The script module "kiv/animated": animated values whose frames the engine computes. Scripts build
// a graph of nodes (values, arithmetic, interpolations, difference clamps) and describe animations
// (drivers, keyframes, sequences, parallel groups, loops, staggers, motions); every step that
// changes the engine's graph is written as an operation record, decoded by the protocol's animation
// decoder and queued as `Op::Animation`. The engine answers with finish notices, which settle the
// promises and call the callbacks waiting for them.
//
// Everything runs on the engine thread inside script turns; the per-VM record lives in the VM state
// and finalizers reach it through the runtime.

#include "kiv-core/cell/borrow_cell.h"
#include "kiv-core/animation/finished.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/ops/op.h"
#include "kiv-js/web/js.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_js::animated {

using web::js::Result;
using web::js::V;
namespace aops = kiv_core::animation::ops;

// A table that is borrowed for one short step at a time; a nested borrow is a fault of this module.
template <typename T>
using Guarded = kiv_core::cell::BorrowCell<T>;

// The opaque data of every `AnimatedNode` object.
struct NodeData {
    // Set on an interned derived node: the key of its entry in the derived cache.
    std::optional<uint64_t> key;
    // The nodes this node reads, alive as long as it is.
    std::vector<V> inputs;
    uint32_t id = 0;
};

// The opaque data of a `CompositeAnimation` object.
struct CompositeData {
    // Every node the composite drives or reads.
    std::vector<V> nodes;
    // The description sent at each start.
    V config;
    uint32_t id = 0;
    // The token of the current run; 0 when idle.
    uint32_t running = 0;
};

// One wait for a finish notice.
struct End {
    enum Mode : uint8_t { Finish = 0, Stopped = 1, Read = 2 };
    V resolve;
    V callback;
    uint32_t composite = 0;
    uint8_t mode = Finish;
};

// One interned derived node: its operation with id 0, its id and its object (not counted: the
// node's finalizer takes the entry out).
struct Derived {
    aops::AnimationOp op;
    uint32_t id = 0;
    JSValue node = JS_UNDEFINED;
};

// The per-VM record.
struct Animations {
    V node_proto;
    V value_proto;
    V composite_proto;
    Guarded<std::unordered_map<uint32_t, End>> ends{"the animated values' ends"};
    Guarded<std::unordered_map<uint32_t, CompositeData*>> composites{"the animated values' composites"};
    Guarded<std::unordered_map<uint64_t, std::vector<Derived>>> derived{"the animated values' derived cache"};
    bool classes_ready = false;
    uint32_t node_class = 0;
    uint32_t composite_class = 0;
    uint32_t next_node = 2;
    uint32_t next_token = 2;
    uint32_t next_composite = 2;

    // At engine stop: lets go of the prototypes and every wait (pending promises never settle),
    // forgets the composites and the derived cache.
    void free_all(JSContext* ctx);
};

// The record of the context's VM, made on first use; none once the VM state is gone.
Animations* animations_of(JSContext* ctx);

// --- nodes and operations ---

// The id of an animated node object (a value or a derived node); none for anything else.
std::optional<uint32_t> node_id(JSContext* ctx, JSValueConst value);
// Whether the value is a composite animation object.
CompositeData* composite_data(JSContext* ctx, JSValueConst value);

// Decodes an operation record and queues it.
Result<void> queue(JSContext* ctx, std::vector<V> record);
// Queues an engine operation under the change limit; over it, the application is stopped.
Result<void> push_op(JSContext* ctx, kiv_core::ops::Op op);
// Queues a decoded animation operation as `Op::Animation`.
Result<void> push(JSContext* ctx, aops::AnimationOp op);
// A script number for an id or token.
V number(JSContext* ctx, double value);

Result<V> new_value(JSContext* ctx, double initial);
// Starts a timing driver with a cubic Bézier easing on a value and drops the start promise.
void run_timing(JSContext* ctx, JSValueConst value, float x1, float y1, float x2, float y2, double to,
                double duration_ms);
// The arithmetic node `left` `op` `right` ("add", "sub", "mul", "div", "mod").
Result<V> math(JSContext* ctx, std::string_view op, JSValueConst left, JSValueConst right);
// A composite animation of the description over the nodes.
Result<V> composite(JSContext* ctx, V description, std::vector<V> nodes);
// Starts a composite run; the promise of its end.
Result<V> start_composite(JSContext* ctx, JSValueConst composite, JSValueConst callback);

// What a finish notice found: whether a wait was there, and what its callback threw.
struct Outcome {
    bool found = false;
    std::optional<V> exception;
};
Outcome finished(JSContext* ctx, const kiv_core::animation::graph::Finished& notice);

// A fresh object with the own enumerable properties of `source` (nothing for a non-object).
Result<V> copy_object(JSContext* ctx, JSValueConst source);
// Copies the own enumerable properties of `source` onto `target`.
Result<void> copy_into(JSContext* ctx, JSValueConst target, JSValueConst source);

// --- the module's exports ---

JSValue make_animated_node(JSContext* ctx);
JSValue make_animated_value(JSContext* ctx);
JSValue create_animated_value(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue make_animated(JSContext* ctx);
// The "Easing" export.
JSValue make_easing(JSContext* ctx);
// "createMotion", "motions" and "LayoutAnimation".
JSValue create_motion(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue make_motions(JSContext* ctx);
JSValue make_layout_animation(JSContext* ctx);

// Easing helpers the object is made of.
Result<V> easing(JSContext* ctx);
Result<V> easing_mode(JSContext* ctx, JSValueConst e, uint8_t mode);
Result<V> easing_sample(JSContext* ctx, JSValueConst e, JSValueConst count);
// The most values a sampling returns.
inline constexpr uint32_t max_samples = 3'600;

// The motion composite of a motion object for a description and options.
Result<V> motion_composite(JSContext* ctx, JSValueConst motion, JSValueConst description, JSValueConst options);
// Queues the layout animation of the next layout change; schedules the callback after its duration.
Result<void> configure_next(JSContext* ctx, JSValueConst config, JSValueConst callback);

}  // namespace kiv_js::animated
