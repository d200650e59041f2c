#include "kiv-js/animated/animated.h"

#include "kiv-core/animation/driver.h"
#include "kiv-core/ops/op.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/protocol/animation.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/scheduler/scheduler.h"
#include "kiv-js/state/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace kiv_js::animated {

namespace js = kiv_js::web::js;

namespace {

// Class ids are process-wide; each runtime registers the classes on first use.
JSClassID g_node_class = 0;
JSClassID g_composite_class = 0;

// --- garbage collector hooks ---

void node_finalize(JSRuntime* rt, JSValue value) {
    std::unique_ptr<NodeData> data(static_cast<NodeData*>(JS_GetOpaque(value, g_node_class)));
    if (!data) return;
    state::State* st = state::of_runtime(rt);
    if (!st || !st->animations) return;
    if (st->dom)
        st->dom->queue_animation_release(std::make_shared<const kiv_core::animation::AnimationOp>(
            kiv_core::animation::AnimationOp{aops::op::DropNode{data->id}}));
    if (!data->key) return;
    auto cache = st->animations->derived.borrow();
    auto found = cache->find(*data->key);
    if (found == cache->end()) return;
    std::erase_if(found->second, [&](const Derived& d) { return d.id == data->id; });
    if (found->second.empty()) cache->erase(found);
}

void node_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    auto* data = static_cast<NodeData*>(JS_GetOpaque(value, g_node_class));
    if (!data) return;
    for (const V& input : data->inputs) JS_MarkValue(rt, input.get(), mark);
}

void composite_finalize(JSRuntime* rt, JSValue value) {
    std::unique_ptr<CompositeData> data(static_cast<CompositeData*>(JS_GetOpaque(value, g_composite_class)));
    if (!data) return;
    state::State* st = state::of_runtime(rt);
    if (!st || !st->animations) return;
    if (st->dom)
        st->dom->queue_animation_release(std::make_shared<const kiv_core::animation::AnimationOp>(
            kiv_core::animation::AnimationOp{aops::op::ReleaseComposite{data->id}}));
    st->animations->composites.borrow()->erase(data->id);
}

void composite_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    auto* data = static_cast<CompositeData*>(JS_GetOpaque(value, g_composite_class));
    if (!data) return;
    for (const V& node : data->nodes) JS_MarkValue(rt, node.get(), mark);
    JS_MarkValue(rt, data->config.get(), mark);
}

void register_classes(JSRuntime* rt) {
    if (g_node_class == 0) {
        JS_NewClassID(&g_node_class);
        JS_NewClassID(&g_composite_class);
    }
    if (!JS_IsRegisteredClass(rt, g_node_class)) {
        JSClassDef def{};
        def.class_name = "AnimatedNode";
        def.finalizer = node_finalize;
        def.gc_mark = node_mark;
        JS_NewClass(rt, g_node_class, &def);
    }
    if (!JS_IsRegisteredClass(rt, g_composite_class)) {
        JSClassDef def{};
        def.class_name = "CompositeAnimation";
        def.finalizer = composite_finalize;
        def.gc_mark = composite_mark;
        JS_NewClass(rt, g_composite_class, &def);
    }
}

// --- small helpers ---

JSValue out(JSContext*, Result<V> result) { return result ? result->release() : JS_EXCEPTION; }
// Failures of the promise-returning methods come back as a rejected promise.
JSValue out_promise(JSContext* ctx, Result<V> result) { return js::rejecting(ctx, out(ctx, std::move(result))); }

V dup(JSContext* ctx, JSValueConst value) { return V::dup(ctx, value); }

Result<void> set(JSContext* ctx, JSValueConst object, std::string_view name, V value) {
    if (!js::define_property(ctx, object, name, std::move(value), true)) return js::thrown();
    return {};
}

Result<V> string_value(JSContext* ctx, std::string_view text) { return js::string(ctx, text); }

Result<V> new_object(JSContext* ctx) {
    V object = V::take(ctx, JS_NewObject(ctx));
    if (object.is_exception()) return js::thrown();
    return object;
}

// Reads a property of a value that may not be an object (undefined then).
Result<V> property(JSContext* ctx, JSValueConst object, const char* name) {
    if (!JS_IsObject(object)) return V();
    V value = V::take(ctx, JS_GetPropertyStr(ctx, object, name));
    if (value.is_exception()) return js::thrown();
    return value;
}

