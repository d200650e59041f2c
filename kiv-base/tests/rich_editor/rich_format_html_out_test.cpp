// The HTML writer: output specs and holes, attributes, shared wrappers for spanning marks,
// fallbacks for types without specs, void elements and escaping.

#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

namespace {

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;
using html_out::DomSerializer;

std::string html_out_of(const std::vector<Node>& nodes) {
    return DomSerializer::serialize_fragment(Fragment::from(nodes));
}

TEST(RichFormatHtmlOut, SpanningMarksShareWrappers) {
    auto b = rich_format_build();
    Mark bold = b.mark("bold"), link = b.mark("link", Json{{"href", "u"}});
    EXPECT_EQ(html_out_of({b.p({b.text("a", {bold}), b.text("b", {bold, b.mark("italic")})})}),
              "<p><strong>a<em>b</em></strong></p>");
    EXPECT_EQ(html_out_of({b.p({b.text("a", {link, bold}), b.text("b", {bold})})}),
              "<p><a href=\"u\"><strong>a</strong></a><strong>b</strong></p>");
    // Mark-set order puts link before bold here (schema order), so bold encloses only the later run.
    EXPECT_EQ(DomSerializer::serialize_node(b.text("x", {link, bold})), "<a href=\"u\"><strong>x</strong></a>");
}

TEST(RichFormatHtmlOut, SpecsFallbacksAndAttributes) {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(R"([
        ["doc", {"content": "block+"}],
        ["para", {"content": "inline*", "group": "block", "attrs": {"size": {"default": null, "renderHTML": {"style": "font-size"}},
                  "cls": {"default": null, "renderHTML": "class"}, "hidden": {"default": "x", "rendered": false}},
                  "toDOM": ["P", {"class": "base", "style": "FONT-SIZE: 1px; color: red"}, 0]}],
        ["bad", {"content": "inline*", "group": "block", "toDOM": ["my tag", {"ok": 1, "no way": 2, "on-x": {"attr": "v"}}, 0],
                 "attrs": {"v": {"default": "1"}}}],
        ["bare", {"content": "inline*", "group": "block"}],
        ["leafy", {"group": "block"}],
        ["pic", {"inline": true, "group": "inline", "toDOM": ["img", {"src": "s"}, 0]}],
        ["text", {"group": "inline"}]])");
    spec["marks"] = Json::parse(R"([["plain", {"spanning": false, "toDOM": ["b", 0]}], ["nospec", {"attrs": {"k": {"default": "v"}}}]])");
    Schema schema = rich_format_schema_from(spec);
    RichFormatBuild b{schema};
    kiv_core::log::Capture capture;
    EXPECT_EQ(html_out_of({b.node("para", {b.text("a")}, Json{{"size", "12px"}, {"cls", "base extra"}})}),
              "<p class=\"base extra\" style=\"FONT-SIZE: 12px; color: red\">a</p>");
    EXPECT_EQ(html_out_of({b.node("bad", {b.text("a")})}), "<span ok=\"1\" on-x=\"1\" v=\"1\">a</span>");
    EXPECT_EQ(html_out_of({b.node("bare", {b.text("a")}), b.node("leafy", {})}),
              "<div data-type=\"bare\">a</div><div data-type=\"leafy\"></div>");
    EXPECT_EQ(html_out_of({b.node("bare", {b.node("pic", {})})}), "<div data-type=\"bare\"><img src=\"s\"></div>");
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::formats::html_out"),
              std::vector<std::string>{"toDOM: <img> is a void element; its content is dropped"});
    Mark plain = b.mark("plain");
    EXPECT_EQ(html_out_of({b.node("bare", {b.text("a", {plain}), b.node("pic", {}).mark({plain})})}),
              "<div data-type=\"bare\"><b>a</b><b><img src=\"s\"></b></div>");
    EXPECT_EQ(html_out_of({b.node("bare", {b.text("a", {b.mark("nospec")})})}),
              "<div data-type=\"bare\"><span data-mark=\"nospec\" k=\"v\">a</span></div>");
}

// The content goes after everything a hole's element holds, while what follows the hole's element
// in its ancestors comes after the content; inside a void element (a node's or a mark's) it is dropped.
TEST(RichFormatHtmlOut, HolesDeepInSpecs) {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(R"([
        ["doc", {"content": "block+"}],
        ["deep", {"content": "inline*", "group": "block",
                  "toDOM": ["div", ["span", "a"], ["section", {"id": "s"}, ["em", 0, ["i", "x"]], "tail"], ["b", "after"]]}],
        ["gone", {"content": "inline*", "group": "block", "toDOM": ["div", ["hr", 0], "rest"]}],
        ["text", {"group": "inline"}]])");
    spec["marks"] = Json::parse(R"([["brk", {"toDOM": ["p", ["br", 0], "z"]}], ["strong", {"toDOM": ["strong", 0]}]])");
    Schema schema = rich_format_schema_from(spec);
    RichFormatBuild b{schema};
    kiv_core::log::Capture capture;
    EXPECT_EQ(html_out_of({b.node("deep", {b.text("c<"), b.text("d", {b.mark("strong")})}), b.node("gone", {b.text("lost")}),
                           b.node("deep", {b.text("e", {b.mark("brk"), b.mark("strong")}), b.text("f", {b.mark("brk")}), b.text("g")})}),
              "<div><span>a</span><section id=\"s\"><em><i>x</i>c&lt;<strong>d</strong></em>tail</section><b>after</b></div>"
              "<div><hr>rest</div>"
              "<div><span>a</span><section id=\"s\"><em><i>x</i><p><br>z</p>g</em>tail</section><b>after</b></div>");
    EXPECT_EQ(DomSerializer::serialize_node(b.text("h", {b.mark("brk"), b.mark("strong")})), "<p><br>z</p>");
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::formats::html_out").size(), 3u);
}

