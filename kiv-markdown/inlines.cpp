// The inline pass: one left-to-right scan per paragraph, heading or table cell with a delimiter
// list for emphasis and strikethrough and a bracket stack for links, images and footnote calls.
// Nodes are linked into sibling chains as they are made; wrapping a range of siblings into a new
// parent only relinks its ends, and parents, positions and adjacent text merges are fixed in one
// walk at the end, so deep nesting costs neither recursion nor repeated work.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "kiv-markdown/internal.h"

namespace kiv_markdown::detail {

NodeId new_node(Tree& tree, Kind kind) {
  auto id = static_cast<NodeId>(tree.nodes.size());
  tree.nodes.emplace_back();
  tree.nodes.back().kind = kind;
  return id;
}

void append_child(Tree& tree, NodeId parent, NodeId child) {
  Node& p = tree.nodes[parent];
  tree.nodes[child].parent = parent;
  if (p.last_child == kNoNode) {
    p.first_child = child;
  } else {
    tree.nodes[p.last_child].next_sibling = child;
  }
  p.last_child = child;
}

namespace {

struct MarkdownDelim {
  NodeId node;
  std::uint32_t pos;  // content offset of the remaining run
  std::uint32_t length;
  std::uint32_t original;
  char c;
  bool can_open, can_close;
  int prev, next;  // indices in the delimiter vector, -1 for none
};

// One open bracket.
struct MarkdownBracket {
  NodeId node;        // the "[" or "![" text node, once it has one
  std::uint32_t pos;  // content offset of '[' or '!'
  std::uint32_t delim_bottom;
  std::uint32_t epoch : 31;  // links made before it (each takes bytes, so fewer than 2^31)
  std::uint32_t image : 1;
  std::uint32_t label_at() const { return pos + image; }  // content offset of '['
};

// Open brackets of one kind written one after the other, with nothing read between them: a run of
// them takes one entry however long it is. Their nodes, once made, follow each other too.
struct MarkdownBracketRun {
  NodeId node;  // the first bracket's node, once the run has nodes
  std::uint32_t pos;
  std::uint32_t count;
  std::uint32_t delim_bottom;
  std::uint32_t epoch : 31;
  std::uint32_t image : 1;
  std::uint32_t width() const { return image ? 2 : 1; }
};

struct MarkdownJsxOpen {
  NodeId node;
  std::uint32_t delim_bottom;
  std::uint32_t bracket_bottom;
  std::string_view name;
};

// Positions of all runs of one character, by run length, each list searched forward only.
struct MarkdownRunIndex {
  std::unordered_map<std::uint32_t, std::pair<std::vector<std::uint32_t>, std::size_t>> by_length;
  bool built = false;
  void build(std::string_view s, char c) {
    by_length.clear();
    built = true;
    for (std::size_t i = 0; i < s.size();) {
      if (s[i] != c) {
        const void* p = std::memchr(s.data() + i, c, s.size() - i);
        if (!p) break;
        i = static_cast<const char*>(p) - s.data();
        continue;
      }
      std::size_t j = i;
      while (j < s.size() && s[j] == c) ++j;
      by_length[static_cast<std::uint32_t>(j - i)].first.push_back(static_cast<std::uint32_t>(i));
      i = j;
    }
  }
  // The first run of exactly `length` starting at or after `from`, or npos.
  std::size_t next(std::uint32_t length, std::size_t from) {
    auto it = by_length.find(length);
    if (it == by_length.end()) return std::string_view::npos;
    auto& [list, cursor] = it->second;
    while (cursor < list.size() && list[cursor] < from) ++cursor;
    return cursor < list.size() ? list[cursor] : std::string_view::npos;
  }
};

class InlineParser {
 public:
  InlineParser(Tree& tree, const Constructs& constructs, const Definitions& definitions)
      : tree_(tree), c_(constructs), defs_(definitions) {
    std::memset(special_, 0, sizeof special_);
    for (unsigned char ch : std::string_view("\n\\&`*_[]!<")) special_[ch] = true;
    if (c_.gfm_strikethrough) special_[static_cast<unsigned char>('~')] = true;
    if (c_.math_text) special_[static_cast<unsigned char>('$')] = true;
    if (c_.mdx_expression_text) special_[static_cast<unsigned char>('{')] = true;
    if (c_.gfm_autolink_literal)
      for (unsigned char ch : std::string_view("hHwW@")) special_[ch] = true;
  }

  // Bit per node id, set for the inline nodes the runs kept (what `fixup` reached and did not
  // merge away); `kept` counts them.
  std::vector<std::uint64_t, ArenaAllocator<std::uint64_t>> live;
  std::size_t kept = 0;

  bool run(NodeId parent, std::string_view content, const Segment* segments, std::size_t segment_count,
           ParseError* error) {
    s_ = content;
    parent_ = parent;
    segments_ = segments;
    segment_count_ = segment_count;
    delims_.clear();
    brackets_.clear();
    unmade_ = 0;
    jsx_.clear();
    ticks_.built = false;
    dollars_.built = false;
    memo_ = HtmlScanMemo{};
    last_bracket_ = 0;
    have_bracket_ = false;
    error_ = error;
    failed_ = false;
    examined_ = 0;
    reset_floor(floor_, 0);
    scan();
    if (failed_) return false;
    if (!jsx_.empty()) {
      return fail("Expected a closing tag for `<" + std::string(jsx_.back().name) + ">` before the end of the paragraph",
                  s_.size());
    }
    match(examined_, 0, floor_);
    truncate_delims(0);
    fixup();
    return true;
  }

 private:
  Tree& tree_;
  const Constructs& c_;
  const Definitions& defs_;
  bool special_[256];

  std::string_view s_;
  NodeId parent_ = kNoNode;
  const Segment* segments_ = nullptr;
  std::size_t segment_count_ = 0;
  std::vector<NodeId, ArenaAllocator<NodeId>> prev_;  // previous sibling, by node id, while a run is parsed
  std::vector<MarkdownDelim, ArenaAllocator<MarkdownDelim>> delims_;
  std::vector<MarkdownBracketRun, ArenaAllocator<MarkdownBracketRun>> brackets_;
  std::vector<MarkdownJsxOpen> jsx_;
  std::uint32_t link_epoch_ = 0;
  // The run's own emphasis pass: the delimiters it has looked at as closers, and its floors.
  std::size_t examined_ = 0;
  int floor_[3][3][2];
  MarkdownRunIndex ticks_, dollars_;
  HtmlScanMemo memo_;
  std::size_t last_bracket_ = 0;
  std::size_t unmade_ = 0;  // the runs from here on have no nodes yet
  bool have_bracket_ = false;
  ParseError* error_ = nullptr;
  bool failed_ = false;
  std::size_t text_start_ = 0;
  std::vector<NodeId, ArenaAllocator<NodeId>> stack_;
  std::string scratch_;

