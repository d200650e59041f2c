#pragma once
// The Markdown syntax parser: CommonMark with the GFM extensions (tables, task list items,
// strikethrough, autolink literals, footnotes), dollar math, YAML and TOML front matter and MDX
// (JSX elements and brace-balanced expressions, no import/export statements). It turns a UTF-8
// text into an mdast-shaped tree held in one flat arena: nodes refer to each other by index and
// every string lives in one pool. Every node carries start and end points (line, column, byte
// offset). The parser keeps no state between calls, never recurses per nesting level and runs in
// time linear in the text.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kiv_markdown {

// The mdast node kinds; `delete_` and `break_` stand for mdast's "delete" and "break".
enum class Kind : std::uint8_t {
  root,
  paragraph,
  heading,
  thematicBreak,
  blockquote,
  list,
  listItem,
  code,
  html,
  definition,
  text,
  emphasis,
  strong,
  delete_,
  inlineCode,
  break_,
  link,
  image,
  linkReference,
  imageReference,
  footnoteDefinition,
  footnoteReference,
  table,
  tableRow,
  tableCell,
  math,
  inlineMath,
  yaml,
  toml,
  mdxJsxFlowElement,
  mdxJsxTextElement,
  mdxFlowExpression,
  mdxTextExpression,
};

// The mdast name of a kind ("delete", "break", "mdxJsxFlowElement", ...).
std::string_view kind_name(Kind kind);

// A place in the text: `line` and `column` count from 1, the column in bytes from the line's
// start; `offset` is the byte offset from the start of the text.
struct Point {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t offset = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The source range of a node: `end` is just past its last byte.
struct Position {
  Point start;
  Point end;
  friend bool operator==(const Position&, const Position&) = default;
};

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xffffffffu;

// A string in the tree's pool. An absent optional field (a code block without a language, a link
// without a title) has `offset` kAbsent.
struct Text {
  static constexpr std::uint32_t kAbsent = 0xffffffffu;
  std::uint32_t offset = kAbsent;
  std::uint32_t size = 0;
  bool present() const { return offset != kAbsent; }
};

enum class ReferenceType : std::uint8_t { shortcut, collapsed, full };
enum class Align : std::uint8_t { none, left, right, center };

// A JSX attribute: `name="value"` (literal), `name={source}` (expression), a bare `name`
// (boolean, empty value) or `{...source}` (spread, empty name, value is the expression source
// inside the braces).
enum class AttributeKind : std::uint8_t { literal, expression, boolean, spread };
struct Attribute {
  AttributeKind kind = AttributeKind::literal;
  Text name;
  Text value;
};

// The fields of the rarer kinds, in `Tree::extras`.
struct Extra {
  Text lang;        // code: the first word of the info string
  Text meta;        // code, math: the rest of the info string
  Text url;         // link, image, definition
  Text title;       // link, image, definition
  Text alt;         // image, imageReference
  Text identifier;  // definition, linkReference, imageReference, footnote*: normalised label
  Text label;       // the label as written
  Text name;        // mdxJsx*Element; absent for a fragment
  std::uint32_t attributes_begin = 0, attributes_count = 0;  // into Tree::attributes
  // table: into Tree::aligns; an ordered list, which has no aligns, keeps its first item's number
  // in `align_begin` (see Tree::list_start)
  std::uint32_t align_begin = 0, align_count = 0;
};

// 56 bytes: a large text's tree is mostly nodes.
struct Node {
  Kind kind = Kind::root;
  std::uint8_t depth = 0;  // heading: 1 to 6
  bool ordered : 1 = false;  // list
  bool spread : 1 = false;   // list, listItem
  bool has_checked : 1 = false, checked : 1 = false;  // listItem: a task item and whether it is ticked
  ReferenceType reference_type = ReferenceType::shortcut;  // linkReference, imageReference
  Position position;
  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  NodeId last_child = kNoNode;
  NodeId next_sibling = kNoNode;
  Text value;  // text, inlineCode, inlineMath, code, math, html, yaml, toml, expressions
  std::uint32_t extra = 0xffffffffu;  // index into Tree::extras, or none
};

namespace detail {
// Memory for the node arena: blocks of 2 MiB and more are mapped apart with transparent huge
// pages advised, which spares a large document most of its page faults. With `small_first` a
// block keeps its first 2 MiB in small pages, so that a tree of a few megabytes can give back what
// it no longer reads page by page (see `release_arena_pages`) rather than in huge pages, none of
// which it would wholly leave.
void* allocate_arena(std::size_t bytes, bool small_first = false);
void release_arena(void* block, std::size_t bytes, bool small_first = false) noexcept;
// Gives the whole pages of bytes [from, to) of a block of `bytes` back to the system (a block
// under 2 MiB keeps them); they read as zeros afterwards.
void release_arena_pages(void* block, std::size_t bytes, bool small_first, std::size_t from, std::size_t to) noexcept;
template <class T>
struct ArenaAllocator {
  using value_type = T;
  ArenaAllocator() = default;
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_arena(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { release_arena(block, n * sizeof(T)); }
  friend bool operator==(const ArenaAllocator&, const ArenaAllocator&) { return true; }
};
// The nodes' allocator: its blocks' first 2 MiB in small pages when `small_first` (the parser sets
// it for a text large enough to be given back as it is converted). The setting moves with the
// memory.
template <class T>
struct NodeArenaAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;
  bool small_first = false;
  NodeArenaAllocator() = default;
  explicit NodeArenaAllocator(bool small) : small_first(small) {}
  template <class U>
  NodeArenaAllocator(const NodeArenaAllocator<U>& other) : small_first(other.small_first) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_arena(n * sizeof(T), small_first)); }
  void deallocate(T* block, std::size_t n) noexcept { release_arena(block, n * sizeof(T), small_first); }
  friend bool operator==(const NodeArenaAllocator& a, const NodeArenaAllocator& b) {
    return a.small_first == b.small_first;
  }
};
}  // namespace detail

