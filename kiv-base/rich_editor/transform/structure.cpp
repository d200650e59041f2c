#include "kiv-base/rich_editor/transform/structure.h"

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/transform/replace.h"
#include "kiv-base/rich_editor/transform/replace_step.h"

#include <algorithm>

namespace kiv_base::rich_editor::transform {

namespace {

// A position of the document as it was `map_from` steps ago, in the current document. A transform's
// mapping has no mirror pairs, so this folds the later maps without copying the mapping.
size_t structure_map_since(const Transform& tr, size_t map_from, size_t pos, int8_t side = 1) {
    const auto& maps = tr.mapping().maps();
    for (size_t i = map_from; i < maps.size(); ++i) pos = maps[i].map(pos, side);
    return pos;
}

// The children [from, to) of a node, sharing its chunks: a split of a long list's item asks for the
// rest of the list at every step, which a copy of the children would make quadratic.
Fragment structure_children(const Node& node, size_t from, size_t to) {
    to = std::min(to, node.child_count());
    if (from >= to) return Fragment();
    return node.content().cut_by_index(from, to);
}

bool structure_isolating(const Node& node) { return node.type().spec().isolating; }

StepError structure_schema_error(const model::SchemaError& e) { return StepError::invalid_transform(e.text()); }

}  // namespace

// --- lifting and wrapping ---

std::optional<size_t> lift_target(const NodeRange& range) {
    const Node& parent = range.parent();
    Fragment content = structure_children(parent, range.start_index(), range.end_index());
    const ResolvedPos& f = range.from();
    const ResolvedPos& t = range.to();
    size_t content_before = 0, content_after = 0;
    for (size_t d = range.depth() + 1; d-- > 0;) {
        const Node& node = f.node(d);
        size_t index = f.index(d) + content_before;
        size_t after_index = t.index_after(d);
        size_t end = after_index > content_after ? after_index - content_after : 0;
        if (d < range.depth() && node.can_replace(index, end, content, 0, content.child_count())) return d;
        if (d == 0 || structure_isolating(node)) return std::nullopt;
        if (index != 0 && !node.can_replace(index, node.child_count())) return std::nullopt;
        if (end != node.child_count() && !node.can_replace(0, end)) return std::nullopt;
        if (index != 0) content_before = 1;
        if (end < node.child_count()) content_after = 1;
    }
    return std::nullopt;
}

StepOutcome lift(Transform& tr, const NodeRange& range, size_t target) {
    const ResolvedPos& f = range.from();
    const ResolvedPos& t = range.to();
    size_t depth = range.depth();
    size_t gap_start = f.before(depth + 1), gap_end = t.after(depth + 1);
    size_t start = gap_start, end = gap_end;
    Fragment before, after;
    size_t open_start = 0, open_end = 0;
    bool splitting = false;
    for (size_t d = depth; d > target; --d) {
        if (splitting || f.index(d) > 0) {
            splitting = true;
            before = Fragment::from(f.node(d).copy(before));
            ++open_start;
        } else {
            --start;
        }
    }
    splitting = false;
    for (size_t d = depth; d > target; --d) {
        if (splitting || t.after(d + 1) < t.end(d)) {
            splitting = true;
            after = Fragment::from(t.node(d).copy(after));
            ++open_end;
        } else {
            ++end;
        }
    }
    size_t insert = before.size() - open_start;
    return tr.step(std::make_unique<ReplaceAroundStep>(start, end, gap_start, gap_end,
                                                       Slice(before.append(after), open_start, open_end), insert,
                                                       true));
}

std::optional<std::vector<Wrapper>> find_wrapping(const NodeRange& range, const NodeType& type,
                                                  const std::optional<Attrs>& attrs, const NodeRange* inner) {
    const Node& parent = range.parent();
    auto match = parent.content_match_at(range.start_index());
    if (!match) return std::nullopt;
    auto around = match->find_wrapping(type);
    if (!around) return std::nullopt;
    const NodeType& outer = around->empty() ? type : around->front();
    if (!parent.can_replace_with(range.start_index(), range.end_index(), outer, std::nullopt)) return std::nullopt;

    const NodeRange& in = inner ? *inner : range;
    const Node& in_parent = in.parent();
    if (in.start_index() >= in_parent.child_count()) return std::nullopt;
    const Node& first = in_parent.child(in.start_index());
    auto inside = type.content_match().find_wrapping(first.type());
    if (!inside) return std::nullopt;
    const NodeType& last = inside->empty() ? type : inside->back();
    ContentMatch m = last.content_match();
    for (size_t i = in.start_index(); i < in.end_index(); ++i) {
        auto next = m.match_type(in_parent.child(i).type());
        if (!next) return std::nullopt;
        m = *next;
    }
    if (!m.valid_end()) return std::nullopt;
    std::vector<Wrapper> out;
    for (const NodeType& t : *around) out.push_back({t, std::nullopt});
    out.push_back({type, attrs});
    for (const NodeType& t : *inside) out.push_back({t, std::nullopt});
    return out;
}

StepOutcome wrap(Transform& tr, const NodeRange& range, const std::vector<Wrapper>& wrappers) {
    Fragment content;
    for (size_t i = wrappers.size(); i-- > 0;) {
        if (content.size() != 0) {
            auto m = wrappers[i].type.content_match().match_fragment(content);
            if (!m || !m->valid_end())
                return StepError::invalid_transform("wrapper type does not form valid content of its parent wrapper");
        }
        auto node = wrappers[i].type.create(wrappers[i].attrs, content, {});
        if (!node) return structure_schema_error(node.error());
        content = Fragment::from(node.value());
    }
    return tr.step(std::make_unique<ReplaceAroundStep>(range.start(), range.end(), range.start(), range.end(),
                                                       Slice(content, 0, 0), wrappers.size(), true));
}

// --- block types and markup ---

std::optional<bool> convert_newlines(const NodeType& type) {
    auto linebreak = type.schema().linebreak_replacement_type();
    if (!linebreak) return std::nullopt;
    bool pre = type.whitespace() == "pre";
    bool accepts = type.content_match().match_type(*linebreak).has_value();
    if (pre && !accepts) return false;
    if (!pre && accepts) return true;
    return std::nullopt;
}

StepOutcome replace_linebreaks(Transform& tr, const Node& node, size_t pos, size_t map_from) {
    const Schema& schema = node.type().schema();
    auto linebreak = schema.linebreak_replacement_type();
    if (!linebreak) return Unit{};
    size_t offset = 0;
    for (size_t i = 0; i < node.child_count(); ++i) {
        const Node& child = node.child(i);
        if (child.type() == *linebreak) {
            size_t p = structure_map_since(tr, map_from, pos + 1 + offset);
            auto ok = tr.replace(p, p + 1, Slice(Fragment::from(schema.text("\n", {})), 0, 0));
            if (!ok) return ok;
        }
        offset += child.node_size();
    }
    return Unit{};
}

StepOutcome replace_newlines(Transform& tr, const Node& node, size_t pos, size_t map_from) {
    auto linebreak = node.type().schema().linebreak_replacement_type();
    if (!linebreak) return Unit{};
    size_t offset = 0;
    for (size_t i = 0; i < node.child_count(); ++i) {
        const Node& child = node.child(i);
        if (child.is_text()) {
            for (const auto& [at, length] : newlines(child.text())) {
                size_t p = structure_map_since(tr, map_from, pos + 1 + offset + at);
                auto br = linebreak->create(std::nullopt, Fragment(), {});
                if (!br) return structure_schema_error(br.error());
                auto ok = tr.replace(p, p + length, Slice(Fragment::from(br.value()), 0, 0));
                if (!ok) return ok;
            }
        }
        offset += child.node_size();
    }
    return Unit{};
}

namespace {

// A change of block type over [from, to) where every textblock it meets changes its markup alone,
// made in one pass: no line breaks or newlines to convert, content already fit for the new type,
// in parents whose content passes its check. Where the pass makes a change, the new type leads the
// parent's match where the old one did, so the parent still accepts it where the walk asks and
// its step passes; where the match there does not take the new type, the walk's question fails,
// as the pass's step would. False, with nothing done, otherwise.
bool structure_block_type_at_once(Transform& tr, size_t from, size_t to, const NodeType& type,
                                  const AttrChooser& chooser) {
    if (convert_newlines(type)) return false;
    const bool pre = type.whitespace() == "pre";
    const Node doc = tr.doc();
    std::vector<NodeMarkup> changes;
    bool simple = true;
    const Node* parent_seen = nullptr;
    doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node* parent, size_t) {
        if (!simple) return false;
        std::optional<Attrs> attrs = chooser ? chooser(node) : std::nullopt;
        if (!node.is_textblock() || node.has_markup(type, attrs, node.marks())) return true;
        if (!parent) {
            simple = false;
            return false;
        }
        if (parent != parent_seen) {
            parent_seen = parent;
            simple = parent->type().valid_content(parent->content());
        }
        simple = simple && type.valid_content(node.content()) && type.create(attrs, Fragment(), node.marks());
        if (simple && !pre) {
            node.content().for_each([&](const Node& child, size_t, size_t) {
                if (simple && child.is_text() && child.text().find_first_of("\r\n") != std::string::npos) simple = false;
            });
        }
        if (simple) changes.push_back(NodeMarkup{pos, type, std::move(attrs), node.marks()});
        return false;
    });
    return simple && set_nodes_markup(tr, changes);
}

}  // namespace

