// Many changes of node markup made in one pass over the document.
//
// One after another, each change would be a step that rebuilds the path from the document down to
// its node, the parent's content cut, joined and checked again: a whole-document change of a
// million nodes then spends most of its time rebuilding chunks it throws away at the next step.
// Here every parent is rebuilt once, with all the changes below it, and the steps are made as
// `set_node_markup` makes them.
//
// A step fails, there, when its node's parent no longer holds valid content with the new child.
// The pass carries each parent's content match along its old children. Where a new type leads
// from the match before its node to where the old type leads, no match after it moves and the
// marks stay: each step on that parent then passes or fails as the parent's content did before
// any of them, asked once. A new type the match before it does not take fails its step. Any other
// new type (one that leads elsewhere) is not read here: the pass declines.

#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/structure.h"

#include "kiv-base/rich_editor/model/children.h"
#include "kiv-base/rich_editor/model/content.h"

#include <algorithm>

namespace kiv_base::rich_editor::transform {

namespace {

class MarkupPass {
public:
    explicit MarkupPass(const std::vector<NodeMarkup>& changes) : m_changes(changes) {}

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

    // The state of `schema`'s automaton `state` leads to over a node of `type`, or none.
    static std::optional<uint32_t> step_over(const model::SchemaInner& schema, uint32_t state, const NodeType& type) {
        if (&type.schema().inner() != &schema) return std::nullopt;
        const model::MatchState& at = schema.match_states[state];
        const int64_t edge = at.find(type.index());
        if (edge < 0) return std::nullopt;
        return at.edges[size_t(edge)].second;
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
        // The content match before the child at hand, carried along the old children: a change
        // whose new type leads where the old one does keeps every match after it.
        const model::SchemaInner& schema = type.schema().inner();
        std::optional<uint32_t> state;
        if (auto before = type.content_match().match_fragment(content, 0, first)) state = before->state();
        size_t offset = content.offset_of(first);
        return model::map_children(content, first, last + 1, [&](const Node& child, size_t) -> Node {
            const size_t at = start + offset;
            offset += child.node_size();
            if (m_failed || m_next >= m_changes.size()) return child;
            const std::optional<uint32_t> before = state;
            if (state) state = step_over(schema, *state, child.type());
            const size_t child_end = at + child.node_size();
            std::optional<Node> made;
            if (m_changes[m_next].pos == at) {
                const NodeMarkup& change = m_changes[m_next++];
                if (child.is_text() || child.is_leaf()) return fail(child);
                const NodeType new_type = change.type ? *change.type : child.type();
                if (change.marks && !(*change.marks == child.marks())) return fail(child);
                // A node that cannot be made, or cannot hold the content, makes no step.
                auto created = new_type.create(change.attrs, Fragment(), child.marks());
                // A new type the content cannot take where the child stands makes the step fail
                // on the parent's content; one that leads elsewhere than the old is not read here.
                const std::optional<uint32_t> next =
                    before ? step_over(schema, *before, new_type) : std::optional<uint32_t>();
                if (created && new_type.valid_content(child.content()) && next) {
                    if (!state || *next != *state) return fail(child);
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
};

}  // namespace

bool set_nodes_markup(Transform& tr, const std::vector<NodeMarkup>& changes) {
    if (changes.empty()) return true;
    // The replacement reads some documents that fail their check (an empty text, say) otherwise
    // than their content says: those are left to one change at a time. A state's document passed
    // its check already and answers at once.
    if (!tr.doc().check()) return false;
    MarkupPass pass(changes);
    std::optional<Node> doc = pass.run(tr.doc());
    if (!doc) return false;
    tr.add_steps(pass.take_steps(), std::move(*doc));
    return true;
}

}  // namespace kiv_base::rich_editor::transform
