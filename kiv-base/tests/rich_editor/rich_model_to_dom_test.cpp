// Output specs from their JSON form and the builder, attribute places, attribute text and text
// templates of the rich-text document model.

#include "kiv-base/rich_editor/model/to_dom.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

// A display form of a spec, to compare whole trees in one line.
std::string rich_to_dom_form(const DomOutputSpec& spec) {
    switch (spec.kind()) {
        case DomOutputSpec::Kind::Hole:
            return "0";
        case DomOutputSpec::Kind::Text:
            return "'" + spec.text_value() + "'";
        case DomOutputSpec::Kind::AttrText:
            return "{" + spec.attr_name() + "}";
        case DomOutputSpec::Kind::Callback:
            return "<callback>";
        case DomOutputSpec::Kind::Element:
            break;
    }
    std::string out = "<" + spec.tag();
    for (const auto& [name, value] : spec.attrs()) {
        out += " " + name + "=";
        out += value.kind == DomAttrValue::Kind::Reference ? "@" + value.reference
                                                           : kiv_core::element::json_text(value.value);
    }
    out += ">";
    for (const DomOutputSpec& child : spec.children()) out += rich_to_dom_form(child);
    return out + "</" + spec.tag() + ">";
}

std::string rich_to_dom_read(const char* json) {
    auto read = DomOutputSpec::from_json(Json::parse(json));
    return read ? rich_to_dom_form(read.value()) : read.error();
}

}  // namespace

TEST(RichModelToDom, JsonFormTable) {
    const std::string any = "toDOM: expected a string, 0, an array or {\"attr\": name}";
    struct RichToDomCase {
        const char* json;
        std::string form;
    } cases[] = {
        {"0", "0"},
        {"0.0", any},
        {"1", any},
        {"-1", any},
        {"true", any},
        {"null", any},
        {"\"hi\"", "'hi'"},
        {R"({"attr": "x"})", "{x}"},
        {R"({"attr": "x", "y": 1})", "toDOM: objects must be {\"attr\": name}"},
        {R"({"attr": 3})", "toDOM: objects must be {\"attr\": name}"},
        {R"(["p", 0])", "<p>0</p>"},
        {R"(["p"])", "<p></p>"},
        {"[]", "toDOM: an element starts with its tag name"},
        {"[0]", "toDOM: an element starts with its tag name"},
        {R"(["a", {"href": {"attr": "href"}, "title": null}, 0])", "<a href=@href title=null>0</a>"},
        {R"(["span", {"attr": "x"}])", "<span attr=\"x\"></span>"},
        {R"(["span", 0, {"attr": "x"}])", "<span>0{x}</span>"},
        {R"(["div", {"a": [1]}])", "toDOM: attribute values are scalars or {\"attr\": name}"},
        {R"(["div", {"a": {"attr": "x", "b": 1}}])", "toDOM: attribute values are scalars or {\"attr\": name}"},
        {R"(["div", ["span", 5]])", any},
        {R"(["div", {"z": 1, "a": true, "m": 1.5}, "t"])", "<div z=1 a=true m=1.5>'t'</div>"},
        {R"(["ul", ["li", ["p", 0]], ["li", "x"]])", "<ul><li><p>0</p></li><li>'x'</li></ul>"},
    };
    for (const RichToDomCase& c : cases) EXPECT_EQ(rich_to_dom_read(c.json), c.form) << c.json;
}

TEST(RichModelToDom, NestingIsBounded) {
    auto nested = [](size_t levels) {
        Json value = Json(0);
        for (size_t i = 0; i < levels; ++i) value = Json::array({Json("div"), std::move(value)});
        return value;
    };
    EXPECT_TRUE(DomOutputSpec::from_json(nested(kDomSpecMaxDepth - 1)));
    auto deep = DomOutputSpec::from_json(nested(10000));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "toDOM: nested deeper than 512 levels");
}