  bool fail(std::string message, std::size_t at) {
    failed_ = true;
    if (error_) {
      error_->message = std::move(message);
      error_->point = point(std::min(at, s_.size()));
    }
    return false;
  }

  Point point(std::size_t content_offset) const {
    // The last segment starting at or before the offset.
    std::size_t lo = 0, hi = segment_count_;
    while (hi - lo > 1) {
      std::size_t mid = (lo + hi) / 2;
      if (segments_[mid].content <= content_offset) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const Segment& sg = segments_[lo];
    auto offset = static_cast<std::uint32_t>(sg.source + (content_offset - sg.content));
    return Point{sg.line, offset - sg.line_start + 1, offset};
  }

  NodeId make(Kind kind, std::size_t from, std::size_t to) {
    NodeId id = new_node(tree_, kind);
    Node& n = tree_.nodes[id];
    n.position.start.offset = static_cast<std::uint32_t>(from);
    n.position.end.offset = static_cast<std::uint32_t>(to);
    if (prev_.size() < tree_.nodes.size()) {
      // Room for as many nodes as the arena holds, taken once: the links grow within it in steps
      // instead of being copied at every doubling.
      if (prev_.capacity() < tree_.nodes.capacity()) prev_.reserve(tree_.nodes.capacity());
      prev_.resize(std::max<std::size_t>(tree_.nodes.size(), std::min(prev_.capacity(), 2 * prev_.size() + 4096)),
                   kNoNode);
    }
    prev_[id] = kNoNode;
    return id;
  }

  void append(NodeId id) {
    Node& p = tree_.nodes[parent_];
    if (p.last_child == kNoNode) {
      p.first_child = id;
      prev_[id] = kNoNode;
    } else {
      tree_.nodes[p.last_child].next_sibling = id;
      prev_[id] = p.last_child;
    }
    p.last_child = id;
  }

  // Unlinks `id` from the parent's chain.
  void unlink(NodeId id) {
    Node& p = tree_.nodes[parent_];
    NodeId before = prev_[id];
    NodeId after = tree_.nodes[id].next_sibling;
    if (before == kNoNode) {
      p.first_child = after;
    } else {
      tree_.nodes[before].next_sibling = after;
    }
    if (after == kNoNode) {
      p.last_child = before;
    } else {
      prev_[after] = before;
    }
    tree_.nodes[id].next_sibling = kNoNode;
  }

  // Moves the siblings strictly after `from` into `into` (`from` itself, or a node not linked yet).
  void adopt_after(NodeId from, NodeId into) {
    Node& p = tree_.nodes[parent_];
    NodeId first = tree_.nodes[from].next_sibling;
    if (first == kNoNode) return;
    Node& n = tree_.nodes[into];
    n.first_child = first;
    n.last_child = p.last_child;
    prev_[first] = kNoNode;
    tree_.nodes[from].next_sibling = kNoNode;
    p.last_child = from;
  }

  // Moves the siblings strictly between `a` and `b` into `into` and links `into` between them.
  void wrap_between(NodeId a, NodeId b, NodeId into) {
    NodeId first = tree_.nodes[a].next_sibling;
    Node& n = tree_.nodes[into];
    if (first != b) {
      NodeId last = prev_[b];
      n.first_child = first;
      n.last_child = last;
      prev_[first] = kNoNode;
      tree_.nodes[last].next_sibling = kNoNode;
    }
    tree_.nodes[a].next_sibling = into;
    prev_[into] = a;
    tree_.nodes[into].next_sibling = b;
    prev_[b] = into;
  }

  NodeId text_node(std::size_t from, std::size_t to, std::string_view value) {
    NodeId id = make(Kind::text, from, to);
    tree_.nodes[id].value = tree_.store(value);
    append(id);
    return id;
  }

  // Ends the pending text at `end`, giving the brackets opened in it their nodes first.
  void flush(std::size_t end) {
    for (; unmade_ < brackets_.size(); ++unmade_) {
      MarkdownBracketRun& r = brackets_[unmade_];
      if (r.pos > text_start_) text_node(text_start_, r.pos, s_.substr(text_start_, r.pos - text_start_));
      const std::uint32_t width = r.width();
      for (std::uint32_t i = 0; i < r.count; ++i) {
        const std::size_t at = r.pos + i * width;
        const NodeId id = text_node(at, at + width, s_.substr(at, width));
        if (i == 0) r.node = id;
      }
      text_start_ = r.pos + r.count * width;
    }
    if (end > text_start_) text_node(text_start_, end, s_.substr(text_start_, end - text_start_));
  }

  // The innermost open bracket.
  MarkdownBracket top_bracket() const {
    const MarkdownBracketRun& r = brackets_.back();
    const std::uint32_t last = r.count - 1;
    return {r.node == kNoNode ? kNoNode : r.node + last, r.pos + last * r.width(), r.delim_bottom, r.epoch,
            r.image};
  }

  void pop_bracket() {
    if (--brackets_.back().count == 0) brackets_.pop_back();
    unmade_ = std::min(unmade_, brackets_.size());
    // A bracket opened before an element and closed inside it: the brackets opened after this
    // one are the element's, and end with it.
    for (auto it = jsx_.rbegin(); it != jsx_.rend() && it->bracket_bottom > brackets_.size(); ++it)
      it->bracket_bottom = static_cast<std::uint32_t>(brackets_.size());
  }

  void scan() {
    std::size_t n = s_.size();
    std::size_t pos = 0;
    text_start_ = 0;
    while (pos < n && !failed_) {
      auto ch = static_cast<unsigned char>(s_[pos]);
      if (!special_[ch]) {
        ++pos;
        while (pos < n && !special_[static_cast<unsigned char>(s_[pos])]) ++pos;
        continue;
      }
      switch (ch) {
        case '\n': pos = line_end(pos); break;
        case '\\': pos = backslash(pos); break;
        case '&': pos = reference(pos); break;
        case '`': pos = code_or_math(pos, '`'); break;
        case '$': pos = code_or_math(pos, '$'); break;
        case '*':
        case '_':
        case '~': pos = delimiter_run(pos); break;
        case '[': pos = open_bracket(pos, false); break;
        case '!':
          pos = (pos + 1 < n && s_[pos + 1] == '[' && c_.label_start_image) ? open_bracket(pos, true) : pos + 1;
          break;
        case ']': pos = close_bracket(pos); break;
        case '<': pos = angle(pos); break;
        case '{': pos = expression(pos); break;
        case '@': pos = email_literal(pos); break;
        default: pos = url_literal(pos); break;
      }
    }
    if (!failed_) flush(n);
  }

  // A full work list past a few thousand entries takes room at once for every entry the rest of
  // the run can add (at most one per byte of `bytes` from `from` on), instead of copying itself at
  // every doubling.
  template <class List>
  void reserve_rest(List& list, std::size_t from, std::string_view bytes) {
    if (list.size() < list.capacity() || list.size() < 4096) return;
    bool counted[256] = {};
    for (unsigned char ch : bytes) counted[ch] = true;
    std::size_t more = 0;
    for (std::size_t i = from; i < s_.size(); ++i) more += counted[static_cast<unsigned char>(s_[i])];
    list.reserve(std::max(list.size() + more + 1, 2 * list.capacity()));
  }

  std::size_t line_end(std::size_t pos) {
    std::size_t spaces = 0;
    while (pos - spaces > text_start_ && (s_[pos - spaces - 1] == ' ' || s_[pos - spaces - 1] == '\t')) ++spaces;
    std::size_t real_spaces = 0;
    while (real_spaces < spaces && s_[pos - real_spaces - 1] == ' ') ++real_spaces;
    if (real_spaces >= 2 && c_.hard_break_trailing) {
      flush(pos - spaces);
      append(make(Kind::break_, pos - spaces, pos + 1));
      text_start_ = pos + 1;
      return pos + 1;
    }
    flush(pos - spaces);
    text_start_ = pos;
    return pos + 1;
  }

  std::size_t backslash(std::size_t pos) {
    if (pos + 1 >= s_.size()) return pos + 1;
    char next = s_[pos + 1];
    if (next == '\n' && c_.hard_break_escape) {
      flush(pos);
      append(make(Kind::break_, pos, pos + 2));
      text_start_ = pos + 2;
      return pos + 2;
    }
    if (is_ascii_punct(next) && c_.character_escape) {
      flush(pos);
      text_node(pos, pos + 2, s_.substr(pos + 1, 1));
      text_start_ = pos + 2;
      if (next == '[' || next == ']') {
        // An escaped bracket is still a bracket character inside a raw label.
      }
      return pos + 2;
    }
    return pos + 1;
  }

  std::size_t reference(std::size_t pos) {
    if (!c_.character_reference) return pos + 1;
    scratch_.clear();
    std::size_t len = decode_entity(s_, pos, scratch_);
    if (len == 0) return pos + 1;
    flush(pos);
    text_node(pos, pos + len, scratch_);
    text_start_ = pos + len;
    return pos + len;
  }

  std::size_t code_or_math(std::size_t pos, char c) {
    std::size_t n = s_.size();
    std::size_t end = pos;
    while (end < n && s_[end] == c) ++end;
    auto length = static_cast<std::uint32_t>(end - pos);
    bool math = c == '$';
    if (math ? (!c_.math_text || (length == 1 && !c_.math_text_single_dollar)) : !c_.code_text) return end;
    // A dollar run right after a backslash was escaped by it already; the run that remains opens.
    MarkdownRunIndex& index = math ? dollars_ : ticks_;
    if (!index.built) index.build(s_, c);
    std::size_t close = index.next(length, end);
    if (close == std::string_view::npos) return end;
    flush(pos);
    std::string value(s_.substr(end, close - end));
    for (char& ch : value)
      if (ch == '\n') ch = ' ';
    if (value.size() >= 2 && value.front() == ' ' && value.back() == ' ' &&
        value.find_first_not_of(' ') != std::string::npos) {
      value = value.substr(1, value.size() - 2);
    }
    NodeId id = make(math ? Kind::inlineMath : Kind::inlineCode, pos, close + length);
    tree_.nodes[id].value = tree_.store(value);
    append(id);
    text_start_ = close + length;
    return close + length;
  }

  std::size_t delimiter_run(std::size_t pos) {
    char c = s_[pos];
    std::size_t end = pos;
    while (end < s_.size() && s_[end] == c) ++end;
    std::size_t length = end - pos;
    if (c == '~') {
      if (length > 2 || (length == 1 && !c_.gfm_strikethrough_single_tilde)) return end;
    } else if (!c_.attention) {
      return end;
    }
    std::uint32_t before = decode_utf8_before(s_, pos);
    std::size_t l = 0;
    std::uint32_t after = end < s_.size() ? decode_utf8(s_, end, &l) : ' ';
    bool before_space = is_unicode_whitespace(before), after_space = is_unicode_whitespace(after);
    bool before_punct = is_unicode_punctuation(before), after_punct = is_unicode_punctuation(after);
    bool left = !after_space && (!after_punct || before_space || before_punct);
    bool right = !before_space && (!before_punct || after_space || after_punct);
    bool can_open = left, can_close = right;
    if (c == '_') {
      can_open = left && (!right || before_punct);
      can_close = right && (!left || after_punct);
    }
    flush(pos);
    NodeId id = text_node(pos, end, s_.substr(pos, length));
    text_start_ = end;
    if (can_open || can_close) {
      reserve_rest(delims_, pos, "*_~");
      int prev = delims_.empty() ? -1 : static_cast<int>(delims_.size()) - 1;
      // The vector only grows at the end, so the last live entry is the last element.
      delims_.push_back({id, static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length),
                         static_cast<std::uint32_t>(length), c, can_open, can_close, prev, -1});
      if (prev >= 0) delims_[prev].next = static_cast<int>(delims_.size()) - 1;
      // With no bracket or element open, nothing read later can hold the delimiters read so far
      // apart from this closer: it is matched now, while its openers and nodes are at hand, in the
      // pass that would otherwise run over the whole run at its end.
      if (can_close && brackets_.empty() && jsx_.empty()) {
        match(examined_, 0, floor_);
        // The delimiters it used up at the end go, so the last one stays the list's last.
        std::size_t left = delims_.size();
        while (left > 0 && delims_[left - 1].length == 0) --left;
        truncate_delims(left);
        examined_ = delims_.size();
      }
    }
    return end;
  }

