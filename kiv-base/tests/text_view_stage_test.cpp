// The text view on the widget stage: a document shown as its blocks (listing and pictures, light
// and dark), rows that keep their views while the text grows at its end, the HTML source winning
// over the document, link and footnote presses reported (and opened under "open" only when the
// URL check passes), a details block opening and closing by its summary, and the drawing bound.

#include "kiv-base/tests/text_view_stage_support.h"

#include "kiv-base/text_view/view.h"
#include "kiv-base/text_view/view_render.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/time/time.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv_base::text_view::view {
namespace {

TEST(TextViewStage, ShowsEveryBlockKindAndItsPicture) {
    TextViewOwner owner;
    owner.first = stage_doc(SHOWCASE);
    WidgetStage stage(owner.build(), {.width = 480, .height = 820});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const char* text :
         {"Release notes", "bold", "italic", "code()", "a link", "•", "9.", "10.", "✓", "Open task",
          "A quoted line.", "!", "Name", "alpha", "12", "▸ ", "More", "1.", "The note."})
        EXPECT_TRUE(stage_text(stage, text)) << text << "\n" << stage.listing();
    EXPECT_FALSE(stage_text(stage, "Hidden body")) << "a closed details block shows no body";
    EXPECT_TRUE(stage.matches("text_view_showcase_light"));
    ASSERT_TRUE(stage.app().set_dark(true));
    EXPECT_TRUE(stage.matches("text_view_showcase_dark"));
}

TEST(TextViewStage, DetailsOpenAndCloseByTheirSummary) {
    TextViewOwner owner;
    owner.first = stage_doc(SHOWCASE);
    WidgetStage stage(owner.build(), {.width = 480, .height = 820});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(click_text(stage, "More"));
    EXPECT_TRUE(stage_text(stage, "Hidden body")) << stage.listing();
    EXPECT_TRUE(stage_text(stage, "▾ "));
    ASSERT_TRUE(click_text(stage, "More"));
    EXPECT_FALSE(stage_text(stage, "Hidden body"));
    EXPECT_TRUE(stage_text(stage, "▸ "));
}

TEST(TextViewStage, RowsKeepTheirViewsWhileTheTextGrows) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[)" + para("first") + "," + para("second") + "]}");
    WidgetStage stage(owner.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    const auto first = stage_text(stage, "first");
    const auto second = stage_text(stage, "second");
    ASSERT_TRUE(first && second);
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] {
        cells.document.set(stage_doc(R"({"blocks":[)" + para("first") + "," + para("second grows") + "," +
                                     para("third") + "]}"));
    }));
    EXPECT_EQ(stage_text(stage, "first")->id, first->id) << "an unchanged row keeps its view";
    EXPECT_TRUE(stage_text(stage, "second grows"));
    EXPECT_TRUE(stage_text(stage, "third"));
    // A block that changes kind is a new row; the rows before it stay.
    ASSERT_TRUE(stage.change([cells] {
        cells.document.set(stage_doc(
            R"({"blocks":[)" + para("first") +
            R"(,{"type":"heading","level":2,"content":[{"type":"text","text":"now a heading"}]}]})"));
    }));
    EXPECT_EQ(stage_text(stage, "first")->id, first->id);
    EXPECT_TRUE(stage_text(stage, "now a heading"));
    EXPECT_FALSE(stage_text(stage, "third"));
}

TEST(TextViewStage, HtmlWinsOverTheDocumentAndGivesWayWhenRemoved) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[)" + para("from the document") + "]}");
    WidgetStage stage(owner.build(), {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] { cells.html.set(Source(SharedString("<p>from <b>html</b></p>"))); }));
    EXPECT_TRUE(stage_text(stage, "html")) << stage.listing();
    EXPECT_FALSE(stage_text(stage, "from the document"));
    ASSERT_TRUE(stage.change([cells] { cells.html.set(Source()); }));
    EXPECT_TRUE(stage_text(stage, "from the document"));
}

TEST(TextViewStage, MarkdownWinsAndAStreamedTextKeepsItsRows) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[)" + para("from the document") + "]}");
    WidgetStage stage(owner.build(), {.width = 480, .height = 320});
    ASSERT_TRUE(stage.started());
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] {
        cells.html.set(Source(SharedString("<p>from html</p>")));
        cells.markdown.set(Source(SharedString("# Answer\n\nThe first **part**")));
    }));
    EXPECT_TRUE(stage_text(stage, "Answer")) << stage.listing();
    EXPECT_FALSE(stage_text(stage, "from html"));
    const auto heading = stage_text(stage, "Answer");
    // Chunks arrive: the heading's row keeps its view, the growing paragraph follows the text.
    for (const char* more : {" and more", " text.\n\n- a list", " item\n"}) {
        ASSERT_TRUE(stage.change([cells, more] {
            const std::string text(cells.markdown.get_untracked()->view());
            cells.markdown.set(Source(SharedString(text + more)));
        }));
        EXPECT_EQ(stage_text(stage, "Answer")->id, heading->id) << more;
    }
    EXPECT_TRUE(stage_text(stage, "The first part and more text.")) << stage.listing();
    EXPECT_TRUE(stage_text(stage, "a list item"));
    // An empty text is a text: the document does not come back.
    ASSERT_TRUE(stage.change([cells] { cells.markdown.set(Source(SharedString(""))); }));
    EXPECT_FALSE(stage_text(stage, "from html"));
    EXPECT_FALSE(stage_text(stage, "from the document"));
    ASSERT_TRUE(stage.change([cells] { cells.markdown.set(Source()); }));
    EXPECT_TRUE(stage_text(stage, "from html"));
}