bool add_method(JSContext* ctx, JSValueConst object, const char* name, JSCFunction* body, int length) {
    JSValue function = JS_NewCFunction2(ctx, body, name, length, JS_CFUNC_generic, 0);
    if (JS_IsException(function)) return false;
    return JS_DefinePropertyValueStr(ctx, object, name, function, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
}

web::js::Throw not_a_node(JSContext* ctx) { return js::type_error(ctx, "not an animated node"); }

uint32_t take_token(Animations& a) {
    const uint32_t token = a.next_token;
    a.next_token += 2;
    return token;
}

// The classes and prototypes, made on first use.
Result<Animations*> ready(JSContext* ctx);

// --- interning of derived nodes ---

// FNV-1a over the fields of a derived operation; floats by their bits with -0 as +0.
class KeyHasher {
public:
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            m_hash ^= (v >> (8 * i)) & 0xFF;
            m_hash *= 1099511628211ull;
        }
    }
    void f32(float v) {
        if (v == 0) v = 0.0f;
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void easing(const aops::Easing& e) {
        u32(uint32_t(e.index()));
        if (const auto* b = std::get_if<aops::easing::Bezier>(&e)) {
            f32(b->x1), f32(b->y1), f32(b->x2), f32(b->y2);
        } else if (const auto* c = std::get_if<aops::easing::Curve>(&e)) {
            u32(uint32_t(c->curve.index()));
            u32(uint32_t(c->mode));
            if (const auto* p = std::get_if<aops::curve::Poly>(&c->curve)) f32(p->n);
            if (const auto* p = std::get_if<aops::curve::Elastic>(&c->curve)) f32(p->bounciness);
            if (const auto* p = std::get_if<aops::curve::Back>(&c->curve)) f32(p->s);
        } else if (const auto* s = std::get_if<aops::easing::Steps>(&e)) {
            u32(s->count);
            u32(uint32_t(s->position));
        }
    }
    void operand(const aops::Operand& o) {
        u32(uint32_t(o.kind));
        u32(o.node);
        f32(o.constant);
    }
    void op(const aops::AnimationOp& op) {
        u32(uint32_t(op.index()));
        if (const auto* i = std::get_if<aops::op::CreateInterpolate>(&op)) {
            u32(uint32_t(i->output.index()));
            if (const auto* numbers = std::get_if<std::vector<float>>(&i->output)) {
                u32(uint32_t(numbers->size()));
                for (float n : *numbers) f32(n);
            } else {
                const auto& colours = std::get<std::vector<aops::Rgba8>>(i->output);
                u32(uint32_t(colours.size()));
                for (const auto& c : colours) u32(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24);
            }
            u32(uint32_t(i->input_range.size()));
            for (float n : i->input_range) f32(n);
            easing(i->easing);
            u32(i->input);
            u32(uint32_t(i->left));
            u32(uint32_t(i->right));
        } else if (const auto* c = std::get_if<aops::op::CreateDiffClamp>(&op)) {
            u32(c->input);
            f32(c->min);
            f32(c->max);
            u32(c->snap ? 1 : 0);
        } else if (const auto* m = std::get_if<aops::op::CreateMath>(&op)) {
            operand(m->a);
            operand(m->b);
            u32(uint32_t(m->op));
        }
    }
    uint64_t value() const { return m_hash; }

private:
    uint64_t m_hash = 1469598103934665603ull;
};

void set_node_id(aops::AnimationOp& op, uint32_t id) {
    if (auto* i = std::get_if<aops::op::CreateInterpolate>(&op)) i->node = id;
    if (auto* c = std::get_if<aops::op::CreateDiffClamp>(&op)) c->node = id;
    if (auto* m = std::get_if<aops::op::CreateMath>(&op)) m->node = id;
}

Result<V> new_node(JSContext* ctx, bool value, std::vector<V> inputs) {
    auto a = ready(ctx);
    if (!a) return js::thrown();
    const uint32_t id = (*a)->next_node;
    (*a)->next_node += 2;
    auto data = std::make_unique<NodeData>();
    data->inputs = std::move(inputs);
    data->id = id;
    V object = V::take(ctx, JS_NewObjectProtoClass(ctx, value ? (*a)->value_proto.get() : (*a)->node_proto.get(),
                                                   g_node_class));
    if (object.is_exception()) return js::thrown();
    JS_SetOpaque(object.get(), data.release());
    if (JS_DefinePropertyValueStr(ctx, object.get(), "__av", number(ctx, id).release(), JS_PROP_C_W_E) < 0)
        return js::thrown();
    return object;
}

NodeData* node_data(JSValueConst value) { return static_cast<NodeData*>(JS_GetOpaque(value, g_node_class)); }

// A derived node (interpolation, arithmetic, difference clamp): the live node of an equal
// operation, or a new one.
Result<V> derived(JSContext* ctx, int32_t code, std::vector<V> items, std::vector<V> inputs) {
    Animations* a = animations_of(ctx);
    if (!a) return tl::unexpected(js::internal_error(ctx, "kiv/animated: the script engine has no state (it is stopping, or was never set up)"));
    std::vector<V> record;
    record.push_back(number(ctx, code));
    record.push_back(number(ctx, 0));
    for (V& item : items) record.push_back(std::move(item));
    auto array = js::new_array(ctx, std::move(record));
    if (!array) return js::thrown();
    auto op = protocol::decode_animation_op(ctx, array->get());
    if (!op) return js::thrown();
    KeyHasher hasher;
    hasher.op(*op);
    const uint64_t key = hasher.value();
    JSValue found = JS_UNDEFINED;
    {
        auto cache = a->derived.borrow();
        if (auto hit = cache->find(key); hit != cache->end())
            for (const Derived& entry : hit->second)
                if (entry.op == *op) {
                    found = JS_DupValue(ctx, entry.node);
                    break;
                }
    }
    if (!JS_IsUndefined(found)) return V::take(ctx, found);
    auto node = new_node(ctx, false, std::move(inputs));
    if (!node) return js::thrown();
    NodeData* data = node_data(node->get());
    data->key = key;
    const uint32_t id = data->id;
    a->derived.borrow()->operator[](key).push_back(Derived{*op, id, node->get()});
    set_node_id(*op, id);
    if (auto pushed = push(ctx, std::move(*op)); !pushed) return js::thrown();
    return node;
}

// --- waits ---

Result<V> wait(JSContext* ctx, Animations& a, uint32_t token, V callback, uint32_t composite_id, uint8_t mode) {
    auto deferred = js::Deferred::make(ctx);
    if (!deferred) return js::thrown();
    a.ends.borrow()->insert_or_assign(token, End{std::move(deferred->resolve_fn), std::move(callback), composite_id, mode});
    return std::move(deferred->promise);
}

