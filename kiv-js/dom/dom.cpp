#include "kiv-js/dom/dom.h"

#include "kiv-core/ops/prop.h"
#include "kiv-js/components/components.h"
#include "kiv-js/dom/flow.h"
#include "kiv-js/dom/insert.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/protocol/command.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/sandbox/sandbox.h"
#include "kiv-js/state/state.h"

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace kiv_js::dom {

namespace {

namespace js = web::js;
using kiv_core::ops::Prop;

JSClassID g_node_class = 0;

// The node methods and their declared arities.
constexpr std::array<std::pair<std::string_view, int>, 23> NODE_METHODS{{
    {"focus", 0},         {"blur", 0},          {"setSelection", 2},  {"insertText", 1},
    {"command", 2},       {"scrollTo", 1},      {"zoomTo", 1},        {"scrollToOffset", 1},
    {"scrollToIndex", 1}, {"scrollToEnd", 1},   {"measure", 0},       {"measureScrollPosition", 0},
    {"reveal", 1},        {"reload", 0},        {"goBack", 0},        {"goForward", 0},
    {"stopLoading", 0},   {"evaluate", 2},      {"injectJavaScript", 1}, {"postMessage", 1},
    {"sendInput", 1},     {"load", 1},          {"seek", 1},
}};

Dom* dom_of_runtime(JSRuntime* rt) {
    state::State* st = state::of_runtime(rt);
    return st ? st->dom.get() : nullptr;
}

// How deep a finalized node's own walk goes to release what dies with it. Deeper nodes start
// their own walk when finalized, so a long chain never recurses once per level.
constexpr unsigned RELEASE_WALK_DEPTH = 32;

// Queues the release of `data` after those of the children that go with it: a child only its
// parent's list still holds dies with the parent. The engine then lets each node go from a parent
// still standing, as it does in its own reconcile, instead of orphaning every child of a parent
// released first. A child some script still holds, or one already finalized, is left alone.
void queue_releases(std::vector<uint32_t>& releases, NodeData* data, unsigned depth) {
    if (depth < RELEASE_WALK_DEPTH) {
        for (NodeData* child = data->first_child; child; child = child->next_sibling) {
            if (child->orphaned || child->release_queued) continue;
            if (static_cast<const JSRefCountHeader*>(child->self)->ref_count != 1) continue;
            // A leaf (a label's text) is queued here, without a walk of its own.
            if (child->first_child) {
                queue_releases(releases, child, depth + 1);
            } else {
                child->release_queued = true;
                releases.push_back(child->id);
            }
        }
    }
    data->release_queued = true;
    releases.push_back(data->id);
}

void node_finalize(JSRuntime* rt, JSValue value) {
    NodeData* data = static_cast<NodeData*>(JS_GetOpaque(value, g_node_class));
    if (!data) return;
    if (Dom* dom = dom_of_runtime(rt)) {
        dom->forget(data);
        if (data->id != ROOT_ID && !data->release_queued) queue_releases(dom->shared().releases, data, 0);
        if (data->tag == uint8_t(Tag::Modal)) dom->modal_gone();
    }
    // The children are let go: each is detached, and the reference held on its behalf released. A
    // child whose object went in this same collection left its record for this list to free.
    for (NodeData* child = data->first_child; child;) {
        NodeData* next = child->next_sibling;
        const JSValue object = child->object();
        child->previous_sibling = child->next_sibling = nullptr;
        child->parent = 0;
        if (child->orphaned) delete child;
        JS_FreeValueRT(rt, object);
        child = next;
    }
    data->first_child = data->last_child = nullptr;
    if (!data->kept.empty()) {
        for (NodeKept& entry : data->kept) {
            JS_FreeValueRT(rt, entry.value);
            if (entry.name != JS_ATOM_NULL) JS_FreeAtomRT(rt, entry.name);
        }
        data->kept.clear();
    }
    // Let go in place: assigning an empty handle went through a temporary whose copy back stalls
    // on the stores that made it, once per node.
    if (data->slot.runtime()) JS_FreeValueRT(rt, data->slot.release());
    // A parent still listing this node holds a reference to it, so it is being collected with it:
    // its finalizer unlinks the record and frees it then.
    if (data->parent != 0) {
        data->orphaned = true;
        return;
    }
    delete data;
}

void node_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    const auto* data = static_cast<const NodeData*>(JS_GetOpaque(value, g_node_class));
    if (!data) return;
    for (const NodeData* child = data->first_child; child; child = child->next_sibling)
        JS_MarkValue(rt, child->object(), mark);
    for (const NodeKept& entry : data->kept) JS_MarkValue(rt, entry.value, mark);
    JS_MarkValue(rt, data->slot.get(), mark);
}

JSValue node_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int, JSValueConst* data);