TEST(TextViewStage, LinkPressesAreReportedAndOpenedOnlyWhenAllowed) {
    TextViewOwner owner;
    auto link = [](std::string_view url, std::string_view text) {
        return fmt::format(R"({{"type":"link","url":"{}","content":[{{"type":"text","text":"{}"}}]}})", url,
                           text);
    };
    // One link a paragraph, so that a press on the text lands on its link.
    std::string blocks;
    for (const auto& [url, text] :
         std::vector<std::pair<std::string, std::string>>{{"https://example.com/a", "web"},
                                                          {"javascript:alert(1)", "script"},
                                                          {"", "empty"},
                                                          {"#top", "anchor"},
                                                          {"file:///etc/passwd", "file"}})
        blocks += R"({"type":"paragraph","content":[)" + link(url, text) + "]},";
    owner.first =
        stage_doc(R"({"blocks":[)" + blocks +
                  R"({"type":"paragraph","content":[{"type":"footnoteReference","label":"n","index":1}]}],
                              "footnotes":[{"label":"n","index":1,"children":[)" +
                  para("note") + "]}]}");
    WidgetStage stage(owner.build(), {.width = 480, .height = 320});
    ASSERT_TRUE(stage.started());
    auto asked = [&] { return stage.app().services().system.asked_urls(); };
    const auto cells = *owner;
    for (TextViewLinks mode : {TextViewLinks::Report, TextViewLinks::Open}) {
        ASSERT_TRUE(stage.change([cells, mode] { cells.links.set(mode); }));
        stage.clear_notes();
        for (const char* text : {"web", "script", "empty", "anchor", "file", "1"})
            ASSERT_TRUE(click_text(stage, text)) << text;
        EXPECT_EQ(stage.notes(),
                  (std::vector<std::string>{"linkPress https://example.com/a",
                                            "linkPress javascript:alert(1)", "linkPress ", "linkPress #top",
                                            "linkPress file:///etc/passwd", "linkPress #footnote-n"}));
    }
    EXPECT_EQ(asked(), std::vector<std::string>{"https://example.com/a"})
        << "only the open mode opens, only allowed URLs";
}

TEST(TextViewStage, AProvidedHighlighterColoursTheKeptSpans) {
    // Spans (2, 2) and (5, 3) are dropped, and so is (0, 2) on a code whose second character takes two
    // bytes; (4, 7) is kept.
    WidgetStage stage(
        [](const Notes&) {
            auto spans = [](const CodeBlock&) {
                std::vector<CodeSpan> out;
                for (auto [a, b] : std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 2}, {5, 3}, {4, 7}}) {
                    CodeSpan span{a, b, {}};
                    kiv_core::element::style::setters::color(
                        span.style, kiv_core::style::StyleKey::Color,
                        kiv_core::element::builder::reactive_of<kiv_core::element::style::AdaptiveColor>(
                            kiv_core::element::style::AdaptiveColor::rgb(0xCC0000, 0xCC0000)));
                    out.push_back(std::move(span));
                }
                return out;
            };
            reactive::provide_context(CodeHighlighter{
                std::make_shared<const std::function<std::vector<CodeSpan>(const CodeBlock&)>>(spans)});
            auto props = TextViewProps::initial();
            props.document = Prop<OptDocument>(
                OptDocument(stage_doc(R"({"blocks":[{"type":"codeBlock","code":"aé bcd ef"}]})")));
            return builder::View()
                .w(300)
                .child(component::ComponentElement<TextView>(std::move(props)).into_element())
                .into_element();
        },
        {.width = 340, .height = 100});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage_text(stage, "aé bcd ef")) << stage.listing();
    EXPECT_TRUE(stage.matches("text_view_code_highlighter"));
}

