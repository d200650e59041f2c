// Schema specifications read from JSON: shapes, defaults, extra keys, attribute specs, parse rules,
// output specs and the order in which faults are reported.

#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

std::string rich_spec_error(const std::string& json) {
    auto read = schema_spec::parse_json(Json::parse(json));
    if (read) return "ok";
    EXPECT_EQ(read.error().kind, SchemaError::Kind::JsonInput) << json;
    return read.error().text();
}

SchemaSpec rich_spec_read(const std::string& json) {
    auto read = schema_spec::parse_json(Json::parse(json));
    EXPECT_TRUE(read) << json << ": " << (read ? "" : read.error().text());
    return read ? read.value() : SchemaSpec{};
}

const char* kRichSpecBase = R"({"nodes": {"doc": {"content": "paragraph+"}, "paragraph": {"content": "text*"},
    "text": {}}})";

}  // namespace

TEST(RichModelSchemaJson, EmptyAndTopLevel) {
    for (const char* json : {"{}", "null", "[1, 2]", "5", R"({"other": 1})"}) {
        SchemaSpec spec = rich_spec_read(json);
        EXPECT_TRUE(spec.nodes.empty() && spec.marks.empty() && !spec.top_node) << json;
    }
    auto built = Schema::create(rich_spec_read("{}"));
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text(), "Schema is missing its top node type ('doc')");
    EXPECT_EQ(*rich_spec_read(R"({"topNode": "page"})").top_node, "page");
    EXPECT_EQ(rich_spec_error(R"({"topNode": 1})"), "topNode must be a string");
}

TEST(RichModelSchemaJson, ObjectAndPairFormsAgree) {
    SchemaSpec object = rich_spec_read(kRichSpecBase);
    SchemaSpec pairs = rich_spec_read(
        R"({"nodes": [["doc", {"content": "paragraph+"}], ["paragraph", {"content": "text*"}], ["text", null]]})");
    ASSERT_EQ(object.nodes.size(), 3u);
    ASSERT_EQ(pairs.nodes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(object.nodes[i].first, pairs.nodes[i].first);
        EXPECT_EQ(object.nodes[i].second.content, pairs.nodes[i].second.content);
    }
    auto schema = Schema::create(object);
    ASSERT_TRUE(schema);
    EXPECT_EQ(schema.value().node_type("doc")->index(), 0u);
    EXPECT_EQ(schema.value().node_type("text")->index(), 2u);
    // Keys keep the order of the JSON text, not the alphabet.
    SchemaSpec ordered = rich_spec_read(R"({"nodes": {"zeta": {}, "alpha": {}}, "marks": {"z": {}, "a": {}}})");
    EXPECT_EQ(ordered.nodes[0].first, "zeta");
    EXPECT_EQ(ordered.marks[0].first, "z");
    // The pair form lets a name come twice; the schema reports it.
    SchemaSpec twice = rich_spec_read(R"({"nodes": [["doc", {"content": "text*"}], ["text", {}], ["text", {}]]})");
    EXPECT_EQ(Schema::create(twice).error().text(), "Node type text is defined twice");
}