  std::size_t open_bracket(std::size_t pos, bool image) {
    if (!image && !c_.label_start_link && !c_.gfm_label_start_footnote) return pos + 1;
    std::size_t width = image ? 2 : 1;
    // The bracket stays part of the pending text: most never open anything, and the next node
    // made gives it a node of its own (`flush`).
    const std::uint32_t epoch = link_epoch_ & 0x7fffffffu;
    if (!brackets_.empty()) {
      MarkdownBracketRun& r = brackets_.back();
      if (r.node == kNoNode && r.image == image && r.delim_bottom == delims_.size() && r.epoch == epoch &&
          r.pos + r.count * r.width() == pos) {
        ++r.count;
        last_bracket_ = pos + width - 1;
        have_bracket_ = true;
        return pos + width;
      }
    }
    reserve_rest(brackets_, pos, "[");
    brackets_.push_back(
        {kNoNode, static_cast<std::uint32_t>(pos), 1, static_cast<std::uint32_t>(delims_.size()), epoch, image});
    last_bracket_ = pos + width - 1;
    have_bracket_ = true;
    return pos + width;
  }

  std::size_t skip_link_space(std::size_t i) const {
    bool newline = false;
    while (i < s_.size()) {
      char c = s_[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '\n' && !newline) {
        newline = true;
        ++i;
      } else {
        break;
      }
    }
    return i;
  }

