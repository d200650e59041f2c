#pragma once
// The code editor's text store: a B-tree of UTF-8 chunks (at most 1 KiB each, never splitting a
// character) whose nodes carry the sums of their bytes, characters, UTF-16 code units and line
// feeds. Nodes are shared between copies through atomically counted references and copied only when
// a shared one is about to change, so a copy of a rope is one reference: it can be handed to a
// worker thread and read there while the engine thread goes on editing its own copy.
//
// Every question a byte offset or a line asks descends the sums, so it costs O(log n) plus one scan
// of a chunk. The rope counts LF as its only line break.
//
// Offsets given to the rope must lie on character boundaries within the text; the buffer above it
// clips what callers give it before asking.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::editor::rope {

// The totals of a piece of text.
struct Sums {
    uint64_t bytes = 0;
    uint64_t chars = 0;
    uint64_t utf16 = 0;
    uint64_t lfs = 0;

    Sums& operator+=(const Sums& o) {
        bytes += o.bytes;
        chars += o.chars;
        utf16 += o.utf16;
        lfs += o.lfs;
        return *this;
    }
    bool operator==(const Sums&) const = default;
};

// The sums of a UTF-8 text, by one scan.
Sums sums_of(std::string_view text);

// The most bytes one chunk holds.
inline constexpr size_t CHUNK_BYTES = 1024;
// The most children of one inner node.
inline constexpr size_t MAX_KIDS = 16;

namespace detail {
struct Node {
    Sums sums;
    bool leaf = true;
    std::string text;                         // a leaf's chunk
    std::vector<std::shared_ptr<Node>> kids;  // an inner node's children, all of one height
};
using NodePtr = std::shared_ptr<Node>;
}  // namespace detail

class Rope {
public:
    Rope();
    explicit Rope(std::string_view text);

    const Sums& sums() const { return m_root->sums; }
    uint64_t size() const { return m_root->sums.bytes; }
    // How many line breaks the rope counts (LF only).
    uint64_t line_breaks() const { return m_root->sums.lfs; }

    // Replaces bytes start..end (on character boundaries, start <= end <= size()) by the text.
    void replace(uint64_t start, uint64_t end, std::string_view text);

    std::string text() const { return slice(0, size()); }
    std::string slice(uint64_t start, uint64_t end) const;
    uint8_t byte_at(uint64_t offset) const;

    // The chunk that holds byte `offset` (the last chunk for the text's end), with its start.
    struct Chunk {
        uint64_t start = 0;
        std::string_view text;
    };
    Chunk chunk_at(uint64_t offset) const;

    // The sums of the text before a byte offset.
    Sums sums_before(uint64_t offset) const;
    // The offset just after the line-th LF (0 for line 0); the text's end past the last LF.
    uint64_t line_start(uint64_t line) const;
    // The byte offset of the character that holds UTF-16 unit `unit`; the text's end from the
    // total on.
    uint64_t offset_of_utf16(uint64_t unit) const;
    // The byte offset of the ch-th character; the text's end from the total on.
    uint64_t offset_of_char(uint64_t ch) const;

    // Calls f(chunk start, piece) for every chunk piece inside start..end, in order.
    template <typename F>
    void for_each_chunk(uint64_t start, uint64_t end, F&& f) const {
        if (start >= end) return;
        visit(*m_root, 0, start, end, f);
    }

    // Levels from the root to the leaves (1 for a single chunk).
    size_t height() const;

private:
    template <typename F>
    static void visit(const detail::Node& node, uint64_t at, uint64_t start, uint64_t end, F& f) {
        if (node.leaf) {
            const uint64_t lo = start > at ? start - at : 0;
            const uint64_t hi = end - at < node.text.size() ? end - at : node.text.size();
            if (lo < hi) f(at + lo, std::string_view(node.text).substr(lo, hi - lo));
            return;
        }
        for (const auto& kid : node.kids) {
            const uint64_t next = at + kid->sums.bytes;
            if (next > start) visit(*kid, at, start, end, f);
            at = next;
            if (at >= end) break;
        }
    }

    detail::NodePtr m_root;
};

}  // namespace kiv_base::editor::rope