TEST(RichModelSchemaJson, FaultTable) {
    const std::string pairs = "Expected [name, spec] pairs";
    const std::string shape = "Expected an object or an array of [name, spec] pairs";
    struct RichSpecFaultCase {
        const char* json;
        std::string message;
    } cases[] = {
        {R"({"nodes": [["a", {}, 1]]})", pairs},
        {R"({"nodes": [[1, {}]]})", pairs},
        {R"({"nodes": [["a"]]})", pairs},
        {R"({"nodes": ["a"]})", pairs},
        {R"({"nodes": "doc"})", shape},
        {R"({"marks": 1})", shape},
        {R"({"nodes": {"a": {"attrs": true}}})", shape},
        {R"({"nodes": {"a": {"selectable": 0}}})", "selectable must be a boolean"},
        {R"({"nodes": {"a": {"content": 1, "inline": "x"}}})", "content must be a string"},
        {R"({"nodes": {"a": {"inline": "x"}}})", "inline must be a boolean"},
        {R"({"nodes": {"a": {"definingAsContext": 1}}})", "definingAsContext must be a boolean"},
        {R"({"nodes": {"a": {"renderText": 1, "leafText": 2}}})", "leafText must be a string"},
        {R"({"nodes": {"a": {"whitespace": []}}})", "whitespace must be a string"},
        {R"({"marks": {"m": {"excludes": 1}}})", "excludes must be a string"},
        {R"({"marks": {"m": {"keepOnSplit": "no", "inclusive": 1}}})", "inclusive must be a boolean"},
        {R"({"nodes": {"a": {"attrs": {"x": {"validate": "String"}}}}})", "Unknown attribute type String"},
        {R"({"nodes": {"a": {"attrs": {"x": {"validate": 1}}}}})", "validate must be a string"},
        {R"({"nodes": {"a": {"attrs": {"x": {"parseHTML": true}}}}})", "parseHTML must be a string or an object"},
        {R"({"nodes": {"a": {"attrs": {"x": {"renderHTML": {"attribute": "a", "style": "b"}}}}}})",
         "renderHTML must be {\"attribute\": name} or {\"style\": property}"},
        {R"({"nodes": {"a": {"attrs": {"x": {"rendered": 1}}}}})", "rendered must be a boolean"},
        {R"({"nodes": {"a": {"parseDOM": {}}}})", "parseDOM must be an array"},
        {R"({"nodes": {"a": {"parseDOM": [1]}}})", "parseDOM rules must be objects"},
        {R"({"nodes": {"a": {"parseDOM": [{"priority": 50.5}]}}})", "priority must be an integer"},
        {R"({"nodes": {"a": {"parseDOM": [{"priority": 3000000000}]}}})", "priority must be an integer"},
        {R"({"nodes": {"a": {"parseDOM": [{"priority": -2147483649}]}}})", "priority must be an integer"},
        {R"({"nodes": {"a": {"parseDOM": [{"priority": "50"}]}}})", "priority must be an integer"},
        {R"({"nodes": {"a": {"parseDOM": [{"attrs": []}]}}})", "attrs must be an object"},
        {R"({"nodes": {"a": {"parseDOM": [{"getAttrs": "x"}]}}})", "getAttrs must be an object"},
        {R"({"nodes": {"a": {"parseDOM": [{"getAttrs": {"x": 1}}]}}})", "getAttrs values must be attribute names"},
        {R"({"nodes": {"a": {"parseDOM": [{"preserveWhitespace": "Full"}]}}})",
         "preserveWhitespace must be a boolean or \"full\""},
        {R"({"nodes": {"a": {"parseDOM": [{"tag": 1}]}}})", "tag must be a string"},
        {R"({"nodes": {"a": {"parseDOM": [{"consuming": "yes"}]}}})", "consuming must be a boolean"},
        {R"({"nodes": {"a": {"parseDOM": [{"closeParent": 0}]}}})", "closeParent must be a boolean"},
        {R"({"nodes": {"a": {"parseDOM": [{"contentElement": false}]}}})", "contentElement must be a string"},
        {R"({"nodes": {"a": {"toDOM": ["div", ["span", 5]]}}})",
         "toDOM: expected a string, 0, an array or {\"attr\": name}"},
        {R"({"marks": {"m": {"toDOM": {"attr": 1}}}})", "toDOM: objects must be {\"attr\": name}"},
        // The first key in reading order is the one reported.
        {R"({"nodes": {"a": {"toDOM": 5, "parseDOM": 5}}})", "parseDOM must be an array"},
        {R"({"marks": {"m": {"group": 1}}, "nodes": {"a": {"group": 2}}})", "group must be a string"},
        {R"({"nodes": {"a": {}, "b": {"code": 1}}, "marks": {"m": {"code": 2}}})", "code must be a boolean"},
    };
    for (const RichSpecFaultCase& c : cases) EXPECT_EQ(rich_spec_error(c.json), c.message) << c.json;
}

