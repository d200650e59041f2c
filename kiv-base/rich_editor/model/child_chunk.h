#pragma once
// The persistent child sequence behind `Fragment` (included by the model's own sources only).
//
// A fragment's children sit in a balanced tree of chunks: a leaf chunk holds up to 32 children, an
// inner chunk up to 32 chunks, all leaves at the same depth. Every chunk below the root holds at
// least 16 entries, so the height stays logarithmic; a root may hold fewer and is never an inner
// chunk of one entry. Chunks are immutable once made and shared between fragments: replacing a
// child copies the path to it, and joining or cutting sequences makes new chunks along the seams
// only (logarithmic in the width), reusing every chunk that lies whole on one side.
//
// Each chunk caches what its subtree adds up to (children, size, whether any child carries marks,
// the schema all children's types belong to) and remembers, once asked, the content-match state its
// children lead to from a start state, and that every child passed its check.

#include "kiv-base/rich_editor/model/node.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_base::rich_editor::model {

inline constexpr size_t kChildChunkMax = 32;
inline constexpr size_t kChildChunkMin = kChildChunkMax / 2;

// The children of a leaf chunk. A single child (a paragraph's one text, say) sits in place, in the
// chunk's own record; more share an array of their own. The child in place is there when its
// handle is set (a child is never a null node).
class ChunkNodes {
public:
    ChunkNodes() = default;
    ChunkNodes(const ChunkNodes&) = delete;
    ChunkNodes& operator=(const ChunkNodes&) = delete;
    ChunkNodes& operator=(std::vector<Node>&& nodes) {
        m_many.clear();
        m_one = Node();
        if (nodes.size() == 1) {
            m_one = std::move(nodes.front());
        } else {
            m_many = std::move(nodes);
        }
        return *this;
    }
    size_t size() const { return m_many.empty() ? size_t(has_one()) : m_many.size(); }
    bool empty() const { return size() == 0; }
    const Node* begin() const { return m_many.empty() ? &m_one : m_many.data(); }
    const Node* end() const { return begin() + size(); }
    const Node& operator[](size_t i) const { return begin()[i]; }
    const Node& front() const { return *begin(); }
    const Node& back() const { return end()[-1]; }
    // Room for `n` children, so adding them one by one moves none more than once.
    void reserve(size_t n) {
        if (n > 1) m_many.reserve(n);
    }
    void push_back(Node n) {
        if (m_many.empty()) {
            if (!has_one()) {
                m_one = std::move(n);
                return;
            }
            m_many.reserve(2);
            m_many.push_back(std::move(m_one));
            m_one = Node();
        }
        m_many.push_back(std::move(n));
    }

private:
    bool has_one() const { return !m_one.same(Node()); }

    std::vector<Node> m_many;
    Node m_one;
};

struct ChildChunk {
    size_t count = 0;     // children below
    size_t size = 0;      // their total size
    const SchemaInner* schema = nullptr;  // every child's type is of this schema (null when they differ)
    uint32_t height = 0;  // 0 for a leaf chunk
    bool marked = false;  // some child below carries marks
    // Set once every child below passed `Node::check`.
    mutable std::atomic<bool> checked{false};
    // Two remembered content matches over the whole chunk: (start + 1) << 32 | (end + 1), with end
    // + 1 = 0 for a failed match; 0 for none yet. Set once computed, read without locks.
    mutable std::atomic<uint64_t> matched[2] = {};
    ChunkNodes nodes;                                     // a leaf chunk
    std::vector<std::shared_ptr<const ChildChunk>> kids;  // an inner chunk

    bool leaf() const { return height == 0; }
    size_t width() const { return leaf() ? nodes.size() : kids.size(); }
};

using ChildChunkPtr = std::shared_ptr<const ChildChunk>;

// The state a content match reaches over children [start, end) of a fragment from `state` (a state
// of `schema`), or none when a child does not fit; whole chunks answer from their memo.
std::optional<uint32_t> child_chunks_match(const Fragment& fragment, const SchemaInner& schema, uint32_t state,
                                           size_t start, size_t end);

// Whether a mark check is needed at all: false when no child of the fragment carries marks.
bool child_chunks_marked(const Fragment& fragment);

}  // namespace kiv_base::rich_editor::model
