#include "kiv-base/rich_editor/model/resolved_pos.h"

#include "kiv-base/rich_editor/model/child_chunk.h"
#include "kiv-core/fatal.h"

namespace kiv_base::rich_editor::model {

std::string PosError::text() const {
    return "OutOfRange { pos: " + std::to_string(pos) + ", size: " + std::to_string(size) + " }";
}

namespace {

// The child of a fragment holding `pos` strictly inside it, as `Fragment::find_index` finds it (its
// index and start), with the child itself from the same walk down the chunks; null when `pos` lies
// before a child or at the end, where the index and start are those `find_index` gives.
const Node* resolved_child_at(const Fragment& content, size_t pos, size_t& index, size_t& start) {
    index = 0;
    start = 0;
    if (pos == 0) return nullptr;
    const ChildChunk* c = content.root_chunk().get();
    if (pos >= content.size() || !c) {
        index = content.child_count();
        start = content.size();
        return nullptr;
    }
    while (!c->leaf()) {
        const ChildChunk* next = nullptr;
        for (const auto& k : c->kids) {
            if (start + k->size >= pos) {
                next = k.get();
                break;
            }
            start += k->size;
            index += k->count;
        }
        if (!next) {
            index = content.child_count();
            start = content.size();
            return nullptr;
        }
        c = next;
    }
    for (const Node& n : c->nodes) {
        const size_t end = start + n.node_size();
        if (end >= pos) {
            if (end == pos) {
                ++index;
                start = end;
                return nullptr;
            }
            return &n;
        }
        start = end;
        ++index;
    }
    index = content.child_count();
    start = content.size();
    return nullptr;
}

}  // namespace

Result<ResolvedPos, PosError> ResolvedPos::resolve(const Node& doc, size_t pos) {
    if (pos > doc.content_size()) return PosError{pos, doc.content_size()};
    ResolvedPos out;
    out.m_pos = pos;
    out.m_doc = doc;
    const Node* node = &out.m_doc;
    size_t start = 0, offset = pos;
    for (;;) {
        size_t index = 0, child_start = 0;
        const Node* inside = resolved_child_at(node->content(), offset, index, child_start);
        out.m_path.push_back({node == &out.m_doc ? nullptr : node, index, start + child_start});
        size_t rem = offset - child_start;
        if (rem == 0) break;
        // A position past the start of a child lies inside it.
        const Node& child = inside ? *inside : node->child(index);
        if (child.is_text()) break;
        offset = rem - 1;
        start += child_start + 1;
        node = &child;
    }
    out.m_parent_offset = offset;
    return out;
}

const ResolvedPos::Entry& ResolvedPos::entry(size_t d) const {
    if (d >= m_path.size()) kiv_core::fatal("A resolved position was asked for a depth beyond its path.");
    return m_path[d];
}

const Node& ResolvedPos::node(size_t d) const {
    const Entry& e = entry(d);
    return d == 0 ? m_doc : *e.node;
}
size_t ResolvedPos::index(size_t d) const { return entry(d).index; }

size_t ResolvedPos::index_after(size_t d) const {
    size_t i = entry(d).index;
    return (d == depth() && text_offset() == 0) ? i : i + 1;
}

size_t ResolvedPos::start(size_t d) const {
    entry(d);
    return d == 0 ? 0 : m_path[d - 1].offset + 1;
}

size_t ResolvedPos::end(size_t d) const { return start(d) + node(d).content_size(); }

size_t ResolvedPos::before(size_t d) const {
    if (d == 0) kiv_core::fatal("There is no position before the top-level node");
    if (d == depth() + 1) return m_pos;
    entry(d);
    return entry(d - 1).offset;
}

size_t ResolvedPos::after(size_t d) const {
    if (d == 0) kiv_core::fatal("There is no position after the top-level node");
    if (d == depth() + 1) return m_pos;
    return entry(d - 1).offset + node(d).node_size();
}

bool ResolvedPos::inside_surrogate_pair() const {
    size_t offset = text_offset();
    return offset != 0 && text_splits_pair(parent().child(index(depth())), offset);
}

std::optional<Node> ResolvedPos::node_after() const {
    const Node& p = parent();
    size_t i = index(depth());
    if (i == p.child_count()) return std::nullopt;
    size_t off = text_offset();
    if (off == 0) return p.child(i);
    return p.child(i).cut(off);
}

std::optional<Node> ResolvedPos::node_before() const {
    const Node& p = parent();
    size_t i = index(depth());
    size_t off = text_offset();
    if (off != 0) return p.child(i).cut(0, off);
    if (i == 0) return std::nullopt;
    return p.child(i - 1);
}

namespace {
std::vector<Mark> resolved_keep_marks(const std::vector<Mark>& main, const std::vector<Mark>* other) {
    std::vector<Mark> out;
    for (const Mark& m : main)
        if (m.type().spec().inclusive || (other && m.is_in_set(*other))) out.push_back(m);
    return out;
}
}  // namespace

std::vector<Mark> ResolvedPos::marks() const {
    const Node& p = parent();
    if (p.content_size() == 0) return {};
    size_t i = index(depth());
    if (text_offset() != 0) return p.child(i).marks();
    const Node* main = i > 0 ? &p.child(i - 1) : nullptr;
    const Node* other = i < p.child_count() ? &p.child(i) : nullptr;
    if (!main) {
        main = other;
        other = nullptr;
    }
    if (!main) return {};
    return resolved_keep_marks(main->marks(), other ? &other->marks() : nullptr);
}

std::optional<std::vector<Mark>> ResolvedPos::marks_across(const ResolvedPos& end) const {
    const Node& p = parent();
    size_t i = index(depth());
    if (i >= p.child_count()) return std::nullopt;
    const Node& after = p.child(i);
    if (!after.is_inline()) return std::nullopt;
    const Node& ep = end.parent();
    size_t ei = end.index(end.depth());
    const Node* next = ei < ep.child_count() ? &ep.child(ei) : nullptr;
    return resolved_keep_marks(after.marks(), next ? &next->marks() : nullptr);
}

size_t ResolvedPos::shared_depth(size_t pos) const {
    for (size_t d = depth(); d > 0; --d)
        if (start(d) <= pos && end(d) >= pos) return d;
    return 0;
}

std::optional<NodeRange> ResolvedPos::block_range(const ResolvedPos& other,
                                                  const std::function<bool(const Node&)>& predicate) const {
    if (other.pos() < m_pos) return other.block_range(*this, predicate);
    int64_t d = static_cast<int64_t>(depth()) - ((parent().inline_content() || m_pos == other.pos()) ? 1 : 0);
    for (; d >= 0; --d) {
        auto du = static_cast<size_t>(d);
        if (other.pos() <= end(du) && (!predicate || predicate(node(du)))) return NodeRange(*this, other, du);
    }
    return std::nullopt;
}

std::string ResolvedPos::text() const {
    std::string out;
    for (size_t i = 1; i <= depth(); ++i) {
        if (!out.empty()) out += "/";
        out += node(i).type().name() + "_" + std::to_string(index(i - 1));
    }
    return out + ":" + std::to_string(m_parent_offset);
}

}  // namespace kiv_base::rich_editor::model
