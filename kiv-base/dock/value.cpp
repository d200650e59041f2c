#include "kiv-base/dock/value.h"

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/log/quote.h"

#include <fmt/format.h>

#include <cmath>
#include <unordered_set>

namespace kiv_base::dock::value {

namespace {

using kiv_core::element::JsHost;
using kiv_core::element::JsIn;
using kiv_core::element::JsKind;
using kiv_core::element::JsOwned;
using kiv_core::element::Json;
using kiv_core::element::JsValue;
using kiv_core::element::js::Result;

constexpr std::string_view VALUE_TARGET = "kiv_base::dock::value";

// What one decoding may still read: nodes, panels and size entries together.
struct LayoutBudget {
    size_t left = MAX_LAYOUT_ITEMS;

    bool take(size_t count) {
        if (count > left) return false;
        left -= count;
        return true;
    }
    static PropError exceeded() {
        return PropError(fmt::format("a dock layout holds more than {} nodes, panels and sizes", MAX_LAYOUT_ITEMS));
    }
};

tl::unexpected<PropError> fail(PropError error) { return tl::make_unexpected(std::move(error)); }

// The length of an array field, or the decoder's array error.
Decoded<size_t> array_length(JsIn v) {
    auto count = v.array_len();
    if (!count) return fail(PropError(std::move(count.error())));
    if (!*count) return fail(v.expected("an array"));
    return **count;
}

Decoded<std::optional<NodeId>> decode_id(JsIn object) {
    auto decoded = kiv_core::element::value::object_field<uint64_t>(object, "id", false);
    if (!decoded) return fail(std::move(decoded.error()));
    if (*decoded && **decoded > MAX_STORED_ID) return std::optional<NodeId>();
    return *decoded;
}

Decoded<std::vector<PanelId>> decode_panels(JsIn panels, LayoutBudget& budget) {
    auto count = array_length(panels);
    if (!count) return fail(std::move(count.error()));
    if (!budget.take(*count)) return fail(LayoutBudget::exceeded());
    std::vector<PanelId> out;
    out.reserve(std::min<size_t>(*count, 1024));
    for (size_t i = 0; i < *count; ++i) {
        auto item = panels.index(i);
        if (!item) return fail(PropError(std::move(item.error())));
        auto text = JsValue<PanelId>::from_js(item->in());
        if (!text) return fail(std::move(text.error()).at_index(i));
        out.push_back(std::move(*text));
    }
    return out;
}

Decoded<std::vector<std::optional<Points>>> decode_sizes(JsIn sizes, LayoutBudget& budget) {
    auto count = array_length(sizes);
    if (!count) return fail(std::move(count.error()));
    if (!budget.take(*count)) return fail(LayoutBudget::exceeded());
    std::vector<std::optional<Points>> out;
    out.reserve(std::min<size_t>(*count, 1024));
    for (size_t i = 0; i < *count; ++i) {
        auto item = sizes.index(i);
        if (!item) return fail(PropError(std::move(item.error())));
        if (item->in().is_nullish()) {
            out.emplace_back();
            continue;
        }
        auto number = item->in().as_number();
        if (!number) return fail(item->in().expected("a number").at_index(i));
        out.emplace_back(Points(static_cast<float>(*number)));
    }
    return out;
}

// A required field's value: "`name` is missing" when absent, null or undefined.
Decoded<JsOwned> required_field(JsIn object, std::string_view name) {
    auto field = object.field(name);
    if (!field) return fail(PropError(std::move(field.error())));
    if (field->in().is_nullish()) return fail(kiv_core::element::value::missing_field(name));
    return std::move(*field);
}

Decoded<DockNode> node_from_js(JsIn v, size_t depth, LayoutBudget& budget) {
    if (depth > layout::MAX_DEPTH) return fail(PropError(fmt::format("a DockNode nested deeper than {}", layout::MAX_DEPTH)));
    if (v.kind() != JsKind::Object) return fail(v.expected("a DockNode"));
    if (!budget.take(1)) return fail(LayoutBudget::exceeded());
    auto id = decode_id(v);
    if (!id) return fail(std::move(id.error()));
    auto type_field = required_field(v, "type");
    if (!type_field) return fail(std::move(type_field.error()));
    auto type = JsValue<std::string>::from_js(type_field->in());
    if (!type) return fail(std::move(type.error()).at_field("type"));

    if (*type == "tabs") {
        auto panels_field = required_field(v, "panels");
        if (!panels_field) return fail(std::move(panels_field.error()));
        auto panels = decode_panels(panels_field->in(), budget);
        if (!panels) return fail(std::move(panels.error()).at_field("panels"));
        auto active = kiv_core::element::value::object_field<kiv_core::element::value::Usize>(v, "activeIndex", false);
        if (!active) return fail(std::move(active.error()));
        return DockNode{DockNode::Tabs{*id, std::move(*panels), *active ? (*active)->value : 0}};
    }
    if (*type != "split")
        return fail(PropError(
            fmt::format("`type`: expected \"split\" or \"tabs\", got {}", kiv_core::debug_quote(*type))));

    auto axis_field = required_field(v, "axis");
    if (!axis_field) return fail(std::move(axis_field.error()));
    auto axis = JsValue<Axis>::from_js(axis_field->in());
    if (!axis) return fail(std::move(axis.error()).at_field("axis"));

    auto children_field = v.field("children");
    if (!children_field) return fail(PropError(std::move(children_field.error())));
    auto count = array_length(children_field->in());
    if (!count) return fail(std::move(count.error()).at_field("children"));
    DockNode::Split split{*id, *axis, {}, {}};
    // Each child takes at least one item of the budget: a longer list fails before it is read.
    if (*count > budget.left) return fail(LayoutBudget::exceeded());
    split.children.reserve(*count);
    for (size_t i = 0; i < *count; ++i) {
        auto item = children_field->in().index(i);
        if (!item) return fail(PropError(std::move(item.error())));
        auto child = node_from_js(item->in(), depth + 1, budget);
        if (!child) return fail(std::move(child.error()).at_index(i).at_field("children"));
        split.children.push_back(std::move(*child));
    }

    auto sizes_field = v.field("sizes");
    if (!sizes_field) return fail(PropError(std::move(sizes_field.error())));
    if (!sizes_field->in().is_nullish()) {
        auto sizes = decode_sizes(sizes_field->in(), budget);
        if (!sizes) return fail(std::move(sizes.error()).at_field("sizes"));
        split.sizes = std::move(*sizes);
    }
    return DockNode{std::move(split)};
}

Decoded<DockRegion> region_from_js(JsIn v, LayoutBudget& budget) {
    if (v.kind() != JsKind::Object) return fail(v.expected("an object"));
    auto layout_field = required_field(v, "layout");
    if (!layout_field) return fail(std::move(layout_field.error()));
    auto node = node_from_js(layout_field->in(), 0, budget);
    if (!node) return fail(std::move(node.error()).at_field("layout"));
    DockRegion region{std::move(*node), {}, {}, {}};
    auto size = kiv_core::element::value::object_field<double>(v, "size", false);
    if (!size) return fail(std::move(size.error()));
    if (*size) region.size = Points(static_cast<float>(**size));
    auto open = kiv_core::element::value::object_field<bool>(v, "open", false);
    if (!open) return fail(std::move(open.error()));
    region.open = *open;
    auto collapsible = kiv_core::element::value::object_field<bool>(v, "collapsible", false);
    if (!collapsible) return fail(std::move(collapsible.error()));
    region.collapsible = *collapsible;
    return region;
}

Decoded<DockAreaLayout> layout_from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return fail(v.expected("an object"));
    LayoutBudget budget;
    auto center_field = required_field(v, "center");
    if (!center_field) return fail(std::move(center_field.error()));
    auto center = node_from_js(center_field->in(), 0, budget);
    if (!center) return fail(std::move(center.error()).at_field("center"));
    DockAreaLayout out;
    out.center = std::move(*center);
    for (auto [name, slot] : {std::pair{"left", &out.left}, {"right", &out.right}, {"bottom", &out.bottom}}) {
        auto field = v.field(name);
        if (!field) return fail(PropError(std::move(field.error())));
        if (field->in().is_nullish()) continue;
        auto region = region_from_js(field->in(), budget);
        if (!region) return fail(std::move(region.error()).at_field(name));
        *slot = std::move(*region);
    }
    return out;
}

// Encoding: every object is built field by field, in the document's key order.
struct LayoutWriter {
    const JsHost& host;