// The room the operation queue grows to when it is full. A turn that builds a screen queues tens
// of thousands of operations, and every buffer a growing vector leaves behind was memory fresh
// from the system that the next buffer touches again: growing eightfold past a first few thousand
// leaves far fewer of them, and the room not yet used is never touched.
size_t queue_room_after(size_t capacity) {
    constexpr size_t FIRST = 1024;
    constexpr size_t GROWTH = 8;
    return capacity < FIRST ? FIRST : capacity * GROWTH;
}

// Grows the operation queue to `room` entries. A queue that large is megabytes fresh from the
// system, where every 4 KiB page costs a fault the first time it is written: the whole 2 MiB spans
// of the new buffer are offered to the kernel for huge pages before anything is written there, so
// each span costs one fault instead of 512. Where the kernel gives none, nothing changes.
void grow_queue(std::vector<Op>& ops, size_t room) {
    std::vector<Op> grown;
    grown.reserve(room);
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(grown.data());
    const uintptr_t first_span = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t spans_end = (start + room * sizeof(Op)) & ~(HUGE_PAGE - 1);
    if (spans_end > first_span) (void)madvise(reinterpret_cast<void*>(first_span), spans_end - first_span, MADV_HUGEPAGE);
#endif
    for (Op& op : ops) grown.push_back(std::move(op));
    ops.swap(grown);
}