TEST(RichModelSchemaJson, NodeAndMarkFields) {
    SchemaSpec spec = rich_spec_read(R"({"nodes": {
        "plain": {"selectable": null},
        "full": {"content": "text*", "marks": "_", "group": "block", "inline": true, "atom": true,
                 "selectable": false, "isolating": true, "code": true, "defining": true, "leafText": "L",
                 "whitespace": "anything", "definingAsContext": false, "definingForContent": true,
                 "draggable": true, "linebreakReplacement": true, "tableRole": "cell",
                 "toDOM": ["pre", 0], "renderText": "{label}", "extra2": {"nested": [1]}}},
      "marks": {"m": {"code": true, "inclusive": false, "spanning": false, "exitable": true,
                      "keepOnSplit": false, "excludes": "", "group": "g", "allowX": 1},
                "n": {}}})");
    const NodeSpec& plain = spec.nodes[0].second;
    EXPECT_TRUE(plain.selectable);
    EXPECT_FALSE(plain.inline_ || plain.atom || plain.code || plain.defining || plain.draggable);
    EXPECT_FALSE(plain.defining_as_context || plain.defining_for_content);
    EXPECT_TRUE(plain.extra.empty());
    EXPECT_TRUE(plain.to_dom.is_null() && !plain.render_text && plain.parse_dom.is_null());
    const NodeSpec& full = spec.nodes[1].second;
    EXPECT_EQ(*full.content, "text*");
    EXPECT_EQ(*full.marks, "_");
    EXPECT_EQ(*full.group, "block");
    EXPECT_TRUE(full.inline_ && full.atom && full.isolating && full.code && full.defining && full.draggable &&
                full.linebreak_replacement);
    EXPECT_FALSE(full.selectable);
    EXPECT_EQ(*full.leaf_text, "L");
    EXPECT_EQ(*full.whitespace, "anything");
    EXPECT_EQ(full.defining_as_context, false);
    EXPECT_EQ(full.defining_for_content, true);
    ASSERT_EQ(full.extra.size(), 2u);
    EXPECT_EQ(full.extra.at("tableRole").get<std::string>(), "cell");
    EXPECT_EQ(kiv_core::element::json_text(full.extra.at("extra2")), R"({"nested":[1]})");
    auto dom = DomOutputSpec::from_json(full.to_dom);
    ASSERT_TRUE(dom);
    EXPECT_EQ(dom.value().tag(), "pre");
    const auto& render = full.render_text;
    ASSERT_TRUE(render);
    EXPECT_EQ(*render->template_text(), "{label}");

    const MarkSpec& m = spec.marks[0].second;
    EXPECT_TRUE(m.code && m.exitable);
    EXPECT_FALSE(m.inclusive || m.spanning || m.keep_on_split);
    EXPECT_EQ(*m.excludes, "");
    EXPECT_EQ(*m.group, "g");
    ASSERT_EQ(m.extra.size(), 2u);  // "code" is kept as well as read
    EXPECT_TRUE(m.extra.at("code").get<bool>());
    EXPECT_EQ(m.extra.at("allowX").get<int>(), 1);
    const MarkSpec& n = spec.marks[1].second;
    EXPECT_TRUE(n.inclusive && n.spanning && n.keep_on_split);
    EXPECT_FALSE(n.code || n.exitable);
    // A spec that is not an object reads as all defaults.
    SchemaSpec bare = rich_spec_read(R"({"nodes": {"x": 5}, "marks": {"y": "z"}})");
    EXPECT_TRUE(bare.nodes[0].second.selectable && bare.nodes[0].second.extra.empty());
    EXPECT_TRUE(bare.marks[0].second.inclusive);
    // toDOM null is unset without being read.
    EXPECT_TRUE(rich_spec_read(R"({"nodes": {"x": {"toDOM": null}}})").nodes[0].second.to_dom.is_null());
}