Result<V> read(JSContext* ctx, uint32_t node, uint8_t mode) {
    Animations* a = animations_of(ctx);
    if (!a) return tl::unexpected(js::internal_error(ctx, "kiv/animated: the script engine has no state (it is stopping, or was never set up)"));
    const uint32_t token = take_token(*a);
    std::vector<V> record;
    record.push_back(number(ctx, 15));
    record.push_back(number(ctx, node));
    record.push_back(number(ctx, token));
    if (auto queued = queue(ctx, std::move(record)); !queued) return js::thrown();
    return wait(ctx, *a, token, V(), 0, mode);
}

Result<V> start_driver(JSContext* ctx, JSValueConst value, V description) {
    auto id = node_id(ctx, value);
    if (!id) return tl::unexpected(not_a_node(ctx));
    Animations* a = animations_of(ctx);
    if (!a) return tl::unexpected(js::internal_error(ctx, "kiv/animated: the script engine has no state (it is stopping, or was never set up)"));
    const uint32_t token = take_token(*a);
    std::vector<V> record;
    record.push_back(number(ctx, 4));
    record.push_back(number(ctx, *id));
    record.push_back(number(ctx, token));
    record.push_back(std::move(description));
    if (auto queued = queue(ctx, std::move(record)); !queued) return js::thrown();
    return wait(ctx, *a, token, V(), 0, End::Finish);
}

Result<void> queue_simple(JSContext* ctx, int32_t code, uint32_t id, std::optional<V> operand = std::nullopt) {
    std::vector<V> record;
    record.push_back(number(ctx, code));
    record.push_back(number(ctx, id));
    if (operand) record.push_back(std::move(*operand));
    return queue(ctx, std::move(record));
}

// --- node and value methods ---

std::optional<uint32_t> this_node(JSContext* ctx, JSValueConst this_value) { return node_id(ctx, this_value); }

Result<V> interpolate(JSContext* ctx, JSValueConst node, JSValueConst config) {
    auto id = node_id(ctx, node);
    if (!id) return tl::unexpected(not_a_node(ctx));
    auto input_range = property(ctx, config, "inputRange");
    if (!input_range) return js::thrown();
    auto output_range = property(ctx, config, "outputRange");
    if (!output_range) return js::thrown();
    auto extrapolate = property(ctx, config, "extrapolate");
    if (!extrapolate) return js::thrown();
    if (extrapolate->is_undefined()) {
        auto clamp = string_value(ctx, "clamp");
        if (!clamp) return js::thrown();
        *extrapolate = std::move(*clamp);
    }
    auto left = property(ctx, config, "extrapolateLeft");
    if (!left) return js::thrown();
    if (left->is_undefined()) *left = extrapolate->copy();
    auto right = property(ctx, config, "extrapolateRight");
    if (!right) return js::thrown();
    if (right->is_undefined()) *right = extrapolate->copy();
    auto easing_value = property(ctx, config, "easing");
    if (!easing_value) return js::thrown();
    if (easing_value->is_undefined()) {
        auto linear = string_value(ctx, "linear");
        if (!linear) return js::thrown();
        *easing_value = std::move(*linear);
    }
    std::vector<V> items;
    items.push_back(number(ctx, *id));
    items.push_back(std::move(*input_range));
    items.push_back(std::move(*output_range));
    items.push_back(std::move(*left));
    items.push_back(std::move(*right));
    items.push_back(std::move(*easing_value));
    std::vector<V> inputs;
    inputs.push_back(dup(ctx, node));
    return derived(ctx, 1, std::move(items), std::move(inputs));
}

Result<V> diff_clamp(JSContext* ctx, JSValueConst node, JSValueConst min, JSValueConst max, JSValueConst options) {
    auto id = node_id(ctx, node);
    if (!id) return tl::unexpected(not_a_node(ctx));
    auto snap = property(ctx, options, "snap");
    if (!snap) return js::thrown();
    std::vector<V> items;
    items.push_back(number(ctx, *id));
    items.push_back(dup(ctx, min));
    items.push_back(dup(ctx, max));
    items.push_back(std::move(*snap));
    std::vector<V> inputs;
    inputs.push_back(dup(ctx, node));
    return derived(ctx, 7, std::move(items), std::move(inputs));
}

JSValue node_interpolate(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return out(ctx, interpolate(ctx, this_value, args[0]));
}

JSValue node_diff_clamp(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return out(ctx, diff_clamp(ctx, this_value, args[0], args[1], args[2]));
}

constexpr const char* MATH_OPS[] = {"add", "sub", "mul", "div", "mod"};

JSValue node_math(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    return out(ctx, math(ctx, MATH_OPS[magic], this_value, args[0]));
}

