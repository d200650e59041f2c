#include "kiv-markdown/tests/markdown_test_support.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace kiv_markdown::testing {

namespace {

void html_escape_into(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

void href_escape_into(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.!~*();/?:@=+$,%#").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&#x27;";
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

struct RenderDefinition {
  std::string url;
  std::optional<std::string> title;
};

void cr(std::string& out) {
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
}

bool is_tight(const Tree& t, NodeId list) {
  if (t[list].spread) return false;
  for (NodeId c = t[list].first_child; c != kNoNode; c = t[c].next_sibling)
    if (t[c].spread) return false;
  return true;
}

}  // namespace

std::string render_html(const Tree& t) {
  std::map<std::string, RenderDefinition> defs;
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    if (t.nodes[i].kind != Kind::definition) continue;
    const Extra& e = t.extra(static_cast<NodeId>(i));
    std::string id(t.text(e.identifier));
    if (defs.count(id)) continue;
    RenderDefinition d{std::string(t.text(e.url)), std::nullopt};
    if (e.title.present()) d.title = std::string(t.text(e.title));
    defs.emplace(id, d);
  }
  std::string out;
  // A frame either enters a node or writes a literal (the closing tags).
  struct Frame {
    NodeId id;
    bool tight;
    std::string literal;
    int row = -1;  // table rows: 0 head, 1 first body row, 2 later; cells: their column
  };
  std::vector<Frame> stack{{0, false, {}}};
  auto push_kids = [&](NodeId id, bool tight, std::string close) {
    stack.push_back({kNoNode, false, std::move(close)});
    std::vector<NodeId> kids;
    for (NodeId c = t[id].first_child; c != kNoNode; c = t[c].next_sibling) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, tight, {}});
  };
  auto link_target = [&](NodeId id, std::string* url, std::optional<std::string>* title) {
    const Extra& e = t.extra(id);
    if (t[id].kind == Kind::link || t[id].kind == Kind::image) {
      *url = t.text(e.url);
      if (e.title.present()) *title = std::string(t.text(e.title));
    } else {
      auto& d = defs[std::string(t.text(e.identifier))];
      *url = d.url;
      *title = d.title;
    }
  };
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (f.id == kNoNode) {
      if (!f.literal.empty() && f.literal[0] == '\x01') {
        cr(out);
        out += f.literal.substr(1);
      } else {
        out += f.literal;
      }
      continue;
    }
    const Node& n = t[f.id];
    std::string_view value = t.value(f.id);
    const Extra& e = t.extra(f.id);
    switch (n.kind) {
      case Kind::root: push_kids(f.id, false, ""); break;
      case Kind::blockquote:
        cr(out);
        out += "<blockquote>\n";
        push_kids(f.id, false, "\x01</blockquote>\n");
        break;
      case Kind::list:
        cr(out);
        if (n.ordered) {
          const std::uint32_t start = t.list_start(f.id);
          out += start == 1 ? std::string("<ol>\n") : "<ol start=\"" + std::to_string(start) + "\">\n";
        } else {
          out += "<ul>\n";
        }
        push_kids(f.id, is_tight(t, f.id), n.ordered ? "</ol>\n" : "</ul>\n");
        break;
      case Kind::listItem:
        cr(out);
        out += "<li>";
        if (n.has_checked)
          out += n.checked ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> " : "<input type=\"checkbox\" disabled=\"\" /> ";
        push_kids(f.id, f.tight, "</li>\n");
        break;
      case Kind::paragraph:
        if (f.tight) {
          push_kids(f.id, false, "");
        } else {
          cr(out);
          out += "<p>";
          push_kids(f.id, false, "</p>\n");
        }
        break;
      case Kind::heading:
        cr(out);
        out += "<h" + std::to_string(n.depth) + ">";
        push_kids(f.id, false, "</h" + std::to_string(n.depth) + ">\n");
        break;
      case Kind::thematicBreak:
        cr(out);
        out += "<hr />\n";
        break;
      case Kind::code:
        cr(out);
        out += "<pre><code";
        if (e.lang.present()) {
          out += " class=\"language-";
          html_escape_into(out, t.text(e.lang));
          out += "\"";
        }
        out += ">";
        html_escape_into(out, value);
        if (!value.empty()) out += "\n";
        out += "</code></pre>\n";
        break;
      case Kind::html: {
        Kind p = n.parent == kNoNode ? Kind::root : t[n.parent].kind;
        bool block = p == Kind::root || p == Kind::blockquote || p == Kind::listItem || p == Kind::footnoteDefinition;
        if (block) {
          cr(out);
          out += value;
          out += "\n";
        } else {
          out += value;
        }
        break;
      }
      case Kind::table: {
        cr(out);
        out += "<table>\n";
        std::vector<NodeId> rows;
        for (NodeId c = n.first_child; c != kNoNode; c = t[c].next_sibling) rows.push_back(c);
        stack.push_back({kNoNode, false, rows.size() > 1 ? "</tbody>\n</table>\n" : "</table>\n"});
        for (std::size_t i = rows.size(); i-- > 0;) stack.push_back({rows[i], false, {}, i == 0 ? 0 : i == 1 ? 1 : 2});
        break;
      }
      case Kind::tableRow: {
        out += f.row == 0 ? "<thead>\n<tr>\n" : f.row == 1 ? "<tbody>\n<tr>\n" : "<tr>\n";
        stack.push_back({kNoNode, false, f.row == 0 ? "</tr>\n</thead>\n" : "</tr>\n"});
        std::vector<NodeId> cells;
        for (NodeId c = n.first_child; c != kNoNode; c = t[c].next_sibling) cells.push_back(c);
        auto aligns = t.align_of(n.parent);
        std::string tag = f.row == 0 ? "th" : "td";
        for (std::size_t i = aligns.size(); i-- > 0;) {
          std::string open = "<" + tag;
          if (aligns[i] != Align::none)
            open += aligns[i] == Align::left ? " align=\"left\"" : aligns[i] == Align::right ? " align=\"right\"" : " align=\"center\"";
          open += ">";
          if (i < cells.size()) {
            stack.push_back({kNoNode, false, "</" + tag + ">\n"});
            std::vector<NodeId> kids;
            for (NodeId c = t[cells[i]].first_child; c != kNoNode; c = t[c].next_sibling) kids.push_back(c);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, false, {}});
            stack.push_back({kNoNode, false, open});
          } else {
            stack.push_back({kNoNode, false, open + "</" + tag + ">\n"});
          }
        }
        break;
      }
      case Kind::text: html_escape_into(out, value); break;
      case Kind::break_: out += "<br />\n"; break;
      case Kind::inlineCode:
        out += "<code>";
        html_escape_into(out, value);
        out += "</code>";
        break;
      case Kind::emphasis:
        out += "<em>";
        push_kids(f.id, false, "</em>");
        break;
      case Kind::strong:
        out += "<strong>";
        push_kids(f.id, false, "</strong>");
        break;
      case Kind::delete_:
        out += "<del>";
        push_kids(f.id, false, "</del>");
        break;
      case Kind::link:
      case Kind::linkReference: {
        std::string url;
        std::optional<std::string> title;
        link_target(f.id, &url, &title);
        out += "<a href=\"";
        href_escape_into(out, url);
        out += "\"";
        if (title) {
          out += " title=\"";
          html_escape_into(out, *title);
          out += "\"";
        }
        out += ">";
        push_kids(f.id, false, "</a>");
        break;
      }
      case Kind::image:
      case Kind::imageReference: {
        std::string url;
        std::optional<std::string> title;
        link_target(f.id, &url, &title);
        out += "<img src=\"";
        href_escape_into(out, url);
        out += "\" alt=\"";
        {
          std::string alt(t.text(e.alt));
          for (char& c : alt)
            if (c == '\n') c = ' ';
          html_escape_into(out, alt);
        }
        out += "\"";
        if (title) {
          out += " title=\"";
          html_escape_into(out, *title);
          out += "\"";
        }
        out += " />";
        break;
      }
      default: break;
    }
  }
  return out;
}

std::string oracle_html(std::string_view text) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_UNSAFE);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  char* html = cmark_render_html(doc, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
  std::string result(html);
  std::free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return result;
}

std::string outline(const Tree& t) {
  std::string out;
  std::vector<std::pair<NodeId, int>> stack{{0, 0}};
  while (!stack.empty()) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    const Node& n = t[id];
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += kind_name(n.kind);
    out += "[" + std::to_string(n.position.start.offset) + "-" + std::to_string(n.position.end.offset) + "]";
    if (n.value.present()) {
      out += " \"";
      out += t.value(id);
      out += "\"";
    }
    out += "\n";
    std::vector<NodeId> kids;
    for (NodeId c = n.first_child; c != kNoNode; c = t[c].next_sibling) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return out;
}

NodeId find_kind(const Tree& t, Kind kind, NodeId from) {
  for (std::size_t i = from; i < t.nodes.size(); ++i)
    if (t.nodes[i].kind == kind) return static_cast<NodeId>(i);
  return kNoNode;
}

}  // namespace kiv_markdown::testing