TEST(RichModelSchemaJson, AttributeSpecs) {
    SchemaSpec spec = rich_spec_read(R"({"nodes": {"a": {"attrs": {
        "one": {"default": 1}, "none": {"default": null}, "required": {}, "bare": 1,
        "typed": {"validate": "number", "validate2": 0}, "unset": {"validate": null},
        "off": {"parseHTML": false, "renderHTML": "data-off"},
        "styled": {"parseHTML": {"style": "color"}, "renderHTML": {"attribute": "data-c"},
                   "keepOnSplit": false, "rendered": false}}}}})");
    const AttrSpecs& attrs = spec.nodes[0].second.attrs;
    ASSERT_EQ(attrs.size(), 8u);
    EXPECT_EQ(attrs[0].first, "one");
    EXPECT_EQ(attrs[0].second.default_value->get<int>(), 1);
    ASSERT_TRUE(attrs[1].second.default_value);
    EXPECT_TRUE(attrs[1].second.default_value->is_null());
    EXPECT_FALSE(attrs[2].second.default_value);
    EXPECT_FALSE(attrs[3].second.default_value);
    EXPECT_FALSE(attrs[3].second.validate);
    EXPECT_EQ(attrs[4].second.validate, AttrType::Number);
    EXPECT_FALSE(attrs[5].second.validate);
    EXPECT_EQ(attr_render_from_json("parseHTML", attrs[6].second.parse_html).value(), AttrRender::off());
    EXPECT_EQ(attr_render_from_json("renderHTML", attrs[6].second.render_html).value(),
              AttrRender::attribute("data-off"));
    EXPECT_EQ(attr_render_from_json("parseHTML", attrs[7].second.parse_html).value(), AttrRender::style("color"));
    EXPECT_EQ(attr_render_from_json("renderHTML", attrs[7].second.render_html).value(),
              AttrRender::attribute("data-c"));
    EXPECT_FALSE(attr_render_from_json("parseHTML", attrs[0].second.parse_html).value());
    EXPECT_TRUE(attrs[0].second.keep_on_split && attrs[0].second.rendered);
    EXPECT_FALSE(attrs[7].second.keep_on_split || attrs[7].second.rendered);
    for (const char* validate : {"string", "number", "boolean", "any"})
        EXPECT_EQ(rich_spec_error(std::string(R"({"nodes": {"a": {"attrs": [["x", {"validate": ")") + validate +
                                  R"("}]]}}})"),
                  "ok");
}