TEST(RichFormatHtmlOut, ClassAndStyleMerging) {
    html_out::OutEl el;
    el.tag = "p";
    el.set_attr("class", "a b");
    el.set_attr("class", "b  c\ta");
    el.add_style("Color", "red");
    el.set_attr("style", "color: blue; width:1px; junk; :x");
    el.add_style("", "x");
    EXPECT_EQ(*el.attr("class"), "a b c");
    EXPECT_EQ(*el.attr("style"), "Color: blue; width: 1px");
    html_out::OutEl empty;
    empty.set_attr("class", "");
    EXPECT_EQ(*empty.attr("class"), "");
}

TEST(RichFormatHtmlOut, Escaping) {
    auto b = rich_format_build();
    EXPECT_EQ(html_out_of({b.p({b.text("a&b<c>d\u00a0e\"f'g", {b.mark("link", Json{{"href", "x\"<&"}})})})}),
              "<p><a href=\"x&quot;&lt;&amp;\">a&amp;b&lt;c&gt;d&nbsp;e\"f'g</a></p>");
    EXPECT_TRUE(html_out::valid_name("data-x.y:z_1"));
    for (const char* bad : {"", "1a", "-a", "a b", "a\"", "a>", "\xc3\xa9"}) EXPECT_FALSE(html_out::valid_name(bad)) << bad;
}

// An extension's output made in code is itself a callback and may hand back more, each making the
// next spec from the node: a chain of "levels" callbacks before a <section> hole. Eight nested
// callbacks (the extension's own the first) render; the ninth gives nothing, so the node falls back
// to its data-type element, and the writer says why. Elements between callbacks do not count.
TEST(RichFormatHtmlOut, CallbackSpecsNestEightDeep) {
    namespace kit = kiv_base::rich_editor::extensions::kit;
    namespace model = kiv_base::rich_editor::model;
    using model::DomOutputSpec;
    using model::DomSource;
    // `levels` callbacks, each wrapping the next in a <div> when `wrapped`.
    std::function<DomOutputSpec(int64_t, bool)> chain = [&chain](int64_t left, bool wrapped) -> DomOutputSpec {
        if (left == 0) return DomOutputSpec::element("section").child(DomOutputSpec::hole());
        DomOutputSpec next = DomOutputSpec::callback([&chain, left, wrapped](const DomSource&) { return chain(left - 1, wrapped); });
        return wrapped ? DomOutputSpec::element("div").child(std::move(next)) : next;
    };
    auto deep = kit::Extension("deep")
                    .node(kit::hook<Json>([](const kit::ExtensionContext&) {
                        return Json::parse(R"({"content": "inline*", "group": "block", "attrs": {"levels": {"default": 0, "rendered": false}, "wrapped": {"default": false, "rendered": false}}})");
                    }))
                    .to_dom(kit::hook<model::ToDomFunction>([&chain](const kit::ExtensionContext&) -> model::ToDomFunction {
                        return [&chain](const DomSource& source) {
                            const Json* levels = source.attr("levels");
                            const Json* wrapped = source.attr("wrapped");
                            return chain(levels && levels->is_number_integer() ? levels->get<int64_t>() : 0,
                                         wrapped && wrapped->is_boolean() && wrapped->get<bool>());
                        };
                    }));
    auto manager = kit::ExtensionManager::create({kit::document(), kit::paragraph(), kit::text(), deep});
    ASSERT_TRUE(manager) << manager.error().text();
    const model::Schema& schema = manager.value().schema();
    const auto block = [&](int64_t levels, bool wrapped = false) {
        model::Attrs attrs;
        attrs.set("levels", Json(levels));
        attrs.set("wrapped", Json(wrapped));
        return schema.node("deep", attrs, Fragment::from(schema.text("x", {})), {}).value();
    };
    struct Row {
        int64_t levels;
        const char* html;
        size_t warnings;
    } rows[] = {
        {0, "<section>x</section>", 0},
        {7, "<section>x</section>", 0},
        {8, R"(<div data-type="deep">x</div>)", 1},
    };
    for (const Row& row : rows) {
        kiv_core::log::Capture capture;
        EXPECT_EQ(html_out_of({block(row.levels)}), row.html) << row.levels;
        const auto said = capture.messages("kiv_base::rich_editor::formats::html_out");
        EXPECT_EQ(said.size(), row.warnings) << row.levels;
        if (!said.empty()) {
            EXPECT_EQ(said.front(), "toDOM callbacks nest too deep");
        }
    }
    // Elements between the callbacks leave the depth alone: seven more callbacks, each in a <div>.
    std::string divs;
    for (int i = 0; i < 7; ++i) divs += "<div>";
    divs += "<section>x</section>";
    for (int i = 0; i < 7; ++i) divs += "</div>";
    EXPECT_EQ(html_out_of({block(7, true)}), divs);
    // Two callbacks are one spec only when they are one function.
    const DomOutputSpec a = DomOutputSpec::callback([](const DomSource&) { return DomOutputSpec::text("a"); });
    EXPECT_TRUE(a == a.clone());
    EXPECT_FALSE(a == DomOutputSpec::callback([](const DomSource&) { return DomOutputSpec::text("a"); }));
}

}  // namespace