JSValue value_set(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    auto id = this_node(ctx, this_value);
    if (!id) return out(ctx, tl::unexpected(not_a_node(ctx)));
    // 3 sets the value, 12 the offset, 13 folds the offset in, 14 moves the value into it.
    std::optional<V> operand;
    if (magic == 3 || magic == 12) operand = dup(ctx, args[0]);
    if (auto queued = queue_simple(ctx, magic, *id, std::move(operand)); !queued) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue value_stop(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return out_promise(ctx, [&]() -> Result<V> {
        auto id = this_node(ctx, this_value);
        if (!id) return tl::unexpected(not_a_node(ctx));
        if (auto queued = queue_simple(ctx, 5, *id); !queued) return js::thrown();
        return read(ctx, *id, End::Stopped);
    }());
}

JSValue value_get(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    return out_promise(ctx, [&]() -> Result<V> {
        auto id = this_node(ctx, this_value);
        if (!id) return tl::unexpected(not_a_node(ctx));
        return read(ctx, *id, End::Read);
    }());
}

constexpr const char* DRIVER_TYPES[] = {"timing", "spring", "decay"};

// `timing(to, config)`, `spring(to, config)`, `decay(config)` of a value.
JSValue value_driver(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    return out_promise(ctx, [&]() -> Result<V> {
        if (!this_node(ctx, this_value)) return tl::unexpected(not_a_node(ctx));
        const bool decay = magic == 2;
        auto description = copy_object(ctx, decay ? args[0] : args[1]);
        if (!description) return js::thrown();
        auto type = string_value(ctx, DRIVER_TYPES[magic]);
        if (!type || !set(ctx, description->get(), "type", std::move(*type))) return js::thrown();
        if (!decay && !set(ctx, description->get(), "to", dup(ctx, args[0]))) return js::thrown();
        return start_driver(ctx, this_value, std::move(*description));
    }());
}

Result<V> run_driver(JSContext* ctx, std::string_view type, JSValueConst value, JSValueConst config, bool to_value);

JSValue value_keyframes(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return out_promise(ctx, [&]() -> Result<V> {
        if (!this_node(ctx, this_value)) return tl::unexpected(not_a_node(ctx));
        auto options = copy_object(ctx, args[1]);
        if (!options || !set(ctx, options->get(), "keyframes", dup(ctx, args[0]))) return js::thrown();
        auto made = run_driver(ctx, "keyframes", this_value, options->get(), false);
        if (!made) return js::thrown();
        return start_composite(ctx, made->get(), JS_UNDEFINED);
    }());
}

// --- composites ---

JSValue composite_start(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    if (!composite_data(ctx, this_value)) return JS_UNDEFINED;
    return out_promise(ctx, start_composite(ctx, this_value, args[0]));
}

JSValue composite_stop(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    CompositeData* data = composite_data(ctx, this_value);
    if (!data || data->running == 0) return JS_UNDEFINED;
    if (auto queued = queue_simple(ctx, 9, data->running); !queued) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue composite_reset(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    CompositeData* data = composite_data(ctx, this_value);
    if (!data) return JS_UNDEFINED;
    if (auto queued = queue_simple(ctx, 10, data->id); !queued) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// A driver or keyframes composite over one value.
Result<V> run_driver(JSContext* ctx, std::string_view type, JSValueConst value, JSValueConst config, bool to_value) {
    auto id = node_id(ctx, value);
    if (!id) return tl::unexpected(js::type_error(ctx, "not an animated value"));
    std::optional<V> target;
    if (to_value) {
        auto read_to = property(ctx, config, "toValue");
        if (!read_to) return js::thrown();
        if (!read_to->is_undefined()) target = std::move(*read_to);
    }
    auto description = copy_object(ctx, config);
    if (!description) return js::thrown();
    auto type_name = string_value(ctx, type);
    if (!type_name || !set(ctx, description->get(), "type", std::move(*type_name))) return js::thrown();
    if (to_value) {
        if (target && !set(ctx, description->get(), "to", std::move(*target))) return js::thrown();
        JSAtom atom = JS_NewAtom(ctx, "toValue");
        const int deleted = JS_DeleteProperty(ctx, description->get(), atom, 0);
        JS_FreeAtom(ctx, atom);
        if (deleted < 0) return js::thrown();
    }
    if (!set(ctx, description->get(), "node", number(ctx, *id))) return js::thrown();
    std::vector<V> nodes;
    nodes.push_back(dup(ctx, value));
    return composite(ctx, std::move(*description), std::move(nodes));
}

// The items of an array argument, its length charged to a fresh item budget; a non-array has none.
Result<std::vector<V>> array_items(JSContext* ctx, JSValueConst value) {
    std::vector<V> items;
    if (!JS_IsObject(value)) return items;
    const int array = JS_IsArray(ctx, value);
    if (array < 0) return js::thrown();
    if (!array) return items;
    uint32_t budget = protocol::item_budget;
    auto count = dom::take_len(ctx, value, budget);
    if (!count) return js::thrown();
    items.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        V item = V::take(ctx, JS_GetPropertyUint32(ctx, value, i));
        if (item.is_exception()) return js::thrown();
        items.push_back(std::move(item));
    }
    return items;
}

// A "sequence" or "parallel" group of the composites among `items`; their nodes once each.
Result<V> group_of(JSContext* ctx, std::string_view type, const std::vector<V>& items, std::optional<V> stop_together) {
    std::vector<V> children;
    std::vector<V> nodes;
    std::unordered_set<const void*> seen;
    for (const V& item : items) {
        CompositeData* data = composite_data(ctx, item.get());
        if (!data) continue;
        children.push_back(data->config.copy());
        for (const V& node : data->nodes)
            if (seen.insert(JS_VALUE_GET_PTR(node.get())).second) nodes.push_back(node.copy());
    }
    auto description = new_object(ctx);
    if (!description) return js::thrown();
    auto type_name = string_value(ctx, type);
    if (!type_name || !set(ctx, description->get(), "type", std::move(*type_name))) return js::thrown();
    auto list = js::new_array(ctx, std::move(children));
    if (!list || !set(ctx, description->get(), "children", std::move(*list))) return js::thrown();
    if (stop_together && !set(ctx, description->get(), "stopTogether", std::move(*stop_together))) return js::thrown();
    return composite(ctx, std::move(*description), std::move(nodes));
}

Result<V> delay_composite(JSContext* ctx, V ms) {
    auto description = new_object(ctx);
    if (!description) return js::thrown();
    auto type_name = string_value(ctx, "delay");
    if (!type_name || !set(ctx, description->get(), "type", std::move(*type_name))) return js::thrown();
    if (!set(ctx, description->get(), "ms", std::move(ms))) return js::thrown();
    return composite(ctx, std::move(*description), {});
}

Result<V> stagger(JSContext* ctx, JSValueConst ms_value, JSValueConst animations, JSValueConst options) {
    double ms = 0;
    if (JS_ToFloat64(ctx, &ms, ms_value) < 0) return js::thrown();
    enum class From : uint8_t { First, Last, Center, Index };
    From from = From::First;
    double origin = 0;
    auto from_value = property(ctx, options, "from");
    if (!from_value) return js::thrown();
    if (protocol::is_number(from_value->get())) {
        from = From::Index;
        const double d = protocol::number_of(from_value->get());
        origin = std::isnan(d) || d < 0 ? 0 : std::trunc(d);
    } else if (JS_IsString(from_value->get())) {
        auto text = js::to_string(ctx, from_value->get());
        if (!text) return js::thrown();
        if (*text == "last") from = From::Last;
        if (*text == "center") from = From::Center;
    }
    auto items = array_items(ctx, animations);
    if (!items) return js::thrown();
    const size_t n = items->size();
    const double last = double(n) - 1;
    if (from == From::Index) origin = std::min(origin, last);
    std::vector<V> sequences;
    sequences.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        double factor = double(i);
        if (from == From::Last) factor = last - double(i);
        if (from == From::Center) factor = std::floor(std::fabs(float(i) - float(last) / 2.0f));
        if (from == From::Index) factor = std::fabs(double(i) - origin);
        auto delay = delay_composite(ctx, V::take(ctx, JS_NewFloat64(ctx, ms * factor)));
        if (!delay) return js::thrown();
        std::vector<V> pair;
        pair.push_back(std::move(*delay));
        pair.push_back((*items)[i].copy());
        auto sequence = group_of(ctx, "sequence", pair, std::nullopt);
        if (!sequence) return js::thrown();
        sequences.push_back(std::move(*sequence));
    }
    return group_of(ctx, "parallel", sequences, V::take(ctx, JS_TRUE));
}

Result<V> loop(JSContext* ctx, JSValueConst animation, JSValueConst options) {
    CompositeData* data = composite_data(ctx, animation);
    if (!data) return tl::unexpected(js::type_error(ctx, "loop: an animation"));
    V iterations = V::take(ctx, JS_NewInt32(ctx, -1));
    V reset = V::take(ctx, JS_TRUE);
    if (JS_IsObject(options)) {
        auto given = property(ctx, options, "iterations");
        if (!given) return js::thrown();
        if (!given->is_undefined()) iterations = std::move(*given);
        auto before = property(ctx, options, "resetBeforeIteration");
        if (!before) return js::thrown();
        if (!before->is_undefined()) reset = std::move(*before);
    }
    // Getters of the options may have run script; the animation argument keeps the data alive.
    auto description = new_object(ctx);
    if (!description) return js::thrown();
    auto type_name = string_value(ctx, "loop");
    if (!type_name || !set(ctx, description->get(), "type", std::move(*type_name)) ||
        !set(ctx, description->get(), "child", data->config.copy()) ||
        !set(ctx, description->get(), "iterations", std::move(iterations)) ||
        !set(ctx, description->get(), "reset", std::move(reset)))
        return js::thrown();
    std::vector<V> nodes;
    for (const V& node : data->nodes) nodes.push_back(node.copy());
    return composite(ctx, std::move(*description), std::move(nodes));
}

Result<V> sample(JSContext* ctx, std::string_view type, JSValueConst config, JSValueConst fps_value, bool fps_given) {
    auto description = copy_object(ctx, config);
    if (!description) return js::thrown();
    auto type_name = string_value(ctx, type);
    if (!type_name || !set(ctx, description->get(), "type", std::move(*type_name))) return js::thrown();
    auto to = property(ctx, config, "toValue");
    if (!to) return js::thrown();
    if (!to->is_undefined() && !set(ctx, description->get(), "to", std::move(*to))) return js::thrown();
    double from = 0;
    auto from_value = property(ctx, config, "from");
    if (!from_value) return js::thrown();
    if (!from_value->is_undefined() && JS_ToFloat64(ctx, &from, from_value->get()) < 0) return js::thrown();
    double fps = 60;
    if (fps_given && JS_ToFloat64(ctx, &fps, fps_value) < 0) return js::thrown();
    uint32_t budget = protocol::item_budget;
    auto driver = protocol::decode_driver(ctx, description->get(), budget);
    if (!driver) return js::thrown();
    // A rate that is no number steps as slowly as the slowest rate.
    const double rate = std::isnan(fps) ? 1.0 : std::clamp(fps, 1.0, 1000.0);
    const std::vector<float> values =
        kiv_core::animation::driver::sample_driver(*driver, max_samples, static_cast<float>(from), 1.0 / rate);
    std::vector<V> items;
    items.reserve(values.size());
    for (float v : values) items.push_back(V::take(ctx, JS_NewFloat64(ctx, double(v))));
    return js::new_array(ctx, std::move(items));
}

// --- the Animated object ---

JSValue animated_driver(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    if (magic == 3) return out(ctx, run_driver(ctx, "keyframes", args[0], args[1], false));
    return out(ctx, run_driver(ctx, DRIVER_TYPES[magic], args[0], args[1], true));
}

JSValue animated_sequence(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto items = array_items(ctx, args[0]);
    if (!items) return JS_EXCEPTION;
    return out(ctx, group_of(ctx, "sequence", *items, std::nullopt));
}

JSValue animated_parallel(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto items = array_items(ctx, args[0]);
    if (!items) return JS_EXCEPTION;
    V stop_together = V::take(ctx, JS_TRUE);
    if (JS_IsObject(args[1])) {
        auto given = property(ctx, args[1], "stopTogether");
        if (!given) return JS_EXCEPTION;
        if (!given->is_undefined()) stop_together = std::move(*given);
    }
    return out(ctx, group_of(ctx, "parallel", *items, std::move(stop_together)));
}

JSValue animated_stagger(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return out(ctx, stagger(ctx, args[0], args[1], args[2]));
}

JSValue animated_delay(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return out(ctx, delay_composite(ctx, dup(ctx, args[0])));
}

JSValue animated_loop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return out(ctx, loop(ctx, args[0], args[1]));
}

