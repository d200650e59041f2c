#include "kiv-base/rich_editor/model/children.h"

#include "kiv-base/rich_editor/model/child_chunk.h"
#include "kiv-base/rich_editor/model/record_pool.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::model {

namespace {

using MapChildrenFn = kiv_core::reactive::FunctionRef<Node(const Node&, size_t)>;
using NodeVisitFn = kiv_core::reactive::FunctionRef<NodeVisit(const Node&, size_t, const Node*, size_t)>;

// Calls f(node) for the children of a chunk from index `from` on, until it answers false; false then.
template <class F>
bool children_each_from(const ChildChunk& c, size_t from, F& f) {
    if (c.leaf()) {
        for (size_t i = from; i < c.nodes.size(); ++i)
            if (!f(c.nodes[i])) return false;
        return true;
    }
    for (const ChildChunkPtr& kid : c.kids) {
        if (from >= kid->count) {
            from -= kid->count;
            continue;
        }
        if (!children_each_from(*kid, from, f)) return false;
        from = 0;
    }
    return true;
}

// Adds the indices (from `base`) at which two chunks of one shape hold other nodes; false when
// more than `limit` do or the shapes differ.
bool children_differing(const ChildChunk& a, const ChildChunk& b, size_t base, size_t limit, std::vector<size_t>& out) {
    if (&a == &b) return true;
    if (a.count != b.count || a.height != b.height || a.width() != b.width()) return false;
    if (a.leaf()) {
        for (size_t i = 0; i < a.nodes.size(); ++i) {
            if (a.nodes[i].same(b.nodes[i])) continue;
            if (out.size() == limit) return false;
            out.push_back(base + i);
        }
        return true;
    }
    for (size_t k = 0; k < a.kids.size(); ++k) {
        if (!children_differing(*a.kids[k], *b.kids[k], base, limit, out)) return false;
        base += a.kids[k]->count;
    }
    return true;
}

// A place in a fragment's chunk tree walked from one end: the chunk it stands at the near edge of
// (or, inside a leaf, the child it stands at) and the inner chunks above it with the next kid of
// each, counted from that end.
class ChunkEdgeWalk {
public:
    ChunkEdgeWalk(const ChildChunk* root, bool from_end) : m_at(root), m_from_end(from_end) {}
    bool done() const { return m_at == nullptr; }
    // The chunk the walk stands at the edge of, when it stands at one (not inside a leaf).
    const ChildChunk* whole() const { return m_in_leaf == 0 ? m_at : nullptr; }
    bool in_leaf() const { return m_at->leaf(); }
    const Node& node() const {
        const size_t w = m_at->nodes.size();
        return m_at->nodes[m_from_end ? w - 1 - m_in_leaf : m_in_leaf];
    }
    // Into the chunk's first kid from this end.
    void descend() {
        m_above.push_back({m_at, 1});
        m_at = kid(*m_at, 0).get();
    }
    // Past the chunk the walk stands at the edge of.
    void pass_whole() {
        m_in_leaf = 0;
        while (!m_above.empty()) {
            auto& [chunk, next] = m_above.back();
            if (next < chunk->kids.size()) {
                m_at = kid(*chunk, next++).get();
                return;
            }
            m_above.pop_back();
        }
        m_at = nullptr;
    }
    // Past one child of a leaf.
    void pass_child() {
        if (++m_in_leaf == m_at->nodes.size()) pass_whole();
    }

private:
    const ChildChunkPtr& kid(const ChildChunk& c, size_t i) const {
        return m_from_end ? c.kids[c.kids.size() - 1 - i] : c.kids[i];
    }
    const ChildChunk* m_at;
    bool m_from_end;
    size_t m_in_leaf = 0;
    std::vector<std::pair<const ChildChunk*, size_t>> m_above;
};

// How many children the two walks pass in step while they meet the very same nodes, at most `most`.
size_t common_run(ChunkEdgeWalk& a, ChunkEdgeWalk& b, size_t most) {
    size_t run = 0;
    while (run < most && !a.done() && !b.done()) {
        const ChildChunk* wa = a.whole();
        const ChildChunk* wb = b.whole();
        if (wa && wa == wb && run + wa->count <= most) {
            run += wa->count;
            a.pass_whole();
            b.pass_whole();
            continue;
        }
        if (wa && !wa->leaf()) {
            a.descend();
            if (wb && !wb->leaf()) b.descend();
            continue;
        }
        if (wb && !wb->leaf()) {
            b.descend();
            continue;
        }
        if (!a.node().same(b.node())) break;
        ++run;
        a.pass_child();
        b.pass_child();
    }
    return run;
}

// The walk of `Fragment::nodes_between_at`, with a stop.
bool children_between(const Fragment& content, size_t from, size_t to, size_t node_start, const Node* parent,
                      NodeVisitFn visit) {
    if (!content.root_chunk()) return true;
    auto [index, pos] = content.find_index(from);
    size_t i = index;
    bool stopped = false;
    auto each = [&](const Node& child) {
        if (pos >= to) return false;
        const size_t end = pos + child.node_size();
        if (end > from) {
            const NodeVisit answer = visit(child, node_start + pos, parent, i);
            if (answer == NodeVisit::Stop) {
                stopped = true;
                return false;
            }
            if (answer == NodeVisit::Descend && child.content_size() != 0) {
                const size_t start = pos + 1;
                if (!children_between(child.content(), from > start ? from - start : 0,
                                      std::min(child.content_size(), to > start ? to - start : 0), node_start + start,
                                      &child, visit)) {
                    stopped = true;
                    return false;
                }
            }
        }
        pos = end;
        ++i;
        return true;
    };
    children_each_from(*content.root_chunk(), index, each);
    return !stopped;
}

// A fatal error unless a child mapped in place keeps its size; true when it keeps its type.
bool map_children_same_shape(const Node& next, const Node& old) {
    if (next.node_size() != old.node_size()) kiv_core::fatal("A child mapped in place changed its size.");
    return next.type() == old.type();
}

// A new chunk with the sums and height of `old`, and its remembered matches where no child below
// changed its type.
std::shared_ptr<ChildChunk> map_children_like(const ChildChunk& old, bool same_types) {
    auto c = make_record<ChildChunk>();
    c->count = old.count;
    c->size = old.size;
    c->height = old.height;
    c->schema = old.schema;
    if (same_types)
        for (size_t i = 0; i < 2; ++i)
            c->matched[i].store(old.matched[i].load(std::memory_order_acquire), std::memory_order_relaxed);
    return c;
}

// The schema a child's type belongs to.
const SchemaInner* map_children_schema(const Node& n) { return &n.type().schema().inner(); }

// Children [from, to) of a chunk whose first child has index `base`. `retyped` is set when some
// child came back with another type.
ChildChunkPtr map_children_chunk(const ChildChunkPtr& c, size_t base, size_t from, size_t to, MapChildrenFn f,
                                 bool& retyped) {
    if (to <= base || from >= base + c->count) return c;
    bool checked = c->checked.load(std::memory_order_acquire);
    if (c->leaf()) {
        const size_t lo = std::max(from, base) - base, hi = std::min(to, base + c->count) - base;
        std::vector<Node> nodes;
        bool changed = false, same_types = true;
        for (size_t i = lo; i < hi; ++i) {
            const Node& old = c->nodes[i];
            Node next = f(old, base + i);
            if (next.same(old)) {
                if (changed) nodes.push_back(old);
                continue;
            }
            same_types = map_children_same_shape(next, old) && same_types;
            if (!changed) {
                changed = true;
                nodes.reserve(c->nodes.size());
                for (size_t j = 0; j < i; ++j) nodes.push_back(c->nodes[j]);
            }
            checked = checked && next.inner().checked.load(std::memory_order_acquire);
            nodes.push_back(std::move(next));
        }
        if (!changed) return c;
        for (size_t j = hi; j < c->nodes.size(); ++j) nodes.push_back(c->nodes[j]);
        std::shared_ptr<ChildChunk> out = map_children_like(*c, same_types);
        for (const Node& n : nodes) {
            out->marked = out->marked || !n.marks().empty();
            if (!same_types && out->schema && map_children_schema(n) != out->schema) out->schema = nullptr;
        }
        out->nodes = std::move(nodes);
        out->checked.store(checked, std::memory_order_release);
        retyped = retyped || !same_types;
        return out;
    }
    std::shared_ptr<ChildChunk> out;
    size_t start = base;
    bool kids_retyped = false;
    for (size_t k = 0; k < c->kids.size(); ++k) {
        const ChildChunkPtr& kid = c->kids[k];
        ChildChunkPtr next = map_children_chunk(kid, start, from, to, f, kids_retyped);
        if (next != kid) {
            if (!out) {
                out = make_record<ChildChunk>();
                out->kids.reserve(c->kids.size());
                out->kids.assign(c->kids.begin(), c->kids.begin() + ptrdiff_t(k));
            }
            checked = checked && next->checked.load(std::memory_order_acquire);
            out->kids.push_back(std::move(next));
        } else if (out) {
            out->kids.push_back(kid);
        }
        start += kid->count;
    }
    if (!out) return c;
    // The sums are the old chunk's; the remembered matches too where every type stayed.
    {
        std::shared_ptr<ChildChunk> like = map_children_like(*c, !kids_retyped);
        like->kids = std::move(out->kids);
        out = std::move(like);
    }
    for (const ChildChunkPtr& kid : out->kids) {
        out->marked = out->marked || kid->marked;
        if (kids_retyped && out->schema != kid->schema) out->schema = nullptr;
    }
    out->checked.store(checked, std::memory_order_release);
    retyped = retyped || kids_retyped;
    return out;
}

}  // namespace