TEST(RichModelToDom, BuilderAppendsOnElementsOnly) {
    DomOutputSpec spec = DomOutputSpec::element("img")
                             .attr("src", std::string_view("a.png"))
                             .attr("alt", std::optional<std::string>())
                             .attr("width", std::optional<int64_t>(-3))
                             .attr("height", std::optional<uint64_t>(7))
                             .attr("hidden", false)
                             .attr("data", Json::array({1, 2}))
                             .attr_of("title", "caption")
                             .attr("src", "b.png")
                             .child(DomOutputSpec::hole());
    EXPECT_EQ(rich_to_dom_form(spec),
              "<img src=\"a.png\" alt=null width=-3 height=7 hidden=false data=[1,2] title=@caption "
              "src=\"b.png\">0</img>");
    DomOutputSpec text = DomOutputSpec::text("t").attr("a", true).attr_of("b", "c").child(DomOutputSpec::hole());
    EXPECT_EQ(rich_to_dom_form(text), "'t'");
    EXPECT_TRUE(spec.clone() == spec);
}

TEST(RichModelToDom, AttrPlaceTable) {
    struct RichAttrPlaceCase {
        const char* json;
        std::string result;
    } cases[] = {
        {"\"data-x\"", "attribute data-x"},
        {R"({"style": "color"})", "style color"},
        {R"({"attribute": "c", "other": 1})", "attribute c"},
        {R"({"style": "color", "attribute": "c"})",
         "parseHTML must be {\"attribute\": name} or {\"style\": property}"},
        {R"({"attribute": 1})", "parseHTML must be {\"attribute\": name} or {\"style\": property}"},
        {"{}", "parseHTML must be {\"attribute\": name} or {\"style\": property}"},
        {"7", "parseHTML must be a string or an object"},
        {"true", "parseHTML must be a string or an object"},
    };
    for (const RichAttrPlaceCase& c : cases) {
        auto place = parse_attr_place("parseHTML", Json::parse(c.json));
        std::string got = !place ? place.error().text()
                                 : (place.value().kind == AttrRender::Kind::Style ? "style " : "attribute ") +
                                       place.value().name;
        EXPECT_EQ(got, c.result) << c.json;
        if (!place) {
            EXPECT_EQ(place.error().kind, SchemaError::Kind::JsonInput);
        }
    }
}

TEST(RichModelToDom, AttrValueTextAndTemplates) {
    EXPECT_EQ(attr_value_text(Json(nullptr)), std::nullopt);
    const std::pair<const char*, const char*> values[] = {
        {"\"a \\\"q\\\"\"", "a \"q\""}, {"true", "true"}, {"false", "false"}, {"42", "42"},
        {"-1", "-1"},                  {"1.5", "1.5"},   {"[1,2]", "[1,2]"}, {R"({"a":1})", R"({"a":1})"},
    };
    for (const auto& [json, text] : values) EXPECT_EQ(attr_value_text(Json::parse(json)), text) << json;

    Attrs attrs;
    attrs.set("label", Json("Ann"));
    attrs.set("count", Json(3));
    attrs.set("gone", Json(nullptr));
    const std::pair<const char*, const char*> templates[] = {
        {"{label} ({count}) {{x}} {missing}", "Ann (3) {x} "},
        {"{{}}", "{}"},
        {"{a", "{a"},
        {"}", "}"},
        {"[{gone}]", "[]"},
        {"{label}}", "Ann}"},
        {"{{label}", "{label}"},
        {"{ {label}", ""},
        {"", ""},
    };
    for (const auto& [tmpl, text] : templates) EXPECT_EQ(TextRender::fill(tmpl, attrs), text) << tmpl;

    Node image = rich_schema().node("image", [] {
        Attrs a;
        a.set("src", Json("x.png"));
        return a;
    }(), Fragment(), {}).value();
    EXPECT_EQ(TextRender::from_template("[{src}|{alt}]").text(image), "[x.png|]");
    TextRender by_function = TextRender::from_function([](const Node& n) { return n.type().name() + "!"; });
    EXPECT_FALSE(by_function.is_template());
    EXPECT_EQ(by_function.text(image), "image!");
    EXPECT_EQ(DomSource(image).attr("src")->get<std::string>(), "x.png");
    EXPECT_EQ(DomSource(rich_schema().mark("em", std::nullopt).value()).attr("src"), nullptr);
}

}  // namespace rich_model_test