JSValue animated_math(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    return out(ctx, math(ctx, MATH_OPS[magic], args[0], args[1]));
}

JSValue animated_diff_clamp(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return out(ctx, diff_clamp(ctx, args[0], args[1], args[2], args[3]));
}

JSValue animated_sample(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
    const js::Args args{argc, argv};
    const bool fps_given = argc > 1 && !JS_IsUndefined(argv[1]);
    return out(ctx, sample(ctx, magic == 0 ? "spring" : "decay", args[0], args[1], fps_given));
}

bool add_magic(JSContext* ctx, JSValueConst object, const char* name, JSCFunctionMagic* body, int length, int magic) {
    JSValue function = JS_NewCFunctionMagic(ctx, body, name, length, JS_CFUNC_generic_magic, magic);
    if (JS_IsException(function)) return false;
    return JS_DefinePropertyValueStr(ctx, object, name, function, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) >= 0;
}

Result<Animations*> ready(JSContext* ctx) {
    Animations* a = animations_of(ctx);
    if (!a) return tl::unexpected(js::internal_error(ctx, "kiv/animated: the script engine has no state (it is stopping, or was never set up)"));
    if (a->classes_ready) return a;
    register_classes(JS_GetRuntime(ctx));
    auto node_proto = new_object(ctx);
    if (!node_proto) return js::thrown();
    if (!add_method(ctx, node_proto->get(), "interpolate", node_interpolate, 1) ||
        !add_method(ctx, node_proto->get(), "diffClamp", node_diff_clamp, 2))
        return js::thrown();
    for (int i = 0; i < 5; ++i)
        if (!add_magic(ctx, node_proto->get(), MATH_OPS[i], node_math, 1, i)) return js::thrown();
    V value_proto = V::take(ctx, JS_NewObjectProto(ctx, node_proto->get()));
    if (value_proto.is_exception()) return js::thrown();
    const JSValueConst vp = value_proto.get();
    if (!add_magic(ctx, vp, "set", value_set, 1, 3) || !add_method(ctx, vp, "stop", value_stop, 0) ||
        !add_method(ctx, vp, "getValue", value_get, 0) || !add_magic(ctx, vp, "setOffset", value_set, 1, 12) ||
        !add_magic(ctx, vp, "flattenOffset", value_set, 0, 13) ||
        !add_magic(ctx, vp, "extractOffset", value_set, 0, 14) || !add_magic(ctx, vp, "timing", value_driver, 2, 0) ||
        !add_magic(ctx, vp, "spring", value_driver, 2, 1) || !add_magic(ctx, vp, "decay", value_driver, 1, 2) ||
        !add_method(ctx, vp, "keyframes", value_keyframes, 2))
        return js::thrown();
    auto composite_proto = new_object(ctx);
    if (!composite_proto) return js::thrown();
    const JSValueConst cp = composite_proto->get();
    if (!add_method(ctx, cp, "start", composite_start, 1) || !add_method(ctx, cp, "stop", composite_stop, 0) ||
        !add_method(ctx, cp, "reset", composite_reset, 0))
        return js::thrown();
    JS_SetClassProto(ctx, g_composite_class, JS_DupValue(ctx, cp));
    JS_SetClassProto(ctx, g_node_class, JS_DupValue(ctx, node_proto->get()));
    a->node_proto = std::move(*node_proto);
    a->value_proto = std::move(value_proto);
    a->composite_proto = std::move(*composite_proto);
    a->node_class = g_node_class;
    a->composite_class = g_composite_class;
    a->classes_ready = true;
    return a;
}