TEST(TextViewStage, HeadingsTakeTheirMarginsAndPartStylesWinInPartOrder) {
    auto heading = [](int level, std::string_view text) {
        return fmt::format(R"({{"type":"heading","level":{},"content":[{{"type":"text","text":"{}"}}]}})",
                           level, text);
    };
    const Document doc =
        stage_doc(R"({"blocks":[)" + heading(1, "One") + "," + heading(2, "Two") + "," + heading(3, "Three") +
                  "," + para("Body") + "," + heading(2, "After body") + "]}");
    WidgetStage stage(
        [doc](const Notes&) {
            auto props = TextViewProps::initial();
            props.document = Prop<OptDocument>(OptDocument(doc));
            kiv_core::element::json_host::JsonHost host;
            auto styles = TextViewStyles::from_js(kiv_core::element::JsIn{
                host,
                host.value(kiv_core::element::Json::parse(
                    R"({"heading":{"color":"#cc0000"},"heading2":{"color":"#0044cc"},"paragraph":null})"))});
            props.styles = Prop<TextViewStyles>(styles.value());
            return builder::View()
                .w(300)
                .child(component::ComponentElement<TextView>(std::move(props)).into_element())
                .into_element();
        },
        {.width = 340, .height = 260});
    ASSERT_TRUE(stage.started());
    const auto one = stage_text(stage, "One"), two = stage_text(stage, "Two"),
               three = stage_text(stage, "Three");
    const auto body = stage_text(stage, "Body"), after = stage_text(stage, "After body");
    ASSERT_TRUE(one && two && three && body && after) << stage.listing();
    // Gaps of 11.25 and the margins: 0 first, 0.75 for a level 2 after a heading, 0 for a level 3
    // after a heading, 20 × 1.6 − 11.25 for a level 2 after a paragraph.
    EXPECT_NEAR(two->frame.y - (one->frame.y + one->frame.height), 11.25 + 0.75, 0.5);
    EXPECT_NEAR(three->frame.y - (two->frame.y + two->frame.height), 11.25, 0.5);
    EXPECT_NEAR(after->frame.y - (body->frame.y + body->frame.height), 11.25 + 20.75, 0.5);
    EXPECT_TRUE(stage.matches("text_view_heading_parts")) << "red headings, the level-two ones blue";
}

TEST(TextViewStage, ImagesReportTheirPressOrTheirLinks) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[
        {"type":"paragraph","content":[{"type":"image","src":"plain.png","alt":"plain","width":120,"height":40}]},
        {"type":"paragraph","content":[{"type":"link","url":"https://example.com/i","content":[
          {"type":"image","src":"linked.png","alt":"linked","width":120,"height":40}]}]}]})");
    WidgetStage stage(owner.build(), {.width = 480, .height = 200});
    ASSERT_TRUE(stage.started());
    std::vector<kiv_base::testing::WidgetView> images;
    for (const auto& v : stage.views())
        if (v.access.label && (v.access.label->view() == "plain" || v.access.label->view() == "linked"))
            images.push_back(v);
    ASSERT_EQ(images.size(), 2u) << stage.listing();
    EXPECT_EQ(images[0].frame.width, 120);
    EXPECT_EQ(images[0].frame.height, 40) << "the aspect ratio of the given pixel sizes";
    for (const auto& v : images) {
        const float x = float(v.frame.x + v.frame.width / 2), y = float(v.frame.y + v.frame.height / 2);
        ASSERT_TRUE(stage.press(x, y) && stage.release(x, y));
    }
    EXPECT_EQ(stage.notes(),
              (std::vector<std::string>{"imagePress plain.png plain", "linkPress https://example.com/i"}));
}

TEST(TextViewStage, ADocumentPastTheDrawingBoundSaysWhatIsLeftOut) {
    // A short paragraph, then one of 100,001 inlines: the second would pass the bound of 100,000
    // drawn nodes, so it and everything after it are counted instead.
    TextViewOwner owner;
    Document big;
    big.blocks.push_back(Block(Block::Paragraph{{Inline(Inline::Text{"shown"})}}));
    Block::Paragraph huge;
    huge.content.assign(100'001, Inline(Inline::Text{"x"}));
    big.blocks.push_back(Block(std::move(huge)));
    big.blocks.push_back(Block(Block::Paragraph{{Inline(Inline::Text{"after"})}}));
    owner.first = big;
    WidgetStage stage(owner.build(), {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage_text(stage, "shown"));
    EXPECT_FALSE(stage_text(stage, "after"));
    EXPECT_TRUE(stage_text(stage, "100004 more document nodes are not drawn")) << stage.listing();
}

TEST(TextViewStage, ADocumentNestedToTheReadersDepthRenders) {
    TextViewOwner owner;
    std::string json = R"({"blocks":[)";
    for (int i = 1; i < 255; ++i) json += R"({"type":"blockquote","children":[)";
    json += para("deep");
    for (int i = 1; i < 255; ++i) json += "]}";
    owner.first = stage_doc(json + "]}");
    WidgetStage stage(owner.build(), {.width = 240, .height = 120});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage_text(stage, "deep"));
}

}  // namespace
}  // namespace kiv_base::text_view::view