StepOutcome set_block_type(Transform& tr, size_t from, size_t to, const NodeType& type, const AttrChooser& chooser) {
    if (!type.is_textblock()) return StepError::invalid_transform("type given to set_block_type should be a textblock");
    if (structure_block_type_at_once(tr, from, to, type, chooser)) return Unit{};
    size_t map_from = tr.steps().size();
    const Node start_doc = tr.doc();
    std::optional<StepError> error;
    // Blocks come in document order, each after the changes made to the ones before it.
    ForwardMapper forward(tr.mapping(), map_from);
    start_doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
        if (error) return false;
        std::optional<Attrs> attrs = chooser ? chooser(node) : std::nullopt;
        if (!node.is_textblock() || node.has_markup(type, attrs, node.marks())) return true;
        auto resolved = ResolvedPos::resolve(tr.doc(), forward.map(pos));
        if (!resolved) return true;
        const ResolvedPos& r = resolved.value();
        size_t index = r.index(r.depth());
        if (!r.parent().can_replace_with(index, index + 1, type, std::nullopt)) return true;
        auto run = [&]() -> StepOutcome {
            std::optional<bool> decision = convert_newlines(type);
            if (decision && !*decision) {
                auto ok = replace_linebreaks(tr, node, pos, map_from);
                if (!ok) return ok;
            }
            auto cleared = clear_incompatible(tr, forward.map(pos), type, std::nullopt,
                                              !decision.has_value());
            if (!cleared) return cleared;
            size_t start = forward.map(pos);
            size_t end = forward.map(pos + node.node_size());
            auto made = type.create(attrs, Fragment(), node.marks());
            if (!made) return structure_schema_error(made.error());
            auto stepped = tr.step(std::make_unique<ReplaceAroundStep>(
                start, end, start + 1, end - 1, Slice(Fragment::from(made.value()), 0, 0), 1, true));
            if (!stepped) return stepped;
            if (decision && *decision) return replace_newlines(tr, node, pos, map_from);
            return Unit{};
        };
        auto ok = run();
        if (!ok) error = ok.error();
        return false;
    });
    if (error) return *error;
    return Unit{};
}

