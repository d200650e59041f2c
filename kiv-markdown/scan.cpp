// Character classes and the small scanners both parser passes use.
#include <algorithm>
#include <cstring>

#include "kiv-markdown/internal.h"
#include "kiv-markdown/unicode_tables.h"

namespace kiv_markdown::detail {

std::uint32_t decode_utf8(std::string_view s, std::size_t i, std::size_t* length) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *length = 1;
    return b;
  }
  int n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) {
    *length = 1;
    return 0xfffd;
  }
  std::uint32_t c = b & (0x7f >> n);
  for (int k = 1; k < n; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xc0) != 0x80) {
      *length = 1;
      return 0xfffd;
    }
    c = (c << 6) | (t & 0x3f);
  }
  *length = n;
  return c;
}

std::uint32_t decode_utf8_before(std::string_view s, std::size_t i) {
  if (i == 0) return ' ';
  std::size_t j = i - 1;
  int back = 0;
  while (j > 0 && back < 3 && (static_cast<unsigned char>(s[j]) & 0xc0) == 0x80) {
    --j;
    ++back;
  }
  std::size_t len = 0;
  std::uint32_t c = decode_utf8(s, j, &len);
  return j + len == i ? c : 0xfffd;
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

namespace {
bool in_ranges(const CodeRange* ranges, std::size_t count, std::uint32_t c) {
  const CodeRange* end = ranges + count;
  const CodeRange* it = std::upper_bound(ranges, end, c, [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
  return it != ranges && c <= (it - 1)->last;
}
}  // namespace

bool is_unicode_whitespace(std::uint32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  return in_ranges(kSpaceSeparators, kSpaceSeparatorCount, c);
}

bool is_unicode_punctuation(std::uint32_t c) {
  if (c < 0x80) return is_ascii_punct(static_cast<char>(c));
  return in_ranges(kPunctuation, kPunctuationCount, c);
}

std::size_t decode_entity(std::string_view s, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    std::size_t digits_start = j;
    std::uint32_t value = 0;
    std::size_t max_digits = hex ? 6 : 7;
    while (j < s.size() && j - digits_start < max_digits &&
           (is_ascii_digit(s[j]) || (hex && ((s[j] | 0x20) >= 'a' && (s[j] | 0x20) <= 'f')))) {
      char c = s[j];
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++j;
    }
    if (j == digits_start || j >= s.size() || s[j] != ';') return 0;
    if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value < 0xe000)) value = 0xfffd;
    append_utf8(out, value);
    return j + 1 - i;
  }
  std::size_t name_start = j;
  while (j < s.size() && j - name_start < 32 && is_ascii_alnum(s[j])) ++j;
  if (j == name_start || j >= s.size() || s[j] != ';') return 0;
  std::string_view name = s.substr(name_start, j - name_start);
  const NamedEntity* end = kNamedEntities + kNamedEntityCount;
  const NamedEntity* it = std::lower_bound(kNamedEntities, end, name, [](const NamedEntity& e, std::string_view n) {
    return std::string_view(e.name) < n;
  });
  if (it == end || std::string_view(it->name) != name) return 0;
  out.append(it->text);
  return j + 1 - i;
}

std::string unescape(std::string_view s, bool references) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
      out.push_back(s[i + 1]);
      i += 2;
    } else if (c == '&' && references) {
      std::size_t n = decode_entity(s, i, out);
      if (n == 0) {
        out.push_back('&');
        ++i;
      } else {
        i += n;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::uint32_t LabelSet::hash(std::string_view label) {
  // FNV-1a over the bytes, then mixed so that the low bits index well.
  std::uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : label) h = (h ^ c) * 0x100000001b3u;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93u;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The slot holding `label`, or the free slot where it would go.
std::size_t LabelSet::find(std::string_view label, std::uint32_t h) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.end == 0) return i;
    if (s.hash == h && std::string_view(bytes_).substr(s.offset, s.end - 1 - s.offset) == label) return i;
  }
}

