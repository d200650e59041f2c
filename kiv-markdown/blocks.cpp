// The block pass: lines are read one at a time against the stack of open containers (block
// quotes, lists, list items, footnote definitions, JSX elements) and at most one open leaf
// (paragraph, code, HTML, math, table). Container nodes are made when they open; leaf nodes when
// they close, so that the definitions a paragraph starts with land before it. Inline content is
// queued and parsed once the whole document is known, since references may point forward.
#include <algorithm>
#include <cstring>

#include "kiv-markdown/internal.h"

namespace kiv_markdown::detail {
namespace {

enum class MdContainer : std::uint8_t { document, blockquote, list, item, footnote, jsx };
enum class MdLeaf : std::uint8_t { none, paragraph, fenced, indented, html, math, table };

// One open container: 24 bytes, since a deep text holds one per marker byte.
struct MdOpen {
  MdContainer type;
  char marker = 0;  // list: bullet or ordered delimiter
  bool ordered = false;
  bool pending_blank = false;
  bool loose = false;             // list
  bool item_blank_start = false;  // item: began with a blank line
  bool has_content = false;
  NodeId node = kNoNode;
  std::uint32_t indent = 0;  // item: content column offset
  std::uint32_t start_line = 0;
  std::uint32_t jsx_name = 0;  // jsx: index into the parser's element names
};

struct MdLine {
  std::uint32_t begin, end;  // source offsets
  std::uint32_t line;
  std::uint32_t line_start;
  std::uint32_t spaces;  // virtual spaces in front (a tab partly used by indentation)
};

// The size from which a text's nodes may start in small pages (see `NodeArenaAllocator`), and the
// sign that they should: this many blank lines, the breaks between blocks, in its first bytes.
constexpr std::size_t kReleasedText = std::size_t(512) << 10;
constexpr std::size_t kReleasedSample = std::size_t(64) << 10;
constexpr std::size_t kReleasedBreaks = 8;

// Whether a text's nodes start in small pages: a large text of many blocks, which a reader
// converting it block by block gives back as it goes. A text of a few huge blocks has nothing to
// give back before its end, and its nodes fault in faster in huge pages.
bool markdown_many_blocks(std::string_view text) {
  if (text.size() < kReleasedText) return false;
  const std::string_view sample = text.substr(0, kReleasedSample);
  std::size_t breaks = 0;
  for (std::size_t i = 1; i < sample.size(); ++i) {
    if (sample[i] != '\n') continue;
    const bool blank = sample[i - 1] == '\n' || (sample[i - 1] == '\r' && i >= 2 && sample[i - 2] == '\n');
    if (blank && ++breaks >= kReleasedBreaks) return true;
  }
  return false;
}

class BlockParser {
 public:
  BlockParser(std::string_view text, const Constructs& constructs, Tree& tree)
      : src_(text), c_(constructs), tree_(tree) {}

  bool run(ParseError* error) {
    error_ = error;
    {
      // Nodes start at marker bytes and lines: reserving for three per marker spares the arena
      // its copies while it grows, each a fresh block the system must zero. Untouched reserve
      // costs address space only.
      // Links, references, autolinks, code fences, tables and tags carry extra fields: the bytes
      // that start them bound how many, and the reserve spares a long run of references the
      // copies of a growing vector. One table counts both: bit 0 a marker, bit 16 an extra's.
      // A literal URL or address holds a ':' or a '.' (a `www.` domain, an address's domain).
      static const auto* markers = [] {
        static std::uint32_t table[256] = {};
        for (unsigned char ch : std::string_view("*_~[]!`<>&$|{\\\n@-+#:.")) table[ch] |= 1;
        for (unsigned char ch : std::string_view("[<@:`~|.")) table[ch] |= 1u << 16;
        return table;
      }();
      std::size_t count = 0, extra_count = 0;
      std::uint32_t sums = 0;
      std::size_t since_flush = 0;
      for (unsigned char ch : src_) {
        sums += markers[ch];
        if (++since_flush == 0xffff) {
          count += sums & 0xffff;
          extra_count += sums >> 16;
          sums = 0;
          since_flush = 0;
        }
      }
      count += sums & 0xffff;
      extra_count += sums >> 16;
      tree_.nodes = decltype(tree_.nodes)(decltype(tree_.nodes)::allocator_type(markdown_many_blocks(src_)));
      tree_.nodes.reserve(std::min<std::size_t>(3 * count + 64, std::size_t(1) << 26));
      tree_.extras.reserve(std::min<std::size_t>(extra_count + 16, std::size_t(1) << 24));
    }
    // Values copy the text about once and links twice; large reserves are address space until
    // written, and spare the pool and the inline content their copies while they grow.
    tree_.strings.reserve(2 * src_.size() + 64);
    content.reserve(src_.size() + 64);
    NodeId root = new_node(tree_, Kind::root);
    MdOpen document{MdContainer::document};
    document.node = root;
    push_open(document);
    std::size_t pos = 0;
    line_no_ = 1;
    // An empty view's data may be null, which memchr may not be given even for no bytes.
    const bool has_cr = !src_.empty() && std::memchr(src_.data(), '\r', src_.size()) != nullptr;
    has_cr_ = has_cr;
    if (c_.frontmatter) pos = frontmatter();
    // The root ends on the last line read, or at the start of the line after a final line break;
    // a construct that consumed lines of its own leaves the point to the line table.
    bool counted_lines = false;
    std::size_t last_line = 0;
    while (pos < src_.size() && !failed_) {
      std::size_t end = pos;
      const void* nl = std::memchr(src_.data() + pos, '\n', src_.size() - pos);
      std::size_t lf = nl ? static_cast<const char*>(nl) - src_.data() : src_.size();
      const void* cr = has_cr ? std::memchr(src_.data() + pos, '\r', lf - pos) : nullptr;
      end = cr ? static_cast<const char*>(cr) - src_.data() : lf;
      std::size_t next = end;
      if (next < src_.size()) next += (src_[next] == '\r' && next + 1 < src_.size() && src_[next + 1] == '\n') ? 2 : 1;
      line_start_ = static_cast<std::uint32_t>(pos);
      line_ = src_.substr(pos, end - pos);
      skip_to_ = 0;
      if (last_line == 0 && pos == 0) counted_lines = true;
      last_line = pos;
      process_line();
      note_line_end();
      if (skip_to_ > next) {
        counted_lines = false;
        // A multi-line construct (an MDX tag or expression) consumed the following lines.
        while (next < skip_to_ && next < src_.size()) {
          std::size_t e = src_.find('\n', next);
          ++line_no_;
          next = e == std::string_view::npos ? src_.size() : e + 1;
        }
      }
      pos = next;
      ++line_no_;
    }
    if (failed_) return false;
    close_leaf();
    while (stack_.size() > 1) close_top();
    if (failed_) return false;
    Node& r = tree_.nodes[root];
    r.position.start = Point{1, 1, 0};
    const auto size = static_cast<std::uint32_t>(src_.size());
    if (counted_lines && size > 0) {
      const bool broken = src_.back() == '\n' || src_.back() == '\r';
      r.position.end = broken ? Point{line_no_, 1, size}
                              : Point{line_no_ - 1, static_cast<std::uint32_t>(size - last_line + 1), size};
    } else {
      r.position.end = point_at(size);
    }
    return true;
  }

  Definitions definitions;
  std::string content;
  SegmentList segments;
  InlineJobList jobs;

 private:
  std::string_view src_;
  const Constructs& c_;
  Tree& tree_;
  ParseError* error_ = nullptr;
  bool failed_ = false;
  std::vector<MdOpen, ArenaAllocator<MdOpen>> stack_;
  // The stack levels of the open block quotes and list items, lowest first: a blank line passes
  // every open container below the first block quote, so it is matched without a step per level.
  std::vector<std::uint32_t, ArenaAllocator<std::uint32_t>> quote_levels_, item_levels_;
  std::vector<std::string_view> jsx_names_;  // of the JSX elements opened, by MdOpen::jsx_name
  std::vector<std::uint32_t> line_starts_;  // filled lazily for point_at
  // The cells of the table row being split; each user is done with them before the next splits.
  mutable std::vector<std::pair<std::size_t, std::size_t>> cells_;
  bool has_cr_ = true;                      // whether the text holds a carriage return