// One parsed text. Node 0 is the root; children follow `first_child` / `next_sibling`.
struct Tree {
  std::vector<Node, detail::NodeArenaAllocator<Node>> nodes;
  std::vector<Extra, detail::ArenaAllocator<Extra>> extras;
  std::vector<Attribute> attributes;
  std::vector<Align> aligns;
  std::string strings;  // the pool all `Text`s point into
  // The nodes of the block structure come first, this many of them (0 when unknown); the nodes of
  // the leaf blocks' inline content follow, leaf block by leaf block in the order of the text.
  NodeId block_nodes = 0;
  // The ranges of nodes given back by `release_nodes`, in order, never to be read again.
  struct Released {
    NodeId from = 0, to = 0;
  };
  std::vector<Released> released;

  static constexpr NodeId root() { return 0; }
  const Node& operator[](NodeId id) const {
    assert(released.empty() || !is_released(id));
    return nodes[id];
  }
  Node& operator[](NodeId id) {
    assert(released.empty() || !is_released(id));
    return nodes[id];
  }
  // Declares the nodes [from, to) done with: their memory goes back to the system in whole pages
  // where the arena is mapped, and they must not be read again (the vector keeps its size).
  // Ranges come in increasing order, each after the one before.
  void release_nodes(NodeId from, NodeId to);
  bool is_released(NodeId id) const;

  std::string_view text(Text t) const {
    return t.present() ? std::string_view(strings).substr(t.offset, t.size) : std::string_view();
  }
  std::optional<std::string_view> optional_text(Text t) const {
    if (!t.present()) return std::nullopt;
    return text(t);
  }
  // Replaces a string field (used to rewrite values after parsing); the old bytes stay unused.
  Text store(std::string_view s);

  std::string_view value(NodeId id) const { return text(nodes[id].value); }
  // The node's extra fields; an empty record for kinds that have none.
  const Extra& extra(NodeId id) const;
  Extra& extra_for_update(NodeId id);
  std::span<const Attribute> attributes_of(NodeId id) const;
  std::span<const Align> align_of(NodeId id) const;
  // An ordered list's first item's number (0 for another node).
  std::uint32_t list_start(NodeId id) const {
    return (*this)[id].kind == Kind::list ? extra(id).align_begin : 0;
  }
};

// The constructs the parser recognises. The default is CommonMark alone; `gfm()`, `math`,
// `frontmatter` and the MDX switches add the extensions. A construct that is off reads as text.
struct Constructs {
  // CommonMark
  bool attention = true;            // emphasis and strong
  bool autolink = true;             // <https://...> and <a@b.c>
  bool block_quote = true;
  bool character_escape = true;
  bool character_reference = true;
  bool code_fenced = true;
  bool code_indented = true;
  bool code_text = true;
  bool definition = true;
  bool hard_break_escape = true;
  bool hard_break_trailing = true;
  bool heading_atx = true;
  bool heading_setext = true;
  bool html_flow = true;
  bool html_text = true;
  bool label_start_image = true;
  bool label_start_link = true;
  bool label_end = true;
  bool list = true;
  bool thematic_break = true;
  // GFM
  bool gfm_table = false;
  bool gfm_strikethrough = false;
  bool gfm_strikethrough_single_tilde = true;  // `~a~` as well as `~~a~~`
  bool gfm_footnote_definition = false;
  bool gfm_label_start_footnote = false;
  bool gfm_task_list_item = false;
  bool gfm_autolink_literal = false;
  // dollar math
  bool math_flow = false;
  bool math_text = false;
  bool math_text_single_dollar = true;  // `$x$` as well as `$$x$$`
  // front matter at the very start of the text: `---` YAML and `+++` TOML
  bool frontmatter = false;
  // MDX
  bool mdx_expression_flow = false;
  bool mdx_expression_text = false;
  bool mdx_jsx_flow = false;
  bool mdx_jsx_text = false;

  // CommonMark with every GFM construct on.
  static Constructs gfm();
};

// Why a text could not be read (only MDX syntax fails: an unclosed tag or brace, a closing tag
// that matches nothing, a text over 4 GiB).
struct ParseError {
  std::string message;
  Point point;
};

struct ParseResult {
  Tree tree;                        // when `error` is set: an empty root
  std::optional<ParseError> error;
};

ParseResult parse(std::string_view text, const Constructs& constructs = {});

// Normalises a link label as references match it: white space runs collapsed to one space,
// trimmed, Unicode case-folded.
std::string normalize_label(std::string_view label);

}  // namespace kiv_markdown
