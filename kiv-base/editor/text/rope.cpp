#include "kiv-base/editor/text/rope.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace kiv_base::editor::rope {

using detail::Node;
using detail::NodePtr;

namespace {

bool rope_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Rounds a cut inside `text` down to a character start, looking back at most three bytes (a text
// that is no valid UTF-8 there is cut where asked).
size_t rope_char_floor(std::string_view text, size_t at) {
    if (at >= text.size()) return text.size();
    size_t cut = at;
    for (int back = 0; back < 3 && cut > 0 && rope_is_continuation(uint8_t(text[cut])); ++back) --cut;
    return rope_is_continuation(uint8_t(text[cut])) ? at : cut;
}

NodePtr rope_leaf(std::string text) {
    auto node = std::make_shared<Node>();
    node->sums = sums_of(text);
    node->text = std::move(text);
    return node;
}

void rope_resum(Node& node) {
    Sums sums;
    for (const auto& kid : node.kids) sums += kid->sums;
    node.sums = sums;
}

NodePtr rope_inner(std::vector<NodePtr> kids) {
    auto node = std::make_shared<Node>();
    node->leaf = false;
    node->kids = std::move(kids);
    rope_resum(*node);
    return node;
}

// The node behind `ptr` made ours to change: shared nodes are copied first. A count of one means no
// snapshot holds the node; the fence orders our writes after the reads of a holder that just let go.
Node& rope_own(NodePtr& ptr) {
    if (ptr.use_count() != 1) {
        ptr = std::make_shared<Node>(*ptr);
    } else {
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *ptr;
}

// Splits a text into chunks of at most CHUNK_BYTES, cut on character starts. `balanced` spreads the
// bytes evenly (for a chunk that overflowed, so both halves have room to grow); otherwise chunks are
// filled (for a text read in whole).
void rope_chunks(std::string_view text, bool balanced, std::vector<NodePtr>& out) {
    if (text.empty()) return;
    size_t target = CHUNK_BYTES - 3;
    if (balanced) {
        const size_t pieces = (text.size() + target - 1) / target;
        target = (text.size() + pieces - 1) / pieces;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t cut = at + target >= text.size() ? text.size() : rope_char_floor(text, at + target);
        if (cut <= at) cut = std::min(text.size(), at + target);
        out.push_back(rope_leaf(std::string(text.substr(at, cut - at))));
        at = cut;
    }
}

// Groups nodes of one height under parents of at most MAX_KIDS children each, evenly.
std::vector<NodePtr> rope_group(std::vector<NodePtr> nodes) {
    const size_t groups = (nodes.size() + MAX_KIDS - 1) / MAX_KIDS;
    std::vector<NodePtr> out;
    out.reserve(groups);
    size_t at = 0;
    for (size_t g = 0; g < groups; ++g) {
        const size_t take = (nodes.size() - at) / (groups - g);
        std::vector<NodePtr> kids(std::make_move_iterator(nodes.begin() + ptrdiff_t(at)),
                                  std::make_move_iterator(nodes.begin() + ptrdiff_t(at + take)));
        out.push_back(rope_inner(std::move(kids)));
        at += take;
    }
    return out;
}

NodePtr rope_root_of(std::vector<NodePtr> nodes) {
    if (nodes.empty()) return rope_leaf({});
    while (nodes.size() > 1) nodes = rope_group(std::move(nodes));
    NodePtr root = std::move(nodes.front());
    while (!root->leaf && root->kids.size() == 1) root = root->kids.front();
    return root;
}

// Two neighbours that fit in one node become one, so deleting leaves no trail of near-empty nodes.
void rope_merge_around(Node& node, size_t lo, size_t hi) {
    if (node.kids.size() < 2) return;
    size_t i = lo > 0 ? lo - 1 : 0;
    hi = std::min(hi + 1, node.kids.size() - 1);
    while (i < hi && i + 1 < node.kids.size()) {
        NodePtr& a = node.kids[i];
        NodePtr& b = node.kids[i + 1];
        bool merged = false;
        if (a->leaf && b->leaf) {
            if (a->text.size() + b->text.size() <= CHUNK_BYTES) {
                Node& own = rope_own(a);
                own.text += b->text;
                own.sums += b->sums;
                merged = true;
            }
        } else if (a->kids.size() + b->kids.size() <= MAX_KIDS) {
            Node& own = rope_own(a);
            own.kids.insert(own.kids.end(), b->kids.begin(), b->kids.end());
            own.sums += b->sums;
            merged = true;
        }
        if (merged) {
            node.kids.erase(node.kids.begin() + ptrdiff_t(i + 1));
            if (hi > 0) --hi;
        } else {
            ++i;
        }
    }
}

Sums& rope_minus(Sums& s, const Sums& o) {
    s.bytes -= o.bytes;
    s.chars -= o.chars;
    s.utf16 -= o.utf16;
    s.lfs -= o.lfs;
    return s;
}

// Replaces bytes start..end of the node by the text. Most edits leave the node in place, changed
// (true); otherwise `out` receives the nodes, of the node's height, that take its place (none when
// it ends up empty, several when it overflowed).
bool rope_edit(NodePtr& ptr, uint64_t start, uint64_t end, std::string_view text, std::vector<NodePtr>& out) {
    if (ptr->leaf) {
        const std::string& old = ptr->text;
        const size_t grown = old.size() - size_t(end - start) + text.size();
        if (grown == 0) return false;
        if (grown <= CHUNK_BYTES) {
            Node& node = rope_own(ptr);
            rope_minus(node.sums, sums_of(std::string_view(node.text).substr(size_t(start), size_t(end - start))));
            node.sums += sums_of(text);
            node.text.replace(size_t(start), size_t(end - start), text);
            return true;
        }
        std::string joined;
        joined.reserve(grown);
        joined.append(old, 0, size_t(start));
        joined.append(text);
        joined.append(old, size_t(end), std::string::npos);
        rope_chunks(joined, true, out);
        return false;
    }
    Node& node = rope_own(ptr);
    const size_t n = node.kids.size();
    // The first child that holds `start` (an insertion at a seam goes to the start of the later
    // child) and the child that holds `end`.
    size_t i = 0;
    uint64_t at_i = 0;
    while (i + 1 < n && start >= at_i + node.kids[i]->sums.bytes) {
        at_i += node.kids[i]->sums.bytes;
        ++i;
    }
    size_t j = i;
    uint64_t at_j = at_i;
    while (j + 1 < n && end > at_j + node.kids[j]->sums.bytes) {
        at_j += node.kids[j]->sums.bytes;
        ++j;
    }
    std::vector<NodePtr> made;
    if (i == j) {
        const Sums was = node.kids[i]->sums;
        if (rope_edit(node.kids[i], start - at_i, end - at_i, text, made)) {
            // The child changed in place: only the sums move.
            rope_minus(node.sums, was);
            node.sums += node.kids[i]->sums;
            return true;
        }
    } else {
        if (rope_edit(node.kids[i], start - at_i, node.kids[i]->sums.bytes, text, made)) made.push_back(node.kids[i]);
        std::vector<NodePtr> tail;
        if (rope_edit(node.kids[j], 0, end - at_j, {}, tail)) tail.push_back(node.kids[j]);
        made.insert(made.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    }
    const size_t made_count = made.size();
    node.kids.erase(node.kids.begin() + ptrdiff_t(i), node.kids.begin() + ptrdiff_t(j + 1));
    node.kids.insert(node.kids.begin() + ptrdiff_t(i), std::make_move_iterator(made.begin()),
                     std::make_move_iterator(made.end()));
    rope_merge_around(node, i, i + (made_count > 0 ? made_count - 1 : 0));
    if (node.kids.empty()) return false;
    rope_resum(node);
    if (node.kids.size() <= MAX_KIDS) return true;
    out = rope_group(std::move(node.kids));
    return false;
}

// How many bytes of a word whose bits are only the bytes' high bits have that bit set.
uint64_t rope_count_high(uint64_t mask) { return ((mask >> 7) * 0x0101010101010101ull) >> 56; }

}  // namespace

Sums sums_of(std::string_view text) {
    // Eight bytes at a time: continuation bytes (10xxxxxx), four-byte leads (11110xxx, each adding a
    // second UTF-16 unit) and LFs are counted as bits of a word.
    constexpr uint64_t HIGH = 0x8080808080808080ull;
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t LF = 0x0A0A0A0A0A0A0A0Aull;
    Sums s;
    s.bytes = text.size();
    uint64_t continuation = 0;
    uint64_t four = 0;
    uint64_t lfs = 0;
    const char* p = text.data();
    size_t n = text.size();
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        continuation += rope_count_high(w & ~(w << 1) & HIGH);
        four += rope_count_high(w & (w << 1) & (w << 2) & (w << 3) & HIGH);
        const uint64_t x = w ^ LF;
        const uint64_t nonzero = ((x & LOW7) + LOW7) | x;
        lfs += rope_count_high(~nonzero & HIGH);
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p) {
        const auto b = uint8_t(*p);
        continuation += (b & 0xC0) == 0x80;
        four += b >= 0xF0;
        lfs += b == '\n';
    }
    s.chars = s.bytes - continuation;
    s.utf16 = s.chars + four;
    s.lfs = lfs;
    return s;
}

Rope::Rope() : m_root(rope_leaf({})) {}

Rope::Rope(std::string_view text) {
    std::vector<NodePtr> leaves;
    leaves.reserve(text.size() / (CHUNK_BYTES - 3) + 1);
    rope_chunks(text, false, leaves);
    m_root = rope_root_of(std::move(leaves));
}

void Rope::replace(uint64_t start, uint64_t end, std::string_view text) {
    const uint64_t size = this->size();
    start = std::min(start, size);
    end = std::clamp(end, start, size);
    if (start == end && text.empty()) return;
    std::vector<NodePtr> made;
    if (rope_edit(m_root, start, end, text, made)) {
        // Deleting may leave a root with a single child.
        while (!m_root->leaf && m_root->kids.size() == 1) m_root = m_root->kids.front();
        return;
    }
    m_root = rope_root_of(std::move(made));
}

std::string Rope::slice(uint64_t start, uint64_t end) const {
    std::string out;
    end = std::min(end, size());
    if (start >= end) return out;
    out.reserve(size_t(end - start));
    for_each_chunk(start, end, [&](uint64_t, std::string_view piece) { out.append(piece); });
    return out;
}

Rope::Chunk Rope::chunk_at(uint64_t offset) const {
    const Node* node = m_root.get();
    uint64_t at = 0;
    while (!node->leaf) {
        const Node* next = node->kids.back().get();
        uint64_t next_at = at + node->sums.bytes - next->sums.bytes;
        uint64_t walk = at;
        for (const auto& kid : node->kids) {
            if (offset < walk + kid->sums.bytes) {
                next = kid.get();
                next_at = walk;
                break;
            }
            walk += kid->sums.bytes;
        }
        node = next;
        at = next_at;
    }
    return {at, node->text};
}

uint8_t Rope::byte_at(uint64_t offset) const {
    if (offset >= size()) return 0;
    const Chunk chunk = chunk_at(offset);
    return uint8_t(chunk.text[size_t(offset - chunk.start)]);
}

Sums Rope::sums_before(uint64_t offset) const {
    offset = std::min(offset, size());
    if (offset == size()) return sums();
    Sums before;
    const Node* node = m_root.get();
    uint64_t left = offset;
    while (!node->leaf) {
        for (const auto& kid : node->kids) {
            if (left < kid->sums.bytes) {
                node = kid.get();
                break;
            }
            left -= kid->sums.bytes;
            before += kid->sums;
        }
    }
    before += sums_of(std::string_view(node->text).substr(0, size_t(left)));
    return before;
}

uint64_t Rope::line_start(uint64_t line) const {
    if (line == 0) return 0;
    if (line > line_breaks()) return size();
    const Node* node = m_root.get();
    uint64_t at = 0;
    uint64_t left = line;  // the LF we look for is the left-th of the node, counting from 1
    while (!node->leaf) {
        for (const auto& kid : node->kids) {
            if (left <= kid->sums.lfs) {
                node = kid.get();
                break;
            }
            left -= kid->sums.lfs;
            at += kid->sums.bytes;
        }
    }
    const std::string& text = node->text;
    size_t from = 0;
    for (;;) {
        const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
        const size_t i = size_t(static_cast<const char*>(hit) - text.data());
        if (--left == 0) return at + i + 1;
        from = i + 1;
    }
}

uint64_t Rope::offset_of_utf16(uint64_t unit) const {
    if (unit >= sums().utf16) return size();
    const Node* node = m_root.get();
    uint64_t at = 0;
    uint64_t left = unit;
    while (!node->leaf) {
        for (const auto& kid : node->kids) {
            if (left < kid->sums.utf16) {
                node = kid.get();
                break;
            }
            left -= kid->sums.utf16;
            at += kid->sums.bytes;
        }
    }
    const std::string& text = node->text;
    size_t i = 0;
    // Whole words first: a word's units are those of the characters whose leads it holds.
    while (i + 8 <= text.size()) {
        const uint64_t units = sums_of(std::string_view(text).substr(i, 8)).utf16;
        if (left < units) break;
        left -= units;
        i += 8;
    }
    for (; i < text.size(); ++i) {
        const auto b = uint8_t(text[i]);
        if (rope_is_continuation(b)) continue;
        const uint64_t width = b >= 0xF0 ? 2 : 1;
        if (left < width) return at + i;
        left -= width;
    }
    return at + text.size();
}

uint64_t Rope::offset_of_char(uint64_t ch) const {
    if (ch >= sums().chars) return size();
    const Node* node = m_root.get();
    uint64_t at = 0;
    uint64_t left = ch;
    while (!node->leaf) {
        for (const auto& kid : node->kids) {
            if (left < kid->sums.chars) {
                node = kid.get();
                break;
            }
            left -= kid->sums.chars;
            at += kid->sums.bytes;
        }
    }
    const std::string& text = node->text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (rope_is_continuation(uint8_t(text[i]))) continue;
        if (left == 0) return at + i;
        --left;
    }
    return at + text.size();
}

size_t Rope::height() const {
    size_t h = 1;
    for (const Node* node = m_root.get(); !node->leaf; node = node->kids.front().get()) ++h;
    return h;
}

}  // namespace kiv_base::editor::rope