  // Current line.
  std::string_view line_;
  std::uint32_t line_start_ = 0;
  std::uint32_t line_no_ = 1;
  std::size_t offset_ = 0, column_ = 0;
  bool partial_tab_ = false;
  std::size_t next_nonspace_ = 0, next_nonspace_column_ = 0, indent_ = 0;
  bool blank_ = false;
  // The last scan for the next non-space: the line it ran on and where it began. Every open
  // container asks again from a little further on; the answer stands while the offset has not
  // passed it, so deep indentation is read once per line, not once per container.
  const char* scanned_line_ = nullptr;
  std::size_t scanned_size_ = 0, scanned_from_ = 0;
  std::size_t skip_to_ = 0;

  // The open leaf.
  MdLeaf leaf_ = MdLeaf::none;
  std::vector<MdLine> lines_;
  char fence_char_ = 0;
  std::size_t fence_length_ = 0, fence_indent_ = 0;
  std::string_view info_;
  Point leaf_start_;
  int html_kind_ = 0;
  NodeId table_ = kNoNode;
  std::size_t table_columns_ = 0;
  Point leaf_end_;
  Point last_end_;
  // Open JSX elements match every line without reading anything, so each costs every later line a
  // step: their nesting is capped to keep reading linear.
  static constexpr int kMaxJsxDepth = 256;
  int jsx_depth_ = 0;

  // Every container opens on a marker byte (a list and its first item on the same one), so the
  // bytes from the current line on bound how deep the stacks still go. Past a few thousand levels
  // they take that room at once instead of copying themselves at every doubling.
  void reserve_depth() {
    static const auto* openers = [] {
      static bool table[256] = {};
      for (unsigned char ch : std::string_view(">-+*.)[<")) table[ch] = true;
      return table;
    }();
    std::size_t markers = 0;
    for (std::size_t i = line_start_; i < src_.size(); ++i)
      markers += openers[static_cast<unsigned char>(src_[i])];
    stack_.reserve(std::max(stack_.size() + 2 * markers + 1, 2 * stack_.capacity()));
    quote_levels_.reserve(std::max(quote_levels_.size() + markers + 1, 2 * quote_levels_.capacity()));
    item_levels_.reserve(std::max(item_levels_.size() + markers + 1, 2 * item_levels_.capacity()));
  }

  void push_open(const MdOpen& o) {
    if (stack_.size() == stack_.capacity() && stack_.size() >= 4096) reserve_depth();
    const auto level = static_cast<std::uint32_t>(stack_.size());
    if (o.type == MdContainer::blockquote) quote_levels_.push_back(level);
    if (o.type == MdContainer::item) item_levels_.push_back(level);
    stack_.push_back(o);
  }

  void pop_open() {
    const auto level = static_cast<std::uint32_t>(stack_.size() - 1);
    if (!quote_levels_.empty() && quote_levels_.back() == level) quote_levels_.pop_back();
    if (!item_levels_.empty() && item_levels_.back() == level) item_levels_.pop_back();
    stack_.pop_back();
  }

  void fail(std::string message, std::uint32_t at) {
    if (failed_) return;
    failed_ = true;
    if (error_) {
      error_->message = std::move(message);
      error_->point = point_at(at);
    }
  }

  Point here(std::size_t line_offset) const {
    return Point{line_no_, static_cast<std::uint32_t>(line_offset + 1), static_cast<std::uint32_t>(line_start_ + line_offset)};
  }

  // A point anywhere in the source (used rarely: ends of multi-line constructs, the root's end).
  Point point_at(std::uint32_t offset) {
    if (line_starts_.empty()) {
      line_starts_.push_back(0);
      // An empty source's data may be null, which memchr may not be given: it takes the loop below.
      if (!has_cr_ && !src_.empty()) {
        for (const char* at = src_.data(); (at = static_cast<const char*>(
                                                 std::memchr(at, '\n', src_.size() - (at - src_.data())))) != nullptr;) {
          ++at;
          line_starts_.push_back(static_cast<std::uint32_t>(at - src_.data()));
        }
      } else {
        for (std::size_t i = 0; i < src_.size(); ++i) {
          if (src_[i] == '\n' || (src_[i] == '\r' && (i + 1 >= src_.size() || src_[i + 1] != '\n')))
            line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
        }
      }
    }
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    std::size_t index = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
    return Point{static_cast<std::uint32_t>(index + 1), offset - line_starts_[index] + 1, offset};
  }

  void find_next_nonspace() {
    // Columns are counted from the line's start, so an earlier scan that began at or before the
    // offset and found nothing but spaces up to it gives the same answer.
    if (scanned_line_ != line_.data() || scanned_size_ != line_.size() || offset_ < scanned_from_ ||
        offset_ > next_nonspace_) {
      std::size_t i = offset_, cols = column_;
      while (i < line_.size()) {
        char c = line_[i];
        if (c == ' ') {
          ++i;
          ++cols;
        } else if (c == '\t') {
          cols += 4 - cols % 4;
          ++i;
        } else {
          break;
        }
      }
      scanned_line_ = line_.data();
      scanned_size_ = line_.size();
      scanned_from_ = offset_;
      next_nonspace_ = i;
      next_nonspace_column_ = cols;
    }
    std::size_t cols = next_nonspace_column_, i = next_nonspace_;
    indent_ = cols - column_;
    blank_ = i >= line_.size();
  }

  void advance_offset(std::size_t count, bool columns) {
    while (count > 0 && offset_ < line_.size()) {
      char c = line_[offset_];
      if (c == '\t') {
        std::size_t to_tab = 4 - column_ % 4;
        if (columns) {
          partial_tab_ = to_tab > count;
          std::size_t step = std::min(count, to_tab);
          column_ += step;
          if (!partial_tab_) ++offset_;
          count -= step;
        } else {
          partial_tab_ = false;
          column_ += to_tab;
          ++offset_;
          --count;
        }
      } else {
        partial_tab_ = false;
        ++offset_;
        ++column_;
        --count;
      }
    }
  }

  void advance_to_nonspace() {
    offset_ = next_nonspace_;
    column_ = next_nonspace_column_;
    partial_tab_ = false;
  }

  std::uint32_t src_offset(std::size_t line_offset) const { return static_cast<std::uint32_t>(line_start_ + line_offset); }

  // The rest of the line from the current offset as a leaf line.
  MdLine rest_line() const {
    std::uint32_t spaces = 0;
    std::size_t begin = offset_;
    if (partial_tab_) {
      spaces = static_cast<std::uint32_t>(4 - column_ % 4);
      ++begin;
    }
    return MdLine{src_offset(begin), src_offset(line_.size()), line_no_, line_start_, spaces};
  }

  NodeId container_node() const { return stack_.back().node; }

  void add_block(NodeId id) {
    MdOpen& top = stack_.back();
    // Definitions render nothing, so they separate nothing either.
    bool visible = tree_.nodes[id].kind != Kind::definition;
    if (top.pending_blank && visible) {
      if (top.type == MdContainer::item && top.has_content) {
        tree_.nodes[id].parent = top.node;  // set by append_child too
        mark_item_spread(stack_.size() - 1);
      }
      top.pending_blank = false;
    }
    if (visible) top.has_content = true;
    append_child(tree_, top.node, id);
  }

  void mark_item_spread(std::size_t index) {
    tree_.nodes[stack_[index].node].spread = true;
    if (index > 0 && stack_[index - 1].type == MdContainer::list) stack_[index - 1].loose = true;
  }

  // A container ends where the last non-blank line read while it was open ends: every such line
  // belongs to all containers still open after it.
  void note_line_end() {
    if (line_.find_first_not_of(" \t") != std::string_view::npos) last_end_ = here(line_.size());
  }

  // ---------------------------------------------------------------- closing

  void close_top() {
    MdOpen top = stack_.back();
    pop_open();
    Node& n = tree_.nodes[top.node];
    if (last_end_.offset > n.position.start.offset) n.position.end = last_end_;
    if (top.type == MdContainer::list) {
      n.spread = top.loose;
    } else if (top.type == MdContainer::jsx) {
      fail("Expected a closing tag for `<" + std::string(jsx_names_[top.jsx_name]) +
               ">` before the end of the document",
           n.position.start.offset);
      return;
    }
    if (n.position.end.offset < n.position.start.offset) n.position.end = n.position.start;
    // A blank line at the end of a container belongs to the one around it; one inside a block
    // quote ("  >") stays in the quote and separates nothing outside it.
    if (top.pending_blank && !stack_.empty() && top.type != MdContainer::blockquote) stack_.back().pending_blank = true;
  }

