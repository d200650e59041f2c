#pragma once
// Pieces shared by the block and inline passes of the parser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-markdown/markdown.h"

namespace kiv_markdown::detail {

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Decodes the UTF-8 character at `i` (a bad byte reads as U+FFFD of length 1).
std::uint32_t decode_utf8(std::string_view s, std::size_t i, std::size_t* length);
// The character that ends just before `i` (0x20, a space, at the start).
std::uint32_t decode_utf8_before(std::string_view s, std::size_t i);
void append_utf8(std::string& out, std::uint32_t code);
bool is_unicode_whitespace(std::uint32_t c);
bool is_unicode_punctuation(std::uint32_t c);

// `&name;` / `&#123;` / `&#x1F;` at `i` (which holds '&'): appends the decoded text and returns
// the length consumed, or 0 when there is no character reference there.
std::size_t decode_entity(std::string_view s, std::size_t i, std::string& out);
// Backslash escapes and character references resolved (link destinations, titles, info strings).
std::string unescape(std::string_view s, bool references = true);

bool equals_ignoring_case(std::string_view a, std::string_view b);

// Raw HTML at `i` (which holds '<'): the length of an open tag, closing tag, comment, processing
// instruction, declaration or CDATA section, or 0.
struct HtmlScanMemo;
std::size_t scan_html_tag(std::string_view s, std::size_t i, HtmlScanMemo* memo);
// An open or closing tag alone (the seventh kind of HTML block): its length, or 0.
std::size_t scan_open_or_closing_tag(std::string_view s, std::size_t i);

// Remembers, per needle, where the last search ended, so that repeated failing searches for the
// same terminator over one text stay linear.
struct HtmlScanMemo {
  std::size_t from[8] = {};
  std::size_t found[8] = {};
  bool valid[8] = {};
  // First occurrence of `needle` (kept in slot `slot`) at or after `i`, or npos.
  std::size_t find(std::string_view s, std::size_t i, int slot, std::string_view needle);
};

// A link destination at `i`: its end, and the raw destination (without '<' '>'). Returns false
// when there is none. Parentheses nest at most 32 deep.
bool scan_link_destination(std::string_view s, std::size_t i, std::size_t* end, std::string_view* raw);
// A link title at `i` (which holds '"', '\'' or '('): its end and raw content, or false.
bool scan_link_title(std::string_view s, std::size_t i, std::size_t* end, std::string_view* raw,
                     HtmlScanMemo* memo);
// A link label at `i` (which holds '['): up to 999 characters, no unescaped brackets, at least
// one non-blank character. Returns the end (after ']') and the raw label, or false.
bool scan_link_label(std::string_view s, std::size_t i, std::size_t* end, std::string_view* raw);

// A set of normalised labels: the bytes in one buffer, the slots open-addressed by hash, so a
// document of many definitions is looked up without a node or a string per label.
class LabelSet {
 public:
  void insert(std::string_view label);
  bool contains(std::string_view label) const;
  bool empty() const { return count_ == 0; }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t end = 0;  // past the label's bytes, plus one; 0 for a free slot
  };
  std::string bytes_;
  std::vector<Slot> slots_;  // a power of two, at most half full
  std::size_t count_ = 0;
  static std::uint32_t hash(std::string_view label);
  std::size_t find(std::string_view label, std::uint32_t h) const;
};

// The identifiers of the definitions and footnote definitions of the document.
struct Definitions {
  LabelSet links;
  LabelSet footnotes;
};

// One run of inline content: the text (lines joined by '\n') and, per piece, where it came from.
struct Segment {
  std::uint32_t content = 0;  // offset in the content
  std::uint32_t source = 0;   // offset in the source text
  std::uint32_t line = 1;
  std::uint32_t line_start = 0;  // source offset of the line's start
};

struct InlineJob {
  NodeId parent = kNoNode;
  std::uint32_t content_begin = 0, content_end = 0;    // in the shared content buffer
  std::uint32_t segments_begin = 0, segments_end = 0;  // in the shared segment list
};

// Parses the inline content of every job into children of its parent. Returns false and sets
// `error` for MDX syntax that does not read.
using SegmentList = std::vector<Segment, ArenaAllocator<Segment>>;
using InlineJobList = std::vector<InlineJob, ArenaAllocator<InlineJob>>;
// The nodes the runs unlinked or merged away are dropped at the end, the others keeping their
// order of creation.
bool parse_all_inlines(Tree& tree, const Constructs& constructs, const Definitions& definitions,
                       const std::string& content, const SegmentList& segments, const InlineJobList& jobs,
                       ParseError* error);

// Node building helpers shared by both passes.
NodeId new_node(Tree& tree, Kind kind);
void append_child(Tree& tree, NodeId parent, NodeId child);

// MDX pieces.
struct JsxTag {
  std::size_t end = 0;
  bool closing = false;
  bool self_closing = false;
  bool fragment = false;
  std::string_view name;
  struct Attr {
    AttributeKind kind;
    std::string_view name, value;
  };
  std::vector<Attr> attributes;
};
enum class JsxScan : std::uint8_t { none, tag, error };
// A JSX tag at `i` (which holds '<'); `none` when '<' starts no tag (followed by white space or a
// character that starts no name), `error` with a message when the tag is malformed.
JsxScan scan_jsx_tag(std::string_view s, std::size_t i, JsxTag* tag, std::string* message);
// A brace-balanced expression at `i` (which holds '{'): its end (after '}'), or npos.
std::size_t scan_expression(std::string_view s, std::size_t i);

}  // namespace kiv_markdown::detail
