#include "kiv-base/rich_editor/transform/replace_step.h"

#include "kiv-base/rich_editor/model/resolved_pos.h"

#include <algorithm>
#include <typeinfo>

namespace kiv_base::rich_editor::transform {

namespace {

using model::ResolvedPos;

std::string replace_step_slice_text(const Slice& slice) {
    return "Slice(" + slice.content().text() + ", " + std::to_string(slice.open_start()) + ", " +
           std::to_string(slice.open_end()) + ")";
}

size_t replace_step_sub(size_t a, size_t b) { return a > b ? a - b : 0; }

void replace_step_write_slice(Json& out, const Slice& slice) {
    if (slice.size() == 0) return;
    if (auto json = slice.to_json()) out["slice"] = std::move(*json);
}

// The depth, below the slice's top level, at which `insert_into` puts content at `dist`.
size_t replace_step_insert_depth(const Fragment& content, size_t dist) {
    size_t depth = 0;
    const Fragment* frag = &content;
    for (;;) {
        if (dist > frag->size()) return depth;
        auto [index, offset] = frag->find_index(dist);
        if (offset == dist || index >= frag->child_count()) return depth;
        const Node& child = frag->child(index);
        if (child.is_text() || child.is_leaf()) return depth;
        dist -= offset + 1;
        frag = &child.content();
        ++depth;
    }
}

// Inserts `insert` at `dist` of a slice's content, as the model's `insert_into` does, except that a
// node the slice leaves open is not asked whether it accepts the insertion on its own: it joins a
// node of the document, and the replacement checks the joined content. (An open list item holding
// only its closing token would refuse a list that follows the item's paragraph in the document.)
std::optional<Fragment> replace_step_insert_into(const Fragment& content, size_t dist, const Fragment& insert,
                                                 const Node* parent, bool open_start, bool open_end,
                                                 size_t open_start_left, size_t open_end_left) {
    if (dist > content.size()) return std::nullopt;
    auto [index, offset] = content.find_index(dist);
    const Node* child = index < content.child_count() ? &content.child(index) : nullptr;
    if (offset == dist || (child && child->is_text())) {
        if (parent && !open_start && !open_end && !parent->can_replace(index, index, insert, 0, insert.child_count()))
            return std::nullopt;
        return content.cut(0, dist).append(insert).append(content.cut(dist));
    }
    bool child_open_start = open_start && index == 0 && open_start_left > 0;
    bool child_open_end = open_end && index + 1 == content.child_count() && open_end_left > 0;
    auto inner = replace_step_insert_into(child->content(), dist - offset - 1, insert, child, child_open_start,
                                          child_open_end, child_open_start ? open_start_left - 1 : 0,
                                          child_open_end ? open_end_left - 1 : 0);
    if (!inner) return std::nullopt;
    return content.replace_child(index, child->copy(*inner));
}

}  // namespace

StepResult<bool> content_between(const Node& doc, size_t from, size_t to) {
    if (to < from) return StepError::failed("inverted range");
    auto resolved = ResolvedPos::resolve(doc, from);
    if (!resolved) return StepError::failed(step_position_message(from, doc.content_size()));
    const ResolvedPos& f = resolved.value();
    size_t dist = to - from, depth = f.depth();
    while (dist > 0 && depth > 0 && f.index_after(depth) == f.node(depth).child_count()) {
        --depth;
        --dist;
    }
    if (dist > 0) {
        const Node& parent = f.node(depth);
        size_t index = f.index_after(depth);
        std::optional<Node> next;
        if (index < parent.child_count()) next = parent.child(index);
        while (dist > 0) {
            if (!next || next->is_leaf()) return true;
            const Node* first = next->content().first_child();
            if (first)
                next = *first;
            else
                next.reset();
            --dist;
        }
    }
    return false;
}

// --- ReplaceStep ---

std::string ReplaceStep::fmt() const {
    return "ReplaceStep { from: " + std::to_string(m_from) + ", to: " + std::to_string(m_to) +
           ", slice: " + replace_step_slice_text(m_slice) + ", structure: " + (m_structure ? "true" : "false") + " }";
}

StepResult<Node> ReplaceStep::apply(const Node& doc) const {
    // Checked before anything else: an inverted range would copy content twice.
    if (m_to < m_from) return StepError::failed("inverted range");
    if (m_structure) {
        auto between = content_between(doc, m_from, m_to);
        if (!between) return between.error();
        if (between.value()) return StepError::failed("structure replace would overwrite content");
    }
    return from_replace(doc, m_from, m_to, m_slice);
}

StepMap ReplaceStep::get_map() const {
    return StepMap::single(m_from, replace_step_sub(m_to, m_from), m_slice.size());
}

StepBox ReplaceStep::invert(const Node& doc) const {
    auto cut = doc.slice(m_from, std::max(m_from, m_to));
    return std::make_unique<ReplaceStep>(m_from, m_from + m_slice.size(), cut ? cut.value() : Slice::empty());
}

StepBox ReplaceStep::map(const Mappable& mapping) const {
    MappedPos f = mapping.map_result(m_from, 1), t = mapping.map_result(m_to, -1);
    if (f.deleted_across && t.deleted_across) return nullptr;
    return std::make_unique<ReplaceStep>(f.pos, std::max(f.pos, t.pos), m_slice, m_structure);
}

StepBox ReplaceStep::merge(const Step& other_step) const {
    // Only a plain replacement merges: its kind is told by its type, without a cast's search.
    if (typeid(other_step) != typeid(ReplaceStep)) return nullptr;
    const auto* other = static_cast<const ReplaceStep*>(&other_step);
    if (other->m_structure || m_structure) return nullptr;
    if (m_to < m_from || other->m_to < other->m_from) return nullptr;
    bool both_empty = m_slice.size() == 0 && other->m_slice.size() == 0;
    if (m_slice.open_end() == 0 && m_from + m_slice.size() == other->m_from && other->m_slice.open_start() == 0) {
        Slice merged = both_empty ? Slice::empty()
                                  : Slice(m_slice.content().append(other->m_slice.content()), m_slice.open_start(),
                                          other->m_slice.open_end());
        return std::make_unique<ReplaceStep>(m_from, m_to + (other->m_to - other->m_from), merged, false);
    }
    if (m_slice.open_start() == 0 && other->m_to == m_from && other->m_slice.open_end() == 0) {
        Slice merged = both_empty ? Slice::empty()
                                  : Slice(other->m_slice.content().append(m_slice.content()),
                                          other->m_slice.open_start(), m_slice.open_end());
        return std::make_unique<ReplaceStep>(other->m_from, m_to, merged, false);
    }
    return nullptr;
}

Json ReplaceStep::to_json() const {
    Json out = Json::object();
    out["stepType"] = "replace";
    out["from"] = m_from;
    out["to"] = m_to;
    replace_step_write_slice(out, m_slice);
    if (m_structure) out["structure"] = true;
    return out;
}

StepResult<StepBox> ReplaceStep::from_json(const Schema& schema, const Json& json) {
    auto from = json_usize(json, "from");
    if (!from) return from.error();
    auto to = json_usize(json, "to");
    if (!to) return to.error();
    auto slice = json_slice(schema, json);
    if (!slice) return slice.error();
    return StepBox(std::make_unique<ReplaceStep>(from.value(), to.value(), slice.value(), json_structure(json)));
}

// --- ReplaceAroundStep ---

std::string ReplaceAroundStep::fmt() const {
    return "ReplaceAroundStep { from: " + std::to_string(m_from) + ", to: " + std::to_string(m_to) +
           ", gap_from: " + std::to_string(m_gap_from) + ", gap_to: " + std::to_string(m_gap_to) +
           ", slice: " + replace_step_slice_text(m_slice) + ", insert: " + std::to_string(m_insert) +
           ", structure: " + (m_structure ? "true" : "false") + " }";
}

StepResult<Node> ReplaceAroundStep::apply(const Node& doc) const {
    if (m_structure) {
        auto before = content_between(doc, m_from, m_gap_from);
        if (!before) return before.error();
        auto after = content_between(doc, m_gap_to, m_to);
        if (!after) return after.error();
        if (before.value() || after.value()) return StepError::failed("structure gap-replace would overwrite content");
    }
    // The gap must lie inside the range and the insertion point inside the slice, or the map would
    // wrap around.
    if (m_gap_from > m_gap_to || m_gap_to > doc.content_size() || m_from > m_gap_from || m_gap_to > m_to ||
        m_insert > m_slice.size())
        return StepError::failed("gap out of range");
    // The gap's ends are cut as the replacement's are: never between the two units of a character.
    for (size_t end : {m_gap_from, m_gap_to}) {
        auto at = ResolvedPos::resolve(doc, end);
        if (at && at.value().inside_surrogate_pair())
            return StepError::failed("Position " + std::to_string(end) + " lies inside a surrogate pair");
    }
    auto gap = doc.slice(m_gap_from, m_gap_to);
    if (!gap) return StepError::failed(step_position_message(gap.error().pos, gap.error().size));
    if (gap.value().open_start() != 0 || gap.value().open_end() != 0)
        return StepError::failed("gap is not a flat range");
    size_t dist = m_insert + m_slice.open_start();
    auto inserted = replace_step_insert_into(m_slice.content(), dist, gap.value().content(), nullptr, true, true,
                                             m_slice.open_start(), m_slice.open_end());
    if (!inserted) return StepError::failed("content does not fit in gap");
    // The gap's content moves below the slice's nodes: check how deep it lands when that is deeper
    // than where it was (the slice's own content is measured by the replacement).
    auto rfrom = ResolvedPos::resolve(doc, m_from);
    auto rgap = ResolvedPos::resolve(doc, m_gap_from);
    if (rfrom && rgap && gap.value().content().child_count() != 0 && rfrom.value().depth() >= m_slice.open_start()) {
        size_t above = rfrom.value().depth() - m_slice.open_start() + 1 +
                       replace_step_insert_depth(m_slice.content(), dist);
        size_t before_above = rgap.value().depth() + 1;
        if (above > before_above) {
            size_t room = model::kNodeMaxDepth > above ? model::kNodeMaxDepth - above : 0;
            if (fragment_levels(gap.value().content(), room) > room) return StepError::failed(step_depth_message());
        }
    }
    return from_replace(doc, m_from, m_to, Slice(*inserted, m_slice.open_start(), m_slice.open_end()),
                        m_slice.content());
}

StepMap ReplaceAroundStep::get_map() const {
    return StepMap({m_from, replace_step_sub(m_gap_from, m_from), m_insert, m_gap_to, replace_step_sub(m_to, m_gap_to),
                    replace_step_sub(m_slice.size(), m_insert)});
}

StepBox ReplaceAroundStep::invert(const Node& doc) const {
    size_t gap = replace_step_sub(m_gap_to, m_gap_from);
    Slice inverse_slice;
    auto cut = doc.slice(m_from, std::max(m_from, m_to));
    if (cut) {
        const Slice& s = cut.value();
        auto removed = model::remove_range(s.content(), replace_step_sub(m_gap_from, m_from) + s.open_start(),
                                           replace_step_sub(m_gap_to, m_from) + s.open_start());
        if (removed) inverse_slice = Slice(removed.value(), s.open_start(), s.open_end());
    }
    return std::make_unique<ReplaceAroundStep>(m_from, m_from + m_slice.size() + gap, m_from + m_insert,
                                               m_from + m_insert + gap, inverse_slice,
                                               replace_step_sub(m_gap_from, m_from), m_structure);
}

StepBox ReplaceAroundStep::map(const Mappable& mapping) const {
    MappedPos f = mapping.map_result(m_from, 1), t = mapping.map_result(m_to, -1);
    size_t gap_from = m_from == m_gap_from ? f.pos : mapping.map(m_gap_from, -1);
    size_t gap_to = m_to == m_gap_to ? t.pos : mapping.map(m_gap_to, 1);
    if ((f.deleted_across && t.deleted_across) || gap_from < f.pos || gap_to > t.pos) return nullptr;
    return std::make_unique<ReplaceAroundStep>(f.pos, t.pos, gap_from, gap_to, m_slice, m_insert, m_structure);
}

Json ReplaceAroundStep::to_json() const {
    Json out = Json::object();
    out["stepType"] = "replaceAround";
    out["from"] = m_from;
    out["to"] = m_to;
    out["gapFrom"] = m_gap_from;
    out["gapTo"] = m_gap_to;
    out["insert"] = m_insert;
    replace_step_write_slice(out, m_slice);
    if (m_structure) out["structure"] = true;
    return out;
}

StepResult<StepBox> ReplaceAroundStep::from_json(const Schema& schema, const Json& json) {
    auto from = json_usize(json, "from");
    if (!from) return from.error();
    auto to = json_usize(json, "to");
    if (!to) return to.error();
    auto gap_from = json_usize(json, "gapFrom");
    if (!gap_from) return gap_from.error();
    auto gap_to = json_usize(json, "gapTo");
    if (!gap_to) return gap_to.error();
    auto slice = json_slice(schema, json);
    if (!slice) return slice.error();
    auto insert = json_usize(json, "insert");
    if (!insert) return insert.error();
    return StepBox(std::make_unique<ReplaceAroundStep>(from.value(), to.value(), gap_from.value(), gap_to.value(),
                                                       slice.value(), insert.value(), json_structure(json)));
}

}  // namespace kiv_base::rich_editor::transform