bool register_node_class(JSContext* ctx) {
    JSRuntime* rt = JS_GetRuntime(ctx);
    if (g_node_class == 0) JS_NewClassID(&g_node_class);
    if (!JS_IsRegisteredClass(rt, g_node_class)) {
        JSClassDef def{};
        def.class_name = "Node";
        def.finalizer = node_finalize;
        def.gc_mark = node_mark;
        if (JS_NewClass(rt, g_node_class, &def) != 0) return false;
    }
    V proto = V::take(ctx, JS_NewObject(ctx));
    if (proto.is_exception()) return false;
    for (const auto& [name, arity] : NODE_METHODS) {
        V method_name = V::take(ctx, JS_NewStringLen(ctx, name.data(), name.size()));
        if (method_name.is_exception()) return false;
        JSValueConst data[1] = {method_name.get()};
        JSValue function = JS_NewCFunctionData(ctx, node_method, arity, 0, 1, data);
        if (JS_IsException(function)) return false;
        // The function's name is the method's, as for any method written in script.
        JS_DefinePropertyValueStr(ctx, function, "name", JS_NewStringLen(ctx, name.data(), name.size()),
                                  JS_PROP_CONFIGURABLE);
        if (JS_DefinePropertyValueStr(ctx, proto.get(), js::cstr(name).c_str(), function,
                                      JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0) {
            return false;
        }
    }
    JS_SetClassProto(ctx, g_node_class, proto.release());
    return true;
}

// Whether `ancestor` is `node` or one of its parents in the mirror.
bool is_ancestor_or_self(const Dom& dom, const NodeData* ancestor, const NodeData* node) {
    size_t steps = 0;
    for (const NodeData* at = node; at; at = at->parent ? dom.find(at->parent) : nullptr) {
        if (at == ancestor) return true;
        // A mirror is a tree, so a walk longer than the table can hold would be a corrupted one.
        if (++steps > (size_t(1) << 32)) break;
    }
    return false;
}

// The ids of `root`'s subtree, in pre-order, without recursion.
std::vector<uint32_t> subtree_ids(const NodeData* root) {
    std::vector<uint32_t> out;
    std::vector<const NodeData*> stack{root};
    while (!stack.empty()) {
        const NodeData* at = stack.back();
        stack.pop_back();
        out.push_back(at->id);
        for (const NodeData* child = at->last_child; child; child = child->previous_sibling) stack.push_back(child);
    }
    return out;
}

// Keeps the dismissal handlers of the modals of a removed subtree.
void keep_subtree_dismissals(JSContext* ctx, Dom& dom, const NodeData* root) {
    std::vector<const NodeData*> stack{root};
    while (!stack.empty()) {
        const NodeData* at = stack.back();
        stack.pop_back();
        if (at->tag == uint8_t(Tag::Modal)) {
            JSValueConst kept = at->handler(EventKind::Dismiss);
            if (!JS_IsUndefined(kept)) dom.keep_dismissal(at->id, V::dup(ctx, kept));
        }
        for (const NodeData* child = at->last_child; child; child = child->previous_sibling) stack.push_back(child);
    }
}

Result<V> command_argument(JSContext* ctx, std::string_view method, int argc, JSValueConst* argv, std::string_view& name) {
    const js::Args args{argc, argv};
    name = method;
    if (method == "command") {
        name = "native";
        V object = V::take(ctx, JS_NewObject(ctx));
        if (object.is_exception()) return js::thrown();
        if (!js::define_property(ctx, object.get(), "name", V::dup(ctx, args[0]), true) ||
            !js::define_property(ctx, object.get(), "args", V::dup(ctx, args[1]), true)) {
            return js::thrown();
        }
        return object;
    }
    if (method == "setSelection") {
        const auto number_value = [&](JSValueConst value) -> Result<V> {
            double number = 0;
            if (JS_ToFloat64(ctx, &number, value) != 0) return js::thrown();
            return V::take(ctx, JS_NewFloat64(ctx, number));
        };
        auto start = number_value(args[0]);
        if (!start) return js::thrown();
        auto end = number_value(argc >= 2 ? args[1] : args[0]);
        if (!end) return js::thrown();
        V object = V::take(ctx, JS_NewObject(ctx));
        if (object.is_exception()) return js::thrown();
        if (!js::define_property(ctx, object.get(), "start", std::move(*start), true) ||
            !js::define_property(ctx, object.get(), "end", std::move(*end), true)) {
            return js::thrown();
        }
        return object;
    }
    if (method == "scrollToOffset") {
        name = "scrollTo";
        V offset, animated;
        if (JS_IsObject(args[0])) {
            auto got_offset = js::get(ctx, args[0], "offset");
            if (!got_offset) return js::thrown();
            auto got_animated = js::get(ctx, args[0], "animated");
            if (!got_animated) return js::thrown();
            offset = std::move(*got_offset);
            animated = std::move(*got_animated);
        }
        V object = V::take(ctx, JS_NewObject(ctx));
        if (object.is_exception()) return js::thrown();
        if (!js::define_property(ctx, object.get(), "x", offset.copy(), true) ||
            !js::define_property(ctx, object.get(), "y", std::move(offset), true) ||
            !js::define_property(ctx, object.get(), "animated", std::move(animated), true)) {
            return js::thrown();
        }
        return object;
    }
    if (method == "scrollToEnd" && argc == 0) return V::take(ctx, JS_NewObject(ctx));
    return V::dup(ctx, args[0]);
}

JSValue node_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int, JSValueConst* data) {
    auto method = js::to_string(ctx, data[0]);
    if (!method) return JS_EXCEPTION;
    NodeData* node = data_of(this_value);
    if (*method == "evaluate") {
        const js::Args args{argc, argv};
        return components::evaluate(ctx, node != nullptr, node ? node->id : 0, args[0], args[1]);
    }
    if (!node) {
        js::type_error(ctx, "kiv: not a node");
        return JS_EXCEPTION;
    }
    // Measurements are answered by the engine under a call id.
    if (*method == "measure") return components::measure(ctx, node->id);
    if (*method == "measureScrollPosition") return components::measure_scroll_position(ctx, node->id);
    std::string_view name;
    auto argument = command_argument(ctx, *method, argc, argv, name);
    if (!argument) return JS_EXCEPTION;
    auto command = protocol::decode_command(ctx, name, argument->get());
    if (!command) return JS_EXCEPTION;
    if (!*command) return JS_UNDEFINED;
    Dom* dom = of(ctx);
    if (!dom) return JS_UNDEFINED;
    if (!dom->push(ctx, kiv_core::ops::op::Command{std::move(**command), node->id})) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

}  // namespace

// A long list's removal reads every line of each of its nodes' records.
static_assert(sizeof(NodeData) <= 128, "a node record grew past two cache lines");