StepOutcome set_node_markup(Transform& tr, size_t pos, const std::optional<NodeType>& type,
                            const std::optional<Attrs>& attrs, const std::optional<std::vector<Mark>>& marks) {
    auto found = tr.doc().node_at(pos);
    if (!found) return StepError::invalid_transform("no node at position " + std::to_string(pos));
    const Node node = *found;
    const NodeType new_type = type ? *type : node.type();
    auto made = new_type.create(attrs, Fragment(), marks ? *marks : node.marks());
    if (!made) return structure_schema_error(made.error());
    size_t size = node.node_size();
    if (node.is_leaf()) return tr.replace(pos, pos + size, Slice(Fragment::from(made.value()), 0, 0));
    if (!new_type.valid_content(node.content()))
        return StepError::invalid_transform("invalid content for node type " + new_type.name());
    return tr.step(std::make_unique<ReplaceAroundStep>(pos, pos + size, pos + 1, pos + size - 1,
                                                       Slice(Fragment::from(made.value()), 0, 0), 1, true));
}

// --- splitting and joining ---

bool can_split(const Node& doc, size_t pos, size_t depth, const SplitTypes* types_after) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return false;
    const ResolvedPos& r = resolved.value();
    if (depth > r.depth()) return false;
    static const SplitTypes no_types;
    const SplitTypes& types = types_after ? *types_after : no_types;
    auto entry = [&types](size_t i) -> const Wrapper* {
        return i < types.size() && types[i] ? &*types[i] : nullptr;
    };
    size_t base = r.depth() - depth;
    // Splitting nothing takes the type of the node to insert from the first entry; without one
    // there is no node to take it from.
    if (depth == 0 && !entry(0)) return false;
    const Node& parent = r.parent();
    NodeType inner = !types.empty() && types.back() ? types.back()->type : parent.type();
    size_t parent_index = r.index(r.depth());
    if (structure_isolating(parent) || !parent.can_replace(parent_index, parent.child_count()) ||
        !inner.valid_content(structure_children(parent, parent_index, parent.child_count())))
        return false;
    for (size_t d = r.depth(); d-- > base + 1;) {
        size_t i = d - base - 1;
        const Node& node = r.node(d);
        if (structure_isolating(node)) return false;
        Fragment rest = structure_children(node, r.index(d), node.child_count());
        if (const Wrapper* next = entry(i + 1)) {
            auto child = next->type.create(next->attrs, Fragment(), {});
            if (!child) return false;
            if (rest.child_count() == 0) return false;
            rest = rest.replace_child(0, child.value());
        }
        NodeType after = entry(i) ? entry(i)->type : node.type();
        if (!node.can_replace(r.index(d) + 1, node.child_count()) || !after.valid_content(rest)) return false;
    }
    size_t index = r.index_after(base);
    NodeType base_type = entry(0) ? entry(0)->type : r.node(base + 1).type();
    return r.node(base).can_replace_with(index, index, base_type, std::nullopt);
}