JSValue construct_node(JSContext* ctx, JSValueConst, int, JSValueConst*) { return out(ctx, new_node(ctx, false, {})); }

JSValue construct_value(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    return create_animated_value(ctx, this_value, argc, argv);
}

JSValue make_constructor(JSContext* ctx, const char* name, JSCFunction* body, bool value) {
    V proto;
    if (animations_of(ctx)) {
        auto a = ready(ctx);
        if (!a) return JS_EXCEPTION;
        proto = (value ? (*a)->value_proto : (*a)->node_proto).copy();
    } else {
        // A runtime without the engine's state (a bare module table) still gets its exports; making
        // a node there fails when it is called.
        auto plain = new_object(ctx);
        if (!plain) return JS_EXCEPTION;
        proto = std::move(*plain);
    }
    JSValue function = JS_NewCFunction2(ctx, body, name, 1, JS_CFUNC_constructor_or_func, 0);
    if (JS_IsException(function)) return JS_EXCEPTION;
    JS_SetConstructor(ctx, function, proto.get());
    return function;
}

}  // namespace

// --- the record ---

void Animations::free_all(JSContext*) {
    // Emptied first, released after: whatever runs while a value goes finds empty tables.
    V node = std::move(node_proto), value = std::move(value_proto), composite = std::move(composite_proto);
    classes_ready = false;
    std::unordered_map<uint32_t, End> waits;
    {
        auto borrowed = ends.borrow();
        waits.swap(*borrowed);
    }
    composites.borrow()->clear();
    derived.borrow()->clear();
    waits.clear();
}