  // `(destination "title")` at `i`: fills the parts and returns the end, or npos.
  std::size_t inline_tail(std::size_t i, std::string_view* dest, std::string_view* title, bool* has_title) {
    std::size_t j = skip_link_space(i + 1);
    *has_title = false;
    *dest = {};
    if (j < s_.size() && s_[j] != ')') {
      std::size_t end = 0;
      if (!scan_link_destination(s_, j, &end, dest)) return std::string_view::npos;
      j = end;
    }
    std::size_t k = skip_link_space(j);
    if (k > j && k < s_.size() && (s_[k] == '"' || s_[k] == '\'' || s_[k] == '(')) {
      std::size_t end = 0;
      if (!scan_link_title(s_, k, &end, title, &memo_)) return std::string_view::npos;
      *has_title = true;
      k = skip_link_space(end);
    }
    if (k >= s_.size() || s_[k] != ')') return std::string_view::npos;
    return k + 1;
  }

  // Whether the text between the bracket's '[' and the ']' at `close` is a usable label.
  bool raw_label_ok(const MarkdownBracket& b, std::size_t close) const {
    if (have_bracket_ && last_bracket_ > b.label_at()) return false;
    std::size_t end = 0;
    std::string_view raw;
    return scan_link_label(s_, b.label_at(), &end, &raw) && end == close + 1;
  }

  std::size_t close_bracket(std::size_t pos) {
    if (!c_.label_end || brackets_.empty()) {
      last_bracket_ = pos;
      have_bracket_ = true;
      return pos + 1;
    }
    MarkdownBracket b = top_bracket();
    bool label_ok = raw_label_ok(b, pos);
    last_bracket_ = pos;
    have_bracket_ = true;
    if (!b.image && b.epoch != (link_epoch_ & 0x7fffffffu)) {
      pop_bracket();
      return pos + 1;
    }
    std::size_t after = pos + 1;
    // Footnote call.
    if (!b.image && c_.gfm_label_start_footnote && label_ok && b.label_at() + 1 < pos &&
        s_[b.label_at() + 1] == '^') {
      std::string_view label = s_.substr(b.label_at() + 2, pos - b.label_at() - 2);
      bool spaceless = !label.empty() && label.find_first_of(" \t\n") == std::string_view::npos;
      if (spaceless) {
        std::string id = normalize_label(label);
        if (defs_.footnotes.contains(id)) {
          flush(pos);
          b = top_bracket();
          // Drop the bracket's text and everything after it.
          NodeId cut = b.node;
          Node& p = tree_.nodes[parent_];
          NodeId before = prev_[cut];
          if (before == kNoNode) {
            p.first_child = kNoNode;
            p.last_child = kNoNode;
          } else {
            tree_.nodes[before].next_sibling = kNoNode;
            p.last_child = before;
          }
          truncate_delims(b.delim_bottom);
          pop_bracket();
          NodeId ref = make(Kind::footnoteReference, b.pos, after);
          Extra& e = tree_.extra_for_update(ref);
          e.identifier = tree_.store(id);
          e.label = tree_.store(label);
          append(ref);
          text_start_ = after;
          return after;
        }
      }
    }
    std::string_view dest, title, label;
    bool has_title = false;
    std::size_t end = std::string_view::npos;
    bool reference = false;
    ReferenceType type = ReferenceType::shortcut;
    std::string identifier;
    if (after < s_.size() && s_[after] == '(') end = inline_tail(after, &dest, &title, &has_title);
    if (end == std::string_view::npos && !defs_.links.empty()) {
      std::size_t label_end = 0;
      std::string_view raw;
      if (after < s_.size() && s_[after] == '[' && scan_link_label(s_, after, &label_end, &raw)) {
        type = ReferenceType::full;
        label = raw;
        end = label_end;
      } else if (label_ok) {
        bool collapsed = after + 1 < s_.size() && s_[after] == '[' && s_[after + 1] == ']';
        type = collapsed ? ReferenceType::collapsed : ReferenceType::shortcut;
        label = s_.substr(b.label_at() + 1, pos - b.label_at() - 1);
        end = collapsed ? after + 2 : after;
      }
      if (end != std::string_view::npos) {
        identifier = normalize_label(label);
        if (defs_.links.contains(identifier)) {
          reference = true;
        } else {
          end = std::string_view::npos;
        }
      }
    }
    if (end == std::string_view::npos) {
      pop_bracket();
      return pos + 1;
    }
    flush(pos);
    b = top_bracket();
    // An element opened inside the label and still open would end up inside the link while its
    // closing tag comes after it: MDX reads that as an error, as it does a paragraph ending first.
    if (!jsx_.empty() && jsx_.back().node > b.node) {
      fail("Expected a closing tag for `<" + std::string(jsx_.back().name) + ">` before the end of the " +
               (b.image ? "image" : "link"),
           pos);
      return s_.size();
    }
    process_emphasis(b.delim_bottom);
    Kind kind = b.image ? (reference ? Kind::imageReference : Kind::image) : (reference ? Kind::linkReference : Kind::link);
    // The opening bracket's node becomes the link: it stands where the link goes, and what
    // follows it is the link's content.
    const NodeId link = b.node;
    become(link, kind, b.pos, static_cast<std::uint32_t>(end));
    adopt_after(link, link);
    Extra& e = tree_.extra_for_update(link);
    if (reference) {
      tree_.nodes[link].reference_type = type;
      e.identifier = tree_.store(identifier);
      e.label = tree_.store(label);
    } else {
      e.url = tree_.store(unescape(dest));
      if (has_title) e.title = tree_.store(unescape(title));
    }
    if (b.image) {
      std::string alt = plain_text(link);
      tree_.nodes[link].first_child = tree_.nodes[link].last_child = kNoNode;
      tree_.extra_for_update(link).alt = tree_.store(alt);
    }
    pop_bracket();
    if (!b.image) ++link_epoch_;
    text_start_ = end;
    return end;
  }