void LabelSet::insert(std::string_view label) {
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.end == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].end != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  const std::uint32_t h = hash(label);
  Slot& s = slots_[find(label, h)];
  if (s.end != 0) return;
  const auto offset = static_cast<std::uint32_t>(bytes_.size());
  bytes_.append(label);
  s = Slot{h, offset, static_cast<std::uint32_t>(bytes_.size()) + 1};
  ++count_;
}

bool LabelSet::contains(std::string_view label) const {
  return count_ > 0 && slots_[find(label, hash(label))].end != 0;
}

std::size_t HtmlScanMemo::find(std::string_view s, std::size_t i, int slot, std::string_view needle) {
  if (valid[slot] && i >= from[slot] && (found[slot] == std::string_view::npos || i <= found[slot])) {
    return found[slot];
  }
  std::size_t f = s.find(needle, i);
  valid[slot] = true;
  from[slot] = i;
  found[slot] = f;
  return f;
}

namespace {

// White space inside a tag: spaces, tabs and at most one line ending.
std::size_t skip_tag_space(std::string_view s, std::size_t i, bool* any) {
  bool newline = false;
  std::size_t start = i;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '\n' || c == '\r') {
      if (newline) break;
      newline = true;
      i += (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    } else {
      break;
    }
  }
  *any = i > start;
  return i;
}

std::size_t scan_tag_name(std::string_view s, std::size_t i) {
  if (i >= s.size() || !is_ascii_alpha(s[i])) return 0;
  std::size_t j = i + 1;
  while (j < s.size() && (is_ascii_alnum(s[j]) || s[j] == '-')) ++j;
  return j - i;
}

// The attributes and the end of an open tag whose name ends at `i`: the tag's end, or 0.
std::size_t scan_open_tag_rest(std::string_view s, std::size_t i, HtmlScanMemo* memo) {
  for (;;) {
    bool space = false;
    std::size_t j = skip_tag_space(s, i, &space);
    if (j >= s.size()) return 0;
    if (s[j] == '>') return j + 1;
    if (s[j] == '/') return (j + 1 < s.size() && s[j + 1] == '>') ? j + 2 : 0;
    if (!space) return 0;
    char c = s[j];
    if (!(is_ascii_alpha(c) || c == '_' || c == ':')) return 0;
    ++j;
    while (j < s.size() && (is_ascii_alnum(s[j]) || s[j] == '_' || s[j] == '.' || s[j] == ':' || s[j] == '-')) ++j;
    i = j;
    bool space2 = false;
    std::size_t k = skip_tag_space(s, j, &space2);
    if (k < s.size() && s[k] == '=') {
      k = skip_tag_space(s, k + 1, &space2);
      if (k >= s.size()) return 0;
      char q = s[k];
      if (q == '"' || q == '\'') {
        std::size_t close = memo ? memo->find(s, k + 1, q == '"' ? 0 : 1, q == '"' ? "\"" : "'")
                                 : s.find(q, k + 1);
        if (close == std::string_view::npos) return 0;
        i = close + 1;
      } else {
        std::size_t m = k;
        while (m < s.size()) {
          char u = s[m];
          if (u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '"' || u == '\'' || u == '=' || u == '<' ||
              u == '>' || u == '`')
            break;
          ++m;
        }
        if (m == k) return 0;
        i = m;
      }
    }
  }
}

}  // namespace

std::size_t scan_open_or_closing_tag(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '/') {
    std::size_t n = scan_tag_name(s, j + 1);
    if (n == 0) return 0;
    bool any = false;
    std::size_t k = skip_tag_space(s, j + 1 + n, &any);
    return (k < s.size() && s[k] == '>') ? k + 1 - i : 0;
  }
  std::size_t n = scan_tag_name(s, j);
  if (n == 0) return 0;
  std::size_t end = scan_open_tag_rest(s, j + n, nullptr);
  return end ? end - i : 0;
}