TEST(RichModelSchemaJson, ParseRules) {
    Json spec = Json::parse(R"({"parseDOM": [
        {},
        {"priority": 50, "attrs": {"b": 2, "a": 1}, "getAttrs": {"z": "data-z", "y": "data-y"},
         "preserveWhitespace": "full", "tag": "h1", "style": "font-weight", "consuming": false,
         "context": "blockquote/", "node": "heading", "mark": "em", "ignore": true, "skip": true,
         "closeParent": true, "contentElement": "div.body"},
        {"priority": -1, "preserveWhitespace": false},
        {"priority": -2147483648, "preserveWhitespace": true, "attrs": null}]})");
    auto rules = schema_spec::parse_dom_from_json(spec);
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules.value().size(), 4u);
    const ParseRule& empty = rules.value()[0];
    EXPECT_FALSE(empty.priority || empty.attrs || empty.get_attrs_from || empty.preserve_whitespace || empty.tag ||
                 empty.style || empty.consuming || empty.context || empty.node || empty.mark ||
                 empty.content_element || empty.get_attrs || empty.clear_mark);
    EXPECT_FALSE(empty.ignore || empty.skip || empty.close_parent);
    const ParseRule& full = rules.value()[1];
    EXPECT_EQ(full.priority, 50);
    EXPECT_EQ(full.attrs->entries()[0].first, "a");  // ordered by key
    EXPECT_EQ(full.get_attrs_from->begin()->first, "y");
    EXPECT_EQ(full.get_attrs_from->at("z"), "data-z");
    EXPECT_EQ(full.preserve_whitespace, PreserveWhitespace::Full);
    EXPECT_EQ(*full.tag, "h1");
    EXPECT_EQ(*full.style, "font-weight");
    EXPECT_EQ(full.consuming, false);
    EXPECT_EQ(*full.context, "blockquote/");
    EXPECT_EQ(*full.node, "heading");
    EXPECT_EQ(*full.mark, "em");
    EXPECT_TRUE(full.ignore && full.skip && full.close_parent);
    EXPECT_EQ(*full.content_element, "div.body");
    EXPECT_EQ(rules.value()[2].priority, -1);
    EXPECT_EQ(rules.value()[2].preserve_whitespace, PreserveWhitespace::False);
    EXPECT_EQ(rules.value()[3].priority, INT32_MIN);
    EXPECT_EQ(rules.value()[3].preserve_whitespace, PreserveWhitespace::True);
    EXPECT_FALSE(rules.value()[3].attrs);
    EXPECT_TRUE(schema_spec::parse_dom_from_json(Json::parse(R"({"parseDOM": null})")).value().empty());
    // The whole reader keeps the checked rules, and they read back the same.
    SchemaSpec read = rich_spec_read(R"({"nodes": {"h": )" + spec.dump() + "}}");
    auto again = schema_spec::parse_rules_from_json(read.nodes[0].second.parse_dom);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().size(), 4u);
}

TEST(RichModelSchemaJson, DeepInputIsRefused) {
    auto nested = [](size_t levels) {
        std::string text(R"({"nodes": {"a": {"tableRole": )");
        text += std::string(levels, '[') + std::string(levels, ']') + "}}}";
        return text;
    };
    EXPECT_EQ(rich_spec_error(nested(500)), "ok");
    EXPECT_EQ(rich_spec_error(nested(10000)), "Schema JSON nested deeper than 512 levels");
}

TEST(RichModelSchemaJson, ReadSpecBuildsASchema) {
    SchemaSpec spec = rich_spec_read(R"({"topNode": "doc", "nodes": [
        ["doc", {"content": "block+"}],
        ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}], "toDOM": ["p", 0]}],
        ["heading", {"content": "inline*", "group": "block", "attrs": {"level": {"default": 1, "validate": "number"}},
                     "defining": true}],
        ["text", {"group": "inline"}],
        ["mention", {"inline": true, "group": "inline", "atom": true, "attrs": {"label": {}},
                     "renderText": "@{label}", "toDOM": ["span", {"data-label": {"attr": "label"}}, {"attr": "label"}]}]],
      "marks": {"em": {"parseDOM": [{"tag": "i"}, {"style": "font-style=italic"}]}, "code": {"excludes": "_"}}})");
    auto schema = Schema::create(spec);
    ASSERT_TRUE(schema) << schema.error().text();
    EXPECT_TRUE(schema.value().node_type("heading")->spec().defining);
    Attrs label;
    label.set("label", Json("Ann"));
    Node mention = schema.value().node("mention", label, Fragment(), {}).value();
    EXPECT_EQ(mention.type().spec().render_text->text(mention), "@Ann");
    // The specification of the built schema keeps every descriptor.
    SchemaSpec back = schema.value().spec();
    EXPECT_EQ(kiv_core::element::json_text(back.nodes[4].second.to_dom),
              R"(["span",{"data-label":{"attr":"label"}},{"attr":"label"}])");
    EXPECT_EQ(schema_spec::parse_rules_from_json(back.marks[0].second.parse_dom).value().size(), 2u);
}

}  // namespace rich_model_test
