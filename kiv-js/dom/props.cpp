#include "kiv-js/dom/props.h"

#include "kiv-core/ops/decode.h"
#include "kiv-js/host/shared.h"
#include "kiv-js/protocol/prop.h"
#include "kiv-js/protocol/style.h"
#include "kiv-js/touch/props.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv_js::dom {

namespace {

namespace js = web::js;
using kiv_core::ops::Prop;

constexpr std::array<std::string_view, 6> PLATFORM_NAMES{"ios", "android", "macos", "windows", "linux", "web"};
constexpr std::array<std::string_view, 9> RETAINED_NAMES{
    "style", "pan", "pinch", "rotation", "scrollValue", "pullValue", "stickyHeaderOffset", "uniforms", "tooltip"};
constexpr std::array<std::string_view, 12> STATE_STYLE_NAMES{
    "hoverStyle",    "focusStyle",    "activeStyle",   "headerStyle",      "checkedStyle",      "pressedStyle",
    "disabledStyle", "selectedStyle", "expandedStyle", "focusWithinStyle", "focusVisibleStyle", "indeterminateStyle"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether this VM applies the platform group `name`; none when `name` is no platform group.
std::optional<bool> platform_group(const Dom& dom, std::string_view name) {
    if (name == "desktop") return dom.desktop;
    if (name == "ios" || name == "android" || name == "macos" || name == "web") {
        return dom.platform < PLATFORM_NAMES.size() && PLATFORM_NAMES[dom.platform] == name;
    }
    return std::nullopt;
}

// Own enumerable string keys of an object; none for anything else.
Result<std::vector<std::string>> own_keys(JSContext* ctx, JSValueConst value) {
    std::vector<std::string> out;
    if (!JS_IsObject(value)) return out;
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) != 0) return js::thrown();
    for (uint32_t i = 0; i < count; ++i) {
        if (const char* key = JS_AtomToCString(ctx, names[i].atom)) {
            out.emplace_back(key);
            JS_FreeCString(ctx, key);
        }
        JS_FreeAtom(ctx, names[i].atom);
    }
    js_free(ctx, names);
    return out;
}

Result<V> get_or_undefined(JSContext* ctx, JSValueConst object, const std::string& key) {
    if (!JS_IsObject(object)) return V();
    return js::get(ctx, object, key);
}

Result<void> apply_platform_group(JSContext* ctx, JSValueConst node, JSValueConst value, JSValueConst previous) {
    auto keys = own_keys(ctx, value);
    if (!keys) return js::thrown();
    auto old_keys = own_keys(ctx, previous);
    if (!old_keys) return js::thrown();
    for (const std::string& key : *old_keys) {
        if (std::find(keys->begin(), keys->end(), key) != keys->end()) continue;
        auto old = get_or_undefined(ctx, previous, key);
        if (!old) return js::thrown();
        if (auto done = set_prop(ctx, node, key, JS_UNDEFINED, old->get()); !done) return done;
    }
    for (const std::string& key : *keys) {
        auto now = js::get(ctx, value, key);
        if (!now) return js::thrown();
        auto old = get_or_undefined(ctx, previous, key);
        if (!old) return js::thrown();
        if (auto done = set_prop(ctx, node, key, now->get(), old->get()); !done) return done;
    }
    return {};
}

protocol::Warnings& vm_warnings(Dom& dom) { return *dom.shared().warnings; }

Result<void> state_style(JSContext* ctx, Dom& dom, NodeData& node, std::string_view name, JSValueConst value) {
    protocol::Warnings collected;
    auto patch = protocol::style_declarations(ctx, value, collected);
    vm_warnings(dom).merge(std::move(collected));
    if (!patch) return js::thrown();
    kiv_core::ops::StyleDecls decls;
    if (!patch->decls().empty()) decls = std::make_shared<const kiv_core::style::StylePatch>(std::move(*patch));
    auto prop = kiv_core::ops::state_style_prop(name, std::move(decls));
    if (!prop) return {};
    return dom.push(ctx, kiv_core::ops::op::SetProp{node.id, std::make_shared<const Prop>(std::move(*prop))});
}