void* NodeData::operator new(size_t size) {
    void* block = sandbox::record_block(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void NodeData::operator delete(void* block) { sandbox::release_record_block(block); }

JSValueConst NodeData::find_kept(NodeKept::Role role, uint8_t kind) const {
    for (const NodeKept& entry : kept)
        if (entry.role == role && entry.kind == kind) return entry.value;
    return JS_UNDEFINED;
}

bool NodeData::has_responders() const {
    return std::any_of(kept.begin(), kept.end(), [](const NodeKept& entry) { return entry.role == NodeKept::Role::Responder; });
}

V NodeData::put_kept(JSContext* ctx, NodeKept::Role role, uint8_t kind, JSValueConst value) {
    for (NodeKept& entry : kept)
        if (entry.role == role && entry.kind == kind)
            return V::take(ctx, std::exchange(entry.value, JS_DupValue(ctx, value)));
    kept.push_back(NodeKept{role, kind, JS_ATOM_NULL, JS_DupValue(ctx, value)});
    return V();
}

V NodeData::take_kept(JSContext* ctx, NodeKept::Role role, uint8_t kind) {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->role == role && it->kind == kind) {
            V value = V::take(ctx, it->value);
            kept.erase(it);
            return value;
        }
    }
    return V();
}

JSValueConst NodeData::retained(JSAtom name) const {
    for (const NodeKept& entry : kept)
        if (entry.role == NodeKept::Role::Retained && entry.name == name) return entry.value;
    return JS_UNDEFINED;
}

V NodeData::retain(JSContext* ctx, JSAtom name, JSValueConst value) {
    V before;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->role == NodeKept::Role::Retained && it->name == name) {
            before = V::take(ctx, it->value);
            JS_FreeAtom(ctx, it->name);
            kept.erase(it);
            break;
        }
    }
    if (JS_IsObject(value))
        kept.push_back(NodeKept{NodeKept::Role::Retained, 0, JS_DupAtom(ctx, name), JS_DupValue(ctx, value)});
    return before;
}

void NodeData::link_child(NodeData* child, NodeData* anchor) {
    child->next_sibling = anchor;
    child->previous_sibling = anchor ? anchor->previous_sibling : last_child;
    (child->previous_sibling ? child->previous_sibling->next_sibling : first_child) = child;
    (anchor ? anchor->previous_sibling : last_child) = child;
    child->parent = id;
}

void NodeData::unlink_child(NodeData* child) {
    (child->previous_sibling ? child->previous_sibling->next_sibling : first_child) = child->next_sibling;
    (child->next_sibling ? child->next_sibling->previous_sibling : last_child) = child->previous_sibling;
    child->previous_sibling = child->next_sibling = nullptr;
    child->parent = 0;
}

JSClassID Dom::node_class() { return g_node_class; }

Dom::Dom(JSContext*, std::shared_ptr<host::Shared> shared) : m_shared(std::move(shared)) {}

Dom::~Dom() = default;

Result<void> Dom::push(JSContext* ctx, Op op) {
    const uint64_t limit = m_shared->limits.change_limit;
    std::vector<Op>& ops = m_shared->ops;
    if (ops.size() < limit) {
        if (ops.size() == ops.capacity()) grow_queue(ops, size_t(std::min<uint64_t>(queue_room_after(ops.capacity()), limit)));
        ops.push_back(std::move(op));
        return {};
    }
    std::string text = fmt::format("the app made more than {} changes at once and was stopped", limit);
    m_shared->record_stop(text);
    return tl::unexpected(js::range_error(ctx, text));
}

void Dom::set_direction(bool rtl) {
    m_direction = rtl ? 1 : 0;
    if (m_direction_sent != 2 && m_direction_sent != m_direction) send_direction();
}

void Dom::send_direction() {
    m_direction_sent = m_direction;
    m_shared->ops.push_back(kiv_core::ops::op::SetProp{
        ROOT_ID, std::make_shared<const Prop>(kiv_core::ops::prop::LayoutDirectionRtl{m_direction == 1})});
}

void Dom::queue_animation_release(std::shared_ptr<const kiv_core::animation::AnimationOp> op) {
    m_shared->animation_ops.push_back(std::move(op));
}

void Dom::free_all() {
    m_root = V();
    function_source = V();
    m_dismissals.clear();
}

NodeData* Dom::find(uint32_t id) const {
    if (id % 2 != 0 && id != ROOT_ID) return nullptr;
    NodeData* const* found = m_nodes.find(id / 2);
    return found && (*found)->id == id ? *found : nullptr;
}