bool nodes_between_until(const Node& node, size_t from, size_t to, NodeVisitFn visit) {
    return children_between(node.content(), from, to, 0, &node, visit);
}

Fragment map_children(const Fragment& fragment, size_t from, size_t to, MapChildrenFn f) {
    to = std::min(to, fragment.child_count());
    if (from >= to) return fragment;
    bool retyped = false;
    ChildChunkPtr root = map_children_chunk(fragment.root_chunk(), 0, from, to, f, retyped);
    if (root == fragment.root_chunk()) return fragment;
    return Fragment(std::move(root), fragment.size());
}

Fragment map_only_child(const Fragment& fragment, Node node) {
    const ChildChunkPtr& c = fragment.root_chunk();
    if (!c || c->count != 1) kiv_core::fatal("A fragment mapped as one child holds another number of children.");
    // A root of one child is a leaf.
    const Node& old = c->nodes[0];
    if (node.same(old)) return fragment;
    const bool same_type = map_children_same_shape(node, old);
    auto out = map_children_like(*c, same_type);
    out->marked = !node.marks().empty();
    if (!same_type) out->schema = map_children_schema(node);
    const bool checked =
        c->checked.load(std::memory_order_acquire) && node.inner().checked.load(std::memory_order_acquire);
    out->nodes.push_back(std::move(node));
    out->checked.store(checked, std::memory_order_release);
    return Fragment(std::move(out), fragment.size());
}

std::optional<std::vector<size_t>> differing_children(const Fragment& a, const Fragment& b, size_t limit) {
    std::vector<size_t> out;
    if (a.child_count() != b.child_count()) return std::nullopt;
    if (!a.root_chunk() || !b.root_chunk()) return out;
    if (!children_differing(*a.root_chunk(), *b.root_chunk(), 0, limit, out)) return std::nullopt;
    return out;
}

CommonEnds common_ends(const Fragment& a, const Fragment& b) {
    CommonEnds out;
    if (!a.root_chunk() || !b.root_chunk()) return out;
    const size_t shorter = std::min(a.child_count(), b.child_count());
    ChunkEdgeWalk a_start(a.root_chunk().get(), false), b_start(b.root_chunk().get(), false);
    out.head = common_run(a_start, b_start, shorter);
    ChunkEdgeWalk a_end(a.root_chunk().get(), true), b_end(b.root_chunk().get(), true);
    out.tail = common_run(a_end, b_end, shorter - out.head);
    return out;
}

}  // namespace kiv_base::rich_editor::model