  // Closes containers until `keep` remain, the leaf first.
  // Closes containers until `keep` remain, the leaf first. A list left on top has lost its item:
  // it ends too, unless a new item or a blank line follows (`keep_list`).
  void close_to(std::size_t keep, bool keep_list = false) {
    if (keep < stack_.size()) {
      close_leaf();
      while (stack_.size() > keep) close_top();
    }
    if (!keep_list) {
      while (stack_.size() > 1 && stack_.back().type == MdContainer::list) {
        close_leaf();
        close_top();
      }
    }
  }

  void queue_inline(NodeId parent, const std::vector<MdLine>& lines, std::size_t from, std::size_t to,
                    bool trim_last) {
    InlineJob job;
    job.parent = parent;
    job.content_begin = static_cast<std::uint32_t>(content.size());
    job.segments_begin = static_cast<std::uint32_t>(segments.size());
    for (std::size_t i = from; i < to; ++i) {
      const MdLine& l = lines[i];
      std::uint32_t begin = l.begin, end = l.end;
      if (i + 1 == to && trim_last)
        while (end > begin && is_space_or_tab(src_[end - 1])) --end;
      if (i > from) content.push_back('\n');
      segments.push_back({static_cast<std::uint32_t>(content.size() - job.content_begin), begin, l.line, l.line_start});
      content.append(src_.substr(begin, end - begin));
    }
    job.content_end = static_cast<std::uint32_t>(content.size());
    job.segments_end = static_cast<std::uint32_t>(segments.size());
    if (job.content_end > job.content_begin) jobs.push_back(job);
  }

  Point line_point(const MdLine& l, std::uint32_t offset) const {
    return Point{l.line, offset - l.line_start + 1, offset};
  }

  // Reference definitions at the start of the paragraph's lines: returns how many lines they use.
  std::size_t take_definitions() {
    if (!c_.definition || lines_.empty() || src_[lines_[0].begin] != '[') return 0;
    // The paragraph's text: the source itself where its lines follow each other there, the
    // lines joined otherwise.
    bool adjacent = true;
    for (std::size_t i = 0; i < lines_.size() && adjacent; ++i) {
      const MdLine& l = lines_[i];
      adjacent = l.end < src_.size() && src_[l.end] == '\n' &&
                 (i + 1 == lines_.size() || lines_[i + 1].begin == l.end + 1);
    }
    std::string text;
    if (!adjacent) {
      for (const MdLine& l : lines_) {
        text.append(src_.substr(l.begin, l.end - l.begin));
        text.push_back('\n');
      }
    }
    std::string_view s = adjacent ? src_.substr(lines_[0].begin, lines_.back().end + 1 - lines_[0].begin)
                                  : std::string_view(text);
    std::size_t used_lines = 0;
    std::size_t at = 0;
    // The offsets asked for only grow, so the line is found by walking forward from the last one,
    // `line_start` being where the cursor's line starts in `s`.
    std::size_t line_cursor = 0, line_start = 0;
    auto line_of = [&](std::size_t offset) {
      while (line_cursor + 1 < lines_.size()) {
        const std::size_t next = line_start + (lines_[line_cursor].end - lines_[line_cursor].begin) + 1;
        if (next > offset) break;
        line_start = next;
        ++line_cursor;
      }
      return line_cursor;
    };
    auto source_of = [&](std::size_t offset) {
      std::size_t li = line_of(offset);
      const auto column = static_cast<std::uint32_t>(offset - line_start);
      return std::pair<std::size_t, std::uint32_t>(li, lines_[li].begin + column);
    };
    while (at < s.size() && s[at] == '[') {
      std::size_t label_end = 0;
      std::string_view label;
      if (!scan_link_label(s, at, &label_end, &label)) break;
      if (label_end >= s.size() || s[label_end] != ':') break;
      if (label.size() >= 1 && label[0] == '^' && c_.gfm_footnote_definition) break;
      std::size_t j = label_end + 1;
      auto skip = [&](std::size_t i, bool* newline) {
        *newline = false;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || (s[i] == '\n' && !*newline))) {
          if (s[i] == '\n') *newline = true;
          ++i;
        }
        return i;
      };
      bool nl = false;
      j = skip(j, &nl);
      std::size_t dest_end = 0;
      std::string_view dest;
      if (j >= s.size() || s[j] == '\n') break;
      if (!scan_link_destination(s, j, &dest_end, &dest)) {
        if (!(s[j] == '<' && s.substr(j, 2) == "<>")) break;
        dest = {};
        dest_end = j + 2;
      }
      // Destination then an optional title; both must end their line.
      std::size_t after_dest = dest_end;
      std::size_t end = std::string_view::npos;
      std::string_view title;
      bool has_title = false;
      bool space_nl = false;
      std::size_t t = skip(after_dest, &space_nl);
      if (t > after_dest && t < s.size() && (s[t] == '"' || s[t] == '\'' || s[t] == '(')) {
        std::size_t title_end = 0;
        if (scan_link_title(s, t, &title_end, &title, nullptr)) {
          std::size_t k = title_end;
          while (k < s.size() && is_space_or_tab(s[k])) ++k;
          if (k >= s.size() || s[k] == '\n') {
            end = title_end;
            has_title = true;
          }
        }
      }
      if (end == std::string_view::npos) {
        std::size_t k = after_dest;
        while (k < s.size() && is_space_or_tab(s[k])) ++k;
        if (k < s.size() && s[k] != '\n') break;
        end = after_dest;
      }
      std::string id = normalize_label(label);
      if (id.empty()) break;
      NodeId def = new_node(tree_, Kind::definition);
      auto [l0, o0] = source_of(at);
      auto [l1, o1] = source_of(end);
      tree_.nodes[def].position = Position{line_point(lines_[l0], o0), line_point(lines_[l1], o1)};
      Extra& e = tree_.extra_for_update(def);
      e.url = tree_.store(unescape(dest));
      if (has_title) tree_.extra_for_update(def).title = tree_.store(unescape(title));
      tree_.extra_for_update(def).identifier = tree_.store(id);
      tree_.extra_for_update(def).label = tree_.store(label);
      add_block(def);
      definitions.links.insert(id);
      // Continue after the definition's line.
      std::size_t line_end = s.find('\n', end);
      at = line_end + 1;
      used_lines = line_of(at - 1) + 1;
    }
    return used_lines;
  }

  void close_leaf() {
    MdLeaf kind = leaf_;
    if (kind == MdLeaf::none) return;
    leaf_ = MdLeaf::none;
    switch (kind) {
      case MdLeaf::paragraph: finish_paragraph(lines_, 0); break;
      case MdLeaf::fenced:
      case MdLeaf::math: finish_fenced(kind == MdLeaf::math); break;
      case MdLeaf::indented: finish_indented(); break;
      case MdLeaf::html: finish_html(); break;
      case MdLeaf::table:
        table_ = kNoNode;
        break;
      case MdLeaf::none: break;
    }
    lines_.clear();
  }

  void finish_paragraph(std::vector<MdLine>& lines, std::size_t) {
    // A task item's checkbox comes first; definitions may follow it.
    if (take_checkbox(lines[0], lines.size() > 1)) {
      if (lines[0].begin == lines[0].end) lines.erase(lines.begin());
    }
    if (lines.empty()) return;
    std::size_t used = take_definitions();
    if (used >= lines.size()) return;
    NodeId p = new_node(tree_, Kind::paragraph);
    std::size_t first = used;
    const MdLine& a = lines[first];
    const MdLine& z = lines.back();
    std::uint32_t end = z.end;
    while (end > z.begin && is_space_or_tab(src_[end - 1])) --end;
    tree_.nodes[p].position = Position{line_point(a, a.begin), line_point(z, end)};
    add_block(p);
    queue_inline(p, lines, first, lines.size(), true);
  }

