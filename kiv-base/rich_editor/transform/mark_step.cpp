#include "kiv-base/rich_editor/transform/mark_step.h"

#include "kiv-base/rich_editor/model/children.h"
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

// The document a mark step gives, built by rebuilding only the nodes its range touches. It is the
// document the general form below gives (the range's slice with every inline node restyled, put
// back in place): untouched chunks and subtrees are shared, a touched block keeps its chunk tree
// (blocks are never joined), and a touched textblock's inline nodes are restyled one for one, or,
// where the range cuts a text or restyled texts meet texts of their new markup, rebuilt with those
// texts joined as the general form joins them. A new node whose old one had passed its check, with
// every mark set it now carries passing too, counts as checked, so the document's check does not
// walk it again. The nodes the general form closes (the range's common ancestor and the ancestors
// of either end below it) have their content checked as it checks them.
//
// Where the answer could differ, none is given and the general form runs: content it would read
// differently (texts of equal markup side by side at the range, an empty text in a touched
// textblock, inline nodes with content, block and inline children mixed), an end inside a
// surrogate pair, more than a few hundred levels, a closed node whose content fails its check (the
// general form names the failure).
class MarkStepRestyle {
public:
    MarkStepRestyle(const Mark& mark, bool add, size_t from, size_t to, size_t shared_depth)
        : m_mark(mark), m_add(add), m_from(from), m_to(to), m_shared(shared_depth) {}

    std::optional<Node> run(const Node& doc) {
        Node out = node(doc, 0, 0);
        if (m_failed) return std::nullopt;
        return out;
    }

private:
    static constexpr size_t kDepthLimit = 400;
    static constexpr size_t kRememberedSets = 16;

    // How one mark set changes: `valid` is 1 or 0 once a node carrying the new set was checked.
    struct SetChange {
        std::vector<Mark> before;
        model::MarkSet after;  // shared by every node restyled to it
        bool same = false;
        int valid = -1;
    };

    SetChange& change_of(const std::vector<Mark>& marks) {
        for (SetChange& c : m_sets)
            if (c.before == marks) return c;
        SetChange made;
        made.before = marks;
        std::vector<Mark> after = m_add ? m_mark.add_to_set(marks) : m_mark.remove_from_set(marks);
        made.same = after == marks;
        made.after = model::share_marks(std::move(after));
        if (m_sets.size() >= kRememberedSets) {
            m_spare = std::move(made);
            return m_spare;
        }
        m_sets.push_back(std::move(made));
        return m_sets.back();
    }

    // An inline leaf of a textblock that allows the mark (or any, for a removal) restyled.
    // `checked_parent`: the old textblock passed its check, so the old leaf did.
    Node restyle(const Node& leaf, bool checked_parent) {
        SetChange& change = change_of(leaf.marks());
        if (change.same) return leaf;
        Node out = leaf.with_marks(change.after);
        if (!checked_parent) return out;
        // The rest of the leaf passed its check before: only the mark set decides.
        if (change.valid < 0) {
            change.valid = out.check() ? 1 : 0;
        } else if (change.valid == 1) {
            out.inner().checked.store(true, std::memory_order_release);
        }
        if (change.valid != 1) m_all_valid = false;
        return out;
    }

    bool closed(size_t depth, size_t start, size_t end) const {
        return depth >= m_shared && ((start <= m_from && m_from <= end) || (start <= m_to && m_to <= end));
    }

    // `n` at `depth` with its content starting at `start`, meeting the range or holding one of its ends.
    Node node(const Node& n, size_t depth, size_t start) {
        if (depth > kDepthLimit) {
            m_failed = true;
            return n;
        }
        const size_t end = start + n.content_size();
        Node out = n.inline_content() ? textblock(n, start, end) : block(n, depth, start, end);
        if (m_failed) return n;
        if (closed(depth, start, end) && !out.inner().checked.load(std::memory_order_acquire) &&
            !n.type().valid_content(out.content()))
            m_failed = true;
        return out;
    }

    Node block(const Node& n, size_t depth, size_t start, size_t end) {
        const Fragment& content = n.content();
        const size_t count = content.child_count();
        if (count == 0) return n;
        const size_t lo = std::max(m_from, start) - start, hi = std::min(m_to, end) - start;
        const auto [first, first_start] = content.find_index(lo);
        const auto [last, last_start] = content.find_index(hi);
        const size_t stop = last < count && last_start < hi ? last + 1 : last;
        size_t offset = first_start;
        const bool checked = n.inner().checked.load(std::memory_order_acquire);
        bool all_checked = true;
        Fragment mapped = model::map_children(content, first, stop, [&](const Node& child, size_t) {
            const size_t at = offset;
            offset += child.node_size();
            if (m_failed) return child;
            if (child.is_inline()) {
                m_failed = true;
                return child;
            }
            if (child.is_leaf()) return child;
            const size_t inner = start + at + 1, inner_end = inner + child.content_size();
            if (!(std::max(m_from, inner) < std::min(m_to, inner_end)) && !closed(depth + 1, inner, inner_end))
                return child;
            Node next = node(child, depth + 1, inner);
            all_checked = all_checked && next.inner().checked.load(std::memory_order_acquire);
            return next;
        });
        if (m_failed || mapped.same_list(content)) return n;
        Node out = n.with_content(std::move(mapped));
        // Same child types and marks, the same attributes: the old check's answer holds where
        // every new child passed its own.
        if (checked && all_checked) out.inner().checked.store(true, std::memory_order_release);
        return out;
    }