    Result<JsOwned> object() const {
        auto made = host.new_object();
        if (!made) return tl::make_unexpected(std::move(made.error()));
        return host.own(*made);
    }
    Result<void> set(const JsOwned& object, std::string_view name, Result<JsOwned> value) const {
        if (!value) return tl::make_unexpected(std::move(value.error()));
        return host.set_field(object.raw(), name, std::move(*value).into_raw());
    }
    Result<JsOwned> number(double v) const { return host.own(host.new_number(v)); }
    Result<JsOwned> text(std::string_view v) const {
        auto made = host.new_string(v);
        if (!made) return tl::make_unexpected(std::move(made.error()));
        return host.own(*made);
    }
    Result<JsOwned> array(std::vector<JsOwned> items) const {
        std::vector<kiv_core::element::JsRaw> raws;
        raws.reserve(items.size());
        for (JsOwned& item : items) raws.push_back(std::move(item).into_raw());
        auto made = host.new_array(std::move(raws));
        if (!made) return tl::make_unexpected(std::move(made.error()));
        return host.own(*made);
    }

    Result<JsOwned> node(const DockNode& node) const {
        auto out = object();
        if (!out) return out;
#define KIV_DOCK_SET(name, value) \
    if (auto r = set(*out, name, value); !r) return tl::make_unexpected(std::move(r.error()))
        if (const auto* tabs = std::get_if<DockNode::Tabs>(&node.value)) {
            KIV_DOCK_SET("type", text("tabs"));
            if (tabs->id) KIV_DOCK_SET("id", number(static_cast<double>(*tabs->id)));
            std::vector<JsOwned> panels;
            panels.reserve(tabs->panels.size());
            for (const PanelId& p : tabs->panels) {
                auto t = text(p.view());
                if (!t) return t;
                panels.push_back(std::move(*t));
            }
            KIV_DOCK_SET("panels", array(std::move(panels)));
            KIV_DOCK_SET("activeIndex", number(static_cast<double>(tabs->active_index)));
            return out;
        }
        const auto& split = std::get<DockNode::Split>(node.value);
        KIV_DOCK_SET("type", text("split"));
        if (split.id) KIV_DOCK_SET("id", number(static_cast<double>(*split.id)));
        KIV_DOCK_SET("axis", text(kiv_core::geometry::axis_name(split.axis)));
        std::vector<JsOwned> children;
        children.reserve(split.children.size());
        for (const DockNode& child : split.children) {
            auto c = this->node(child);
            if (!c) return c;
            children.push_back(std::move(*c));
        }
        KIV_DOCK_SET("children", array(std::move(children)));
        std::vector<JsOwned> sizes;
        sizes.reserve(split.sizes.size());
        for (const auto& size : split.sizes)
            sizes.push_back(size ? host.own(host.new_number(size->value)) : host.own(host.null()));
        KIV_DOCK_SET("sizes", array(std::move(sizes)));
        return out;
    }