std::size_t scan_html_tag(std::string_view s, std::size_t i, HtmlScanMemo* memo) {
  std::size_t j = i + 1;
  if (j >= s.size()) return 0;
  char c = s[j];
  if (c == '!') {
    if (s.substr(j, 3) == "!--") {
      if (s.substr(j + 3, 1) == ">") return 5;
      if (s.substr(j + 3, 2) == "->") return 6;
      std::size_t end = memo ? memo->find(s, j + 3, 2, "-->") : s.find("-->", j + 3);
      return end == std::string_view::npos ? 0 : end + 3 - i;
    }
    if (s.substr(j, 8) == "![CDATA[") {
      std::size_t end = memo ? memo->find(s, j + 8, 3, "]]>") : s.find("]]>", j + 8);
      return end == std::string_view::npos ? 0 : end + 3 - i;
    }
    if (j + 1 < s.size() && is_ascii_alpha(s[j + 1])) {
      std::size_t end = memo ? memo->find(s, j + 1, 4, ">") : s.find('>', j + 1);
      return end == std::string_view::npos ? 0 : end + 1 - i;
    }
    return 0;
  }
  if (c == '?') {
    std::size_t end = memo ? memo->find(s, j + 1, 5, "?>") : s.find("?>", j + 1);
    return end == std::string_view::npos ? 0 : end + 2 - i;
  }
  if (c == '/') {
    std::size_t n = scan_tag_name(s, j + 1);
    if (n == 0) return 0;
    bool any = false;
    std::size_t k = skip_tag_space(s, j + 1 + n, &any);
    return (k < s.size() && s[k] == '>') ? k + 1 - i : 0;
  }
  std::size_t n = scan_tag_name(s, j);
  if (n == 0) return 0;
  std::size_t end = scan_open_tag_rest(s, j + n, memo);
  return end ? end - i : 0;
}

bool scan_link_destination(std::string_view s, std::size_t i, std::size_t* end, std::string_view* raw) {
  if (i < s.size() && s[i] == '<') {
    std::size_t j = i + 1;
    while (j < s.size()) {
      char c = s[j];
      if (c == '>') {
        *raw = s.substr(i + 1, j - i - 1);
        *end = j + 1;
        return true;
      }
      if (c == '<' || c == '\n' || c == '\r') return false;
      j += (c == '\\' && j + 1 < s.size() && is_ascii_punct(s[j + 1])) ? 2 : 1;
    }
    return false;
  }
  std::size_t j = i;
  int depth = 0;
  while (j < s.size()) {
    auto c = static_cast<unsigned char>(s[j]);
    if (c <= 0x20 || c == 0x7f) break;
    if (c == '\\' && j + 1 < s.size() && is_ascii_punct(s[j + 1])) {
      j += 2;
      continue;
    }
    if (c == '(') {
      if (++depth > 32) return false;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    }
    ++j;
  }
  if (depth != 0 || j == i) return false;
  *raw = s.substr(i, j - i);
  *end = j;
  return true;
}

