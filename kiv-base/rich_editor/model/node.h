#pragma once
// The document tree: immutable shared nodes, fragments of children and marks. Sizes count UTF-16
// code units of text, one for a leaf and two for the ends of any other node.
//
// A fragment keeps its children in a persistent sequence with cached sizes and counts: one flat
// chunk of up to 32 children, and a balanced tree of such chunks beyond, so finding the child at an
// offset, reading a child, replacing one, appending fragments and cutting one stay logarithmic in
// the width and share every untouched chunk with the old fragment.
//
// JSON of nodes is read at most 512 levels deep (`kNodeMaxDepth`); a deeper input is refused before
// the reader descends into it.

#include "kiv-base/rich_editor/model/schema.h"

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::model {

inline constexpr size_t kNodeMaxDepth = 512;

struct NodeInner;
struct ChildChunk;
class Slice;
struct PosError;
struct ReplaceError;

// The byte range of the UTF-16 range [from, to) of a UTF-8 text. An end between the two units of a
// surrogate pair moves back to the start of that character.
std::pair<size_t, size_t> utf16_slice(std::string_view text, size_t from, size_t to);

// Where a UTF-16 offset falls in a UTF-8 text of `length` units: the byte where the character that
// holds it starts, and whether the offset lies between the two units of a surrogate pair (then that
// character starts one unit before it). Offsets at or past the length give the end of the text. An
// all-ASCII text answers at once; any other walks from its nearer end only.
struct TextPoint {
    size_t byte = 0;
    bool inside_pair = false;
};
TextPoint text_point(std::string_view text, size_t length, size_t unit);

class Mark {
public:
    Mark(MarkType type, Attrs attrs) : m_type(std::move(type)), m_attrs(std::move(attrs)) {}
    const MarkType& type() const { return m_type; }
    const Attrs& attrs() const { return m_attrs; }
    bool operator==(const Mark& o) const { return m_type == o.m_type && m_attrs == o.m_attrs; }
    std::vector<Mark> add_to_set(const std::vector<Mark>& set) const;
    std::vector<Mark> remove_from_set(const std::vector<Mark>& set) const;
    bool is_in_set(const std::vector<Mark>& set) const;
    static std::vector<Mark> set_from(std::vector<Mark> marks);
    static bool same_set(const std::vector<Mark>& a, const std::vector<Mark>& b);
    Json to_json() const;
    static SchemaResult<Mark> from_json(const Schema& schema, const Json& value);

private:
    MarkType m_type;
    Attrs m_attrs;
};

// A shared, immutable mark set (null for the empty set), and one made from a list.
using MarkSet = std::shared_ptr<const std::vector<Mark>>;
MarkSet share_marks(std::vector<Mark> marks);

std::vector<Mark> marks_kept_on_split(const std::vector<Mark>& marks);
SchemaResult<std::optional<Attrs>> attrs_from_json(const Json* value);

class Node;
struct ChildBefore;

class Fragment {
public:
    Fragment() = default;
    static Fragment empty() { return Fragment(); }
    static Fragment from(std::vector<Node> nodes);
    static Fragment from(const Node& node);
    static Fragment from_joined(std::vector<Node> nodes);
    // Whether the children are as `from` keeps a list: no empty text, and no two texts side by side
    // with the same markup (which it drops and joins).
    bool is_joined() const;

    size_t size() const { return m_size; }
    size_t child_count() const;
    const Node& child(size_t index) const;
    const Node* first_child() const;
    const Node* last_child() const;
    // The start offset of a child (index up to the count).
    size_t offset_of(size_t index) const;
    // The child at an offset: (index, start offset), as positions count it.
    std::pair<size_t, size_t> find_index(size_t pos) const;
    std::vector<Node> nodes() const;
    // Calls f(node, start offset, index) for every child in order.
    void for_each(const std::function<void(const Node&, size_t, size_t)>& f) const;

    Fragment append(const Fragment& other) const;
    Fragment cut(size_t from, size_t to) const;
    Fragment cut(size_t from) const { return cut(from, m_size); }
    // Children [from, to) by index, sharing the untouched chunks.
    Fragment cut_by_index(size_t from, size_t to) const;
    Fragment replace_child(size_t index, const Node& node) const;
    Fragment add_to_start(const Node& node) const;
    Fragment add_to_end(const Node& node) const;

    using Visitor = std::function<bool(const Node&, size_t, const Node*, size_t)>;
    void nodes_between_at(size_t from, size_t to, const Visitor& visit, size_t node_start,
                          const Node* parent) const;
    std::string text_between(size_t from, size_t to, const std::optional<std::string>& block_separator,
                             const std::optional<std::string>& leaf_text) const;

    bool operator==(const Fragment& other) const;
    bool same_list(const Fragment& other) const { return m_root == other.m_root; }
    std::string text() const;  // the debug form "<…>"
    Json to_json() const;
    static SchemaResult<Fragment> from_json(const Schema& schema, const Json& value);

    // Internal: built from a chunk tree, and that tree.
    Fragment(std::shared_ptr<const ChildChunk> root, size_t size) : m_root(std::move(root)), m_size(size) {}
    const std::shared_ptr<const ChildChunk>& root_chunk() const { return m_root; }

private:
    std::shared_ptr<const ChildChunk> m_root;
    size_t m_size = 0;
};

class Node {
public:
    Node() = default;
    explicit Node(std::shared_ptr<const NodeInner> inner) : m_inner(std::move(inner)) {}
    static Node new_text(const NodeType& type, std::shared_ptr<const std::string> text, std::vector<Mark> marks);
    static Node new_text(const NodeType& type, std::string text, std::vector<Mark> marks);
    static Node make(const NodeType& type, Attrs attrs, Fragment content, std::vector<Mark> marks);

    const NodeInner& inner() const { return *m_inner; }
    bool same(const Node& o) const { return m_inner == o.m_inner; }
    const NodeType& type() const;
    const Attrs& attrs() const;
    const Fragment& content() const;
    const std::vector<Mark>& marks() const;
    const MarkSet& mark_set() const;
    bool is_text() const;
    const std::string& text() const;  // empty for other nodes
    // The same text read in place, without making a string of a part read from a longer text.
    std::string_view text_view() const;
    uint32_t text_len() const;
    size_t node_size() const;
    size_t content_size() const { return content().size(); }
    bool is_leaf() const;
    bool is_block() const { return type().is_block(); }
    bool is_inline() const { return type().is_inline(); }
    bool is_textblock() const { return type().is_textblock(); }
    bool inline_content() const { return type().inline_content(); }
    bool is_atom() const { return type().is_atom(); }
    size_t child_count() const { return content().child_count(); }
    const Node& child(size_t index) const { return content().child(index); }

    Node with_text(std::string text) const;
    // This text node's text followed by another's (same markup): lengths add, nothing is rescanned.
    Node join_text(const Node& next) const;
    // This text node with its units [from, to) replaced by `insert` (`insert_units` long), built in
    // one copy: the same text as cutting at both ends and joining the three parts.
    Node splice_text(size_t from, size_t to, std::string_view insert, size_t insert_units) const;
    Node copy(const Fragment& content) const;
    // This node (its type, attributes and shared mark set) over other content, made without
    // comparing the contents; a text node comes back as it is.
    Node with_content(Fragment content) const;
    Node mark(std::vector<Mark> marks) const;
    // The same with a shared set, which the new node holds as it is.
    Node with_marks(const MarkSet& marks) const;
    // Text nodes cut at UTF-16 offsets (clamped): an end between the two units of a surrogate pair
    // moves back to the start of that character, as `utf16_slice` does, so a part never holds half a
    // pair and is then one unit shorter at that end (see `text_splits_pair`).
    Node cut(size_t from, size_t to) const;
    Node cut(size_t from) const { return cut(from, SIZE_MAX); }
    bool same_markup(const Node& other) const;

    std::optional<Node> node_at(size_t pos) const;
    ChildBefore child_before(size_t pos) const;
    std::optional<ContentMatch> content_match_at(size_t index) const;
    ContentMatch content_match_at_lenient(size_t index) const;
    bool can_replace(size_t from, size_t to, const Fragment& replacement, size_t start, size_t end) const;
    bool can_replace(size_t from, size_t to) const { return can_replace(from, to, Fragment(), 0, 0); }
    bool can_replace_with(size_t from, size_t to, const NodeType& type,
                          const std::optional<std::vector<Mark>>& marks) const;
    bool has_markup(const NodeType& type, const std::optional<Attrs>& attrs,
                    const std::optional<std::vector<Mark>>& marks) const;
    bool range_has_mark(size_t from, size_t to, const MarkType& type) const;
    std::string text_content() const;
    std::string text_between(size_t from, size_t to, const std::optional<std::string>& block_separator = std::nullopt,
                             const std::optional<std::string>& leaf_text = std::nullopt) const;
    void nodes_between(size_t from, size_t to, const Fragment::Visitor& visit) const;
    SchemaResult<Unit> check() const;
    // The slice between two positions (see slice.h).
    Result<Slice, PosError> slice(size_t from, size_t to, bool include_parents = false) const;
    // This document with [from, to) replaced by a slice (see slice.h).
    Result<Node, ReplaceError> replace(size_t from, size_t to, const Slice& slice) const;

    // Node equality (`Node::eq`): handles first, then type, attrs, marks, text and content.
    bool eq(const Node& other) const;
    bool operator==(const Node& other) const { return eq(other); }
    std::string text_form() const;  // the display form
    Json to_json() const;
    // The compact JSON text of `to_json()`, written straight from the tree without making the JSON
    // value: the same bytes as `kiv_core::element::json_text(to_json())`.
    std::string to_json_text() const;
    static SchemaResult<Node> from_json(const Schema& schema, const Json& value);

private:
    std::shared_ptr<const NodeInner> m_inner;
};

// Whether a UTF-16 offset inside a text node lies between the two units of a surrogate pair (false
// for other nodes and at the ends). Replacing there would break the character, so `Node::replace`
// refuses such positions.
bool text_splits_pair(const Node& text, size_t unit);

// The child that ends at or contains a position, with its index and start offset.
struct ChildBefore {
    std::optional<Node> node;
    size_t index = 0;
    size_t offset = 0;
};

// A node's record. A text node keeps its text in the record (short texts need no allocation of
// their own) with its UTF-16 length, counted once when the text is made or added up from the parts
// it was joined or cut from; a text node that differs from another only in its marks reads the
// other's text instead of a copy, and a long text cut down to a part of at least half of it (one
// deletion at either end, as an undo of typing makes) reads that part of the longer text in place.
// A long text typed onto at its end reads its text from a holder with room to grow (a record that
// is never a node, its `from` set to `kTextGrows` and its `bytes` the count written so far): the
// record that reads all that was written writes the next bytes into the room, so every keystroke
// of a transaction adds the typed bytes instead of a copy of the paragraph, and the documents
// before it keep reading their shorter prefixes. Such a part becomes a string of its own only when
// asked for as one. Other nodes keep their
// attributes and content in the same place. Mark sets are shared between records: a node restyled
// like its neighbours holds the same set.
struct NodeInner {
    struct Branch {
        Attrs attrs;
        Fragment content;
    };
    // The `from` of a holder with room to grow.
    static constexpr uint32_t kTextGrows = UINT32_MAX;
    struct Text {
        std::string own;
        // The record whose text this one reads (itself holding its own), or null; with the bytes
        // [from, from + bytes) of it that this one reads.
        std::shared_ptr<const NodeInner> source;
        uint32_t from = 0;
        uint32_t bytes = 0;
        // The part read, made a string the first time it is asked for as one.
        mutable std::atomic<const std::string*> made{nullptr};
        Text(std::string s, std::shared_ptr<const NodeInner> src, uint32_t at, uint32_t count)
            : own(std::move(s)), source(std::move(src)), from(at), bytes(count) {}
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        ~Text() { delete made.load(std::memory_order_acquire); }
        std::string_view view() const {
            return source ? std::string_view(source->text.own).substr(from, bytes) : std::string_view(own);
        }
        const std::string& chars() const {
            if (!source) return own;
            if (from == 0 && bytes == source->text.own.size()) return source->text.own;
            if (const std::string* m = made.load(std::memory_order_acquire)) return *m;
            return make_chars();
        }
        const std::string& make_chars() const;
    };
    NodeType type;
    MarkSet marks;  // null for none
    uint32_t text_len = 0;
    bool text_node = false;
    bool leaf = false;
    // Set once `Node::check` passed for this record (the answer depends on its subtree alone).
    mutable std::atomic<bool> checked{false};
    union {
        Branch branch;  // other nodes
        Text text;      // a text node
    };
    NodeInner(NodeType t, Attrs a, Fragment c, MarkSet m) : type(std::move(t)), marks(std::move(m)) {
        new (&branch) Branch{std::move(a), std::move(c)};
    }
    NodeInner(NodeType t, MarkSet m, std::string s, size_t units)
        : type(std::move(t)), marks(std::move(m)), text_len(static_cast<uint32_t>(units)), text_node(true) {
        new (&text) Text(std::move(s), nullptr, 0, 0);
    }
    // A text record reading the bytes [from, from + bytes) of the text of `source` (a text record
    // holding its own), `units` UTF-16 units long.
    NodeInner(NodeType t, MarkSet m, std::shared_ptr<const NodeInner> source, uint32_t from, uint32_t bytes,
              size_t units)
        : type(std::move(t)), marks(std::move(m)), text_len(static_cast<uint32_t>(units)), text_node(true) {
        new (&text) Text(std::string(), std::move(source), from, bytes);
    }
    NodeInner(const NodeInner&) = delete;
    NodeInner& operator=(const NodeInner&) = delete;
    ~NodeInner() {
        if (text_node) {
            text.~Text();
        } else {
            branch.~Branch();
        }
    }
};

// What a text node answers for attributes and content, and a node without marks for its marks.
inline const Attrs kTextNodeAttrs{};
inline const std::vector<Mark> kNoMarks{};
inline const Fragment kTextNodeContent{};

inline const NodeType& Node::type() const { return m_inner->type; }
inline const Attrs& Node::attrs() const { return m_inner->text_node ? kTextNodeAttrs : m_inner->branch.attrs; }
inline const Fragment& Node::content() const {
    return m_inner->text_node ? kTextNodeContent : m_inner->branch.content;
}
inline const std::vector<Mark>& Node::marks() const { return m_inner->marks ? *m_inner->marks : kNoMarks; }
inline const MarkSet& Node::mark_set() const { return m_inner->marks; }
inline bool Node::is_text() const { return m_inner->text_node; }
inline uint32_t Node::text_len() const { return m_inner->text_len; }
inline bool Node::is_leaf() const { return m_inner->leaf; }
inline size_t Node::node_size() const {
    if (m_inner->text_node) return m_inner->text_len;
    if (m_inner->leaf) return 1;
    return m_inner->branch.content.size() + 2;
}

}  // namespace kiv_base::rich_editor::model
