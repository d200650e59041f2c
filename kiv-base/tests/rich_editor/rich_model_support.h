#pragma once
// A test schema (headings, quotes, code, lists, image, rule, line break; four marks) and builders
// for documents written as readable literals: doc(p("a<a>b"), blockquote(p("c<b>"))) where the
// tags in angle brackets name positions.

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-core/fatal.h"
#include "kiv-core/text/unicode.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rich_model_test {

using namespace kiv_base::rich_editor::model;

inline AttrSpec rich_attr(std::optional<Json> default_value = std::nullopt) {
    AttrSpec a;
    a.default_value = std::move(default_value);
    return a;
}

inline SchemaSpec rich_test_spec() {
    SchemaSpec spec;
    auto node = [&](std::string name, std::optional<std::string> content, std::optional<std::string> group) {
        NodeSpec s;
        s.content = std::move(content);
        s.group = std::move(group);
        spec.nodes.emplace_back(std::move(name), std::move(s));
        return &spec.nodes.back().second;
    };
    node("doc", "block+", std::nullopt);
    node("paragraph", "inline*", "block");
    node("blockquote", "block+", "block");
    node("horizontal_rule", std::nullopt, "block");
    NodeSpec* heading = node("heading", "inline*", "block");
    heading->attrs.emplace_back("level", rich_attr(Json(1)));
    heading->defining = true;
    NodeSpec* code = node("code_block", "text*", "block");
    code->code = true;
    code->marks = "";
    node("text", std::nullopt, "inline");
    NodeSpec* image = node("image", std::nullopt, "inline");
    image->inline_ = true;
    image->attrs.emplace_back("src", rich_attr());
    image->attrs.emplace_back("alt", rich_attr(Json(nullptr)));
    NodeSpec* br = node("hard_break", std::nullopt, "inline");
    br->inline_ = true;
    br->leaf_text = "\n";
    node("bullet_list", "list_item+", "block");
    NodeSpec* item = node("list_item", "paragraph block*", std::nullopt);
    item->defining = true;
    MarkSpec link;
    link.attrs.emplace_back("href", rich_attr());
    link.inclusive = false;
    spec.marks.emplace_back("link", std::move(link));
    spec.marks.emplace_back("em", MarkSpec{});
    spec.marks.emplace_back("strong", MarkSpec{});
    MarkSpec code_mark;
    code_mark.excludes = "_";
    spec.marks.emplace_back("code", std::move(code_mark));
    return spec;
}

inline const Schema& rich_schema() {
    static const Schema schema = Schema::create(rich_test_spec()).value();
    return schema;
}

// Built content: nodes plus tag positions relative to the start of the content.
struct RichBuilt {
    std::vector<Node> nodes;
    std::map<std::string, size_t> tags;
};

inline RichBuilt rich_flatten(std::initializer_list<RichBuilt> parts) {
    RichBuilt out;
    size_t pos = 0;
    for (const RichBuilt& part : parts) {
        for (const auto& [name, at] : part.tags) out.tags[name] = pos + at;
        for (const Node& n : part.nodes) {
            pos += n.node_size();
            out.nodes.push_back(n);
        }
    }
    return out;
}

// A text with position tags: "a<a>b" is the text "ab" with tag a at 1.
inline RichBuilt rich_text(std::string_view text, const std::vector<Mark>& marks = {}) {
    RichBuilt out;
    std::string plain;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            size_t close = text.find('>', i);
            std::string name(text.substr(i + 1, close - i - 1));
            out.tags[name] = kiv_core::text::utf16_length(plain);
            i = close + 1;
            continue;
        }
        plain += text[i++];
    }
    if (!plain.empty()) out.nodes.push_back(rich_schema().text(plain, marks));
    return out;
}

struct RichPart {
    RichBuilt built;
    RichPart(const char* text) : built(rich_text(text)) {}  // NOLINT: literals read as text
    RichPart(RichBuilt b) : built(std::move(b)) {}          // NOLINT
};

inline RichBuilt rich_node(std::string_view type, std::optional<Attrs> attrs, std::initializer_list<RichPart> parts) {
    RichBuilt inner;
    size_t pos = 0;
    for (const RichPart& part : parts) {
        for (const auto& [name, at] : part.built.tags) inner.tags[name] = pos + at;
        for (const Node& n : part.built.nodes) {
            pos += n.node_size();
            inner.nodes.push_back(n);
        }
    }
    Node node = rich_schema().node(type, attrs, Fragment::from(inner.nodes), {}).value();
    RichBuilt out;
    out.nodes.push_back(node);
    for (const auto& [name, at] : inner.tags) out.tags[name] = at + (node.is_leaf() ? 0 : 1);
    return out;
}

inline RichBuilt rich_mark(std::string_view mark, std::optional<Attrs> attrs, std::initializer_list<RichPart> parts) {
    Mark m = rich_schema().mark(mark, attrs).value();
    RichBuilt out;
    size_t pos = 0;
    for (const RichPart& part : parts) {
        for (const auto& [name, at] : part.built.tags) out.tags[name] = pos + at;
        for (const Node& n : part.built.nodes) {
            pos += n.node_size();
            out.nodes.push_back(n.mark(m.add_to_set(n.marks())));
        }
    }
    return out;
}

// A document with its tags.
struct RichDoc {
    Node node;
    std::map<std::string, size_t> tags;
    size_t tag(const std::string& name) const { return tags.at(name); }
};

inline RichDoc doc(std::initializer_list<RichPart> parts) {
    RichBuilt b = rich_node("doc", std::nullopt, parts);
    // Document positions count from the start of the document's content.
    for (auto& [name, at] : b.tags) at -= 1;
    return RichDoc{b.nodes[0], b.tags};
}
inline RichBuilt p(std::initializer_list<RichPart> parts) { return rich_node("paragraph", std::nullopt, parts); }
inline RichBuilt blockquote(std::initializer_list<RichPart> parts) { return rich_node("blockquote", std::nullopt, parts); }
inline RichBuilt h(int level, std::initializer_list<RichPart> parts) {
    Attrs a;
    a.set("level", Json(level));
    return rich_node("heading", a, parts);
}
inline RichBuilt pre(std::initializer_list<RichPart> parts) { return rich_node("code_block", std::nullopt, parts); }
inline RichBuilt ul(std::initializer_list<RichPart> parts) { return rich_node("bullet_list", std::nullopt, parts); }
inline RichBuilt li(std::initializer_list<RichPart> parts) { return rich_node("list_item", std::nullopt, parts); }
inline RichBuilt hr() { return rich_node("horizontal_rule", std::nullopt, {}); }
inline RichBuilt br() { return rich_node("hard_break", std::nullopt, {}); }
inline RichBuilt img(std::string src) {
    Attrs a;
    a.set("src", Json(src));
    return rich_node("image", a, {});
}
inline RichBuilt em(std::initializer_list<RichPart> parts) { return rich_mark("em", std::nullopt, parts); }
inline RichBuilt strong(std::initializer_list<RichPart> parts) { return rich_mark("strong", std::nullopt, parts); }
inline RichBuilt code(std::initializer_list<RichPart> parts) { return rich_mark("code", std::nullopt, parts); }
inline RichBuilt a(std::string href, std::initializer_list<RichPart> parts) {
    Attrs attrs;
    attrs.set("href", Json(href));
    return rich_mark("link", attrs, parts);
}

}  // namespace rich_model_test
