#include "kiv-js/dom/insert.h"

#include "kiv-js/dom/flow.h"
#include "kiv-js/protocol/read.h"

namespace kiv_js::dom {

namespace {
namespace js = web::js;
}  // namespace

Result<void> resolve_within(JSContext* ctx, JSValueConst value, size_t depth, uint32_t& budget, std::vector<Item>& out) {
    if (depth > CHILD_DEPTH) return tl::unexpected(js::type_error(ctx, "kiv: children nested too deeply"));
    const int tag = JS_VALUE_GET_NORM_TAG(value);
    if (JS_IsString(value) || JS_IsNumber(value) || tag == JS_TAG_BIG_INT) {
        auto text = js::to_string(ctx, value);
        if (!text) return js::thrown();
        out.emplace_back(std::move(*text));
        return {};
    }
    if (JS_IsBool(value) || JS_IsNull(value) || JS_IsUndefined(value)) return {};
    if (data_of(value)) {
        out.emplace_back(V::dup(ctx, value));
        return {};
    }
    if (JS_IsFunction(ctx, value)) {
        V result = V::take(ctx, JS_Call(ctx, value, JS_UNDEFINED, 0, nullptr));
        if (result.is_exception()) return js::thrown();
        return resolve_within(ctx, result.get(), depth + 1, budget, out);
    }
    if (JS_IsArray(ctx, value) > 0) {
        auto length = take_len(ctx, value, budget);
        if (!length) return js::thrown();
        for (uint32_t i = 0; i < *length; ++i) {
            V element = V::take(ctx, JS_GetPropertyUint32(ctx, value, i));
            if (element.is_exception()) return js::thrown();
            if (auto done = resolve_within(ctx, element.get(), depth + 1, budget, out); !done) return done;
        }
        return {};
    }
    if (Dom* dom = of(ctx)) dom->warn("a child that is not an element, text, array or function is not rendered");
    return {};
}

Result<void> insert_value(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst marker) {
    if (is_dynamic_within(ctx, value, 0)) return insert_dynamic(ctx, parent, value, marker);
    std::vector<Item> items;
    uint32_t budget = protocol::item_budget;
    if (auto resolved = resolve_within(ctx, value, 0, budget, items); !resolved) return resolved;
    auto nodes = materialize(ctx, std::move(items), JS_UNDEFINED);
    if (!nodes) return js::thrown();
    for (const V& node : *nodes)
        if (auto inserted = insert_before(ctx, parent, node.get(), marker); !inserted) return inserted;
    return {};
}

}  // namespace kiv_js::dom