bool scan_link_title(std::string_view s, std::size_t i, std::size_t* end, std::string_view* raw, HtmlScanMemo* memo) {
  char open = s[i];
  char close = open == '(' ? ')' : open;
  int slot = open == '"' ? 0 : open == '\'' ? 1 : 6;
  std::size_t j = i + 1;
  for (;;) {
    // Jump to the next candidate terminator; escapes before it are checked by walking back.
    std::size_t k = memo ? memo->find(s, j, slot, std::string_view(&close, 1)) : s.find(close, j);
    if (k == std::string_view::npos) return false;
    if (open == '(') {
      // An unescaped '(' before the ')' ends the attempt.
      for (std::size_t m = j; m < k; ++m) {
        if (s[m] == '\\') {
          ++m;
        } else if (s[m] == '(') {
          return false;
        }
      }
    }
    // A blank line inside a title ends it.
    std::size_t backslashes = 0;
    while (k - backslashes > i + 1 && s[k - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) {
      j = k + 1;
      continue;
    }
    std::string_view inner = s.substr(i + 1, k - i - 1);
    for (std::size_t m = 0; m + 1 < inner.size(); ++m) {
      if (inner[m] == '\n') {
        std::size_t n = m + 1;
        while (n < inner.size() && is_space_or_tab(inner[n])) ++n;
        if (n < inner.size() && inner[n] == '\n') return false;
      }
    }
    *raw = inner;
    *end = k + 1;
    return true;
  }
}

bool scan_link_label(std::string_view s, std::size_t i, std::size_t* end, std::string_view* raw) {
  std::size_t j = i + 1;
  bool nonblank = false;
  while (j < s.size() && j - i <= 1000) {
    char c = s[j];
    if (c == ']') {
      if (!nonblank || j - i - 1 > 999) return false;
      *raw = s.substr(i + 1, j - i - 1);
      *end = j + 1;
      return true;
    }
    if (c == '[') return false;
    if (c == '\\' && j + 1 < s.size() && is_ascii_punct(s[j + 1])) {
      nonblank = true;
      j += 2;
      continue;
    }
    if (!is_space_or_tab(c) && !is_line_end(c)) nonblank = true;
    ++j;
  }
  return false;
}

namespace {
bool jsx_name_start(std::uint32_t c) { return is_ascii_alpha(static_cast<char>(c < 0x80 ? c : 0)) || c == '$' || c == '_' || c >= 0x80; }
bool jsx_name_part(std::uint32_t c) { return jsx_name_start(c) || (c < 0x80 && is_ascii_digit(static_cast<char>(c))) || c == '-'; }

std::size_t skip_jsx_space(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

std::size_t scan_jsx_identifier(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  std::size_t len = 0;
  if (!jsx_name_start(decode_utf8(s, i, &len))) return i;
  i += len;
  while (i < s.size()) {
    std::uint32_t c = decode_utf8(s, i, &len);
    if (!jsx_name_part(c)) break;
    i += len;
  }
  return i;
}
}  // namespace

std::size_t scan_expression(std::string_view s, std::size_t i) {
  std::size_t depth = 0;
  for (std::size_t j = i; j < s.size(); ++j) {
    if (s[j] == '{') {
      ++depth;
    } else if (s[j] == '}') {
      if (--depth == 0) return j + 1;
    }
  }
  return std::string_view::npos;
}

JsxScan scan_jsx_tag(std::string_view s, std::size_t i, JsxTag* tag, std::string* message) {
  *tag = JsxTag{};
  std::size_t j = i + 1;
  if (j >= s.size()) return JsxScan::none;
  std::size_t len = 0;
  std::uint32_t first = decode_utf8(s, j, &len);
  if (!(first == '/' || first == '>' || jsx_name_start(first))) return JsxScan::none;
  auto fail = [&](std::string_view what, std::size_t at) {
    *message = std::string(what);
    tag->end = at;
    return JsxScan::error;
  };
  if (s[j] == '/') {
    tag->closing = true;
    j = skip_jsx_space(s, j + 1);
  }
  std::size_t name_start = j;
  std::size_t name_end = scan_jsx_identifier(s, j);
  if (name_end == name_start) {
    if (j < s.size() && s[j] == '>') {
      tag->fragment = true;
      tag->end = j + 1;
      return JsxScan::tag;
    }
    return fail("Unexpected character in tag name, expected a name or `>`", j);
  }
  j = name_end;
  // Member (`a.b.c`) or namespace (`a:b`) names.
  if (j < s.size() && (s[j] == '.' || s[j] == ':')) {
    bool member = s[j] == '.';
    while (j < s.size() && (s[j] == (member ? '.' : ':'))) {
      std::size_t next = scan_jsx_identifier(s, j + 1);
      if (next == j + 1) return fail("Unexpected character in name, expected a name part", j + 1);
      j = next;
      if (!member) break;
    }
  }
  tag->name = s.substr(name_start, j - name_start);
  for (;;) {
    j = skip_jsx_space(s, j);
    if (j >= s.size()) return fail("Unexpected end of file in tag, expected `>`", j);
    char c = s[j];
    if (c == '>') {
      tag->end = j + 1;
      return JsxScan::tag;
    }
    if (c == '/') {
      if (tag->closing) return fail("Unexpected `/` in closing tag", j);
      std::size_t k = skip_jsx_space(s, j + 1);
      if (k >= s.size() || s[k] != '>') return fail("Unexpected character after `/`, expected `>`", k);
      tag->self_closing = true;
      tag->end = k + 1;
      return JsxScan::tag;
    }
    if (tag->closing) return fail("Unexpected attribute in closing tag, expected `>`", j);
    if (c == '{') {
      std::size_t end = scan_expression(s, j);
      if (end == std::string_view::npos) return fail("Unexpected end of file in expression, expected a closing brace `}`", j);
      std::string_view inner = s.substr(j + 1, end - j - 2);
      std::size_t k = 0;
      while (k < inner.size() && (inner[k] == ' ' || inner[k] == '\t' || inner[k] == '\n')) ++k;
      if (inner.substr(k, 3) != "...") return fail("Unexpected attribute expression, expected a spread `{...x}`", j);
      tag->attributes.push_back({AttributeKind::spread, {}, inner.substr(k + 3)});
      j = end;
      continue;
    }
    std::size_t an_end = scan_jsx_identifier(s, j);
    if (an_end == j) return fail("Unexpected character in tag, expected an attribute name, `/` or `>`", j);
    if (an_end < s.size() && s[an_end] == ':') {
      std::size_t next = scan_jsx_identifier(s, an_end + 1);
      if (next == an_end + 1) return fail("Unexpected character in attribute name", an_end + 1);
      an_end = next;
    }
    std::string_view aname = s.substr(j, an_end - j);
    std::size_t k = skip_jsx_space(s, an_end);
    if (k < s.size() && s[k] == '=') {
      k = skip_jsx_space(s, k + 1);
      if (k >= s.size()) return fail("Unexpected end of file, expected an attribute value", k);
      if (s[k] == '"' || s[k] == '\'') {
        std::size_t close = s.find(s[k], k + 1);
        if (close == std::string_view::npos) return fail("Unexpected end of file in attribute value", k);
        tag->attributes.push_back({AttributeKind::literal, aname, s.substr(k + 1, close - k - 1)});
        j = close + 1;
      } else if (s[k] == '{') {
        std::size_t end = scan_expression(s, k);
        if (end == std::string_view::npos) return fail("Unexpected end of file in expression, expected a closing brace `}`", k);
        tag->attributes.push_back({AttributeKind::expression, aname, s.substr(k + 1, end - k - 2)});
        j = end;
      } else {
        return fail("Unexpected character in attribute value, expected a quote or `{`", k);
      }
    } else {
      tag->attributes.push_back({AttributeKind::boolean, aname, {}});
      j = an_end;
    }
  }
}

}  // namespace kiv_markdown::detail

namespace kiv_markdown {

std::string normalize_label(std::string_view label) {
  using namespace detail;
  std::string out;
  out.reserve(label.size());
  bool space = false;
  for (std::size_t i = 0; i < label.size();) {
    std::size_t len = 0;
    std::uint32_t c = decode_utf8(label, i, &len);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x80 && is_unicode_whitespace(c))) {
      space = true;
      i += len;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    if (c < 0x80) {
      out.push_back(ascii_lower(static_cast<char>(c)));
    } else {
      const CaseFold* end = kCaseFolds + kCaseFoldCount;
      const CaseFold* it =
          std::lower_bound(kCaseFolds, end, c, [](const CaseFold& f, std::uint32_t v) { return f.code < v; });
      if (it != end && it->code == c) {
        out.append(it->folded);
      } else {
        out.append(label.substr(i, len));
      }
    }
    i += len;
  }
  return out;
}

}  // namespace kiv_markdown