Animations* animations_of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st) return nullptr;
    if (!st->animations) {
        st->animations = std::make_shared<Animations>();
        std::weak_ptr<Animations> weak = st->animations;
        st->on_release(state::Member::Animations, [weak](JSContext* context) {
            if (auto record = weak.lock()) record->free_all(context);
        });
    }
    return st->animations.get();
}

std::optional<uint32_t> node_id(JSContext*, JSValueConst value) {
    if (g_node_class == 0) return std::nullopt;
    const NodeData* data = node_data(value);
    if (!data) return std::nullopt;
    return data->id;
}

CompositeData* composite_data(JSContext*, JSValueConst value) {
    if (g_composite_class == 0) return nullptr;
    return static_cast<CompositeData*>(JS_GetOpaque(value, g_composite_class));
}

V number(JSContext* ctx, double value) { return V::take(ctx, JS_NewFloat64(ctx, value)); }

Result<void> push(JSContext* ctx, aops::AnimationOp op) {
    return push_op(ctx, kiv_core::ops::op::Animation{std::make_shared<const kiv_core::animation::AnimationOp>(
                            kiv_core::animation::AnimationOp{std::move(op)})});
}

Result<void> push_op(JSContext* ctx, kiv_core::ops::Op op) {
    dom::Dom* store = dom::of(ctx);
    if (!store) return tl::unexpected(js::internal_error(ctx, "kiv/animated: the script engine has no state (it is stopping, or was never set up)"));
    return store->push(ctx, std::move(op));
}

Result<void> queue(JSContext* ctx, std::vector<V> record) {
    auto array = js::new_array(ctx, std::move(record));
    if (!array) return js::thrown();
    auto op = protocol::decode_animation_op(ctx, array->get());
    if (!op) return js::thrown();
    return push(ctx, std::move(*op));
}

Result<V> new_value(JSContext* ctx, double initial) {
    auto node = new_node(ctx, true, {});
    if (!node) return js::thrown();
    const uint32_t id = node_data(node->get())->id;
    if (auto queued = queue_simple(ctx, 0, id, number(ctx, initial)); !queued) return js::thrown();
    return node;
}

void run_timing(JSContext* ctx, JSValueConst value, float x1, float y1, float x2, float y2, double to, double duration_ms) {
    auto started = [&]() -> Result<V> {
        auto description = new_object(ctx);
        if (!description) return js::thrown();
        std::vector<V> points;
        for (float p : {x1, y1, x2, y2}) points.push_back(number(ctx, double(p)));
        auto easing_list = js::new_array(ctx, std::move(points));
        if (!easing_list) return js::thrown();
        auto type_name = string_value(ctx, "timing");
        if (!type_name || !set(ctx, description->get(), "duration", number(ctx, duration_ms)) ||
            !set(ctx, description->get(), "easing", std::move(*easing_list)) ||
            !set(ctx, description->get(), "type", std::move(*type_name)) ||
            !set(ctx, description->get(), "to", number(ctx, to)))
            return js::thrown();
        return start_driver(ctx, value, std::move(*description));
    }();
    // The start promise is dropped, and a failure with it.
    if (!started) JS_FreeValue(ctx, JS_GetException(ctx));
}

Result<V> math(JSContext* ctx, std::string_view op, JSValueConst left, JSValueConst right) {
    if (!node_id(ctx, left)) return tl::unexpected(not_a_node(ctx));
    std::vector<V> inputs;
    inputs.push_back(dup(ctx, left));
    if (node_id(ctx, right)) inputs.push_back(dup(ctx, right));
    auto op_name = string_value(ctx, op);
    if (!op_name) return js::thrown();
    std::vector<V> items;
    items.push_back(std::move(*op_name));
    items.push_back(dup(ctx, left));
    items.push_back(dup(ctx, right));
    return derived(ctx, 2, std::move(items), std::move(inputs));
}

Result<V> composite(JSContext* ctx, V description, std::vector<V> nodes) {
    auto a = ready(ctx);
    if (!a) return js::thrown();
    const uint32_t id = (*a)->next_composite;
    (*a)->next_composite += 2;
    auto data = std::make_unique<CompositeData>();
    data->nodes = std::move(nodes);
    data->config = std::move(description);
    data->id = id;
    V object = V::take(ctx, JS_NewObjectClass(ctx, int(g_composite_class)));
    if (object.is_exception()) return js::thrown();
    CompositeData* raw = data.release();
    JS_SetOpaque(object.get(), raw);
    (*a)->composites.borrow()->insert_or_assign(id, raw);
    return object;
}

Result<V> start_composite(JSContext* ctx, JSValueConst composite_value, JSValueConst callback) {
    CompositeData* data = composite_data(ctx, composite_value);
    if (!data) return V();
    Animations* a = animations_of(ctx);
    if (!a) return tl::unexpected(js::internal_error(ctx, "kiv/animated: the script engine has no state (it is stopping, or was never set up)"));
    if (data->running != 0)
        if (auto stopped = queue_simple(ctx, 9, data->running); !stopped) return js::thrown();
    const uint32_t token = take_token(*a);
    data->running = token;
    std::vector<V> record;
    record.push_back(number(ctx, 8));
    record.push_back(number(ctx, token));
    record.push_back(number(ctx, data->id));
    record.push_back(data->config.copy());
    if (auto queued = queue(ctx, std::move(record)); !queued) {
        // The engine never heard of this run: the composite is idle, not running a run that
        // would never end.
        if (data->running == token) data->running = 0;
        return js::thrown();
    }
    return wait(ctx, *a, token, dup(ctx, callback), data->id, End::Finish);
}

