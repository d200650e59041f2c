#include "kiv-base/rich_editor/model/slice.h"

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/slice_replace.h"
#include "kiv-core/fatal.h"

namespace kiv_base::rich_editor::model {

namespace {

using ReplaceNodeResult = Result<Node, ReplaceError>;
using ReplaceFragmentResult = Result<Fragment, ReplaceError>;

ReplaceError slice_out_of_range(size_t pos, size_t size) {
    return ReplaceError{"Position " + std::to_string(pos) + " out of range (0..=" + std::to_string(size) + ")"};
}

ReplaceNodeResult slice_close(const Node& node, const Fragment& content) {
    auto ok = node.type().check_content(content);
    if (!ok) return ReplaceError::from(ok.error());
    return node.copy(content);
}

std::optional<ReplaceError> slice_check_join(const Node& main, const Node& sub) {
    if (!sub.type().compatible_content(main.type()))
        return ReplaceError{"Cannot join " + sub.type().name() + " onto " + main.type().name()};
    return std::nullopt;
}

// The content of a replaced node, gathered left to right: single nodes and runs of an old
// fragment's children, the runs shared with it, texts of equal markup meeting at a seam joined.
class SliceContentList {
public:
    void add(const Node& child) {
        if (child.is_text() && child.text_len() == 0) {
            // An empty text joins a text of its markup before it (changing nothing), else stays.
            const Node* last = m_out.last_child();
            if (!(last && last->is_text() && last->same_markup(child))) m_out = m_out.add_to_end(child);
            return;
        }
        m_out = m_out.append(Fragment::from_joined({child}));
    }
    void add_run(const Fragment& content, size_t from, size_t to) {
        if (from < to) m_out = m_out.append(content.cut_by_index(from, to));
    }
    Fragment take() { return std::move(m_out); }

private:
    Fragment m_out;
};

void slice_add_range(const ResolvedPos* start, const ResolvedPos* end, size_t depth, SliceContentList& list) {
    if (!start && !end) kiv_core::fatal("a range has a side");
    const Node& node = (end ? end : start)->node(depth);
    size_t end_index = end ? end->index(depth) : node.child_count();
    size_t start_index = 0;
    if (start) {
        start_index = start->index(depth);
        if (start->depth() > depth) {
            start_index += 1;
        } else if (start->text_offset() != 0) {
            list.add(*start->node_after());
            start_index += 1;
        }
    }
    list.add_run(node.content(), start_index, end_index);
    if (end && end->depth() == depth && end->text_offset() != 0) list.add(*end->node_before());
}

ReplaceFragmentResult slice_replace_two_way(const ResolvedPos& from, const ResolvedPos& to, size_t depth) {
    SliceContentList list;
    slice_add_range(nullptr, &from, depth, list);
    if (from.depth() > depth) {
        if (auto e = slice_check_join(from.node(depth + 1), to.node(depth + 1))) return *e;
        auto inner = slice_replace_two_way(from, to, depth + 1);
        if (!inner) return inner.error();
        auto closed = slice_close(from.node(depth + 1), inner.value());
        if (!closed) return closed.error();
        list.add(closed.value());
    }
    slice_add_range(&to, nullptr, depth, list);
    return list.take();
}

ReplaceFragmentResult slice_replace_three_way(const ResolvedPos& from, const ResolvedPos& start,
                                              const ResolvedPos& end, const ResolvedPos& to, size_t depth) {
    std::optional<Node> open_start, open_end;
    if (from.depth() > depth) {
        if (auto e = slice_check_join(from.node(depth + 1), start.node(depth + 1))) return *e;
        open_start = from.node(depth + 1);
    }
    if (to.depth() > depth) {
        if (auto e = slice_check_join(end.node(depth + 1), to.node(depth + 1))) return *e;
        open_end = end.node(depth + 1);
    }
    SliceContentList list;
    slice_add_range(nullptr, &from, depth, list);
    if (open_start && open_end && start.index(depth) == end.index(depth)) {
        if (auto e = slice_check_join(*open_start, *open_end)) return *e;
        auto inner = slice_replace_three_way(from, start, end, to, depth + 1);
        if (!inner) return inner.error();
        auto closed = slice_close(*open_start, inner.value());
        if (!closed) return closed.error();
        list.add(closed.value());
    } else {
        if (open_start) {
            auto inner = slice_replace_two_way(from, start, depth + 1);
            if (!inner) return inner.error();
            auto closed = slice_close(*open_start, inner.value());
            if (!closed) return closed.error();
            list.add(closed.value());
        }
        slice_add_range(&start, &end, depth, list);
        if (open_end) {
            auto inner = slice_replace_two_way(end, to, depth + 1);
            if (!inner) return inner.error();
            auto closed = slice_close(*open_end, inner.value());
            if (!closed) return closed.error();
            list.add(closed.value());
        }
    }
    slice_add_range(&to, nullptr, depth, list);
    return list.take();
}

// Typing and deleting inside one text: both ends in one parent, inside (or at the ends of) one text
// child, and the slice empty or one text of that child's markup, with no equal-markup text beside the
// child at an end that touches it. The new text is then built once, its length counted from the
// parts, where cutting and joining would copy it three times; the result is the one they give.
std::optional<Fragment> slice_splice_text(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice) {
    size_t depth = from.depth();
    if (slice.open_start() != 0 || slice.open_end() != 0 || to.depth() != depth || from.start(depth) != to.start(depth))
        return std::nullopt;
    const Fragment& insert = slice.content();
    if (insert.child_count() > 1) return std::nullopt;
    const Node* piece = insert.child_count() == 1 ? &insert.child(0) : nullptr;
    if (piece && !piece->is_text()) return std::nullopt;
    const Fragment& content = from.parent().content();
    size_t count = content.child_count();
    size_t a = from.parent_offset(), b = to.parent_offset();
    auto same_text = [&](size_t i, const Node& like) {
        return i < count && content.child(i).is_text() && content.child(i).same_markup(like);
    };
    auto splice = [&](size_t i) -> std::optional<Fragment> {
        if (i >= count) return std::nullopt;
        const Node& child = content.child(i);
        if (!child.is_text() || (piece && !piece->same_markup(child))) return std::nullopt;
        size_t start = content.offset_of(i), length = child.text_len();
        if (a < start || b > start + length) return std::nullopt;
        size_t kept = length - (b - a) + (piece ? piece->text_len() : 0);
        if (kept == 0) return std::nullopt;
        if (a == start && i > 0 && same_text(i - 1, child)) return std::nullopt;
        if (b == start + length && same_text(i + 1, child)) return std::nullopt;
        Node spliced = piece ? child.splice_text(a - start, b - start, piece->text(), piece->text_len())
                             : child.splice_text(a - start, b - start, {}, 0);
        return content.replace_child(i, spliced);
    };
    size_t index = from.index(depth);
    if (auto done = splice(index)) return done;
    if (from.text_offset() == 0 && index > 0) return splice(index - 1);
    return std::nullopt;
}

ReplaceNodeResult slice_replace_outer(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice,
                                      size_t depth) {
    const Node& node = from.node(depth);
    size_t index = from.index(depth);
    if (index == to.index(depth) && depth < from.depth() - slice.open_start()) {
        auto inner = slice_replace_outer(from, to, slice, depth + 1);
        if (!inner) return inner;
        return node.copy(node.content().replace_child(index, inner.value()));
    }
    if (depth == from.depth()) {
        if (auto spliced = slice_splice_text(from, to, slice)) return slice_close(node, *spliced);
    }
    if (slice.content().size() == 0) {
        auto inner = slice_replace_two_way(from, to, depth);
        if (!inner) return inner.error();
        return slice_close(node, inner.value());
    }
    if (slice.open_start() == 0 && slice.open_end() == 0 && from.depth() == depth && to.depth() == depth) {
        const Fragment& content = node.content();
        Fragment joined = content.cut(0, from.parent_offset())
                              .append(slice.content())
                              .append(content.cut(to.parent_offset()));
        return slice_close(node, joined);
    }
    size_t extra = from.depth() - slice.open_start();
    Node wrapper = from.node(extra).copy(slice.content());
    for (size_t i = extra; i-- > 0;) wrapper = from.node(i).copy(Fragment::from(wrapper));
    size_t start_pos = slice.open_start() + extra;
    auto start = ResolvedPos::resolve(wrapper, start_pos);
    if (!start) return slice_out_of_range(start_pos, wrapper.content_size());
    size_t wsize = wrapper.content_size();
    size_t end_pos = wsize >= slice.open_end() + extra ? wsize - slice.open_end() - extra : SIZE_MAX;
    auto end = ResolvedPos::resolve(wrapper, end_pos);
    if (!end) return slice_out_of_range(end_pos, wsize);
    // A slice open deeper than its first or last descendants reach cannot be placed.
    if (start.value().depth() != from.depth() || end.value().depth() != to.depth())
        return ReplaceError{"Slice is open deeper than its content"};
    auto inner = slice_replace_three_way(from, start.value(), end.value(), to, depth);
    if (!inner) return inner.error();
    return slice_close(node, inner.value());
}

// Both ends inside one text node (the inverse of a typed or deleted character): the slice is that
// piece of text, closed at both ends, as the general cut gives it. None for other ranges.
std::optional<Slice> slice_text_piece(const ResolvedPos& from, size_t to) {
    const Node& parent = from.parent();
    const size_t index = from.index(from.depth());
    if (index >= parent.child_count() || !parent.child(index).is_text()) return std::nullopt;
    const Node& text = parent.child(index);
    const size_t text_start = from.pos() - from.text_offset();
    if (to - text_start > text.text_len()) return std::nullopt;
    return Slice(Fragment::from(text.cut(from.text_offset(), to - text_start)), 0, 0);
}

// The slice between two positions, cut from the content of their deepest shared ancestor (the
// document's, with `include_parents`).
Slice slice_cut(const ResolvedPos& rfrom, const ResolvedPos& rto, bool include_parents) {
    const size_t from = rfrom.pos(), to = rto.pos();
    size_t depth = include_parents ? 0 : rfrom.shared_depth(to);
    size_t start = depth == 0 ? 0 : rfrom.start(depth);
    const Node& node = rfrom.node(depth);
    size_t a = from >= start ? from - start : 0, b = to >= start ? to - start : 0;
    Fragment content = node.content().cut(a, b);
    return Slice(std::move(content), rfrom.depth() - depth, rto.depth() - depth);
}

}  // namespace

Slice Slice::max_open(const Fragment& fragment, bool open_isolating) {
    size_t open_start = 0, open_end = 0;
    for (const Node* n = fragment.first_child(); n && !n->is_leaf() && (open_isolating || !n->type().spec().isolating);
         n = n->content().first_child())
        ++open_start;
    for (const Node* n = fragment.last_child(); n && !n->is_leaf() && (open_isolating || !n->type().spec().isolating);
         n = n->content().last_child())
        ++open_end;
    return Slice(fragment, open_start, open_end);
}

std::optional<Json> Slice::to_json() const {
    if (m_content.size() == 0) return std::nullopt;
    Json out = Json::object();
    out["content"] = m_content.to_json();
    if (m_open_start) out["openStart"] = m_open_start;
    if (m_open_end) out["openEnd"] = m_open_end;
    return out;
}

SchemaResult<Slice> Slice::from_json(const Schema& schema, const Json& value) {
    if (!value.is_object()) return Slice();
    auto it = value.find("content");
    auto content = it == value.end() ? SchemaResult<Fragment>(Fragment()) : Fragment::from_json(schema, *it);
    if (!content) return content.error();
    auto depth = [&](const char* key, size_t& out) {
        auto d = value.find(key);
        if (d == value.end() || d->is_null()) return true;
        if (d->is_number_unsigned()) {
            out = d->get<size_t>();
            return true;
        }
        if (d->is_number_integer() && d->get<int64_t>() >= 0) {
            out = static_cast<size_t>(d->get<int64_t>());
            return true;
        }
        return false;
    };
    size_t open_start = 0, open_end = 0;
    if (!depth("openStart", open_start) || !depth("openEnd", open_end))
        return SchemaError{SchemaError::Kind::JsonInput, {}, "Invalid input for Slice.fromJSON"};
    // Open depths past the nodes the content's edges hold would have a replacement join nodes that
    // are not there.
    const Slice reach = Slice::max_open(content.value(), true);
    if (open_start > reach.open_start() || open_end > reach.open_end())
        return SchemaError{SchemaError::Kind::JsonInput, {}, "Invalid input for Slice.fromJSON"};
    return Slice(std::move(content.value()), open_start, open_end);
}

Result<Slice, PosError> Node::slice(size_t from, size_t to, bool include_parents) const {
    if (from == to) return Slice();
    auto rfrom = ResolvedPos::resolve(*this, from);
    if (!rfrom) return rfrom.error();
    if (!include_parents && from < to) {
        if (std::optional<Slice> piece = slice_text_piece(rfrom.value(), to)) return std::move(*piece);
    }
    auto rto = ResolvedPos::resolve(*this, to);
    if (!rto) return rto.error();
    return slice_cut(rfrom.value(), rto.value(), include_parents);
}

Slice slice_between(const ResolvedPos& from, const ResolvedPos& to) {
    if (from.pos() == to.pos()) return Slice();
    if (from.pos() < to.pos()) {
        if (std::optional<Slice> piece = slice_text_piece(from, to.pos())) return std::move(*piece);
    }
    return slice_cut(from, to, false);
}

Result<Node, ReplaceError> Node::replace(size_t from, size_t to, const Slice& slice) const {
    auto rfrom = ResolvedPos::resolve(*this, from);
    if (!rfrom) return slice_out_of_range(from, content_size());
    auto rto = ResolvedPos::resolve(*this, to);
    if (!rto) return slice_out_of_range(to, content_size());
    return replace_between(rfrom.value(), rto.value(), slice);
}

Result<Node, ReplaceError> replace_between(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice) {
    // Positions count UTF-16 units, but a character above U+FFFF is never split in two.
    for (const ResolvedPos* p : {&from, &to})
        if (p->inside_surrogate_pair())
            return ReplaceError{"Position " + std::to_string(p->pos()) + " lies inside a surrogate pair"};
    if (from.depth() < slice.open_start()) return ReplaceError{"Inserted content deeper than insertion position"};
    if (to.depth() < slice.open_end() || from.depth() - slice.open_start() != to.depth() - slice.open_end())
        return ReplaceError{"Inconsistent open depths"};
    return slice_replace_outer(from, to, slice, 0);
}

std::optional<Fragment> insert_into(const Fragment& content, size_t dist, const Fragment& insert,
                                    const Node* parent) {
    if (dist > content.size()) return std::nullopt;
    auto [index, offset] = content.find_index(dist);
    const Node* child = index < content.child_count() ? &content.child(index) : nullptr;
    if (offset == dist || (child && child->is_text())) {
        if (parent && !parent->can_replace(index, index, insert, 0, insert.child_count())) return std::nullopt;
        return content.cut(0, dist).append(insert).append(content.cut(dist));
    }
    auto inner = insert_into(child->content(), dist - offset - 1, insert, child);
    if (!inner) return std::nullopt;
    return content.replace_child(index, child->copy(*inner));
}

Result<Fragment, std::string> remove_range(const Fragment& content, size_t from, size_t to) {
    auto [index, offset] = content.find_index(from);
    auto [index_to, offset_to] = content.find_index(to);
    size_t count = content.child_count();
    const Node* child = index < count ? &content.child(index) : nullptr;
    if (offset == from || (child && child->is_text())) {
        if (offset_to != to && !(index_to < count && content.child(index_to).is_text()))
            return std::string("Removing non-flat range");
        return content.cut(0, from).append(content.cut(to));
    }
    if (!child || index != index_to) return std::string("Removing non-flat range");
    auto inner = remove_range(child->content(), from - offset - 1, to - offset - 1);
    if (!inner) return inner;
    return content.replace_child(index, child->copy(inner.value()));
}

}  // namespace kiv_base::rich_editor::model