void Dom::forget(const NodeData* data) {
    NodeData* const* found = m_nodes.find(data->id / 2);
    if (found && *found == data) m_nodes.remove(data->id / 2);
}

void Dom::give_node_list(std::vector<V> list) {
    // Room for a list of tens of thousands of nodes is kept; a larger one goes.
    constexpr size_t KEPT_ROOM = size_t(1) << 16;
    list.clear();
    if (list.capacity() > KEPT_ROOM || list.capacity() <= m_spare_nodes.capacity()) return;
    m_spare_nodes = std::move(list);
}

void Dom::warn(std::string text) const {
    if (m_shared->warnings) m_shared->warnings->warn(std::move(text));
}

void Dom::report_unshown_text(uint8_t tag) {
    const uint64_t bit = uint64_t(1) << (tag % 64);
    if (m_unshown_text_reported & bit) return;
    m_unshown_text_reported |= bit;
    std::string place;
    if (tag == uint8_t(Tag::Cell))
        place = "a <List> row";
    else if (tag == NO_TAG)
        place = "the root";
    else
        place = fmt::format("a <{}>", kiv_core::ops::debug_name(Tag(tag)));
    warn(fmt::format("a string in {} is not shown: text shows in a <Text> (`<Text>{{name}}</Text>`)", place));
}

void Dom::keep_dismissal(uint32_t id, V handler) {
    std::erase_if(m_dismissals, [id](const auto& entry) { return entry.first == id; });
    m_dismissals.emplace_back(id, std::move(handler));
    if (m_dismissals.size() > DISMISSAL_LIMIT) m_dismissals.erase(m_dismissals.begin());
}

void Dom::drop_dismissals(const std::vector<uint32_t>& ids) {
    std::erase_if(m_dismissals, [&](const auto& entry) { return std::find(ids.begin(), ids.end(), entry.first) != ids.end(); });
}

std::optional<V> Dom::take_dismissal(uint32_t id) {
    for (auto it = m_dismissals.begin(); it != m_dismissals.end(); ++it) {
        if (it->first == id) {
            V kept = std::move(it->second);
            m_dismissals.erase(it);
            return kept;
        }
    }
    return std::nullopt;
}

Result<void> install(JSContext* ctx) {
    state::State* st = state::of(ctx);
    if (!st) return js::thrown();
    if (!register_node_class(ctx)) return js::thrown();
    st->dom = std::make_shared<Dom>(ctx, st->shared);
    if (!st->shared->warnings) st->shared->warnings = std::make_shared<protocol::Warnings>(protocol::Warnings::Mode::Logging);
    // The engine's root exists already: its object is made without an operation.
    V root = new_node(ctx, ROOT_ID, NodeKind::Element, NO_TAG);
    if (root.is_exception()) return js::thrown();
    st->dom->set_root(std::move(root));
    {
        V global = V::take(ctx, JS_GetGlobalObject(ctx));
        V function = V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "Function"));
        V prototype = V::take(ctx, JS_GetPropertyStr(ctx, function.get(), "prototype"));
        st->dom->function_source = V::take(ctx, JS_GetPropertyStr(ctx, prototype.get(), "toString"));
        if (st->dom->function_source.is_exception()) return js::thrown();
    }
    if (!install_control_globals(ctx)) return js::thrown();
    st->on_release(state::Member::Dom, [](JSContext* cx) {
        if (state::State* s = state::of(cx); s && s->dom) s->dom->free_all();
    });
    return {};
}

Dom* of(JSContext* ctx) {
    state::State* st = state::of(ctx);
    return st ? st->dom.get() : nullptr;
}

NodeData* data_of(JSValueConst value) {
    if (g_node_class == 0 || !JS_IsObject(value)) return nullptr;
    return static_cast<NodeData*>(JS_GetOpaque(value, g_node_class));
}

V new_node(JSContext* ctx, uint32_t id, NodeKind kind, uint8_t tag) {
    Dom* dom = of(ctx);
    V object = V::take(ctx, JS_NewObjectClass(ctx, int(g_node_class)));
    if (object.is_exception() || !dom) return object;
    auto data = std::make_unique<NodeData>();
    data->self = JS_VALUE_GET_PTR(object.get());
    data->owner = current_owner(ctx);
    data->id = id;
    data->kind = kind;
    data->tag = tag;
    dom->enter(data.get());
    if (tag == uint8_t(Tag::Modal)) dom->modal_made();
    JS_SetOpaque(object.get(), data.release());
    return object;
}