    Result<JsOwned> region(const DockRegion& region) const {
        auto out = object();
        if (!out) return out;
        KIV_DOCK_SET("layout", node(region.layout));
        if (region.size) KIV_DOCK_SET("size", number(region.size->value));
        if (region.open) KIV_DOCK_SET("open", host.own(host.new_bool(*region.open)));
        if (region.collapsible) KIV_DOCK_SET("collapsible", host.own(host.new_bool(*region.collapsible)));
        return out;
    }

    Result<JsOwned> layout(const DockAreaLayout& layout) const {
        auto out = object();
        if (!out) return out;
        KIV_DOCK_SET("center", node(layout.center));
        if (layout.left) KIV_DOCK_SET("left", region(*layout.left));
        if (layout.right) KIV_DOCK_SET("right", region(*layout.right));
        if (layout.bottom) KIV_DOCK_SET("bottom", region(*layout.bottom));
#undef KIV_DOCK_SET
        return out;
    }
};

// The ids and panels one conversion has met so far, across the center and every dock.
struct LayoutSeen {
    std::unordered_set<NodeId> ids;
    std::unordered_set<PanelId> panels;
};

PaneNode build_node(const DockNode& node, LayoutSeen& seen) {
    std::optional<NodeId> kept = node.id();
    NodeId id = kept && !seen.ids.contains(*kept) ? *kept : layout::fresh_node_id();
    seen.ids.insert(id);
    if (const auto* tabs = std::get_if<DockNode::Tabs>(&node.value)) {
        std::vector<PanelId> panels;
        panels.reserve(tabs->panels.size());
        for (const PanelId& p : tabs->panels) {
            if (seen.panels.insert(p).second)
                panels.push_back(p);
            else
                kiv_core::log::warn(VALUE_TARGET, "dock layout: panel `{}` is listed more than once", p.view());
        }
        return PaneNode::tabs(id, std::move(panels), tabs->active_index);
    }
    const auto& split = std::get<DockNode::Split>(node.value);
    std::vector<PaneNode> children;
    children.reserve(split.children.size());
    for (const DockNode& child : split.children) children.push_back(build_node(child, seen));
    std::vector<std::optional<Points>> sizes(children.size());
    for (size_t i = 0; i < sizes.size() && i < split.sizes.size(); ++i) {
        const auto& v = split.sizes[i];
        if (v && std::isfinite(v->value) && v->value > 0.0f) sizes[i] = v;
    }
    return PaneNode::split(id, split.axis, std::move(children), std::move(sizes));
}

void reserve_ids(const DockNode& node) {
    node.walk([](const DockNode& n) {
        if (auto id = n.id()) layout::reserve_node_id(*id);
    });
}

// The JSON host for a document parsed here: parts of the borrowed document are handed out as
// borrowed parts too, so that decoding reads the document once instead of copying every subtree
// once per level above it.
class LayoutJsonHost final : public kiv_core::element::JsonHost {
public:
    Result<kiv_core::element::JsRaw> index(kiv_core::element::JsRaw value, size_t position) const override {
        const Val entry = val(value);
        if (const auto* b = std::get_if<Borrowed>(&entry); b && b->json->is_array()) {
            if (position < b->json->size()) return borrow((*b->json)[position]);
            return undefined();
        }
        return JsonHost::index(value, position);
    }
    Result<kiv_core::element::JsRaw> field(kiv_core::element::JsRaw value, std::string_view name) const override {
        const Val entry = val(value);
        if (const auto* b = std::get_if<Borrowed>(&entry); b && b->json->is_object()) {
            auto it = b->json->find(name);
            if (it != b->json->end()) return borrow(*it);
            return undefined();
        }
        return JsonHost::field(value, name);
    }
};

// The deepest bracket nesting of JSON text, strings skipped, stopping once past `limit`.
size_t bracket_depth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

bool DockNode::Split::operator==(const Split& other) const {
    return id == other.id && axis == other.axis && children == other.children && sizes == other.sizes;
}

std::optional<NodeId> DockNode::id() const {
    return std::visit([](const auto& n) { return n.id; }, value);
}

DockNode DockNode::of(const PaneNode& node) {
    if (const auto* t = node.as_tabs()) return DockNode{Tabs{node.id, t->panels, t->active_ix}};
    const auto& s = *node.as_split();
    Split split{node.id, s.axis, {}, s.sizes};
    split.children.reserve(s.children.size());
    for (const PaneNode& child : s.children) split.children.push_back(of(child));
    return DockNode{std::move(split)};
}

void DockNode::walk(const std::function<void(const DockNode&)>& visit) const {
    visit(*this);
    if (const auto* s = std::get_if<Split>(&value))
        for (const DockNode& child : s->children) child.walk(visit);
}

DockAreaLayout::Trees DockAreaLayout::to_trees() const {
    reserve_ids(center);
    for (const auto* region : {&left, &right, &bottom})
        if (*region) reserve_ids((*region)->layout);
    LayoutSeen seen;
    Trees out{PaneTree::with_placeholder(false), {}};
    out.center.install_root(build_node(center, seen));
    const std::pair<DockPlacement, const std::optional<DockRegion>*> docks[] = {
        {DockPlacement::Left, &left}, {DockPlacement::Right, &right}, {DockPlacement::Bottom, &bottom}};
    for (const auto& [placement, region] : docks) {
        if (!*region) continue;
        PaneTree tree = PaneTree::with_placeholder(true);
        tree.install_root(build_node((*region)->layout, seen));
        std::optional<float> size;
        if ((*region)->size) size = (*region)->size->value;
        Dock dock{dock_placement::stored_dock_size(size), (*region)->open.value_or(true),
                  (*region)->collapsible.value_or(true)};
        out.docks.emplace_back(placement, std::move(tree), dock);
    }
    return out;
}

DockAreaLayout DockAreaLayout::with_dock(DockPlacement placement, DockRegion region) const {
    DockAreaLayout out = *this;
    switch (placement) {
        case DockPlacement::Center: out.center = std::move(region.layout); break;
        case DockPlacement::Left: out.left = std::move(region); break;
        case DockPlacement::Right: out.right = std::move(region); break;
        case DockPlacement::Bottom: out.bottom = std::move(region); break;
    }
    return out;
}

Decoded<DockAreaLayout> layout_from_json_text(std::string_view text) {
    if (text.size() > MAX_LAYOUT_JSON)
        return fail(PropError(fmt::format("a dock layout of more than {} bytes of JSON", MAX_LAYOUT_JSON)));
    // Brackets for every level a document may use, with room for the panel and size lists.
    constexpr size_t bracket_limit = 2 * (layout::MAX_DEPTH + 1) + 4;
    if (bracket_depth(text, bracket_limit) > bracket_limit)
        return fail(PropError(fmt::format("a dock layout nests brackets deeper than {}", bracket_limit)));
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return fail(PropError("a dock layout that is not valid JSON"));
    LayoutJsonHost host;
    return layout_from_js(JsIn{host, host.borrow(doc)});
}

namespace {

// The same document the script writer makes, built straight into JSON: keys in the writer's order,
// numbers as the JSON host writes them.
Json dock_node_json(const DockNode& node) {
    using kiv_core::element::json_host::number_json;
    Json out = Json::object();
    if (const auto* tabs = std::get_if<DockNode::Tabs>(&node.value)) {
        out["type"] = "tabs";
        if (tabs->id) out["id"] = number_json(static_cast<double>(*tabs->id));
        Json panels = Json::array();
        panels.get_ref<Json::array_t&>().reserve(tabs->panels.size());
        for (const PanelId& p : tabs->panels) panels.push_back(std::string(p.view()));
        out["panels"] = std::move(panels);
        out["activeIndex"] = number_json(static_cast<double>(tabs->active_index));
        return out;
    }
    const auto& split = std::get<DockNode::Split>(node.value);
    out["type"] = "split";
    if (split.id) out["id"] = number_json(static_cast<double>(*split.id));
    out["axis"] = std::string(kiv_core::geometry::axis_name(split.axis));
    Json children = Json::array();
    children.get_ref<Json::array_t&>().reserve(split.children.size());
    for (const DockNode& child : split.children) children.push_back(dock_node_json(child));
    out["children"] = std::move(children);
    Json sizes = Json::array();
    for (const auto& size : split.sizes) sizes.push_back(size ? number_json(size->value) : Json(nullptr));
    out["sizes"] = std::move(sizes);
    return out;
}

Json dock_region_json(const DockRegion& region) {
    Json out = Json::object();
    out["layout"] = dock_node_json(region.layout);
    if (region.size) out["size"] = kiv_core::element::json_host::number_json(region.size->value);
    if (region.open) out["open"] = *region.open;
    if (region.collapsible) out["collapsible"] = *region.collapsible;
    return out;
}

}  // namespace

Json layout_to_json(const DockAreaLayout& layout) {
    Json out = Json::object();
    out["center"] = dock_node_json(layout.center);
    if (layout.left) out["left"] = dock_region_json(*layout.left);
    if (layout.right) out["right"] = dock_region_json(*layout.right);
    if (layout.bottom) out["bottom"] = dock_region_json(*layout.bottom);
    return out;
}

}  // namespace kiv_base::dock::value