StepOutcome split(Transform& tr, size_t pos, size_t depth, const SplitTypes& types_after) {
    auto resolved = replace_resolve(tr.doc(), pos);
    if (!resolved) return resolved.error();
    const ResolvedPos& r = resolved.value();
    if (depth > r.depth()) return StepError::invalid_transform("split deeper than the position");
    Fragment before, after;
    size_t base = r.depth() - depth;
    for (size_t d = r.depth(); d > base; --d) {
        size_t i = d - base - 1;
        before = Fragment::from(r.node(d).copy(before));
        if (i < types_after.size() && types_after[i]) {
            auto made = types_after[i]->type.create(types_after[i]->attrs, after, {});
            if (!made) return structure_schema_error(made.error());
            after = Fragment::from(made.value());
        } else {
            after = Fragment::from(r.node(d).copy(after));
        }
    }
    return tr.step(std::make_unique<ReplaceStep>(pos, pos, Slice(before.append(after), depth, depth), true));
}

bool joinable(const std::optional<Node>& a, const std::optional<Node>& b) {
    if (!a || !b || a->type().is_leaf()) return false;
    auto match = a->content_match_at(a->child_count());
    if (!match) return false;
    const Schema& schema = a->type().schema();
    auto linebreak = schema.linebreak_replacement_type();
    bool restricted = a->type().data().mark_set.has_value();
    for (size_t i = 0; i < b->child_count(); ++i) {
        const Node& child = b->child(i);
        NodeType type = linebreak && child.type() == *linebreak ? schema.text_node_type() : child.type();
        match = match->match_type(type);
        if (!match) return false;
        if (restricted)
            for (const Mark& m : child.marks())
                if (!a->type().allows_mark_type(m.type())) return false;
    }
    return match->valid_end();
}

bool can_join(const Node& doc, size_t pos) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return false;
    const ResolvedPos& r = resolved.value();
    size_t index = r.index(r.depth());
    return joinable(r.node_before(), r.node_after()) && r.parent().can_replace(index, index + 1);
}

std::optional<size_t> join_point(const Node& doc, size_t pos, int32_t dir) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    const ResolvedPos& r = resolved.value();
    size_t p = pos;
    for (size_t d = r.depth() + 1; d-- > 0;) {
        std::optional<Node> before, after;
        size_t index;
        const Node& node = r.node(d);
        if (d == r.depth()) {
            before = r.node_before();
            after = r.node_after();
            index = r.index(d);
        } else if (dir > 0) {
            before = r.node(d + 1);
            index = r.index(d) + 1;
            if (index < node.child_count()) after = node.child(index);
        } else {
            if (r.index(d) > 0) before = node.child(r.index(d) - 1);
            after = r.node(d + 1);
            index = r.index(d);
        }
        if (before && !before->is_textblock() && joinable(before, after) && node.can_replace(index, index + 1))
            return p;
        if (d == 0) return std::nullopt;
        p = dir < 0 ? r.before(d) : r.after(d);
    }
    return std::nullopt;
}

