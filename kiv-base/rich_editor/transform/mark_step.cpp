#include "kiv-base/rich_editor/transform/mark_step.h"

#include "kiv-base/rich_editor/model/resolved_pos.h"

#include <algorithm>

namespace kiv_base::rich_editor::transform {

namespace {

using model::ResolvedPos;

std::string mark_step_mark_text(const Mark& mark) {
    return mark.type().name() + kiv_core::element::json_text(mark.attrs().to_json());
}

std::string mark_step_range_fmt(const char* kind, size_t from, size_t to, const Mark& mark) {
    return std::string(kind) + " { from: " + std::to_string(from) + ", to: " + std::to_string(to) +
           ", mark: " + mark_step_mark_text(mark) + " }";
}

std::string mark_step_pos_fmt(const char* kind, size_t pos, const Mark& mark) {
    return std::string(kind) + " { pos: " + std::to_string(pos) + ", mark: " + mark_step_mark_text(mark) + " }";
}

// The slice of a mark step's range with every inline node passed through f.
StepResult<Node> mark_step_apply(const Node& doc, size_t from, size_t to, const Node* fixed_parent,
                                 const std::function<Node(const Node&, const Node&)>& f) {
    if (to < from || to > doc.content_size()) return StepError::failed("mark range out of the document");
    auto slice = doc.slice(from, to);
    if (!slice) return StepError::failed(step_position_message(slice.error().pos, slice.error().size));
    auto rfrom = ResolvedPos::resolve(doc, from);
    if (!rfrom) return StepError::failed(step_position_message(rfrom.error().pos, rfrom.error().size));
    const Node& parent = fixed_parent ? *fixed_parent : rfrom.value().node(rfrom.value().shared_depth(to));
    Fragment content = map_fragment(slice.value().content(), parent, f);
    return from_replace(doc, from, to, Slice(content, slice.value().open_start(), slice.value().open_end()));
}

Json mark_step_range_json(const char* id, size_t from, size_t to, const Mark& mark) {
    Json out = Json::object();
    out["stepType"] = id;
    out["mark"] = mark.to_json();
    out["from"] = from;
    out["to"] = to;
    return out;
}

Json mark_step_pos_json(const char* id, size_t pos, const Mark& mark) {
    Json out = Json::object();
    out["stepType"] = id;
    out["pos"] = pos;
    out["mark"] = mark.to_json();
    return out;
}

// The node a node-mark or attribute step works on: a whole node starting at `pos`. A text node is
// not one (the position may lie inside it, and a step would put the whole text there).
std::optional<Node> mark_step_node_at(const Node& doc, size_t pos) {
    auto node = doc.node_at(pos);
    if (!node || node->is_text()) return std::nullopt;
    return node;
}

StepResult<Node> mark_step_node_apply(const Node& doc, size_t pos, const Mark& mark, bool add) {
    auto node = mark_step_node_at(doc, pos);
    if (!node) return StepError::failed("no node at mark step's position");
    std::vector<Mark> marks = add ? mark.add_to_set(node->marks()) : mark.remove_from_set(node->marks());
    Node updated = Node::make(node->type(), node->attrs(), Fragment(), std::move(marks));
    return from_replace(doc, pos, pos + 1, Slice(Fragment::from(updated), 0, node->is_leaf() ? 0 : 1));
}

}  // namespace

Fragment map_fragment(const Fragment& fragment, const Node& parent,
                      const std::function<Node(const Node&, const Node&)>& f) {
    std::vector<Node> mapped;
    mapped.reserve(fragment.child_count());
    bool changed = false;
    fragment.for_each([&](const Node& original, size_t, size_t) {
        Node child = original;
        if (child.content_size() != 0) {
            Fragment content = map_fragment(child.content(), child, f);
            if (!content.same_list(child.content())) child = child.copy(content);
        }
        if (!child.is_block()) child = f(child, parent);
        changed = changed || !child.same(original);
        mapped.push_back(std::move(child));
    });
    // Nothing mapped to a new node: the fragment itself.
    if (!changed) return fragment;
    return Fragment::from(std::move(mapped));
}

// --- AddMarkStep ---

std::string AddMarkStep::fmt() const { return mark_step_range_fmt("AddMarkStep", m_from, m_to, m_mark); }

StepResult<Node> AddMarkStep::apply(const Node& doc) const {
    const Mark& mark = m_mark;
    return mark_step_apply(doc, m_from, m_to, nullptr, [&mark](const Node& node, const Node& parent) {
        if (!node.is_atom() || !parent.type().allows_mark_type(mark.type())) return node;
        return node.mark(mark.add_to_set(node.marks()));
    });
}

StepBox AddMarkStep::invert(const Node&) const { return std::make_unique<RemoveMarkStep>(m_from, m_to, m_mark); }

StepBox AddMarkStep::map(const Mappable& mapping) const {
    MappedPos f = mapping.map_result(m_from, 1), t = mapping.map_result(m_to, -1);
    if ((f.deleted && t.deleted) || f.pos >= t.pos) return nullptr;
    return std::make_unique<AddMarkStep>(f.pos, t.pos, m_mark);
}

StepBox AddMarkStep::merge(const Step& other_step) const {
    const AddMarkStep* other = other_step.as<AddMarkStep>();
    if (!other || !(other->m_mark == m_mark) || m_from > other->m_to || m_to < other->m_from) return nullptr;
    return std::make_unique<AddMarkStep>(std::min(m_from, other->m_from), std::max(m_to, other->m_to), m_mark);
}

Json AddMarkStep::to_json() const { return mark_step_range_json("addMark", m_from, m_to, m_mark); }

StepResult<StepBox> AddMarkStep::from_json(const Schema& schema, const Json& json, bool remove) {
    auto from = json_usize(json, "from");
    if (!from) return from.error();
    auto to = json_usize(json, "to");
    if (!to) return to.error();
    auto mark = json_mark(schema, json);
    if (!mark) return mark.error();
    if (remove) return StepBox(std::make_unique<RemoveMarkStep>(from.value(), to.value(), mark.value()));
    return StepBox(std::make_unique<AddMarkStep>(from.value(), to.value(), mark.value()));
}

// --- RemoveMarkStep ---

std::string RemoveMarkStep::fmt() const { return mark_step_range_fmt("RemoveMarkStep", m_from, m_to, m_mark); }

StepResult<Node> RemoveMarkStep::apply(const Node& doc) const {
    const Mark& mark = m_mark;
    return mark_step_apply(doc, m_from, m_to, &doc, [&mark](const Node& node, const Node&) {
        return node.mark(mark.remove_from_set(node.marks()));
    });
}

StepBox RemoveMarkStep::invert(const Node&) const { return std::make_unique<AddMarkStep>(m_from, m_to, m_mark); }

StepBox RemoveMarkStep::map(const Mappable& mapping) const {
    MappedPos f = mapping.map_result(m_from, 1), t = mapping.map_result(m_to, -1);
    if ((f.deleted && t.deleted) || f.pos >= t.pos) return nullptr;
    return std::make_unique<RemoveMarkStep>(f.pos, t.pos, m_mark);
}

StepBox RemoveMarkStep::merge(const Step& other_step) const {
    const RemoveMarkStep* other = other_step.as<RemoveMarkStep>();
    if (!other || !(other->m_mark == m_mark) || m_from > other->m_to || m_to < other->m_from) return nullptr;
    return std::make_unique<RemoveMarkStep>(std::min(m_from, other->m_from), std::max(m_to, other->m_to), m_mark);
}

Json RemoveMarkStep::to_json() const { return mark_step_range_json("removeMark", m_from, m_to, m_mark); }

// --- AddNodeMarkStep ---

std::string AddNodeMarkStep::fmt() const { return mark_step_pos_fmt("AddNodeMarkStep", m_pos, m_mark); }

StepResult<Node> AddNodeMarkStep::apply(const Node& doc) const { return mark_step_node_apply(doc, m_pos, m_mark, true); }

StepBox AddNodeMarkStep::invert(const Node& doc) const {
    auto node = mark_step_node_at(doc, m_pos);
    if (node) {
        std::vector<Mark> new_set = m_mark.add_to_set(node->marks());
        if (new_set.size() == node->marks().size()) {
            for (const Mark& m : node->marks())
                if (!m.is_in_set(new_set)) return std::make_unique<AddNodeMarkStep>(m_pos, m);
            return std::make_unique<AddNodeMarkStep>(m_pos, m_mark);
        }
    }
    return std::make_unique<RemoveNodeMarkStep>(m_pos, m_mark);
}

StepBox AddNodeMarkStep::map(const Mappable& mapping) const {
    MappedPos p = mapping.map_result(m_pos, 1);
    if (p.deleted_after) return nullptr;
    return std::make_unique<AddNodeMarkStep>(p.pos, m_mark);
}

Json AddNodeMarkStep::to_json() const { return mark_step_pos_json("addNodeMark", m_pos, m_mark); }

// --- RemoveNodeMarkStep ---

std::string RemoveNodeMarkStep::fmt() const { return mark_step_pos_fmt("RemoveNodeMarkStep", m_pos, m_mark); }

StepResult<Node> RemoveNodeMarkStep::apply(const Node& doc) const {
    return mark_step_node_apply(doc, m_pos, m_mark, false);
}

StepBox RemoveNodeMarkStep::invert(const Node& doc) const {
    auto node = mark_step_node_at(doc, m_pos);
    if (node && m_mark.is_in_set(node->marks())) return std::make_unique<AddNodeMarkStep>(m_pos, m_mark);
    return boxed_clone();
}

StepBox RemoveNodeMarkStep::map(const Mappable& mapping) const {
    MappedPos p = mapping.map_result(m_pos, 1);
    if (p.deleted_after) return nullptr;
    return std::make_unique<RemoveNodeMarkStep>(p.pos, m_mark);
}

Json RemoveNodeMarkStep::to_json() const { return mark_step_pos_json("removeNodeMark", m_pos, m_mark); }

// --- AttrStep ---

std::string AttrStep::fmt() const {
    return "AttrStep { pos: " + std::to_string(m_pos) + ", attr: " + m_attr +
           ", value: " + kiv_core::element::json_text(m_value) + " }";
}

StepResult<Node> AttrStep::apply(const Node& doc) const {
    auto node = doc.node_at(m_pos);
    if (!node) return StepError::failed("no node at attribute step's position");
    model::Attrs attrs = node->attrs();
    attrs.set(m_attr, m_value);
    auto updated = node->type().create(attrs, Fragment(), node->marks());
    if (!updated) return StepError::failed(updated.error().text());
    return from_replace(doc, m_pos, m_pos + 1, Slice(Fragment::from(updated.value()), 0, node->is_leaf() ? 0 : 1));
}

StepBox AttrStep::invert(const Node& doc) const {
    auto node = doc.node_at(m_pos);
    const Json* old = node ? node->attrs().get(m_attr) : nullptr;
    return std::make_unique<AttrStep>(m_pos, m_attr, old ? *old : Json(nullptr));
}

StepBox AttrStep::map(const Mappable& mapping) const {
    MappedPos p = mapping.map_result(m_pos, 1);
    if (p.deleted_after) return nullptr;
    return std::make_unique<AttrStep>(p.pos, m_attr, m_value);
}

Json AttrStep::to_json() const {
    Json out = Json::object();
    out["stepType"] = "attr";
    out["pos"] = m_pos;
    out["attr"] = m_attr;
    out["value"] = m_value;
    return out;
}

StepResult<StepBox> AttrStep::from_json(const Schema&, const Json& json) {
    auto pos = json_usize(json, "pos");
    if (!pos) return pos.error();
    auto attr = json.find("attr");
    if (attr == json.end() || !attr->is_string()) return StepError::invalid_json("missing or invalid `attr`");
    auto value = json.find("value");
    return StepBox(std::make_unique<AttrStep>(pos.value(), attr->get<std::string>(),
                                              value == json.end() ? Json(nullptr) : *value));
}

// --- DocAttrStep ---

std::string DocAttrStep::fmt() const {
    return "DocAttrStep { attr: " + m_attr + ", value: " + kiv_core::element::json_text(m_value) + " }";
}

StepResult<Node> DocAttrStep::apply(const Node& doc) const {
    model::Attrs attrs = doc.attrs();
    attrs.set(m_attr, m_value);
    auto updated = doc.type().create(attrs, doc.content(), doc.marks());
    if (!updated) return StepError::failed(updated.error().text());
    return updated.value();
}

StepBox DocAttrStep::invert(const Node& doc) const {
    const Json* old = doc.attrs().get(m_attr);
    return std::make_unique<DocAttrStep>(m_attr, old ? *old : Json(nullptr));
}

Json DocAttrStep::to_json() const {
    Json out = Json::object();
    out["stepType"] = "docAttr";
    out["attr"] = m_attr;
    out["value"] = m_value;
    return out;
}

StepResult<StepBox> DocAttrStep::from_json(const Schema&, const Json& json) {
    if (!json.is_object()) return StepError::invalid_json("missing or invalid `attr`");
    auto attr = json.find("attr");
    if (attr == json.end() || !attr->is_string()) return StepError::invalid_json("missing or invalid `attr`");
    auto value = json.find("value");
    return StepBox(std::make_unique<DocAttrStep>(attr->get<std::string>(), value == json.end() ? Json(nullptr) : *value));
}

}  // namespace kiv_base::rich_editor::transform