  // The text of a node's descendants (an image's description).
  std::string plain_text(NodeId root) {
    std::string out;
    stack_.clear();
    for (NodeId c = tree_.nodes[root].last_child; c != kNoNode; c = prev_[c]) stack_.push_back(c);
    while (!stack_.empty()) {
      NodeId id = stack_.back();
      stack_.pop_back();
      const Node& n = tree_.nodes[id];
      if (n.kind == Kind::text || n.kind == Kind::inlineCode || n.kind == Kind::inlineMath || n.kind == Kind::html) {
        out.append(tree_.text(n.value));
      } else if (n.kind == Kind::image || n.kind == Kind::imageReference) {
        out.append(tree_.text(tree_.extra(id).alt));
      } else if (n.kind == Kind::break_) {
        out.push_back('\n');
      }
      for (NodeId c = n.last_child; c != kNoNode; c = prev_[c]) stack_.push_back(c);
    }
    return out;
  }

  void truncate_delims(std::size_t bottom) {
    if (bottom >= delims_.size()) return;
    delims_.resize(bottom);
    if (!delims_.empty()) delims_.back().next = -1;
    examined_ = std::min(examined_, delims_.size());
    // A floor names an opener position: one past the end would hide the delimiters read next.
    for (auto& a : floor_)
      for (auto& b : a)
        for (int& v : b) v = std::min(v, static_cast<int>(delims_.size()) - 1);
  }

  void remove_delim(int i) {
    MarkdownDelim& d = delims_[i];
    if (d.prev >= 0) delims_[d.prev].next = d.next;
    if (d.next >= 0) delims_[d.next].prev = d.prev;
    d.length = 0;
  }

  // openers_bottom per character class, closer length mod 3 and whether the closer can open.
  using Floor = int[3][3][2];
  static void reset_floor(Floor& floor, std::size_t bottom) {
    for (auto& a : floor)
      for (auto& b : a)
        for (int& v : b) v = static_cast<int>(bottom) - 1;
  }

  // Emphasis among the delimiters from `bottom` on (a link's content, an element's), which are
  // then done.
  void process_emphasis(std::size_t bottom) {
    Floor floor;
    reset_floor(floor, bottom);
    match(bottom, bottom, floor);
    truncate_delims(bottom);
  }

  // Matches the closers from `from` on with the openers above `bottom`.
  void match(std::size_t from, std::size_t bottom, Floor& floor) {
    auto cls = [](char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; };
    // The first live delimiter at or above `from`.
    int closer = -1;
    for (std::size_t i = from; i < delims_.size(); ++i) {
      if (delims_[i].length > 0) {
        closer = static_cast<int>(i);
        break;
      }
    }
    while (closer >= 0) {
      MarkdownDelim& cd = delims_[closer];
      if (!cd.can_close) {
        closer = cd.next;
        continue;
      }
      int k = cls(cd.c);
      int& bottom_for = floor[k][cd.original % 3][cd.can_open ? 1 : 0];
      int opener = cd.prev;
      bool found = false;
      while (opener >= 0 && opener > bottom_for && opener >= static_cast<int>(bottom)) {
        MarkdownDelim& od = delims_[opener];
        if (od.c == cd.c && od.can_open) {
          if (cd.c == '~') {
            if (od.length == cd.length) {
              found = true;
              break;
            }
          } else {
            bool odd = (od.can_close || cd.can_open) && (od.original + cd.original) % 3 == 0 &&
                       !(od.original % 3 == 0 && cd.original % 3 == 0);
            if (!odd) {
              found = true;
              break;
            }
          }
        }
        opener = od.prev;
      }
      if (!found) {
        int next = cd.next;
        bottom_for = cd.prev;
        if (!cd.can_open) remove_delim(closer);
        closer = next;
        continue;
      }
      MarkdownDelim& od = delims_[opener];
      std::uint32_t use = cd.c == '~' ? cd.length : (od.length >= 2 && cd.length >= 2 ? 2 : 1);
      Kind kind = cd.c == '~' ? Kind::delete_ : use == 2 ? Kind::strong : Kind::emphasis;
      od.length -= use;
      const std::uint32_t start = od.pos + od.length, end = cd.pos + use;
      cd.pos += use;
      cd.length -= use;
      // Delimiters between the two are done.
      for (int i = od.next; i != closer; i = delims_[i].next) delims_[i].length = 0;
      od.next = closer;
      cd.prev = opener;
      // A run that is used up becomes the element: it stands where the element goes, so the
      // element needs no node of its own and the run leaves none behind.
      if (od.length == 0) {
        become(od.node, kind, start, end);
        gather(od.node, cd.node, od.node);
        remove_delim(opener);
        shrink_text(cd.node, cd.length, true);
      } else if (cd.length == 0) {
        shrink_text(od.node, od.length, false);
        become(cd.node, kind, start, end);
        gather(od.node, cd.node, cd.node);
      } else {
        NodeId em = make(kind, start, end);
        wrap_between(od.node, cd.node, em);
        shrink_text(od.node, od.length, false);
        shrink_text(cd.node, cd.length, true);
      }
      if (cd.length == 0) {
        int next = cd.next;
        if (od.length == 0) {
          unlink(cd.node);
          // A closer matched as soon as it was read is the arena's last node: it goes at once.
          if (cd.node + 1 == tree_.nodes.size()) tree_.nodes.pop_back();
        }
        remove_delim(closer);
        closer = next;
      }
    }
  }