  // `[ ]` or `[x]` and white space at the start of an item's first paragraph line: marks the
  // item and moves the line's start past it.
  bool take_checkbox(MdLine& l, bool more_lines) {
    MdOpen& top = stack_.back();
    if (!c_.gfm_task_list_item || top.type != MdContainer::item || tree_.nodes[top.node].first_child != kNoNode)
      return false;
    std::string_view t = src_.substr(l.begin, l.end - l.begin);
    if (!(t.size() >= 4 && t[0] == '[' && (t[1] == ' ' || t[1] == 'x' || t[1] == 'X') && t[2] == ']' &&
          is_space_or_tab(t[3])))
      return false;
    std::size_t k = 4;
    while (k < t.size() && is_space_or_tab(t[k])) ++k;
    if (k >= t.size() && !more_lines) return false;
    Node& item = tree_.nodes[top.node];
    item.has_checked = true;
    item.checked = t[1] != ' ';
    l.begin += static_cast<std::uint32_t>(k);
    return true;
  }

  void store_lines_value(NodeId id, std::size_t from, std::size_t to) {
    std::string value;
    for (std::size_t i = from; i < to; ++i) {
      const MdLine& l = lines_[i];
      value.append(l.spaces, ' ');
      value.append(src_.substr(l.begin, l.end - l.begin));
      if (i + 1 < to) value.push_back('\n');
    }
    tree_.nodes[id].value = tree_.store(value);
  }

  void finish_fenced(bool math) {
    NodeId id = new_node(tree_, math ? Kind::math : Kind::code);
    std::string info = unescape(info_);
    // Trim the info string.
    std::size_t a = info.find_first_not_of(" \t");
    info = a == std::string::npos ? std::string() : info.substr(a, info.find_last_not_of(" \t") - a + 1);
    if (!info.empty()) {
      Extra& e = tree_.extra_for_update(id);
      if (math) {
        e.meta = tree_.store(info);
      } else {
        std::size_t sp = info.find_first_of(" \t");
        e.lang = tree_.store(info.substr(0, sp));
        if (sp != std::string::npos) {
          std::size_t m = info.find_first_not_of(" \t", sp);
          tree_.extra_for_update(id).meta = tree_.store(info.substr(m));
        }
      }
    }
    store_lines_value(id, 0, lines_.size());
    tree_.nodes[id].position = Position{leaf_start_, leaf_end_};
    add_block(id);
  }

  void finish_indented() {
    std::size_t to = lines_.size();
    // Trailing lines holding only white space are not part of the block.
    while (to > 0) {
      const MdLine& l = lines_[to - 1];
      if (src_.substr(l.begin, l.end - l.begin).find_first_not_of(" \t") != std::string_view::npos) break;
      --to;
    }
    if (to == 0) return;
    NodeId id = new_node(tree_, Kind::code);
    store_lines_value(id, 0, to);
    const MdLine& z = lines_[to - 1];
    tree_.nodes[id].position = Position{leaf_start_, line_point(z, z.end)};
    add_block(id);
  }

  void finish_html() {
    std::size_t to = lines_.size();
    // Blank lines an unclosed block ran over at the end of its container are not part of it.
    while (to > 1) {
      const MdLine& l = lines_[to - 1];
      if (src_.substr(l.begin, l.end - l.begin).find_first_not_of(" \t") != std::string_view::npos) break;
      --to;
    }
    NodeId id = new_node(tree_, Kind::html);
    store_lines_value(id, 0, to);
    const MdLine& z = lines_[to - 1];
    tree_.nodes[id].position = Position{leaf_start_, line_point(z, z.end)};
    add_block(id);
  }

  // ---------------------------------------------------------------- starts

  std::size_t frontmatter() {
    std::string_view fence = src_.substr(0, 3);
    Kind kind;
    if (fence == "---") {
      kind = Kind::yaml;
    } else if (fence == "+++") {
      kind = Kind::toml;
    } else {
      return 0;
    }
    auto line_end = [&](std::size_t from) {
      std::size_t e = src_.find('\n', from);
      return e == std::string_view::npos ? src_.size() : e;
    };
    auto is_fence = [&](std::size_t from, std::size_t to) {
      std::string_view l = src_.substr(from, to - from);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (l.substr(0, 3) != fence) return false;
      return l.substr(3).find_first_not_of(" \t") == std::string_view::npos;
    };
    std::size_t first_end = line_end(0);
    if (!is_fence(0, first_end) || first_end >= src_.size()) return 0;
    std::size_t pos = first_end + 1;
    std::uint32_t lines = 1;
    while (pos <= src_.size()) {
      std::size_t e = line_end(pos);
      ++lines;
      if (is_fence(pos, e)) {
        NodeId id = new_node(tree_, kind);
        std::size_t value_end = pos > first_end + 1 ? pos - 1 : pos;
        if (value_end > first_end + 1 && src_[value_end - 1] == '\r') --value_end;
        tree_.nodes[id].value = tree_.store(src_.substr(first_end + 1, value_end - (first_end + 1)));
        std::size_t fence_end = e;
        if (fence_end > pos && src_[fence_end - 1] == '\r') --fence_end;
        tree_.nodes[id].position = Position{Point{1, 1, 0}, Point{lines, static_cast<std::uint32_t>(fence_end - pos + 1),
                                                                  static_cast<std::uint32_t>(fence_end)}};
        add_block(id);
        line_no_ = lines + 1;
        return e >= src_.size() ? src_.size() : e + 1;
      }
      if (e >= src_.size()) break;
      pos = e + 1;
    }
    return 0;
  }

  // Whether the line from `i` on is a thematic break. Nested list markers ask once per level on
  // one line, so each of the three characters' answer is read from one scan of the line: the
  // rest from `i` qualifies when no other character follows it and it holds three of `c`.
  struct MdBreakScan {
    std::size_t last_other = 0;  // one past the last character neither `c` nor white space
    std::size_t third_last = 0;  // one past the third `c` from the end; 0 when fewer
  };
  MdBreakScan break_scans_[3];
  unsigned break_scanned_ = 0;  // bit per character, cleared per line

  bool thematic_break_at(std::size_t i) {
    char c = line_[i];
    int which = c == '*' ? 0 : c == '-' ? 1 : c == '_' ? 2 : -1;
    if (which < 0) return false;
    MdBreakScan& scan = break_scans_[which];
    if (!(break_scanned_ & (1u << which))) {
      break_scanned_ |= 1u << which;
      scan = {};
      int seen = 0;
      for (std::size_t j = line_.size(); j > 0; --j) {
        char d = line_[j - 1];
        if (d == c) {
          if (++seen == 3) scan.third_last = j;
        } else if (!is_space_or_tab(d)) {
          scan.last_other = j;
          break;
        }
      }
    }
    return i >= scan.last_other && scan.third_last > i;
  }

  // A setext underline: its depth, or 0.
  int setext_at(std::size_t i) const {
    char c = line_[i];
    if (c != '=' && c != '-') return 0;
    std::size_t j = i;
    while (j < line_.size() && line_[j] == c) ++j;
    while (j < line_.size() && is_space_or_tab(line_[j])) ++j;
    if (j < line_.size()) return 0;
    return c == '=' ? 1 : 2;
  }

  // One of the seven kinds of HTML block starting at `i`, or 0.
  int html_start_at(std::size_t i, bool in_paragraph) const {
    std::string_view s = line_.substr(i);
    if (s.size() < 2 || s[0] != '<') return 0;
    auto name_then = [&](std::string_view name, std::size_t at) {
      if (s.size() < at + name.size() || !equals_ignoring_case(s.substr(at, name.size()), name)) return false;
      std::size_t k = at + name.size();
      return k == s.size() || s[k] == ' ' || s[k] == '\t' || s[k] == '>';
    };
    for (std::string_view n : {"pre", "script", "style", "textarea"})
      if (name_then(n, 1)) return 1;
    if (s.substr(0, 4) == "<!--") return 2;
    if (s.substr(0, 2) == "<?") return 3;
    if (s.substr(0, 9) == "<![CDATA[") return 5;
    if (s.size() >= 3 && s[1] == '!' && is_ascii_alpha(s[2])) return 4;
    std::size_t at = s[1] == '/' ? 2 : 1;
    std::size_t k = at;
    while (k < s.size() && is_ascii_alnum(s[k])) ++k;
    std::string_view name = s.substr(at, k - at);
    static constexpr std::string_view kBlockNames[] = {
        "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
        "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
        "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
        "optgroup", "option", "p", "param", "search", "section", "summary", "table", "tbody", "td", "tfoot",
        "th", "thead", "title", "tr", "track", "ul"};
    if (!name.empty()) {
      bool ends = k == s.size() || s[k] == ' ' || s[k] == '\t' || s[k] == '>' || s.substr(k, 2) == "/>";
      if (ends)
        for (std::string_view b : kBlockNames)
          if (equals_ignoring_case(b, name)) return 6;
    }
    if (in_paragraph) return 0;
    std::size_t len = scan_open_or_closing_tag(s, 0);
    if (len == 0) return 0;
    // Not one of the first kind's names.
    if (at == 1) {
      for (std::string_view n : {"pre", "script", "style", "textarea"})
        if (equals_ignoring_case(name, n)) return 0;
    }
    if (s.substr(len).find_first_not_of(" \t") != std::string_view::npos) return 0;
    return 7;
  }