Outcome finished(JSContext* ctx, const kiv_core::animation::graph::Finished& notice) {
    Animations* a = animations_of(ctx);
    if (!a) return {};
    std::optional<End> end;
    {
        auto ends = a->ends.borrow();
        if (auto hit = ends->find(notice.id); hit != ends->end()) {
            end = std::move(hit->second);
            ends->erase(hit);
        }
    }
    if (!end) return {};
    if (end->composite != 0) {
        auto composites = a->composites.borrow();
        if (auto hit = composites->find(end->composite); hit != composites->end() && hit->second->running == notice.id)
            hit->second->running = 0;
    }
    Outcome outcome{true, std::nullopt};
    auto flag_object = [&]() -> V {
        V object = V::take(ctx, JS_NewObject(ctx));
        if (object.is_exception()) return object;
        JS_DefinePropertyValueStr(ctx, object.get(), "finished", JS_NewBool(ctx, notice.finished), JS_PROP_C_W_E);
        return object;
    };
    if (JS_IsFunction(ctx, end->callback.get())) {
        V argument = flag_object();
        if (argument.is_exception()) {
            outcome.exception = js::take_exception(ctx);
        } else {
            JSValueConst arg = argument.get();
            V result = V::take(ctx, JS_Call(ctx, end->callback.get(), JS_UNDEFINED, 1, &arg));
            if (result.is_exception()) outcome.exception = js::take_exception(ctx);
        }
    }
    const double value = double(notice.value.value_or(0.0f));
    V settled;
    if (end->mode == End::Finish) {
        settled = flag_object();
    } else if (end->mode == End::Stopped) {
        settled = V::take(ctx, JS_NewObject(ctx));
        if (!settled.is_exception())
            JS_DefinePropertyValueStr(ctx, settled.get(), "value", JS_NewFloat64(ctx, value), JS_PROP_C_W_E);
    } else {
        settled = number(ctx, value);
    }
    if (settled.is_exception()) {
        V failure = js::take_exception(ctx);
        if (!outcome.exception) outcome.exception = std::move(failure);
        return outcome;
    }
    JSValueConst arg = settled.get();
    V resolved = V::take(ctx, JS_Call(ctx, end->resolve.get(), JS_UNDEFINED, 1, &arg));
    if (resolved.is_exception()) {
        V failure = js::take_exception(ctx);
        if (!outcome.exception) outcome.exception = std::move(failure);
    }
    return outcome;
}

Result<void> copy_into(JSContext* ctx, JSValueConst target, JSValueConst source) {
    if (!JS_IsObject(source)) return {};
    auto entries = js::record(ctx, source);
    if (!entries) return js::thrown();
    for (auto& [name, value] : *entries)
        if (!set(ctx, target, name, std::move(value))) return js::thrown();
    return {};
}

Result<V> copy_object(JSContext* ctx, JSValueConst source) {
    auto object = new_object(ctx);
    if (!object) return js::thrown();
    if (auto copied = copy_into(ctx, object->get(), source); !copied) return js::thrown();
    return object;
}

// --- exports ---

JSValue make_animated_node(JSContext* ctx) { return make_constructor(ctx, "AnimatedNode", construct_node, false); }

JSValue make_animated_value(JSContext* ctx) { return make_constructor(ctx, "AnimatedValue", construct_value, true); }

JSValue create_animated_value(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    double initial = 0;
    if (JS_ToFloat64(ctx, &initial, args[0]) < 0) return JS_EXCEPTION;
    return out(ctx, new_value(ctx, initial));
}

JSValue make_animated(JSContext* ctx) {
    auto object = new_object(ctx);
    if (!object) return JS_EXCEPTION;
    const JSValueConst o = object->get();
    const bool made =
        add_magic(ctx, o, "timing", animated_driver, 2, 0) && add_magic(ctx, o, "spring", animated_driver, 2, 1) &&
        add_magic(ctx, o, "decay", animated_driver, 2, 2) && add_magic(ctx, o, "keyframes", animated_driver, 2, 3) &&
        add_method(ctx, o, "sequence", animated_sequence, 1) && add_method(ctx, o, "parallel", animated_parallel, 2) &&
        add_method(ctx, o, "stagger", animated_stagger, 3) && add_method(ctx, o, "delay", animated_delay, 1) &&
        add_method(ctx, o, "loop", animated_loop, 2) && add_magic(ctx, o, "add", animated_math, 2, 0) &&
        add_magic(ctx, o, "subtract", animated_math, 2, 1) && add_magic(ctx, o, "multiply", animated_math, 2, 2) &&
        add_magic(ctx, o, "divide", animated_math, 2, 3) && add_magic(ctx, o, "modulo", animated_math, 2, 4) &&
        add_method(ctx, o, "diffClamp", animated_diff_clamp, 3) &&
        add_magic(ctx, o, "sampleSpring", animated_sample, 2, 0) && add_magic(ctx, o, "sampleDecay", animated_sample, 2, 1);
    if (!made) return JS_EXCEPTION;
    return object->release();
}

}  // namespace kiv_js::animated
