#pragma once
// A position resolved against a document: the ancestors that contain it, the child index at each
// level and where each of those children starts; and ranges of sibling nodes between two of them.

#include "kiv-base/rich_editor/model/node.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::model {

struct PosError {
    size_t pos = 0;   // the requested position
    size_t size = 0;  // the content size of the node being resolved
    // The debug form naming the variant and both fields.
    std::string text() const;
};

class NodeRange;

class ResolvedPos {
public:
    // One ancestor: the node (null for the document, which the position holds itself), the index of
    // the child the position lies in or before, and where that child starts.
    struct Entry {
        const Node* node = nullptr;
        size_t index = 0;
        size_t offset = 0;
    };
    static Result<ResolvedPos, PosError> resolve(const Node& doc, size_t pos);

    size_t pos() const { return m_pos; }
    size_t depth() const { return m_path.size() - 1; }
    size_t parent_offset() const { return m_parent_offset; }
    const Node& node(size_t d) const;
    const Node& parent() const { return m_path.size() > 1 ? *m_path.back().node : m_doc; }
    const Node& doc() const { return m_doc; }
    size_t index(size_t d) const;
    size_t index_after(size_t d) const;
    size_t start(size_t d) const;
    size_t end(size_t d) const;
    size_t before(size_t d) const;
    size_t after(size_t d) const;
    size_t text_offset() const { return m_pos - m_path.back().offset; }
    // Whether the position lies between the two units of a surrogate pair in a text.
    bool inside_surrogate_pair() const;
    std::optional<Node> node_after() const;
    std::optional<Node> node_before() const;
    std::vector<Mark> marks() const;
    std::optional<std::vector<Mark>> marks_across(const ResolvedPos& end) const;
    size_t shared_depth(size_t pos) const;
    std::optional<NodeRange> block_range(const ResolvedPos& other,
                                         const std::function<bool(const Node&)>& predicate = {}) const;
    std::string text() const;  // the debug form

private:
    // The ancestors, the first few held in place (most positions lie at most four levels deep, and
    // positions are made and copied at every step and selection). The ancestors below the document
    // are pointers into the document's own tree, which the held document keeps alive and which never
    // changes: copying a position counts one reference, whatever its depth.
    class Path {
    public:
        void push_back(Entry e) {
            if (m_count < kInline) {
                m_inline.entries[m_count] = e;
            } else {
                m_more.push_back(e);
            }
            ++m_count;
        }
        size_t size() const { return m_count; }
        const Entry& operator[](size_t i) const { return i < kInline ? m_inline.entries[i] : m_more[i - kInline]; }
        const Entry& back() const { return (*this)[m_count - 1]; }

    private:
        static constexpr size_t kInline = 4;
        // Slots past the count are never read, so a new path does not clear them.
        union Slots {
            Slots() {}
            Entry entries[kInline];
        } m_inline;
        std::vector<Entry> m_more;
        size_t m_count = 0;
    };
    const Entry& entry(size_t d) const;
    Node m_doc;
    Path m_path;
    size_t m_pos = 0;
    size_t m_parent_offset = 0;
};

class NodeRange {
public:
    NodeRange(ResolvedPos from, ResolvedPos to, size_t depth)
        : m_from(std::move(from)), m_to(std::move(to)), m_depth(depth) {}
    const ResolvedPos& from() const { return m_from; }
    const ResolvedPos& to() const { return m_to; }
    size_t depth() const { return m_depth; }
    size_t start() const { return m_from.before(m_depth + 1); }
    size_t end() const { return m_to.after(m_depth + 1); }
    const Node& parent() const { return m_from.node(m_depth); }
    size_t start_index() const { return m_from.index(m_depth); }
    size_t end_index() const { return m_to.index_after(m_depth); }

private:
    ResolvedPos m_from;
    ResolvedPos m_to;
    size_t m_depth;
};

}  // namespace kiv_base::rich_editor::model