  bool html_ends(int kind, std::string_view s) const {
    auto contains_ci = [&](std::string_view needle) {
      if (s.size() < needle.size()) return false;
      for (std::size_t i = 0; i + needle.size() <= s.size(); ++i) {
        if (s[i] == '<' && equals_ignoring_case(s.substr(i, needle.size()), needle)) return true;
      }
      return false;
    };
    switch (kind) {
      case 1:
        return contains_ci("</pre>") || contains_ci("</script>") || contains_ci("</style>") || contains_ci("</textarea>");
      case 2: return s.find("-->") != std::string_view::npos;
      case 3: return s.find("?>") != std::string_view::npos;
      case 4: return s.find('>') != std::string_view::npos;
      case 5: return s.find("]]>") != std::string_view::npos;
      default: return false;
    }
  }

  struct MdListMarker {
    bool ordered;
    char marker;
    std::uint32_t start;
    std::size_t width;  // marker length
  };

  bool list_marker_at(std::size_t i, MdListMarker* m) const {
    char c = line_[i];
    if (c == '-' || c == '+' || c == '*') {
      if (i + 1 < line_.size() && !is_space_or_tab(line_[i + 1])) return false;
      *m = {false, c, 0, 1};
      return true;
    }
    std::size_t j = i;
    std::uint32_t value = 0;
    while (j < line_.size() && j - i < 9 && is_ascii_digit(line_[j])) value = value * 10 + static_cast<std::uint32_t>(line_[j++] - '0');
    if (j == i || j >= line_.size() || (line_[j] != '.' && line_[j] != ')')) return false;
    if (j + 1 < line_.size() && !is_space_or_tab(line_[j + 1])) return false;
    *m = {true, line_[j], value, j + 1 - i};
    return true;
  }

  // The cells of a table row in [begin, end) of the line: trims an outer pipe on each side and
  // splits at unescaped pipes.
  void split_row(std::size_t begin, std::size_t end, std::vector<std::pair<std::size_t, std::size_t>>* cells) const {
    cells->clear();
    while (begin < end && is_space_or_tab(line_[begin])) ++begin;
    while (end > begin && is_space_or_tab(line_[end - 1])) --end;
    if (begin < end && line_[begin] == '|') ++begin;
    if (end > begin && line_[end - 1] == '|' && !(end - 1 > begin && line_[end - 2] == '\\')) --end;
    std::size_t cell = begin;
    for (std::size_t i = begin; i < end; ++i) {
      if (line_[i] == '\\' && i + 1 < end) {
        ++i;
      } else if (line_[i] == '|') {
        cells->push_back({cell, i});
        cell = i + 1;
      }
    }
    cells->push_back({cell, end});
  }

  bool delimiter_row(std::size_t begin, std::vector<Align>* aligns) const {
    std::size_t end = line_.size();
    bool pipe = line_.substr(begin).find('|') != std::string_view::npos;
    std::vector<std::pair<std::size_t, std::size_t>>& cells = cells_;
    split_row(begin, end, &cells);
    aligns->clear();
    for (auto [a, b] : cells) {
      while (a < b && is_space_or_tab(line_[a])) ++a;
      while (b > a && is_space_or_tab(line_[b - 1])) --b;
      if (a == b) return false;
      bool left = line_[a] == ':', right = line_[b - 1] == ':';
      std::size_t x = a + (left ? 1 : 0), y = b - (right ? 1 : 0);
      if (x >= y) return false;
      for (std::size_t k = x; k < y; ++k)
        if (line_[k] != '-') return false;
      aligns->push_back(left && right ? Align::center : left ? Align::left : right ? Align::right : Align::none);
    }
    return pipe || aligns->size() > 1;
  }

  // Queues one table row's cells from the current line [begin, end).
  void add_row(NodeId table, std::size_t begin, std::size_t columns) {
    std::vector<std::pair<std::size_t, std::size_t>>& cells = cells_;
    split_row(begin, line_.size(), &cells);
    NodeId row = new_node(tree_, Kind::tableRow);
    std::size_t rb = begin;
    while (rb < line_.size() && is_space_or_tab(line_[rb])) ++rb;
    std::size_t re = line_.size();
    while (re > rb && is_space_or_tab(line_[re - 1])) --re;
    tree_.nodes[row].position = Position{here(rb), here(re)};
    append_child(tree_, table, row);
    std::size_t count = std::min(columns, cells.size());
    for (std::size_t k = 0; k < count; ++k) {
      auto [a, b] = cells[k];
      // The cell spans its pipes: from the pipe before to the pipe after where there is one.
      std::size_t ca = a > 0 && line_[a - 1] == '|' ? a - 1 : a;
      std::size_t cb = b < line_.size() && line_[b] == '|' ? b + 1 : b;
      if (k == 0 && ca > rb) ca = rb;
      NodeId cell = new_node(tree_, Kind::tableCell);
      tree_.nodes[cell].position = Position{here(ca), here(cb)};
      append_child(tree_, row, cell);
      while (a < b && is_space_or_tab(line_[a])) ++a;
      while (b > a && is_space_or_tab(line_[b - 1])) --b;
      if (a == b) continue;
      // Escaped pipes lose their backslash, also inside code.
      InlineJob job;
      job.parent = cell;
      job.content_begin = static_cast<std::uint32_t>(content.size());
      job.segments_begin = static_cast<std::uint32_t>(segments.size());
      std::size_t piece = a;
      for (std::size_t i = a; i < b; ++i) {
        if (line_[i] == '\\' && i + 1 < b && line_[i + 1] == '|') {
          segments.push_back({static_cast<std::uint32_t>(content.size() - job.content_begin), src_offset(piece), line_no_, line_start_});
          content.append(line_.substr(piece, i - piece));
          piece = i + 1;
          ++i;
        }
      }
      segments.push_back({static_cast<std::uint32_t>(content.size() - job.content_begin), src_offset(piece), line_no_, line_start_});
      content.append(line_.substr(piece, b - piece));
      job.content_end = static_cast<std::uint32_t>(content.size());
      job.segments_end = static_cast<std::uint32_t>(segments.size());
      jobs.push_back(job);
    }
    tree_.nodes[table].position.end = here(re);
  }

