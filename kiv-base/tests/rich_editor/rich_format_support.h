#pragma once
// The schema the format tests read and write: the editor's usual names (paragraph, heading,
// blockquote, codeBlock, lists, task lists, image, hardBreak, tables with their table roles; bold,
// italic, strike, code, link), declared in JSON with HTML parse rules and output specs, and small
// builders for documents in it.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-core/fatal.h"

#include <string>
#include <utility>
#include <vector>

namespace rich_format_test {

using namespace kiv_base::rich_editor::model;

inline Json rich_format_schema_json(bool with_tables = true) {
    Json nodes = Json::array();
    auto add = [&](const char* name, Json spec) { nodes.push_back(Json::array({name, std::move(spec)})); };
    add("doc", Json::parse(R"({"content": "block+"})"));
    add("paragraph", Json::parse(R"({"content": "inline*", "group": "block",
        "attrs": {"textAlign": {"default": null, "parseHTML": {"style": "text-align"}, "renderHTML": {"style": "text-align"}}},
        "parseDOM": [{"tag": "p"}], "toDOM": ["p", 0]})"));
    add("heading", Json::parse(R"({"content": "inline*", "group": "block", "defining": true,
        "attrs": {"level": {"default": 1, "validate": "number", "parseHTML": {"attribute": "data-level"},
                            "renderHTML": {"attribute": "data-level"}}},
        "parseDOM": [{"tag": "h1", "attrs": {"level": 1}}, {"tag": "h2", "attrs": {"level": 2}},
                     {"tag": "h3", "attrs": {"level": 3}}, {"tag": "h4", "attrs": {"level": 4}},
                     {"tag": "h5", "attrs": {"level": 5}}, {"tag": "h6", "attrs": {"level": 6}}],
        "toDOM": ["h2", 0]})"));
    add("blockquote", Json::parse(R"({"content": "block+", "group": "block", "defining": true,
        "parseDOM": [{"tag": "blockquote"}], "toDOM": ["blockquote", 0]})"));
    add("codeBlock", Json::parse(R"({"content": "text*", "marks": "", "group": "block", "code": true, "defining": true,
        "attrs": {"language": {"default": null, "parseHTML": {"attribute": "data-language"},
                               "renderHTML": {"attribute": "data-language"}}},
        "parseDOM": [{"tag": "pre", "preserveWhitespace": "full"}], "toDOM": ["pre", ["code", 0]]})"));
    add("horizontalRule", Json::parse(R"({"group": "block", "parseDOM": [{"tag": "hr"}], "toDOM": ["hr"]})"));
    add("bulletList", Json::parse(R"({"content": "listItem+", "group": "block",
        "parseDOM": [{"tag": "ul"}], "toDOM": ["ul", 0]})"));
    add("orderedList", Json::parse(R"({"content": "listItem+", "group": "block",
        "attrs": {"start": {"default": 1, "validate": "number"}},
        "parseDOM": [{"tag": "ol"}], "toDOM": ["ol", 0]})"));
    add("listItem", Json::parse(R"({"content": "paragraph block*", "defining": true,
        "parseDOM": [{"tag": "li"}], "toDOM": ["li", 0]})"));
    add("taskList", Json::parse(R"({"content": "taskItem+", "group": "block",
        "parseDOM": [{"tag": "ul[data-type=taskList]", "priority": 51}], "toDOM": ["ul", {"data-type": "taskList"}, 0]})"));
    add("taskItem", Json::parse(R"({"content": "paragraph block*", "defining": true,
        "attrs": {"checked": {"default": false, "validate": "boolean", "parseHTML": {"attribute": "data-checked"},
                              "renderHTML": {"attribute": "data-checked"}}},
        "parseDOM": [{"tag": "li[data-type=taskItem]", "priority": 51}], "toDOM": ["li", {"data-type": "taskItem"}, 0]})"));
    if (with_tables) {
        add("table", Json::parse(R"({"content": "tableRow+", "group": "block", "isolating": true, "tableRole": "table",
            "parseDOM": [{"tag": "table"}], "toDOM": ["table", ["tbody", 0]]})"));
        add("tableRow", Json::parse(R"({"content": "(tableCell | tableHeader)*", "tableRole": "row",
            "parseDOM": [{"tag": "tr"}], "toDOM": ["tr", 0]})"));
        add("tableCell", Json::parse(R"({"content": "block+", "isolating": true, "tableRole": "cell",
            "attrs": {"colspan": {"default": 1, "validate": "number"}, "rowspan": {"default": 1, "validate": "number"}},
            "parseDOM": [{"tag": "td"}], "toDOM": ["td", 0]})"));
        add("tableHeader", Json::parse(R"({"content": "block+", "isolating": true, "tableRole": "header_cell",
            "attrs": {"colspan": {"default": 1, "validate": "number"}, "rowspan": {"default": 1, "validate": "number"}},
            "parseDOM": [{"tag": "th"}], "toDOM": ["th", 0]})"));
    }
    add("text", Json::parse(R"({"group": "inline"})"));
    add("image", Json::parse(R"({"inline": true, "group": "inline", "draggable": true,
        "attrs": {"src": {}, "alt": {"default": null}, "title": {"default": null}},
        "parseDOM": [{"tag": "img[src]"}], "toDOM": ["img"]})"));
    add("hardBreak", Json::parse(R"({"inline": true, "group": "inline", "selectable": false, "leafText": "\n",
        "linebreakReplacement": true, "parseDOM": [{"tag": "br"}], "toDOM": ["br"]})"));
    Json marks = Json::array();
    auto mark = [&](const char* name, Json spec) { marks.push_back(Json::array({name, std::move(spec)})); };
    mark("link", Json::parse(R"({"inclusive": false, "attrs": {"href": {}, "title": {"default": null}},
        "parseDOM": [{"tag": "a[href]"}], "toDOM": ["a", 0]})"));
    mark("bold", Json::parse(R"({"parseDOM": [{"tag": "strong"}, {"tag": "b"}, {"style": "font-weight=bold"}],
        "toDOM": ["strong", 0]})"));
    mark("italic", Json::parse(R"({"parseDOM": [{"tag": "em"}, {"tag": "i"}, {"style": "font-style=italic"}],
        "toDOM": ["em", 0]})"));
    mark("strike", Json::parse(R"({"parseDOM": [{"tag": "s"}, {"tag": "del"}], "toDOM": ["s", 0]})"));
    mark("underline", Json::parse(R"({"parseDOM": [{"tag": "u"}], "toDOM": ["u", 0]})"));
    mark("code", Json::parse(R"({"parseDOM": [{"tag": "code"}], "toDOM": ["code", 0]})"));
    Json spec = Json::object();
    spec["nodes"] = std::move(nodes);
    spec["marks"] = std::move(marks);
    return spec;
}

inline Schema rich_format_schema_from(const Json& json) {
    auto spec = schema_spec::parse_json(json);
    if (!spec) kiv_core::fatal("format test schema: " + spec.error().text());
    auto schema = Schema::create(std::move(spec.value()));
    if (!schema) kiv_core::fatal("format test schema: " + schema.error().text());
    return std::move(schema.value());
}

inline const Schema& rich_format_schema() {
    static const Schema schema = rich_format_schema_from(rich_format_schema_json(true));
    return schema;
}

inline const Schema& rich_format_schema_without_tables() {
    static const Schema schema = rich_format_schema_from(rich_format_schema_json(false));
    return schema;
}

// Builders over one schema.
struct RichFormatBuild {
    const Schema& schema;

    Mark mark(const char* name, Json attrs = Json::object()) const {
        auto made = schema.mark(name, attrs.empty() ? std::nullopt : std::optional<Attrs>(object_attrs(attrs)));
        if (!made) kiv_core::fatal(made.error().text());
        return made.value();
    }
    Node text(std::string value, std::vector<Mark> marks = {}) const { return schema.text(std::move(value), marks); }
    Node node(const char* type, std::vector<Node> children, Json attrs = Json::object()) const {
        auto made = schema.node(type, attrs.empty() ? std::nullopt : std::optional<Attrs>(object_attrs(attrs)),
                                Fragment::from(std::move(children)), {});
        if (!made) kiv_core::fatal(made.error().text());
        return made.value();
    }
    Node p(std::vector<Node> children = {}) const { return node("paragraph", std::move(children)); }
    Node p(std::string value) const { return p(std::vector<Node>{text(std::move(value))}); }
    Node doc(std::vector<Node> children) const { return node("doc", std::move(children)); }
};

inline RichFormatBuild rich_format_build() { return RichFormatBuild{rich_format_schema()}; }

}  // namespace rich_format_test
