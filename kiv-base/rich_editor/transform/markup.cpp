// Many changes of node markup made in one pass over the document.
//
// One after another, each change would be a step that rebuilds the path from the document down to
// its node, the parent's content cut, joined and checked again: a whole-document change of a
// million nodes then spends most of its time rebuilding chunks it throws away at the next step.
// Here every parent is rebuilt once, with all the changes below it, and the steps are made as
// `set_node_markup` makes them.
//
// A step fails, there, when its node's parent no longer holds valid content with the new child.
// Where the new type leads every state of the parent's content expression where the old one does
// (the two are interchangeable there), no change among the parent's children moves its content
// match, and the marks stay: each step on that parent then fails or passes as the parent's content
// did before any of them, asked once.

#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/structure.h"

#include "kiv-base/rich_editor/model/children.h"
#include "kiv-base/rich_editor/model/content.h"

#include <algorithm>

namespace kiv_base::rich_editor::transform {

namespace {

class MarkupPass {
public:
    MarkupPass(const std::vector<NodeMarkup>& changes) : m_changes(changes) {}

    std::optional<Node> run(const Node& doc) {
        for (size_t i = 1; i < m_changes.size(); ++i)
            if (m_changes[i].pos <= m_changes[i - 1].pos) return std::nullopt;
        if (!m_changes.empty() && m_changes.back().pos >= doc.content_size()) return std::nullopt;
        Fragment content = children(doc, doc.type(), 0, 0);
        if (m_failed || m_next != m_changes.size()) return std::nullopt;
        if (content.same_list(doc.content())) return doc;
        return doc.with_content(std::move(content));
    }

    std::vector<StepBox> take_steps() { return std::move(m_steps); }

private:
    // Comfortably below the depth a step refuses to build at.
    static constexpr size_t kDepthLimit = 400;

    struct Swap {
        const model::SchemaInner* schema;
        uint32_t parent, from, to;
        bool same;
    };

    // Whether `to` leads every state of the content expression of `parent` where `from` does.
    bool interchangeable(const NodeType& parent, const NodeType& from, const NodeType& to) {
        if (from == to) return true;
        const model::SchemaInner& schema = parent.schema().inner();
        for (const Swap& s : m_swaps)
            if (s.schema == &schema && s.parent == parent.index() && s.from == from.index() && s.to == to.index())
                return s.same;
        bool same = true;
        std::vector<uint32_t> todo{parent.data().content_match};
        std::vector<bool> seen(schema.match_states.size(), false);
        seen[todo.front()] = true;
        while (same && !todo.empty()) {
            const model::MatchState& state = schema.match_states[todo.back()];
            todo.pop_back();
            const int64_t a = state.find(from.index()), b = state.find(to.index());
            if ((a < 0) != (b < 0) || (a >= 0 && state.edges[size_t(a)].second != state.edges[size_t(b)].second)) {
                same = false;
                break;
            }
            for (const auto& [type, next] : state.edges) {
                (void)type;
                if (!seen[next]) {
                    seen[next] = true;
                    todo.push_back(next);
                }
            }
        }
        m_swaps.push_back(Swap{&schema, parent.index(), from.index(), to.index(), same});
        return same;
    }

    // The content of `n` (of type `type` by now, content starting at `start`) with the changes
    // inside it made.
    Fragment children(const Node& n, const NodeType& type, size_t start, size_t depth) {
        const Fragment& content = n.content();
        const size_t end = start + content.size();
        if (m_failed || m_next >= m_changes.size() || m_changes[m_next].pos >= end) return content;
        if (depth > kDepthLimit) return fail(content);
        const size_t count = content.child_count();
        const size_t first = content.find_index(m_changes[m_next].pos - start).first;
        // The last change inside this content.
        const auto past = std::lower_bound(m_changes.begin() + ptrdiff_t(m_next), m_changes.end(), end,
                                           [](const NodeMarkup& c, size_t p) { return c.pos < p; });
        const size_t last = content.find_index(past[-1].pos - start).first;
        if (first >= count || last >= count) return fail(content);
        // Whether the content passes its parent's check, asked once at the first change of a child.
        int valid = -1;
        size_t offset = content.offset_of(first);
        return model::map_children(content, first, last + 1, [&](const Node& child, size_t) -> Node {
            const size_t at = start + offset;
            offset += child.node_size();
            if (m_failed || m_next >= m_changes.size()) return child;
            const size_t child_end = at + child.node_size();
            std::optional<Node> made;
            if (m_changes[m_next].pos == at) {
                const NodeMarkup& change = m_changes[m_next++];
                if (child.is_text() || child.is_leaf()) return fail(child);
                const NodeType new_type = change.type ? *change.type : child.type();
                if (change.marks && !(*change.marks == child.marks())) return fail(child);
                // A node that cannot be made, or cannot hold the content, makes no step.
                auto created = new_type.create(change.attrs, Fragment(), child.marks());
                if (created && new_type.valid_content(child.content())) {
                    if (!interchangeable(type, child.type(), new_type)) return fail(child);
                    if (valid < 0) valid = type.valid_content(content) ? 1 : 0;
                    if (valid == 1) {
                        m_steps.push_back(std::make_unique<ReplaceAroundStep>(
                            at, child_end, at + 1, child_end - 1, Slice(Fragment::from(created.value()), 0, 0), 1,
                            true));
                        made = std::move(created.value());
                    }
                }
            }
            const bool inside = m_next < m_changes.size() && m_changes[m_next].pos < child_end;
            if (inside && (child.is_text() || child.is_leaf())) return fail(child);
            if (!made && !inside) return child;
            const NodeType& now = made ? made->type() : child.type();
            Fragment inner = inside ? children(child, now, at + 1, depth + 1) : child.content();
            if (m_failed) return child;
            if (!made) return child.with_content(std::move(inner));
            return Node::make(made->type(), made->attrs(), std::move(inner), made->marks());
        });
    }

    template <class T>
    T fail(T value) {
        m_failed = true;
        return value;
    }

    const std::vector<NodeMarkup>& m_changes;
    size_t m_next = 0;
    bool m_failed = false;
    std::vector<StepBox> m_steps;
    std::vector<Swap> m_swaps;
};

}  // namespace

bool set_nodes_markup(Transform& tr, const std::vector<NodeMarkup>& changes) {
    if (changes.empty()) return true;
    MarkupPass pass(changes);
    std::optional<Node> doc = pass.run(tr.doc());
    if (!doc) return false;
    tr.add_steps(pass.take_steps(), std::move(*doc));
    return true;
}

}  // namespace kiv_base::rich_editor::transform