  // The header row (the paragraph's last line) and the delimiter row on this line make a table.
  bool try_table(std::size_t delimiter_begin) {
    std::vector<Align> aligns;
    if (!delimiter_row(delimiter_begin, &aligns)) return false;
    // The header must be the paragraph's last line and have as many cells.
    MdLine header = lines_.back();
    bool checkbox = false;
    if (lines_.size() == 1) {
      // A task item's checkbox stays out of the header.
      MdLine probe = header;
      MdOpen& top = stack_.back();
      std::string_view t = src_.substr(probe.begin, probe.end - probe.begin);
      checkbox = c_.gfm_task_list_item && top.type == MdContainer::item &&
                 tree_.nodes[top.node].first_child == kNoNode && t.size() > 4 && t[0] == '[' && t[2] == ']' &&
                 (t[1] == ' ' || t[1] == 'x' || t[1] == 'X') && is_space_or_tab(t[3]);
      if (checkbox) {
        std::size_t k = 4;
        while (k < t.size() && is_space_or_tab(t[k])) ++k;
        header.begin += static_cast<std::uint32_t>(k);
      }
    }
    std::string_view saved_line = line_;
    std::uint32_t saved_start = line_start_, saved_no = line_no_;
    line_ = src_.substr(header.line_start, header.end - header.line_start);
    std::vector<std::pair<std::size_t, std::size_t>>& cells = cells_;
    split_row(header.begin - header.line_start, line_.size(), &cells);
    line_ = saved_line;
    if (cells.size() != aligns.size()) return false;
    if (checkbox) take_checkbox(lines_.back(), true);
    // Definitions and the lines before the header stay a paragraph.
    std::vector<MdLine> before(lines_.begin(), lines_.end() - 1);
    lines_.swap(before);
    std::size_t used = lines_.empty() ? 0 : take_definitions();
    if (used < lines_.size()) finish_paragraph_rest(used);
    lines_.clear();
    leaf_ = MdLeaf::none;
    NodeId table = new_node(tree_, Kind::table);
    Extra& e = tree_.extra_for_update(table);
    e.align_begin = static_cast<std::uint32_t>(tree_.aligns.size());
    e.align_count = static_cast<std::uint32_t>(aligns.size());
    tree_.aligns.insert(tree_.aligns.end(), aligns.begin(), aligns.end());
    std::size_t hb = header.begin - header.line_start;
    tree_.nodes[table].position.start = Point{header.line, static_cast<std::uint32_t>(hb + 1), header.begin};
    add_block(table);
    // The header row comes from the earlier line.
    line_ = src_.substr(header.line_start, header.end - header.line_start);
    line_start_ = header.line_start;
    line_no_ = header.line;
    add_row(table, hb, aligns.size());
    line_ = saved_line;
    line_start_ = saved_start;
    line_no_ = saved_no;
    std::size_t de = line_.size();
    while (de > 0 && is_space_or_tab(line_[de - 1])) --de;
    tree_.nodes[table].position.end = here(de);
    leaf_ = MdLeaf::table;
    table_ = table;
    table_columns_ = aligns.size();
    return true;
  }

  void finish_paragraph_rest(std::size_t used) {
    std::vector<MdLine> rest(lines_.begin() + static_cast<std::ptrdiff_t>(used), lines_.end());
    // The definitions were taken already; the rest reads as a paragraph without a second pass.
    NodeId p = new_node(tree_, Kind::paragraph);
    const MdLine& a = rest.front();
    const MdLine& z = rest.back();
    std::uint32_t end = z.end;
    while (end > z.begin && is_space_or_tab(src_[end - 1])) --end;
    tree_.nodes[p].position = Position{line_point(a, a.begin), line_point(z, end)};
    add_block(p);
    queue_inline(p, rest, 0, rest.size(), true);
  }

  void open_container(MdContainer type, NodeId node, Point start) {
    tree_.nodes[node].position = Position{start, start};
    add_block(node);
    MdOpen o{type};
    o.node = node;
    o.start_line = line_no_;
    push_open(o);
  }

  // ---------------------------------------------------------------- MDX flow

  // Reads a line of JSX tags and expressions; returns true when the whole line (and what the
  // constructs span) is made of them.
  bool mdx_flow(std::size_t i, std::size_t keep) {
    std::size_t abs = src_offset(i);
    // First pass: the constructs must run to the end of a line with only white space after.
    std::size_t k = abs;
    struct Piece {
      bool expression;
      std::size_t begin, end;
      JsxTag tag;
    };
    std::vector<Piece> pieces;
    for (;;) {
      if (k < src_.size() && src_[k] == '<' && c_.mdx_jsx_flow) {
        JsxTag tag;
        std::string message;
        JsxScan r = scan_jsx_tag(src_, k, &tag, &message);
        if (r == JsxScan::none) return false;
        if (r == JsxScan::error) {
          fail(message, static_cast<std::uint32_t>(tag.end));
          return true;
        }
        pieces.push_back({false, k, tag.end, std::move(tag)});
        k = pieces.back().end;
      } else if (k < src_.size() && src_[k] == '{' && c_.mdx_expression_flow) {
        std::size_t end = scan_expression(src_, k);
        if (end == std::string_view::npos) {
          fail("Unexpected end of file in expression, expected a corresponding closing brace for `{`",
               static_cast<std::uint32_t>(k));
          return true;
        }
        pieces.push_back({true, k, end, {}});
        k = end;
      } else {
        return false;
      }
      while (k < src_.size() && is_space_or_tab(src_[k])) ++k;
      if (k >= src_.size() || src_[k] == '\n' || src_[k] == '\r') break;
    }
    // A construct running over lines needs no container prefixes on them.
    std::size_t line_end = src_offset(line_.size());
    if (k > line_end && stack_.size() > 1) {
      for (const MdOpen& o : stack_)
        if (o.type != MdContainer::document && o.type != MdContainer::jsx) return false;
    }
    close_to(keep);
    close_leaf();
    for (Piece& p : pieces) {
      Point start = point_at(static_cast<std::uint32_t>(p.begin));
      Point end = point_at(static_cast<std::uint32_t>(p.end));
      if (p.expression) {
        NodeId id = new_node(tree_, Kind::mdxFlowExpression);
        tree_.nodes[id].value = tree_.store(src_.substr(p.begin + 1, p.end - p.begin - 2));
        tree_.nodes[id].position = Position{start, end};
        add_block(id);
        continue;
      }
      JsxTag& tag = p.tag;
      if (tag.closing) {
        std::string_view name = tag.fragment ? std::string_view() : tag.name;
        std::size_t at = stack_.size();
        while (at > 1 && stack_[at - 1].type != MdContainer::jsx) --at;
        if (at <= 1) {
          fail("Unexpected closing tag `</" + std::string(name) + ">`, expected an open tag first",
               static_cast<std::uint32_t>(p.begin));
          return true;
        }
        if (jsx_names_[stack_[at - 1].jsx_name] != name) {
          fail("Unexpected closing tag `</" + std::string(name) + ">`, expected a closing tag for `<" +
                   std::string(jsx_names_[stack_[at - 1].jsx_name]) + ">`",
               static_cast<std::uint32_t>(p.begin));
          return true;
        }
        close_to(at);
        --jsx_depth_;
        NodeId el = stack_.back().node;
        MdOpen top = stack_.back();
        pop_open();
        if (top.pending_blank && !stack_.empty()) stack_.back().pending_blank = true;
        tree_.nodes[el].position.end = end;
        continue;
      }
      NodeId id = new_node(tree_, Kind::mdxJsxFlowElement);
      Extra& e = tree_.extra_for_update(id);
      if (!tag.fragment) e.name = tree_.store(tag.name);
      std::uint32_t begin = static_cast<std::uint32_t>(tree_.attributes.size());
      for (const auto& a : tag.attributes) {
        Attribute attr;
        attr.kind = a.kind;
        if (!a.name.empty()) attr.name = tree_.store(a.name);
        attr.value = tree_.store(a.value);
        tree_.attributes.push_back(attr);
      }
      Extra& e2 = tree_.extra_for_update(id);
      e2.attributes_begin = begin;
      e2.attributes_count = static_cast<std::uint32_t>(tree_.attributes.size()) - begin;
      tree_.nodes[id].position = Position{start, end};
      add_block(id);
      if (!tag.self_closing) {
        if (++jsx_depth_ > kMaxJsxDepth) {
          fail("MDX elements nested deeper than 256 levels", static_cast<std::uint32_t>(p.begin));
          return true;
        }
        MdOpen o{MdContainer::jsx};
        o.node = id;
        o.jsx_name = static_cast<std::uint32_t>(jsx_names_.size());
        jsx_names_.push_back(tag.fragment ? std::string_view() : tag.name);
        push_open(o);
      }
    }
    if (k > line_end) skip_to_ = k;
    return true;
  }

  // ---------------------------------------------------------------- lines