// The content node of a scroll node, made on first use with the scroll node's children moved in.
Result<V> content_node(JSContext* ctx, Dom& dom, JSValueConst scroll) {
    NodeData* data = data_of(scroll);
    for (const NodeData* child = data->first_child; child; child = child->next_sibling)
        if (child->id == data->content) return V::dup(ctx, child->object());
    auto made = create_element(ctx, kiv_core::ops::Tag::View);
    if (!made) return js::thrown();
    std::vector<V> moved;
    for (const NodeData* child = data->first_child; child; child = child->next_sibling)
        moved.push_back(V::dup(ctx, child->object()));
    JSValueConst first = moved.empty() ? JS_UNDEFINED : moved.front().get();
    if (auto inserted = insert_before(ctx, scroll, made->get(), first); !inserted) return js::thrown();
    data->content = data_of(made->get())->id;
    for (const V& child : moved)
        if (auto inserted = insert_before(ctx, made->get(), child.get(), JS_UNDEFINED); !inserted) return js::thrown();
    (void)dom;
    return std::move(*made);
}

Result<void> set_touch_handler(JSContext* ctx, Dom& dom, NodeData& node, uint8_t kind, JSValueConst value) {
    const bool was_empty = !node.has_responders();
    // The replaced or removed function goes after the operation is queued.
    V released = JS_IsFunction(ctx, value) ? node.put_kept(ctx, NodeKept::Role::Responder, kind, value)
                                           : node.take_kept(ctx, NodeKept::Role::Responder, kind);
    if (const bool empty = !node.has_responders(); was_empty != empty) {
        return dom.push(ctx, kiv_core::ops::op::Listen{node.id, EventKind::Touch, !empty});
    }
    return {};
}

// Queues a prop's operation; one that replaces an animated "$" prop first detaches the animation.
Result<void> queue_prop(JSContext* ctx, Dom& dom, NodeData& node, kiv_core::ops::Op op, bool detach_animation) {
    if (detach_animation) {
        const auto* set = std::get_if<kiv_core::ops::op::SetProp>(&op);
        const auto* named = set ? set->prop->get_if<kiv_core::ops::prop::ComponentProp>() : nullptr;
        if (named) {
            auto detach = std::make_shared<const Prop>(kiv_core::ops::prop::ComponentNumber{
                kiv_core::ops::NamedAnimated{named->value.name, kiv_core::ops::AnimatedRef{0, 0}}});
            if (auto pushed = dom.push(ctx, kiv_core::ops::op::SetProp{node.id, std::move(detach)}); !pushed) return pushed;
        }
    }
    return dom.push(ctx, std::move(op));
}

Result<void> decode_and_queue(JSContext* ctx, Dom& dom, NodeData& node, std::string_view name, JSValueConst value,
                              bool detach_animation) {
    protocol::Warnings collected;
    auto decoded = protocol::decode_prop(ctx, node.id, node.tag, name, value, collected);
    vm_warnings(dom).merge(std::move(collected));
    if (!decoded) return js::thrown();
    if (!*decoded) return {};
    return queue_prop(ctx, dom, node, std::move(**decoded), detach_animation);
}

// Keeps a "$" prop's value with the node; true when the value it replaces was animated.
Result<bool> keep_component_value(JSContext* ctx, NodeData& node, std::string_view name, JSValueConst value) {
    const JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) return js::thrown();
    const JSValueConst before = node.retained(atom);
    const bool detach = !JS_IsUndefined(before) && protocol::animated_value(ctx, before).has_value();
    V replaced = node.retain(ctx, atom, value);
    JS_FreeAtom(ctx, atom);
    return detach;
}

}  // namespace

Result<void> retain_in(JSContext* ctx, NodeData& node, std::string_view name, JSValueConst value) {
    const JSAtom atom = JS_NewAtomLen(ctx, name.data(), name.size());
    if (atom == JS_ATOM_NULL) return js::thrown();
    V before = node.retain(ctx, atom, value);
    JS_FreeAtom(ctx, atom);
    return {};
}