Result<V> create_element(JSContext* ctx, Tag tag) {
    Dom* dom = of(ctx);
    if (!dom) return tl::unexpected(js::type_error(ctx, "kiv: the element store is gone"));
    const uint32_t id = dom->take_id();
    if (!dom->push(ctx, kiv_core::ops::op::Create{id, tag})) return js::thrown();
    V node = new_node(ctx, id, NodeKind::Element, uint8_t(tag));
    if (node.is_exception()) return js::thrown();
    return node;
}

Result<V> element(JSContext* ctx, JSValueConst name) {
    auto text = js::to_string(ctx, name);
    if (!text) return js::thrown();
    auto tag = kiv_core::ops::tag_from_name(*text);
    if (!tag) {
        if (Dom* dom = of(ctx)) dom->warn(fmt::format("unknown element <{}>, rendering it as <view>", *text));
        tag = Tag::View;
    }
    return create_element(ctx, *tag);
}

Result<V> text(JSContext* ctx, JSValueConst value) {
    auto content = js::to_string(ctx, value);
    if (!content) return js::thrown();
    Dom* dom = of(ctx);
    if (!dom) return tl::unexpected(js::type_error(ctx, "kiv: the element store is gone"));
    const uint32_t id = dom->take_id();
    const kiv_core::element::SharedString shown(*content);
    if (!dom->push(ctx, kiv_core::ops::op::CreateText{id, shown})) return js::thrown();
    V node = new_node(ctx, id, NodeKind::Text, NO_TAG);
    if (node.is_exception()) return js::thrown();
    if (NodeData* made = data_of(node.get())) made->text = shown;
    return node;
}

JSValueConst content_of(JSContext* ctx, JSValueConst parent, JSValueConst child) {
    const NodeData* data = data_of(parent);
    if (!data || data->content == 0) return parent;
    const NodeData* child_data = data_of(child);
    if (child_data && child_data->id == data->content) return parent;
    Dom* dom = of(ctx);
    const NodeData* content = dom ? dom->find(data->content) : nullptr;
    if (!content || content->parent != data->id) return parent;
    return content->object();
}

namespace {

// The parent record a node is attached to in the mirror; none when it is detached.
NodeData* attached_parent(const Dom& dom, const NodeData* node) {
    return node->parent == 0 ? nullptr : dom.find(node->parent);
}

}  // namespace

JSValueConst next_sibling(JSContext* ctx, JSValueConst node) {
    Dom* dom = of(ctx);
    const NodeData* data = data_of(node);
    if (!dom || !data) return JS_UNDEFINED;
    if (!attached_parent(*dom, data) || !data->next_sibling) return JS_UNDEFINED;
    return data->next_sibling->object();
}

Result<void> insert_before(JSContext* ctx, JSValueConst parent_value, JSValueConst child, JSValueConst anchor) {
    Dom* dom = of(ctx);
    JSValueConst target = content_of(ctx, parent_value, child);
    NodeData* parent = data_of(target);
    NodeData* node = data_of(child);
    if (!dom || !parent || !node) return tl::unexpected(js::type_error(ctx, "kiv: not a node"));
    NodeData* anchor_data = data_of(anchor);
    // Nothing to do when the node is already where it would go.
    if (anchor_data == node) return {};
    // An anchor that is not a child of this parent places the node at the end.
    if (anchor_data && anchor_data->parent != parent->id) anchor_data = nullptr;
    NodeData* old_parent = attached_parent(*dom, node);
    if (old_parent == parent && node->next_sibling == anchor_data) return {};
    // A node without children is an ancestor of nothing: building a page top-down, each new node
    // goes in without a walk up the whole page.
    if (node == parent || (node->first_child && is_ancestor_or_self(*dom, node, parent))) {
        return tl::unexpected(js::type_error(ctx, "kiv: a node cannot be inserted into itself"));
    }
    if (node->is_text() && !parent->component_host && parent->tag != uint8_t(Tag::Text)) {
        dom->report_unshown_text(parent->tag);
    }

    const bool was_detached = old_parent == nullptr;
    std::optional<uint32_t> anchor_id;
    if (anchor_data) anchor_id = anchor_data->id;
    // A moved node's reference moves with it: no count changes, no search.
    if (old_parent)
        old_parent->unlink_child(node);
    else
        JS_DupValue(ctx, child);
    parent->link_child(node, anchor_data);

    if (was_detached && dom->has_dismissals()) dom->drop_dismissals(subtree_ids(node));
    return dom->push(ctx, kiv_core::ops::op::Insert{parent->id, node->id, anchor_id});
}