  void process_line() {
    offset_ = 0;
    column_ = 0;
    partial_tab_ = false;
    break_scanned_ = 0;
    // 1. Continue the open containers.
    std::size_t matched = 1;
    if (stack_.size() > 2 && line_.find_first_not_of(" \t") == std::string_view::npos) {
      // A blank line: every container matches it up to the first block quote, except an item on
      // top that began with a blank line and holds nothing yet; the first item reads to its end.
      matched = quote_levels_.empty() ? stack_.size() : quote_levels_.front();
      if (matched == stack_.size()) {
        const MdOpen& top = stack_.back();
        if (top.type == MdContainer::item && top.item_blank_start && tree_.nodes[top.node].first_child == kNoNode &&
            leaf_ == MdLeaf::none)
          --matched;
      }
      find_next_nonspace();
      if (!item_levels_.empty() && item_levels_.front() < matched) advance_to_nonspace();
    }
    for (; matched < stack_.size(); ++matched) {
      MdOpen& o = stack_[matched];
      find_next_nonspace();
      bool ok = false;
      switch (o.type) {
        case MdContainer::blockquote:
          if (indent_ <= 3 && next_nonspace_ < line_.size() && line_[next_nonspace_] == '>') {
            advance_to_nonspace();
            advance_offset(1, false);
            if (offset_ < line_.size() && is_space_or_tab(line_[offset_])) advance_offset(1, true);
            ok = true;
          }
          break;
        case MdContainer::list: ok = true; break;
        case MdContainer::item:
          if (blank_) {
            // An item may begin with at most one blank line.
            ok = !(o.item_blank_start && tree_.nodes[o.node].first_child == kNoNode && leaf_ == MdLeaf::none &&
                   matched + 1 == stack_.size());
            if (ok) advance_to_nonspace();
          } else if (indent_ >= o.indent) {
            advance_offset(o.indent, true);
            ok = true;
          }
          break;
        case MdContainer::footnote:
          if (blank_) {
            ok = true;
          } else if (indent_ >= 4) {
            advance_offset(4, true);
            ok = true;
          }
          break;
        case MdContainer::jsx: ok = true; break;
        case MdContainer::document: ok = true; break;
      }
      if (!ok) break;
    }
    bool all_matched = matched == stack_.size();
    find_next_nonspace();

    // 2. Leaves that take raw lines.
    if (all_matched && (leaf_ == MdLeaf::fenced || leaf_ == MdLeaf::math)) {
      if (indent_ <= 3 && next_nonspace_ < line_.size() && line_[next_nonspace_] == fence_char_) {
        std::size_t j = next_nonspace_;
        while (j < line_.size() && line_[j] == fence_char_) ++j;
        if (j - next_nonspace_ >= fence_length_ && line_.substr(j).find_first_not_of(" \t") == std::string_view::npos) {
          leaf_end_ = here(line_.size());
          close_leaf();
          return;
        }
      }
      // Up to the fence's indentation is removed.
      std::size_t remove = std::min(fence_indent_, indent_);
      advance_offset(remove, true);
      lines_.push_back(rest_line());
      // Blank lines at the end of an open fence belong to it but do not stretch its range past
      // its containers'.
      if (!blank_) leaf_end_ = here(line_.size());
      return;
    }
    if (all_matched && leaf_ == MdLeaf::html) {
      if (blank_ && html_kind_ >= 6) {
        close_leaf();
        stack_.back().pending_blank = true;
        return;
      }
      lines_.push_back(rest_line());
      if (html_ends(html_kind_, line_.substr(offset_))) close_leaf();
      return;
    }
    if (all_matched && leaf_ == MdLeaf::indented) {
      if (indent_ >= 4) {
        advance_offset(4, true);
        lines_.push_back(rest_line());
        return;
      }
      if (blank_) {
        advance_to_nonspace();
        offset_ = std::min(offset_, line_.size());
        // Keep what is left beyond four columns of a white-space line.
        MdLine l = rest_line();
        lines_.push_back(l);
        return;
      }
    }

    // 3. New block starts.
    bool paragraph_open = leaf_ == MdLeaf::paragraph;
    bool started = false;
    std::size_t keep = matched;  // containers that survive
    for (;;) {
      find_next_nonspace();
      bool in_paragraph = paragraph_open && !started;
      bool lazy_possible = in_paragraph;
      if (blank_) break;
      if (indent_ >= 4) {
        if (in_paragraph || !c_.code_indented || started_leaf_blocks()) break;
        close_to(keep);
        advance_offset(4, true);
        leaf_ = MdLeaf::indented;
        lines_.clear();
        lines_.push_back(rest_line());
        leaf_start_ = here(offset_);
        return;
      }
      (void)lazy_possible;
      char c = line_[next_nonspace_];
      std::size_t i = next_nonspace_;
      if (c == '>' && c_.block_quote) {
        close_to(keep);
        close_leaf();
        advance_to_nonspace();
        Point start = here(offset_);
        advance_offset(1, false);
        if (offset_ < line_.size() && is_space_or_tab(line_[offset_])) advance_offset(1, true);
        open_container(MdContainer::blockquote, new_node(tree_, Kind::blockquote), start);
        keep = stack_.size();
        started = true;
        continue;
      }
      if (c == '#' && c_.heading_atx) {
        std::size_t j = i;
        while (j < line_.size() && line_[j] == '#' && j - i < 7) ++j;
        std::size_t level = j - i;
        if (level <= 6 && (j == line_.size() || is_space_or_tab(line_[j]))) {
          close_to(keep);
          if (paragraph_open && !started && keep == stack_.size()) close_leaf();
          close_leaf();
          atx_heading(i, level);
          return;
        }
      }
      if ((c == '`' || c == '~') && c_.code_fenced) {
        std::size_t j = i;
        while (j < line_.size() && line_[j] == c) ++j;
        std::string_view info = line_.substr(j);
        if (j - i >= 3 && !(c == '`' && info.find('`') != std::string_view::npos)) {
          close_to(keep);
          close_leaf();
          open_fence(MdLeaf::fenced, c, j - i, info);
          return;
        }
      }
      if (c == '$' && c_.math_flow) {
        std::size_t j = i;
        while (j < line_.size() && line_[j] == '$') ++j;
        std::string_view info = line_.substr(j);
        if (j - i >= 2 && info.find('$') == std::string_view::npos) {
          close_to(keep);
          close_leaf();
          open_fence(MdLeaf::math, '$', j - i, info);
          return;
        }
      }
      if (c == '<' && (c_.mdx_jsx_flow)) {
        if (mdx_flow(i, keep)) return;
        if (failed_) return;
      } else if (c == '{' && c_.mdx_expression_flow) {
        if (mdx_flow(i, keep)) return;
        if (failed_) return;
      } else if (c == '<' && c_.html_flow) {
        int kind = html_start_at(i, in_paragraph && all_matched);
        if (kind == 7 && in_paragraph) kind = 0;
        if (kind) {
          close_to(keep);
          close_leaf();
          leaf_ = MdLeaf::html;
          html_kind_ = kind;
          lines_.clear();
          leaf_start_ = here(offset_);
          lines_.push_back(rest_line());
          if (html_ends(kind, line_.substr(i))) close_leaf();
          return;
        }
      }
      if (in_paragraph && all_matched && c_.heading_setext && keep == stack_.size()) {
        int depth = setext_at(i);
        if (depth) {
          if (setext_heading(depth)) return;
        }
      }
      if (c_.thematic_break && thematic_break_at(i)) {
        close_to(keep);
        close_leaf();
        NodeId id = new_node(tree_, Kind::thematicBreak);
        std::size_t e = line_.size();
        while (e > i && is_space_or_tab(line_[e - 1])) --e;
        tree_.nodes[id].position = Position{here(i), here(e)};
        add_block(id);
        return;
      }
      if (c == '[' && c_.gfm_footnote_definition && i + 1 < line_.size() && line_[i + 1] == '^') {
        std::size_t end = 0;
        std::string_view label;
        if (scan_link_label(line_, i, &end, &label) && end < line_.size() && line_[end] == ':' && label.size() > 1 &&
            label.find_first_of(" \t") == std::string_view::npos) {
          close_to(keep);
          close_leaf();
          Point start = here(i);
          NodeId id = new_node(tree_, Kind::footnoteDefinition);
          std::string_view raw = label.substr(1);
          std::string ident = normalize_label(raw);
          Extra& e = tree_.extra_for_update(id);
          e.identifier = tree_.store(ident);
          tree_.extra_for_update(id).label = tree_.store(raw);
          definitions.footnotes.insert(ident);
          open_container(MdContainer::footnote, id, start);
          tree_.nodes[id].position.end = here(end + 1);
          offset_ = end + 1;
          column_ = end + 1;  // approximate: tabs before the label are rare here
          partial_tab_ = false;
          keep = stack_.size();
          started = true;
          continue;
        }
      }
      MdListMarker m;
      if (c_.list && list_marker_at(i, &m)) {
        // Content after the marker: 1 to 4 columns of space, or one when more or none.
        std::size_t marker_end = i + m.width;
        std::size_t saved_offset = offset_, saved_column = column_;
        bool saved_partial = partial_tab_;
        advance_to_nonspace();
        advance_offset(m.width, true);
        std::size_t col_after_marker = column_;
        std::size_t off_after_marker = offset_;
        bool partial_after_marker = partial_tab_;
        // Count spaces after the marker.
        std::size_t spaces = 0;
        while (offset_ < line_.size() && is_space_or_tab(line_[offset_]) && spaces < 5) {
          std::size_t before = column_;
          advance_offset(1, true);
          spaces += column_ - before;
        }
        bool rest_blank = offset_ >= line_.size() ||
                          line_.substr(offset_).find_first_not_of(" \t") == std::string_view::npos;
        // Only a list's first item is held back by an open paragraph of the same container.
        bool interrupts = in_paragraph && all_matched;
        bool allowed = !(interrupts && (rest_blank || (m.ordered && m.start != 1)));
        if (allowed) {
          if (spaces >= 5 || spaces < 1 || rest_blank) {
            offset_ = off_after_marker;
            column_ = col_after_marker;
            partial_tab_ = partial_after_marker;
            if (offset_ < line_.size() && is_space_or_tab(line_[offset_])) advance_offset(1, true);
            spaces = 1;
          }
          // The item's content column, counted from where the container prefixes ended.
          std::size_t content_indent = rest_blank ? col_after_marker + 1 - saved_column : column_ - saved_column;
          (void)marker_end;
          open_item(keep, m, i, content_indent, rest_blank);
          keep = stack_.size();
          started = true;
          continue;
        }
        offset_ = saved_offset;
        column_ = saved_column;
        partial_tab_ = saved_partial;
      }
      if (c_.gfm_table && leaf_ == MdLeaf::paragraph && all_matched && !started && keep == stack_.size() &&
          (c == '|' || c == ':' || c == '-')) {
        if (try_table(i)) {
          return;
        }
      }
      break;
    }

    // 4. The rest of the line.
    find_next_nonspace();
    if (!started && leaf_ == MdLeaf::paragraph && !blank_ && (!all_matched || keep < stack_.size())) {
      // Lazy continuation.
      advance_to_nonspace();
      lines_.push_back(rest_line());
      return;
    }
    if (!started && leaf_ == MdLeaf::table && !blank_ && all_matched) {
      add_row(table_, offset_, table_columns_);
      return;
    }
    close_to(keep, blank_);
    if (blank_) {
      if (leaf_ == MdLeaf::paragraph || leaf_ == MdLeaf::table) close_leaf();
      if (leaf_ == MdLeaf::indented) {
        advance_to_nonspace();
        lines_.push_back(rest_line());
        return;
      }
      MdOpen& top = stack_.back();
      // A blank line straight after an empty item's marker does not separate anything.
      bool fresh_item = top.type == MdContainer::item && tree_.nodes[top.node].first_child == kNoNode &&
                        top.start_line == line_no_;
      if (!fresh_item) top.pending_blank = true;
      return;
    }
    if (leaf_ == MdLeaf::paragraph) {
      advance_to_nonspace();
      lines_.push_back(rest_line());
      return;
    }
    close_leaf();
    advance_to_nonspace();
    leaf_ = MdLeaf::paragraph;
    lines_.clear();
    lines_.push_back(rest_line());
  }