StepOutcome join(Transform& tr, size_t pos, size_t depth) {
    if (pos < depth) return StepError::invalid_transform("join out of range");
    auto rbefore = replace_resolve(tr.doc(), pos - depth);
    if (!rbefore) return rbefore.error();
    const ResolvedPos before = rbefore.value();
    const NodeType before_type = before.parent().type();
    std::optional<bool> decision;
    size_t map_from = tr.steps().size();
    if (before_type.inline_content()) decision = convert_newlines(before_type);
    if (decision && !*decision) {
        auto rafter = replace_resolve(tr.doc(), pos + depth);
        if (!rafter) return rafter.error();
        // The block after must be a node below the top one, with a position before it.
        if (rafter.value().depth() == 0) return StepError::invalid_transform("join out of range");
        const ResolvedPos& after = rafter.value();
        auto ok = replace_linebreaks(tr, after.parent(), after.before(after.depth()), map_from);
        if (!ok) return ok;
    }
    if (before_type.inline_content()) {
        auto ok = clear_incompatible(tr, pos + depth - 1, before_type,
                                     before.parent().content_match_at(before.index(before.depth())),
                                     !decision.has_value());
        if (!ok) return ok;
    }
    size_t start = structure_map_since(tr, map_from, pos - depth, 1);
    size_t end = structure_map_since(tr, map_from, pos + depth, -1);
    auto stepped = tr.step(std::make_unique<ReplaceStep>(start, end, Slice::empty(), true));
    if (!stepped) return stepped;
    if (decision && *decision) {
        auto rfull = replace_resolve(tr.doc(), start);
        if (!rfull) return rfull.error();
        if (rfull.value().depth() == 0) return StepError::invalid_transform("join out of range");
        const ResolvedPos& full = rfull.value();
        return replace_newlines(tr, full.parent(), full.before(full.depth()), tr.steps().size());
    }
    return Unit{};
}

// --- insertion and drop points ---

std::optional<size_t> insert_point(const Node& doc, size_t pos, const NodeType& type) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    const ResolvedPos& r = resolved.value();
    size_t here = r.index(r.depth());
    if (r.parent().can_replace_with(here, here, type, std::nullopt)) return pos;
    if (r.parent_offset() == 0) {
        for (size_t d = r.depth(); d-- > 0;) {
            size_t index = r.index(d);
            if (r.node(d).can_replace_with(index, index, type, std::nullopt)) return r.before(d + 1);
            if (index > 0) return std::nullopt;
        }
    }
    if (r.parent_offset() == r.parent().content_size()) {
        for (size_t d = r.depth(); d-- > 0;) {
            size_t index = r.index(d) + 1;
            if (r.node(d).can_replace_with(index, index, type, std::nullopt)) return r.after(d + 1);
            if (index < r.node(d).child_count()) return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<size_t> drop_point(const Node& doc, size_t pos, const Slice& slice) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    const ResolvedPos& r = resolved.value();
    if (slice.content().size() == 0) return pos;
    // A slice open deeper than its content reaches fits nowhere.
    if (!slice_open_depths_fit(slice)) return std::nullopt;
    Fragment content = slice.content();
    for (size_t i = 0; i < slice.open_start(); ++i) content = content.first_child()->content();
    int passes = slice.open_start() == 0 && slice.content().size() > slice.open_end() ? 2 : 1;
    for (int pass = 1; pass <= passes; ++pass) {
        for (size_t d = r.depth() + 1; d-- > 0;) {
            int bias = 0;
            if (d != r.depth()) bias = 2 * pos <= r.start(d + 1) + r.end(d + 1) ? -1 : 1;
            const Node& parent = r.node(d);
            size_t insert = r.index(d) + (bias > 0 ? 1 : 0);
            bool fits = false;
            if (pass == 1) {
                fits = parent.can_replace(insert, insert, content, 0, content.child_count());
            } else if (const Node* first = content.first_child()) {
                auto match = parent.content_match_at(insert);
                if (match) {
                    auto wrapping = match->find_wrapping(first->type());
                    fits = wrapping && !wrapping->empty() &&
                           parent.can_replace_with(insert, insert, wrapping->front(), std::nullopt);
                }
            }
            if (fits) return bias == 0 ? pos : bias < 0 ? r.before(d + 1) : r.after(d + 1);
        }
    }
    return std::nullopt;
}

}  // namespace kiv_base::rich_editor::transform
