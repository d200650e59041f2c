#pragma once
// The accumulator of document changes: a starting document, the steps applied to it with the
// document before each, the mapping of all their maps and the current document. Composite
// operations are atomic: when one fails, the transform is exactly as it was before the call.
//
// A transform of 100,000 steps maps positions and finds its changed range in time linear in the
// number of changed ranges. A document before a step shares all that the step left alone, but its
// own records on the path to the change (the paragraph's and the top's for a keystroke) cost
// several times the step itself, and a whole copy of a text that the step retyped: a transform
// keeps the documents before its first 256 steps only, so that a transaction of 100,000 keystrokes
// holds about what its steps hold. `doc_before(i)` makes a document it did not keep from the last
// one it made or kept before it, so a walk over the steps in order applies each step once (a
// question far from both makes all of them); `docs()` makes every missing one the first time it
// is asked. A transform told not to keep its
// intermediate documents (an undo, which makes each step's inverse as it goes) holds only the first
// and the current one while it is built. A transform is read by one thread at a time, as it is
// built.

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/transform/step.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::transform {

using model::Attrs;
using model::ContentMatch;
using model::MarkType;
using model::NodeRange;

// What `remove_mark` removes: exactly a mark, every mark of a type, or every mark.
struct MarkMatch {
    struct Any {};
    std::variant<Mark, MarkType, Any> value;
    static MarkMatch mark(Mark m) { return MarkMatch{std::move(m)}; }
    static MarkMatch type(MarkType t) { return MarkMatch{std::move(t)}; }
    static MarkMatch any() { return MarkMatch{Any{}}; }
};

// A node type to open, with its attributes (none: the type's defaults).
struct Wrapper {
    NodeType type;
    std::optional<Attrs> attrs;
};

class Transform {
public:
    explicit Transform(Node doc) : m_doc(std::move(doc)) {}
    virtual ~Transform() = default;
    Transform(Transform&&) = default;
    Transform& operator=(Transform&&) = default;

    const Node& doc() const { return m_doc; }
    const Node& before() const { return m_docs.empty() ? m_doc : m_docs.front(); }
    const std::vector<StepBox>& steps() const { return m_steps; }
    // The document before each step: every one kept, or made again from the steps once asked.
    const std::vector<Node>& docs() const {
        if (m_dropped_docs) restore_docs();
        return m_docs;
    }
    // The document step `index` was applied to, kept or made again (see above).
    Node doc_before(size_t index) const;
    const Mapping& mapping() const { return m_mapping; }
    bool doc_changed() const { return !m_steps.empty(); }
    // How many times steps were taken back (a failed operation rolling back): while it stays the
    // same, the first N steps seen at any time are still the first N steps.
    uint64_t rollbacks() const { return m_rollbacks; }

    // Applies a step and records it; nothing is recorded when it fails.
    StepOutcome step(StepBox step);
    // Records a step that was already applied, with the document it produced.
    virtual void add_step(StepBox step, Node doc);
    // Records steps that were already applied one after another, with the document the last one
    // produced. The documents between are not kept: `docs()` makes them again from the steps.
    void add_steps(std::vector<StepBox> steps, Node doc);
    // Records copies of the steps of another transform made on this one's current document, with
    // the documents it holds: those it kept are shared, those it did not are made again from the
    // steps when asked.
    void add_steps_of(const Transform& other);
    // Whether the documents between the first and the current one are kept as steps are added (the
    // default). Not keeping them saves their memory while many steps are added; asking `docs()`
    // later makes them again.
    void keep_intermediate_docs(bool keep) { m_keep_docs = keep; }
    // Room for `count` more steps, for a caller that knows how many it will add.
    void reserve_steps(size_t count);

    StepOutcome replace(size_t from, size_t to, const Slice& slice = Slice::empty());
    StepOutcome delete_(size_t from, size_t to) { return replace(from, to, Slice::empty()); }
    StepOutcome add_mark(size_t from, size_t to, const Mark& mark);
    StepOutcome remove_mark(size_t from, size_t to, const MarkMatch& match);
    StepOutcome set_node_attribute(size_t pos, std::string attr, Json value);
    // The range of the current document touched by all steps.
    std::optional<std::pair<size_t, size_t>> changed_range() const;

    // The editing operations: each hands the work to the range or structure function of the same
    // name and undoes its partial work when it fails.
    StepOutcome replace_range(size_t from, size_t to, const Slice& slice);
    StepOutcome replace_range_with(size_t from, size_t to, const Node& node);
    StepOutcome delete_range(size_t from, size_t to);
    StepOutcome set_block_type(size_t from, size_t to, const NodeType& type, const std::optional<Attrs>& attrs);
    StepOutcome set_node_markup(size_t pos, const std::optional<NodeType>& type, const std::optional<Attrs>& attrs,
                                const std::optional<std::vector<Mark>>& marks);
    StepOutcome join(size_t pos, size_t depth = 1);
    StepOutcome lift(const NodeRange& range, size_t target);
    StepOutcome wrap(const NodeRange& range, const std::vector<Wrapper>& wrappers);
    StepOutcome split(size_t pos, size_t depth = 1,
                      const std::optional<std::vector<std::optional<Wrapper>>>& types_after = std::nullopt);

    // Runs an operation; when it fails, drops the steps it added and restores the document.
    template <class F>
    StepOutcome atomically(F&& operation) {
        size_t count = m_steps.size();
        Node kept = m_doc;
        StepOutcome result = operation();
        if (!result) roll_back(count, std::move(kept));
        return result;
    }

private:
    void roll_back(size_t count, Node doc);
    void restore_docs() const;
    std::vector<StepBox> m_steps;
    // Entries past the first are empty where a document was not kept.
    mutable std::vector<Node> m_docs;
    mutable bool m_dropped_docs = false;
    // The document `doc_before` made last, and its step's index, for the next one after it.
    mutable Node m_walk;
    mutable size_t m_walk_at = 0;
    bool m_keep_docs = true;
    uint64_t m_rollbacks = 0;
    Mapping m_mapping;
    Node m_doc;
};

// Makes the children of the node at `pos` valid for `parent_type`: removes children it does not
// accept and marks it does not allow, turns line breaks of text into spaces when asked (not for a
// pre-formatted type), and appends the content the type requires at the end. Not atomic.
StepOutcome clear_incompatible(Transform& tr, size_t pos, const NodeType& parent_type,
                               const std::optional<ContentMatch>& match = std::nullopt, bool clear_newlines = true);

// The line breaks of a text as (UTF-16 offset, length): "\n", "\r\n" and a lone "\r".
std::vector<std::pair<size_t, size_t>> newlines(std::string_view text);

}  // namespace kiv_base::rich_editor::transform