Result<void> remove_child(JSContext* ctx, JSValueConst parent_value, JSValueConst child) {
    Dom* dom = of(ctx);
    JSValueConst target = content_of(ctx, parent_value, child);
    NodeData* parent = data_of(target);
    NodeData* node = data_of(child);
    if (!dom || !parent || !node || node->parent != parent->id) return {};
    // The parent's reference is let go only after the node is done with: the caller's keeps it alive
    // meanwhile, but the node is unlinked first so that the list never holds a released value.
    parent->unlink_child(node);
    V reference = V::take(ctx, node->object());
    if (dom->modal_count() != 0) keep_subtree_dismissals(ctx, *dom, node);
    return dom->push(ctx, kiv_core::ops::op::Remove{parent->id, node->id});
}

Result<void> append(JSContext* ctx, JSValueConst parent, JSValueConst child) {
    if (data_of(child)) return insert_before(ctx, parent, child, JS_UNDEFINED);
    return insert_value(ctx, parent, child, JS_UNDEFINED);
}

V node_value(JSContext* ctx, uint32_t id) {
    Dom* dom = of(ctx);
    const NodeData* data = dom ? dom->find(id) : nullptr;
    if (!data) return V::take(ctx, JS_NULL);
    return V::dup(ctx, data->object());
}

V handler(JSContext* ctx, uint32_t id, EventKind kind) {
    Dom* dom = of(ctx);
    if (!dom) return V();
    const NodeData* data = dom->find(id);
    if (kind == EventKind::Dismiss) {
        std::optional<V> kept = dom->take_dismissal(id);
        if (!data) return kept ? std::move(*kept) : V();
    }
    return data ? V::dup(ctx, data->handler(kind)) : V();
}

Result<std::vector<V>> materialize(JSContext* ctx, std::vector<Item> items, JSValueConst current) {
    Dom* dom = of(ctx);
    if (!dom) return tl::unexpected(js::type_error(ctx, "kiv: the element store is gone"));
    std::vector<V> out;
    NodeData* current_data = data_of(current);
    if (current_data && current_data->is_text() && items.size() == 1 && std::holds_alternative<std::string>(items[0])) {
        // The node shows its text already when the text did not change: nothing is sent.
        const std::string& fresh = std::get<std::string>(items[0]);
        if (current_data->text != std::string_view(fresh)) {
            const kiv_core::element::SharedString shown(fresh);
            if (!dom->push(ctx, kiv_core::ops::op::SetText{current_data->id, shown})) return js::thrown();
            current_data->text = shown;
        }
        out.push_back(V::dup(ctx, current));
        return out;
    }
    out.reserve(items.size());
    for (Item& item : items) {
        if (V* node = std::get_if<V>(&item)) {
            out.push_back(std::move(*node));
            continue;
        }
        const uint32_t id = dom->take_id();
        const kiv_core::element::SharedString shown(std::get<std::string>(item));
        if (!dom->push(ctx, kiv_core::ops::op::CreateText{id, shown})) return js::thrown();
        V made = new_node(ctx, id, NodeKind::Text, NO_TAG);
        if (made.is_exception()) return js::thrown();
        if (NodeData* data = data_of(made.get())) data->text = shown;
        out.push_back(std::move(made));
    }
    return out;
}

JSValue js_element(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto node = element(ctx, js::Args{argc, argv}[0]);
    return node ? node->release() : JS_EXCEPTION;
}

JSValue js_text(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto node = text(ctx, js::Args{argc, argv}[0]);
    return node ? node->release() : JS_EXCEPTION;
}

JSValue js_append(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    return append(ctx, args[0], args[1]) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_insert(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    if (data_of(args[1])) return insert_before(ctx, args[0], args[1], args[2]) ? JS_UNDEFINED : JS_EXCEPTION;
    return insert_value(ctx, args[0], args[1], args[2]) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace kiv_js::dom