    Node textblock(const Node& n, size_t start, size_t end) {
        const size_t lo = std::max(m_from, start) - start, hi = std::min(m_to, end) - start;
        const Fragment& content = n.content();
        const size_t count = content.child_count();
        // The general form's cuts drop empty texts at their ends (also where an end of the range
        // only touches this textblock): any here is left to it.
        bool sizeless = false;
        if (count == 1) {
            sizeless = content.child(0).node_size() == 0;
        } else {
            content.for_each([&](const Node& child, size_t, size_t) { sizeless = sizeless || child.node_size() == 0; });
        }
        if (sizeless) return fail(n);
        if (lo >= hi) return n;
        const bool checked = n.inner().checked.load(std::memory_order_acquire);
        const bool allowed = !m_add || n.type().allows_mark_type(m_mark.type());
        if (count == 1 && lo == 0 && hi == content.size()) {
            // The one child whole: restyled in place, with no neighbour to join.
            const Node& child = content.child(0);
            if (!child.is_text() && !child.is_leaf()) return fail(n);
            m_all_valid = true;
            Node next = allowed ? restyle(child, checked) : child;
            if (next.same(child)) return n;
            Node out = n.with_content(model::map_only_child(content, std::move(next)));
            if (checked && m_all_valid) out.inner().checked.store(true, std::memory_order_release);
            return out;
        }
        auto [index, offset] = content.find_index(lo);
        const size_t first = index;
        const Node* before = first > 0 ? &content.child(first - 1) : nullptr;
        const Node* prev = before;
        std::optional<Node> left, right;
        m_scratch.clear();
        m_all_valid = true;
        bool cut = false;
        while (index < count && offset < hi) {
            const Node& child = content.child(index);
            const size_t child_end = offset + child.node_size();
            if (!child.is_text() && !child.is_leaf()) return fail(n);
            if (prev && prev->is_text() && child.is_text() && prev->same_markup(child)) return fail(n);
            const size_t a = std::max(lo, offset) - offset, b = std::min(hi, child_end) - offset;
            if (a > 0 || b < child.node_size()) {
                if (model::text_splits_pair(child, a) || model::text_splits_pair(child, b)) return fail(n);
                if (a > 0) left = child.cut(0, a);
                if (b < child.node_size()) right = child.cut(b);
                Node inside = child.cut(a, b);
                cut = true;
                m_scratch.push_back(allowed ? restyle(inside, checked) : std::move(inside));
            } else {
                m_scratch.push_back(allowed ? restyle(child, checked) : child);
            }
            prev = &child;
            offset = child_end;
            ++index;
        }
        const size_t stop = index;
        const Node* after = stop < count ? &content.child(stop) : nullptr;
        if (after && after->is_text() && prev && prev->is_text() && prev->same_markup(*after)) return fail(n);
        // Restyled texts meeting texts of their markup are joined, as are the pieces of a cut text.
        bool joins = cut;
        const Node* behind = before;
        for (const Node& next : m_scratch) {
            if (behind && behind->is_text() && next.is_text() && behind->same_markup(next)) joins = true;
            behind = &next;
        }
        if (after && behind && behind->is_text() && after->is_text() && behind->same_markup(*after)) joins = true;
        if (joins) {
            std::vector<Node> run;
            run.reserve(m_scratch.size() + 2);
            if (left) run.push_back(std::move(*left));
            for (Node& next : m_scratch) run.push_back(std::move(next));
            if (right) run.push_back(std::move(*right));
            Fragment rebuilt = content.cut_by_index(0, first)
                                   .append(Fragment::from(std::move(run)))
                                   .append(content.cut_by_index(stop, count));
            // Left to the document's check, which walks this textblock alone.
            return n.with_content(std::move(rebuilt));
        }
        Fragment mapped = model::map_children(content, first, stop,
                                              [&](const Node&, size_t i) { return std::move(m_scratch[i - first]); });
        if (mapped.same_list(content)) return n;
        Node out = n.with_content(std::move(mapped));
        // The same child types one for one, each new mark set passed on a node, and a set the
        // textblock allows (an addition is made only where it allows the mark; a removal narrows).
        if (checked && m_all_valid) out.inner().checked.store(true, std::memory_order_release);
        return out;
    }

    Node fail(const Node& n) {
        m_failed = true;
        return n;
    }

    const Mark& m_mark;
    const bool m_add;
    const size_t m_from, m_to, m_shared;
    bool m_failed = false;
    bool m_all_valid = true;
    std::vector<SetChange> m_sets;
    SetChange m_spare;
    std::vector<Node> m_scratch;
};

// The slice of a mark step's range with every inline node passed through f.
StepResult<Node> mark_step_apply(const Node& doc, size_t from, size_t to, const Node* fixed_parent,
                                 const std::function<Node(const Node&, const Node&)>& f, const Mark& mark,
                                 bool add) {
    if (to < from || to > doc.content_size()) return StepError::failed("mark range out of the document");
    if (from < to) {
        auto resolved = ResolvedPos::resolve(doc, from);
        if (resolved) {
            MarkStepRestyle restyle(mark, add, from, to, resolved.value().shared_depth(to));
            if (auto done = restyle.run(doc)) return std::move(*done);
        }
    }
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
    }, m_mark, true);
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
    }, m_mark, false);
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