  bool started_leaf_blocks() const { return false; }

  void open_item(std::size_t keep, const MdListMarker& m, std::size_t marker_at, std::size_t content_indent,
                 bool rest_blank) {
    close_to(keep, true);
    close_leaf();
    MdOpen* top = &stack_.back();
    bool same_list = top->type == MdContainer::list && top->marker == m.marker && top->ordered == m.ordered;
    if (top->type == MdContainer::list && !same_list) {
      close_top();
      top = &stack_.back();
    }
    Point start = here(marker_at);
    if (!same_list) {
      NodeId list = new_node(tree_, Kind::list);
      tree_.nodes[list].ordered = m.ordered;
      if (m.ordered) tree_.extra_for_update(list).align_begin = m.start;  // read by Tree::list_start
      open_container(MdContainer::list, list, start);
      stack_.back().marker = m.marker;
      stack_.back().ordered = m.ordered;
    } else if (stack_.back().pending_blank) {
      // A blank line between two items.
      stack_.back().loose = true;
    }
    stack_.back().pending_blank = false;
    NodeId item = new_node(tree_, Kind::listItem);
    tree_.nodes[item].position = Position{start, here(marker_at + m.width)};
    append_child(tree_, stack_.back().node, item);
    MdOpen o{MdContainer::item};
    o.node = item;
    o.indent = static_cast<std::uint32_t>(content_indent);
    o.start_line = line_no_;
    o.item_blank_start = rest_blank;
    push_open(o);
    tree_.nodes[stack_[stack_.size() - 2].node].position.end = here(line_.size());
  }

  void atx_heading(std::size_t i, std::size_t level) {
    std::size_t j = i + level;
    std::size_t b = j;
    while (b < line_.size() && is_space_or_tab(line_[b])) ++b;
    std::size_t e = line_.size();
    while (e > b && is_space_or_tab(line_[e - 1])) --e;
    std::size_t line_e = e;
    // A closing run of '#' preceded by a space (or filling the content) is dropped.
    std::size_t k = e;
    while (k > b && line_[k - 1] == '#') --k;
    if (k < e && (k == b || is_space_or_tab(line_[k - 1]))) {
      e = k;
      while (e > b && is_space_or_tab(line_[e - 1])) --e;
    }
    NodeId id = new_node(tree_, Kind::heading);
    tree_.nodes[id].depth = static_cast<std::uint8_t>(level);
    tree_.nodes[id].position = Position{here(i), here(line_e)};
    add_block(id);
    if (e > b) {
      std::vector<MdLine> l{MdLine{src_offset(b), src_offset(e), line_no_, line_start_, 0}};
      queue_inline(id, l, 0, 1, false);
    }
  }

  bool setext_heading(int depth) {
    std::size_t used = take_definitions();
    if (used >= lines_.size()) {
      lines_.clear();
      leaf_ = MdLeaf::none;
      return false;
    }
    NodeId id = new_node(tree_, Kind::heading);
    tree_.nodes[id].depth = static_cast<std::uint8_t>(depth);
    const MdLine& a = lines_[used];
    std::size_t e = line_.size();
    while (e > 0 && is_space_or_tab(line_[e - 1])) --e;
    tree_.nodes[id].position = Position{line_point(a, a.begin), here(e)};
    add_block(id);
    queue_inline(id, lines_, used, lines_.size(), true);
    lines_.clear();
    leaf_ = MdLeaf::none;
    return true;
  }

  void open_fence(MdLeaf kind, char c, std::size_t length, std::string_view info) {
    leaf_ = kind;
    fence_char_ = c;
    fence_length_ = length;
    fence_indent_ = indent_;
    info_ = info;
    lines_.clear();
    leaf_start_ = here(next_nonspace_);
    leaf_end_ = here(line_.size());
  }
};

}  // namespace
}  // namespace kiv_markdown::detail

namespace kiv_markdown {

ParseResult parse(std::string_view text, const Constructs& constructs) {
  ParseResult result;
  auto fail_with = [&](ParseError e) {
    result.tree = Tree{};
    result.tree.nodes.emplace_back();
    result.error = std::move(e);
    return std::move(result);
  };
  if (text.size() >= 0xffffffffu) return fail_with({"Markdown text larger than 4 GiB", Point{}});
  // MDX turns off the constructs it replaces.
  Constructs c = constructs;
  if (c.mdx_jsx_flow || c.mdx_jsx_text || c.mdx_expression_flow || c.mdx_expression_text) {
    c.html_flow = c.html_flow && !c.mdx_jsx_flow;
    c.html_text = c.html_text && !c.mdx_jsx_text;
  }
  detail::BlockParser blocks(text, c, result.tree);
  ParseError error;
  if (!blocks.run(&error)) return fail_with(std::move(error));
  if (!detail::parse_all_inlines(result.tree, c, blocks.definitions, blocks.content, blocks.segments, blocks.jobs,
                                 &error)) {
    return fail_with(std::move(error));
  }
  return result;
}

}  // namespace kiv_markdown