namespace kiv_core::element::value {

using kiv_base::dock::value::DockAreaLayout;
using kiv_base::dock::value::DockNode;
using kiv_base::dock::value::DockRegion;

Decoded<DockAreaLayout> JsValue<DockAreaLayout>::from_js(JsIn v) { return kiv_base::dock::value::layout_from_js(v); }
Result<JsOwned> JsValue<DockAreaLayout>::to_js(const DockAreaLayout& v, const JsHost& host) {
    return kiv_base::dock::value::LayoutWriter{host}.layout(v);
}
Decoded<DockRegion> JsValue<DockRegion>::from_js(JsIn v) {
    kiv_base::dock::value::LayoutBudget budget;
    return kiv_base::dock::value::region_from_js(v, budget);
}
Result<JsOwned> JsValue<DockRegion>::to_js(const DockRegion& v, const JsHost& host) {
    return kiv_base::dock::value::LayoutWriter{host}.region(v);
}
Decoded<DockNode> JsValue<DockNode>::from_js(JsIn v) {
    kiv_base::dock::value::LayoutBudget budget;
    return kiv_base::dock::value::node_from_js(v, 0, budget);
}
Result<JsOwned> JsValue<DockNode>::to_js(const DockNode& v, const JsHost& host) {
    return kiv_base::dock::value::LayoutWriter{host}.node(v);
}

}  // namespace kiv_core::element::value