  // Turns the text node of what opened an element (a used-up delimiter run, a link's bracket)
  // into the element, of `kind` over [from, to).
  void become(NodeId id, Kind kind, std::uint32_t from, std::uint32_t to) {
    Node& n = tree_.nodes[id];
    n.kind = kind;
    n.value = Text{};
    n.position.start.offset = from;
    n.position.end.offset = to;
  }

  // Moves the siblings strictly between `a` and `b` into `into`, which is `a` or `b`.
  void gather(NodeId a, NodeId b, NodeId into) {
    NodeId first = tree_.nodes[a].next_sibling;
    if (first == b) return;
    NodeId last = prev_[b];
    Node& n = tree_.nodes[into];
    n.first_child = first;
    n.last_child = last;
    prev_[first] = kNoNode;
    tree_.nodes[last].next_sibling = kNoNode;
    tree_.nodes[a].next_sibling = b;
    prev_[b] = a;
  }

  // Keeps `length` characters of a delimiter's text: its first ones, or with `from_end` its last.
  void shrink_text(NodeId id, std::uint32_t length, bool from_end) {
    Node& n = tree_.nodes[id];
    std::uint32_t cut = n.value.size - length;
    if (from_end) {
      n.value.offset += cut;
      n.position.start.offset += cut;
    } else {
      n.position.end.offset -= cut;
    }
    n.value.size = length;
  }

  std::size_t angle(std::size_t pos) {
    if (c_.mdx_jsx_text) return jsx(pos);
    if (c_.autolink) {
      std::size_t end = autolink(pos);
      if (end) return end;
    }
    if (c_.html_text) {
      std::size_t len = scan_html_tag(s_, pos, &memo_);
      if (len) {
        flush(pos);
        NodeId id = make(Kind::html, pos, pos + len);
        tree_.nodes[id].value = tree_.store(s_.substr(pos, len));
        append(id);
        text_start_ = pos + len;
        return pos + len;
      }
    }
    return pos + 1;
  }

  std::size_t autolink(std::size_t pos) {
    std::size_t n = s_.size();
    std::size_t j = pos + 1;
    // URI: scheme of 2 to 32 characters, ':' and no spaces, '<' or controls up to '>'.
    if (j < n && is_ascii_alpha(s_[j])) {
      std::size_t k = j + 1;
      while (k < n && k - j < 33 && (is_ascii_alnum(s_[k]) || s_[k] == '+' || s_[k] == '.' || s_[k] == '-')) ++k;
      if (k < n && s_[k] == ':' && k - j >= 2 && k - j <= 32) {
        std::size_t m = k + 1;
        while (m < n) {
          auto c = static_cast<unsigned char>(s_[m]);
          if (c == '>' || c == '<' || c <= 0x20 || c == 0x7f) break;
          ++m;
        }
        if (m < n && s_[m] == '>') {
          std::string_view raw = s_.substr(j, m - j);
          return make_autolink(pos, m + 1, raw, "");
        }
      }
    }
    // Email.
    std::size_t k = j;
    auto local = [](char c) {
      return is_ascii_alnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
    };
    while (k < n && local(s_[k])) ++k;
    if (k == j || k >= n || s_[k] != '@') return 0;
    std::size_t m = k + 1;
    for (;;) {
      std::size_t label = m;
      if (m >= n || !is_ascii_alnum(s_[m])) return 0;
      while (m < n && m - label < 63 && (is_ascii_alnum(s_[m]) || s_[m] == '-')) ++m;
      if (s_[m - 1] == '-') return 0;
      if (m < n && s_[m] == '.') {
        ++m;
        continue;
      }
      break;
    }
    if (m >= n || s_[m] != '>') return 0;
    std::string_view raw = s_.substr(j, m - j);
    return make_autolink(pos, m + 1, raw, "mailto:");
  }

  // A link to `scheme` followed by `raw`, which is also its text.
  std::size_t make_autolink(std::size_t pos, std::size_t end, std::string_view raw, std::string_view scheme) {
    flush(pos);
    NodeId id = make(Kind::link, pos, end);
    tree_.extra_for_update(id).url = store_url(scheme, raw);
    NodeId saved_parent = parent_;
    append(id);
    parent_ = id;
    std::size_t inner = raw.data() - s_.data();
    text_node(inner, inner + raw.size(), raw);
    parent_ = saved_parent;
    text_start_ = end;
    return end;
  }

  // A URL of a scheme and the rest, stored in the pool without a string of its own.
  Text store_url(std::string_view scheme, std::string_view rest) {
    const Text t{static_cast<std::uint32_t>(tree_.strings.size()),
                 static_cast<std::uint32_t>(scheme.size() + rest.size())};
    tree_.strings.append(scheme);
    tree_.strings.append(rest);
    return t;
  }

  static bool literal_boundary(std::uint32_t c) {
    return is_unicode_whitespace(c) || c == '*' || c == '_' || c == '~' || c == '(';
  }

  // The end of a domain at `i` (segments of letters, digits, '-' and '_' joined by '.'), or i.
  std::size_t domain_end(std::size_t i, bool need_dot) const {
    std::size_t n = s_.size();
    std::size_t j = i;
    int dots = 0;
    std::size_t last_underscore_segment = 0, segment = 0;
    bool underscore_in[2] = {false, false};  // the last two segments
    bool in_segment = false;
    while (j < n) {
      auto c = static_cast<unsigned char>(s_[j]);
      if (is_ascii_alnum(static_cast<char>(c)) || c == '-' || c == '_' || c >= 0x80) {
        if (c >= 0x80 && s_.substr(j, 2) == "\xc2\x85") break;
        if (!in_segment) {
          underscore_in[0] = underscore_in[1];
          underscore_in[1] = false;
          in_segment = true;
          ++segment;
        }
        if (c == '_') {
          underscore_in[1] = true;
          last_underscore_segment = segment;
        }
        ++j;
      } else if (c == '.' && in_segment && j + 1 < n &&
                 (is_ascii_alnum(s_[j + 1]) || s_[j + 1] == '-' || s_[j + 1] == '_' ||
                  static_cast<unsigned char>(s_[j + 1]) >= 0x80)) {
        in_segment = false;
        ++dots;
        ++j;
      } else {
        break;
      }
    }
    (void)last_underscore_segment;
    if (j == i || (need_dot && dots == 0) || underscore_in[0] || underscore_in[1]) return i;
    return j;
  }