Result<void> set_event(JSContext* ctx, JSValueConst node_value, EventKind kind, JSValueConst value) {
    Dom* dom = of(ctx);
    NodeData* node = data_of(node_value);
    if (!dom || !node) return tl::unexpected(js::type_error(ctx, "kiv: not a node"));
    const bool had = !JS_IsUndefined(node->handler(kind));
    if (JS_IsFunction(ctx, value)) {
        V old = node->put_kept(ctx, NodeKept::Role::Handler, uint8_t(kind), value);
        if (had) return {};
        return dom->push(ctx, kiv_core::ops::op::Listen{node->id, kind, true});
    }
    if (!had) return {};
    // The removed function goes after the operation is queued.
    V removed = node->take_kept(ctx, NodeKept::Role::Handler, uint8_t(kind));
    return dom->push(ctx, kiv_core::ops::op::Listen{node->id, kind, false});
}

Result<void> set_handler(JSContext* ctx, uint32_t id, EventKind kind, JSValueConst value) {
    Dom* dom = of(ctx);
    NodeData* node = dom ? dom->find(id) : nullptr;
    if (!node) return {};
    return set_event(ctx, node->object(), kind, value);
}

V touch_handler(JSContext* ctx, uint32_t id, uint8_t kind) {
    Dom* dom = of(ctx);
    const NodeData* node = dom ? dom->find(id) : nullptr;
    if (!node) return V();
    return V::dup(ctx, node->find_kept(NodeKept::Role::Responder, kind));
}

bool touch_handler_exists(JSContext* ctx, uint32_t id, uint8_t kind) { return !touch_handler(ctx, id, kind).is_undefined(); }

bool listens_to_touches(JSContext* ctx, uint32_t id) {
    Dom* dom = of(ctx);
    const NodeData* node = dom ? dom->find(id) : nullptr;
    return node && node->has_responders();
}

Result<void> set_prop(JSContext* ctx, JSValueConst node_value, std::string_view name, JSValueConst value,
                      JSValueConst previous) {
    Dom* dom = of(ctx);
    NodeData* node = data_of(node_value);
    if (!dom || !node) return tl::unexpected(js::type_error(ctx, "kiv: not a node"));

    if (name == "ref") {
        auto applied = apply_ref(ctx, value, node_value);
        if (!applied) return js::thrown();
        return {};
    }
    if (auto applies = platform_group(*dom, name)) {
        if (!*applies) return {};
        return apply_platform_group(ctx, node_value, value, previous);
    }
    if (name == "tooltip" && JS_IsFunction(ctx, value) && !data_of(value)) return bind_prop_with(ctx, node_value, name, value);
    if (name == "children") return {};
    const bool component = name == "component" || name == "componentSlot";
    if (component) node->component_host = true;
    if (!component) {
        if (listed(STATE_STYLE_NAMES, name)) return state_style(ctx, *dom, *node, name, value);
        const bool scroll = node->tag == uint8_t(kiv_core::ops::Tag::Scroll);
        if (name == "headerClass" || (name == "contentClass" && !scroll)) {
            std::string classes;
            if (JS_IsString(value)) {
                auto text = js::to_string(ctx, value);
                if (!text) return js::thrown();
                classes = std::move(*text);
            }
            auto prop = kiv_core::ops::state_class_prop(name, std::move(classes));
            return dom->push(ctx, kiv_core::ops::op::SetProp{node->id, std::make_shared<const Prop>(std::move(*prop))});
        }
        if (scroll && (name == "contentStyle" || name == "contentClass")) {
            auto content = content_node(ctx, *dom, node_value);
            if (!content) return js::thrown();
            return set_prop(ctx, content->get(), name == "contentStyle" ? "style" : "class", value, previous);
        }
    }
    if (auto kind = touch::touch_prop(name)) return set_touch_handler(ctx, *dom, *node, *kind, value);
    if (name == "panActivation") {
        node->pan_activation = JS_IsObject(value);
    } else if (name.size() > 2 && name.starts_with("on") && name[2] >= 'A' && name[2] <= 'Z') {
        if (auto kind = kiv_core::ops::event_kind_from_listener(name)) return set_event(ctx, node_value, *kind, value);
    } else if (listed(RETAINED_NAMES, name)) {
        if (auto kept = retain_in(ctx, *node, name, value); !kept) return kept;
    }
    bool detach = false;
    if (!name.empty() && name.front() == '$') {
        auto kept = keep_component_value(ctx, *node, name, value);
        if (!kept) return js::thrown();
        detach = *kept;
    }
    return decode_and_queue(ctx, *dom, *node, name, value, detach);
}