  // The end of a literal URL's path from `i`, with trailing punctuation trimmed.
  std::size_t path_end(std::size_t start, std::size_t i) const {
    std::size_t n = s_.size();
    std::size_t j = i;
    while (j < n) {
      auto c = static_cast<unsigned char>(s_[j]);
      if (c <= 0x20 || c == '<' || c == 0x7f) break;
      if (c == 0xc2 && j + 1 < n && (static_cast<unsigned char>(s_[j + 1]) == 0x85 || static_cast<unsigned char>(s_[j + 1]) == 0xa0)) break;
      ++j;
    }
    for (;;) {
      if (j <= start) return j;
      char last = s_[j - 1];
      if (std::string_view("?!.,:*_~").find(last) != std::string_view::npos) {
        --j;
        continue;
      }
      if (last == ')') {
        std::size_t open = 0, close = 0;
        for (std::size_t k = start; k < j; ++k) {
          if (s_[k] == '(') ++open;
          if (s_[k] == ')') ++close;
        }
        if (close > open) {
          --j;
          continue;
        }
        return j;
      }
      if (last == ';') {
        std::size_t k = j - 1;
        while (k > start && is_ascii_alnum(s_[k - 1])) --k;
        if (k > start && s_[k - 1] == '&' && k < j - 1) {
          j = k - 1;
          continue;
        }
      }
      return j;
    }
  }

  std::size_t url_literal(std::size_t pos) {
    std::size_t n = s_.size();
    bool www = pos + 4 <= n && equals_ignoring_case(s_.substr(pos, 4), "www.");
    // `www.` needs white space or a delimiter before it; a scheme only a non-letter.
    std::uint32_t before = decode_utf8_before(s_, pos);
    if (pos > 0 && (www ? !literal_boundary(before) : (before < 0x80 && is_ascii_alnum(static_cast<char>(before)))))
      return pos + 1;
    std::size_t domain_start = 0;
    if (www) {
      domain_start = pos;
    } else if (pos + 7 <= n && equals_ignoring_case(s_.substr(pos, 7), "http://")) {
      domain_start = pos + 7;
    } else if (pos + 8 <= n && equals_ignoring_case(s_.substr(pos, 8), "https://")) {
      domain_start = pos + 8;
    } else {
      return pos + 1;
    }
    std::size_t d = domain_end(domain_start, www);
    if (d == domain_start) return pos + 1;
    std::size_t end = path_end(domain_start, d);
    if (end <= domain_start) return pos + 1;
    // Trimming may not eat into the domain's last dot.
    if (www && s_.substr(domain_start, end - domain_start).find('.') == std::string_view::npos) return pos + 1;
    std::string_view raw = s_.substr(pos, end - pos);
    flush(pos);
    NodeId id = make(Kind::link, pos, end);
    tree_.extra_for_update(id).url = store_url(www ? "http://" : "", raw);
    append(id);
    NodeId saved = parent_;
    parent_ = id;
    text_node(pos, end, raw);
    parent_ = saved;
    text_start_ = end;
    return end;
  }

  std::size_t email_literal(std::size_t pos) {
    auto local = [](char c) { return is_ascii_alnum(c) || c == '.' || c == '+' || c == '-' || c == '_'; };
    std::size_t s = pos;
    while (s > text_start_ && local(s_[s - 1])) --s;
    if (s == pos) return pos + 1;
    if (s > 0 && (local(s_[s - 1]) || s_[s - 1] == '/')) return pos + 1;
    std::size_t n = s_.size();
    std::size_t j = pos + 1;
    int dots = 0;
    std::size_t last_good = 0;
    while (j < n) {
      char c = s_[j];
      if (is_ascii_alnum(c) || c == '-' || c == '_') {
        ++j;
        last_good = j;
      } else if (c == '.' && j + 1 < n && is_ascii_alnum(s_[j + 1])) {
        ++dots;
        ++j;
      } else {
        break;
      }
    }
    if (last_good == 0 || dots == 0) return pos + 1;
    std::size_t end = last_good;
    char last = s_[end - 1];
    if (last == '-' || last == '_') return pos + 1;
    std::string_view raw = s_.substr(s, end - s);
    flush(s);
    NodeId id = make(Kind::link, s, end);
    tree_.extra_for_update(id).url = store_url("mailto:", raw);
    append(id);
    NodeId saved = parent_;
    parent_ = id;
    text_node(s, end, raw);
    parent_ = saved;
    text_start_ = end;
    return end;
  }

  std::size_t expression(std::size_t pos) {
    std::size_t end = scan_expression(s_, pos);
    if (end == std::string_view::npos) {
      fail("Unexpected end of file in expression, expected a corresponding closing brace for `{`", pos);
      return s_.size();
    }
    flush(pos);
    NodeId id = make(Kind::mdxTextExpression, pos, end);
    tree_.nodes[id].value = tree_.store(s_.substr(pos + 1, end - pos - 2));
    append(id);
    text_start_ = end;
    return end;
  }

  std::size_t jsx(std::size_t pos) {
    JsxTag tag;
    std::string message;
    JsxScan r = scan_jsx_tag(s_, pos, &tag, &message);
    if (r == JsxScan::none) return pos + 1;
    if (r == JsxScan::error) {
      fail(message, tag.end);
      return s_.size();
    }
    flush(pos);
    text_start_ = tag.end;
    if (tag.closing) {
      if (jsx_.empty()) {
        fail("Unexpected closing tag `</" + std::string(tag.name) + ">`, expected an open tag first", pos);
        return s_.size();
      }
      MarkdownJsxOpen open = jsx_.back();
      if (open.name != tag.name) {
        fail("Unexpected closing tag `</" + std::string(tag.name) + ">`, expected a closing tag for `<" +
                 std::string(open.name) + ">`",
             pos);
        return s_.size();
      }
      jsx_.pop_back();
      process_emphasis(open.delim_bottom);
      brackets_.resize(std::min<std::size_t>(brackets_.size(), open.bracket_bottom));
      unmade_ = std::min(unmade_, brackets_.size());
      // The element holds everything after it.
      Node& p = tree_.nodes[parent_];
      NodeId first = tree_.nodes[open.node].next_sibling;
      if (first != kNoNode) {
        tree_.nodes[open.node].first_child = first;
        tree_.nodes[open.node].last_child = p.last_child;
        prev_[first] = kNoNode;
        tree_.nodes[open.node].next_sibling = kNoNode;
        p.last_child = open.node;
      }
      tree_.nodes[open.node].position.end.offset = static_cast<std::uint32_t>(tag.end);
      return tag.end;
    }
    NodeId id = make(Kind::mdxJsxTextElement, pos, tag.end);
    Extra& e = tree_.extra_for_update(id);
    if (!tag.fragment) e.name = tree_.store(tag.name);
    e.attributes_begin = static_cast<std::uint32_t>(tree_.attributes.size());
    for (const auto& a : tag.attributes) {
      Attribute attr;
      attr.kind = a.kind;
      if (!a.name.empty()) attr.name = tree_.store(a.name);
      attr.value = tree_.store(a.value);
      tree_.attributes.push_back(attr);
    }
    tree_.extra_for_update(id).attributes_count =
        static_cast<std::uint32_t>(tree_.attributes.size()) - tree_.extra(id).attributes_begin;
    append(id);
    if (!tag.self_closing) {
      jsx_.push_back({id, static_cast<std::uint32_t>(delims_.size()), static_cast<std::uint32_t>(brackets_.size()),
                      tag.fragment ? std::string_view() : tag.name});
    }
    return tag.end;
  }