Result<void> set_component_json(JSContext* ctx, JSValueConst node_value, std::string_view name, JSValueConst value,
                                 kiv_core::element::Json made) {
    Dom* dom = of(ctx);
    NodeData* node = data_of(node_value);
    if (!dom || !node) return tl::unexpected(js::type_error(ctx, "kiv: not a node"));
    const std::string stored = fmt::format("${}", name);
    auto detach = keep_component_value(ctx, *node, stored, value);
    if (!detach) return js::thrown();
    return queue_prop(ctx, *dom, *node, protocol::decoded_component_prop(ctx, node->id, name, value, std::move(made)), *detach);
}

Result<void> copy_own_into(JSContext* ctx, JSValueConst object, const std::function<JSValueConst(JSAtom)>& target) {
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &names, &count, object, JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK | JS_GPN_ENUM_ONLY) !=
        0) {
        return js::thrown();
    }
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!failed) {
            JSPropertyDescriptor desc;
            const int has = JS_GetOwnProperty(ctx, &desc, object, names[i].atom);
            if (has < 0) {
                failed = true;
            } else if (has > 0) {
                const JSValueConst out = target(names[i].atom);
                int flags = JS_PROP_ENUMERABLE | JS_PROP_CONFIGURABLE | JS_PROP_THROW;
                int ok;
                if (desc.flags & JS_PROP_GETSET) {
                    ok = JS_DefineProperty(ctx, out, names[i].atom, JS_UNDEFINED, desc.getter, desc.setter,
                                           flags | JS_PROP_HAS_GET | JS_PROP_HAS_SET | JS_PROP_HAS_ENUMERABLE |
                                               JS_PROP_HAS_CONFIGURABLE);
                } else {
                    ok = JS_DefineProperty(ctx, out, names[i].atom, desc.value, JS_UNDEFINED, JS_UNDEFINED,
                                           flags | JS_PROP_WRITABLE | JS_PROP_HAS_VALUE | JS_PROP_HAS_WRITABLE |
                                               JS_PROP_HAS_ENUMERABLE | JS_PROP_HAS_CONFIGURABLE);
                }
                JS_FreeValue(ctx, desc.value);
                JS_FreeValue(ctx, desc.getter);
                JS_FreeValue(ctx, desc.setter);
                if (ok < 0) failed = true;
            }
        }
        JS_FreeAtom(ctx, names[i].atom);
    }
    js_free(ctx, names);
    if (failed) return js::thrown();
    return {};
}

Result<V> merge(JSContext* ctx, std::span<const JSValueConst> objects) {
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return js::thrown();
    for (JSValueConst object : objects) {
        if (!JS_IsObject(object)) continue;
        if (auto copied = copy_own_into(ctx, object, [&](JSAtom) -> JSValueConst { return out.get(); }); !copied)
            return js::thrown();
    }
    return out;
}

JSValue js_prop(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto name = js::to_string(ctx, args[1]);
    if (!name) return JS_EXCEPTION;
    return set_prop(ctx, args[0], *name, args[2], JS_UNDEFINED) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue js_merge(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    auto merged = merge(ctx, std::span<const JSValueConst>(argv, size_t(std::max(argc, 0))));
    return merged ? merged->release() : JS_EXCEPTION;
}

JSValue js_font(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto family = js::to_string(ctx, args[0]);
    if (!family) return JS_EXCEPTION;
    if (Dom* dom = of(ctx)) dom->shared().fonts.push_back(std::move(*family));
    return JS_DupValue(ctx, args[1]);
}

JSValue js_ref(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const js::Args args{argc, argv};
    auto applied = apply_ref(ctx, args[0], args[1]);
    if (!applied) return JS_EXCEPTION;
    if (*applied) return JS_TRUE;
    if (JS_IsString(args[2])) {
        auto name = js::to_string(ctx, args[2]);
        if (!name) return JS_EXCEPTION;
        js::type_error(ctx, fmt::format("ref={{{}}}: `{}` cannot be assigned (a const or an import) and is neither a "
                                        "signal nor a function: declare it with `let`, or give a signal or a function",
                                        *name, *name));
        return JS_EXCEPTION;
    }
    return JS_FALSE;
}

}  // namespace kiv_js::dom