  // Parents, source positions and adjacent text merges for everything below the run's parent,
  // in document order: a node's children right after it, so the walk runs through the arena
  // roughly as the nodes were made rather than coming back to every container's children later.
  // It climbs back by the parents it sets, so it needs no stack however deep the nesting.
  void fixup() {
    if (live.size() * 64 < tree_.nodes.size()) live.resize(tree_.nodes.size() / 64 + 1, 0);
    NodeId id = parent_, prev = kNoNode;
    NodeId c = tree_.nodes[id].first_child;
    for (;;) {
      if (c == kNoNode) {
        if (id == parent_) break;
        // The container's children are done; it was kept, so it is its next sibling's previous.
        // Climbing out of deep nesting meets the containers in about the reverse of their making.
        if (id >= 16) __builtin_prefetch(&tree_.nodes[id - 16]);
        prev = id;
        c = tree_.nodes[id].next_sibling;
        id = tree_.nodes[id].parent;
        continue;
      }
      // Nodes were made in ascending order, a few apart: fetching ahead keeps a long walk from
      // waiting on memory at every step.
      if (c + 16 < tree_.nodes.size()) __builtin_prefetch(&tree_.nodes[c + 16]);
      Node& n = tree_.nodes[c];
      const NodeId next = n.next_sibling;
      n.parent = id;
      n.position.start = point(n.position.start.offset);
      n.position.end = point(n.position.end.offset);
      if (prev != kNoNode && n.kind == Kind::text && tree_.nodes[prev].kind == Kind::text) {
        Node& p = tree_.nodes[prev];
        if (p.value.offset + p.value.size == n.value.offset) {
          p.value.size += n.value.size;
        } else {
          std::string joined;
          joined.reserve(p.value.size + n.value.size);
          joined.append(tree_.text(p.value));
          joined.append(tree_.text(n.value));
          p.value = tree_.store(joined);
        }
        p.position.end = n.position.end;
        p.next_sibling = next;
        n.parent = kNoNode;  // merged away: not live
        if (next == kNoNode) tree_.nodes[id].last_child = prev;
        c = next;
        continue;
      }
      live[c >> 6] |= std::uint64_t(1) << (c & 63);
      ++kept;
      if (n.first_child != kNoNode) {
        id = c;
        prev = kNoNode;
        c = n.first_child;
      } else {
        prev = c;
        c = next;
      }
    }
  }
};

// The set bits of a word (std::popcount is a library call on the baseline instruction set).
inline NodeId bit_count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<NodeId>((x * 0x0101010101010101u) >> 56);
}

// Drops the inline nodes the runs did not keep, the others staying in their order of creation (a
// container before its blocks, a leaf before its inline content; blocks are all kept). The bits
// rank the kept nodes, so one sweep over them moves each to its place with its links renamed, and
// the dropped ones are never read.

void compact(Tree& tree, std::size_t blocks,
             std::vector<std::uint64_t, ArenaAllocator<std::uint64_t>>& live) {
  const std::size_t count = tree.nodes.size();
  const std::size_t words = count / 64 + 1;
  live.resize(std::max(live.size(), words), 0);
  for (std::size_t w = 0; w < blocks / 64; ++w) live[w] = ~std::uint64_t(0);
  if (blocks % 64) live[blocks / 64] |= (std::uint64_t(1) << (blocks % 64)) - 1;
  live[count / 64] &= (std::uint64_t(1) << (count % 64)) - 1;
  std::vector<NodeId, ArenaAllocator<NodeId>> before(words);  // kept nodes in the words before
  NodeId total = 0;
  for (std::size_t w = 0; w < words; ++w) {
    before[w] = total;
    total += bit_count(live[w]);
  }
  auto rename = [&](NodeId x) {
    if (x == kNoNode) return kNoNode;
    const std::uint64_t bits = live[x >> 6], bit = std::uint64_t(1) << (x & 63);
    return (bits & bit) ? before[x >> 6] + bit_count(bits & (bit - 1)) : kNoNode;
  };
  NodeId next = 0;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = live[w]; bits != 0; bits &= bits - 1) {
      const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      Node n = tree.nodes[i];
      n.parent = rename(n.parent);
      n.first_child = rename(n.first_child);
      n.last_child = rename(n.last_child);
      n.next_sibling = rename(n.next_sibling);
      tree.nodes[next++] = n;
    }
  }
  tree.nodes.resize(next);
}

}  // namespace

bool parse_all_inlines(Tree& tree, const Constructs& constructs, const Definitions& definitions,
                       const std::string& content, const SegmentList& segments, const InlineJobList& jobs,
                       ParseError* error) {
  const std::size_t blocks = tree.nodes.size();
  tree.block_nodes = static_cast<NodeId>(blocks);
  InlineParser parser(tree, constructs, definitions);
  std::string_view all(content);
  for (const InlineJob& job : jobs) {
    if (!parser.run(job.parent, all.substr(job.content_begin, job.content_end - job.content_begin),
                    segments.data() + job.segments_begin, job.segments_end - job.segments_begin, error)) {
      return false;
    }
  }
  if (parser.kept + blocks < tree.nodes.size()) compact(tree, blocks, parser.live);
  return true;
}

}  // namespace kiv_markdown::detail
